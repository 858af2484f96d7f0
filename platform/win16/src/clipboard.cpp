// The desktop's clipboard: who has it open, who owns it, and the data of
// each format.
#include <vector>
#include "desk.h"
#include "win16/clipboard.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/message.h"

namespace {

using w16desk::Task;

struct Entry {
  UINT format;
  HANDLE data;
};

struct Clipboard {
  bool open = false;
  Task* opener = nullptr;   // the task that opened it
  HTASK opener_task = 0;    // its handle, to see that it still lives
  HWND opener_window = 0;   // 0: opened for the task
  HWND owner = 0;
  std::vector<Entry> entries;   // in the order first set
};

Clipboard& cb() {
  static Clipboard* c = new Clipboard;  // never destroyed: task threads may end after exit starts
  return *c;
}

// A clipboard left open by a window or task that went is closed.
void check_opener(Clipboard& c) {
  if (!c.open) return;
  bool gone = w16desk::task_find(c.opener_task) != c.opener ||
              (c.opener_window && !IsWindow(c.opener_window));
  if (gone) c.open = false;
}

// Is it open, and by the calling task?
bool open_by_me(Task* me) {
  Clipboard& c = cb();
  check_opener(c);
  return c.open && c.opener == me;
}

void free_data(UINT format, HANDLE h) {
  if (!h) return;
  if (format == CF_BITMAP || format == CF_DSPBITMAP || format == CF_PALETTE ||
      (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST))
    DeleteObject(h);
  else if (format != CF_OWNERDISPLAY && !(format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST))
    GlobalFree(h);
}

Entry* find(UINT format) {
  for (Entry& e : cb().entries)
    if (e.format == format) return &e;
  return nullptr;
}

}  // namespace

extern "C" BOOL OpenClipboard(HWND h) {
  Task* me = w16desk::task_enter();
  Clipboard& c = cb();
  check_opener(c);
  if (h && !IsWindow(h)) return FALSE;
  if (c.open) return c.opener == me && c.opener_window == h;
  c.open = true;
  c.opener = me;
  c.opener_task = me->handle;
  c.opener_window = h;
  return TRUE;
}

extern "C" BOOL CloseClipboard(void) {
  if (!open_by_me(w16desk::task_enter())) return FALSE;
  cb().open = false;
  return TRUE;
}

extern "C" BOOL EmptyClipboard(void) {
  if (!open_by_me(w16desk::task_enter())) return FALSE;
  Clipboard& c = cb();
  HWND old = c.owner;
  if (old && IsWindow(old)) SendMessage(old, WM_DESTROYCLIPBOARD, 0, 0);
  std::vector<Entry> gone;
  gone.swap(c.entries);
  for (const Entry& e : gone) free_data(e.format, e.data);
  c.owner = c.opener_window;
  return TRUE;
}

extern "C" HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!format || !open_by_me(w16desk::task_enter())) return 0;
  if (Entry* e = find(format)) {
    HANDLE old = e->data;
    e->data = data;
    if (old != data) free_data(format, old);
  } else {
    cb().entries.push_back(Entry{format, data});
  }
  return data;
}

extern "C" HANDLE GetClipboardData(UINT format) {
  if (!open_by_me(w16desk::task_enter())) return 0;
  Entry* e = find(format);
  return e ? e->data : 0;
}

extern "C" BOOL IsClipboardFormatAvailable(UINT format) {
  w16desk::task_enter();
  return format && find(format) ? TRUE : FALSE;
}

extern "C" UINT EnumClipboardFormats(UINT format) {
  if (!open_by_me(w16desk::task_enter())) return 0;
  const std::vector<Entry>& v = cb().entries;
  if (format == 0) return v.empty() ? 0 : v.front().format;
  for (size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i].format == format) return v[i + 1].format;
  return 0;
}

extern "C" int16_t CountClipboardFormats(void) {
  w16desk::task_enter();
  return static_cast<int16_t>(cb().entries.size());
}

extern "C" HWND GetClipboardOwner(void) {
  w16desk::task_enter();
  HWND o = cb().owner;
  return o && IsWindow(o) ? o : 0;
}

extern "C" UINT RegisterClipboardFormat(LPCSTR name) { return RegisterWindowMessage(name); }
