// Keyboard input: the input queue of each task, the keyboard hooks that see
// keys first, the key state, and the translation of keys to characters.
#include <algorithm>
#include <string.h>
#include "desk.h"
#include "win16/desktop_testhooks.h"
#include "win16/hook.h"

namespace w16desk {
namespace {

// Queues injected keys for the task that owns the target window, then lets hooks see them as that
// task takes them out. input_key appends to the queue, input_take runs the hook chain and updates
// the key state, and TranslateMessage turns a key press into a character message. The hook list is
// shared by all tasks and runs newest first. Two key states are kept, because a key may be
// injected long before its message is taken.
struct Hook {
  HHOOK handle;
  HOOKPROC proc;
  HTASK task;      // 0: every task
  bool old_style;  // SetWindowsHook
};

// next_hook starts at 1, so the 0 that SetWindowsHookEx returns on failure is not the first
// handle.
struct Keyboard {
  std::vector<Hook> hooks;   // newest first
  DWORD next_hook = 1;
  BYTE state[256] = {};      // as the taken messages left it
  BYTE async[256] = {};      // as the injected keys left it
};

Keyboard& kb() {
  static Keyboard* k = new Keyboard;
  return *k;
}

bool applies(const Hook& h, HTASK task) { return h.task == 0 || h.task == task; }

// Calls just the first hook from position at that applies to the task. Older ones run when that
// hook passes the key on, as through CallNextHookEx. The result is 0, meaning the key is kept,
// when no hook applies.
LRESULT call_from(size_t at, HTASK task, int16_t code, WPARAM wParam, LPARAM lParam) {
  Keyboard& k = kb();
  for (size_t i = at; i < k.hooks.size(); ++i)
    if (applies(k.hooks[i], task)) return k.hooks[i].proc(code, wParam, lParam);
  return 0;
}

bool is_key_message(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

// Bit 0x80 says the key is down and bit 0x01 flips at each new press. Repeats while the key is
// held leave the toggle alone, so holding Caps Lock does not switch it back and forth.
void note_key(BYTE* state, UINT vk, bool down) {
  vk &= 0xFF;
  if (down) {
    if (!(state[vk] & 0x80)) state[vk] ^= 0x01;
    state[vk] |= 0x80;
  } else {
    state[vk] &= static_cast<BYTE>(~0x80);
  }
}

// The character of a key on the US layout, 0 for none.
int key_char(UINT vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives its control code, so Ctrl+C is 3. Without Ctrl, Shift and Caps Lock
    // cancel each other out.
    if (ctrl) return static_cast<int>(vk - 'A' + 1);
    return (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  }
  if (ctrl) return 0;
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<int>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
  }
  static const struct { UINT vk; char plain, shifted; } oem[] = {
      {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
      {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
      {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
  for (const auto& o : oem)
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  return 0;
}

}  // namespace

// Looks without running the hooks, so input_take may still find nothing if a hook discards the
// keys that match.
bool input_waiting(Task* t, HWND hwnd, UINT first, UINT last) {
  for (const MSG& m : t->input)
    if (queue_match(m, hwnd, first, last)) return true;
  return false;
}

bool input_take(Task* t, HWND hwnd, UINT first, UINT last, bool remove, MSG* out) {
  for (;;) {
    size_t at = 0;
    while (at < t->input.size() && !queue_match(t->input[at], hwnd, first, last)) ++at;
    if (at == t->input.size()) return false;
    MSG m = t->input[at];
    // Taken out before the hook runs, so that a hook which reads input itself does not meet the
    // same key again.
    t->input.erase(t->input.begin() + static_cast<long>(at));
    if (is_key_message(m.message) &&
        call_from(0, t->handle, remove ? HC_ACTION : HC_NOREMOVE, m.wParam, m.lParam) != 0)
      continue;  // a hook threw the key away
    // Looking at a message without removing it leaves the key state alone. The state thus follows
    // what the task has taken.
    if (remove) {
      if (is_key_message(m.message))
        note_key(kb().state, m.wParam, m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
      else if (bool down; UINT vk = input_button_vk(m.message, &down))
        note_key(kb().state, vk, down);  // the mouse buttons' state
    } else {
      // The hook may have shortened the queue in the meantime, so the old position is limited to
      // its present end.
      t->input.insert(t->input.begin() + static_cast<long>(std::min(at, t->input.size())), m);
    }
    *out = m;
    return true;
  }
}

BYTE* key_async_state() { return kb().async; }

// Drops the hooks bound to the task that ended. The test for a nonzero task protects the hooks
// with task 0, which serve every task.
void hook_task_ended(HTASK task) {
  auto& v = kb().hooks;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Hook& h) { return h.task == task && task; }),
          v.end());
}

}  // namespace w16desk

using namespace w16desk;

extern "C" HHOOK SetWindowsHookEx(int16_t kind, HOOKPROC proc, HINSTANCE, HTASK task) {
  task_enter();
  if (kind != WH_KEYBOARD || !proc) return 0;
  Keyboard& k = kb();
  HHOOK h = k.next_hook++;
  k.hooks.insert(k.hooks.begin(), Hook{h, proc, task, false});
  return h;
}

// Hooks from SetWindowsHook are skipped here; they are removed by procedure, through
// UnhookWindowsHook.
extern "C" BOOL UnhookWindowsHookEx(HHOOK hook) {
  task_enter();
  auto& v = kb().hooks;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->handle == hook && !it->old_style) {
      v.erase(it);
      return TRUE;
    }
  return FALSE;
}

// Continues one place after the given hook and filters by the calling task. A handle no longer in
// the list ends the chain with 0.
extern "C" LRESULT CallNextHookEx(HHOOK hook, int16_t code, WPARAM wParam, LPARAM lParam) {
  Task* me = task_enter();
  auto& v = kb().hooks;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].handle == hook) return call_from(i + 1, me->handle, code, wParam, lParam);
  return 0;
}

