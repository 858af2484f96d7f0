// kvcompil: the script compiler's stand-in, loaded by name ("kvcompil.dll").
// It cuts source text into blocks (scn_init, scn_source) and compiles the
// blocks of an object into a group through the object manager's exports
// (cm_src_block_compile, cm_group_compile); the block syntax and the
// assembly form of routine bodies are in README.md beside this folder.
//
// CmContext (the compiler context cm_get_curr_this gives; one per process)
//   0  reserved (null)
//   4  object-manager context the compiler works on (set by its caller)
//   8  number of compiler errors reported (u16)   10 last error number (u16)
//   12 line of the last error (u16)               14 message of the last error
//
// Scanner object (scn_init): begins with ObScanner (ob/obscnsrc.h): block
// count u16, far pointer to the 6-byte descriptors {kind, first, last line}.
//
// Block kinds (the descriptor's first word):
//   0 forward declarations   1 global or shared variables   2 nested type
//   (continues the declaration before it)   3 type declaration   4 event
//   5 function   6 a line outside any block   7 type prototypes
//   8 type variables   9 forward prototypes
#pragma once
#include <stdint.h>

#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct CmContext {
  void* reserved;
  ObContext* ob;
  uint16_t errors;
  uint16_t last_error;
  uint16_t last_line;
  char message[96];
} CmContext;
#pragma pack(pop)

// Compiler error numbers of the stand-in (the object manager reports its
// own, 627, 718 and 719, through cm_compiler_error as well).
enum {
  CM_ERR_SYNTAX = 1,     // a block the compiler does not take, or a bad header line
  CM_ERR_CLASS = 2,      // a parent or owner class that cannot be found or declared
  CM_ERR_ASSEMBLY = 3,   // a routine body that does not assemble
  CM_ERR_STORE = 4,      // the object manager refused a declaration or a text
  CM_ERR_NO_CONTEXT = 5  // no object-manager context or group
};

void* scn_init(void* trace, void* storage);
uint16_t scn_source(void* scanner, uint16_t (*getch)(void));
CmContext* cm_get_curr_this(void);
void cm_compiler_error(CmContext* compiler, uint16_t number);
uint16_t cm_src_block_compile(int16_t group, const char* text, uint16_t* kinds, uint16_t count, uint16_t flag);
uint16_t cm_group_compile(CmContext* compiler, int16_t group);

#ifdef __cplusplus
static_assert(sizeof(CmContext) == 110, "CmContext");
}
#endif
