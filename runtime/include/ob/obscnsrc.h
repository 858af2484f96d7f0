// obscnsrc: scanning source texts into blocks through the compiler's
// scanner, and the forward-prototypes block of a class.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

char** OB_SCAN_SOURCE_BLOCKS(ObContext* ctx, const char* text, StgPoolId* pool, ObScanBlock** blocks,
                             uint16_t* count, uint32_t length);
uint8_t OB_SOURCE_GETCH(void);
uint16_t ob_build_forward_prototypes(ObContext* ctx, ObGroup* group, ObClassEntry* entry);

#ifdef __cplusplus
}
#endif
