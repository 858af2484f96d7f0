// obgrplst: the group table and the group locks (ob/obgrplst.h).
#include "ob/obgrplst.h"

#include <string.h>
#include <strings.h>

#include "ob/oballoc.h"
#include "ob/objapi.h"
#include "ob/obcomplx.h"
#include "ob/obliblst.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"

namespace {

// Group ids are signed 16-bit: the table never holds more entries than that.
constexpr uint32_t kObMaxGroups = 0x7FFF;

// Tests ctx->trace before anything reads through it; the active flag and the switch sw must both
// be on.
bool obgrp_trace_on(ObContext* ctx, int16_t sw) {
  return ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, sw);
}

void obgrp_enter(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_GROUPS, name);
}
void obgrp_leave(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_GROUPS, name);
}

bool obgrp_locked(const ObGroupEntry* e) { return e->lock == OB_LOCK_READ || e->lock == OB_LOCK_WRITE; }

// Entries in lock state 0 or 3 whose group is in memory.
uint16_t obgrp_count_locked(ObContext* ctx) {
  uint16_t n = 0;
  for (uint16_t i = 0; ctx->group_table && i < ctx->group_count; i++)
    if (ctx->group_table[i].group && obgrp_locked(&ctx->group_table[i])) n++;
  return n;
}

// The text after the first "." of an entry name begins with "f" (a function
// object, ".fun"); entry names match without case in a library.
bool obgrp_is_function_entry(const char* name) {
  const char* dot = name ? strchr(name, '.') : nullptr;
  return dot && (dot[1] == 'f' || dot[1] == 'F');
}

// Puts the shared variables and instances of a locked group back to their
// load-time state.
void obgrp_reset_group(ObContext* ctx, ObGroup* group) {
  ObLookSym* set = &group->symbols;
  // The table's name index and constant pool are those of the live set; the
  // load-time copy may predate a rebuilt name index.
  ObSymTable* symtab = nullptr;
  ObConstPool* pool_rec = nullptr;
  if (set->lookup) {
    // The values go first, while the set still has its lookup, and symtab and pool_rec are read
    // out before ob_del_lookup ends the record that holds them.
    ob_looksym_release_values(ctx, set);
    symtab = set->lookup->symtab;
    pool_rec = set->lookup->pool_rec;
    ob_del_lookup(ctx, set->lookup);
    set->lookup = nullptr;
  }
  if (group->complex) {
    ob_del_complex_copy(ctx, group->complex, group, 0);
    group->complex = nullptr;
  }
  set->lookup = ob_lookup_copy(ctx, group->shared_copy, group->pool);
  // The kept pointers replace the ones that came with the copy; with no live lookup before, both
  // are null and the copy keeps its own.
  if (symtab || pool_rec) {
    set->lookup->symtab = symtab;
    set->lookup->pool_rec = pool_rec;
  }
  group->complex = ob_complex_copy(ctx, group->complex_copy, group->pool);
}

}  // namespace

