// Scripted input: parsing the step file and playing each step into the
// desktop through the input hooks (keys, mouse, controls, menus, boxes,
// dialogs).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <fstream>
#include <map>
#include <sstream>
#include "desk.h"
#include "win16/control_testhooks.h"
#include "win16/desktop_testhooks.h"
#include "win16/dialog_testhooks.h"
#include "win16/hook.h"
#include "win16/input_testhooks.h"
#include "win16/listctl.h"
#include "win16/menu_testhooks.h"
#include "win16/scriptin.h"
#include "win16/screenshot.h"
#include "win16/task.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace w16desk {
namespace {

// Plays a text of steps, one to a line, into the desktop as a person's input. script_run splits
// each line into words, run_step picks the step by the first word, and the run stops at the first
// step that fails. Steps that name a window wait a limited time for it to appear, and after each
// step the other tasks run until they are idle, so the next step meets the result. Popup, message
// box and dialog steps only queue an answer. script_autostart plays the file named by
// KV_SCRIPTED_INPUT in a task of its own and ends the process if a step fails or the programs do
// not end afterwards.
constexpr DWORD kWaitMs = 5000;

bool g_announce = false;  // a program a person started: say so when no input can come

// Steps added by script_register_step, keyed by upper-case name because run_step looks them up
// that way. The map is allocated once and not destroyed, so it stays usable while the process
// exits.
std::map<std::string, w16::ScriptStep>& extra_steps() {
  static auto* m = new std::map<std::string, w16::ScriptStep>;
  return *m;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 may have, hence the
  // cast to unsigned char.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The words of a line; quotes are kept on a word so a window name keeps its kind.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= n) break;
    std::string w;
    bool quoted = false;
    // Blanks end a word only outside quotes: click "My App"/12 5 6 gives the four words click, "My
    // App"/12, 5 and 6.
    while (i < n && (quoted || !isspace(static_cast<unsigned char>(line[i])))) {
      char c = line[i];
      if (c == '"') {
        // A doubled quote inside quotes does not close them. Both characters are kept, because
        // find_window and unquote turn the pair into one quote themselves.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          w += "\"\"";
          i += 2;
          continue;
        }
        quoted = !quoted;
      }
      w += c;
      ++i;
    }
    out.push_back(w);
  }
  return out;
}

// A word without its quotes ("" inside becomes one quote).
std::string unquote(const std::string& w) {
  // Only a word quoted from end to end is changed; "Main"/12 comes back as it is.
  if (w.size() < 2 || w.front() != '"' || w.back() != '"') return w;
  std::string out;
  for (size_t i = 1; i + 1 < w.size(); ++i) {
    out += w[i];
    if (w[i] == '"' && w[i + 1] == '"') ++i;
  }
  return out;
}

// The whole word must be a number. Base 0 also takes hexadecimal and octal: 0x1F is 31 and 010 is
// 8. On failure *out is left alone.
bool to_int(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  if (*end) return false;
  *out = v;
  return true;
}

// Looks at direct children only. The id is compared as 16 bits, so -1 finds a child whose id is
// 0xFFFF.
HWND child_by_id(HWND parent, long id) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowWord(c, GWW_ID) == static_cast<WORD>(id)) return c;
  return 0;
}

