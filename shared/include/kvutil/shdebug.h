// Trace output: diagnostic lines of every runtime library, written through a
// trace context.
//
// A trace context holds the output (a file, or "stdout"/"stderr"), a sorted
// table of at most 10 numbered switches, an indentation level and two
// formatting flags.  Functions bracket their bodies with SH_DBG_ENTER and
// SH_DBG_LEAVE (their lower-case name and their category's switch); detail
// lines go out with _SH_DBG_OUT only when their switch is set.  One context is
// current (library-wide); _SH_DBG_OUT writes to it, and most calls make the
// context they are given current.  Nothing is written, and nothing formatted,
// unless tracing is on and at least one switch is set ("active").
//
// Switch numbers are signed 16-bit.  Switch 0 is never stored and counts as
// set whenever tracing is active.  Switch -1, when set, closes and reopens the
// output after every _SH_DBG_OUT line, so that the file is complete on disk.
//
// A trace line: with the header flag, "(n) " (n the switch) left-justified in
// 12 columns; with the indent flag, two blanks per indentation level; then
// the text.  "\n" in a format becomes CR LF, and "%I" becomes 2 x indent + 12
// blanks (a continuation line under the text of the first).  SH_DBG_ENTER and
// SH_DBG_LEAVE write "Entering name" / "Leaving name" + CR LF, at most 49
// characters (a longer name is cut).  Format directives are those of
// wvsprintf (win16/wsprintf.h: %d is a 16-bit int, %ld a long, %n refused);
// the line buffer is sized by measuring the formatted line first.
//
// The output is created (emptied) by its first open and appended to by later
// ones; SH_DBG_OUTFILE opens it and keeps it open until SH_DBG_TERM or another
// SH_DBG_OUTFILE (a new name is created afresh).  "stdout" and "stderr" (exact
// names) are never opened or closed.  A file that cannot be opened makes the
// writers return 0 and write nothing; tracing stays on.
//
// ShTraceContext (46 bytes, a block in the default pool of its storage context):
//
//   off size field
//   0   4    storage context of the context's own blocks
//   4   2    active: 1 while tracing is on and a switch is set (the engine
//            reads this word and builds no trace line while it is 0)
//   6   2    on: tracing switched on
//   8   4    output name (a copy), null until SH_DBG_OUTFILE
//   12  2    file handle of the output (1 stdout, 2 stderr; -1 none)
//   14  2    open count (nesting of SH_DBG_OPEN)
//   16  2    create flag: 1 until the output was first created
//   18  4    switch table: 10 entries of 4 bytes, made by the first SH_DBG_SET
//   22  2    switch count (at most 10)
//   24  2    indentation level (signed)
//   26  2    header flag
//   28  2    indent flag
//   30  4    format buffer (the format with "\n" and "%I" expanded)
//   34  4    its size in bytes
//   38  4    line buffer (the formatted line)
//   42  4    its size in bytes
//
// Switch table entry (4 bytes): 0 2 reserved (0); 2 2 switch number.  The
// entries are sorted ascending by switch number (signed).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kvutil/kvstg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SH_DBG_MAX_SWITCHES 10
#define SH_DBG_SYNC_SWITCH (-1)

#pragma pack(push, 1)
typedef struct ShTraceSwitch {
  int16_t reserved;
  int16_t number;
} ShTraceSwitch;

typedef struct ShTraceContext {
  StgContext* storage;
  uint16_t active;
  uint16_t on;
  char* output_name;
  HFILE handle;
  uint16_t open_count;
  uint16_t create;
  ShTraceSwitch* switches;
  uint16_t switch_count;
  int16_t indent;
  uint16_t header;
  uint16_t indent_on;
  char* format_buffer;
  uint32_t format_size;
  char* line_buffer;
  uint32_t line_size;
} ShTraceContext;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ShTraceSwitch) == 4, "ShTraceSwitch is 4 bytes");
static_assert(sizeof(ShTraceContext) == 46, "ShTraceContext is 46 bytes");
static_assert(offsetof(ShTraceContext, active) == 4 && offsetof(ShTraceContext, on) == 6 &&
                  offsetof(ShTraceContext, output_name) == 8 &&
                  offsetof(ShTraceContext, handle) == 12 &&
                  offsetof(ShTraceContext, open_count) == 14 &&
                  offsetof(ShTraceContext, create) == 16 &&
                  offsetof(ShTraceContext, switches) == 18 &&
                  offsetof(ShTraceContext, switch_count) == 22 &&
                  offsetof(ShTraceContext, indent) == 24 &&
                  offsetof(ShTraceContext, header) == 26 &&
                  offsetof(ShTraceContext, indent_on) == 28 &&
                  offsetof(ShTraceContext, format_buffer) == 30 &&
                  offsetof(ShTraceContext, format_size) == 34 &&
                  offsetof(ShTraceContext, line_buffer) == 38 &&
                  offsetof(ShTraceContext, line_size) == 42,
              "ShTraceContext layout");
