// The request-window client.
#include "client/dbclient.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "protocol/dbrequest.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/timer.h"
#include "win16/window.h"

namespace ozc {

namespace {

const char kReplyClass[] = "OzsqlClientReply";
const uint16_t kBlockBytes = 128;   // more than the REQ_BLOCK_SIZE bytes the engine reads
static_assert(kBlockBytes >= REQ_BLOCK_SIZE, "a block the engine may read whole");
const UINT kWatchTimer = 1;
// Each of these codes carries the nullable bit because set_entry gives every host variable an
// indicator address.
const uint16_t kText = SQLDA_CODE_STRING | SQLDA_CODE_NULLABLE;
const uint16_t kInt = SQLDA_CODE_INT | SQLDA_CODE_NULLABLE;
const uint16_t kDouble = SQLDA_CODE_DOUBLE | SQLDA_CODE_NULLABLE;
const uint16_t kFloat = SQLDA_CODE_FLOAT | SQLDA_CODE_NULLABLE;

// Replies are posted, and Client::request takes them from the queue itself before dispatching, so
// the window needs no handling of its own.
LRESULT reply_window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

struct Found {
  const char* name;
  HWND window;
};

// EnumWindows calls this for each top-level window: 1 goes on to the next, 0 stops, so the first
// match wins. The class is compared by its beginning, the title as a whole. Found::window keeps
// its initial 0 when nothing matches.
BOOL find_engine(HWND w, LPARAM param) {
  Found* f = reinterpret_cast<Found*>(param);
  char text[REQ_ENGINE_TEXT_MAX + 1] = "";
  if (GetClassName(w, text, REQ_ENGINE_TEXT_MAX) <= 0 || strncmp(text, REQ_ENGINE_CLASS, REQ_ENGINE_CLASS_LENGTH) != 0)
    return 1;
  // The buffer still holds the class name; clearing it keeps that from being compared as a title
  // if no title is copied.
  memset(text, 0, sizeof text);
  GetWindowText(w, text, REQ_ENGINE_TEXT_MAX);
  if (strcasecmp(text, f->name) != 0) return 1;
  f->window = w;
  return 0;
}

// This status is made up in the client. Client::request returns it when no engine is attached,
// when the window vanishes while posting and when the wait ends without a reply.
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
  // Room for one entry is kept even for a count of 0, so the header always exists and address()
  // has something to point to; sqln still says 0. The zero fill also sets the used count back to
  // 0, and all earlier values and indicators are lost.
  area_.assign(sqlda_bytes(entries ? entries : 1), 0);
  data_.assign(entries, {});
  indicators_.assign(entries, 0);
  reinterpret_cast<Sqlda*>(area_.data())->sqln = entries;
}

uint16_t Descriptor::allocated() const { return reinterpret_cast<const Sqlda*>(area_.data())->sqln; }
uint16_t Descriptor::used() const { return reinterpret_cast<const Sqlda*>(area_.data())->sqld; }
void Descriptor::set_used(uint16_t n) { reinterpret_cast<Sqlda*>(const_cast<uint8_t*>(area_.data()))->sqld = n; }
uint32_t Descriptor::address() const { return req_far_of(area_.data()); }

// The offset is computed without a range check, so n has to be below the count last given to
// resize.
void* Descriptor::entry(uint16_t n) const { return const_cast<uint8_t*>(area_.data()) + sqlda_var_offset(n); }

uint16_t Descriptor::type(uint16_t n) const {
  return (uint16_t)(static_cast<SqlVar*>(entry(n))->sqltype & ~SQLDA_CODE_NULLABLE);
}
bool Descriptor::nullable(uint16_t n) const { return static_cast<SqlVar*>(entry(n))->sqltype & SQLDA_CODE_NULLABLE; }
uint16_t Descriptor::length(uint16_t n) const { return static_cast<SqlVar*>(entry(n))->sqllen; }

std::string Descriptor::name(uint16_t n) const {
  const SqlVar* v = static_cast<SqlVar*>(entry(n));
  // A stored length that reaches the field's size is cut to one less, and strnlen then stops at an
  // earlier NUL, so the read stays inside sqlname.
  uint16_t k = v->name_length < sizeof v->sqlname ? v->name_length : (uint16_t)(sizeof v->sqlname - 1);
  return std::string(v->sqlname, strnlen(v->sqlname, k));
}

void Descriptor::set_entry(uint16_t n, uint16_t type, const void* bytes, uint16_t size, int16_t indicator) {
  SqlVar* v = static_cast<SqlVar*>(entry(n));
  // The buffer is sized before its address is taken below, since assign may move it. The addresses
  // stored in the entry hold until the same entry is set again or the descriptor is resized.
  data_[n].assign(size, 0);
  if (bytes) memcpy(data_[n].data(), bytes, size);
  indicators_[n] = indicator;
  v->sqltype = type;
  v->sqllen = size;
  v->sqldata = req_far_of(data_[n].data());
  v->sqlind = req_far_of(&indicators_[n]);
  // The used count only grows here: setting entry 2 of an empty descriptor makes it 3, and setting
  // entry 0 afterwards leaves it at 3.
  if (used() <= n) set_used((uint16_t)(n + 1));
}

void Descriptor::set_text(uint16_t n, const std::string& text, bool null) {
  // The closing NUL is part of the value, so "abc" is sent with length 4. A null text still gets a
  // buffer; only the indicator of -1 marks it.
  std::string bytes(text.c_str(), text.size() + 1);
  set_entry(n, kText, bytes.data(), (uint16_t)bytes.size(), (int16_t)(null ? -1 : 0));
}

void Descriptor::set_int(uint16_t n, int32_t value) { set_entry(n, kInt, &value, 4, 0); }

void Descriptor::set_double(uint16_t n, double value) { set_entry(n, kDouble, &value, 8, 0); }

// The smallest buffer is 2 bytes, one character and its NUL.
void Descriptor::bind_text(uint16_t n, uint16_t width) { set_entry(n, kText, nullptr, width < 2 ? 2 : width, 0); }

void Descriptor::bind_int(uint16_t n) { set_int(n, 0); }

void Descriptor::bind_float(uint16_t n) { set_entry(n, kFloat, nullptr, 4, 0); }

bool Descriptor::is_null(uint16_t n) const { return indicators_[n] < 0; }

std::string Descriptor::text(uint16_t n) const {
  const std::vector<uint8_t>& d = data_[n];
  // The search for the NUL is bounded by the buffer, so a value that fills it completely is
  // returned whole.
  return std::string(reinterpret_cast<const char*>(d.data()), strnlen(reinterpret_cast<const char*>(d.data()), d.size()));
}

int32_t Descriptor::int_value(uint16_t n) const {
  int32_t v = 0;
  // An entry with fewer than 4 bytes, such as one never set, reads as 0 instead of running past
  // its buffer.
  if (data_[n].size() >= 4) memcpy(&v, data_[n].data(), 4);
  return v;
}

float Descriptor::float_value(uint16_t n) const {
  float v = 0;
  if (data_[n].size() >= 4) memcpy(&v, data_[n].data(), 4);
  return v;
}

// ---- The client ------------------------------------------------------------------------

Client::Client() : block_(kBlockBytes, 0) {}

// No disconnect request is sent here; a caller that wants its connection ended calls disconnect
// first.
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
    // The window has no size and is not made visible; it exists to give the engine an address for
    // replies and to own the watch timer.
    window_ = CreateWindow(kReplyClass, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  }
  return window_ != 0;
}

