// Huge memory, text building, in-place text edits and DDE blocks.
#include "kvutil/kvstgmem.h"

#include <string.h>

#include "win16/kernel.h"

namespace {

// Appends `len` bytes of text and its NUL, growing the buffer by a quarter of
// its capacity (at least 512 bytes) plus the text when they do not fit.
void stgmem_append(StgContext* ctx, StgPoolId pool, char** buffer, uint32_t* capacity,
                   uint32_t* length, const char* text, uint32_t len) {
  // The sum counts text without the NUL, so `>=` keeps one byte for it: at length 10 and capacity
  // 16, five more bytes fit (15 < 16) and six force a growth. Adding in 64 bits keeps a large
  // length from wrapping past the test.
  if (uint64_t{len} + *length >= *capacity) {
    // With capacity 4000 and 20 bytes of text the new size is 4000 + 1000 + 20 = 5020; with
    // capacity 100 the 512 minimum wins over 25.
    uint64_t quarter = uint64_t{*capacity} * 25 / 100;
    uint64_t grown = *capacity + (quarter > 512 ? quarter : 512) + len;
    // A capacity beyond 32 bits cannot be had: the allocator's exhaustion rules.
    uint32_t size = grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
    *buffer = static_cast<char*>(KVSTG_REALLOC(ctx, *buffer, size, pool));
    *capacity = size;
  }
  // `text` must not point into the buffer itself, because the growth above may already have moved
  // it.
  memcpy(*buffer + *length, text, len);
  (*buffer)[*length + len] = '\0';
  *length += len;
}

// These characters end a word for KVSTG_STR_WORDCAP.
inline bool stgmem_word_break(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '-' || c == '_';
}

}  // namespace

extern "C" {

int16_t KVSTG_HUGE_MEMCMP(const void* a, const void* b, uint32_t n) {
  // Bytes compare as signed, unlike memcmp: 0x80 counts as -128 and sorts before 0x00. The
  // difference lies between -255 and 255, so it fits the 16-bit result.
  const signed char* p = static_cast<const signed char*>(a);
  const signed char* q = static_cast<const signed char*>(b);
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return static_cast<int16_t>(p[i] - q[i]);
  }
  return 0;
}

void* KVSTG_HUGE_MEMCPY(void* dst, const void* src, uint32_t n) {
  // A zero count skips the call, so null pointers are allowed then; the C library leaves that case
  // undefined.
  if (n) memcpy(dst, src, n);
  return dst;
}

void* KVSTG_HUGE_MEMMOVE(void* dst, const void* src, uint32_t n) {
  if (n) memmove(dst, src, n);
  return dst;
}

void* KVSTG_HUGE_MEMSET(void* dst, int value, uint32_t n) {
  if (n) memset(dst, value, n);
  return dst;
}

uint32_t KVSTG_HUGE_STRLEN(const char* text) { return static_cast<uint32_t>(strlen(text)); }

char* KVSTG_HUGE_STRCPY(char* dst, const char* text) { return strcpy(dst, text); }

char* KVSTG_HUGE_STRNCPY(char* dst, const char* text, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && text[i]; ++i) dst[i] = text[i];
  // Zeroes the rest and one byte beyond `n`, so `dst` must hold n + 1 bytes. With n = 5 and "abc",
  // three bytes are copied and bytes 3 to 5 are cleared.
  memset(dst + i, 0, n - i + 1);
  return dst;
}

char* KVSTG_HUGE_STRCHR(const char* text, int c) {
  // strchr would find the terminator here; this function reports a search for NUL as not found.
  if (static_cast<char>(c) == '\0') return nullptr;
  return const_cast<char*>(strchr(text, static_cast<char>(c)));
}

char* KVSTG_HUGE_STRSTR(const char* text, const char* pattern) {
  return const_cast<char*>(strstr(text, pattern));
}

uint16_t KVSTG_STR_BUILD(StgContext* ctx, StgPoolId pool, char** buffer, uint32_t* capacity,
                         uint32_t* length, const char* text) {
  // Only the returned count is cut to 16 bits: appending 65537 characters returns 1, while
  // `*length` grows by the full amount.
  return static_cast<uint16_t>(KVSTG_STR_BUILD_HUGE(ctx, pool, buffer, capacity, length, text));
}

