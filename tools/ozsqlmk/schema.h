// The builder's schema: the statements of a schema text run into a new
// database as its DBA (user 0 in a database without users).
//
// Statements are separated by semicolons (outside quotes and comments; --
// and /* */ comments are skipped).  Three kinds are accepted:
//   CREATE [GLOBAL TEMPORARY] TABLE [owner.]name (elements) [ON COMMIT ...]
//     the table elements of DECLARE LOCAL TEMPORARY TABLE, parsed by the
//     engine's own grammar; a permanent table, or with GLOBAL TEMPORARY a
//     temporary table kept in the catalog (each connection gets its own
//     rows; ON COMMIT DELETE ROWS is its default);
//   CREATE [UNIQUE] INDEX name ON [owner.]table (column [ASC|DESC], ...)
//     the key columns in the order written;
//   CREATE VIEW name [(columns)] AS query [WITH CHECK OPTION]
//     parsed by the grammar and stored as the view's definition; its query
//     is compiled and each select item becomes a column row of the view.
// Each runs as one DDL statement (committed on success).  The first failure
// ends the run with a message naming the statement's number, its first line
// and the status (SQLSTATE, SQLCODE and the status's texts).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace ozsqlmk {

struct SchemaStatement {
  std::string text;
  uint32_t line;  // the line its first character stands on (from 1)
};

// The statements of a schema text; an unterminated quote or comment is an
// error (false, the message in *error).
bool split_schema(const std::string& text, std::vector<SchemaStatement>* out, std::string* error);

// Runs the statements on the current database (started, catalog loaded, a
// row-lock table made) through a client connection of the DBA (empty: user
// 0); false with the message in *error at the first failure.
bool run_schema(const std::vector<SchemaStatement>& statements, const std::string& dba, std::string* error);

// After the engine stopped inside run_schema: its client connection freed.
void schema_abandon();

}  // namespace ozsqlmk
