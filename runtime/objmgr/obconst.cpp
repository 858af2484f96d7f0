// Constant pools: the growable data area of one owner's constants (names,
// literals, typed records), addressed by 16-bit offsets, with a table of
// typed entries {offset, kind, count} by which the items are converted
// between the stored and the native byte order.
#include "ob/obconst.h"

#include <string.h>

#include "ob/layouts.h"
#include "ob/oballoc.h"
#include "ob/obio.h"

extern "C" const uint8_t ob_const_kind_align[OB_CONST_KIND_COUNT] = {
    1, 2, 4, 4, 8, 4, 4, 4, 4, 4, 4, 2, 4, 4, 2, 4, 4, 4, 4, 4};

namespace {

constexpr uint32_t kConstLimit = 65535;  // no item ends past this offset
constexpr uint32_t kTableGrowth = 160;   // 20 entries
constexpr uint32_t kEntrySize = sizeof(ObConstEntry);

// The three stored forms of a pool.
enum class ConstForm { current, changed, old };

uint32_t obconst_entry_count(const ObConstPool* p) { return p->table_length / kEntrySize; }

// Converts every typed item of the pool in the given direction (entries in
// native order; kind 0 entries are skipped).
void obconst_convert_items(ObConstPool* p, int16_t direction) {
  uint32_t n = obconst_entry_count(p);
  for (uint32_t i = 0; i < n; ++i) {
    const ObConstEntry& e = p->table[i];
    if (e.kind != 0 && e.count != 0) ob_layout_const_items(p->data + e.offset, e.kind, e.count, direction);
  }
}

// Every entry of a pool read from a library names a known kind and an item
// that lies wholly inside the data area.
bool obconst_entries_sound(const ObConstPool* p) {
  uint32_t n = obconst_entry_count(p);
  for (uint32_t i = 0; i < n; ++i) {
    const ObConstEntry& e = p->table[i];
    if (e.kind >= OB_CONST_KIND_COUNT || e.offset > p->data_length) return false;
    if (e.kind == 0) continue;
    if (ob_layout_const_item_length(e.kind, e.count) > p->data_length - e.offset) return false;
  }
  return true;
}

void obconst_free(ObContext* ctx, ObConstPool* p) {
  if (!p) return;
  KVSTG_FREE(ctx->storage, p->data);
  KVSTG_FREE(ctx->storage, p->table);
  KVSTG_FREE(ctx->storage, p);
}

// Rebuilds entries stored as {kind u16, offset u32, count u16} into the
// current field order; the bytes stay in stored order.
ObConstEntry* obconst_reorder_changed(ObContext* ctx, uint8_t* old, uint32_t length,
                                      StgPoolId pool) {
  auto* rebuilt = static_cast<ObConstEntry*>(KVSTG_ALLOC(ctx->storage, length, pool));
  for (uint32_t i = 0; i < length / kEntrySize; ++i) {
    const uint8_t* src = old + i * kEntrySize;
    memcpy(&rebuilt[i].kind, src, 2);
    memcpy(&rebuilt[i].offset, src + 2, 4);
    memcpy(&rebuilt[i].count, src + 6, 2);
  }
  KVSTG_FREE(ctx->storage, old);
  return rebuilt;
}

// The reader of all three forms, over the bytes of the entry open for
// reading.  Every length is checked against what the entry still holds
// before it is taken; a damaged pool fails the section (status 2).
ObConstPool* obconst_read(ObContext* ctx, ConstForm form, uint16_t step, StgPoolId pool) {
  uint32_t head[2] = {0, 0};
  uint32_t head_size = form == ConstForm::old ? 4 : 8;
  if (ob_read(ctx, head, head_size) != 0) {
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  SHFLIPDATALOOPNATIVE(head, ob_layout_two_longs, 1, SHFLIP_TO_MEMORY);
  uint32_t data_length = head[0];
  uint32_t table_length = form == ConstForm::old ? 0 : head[1];
  uint32_t left = ob_entry_remaining();
  if (data_length > kConstLimit || table_length % kEntrySize != 0 || data_length > left ||
      table_length > left - data_length) {
    ctx->status = OB_ERR_READ;
    return nullptr;
  }

  auto* p = static_cast<ObConstPool*>(KVSTG_ALLOC(ctx->storage, sizeof(ObConstPool), pool));
  memset(p, 0, sizeof(*p));
  p->step = step;
  p->pool = pool;
  p->data_length = p->data_capacity = data_length;
  p->table_length = p->table_capacity = table_length;
  bool sound = true;
  if (data_length) {
    p->data = static_cast<uint8_t*>(KVSTG_ALLOC(ctx->storage, data_length, pool));
    sound = ob_read(ctx, p->data, data_length) == 0;
  }
  if (sound && table_length) {
    auto* raw = static_cast<uint8_t*>(KVSTG_ALLOC(ctx->storage, table_length, pool));
    p->table = reinterpret_cast<ObConstEntry*>(raw);
    sound = ob_read(ctx, raw, table_length) == 0;
    if (sound && form == ConstForm::changed)
      p->table = obconst_reorder_changed(ctx, raw, table_length, pool);
    if (sound) {
      SHFLIPDATALOOPNATIVE(p->table, ob_layout_const_entry, obconst_entry_count(p), SHFLIP_TO_MEMORY);
      sound = obconst_entries_sound(p);
    }
    if (sound && !SHGETFLIPDATANATIVE()) obconst_convert_items(p, SHFLIP_TO_MEMORY);
  }
  if (!sound) {
    obconst_free(ctx, p);
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  return p;
}

}  // namespace

extern "C" ObConstPool* ob_init_conpool(ObContext* ctx, uint16_t step, StgPoolId pool) {
  auto* p = static_cast<ObConstPool*>(KVSTG_ALLOC(ctx->storage, sizeof(ObConstPool), pool));
  memset(p, 0, sizeof(*p));
  p->step = step;
  p->pool = pool;
  return p;
}

extern "C" void ob_del_conpool(ObContext* ctx, ObConstPool* pool_rec) { obconst_free(ctx, pool_rec); }

extern "C" uint32_t OB_ADD_CONST_DATA(ObContext* ctx, ObConstPool* p, const void* source,
                                      uint16_t kind, uint16_t count, uint32_t length) {
  // A kind without an alignment has no layout either: the item could never be
  // converted, so it is refused like an item that finds no room.
  if (kind >= OB_CONST_KIND_COUNT) return OB_CONST_FULL;
  uint32_t align = ob_const_kind_align[kind];
  uint32_t offset = p->data_length + ((align - p->data_length % align) % align);
  if (length > kConstLimit || offset + length > kConstLimit) return OB_CONST_FULL;

  uint32_t free_bytes = p->data_capacity > offset ? p->data_capacity - offset : 0;
  uint32_t padding = offset - p->data_length;
  uint32_t need = length + padding;
  if (need >= free_bytes) {
    // A source inside the data area (a name taken from this pool) moves with it.
    const uint8_t* src = static_cast<const uint8_t*>(source);
    bool inside = p->data && src >= p->data && src < p->data + p->data_length;
    uint32_t src_offset = inside ? uint32_t(src - p->data) : 0;
    uint32_t step = p->step ? p->step : 1;
    p->data_capacity += step * ((need - free_bytes) / step + 1);
    p->data = static_cast<uint8_t*>(ob_realloc(ctx, p->data, p->data_capacity, p->pool));
    if (inside) source = p->data + src_offset;
  }
  if (padding) memset(p->data + p->data_length, 0, padding);
  if (length) memmove(p->data + offset, source, length);
  p->data_length = offset + length;

  if (kind != 0) {
    if (p->table_length >= p->table_capacity) {
      p->table_capacity += kTableGrowth;
      p->table = static_cast<ObConstEntry*>(ob_realloc(ctx, p->table, p->table_capacity, p->pool));
    }
    ObConstEntry& e = p->table[obconst_entry_count(p)];
    e.offset = offset;
    e.kind = kind;
    e.count = count;
    p->table_length += kEntrySize;
  }
  return offset;
}

extern "C" int16_t ob_const_write(ObContext* ctx, ObConstPool* p) {
  uint32_t head[2] = {p->data_length, p->table_length};
  SHFLIPDATALOOPNATIVE(head, ob_layout_two_longs, 1, SHFLIP_TO_STORED);
  int16_t status = static_cast<int16_t>(ob_write(ctx, head, sizeof(head)));
  if (status == 0 && p->data_length) {
    bool convert = !SHGETFLIPDATANATIVE();
    if (convert) obconst_convert_items(p, SHFLIP_TO_STORED);
    status = static_cast<int16_t>(ob_write(ctx, p->data, p->data_length));
    if (convert) obconst_convert_items(p, SHFLIP_TO_MEMORY);
  }
  if (status == 0 && p->table_length) {
    uint32_t n = obconst_entry_count(p);
    SHFLIPDATALOOPNATIVE(p->table, ob_layout_const_entry, n, SHFLIP_TO_STORED);
    status = static_cast<int16_t>(ob_write(ctx, p->table, p->table_length));
    SHFLIPDATALOOPNATIVE(p->table, ob_layout_const_entry, n, SHFLIP_TO_MEMORY);
  }
  return status;
}

extern "C" ObConstPool* ob_const_read(ObContext* ctx, uint16_t step, StgPoolId pool) {
  return obconst_read(ctx, ConstForm::current, step, pool);
}

extern "C" ObConstPool* ob_const_read_chg(ObContext* ctx, uint16_t step, StgPoolId pool) {
  return obconst_read(ctx, ConstForm::changed, step, pool);
}

extern "C" ObConstPool* ob_old_const_read(ObContext* ctx, uint16_t step, StgPoolId pool) {
  return obconst_read(ctx, ConstForm::old, step, pool);
}

extern "C" const char* ob_const_name(const ObConstPool* p, uint32_t offset) {
  if (!p || !p->data || offset >= p->data_length) return nullptr;
  const uint8_t* name = p->data + offset;
  return memchr(name, 0, p->data_length - offset) ? reinterpret_cast<const char*>(name) : nullptr;
}
