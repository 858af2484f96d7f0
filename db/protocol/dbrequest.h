// The request protocol: what a client task and the engine's request window
// exchange, written once for both sides.
//
// A client posts the registered message "DBREQUEST" to the engine's request
// window with lParam the far address of a request block in its own memory;
// the engine works on the block in place, fills the client's Sqlca and posts
// "REPLY_DBREQUEST" with the same address to the block's reply window.  Two
// special addresses carry no block: 0 wakes the engine's main task, and an
// address whose segment (high) word is 0 is a connection handle whose request
// in progress is cancelled.  Neither is answered.
//
// The request block: at least REQ_BLOCK_SIZE bytes of 16-bit little-endian
// words numbered from 0; a far pointer takes two words, offset first.  Every
// text it points to ends in NUL.  The client leaves the block, its texts, its
// Sqlca and its descriptors in place until the reply.
//
//   word   name (REQ_WORD_...)    meaning                                  kinds
//   0      REPLY_WINDOW           the window the reply is posted to; the   every
//          CLIENT_ID1             client identity's first word             (36: new
//                                                                          identity out)
//   1      CLIENT_ID2             the client identity's second word        every
//   2      HANDLE                 the connection handle                    every (1, 33:
//                                                                          the handle out)
//   3      KIND                   the request kind (RequestKind)           every
//   4-5    SQLCA                  far: the client's Sqlca, filled at the   every
//                                 reply (null: none)
//   6-7    AUTH                   far: an authentication block that        every but 1
//                                 switches the request's user (below)
//   8      MODE                   the kind's mode or flag word:
//          PROTOCOL                 the client's protocol version          1
//                                   authority mode: 2 run as the current   2, 4, 20
//                                   user and drop the statement after one
//                                   run, 1 prepare again into the given
//                                   number, other normal
//          DESCRIBE_FLAGS           REQ_DESCRIBE_OUTPUT | _INPUT           6, 49
//          DIRECTION                REQ_FETCH_ABSOLUTE, else relative      9
//          COLUMN                   the column (1 = first)                 41
//          TEMPORARY                non-zero: a temporary option           16
//                                   1 release the connection (commit 2:    23, 24
//                                   prepare to commit)
//          FORCE                    non-zero: even with clients connected  12, 45
//                                   which I/O hook                         21
//                                   the backup step, 1-6                   39
//   9-10   OFFSET                 fetch: signed row number or offset;      9, 41
//                                 column data: byte offset (32-bit)
//          HOOK_VALUE             the I/O hook's 32-bit value              21
//   9      ITEM                   the engine information item              35
//   11-12  NUMBER                 far: the client's 16-bit statement       2, 3, 5-8,
//                                 number (in; prepare: out)                20, 49, 50
//   13-14  INPUT                  far: the input Sqlda (SET OPTION: the    3-5, 8, 10,
//                                 value)                                   13, 16, 49, 50
//   15-16  OUTPUT                 far: the output Sqlda                    3-6, 9, 10, 17,
//                                                                          29, 35, 39, 41,
//                                                                          49, 50
//   17-18  OWNER                  far: the prepared statement's owner      2, 3, 5-8, 20,
//                                 (null: the effective user)               49, 50
//          USER                   far: the user id                         1, 16, 17
//          NAME                   far: the name to test                    22
//          SAVEPOINT              far: the savepoint's name                31
//          QUERY_MODE             far: a 16-bit mode word                  28
//          FILE                   far: the database file                   42, 43
//   19-20  PASSWORD               far: the password                        1
//          SWITCHES               far: the start switches                  43
//   21-22  CURSOR                 far: the cursor name                     7-11, 13, 14,
//                                                                          18, 29, 41, 49, 50
//          DATABASE               far: "name@file", "@file" or "name";     1; 43, 45
//                                 start and stop: the database's name
//          OPTION                 far: the option name                     16, 17
//   23-24  TEXT                   far: the statement text                  2, 4, 49, 50
//          AUTO_STOP              far: "YES" to stop with the last client  43
//                                 (null: "YES")
//   25-26  CONNECTION_NAME        far: the connection's name (connect:     1, 32, 33
//                                 with protocol 3 or more; disconnect:
//                                 the name or "all")
//   29-32  CONNECT_REPLY          out: 4, 0, 0, 0 (protocol 3 or more)     1
//   29-30  NEW_ID1, NEW_ID2       the new client identity                  36
//   29     BACKUP_FILE            -1 the write file, -2 the transaction    39
//                                 log, else a database file slot
//   31     OPTIONS                cursor options (DECLARE, OPEN); fetch    7-9, 49, 50
//                                 options (FETCH)
//          BACKUP_PAGE            the page number                          39
//   32     BACKUP_ENTRY           the output Sqlda's entry                 39
//   33     ISOLATION              the isolation level (with cursor         8, 49, 50
//                                 option 0x40)
//          ROWS                   rows of a block fetch (0 = 1)            9
//   33-34  BACKUP_WANTED          log pages still wanted (32-bit)          39
//
// Words not listed are the client's; the engine neither reads nor writes
// them.  An authentication block is two far pointers: the user id text
// (REQ_AUTH_USER; null: no switch) and the password text (REQ_AUTH_PASSWORD).
//
// The Sqlca and the Sqlda (with its SqlVar entries) are client memory whose
// layouts are drawn before their records below.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---- The messages and the request window ----------------------------------------