extern "C" {

// Adds step zeroed entries and raises *count. On a zero step or a total above 0x7FFF the table and
// *count come back unchanged with OB_ERR_STORE; for example, 32760 entries and a step of 10 would
// make 32770, over the limit of 32767. The caller must keep the returned pointer, since the
// reallocation can move the table.
ObGroupEntry* ob_group_table_grow(ObContext* ctx, ObGroupEntry* table, uint16_t* count, uint16_t step) {
  uint32_t grown = (uint32_t)*count + step;
  if (step == 0 || grown > kObMaxGroups) {
    ctx->status = OB_ERR_STORE;
    return table;
  }
  table = (ObGroupEntry*)ob_realloc(ctx, table, grown * (uint32_t)sizeof(ObGroupEntry), ctx->perm_pool);
  // A null name marks an entry as free to ob_add_grouplist_node, and a null group keeps it out of
  // the lock counts.
  memset(table + *count, 0, (size_t)step * sizeof(ObGroupEntry));
  *count = (uint16_t)grown;
  return table;
}

int16_t ob_add_grouplist_node(ObContext* ctx, ObGroup* group, uint16_t access, uint16_t source_loaded,
                              uint16_t lock, const char* group_name, const char* library) {
  if (!group_name) return OB_NO_GROUP;
  ObGroupEntry* table = ctx->group_table;
  uint16_t count = ctx->group_count;
  int32_t index = -1;
  // An entry with this name but no library is taken over first, which keeps its id; then the first
  // free entry is used, and the table grows only when neither is found. With 10 entries in use and
  // a step of 5, the new id is 10 and the count becomes 15.
  for (uint16_t i = 0; i < count && index < 0; i++)
    if (table[i].name && !table[i].lib && !strcmp(table[i].name, group_name)) index = i;
  for (uint16_t i = 0; i < count && index < 0; i++)
    if (!table[i].name) index = i;
  if (index < 0) {
    ObGroupEntry* grown = ob_group_table_grow(ctx, table, &ctx->group_count, ctx->group_step);
    // A refused growth returns the old pointer, so the unchanged count is what shows the failure.
    if (ctx->group_count == count) return OB_NO_GROUP;  // refused: no id left
    ctx->group_table = table = grown;
    index = count;
  }
  if (!ctx->liblist) ctx->liblist = ob_new_liblist(ctx);
  ObLibNode* node = ob_find_lib_node(ctx, library, ctx->liblist);
  if (!node) node = ob_new_lib_node(ctx, ctx->liblist, library, OB_LIB_RECORDED);
  // Stored as index + 1, so that group 0 is not a null item; ob_find_group_id takes the 1 off
  // again.
  SHLIST_INSERT(node->groups, (void*)(uintptr_t)(uint16_t)(index + 1));

  ObGroupEntry* entry = &table[index];
  KVSTG_FREE(ctx->storage, entry->name);
  entry->read_locks = 0;
  entry->lib = node;
  entry->lock = lock;
  entry->access = access;
  entry->source_loaded = source_loaded;
  entry->name = OBSTRDUP(ctx, group_name, ctx->perm_pool);
  entry->mark = -1;
  entry->group = group;
  entry->stamp = group ? group->stamp : 0;
  if (group) group->id = (int16_t)index;
  if (obgrp_trace_on(ctx, OB_TRC_GROUPTABLE))
    _SH_DBG_OUT(OB_TRC_GROUPTABLE, "In ob_add_grouplist_node, Group: %s, ID: %d\n", group_name, (int)index);
  return (int16_t)index;
}

// Builds a new table from nothing, so the typedef group gets id 0. The table is returned but not
// put into ctx->group_table here. The library node is looked up, not made, and the entry's lib is
// null when no node is found.
ObGroupEntry* ob_add_typedef_group_node(ObContext* ctx, uint16_t step, uint16_t* count, ShList* liblist,
                                        ObGroup* typedef_group) {
  *count = 0;
  ObGroupEntry* table = ob_group_table_grow(ctx, nullptr, count, step);
  if (!table) return nullptr;
  ObLibNode* node = ob_find_lib_node(ctx, OB_TYPES_LIBRARY, liblist);
  if (node) SHLIST_INSERT(node->groups, (void*)(uintptr_t)1);
  ObGroupEntry* entry = &table[0];
  entry->lock = OB_LOCK_TYPEDEF;
  entry->access = OB_ACCESS_FULL;
  entry->source_loaded = 0;
  entry->read_locks = 0;
  entry->lib = node;
  entry->name = OBSTRDUP(ctx, OB_TYPES_GROUP, ctx->perm_pool);
  entry->mark = -1;
  entry->group = typedef_group;
  entry->stamp = typedef_group ? typedef_group->stamp : 0;
  if (typedef_group) typedef_group->id = 0;
  ctx->typedef_group = typedef_group;
  ctx->typedef_group_id = 0;
  return table;
}

// Compares library path and group name without case, and yields OB_NO_GROUP for null arguments or
// while there is no library list.
int16_t ob_find_group_id(ObContext* ctx, const char* library, const char* group_name) {
  if (!library || !group_name || !ctx->liblist) return OB_NO_GROUP;
  ShList* list = ctx->liblist;
  ShListNode* h = list->first;
  for (uint16_t i = 0; h && i < list->count; i++, h = h->next) {
    auto* node = (ObLibNode*)h->item;
    if (!node->path || strcasecmp(node->path, library) || !node->groups) continue;
    ShListNode* g = node->groups->first;
    for (uint16_t j = 0; g && j < node->groups->count; j++, g = g->next) {
      int16_t id = (int16_t)((uint16_t)(uintptr_t)g->item - 1);
      if (id < 0 || (uint16_t)id >= ctx->group_count) continue;
      const char* name = ctx->group_table[id].name;
      if (name && !strcasecmp(name, group_name)) return id;
    }
  }
  return OB_NO_GROUP;
}

// Reserves nothing: for a group not yet listed, the id is a forecast that holds only until the
// table next changes.
int16_t ob_next_group_id(ObContext* ctx, const char* library, const char* group_name) {
  int16_t id = ob_find_group_id(ctx, library, group_name);
  if (id != OB_NO_GROUP) return id;
  for (uint16_t i = 0; i < ctx->group_count; i++)
    if (!ctx->group_table[i].name) return (int16_t)i;
  return (int16_t)ctx->group_count;
}

// The first entry with this name, matched with case, decides: if its group is not loaded the
// answer is null, even when a later entry has the same name.
ObGroup* ob_find_loaded_group(ObContext* ctx, const char* name) {
  if (!name) return nullptr;
  for (uint16_t i = 0; i < ctx->group_count; i++) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (e->name && !strcmp(e->name, name)) return e->group;
  }
  return nullptr;
}

