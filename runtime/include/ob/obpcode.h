// obpcode: p-code blocks: the 16-bit p-code words of one routine and its line
// table; the engine keeps the threaded code it builds in the block.
//
// Stored form: 0 code length L u16, 2 line count N u16, 4 header word 2 u16,
// 6 p-code (L bytes, words), 6+L line entries (line u16, code offset u16).
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

ObPcodeBlock* OB_INIT_PCODE_BLK(ObContext* ctx, uint16_t growth1, uint16_t growth2, StgPoolId pool);
void OB_DEL_PCODE_BLK(ObContext* ctx, ObPcodeBlock* block);
int16_t ob_pcode_write(ObContext* ctx, ObPcodeBlock* block);
ObPcodeBlock* ob_pcode_read(ObContext* ctx, uint16_t growth1, uint16_t growth2, StgPoolId pool);
ObPcodeBlock* ob_get_curr_pcode_blk(ObContext* ctx);

#ifdef __cplusplus
}
#endif
