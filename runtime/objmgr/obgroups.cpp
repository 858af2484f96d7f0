// Groups: the group record, its creation and freeing, entering it in the
// group table, the load on demand with the checks that follow a load, group
// locks and saving; and the group operations that callers name groups with
// (declare, reference, open, copy, move, rename, delete, the working group).
#include <string.h>
#include <strings.h>
#include <time.h>

#include "ob/oballoc.h"
#include "ob/obclass.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obcurent.h"
#include "ob/obevents.h"
#include "ob/obevlook.h"
#include "ob/obfnlook.h"
#include "ob/obfuncs.h"
#include "ob/obglbsym.h"
#include "ob/obgroups.h"
#include "ob/obgrpio.h"
#include "ob/obgrplst.h"
#include "ob/obgrpstk.h"
#include "ob/obancest.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/oblibsym.h"
#include "ob/obliblst.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
#include "ob/obroutin.h"
#include "ob/obsource.h"
#include "ob/typedefs.h"
#include "ot/otvalue.h"
#include "rt/rtengine.h"

namespace {

// The working group: one record parked for the whole library.
ObGroup* g_working_group;

bool obgrp_trace_on(ObContext* ctx, int16_t sw) {
  return ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, sw);
}

// Entry and exit records are paired by hand, so a function that returns early needs its own
// obgrp_leave, as OB_COPY_GROUP has.
void obgrp_enter(ObContext* ctx, int16_t sw, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, sw, name);
}
void obgrp_leave(ObContext* ctx, int16_t sw, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, sw, name);
}

// A negative id is refused before the cast to unsigned. An entry with neither name nor record is
// vacant and also gives null, so callers need only one test.
ObGroupEntry* obgrp_entry(ObContext* ctx, int16_t id) {
  if (id < 0 || !ctx->group_table || (uint16_t)id >= ctx->group_count) return nullptr;
  ObGroupEntry* e = &ctx->group_table[id];
  return e->name || e->group ? e : nullptr;
}

// Tests for exactly 0x0000FFFF, the value the callers also use for a name too long to store;
// 0x0001FFFF passes because its high word is not zero.
bool obgrp_bad_ref(ObConstRef ref) { return (ref >> 16) == 0 && (ref & 0xFFFFu) == 0xFFFFu; }

// The group's name (its constant), "" when it cannot be read.
const char* obgrp_name(ObGroup* g) {
  if (!g || !g->pool_rec) return "";
  const char* n = ob_const_name(g->pool_rec, g->name_ref & 0xFFFFu);
  return n ? n : "";
}

// Takes bits 2 to 4 of the flags: 0x04 gives kind 1 and 0x1C gives kind 7.
uint16_t obgrp_kind(const ObGroup* g) { return (uint16_t)((g->flags >> 2) & 7u); }

// Every class entry the group owns (type record in use) of the given kind
// (0xFFFF: any kind), in entry order.
template <typename F>
void obgrp_each_own_class(ObGroup* g, uint16_t kind, F f) {
  if (!g || !g->typedef_rec || !g->typedef_rec->types) return;
  ObTypeDescriptor* d = g->typedef_rec->types;
  for (uint16_t i = 0; d->entries && i < d->entry_count; ++i) {
    ObClassEntry* e = &d->entries[i];
    if (!e->record || !(e->record->flags & OB_TYPEREC_INUSE)) continue;
    if (kind != 0xFFFFu && OB_TYPEREC_KIND(e->record->flags) != kind) continue;
    // The callback ends the walk by returning false, which the checks below use to stop at the
    // first hit or failure.
    if (!f(e)) return;
  }
}

// Frees the owned values of the instance images of the group's classes.
void ob_del_instance_image_ptrs(ObContext* ctx, ObGroup* g) {
  obgrp_each_own_class(g, OB_TYPE_KIND_CLASS, [&](ObClassEntry* e) {
    if (!e->body || !e->image) return true;
    for (uint16_t i = 0; i < e->body->words[OB_BODY_IMAGE]; ++i) {
      OtValue* cell = &e->image[i];
      if (OT_VALUE_KIND(cell) == OT_KIND_POINTER && cell->data.ptr) {
        ot_release_value(ctx, cell);
        // Cleared so that a second pass over the image would not release the same value again.
        cell->data.ptr = nullptr;
      }
    }
    return true;
  });
}

// Every external class of the group resolved, and its nested type found.
uint16_t ob_resolve_external_classes(ObContext* ctx, ObGroup* g) {
  // Starts at 1 so that a group without external classes counts as resolved; the first class that
  // fails ends the walk and its code is returned.
  uint16_t r = 1;
  obgrp_each_own_class(g, OB_TYPE_KIND_SECONDARY, [&](ObClassEntry* e) {
    r = ob_resolve_sec_class(ctx, g, e);
    return r == 1;
  });
  return r;
}

// The typedef tables are rebuilt when an ancestor of a class changed since
// it was compiled; 1 when none changed or the rebuild held.
uint16_t ob_check_ancestors(ObContext* ctx, ObGroup* g, bool* rebuilt) {
  *rebuilt = false;
  bool changed = false;
  obgrp_each_own_class(g, OB_TYPE_KIND_CLASS, [&](ObClassEntry* e) {
    changed = ob_ancestor_changed(ctx, g, e->record->class_id) != 0;
    return !changed;
  });
  if (!changed) return 1;
  *rebuilt = true;
  return ob_build_typedef_tables(ctx, g);
}