bool Client::attach(const char* engine_name) {
  if (!make_window()) return false;
  Found f = {engine_name, 0};
  EnumWindows(find_engine, reinterpret_cast<LPARAM>(&f));
  // A search that finds nothing also forgets an engine attached earlier.
  engine_ = f.window;
  return engine_ != 0;
}

// One block and one list of texts serve every request. Words a request does not set are therefore
// 0, and addresses from earlier text() calls die here, so new_block has to come before text().
uint8_t* Client::new_block(uint16_t kind) {
  memset(block_.data(), 0, block_.size());
  texts_.clear();
  req_set_word(block_.data(), REQ_WORD_HANDLE, handle_);
  req_set_word(block_.data(), REQ_WORD_KIND, kind);
  return block_.data();
}

uint32_t Client::text(const char* s) {
  if (!s) return 0;
  // The copy includes the NUL. When texts_ grows, the inner vectors are moved and keep their
  // buffers, so far addresses already written to the block stay valid.
  texts_.emplace_back(s, s + strlen(s) + 1);
  return req_far_of(texts_.back().data());
}

Reply Client::request(uint8_t* b) {
  // Windows gives every task the same number for the same registered name, which is how client and
  // engine agree on both messages.
  static const UINT request_message = RegisterWindowMessage(REQ_MESSAGE_REQUEST);
  static const UINT reply_message = RegisterWindowMessage(REQ_MESSAGE_REPLY);
  Sqlca ca;
  memset(&ca, 0, sizeof ca);
  // Exactly eight bytes are copied, five letters and three blanks, without a NUL.
  memcpy(ca.sqlcaid, "SQLCA   ", 8);
  ca.sqlcabc = sizeof ca;
  req_set_word(b, REQ_WORD_REPLY_WINDOW, (uint16_t)window_);
  req_set_word(b, REQ_WORD_CLIENT_ID2, 0);
  req_set_far(b, REQ_WORD_SQLCA, req_far_of(&ca));
  // Nothing has been posted yet, so the call can end at once without waiting.
  if (!engine_ || !IsWindow(engine_)) return engine_gone();
  uint32_t address = req_far_of(b);
  // A full queue of the engine's task takes the request after a turn.
  while (!PostMessage(engine_, request_message, 0, (LPARAM)address)) {
    // A failed post means either a full queue or a vanished window. This check tells them apart,
    // and Yield then lets the engine's task run and empty its queue.
    if (!IsWindow(engine_)) return engine_gone();
    Yield();
  }
  // A timer wakes the wait now and then to see whether the engine is gone.
  SetTimer(window_, kWatchTimer, 250, nullptr);
  MSG m;
  bool replied = false;
  while (GetMessage(&m, 0, 0, 0)) {
    // The block's address identifies the request; a reply that carries another address is not
    // taken as the answer.
    if (m.message == reply_message && (uint32_t)m.lParam == address) {
      replied = true;
      break;
    }
    if (m.message == WM_TIMER && m.hwnd == window_) {
      // A slow engine is waited for without a time limit as long as its window exists.
      if (!IsWindow(engine_)) break;
      continue;
    }
    TranslateMessage(&m);
    // Code of the task runs from here. It must not start another request on this client, because
    // new_block would overwrite the block the engine is still using.
    DispatchMessage(&m);
  }
  KillTimer(window_, kWatchTimer);
  if (!replied) {
    // Later requests now fail at once until attach finds an engine again.
    engine_ = 0;
    return engine_gone();
  }
  Reply r;
  r.sqlcode = ca.sqlcode;
  // The state is five characters with no NUL of its own, hence the bounded length.
  r.sqlstate.assign(ca.sqlstate, strnlen(ca.sqlstate, 5));
  if (r.sqlstate.empty()) r.sqlstate = "00000";
  // The length is capped at the size of the argument area before it is used to walk it.
  uint16_t n = ca.sqlerrml < sizeof ca.sqlerrmc ? ca.sqlerrml : (uint16_t)sizeof ca.sqlerrmc;
  // Arguments are separated by NULs. For "T1", NUL, "C2", NUL the length is 6: i goes 0, 3, 6 and
  // two arguments result. A missing last NUL gives the same two, and two NULs in a row give an
  // empty argument.
  for (uint16_t i = 0; i < n;) {
    size_t k = strnlen(ca.sqlerrmc + i, n - i);
    r.args.emplace_back(ca.sqlerrmc + i, k);
    i = (uint16_t)(i + k + 1);
  }
  for (int i = 0; i < SQLCA_ERRD_COUNT; i++) r.count[i] = ca.sqlerrd[i];
  return r;
}

