#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "desk_support.h"
#include "win16/clipboard.h"
#include "win16/desktop_testhooks.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/screenshot.h"
#include "win16/task.h"
#include "win16/testhooks.h"

using desktest::logging_class;

namespace {

HGLOBAL text_block(const char* text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
  strcpy(static_cast<char*>(GlobalLock(h)), text);
  GlobalUnlock(h);
  return h;
}

// The clipboard's text, read as the runtime's clipboard built-in reads it.
std::string clipboard_text() {
  std::string out;
  if (!OpenClipboard(0)) return "<not open>";
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    out = static_cast<const char*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

void clear_clipboard() {
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace

TEST(Clipboard, DataSetByOneTaskIsReadByAnother) {
  clear_clipboard();
  uint32_t blocks = w16::global_live_blocks();
  HWND writer = 0;
  HTASK a = w16::task_start([&] {
    writer = CreateWindow(logging_class(), "writer", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 1, 0);
    if (!OpenClipboard(writer) || !EmptyClipboard()) return 1;
    SetClipboardData(CF_TEXT, text_block("from task A"));
    MSG m;
    GetMessage(&m, 0, 0, 0);  // holds the clipboard open until told
    CloseClipboard();
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    return 0;
  });
  Yield();  // A opens the clipboard and waits
  EXPECT_FALSE(OpenClipboard(0));  // open by another task
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));  // needs no opening
  EXPECT_EQ(GetClipboardOwner(), writer);
  PostMessage(writer, WM_USER, 0, 0);
  Yield();  // A closes it
  EXPECT_EQ(clipboard_text(), "from task A");
  PostMessage(writer, WM_QUIT, 0, 0);
  EXPECT_EQ(w16::task_join(a), 0);
  // The data stays when its owner goes; the handle is the clipboard's.
  EXPECT_EQ(GetClipboardOwner(), 0);
  EXPECT_EQ(clipboard_text(), "from task A");
  clear_clipboard();
  EXPECT_EQ(w16::global_live_blocks(), blocks);
}

TEST(Clipboard, OpenerOwnerAndWhatTheCallsNeed) {
  clear_clipboard();
  uint32_t blocks = w16::global_live_blocks();
  desktest::log().clear();
  HWND one = CreateWindow(logging_class(), "one", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 1, 0);
  HWND two = CreateWindow(logging_class(), "two", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 1, 0);
  // Nothing but IsClipboardFormatAvailable works on a closed clipboard.
  HGLOBAL loose = text_block("loose");
  EXPECT_EQ(SetClipboardData(CF_TEXT, loose), 0);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  GlobalFree(loose);

  ASSERT_TRUE(OpenClipboard(one));
  EXPECT_FALSE(OpenClipboard(two));  // one window at a time
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), one);
  HGLOBAL first = text_block("first");
  EXPECT_EQ(SetClipboardData(CF_TEXT, first), first);
  UINT mine = RegisterClipboardFormat("Kolvane Rows");
  EXPECT_GE(mine, 0xC000);
  EXPECT_EQ(RegisterClipboardFormat("KOLVANE ROWS"), mine);
  EXPECT_EQ(RegisterClipboardFormat(""), 0);
  HGLOBAL rows = text_block("1\t2");
  SetClipboardData(mine, rows);
  // Setting a format again (without emptying) frees what it held.
  uint32_t before = w16::global_live_blocks();
  SetClipboardData(CF_TEXT, text_block("second"));
  EXPECT_EQ(w16::global_live_blocks(), before);
  EXPECT_EQ(CountClipboardFormats(), 2);
  EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), mine);
  EXPECT_EQ(EnumClipboardFormats(mine), 0u);
  EXPECT_EQ(GetClipboardData(mine), rows);
  EXPECT_EQ(GetClipboardData(CF_BITMAP), 0);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(EnumClipboardFormats(0), 0u);  // not open
  EXPECT_EQ(clipboard_text(), "second");

  // Emptying tells the old owner and frees every handle; a bitmap is a GDI object.
  ASSERT_TRUE(OpenClipboard(two));
  desktest::log().clear();
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(desktest::messages_of(one), (std::vector<UINT>{WM_DESTROYCLIPBOARD}));
  EXPECT_EQ(GetClipboardOwner(), two);
  EXPECT_EQ(CountClipboardFormats(), 0);
  EXPECT_EQ(w16::global_live_blocks(), blocks);
  unsigned objects = w16::gdi_live_objects();
  HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
  ASSERT_NE(bm, 0);
  SetClipboardData(CF_BITMAP, bm);
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(w16::gdi_live_objects(), objects);
  // A clipboard left open by a window that goes is closed.
  DestroyWindow(two);
  EXPECT_TRUE(OpenClipboard(one));
  EXPECT_TRUE(CloseClipboard());
  DestroyWindow(one);
}
