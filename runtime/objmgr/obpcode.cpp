// P-code blocks: the compiled code of one routine as 16-bit words and its
// line table; the p-code engine keeps the threaded code it builds from the
// block in the block itself (never stored, built again after loading).
#include "ob/obpcode.h"

#include <string.h>

#include "ob/layouts.h"
#include "ob/obio.h"

namespace {

constexpr uint32_t kStoredHead = 6;  // code length, line count, header word 2
constexpr uint32_t kLineSize = sizeof(ObPcodeLine);

// A new block of all zero fields with its growth parameters.
ObPcodeBlock* obpcode_new(ObContext* ctx, uint16_t growth1, uint16_t growth2, StgPoolId pool) {
  auto* block = static_cast<ObPcodeBlock*>(KVSTG_ALLOC(ctx->storage, sizeof(ObPcodeBlock), pool));
  memset(block, 0, sizeof(*block));
  block->growth[0] = growth1;
  block->growth[1] = growth2;
  return block;
}

// A stored block is sound when its code is whole words, code and lines lie in
// the entry, and every line starts inside (or at the end of) the code.
bool obpcode_lines_sound(const ObPcodeBlock* block) {
  for (uint16_t i = 0; i < block->line_count; ++i)
    if (block->lines[i].offset > block->code_length) return false;
  return true;
}

}  // namespace

extern "C" ObPcodeBlock* OB_INIT_PCODE_BLK(ObContext* ctx, uint16_t growth1, uint16_t growth2,
                                           StgPoolId pool) {
  return obpcode_new(ctx, growth1, growth2, pool);
}

extern "C" void OB_DEL_PCODE_BLK(ObContext* ctx, ObPcodeBlock* block) {
  if (!block) return;
  KVSTG_FREE(ctx->storage, block->code);
  KVSTG_FREE(ctx->storage, block->lines);
  KVSTG_FREE(ctx->storage, block->thread);
  KVSTG_FREE(ctx->storage, block->thread_lines);
  KVSTG_FREE(ctx->storage, block);
}

extern "C" int16_t ob_pcode_write(ObContext* ctx, ObPcodeBlock* block) {
  block->stored_code_length = block->code_length;
  block->stored_line_count = block->line_count;
  SHFLIPDATALOOPNATIVE(block, ob_layout_three_words, 1, SHFLIP_TO_STORED);
  int16_t status = static_cast<int16_t>(ob_write(ctx, block, kStoredHead));
  SHFLIPDATALOOPNATIVE(block, ob_layout_three_words, 1, SHFLIP_TO_MEMORY);
  if (status == 0 && block->code_length) {
    int32_t words = block->code_length / 2;
    SHFLIPDATALOOPNATIVE(block->code, ob_layout_word, words, SHFLIP_TO_STORED);
    status = static_cast<int16_t>(ob_write(ctx, block->code, block->code_length));
    SHFLIPDATALOOPNATIVE(block->code, ob_layout_word, words, SHFLIP_TO_MEMORY);
  }
  if (status == 0 && block->line_count) {
    SHFLIPDATALOOPNATIVE(block->lines, ob_layout_two_words, block->line_count, SHFLIP_TO_STORED);
    status = static_cast<int16_t>(ob_write(ctx, block->lines, kLineSize * block->line_count));
    SHFLIPDATALOOPNATIVE(block->lines, ob_layout_two_words, block->line_count, SHFLIP_TO_MEMORY);
  }
  return status;
}

extern "C" ObPcodeBlock* ob_pcode_read(ObContext* ctx, uint16_t growth1, uint16_t growth2,
                                       StgPoolId pool) {
  ObPcodeBlock* block = obpcode_new(ctx, growth1, growth2, pool);
  bool sound = ob_read(ctx, block, kStoredHead) == 0;
  if (sound) {
    SHFLIPDATALOOPNATIVE(block, ob_layout_three_words, 1, SHFLIP_TO_MEMORY);
    block->code_length = block->stored_code_length;
    block->line_count = block->stored_line_count;
    uint32_t lines_length = kLineSize * block->line_count;
    uint32_t left = ob_entry_remaining();
    sound = block->code_length % 2 == 0 && block->code_length <= left &&
            lines_length <= left - block->code_length;
  }
  if (sound && block->code_length) {
    block->code = static_cast<uint16_t*>(KVSTG_ALLOC(ctx->storage, block->code_length, pool));
    ob_read(ctx, block->code, block->code_length);  // the length was checked above
    SHFLIPDATALOOPNATIVE(block->code, ob_layout_word, block->code_length / 2, SHFLIP_TO_MEMORY);
  }
  if (sound && block->line_count) {
    uint32_t lines_length = kLineSize * block->line_count;
    block->lines = static_cast<ObPcodeLine*>(KVSTG_ALLOC(ctx->storage, lines_length, pool));
    ob_read(ctx, block->lines, lines_length);
    SHFLIPDATALOOPNATIVE(block->lines, ob_layout_two_words, block->line_count, SHFLIP_TO_MEMORY);
    sound = obpcode_lines_sound(block);
  }
  if (!sound) {
    OB_DEL_PCODE_BLK(ctx, block);
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  return block;
}

extern "C" ObPcodeBlock* ob_get_curr_pcode_blk(ObContext* ctx) {
  return ctx->current_routine ? ctx->current_routine->pcode : nullptr;
}