// The event and function script index tables of every class, from the
// stored tables read with the group.
void ob_build_script_indexes(ObContext* ctx, ObGroup* g) {
  obgrp_each_own_class(g, OB_TYPE_KIND_CLASS, [&](ObClassEntry* e) {
    if (!e->body) return true;
    ob_restore_event_index_table(ctx, g, e, e->stored_events);
    ob_restore_func_index_table(ctx, g, e);
    return true;
  });
}

// The checks after a load; false when the group failed one (it is unloaded
// again and the caller gets null).  `full` false (an object report) skips
// the external classes, the ancestors and the index tables.
bool ob_check_loaded_group(ObContext* ctx, ObGroup* g, bool full, bool types = false) {
  // The external class and ancestor checks need an engine with group_check set. They are skipped
  // for the typedef group, for a load with the typedef lock, in the list and build modes and for
  // an object report. A group that skips them may still get its index tables below.
  bool checks = ctx->engine && ctx->engine->group_check && g != ctx->typedef_group && !types &&
                ctx->mode != OB_MODE_LISTS && ctx->mode != OB_MODE_BUILD && full;
  if (checks) {
    if (ob_resolve_external_classes(ctx, g) != 1) {
      // A more exact error set by the resolver is kept; the general one fills in only when the
      // status is still clear.
      if (!ctx->status) ctx->status = OB_ERR_NO_ANCESTOR;
      // The record is freed here and its table entry emptied, so the caller must drop its own
      // pointer on false.
      ob_unload_group(ctx, g);
      return false;
    }
    bool rebuilt = false;
    if (ob_check_ancestors(ctx, g, &rebuilt) != 1) {
      if (!ctx->status) ctx->status = OB_ERR_NO_ANCESTOR;
      ob_unload_group(ctx, g);
      return false;
    }
    // After a rebuild the stored index tables are not restored over the new typedef tables.
    if (rebuilt) return true;
  }
  if (full) ob_build_script_indexes(ctx, g);
  return true;
}

// The entry name with the new object name before its point.
char* obgrp_renamed_entry(ObContext* ctx, const char* object, const char* old_entry, StgPoolId pool) {
  // Everything from the first point on is kept: object NEW and old entry OLD.EXT give a = 3 and b
  // = 4, so 8 bytes are allocated for NEW.EXT and its end. Without a point the result is the
  // object name alone. The caller owns the string.
  const char* dot = old_entry ? strchr(old_entry, '.') : nullptr;
  size_t a = strlen(object), b = dot ? strlen(dot) : 0;
  char* s = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)(a + b + 1), pool);
  memcpy(s, object, a);
  if (b) memcpy(s + a, dot, b);
  s[a + b] = 0;
  return s;
}

// The class id of a class of the source group, as the new group names it:
// its own class when declared there, else a reference to it.
uint16_t obgrp_copy_class_ref(ObContext* ctx, ObGroup* ng, ObGroup* src, uint16_t class_id) {
  if (class_id == OB_NO_CLASS) return OB_NO_CLASS;
  // A class id counts slots of one group only, so the class is carried over by name and looked up
  // again in the new group.
  const char* name = ob_typedef_slot_name(ctx, src, class_id);
  if (!name) return OB_NO_CLASS;
  char* copy = OBSTRDUP(ctx, name, ctx->temp_pool);
  uint16_t status = 0;
  uint16_t id = OB_GET_LOCAL_CLASS(ctx, ng, copy, 0, &status);
  if (id == OB_NO_CLASS) id = OB_TYPE_REFERENCE(ctx, ng, copy);
  KVSTG_FREE(ctx->storage, copy);
  return id;
}

// A copy of a text in the group's sub-pool (null for none).
char* obgrp_copy_text(ObContext* ctx, ObGroup* g, const char* text, uint16_t length) {
  if (!text || !length) return nullptr;
  // The text is counted, not terminated: no zero byte is added, so the length must travel with the
  // pointer.
  char* s = (char*)KVSTG_ALLOC(ctx->storage, length, g->pool);
  memcpy(s, text, length);
  return s;
}

// Every event and function of the source class that has source text,
// declared again in the new class with a copy of its text.
void ob_copy_class_routines(ObContext* ctx, ObGroup* ng, ObClassEntry* ne, ObClassEntry* e) {
  ObLookupTable* t = e->routines.lookup;
  for (uint16_t i = 0; t && t->entries && i < t->count; ++i) {
    ObLookupEntry sym = t->entries[i];
    if (!(sym.value.flags & 0x80u) || (sym.value.flags & 0x1Fu) || OT_VALUE_KIND(&sym.value) == OT_KIND_NONE)
      continue;
    uint16_t rid = sym.value.data.w[0], ev = 0;
    ObRoutineEntry* r = ob_get_routine_entry(e, rid, &ev);
    const char* name = t->pool_rec ? ob_const_name(t->pool_rec, sym.name_offset) : nullptr;
    if (!r || !r->source || !r->source_length || !name) continue;
    char* copy = OBSTRDUP(ctx, name, ctx->temp_pool);
    ObRoutineEntry* open = nullptr;
    // The top bit of the routine id tells an event from a function, and each has its own calls for
    // declaring and opening.
    if (rid & 0x8000u) {
      uint16_t dup = 0;
      uint16_t s = OB_EVENT_DECLARE(ctx, ng, ne, copy, ng->pool, &dup, 1);
      // An event the new class already has is left alone: a duplicate is not opened here and is
      // passed over below.
      if (s != OB_NO_INDEX && !dup) {
        open = OB_OPEN_EVENT_ROUTINE(ctx, ne, s);
        // A script without code yet is not opened: its entry is reached
        // through its symbol instead.
        ObLookupEntry* ns = ne->routines.lookup && s < ne->routines.lookup->count ? &ne->routines.lookup->entries[s]
                                                                                  : nullptr;
        uint16_t nev = 0;
        if (!open && ns) open = ob_get_routine_entry(ne, ns->value.data.w[0], &nev);
      }
    } else {
      uint16_t status = 0, fi = 0;
      uint16_t s = OB_ROUT_DECLARE(ctx, ng, ne, copy, nullptr, 0, 0, ng->pool, &fi, &status);
      if (s != OB_NO_INDEX && !status) open = OB_OPEN_ROUTINE(ctx, ne, s);
    }
    KVSTG_FREE(ctx->storage, copy);
    if (!open) continue;
    open->source = obgrp_copy_text(ctx, ng, r->source, r->source_length);
    open->source_length = r->source_length;
    OB_CLOSE_ROUTINE(ctx);
  }
}