// Frees the entry but leaves the table's size and the other ids as they are; the null name lets a
// later ob_add_grouplist_node reuse the index.
void ob_drop_group_entry(ObContext* ctx, ObGroupEntry* table, int16_t index) {
  if (!table || index < 0 || (uint16_t)index >= ctx->group_count) return;
  ObGroupEntry* entry = &table[index];
  if (entry->group) ob_unload_group(ctx, entry->group);
  entry->group = nullptr;
  KVSTG_FREE(ctx->storage, entry->name);
  ob_remove_lib_group(entry->lib, index);
  entry->name = nullptr;
  entry->lib = nullptr;
  entry->lock = OB_LOCK_NONE;
}

// An unloaded group keeps its entry, and so its name and id. Entries whose name starts with an
// underscore are dropped whole, except in OB_MODE_RUN_EXE.
void OB_CLEAR_UNLOCKED_GROUPS(ObContext* ctx) {
  obgrp_enter(ctx, "ob_clear_unlocked_groups");
  for (uint16_t i = 0; i < ctx->group_count; i++) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (e->lock != OB_LOCK_NONE || !e->group) continue;
    ob_unload_group(ctx, e->group);
    // Cleared before the drop below, which would otherwise unload the same group a second time.
    e->group = nullptr;
    if (e->name && e->name[0] == '_' && ctx->mode != OB_MODE_RUN_EXE)
      ob_drop_group_entry(ctx, ctx->group_table, (int16_t)i);
  }
  obgrp_leave(ctx, "ob_clear_unlocked_groups");
}

// Takes no account of the lock state, unlike OB_CLEAR_UNLOCKED_GROUPS, and acts only when
// ctx->runtime is set; the entries keep their names and ids.
void ob_unload_function_groups(ObContext* ctx) {
  if (!ctx->runtime) return;
  for (uint16_t i = 0; i < ctx->group_count; i++) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (!e->group || !obgrp_is_function_entry(e->name)) continue;
    ob_unload_group(ctx, e->group);
    e->group = nullptr;
  }
}

uint16_t OB_IS_ANY_GROUP_LOCKED(ObContext* ctx) {
  if (obgrp_trace_on(ctx, OB_TRC_GROUPS)) _SH_DBG_OUT(OB_TRC_GROUPS, "In ob_is_any_group_locked\n");
  return obgrp_count_locked(ctx) ? 1 : 0;
}

uint16_t OB_GET_GROUP_LOCK_COUNT(ObContext* ctx) {
  if (obgrp_trace_on(ctx, OB_TRC_GROUPS)) _SH_DBG_OUT(OB_TRC_GROUPS, "In ob_get_group_lock_count\n");
  return obgrp_count_locked(ctx);
}

void ob_reset_locked_groups(ObContext* ctx) {
  obgrp_enter(ctx, "ob_reset_locked_groups");
  for (uint16_t i = 0; i < ctx->group_count; i++) {
    ObGroupEntry* e = &ctx->group_table[i];
    ObGroup* g = e->group;
    // Both load-time copies are required, because the reset throws the live tables away and
    // rebuilds them from these; a group lacking either is left as it is.
    if (g && obgrp_locked(e) && g->shared_copy && g->complex_copy) obgrp_reset_group(ctx, g);
  }
  obgrp_leave(ctx, "ob_reset_locked_groups");
}

}  // extern "C"
