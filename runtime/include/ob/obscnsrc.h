// obscnsrc: scanning source texts into blocks through the compiler's
// scanner, and the forward-prototypes block of a class.
//
// The scanner is the script compiler's ("kvcompil.dll", scn_init and
// scn_source), fed one character at a time through OB_SOURCE_GETCH.  Its
// object, kept in the context's scanner field, begins with ObScanner.
//
// ObScanner (prefix, 6)   0 block count u16  2 block descriptors (ObScanBlock*)
// ObScanBlock (6)         0 block kind (the compiler's; 2 continuation)
//                         2 first line  4 last line (lines counted from 1)
//
// End of input is out of band: the call-back gives OB_SCAN_END (0xFFFF), never
// a byte value, once the text's length is reached or at a NUL byte.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OB_SCAN_END 0xFFFFu

#pragma pack(push, 1)
typedef struct ObScanner {
  uint16_t count;
  ObScanBlock* blocks;
} ObScanner;
#pragma pack(pop)

typedef uint16_t (*ObScanGetch)(void);
typedef void* (*ObScnInit)(ShTraceContext* trace, StgContext* storage);
typedef uint16_t (*ObScnSource)(void* scanner, ObScanGetch getch);

char** OB_SCAN_SOURCE_BLOCKS(ObContext* ctx, const char* text, StgPoolId* pool, ObScanBlock** blocks,
                             uint16_t* count, uint32_t length);
uint16_t OB_SOURCE_GETCH(void);
uint16_t ob_build_forward_prototypes(ObContext* ctx, ObGroup* group, ObClassEntry* entry);

#ifdef __cplusplus
static_assert(sizeof(ObScanner) == 6, "ObScanner");
}
#endif
