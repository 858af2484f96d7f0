// Headless message boxes: answered from a queue of scripted answers, else by
// the default button; logged and written to standard error.
#include <atomic>
#include <deque>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <strings.h>
#include <vector>
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

// Each MessageBox call picks its answer from the buttons of the box, records it in the log and
// returns it at once, without waiting for a user. The functions in w16 and MessageBox share one
// BoxState and take its mutex for their whole run; the beep count is a separate atomic. The
// settings file is read when the first box is shown and added at the back of the queue, so answers
// queued before that are used first.
struct BoxState {
  std::mutex lock;
  std::deque<int> answers;
  std::vector<w16::MsgBoxRecord> log;
  bool settings_read = false;
};

BoxState& state() {
  static BoxState s;
  return s;
}

// The buttons of each box type, in their order on the box.
const std::vector<int>& buttons(UINT type) {
  // The index is the MB_ type value, so the rows must keep that order. A type above MB_RETRYCANCEL
  // gets the single OK button.
  static const std::vector<int> kinds[] = {
      {IDOK},         {IDOK, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO}, {IDRETRY, IDCANCEL}};
  return kinds[type <= MB_RETRYCANCEL ? type : 0];
}

int parse_answer(const std::string& word) {
  static const struct { const char* name; int id; } names[] = {
      {"OK", IDOK}, {"CANCEL", IDCANCEL}, {"ABORT", IDABORT}, {"RETRY", IDRETRY},
      {"IGNORE", IDIGNORE}, {"YES", IDYES}, {"NO", IDNO}};
  for (const auto& n : names)
    if (strcasecmp(word.c_str(), n.name) == 0) return n.id;
  // Otherwise the whole word must be a positive number: "6" gives 6, while "6x", "-1" and "0" give
  // 0, which read_settings drops.
  char* end = nullptr;
  long v = strtol(word.c_str(), &end, 10);
  return (end && *end == 0 && v > 0) ? static_cast<int>(v) : 0;
}

// Answers from the settings file named by KV_MSGBOX_ANSWERS, read once.
void read_settings(BoxState& s) {
  if (s.settings_read) return;
  // Set before the file is opened, so a missing file is not tried again.
  s.settings_read = true;
  const char* path = getenv("KV_MSGBOX_ANSWERS");
  if (!path || !*path) return;
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[128];
  while (fgets(line, sizeof line, f)) {
    std::string w(line);
    while (!w.empty() && (w.back() == '\n' || w.back() == '\r' || w.back() == ' ')) w.pop_back();
    size_t start = w.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    int id = parse_answer(w.substr(start));
    if (id) s.answers.push_back(id);
  }
  fclose(f);
}

std::string one_line(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    if (*p == '\n') out += "\\n";
    else if (*p == '\r') out += "\\r";
    else out += *p;
  }
  return out;
}

}  // namespace

extern "C" int16_t MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
  BoxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  read_settings(s);
  const std::vector<int>& b = buttons(flags & MB_TYPEMASK);
  // MB_DEFBUTTON2 is 0x0100, which gives index 1. An index past the last button falls back to the
  // first.
  size_t def = (flags & MB_DEFMASK) >> 8;
  int answer = b[def < b.size() ? def : 0];
  if (!s.answers.empty()) {
    // A box uses up one scripted answer even when it has no such button: a queued IDYES on an OK
    // box is gone and the default stands.
    int scripted = s.answers.front();
    s.answers.pop_front();
    for (int id : b)
      if (id == scripted) answer = scripted;
  }
  w16::MsgBoxRecord r{caption ? caption : "", caption == nullptr, text ? text : "", flags, answer};
  s.log.push_back(r);
  fprintf(stderr, "MessageBox [%s] %s (flags 0x%04X) -> %d\n", caption ? caption : "Error",
          one_line(text).c_str(), static_cast<unsigned>(flags), answer);
  fflush(stderr);
  return static_cast<int16_t>(answer);
}

namespace {
std::atomic<uint32_t> g_beeps{0};
}

extern "C" void MessageBeep(UINT) { ++g_beeps; }

namespace w16 {
uint32_t beep_count() { return g_beeps.load(); }

void msgbox_queue_answer(int id) {
  BoxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers.push_back(id);
}
void msgbox_clear_answers() {
  BoxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Settings not yet read are unaffected: the first box after this still loads them.
  s.answers.clear();
}
std::vector<MsgBoxRecord> msgbox_log() {
  BoxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.log;
}
void msgbox_clear_log() {
  BoxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.log.clear();
}
}  // namespace w16
