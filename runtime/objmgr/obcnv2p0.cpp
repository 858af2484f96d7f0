// Conversion of old function objects' sources to the version-2 layout: the
// function's prototype is repeated in a "forward prototypes" block after the
// type declarations.  The new text replaces the source entry through one
// library handle, which the library manager commits whole or not at all.
#include "ob/obcnv2p0.h"

#include <string.h>

#include "kvutil/shdebug.h"
#include "ob/obgrpio.h"
#include "ob/obio.h"
#include "ob/oblibsym.h"
#include "objmgr/oblibmgr.h"

namespace {

// First occurrence of word in [from, end), or null.
const char* obcnv_find(const char* from, const char* end, const char* word) {
  // Plain byte comparison: case matters, and a match inside a longer word counts. The p + n <= end
  // bound keeps memcmp within the range, so the text needs no terminator.
  size_t n = strlen(word);
  for (const char* p = from; p + n <= end; ++p)
    if (memcmp(p, word, n) == 0) return p;
  return nullptr;
}

// Only the last dot counts, so "a.b.fun" is a function entry and "a.fun.x" is not. A null entry or
// a name without a dot gives false.
bool obcnv_is_function_entry(const char* entry) {
  const char* dot = entry ? strrchr(entry, '.') : nullptr;
  return dot && (dot[1] == 'f' || dot[1] == 'F');
}

}  // namespace

// Builds A + kOpen + prototype + kClose + B in one new block from pool, which the caller must
// free. Null means a landmark was missing from the text; new_length is then left untouched.
extern "C" char* ob_make_ver2_source(ObContext* ctx, const char* text, uint32_t length, StgPoolId pool,
                                     uint32_t* new_length) {
  static const char kOpen[] = "forward prototypes\r\n";
  static const char kClose[] = "\r\nend prototypes\r\n";
  const char* end = text + length;
  const char* type = obcnv_find(text, end, "type");
  const char* end_type = type ? obcnv_find(type, end, "end type") : nullptr;
  // The block goes in after the whole "end type" line, so a text that stops before that line's
  // newline is refused.
  const char* nl = end_type ? (const char*)memchr(end_type, '\n', (size_t)(end - end_type)) : nullptr;
  if (!nl) return nullptr;
  const char* b = nl + 1;  // A is [text, b), B is [b, end)
  // Searching from b keeps a "global" inside the type declarations from being taken for the
  // prototype. The prototype runs up to and including the first ')' after it.
  const char* global = obcnv_find(b, end, "global");
  const char* close = global ? (const char*)memchr(global, ')', (size_t)(end - global)) : nullptr;
  if (!close) return nullptr;
  // B still contains the prototype, which is copied rather than moved. With A 100, prototype 30
  // and B 400 bytes, the total is 100 + 20 + 30 + 18 + 400 = 568, and 569 bytes are allocated.
  uint32_t a_len = (uint32_t)(b - text), proto = (uint32_t)(close + 1 - global), b_len = (uint32_t)(end - b);
  uint32_t total = a_len + (uint32_t)(sizeof kOpen - 1) + proto + (uint32_t)(sizeof kClose - 1) + b_len;
  char* out = (char*)KVSTG_ALLOC(ctx->storage, total + 1, pool);
  char* p = out;
  memcpy(p, text, a_len);
  p += a_len;
  memcpy(p, kOpen, sizeof kOpen - 1);
  p += sizeof kOpen - 1;
  memcpy(p, global, proto);
  p += proto;
  memcpy(p, kClose, sizeof kClose - 1);
  p += sizeof kClose - 1;
  memcpy(p, b, b_len);
  // The terminator sits in the extra byte and is not counted in new_length, so it is not written
  // to the library.
  out[total] = 0;
  *new_length = total;
  return out;
}

