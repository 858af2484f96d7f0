// Non-local exits, the fatal exit and the string calls of KERNEL.
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <mutex>
#include "win16/kernel.h"
#include "win16/testhooks.h"

extern "C" void Throw(const CATCHBUF* lpcb, int value) {
  longjmp(const_cast<CATCHBUF*>(lpcb)->jb, value == 0 ? 1 : value);
}

namespace {
std::atomic<w16::FatalHandler> g_fatal_handler{nullptr};

// Case folding of the host's character set (Latin-1): A-Z and the accented
// capitals 0xC0-0xDE except the multiplication sign 0xD7.
inline unsigned char fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  return c;
}
inline bool is_upper(unsigned char c) { return fold(c) != c; }
inline unsigned char unfold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  return c;
}

int16_t sign(int v) { return static_cast<int16_t>(v < 0 ? -1 : v > 0 ? 1 : 0); }
}  // namespace

extern "C" void FatalAppExit(UINT, LPCSTR text) {
  w16::FatalHandler h = g_fatal_handler.load();
  if (h) h(text ? text : "");
  fprintf(stderr, "FatalAppExit: %s\n", text ? text : "");
  fflush(stderr);
  _Exit(1);
}

namespace {
std::atomic<DWORD> g_version{0x0A03};  // 3.10
}  // namespace

namespace w16 {
void set_fatal_handler(FatalHandler handler) { g_fatal_handler.store(handler); }
void set_windows_version(BYTE major, BYTE minor) { g_version.store(static_cast<DWORD>(major | minor << 8)); }
}  // namespace w16

extern "C" DWORD GetVersion(void) { return g_version.load(); }

extern "C" int16_t MulDiv(int16_t a, int16_t b, int16_t c) {
  if (c == 0) return -1;
  int32_t p = static_cast<int32_t>(a) * b;
  int32_t half = (c < 0 ? -c : c) / 2;
  // Round halves away from zero: move the product away from zero by half the divisor.
  bool negative = (p < 0) != (c < 0);
  int32_t q = (p + (negative ? -half : half) * (c < 0 ? -1 : 1)) / c;
  if (q < -32768 || q > 32767) return -1;
  return static_cast<int16_t>(q);
}

extern "C" int16_t lstrcmpi(LPCSTR a, LPCSTR b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++p, ++q) {
    unsigned char x = fold(*p), y = fold(*q);
    if (x != y) return sign(static_cast<int>(x) - static_cast<int>(y));
    if (x == 0) return 0;
  }
}

extern "C" int16_t lstrcmp(LPCSTR a, LPCSTR b) {
  int16_t r = lstrcmpi(a, b);
  if (r != 0) return r;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (; *p; ++p, ++q) {
    if (*p != *q) return is_upper(*p) ? 1 : -1;  // lower case first
  }
  return 0;
}

extern "C" int16_t lstrlen(LPCSTR s) { return static_cast<int16_t>(s ? strlen(s) : 0); }

extern "C" LPSTR lstrcpy(LPSTR dst, LPCSTR src) { return strcpy(dst, src ? src : ""); }

extern "C" LPSTR lstrcat(LPSTR dst, LPCSTR src) { return strcat(dst, src ? src : ""); }

namespace {
// A "pointer" whose high word is zero is one character in its low byte.
bool is_one_char(LPSTR s) { return (reinterpret_cast<uintptr_t>(s) >> 16) == 0; }
LPSTR as_pointer(unsigned char c) { return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c)); }
}  // namespace

extern "C" LPSTR AnsiLower(LPSTR s) {
  if (is_one_char(s)) return as_pointer(fold(static_cast<unsigned char>(reinterpret_cast<uintptr_t>(s))));
  for (unsigned char* p = reinterpret_cast<unsigned char*>(s); *p; ++p) *p = fold(*p);
  return s;
}

extern "C" LPSTR AnsiUpper(LPSTR s) {
  if (is_one_char(s)) return as_pointer(unfold(static_cast<unsigned char>(reinterpret_cast<uintptr_t>(s))));
  for (unsigned char* p = reinterpret_cast<unsigned char*>(s); *p; ++p) *p = unfold(*p);
  return s;
}

// ---- Pointer tests -----------------------------------------------------------

namespace {

// The range goes through a pipe of our own: the host refuses (EFAULT) to
// take bytes from memory the process may not read, or to put them back into
// memory it may not write (the same bytes, so nothing changes).  Raw system
// calls: the range is the thing being tested, not a buffer to check.
bool probe_range(const void* pointer, uint32_t size, bool write) {
  static std::mutex mu;
  static int fds[2] = {-1, -1};
  std::lock_guard<std::mutex> g(mu);
  if (fds[0] < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  while (size) {
    uint32_t n = size > 4096 ? 4096 : size;
    long out = syscall(SYS_write, fds[1], p, n);
    if (out != static_cast<long>(n)) {
      if (out > 0) {
        uint8_t sink[4096];
        syscall(SYS_read, fds[0], sink, out);
      }
      return false;
    }
    long back = write ? syscall(SYS_read, fds[0], const_cast<uint8_t*>(p), n) : -1;
    if (!write) {
      uint8_t sink[4096];
      syscall(SYS_read, fds[0], sink, n);
    } else if (back != static_cast<long>(n)) {
      uint8_t sink[4096];
      syscall(SYS_read, fds[0], sink, n);
      return false;
    }
    p += n;
    size -= n;
  }
  return true;
}

}  // namespace

extern "C" BOOL IsBadReadPtr(const void FAR* pointer, UINT size) {
  if (!size) return FALSE;
  return pointer && probe_range(pointer, size, false) ? FALSE : TRUE;
}

extern "C" BOOL IsBadWritePtr(void FAR* pointer, UINT size) {
  if (!size) return FALSE;
  return pointer && probe_range(pointer, size, true) ? FALSE : TRUE;
}