// The declarations and source texts of the source group's own classes
// declared again in the new group.
void obgrp_copy_contents(ObContext* ctx, ObGroup* ng, ObGroup* src) {
  // The declarations below are made with the new group pushed. The loop skips a class with
  // continue and does not return, which keeps this push paired with the pop at the end.
  ob_push_group(ctx, ng);
  // The low five flag bits, which include the kind read by obgrp_kind, come from the source; the
  // higher bits stay as they were.
  ng->flags = (uint16_t)((ng->flags & ~0x1Fu) | (src->flags & 0x1Fu));
  ng->minor = src->minor;
  ng->major = src->major;
  ObTypedef* td = src->typedef_rec;
  ObLookupTable* slots = td ? td->slots.lookup : nullptr;
  for (uint16_t s = 0; slots && s < slots->count; ++s) {
    ObLookupEntry* slot = ob_typedef_slot(src, s);
    // Only classes the source declares itself are copied. Its other slots are not carried over as
    // such; a reference is made again when a copied class needs one as parent or enclosing class.
    if (!slot || ob_typedef_slot_kind(slot) != OB_SLOT_OWN) continue;
    ObClassEntry* e = ob_typedef_slot_entry(src, slot);
    if (!e || !e->record) continue;
    const char* name = ob_typedef_slot_name(ctx, src, s);
    if (!name) continue;
    char* copy = OBSTRDUP(ctx, name, ctx->temp_pool);
    // Parent and enclosing class are translated before the declaration that needs them. One that
    // the new group has not declared by now is entered as a reference.
    uint16_t parent = e->body ? obgrp_copy_class_ref(ctx, ng, src, e->body->words[OB_BODY_PARENT]) : OB_NO_CLASS;
    uint16_t enclosing =
        e->body ? obgrp_copy_class_ref(ctx, ng, src, e->body->words[OB_BODY_ENCLOSING]) : OB_NO_CLASS;
    uint16_t status = 0;
    uint16_t id = OB_TYPE_DECLARE(ctx, ng, copy, 2, OB_TYPEREC_KIND(e->record->flags), parent, enclosing,
                                  &status);
    KVSTG_FREE(ctx->storage, copy);
    if (id == OB_NO_CLASS) continue;
    ObGroup* g = ng;
    // OB_GET_CLASS_ENTRY takes the address of the group pointer and may change it, so a local is
    // passed. If it ends on another group, the entry is not the new group's own and must not be
    // written.
    ObClassEntry* ne = OB_GET_CLASS_ENTRY(ctx, &g, id);
    if (!ne || g != ng) continue;
    if (e->source && e->source_length)
      ob_set_class_source(ctx, ng, id, obgrp_copy_text(ctx, ng, e->source, e->source_length), e->source_length);
    ne->instvar_source = obgrp_copy_text(ctx, ng, e->instvar_source, e->instvar_length);
    ne->instvar_length = ne->instvar_source ? e->instvar_length : 0;
    ne->proto_source = obgrp_copy_text(ctx, ng, e->proto_source, e->proto_length);
    ne->proto_length = ne->proto_source ? e->proto_length : 0;
    ne->gen_protos = obgrp_copy_text(ctx, ng, e->gen_protos, e->gen_protos_length);
    ne->gen_protos_length = ne->gen_protos ? e->gen_protos_length : 0;
    // Only bits 4 to 7 are taken over: with 0x0003 in the new record and 0x0152 in the old one,
    // the result is 0x0053. The other bits stay as OB_TYPE_DECLARE left them.
    ne->record->flags = (uint16_t)((ne->record->flags & ~0x00F0u) | (e->record->flags & 0x00F0u));
    ob_copy_class_routines(ctx, ng, ne, e);
  }
  ob_pop_group(ctx);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- records

ObGroup* OB_CREATE_GROUP_STRUCTURE(ObContext* ctx, const char* name) {
  if (obgrp_trace_on(ctx, 3)) _SH_DBG_OUT(3, "Object group subpool:\n");
  // The record and its tables are allocated in a subpool of their own, which lets
  // OB_DEL_GROUP_STRUCTURE drop them with a single call at the end.
  StgPoolId pool = ob_new_subpool(ctx);
  ObGroup* g = (ObGroup*)KVSTG_ALLOC(ctx->storage, sizeof(ObGroup), pool);
  memset(g, 0, sizeof *g);
  g->pool = pool;
  ob_init_looksym(ctx, &g->symbols, 8, 16, 50, pool);
  g->pool_rec = ob_init_conpool(ctx, 200, pool);
  g->typedef_rec = ob_init_typedef(ctx, 20, 10, pool);
  g->complex = ob_init_complex(ctx, 10, pool);
  g->glbsym = ob_init_glbsym(ctx, 10, pool);
  g->minor = 21;
  g->major = 3;
  g->flags &= (uint16_t)~0x1Fu;
  g->id = OB_NO_GROUP;
  g->reserved_word = 0;
  const char* n = name ? name : "";
  uint32_t len = (uint32_t)strlen(n) + 1;
  // The constant's length is passed in 16 bits, terminator included. A name of 65534 characters
  // makes len 65535 and is still passed on; one more makes 65536 and gets the bad reference
  // without a call.
  uint32_t off = len > 0xFFFFu ? 0xFFFFu : OB_ADD_CONST_DATA(ctx, g->pool_rec, n, 0, (uint16_t)len, len);
  g->name_ref = off;
  if (obgrp_bad_ref(g->name_ref)) {
    OB_DEL_GROUP_STRUCTURE(ctx, g);
    return nullptr;
  }
  return g;
}

void OB_DEL_GROUP_STRUCTURE(ObContext* ctx, ObGroup* g) {
  if (!g) return;
  _SH_DBG_OUT(OB_TRC_GROUPTABLE, "In ob_del_group_structure, Group: %s, ID: %d\n", obgrp_name(g), g->id);
  ob_looksym_release_values(ctx, &g->symbols);
  if (g->complex) {
    if (g->complex_copy) ob_del_complex_copy(ctx, g->complex_copy, g, 1);
    g->complex_copy = nullptr;
    ob_del_complex(ctx, g->complex);
    g->complex = nullptr;
  }
  ob_del_instance_image_ptrs(ctx, g);
  // The record itself lies in this pool, so this must come last: the steps above read its symbols,
  // complex table and class images.
  ob_free_subpool(ctx, g->pool);
}

// Frees the record but keeps the table entry with its name and library, which is how
// OB_GROUP_DATA_SRCH can read the group again later. Pointers to the record held elsewhere become
// invalid.
void ob_unload_group(ObContext* ctx, ObGroup* group) {
  if (!group) return;
  for (uint16_t i = 0; i < ctx->group_count; ++i) {
    ObGroupEntry* entry = &ctx->group_table[i];
    if (entry->group == group) {
      entry->group = nullptr;
      entry->validated = 0;
    }
  }
  if (ctx->typedef_group == group) ctx->typedef_group = nullptr;
  OB_DEL_GROUP_STRUCTURE(ctx, group);
}

int16_t ob_add_group(ObContext* ctx, ObGroup* group, const char* library, const char* entry_name,
                     uint16_t lock, uint16_t access, uint16_t source_loaded) {
  int16_t id = ob_find_group_id(ctx, library, entry_name);
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!e) return ob_add_grouplist_node(ctx, group, access, source_loaded, lock, entry_name, library);
  // The typedef group is moved to the new record before the old one is unloaded; in the other
  // order ob_unload_group would find it equal to the old record and clear it.
  if (e->group && ctx->typedef_group == e->group) {
    ctx->typedef_group = group;
    ctx->typedef_group_id = id;
  }
  if (e->group && e->group != group) ob_unload_group(ctx, e->group);
  group->id = id;
  e->group = group;
  e->lock = lock;
  e->access = access;
  e->source_loaded = source_loaded;
  e->stamp = group->stamp;
  _SH_DBG_OUT(OB_TRC_GROUPTABLE, "In ob_add_group, Group: %s, ID: %d\n", obgrp_name(group), id);
  return id;
}

