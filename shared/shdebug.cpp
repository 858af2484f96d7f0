// Trace output: trace contexts, their switch tables and the writing of lines.
#include <stdarg.h>
#include <string.h>
#include "kvutil/kvstg.h"
#include "kvutil/osstdarg.h"
#include "kvutil/shdebug.h"
#include "kvutil/shsort.h"
#include "win16/file.h"
#include "win16/wsprintf.h"

// Library-wide: the target of _SH_DBG_OUT.
extern "C" {
ShTraceContext* sh_dbg_current = nullptr;
}

namespace {

// A reference, so an assignment to g_current in this code changes the exported pointer itself.
ShTraceContext*& g_current = sh_dbg_current;

constexpr uint32_t kMinBuffer = 80;   // the line buffers never hold less
constexpr size_t kBracketLine = 49;   // "Entering name\r\n" at most
constexpr int32_t kBlankChunk = OS_FPRINTF_LIMIT;
constexpr UINT kWriteChunk = 32768;   // _lwrite counts in 16 bits

// Tells by name, in exact lower case, whether the output is a standard stream. Such a handle is
// not closed by the functions below.
bool shdbg_is_std(const ShTraceContext* ctx) {
  return ctx->output_name &&
         (strcmp(ctx->output_name, "stdout") == 0 || strcmp(ctx->output_name, "stderr") == 0);
}

// Both numbers are copied out with memcpy because the table's fields are packed and may be
// unaligned. They are compared rather than subtracted, since a difference such as 30000 - (-30000)
// does not fit the 16-bit result.
int16_t shdbg_compare_switch(const void* key, const void* item) {
  int16_t k, s;
  memcpy(&k, key, sizeof k);
  memcpy(&s, static_cast<const char*>(item) + offsetof(ShTraceSwitch, number), sizeof s);
  return static_cast<int16_t>(k < s ? -1 : k > s ? 1 : 0);
}

// The entry of the switch, or -1 with the insertion point (the first entry
// above the switch) in *insert.
int16_t shdbg_find(const ShTraceContext* ctx, int16_t sw, int16_t* insert) {
  int16_t found = 0, index = -1;
  if (ctx->switches && ctx->switch_count)
    index = SH_BIN_SEARCH(&sw, ctx->switches, sizeof(ShTraceSwitch),
                          static_cast<int16_t>(ctx->switch_count), shdbg_compare_switch, &found);
  if (found) return index;
  // On a miss the search returns the last entry below the switch, or -1. With switches 3 and 7,
  // looking for 5 gives index 0 and insertion point 1; an empty table gives -1 and 0.
  if (insert) *insert = static_cast<int16_t>(index + 1);
  return -1;
}

// Switch 0 counts as set without an entry, which is why SH_DBG_SET stores nothing for it and
// SH_DBG_DEL refuses it.
bool shdbg_switch_set(const ShTraceContext* ctx, int16_t sw) {
  return sw == 0 || shdbg_find(ctx, sw, nullptr) >= 0;
}

// Grows the format buffer or the line buffer to at least n bytes (the fields
// are packed, so they are reached by name, never by reference).
enum class ShdbgBuffer { format, line };
bool shdbg_reserve(ShTraceContext* ctx, ShdbgBuffer which, uint32_t n) {
  bool line = which == ShdbgBuffer::line;
  char* buffer = line ? ctx->line_buffer : ctx->format_buffer;
  uint32_t size = line ? ctx->line_size : ctx->format_size;
  // A buffer that is large enough is kept, so it does not shrink.
  if (buffer && n <= size) return true;
  if (n < kMinBuffer) n = kMinBuffer;
  char* grown = static_cast<char*>(KVSTG_REALLOC(ctx->storage, buffer, n, 0));
  // The context's pointer and size change after success only, so a failed call leaves them
  // describing the old buffer.
  if (!grown) return false;
  if (line) {
    ctx->line_buffer = grown;
    ctx->line_size = n;
  } else {
    ctx->format_buffer = grown;
    ctx->format_size = n;
  }
  return true;
}

bool shdbg_write(HFILE h, const char* text, uint32_t n) {
  while (n) {
    UINT chunk = n > kWriteChunk ? kWriteChunk : static_cast<UINT>(n);
    // A short write counts as a failure, and the rest of the text is not tried.
    if (_lwrite(h, text, chunk) != chunk) return false;
    text += chunk;
    n -= chunk;
  }
  return true;
}

// One line: header, indentation, text.  1, or 0 when the output could not be
// opened or a write failed.
int16_t shdbg_write_line(ShTraceContext* ctx, int16_t sw, const char* text, uint32_t len) {
  // SH_DBG_OPEN raises the open count even when it fails, so the close is needed on this path too.
  if (!SH_DBG_OPEN(ctx)) {
    SH_DBG_CLOSE(ctx);
    return 0;
  }
  bool ok = true;
  HFILE h = ctx->handle;
  if (ctx->header) {
    char head[16];
    wsprintf(head, "(%d) ", sw);
    // Pads the header to 12 columns, so texts line up whatever the switch number: "(5) " is
    // followed by 8 more blanks.
    ok = _OS_FPRINTF(h, "%-12s", head) != static_cast<UINT>(-1);
  }
  if (ctx->indent_on && ctx->indent > 0) {
    // Two blanks for each level, written in pieces of at most kBlankChunk; a failed write ends the
    // loop.
    for (int32_t blanks = 2 * ctx->indent; ok && blanks > 0; blanks -= kBlankChunk) {
      int32_t n = blanks < kBlankChunk ? blanks : kBlankChunk;
      ok = _OS_FPRINTF(h, "%*s", n, "") != static_cast<UINT>(-1);
    }
  }
  // The text is written by length and not passed as a format, so percent signs left in it have no
  // effect.
  if (ok) ok = shdbg_write(h, text, len);
  SH_DBG_CLOSE(ctx);
  return ok ? 1 : 0;
}

// "Entering name\r\n" / "Leaving name\r\n", the name cut to fit the line.
uint32_t shdbg_bracket_line(char* line, const char* verb, const char* name) {
  size_t v = strlen(verb);
  // Keeps 2 characters for CR LF: a name after "Entering " has 49 - 9 - 2 = 38 characters at most.
  // The caller's buffer needs one byte more than kBracketLine, for the NUL.
  size_t room = kBracketLine - v - 2;
  size_t n = name ? strnlen(name, room) : 0;
  memcpy(line, verb, v);
  if (n) memcpy(line + v, name, n);
  memcpy(line + v + n, "\r\n", 3);
  return static_cast<uint32_t>(v + n + 2);
}

// The format with "\n" as CR LF and "%I" as the continuation blanks, into out
// (null: only measured); its length.
uint32_t shdbg_expand(const ShTraceContext* ctx, const char* format, char* out) {
  uint32_t n = 0;
  auto put = [&](char c) {
    if (out) out[n] = c;
    ++n;
  };
  // 12 columns for the header and 2 for each level, so text after "%I" starts under the text of
  // the first line; at indent 3 that is 18 blanks.
  int32_t blanks = 2 * ctx->indent + 12;
  for (const char* p = format; *p;) {
    if (*p == '\n') {
      put('\r');
      put('\n');
      ++p;
    } else if (p[0] == '%' && p[1] == 'I') {
      for (int32_t i = 0; i < blanks; ++i) put(' ');
      p += 2;
    } else if (*p == '%') {
      // A conversion is copied as one piece, up to the end that SH_PARSE_PCT reports, so it
      // reaches wvsnprintf unchanged.
      const char* end = SH_PARSE_PCT(p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      while (p < end) put(*p++);
    } else {
      put(*p++);
    }
  }
  if (out) out[n] = 0;
  return n;
}

// Closes the held output and opens it again at its end, so that what was
// written is on disk.
void shdbg_reopen(ShTraceContext* ctx) {
  // The open count is left alone: the new handle takes the place of the old one for whoever holds
  // the output open.
  if (shdbg_is_std(ctx) || !ctx->output_name) return;
  if (ctx->handle != HFILE_ERROR) _lclose(ctx->handle);
  HFILE h = _lopen(ctx->output_name, OF_READWRITE);
  if (h != HFILE_ERROR) _llseek(h, 0, 2);
  ctx->handle = h;
}

}  // namespace

// The new context becomes the current one, with header and indentation on. Nothing is traced yet:
// that takes SH_DBG_ON and at least one switch.
extern "C" ShTraceContext* SH_DBG_INIT(StgContext* storage) {
  if (!storage) return nullptr;
  ShTraceContext* ctx = static_cast<ShTraceContext*>(KVSTG_ALLOC(storage, sizeof *ctx, 0));
  if (!ctx) return nullptr;
  memset(ctx, 0, sizeof *ctx);
  ctx->storage = storage;
  ctx->handle = HFILE_ERROR;
  ctx->create = 1;
  ctx->header = 1;
  ctx->indent_on = 1;
  // A failure here is not fatal, because _SH_DBG_OUT reserves both buffers again before it uses
  // them.
  shdbg_reserve(ctx, ShdbgBuffer::format, kMinBuffer);
  shdbg_reserve(ctx, ShdbgBuffer::line, kMinBuffer);
  g_current = ctx;
  return ctx;
}

extern "C" void SH_DBG_TERM(ShTraceContext* ctx) {
  if (!ctx) return;
  if (ctx->open_count > 0 && !shdbg_is_std(ctx) && ctx->handle != HFILE_ERROR)
    _lclose(ctx->handle);
  // Read out first, because the context lives in this storage and is freed last.
  StgContext* storage = ctx->storage;
  KVSTG_FREE(storage, ctx->output_name);
  KVSTG_FREE(storage, ctx->switches);
  KVSTG_FREE(storage, ctx->format_buffer);
  KVSTG_FREE(storage, ctx->line_buffer);
  // Without this, _SH_DBG_OUT would go on using the freed context; with null it does nothing.
  if (g_current == ctx) g_current = nullptr;
  KVSTG_FREE(storage, ctx);
}

extern "C" ShTraceContext* SH_DBG_THIS(void) { return g_current; }

// Null is allowed and makes _SH_DBG_OUT write nothing.
extern "C" void SH_DBG_SET_THIS(ShTraceContext* ctx) { g_current = ctx; }

// Makes ctx current, leaves the old output and opens the new one. The file then stays open with a
// count of 1, so the open and close around each line merely move the count to 2 and back. A null
// name leaves the context without output and returns 0.
extern "C" int16_t SH_DBG_OUTFILE(ShTraceContext* ctx, const char* name) {
  if (!ctx) return 0;
  g_current = ctx;
  // Leave the output named before.
  if (ctx->open_count > 0 && !shdbg_is_std(ctx) && ctx->handle != HFILE_ERROR)
    _lclose(ctx->handle);
  ctx->open_count = 0;
  ctx->handle = HFILE_ERROR;
  // Compared before the old name is freed. Naming the same file again leaves create as it was, so
  // a file already created is appended to and not emptied.
  bool same = ctx->output_name && name && strcmp(ctx->output_name, name) == 0;
  KVSTG_FREE(ctx->storage, ctx->output_name);
  ctx->output_name = nullptr;
  if (!name) return 0;
  ctx->output_name = KVSTG_STRDUP(ctx->storage, name, 0);
  if (!same) ctx->create = 1;  // a new output is created afresh
  if (strcmp(name, "stdout") == 0 || strcmp(name, "stderr") == 0) {
    // The fourth letter tells "stdout" from "stderr"; 1 and 2 are the standard handles.
    ctx->handle = name[3] == 'o' ? 1 : 2;
    ctx->open_count = 1;  // held for good: never opened or closed
    return 1;
  }
  return SH_DBG_OPEN(ctx);
}

// Opens nest: the first one opens the file and later ones just count, so each call needs its
// SH_DBG_CLOSE.
extern "C" int16_t SH_DBG_OPEN(ShTraceContext* ctx) {
  if (!ctx) return 0;
  if (ctx->open_count > 0) {
    ++ctx->open_count;
    return 1;
  }
  HFILE h = HFILE_ERROR;
  if (ctx->output_name) {
    if (ctx->create) {
      h = _lcreat(ctx->output_name, 0);
      // Cleared after success only, so a failed creation is tried again. Later opens go to the end
      // of the file and append.
      if (h != HFILE_ERROR) ctx->create = 0;
    } else {
      h = _lopen(ctx->output_name, OF_READWRITE);
      if (h != HFILE_ERROR) _llseek(h, 0, 2);
    }
  }
  ctx->handle = h;
  ++ctx->open_count;
  return h != HFILE_ERROR ? 1 : 0;
}

// The last close releases the file; earlier ones lower the count. With a count of 0 nothing
// happens and the result is still 1.
extern "C" int16_t SH_DBG_CLOSE(ShTraceContext* ctx) {
  if (!ctx) return 0;
  if (ctx->open_count == 1) {
    if (shdbg_is_std(ctx)) return 1;  // standard output and error stay
    if (ctx->handle != HFILE_ERROR) _lclose(ctx->handle);
    ctx->handle = HFILE_ERROR;
    ctx->open_count = 0;
  } else if (ctx->open_count > 1) {
    --ctx->open_count;
  }
  return 1;
}

extern "C" int16_t SH_DBG_SET(ShTraceContext* ctx, int16_t sw) {
  if (!ctx) return 0;
  if (sw == 0) return 1;
  // The table is allocated at full size when the first switch is set, so it never has to grow. A
  // full table makes the call return 0.
  if (!ctx->switches) {
    ctx->switches = static_cast<ShTraceSwitch*>(
        KVSTG_ALLOC(ctx->storage, SH_DBG_MAX_SWITCHES * sizeof(ShTraceSwitch), 0));
    if (!ctx->switches) return 0;
    memset(ctx->switches, 0, SH_DBG_MAX_SWITCHES * sizeof(ShTraceSwitch));
  }
  int16_t at = 0;
  if (shdbg_find(ctx, sw, &at) >= 0) return 1;
  if (ctx->switch_count >= SH_DBG_MAX_SWITCHES) return 0;
  // Opens a gap at the insertion point to keep the table sorted for the binary search: adding 5 to
  // 3, 7 moves 7 up one place. The ranges overlap, hence memmove.
  memmove(ctx->switches + at + 1, ctx->switches + at,
          (ctx->switch_count - at) * sizeof(ShTraceSwitch));
  ctx->switches[at].reserved = 0;
  ctx->switches[at].number = sw;
  ++ctx->switch_count;
  // There is now at least one switch, so tracing is active exactly when it is turned on.
  ctx->active = ctx->on;
  return 1;
}

extern "C" int16_t SH_DBG_DEL(ShTraceContext* ctx, int16_t sw) {
  if (!ctx || sw == 0) return 0;
  int16_t at = shdbg_find(ctx, sw, nullptr);
  if (at < 0) return 0;
  memmove(ctx->switches + at, ctx->switches + at + 1,
          (ctx->switch_count - at - 1) * sizeof(ShTraceSwitch));
  --ctx->switch_count;
  // Removing the last switch stops tracing but leaves on set, so the next SH_DBG_SET starts it
  // again.
  ctx->active = (ctx->on && ctx->switch_count > 0) ? 1 : 0;
  return 1;
}

// Returns 0 while no switch is set. The request is remembered in on, and SH_DBG_SET then activates
// tracing.
extern "C" int16_t SH_DBG_ON(ShTraceContext* ctx) {
  if (!ctx) return 0;
  ctx->on = 1;
  ctx->active = ctx->switch_count > 0 ? 1 : 0;
  return static_cast<int16_t>(ctx->active);
}

extern "C" int16_t SH_DBG_OFF(ShTraceContext* ctx) {
  if (!ctx) return 0;
  ctx->on = 0;
  ctx->active = 0;
  return 0;
}

extern "C" int16_t SH_DBG_QUERY(ShTraceContext* ctx, int16_t sw) {
  if (!ctx) return 0;
  // A query also selects the context, so a following _SH_DBG_OUT writes to the one just asked
  // about.
  g_current = ctx;
  return (ctx->active && shdbg_switch_set(ctx, sw)) ? 1 : 0;
}

extern "C" int16_t SH_DBG_HEADER(ShTraceContext* ctx, int16_t flag) {
  if (!ctx) return 0;
  ctx->header = static_cast<uint16_t>(flag);
  return flag;
}

extern "C" int16_t SH_DBG_INDENT(ShTraceContext* ctx, int16_t flag) {
  if (!ctx) return 0;
  ctx->indent_on = static_cast<uint16_t>(flag);
  return flag;
}

extern "C" int16_t SH_DBG_IS_HDR_ON(ShTraceContext* ctx) {
  return ctx ? static_cast<int16_t>(ctx->header) : 0;
}

extern "C" int16_t SH_DBG_IS_INDENT_ON(ShTraceContext* ctx) {
  return ctx ? static_cast<int16_t>(ctx->indent_on) : 0;
}

extern "C" int16_t SH_DBG_START_INDENT(ShTraceContext* ctx) {
  if (!ctx) return 0;
  return ctx->indent = static_cast<int16_t>(ctx->indent + 1);
}

extern "C" int16_t SH_DBG_END_INDENT(ShTraceContext* ctx) {
  if (!ctx) return 0;
  return ctx->indent = static_cast<int16_t>(ctx->indent - 1);
}

// Writes the line before raising the indent, while SH_DBG_LEAVE lowers it before writing, so both
// lines of a pair stand at the same level. When the switch is off the result is 1, not a failure,
// and the indent stays.
extern "C" int16_t SH_DBG_ENTER(ShTraceContext* ctx, int16_t sw, const char* name) {
  if (!SH_DBG_QUERY(ctx, sw)) return 1;
  char line[kBracketLine + 1];
  int16_t r = shdbg_write_line(ctx, sw, line, shdbg_bracket_line(line, "Entering ", name));
  ctx->indent = static_cast<int16_t>(ctx->indent + 1);
  return r;
}

extern "C" int16_t SH_DBG_LEAVE(ShTraceContext* ctx, int16_t sw, const char* name) {
  if (!SH_DBG_QUERY(ctx, sw)) return 1;
  // Stops at 0, so a leave without its enter does not make the indent negative.
  if (ctx->indent > 0) --ctx->indent;
  char line[kBracketLine + 1];
  return shdbg_write_line(ctx, sw, line, shdbg_bracket_line(line, "Leaving ", name));
}

extern "C" int16_t _SH_DBG_OUT(int16_t sw, const char* format, ...) {
  ShTraceContext* ctx = g_current;
  if (!SH_DBG_QUERY(ctx, sw)) return 1;  // before any formatting
  if (!format) format = "";
  // The first pass counts and the second writes. Both read the same format and indent, so the
  // reserved length plus the NUL is exactly enough.
  uint32_t expanded = shdbg_expand(ctx, format, nullptr);
  if (!shdbg_reserve(ctx, ShdbgBuffer::format, expanded + 1)) return 0;
  shdbg_expand(ctx, format, ctx->format_buffer);

  // Measure the line, then make it: widths, precisions and "*" all count.
  va_list ap;
  va_start(ap, format);
  const void* args = reinterpret_cast<const void*>(ap);
  int16_t r = 0;
  int32_t len = wvsnprintf(nullptr, 0, ctx->format_buffer, args);
  if (len >= 0 && shdbg_reserve(ctx, ShdbgBuffer::line, static_cast<uint32_t>(len) + 1)) {
    wvsnprintf(ctx->line_buffer, ctx->line_size, ctx->format_buffer, args);
    r = shdbg_write_line(ctx, sw, ctx->line_buffer, static_cast<uint32_t>(len));
    // With the sync switch set, a file still held open is closed and reopened after each line. If
    // the count is 0, shdbg_write_line has already closed it.
    if (ctx->open_count > 0 && shdbg_switch_set(ctx, SH_DBG_SYNC_SWITCH)) shdbg_reopen(ctx);
  }
  va_end(ap);
  return r;
}

// Takes the output's name from a small text file and turns tracing on. At most 40 bytes are read,
// which also limits the name. A blank file keeps the present output, and the result is 1 once the
// file has been read.
extern "C" int16_t SH_DBG_READ_INPUT(ShTraceContext* ctx, const char* file_name) {
  if (!ctx || !file_name) return 0;
  HFILE h = _lopen(file_name, OF_READ);
  if (h == HFILE_ERROR) return 0;
  char text[41];
  UINT n = _lread(h, text, 40);
  _lclose(h);
  if (n == static_cast<UINT>(-1)) return 0;
  text[n] = 0;
  // The output's name is the first word of the text.
  char* name = text;
  while (*name == ' ' || *name == '\t' || *name == '\r' || *name == '\n') ++name;
  char* end = name;
  while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
  *end = 0;
  if (*name) SH_DBG_OUTFILE(ctx, name);
  SH_DBG_ON(ctx);
  g_current = ctx;
  return 1;
}
