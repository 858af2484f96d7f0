// Status, SQLCODE and the SQLCA: the reply step that writes the client's SQL
// communication area from the current connection, the status-to-SQLCODE
// table, and the statement layer's small status routines (beside the ones
// of base/status.h that keep a statement's first error).
//
// The Sqlca's layout is the request protocol's (protocol/dbrequest.h).  At
// the reply the engine writes sqlcode (the status through the table),
// sqlerrml and sqlerrmc (the message arguments), the counts of sqlerrd
// (SQLCA_ERRD_IO to SQLCA_ERRD_URGENCY) and sqlstate, and no other byte.
//
// The status table: {number, class, SQLCODE} rows searched from the first;
// a status not in it gives -300, status 0 gives 0.  It lives in read-only
// data.  Besides the table of the request protocol it has rows for the
// engine's own statuses: 40W07 (-308) "the row-lock table has no room for
// another lock", 40W08 (-309) "a table page went away while a scan stood on
// it", 54W01 (-408) "no statement number is free", 54W02 (-409) "a search
// condition needs more than 65536 condition items", 08W50 (-311) "a request
// whose reply window is not a window of the task that posted it".
//
// Client memory is reached only through client_memory, which takes a far
// address and a length and refuses a null address.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/status.h"
#include "protocol/dbrequest.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Connection;
struct TableDef;

#define SQLCA_STATUS_PERMISSION SQLSTATE5('4', '2', '5', '0', '1')
#define SQLCA_STATUS_EXPRESSION SQLSTATE5('4', '2', 'W', '0', '8')
#define SQLCA_STATUS_DATABASE_FATAL SQLSTATE5('4', '0', 'W', '0', '1')

typedef struct StatusCode {
  uint16_t number;
  uint16_t cls;
  int16_t sqlcode;
} StatusCode;
// The table and its length.
extern const StatusCode* const sqlca_status_table;
extern const uint16_t sqlca_status_count;

// The one accessor of client memory: the host address of `length` bytes at
// the far address, or null for a null address (or a length past the end of
// the address space).
uint8_t* client_memory(uint32_t address, uint32_t length);

// The reply step: nothing for a null address.
void sqlca_fill_reply(uint32_t sqlca_address, struct Connection* conn);
int16_t sqlcode_from_status(Status status);
// 1 when the status is a valid SQLSTATE (five digits or capital letters).
int16_t status_is_valid_sqlstate(Status status);
int16_t sqlca_error_pending(void);
Status stmt_get_status(void);
// Unless an error is pending, 42501 with the one argument "verb object"
// (such as "insert into" and the table's name).
void stmt_set_permission_error(const char* verb, const char* object);
// The status with the blocking connection's user name (the reference kept
// by the lock wait, released here; empty when none) and the table's name.
void stmt_status_with_user(Status s, const struct TableDef* table);
// With an error pending the statement context's heap is freed: 1; else 0.
int16_t stmt_drop_context_on_error(void* context);
// Unless an error is pending, 42W08 with the expression's SQL text.
void stmt_set_expression_error(void* expression);
// The current database's fatal-error handler: 40W01 with the fatal message
// text, then the unwind with code -1.
void stmt_database_fatal(int16_t code);
const char* sqlca_error_text(void);
void sqlca_set_row_count(uint32_t count);
void sqlca_set_estimate(uint32_t value);
void sqlca_add_io(uint32_t count);
// Reads two far pointers from a client block: 1, or 0 for a null block.
int16_t sqlca_get_pointer_pair(uint32_t block, uint32_t* first, uint32_t* second);

#ifdef __cplusplus
}
#endif