#define REQ_MESSAGE_REQUEST "DBREQUEST"      // client to request window: lParam the block
#define REQ_MESSAGE_REPLY "REPLY_DBREQUEST"  // engine to the reply window: the same lParam
#define REQ_MESSAGE_STARTED "START_DB"       // engine to its starter: wParam the start-up result

// An engine's request window is a top-level window whose class name begins
// with the REQ_ENGINE_CLASS_LENGTH characters of REQ_ENGINE_CLASS (compared
// exactly) and whose title is the engine's name (ASCII letter case
// ignored); both are read at most REQ_ENGINE_TEXT_MAX bytes long.
#define REQ_ENGINE_CLASS "ORLENZ SQL Engine"
#define REQ_ENGINE_CLASS_LENGTH 17
#define REQ_ENGINE_TEXT_MAX 50
static_assert(sizeof REQ_ENGINE_CLASS - 1 == REQ_ENGINE_CLASS_LENGTH, "the class prefix");

// ---- The request block ---------------------------------------------------------

// The least size of every request block (the engine reads no further).
#define REQ_BLOCK_SIZE 90u

// The request kinds: the complete vocabulary.  Any other kind is refused
// with 07W02.  "Main task": answered by the engine's main task at once;
// every other kind runs on a worker with its connection current.
enum RequestKind : uint16_t {
  REQ_KIND_CONNECT = 1,                  // main task: a new connection of the client
  REQ_KIND_PREPARE = 2,                  // TEXT prepared as the statement NUMBER
  REQ_KIND_EXECUTE = 3,                  // the prepared statement run with INPUT and OUTPUT
  REQ_KIND_EXECUTE_IMMEDIATE = 4,        // TEXT parsed and run once
  REQ_KIND_SELECT_INTO = 5,              // a prepared single-row query: its row into OUTPUT
  REQ_KIND_DESCRIBE = 6,                 // a prepared statement's inputs or results into OUTPUT
  REQ_KIND_DECLARE = 7,                  // CURSOR declared over the statement NUMBER
  REQ_KIND_OPEN = 8,                     // CURSOR opened with INPUT's values
  REQ_KIND_FETCH = 9,                    // a row, or a block of ROWS rows, of CURSOR into OUTPUT
  REQ_KIND_PUT = 10,                     // a row inserted through an insert cursor
  REQ_KIND_CLOSE = 11,                   // CURSOR closed
  REQ_KIND_STOP_ENGINE = 12,             // main task: the engine stops (FORCE: even with clients)
  REQ_KIND_UPDATE_CURRENT = 13,          // the positioned update of CURSOR's row
  REQ_KIND_DELETE_CURRENT = 14,          // the positioned delete of CURSOR's row
  REQ_KIND_SET_OPTION = 16,              // SET OPTION USER.OPTION = INPUT
  REQ_KIND_GET_OPTION = 17,              // the option's value into OUTPUT
  REQ_KIND_CURSOR_TEST = 18,             // whether CURSOR is open
  REQ_KIND_DROP = 20,                    // the prepared statement NUMBER dropped
  REQ_KIND_IO_HOOKS = 21,                // main task: an I/O hook called
  REQ_KIND_NAME_TEST = 22,               // main task: a warning when NAME must be quoted
  REQ_KIND_COMMIT = 23,                  // COMMIT (MODE 1: and release; 2: prepare to commit)
  REQ_KIND_ROLLBACK = 24,                // ROLLBACK (MODE 1: and release)
  REQ_KIND_POLL = 25,                    // main task: the engine's own block answering finished work
  REQ_KIND_STOP_QUERY = 28,              // main task: stop query by the mode at QUERY_MODE
  REQ_KIND_PLAN_SUMMARY = 29,            // the plan of open CURSOR as text into OUTPUT
  REQ_KIND_ROLLBACK_TO_SAVEPOINT = 31,   // ROLLBACK TO SAVEPOINT of the name at SAVEPOINT
  REQ_KIND_DISCONNECT = 32,              // main task: the connection (or CONNECTION_NAME) ended
  REQ_KIND_FIND = 33,                    // main task: the handle of the connection CONNECTION_NAME
  REQ_KIND_NO_OPERATION = 34,            // main task: nothing
  REQ_KIND_ENGINE_INFO = 35,             // main task: the engine information ITEM into OUTPUT
  REQ_KIND_READDRESS = 36,               // main task: the client's connections take NEW_ID1-2
  REQ_KIND_NO_OPERATION2 = 37,           // main task: nothing (a second kind for it)
  REQ_KIND_BACKUP = 39,                  // a step of a backup (MODE 1-6)
  REQ_KIND_RELOAD_COLLATION = 40,        // main task: the database's collation loaded again
  REQ_KIND_GET_COLUMN_DATA = 41,         // a piece of COLUMN of CURSOR's row from OFFSET
  REQ_KIND_DELETE_FILE = 42,             // a database file of the data folder deleted
  REQ_KIND_START_DATABASE = 43,          // main task: FILE started as DATABASE
  REQ_KIND_STOP_DATABASE = 45,           // main task: DATABASE stopped
  REQ_KIND_NOT_SUPPORTED = 46,           // always refused with 0AW02
  REQ_KIND_PREPARE_OPEN_DESCRIBE = 49,   // prepare (TEXT or NUMBER), open CURSOR, describe
  REQ_KIND_PREPARE_OPEN_FETCH = 50,      // prepare (TEXT or NUMBER), open CURSOR, fetch a row
};

