// obio: library input and output over the library manager (ob/obio.h).
#include "ob/obio.h"

#include <string.h>

#include "objmgr/oblibmgr.h"

namespace {

// The one read-ahead buffer of kvengine, shared by every context.
ObEntryBuffer g_entry;

// Tracing depends on the context carrying a trace record; without one both helpers do nothing, so
// the functions below can call them on every path.
void obio_enter(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_LIBIO, name);
}
void obio_leave(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_LIBIO, name);
}
// At most one of small and large is set, chosen by the entry's length, so one free is enough.
// Clearing the whole record also resets length and position: ob_entry_remaining then gives 0, and
// a second call finds nothing to free.
void obio_free_buffer(ObContext* ctx) {
  if (g_entry.small) KVSTG_FREE(ctx->storage, g_entry.small);
  else if (g_entry.large) KVSTG_FREE(ctx->storage, g_entry.large);
  memset(&g_entry, 0, sizeof g_entry);
}

}  // namespace

// Both opens: the handle goes into the context only on success.
uint16_t obio_open_lib(ObContext* ctx, const char* library, bool write, const char* name) {
  obio_enter(ctx, name);
  _SH_DBG_OUT(OB_TRC_LIBIO, "Library: %s\n", library ? library : "");
  const ObLibMgr* lm = ob_libmgr();
  // Zero stands for failure throughout, so a missing library manager ends in the same branch as a
  // refused open.
  DWORD h = !lm ? 0
            : write ? lm->open_library(ctx->storage, library, LM_MODE_READ_WRITE, 0, 0)
                    : lm->open_library_for_read(ctx, ctx->storage, library);
  if (h) ctx->open_library = h;
  else _SH_DBG_OUT(OB_TRC_ALWAYS, "Failure opening library %s\n", library ? library : "");
  obio_leave(ctx, name);
  return h ? 0 : 1;
}

extern "C" uint16_t ob_open_lib_for_read(ObContext* ctx, const char* library) {
  return obio_open_lib(ctx, library, false, "ob_open_lib_for_read");
}

extern "C" uint16_t ob_open_lib_for_write(ObContext* ctx, const char* library) {
  return obio_open_lib(ctx, library, true, "ob_open_lib_for_write");
}

extern "C" void ob_close_lib(ObContext* ctx) {
  obio_enter(ctx, "ob_close_lib");
  const ObLibMgr* lm = ob_libmgr();
  if (lm && ctx->open_library) lm->close_library(ctx->open_library);
  // The handle is zeroed even without a library manager, so a second close passes over the close
  // call.
  ctx->open_library = 0;
  obio_leave(ctx, "ob_close_lib");
}

// Opens the entry and reads it whole into g_entry, from which ob_read then serves its bytes.
// Returns 0 when the bytes are ready, 6 when the entry is absent and 1 for other failures.
extern "C" uint16_t ob_open_entry_for_read(ObContext* ctx, const char* entry) {
  obio_enter(ctx, "ob_open_entry_for_read");
  _SH_DBG_OUT(OB_TRC_LIBIO, "Entry: %s\n", entry ? entry : "");
  const ObLibMgr* lm = ob_libmgr();
  uint16_t r = 1;
  LmEntryInfo info;
  memset(&info, 0, sizeof info);
  // Without the entry's length nothing can be read: a failed information
  // call is a failure (an absent entry reports as such).
  int16_t st = lm ? lm->entry_info(ctx->open_library, entry, &info) : (int16_t)LM_ERR_ARGS;
  // Clears the pointers without freeing them, so ob_close_entry has to run on one entry before the
  // next is opened for reading.
  memset(&g_entry, 0, sizeof g_entry);
  if (st == LM_OK) st = lm->open_entry(ctx->open_library, entry, LM_ENTRY_READ, 0);
  if (st == LM_ERR_ABSENT) {
    r = 6;
  } else if (st != LM_OK || info.length > 0x7FFFFFFFu) {
    // The length must fit the signed length field: 0x80000000 would turn negative there, and
    // ob_entry_remaining counts a negative length as nothing left.
    _SH_DBG_OUT(OB_TRC_LIBIO, "Failure opening library entry for read\n");
  } else {
    _SH_DBG_OUT(OB_TRC_LIBIO, "Record length = %ld\n", (long)info.length);
    // A block of at least one byte, so that an empty entry has a buffer too.
    uint8_t* block =
        (uint8_t*)KVSTG_ALLOC(ctx->storage, info.length ? info.length : 1, ctx->temp_pool);
    if (info.length <= OB_ENTRY_SMALL_MAX) g_entry.small = block;
    else g_entry.large = block;
    // An empty entry skips the read: got and length are both 0, so it succeeds with nothing
    // remaining.
    DWORD got = info.length ? lm->read(ctx->open_library, block, info.length) : 0;
    if (got == info.length) {
      g_entry.length = (int32_t)info.length;
      r = 0;
    } else {
      // A short read gives up the buffer, so ob_read cannot serve a partly filled block.
      obio_free_buffer(ctx);
      _SH_DBG_OUT(OB_TRC_LIBIO, "Failure on pre-read of opened library entry\n");
    }
  }
  obio_leave(ctx, "ob_open_entry_for_read");
  return r;
}