ObGroup* ob_new_group(ObContext* ctx, const char* library, const char* entry_name, uint16_t lock,
                      uint16_t access) {
  if (!entry_name) return nullptr;
  char* bare = OBSTRDUP(ctx, entry_name, ctx->temp_pool);
  // The object name is the entry name up to its first point, so ACCT.EXT creates a group named
  // ACCT.
  if (char* dot = strchr(bare, '.')) *dot = 0;
  ObGroup* g = OB_CREATE_GROUP_STRUCTURE(ctx, bare);
  KVSTG_FREE(ctx->storage, bare);
  if (!g) return nullptr;
  if (ob_add_group(ctx, g, library, entry_name, lock, access, 1) == OB_NO_GROUP) {
    OB_DEL_GROUP_STRUCTURE(ctx, g);
    return nullptr;
  }
  // The group has been entered by now, which ob_stamp_group needs to find the table entry by id
  // and stamp it too.
  ob_stamp_group(ctx, g);
  g->modified = 1;
  return g;
}

void ob_stamp_group(ObContext* ctx, ObGroup* g) {
  if (!g) return;
  g->stamp = (uint32_t)time(nullptr);
  // The entry is stamped only if it still holds this record; a parked or replaced record keeps its
  // id while the entry may hold another.
  if (ObGroupEntry* e = obgrp_entry(ctx, g->id))
    if (e->group == g) e->stamp = g->stamp;
}

// ---------------------------------------------------------------- loading on demand