// The word numbers of the block (see the table above).  A far pointer's
// name is its first word.
enum RequestWord : uint8_t {
  REQ_WORD_REPLY_WINDOW = 0,     // the window the reply is posted to
  REQ_WORD_CLIENT_ID1 = 0,       // the client identity: the reply window...
  REQ_WORD_CLIENT_ID2 = 1,       // ...and a second word
  REQ_WORD_HANDLE = 2,           // the connection handle
  REQ_WORD_KIND = 3,             // the request kind
  REQ_WORD_SQLCA = 4,            // far: the client's Sqlca
  REQ_WORD_AUTH = 6,             // far: an authentication block
  REQ_WORD_MODE = 8,             // the kind's mode or flag word
  REQ_WORD_PROTOCOL = 8,         // connect: the protocol version
  REQ_WORD_DESCRIBE_FLAGS = 8,   // describe: REQ_DESCRIBE_ flags
  REQ_WORD_DIRECTION = 8,        // fetch: REQ_FETCH_ direction
  REQ_WORD_COLUMN = 8,           // column data: the column
  REQ_WORD_TEMPORARY = 8,        // SET OPTION: a temporary option
  REQ_WORD_FORCE = 8,            // stop engine, stop database: even with clients
  REQ_WORD_OFFSET = 9,           // 32-bit: fetch row or offset; column data byte offset
  REQ_WORD_HOOK_VALUE = 9,       // 32-bit: the I/O hook's value
  REQ_WORD_ITEM = 9,             // engine information: the item
  REQ_WORD_NUMBER = 11,          // far: the 16-bit statement number
  REQ_WORD_INPUT = 13,           // far: the input Sqlda
  REQ_WORD_OUTPUT = 15,          // far: the output Sqlda
  REQ_WORD_OWNER = 17,           // far: the prepared statement's owner
  REQ_WORD_USER = 17,            // far: connect, options: the user id
  REQ_WORD_NAME = 17,            // far: name test: the name
  REQ_WORD_SAVEPOINT = 17,       // far: the savepoint's name
  REQ_WORD_QUERY_MODE = 17,      // far: stop query: the 16-bit mode
  REQ_WORD_FILE = 17,            // far: start database, delete file: the file
  REQ_WORD_PASSWORD = 19,        // far: connect: the password
  REQ_WORD_SWITCHES = 19,        // far: start database: the switches
  REQ_WORD_CURSOR = 21,          // far: the cursor name
  REQ_WORD_DATABASE = 21,        // far: connect, start, stop: the database
  REQ_WORD_OPTION = 21,          // far: the option name
  REQ_WORD_TEXT = 23,            // far: the statement text
  REQ_WORD_AUTO_STOP = 23,       // far: start database: the auto-stop text
  REQ_WORD_CONNECTION_NAME = 25, // far: the connection's name
  REQ_WORD_CONNECT_REPLY = 29,   // connect: REQ_CONNECT_REPLY_WORDS words out
  REQ_WORD_NEW_ID1 = 29,         // re-address: the new identity...
  REQ_WORD_NEW_ID2 = 30,         // ...its second word
  REQ_WORD_BACKUP_FILE = 29,     // backup: the file number
  REQ_WORD_OPTIONS = 31,         // declare, open: cursor options; fetch: fetch options
  REQ_WORD_BACKUP_PAGE = 31,     // backup: the page number
  REQ_WORD_BACKUP_ENTRY = 32,    // backup: the output Sqlda's entry
  REQ_WORD_ISOLATION = 33,       // open: the isolation level
  REQ_WORD_ROWS = 33,            // fetch: rows of a block fetch
  REQ_WORD_BACKUP_WANTED = 33,   // 32-bit: backup: log pages still wanted
};
static_assert(2u * REQ_WORD_BACKUP_WANTED + 4u <= REQ_BLOCK_SIZE, "every word lies inside the least block");