uint32_t KVSTG_STR_BUILD_HUGE(StgContext* ctx, StgPoolId pool, char** buffer, uint32_t* capacity,
                              uint32_t* length, const char* text) {
  // Null appends nothing, but still goes through stgmem_append, so even a buffer of capacity 0
  // ends up allocated and terminated.
  if (!text) text = "";
  uint32_t len = static_cast<uint32_t>(strlen(text));
  stgmem_append(ctx, pool, buffer, capacity, length, text, len);
  return len;
}

char* KVSTG_STR_BUILD_CHAR(StgContext* ctx, StgPoolId pool, char** buffer, uint32_t* capacity,
                           uint32_t* length, char c) {
  if (uint64_t{*length} + 1 >= *capacity) {
    // Grows by a fixed step, unlike stgmem_append, and stops at the 32-bit limit instead of
    // wrapping to a small size.
    uint32_t size = *capacity > UINT32_MAX - 501 ? UINT32_MAX : *capacity + 501;
    *buffer = static_cast<char*>(KVSTG_REALLOC(ctx, *buffer, size, pool));
    *capacity = size;
  }
  (*buffer)[(*length)++] = c;
  (*buffer)[*length] = '\0';
  // Points at the new NUL, and holds only until the next append, which may move the buffer.
  return *buffer + *length;
}

char* KVSTG_STR_REMOVE_CHAR(char* text, char c) {
  if (!text || c == '\0') return text;
  char* out = text;
  // `out` never passes `in`, so the text can be compacted in place: removing '-' from "a-b-c"
  // leaves "abc".
  for (const char* in = text; *in; ++in) {
    if (*in != c) *out++ = *in;
  }
  *out = '\0';
  return text;
}

char* KVSTG_STR_TRIM_CHAR(char* text, char c) {
  if (!text || c == '\0') return text;
  // Works back from the end, so only trailing copies go; those inside or in front stay.
  for (size_t i = strlen(text); i > 0 && text[i - 1] == c; --i) text[i - 1] = '\0';
  return text;
}

char* KVSTG_STR_WORDCAP(char* text) {
  if (!text) return text;
  bool word_start = true;
  for (char* p = text; *p; ++p) {
    // Must come before the break test, so that the separator is both replaced and seen as a word
    // start: "new-file_NAME" becomes "New File Name".
    if (*p == '-' || *p == '_') *p = ' ';
    if (stgmem_word_break(*p)) {
      word_start = true;
      continue;
    }
    if (word_start) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    } else if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<char>(*p - 'A' + 'a');
    }
    // Any other character also uses up the word start, so "3D" becomes "3d".
    word_start = false;
  }
  return text;
}

void* KVSTG_DDE_ALLOC(uint32_t n) {
  // Two extra bytes in front of the caller's data hold the handle; the 64-bit sum catches a size
  // that would wrap.
  uint64_t size = uint64_t{n} + 2;
  if (size > UINT32_MAX) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, static_cast<DWORD>(size));
  if (!h) return nullptr;
  char* p = static_cast<char*>(GlobalLock(h));
  if (!p) {
    GlobalFree(h);
    return nullptr;
  }
  // The block is returned still locked with its handle stored just before it, which lets
  // KVSTG_DDE_GET_HANDLE and KVSTG_DDE_FREE work from the pointer alone.
  memcpy(p, &h, 2);
  return p + 2;
}

HGLOBAL KVSTG_DDE_GET_HANDLE(const void* block) {
  if (!block) return 0;
  HGLOBAL h;
  // `block` must be the exact pointer from KVSTG_DDE_ALLOC or KVSTG_DDE_LOCK; any other address
  // yields a meaningless handle.
  memcpy(&h, static_cast<const char*>(block) - 2, 2);
  return h;
}

void KVSTG_DDE_FREE(void* block) {
  if (!block) return;
  // The handle lives inside the block, so it is read before the memory is unlocked and freed.
  HGLOBAL h = KVSTG_DDE_GET_HANDLE(block);
  GlobalUnlock(h);
  GlobalFree(h);
}

void* KVSTG_DDE_LOCK(HGLOBAL handle) {
  char* p = static_cast<char*>(GlobalLock(handle));
  // Skips the stored handle, giving the same view as KVSTG_DDE_ALLOC. Each successful lock needs
  // its own KVSTG_DDE_UNLOCK.
  return p ? p + 2 : nullptr;
}

void KVSTG_DDE_UNLOCK(HGLOBAL handle) { GlobalUnlock(handle); }

}  // extern "C"
