// Source scanning: the script compiler's scanner reads a source text through
// OB_SOURCE_GETCH and describes its blocks by lines; the blocks are then cut
// out of the text.  Also the "forward prototypes" block of a class, built
// from the prototypes of its functions that have code and text.
#include "ob/obscnsrc.h"

#include <string.h>

#include "kvutil/shdebug.h"
#include "ob/typedefs.h"
#include "win16/module.h"

namespace {

// The running scan (one at a time, process-wide): the text, the read
// offset and the text's length, past which nothing is read.
struct ScanPosition {
  const char* text;
  uint32_t offset;
  uint32_t length;
};
ScanPosition obscn_position = {nullptr, 0, 0};

char* obscn_copy(ObContext* ctx, const char* from, uint32_t n, StgPoolId pool) {
  char* b = (char*)KVSTG_ALLOC(ctx->storage, n + 1, pool);
  memcpy(b, from, n);
  b[n] = 0;
  return b;
}

// Cuts the described blocks out of the text: each block runs from the start
// of its first line through the end of its last line (with its '\n'); a last
// line without '\n' ends at the text's last character.
char** obscn_cut_blocks(ObContext* ctx, const char* text, uint32_t length, StgPoolId pool,
                        const ObScanBlock* descs, uint16_t count) {
  if (!count || !descs) return nullptr;
  char** array = (char**)KVSTG_ALLOC(ctx->storage, 4u * count, ctx->temp_pool);
  memset(array, 0, 4u * count);
  uint16_t index = 0;
  uint32_t line = 1;
  bool open = descs[0].first_line == 1;
  uint32_t start = 0;
  for (uint32_t at = 0; at < length && index < count; ++at) {
    if (text[at] != '\n' && at != length - 1) continue;
    if (open && line == descs[index].last_line) {
      array[index] = obscn_copy(ctx, text + start, at - start + 1, pool);
      ++index;
      open = false;
    }
    ++line;
    if (!open && index < count && line == descs[index].first_line) {
      open = true;
      start = at + 1;
    }
  }
  return array;
}

}  // namespace

extern "C" uint16_t OB_SOURCE_GETCH(void) {
  ScanPosition& p = obscn_position;
  if (!p.text || p.offset >= p.length) return OB_SCAN_END;
  uint8_t c = (uint8_t)p.text[p.offset];
  if (c == 0) return OB_SCAN_END;
  ++p.offset;
  return c;
}

extern "C" char** OB_SCAN_SOURCE_BLOCKS(ObContext* ctx, const char* text, StgPoolId* pool, ObScanBlock** blocks,
                                        uint16_t* count, uint32_t length) {
  HINSTANCE m = LoadLibrary("kvcompil.dll");
  ObScnInit init = nullptr;
  ObScnSource source = nullptr;
  if (m >= 32) {
    init = (ObScnInit)GetProcAddress(m, "scn_init");
    source = (ObScnSource)GetProcAddress(m, "scn_source");
  }
  // A compiler that cannot be loaded, or lacks its scanner, is a scan error.
  if (!init || !source || !text) {
    if (ctx->trace) _SH_DBG_OUT(OB_TRC_ALWAYS, "Error scanning object source\n");
    if (m >= 32) FreeLibrary(m);
    return nullptr;
  }
  obscn_position = ScanPosition{text, 0, length};
  if (!ctx->scanner) ctx->scanner = init(ctx->trace, ctx->storage);
  uint16_t r = ctx->scanner ? source(ctx->scanner, OB_SOURCE_GETCH) : 0;
  obscn_position = ScanPosition{nullptr, 0, 0};
  if (r != 1) {
    if (ctx->trace) _SH_DBG_OUT(OB_TRC_ALWAYS, "Error scanning object source\n");
    FreeLibrary(m);
    return nullptr;
  }
  const ObScanner* s = (const ObScanner*)ctx->scanner;
  *count = s->count;
  char** array = obscn_cut_blocks(ctx, text, length, *pool, s->blocks, s->count);
  if (array) {
    uint32_t n = 6u * s->count;
    *blocks = (ObScanBlock*)KVSTG_ALLOC(ctx->storage, n, ctx->temp_pool);
    memcpy(*blocks, s->blocks, n);
  } else {
    *blocks = nullptr;
  }
  FreeLibrary(m);
  return array;
}

extern "C" uint16_t ob_build_forward_prototypes(ObContext* ctx, ObGroup* group, ObClassEntry* entry) {
  static const char kOpen[] = "forward prototypes\r\n";
  static const char kClose[] = "end prototypes\r\n";
  char* block = nullptr;
  uint32_t used = 0;
  auto append = [&](const char* from, uint32_t n) {
    block = (char*)KVSTG_REALLOC(ctx->storage, block, used + n + 1, group->pool);
    memcpy(block + used, from, n);
    used += n;
    block[used] = 0;
  };
  ObLookupTable* t = entry->routines.lookup;
  for (uint16_t i = 0; t && t->entries && i < t->count; ++i) {
    ObLookupEntry* sym = &t->entries[i];
    if (!(sym->value.flags & 0x80u) || (sym->value.flags & 0x1Fu)) continue;
    uint16_t event = 0;
    ObRoutineEntry* r = ob_get_routine_entry(entry, sym->value.data.w[0], &event);
    if (!r || event || !r->status || r->status->code_status != 1 || !r->source_length || !r->source) continue;
    if (!block) append(kOpen, sizeof kOpen - 1);
    // The prototype: the text through its first ')' (the whole text when
    // it has none).
    uint32_t n = (uint32_t)strnlen(r->source, r->source_length);
    const char* close = (const char*)memchr(r->source, ')', n);
    append(r->source, close ? (uint32_t)(close - r->source) + 1 : n);
    append("\r\n", 2);
  }
  // The old block goes (also one whose flag was lost, so none leaks).
  if (entry->gen_protos) KVSTG_FREE(ctx->storage, entry->gen_protos);
  entry->gen_protos = nullptr;
  entry->gen_protos_length = 0;
  if (!block) {
    entry->record->flags = (uint16_t)(entry->record->flags & ~OB_TYPEREC_GENPROTOS);
    return 0;
  }
  append(kClose, sizeof kClose - 1);
  entry->record->flags = (uint16_t)(entry->record->flags | OB_TYPEREC_GENPROTOS);
  entry->gen_protos = block;
  entry->gen_protos_length = (uint16_t)(used + 1);
  return entry->gen_protos_length;
}
