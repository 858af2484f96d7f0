// A request block as the engine reaches it: the block's words, kinds and
// accessors are the request protocol's (protocol/dbrequest.h); what the
// engine adds is the way into client memory.
#pragma once
#include <stdint.h>

#include "protocol/dbrequest.h"

// The block's host bytes (null for a null address): REQ_BLOCK_SIZE bytes of
// client memory, reached through client_memory.
uint8_t* req_block_bytes(uint32_t address);