ObGroup* OB_GROUP_DATA_SRCH(ObContext* ctx, int16_t id) {
  ctx->status = OB_OK;
  if (id == OB_NO_GROUP) return nullptr;
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!e) {
    ctx->status = OB_ERR_NO_ENTRY;
    return nullptr;
  }
  // A record read for its header alone does not count as loaded, and the complete group is read in
  // its place.
  if (e->group && e->access != OB_ACCESS_HEADER) return e->group;
  if (!e->lib || !e->lib->path) {
    const char* found = e->name ? ob_find_entry_library(ctx, e->name) : nullptr;
    ObLibNode* node = found ? ob_find_lib_node(ctx, found, ctx->liblist) : nullptr;
    if (!node) {
      // No library holds the entry: nothing complete can be given.
      ctx->status = OB_ERR_NO_ENTRY;
      return nullptr;
    }
    e->lib = node;
    // The list stores id + 1, so id 0 goes in as 1 and not as a null pointer.
    SHLIST_INSERT(node->groups, (void*)(uintptr_t)(uint16_t)(id + 1));
  }
  uint16_t status = 0;
  // Name and path are copied before the load, because entering the group changes the entry that
  // they come from.
  char* name = OBSTRDUP(ctx, e->name, ctx->temp_pool);
  char* path = OBSTRDUP(ctx, e->lib->path, ctx->temp_pool);
  ObGroup* g = ob_read_group_entry(ctx, &status, path, name);
  if (g) {
    // The entry's partial record (if any) goes when the complete one enters.
    ob_add_group(ctx, g, path, name, OB_LOCK_NONE, obgrp_kind(g) == 1 ? OB_ACCESS_KIND1 : OB_ACCESS_FULL, 0);
    // Cleared before the check, which puts in its general error only when the status is still
    // clear.
    ctx->status = OB_OK;
    if (!ob_check_loaded_group(ctx, g, true)) g = nullptr;
  } else {
    ctx->status = status ? status : (uint16_t)OB_ERR_READ;
  }
  KVSTG_FREE(ctx->storage, name);
  KVSTG_FREE(ctx->storage, path);
  if (g) ctx->status = OB_OK;
  return g;
}

ObGroup* ob_get_group_by_name(ObContext* ctx, const char* library, const char* entry_name) {
  int16_t id = ob_find_group_id(ctx, library, entry_name);
  if (id == OB_NO_GROUP) return nullptr;
  return ob_group_by_id(ctx, id);
}

ObGroup* ob_find_or_load_group(ObContext* ctx, const char* library, const char* entry_name, uint16_t lock,
                               uint16_t create) {
  ctx->status = OB_OK;
  // A group found through its table entry is returned as it is: its lock is not changed and create
  // plays no part.
  if (ObGroup* g = ob_get_group_by_name(ctx, library, entry_name)) return g;
  uint16_t status = 0, access;
  ObGroup* g;
  // An object report reads only the header part and enters it as OB_ACCESS_HEADER, so a later
  // OB_GROUP_DATA_SRCH reads the whole group.
  bool report = ctx->mode == OB_MODE_OBJ_REPORT;
  if (report) {
    g = ob_read_group_glbsym_entry(ctx, library, entry_name, &status);
    access = OB_ACCESS_HEADER;
  } else {
    g = ob_read_group_entry(ctx, &status, library, entry_name);
    access = (g && (lock == OB_LOCK_TYPEDEF || obgrp_kind(g) != 1)) ? OB_ACCESS_FULL : OB_ACCESS_KIND1;
  }
  if (g) {
    int16_t id = ob_find_group_id(ctx, library, entry_name);
    if (id == OB_NO_GROUP) id = ob_add_grouplist_node(ctx, g, access, 0, lock, entry_name, library);
    else id = ob_add_group(ctx, g, library, entry_name, lock, access, 0);
    if (id == OB_NO_GROUP) {
      OB_DEL_GROUP_STRUCTURE(ctx, g);
      g = nullptr;
      status = OB_ERR_STORE;
    } else {
      ctx->status = status;
      // On false the record has already been freed, so the pointer is only set to null here and
      // the check's error is taken over.
      if (!ob_check_loaded_group(ctx, g, !report, lock == OB_LOCK_TYPEDEF)) {
        g = nullptr;
        status = ctx->status;
      }
    }
  } else if (status == OB_ERR_NO_ENTRY && create) {
    // A new group is made only when the library has no such entry; another read error is returned,
    // so an entry that cannot be read is not covered by an empty group.
    g = ob_new_group(ctx, library, entry_name, lock, OB_ACCESS_FULL);
    if (!g) status = OB_ERR_STORE;
  }
  ctx->status = status;
  return g;
}

ObGroup* ob_get_group_glbsym_by_id(ObContext* ctx, int16_t id) {
  ctx->status = OB_OK;
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!e) return nullptr;
  if (e->group) return e->group;
  if (!e->lib || !e->lib->path || !e->name) return nullptr;
  uint16_t status = 0;
  char* name = OBSTRDUP(ctx, e->name, ctx->temp_pool);
  char* path = OBSTRDUP(ctx, e->lib->path, ctx->temp_pool);
  ObGroup* g = ob_read_group_glbsym_entry(ctx, path, name, &status);
  if (g) ob_add_group(ctx, g, path, name, OB_LOCK_NONE, OB_ACCESS_HEADER, 0);
  KVSTG_FREE(ctx->storage, name);
  KVSTG_FREE(ctx->storage, path);
  ctx->status = status;
  return g;
}

ObGroup* ob_get_group_glbsym_by_name(ObContext* ctx, const char* library, const char* entry_name) {
  ctx->status = OB_OK;
  int16_t id = ob_find_group_id(ctx, library, entry_name);
  if (ObGroupEntry* e = obgrp_entry(ctx, id))
    if (e->group) return e->group;
  uint16_t status = 0;
  ObGroup* g = ob_read_group_glbsym_entry(ctx, library, entry_name, &status);
  if (g) ob_add_group(ctx, g, library, entry_name, OB_LOCK_NONE, OB_ACCESS_HEADER, 0);
  ctx->status = status;
  return g;
}

