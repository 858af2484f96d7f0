// SQL descriptor areas and host values: the mapping between the client's
// type codes and the engine's, the accessors that read and fill entries,
// and the storing of an engine value into a host variable with its
// indicator (NULL, a value the conversion could not represent, truncation).  The binder reads input
// variables through the same accessors; fetch and describe fill output areas
// through them.
//
// Every Sqlda byte is reached through client_memory (sqlca.h); the engine
// keeps no pointer into it beyond the request.  An entry number at or past
// sqln, a count above sqln or a row that needs more entries than the area
// has gives 07002 (SQLCODE -182) and nothing is written outside the
// allocated entries.
//
// The layouts of the Sqlda and its SqlVar entries and the client's type
// codes are the request protocol's (protocol/dbrequest.h).
//
// Client codes and engine types: each SQLDA_CODE_ carries the engine type
// of its name (SQLDA_CODE_VARIABLE carries TYPE_EMPTY and is converted as
// a string).  Every other client code reads as smallint.  Engine types
// TYPE_NULL and TYPE_SMALLINT give SQLDA_CODE_SMALLINT, the other types of
// the table their codes, any other type 0.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/catalog/sqlca.h"
#include "engine/base/status.h"
#include "protocol/dbrequest.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StatementContext;
struct SelectEntry;
struct Value;

#define SQLDA_STATUS_BAD_DESCRIPTOR SQLSTATE5('0', '7', '0', '0', '2')  // -182
#define SQLDA_STATUS_NO_INDICATOR SQLSTATE5('2', '2', '0', '0', '2')    // -181
#define SQLDA_STATUS_TRUNCATED SQLSTATE5('0', '1', '0', '0', '4')       // 101, a warning
#define SQLDA_STATUS_UNREPRESENTABLE SQLSTATE5('0', '1', 'W', '0', '3') // 103, a warning

// ---- Type codes --------------------------------------------------------------
// The engine type of a client code (bit 0 ignored).
uint16_t sqlda_engine_type(uint16_t client_code);
// The client code of an engine type (0 for a type without one).
uint16_t sqlda_client_type(uint16_t engine_type);
// The engine type a value is converted into for an entry of that client code.
uint16_t sqlda_host_conversion_type(uint16_t client_code);
// The bytes a host variable of that client code and sqllen occupies.
uint32_t sqlda_host_bytes(uint16_t client_code, uint16_t length);

// ---- Accessors (sqlda is the client's far address) -----------------------------
// sqld; sqln through `allocated` when it is not null.  A null area: 0.
uint16_t sqlda_get_count(uint32_t sqlda, uint16_t* allocated);
// sqld = n: 1, or 0 with 07002 when n is above sqln (nothing written).
int16_t sqlda_set_count(uint32_t sqlda, uint16_t n);
// DESCRIBE's count: sqld = n, also above sqln, where only the allocated
// entries were written; a client whose area is smaller grows it and
// describes again.  Nothing for a null area.
void sqlda_set_described_count(uint32_t sqlda, uint16_t n);
// The host address of entry n's data (null when none, or 07002 for an entry
// past sqln); its sqllen and its sign-extended indicator (0 without one)
// through the out parameters when they are not null.
uint8_t* sqlda_get_var(uint32_t sqlda, uint16_t n, uint16_t* length, int32_t* indicator);
// The entry's engine type, nullable flag and whether it has an indicator:
// 1, or 0 with 07002 for an entry past sqln.
int16_t sqlda_var_info(uint32_t sqlda, uint16_t n, uint16_t* engine_type, int16_t* nullable, int16_t* has_indicator);
// 1 when the entry supplies a value: a data pointer, or an indicator that
// exists and is negative.
int16_t sqlda_var_supplied(uint32_t sqlda, uint16_t n);
// Stores the value (at most 32767) in the entry's indicator, when it has one.
void sqlda_set_indicator(uint32_t sqlda, uint16_t n, int32_t value);
// Fills entry n for DESCRIBE (see the layout); 0 with 07002 for an entry
// past sqln, else 1.
int16_t sqlda_describe_var(uint32_t sqlda, uint16_t n, uint16_t engine_type, int16_t nullable, int32_t length,
                           uint16_t scale, const char* name, uint16_t name_length, int16_t indicator);

// ---- Storing values ------------------------------------------------------------------
// Stores one engine value (null: no value) into entry n: 1, or 0 after a
// conversion error (or 07002 for an entry past sqln).  A NULL gives
// indicator -1 (22002 without an indicator); a value the conversion could
// not represent -2 and the warning 01W03; a value longer than the entry its
// full host length (at most 32767) and the warning 01004.
int16_t sqlda_store_value(struct StatementContext* context, struct Value* value, uint32_t sqlda, uint16_t n);
// Stores one select item's value into entry n (its conversion node kept in
// the entry between rows).
int16_t sqlda_store_entry(struct StatementContext* context, struct SelectEntry* entry, uint32_t sqlda, uint16_t n);
// Stores the select-list values of the context's current row into entries
// first..end-1 (no value once the list is exhausted): 1, or 0 when a store
// fails, when end passes sqln, or (07002) when the list has more items.
int16_t sqlda_store_row(struct StatementContext* context, uint32_t sqlda, uint16_t first, uint16_t end);
// Constant stores of the information request and the option query.
int16_t sqlda_store_smallint(struct StatementContext* context, uint32_t sqlda, uint16_t n, int16_t value);
int16_t sqlda_store_int(struct StatementContext* context, uint32_t sqlda, uint16_t n, int32_t value);
int16_t sqlda_store_string(struct StatementContext* context, uint32_t sqlda, uint16_t n, const char* text);

#ifdef __cplusplus
}
#endif