// A name is a start followed by any number of /id parts. The start is a quoted caption, a class in
// angle brackets, @focus or @active; each id then steps down to a child. "Setup"/100/3 is child 3
// of child 100 of the window captioned Setup. A malformed name gives 0 just as a missing window
// does, so a waiting step reports it only when its time is up.
HWND find_window(const std::string& name) {
  size_t i = 0;
  HWND h = 0;
  if (name.empty()) return 0;
  if (name[0] == '"') {
    size_t j = 1;
    std::string caption;
    for (; j < name.size(); ++j) {
      if (name[j] == '"') {
        if (j + 1 < name.size() && name[j + 1] == '"') {
          caption += '"';
          ++j;
          continue;
        }
        break;
      }
      caption += name[j];
    }
    // The closing quote was not found.
    if (j >= name.size()) return 0;
    h = FindWindow(nullptr, caption.c_str());
    i = j + 1;
  } else if (name[0] == '<') {
    size_t j = name.find('>');
    if (j == std::string::npos) return 0;
    h = FindWindow(name.substr(1, j - 1).c_str(), nullptr);
    i = j + 1;
  } else if (name.compare(0, 6, "@focus") == 0) {
    h = GetFocus();
    i = 6;
  } else if (name.compare(0, 7, "@active") == 0) {
    h = GetActiveWindow();
    i = 7;
  } else {
    return 0;
  }
  while (h && i < name.size()) {
    // What follows the start must be an id path, so @focusx finds nothing.
    if (name[i] != '/') return 0;
    size_t j = name.find('/', i + 1);
    long id;
    if (!to_int(name.substr(i + 1, j == std::string::npos ? std::string::npos : j - i - 1), &id)) return 0;
    h = child_by_id(h, id);
    i = j == std::string::npos ? name.size() : j;
  }
  return h;
}

// Lets the other tasks run until none of them can.
void settle() {
  Task* me = task_enter();
  // The limit on rounds keeps a task that is always ready to run from holding up the script for
  // good.
  for (int i = 0; i < 10000; ++i) {
    bool busy = false;
    {
      // The lock covers only the look at the task list; it is released before Yield lets other
      // tasks run.
      std::lock_guard<std::mutex> g(desk().mu);
      for (Task* t : desk().tasks)
        if (t != me && !t->ended && task_can_run(t)) busy = true;
    }
    if (!busy) return;
    Yield();
  }
}

// Lets the programs run for a moment of the clock: a virtual clock is
// moved on, so that waiting on it ends too.
void tick() {
  if (clock_is_virtual()) w16::clock_advance(10);
  else usleep(1000);
}

// Waits (letting the programs run) until the window is there.
HWND wait_window(const std::string& name, DWORD ms) {
  // The window is looked for before the time is checked, so a limit of 0 still looks once. The
  // second look, after settle, finds a window that the programs open at once without moving the
  // clock on.
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND h = find_window(name)) return h;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - start >= ms) return 0;
    settle();
    if (HWND h = find_window(name)) return h;
    tick();
  }
}

// The virtual key of a key name; 0 for none.
UINT key_of(const std::string& word) {
  std::string k = upper(word);
  // The virtual key of a letter or digit is its upper-case character code, so a and A both give
  // 0x41.
  if (k.size() == 1 && (isalpha(static_cast<unsigned char>(k[0])) || isdigit(static_cast<unsigned char>(k[0]))))
    return static_cast<UINT>(k[0]);
  if (k.size() >= 2 && k[0] == 'F' && isdigit(static_cast<unsigned char>(k[1]))) {
    long n;
    // F5 gives VK_F1 + 4. F13 and above are not accepted here and end as unknown names.
    if (to_int(k.substr(1), &n) && n >= 1 && n <= 12) return static_cast<UINT>(VK_F1 + n - 1);
  }
  static const std::map<std::string, UINT> names = {
      {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN}, {"TAB", VK_TAB},     {"ESCAPE", VK_ESCAPE},
      {"ESC", VK_ESCAPE},    {"SPACE", VK_SPACE},  {"BACK", VK_BACK},   {"BACKSPACE", VK_BACK},
      {"DELETE", VK_DELETE}, {"DEL", VK_DELETE},   {"INSERT", VK_INSERT}, {"INS", VK_INSERT},
      {"HOME", VK_HOME},     {"END", VK_END},      {"PGUP", VK_PRIOR},  {"PRIOR", VK_PRIOR},
      {"PGDN", VK_NEXT},     {"NEXT", VK_NEXT},    {"LEFT", VK_LEFT},   {"UP", VK_UP},
      {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},    {"SHIFT", VK_SHIFT}, {"CTRL", VK_CONTROL},
      {"CONTROL", VK_CONTROL}, {"ALT", VK_MENU},   {"MENU", VK_MENU}};
  auto it = names.find(k);
  if (it != names.end()) return it->second;
  long n;
  // Any other key can be given by its code in hexadecimal, from 0x01 to 0xFF.
  if (k.size() > 2 && k[0] == '0' && k[1] == 'X' && to_int(word, &n) && n > 0 && n < 256)
    return static_cast<UINT>(n);
  return 0;
}

