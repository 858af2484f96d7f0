// The database builder: writes a new database file whose system tables the
// engine loads, through the engine's own writers (the storage header and
// page writers, the bootstrap description of tables 1-7 and the catalog's
// row insert; rows of tables 8-18 through the row and index writers over
// the definitions just loaded from the new catalog).
//
// What a new database holds:
//   table 1   rows for tables 1-18 (1-14 without procedure tables): creator
//             0, type "BASE"; tables 1 and 2 on pages 1 and 2
//   table 2   the columns of every system table (111; 92 without procedure
//             tables): 16-bit ids smallint, counts and pages int, names
//             string(128), flags string(1), texts long varchar.  For tables
//             1-7 the fixed columns fill the bootstrap structure byte for byte
//   tables 3,4 the indexes of the system tables and their columns: unique by
//             table creator and name (table 1), by table and index name
//             (3), by foreign table and role name (5), users by name (9), and
//             the keys catalog lookups use (ids, numbers)
//   table 8   domain rows 1-20 (13 "timestamp" and 14 "time" only from
//             format version 7)
//   table 9   with a DBA name: user 0 "SYS" (owner of the system tables, no
//             password: it cannot log in), user 2 "PUBLIC" (the group every
//             user joins), the DBA (DBA, CONNECT, RESOURCE, member of 2)
//             with its password stored as a salted hash; without one, no
//             users at all (a user-less database)
//   table 12  PUBLIC's rows (user 2) for the 17 options with their defaults
//   table 13  the DBA's membership in 2
//   table 14  from format version 8: the collation record (number 1, 1024
//             bytes: format 8 the built-in order table in bytes 0-255; format
//             9 and later the order table that respects case, then the one
//             that folds it; the rest 0) and the collation number in the
//             header's database parameter
//   table 7   no dbspace rows
// With a schema (ozsqlmk NEW.db SCHEMA.sql, see schema.h) its tables (with
// their keys and foreign keys), indexes and views follow, created as the
// DBA (user 0 without users); a failing statement fails the whole write.  A
// default, a check or a UNIQUE constraint raises a database of format 6 to
// 7, a referential action to 10.
// The database flag that says stored passwords are hashed: the option row
// of user 0 named "Password_hash" in table 12 (user 0 never logs in, so no
// SET OPTION of a client reaches it); see the catalog's users module.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "engine/catalog/syslayout.h"
#include "schema.h"

namespace ozsqlmk {

struct Options {
  uint8_t page_exponent = 11;   // 9..12 (512..4096 bytes)
  uint16_t version = 10;        // 6..10
  bool respect_case = false;    // case-respecting collation
  bool procedures = true;       // tables 15-18
  std::string dba;              // empty: no users
  std::string password;         // the DBA's password
  std::vector<SchemaStatement> schema;  // run into the new database as its DBA
};

// Table names of the system tables (index = table number).
inline constexpr const char* const (&kTableNames)[19] = cat_system_table_names;

// Writes the database at the host path (absolute or relative), which must
// not exist, under a temporary name renamed at the end; the engine's cache
// must be up and no database current.  0 on success, else an exit code
// with the message in *error (nothing left behind).
int write_database(const std::string& path, const Options& options, std::string* error);

// The program: options, engine set-up, write, exit code (0 done, 1 bad
// arguments or a schema that cannot be read or split, 2 the file exists,
// 3 the write failed, a schema statement's failure included).
int run(int argc, char** argv);

}  // namespace ozsqlmk