Reply Client::connect(const char* user, const char* password, const char* database) {
  uint8_t* b = new_block(REQ_KIND_CONNECT);
  // new_block has put in the handle of any earlier connection; a connect goes out with 0 instead.
  req_set_word(b, REQ_WORD_HANDLE, 0);
  req_set_word(b, REQ_WORD_PROTOCOL, REQ_PROTOCOL_VERSION);
  req_set_far(b, REQ_WORD_USER, text(user));
  req_set_far(b, REQ_WORD_PASSWORD, text(password));
  req_set_far(b, REQ_WORD_DATABASE, text(database));
  Reply r = request(b);
  // The password's copy is not kept past the request.
  for (std::vector<char>& t : texts_) memset(t.data(), 0, t.size());
  // The engine returns the new handle in the same word of the block. A warning counts as success,
  // and after an error the old handle stays.
  if (!r.error()) handle_ = req_word(b, REQ_WORD_HANDLE);
  return r;
}

Reply Client::disconnect() {
  Reply r = request(new_block(REQ_KIND_DISCONNECT));
  // The handle is dropped even when the request failed, so later requests carry 0.
  handle_ = 0;
  return r;
}

Reply Client::execute_immediate(const std::string& sql, Descriptor* input, Descriptor* output) {
  uint8_t* b = new_block(REQ_KIND_EXECUTE_IMMEDIATE);
  req_set_far(b, REQ_WORD_INPUT, input ? input->address() : 0);
  req_set_far(b, REQ_WORD_OUTPUT, output ? output->address() : 0);
  // The text is passed as a C string, so it ends at the first NUL inside sql.
  req_set_far(b, REQ_WORD_TEXT, text(sql));
  return request(b);
}

Reply Client::prepare(const std::string& sql, uint16_t* number) {
  // The block holds the address of this member, where the engine puts the new number. The caller's
  // variable is set only after the reply, to 0 on an error.
  number_ = 0;
  uint8_t* b = new_block(REQ_KIND_PREPARE);
  req_set_far(b, REQ_WORD_NUMBER, req_far_of(&number_));
  req_set_far(b, REQ_WORD_TEXT, text(sql));
  Reply r = request(b);
  *number = r.error() ? 0 : number_;
  return r;
}