// A chord of keys: the ones before the last are held while it is pressed.
bool press_chord(const std::string& chord, std::string* error) {
  // Every name is resolved before the first key goes down, so a misspelt chord presses nothing.
  std::vector<UINT> keys;
  size_t start = 0;
  for (;;) {
    size_t plus = chord.find('+', start + 1);  // a lone "+" is no separator
    std::string part = chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    UINT vk = key_of(part);
    if (!vk) {
      *error = "no such key: " + part;
      return false;
    }
    keys.push_back(vk);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (UINT vk : keys)
    if (!w16::input_key(vk, true)) {
      *error = "no window takes keys";
      return false;
    }
  // Released in reverse order: ctrl+S is Ctrl down, S down, S up, Ctrl up.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) w16::input_key(*it, false);
  return true;
}

// The key (and whether Shift is held) that types a character on US keys.
bool key_for_char(char c, UINT* vk, bool* shift) {
  *shift = false;
  if (c >= 'a' && c <= 'z') return *vk = static_cast<UINT>(toupper(c)), true;
  if (c >= 'A' && c <= 'Z') return *shift = true, *vk = static_cast<UINT>(c), true;
  if (c >= '0' && c <= '9') return *vk = static_cast<UINT>(c), true;
  if (c == ' ') return *vk = VK_SPACE, true;
  const char* shifted_digits = ")!@#$%^&*(";
  // The place in the string is the digit: $ is at index 4, so it is Shift and 4. strchr also finds
  // the terminating zero, so a zero character has to be ruled out.
  if (const char* p = strchr(shifted_digits, c); p && c) {
    *shift = true;
    *vk = static_cast<UINT>('0' + (p - shifted_digits));
    return true;
  }
  // The punctuation keys, each with the character it types alone and the one it types with Shift.
  static const struct { UINT vk; char plain, shifted; } oem[] = {
      {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
      {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
      {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
  for (const auto& o : oem) {
    if (c == o.plain) return *vk = o.vk, true;
    if (c == o.shifted) return *shift = true, *vk = o.vk, true;
  }
  return false;
}

// Types one character at a time and lets the programs take each before the next. A character
// without a key, such as a tab, stops the step there, with the text before it already typed.
bool type_text(const std::string& text, std::string* error) {
  for (char c : text) {
    UINT vk;
    bool shift;
    if (!key_for_char(c, &vk, &shift)) {
      *error = std::string("no key types '") + c + "'";
      return false;
    }
    if (shift && !w16::input_key(VK_SHIFT, true)) {
      *error = "no window takes keys";
      return false;
    }
    bool ok = w16::input_key(vk, true) && w16::input_key(vk, false);
    // Shift goes up before the result is looked at, so that a key nobody took does not leave it
    // held.
    if (shift) w16::input_key(VK_SHIFT, false);
    if (!ok) {
      *error = "no window takes keys";
      return false;
    }
    settle();
  }
  return true;
}

// A button name in any case, or the number of the answer; 0 means neither, and run_step refuses
// it.
int answer_of(const std::string& word) {
  static const std::map<std::string, int> names = {{"OK", IDOK},         {"CANCEL", IDCANCEL},
                                                   {"ABORT", IDABORT},   {"RETRY", IDRETRY},
                                                   {"IGNORE", IDIGNORE}, {"YES", IDYES},
                                                   {"NO", IDNO}};
  auto it = names.find(upper(word));
  if (it != names.end()) return it->second;
  long n;
  return to_int(word, &n) ? static_cast<int>(n) : 0;
}

// The rest of the line after `count` words.
std::string rest_after(const std::string& line, size_t count) {
  // Keeps the text as written, inner blanks and quotes included: for "type a  b" and a count of 1
  // the result is "a  b". Words are counted by blanks alone, so the skipped ones must not hold
  // quoted blanks. If nothing follows them the result is empty.
  size_t i = 0;
  for (size_t k = 0; k < count; ++k) {
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
    while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) ++i;
  }
  if (i < line.size()) ++i;  // the one blank after the last word
  return line.substr(std::min(i, line.size()));
}

// One step while it runs. It only refers to the words, the line and the error text of run_step's
// caller and must not outlive them. The helpers that fail fill in the error, so a step can simply
// return false after them.
struct Step {
  const std::vector<std::string>& w;
  const std::string& line;
  std::string* error;
  bool fail(const std::string& why) {
    *error = why;
    return false;
  }
  // The count includes the step's own name: need(3) asks for two words after it.
  bool need(size_t n) {
    if (w.size() >= n) return true;
    *error = "too few words for " + w[0];
    return false;
  }
  // Does not check the index, so need() has to come first.
  HWND window(size_t at, DWORD ms = kWaitMs) {
    HWND h = wait_window(w[at], ms);
    if (!h) *error = "no window " + w[at];
    return h;
  }
  // Checks the index itself, so it may be called without need().
  bool number(size_t at, long* out) {
    if (at < w.size() && to_int(unquote(w[at]), out)) return true;
    *error = "not a number: " + (at < w.size() ? w[at] : std::string("(none)"));
    return false;
  }
};

// A click of the script is the second half of a double click only when the
// script says double, or on a virtual clock when it comes within the
// double-click time of the click before (a real clock runs on between
// steps by however long the programs took, so it decides nothing).
void new_click(bool double_click) {
  if (double_click || !clock_is_virtual()) w16::mouse_new_click();
}

// A click on a control as a person's would be: through the input queue, so
// that a modal window the click opens runs on the program's task while the
// script goes on.
bool click_control(Step& s, HWND h, int16_t x, int16_t y, bool double_click) {
  // A disabled control fails the step, so the script does not run on as if the click had worked.
  // The message takes the control's name from the second word, which the callers must have
  // checked.
  if (!IsWindowEnabled(h)) return s.fail("the control is disabled: " + s.w[1]);
  new_click(double_click);
  return w16::mouse_click_on(h, x, y, double_click) || s.fail("the control takes no clicks");
}

bool list_step(Step& s) {
  if (!s.need(3)) return false;
  long n;
  HWND h = s.window(1);
  if (!h || !s.number(2, &n)) return false;
  bool dbl = s.w.size() > 3 && upper(s.w[3]) == "DOUBLE";
  // Items count from 0: a list of three takes 0 to 2.
  if (n < 0 || n >= wnd_send(h, LB_GETCOUNT, 0, 0)) return s.fail("no such list item: " + s.w[2]);
  RECT client, item{};
  GetClientRect(h, &client);
  wnd_send(h, LB_GETITEMRECT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
  // An item only partly in view is scrolled too, and its rectangle is read again because the
  // scrolling moved it.
  if (item.top < client.top || item.bottom > client.bottom) {  // scrolled into view first
    wnd_send(h, LB_SETTOPINDEX, static_cast<WPARAM>(n), 0);
    wnd_send(h, LB_GETITEMRECT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
  }
  // The middle of the part in view, for an item may be taller than the list: one from 0 to 60 in a
  // client area 40 high is clicked at 20.
  int16_t y = static_cast<int16_t>((std::max(item.top, client.top) + std::min(item.bottom, client.bottom)) / 2);
  return click_control(s, h, static_cast<int16_t>(item.left + 4), y, dbl);
}

// A picture of every visible top-level window, named after the step.
bool snap_step(Step& s) {
  // The name is checked before the picture directory is looked up, so a bad name fails even when
  // no pictures are wanted.
  if (!s.need(2)) return false;
  std::string name = unquote(s.w[1]);
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
      return s.fail("a picture name is letters, digits, - and _: " + s.w[1]);
  if (name.empty() || s.w.size() > 2) return s.fail("snap takes one picture name");
  const char* dir = getenv("KV_SCREENSHOTS");
  if (!dir || !*dir) return true;  // nobody asked for pictures
  std::vector<HWND> tops;
  wnd_top_levels(&tops);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)  // the bottom of the z-order first
    if (IsWindowVisible(*it) && !w16::window_auto_screenshot(*it, name.c_str()))
      return s.fail("cannot write a picture into " + std::string(dir));
  return true;
}

// Shared by click and move. After the window come an optional X and Y, then options in any order;
// move takes only FRAME.
bool mouse_step(Step& s, bool move) {
  if (!s.need(2)) return false;
  HWND h = s.window(1);
  if (!h) return false;
  long x = 0, y = 0;
  bool frame = false, dbl = false, have_xy = false;
  w16::MouseButton b = w16::MouseButton::Left;
  size_t i = 2;
  // The position is taken only as a pair. A single number is left to the option loop, which
  // refuses it.
  if (i + 1 < s.w.size() && to_int(s.w[i], &x) && to_int(s.w[i + 1], &y)) {
    have_xy = true;
    i += 2;
  }
  for (; i < s.w.size(); ++i) {
    std::string o = upper(s.w[i]);
    if (o == "FRAME") frame = true;
    else if (o == "RIGHT" && !move) b = w16::MouseButton::Right;
    else if (o == "MIDDLE" && !move) b = w16::MouseButton::Middle;
    else if (o == "DOUBLE" && !move) dbl = true;
    else return s.fail("unknown option " + s.w[i]);
  }
  // A click without a position goes to the middle of the client area. FRAME is dropped then, as
  // the middle is worked out in client coordinates.
  if (!have_xy) {
    if (move) return s.fail("move needs X Y");
    RECT c;
    GetClientRect(h, &c);
    x = c.right / 2;
    y = c.bottom / 2;
    frame = false;
  }
  POINT at = w16::window_point(h, static_cast<int16_t>(x), static_cast<int16_t>(y), !frame);
  if (!move) new_click(dbl);
  bool ok = move ? w16::mouse_move(at) : dbl ? w16::mouse_double_click(at, b) : w16::mouse_click(at, b);
  return ok ? true : s.fail("nothing under the pointer");
}

// Only queues the action: unlike a click it names no window and waits for none, so success here
// does not mean that a dialog has used it.
bool dialog_step(Step& s) {
  if (!s.need(2)) return false;
  std::string what = upper(s.w[1]);
  long id;
  if (what == "CLICK") {
    if (!s.number(2, &id)) return false;
    w16::dialog_queue_click(static_cast<int16_t>(id));
  } else if (what == "TEXT") {
    if (!s.number(2, &id)) return false;
    // The text is taken from the raw line after the three words dialog, text and the id, so its
    // blanks are kept and its quotes are not removed.
    w16::dialog_queue_text(static_cast<int16_t>(id), rest_after(s.line, 3));
  } else if (what == "KEY") {
    if (!s.need(3)) return false;
    UINT vk = key_of(s.w[2]);
    if (!vk) return s.fail("no such key: " + s.w[2]);
    w16::dialog_queue_key(vk);
  } else if (what == "FILE") {
    if (!s.need(3)) return false;
    w16::dialog_queue_file(unquote(s.w[2]));
  } else if (what == "CANCEL") {
    w16::dialog_queue_cancel();
  } else {
    return s.fail("unknown dialog step " + s.w[1]);
  }
  return true;
}

// Needs at least one word. Returns false with the error filled in when the step fails.
bool run_step(const std::vector<std::string>& w, const std::string& line, std::string* error) {
  Step s{w, line, error};
  std::string cmd = upper(w[0]);
  long n;
  if (cmd == "KEYS") {
    if (!s.need(2)) return false;
    for (size_t i = 1; i < w.size(); ++i) {
      if (!press_chord(w[i], error)) return false;
      // Each chord is taken by the programs before the next is pressed, so a later one goes to
      // whatever window the earlier one brought up.
      settle();
    }
    return true;
  }
  if (cmd == "TYPE") return type_text(rest_after(line, 1), error);
  if (cmd == "CLICK") return mouse_step(s, false);
  if (cmd == "MOVE") return mouse_step(s, true);
  if (cmd == "BUTTON") {
    if (!s.need(2)) return false;
    HWND h = s.window(1);
    if (!h) return false;
    RECT r;
    GetClientRect(h, &r);
    return click_control(s, h, static_cast<int16_t>(r.right / 2), static_cast<int16_t>(r.bottom / 2), false);
  }
  if (cmd == "LIST") return list_step(s);
  if (cmd == "SNAP") return snap_step(s);
  if (cmd == "MENU") {
    if (!s.need(3)) return false;
    HWND h = s.window(1);
    if (!h || !s.number(2, &n)) return false;
    return w16::menu_choose(h, static_cast<UINT>(n)) || s.fail("no such menu command");
  }
  if (cmd == "POPUP") {
    if (!s.number(1, &n)) return false;
    w16::menu_queue_choice(static_cast<UINT>(n));
    return true;
  }
  if (cmd == "MSGBOX") {
    if (!s.need(2)) return false;
    int a = answer_of(w[1]);
    if (!a) return s.fail("no such answer: " + w[1]);
    w16::msgbox_queue_answer(a);
    return true;
  }
  if (cmd == "DIALOG") return dialog_step(s);
  if (cmd == "WAIT") {
    if (!s.need(2)) return false;
    long ms = kWaitMs;
    if (w.size() > 2 && !s.number(2, &ms)) return false;
    // The time is optional and defaults to kWaitMs; a negative one counts as 0, which looks just
    // once.
    return s.window(1, static_cast<DWORD>(std::max(0L, ms))) != 0;
  }
  if (cmd == "PAUSE") {
    if (!s.number(1, &n)) return false;
    if (n < 0) return s.fail("a negative pause");
    // A virtual clock jumps the whole pause at once, and the programs then run at the new time.
    if (clock_is_virtual()) {
      w16::clock_advance(static_cast<DWORD>(n));
      settle();
      return true;
    }
    DWORD start = GetTickCount();
    // The programs get at least one turn, even for a pause of 0.
    do {
      settle();
      usleep(1000);
    } while (GetTickCount() - start < static_cast<DWORD>(n));
    return true;
  }
  // Registered steps come last, so one that has the name of a built-in step is not reached.
  auto it = extra_steps().find(cmd);
  if (it != extra_steps().end()) {
    // The handler gets the words after the step's name, with their quotes still on.
    std::vector<std::string> rest(w.begin() + 1, w.end());
    return it->second(rest, error);
  }
  return s.fail("unknown step " + w[0]);
}

}  // namespace
}  // namespace w16desk

namespace w16 {

using namespace w16desk;

ScriptResult script_run(const std::string& text) {
  task_enter();
  ScriptResult r;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and # comments count too, so the number is the one an editor shows.
    ++number;
    // Files with CR LF line ends leave the CR here, where it would become part of typed text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w = words_of(line);
    if (w.empty() || w[0][0] == '#') continue;
    std::string error;
    if (!run_step(w, line, &error)) {
      r.line = number;
      r.error = error;
      size_t first = line.find_first_not_of(" \t");
      r.step = first == std::string::npos ? line : line.substr(first);
      fprintf(stderr, "scripted input: line %d: %s: %s\n", number, r.step.c_str(), error.c_str());
      return r;
    }
    settle();
  }
  return r;
}

ScriptResult script_run_file(const char* path) {
  std::ifstream f(path ? path : "");
  if (!f) {
    ScriptResult r;
    // -1 tells an unreadable file from a failed step, whose line is 1 or more, and from success,
    // which is 0.
    r.line = -1;
    r.error = std::string("cannot read ") + (path ? path : "(no file)");
    fprintf(stderr, "scripted input: %s\n", r.error.c_str());
    return r;
  }
  std::stringstream all;
  all << f.rdbuf();
  return script_run(all.str());
}

namespace {

// Whether a task other than the caller is still running.
bool others_alive() {
  Task* me = task_enter();
  std::lock_guard<std::mutex> g(desk().mu);
  for (Task* t : desk().tasks)
    if (t != me && !t->ended) return true;
  return false;
}

// _exit runs no exit handlers or static destructors, which other tasks still under way could trip
// over. It flushes no streams either, so that is done first.
[[noreturn]] void end_program(int status) {
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}

// The task of KV_SCRIPTED_INPUT: the steps, then the end of the run when no
// more input can come.
int autostart_run(const std::string& file) {
  ScriptResult r = script_run_file(file.c_str());
  // Covers both a failed step and a file that could not be read.
  if (r.line != 0) {
    fprintf(stderr, "scripted input: the run ends (exit status %d)\n", kScriptStepFailed);
    end_program(kScriptStepFailed);
  }
  // The programs have the time of a wait step to end after the last step.
  DWORD start = GetTickCount();
  // Returns normally once the other tasks have ended. The second check, after settle, lets a
  // program that has just finished go without being timed out.
  while (others_alive()) {
    settle();
    if (!others_alive()) break;
    if (GetTickCount() - start >= kWaitMs) {
      fprintf(stderr,
              "scripted input: every step of %s ran and the program still waits for input; the run ends "
              "(exit status %d)\n",
              file.c_str(), kScriptInputEnded);
      end_program(kScriptInputEnded);
    }
    tick();
  }
  return 0;
}

}  // namespace

// Starts the script at most once per process; gives 0 when it has already started or no file is
// named.
HTASK script_autostart() {
  static bool started = false;
  if (started) return 0;
  const char* path = getenv("KV_SCRIPTED_INPUT");
  if (!path || !*path) {
    // With a terminal on standard input nothing is said. Marking the start as done makes the
    // notice appear only once.
    if (g_announce && !isatty(STDIN_FILENO)) {
      started = true;
      fprintf(stderr,
              "the program waits for input: nobody can type or click here (no terminal); give its input as a "
              "file of steps with KV_SCRIPTED_INPUT=<file>, or end it with kill\n");
    }
    return 0;
  }
  started = true;
  // The lambda captures its own copy of the path, because it runs in the new task after this
  // function may have returned.
  std::string file = path;
  return task_start([file] { return autostart_run(file); });
}

// Has to be called before script_autostart, which reads the flag.
void script_announce_waiting() { g_announce = true; }

// Names are kept without regard to case. A second registration replaces the first, and an empty
// step removes the name.
void script_register_step(const char* name, ScriptStep step) {
  task_enter();
  if (!name || !*name) return;
  std::string k = upper(name);
  if (step) extra_steps()[k] = step;
  else extra_steps().erase(k);
}

// Looks once and does not wait, unlike the steps of a script.
HWND script_find_window(const std::string& name) {
  task_enter();
  return find_window(name);
}

}  // namespace w16