void OB_COPY_GROUP_SHRSYM_DATA(ObContext* ctx, ObGroup* g) {
  if (!g) return;
  if (g->symbols.lookup) g->shared_copy = ob_lookup_copy(ctx, g->symbols.lookup, g->pool);
  if (g->complex) {
    ob_complex_release_runtime_slots(ctx, g->complex);
    g->complex_copy = ob_complex_copy(ctx, g->complex, g->pool);
  }
}

// ---------------------------------------------------------------- locks

uint16_t OB_LOCK_GROUP(ObContext* ctx, int16_t id, uint16_t write) {
  _SH_DBG_OUT(OB_TRC_GROUPS, "Group ID : %d\n", id);
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!e) return 0;
  // A free group can be locked either way. After that, readers share it by count, while a write
  // request on a read-locked group is refused even to its only reader.
  if (e->lock == OB_LOCK_NONE) {
    if (write) {
      e->lock = OB_LOCK_WRITE;
    } else {
      e->lock = OB_LOCK_READ;
      e->read_locks = 1;
    }
    return 1;
  }
  if (e->lock == OB_LOCK_READ && !write) {
    e->read_locks++;
    return 1;
  }
  return 0;
}

uint16_t OB_UNLOCK_GROUP(ObContext* ctx, int16_t id) {
  _SH_DBG_OUT(OB_TRC_GROUPS, "Group ID: %d\n", id);
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!e) return 0;
  if (e->lock == OB_LOCK_WRITE) {
    e->lock = OB_LOCK_NONE;
    return 1;
  }
  if (e->lock == OB_LOCK_READ) {
    // The last reader frees the group: after two read locks the first unlock takes the count from
    // 2 to 1, and the second sets it to 0 with OB_LOCK_NONE.
    if (e->read_locks <= 1) {
      e->read_locks = 0;
      e->lock = OB_LOCK_NONE;
    } else {
      e->read_locks--;
    }
    return 1;
  }
  // A typedef lock is not released by this call, and an unlocked group has nothing to release;
  // both give 0.
  return 0;
}

uint16_t OB_IS_GROUP_WRITE_LOCKED(ObContext* ctx, int16_t id) {
  _SH_DBG_OUT(OB_TRC_CORE, "In ob_is_group_write_locked, ID : %d\n", id);
  ObGroupEntry* e = obgrp_entry(ctx, id);
  return e && e->lock == OB_LOCK_WRITE;
}

// The result is an id and not a truth value: id 0 is a valid hit, so compare it with OB_NO_GROUP.
int16_t OB_IS_GROUP_IN_MEMORY(ObContext* ctx, const char* library, const char* entry_name) {
  _SH_DBG_OUT(OB_TRC_CORE, "In ob_is_group_in_memory : %s\n", entry_name ? entry_name : "");
  return ob_find_group_id(ctx, library, entry_name);
}

// ---------------------------------------------------------------- saving

uint16_t OB_GROUP_SAVE(ObContext* ctx, int16_t id, const char* library, uint32_t source_value) {
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, id);
  if (!g || !library) return 0;
  _SH_DBG_OUT(OB_TRC_GROUPS, "Group : %s\n", obgrp_name(g));
  const char* current = OB_GET_GROUP_LIB(ctx, id);
  // Saving to another library first gives the group an entry there; paths that differ only in case
  // count as the same library.
  if (!current || strcasecmp(current, library) != 0) {
    ObGroupEntry* e = obgrp_entry(ctx, id);
    char* name = OBSTRDUP(ctx, e->name, ctx->temp_pool);
    uint16_t access = e->access, source_loaded = e->source_loaded;
    // The old entry lets go of the record first, so that two entries do not both point at it. If
    // the new entry cannot be made, the pointer is put back.
    e->group = nullptr;
    int16_t nid = ob_add_group(ctx, g, library, name, OB_LOCK_NONE, access, source_loaded);
    KVSTG_FREE(ctx->storage, name);
    if (nid == OB_NO_GROUP) {
      e->group = g;
      return 0;
    }
    id = nid;
  }
  // ob_save_group_entries reports success as 0, which is turned into 1 here.
  return ob_save_group_entries(ctx, library, id, 1, source_value) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- group operations

int16_t OB_GROUP_DECLARE(ObContext* ctx, const char* library, const char* object, uint16_t system_class) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_group_declare");
  ctx->status = OB_OK;
  char* entry = object ? ob_make_entry_name(ctx, object, system_class) : nullptr;
  ObGroup* g = entry ? ob_find_or_load_group(ctx, library, entry, OB_LOCK_NONE, 1) : nullptr;
  if (entry) KVSTG_FREE(ctx->storage, entry);
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_group_declare");
  return g ? g->id : OB_NO_GROUP;
}

int16_t OB_GROUP_REFERENCE(ObContext* ctx, const char* library, const char* object, uint16_t system_class) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_group_reference");
  ctx->status = OB_OK;
  int16_t id = OB_NO_GROUP;
  char* entry = object ? ob_make_entry_name(ctx, object, system_class) : nullptr;
  if (entry) {
    const char* lib = library;
    // Without a library one that holds the entry is searched for; only if that fails is a group
    // already loaded under the entry name accepted.
    if (!lib) lib = ob_find_entry_library(ctx, entry);
    if (lib) {
      char* path = OBSTRDUP(ctx, lib, ctx->temp_pool);
      ObGroup* g = ob_find_or_load_group(ctx, path, entry, OB_LOCK_NONE, 0);
      KVSTG_FREE(ctx->storage, path);
      if (g) id = g->id;
    } else if (ObGroup* g = ob_find_loaded_group(ctx, entry)) {
      id = g->id;
    } else {
      ctx->status = OB_ERR_NO_ENTRY;
    }
    KVSTG_FREE(ctx->storage, entry);
  }
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_group_reference");
  return id;
}

