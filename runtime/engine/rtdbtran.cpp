// The engine's transactions (see rt/rtdb.h): least forms until embedded SQL
// is built.
#include "rt/rtdb.h"

extern "C" {

RtdbTransaction* RTDB_TRANSACTION_RESOLVE(RtEngineContext*, ObInstId, uint16_t) { return nullptr; }

int16_t RTDB_RESET_AUTOCOMMIT(RtEngineContext*, RtdbTransaction* entry, int16_t) { return entry ? 1 : 0; }

void* rtdb_session_block(RtdbTransaction*) { return nullptr; }

}  // extern "C"