extern "C" HOOKPROC SetWindowsHook(int16_t kind, HOOKPROC proc) {
  task_enter();
  if (kind != WH_KEYBOARD || !proc) return nullptr;
  Keyboard& k = kb();
  // The caller gets the procedure that was newest until now, which it can hand to DefHookProc to
  // pass keys along.
  HOOKPROC previous = k.hooks.empty() ? nullptr : k.hooks.front().proc;
  k.hooks.insert(k.hooks.begin(), Hook{k.next_hook++, proc, 0, true});
  return previous;
}

extern "C" BOOL UnhookWindowsHook(int16_t kind, HOOKPROC proc) {
  task_enter();
  auto& v = kb().hooks;
  if (kind != WH_KEYBOARD) return FALSE;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->old_style && it->proc == proc) {
      v.erase(it);
      return TRUE;
    }
  return FALSE;
}

extern "C" LRESULT DefHookProc(int16_t code, WPARAM wParam, LPARAM lParam, HOOKPROC FAR* next) {
  return next && *next ? (*next)(code, wParam, lParam) : 0;
}

extern "C" int16_t GetKeyState(int16_t vk) {
  task_enter();
  BYTE s = kb().state[vk & 0xFF];
  // A pressed key gives a negative number, as the high byte is set too: down and toggled is
  // 0xFF81, or -127.
  return static_cast<int16_t>(((s & 0x80) ? 0xFF80 : 0) | (s & 0x01));
}

extern "C" void GetKeyboardState(BYTE FAR* state) {
  task_enter();
  if (state) memcpy(state, kb().state, 256);
}

extern "C" void SetKeyboardState(const BYTE FAR* state) {
  task_enter();
  if (state) memcpy(kb().state, state, 256);
}

// Reads the state as of the messages taken, not the injected one, so a letter typed ahead gets the
// Shift that was in force when it was typed. Keys with no character return FALSE and post nothing.
extern "C" BOOL TranslateMessage(const MSG FAR* msg) {
  Task* me = task_enter();
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const BYTE* s = kb().state;
  int c = key_char(msg->wParam, s[VK_SHIFT] & 0x80, s[VK_CAPITAL] & 0x01, s[VK_CONTROL] & 0x80);
  if (!c) return FALSE;
  Wnd* w = msg->hwnd ? wnd_get(msg->hwnd) : nullptr;
  Task* t = w ? w->task : me;
  if (!t) return FALSE;
  UINT m = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // Goes to the front of the queue, so the character comes before messages posted earlier.
  t->posted.push_front(MSG{msg->hwnd, m, static_cast<WPARAM>(c), msg->lParam, msg->time, msg->pt});
  return TRUE;
}

namespace w16 {

// Queues one key press or release for the window with the focus, or for the active window if none
// has it. Without such a window it returns false and the key state does not change.
bool input_key(UINT vk, bool down, BYTE scan) {
  task_enter();
  Keyboard& k = kb();
  HWND focus = GetFocus();
  HWND target = focus ? focus : GetActiveWindow();
  Wnd* w = target ? wnd_get(target) : nullptr;
  if (!w || !w->task) return false;
  // Both are read before note_key changes the state, so they describe the keyboard just before
  // this key.
  bool alt = (k.async[VK_MENU] & 0x80) != 0;
  bool was_down = (k.async[vk & 0xFF] & 0x80) != 0;
  note_key(k.async, vk, down);
  if (down && !was_down) input_note_press(vk);
  // Keys become system messages while Alt is held, for Alt itself and F10, and when no window has
  // the focus.
  bool sys = (alt && vk != VK_MENU) || vk == VK_F10 || !focus || (vk == VK_MENU);
  UINT m = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Builds lParam from a repeat count of 1, the scan code in bits 16 to 23 and the flags on top.
  // Scan code 0x1E without Alt gives 0x001E0001 when first pressed, 0x401E0001 when repeated and
  // 0xC01E0001 when released.
  DWORD lp = 1u | (static_cast<DWORD>(scan) << 16);
  if (alt) lp |= 0x20000000u;
  if (!down) lp |= 0xC0000000u;
  else if (was_down) lp |= 0x40000000u;
  w->task->input.push_back(MSG{target, m, static_cast<WPARAM>(vk), static_cast<LPARAM>(lp),
                               clock_now(), {0, 0}});
  return true;
}

}  // namespace w16
