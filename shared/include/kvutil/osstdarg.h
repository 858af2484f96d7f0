// External function calls and formatted file output.
//
// A script's call of a function in another library: the engine builds the
// argument area with OS_VABUILD_START/ADD/PTRARG/END, loads the library with
// OS_OPENLIB, finds the function with OS_GET_FUNCPTR and calls it with
// OS_CALLC.  Only one argument block can be under construction at a time (it
// is library-wide, from OS_VABUILD_START to OS_VABUILD_END).
//
// The argument block (OsArgBlock) is a growable block of single bytes (step
// 40) in the context and pool given to OS_VABUILD_START.  Arguments are
// appended in the order in which the callee finds them on its stack, from the
// lowest address up (for a far pascal callee: from the last parameter to the
// first).  Every argument takes an even number of bytes: an odd one is
// followed by a zero byte.
//
// OS_CALLC(function, block, size, result, result size), on the i386 ABI:
//   - the block is copied onto the stack, its first byte at the lowest
//     address, the stack 16-byte aligned at the call;
//   - for a result size above 4, the address of a hidden result area of
//     result-size bytes is passed below the block (as the last parameter a
//     pascal caller pushes, i.e. the first one a C callee sees).  A callee
//     returning a structure fills it and returns its address (as a C
//     function returning a structure does); the area's bytes become the
//     result.  A callee that returns a floating-point value leaves it on the
//     x87 stack (as C functions returning double do): that value becomes the
//     result, as a double in the first 8 bytes;
//   - otherwise the result is the return register: 4 bytes, the low 16 bits
//     for 2, the low byte for any other size (nothing for size 0);
//   - a floating-point value the callee left on the x87 stack is always
//     taken off it, so the x87 stack is empty afterwards.
// The answer is 1 when the callee removed everything it was given (a far
// pascal, i.e. stdcall, callee of the right parameter size), 0 when the stack
// was not where it should be (a cdecl callee, or a parameter size mismatch):
// the stack is restored in either case.
//
// OS_VFPRINTF / _OS_FPRINTF format with wvsprintf (win16/wsprintf.h) into a
// 256-byte buffer, the text cut to 255 characters, and write it with _lwrite.
#pragma once
#include <stdint.h>
#include "kvutil/kvstg.h"
#include "win16/module.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OS_VABUILD_STEP 40
#define OS_FPRINTF_LIMIT 255

void OS_VABUILD_START(StgContext* ctx, StgPoolId pool);
// Appends n bytes from the address, and a zero byte when n is odd.
void OS_VABUILD_ADD(StgContext* ctx, const void* address, uint16_t n);
void OS_VABUILD_PTRARG(StgContext* ctx, const void* pointer);
// Ends the block: the data (the caller's, freed with KVSTG_FREE on the
// context; null when empty) and its byte count.
void* OS_VABUILD_END(StgContext* ctx, uint16_t* size);

// LoadLibrary: ok = 1 and loaded = 0 first; a handle of 32 or more sets
// loaded = 1, a smaller value (an error code) sets ok = 0.  Returns the value.
HINSTANCE OS_OPENLIB(const char* file_name, int16_t* ok, int16_t* loaded);
FARPROC OS_GET_FUNCPTR(const char* function_name, HINSTANCE library);  // null when absent
void OS_CLOSELIB(HINSTANCE library);
// See above; 0 without calling for a null function, or a null block of a
// nonzero size.
int16_t OS_CALLC(FARPROC function, const void* block, uint16_t size, void* result,
                 uint16_t result_size);
// OS_CALLC of a prepared call whose result is the return register (a result
// size of 4 or less): a function and a block of `size` bytes, a multiple of
// 4, taken as they are; the return register into *eax.  1 when the callee
// removed its parameters, else 0; the stack and the x87 stack are restored
// as OS_CALLC restores them.
int16_t os_call_words(FARPROC function, const void* block, uint16_t size, uint32_t* eax);

// The bytes written (_lwrite's answer), or (UINT)-1 when the format is
// refused or the write failed.
UINT OS_VFPRINTF(HFILE file, const char* format, const void* args);
UINT _OS_FPRINTF(HFILE file, const char* format, ...);

#ifdef __cplusplus
}
#endif