// The words of a connect reply (from REQ_WORD_CONNECT_REPLY).
#define REQ_CONNECT_REPLY_WORDS 4u

// The words of an authentication block (far pointers).
enum RequestAuthWord : uint8_t {
  REQ_AUTH_USER = 0,
  REQ_AUTH_PASSWORD = 2,
};
#define REQ_AUTH_SIZE 8u

// The protocol version a client of today gives at connect; from it on the
// engine reads connection names, keeps cursor options and takes temporary
// options.
#define REQ_PROTOCOL_VERSION 3u

// Describe flags (REQ_WORD_DESCRIBE_FLAGS).
#define REQ_DESCRIBE_OUTPUT 0x01
#define REQ_DESCRIBE_INPUT 0x02

// Fetch directions (REQ_WORD_DIRECTION): any other value is relative.
#define REQ_FETCH_RELATIVE 0
#define REQ_FETCH_ABSOLUTE 1

// ---- Accessors ---------------------------------------------------------------------
// Word n of a block (or of any client record of 16-bit words), and the far
// pointer in words n and n + 1.  The same on both sides of the protocol.

inline uint16_t req_word(const uint8_t* b, unsigned n) { return (uint16_t)(b[2 * n] | (b[2 * n + 1] << 8)); }
inline void req_set_word(uint8_t* b, unsigned n, uint16_t v) {
  b[2 * n] = (uint8_t)v;
  b[2 * n + 1] = (uint8_t)(v >> 8);
}
inline uint32_t req_far(const uint8_t* b, unsigned n) {
  return (uint32_t)req_word(b, n) | ((uint32_t)req_word(b, n + 1) << 16);
}
inline void req_set_far(uint8_t* b, unsigned n, uint32_t v) {
  req_set_word(b, n, (uint16_t)v);
  req_set_word(b, n + 1, (uint16_t)(v >> 16));
}
// The far address of memory of the calling task (a 32-bit pointer here).
inline uint32_t req_far_of(const void* p) { return (uint32_t)(uintptr_t)p; }

