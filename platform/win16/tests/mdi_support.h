// Helpers of the MDI, dialog and frame tests: a frame window with an MDI
// client and sheets whose procedures log what they receive.
#pragma once
#include <string>
#include <vector>
#include "desk_support.h"
#include "win16/gdi.h"
#include "win16/mdi.h"
#include "win16/menu.h"

namespace mditest {

// The client numbers its sheets from here, 500, 501 and so on, and the window list uses the same
// numbers as menu commands. They must stay clear of the menu ids 100, 110 and 111.
constexpr UINT kFirstSheet = 500;
constexpr WORD kClientId = 2000;

// A static inside an inline function gives one handle shared by every source file that includes
// this header.
inline HWND& client_handle() {
  static HWND h = 0;
  return h;
}

// Logs before the default handling, so messages sent during that handling come later in the log.
// The client handle is 0 until the client exists.
inline LRESULT frame_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  desktest::log().push_back(desktest::Seen{h, m, w, l, std::this_thread::get_id()});
  return DefFrameProc(h, client_handle(), m, w, l);
}

inline LRESULT sheet_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  desktest::log().push_back(desktest::Seen{h, m, w, l, std::this_thread::get_id()});
  return DefMDIChildProc(h, m, w, l);
}

// Safe to call for each Frame, since a class already registered is left alone.
inline void register_classes() {
  WNDCLASS wc{};
  if (!GetClassInfo(1, "MdiTestFrame", &wc)) {
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = 1;
    wc.lpszClassName = "MdiTestFrame";
    RegisterClass(&wc);
  }
  if (!GetClassInfo(1, "MdiTestSheet", &wc)) {
    // Clears the frame's values so that the sheet class starts empty.
    wc = WNDCLASS{};
    wc.lpfnWndProc = sheet_proc;
    wc.hInstance = 1;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "MdiTestSheet";
    RegisterClass(&wc);
  }
}

// A visible frame 640 x 480 at (0, 0) with a menu bar ("&File", "&Window")
// and an MDI client of id 2000 filling it; destroyed at the end.
struct Frame {
  HWND frame = 0, client = 0;
  HMENU bar = 0, window_menu = 0;
  explicit Frame(int16_t cx = 640, int16_t cy = 480) {
    desktest::log().clear();
    register_classes();
    bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 100, "&New");
    window_menu = CreatePopupMenu();
    AppendMenu(window_menu, MF_STRING, 110, "&Tile");
    AppendMenu(window_menu, MF_STRING, 111, "&Cascade");
    AppendMenu(bar, MF_POPUP, file, "&File");
    AppendMenu(bar, MF_POPUP, window_menu, "&Window");
    // Creating the frame already sends it messages, which must not be passed to the client of an
    // earlier Frame.
    client_handle() = 0;
    frame = CreateWindow("MdiTestFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, cx, cy, 0,
                         bar, 1, nullptr);
    // Tells the client which popup receives the window list and where sheet ids begin. It only has
    // to live until CreateWindow returns.
    CLIENTCREATESTRUCT ccs{window_menu, kFirstSheet};
    RECT r;
    GetClientRect(frame, &r);
    client = CreateWindow("mdiclient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, r.right,
                          r.bottom, frame, kClientId, 1, &ccs);
    client_handle() = client;
  }
  ~Frame() {
    DestroyWindow(frame);
    // Reset only after the destruction, during which frame_proc still needs the handle.
    client_handle() = 0;
  }
  // The client creates the sheet while SendMessage runs, so a local structure is enough. The
  // result is 0 when creation fails.
  HWND sheet(const char* title, DWORD style = 0, int16_t x = CW_USEDEFAULT, int16_t y = CW_USEDEFAULT,
             int16_t cx = CW_USEDEFAULT, int16_t cy = CW_USEDEFAULT, LPARAM param = 0) const {
    MDICREATESTRUCT m{"MdiTestSheet", title, 1, x, y, cx, cy, style, param};
    return static_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&m)));
  }
  // The low word is the active sheet, or 0 if there is none; the high word tells whether it is
  // maximized.
  HWND active() const { return LOWORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0)); }
  // The window menu's item texts.
  std::vector<std::string> window_list() const {
    std::vector<std::string> out;
    for (int16_t i = 0; i < GetMenuItemCount(window_menu); ++i) {
      char buf[80];
      GetMenuString(window_menu, static_cast<UINT>(i), buf, sizeof buf, MF_BYPOSITION);
      out.push_back(buf);
    }
    return out;
  }
};

// A window's rectangle in its parent's client coordinates.
inline RECT rect_in_parent(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  // Only the corner is converted; the size comes from the screen rectangle. A window at (110,
  // 70)-(210, 120) in a parent with its client origin at (100, 50) gives (10, 20)-(110, 70).
  POINT p{r.left, r.top};
  ScreenToClient(GetParent(h), &p);
  return RECT{p.x, p.y, static_cast<int16_t>(p.x + r.right - r.left),
              static_cast<int16_t>(p.y + r.bottom - r.top)};
}

inline bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace mditest
