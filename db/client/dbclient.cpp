// The request-window client.
#include "client/dbclient.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/timer.h"
#include "win16/window.h"

namespace ozc {

namespace {

const char kReplyClass[] = "OzsqlClientReply";
const char kEngineClass[] = "ORLENZ SQL Engine";
const uint16_t kBlockBytes = 128;   // words 0-63; the engine reads at least 90 bytes
const UINT kWatchTimer = 1;

uint32_t far_of(const void* p) { return (uint32_t)(uintptr_t)p; }
void put_word(uint8_t* b, int n, uint16_t v) {
  b[2 * n] = (uint8_t)v;
  b[2 * n + 1] = (uint8_t)(v >> 8);
}
uint16_t get_word(const uint8_t* b, int n) { return (uint16_t)(b[2 * n] | (b[2 * n + 1] << 8)); }
void put_far(uint8_t* b, int n, uint32_t v) {
  put_word(b, n, (uint16_t)v);
  put_word(b, n + 1, (uint16_t)(v >> 16));
}

LRESULT reply_window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

struct Found {
  const char* name;
  HWND window;
};

BOOL find_engine(HWND w, LPARAM param) {
  Found* f = reinterpret_cast<Found*>(param);
  char text[51] = "";
  if (GetClassName(w, text, 50) <= 0 || strncmp(text, kEngineClass, 17) != 0) return 1;
  memset(text, 0, sizeof text);
  GetWindowText(w, text, 50);
  if (strcasecmp(text, f->name) != 0) return 1;
  f->window = w;
  return 0;
}

Reply engine_gone() {
  Reply r;
  r.sqlcode = OZC_ENGINE_GONE_SQLCODE;
  r.sqlstate = OZC_ENGINE_GONE_SQLSTATE;
  r.args.push_back("the database engine is not running");
  return r;
}

}  // namespace

std::string Reply::describe() const {
  std::string s = "SQLCODE " + std::to_string(sqlcode) + ", SQLSTATE " + sqlstate;
  for (size_t i = 0; i < args.size(); i++) s += (i ? ", " : ": ") + args[i];
  return s;
}

// ---- Descriptors ---------------------------------------------------------------------

void Descriptor::resize(uint16_t entries) {
  area_.assign(16 + 44u * (entries ? entries : 1), 0);
  data_.assign(entries, {});
  indicators_.assign(entries, 0);
  reinterpret_cast<Sqlda*>(area_.data())->sqln = entries;
}

uint16_t Descriptor::allocated() const { return reinterpret_cast<const Sqlda*>(area_.data())->sqln; }
uint16_t Descriptor::used() const { return reinterpret_cast<const Sqlda*>(area_.data())->sqld; }
void Descriptor::set_used(uint16_t n) { reinterpret_cast<Sqlda*>(const_cast<uint8_t*>(area_.data()))->sqld = n; }
uint32_t Descriptor::address() const { return far_of(area_.data()); }

void* Descriptor::entry(uint16_t n) const { return const_cast<uint8_t*>(area_.data()) + 16 + 44u * n; }

uint16_t Descriptor::type(uint16_t n) const { return (uint16_t)(static_cast<SqlVar*>(entry(n))->sqltype & ~1u); }
bool Descriptor::nullable(uint16_t n) const { return static_cast<SqlVar*>(entry(n))->sqltype & 1u; }
uint16_t Descriptor::length(uint16_t n) const { return static_cast<SqlVar*>(entry(n))->sqllen; }

std::string Descriptor::name(uint16_t n) const {
  const SqlVar* v = static_cast<SqlVar*>(entry(n));
  uint16_t k = v->name_length < sizeof v->sqlname ? v->name_length : (uint16_t)(sizeof v->sqlname - 1);
  return std::string(v->sqlname, strnlen(v->sqlname, k));
}

void Descriptor::set_text(uint16_t n, const std::string& text, bool null) {
  SqlVar* v = static_cast<SqlVar*>(entry(n));
  data_[n].assign(text.begin(), text.end());
  data_[n].push_back(0);
  indicators_[n] = null ? -1 : 0;
  v->sqltype = 460 | 1;
  v->sqllen = (uint16_t)data_[n].size();
  v->sqldata = far_of(data_[n].data());
  v->sqlind = far_of(&indicators_[n]);
  if (used() <= n) set_used((uint16_t)(n + 1));
}

void Descriptor::set_int(uint16_t n, int32_t value) {
  SqlVar* v = static_cast<SqlVar*>(entry(n));
  data_[n].assign(4, 0);
  memcpy(data_[n].data(), &value, 4);
  indicators_[n] = 0;
  v->sqltype = 496 | 1;
  v->sqllen = 4;
  v->sqldata = far_of(data_[n].data());
  v->sqlind = far_of(&indicators_[n]);
  if (used() <= n) set_used((uint16_t)(n + 1));
}

void Descriptor::set_double(uint16_t n, double value) {
  SqlVar* v = static_cast<SqlVar*>(entry(n));
  data_[n].assign(8, 0);
  memcpy(data_[n].data(), &value, 8);
  indicators_[n] = 0;
  v->sqltype = 480 | 1;
  v->sqllen = 8;
  v->sqldata = far_of(data_[n].data());
  v->sqlind = far_of(&indicators_[n]);
  if (used() <= n) set_used((uint16_t)(n + 1));
}

void Descriptor::bind_text(uint16_t n, uint16_t width) {
  SqlVar* v = static_cast<SqlVar*>(entry(n));
  if (width < 2) width = 2;
  data_[n].assign(width, 0);
  indicators_[n] = 0;
  v->sqltype = 460 | 1;
  v->sqllen = width;
  v->sqldata = far_of(data_[n].data());
  v->sqlind = far_of(&indicators_[n]);
  if (used() <= n) set_used((uint16_t)(n + 1));
}

void Descriptor::bind_int(uint16_t n) {
  set_int(n, 0);
}

bool Descriptor::is_null(uint16_t n) const { return indicators_[n] < 0; }

std::string Descriptor::text(uint16_t n) const {
  const std::vector<uint8_t>& d = data_[n];
  return std::string(reinterpret_cast<const char*>(d.data()), strnlen(reinterpret_cast<const char*>(d.data()), d.size()));
}

int32_t Descriptor::int_value(uint16_t n) const {
  int32_t v = 0;
  if (data_[n].size() >= 4) memcpy(&v, data_[n].data(), 4);
  return v;
}

// ---- The client ------------------------------------------------------------------------

Client::Client() : block_(kBlockBytes, 0) {}

Client::~Client() {
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

bool Client::make_window() {
  if (!window_) {
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = reply_window_proc;
    wc.lpszClassName = kReplyClass;
    RegisterClass(&wc);  // once per task; a second registration is refused harmlessly
    window_ = CreateWindow(kReplyClass, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  }
  return window_ != 0;
}

bool Client::attach(const char* engine_name) {
  if (!make_window()) return false;
  Found f = {engine_name, 0};
  EnumWindows(find_engine, reinterpret_cast<LPARAM>(&f));
  engine_ = f.window;
  return engine_ != 0;
}

uint8_t* Client::new_block(uint16_t kind) {
  memset(block_.data(), 0, block_.size());
  texts_.clear();
  put_word(block_.data(), 2, handle_);
  put_word(block_.data(), 3, kind);
  return block_.data();
}

uint32_t Client::text(const char* s) {
  if (!s) return 0;
  texts_.emplace_back(s, s + strlen(s) + 1);
  return far_of(texts_.back().data());
}

Reply Client::request(uint8_t* b) {
  static const UINT request_message = RegisterWindowMessage("DBREQUEST");
  static const UINT reply_message = RegisterWindowMessage("REPLY_DBREQUEST");
  Sqlca ca;
  memset(&ca, 0, sizeof ca);
  memcpy(ca.sqlcaid, "SQLCA   ", 8);
  ca.sqlcabc = sizeof ca;
  put_word(b, 0, (uint16_t)window_);
  put_word(b, 1, 0);
  put_far(b, 4, far_of(&ca));
  if (!engine_ || !IsWindow(engine_)) return engine_gone();
  uint32_t address = far_of(b);
  // A full queue of the engine's task takes the request after a turn.
  while (!PostMessage(engine_, request_message, 0, (LPARAM)address)) {
    if (!IsWindow(engine_)) return engine_gone();
    Yield();
  }
  // A timer wakes the wait now and then to see whether the engine is gone.
  SetTimer(window_, kWatchTimer, 250, nullptr);
  MSG m;
  bool replied = false;
  while (GetMessage(&m, 0, 0, 0)) {
    if (m.message == reply_message && (uint32_t)m.lParam == address) {
      replied = true;
      break;
    }
    if (m.message == WM_TIMER && m.hwnd == window_) {
      if (!IsWindow(engine_)) break;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  KillTimer(window_, kWatchTimer);
  if (!replied) {
    engine_ = 0;
    return engine_gone();
  }
  Reply r;
  r.sqlcode = ca.sqlcode;
  r.sqlstate.assign(ca.sqlstate, strnlen(ca.sqlstate, 5));
  if (r.sqlstate.empty()) r.sqlstate = "00000";
  uint16_t n = ca.sqlerrml < sizeof ca.sqlerrmc ? ca.sqlerrml : (uint16_t)sizeof ca.sqlerrmc;
  for (uint16_t i = 0; i < n;) {
    size_t k = strnlen(ca.sqlerrmc + i, n - i);
    r.args.emplace_back(ca.sqlerrmc + i, k);
    i = (uint16_t)(i + k + 1);
  }
  for (int i = 0; i < 6; i++) r.count[i] = ca.sqlerrd[i];
  return r;
}

Reply Client::connect(const char* user, const char* password, const char* database) {
  uint8_t* b = new_block(1);
  put_word(b, 2, 0);
  put_word(b, 8, 3);
  put_far(b, 17, text(user));
  put_far(b, 19, text(password));
  put_far(b, 21, text(database));
  Reply r = request(b);
  // The password's copy is not kept past the request.
  for (std::vector<char>& t : texts_) memset(t.data(), 0, t.size());
  if (!r.error()) handle_ = get_word(b, 2);
  return r;
}

Reply Client::disconnect() {
  Reply r = request(new_block(32));
  handle_ = 0;
  return r;
}

Reply Client::execute_immediate(const std::string& sql, Descriptor* input, Descriptor* output) {
  uint8_t* b = new_block(4);
  put_far(b, 13, input ? input->address() : 0);
  put_far(b, 15, output ? output->address() : 0);
  put_far(b, 23, text(sql));
  return request(b);
}

Reply Client::prepare(const std::string& sql, uint16_t* number) {
  number_ = 0;
  uint8_t* b = new_block(2);
  put_far(b, 11, far_of(&number_));
  put_far(b, 23, text(sql));
  Reply r = request(b);
  *number = r.error() ? 0 : number_;
  return r;
}

Reply Client::describe(uint16_t number, Descriptor* output, uint16_t flags) {
  number_ = number;
  uint8_t* b = new_block(6);
  put_word(b, 8, flags);
  put_far(b, 11, far_of(&number_));
  put_far(b, 15, output->address());
  return request(b);
}

Reply Client::execute(uint16_t number, Descriptor* input, Descriptor* output) {
  number_ = number;
  uint8_t* b = new_block(3);
  put_far(b, 11, far_of(&number_));
  put_far(b, 13, input ? input->address() : 0);
  put_far(b, 15, output ? output->address() : 0);
  return request(b);
}

Reply Client::select_into(uint16_t number, Descriptor* input, Descriptor* output) {
  number_ = number;
  uint8_t* b = new_block(5);
  put_far(b, 11, far_of(&number_));
  put_far(b, 13, input ? input->address() : 0);
  put_far(b, 15, output ? output->address() : 0);
  return request(b);
}

Reply Client::drop(uint16_t number) {
  number_ = number;
  uint8_t* b = new_block(20);
  put_far(b, 11, far_of(&number_));
  return request(b);
}

Reply Client::open(const char* cursor, uint16_t number, Descriptor* input, uint16_t options) {
  number_ = number;
  uint8_t* b = new_block(8);
  put_far(b, 11, far_of(&number_));
  put_far(b, 13, input ? input->address() : 0);
  put_far(b, 21, text(cursor));
  put_word(b, 31, options);
  return request(b);
}

Reply Client::fetch(const char* cursor, Descriptor* output, uint16_t rows, int32_t offset, uint16_t direction) {
  uint8_t* b = new_block(9);
  put_word(b, 8, direction);
  put_far(b, 9, (uint32_t)offset);
  put_far(b, 15, output->address());
  put_far(b, 21, text(cursor));
  put_word(b, 33, rows > 1 ? rows : 0);
  return request(b);
}

Reply Client::close(const char* cursor) {
  uint8_t* b = new_block(11);
  put_far(b, 21, text(cursor));
  return request(b);
}

Reply Client::commit() { return request(new_block(23)); }
Reply Client::rollback() { return request(new_block(24)); }

Reply Client::stop_engine(bool force) {
  uint8_t* b = new_block(12);
  put_word(b, 8, force ? 1 : 0);
  return request(b);
}

std::string engine_name_of_file(const std::string& path) {
  size_t slash = path.find_last_of("/\\:");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace ozc