// Returns 1 when the entry needs no conversion or the new source was written, and 0 on failure.
extern "C" uint16_t OB_CONVERT_TO_VER2_SOURCE(ObContext* ctx, const char* library, const char* entry) {
  uint16_t status = 0;
  ObGroup* h = ob_read_group_header(ctx, library, entry, &status);
  // A version error does not stop the conversion, since the version numbers are judged below. A
  // header can come back together with an error, so it is freed on this path too.
  if (status != 0 && status != OB_ERR_VERSION) {
    if (h) KVSTG_FREE(ctx->storage, h);
    return 0;
  }
  uint16_t major = h ? h->major : 0, minor = h ? h->minor : 0;
  if (h) KVSTG_FREE(ctx->storage, h);
  // Without a header both numbers count as 0. Function entries of version 0.0 to 0.5 go on to be
  // converted; 0.6 or 1.0 returns 1 with nothing touched.
  if (!obcnv_is_function_entry(entry) || major != 0 || minor > 5) return 1;

  if (ob_open_lib_for_read(ctx, library)) return 0;
  char* source = ob_make_source_entry_name(ctx, entry);
  LmEntryInfo info;
  const ObLibMgr* lm = ob_libmgr();
  // A null name or a missing library manager becomes LM_ERR_ARGS, so one error path serves all
  // three cases. That path must therefore cope with a null source.
  int16_t st = source && lm ? lm->entry_info(ctx->open_library, source, &info) : (int16_t)LM_ERR_ARGS;
  if (st != LM_OK) {
    ob_close_lib(ctx);
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d accessing info on source entry %s\n", st, source ? source : "");
    if (source) KVSTG_FREE(ctx->storage, source);
    return 0;
  }
  if ((status = ob_open_entry_for_read(ctx, source)) != 0) {
    ob_close_lib(ctx);
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d opening source entry %s\n", status, source);
    KVSTG_FREE(ctx->storage, source);
    return 0;
  }
  // Taken before the first read, while the remaining count is still the whole entry. The block has
  // one byte more for the terminator.
  uint32_t size = ob_entry_remaining();
  char* text = (char*)KVSTG_ALLOC(ctx->storage, size + 1, ctx->temp_pool);
  uint16_t read = ob_read(ctx, text, size);
  text[size] = 0;
  // Entry and library are closed before the status is looked at, so a failed read leaves nothing
  // open and the library can be reopened for writing below.
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  if (read != 0) {
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d reading source\n", read);
    KVSTG_FREE(ctx->storage, text);
    KVSTG_FREE(ctx->storage, source);
    return 0;
  }
  uint32_t new_length = 0;
  char* converted = ob_make_ver2_source(ctx, text, size, ctx->temp_pool, &new_length);
  KVSTG_FREE(ctx->storage, text);
  if (!converted) {
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error converting function source\n");
    KVSTG_FREE(ctx->storage, source);
    return 0;
  }
  // Stays 0 unless the whole write succeeds. Both ways out of the opened library pass through the
  // close, and both blocks are freed whatever the result.
  uint16_t result = 0;
  if (ob_open_lib_for_write(ctx, library) == 0) {
    if ((status = ob_open_entry_for_write(ctx, source, 0)) != 0) {
      _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d opening source entry %s\n", status, source);
    } else {
      // A short write makes the handle commit nothing: the old entry stays.
      result = ob_write(ctx, converted, new_length) == 0 ? 1 : 0;
      ob_close_entry(ctx);
    }
    ob_close_lib(ctx);
  }
  KVSTG_FREE(ctx->storage, converted);
  KVSTG_FREE(ctx->storage, source);
  return result;
}

// The return value and flag must be read together. Return 0 with flag 0 means no usable header;
// return 0 with flag 1 means the header was read but refused, with the reason in ctx->status.
extern "C" uint16_t OB_IS_VERS2_OBJ(ObContext* ctx, const char* library, const char* entry, uint16_t* flag) {
  ctx->status = OB_OK;
  uint16_t status = 0;
  ObGroup* h = ob_read_group_header(ctx, library, entry, &status);
  if (!h || (status != 0 && status != OB_ERR_VERSION)) {
    if (h) KVSTG_FREE(ctx->storage, h);
    *flag = 0;
    return 0;
  }
  *flag = 1;
  // Version 3.21 becomes 321, the one value accepted without a status. A lower one returns 0; a
  // higher one returns 1, but with flag 0 and OB_ERR_VERSION.
  uint32_t version = (uint32_t)h->major * 100u + h->minor;
  // The kind is bits 2 to 4 of the flags: 0x0004 gives 1, which is refused, while 0x0008 gives 2.
  uint16_t kind = (uint16_t)((h->flags >> 2) & 7u);
  KVSTG_FREE(ctx->storage, h);
  if (version < 321) {
    ctx->status = OB_ERR_VERSION;
    return 0;
  }
  if (kind == 1) {
    ctx->status = OB_ERR_KIND;
    return 0;
  }
  if (version > 321) {
    ctx->status = OB_ERR_VERSION;
    *flag = 0;
  }
  return 1;
}
