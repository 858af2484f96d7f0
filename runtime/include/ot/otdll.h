// otdll: calls of external functions that an application declared in a
// dynamic library.  The library is loaded once per run and kept in the
// engine context's list of loaded libraries; the entry address is cached in
// the routine table entry of the declaration.
//
// OtDllCacheEntry (6 bytes, object manager's perm sub-pool; one per loaded
// library, in the ShList `dlls` of the engine context):
//   0 module handle u16     2 file name as declared (a copy)
//
// A library is looked up by exact, case-sensitive comparison of the file name
// as declared: two declarations naming the same file share one entry, names
// that differ only in letter case give two entries (the loader counts both
// loads of the one module).  The list is emptied at the end of the run.
//
// The declaration (ObFuncDecl, reached through the routine table entry
// ObFuncListEntry {declaration, cached entry address}) gives the return type,
// the parameter descriptors (pass mode in bits 0-2 of the first word, 0 = by
// reference; declared type in the second word), the library file name and the
// alias (the exported name; without one the script name is used), all read
// from the name table of the group whose class entry is given.
//
// The call (the callee is far pascal: on i386 an stdcall function whose C
// parameters are the script's in reverse order, see the test library's
// README): the argument block is built from the last parameter to the first,
// one 4-byte slot per 16-bit or 32-bit value (16-bit values widened: int
// sign-extended, uint, boolean and char zero-extended), 8 bytes for a double
// or decimal (as a double), 4-byte far pointers for strings, blobs, dates,
// times, datetimes and the C blocks of arrays and structures.  A result of
// more than 4 bytes (real, double, decimal: 8) goes through a hidden pointer
// that the callee receives below its parameters and removes itself; a real is
// read from its first 4 bytes, a double or decimal from all 8 (a value the
// callee left on the x87 stack takes their place).  A by-reference number
// goes as a pointer into the variable itself; a null variable whose bytes
// the callee changed is null no longer.
//
// OtDllConversion (14 bytes, one per array or structure argument, temp
// sub-pool, one block for the call):
//   0 kind u16 (1 array, 2 structure)   2 C block ptr (the address the DLL gets)
//   6 script value ptr (the variable's cell when by reference)
//   10 by-value flag u16 (1 by value: never copied back)   12 declared type u16
// A C block has a 4-byte hidden header in front of that address (its byte
// count); items and fields follow each other without padding: int, uint,
// boolean 2 bytes; char 1; long, ulong, real 4; double, decimal 8 (a double);
// string, date, time, datetime a 4-byte pointer; a blob of fixed declared size
// its bytes inline, another blob a pointer to its bytes; nested arrays and
// structures inline; any, cursor, dbproc, basictype and object references
// nothing.
//
// Errors (through the engine context of the object manager's runtime pointer):
//   510 "Unsupported argument type in DLL function %s"   a parameter or return
//       type without a conversion (a blob result only after the call)
//   514 "Error opening DLL library %s for external function"
//   515 "Error calling external function %s"             no such entry
//   542 "Specified argument type differs from required argument type at
//       runtime in DLL function %s.\n (invalid stack pointer on return from
//       function call)"                                  the callee removed
//       another number of bytes than it was given; answered with continue,
//       the result is a null value of the return type.
#pragma once
#include "ob/obgroups.h"
#include "ob/obtyperecs.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct OtDllCacheEntry {
  uint16_t module;
  char* name;
} OtDllCacheEntry;

typedef struct OtDllConversion {
  uint16_t kind;      // OT_DLL_ARRAY or OT_DLL_STRUCTURE
  uint8_t* block;     // the C block as the DLL sees it (header in front)
  OtValue* value;     // the script value, or the variable's cell
  uint16_t by_value;  // 1: not copied back
  uint16_t type;      // declared parameter type
} OtDllConversion;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(OtDllCacheEntry) == 6, "OtDllCacheEntry is 6 bytes");
static_assert(sizeof(OtDllConversion) == 14 && offsetof(OtDllConversion, block) == 2 &&
                  offsetof(OtDllConversion, value) == 6 && offsetof(OtDllConversion, by_value) == 10 &&
                  offsetof(OtDllConversion, type) == 12,
              "OtDllConversion layout");
#endif

enum { OT_DLL_ARRAY = 1, OT_DLL_STRUCTURE = 2 };

// Calls the external function of the routine table entry with the argument
// values (pass mode 0: the record's data is the caller's cell).  1 when the
// call and the result conversion succeeded (the result is in the return
// slot), else 0 or the answer of the error report.  `cls` is the class entry
// of the declaring class, `name` the function's script name.  Arguments
// beyond the declared count are passed by value as their own type; with
// fewer, only those given are passed.
int16_t ot_call_external(ObContext* ctx, ObClassEntry* cls, const char* name, OtValue* values, uint16_t count,
                         ObFuncListEntry* routine);
// The entry address of the declaration (loaded library kept in the list,
// address stored in the routine table entry), or null after 514 or 515.
FARPROC ot_resolve_dll_function(ObContext* ctx, ObClassEntry* cls, ObFuncListEntry* routine, const char* name);

// The entry address to call: the cached one while its library is loaded
// for this run (and its declaring group is not being changed), else
// resolved again; null after 514 or 515.
FARPROC ot_dll_entry(ObContext* ctx, ObClassEntry* cls, ObFuncListEntry* routine, const char* name);

// Forgets every declaration's prepared call that found its library in a
// run's list: called when a run's list of libraries is closed.
void ot_dll_libraries_closed(void);

// Result size of a declared return type (2, 4 or 8), 0 when unsupported.
uint16_t ot_dll_result_size(uint16_t type);

#ifdef __cplusplus
}
#endif
