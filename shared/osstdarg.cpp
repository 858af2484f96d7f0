// External function calls (argument blocks, libraries, the call thunk) and
// formatted file output.
#include <alloca.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include "kvutil/osstdarg.h"
#include "kvutil/shgrwblk.h"
#include "win16/file.h"
#include "win16/wsprintf.h"

namespace {

// The argument block under construction (library-wide: one at a time).
ShGrwBlk* g_arg_block = nullptr;
StgContext* g_arg_context = nullptr;
StgPoolId g_arg_pool = 0;

// What the call thunk hands back; the assembly below writes it by offset.
struct OsCallRecord {
  uint32_t eax;      // 0: the return register
  uint32_t edx;      // 4: its high half for 8-byte integers
  double st0;        // 8: a floating-point value the callee left on the x87 stack
  uint32_t popped;   // 16: 1 when the callee removed everything it was given
  uint32_t has_st0;  // 20: 1 when st0 holds such a value
};
static_assert(offsetof(OsCallRecord, edx) == 4 && offsetof(OsCallRecord, st0) == 8 &&
                  offsetof(OsCallRecord, popped) == 16 && offsetof(OsCallRecord, has_st0) == 20,
              "the thunk writes these offsets");

// The call made by both thunks: the callee at eax with the parameters at
// esp, then ecx = 1 when esp is back at edi (the callee removed them), the
// caller's stack position again from ebx, and ebx and the record pointer
// (into edi) popped.
#define OSCALL_CALL_AND_RESTORE \
  "call *%%eax\n\t"              \
  "xorl %%ecx, %%ecx\n\t"        \
  "cmpl %%edi, %%esp\n\t"        \
  "sete %%cl\n\t"                \
  "movl %%ebx, %%esp\n\t"        \
  "popl %%ebx\n\t"               \
  "popl %%edi\n\t"

// Calls `function` with `size` bytes of `block` as its parameters, the
// hidden result pointer (when not null) below them.
//
// The assembly (i386, AT&T syntax):
//   1. saves the record pointer and ebx, and keeps the stack position in ebx
//      (callee-saved, so it survives the call; ebp stays the frame pointer,
//      so stack traces through the callee still walk);
//   2. reserves the block (+ 4 for the hidden pointer) and aligns esp down to
//      16 bytes, as the ABI wants at a call; the hidden pointer goes at the
//      lowest address, the block above it (rep movsb), which leaves edi just
//      above the block: where esp is after a callee that removed its
//      parameters;
//   3. calls, compares esp with edi, and restores the stack either way;
//   4. stores eax, edx and the comparison into the record, and takes a value
//      off the x87 stack when the callee returned one there (fxam on st(0):
//      C3 and C0 set, C2 clear, means empty), so the x87 stack is balanced.
// No compiler operand is used while esp is moved: every input is in a fixed
// register.  The function is left uninstrumented by the sanitizers: it moves
// the stack pointer behind the compiler's back, and no check code may run
// between the moves (it holds no memory access of its own to check).
__attribute__((noinline, no_sanitize("address", "undefined"))) void oscall_thunk(
    uintptr_t function, const void* block, uint32_t size, void* hidden, OsCallRecord* out) {
  asm volatile(
      "pushl %%edi\n\t"
      "pushl %%ebx\n\t"
      "movl %%esp, %%ebx\n\t"
      "movl %%ecx, %%edi\n\t"
      "testl %%edx, %%edx\n\t"
      "jz 1f\n\t"
      "addl $4, %%edi\n\t"
      "1:\n\t"
      "negl %%edi\n\t"
      "addl %%esp, %%edi\n\t"
      "andl $-16, %%edi\n\t"
      "movl %%edi, %%esp\n\t"
      "testl %%edx, %%edx\n\t"
      "jz 2f\n\t"
      "movl %%edx, (%%edi)\n\t"
      "addl $4, %%edi\n\t"
      "2:\n\t"
      "cld\n\t"
      "rep movsb\n\t"
      OSCALL_CALL_AND_RESTORE
      "movl %%eax, 0(%%edi)\n\t"
      "movl %%edx, 4(%%edi)\n\t"
      "movl %%ecx, 16(%%edi)\n\t"
      "fxam\n\t"
      "fnstsw %%ax\n\t"
      "andw $0x4500, %%ax\n\t"
      "cmpw $0x4100, %%ax\n\t"
      "je 3f\n\t"
      "fstpl 8(%%edi)\n\t"
      "movl $1, 20(%%edi)\n\t"
      "3:\n\t"
      : "+a"(function), "+S"(block), "+c"(size), "+d"(hidden), "+D"(out)
      :
      : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)",
        "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}

}  // namespace

extern "C" void OS_VABUILD_START(StgContext* ctx, StgPoolId pool) {
  if (g_arg_block) SH_GRWBLK_DELETE(g_arg_context, g_arg_block);  // an unfinished block
  g_arg_block = SH_NEW_GRWBLK(ctx, SH_GRWBLK_SIZES(OS_VABUILD_STEP, 1), pool);
  g_arg_context = ctx;
  g_arg_pool = pool;
}

extern "C" void OS_VABUILD_ADD(StgContext* ctx, const void* address, uint16_t n) {
  if (!g_arg_block || !address || n == 0) return;
  SH_APPEND_TO_GRWBLK(ctx, g_arg_block, address, n, g_arg_pool);
  if (n & 1) {
    const uint8_t zero = 0;
    SH_ADD_TO_GRWBLK(ctx, g_arg_block, &zero, g_arg_pool);
  }
}

extern "C" void OS_VABUILD_PTRARG(StgContext* ctx, const void* pointer) {
  OS_VABUILD_ADD(ctx, &pointer, sizeof pointer);
}

extern "C" void* OS_VABUILD_END(StgContext* ctx, uint16_t* size) {
  uint16_t count = 0;
  void* data = nullptr;
  if (g_arg_block) data = SH_GRWBLK_CLOSE(ctx, g_arg_block, &count);
  g_arg_block = nullptr;
  g_arg_context = nullptr;
  if (size) *size = count;
  return data;
}

extern "C" HINSTANCE OS_OPENLIB(const char* file_name, int16_t* ok, int16_t* loaded) {
  if (ok) *ok = 1;
  if (loaded) *loaded = 0;
  HINSTANCE h = LoadLibrary(file_name);
  if (h >= 32) {
    if (loaded) *loaded = 1;
  } else if (ok) {
    *ok = 0;
  }
  return h;
}

extern "C" FARPROC OS_GET_FUNCPTR(const char* function_name, HINSTANCE library) {
  return GetProcAddress(library, function_name);
}

extern "C" void OS_CLOSELIB(HINSTANCE library) { FreeLibrary(library); }

namespace {

// OS_CALLC with a hidden result area (a result of more than 4 bytes).
__attribute__((noinline)) int16_t oscall_with_area(FARPROC function, const void* block, uint16_t size,
                                                   void* result, uint16_t result_size) {
  // The hidden result area holds the whole result, however large.
  void* hidden = alloca(result_size);
  memset(hidden, 0, result_size);
  OsCallRecord rec{};
  oscall_thunk(reinterpret_cast<uintptr_t>(function), block, size, hidden, &rec);
  if (result) {
    memcpy(result, hidden, result_size);
    if (rec.has_st0 && result_size >= sizeof(double)) memcpy(result, &rec.st0, sizeof(double));
  }
  return rec.popped ? 1 : 0;
}

}  // namespace

extern "C" int16_t OS_CALLC(FARPROC function, const void* block, uint16_t size, void* result,
                            uint16_t result_size) {
  if (!function || (!block && size)) return 0;
  if (result_size > 4) return oscall_with_area(function, block, size, result, result_size);
  OsCallRecord rec{};
  oscall_thunk(reinterpret_cast<uintptr_t>(function), block, size, nullptr, &rec);
  if (result && result_size) {
    if (result_size == 4) {
      memcpy(result, &rec.eax, 4);
    } else if (result_size == 2) {
      uint16_t w = static_cast<uint16_t>(rec.eax);
      memcpy(result, &w, 2);
    } else {
      *static_cast<uint8_t*>(result) = static_cast<uint8_t>(rec.eax);
    }
  }
  return rec.popped ? 1 : 0;
}

// The thunk for a block of 4-byte words and no hidden pointer, the whole
// of os_call_words (cdecl: function, block, size as 32 bits, eax pointer at
// 8, 12, 16 and 20 from ebp): the words are copied with plain moves (no
// string instruction to start up), esp is 16-byte aligned at the call, the
// callee-saved edi marks where esp must be after a callee that removed its
// parameters, and a value the callee left on the x87 stack is dropped (the
// result is the return register).  Same frame rules as oscall_thunk.
extern "C" __attribute__((naked)) int16_t os_call_words(FARPROC, const void*, uint16_t, uint32_t*) {
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %%ebp\n\t"
      "pushl %%ebx\n\t"
      "pushl %%esi\n\t"
      "pushl %%edi\n\t"
      "movl 8(%%ebp), %%eax\n\t"
      "movl 12(%%ebp), %%esi\n\t"
      "movzwl 16(%%ebp), %%ecx\n\t"
      "andl $-4, %%ecx\n\t"
      "movl %%esp, %%edi\n\t"
      "subl %%ecx, %%edi\n\t"
      "andl $-16, %%edi\n\t"
      "movl %%edi, %%esp\n\t"
      "shrl $2, %%ecx\n\t"
      "jz 2f\n\t"
      "1:\n\t"
      "movl (%%esi), %%edx\n\t"
      "movl %%edx, (%%edi)\n\t"
      "addl $4, %%esi\n\t"
      "addl $4, %%edi\n\t"
      "decl %%ecx\n\t"
      "jnz 1b\n\t"
      "2:\n\t"
      "call *%%eax\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "cmpl %%edi, %%esp\n\t"
      "sete %%cl\n\t"
      "leal -12(%%ebp), %%esp\n\t"
      "movl 20(%%ebp), %%edx\n\t"
      "testl %%edx, %%edx\n\t"
      "jz 4f\n\t"
      "movl %%eax, (%%edx)\n\t"
      "4:\n\t"
      "fxam\n\t"
      "fnstsw %%ax\n\t"
      "andw $0x4500, %%ax\n\t"
      "cmpw $0x4100, %%ax\n\t"
      "je 3f\n\t"
      "fstp %%st(0)\n\t"
      "3:\n\t"
      "movl %%ecx, %%eax\n\t"
      "popl %%edi\n\t"
      "popl %%esi\n\t"
      "popl %%ebx\n\t"
      "popl %%ebp\n\t"
      "ret\n\t"
      :
      :
      :);
}

extern "C" UINT OS_VFPRINTF(HFILE file, const char* format, const void* args) {
  char buf[OS_FPRINTF_LIMIT + 1];
  int32_t n = wvsnprintf(buf, sizeof buf, format, args);
  if (n < 0) return static_cast<UINT>(-1);
  if (n > OS_FPRINTF_LIMIT) n = OS_FPRINTF_LIMIT;
  return _lwrite(file, buf, static_cast<UINT>(n));
}

extern "C" UINT _OS_FPRINTF(HFILE file, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  UINT r = OS_VFPRINTF(file, format, reinterpret_cast<const void*>(ap));
  va_end(ap);
  return r;
}
