// SQL descriptor areas and host values.
#include "engine/statements/sqlda.h"

#include <string.h>

#include "engine/query/tcursor.h"
#include "engine/values/exprnode.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/values/longval.h"

namespace {

// Maps descriptor entries in client memory to engine values and back. The accessors look up an
// entry through sqlda_entry, which turns down a number at or past sqln, and translate its type
// code through one table. The stores of values, select items, rows and constants end in
// sqlda_store_bound, which converts the value to the host type, writes the data and then finishes
// with the indicator. Results are 1 or 0 and the reason stays in the pending status, so a caller
// has to look at both.
struct CodePair {
  uint16_t client;
  uint16_t engine;
};
constexpr CodePair kCodes[] = {
    {SQLDA_CODE_DATE, TYPE_DATE},
    {SQLDA_CODE_TIME, TYPE_TIME},
    {SQLDA_CODE_TIMESTAMP, TYPE_TIMESTAMP},
    {SQLDA_CODE_DATETIME, TYPE_DATETIME},
    {SQLDA_CODE_VARCHAR, TYPE_VARCHAR},
    {SQLDA_CODE_FIXCHAR, TYPE_FIXCHAR},
    {SQLDA_CODE_LONG_VARCHAR, TYPE_LONG_VARCHAR},
    {SQLDA_CODE_STRING, TYPE_STRING},
    {SQLDA_CODE_DOUBLE, TYPE_DOUBLE},
    {SQLDA_CODE_FLOAT, TYPE_FLOAT},
    {SQLDA_CODE_DECIMAL, TYPE_DECIMAL},
    {SQLDA_CODE_BASE100_RECORD, TYPE_BASE100_RECORD},
    {SQLDA_CODE_BASE100, TYPE_BASE100},
    {SQLDA_CODE_INT, TYPE_INT},
    {SQLDA_CODE_SMALLINT, TYPE_SMALLINT},
    {SQLDA_CODE_BINARY, TYPE_BINARY},
    {SQLDA_CODE_LONG_BINARY, TYPE_LONG_BINARY},
    {SQLDA_CODE_VARIABLE, TYPE_EMPTY},
};

// The entry's host address, or null: for a null area (no status) or an entry
// at or past sqln (07002, unless an error is pending).
SqlVar* sqlda_entry(uint32_t sqlda, uint16_t n) {
  // A null area gives null without a status, while a bad entry number sets 07002. The store
  // functions test the header again to tell the two apart.
  uint8_t* header = client_memory(sqlda, SQLDA_HEADER_SIZE);
  if (!header) return nullptr;
  uint16_t sqln;
  memcpy(&sqln, header + SQLDA_OFF_SQLN, 2);
  if (n >= sqln) {
    stmt_set_status(SQLDA_STATUS_BAD_DESCRIPTOR);
    return nullptr;
  }
  return reinterpret_cast<SqlVar*>(client_memory(sqlda + sqlda_var_offset(n), sizeof(SqlVar)));
}

// The entry's 16-bit indicator in client memory, or null.
int16_t* sqlda_indicator(const SqlVar* e) {
  return reinterpret_cast<int16_t*>(client_memory(e->sqlind, 2));
}

// A warning of the host conversion: stored (over a warning, never over an
// error), with the message arguments left as they are.
void sqlda_warn(Status s) {
  if (!status_is_error(err_pending())) err_set_status_only(s);
}

// The value's full length in host form, given what the host conversion
// returned: a text longer than the 15 bits of that result counts as 32767.
uint32_t sqlda_full_length(Value* node, uint16_t returned) {
  // The conversion's result is used as it stands for shorter texts and for types that are not
  // strings. A text of 40000 bytes counts as 32767 here.
  if ((node->type->kind & TYPE_KIND_STRING) && node->d.data && str_length(node->d.data) >= 32767) return 32767;
  return returned;
}

// Writes a converted, non-NULL node into the entry's data and gives the
// indicator it earns.
int32_t sqlda_write_node(SqlVar* e, Value* node) {
  uint8_t* data = client_memory(e->sqldata, sqlda_host_bytes(e->sqltype, e->sqllen));
  uint16_t returned = val_get_host(node, data, e->sqllen, 0);
  uint32_t full = sqlda_full_length(node, returned);
  // A text of 25 bytes for an entry with sqllen 10 gives the warning and the indicator 25, which
  // tells the client how much room it needs. A value that fits gives 0.
  if (full > e->sqllen) {
    sqlda_warn(SQLDA_STATUS_TRUNCATED);
    return (int32_t)full;
  }
  return 0;
}

// Finishes a store: the indicator of a NULL (22002 without an indicator).
void sqlda_finish(SqlVar* e, int32_t indicator) {
  // Only -1 needs an indicator to be told to the client. An unrepresentable value (-2) without one
  // leaves just the warning set earlier.
  if (indicator == -1 && !e->sqlind) stmt_set_status(SQLDA_STATUS_NO_INDICATOR);
  int16_t* ind = sqlda_indicator(e);
  if (ind) *ind = (int16_t)(indicator > 32767 ? 32767 : indicator);
}

// One store through a host binding whose conversion node is kept by the
// caller between rows.
int16_t sqlda_store_bound(StatementContext* context, ExprHostBinding* binding, uint32_t sqlda, uint16_t n) {
  SqlVar* e = sqlda_entry(sqlda, n);
  // A null area means there is nowhere to store, which counts as success. With a header present
  // the entry number was past sqln, and the store fails.
  if (!e) return client_memory(sqlda, SQLDA_HEADER_SIZE) ? 0 : 1;
  // An entry without a data pointer is passed over as a success, and its indicator is left as it
  // was.
  if (!e->sqldata) return 1;
  // The indicator starts as NULL, so a missing binding or a binding without a value is stored as
  // NULL.
  int32_t indicator = -1;
  if (binding && binding->value) {
    uint16_t host_type = sqlda_host_conversion_type(e->sqltype);
    Value* node = expr_host_conversion(context, binding, host_type, e->sqllen);
    if (status_is_error(err_pending())) return 0;
    // The source value is evaluated beside its conversion node to tell two cases apart: a source
    // that is NULL gives -1, while a source with a value whose conversion came out NULL gives -2
    // and a warning.
    Value* value = val_eval(binding->value);
    if (value->state & VAL_NULL) {
      indicator = -1;
    } else if (!node || (node->state & VAL_NULL)) {
      indicator = -2;
      sqlda_warn(SQLDA_STATUS_UNREPRESENTABLE);
    } else {
      indicator = sqlda_write_node(e, node);
    }
  }
  sqlda_finish(e, indicator);
  return 1;
}

// A constant store: the constant is one of the context's constants (it goes
// with the context's values), stored as any value is.
int16_t sqlda_store_constant(StatementContext* context, uint32_t sqlda, uint16_t n, uint16_t type,
                             const void* host) {
  // The entry is tested before the constant is made, so a null area, a bad entry number or an
  // entry without data adds no constant to the context.
  SqlVar* e = sqlda_entry(sqlda, n);
  if (!e) return client_memory(sqlda, SQLDA_HEADER_SIZE) ? 0 : 1;
  if (!e->sqldata) return 1;
  ExprHostBinding binding = {expr_constant(context, host, 0, type), nullptr, 0};
  return sqlda_store_bound(context, &binding, sqlda, n);
}

}  // namespace

