// rtdb: the engine's transactions, as the window runtime reaches them.  A
// transaction object that is connected has an entry of the engine
// (RtdbTransaction) with the database interface's session block.
//
// Until embedded SQL is built these are their least forms: no transaction
// object has an entry (RTDB_TRANSACTION_RESOLVE answers null), so nothing
// is reset.
#pragma once
#include <stdint.h>

#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RtdbTransaction RtdbTransaction;

// The entry of a transaction object; null when it is not connected (then,
// with `report`, the object's status fields tell so).
RtdbTransaction* RTDB_TRANSACTION_RESOLVE(RtEngineContext* engine, ObInstId transaction, uint16_t report);
// The session's autocommit mode from the new value; 1 done, 0 not.
int16_t RTDB_RESET_AUTOCOMMIT(RtEngineContext* engine, RtdbTransaction* entry, int16_t value);
// The database interface's session block of an entry, null when none.
void* rtdb_session_block(RtdbTransaction* entry);

#ifdef __cplusplus
}
#endif
