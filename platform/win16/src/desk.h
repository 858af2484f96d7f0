// Inside the desktop: the records that tasks, queues, windows, classes,
// timers and hooks share.  Later parts of the desktop (controls, menus,
// painting, input) hang their state on these records.
//
// Locking: desktop records are read and changed only by the task that holds
// the processor (Desk::running).  Desk::mu guards the processor itself, the
// task list and each task's wait state; a waiting task looks at its own
// queues only while no task holds the processor.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string.h>
#include <string>
#include <thread>
#include <vector>
#include "win16/hook.h"
#include "win16/message.h"
#include "win16/timer.h"
#include "win16/window.h"

namespace w16desk {

struct Task;

// A message sent to another task's window, waiting for its answer.
struct SendRec {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  Task* sender = nullptr;
};

// A posted message with the task that posted it (0: made by the platform
// itself, such as a character of TranslateMessage).
struct PostedMsg : MSG {
  HTASK poster = 0;
  PostedMsg(const MSG& m, HTASK from = 0) : MSG(m), poster(from) {}
};

struct Timer {
  HWND hwnd;       // 0: a timer of the task
  UINT id;
  UINT elapse;     // milliseconds
  DWORD due;       // tick count of the next turn
  TIMERPROC proc;  // null: WM_TIMER goes to the window
  uint32_t seq;    // order of setting, for timers due together
};

// What a task waits for while another holds the processor.
enum class Wait : uint8_t {
  None,        // running (or about to)
  Ready,       // nothing: it may run whenever picked (new task, Yield)
  Message,     // a message that passes its filter (GetMessage)
  AnyMessage,  // any message (WaitMessage)
  Reply,       // the answer to its sent message, or a message sent to it
  Join,        // the end of another task
};

struct Task {
  HTASK handle = 0;
  std::condition_variable cv;
  // The queue.
  std::deque<PostedMsg> posted;
  int16_t queue_size = 8;
  bool quit = false;           // PostQuitMessage was called
  int16_t quit_code = 0;
  std::deque<SendRec*> sent;   // sent by other tasks, not run yet
  std::deque<MSG> input;       // injected keys
  std::vector<Timer> timers;
  MSG last{};                  // the message last taken
  HTASK last_source = 0;       // the task that posted it (0: the platform)
  HTASK source = 0;            // of the message whose procedure runs now
  int in_send = 0;             // running messages sent by other tasks
  // Waiting.
  Wait wait = Wait::Ready;
  HWND filter_hwnd = 0;
  UINT filter_min = 0, filter_max = 0;
  SendRec* reply = nullptr;
  Task* join = nullptr;
  // Life.
  bool ended = false;
  bool started = false;        // made by task_start (its record lives until joined)
  std::thread thread;
  std::function<int()> body;
  int result = 0;
};

struct Desk {
  std::mutex mu;
  std::vector<Task*> tasks;    // live desktop tasks, in order of making
  Task* running = nullptr;     // the task that holds the processor
  std::vector<Task*> started;  // started and not joined yet
  std::condition_variable started_cv;
  int16_t largest_queue = 120;
};

Desk& desk();
Task* task_enter();                      // the calling thread as a task holding the processor
Task* task_find(HTASK task);             // a live task, or null
// Gives the processor away (to `prefer` first when it can run) and returns
// once the caller holds it again and its wait is over.
void task_wait(Task* me, Wait kind, Task* prefer = nullptr);
bool task_can_run(Task* t);              // under Desk::mu
void task_kick();                        // let waiting tasks look again (clock moved)
std::vector<Task*> task_list();

// Queues (queue.cpp).
bool queue_match(const MSG& m, HWND hwnd, UINT first, UINT last);
bool queue_post(Task* t, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void queue_run_sent(Task* me);           // runs every message sent to `me`
void queue_task_ended(Task* t);          // answers 0 to its waiting senders

// Clock and timers (timer.cpp).
DWORD clock_now();
bool clock_is_virtual();
bool timer_due(Task* t, HWND hwnd, UINT first, UINT last);
bool timer_take(Task* t, HWND hwnd, UINT first, UINT last, bool remove, MSG* out);
bool timer_next_due(Task* t, HWND hwnd, UINT first, UINT last, DWORD* due);
void timer_kill_window(HWND hwnd);

bool timer_has_proc(Task* t, HWND hwnd, UINT id, TIMERPROC proc);

// Atom tables (atom.cpp): the global atoms, and the desktop's own table of
// class names and registered messages.
enum class AtomTableId { Global, User };
ATOM atom_add(AtomTableId table, LPCSTR name);
ATOM atom_find(AtomTableId table, LPCSTR name);
bool atom_delete(AtomTableId table, ATOM atom);
bool atom_name(AtomTableId table, ATOM atom, std::string* out);

// Keyboard input and hooks (hook.cpp).
bool input_waiting(Task* t, HWND hwnd, UINT first, UINT last);
bool input_take(Task* t, HWND hwnd, UINT first, UINT last, bool remove, MSG* out);
void hook_task_ended(HTASK task);

// Classes (winclass.cpp).
struct Class {
  ATOM atom = 0;
  std::string name;
  WNDCLASS wc{};               // lpszClassName points at `name`
  bool system = false;         // a platform class, found from every instance
  std::vector<BYTE> extra;     // cbClsExtra bytes
  std::string menu_name;       // a copy of a menu name given as a string
  unsigned windows = 0;        // live windows of the class
};
Class* class_find(LPCSTR name, HINSTANCE instance);   // own, global, then system
// Registers a platform class (controls, dialogs...), found from every instance.
ATOM class_register_system(const WNDCLASS* wc);

// Extra bytes of a class or window: a word or long at a byte offset, read
// or written only when it lies wholly inside them.
template <class T>
bool extra_read(const std::vector<BYTE>& v, int16_t offset, T* out) {
  if (offset < 0 || static_cast<size_t>(offset) + sizeof(T) > v.size()) return false;
  memcpy(out, v.data() + offset, sizeof(T));
  return true;
}
template <class T>
bool extra_write(std::vector<BYTE>& v, int16_t offset, T value) {
  if (offset < 0 || static_cast<size_t>(offset) + sizeof(T) > v.size()) return false;
  memcpy(v.data() + offset, &value, sizeof(T));
  return true;
}

// Windows (window.cpp, wingeom.cpp).
struct Wnd {
  HWND handle = 0;
  Class* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0, exstyle = 0;
  Task* task = nullptr;        // null: the desktop window
  HINSTANCE instance = 0;
  HWND parent = 0;             // the desktop window for a top-level window
  HWND owner = 0;
  std::vector<HWND> children;  // z-order, top first
  WORD id = 0;                 // a child's id
  HMENU menu = 0;              // a top-level window's menu
  RECT rect{};                 // relative to the parent's client area
  RECT restore{};              // the normal rectangle while iconic or zoomed
  std::string text;
  std::vector<BYTE> extra;     // cbWndExtra bytes
  struct Prop {
    ATOM atom;
    HANDLE data;
    bool owns_atom;            // named by a string: the window holds a global atom for it
  };
  std::vector<Prop> props;
  bool destroying = false;
  std::vector<RECT> update;    // the update region: client rectangles that do not overlap
  bool update_erase = false;   // its background still wants WM_ERASEBKGND
};
Wnd* wnd_get(HWND hwnd);                 // a live window (the desktop included), or null
HWND wnd_desktop();
void wnd_task_ended(Task* t);            // destroys the task's windows
LRESULT wnd_send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);   // SendMessage
void wnd_children_snapshot(HWND parent, std::vector<HWND>* out);
HWND wnd_top_level(HWND hwnd);           // the window's top-level ancestor (itself for one)
HWND wnd_activate(HWND hwnd, WPARAM how = WA_ACTIVE);   // makes a top-level window (or none) active
void wnd_top_levels(std::vector<HWND>* out);   // the desktop's children, in z-order
void wnd_after_hide_or_destroy(HWND gone, HWND owner, Task* task);   // passes activation on

// Geometry (wingeom.cpp).
RECT geom_nc_insets(DWORD style, DWORD exstyle, bool has_menu);
RECT geom_client_in_parent(const Wnd* w);    // client rectangle, parent client coordinates
POINT geom_client_origin(HWND hwnd);         // screen position of the client area's corner
void geom_place_new(Wnd* w, int16_t x, int16_t y, int16_t cx, int16_t cy);
void geom_set_pos(HWND hwnd, HWND after, int16_t x, int16_t y, int16_t cx, int16_t cy, UINT flags);
void geom_zorder(Wnd* w, HWND after);
void geom_send_size(HWND hwnd, bool size, bool move);   // WM_SIZE and WM_MOVE as the window now is

// Mouse input, hit testing and the key state (input.cpp, hook.cpp).
// DefWindowProc's share of the mouse messages (WM_NCHITTEST, WM_SETCURSOR,
// WM_MOUSEACTIVATE, WM_NCLBUTTONDOWN...); false for other messages.
bool input_default(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The virtual key of a mouse button message (VK_LBUTTON...) and whether it
// presses it; 0 for other messages.
UINT input_button_vk(UINT message, bool* down);
void input_note_press(UINT vk);          // an injected key or button went down
BYTE* key_async_state();                 // the 256 key states as injected (hook.cpp)
// Caret (caret.cpp): draws the caret into a window being captured, when
// it belongs to that window and is shown.
void caret_draw_for_capture(HWND hwnd);
// System colours (syscolor.cpp): the colour of a COLOR_ index (white for an
// unknown one).
DWORD syscolor(int index);
// Repainting after a change of position, size or visibility (repaint.cpp):
// `old_screen` is the window rectangle before, `was_visible` whether it was
// shown, `old_order` its siblings' z-order before; invalidates what the
// change uncovered in the windows beneath (or, by a change of z-order, in the
// window or the siblings it went below) and what it exposed of the window,
// and takes the automatic screenshots.
void repaint_after_pos(HWND hwnd, const RECT& old_screen, bool was_visible, UINT flags,
                       const std::vector<HWND>& old_order);
// A change of the window's place among its siblings (before: `old_order`).
void repaint_restack(HWND hwnd, const std::vector<HWND>& old_order);

}  // namespace w16desk