void OB_OPEN_GROUP_ID(ObContext* ctx, int16_t id) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_open_group_id");
  // The result is pushed even when it is null, so one OB_CLOSE_GROUP belongs to each open.
  ob_push_group(ctx, ob_group_by_id(ctx, id));
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_open_group_id");
}

void OB_CLOSE_GROUP(ObContext* ctx) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_close_group");
  _SH_DBG_OUT(OB_TRC_GROUPS, "In ob_close_group: %s\n", obgrp_name(ctx->current_group));
  ob_pop_group(ctx);
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_close_group");
}

uint16_t OB_OPEN_TYPEDEF_GROUP(ObContext* ctx, const char* library, const char* entry, uint16_t create) {
  obgrp_enter(ctx, OB_TRC_CORE, "ob_open_typedef_group");
  ObGroup* g = ob_find_or_load_group(ctx, library, entry, OB_LOCK_TYPEDEF, create);
  if (g) {
    ObGroupEntry* e = obgrp_entry(ctx, g->id);
    // Set again here, because a group that was already in the table comes back with its former
    // lock.
    if (e) e->lock = OB_LOCK_TYPEDEF;
    ctx->typedef_group = g;
    ctx->typedef_group_id = g->id;
    // Only a successful open pushes, so OB_CLOSE_TYPEDEF_GROUP must be called only after a result
    // of 1.
    ob_push_group(ctx, g);
  }
  obgrp_leave(ctx, OB_TRC_CORE, "ob_open_typedef_group");
  return g ? 1 : 0;
}

void OB_CLOSE_TYPEDEF_GROUP(ObContext* ctx) {
  _SH_DBG_OUT(OB_TRC_CORE, "In ob_close_typedef_group\n");
  // Only the group stack is popped: typedef_group and the entry's typedef lock stay as the open
  // left them.
  ob_pop_group(ctx);
}

const char* OB_GET_GROUP_NAME(ObContext* ctx, int16_t id) {
  ObGroup* g = ob_group_by_id(ctx, id);
  if (!g || !g->pool_rec) return nullptr;
  return ob_const_name(g->pool_rec, g->name_ref & 0xFFFFu);
}

const char* OB_GET_GROUP_LIB(ObContext* ctx, int16_t id) {
  _SH_DBG_OUT(OB_TRC_GROUPS, "In ob_get_group_lib\n");
  ObGroupEntry* e = obgrp_entry(ctx, id);
  return e && e->lib ? e->lib->path : nullptr;
}

void OB_DELETE_GROUP(ObContext* ctx, int16_t id) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_delete_group");
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (e && e->lib && e->lib->path && e->name) {
    char* name = OBSTRDUP(ctx, e->name, ctx->temp_pool);
    char* path = OBSTRDUP(ctx, e->lib->path, ctx->temp_pool);
    ob_delete_group_entries(ctx, path, name);
    KVSTG_FREE(ctx->storage, name);
    KVSTG_FREE(ctx->storage, path);
  }
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_delete_group");
}

uint16_t OB_DELETE_GROUP_WITH_NAME(ObContext* ctx, const char* library, const char* object,
                                   uint16_t system_class) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_delete_group_with_name");
  ctx->status = OB_OK;
  uint16_t r = 0;
  if (library && object) {
    char* entry = ob_make_entry_name(ctx, object, system_class);
    r = ob_delete_group_entries(ctx, library, entry);
    KVSTG_FREE(ctx->storage, entry);
  }
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_delete_group_with_name");
  return r;
}

}  // extern "C"

namespace {
uint16_t obgrp_entries_op(ObContext* ctx, const char* name, const char* entry, const char* first,
                          const char* second, uint16_t (*op)(ObContext*, const char*, const char*, const char*)) {
  obgrp_enter(ctx, OB_TRC_GROUPS, name);
  _SH_DBG_OUT(OB_TRC_GROUPS, "Group : %s\n", entry ? entry : "");
  uint16_t r = op(ctx, entry, first, second);
  obgrp_leave(ctx, OB_TRC_GROUPS, name);
  return r;
}
}  // namespace

extern "C" {

uint16_t OB_COPY_GROUP_WITH_NAME(ObContext* ctx, const char* entry, const char* first, const char* second) {
  return obgrp_entries_op(ctx, "ob_copy_group_with_name", entry, first, second, ob_copy_group_entries);
}

uint16_t OB_MOVE_GROUP_WITH_NAME(ObContext* ctx, const char* entry, const char* first, const char* second) {
  return obgrp_entries_op(ctx, "ob_move_group_with_name", entry, first, second, ob_move_group_entries);
}

// The move is one of bookkeeping: the entry's library and the two library lists change, and no
// entry operation is run on the libraries.
uint16_t OB_MOVE_GROUP(ObContext* ctx, int16_t id, const char* library) {
  _SH_DBG_OUT(OB_TRC_GROUPS, "Group ID: %d  TO: %s\n", id, library ? library : "");
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!e || !library) return 0;
  if (e->lib && e->lib->path && strcasecmp(e->lib->path, library) == 0) return 1;
  ObLibNode* node = ob_find_lib_node(ctx, library, ctx->liblist);
  if (!node) return 0;  // not a library of the list: the move is refused
  if (e->lib) ob_remove_lib_group(e->lib, id);
  e->lib = node;
  SHLIST_INSERT(node->groups, (void*)(uintptr_t)(uint16_t)(id + 1));
  return 1;
}

