// The request-window client: how a task of the desktop reaches an engine.
//
// A client finds the engine's request window by name (a top-level window
// whose class begins with "ORLENZ SQL Engine" and whose title is the name,
// letter case ignored), posts it the registered message "DBREQUEST" with the
// far address of a request block in its own memory, and waits in its message
// loop for "REPLY_DBREQUEST" with the same address, posted to a window of
// its own; the engine has then filled the block's SQLCA.  Every block, text,
// SQLCA and descriptor of a request is the client's and stays in place until
// the reply.  One request is in progress at a time; other messages of the
// task are dispatched while it waits.
//
// The block's words, the kinds, the Sqlca and the descriptors are the
// request protocol's (protocol/dbrequest.h); the client's identity is its
// reply window and 0.
//
// When the engine's request window goes away before the reply, the request
// ends with the client's own status 08W99 (SQLCODE -100, "the database
// engine is not running"); so does a request when no engine was found.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "protocol/dbrequest.h"
#include "win16/types.h"

namespace ozc {

#define OZC_ENGINE_GONE_SQLCODE (-100)
#define OZC_ENGINE_GONE_SQLSTATE "08W99"

// The SQLCA of a reply, read back.
struct Reply {
  int32_t sqlcode = 0;
  std::string sqlstate = "00000";
  std::vector<std::string> args;   // the message arguments
  int32_t count[SQLCA_ERRD_COUNT] = {};   // sqlerrd (SQLCA_ERRD_ROWS: the row count or a syntax error's offset)
  bool error() const { return sqlcode < 0; }
  // A warning: a positive SQLCODE other than 100 (no row).
  bool warning() const { return sqlcode > 0 && sqlcode != 100; }
  bool no_row() const { return sqlcode == 100; }
  // "SQLCODE -131, SQLSTATE 42W04: arg, arg".
  std::string describe() const;
};

// A descriptor of host variables (an Sqlda of its own entries), each with
// its data buffer and indicator.
class Descriptor {
 public:
  explicit Descriptor(uint16_t entries = 0) { resize(entries); }
  void resize(uint16_t entries);
  uint16_t allocated() const;
  uint16_t used() const;
  void set_used(uint16_t n);
  // The client address of the Sqlda.
  uint32_t address() const;

  // An entry's described form (after DESCRIBE).
  uint16_t type(uint16_t n) const;       // the client type code, SQLDA_CODE_NULLABLE cleared
  bool nullable(uint16_t n) const;
  uint16_t length(uint16_t n) const;
  std::string name(uint16_t n) const;

  // Host variables (each raises the used count to cover its entry).  Input: a text (NULL when `null`), an integer.
  void set_text(uint16_t n, const std::string& text, bool null = false);
  void set_int(uint16_t n, int32_t value);
  void set_double(uint16_t n, double value);
  // Output: the entry takes its value as a NUL-ended text of at most
  // `width` bytes, with an indicator.
  void bind_text(uint16_t n, uint16_t width);
  // Output: a 32-bit integer with an indicator.
  void bind_int(uint16_t n);
  // Output: a float (4 bytes IEEE single, as the engine holds it) with an
  // indicator.
  void bind_float(uint16_t n);
  bool is_null(uint16_t n) const;       // the indicator is negative
  std::string text(uint16_t n) const;   // of a text entry
  int32_t int_value(uint16_t n) const;  // of an integer entry
  float float_value(uint16_t n) const;  // of a float entry

 private:
  void* entry(uint16_t n) const;
  // Entry n as a host variable of the client type and size, its data the
  // bytes (null: zeros), with the indicator.
  void set_entry(uint16_t n, uint16_t type, const void* bytes, uint16_t size, int16_t indicator);
  std::vector<uint8_t> area_;
  std::vector<std::vector<uint8_t>> data_;
  std::vector<int16_t> indicators_;
};

class Client {
 public:
  Client();
  ~Client();
  // The task's reply window (made at the first call); false when it can
  // not be made.
  bool make_window();
  // Finds the engine of that name (the reply window made first); false
  // when none runs.
  bool attach(const char* engine_name);
  bool attached() const { return engine_ != 0; }
  HWND reply_window() const { return window_; }
  HWND engine_window() const { return engine_; }
  uint16_t handle() const { return handle_; }

  // Connect (protocol REQ_PROTOCOL_VERSION): user and password (null:
  // none), the database as "name@file", "@file" or "name" (null: the first
  // running).
  Reply connect(const char* user, const char* password, const char* database);
  Reply disconnect();
  Reply execute_immediate(const std::string& text, Descriptor* input = nullptr, Descriptor* output = nullptr);
  Reply prepare(const std::string& text, uint16_t* number);
  // DESCRIBE into the output: an area smaller than the statement needs is
  // grown to the engine's count and described again, so that used() is the
  // real count and every entry up to it is filled.
  Reply describe(uint16_t number, Descriptor* output, uint16_t flags = REQ_DESCRIBE_OUTPUT);
  Reply execute(uint16_t number, Descriptor* input = nullptr, Descriptor* output = nullptr);
  Reply drop(uint16_t number);
  // A prepared single-row query: its row into the output (100: no row;
  // 21000 when it has more than one).
  Reply select_into(uint16_t number, Descriptor* input, Descriptor* output);
  // A cursor of a prepared statement, opened with the input's values.
  Reply open(const char* cursor, uint16_t number, Descriptor* input = nullptr, uint16_t options = 0);
  // The next row, or with rows above 1 a block of rows (the descriptor then
  // holds rows x columns entries; the row count of the reply says how many
  // came).
  Reply fetch(const char* cursor, Descriptor* output, uint16_t rows = 1, int32_t offset = 1,
              uint16_t direction = REQ_FETCH_RELATIVE);
  Reply close(const char* cursor);
  Reply commit();
  Reply rollback();
  // Stop the engine (force: even with clients connected).
  Reply stop_engine(bool force);

  // A request of any kind: the block's words as given (the client fills
  // the reply window, the identity and the Sqlca), posted and waited for.
  // The block must stay in place.
  Reply request(uint8_t* block);

 private:
  Reply describe_once(uint16_t number, Descriptor* output, uint16_t flags);
  uint8_t* new_block(uint16_t kind);
  uint32_t text(const char* s);
  uint32_t text(const std::string& s) { return text(s.c_str()); }
  HWND engine_ = 0;
  HWND window_ = 0;
  uint16_t handle_ = 0;
  uint16_t number_ = 0;   // the statement number a request points to
  std::vector<uint8_t> block_;
  std::vector<std::vector<char>> texts_;   // the texts of the request in progress
};

// A name for the request window's title of an engine that is to run a
// database file: the file's base name without its extension.
std::string engine_name_of_file(const std::string& path);

}  // namespace ozc
