// Global symbol tables: the global variables, classes and functions that a
// group declares (scope 1) or uses from other groups (scope 0).  The script
// compiler fills a group's table; linking resolves the used names; names lie
// in the group's constant pool and compare without ASCII case.
#include "ob/obglbsym.h"

#include <string.h>

#include "ob/layouts.h"
#include "ob/oballoc.h"
#include "ob/obconst.h"
#include "ob/obio.h"

namespace {

constexpr uint32_t kEntrySize = sizeof(ObGlbSymEntry);
constexpr uint32_t kOldEntrySize = 10;
constexpr uint32_t kByteLimit = 0xFFFF;  // the capacity in bytes is a 16-bit word
constexpr uint32_t kVarRecordSize = 22;  // records of ob_list_glbsym_vars_of_class
constexpr uint32_t kVarRecordName = 2;   // offset of their name pointer

uint16_t obglbsym_kind(const ObGlbSymEntry& e) { return e.flags & OB_GLBSYM_KIND_MASK; }
uint16_t obglbsym_scope(const ObGlbSymEntry& e) {
  return (e.flags & OB_GLBSYM_SCOPE_MASK) >> OB_GLBSYM_SCOPE_SHIFT;
}
uint16_t obglbsym_level(const ObGlbSymEntry& e) {
  return (e.flags & OB_GLBSYM_LEVEL_MASK) >> OB_GLBSYM_LEVEL_SHIFT;
}

char obglbsym_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool obglbsym_same_name(const char* a, const char* b) {
  for (; *a && obglbsym_lower(*a) == obglbsym_lower(*b); ++a, ++b) {
  }
  return obglbsym_lower(*a) == obglbsym_lower(*b);
}

// The shared part of the three add operations: the entry of this kind,
// scope and name, made when absent (its flags then hold the kind, the scope
// and, for a class, the level).  0xFFFF when the table cannot grow or the
// name finds no room in the group's pool; the context status is then 10.
uint16_t obglbsym_find_or_add(ObContext* ctx, ObGroup* group, const char* name, uint16_t kind,
                              uint16_t scope, uint16_t level, bool* made) {
  ObGlbSymTable* t = group->glbsym;
  uint16_t index = ob_glbsym_search(t, name, kind, scope, group->pool_rec);
  *made = index == OB_NO_INDEX;
  if (!*made) return index;
  index = ob_glbsym_add_entry(ctx, t, group->pool);
  if (index == OB_NO_INDEX) return OB_NO_INDEX;
  uint32_t offset = OB_ADD_CONST_DATA(ctx, group->pool_rec, name, 0, 1, uint32_t(strlen(name)) + 1);
  if (offset == OB_CONST_FULL) {
    --t->count;  // the entry taken for the name is given back
    ctx->status = OB_ERR_STORE;
    return OB_NO_INDEX;
  }
  ObGlbSymEntry& e = t->entries[index];
  memset(&e, 0, sizeof(e));
  e.name_offset = offset;
  e.flags = uint16_t(kind | ((scope << OB_GLBSYM_SCOPE_SHIFT) & OB_GLBSYM_SCOPE_MASK));
  if (kind == OB_GLBSYM_CLASS) e.flags |= uint16_t((level << OB_GLBSYM_LEVEL_SHIFT) & OB_GLBSYM_LEVEL_MASK);
  return index;
}

// A variable or a function: its entry takes the class and index words.
uint16_t obglbsym_add_word_pair(ObContext* ctx, ObGroup* group, const char* name, uint16_t kind,
                                uint16_t scope, uint16_t class_word, uint16_t index_word) {
  bool made = false;
  uint16_t index = obglbsym_find_or_add(ctx, group, name, kind, scope, 0, &made);
  if (index == OB_NO_INDEX) return index;
  ObGlbSymEntry& e = group->glbsym->entries[index];
  e.class_word = class_word;
  e.index_word = index_word;
  return index;
}

// From the cursor on, the next entry of that scope whose kind matches (any
// kind for OB_GLBSYM_ANY); the cursor is left past it.
ObGlbSymEntry* obglbsym_next(ObGlbSymTable* t, uint16_t* cursor, uint16_t scope, uint16_t kind) {
  for (; *cursor < t->count; ++*cursor) {
    ObGlbSymEntry& e = t->entries[*cursor];
    if (obglbsym_scope(e) == scope && (kind == OB_GLBSYM_ANY || obglbsym_kind(e) == kind)) {
      ++*cursor;
      return &e;
    }
  }
  return nullptr;
}

// The reader of both stored forms: a count, checked against the entry
// before anything is taken, then the entries.
ObGlbSymTable* obglbsym_read(ObContext* ctx, uint16_t step, StgPoolId pool, bool old) {
  uint16_t count = 0;
  uint32_t stored_size = old ? kOldEntrySize : kEntrySize;
  if (ob_read(ctx, &count, sizeof(count)) != 0) {
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  SHFLIPDATALOOPNATIVE(&count, ob_layout_word, 1, SHFLIP_TO_MEMORY);
  uint32_t bytes = kEntrySize * count;
  if (stored_size * count > ob_entry_remaining() || bytes > kByteLimit) {
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  ObGlbSymTable* t = ob_init_glbsym(ctx, step, pool);
  t->capacity = t->count = count;
  t->capacity_bytes = static_cast<uint16_t>(bytes);
  if (!count) return t;
  t->entries = static_cast<ObGlbSymEntry*>(KVSTG_ALLOC(ctx->storage, bytes, pool));
  if (!old) {
    ob_read(ctx, t->entries, bytes);  // the length was checked above
    SHFLIPDATALOOPNATIVE(t->entries, ob_layout_glbsym_entry, count, SHFLIP_TO_MEMORY);
    return t;
  }
  auto* stored = static_cast<uint16_t*>(KVSTG_ALLOC(ctx->storage, kOldEntrySize * count, ctx->temp_pool));
  ob_read(ctx, stored, kOldEntrySize * count);
  SHFLIPDATALOOPNATIVE(stored, ob_layout_glbsym_entry_old, count, SHFLIP_TO_MEMORY);
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t* w = stored + i * (kOldEntrySize / 2);
    ObGlbSymEntry& e = t->entries[i];
    e.name_offset = w[0];
    e.group = static_cast<int16_t>(w[1]);
    e.class_word = w[2];
    e.index_word = w[3];
    e.flags = w[4];
  }
  KVSTG_FREE(ctx->storage, stored);
  return t;
}

}  // namespace

extern "C" ObGlbSymTable* ob_init_glbsym(ObContext* ctx, uint16_t step, StgPoolId pool) {
  auto* t = static_cast<ObGlbSymTable*>(KVSTG_ALLOC(ctx->storage, sizeof(ObGlbSymTable), pool));
  memset(t, 0, sizeof(*t));
  t->step = step;
  t->step_bytes = static_cast<uint16_t>(kEntrySize * step);
  return t;
}

extern "C" void ob_del_glbsym(ObContext* ctx, ObGlbSymTable* table) {
  if (!table) return;
  KVSTG_FREE(ctx->storage, table->entries);
  KVSTG_FREE(ctx->storage, table);
}

extern "C" uint16_t ob_glbsym_add_entry(ObContext* ctx, ObGlbSymTable* t, StgPoolId pool) {
  if (t->count >= t->capacity) {
    // One step of growth, refused when the byte size would pass its 16 bits.
    uint32_t bytes = uint32_t(t->capacity_bytes) + kEntrySize * t->step;
    uint32_t entries = uint32_t(t->capacity) + t->step;
    if (bytes > kByteLimit || entries <= t->count) {
      ctx->status = OB_ERR_STORE;
      return OB_NO_INDEX;
    }
    t->entries = static_cast<ObGlbSymEntry*>(ob_realloc(ctx, t->entries, bytes, pool));
    t->capacity_bytes = static_cast<uint16_t>(bytes);
    t->capacity = static_cast<uint16_t>(entries);
  }
  return t->count++;
}

extern "C" uint16_t OB_ADD_GLBSYM_VAR(ObContext* ctx, ObGroup* group, const char* name, uint16_t scope,
                                      uint16_t class_word, uint16_t index_word) {
  return obglbsym_add_word_pair(ctx, group, name, OB_GLBSYM_VAR, scope, class_word, index_word);
}

extern "C" uint16_t OB_ADD_GLBSYM_FUNC(ObContext* ctx, ObGroup* group, const char* name,
                                       uint16_t scope, uint16_t class_word, uint16_t index_word) {
  return obglbsym_add_word_pair(ctx, group, name, OB_GLBSYM_FUNC, scope, class_word, index_word);
}

extern "C" uint16_t OB_ADD_GLBSYM_CLASS(ObContext* ctx, ObGroup* group, const char* name,
                                        uint16_t scope, uint16_t level, int16_t group_id,
                                        uint16_t index_word, uint16_t class_word) {
  bool made = false;
  uint16_t index = obglbsym_find_or_add(ctx, group, name, OB_GLBSYM_CLASS, scope, level, &made);
  if (index == OB_NO_INDEX) return index;
  ObGlbSymEntry& e = group->glbsym->entries[index];
  if (!made && level < obglbsym_level(e))
    e.flags = uint16_t((e.flags & ~OB_GLBSYM_LEVEL_MASK) | ((level << OB_GLBSYM_LEVEL_SHIFT) & OB_GLBSYM_LEVEL_MASK));
  e.group = group_id;
  e.class_word = class_word;
  e.index_word = index_word;
  return index;
}

extern "C" uint16_t ob_glbsym_search(ObGlbSymTable* t, const char* name, uint16_t kind, uint16_t scope,
                                     ObConstPool* pool_rec) {
  for (uint16_t i = 0; i < t->count; ++i) {
    const ObGlbSymEntry& e = t->entries[i];
    if (obglbsym_kind(e) != kind || obglbsym_scope(e) != scope) continue;
    const char* stored = ob_const_name(pool_rec, e.name_offset);
    if (stored && obglbsym_same_name(stored, name)) return i;
  }
  return OB_NO_INDEX;
}

extern "C" ObGlbSymEntry* ob_glbsym_decl_search(ObContext* /*ctx*/, ObGroup* group, const char* name,
                                                uint16_t kind) {
  ObGlbSymTable* t = group->glbsym;
  if (!t) return nullptr;
  uint16_t index = ob_glbsym_search(t, name, kind, 1, group->pool_rec);
  return index == OB_NO_INDEX ? nullptr : &t->entries[index];
}

extern "C" ObGlbSymEntry* ob_next_glbsym_decl(uint16_t kind, uint16_t* cursor, ObContext* /*ctx*/,
                                              ObGlbSymTable* table) {
  return obglbsym_next(table, cursor, 1, kind);
}

extern "C" ObGlbSymEntry* ob_next_glbsym_ref(uint16_t* cursor, ObContext* /*ctx*/, ObGlbSymTable* table) {
  return obglbsym_next(table, cursor, 0, OB_GLBSYM_ANY);
}

extern "C" void ob_update_glbsym_class_level(ObGlbSymTable* table, uint16_t index, uint16_t level,
                                             uint16_t flag) {
  if (index >= table->count) return;  // callers pass valid class-slot indexes
  ObGlbSymEntry& e = table->entries[index];
  if (level >= obglbsym_level(e)) return;
  e.flags = uint16_t((e.flags & 0x007Fu) | ((level << OB_GLBSYM_LEVEL_SHIFT) & OB_GLBSYM_LEVEL_MASK) |
                     (flag << 10));
}

extern "C" int16_t ob_glbsym_write(ObContext* ctx, ObGlbSymTable* t) {
  t->capacity = t->count;
  t->capacity_bytes = static_cast<uint16_t>(kEntrySize * t->count);
  uint16_t count = t->count;
  SHFLIPDATALOOPNATIVE(&count, ob_layout_word, 1, SHFLIP_TO_STORED);
  int16_t status = static_cast<int16_t>(ob_write(ctx, &count, sizeof(count)));
  if (status == 0 && t->count) {
    SHFLIPDATALOOPNATIVE(t->entries, ob_layout_glbsym_entry, t->count, SHFLIP_TO_STORED);
    status = static_cast<int16_t>(ob_write(ctx, t->entries, kEntrySize * t->count));
    SHFLIPDATALOOPNATIVE(t->entries, ob_layout_glbsym_entry, t->count, SHFLIP_TO_MEMORY);
  }
  return status;
}

extern "C" ObGlbSymTable* ob_glbsym_read(ObContext* ctx, uint16_t step, StgPoolId pool) {
  return obglbsym_read(ctx, step, pool, false);
}

extern "C" ObGlbSymTable* ob_old_glbsym_read(ObContext* ctx, uint16_t step, StgPoolId pool) {
  return obglbsym_read(ctx, step, pool, true);
}

extern "C" void* ob_list_glbsym_vars_of_class(uint16_t class_id, uint16_t* count, ObContext* ctx,
                                              ObGroup* group) {
  *count = 0;
  ObGlbSymTable* t = group->glbsym;
  if (!t) return nullptr;
  for (uint16_t i = 0; i < t->count; ++i)
    if (obglbsym_scope(t->entries[i]) == 1 && t->entries[i].class_word == class_id) ++*count;
  if (!*count) return nullptr;
  uint32_t bytes = kVarRecordSize * *count;
  auto* records = static_cast<uint8_t*>(KVSTG_ALLOC(ctx->storage, bytes, ctx->temp_pool));
  memset(records, 0, bytes);
  uint8_t* record = records;
  for (uint16_t i = 0; i < t->count; ++i) {
    const ObGlbSymEntry& e = t->entries[i];
    if (obglbsym_scope(e) != 1 || e.class_word != class_id) continue;
    const char* name = ob_const_name(group->pool_rec, e.name_offset);
    memcpy(record + kVarRecordName, &name, sizeof(name));
    record += kVarRecordSize;
  }
  return records;
}