extern "C" {

// ---- Type codes ----------------------------------------------------------------------

uint16_t sqlda_engine_type(uint16_t client_code) {
  // Bit 0 is the nullable flag, so both forms of a code find the same table row.
  uint16_t c = (uint16_t)(client_code & ~SQLDA_CODE_NULLABLE);
  for (const CodePair& p : kCodes)
    if (p.client == c) return p.engine;
  return TYPE_SMALLINT;
}

uint16_t sqlda_client_type(uint16_t engine_type) {
  // TYPE_NULL has no row in the table and is described as a smallint. Without this test it would
  // get 0, the answer for a type without a code.
  if (engine_type == TYPE_NULL || engine_type == TYPE_SMALLINT) return SQLDA_CODE_SMALLINT;
  for (const CodePair& p : kCodes)
    if (p.engine == engine_type) return p.client;
  return 0;
}

uint16_t sqlda_host_conversion_type(uint16_t client_code) {
  uint16_t t = sqlda_engine_type(client_code);
  // Engine types from 1 to 17 are converted as themselves. Any other type is converted as a
  // string.
  return t >= 1 && t <= 17 ? t : (uint16_t)TYPE_STRING;
}

uint32_t sqlda_host_bytes(uint16_t client_code, uint16_t length) {
  switch (sqlda_engine_type(client_code)) {
    case TYPE_SMALLINT: return 2;
    case TYPE_INT:
    case TYPE_FLOAT: return 4;
    case TYPE_DOUBLE: return 8;
    // For the decimal types the length packs precision and scale, and only the low byte, the
    // precision, counts here. Precision 7 with scale 2 is 519: the low byte is 7, so a DECIMAL
    // takes 7 / 2 + 1 = 4 bytes and a BASE100 7 / 2 + 3 = 6.
    case TYPE_DECIMAL: return (length & 0xFFu) / 2u + 1u;
    case TYPE_BASE100: return (length & 0xFFu) / 2u + 3u;
    case TYPE_TIMESTAMP: return 14;
    default: return length;
  }
}

// ---- Accessors ---------------------------------------------------------------------------

uint16_t sqlda_get_count(uint32_t sqlda, uint16_t* allocated) {
  uint8_t* header = client_memory(sqlda, SQLDA_HEADER_SIZE);
  uint16_t sqln = 0, sqld = 0;
  if (header) {
    memcpy(&sqln, header + SQLDA_OFF_SQLN, 2);
    memcpy(&sqld, header + SQLDA_OFF_SQLD, 2);
  }
  if (allocated) *allocated = sqln;
  return sqld;
}

int16_t sqlda_set_count(uint32_t sqlda, uint16_t n) {
  // A null area also returns 0 but sets no status, so a 0 from here does not prove that an error
  // is pending.
  uint8_t* header = client_memory(sqlda, SQLDA_HEADER_SIZE);
  if (!header) return 0;
  uint16_t sqln;
  memcpy(&sqln, header + SQLDA_OFF_SQLN, 2);
  if (n > sqln) {
    stmt_set_status(SQLDA_STATUS_BAD_DESCRIPTOR);
    return 0;
  }
  memcpy(header + SQLDA_OFF_SQLD, &n, 2);
  return 1;
}

void sqlda_set_described_count(uint32_t sqlda, uint16_t n) {
  uint8_t* header = client_memory(sqlda, SQLDA_HEADER_SIZE);
  if (header) memcpy(header + SQLDA_OFF_SQLD, &n, 2);
}

uint8_t* sqlda_get_var(uint32_t sqlda, uint16_t n, uint16_t* length, int32_t* indicator) {
  // Both outputs are cleared first, so a caller that gets null back for a bad entry still reads
  // defined values.
  if (length) *length = 0;
  if (indicator) *indicator = 0;
  SqlVar* e = sqlda_entry(sqlda, n);
  if (!e) return nullptr;
  if (length) *length = e->sqllen;
  int16_t* ind = sqlda_indicator(e);
  if (indicator && ind) *indicator = *ind;
  return client_memory(e->sqldata, sqlda_host_bytes(e->sqltype, e->sqllen));
}

int16_t sqlda_var_info(uint32_t sqlda, uint16_t n, uint16_t* engine_type, int16_t* nullable,
                       int16_t* has_indicator) {
  SqlVar* e = sqlda_entry(sqlda, n);
  // On failure the output parameters are left untouched.
  if (!e) return 0;
  if (engine_type) *engine_type = sqlda_engine_type(e->sqltype);
  if (nullable) *nullable = (int16_t)(e->sqltype & SQLDA_CODE_NULLABLE);
  if (has_indicator) *has_indicator = e->sqlind ? 1 : 0;
  return 1;
}

int16_t sqlda_var_supplied(uint32_t sqlda, uint16_t n) {
  SqlVar* e = sqlda_entry(sqlda, n);
  if (!e) return 0;
  // A null data pointer still supplies a value when the indicator is negative: that is how the
  // client passes NULL. With no data and an indicator of 0, or no indicator, the entry counts as
  // not supplied.
  if (e->sqldata) return 1;
  int16_t* ind = sqlda_indicator(e);
  return ind && *ind < 0 ? 1 : 0;
}

void sqlda_set_indicator(uint32_t sqlda, uint16_t n, int32_t value) {
  SqlVar* e = sqlda_entry(sqlda, n);
  if (!e) return;
  int16_t* ind = sqlda_indicator(e);
  if (ind) *ind = (int16_t)(value > 32767 ? 32767 : value);
}

int16_t sqlda_describe_var(uint32_t sqlda, uint16_t n, uint16_t engine_type, int16_t nullable, int32_t length,
                           uint16_t scale, const char* name, uint16_t name_length, int16_t indicator) {
  SqlVar* e = sqlda_entry(sqlda, n);
  if (!e) return 0;
  // Precision and scale share sqllen: precision 7 and scale 2 give 7 + 256 * 2 = 519, the form
  // sqlda_host_bytes takes apart. For the other types a negative length is described as 32767.
  if (engine_type == TYPE_DECIMAL || engine_type == TYPE_BASE100 || engine_type == TYPE_BASE100_RECORD)
    e->sqllen = (uint16_t)(length + 256 * scale);
  else
    e->sqllen = (uint16_t)(length < 0 ? 32767 : length);
  e->name_length = name_length;
  e->sqltype = (uint16_t)(sqlda_client_type(engine_type) | (nullable ? (uint16_t)SQLDA_CODE_NULLABLE : 0u));
  int16_t* ind = sqlda_indicator(e);
  if (ind) *ind = indicator;
  // A null name leaves the old sqlname in place. A longer name is cut at SQLDA_NAME_MAX, while
  // name_length keeps the number the caller passed.
  if (name) {
    size_t k = strnlen(name, SQLDA_NAME_MAX);
    memcpy(e->sqlname, name, k);
    e->sqlname[k] = 0;
  }
  return 1;
}

// ---- Storing values ------------------------------------------------------------------------

int16_t sqlda_store_value(StatementContext* context, Value* value, uint32_t sqlda, uint16_t n) {
  ExprHostBinding binding = {value, nullptr, 0};
  return sqlda_store_bound(context, &binding, sqlda, n);
}

int16_t sqlda_store_entry(StatementContext* context, SelectEntry* entry, uint32_t sqlda, uint16_t n) {
  // The binding is a local copy seeded with the item's conversion node. The node has to be written
  // back after the store, also after a failed one, for the next row to find it.
  ExprHostBinding binding = {entry->value, entry->cached, entry->cached ? entry->cached->size : (uint16_t)0};
  int16_t ok = sqlda_store_bound(context, &binding, sqlda, n);
  entry->cached = binding.node;
  return ok;
}

int16_t sqlda_store_row(StatementContext* context, uint32_t sqlda, uint16_t first, uint16_t end) {
  uint16_t sqln = 0;
  sqlda_get_count(sqlda, &sqln);
  // The whole range is checked before the first store, so a row that is too wide leaves the
  // entries unwritten. A null area skips this test, and its stores then count as successes.
  if (client_memory(sqlda, SQLDA_HEADER_SIZE) && end > sqln) {
    // Never a store past the allocated entries.
    stmt_set_status(SQLDA_STATUS_BAD_DESCRIPTOR);
    return 0;
  }
  QueryBlock* block = context ? context->main_block : nullptr;
  SelectEntry* entry = block ? block->select_list : nullptr;
  for (uint16_t i = first; i < end; i++) {
    int16_t ok;
    if (entry) {
      ok = sqlda_store_entry(context, entry, sqlda, i);
      entry = entry->next;
    } else {
      // Entries beyond the select list become NULL. With first 0, end 3 and two items, entries 0
      // and 1 get values and entry 2 gets the indicator -1.
      ok = sqlda_store_bound(context, nullptr, sqlda, i);
    }
    if (!ok) return 0;
  }
  // Items left over are noticed only after the loop, so the entries up to end have been filled by
  // the time 07002 is set.
  if (entry) {
    stmt_set_status(SQLDA_STATUS_BAD_DESCRIPTOR);
    return 0;
  }
  return 1;
}

int16_t sqlda_store_smallint(StatementContext* context, uint32_t sqlda, uint16_t n, int16_t value) {
  return sqlda_store_constant(context, sqlda, n, TYPE_SMALLINT, &value);
}
int16_t sqlda_store_int(StatementContext* context, uint32_t sqlda, uint16_t n, int32_t value) {
  return sqlda_store_constant(context, sqlda, n, TYPE_INT, &value);
}
int16_t sqlda_store_string(StatementContext* context, uint32_t sqlda, uint16_t n, const char* text) {
  return sqlda_store_constant(context, sqlda, n, TYPE_STRING, text ? text : "");
}

}  // extern "C"
