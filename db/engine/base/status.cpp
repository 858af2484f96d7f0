// Status values and the message arguments of the current connection.
#include "engine/base/status.h"

#include <string.h>

#include "engine/base/conn.h"
#include "engine/base/task.h"
#include "engine/base/memheap.h"

// Keeps a request's outcome in the current connection, or the system one when none is current, and
// reads it back. Text passes through one routine that cuts it to the limit and grows a client's
// buffer. The setters add the status, the statement variants first test the pending one, and the
// raising ones then unwind the task.
uint16_t (*err_block_limit_hook)(void) = nullptr;

namespace {

enum ArgMode { ARG_CLEAR = 0, ARG_REPLACE = 1, ARG_APPEND = 2, ARG_ADD = 3 };

Connection* err_conn() { return conn_current ? conn_current : system_connection(); }

// The most bytes the connection's argument buffer may hold.
uint16_t err_argument_limit(const Connection* c) {
  if (c == conn_system) return c->message_args_capacity;
  uint16_t limit = err_block_limit_hook ? err_block_limit_hook() : mem_default_block_limit;
  return limit ? limit : CONN_SYSTEM_ARGUMENT_CAPACITY;
}

void err_store_argument(const char* text, ArgMode mode) {
  Connection* c = err_conn();
  int32_t start = 0;
  int32_t length = 0;
  switch (mode) {
    case ARG_CLEAR:
      break;
    case ARG_REPLACE:
      length = text ? (int32_t)strlen(text) : 0;
      break;
    case ARG_APPEND:
      // The used length counts the last NUL, so the new text overwrites it: "ab" uses 3 bytes,
      // "cd" starts at 2, and "abcd" uses 5.
      start = c->message_args_length > 0 ? c->message_args_length - 1 : 0;
      length = text ? (int32_t)strlen(text) : 0;
      break;
    case ARG_ADD:
      start = c->message_args_length;
      length = text ? (int32_t)strlen(text) : 0;
      break;
  }
  int32_t limit = err_argument_limit(c);
  // Room is kept for the NUL: with limit 100 and start 3, a 200-byte text is cut to 96, and 3 + 96
  // + 1 uses exactly 100.
  if (start + length >= limit) {
    length = limit - start;
    if (length <= 0) return;  // not even the NUL fits: the buffer stays as it was
    length -= 1;
  }
  uint16_t used = (uint16_t)(start + length + 1);
  if (c != conn_system && used > c->message_args_capacity) {
    c->message_args = static_cast<char*>(mem_realloc(c->message_args, used));
    c->message_args_capacity = used;
  }
  c->message_args_length = used;
  if (text) memcpy(c->message_args + start, text, (size_t)length);
  c->message_args[start + length] = '\0';
}

}  // namespace

extern "C" int status_is_error(Status s) {
  uint16_t cls = STATUS_CLASS(s);
  return cls > 8 || (cls == 8 && STATUS_NUMBER(s) != 0);
}

extern "C" void status_sqlstate(Status s, char out[6]) {
  for (int i = 0; i < 5; i++) out[i] = (char)(((s >> (24 - 6 * i)) & 0x3F) + 48);
  out[5] = '\0';
}

extern "C" Status status_from_sqlstate(const char* sqlstate) {
  Status s = 0;
  // The mask keeps a character within its own six bits; 42W04 packs 4, 2, 39, 0, 4 into
  // 0x040A7004.
  for (int i = 0; i < 5; i++) s = (s << 6) | ((uint32_t)(uint8_t)(sqlstate[i] - 48) & 0x3F);
  return s;
}

extern "C" Status err_set(Status s) {
  Connection* c = err_conn();
  c->status = s;
  if (s == 0) err_store_argument(nullptr, ARG_CLEAR);
  return s;
}

extern "C" void err_set_text(Status s, const char* text) {
  err_store_argument(text, ARG_REPLACE);
  err_conn()->status = s;
}

extern "C" void err_set_texts(Status s, const char* text1, const char* text2) {
  err_store_argument(text1, ARG_REPLACE);
  // If the first text already fills the limit, nothing is added and err_argument(1) gives "".
  err_store_argument(text2, ARG_ADD);
  err_conn()->status = s;
}

extern "C" void err_append_argument(const char* text) { err_store_argument(text, ARG_APPEND); }

extern "C" void err_set_status_only(Status s) { err_conn()->status = s; }

extern "C" void err_set_syntax_error(const char* text) {
  err_store_argument(text, ARG_REPLACE);
  Connection* c = err_conn();
  c->status = STATUS_SYNTAX_ERROR;
  // This is the text's full length, even when the stored argument was cut.
  c->row_count = text ? (uint32_t)strlen(text) : 0;
}

extern "C" void stmt_set_status(Status s) {
  // A pending 02000 is not an error, so a later status replaces it.
  if (s == 0 || status_is_error(err_pending())) return;
  err_set(s);
}

extern "C" void stmt_set_status_text(Status s, const char* text) {
  if (s == 0 || status_is_error(err_pending())) return;
  err_set_text(s, text);
}

extern "C" void stmt_set_status_texts(Status s, const char* text1, const char* text2) {
  if (s == 0 || status_is_error(err_pending())) return;
  err_set_texts(s, text1, text2);
}

extern "C" void err_raise(Status s) {
  err_set(s);
  // The innermost protected call returns this -1; with no recovery frame, a task other than the
  // main one ends.
  task_abort(-1);
}

extern "C" void err_raise_internal(const char* text) {
  err_store_argument(text, ARG_REPLACE);
  err_conn()->status = STATUS_INTERNAL;
  task_abort(-1);
}

extern "C" Status err_pending(void) { return err_conn()->status; }

extern "C" const char* err_argument(int n) {
  const Connection* c = err_conn();
  if (!c->message_args || c->message_args_length == 0) return "";
  const char* p = c->message_args;
  const char* end = c->message_args + c->message_args_length;
  for (int i = 0; i < n; i++) {
    p += strlen(p) + 1;
    // With "ab" and "cd" the used length is 6: n = 1 lands on offset 3, n = 2 on 6, the end.
    if (p >= end) return "";
  }
  return p;
}
