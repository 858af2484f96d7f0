// Statement requests: the worker-side handlers of the request kinds that work
// on statements.  Each takes the request block's far address; the request's
// connection is current and its status tells the result.
//
// Request block words used (protocol/dbrequest.h, REQ_WORD_...):
//   KIND      the request kind
//   MODE      prepare, execute immediate and drop: the authority mode (2
//             run as the current user and drop the statement after one
//             execute, 1 prepare again into the given number, other
//             normal); DESCRIBE_FLAGS: describe; TEMPORARY: SET OPTION
//   ITEM      engine information: the item
//   NUMBER    the client's 16-bit statement number (in; out for prepare)
//   INPUT     input descriptor; OUTPUT output descriptor
//   OWNER     owner of the prepared statement (null: the effective user);
//             USER: of SET OPTION and of the option query; FILE: delete file
//   OPTION    option name; TEXT statement text
// Every block, descriptor and text is client memory, reached through
// client_memory; a text is read up to its NUL and never past
// REQ_TEXT_MAX bytes (a longer one is a syntax error at that offset).
//
// Statuses: 42W07 (-155) execute of number 0; 26501 (-132) no prepared
// statement of that owner and number; 07003 (-171) the single-row query
// request on a statement that is no query; 21000 (-185) the single-row
// query request on a query with a second row; 42W04 (-131) syntax error
// (row count = character offset); 0AW02 (-275) the not-supported kind;
// 08003 (-101) delete file without connections; 42501 (-121) delete file,
// or engine information item 3, without DBA authority; 08W10 (-83) delete
// file of a file that does not exist; WB004 (-243) delete file of a file
// outside the data folder, of any running database, or that cannot be
// deleted.
#pragma once
#include <stdint.h>
#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PreparedStatement;
struct StatementRecord;

#define REQ_TEXT_MAX 1048576u
#define REQ_NAME_SIZE 129
#define REQ_STATUS_NUMBER_ZERO SQLSTATE5('4', '2', 'W', '0', '7')   // -155
#define REQ_STATUS_NO_STATEMENT SQLSTATE5('2', '6', '5', '0', '1')  // -132
#define REQ_STATUS_NOT_QUERY SQLSTATE5('0', '7', '0', '0', '3')     // -171
#define REQ_STATUS_SECOND_ROW SQLSTATE5('2', '1', '0', '0', '0')    // -185
#define REQ_STATUS_SYNTAX SQLSTATE5('4', '2', 'W', '0', '4')        // -131
#define REQ_STATUS_NOT_SUPPORTED SQLSTATE5('0', 'A', 'W', '0', '2') // -275
#define REQ_STATUS_NO_CONNECTIONS STATUS(3, 0x0020)                 // 08003
#define REQ_STATUS_NO_FILE STATUS(0x7040, 0x0022)                   // 08W10
#define REQ_STATUS_CANNOT_DELETE SQLSTATE5('W', 'B', '0', '0', '4') // -243
#define REQ_ENGINE_VERSION "4.0c"

void req_prepare(uint32_t block);              // REQ_KIND_PREPARE
void req_execute(uint32_t block);              // REQ_KIND_EXECUTE
void req_execute_immediate(uint32_t block);    // REQ_KIND_EXECUTE_IMMEDIATE
void req_execute_select_into(uint32_t block);  // REQ_KIND_SELECT_INTO
void req_describe(uint32_t block);             // REQ_KIND_DESCRIBE
void req_set_option(uint32_t block);           // REQ_KIND_SET_OPTION
void req_get_option(uint32_t block);           // REQ_KIND_GET_OPTION
void req_drop_statement(uint32_t block);       // REQ_KIND_DROP
void req_delete_file(uint32_t block);          // REQ_KIND_DELETE_FILE
void req_error_not_supported(uint32_t block);  // REQ_KIND_NOT_SUPPORTED
// Engine information (REQ_KIND_ENGINE_INFO, run by the main task): the
// item into the output descriptor's first entry.  Item 0 the state word (9
// for the system connection, else 25; 0x80 added and written straight into
// the entry's data when no database runs), 1 the version text, 2 the
// engine's name, 3 the current database's file name (DBA only); above 3:
// 02000 (100).
void stmt_get_engine_info(uint32_t output_sqlda, uint16_t item);

// ---- Shared steps ----------------------------------------------------------------
// A short client text (a name) of at most size - 1 characters into the
// buffer (a null address gives ""): 0 with 42W04 when it is longer or
// cannot be read.
int16_t req_read_name(uint32_t address, char* buffer, uint16_t size);
// The owner name of the block (REQ_WORD_OWNER) into the buffer (REQ_NAME_SIZE bytes):
// *owner the buffer, or null for a null address; 0 after a status.
int16_t req_read_owner(const uint8_t* block, char* buffer, const char** owner);
// The client's 16-bit statement number at a far address (0 for none), and
// the number written back.
uint16_t req_read_number(uint32_t address);
void req_write_number(uint32_t address, uint16_t number);
// The effective user of the request: the current user for mode 2, else the
// login user.
void req_set_effective_user(uint16_t mode);
// A client text read with bounds into a host buffer (free), or null with
// 42W04 at the offset where reading stopped; a null address gives "".
char* req_read_text(uint32_t address);
// Prepares the text as statement `number` (mode 1: the existing statement
// of that owner and number is reused) under the owner (null: the effective
// user's name): the statement, or null after a parse error (nothing made; a
// reused statement keeps its number without a parse).
struct PreparedStatement* req_prepare_text(uint16_t number, uint16_t mode, const char* text, const char* owner);
// The statement of the block's number and owner:
// 42W07 for number 0, 26501 when there is none.
struct PreparedStatement* req_find_statement(const uint8_t* block);
// Runs a parse tree through the statement executor without descriptors.
void req_execute_tree(struct StatementRecord* root);
// DESCRIBE of a prepared statement into the descriptor: inputs then results
// by the flags; a query is compiled once and the compiled context kept for
// the first OPEN.  The used count is the number of entries the statement
// needs, also when it is above the allocated count (then only the allocated
// entries are written, and the client grows its area and describes again).
void req_describe_statement(struct PreparedStatement* entry, uint32_t sqlda, uint16_t flags);
// The same with the results described from a context already compiled
// (an open cursor's); null: as req_describe_statement.
struct StatementContext;
void req_describe_compiled(struct PreparedStatement* entry, uint32_t sqlda, uint16_t flags,
                           struct StatementContext* compiled);
// Ends a statement run outside the executor: no catalog-update stretch and
// no DDL transaction outlives it.
void req_statement_end(void);

#ifdef __cplusplus
}
#endif