// ---- The Sqlca ---------------------------------------------------------------------
// The SQL communication area, 136 bytes of client memory.  The client
// fills the identifier and the size; the engine writes the other fields at
// the reply, and never the client's.
//
//   off  width  field      meaning
//   0    8      sqlcaid    the client's ("SQLCA   ")
//   8    4      sqlcabc    the client's (the area's size)
//   12   4      sqlcode    the status's SQLCODE, sign-extended from 16 bits
//   16   2      sqlerrml   bytes of the message arguments with their NULs, at most 70
//   18   70     sqlerrmc   the message arguments, each ending in NUL
//   88   8      sqlerrp    the client's
//   96   24     sqlerrd    six 32-bit counts (SQLCA_ERRD_...; [0] the client's)
//   120  8      sqlwarn    the client's
//   128  2      sqlext     the client's
//   130  5      sqlstate   the status as five characters
//   135  1                 NUL

enum SqlcaOffset : uint16_t {
  SQLCA_OFF_SQLCAID = 0,
  SQLCA_OFF_SQLCABC = 8,
  SQLCA_OFF_SQLCODE = 12,
  SQLCA_OFF_SQLERRML = 16,
  SQLCA_OFF_SQLERRMC = 18,
  SQLCA_OFF_SQLERRP = 88,
  SQLCA_OFF_SQLERRD = 96,
  SQLCA_OFF_SQLWARN = 120,
  SQLCA_OFF_SQLEXT = 128,
  SQLCA_OFF_SQLSTATE = 130,
  SQLCA_OFF_NUL = 135,
  SQLCA_SIZE = 136,
};

// The counts of sqlerrd, by index.
enum SqlcaCount : uint8_t {
  SQLCA_ERRD_IO = 1,        // the connection's I/O count
  SQLCA_ERRD_ROWS = 2,      // the row count (or a syntax error's character position)
  SQLCA_ERRD_ESTIMATE = 3,  // the estimate word of the last opened or explained plan
  SQLCA_ERRD_STAMP = 4,     // the current database's time stamp (unchanged when none)
  SQLCA_ERRD_URGENCY = 5,   // the checkpoint urgency (time % in bits 8-15, pages % in 0-7)
  SQLCA_ERRD_COUNT = 6,
};

#define SQLCA_ARGUMENTS_MAX 70

#pragma pack(push, 1)
typedef struct Sqlca {
  char sqlcaid[8];                   // client
  int32_t sqlcabc;                   // client
  int32_t sqlcode;
  uint16_t sqlerrml;
  char sqlerrmc[SQLCA_ARGUMENTS_MAX];
  char sqlerrp[8];                   // client
  int32_t sqlerrd[SQLCA_ERRD_COUNT];
  char sqlwarn[8];                   // client
  char sqlext[2];                    // client
  char sqlstate[5];
  char nul;
} Sqlca;
#pragma pack(pop)
static_assert(sizeof(Sqlca) == SQLCA_SIZE && offsetof(Sqlca, sqlcabc) == SQLCA_OFF_SQLCABC &&
                  offsetof(Sqlca, sqlcode) == SQLCA_OFF_SQLCODE && offsetof(Sqlca, sqlerrml) == SQLCA_OFF_SQLERRML &&
                  offsetof(Sqlca, sqlerrmc) == SQLCA_OFF_SQLERRMC && offsetof(Sqlca, sqlerrp) == SQLCA_OFF_SQLERRP &&
                  offsetof(Sqlca, sqlerrd) == SQLCA_OFF_SQLERRD && offsetof(Sqlca, sqlwarn) == SQLCA_OFF_SQLWARN &&
                  offsetof(Sqlca, sqlext) == SQLCA_OFF_SQLEXT && offsetof(Sqlca, sqlstate) == SQLCA_OFF_SQLSTATE &&
                  offsetof(Sqlca, nul) == SQLCA_OFF_NUL,
              "Sqlca layout");

// ---- The Sqlda ---------------------------------------------------------------------
// A descriptor area of host variables: a 16-byte header, then sqln entries
// of 44 bytes.
//
//   Sqlda:
//   off        width     field
//   0          12 bytes  the client's (identifier and size); never touched
//   12         2         sqln: entries allocated
//   14         2         sqld: entries in use
//   16 + 44n   44 bytes  entry n
//
//   SqlVar:
//   off  width  field
//   0    2      sqltype: the client's type code (SQLDA_CODE_...); bit 0 = the value may be NULL
//   2    2      sqllen: data length; decimal types precision + 256 x scale
//   4    4      sqldata: far pointer to the host variable's data
//   8    4      sqlind: far pointer to the 16-bit indicator, or null
//   12   2      sqlname length
//   14   30     sqlname: at most 29 characters and a NUL

