// The temporary-file block store (the file and record layouts are in
// kvutil/kvfstg.h).
#include "kvutil/kvfstg.h"

namespace {

constexpr uint32_t kMaxFileSize = 0x7FFFFFFF;  // DOS seek positions are signed 32-bit
constexpr uint32_t kNameSize = 144;             // room GetTempFileName names need

// Shifts fix the byte order as least significant first, so 10 is stored as 0A 00 00 00 whatever
// the machine's own order.
void kvfstg_put_le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t kvfstg_get_le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" {

KvFStgStore* KVFSTG_BEGIN(StgContext* ctx, StgPoolId pool) {
  if (!ctx) return nullptr;
  KvFStgStore* s = static_cast<KvFStgStore*>(KVSTG_ALLOC(ctx, sizeof(KvFStgStore), pool));
  char* name = static_cast<char*>(KVSTG_ALLOC(ctx, kNameSize, pool));
  HFILE h = w16::temp_file_create(GetTempDrive(0), "KVTP", name);
  if (h == HFILE_ERROR) {
    KVSTG_FREE(ctx, name);
    KVSTG_FREE(ctx, s);
    return nullptr;
  }
  s->context = ctx;
  s->pool = pool;
  s->file_name = name;
  s->next_offset = 0;
  s->file = h;
  s->unused = 0;
  return s;
}

// Appends a 4-byte length and then the data; the offset returned is the block's only handle. A
// first block of 10 bytes gets offset 0 and moves next_offset to 14.
uint32_t KVFSTG_ALLOC(KvFStgStore* store, const void* data, uint32_t n) {
  if (!store || (!data && n)) return KVFSTG_NO_BLOCK;
  uint32_t at = store->next_offset;
  // n is tested first so that the subtraction on the right cannot wrap; a record that passes ends
  // within the signed range, which the LONG casts rely on.
  if (n > kMaxFileSize - 4 || at > kMaxFileSize - 4 - n) return KVFSTG_NO_BLOCK;
  unsigned char len[4];
  kvfstg_put_le32(len, n);
  if (_llseek(store->file, static_cast<LONG>(at), 0) != static_cast<LONG>(at)) return KVFSTG_NO_BLOCK;
  if (_hwrite(store->file, len, 4) != 4) return KVFSTG_NO_BLOCK;
  if (_hwrite(store->file, data, static_cast<LONG>(n)) != static_cast<LONG>(n)) return KVFSTG_NO_BLOCK;
  // Advanced only after both writes succeed, so the next call overwrites a partly written record.
  store->next_offset = at + n + 4;
  return at;
}

// Returns a fresh copy from the store's context and pool, which outlives KVFSTG_END unless its
// pool or context is released.
void* KVFSTG_GET(KvFStgStore* store, uint32_t offset) {
  if (!store) return nullptr;
  LONG end = _llseek(store->file, 0, 2);
  if (end < 0) return nullptr;
  // Only what was written counts: below the next offset and within the file.
  uint32_t limit = static_cast<uint32_t>(end) < store->next_offset ? static_cast<uint32_t>(end)
                                                                   : store->next_offset;
  if (offset > limit || limit - offset < 4) return nullptr;
  if (_llseek(store->file, static_cast<LONG>(offset), 0) != static_cast<LONG>(offset)) return nullptr;
  unsigned char len[4];
  if (_hread(store->file, len, 4) != 4) return nullptr;
  uint32_t n = kvfstg_get_le32(len);
  // Checked before allocating: with limit 14 and offset 0, a length above 10 is refused.
  if (n > limit - offset - 4) return nullptr;
  void* block = KVSTG_ALLOC(store->context, n, store->pool);
  if (_hread(store->file, block, static_cast<LONG>(n)) != static_cast<LONG>(n)) {
    KVSTG_FREE(store->context, block);
    return nullptr;
  }
  return block;
}

// Reclaims nothing; file space is held until KVFSTG_END deletes the file.
int16_t KVFSTG_FREE(KvFStgStore*, uint32_t) { return 1; }

int16_t KVFSTG_END(KvFStgStore* store) {
  if (!store) return 0;
  // The file is closed before it is deleted, and its name is freed only after that.
  _lclose(store->file);
  OFSTRUCT of;
  OpenFile(store->file_name, &of, OF_DELETE);
  KVSTG_FREE(store->context, store->file_name);
  KVSTG_FREE(store->context, store);
  return 1;
}

}  // extern "C"
