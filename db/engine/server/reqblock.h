// A request block's words: 16-bit little-endian words of client memory,
// numbered from 0; a far pointer takes two words, offset first.  A block is
// at least 90 bytes and is reached only through client_memory.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The least size of every request block.
#define REQ_BLOCK_SIZE 90u

#ifdef __cplusplus
}

// The block's host bytes (null for a null address).
uint8_t* req_block_bytes(uint32_t address);

inline uint16_t req_word(const uint8_t* b, int n) { return (uint16_t)(b[2 * n] | (b[2 * n + 1] << 8)); }
inline void req_set_word(uint8_t* b, int n, uint16_t v) {
  b[2 * n] = (uint8_t)v;
  b[2 * n + 1] = (uint8_t)(v >> 8);
}
inline uint32_t req_far(const uint8_t* b, int n) {
  return (uint32_t)req_word(b, n) | ((uint32_t)req_word(b, n + 1) << 16);
}
inline void req_set_far(uint8_t* b, int n, uint32_t v) {
  req_set_word(b, n, (uint16_t)v);
  req_set_word(b, n + 1, (uint16_t)(v >> 16));
}
#endif
