// Connect and disconnect: the requests that create, find, re-address and
// end client connections, and the per-request switch of the current user.
//
// A request block is client memory (reached only through client_memory);
// its words are the request protocol's (protocol/dbrequest.h).  Words used
// here (REQ_WORD_...):
//   CLIENT_ID1-2     the client identity (re-address: the old one in, the
//                    new one out)
//   HANDLE           the connection handle (connect: an existing one of
//                    the client in, the new one out)
//   AUTH             the authentication block {user id text, password text}
//                    (other kinds)
//   PROTOCOL         connect: the protocol version
//   USER, PASSWORD   connect: the user id text and the password text
//   DATABASE         connect: the database text "name@file" (name at most
//                    209 characters, file at most 143; a longer target is
//                    refused with 08W10)
//   CONNECTION_NAME  connect with protocol REQ_PROTOCOL_VERSION or more,
//                    disconnect (the name or "all"), find
//   CONNECT_REPLY    connect reply with protocol REQ_PROTOCOL_VERSION or
//                    more: 4, 0, 0, 0
//   NEW_ID1-2        re-address: the new identity in
// The engine never writes into the client's texts.  Disconnect by handle,
// disconnect "all" and re-address act only on connections whose client
// identity equals the request's.
//
// Statuses: 08W03 (-102) no free handle, or another client on a
// single-client database; 08W10 (-83) no running database of the name, or
// a database text too long; 08W11 (-84) no database given and none running; 08W02
// (-108) no such connection; 08003 (-101) re-address without a connection;
// 28W01 (-104) an authentication block whose user or password is wrong;
// login refusals of the users module (28000, 08004).
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONN_STATUS_NO_DATABASE STATUS(0x7040, 0x0022)   // 08W10
#define CONN_STATUS_NONE_RUNNING STATUS(0x7041, 0x0022)  // 08W11
#define CONN_STATUS_NOT_FOUND STATUS(0x7002, 0x0022)     // 08W02
#define CONN_STATUS_NOT_CONNECTED STATUS(3, 0x0020)      // 08003
#define CONN_STATUS_BAD_AUTH STATUS(0x7001, 0x0222)      // 28W01

#define CONN_SPEC_NAME_MAX 210
#define CONN_SPEC_FILE_MAX 144

struct Database;

// The handlers of connect, disconnect, find and re-address; block = the
// request's far address.
void conn_connect(uint32_t block);
void conn_disconnect_request(uint32_t block);
void conn_find_request(uint32_t block);
void conn_readdress_request(uint32_t block);
// Switches the current connection's current user by an authentication
// block's far address (0: nothing).
void conn_apply_request_user(uint32_t auth_block);
// The running database for a connect: by name (empty: the file's base
// name), else the first running one; null with 08W10 or 08W11 stored.
struct Database* conn_find_database(const char* name, const char* file);
// Reads a NUL-terminated client text of at most max - 1 characters into the
// buffer: 1, 0 for a longer one (or an unreadable address); a null address
// gives an empty text.
int16_t conn_read_client_text(uint32_t address, char* buffer, uint16_t max);

#ifdef __cplusplus
}
#endif