uint16_t OB_RENAME_GROUP(ObContext* ctx, int16_t id, const char* object) {
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, id);
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!g || !e || !object) return 0;
  _SH_DBG_OUT(OB_TRC_GROUPS, "Old Group : %s, New Group : %s\n", obgrp_name(g), object);
  uint32_t len = (uint32_t)strlen(object) + 1;
  uint32_t off = len > 0xFFFFu ? 0xFFFFu : OB_ADD_CONST_DATA(ctx, g->pool_rec, object, 0, (uint16_t)len, len);
  // Until the new name is stored as a constant the group still uses its old one, so this failure
  // leaves that name in force.
  if (obgrp_bad_ref(off)) {
    ctx->status = OB_ERR_STORE;
    return 0;
  }
  g->name_ref = off;
  // The permanent pool is used because the table entry keeps this string. It is built while the
  // old entry name is still there, since that supplies the part from the point on.
  char* entry = obgrp_renamed_entry(ctx, object, e->name, ctx->perm_pool);
  const char* lib = e->lib ? e->lib->path : nullptr;
  int16_t other = lib ? ob_find_group_id(ctx, lib, entry) : OB_NO_GROUP;
  // Another entry of that name in the same library would leave two entries with one name, so it is
  // dropped; the renamed entry itself is spared.
  if (other != OB_NO_GROUP && other != id) ob_drop_group_entry(ctx, ctx->group_table, other);
  // Looked up again, because dropping an entry works on the table that this pointer leads into.
  e = obgrp_entry(ctx, id);
  KVSTG_FREE(ctx->storage, e->name);
  e->name = entry;
  return 1;
}

// The former record is not freed, only replaced, so the caller has to hold it or free it. A null
// group empties the entry.
void OB_REPLACE_GROUP(ObContext* ctx, int16_t id, ObGroup* group) {
  _SH_DBG_OUT(OB_TRC_CORE, "In ob_replace_group, ID: %d\n", id);
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!e) return;
  if (group) group->id = id;
  e->group = group;
}

void OB_RESTORE_GROUP(ObContext* ctx, int16_t id) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_restore_group");
  ObGroupEntry* e = obgrp_entry(ctx, id);
  // Unloading drops unsaved changes while the entry stays, so the next OB_GROUP_DATA_SRCH reads
  // the group from its library again.
  if (e && e->group) ob_unload_group(ctx, e->group);
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_restore_group");
}

uint16_t ob_copy_group_contents(ObContext* ctx, ObGroup* new_group, ObGroup* old_group) {
  if (!ctx || !new_group || !old_group) return 0;
  obgrp_copy_contents(ctx, new_group, old_group);
  return 1;
}

void OB_COPY_GROUP(ObContext* ctx, const char* library, const char* object, int16_t source_id) {
  obgrp_enter(ctx, OB_TRC_GROUPS, "ob_copy_group");
  ObGroupEntry* se = obgrp_entry(ctx, source_id);
  if (!se || !se->name || !object || !library) {
    obgrp_leave(ctx, OB_TRC_GROUPS, "ob_copy_group");
    return;
  }
  char* entry = obgrp_renamed_entry(ctx, object, se->name, ctx->temp_pool);
  ObGroup* ng = ob_new_group(ctx, library, entry, OB_LOCK_NONE, se->access);
  KVSTG_FREE(ctx->storage, entry);
  ctx->status = OB_OK;
  // The source is fetched only after the new group is entered, because entering it can unload a
  // record that already stood under the same name. This call may load the source.
  ObGroup* src = ob_group_by_id(ctx, source_id);
  if (ng && src) {
    _SH_DBG_OUT(OB_TRC_GROUPS, "Old Group : %s, NewGroup : %s\n", obgrp_name(src), obgrp_name(ng));
    obgrp_copy_contents(ctx, ng, src);
  }
  obgrp_leave(ctx, OB_TRC_GROUPS, "ob_copy_group");
}

void OB_SAVE_WORKING_GROUP(ObContext* ctx, int16_t id) {
  ObGroup* g = ob_group_by_id(ctx, id);
  ObGroupEntry* e = obgrp_entry(ctx, id);
  if (!g || !e) return;
  _SH_DBG_OUT(OB_TRC_GROUPS, "Group : %s\n", obgrp_name(g));
  // A second save frees the record parked before, so that none is lost.
  if (g_working_group && g_working_group != g) OB_DEL_GROUP_STRUCTURE(ctx, g_working_group);
  g_working_group = g;
  // The entry lets go of the parked record, so unloading through the table cannot free it; from
  // here on g_working_group holds it.
  e->group = nullptr;
  e->validated = 0;
}

void OB_DELETE_WORKING_GROUP(ObContext* ctx) {
  if (!g_working_group) return;
  OB_DEL_GROUP_STRUCTURE(ctx, g_working_group);
  g_working_group = nullptr;
}

void OB_RESTORE_WORKING_GROUP(ObContext* ctx) {
  ObGroup* g = g_working_group;
  if (!g) return;
  ObGroupEntry* e = obgrp_entry(ctx, g->id);
  // If the entry is gone, the record stays parked.
  if (!e) return;
  // A record that was loaded or put in meanwhile gives way to the parked one.
  if (e->group && e->group != g) ob_unload_group(ctx, e->group);
  e->group = g;
  g_working_group = nullptr;
}

}  // extern "C"