#endif

// Flag word of SH_PARSE_PCT.
#define SH_PCT_PLUS 0x0001
#define SH_PCT_MINUS 0x0002
#define SH_PCT_ALTERNATE 0x0004
#define SH_PCT_BLANK 0x0008
#define SH_PCT_WIDTH_GIVEN 0x0100  // set unless the width was "*"

// A new context: not active, off, no output, create flag 1, no switches,
// indent 0, header and indent flags 1.  It becomes current.
ShTraceContext* SH_DBG_INIT(StgContext* storage);
// Closes its output and frees it with everything it holds.
void SH_DBG_TERM(ShTraceContext* ctx);
ShTraceContext* SH_DBG_THIS(void);
void SH_DBG_SET_THIS(ShTraceContext* ctx);
// Names the output and opens it; 1 when it is ready, 0 when it could not be
// opened.  Becomes current.
int16_t SH_DBG_OUTFILE(ShTraceContext* ctx, const char* name);
// Opens the output (nested): 1 when it is open; the count rises either way.
int16_t SH_DBG_OPEN(ShTraceContext* ctx);
// Lowers the count; at 1 closes the output.  Returns 1.
int16_t SH_DBG_CLOSE(ShTraceContext* ctx);
// 1, or 0 when 10 switches are set already.  Switch 0 and a switch already
// set change nothing.
int16_t SH_DBG_SET(ShTraceContext* ctx, int16_t sw);
// 1 when the switch was set (and is now removed), else 0.
int16_t SH_DBG_DEL(ShTraceContext* ctx, int16_t sw);
int16_t SH_DBG_ON(ShTraceContext* ctx);   // the active word
int16_t SH_DBG_OFF(ShTraceContext* ctx);  // 0
// While active, whether the switch is set (switch 0: yes); else 0.  Becomes
// current.
int16_t SH_DBG_QUERY(ShTraceContext* ctx, int16_t sw);
int16_t SH_DBG_HEADER(ShTraceContext* ctx, int16_t flag);  // the flag
int16_t SH_DBG_INDENT(ShTraceContext* ctx, int16_t flag);  // the flag
int16_t SH_DBG_IS_HDR_ON(ShTraceContext* ctx);
int16_t SH_DBG_IS_INDENT_ON(ShTraceContext* ctx);
int16_t SH_DBG_START_INDENT(ShTraceContext* ctx);  // the new level
int16_t SH_DBG_END_INDENT(ShTraceContext* ctx);    // the new level (may go below 0)
// When the switch is set: the line, then one level deeper (ENTER) or one level
// up, never below 0, then the line (LEAVE).  1 when nothing was written, else
// 1 or 0 for a failed write.  Become current.
int16_t SH_DBG_ENTER(ShTraceContext* ctx, int16_t sw, const char* name);
int16_t SH_DBG_LEAVE(ShTraceContext* ctx, int16_t sw, const char* name);
// A formatted line to the current context: 1 when the switch is not set, else
// 1, or 0 when the line could not be formatted (e.g. %n) or written.
int16_t _SH_DBG_OUT(int16_t sw, const char* format, ...);
// Reads up to 40 bytes of the file: its first word (up to a blank or line
// end) names the output; then tracing is switched on and the context made
// current.  1, or 0 when the file cannot be opened or read.
int16_t SH_DBG_READ_INPUT(ShTraceContext* ctx, const char* file_name);
// Parses the printf directive at p ("%", flags "+- #0", width or "*", "."
// and precision or "*", size prefix l F L N h, conversion).  Outputs: flag
// word (SH_PCT_...), pad character ('0' or blank), size prefix (blank when
// none), width (0 when none or "*"), precision (1 when none, 0 for "*"),
// conversion character (0 at the end of the text).  Returns the pointer past
// the directive (never past the text's NUL).
const char* SH_PARSE_PCT(const char* p, uint16_t* flags, char* pad, char* size, int16_t* width,
                         int16_t* precision, char* conversion);

// The current context (the one SH_DBG_THIS gives).
extern ShTraceContext* sh_dbg_current;
// SH_DBG_ENTER and SH_DBG_LEAVE with the case of a context that is not
// active tested inline: it only becomes current, as the calls would make it.
static inline int16_t sh_dbg_enter(ShTraceContext* ctx, int16_t sw, const char* name) {
  if (ctx && !ctx->active) {
    sh_dbg_current = ctx;
    return 1;
  }
  return SH_DBG_ENTER(ctx, sw, name);
}
static inline int16_t sh_dbg_leave(ShTraceContext* ctx, int16_t sw, const char* name) {
  if (ctx && !ctx->active) {
    sh_dbg_current = ctx;
    return 1;
  }
  return SH_DBG_LEAVE(ctx, sw, name);
}

#ifdef __cplusplus
}
#endif
