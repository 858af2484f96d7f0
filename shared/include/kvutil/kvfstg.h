// The temporary-file block store: parks blocks of memory in a temporary file
// and gives them back by offset, so that a caller can keep large data out of
// memory.
//
// Temporary file: made with the prefix "KVTP" on the default temporary drive
// (GetTempDrive; the name is GetTempFileName's, "~KVTnnnn.TMP"), created
// exclusively with mode 0600 and kept open by the store until KVFSTG_END,
// which closes and deletes it; it is never reopened by name.  Its content is
// a sequence of records:
//
//   off  size  field
//   0    4     n: length of the block, 32-bit little-endian
//   4    n     the block's bytes
//
// A block's key is the file offset of its record: the first block has offset
// 0, the next n + 4 further on.  Offsets stay below 2^31 (DOS seek positions).
//
// Store record (a block in the caller's context and pool):
//
//   off  size  field
//   0    4     context: StgContext of the store and of the blocks GET returns
//   4    4     pool: StgPoolId of the same
//   8    4     file name: the temporary file's DOS name (a block of the
//              context and pool)
//   12   4     next offset: where the next block will be written (0 at first)
//   16   2     file handle: the open temporary file
//   18   2     not used
#pragma once
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "win16/file.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct KvFStgStore {
  StgContext* context;
  StgPoolId pool;
  char* file_name;
  uint32_t next_offset;
  HFILE file;
  uint16_t unused;
} KvFStgStore;
#pragma pack(pop)
static_assert(sizeof(KvFStgStore) == 20, "store record");
static_assert(offsetof(KvFStgStore, next_offset) == 12, "store record: next offset");
static_assert(offsetof(KvFStgStore, file) == 16, "store record: file handle");

// KVFSTG_ALLOC's failure result: no block can have this offset.
#define KVFSTG_NO_BLOCK 0xFFFFFFFFu

// A new store with a new, empty temporary file; null when the file cannot be
// made.
KvFStgStore* KVFSTG_BEGIN(StgContext* ctx, StgPoolId pool);
// Writes the record (length, then the n bytes) at the next offset and returns
// that offset, advancing the next offset by n + 4.  KVFSTG_NO_BLOCK, with
// nothing changed, when a write falls short, the file would pass 2^31 bytes,
// the data is null (n > 0) or the store is null.
uint32_t KVFSTG_ALLOC(KvFStgStore* store, const void* data, uint32_t n);
// The block at the offset, in a new block of n bytes of the store's context
// and pool (the caller frees it).  Null when the offset cannot be reached, the
// record's length runs past the data written (the next offset and the file's
// end), or the data is short (the partial block is freed).
void* KVFSTG_GET(KvFStgStore* store, uint32_t offset);
// 1; the space in the file is not reclaimed.
int16_t KVFSTG_FREE(KvFStgStore* store, uint32_t offset);
// Closes and deletes the temporary file and frees the store: 1 (0 for null).
int16_t KVFSTG_END(KvFStgStore* store);

#ifdef __cplusplus
}
#endif