enum SqldaOffset : uint16_t {
  SQLDA_OFF_CLIENT = 0,
  SQLDA_OFF_SQLN = 12,
  SQLDA_OFF_SQLD = 14,
  SQLDA_OFF_SQLVAR = 16,
  SQLDA_HEADER_SIZE = 16,
};

enum SqlVarOffset : uint16_t {
  SQLVAR_OFF_SQLTYPE = 0,
  SQLVAR_OFF_SQLLEN = 2,
  SQLVAR_OFF_SQLDATA = 4,
  SQLVAR_OFF_SQLIND = 8,
  SQLVAR_OFF_NAME_LENGTH = 12,
  SQLVAR_OFF_SQLNAME = 14,
  SQLVAR_SIZE = 44,
};

#define SQLDA_NAME_MAX 29

// The client's type codes (sqltype with bit 0 cleared), named after the
// engine types they carry.
enum SqldaTypeCode : uint16_t {
  SQLDA_CODE_NULLABLE = 1,   // the bit added: the value may be NULL
  SQLDA_CODE_DATE = 384,
  SQLDA_CODE_TIME = 388,
  SQLDA_CODE_TIMESTAMP = 390,
  SQLDA_CODE_DATETIME = 392,
  SQLDA_CODE_VARCHAR = 448,
  SQLDA_CODE_FIXCHAR = 452,
  SQLDA_CODE_LONG_VARCHAR = 456,
  SQLDA_CODE_STRING = 460,
  SQLDA_CODE_DOUBLE = 480,
  SQLDA_CODE_FLOAT = 482,
  SQLDA_CODE_DECIMAL = 484,
  SQLDA_CODE_BASE100_RECORD = 490,
  SQLDA_CODE_BASE100 = 492,
  SQLDA_CODE_INT = 496,
  SQLDA_CODE_SMALLINT = 500,
  SQLDA_CODE_BINARY = 524,
  SQLDA_CODE_LONG_BINARY = 528,
  SQLDA_CODE_VARIABLE = 600,  // the data names an SQL variable (converted as a string)
};

#pragma pack(push, 1)
typedef struct SqlVar {
  uint16_t sqltype;
  uint16_t sqllen;
  uint32_t sqldata;      // far pointer
  uint32_t sqlind;       // far pointer to a 16-bit indicator, or 0
  uint16_t name_length;
  char sqlname[SQLDA_NAME_MAX + 1];
} SqlVar;

typedef struct Sqlda {
  uint8_t client[12];    // the client's own bytes
  uint16_t sqln;
  uint16_t sqld;
  SqlVar sqlvar[1];      // sqln entries
} Sqlda;
#pragma pack(pop)
static_assert(sizeof(SqlVar) == SQLVAR_SIZE && offsetof(SqlVar, sqllen) == SQLVAR_OFF_SQLLEN &&
                  offsetof(SqlVar, sqldata) == SQLVAR_OFF_SQLDATA && offsetof(SqlVar, sqlind) == SQLVAR_OFF_SQLIND &&
                  offsetof(SqlVar, name_length) == SQLVAR_OFF_NAME_LENGTH &&
                  offsetof(SqlVar, sqlname) == SQLVAR_OFF_SQLNAME,
              "SqlVar layout");
static_assert(offsetof(Sqlda, sqln) == SQLDA_OFF_SQLN && offsetof(Sqlda, sqld) == SQLDA_OFF_SQLD &&
                  offsetof(Sqlda, sqlvar) == SQLDA_OFF_SQLVAR,
              "Sqlda layout");

// The bytes of a descriptor area of n entries, and the offset of entry n.
constexpr uint32_t sqlda_bytes(uint32_t entries) { return SQLDA_HEADER_SIZE + SQLVAR_SIZE * entries; }
constexpr uint32_t sqlda_var_offset(uint32_t n) { return SQLDA_OFF_SQLVAR + SQLVAR_SIZE * n; }
