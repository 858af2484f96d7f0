// Database format upgrade: a database opened at an older format version is
// used as it stands until a statement first needs a newer format (stored
// defaults and checks, UNIQUE constraints, the timestamp and time types:
// version 7; referential actions: version 10).
//
// A statement that passed its authority check (RESOURCE or DBA) asks for a
// version: the request is kept on its connection (format_request), and a
// database below version 7 gets its date/time domains (13 "timestamp", 14
// "time" in system table 8) with the statement's other work.  The end of the
// statement carries it out: after the statement's commit succeeded, the
// header's version word (offset 24, bits 0-14; bit 15 kept) is written and
// made durable by a checkpoint before the statement reports success; a
// rollback drops the request, so the header never names a format whose rows
// are missing.  The two words at 154 and 156 (the database's option flags
// from version 7 on) are cleared only when the version is raised from 6 or
// below, where they held nothing.  The version only grows.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Asks for the version on the current connection: 1 when the database has
// it or it is now asked for, 0 when the effective user has neither RESOURCE
// nor DBA authority (nothing asked).
int16_t upgrade_database_format(uint16_t target);
int16_t upgrade_to_version_7(void);
// Version 10, unless the database already has triggers.
int16_t upgrade_ensure_format_10(void);
// Writes the version into the header page (and page 0 of the database file
// when the header is kept in the write file).
void upgrade_write_version(uint16_t version);
// The end of a DDL statement: committed, the connection's request is
// written and checkpointed; otherwise it is dropped.
void upgrade_statement_end(int16_t committed);

#ifdef __cplusplus
}
#endif