extern "C" uint16_t ob_open_entry_for_write(ObContext* ctx, const char* entry, uint32_t value) {
  obio_enter(ctx, "ob_open_entry_for_write");
  _SH_DBG_OUT(OB_TRC_LIBIO, "Entry: %s\n", entry ? entry : "");
  const ObLibMgr* lm = ob_libmgr();
  int16_t st = lm ? lm->open_entry(ctx->open_library, entry, LM_ENTRY_WRITE, value) : (int16_t)LM_ERR_ARGS;
  if (st != LM_OK) _SH_DBG_OUT(OB_TRC_ALWAYS, "Failure opening library entry for write\n");
  obio_leave(ctx, "ob_open_entry_for_write");
  return st == LM_OK ? 0 : 1;
}

extern "C" uint16_t ob_write(ObContext* ctx, const void* buffer, uint32_t length) {
  obio_enter(ctx, "ob_write");
  const ObLibMgr* lm = ob_libmgr();
  DWORD done = lm ? lm->write(ctx->open_library, buffer, length) : 0;
  // A partial write counts as failure 3. Without a library manager done is 0, so only a
  // zero-length write succeeds.
  uint16_t r = done == length ? 0 : 3;
  if (r) _SH_DBG_OUT(OB_TRC_ALWAYS, "Failure writing library entry\n");
  obio_leave(ctx, "ob_write");
  return r;
}

extern "C" void ob_close_entry(ObContext* ctx) {
  obio_enter(ctx, "ob_close_entry");
  const ObLibMgr* lm = ob_libmgr();
  if (lm && ctx->open_library) lm->close_entry(ctx->open_library);
  // The buffer goes even when no library is open; pointers taken from ob_entry_bytes are dead
  // after this.
  obio_free_buffer(ctx);
  obio_leave(ctx, "ob_close_entry");
}

extern "C" uint16_t ob_lib_entry_delete(ObContext* ctx, const char* entry) {
  obio_enter(ctx, "ob_lib_entry_delete");
  const ObLibMgr* lm = ob_libmgr();
  int16_t st = lm ? lm->delete_entry(ctx->open_library, entry) : (int16_t)LM_ERR_ARGS;
  if (st != LM_OK)
    _SH_DBG_OUT(OB_TRC_LIBIO, "Failure deleting library entry %s\n", entry ? entry : "");
  obio_leave(ctx, "ob_lib_entry_delete");
  // The sense is the reverse of the opens and ob_write: 1 means deleted, 0 means failed.
  return st == LM_OK ? 1 : 0;
}

// Hands out the live record, not a copy: a caller that changes position moves the next ob_read.
extern "C" ObEntryBuffer* ob_entry_buffer(void) { return &g_entry; }

extern "C" const uint8_t* ob_entry_bytes(void) {
  return g_entry.small ? g_entry.small : g_entry.large;
}

extern "C" uint32_t ob_entry_remaining(void) {
  // A position past the end gives 0 instead of wrapping: length 10 and position 12 would otherwise
  // subtract to 0xFFFFFFFE.
  if (!ob_entry_bytes() || g_entry.length < 0 || g_entry.position > (uint32_t)g_entry.length)
    return 0;
  return (uint32_t)g_entry.length - g_entry.position;
}

// Every take is checked against the entry's length: a damaged entry fails
// the section being read, never reads past the buffer.
extern "C" uint16_t ob_read(ObContext*, void* dst, uint32_t n) {
  if (n == 0) return 0;
  // A refused read leaves the position alone. With length 10 and position 8, asking for 4 bytes
  // returns 2, while asking for 2 copies them and moves the position to 10.
  if (!dst || n > ob_entry_remaining()) return 2;
  memcpy(dst, ob_entry_bytes() + g_entry.position, n);
  g_entry.position += n;
  return 0;
}