Reply Client::describe_once(uint16_t number, Descriptor* output, uint16_t flags) {
  // The block takes the number by address, not by value, so it is put in a member that stays in
  // place during the wait.
  number_ = number;
  uint8_t* b = new_block(REQ_KIND_DESCRIBE);
  req_set_word(b, REQ_WORD_DESCRIBE_FLAGS, flags);
  req_set_far(b, REQ_WORD_NUMBER, req_far_of(&number_));
  req_set_far(b, REQ_WORD_OUTPUT, output->address());
  return request(b);
}

Reply Client::describe(uint16_t number, Descriptor* output, uint16_t flags) {
  // The engine writes the entries the area has and counts all that the
  // statement needs: a larger count is described again into an area grown
  // to it.
  Reply r = describe_once(number, output, flags);
  if (!r.error() && output->used() > output->allocated()) {
    // With room for 2 entries and a statement that needs 5, used() is 5 after the first reply; it
    // is read before resize clears it, and the second request fills all five. Buffers bound
    // earlier are lost.
    output->resize(output->used());
    r = describe_once(number, output, flags);
  }
  return r;
}

Reply Client::execute(uint16_t number, Descriptor* input, Descriptor* output) {
  number_ = number;
  uint8_t* b = new_block(REQ_KIND_EXECUTE);
  req_set_far(b, REQ_WORD_NUMBER, req_far_of(&number_));
  req_set_far(b, REQ_WORD_INPUT, input ? input->address() : 0);
  req_set_far(b, REQ_WORD_OUTPUT, output ? output->address() : 0);
  return request(b);
}

// The block is filled as for execute; only the kind differs.
Reply Client::select_into(uint16_t number, Descriptor* input, Descriptor* output) {
  number_ = number;
  uint8_t* b = new_block(REQ_KIND_SELECT_INTO);
  req_set_far(b, REQ_WORD_NUMBER, req_far_of(&number_));
  req_set_far(b, REQ_WORD_INPUT, input ? input->address() : 0);
  req_set_far(b, REQ_WORD_OUTPUT, output ? output->address() : 0);
  return request(b);
}

Reply Client::drop(uint16_t number) {
  number_ = number;
  uint8_t* b = new_block(REQ_KIND_DROP);
  req_set_far(b, REQ_WORD_NUMBER, req_far_of(&number_));
  return request(b);
}

Reply Client::open(const char* cursor, uint16_t number, Descriptor* input, uint16_t options) {
  number_ = number;
  uint8_t* b = new_block(REQ_KIND_OPEN);
  req_set_far(b, REQ_WORD_NUMBER, req_far_of(&number_));
  req_set_far(b, REQ_WORD_INPUT, input ? input->address() : 0);
  req_set_far(b, REQ_WORD_CURSOR, text(cursor));
  req_set_word(b, REQ_WORD_OPTIONS, options);
  return request(b);
}

Reply Client::fetch(const char* cursor, Descriptor* output, uint16_t rows, int32_t offset, uint16_t direction) {
  uint8_t* b = new_block(REQ_KIND_FETCH);
  req_set_word(b, REQ_WORD_DIRECTION, direction);
  // The signed offset travels as its 32-bit pattern, so -1 is sent as 0xFFFFFFFF.
  req_set_far(b, REQ_WORD_OFFSET, (uint32_t)offset);
  req_set_far(b, REQ_WORD_OUTPUT, output->address());
  req_set_far(b, REQ_WORD_CURSOR, text(cursor));
  // Both 0 and 1 are sent as 0, the single-row form; 5 is sent as 5.
  req_set_word(b, REQ_WORD_ROWS, rows > 1 ? rows : 0);
  return request(b);
}

Reply Client::close(const char* cursor) {
  uint8_t* b = new_block(REQ_KIND_CLOSE);
  req_set_far(b, REQ_WORD_CURSOR, text(cursor));
  return request(b);
}

Reply Client::commit() { return request(new_block(REQ_KIND_COMMIT)); }
Reply Client::rollback() { return request(new_block(REQ_KIND_ROLLBACK)); }

Reply Client::stop_engine(bool force) {
  uint8_t* b = new_block(REQ_KIND_STOP_ENGINE);
  req_set_word(b, REQ_WORD_FORCE, force ? 1 : 0);
  return request(b);
}

std::string engine_name_of_file(const std::string& path) {
  // The colon covers a drive without a slash: "C:shop.db" gives "shop".
  size_t slash = path.find_last_of("/\\:");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  // Only the last extension goes, so "a.b.db" gives "a.b"; a leading dot starts no extension, so
  // ".db" stays whole.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace ozc
