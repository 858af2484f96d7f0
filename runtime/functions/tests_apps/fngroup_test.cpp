// Radio groups of assembled windows: the group box that holds a button (the
// inner one of nested boxes), the ids of a group in top-left order, the
// loose buttons of a window without boxes, moving a button into another
// box, Tab past a group, the arrows within it, and the focus given to a box.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "fn/fngroup.h"
#include "fn/fnpropush.h"
#include "fn/fnwndrec.h"
#include "window_support.h"
#include "win16/controls.h"
#include "win16/desktop_testhooks.h"
#include "win16/dialog.h"
#include "win16/hook.h"
#include "win16/input_testhooks.h"
#include "win16/screenshot.h"

namespace {

using wintest::AsmRun;
using wintest::press;
using wintest::pump;
using wintest::v;

// The coordinates are turned into text with #, while the name must be a string literal. The button
// is a control of the window, not of a box, so its group follows from where it lies. It is
// automatic and has no tab order of its own.
#define RADIO(name, x, y)  \
  "  control radiobutton " name "\n" \
  "    set text \"" name "\"\n" \
  "    set x " #x "\n    set y " #y "\n" \
  "    set width 240\n    set height 60\n" \
  "    set enabled 1\n    set visible 1\n    set automatic 1\n" \
  "    set backcolor 12632256\n" \
  "  end control\n"
// Like RADIO, but with a size and a tab order; the size decides which buttons the box holds.
#define BOX(name, x, y, w, h, tab) \
  "  control groupbox " name "\n" \
  "    set text \"" name "\"\n" \
  "    set x " #x "\n    set y " #y "\n" \
  "    set width " #w "\n    set height " #h "\n" \
  "    set enabled 1\n    set visible 1\n    set taborder " #tab "\n" \
  "    set backcolor 12632256\n" \
  "  end control\n"

// In nestwin "inside" covers 300,300 to 540,360 and so lies in both boxes, while "outside" at
// 1200,900 lies beyond the inner one, which ends at 1000,800. In choicewin the edit and the push
// button stand before and after the boxes in tab order, so that Tab has somewhere to go on both
// sides.
const char* kApp =
    "object window choicewin\n"
    "  set visible 1\n  set enabled 1\n  set titlebar 1\n  set width 2000\n  set height 1400\n"
    "  set title \"Choices\"\n  set backcolor 12632256\n"
    "  control singlelineedit before\n"
    "    set x 40\n    set y 20\n    set width 400\n    set height 60\n"
    "    set enabled 1\n    set visible 1\n    set taborder 10\n"
    "  end control\n"
    BOX("leftbox", 40, 100, 600, 800, 20)
    RADIO("north", 80, 200) RADIO("middle", 80, 400) RADIO("south", 80, 600)
    BOX("rightbox", 800, 100, 600, 800, 30)
    RADIO("east", 840, 200) RADIO("west", 840, 400)
    "  control commandbutton after\n"
    "    set text \"After\"\n"
    "    set x 40\n    set y 1000\n    set width 300\n    set height 64\n"
    "    set enabled 1\n    set visible 1\n    set taborder 40\n"
    "  end control\n"
    "end\n"
    "object window nestwin\n"
    "  set visible 1\n  set enabled 1\n  set width 2000\n  set height 1400\n"
    BOX("outerbox", 40, 40, 1600, 1200, 10)
    BOX("innerbox", 200, 200, 800, 600, 20)
    RADIO("inside", 300, 300) RADIO("outside", 1200, 900)
    "end\n"
    "object window loosewin\n"
    "  set visible 1\n  set enabled 1\n  set width 1200\n  set height 900\n"
    RADIO("red", 40, 40) RADIO("green", 40, 140) RADIO("blue", 40, 240)
    "end\n";

// Tests open one of the windows, change it through ordinary window calls, keys or the mouse, and
// then read the group records, ids and checks back. No test asks for a regrouping, so the runtime
// has to notice each change by itself.
struct Groups : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  HWND open(const char* name) {
    ObInstId o = r->create(name);
    // An EXPECT, since a function that returns a value cannot use ASSERT; the test goes on after a
    // failure here.
    EXPECT_EQ(fn_window_create(r->engine, o, 0), 1) << name;
    return r->window_of(o);
  }
  static FnRadioGroup group(FnCtlParams* p) {
    FnRadioGroup* g = fn_radio_group(p);
    // Stands for a button without a record. Its values fit no real group, not even a loose one,
    // whose box is 0, so a missing record fails the comparison instead of crashing the test.
    return g ? *g : FnRadioGroup{0xFFFF, -2, -2};
  }
  // Read from the window each time, because a regrouping gives buttons new ids; do not keep one
  // across a move or a resize.
  static int16_t id(FnCtlParams* p) { return static_cast<int16_t>(GetWindowWord(p->window, GWW_ID)); }
  static bool checked(FnCtlParams* p) { return SendMessage(p->window, BM_GETCHECK, 0, 0) != 0; }
  void click(FnCtlParams* p) {
    // A real click at a screen point just inside the button, so it goes through hit testing and
    // would show if a group box took it.
    ASSERT_TRUE(w16::mouse_click(w16::window_point(p->window, 4, 4)));
    pump();
  }
};

// The order of the controls in choicewin; the other two windows are indexed by plain numbers.
enum { kBefore, kLeft, kNorth, kMiddle, kSouth, kRight, kEast, kWest, kAfter };

TEST_F(Groups, EachBoxNumbersItsButtonsTopDown) {
  HWND w = open("choicewin");
  auto c = r->controls(w);
  ASSERT_EQ(c.size(), 9u);
  struct Row {
    int button, box, first, last;
  };
  const Row rows[] = {{kNorth, kLeft, kNorth, kSouth}, {kMiddle, kLeft, kNorth, kSouth},
                      {kSouth, kLeft, kNorth, kSouth}, {kEast, kRight, kEast, kWest},
                      {kWest, kRight, kEast, kWest}};
  for (const Row& row : rows) {
    FnRadioGroup g = group(c[row.button]);
    EXPECT_EQ(g.groupBox, c[row.box]->window) << row.button;
    EXPECT_EQ(g.first, id(c[row.first])) << row.button;
    EXPECT_EQ(g.last, id(c[row.last])) << row.button;
    // The low four bits hold the button type. The script asks for automatic buttons, but the
    // window has the plain type, which does not clear its neighbours on its own.
    EXPECT_EQ(GetWindowLong(c[row.button]->window, GWL_STYLE) & 0x0F, BS_RADIOBUTTON)
        << "the runtime checks grouped buttons itself";
  }
  EXPECT_EQ(id(c[kMiddle]), id(c[kNorth]) + 1);
  EXPECT_EQ(id(c[kSouth]), id(c[kNorth]) + 2);
  EXPECT_EQ(id(c[kWest]), id(c[kEast]) + 1);
  // The five ids are 1 to 5, one box after the other.
  std::vector<int16_t> ids = {id(c[kNorth]), id(c[kEast])};
  // Either box may be numbered first. With the left one first, its three buttons take 1 to 3 and
  // East is 4; with the right one first, its two take 1 and 2 and North is 3.
  EXPECT_TRUE((ids == std::vector<int16_t>{1, 4}) || (ids == std::vector<int16_t>{3, 1})) << ids[0] << " " << ids[1];
  // A picture of the two groups, as a user sees them.
  SendMessage(c[kMiddle]->window, BM_SETCHECK, 1, 0);
  const char* b = getenv("KV_BUILD_DIR");
  std::string png = std::string(b ? b : ".") + "/fn_radio_groups.png";
  EXPECT_TRUE(w16::window_screenshot(w, png.c_str())) << png;
}

TEST_F(Groups, AButtonMovedIntoAnotherBoxJoinsItsGroup) {
  HWND w = open("choicewin");
  auto c = r->controls(w);
  // One button checked in each box, set directly, so that the click further down can show which
  // group it clears.
  SendMessage(c[kNorth]->window, BM_SETCHECK, 1, 0);
  SendMessage(c[kEast]->window, BM_SETCHECK, 1, 0);
  // West moves below South in the left box.
  POINT p = w16::window_point(c[kSouth]->window, 0, 0);
  // The point comes in screen coordinates, but a child window is placed in those of its parent.
  ScreenToClient(w, &p);
  SetWindowPos(c[kWest]->window, 0, p.x, static_cast<int16_t>(p.y + 60), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  FnRadioGroup g = group(c[kWest]);
  EXPECT_EQ(g.groupBox, c[kLeft]->window);
  // Ids follow the position, so West, now the lowest, comes right after South and becomes the last
  // of four, while East is first and last of its own group.
  EXPECT_EQ(id(c[kWest]), id(c[kSouth]) + 1);
  EXPECT_EQ(group(c[kNorth]).last, id(c[kWest]));
  EXPECT_EQ(group(c[kEast]).last, id(c[kEast])) << "the right box keeps one button";
  // Checking it (a click, through the group box it now lies in) unchecks the
  // left group only.
  click(c[kWest]);
  EXPECT_TRUE(checked(c[kWest]));
  EXPECT_FALSE(checked(c[kNorth]));
  EXPECT_TRUE(checked(c[kEast]));
  // Space checks as well.
  SetFocus(c[kSouth]->window);
  press(VK_SPACE);
  EXPECT_TRUE(checked(c[kSouth]));
  EXPECT_FALSE(checked(c[kWest]));
  EXPECT_TRUE(checked(c[kEast]));
}

TEST_F(Groups, ABoxResizedAwayFromAButtonLetsItGo) {
  HWND w = open("choicewin");
  auto c = r->controls(w);
  // The left box shrinks above South: South is left in no box.
  RECT box, south;
  GetWindowRect(c[kLeft]->window, &box);
  GetWindowRect(c[kSouth]->window, &south);
  // The new height ends the box 4 pixels above South: with the box's top at 100 and South's at 300
  // it becomes 196, so the bottom is at 296. Both rectangles were read before the change, and the
  // old one serves to restore the box below.
  SetWindowPos(c[kLeft]->window, 0, 0, 0, static_cast<int16_t>(box.right - box.left),
               static_cast<int16_t>(south.top - box.top - 4), SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(group(c[kSouth]).groupBox, 0);
  EXPECT_EQ(group(c[kSouth]).first, id(c[kSouth])) << "a group of its own, after the grouped ids";
  EXPECT_EQ(group(c[kSouth]).last, id(c[kSouth]));
  // The four buttons still in boxes have 1 to 4, so the loose one gets 5.
  EXPECT_EQ(id(c[kSouth]), 5);
  EXPECT_EQ(group(c[kNorth]).last, id(c[kMiddle]));
  // Grown again, the box takes it back.
  SetWindowPos(c[kLeft]->window, 0, 0, 0, static_cast<int16_t>(box.right - box.left),
               static_cast<int16_t>(box.bottom - box.top), SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(group(c[kSouth]).groupBox, c[kLeft]->window);
  EXPECT_EQ(group(c[kNorth]).last, id(c[kSouth]));
}

TEST_F(Groups, TheInnerOfNestedBoxesHoldsTheButton) {
  HWND w = open("nestwin");
  auto c = r->controls(w);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(group(c[2]).groupBox, c[1]->window) << "inside: the inner box";
  EXPECT_EQ(group(c[3]).groupBox, c[0]->window) << "outside: only the outer box";
  // Both buttons lie in the outer box, but they form two groups, so checking one must not involve
  // the other.
  EXPECT_NE(group(c[2]).first, group(c[3]).first);
}

TEST_F(Groups, WithoutBoxesTheAutomaticButtonsAreOneGroupFromOne) {
  HWND w = open("loosewin");
  auto c = r->controls(w);
  ASSERT_EQ(c.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(id(c[i]), i + 1);
    EXPECT_EQ(group(c[i]).groupBox, 0);
    EXPECT_EQ(group(c[i]).first, 1);
    EXPECT_EQ(group(c[i]).last, 3);
  }
  // The second click has to clear the first button, which shows that a group without a box is
  // handled like one with a box.
  click(c[1]);
  click(c[2]);
  EXPECT_FALSE(checked(c[1]));
  EXPECT_TRUE(checked(c[2]));
}

TEST_F(Groups, TabLeavesTheGroupAndArrowsWrapWithinIt) {
  HWND w = open("choicewin");
  auto c = r->controls(w);
  // Middle has South behind it in the same group, so landing on East shows that Tab skips the rest
  // of the group and not just one button.
  SetFocus(c[kMiddle]->window);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), c[kEast]->window) << "past the whole group, into the next box's group";
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), c[kAfter]->window) << "and past that one";
  SetFocus(c[kMiddle]->window);
  press(VK_TAB, VK_SHIFT);
  EXPECT_EQ(GetFocus(), c[kBefore]->window) << "backwards before it";
  struct Row {
    const char* what;
    int from;
    UINT vk;
    int disabled;  // -1 none
    int to;
  };
  // Each row moves the focus by one arrow key within the left box. In the last row Right from
  // South wraps to North, finds it disabled and goes on to Middle.
  const Row rows[] = {
      {"Down to the next", kNorth, VK_DOWN, -1, kMiddle},
      {"Right in the last wraps to the first", kSouth, VK_RIGHT, -1, kNorth},
      {"Right in the last enabled wraps to the first", kMiddle, VK_RIGHT, kSouth, kNorth},
      {"Left in the first wraps to the last", kNorth, VK_LEFT, -1, kSouth},
      {"Up skips a disabled button", kNorth, VK_UP, kSouth, kMiddle},
      {"the first enabled after a disabled first", kSouth, VK_RIGHT, kNorth, kMiddle},
  };
  for (const Row& row : rows) {
    if (row.disabled >= 0) EnableWindow(c[row.disabled]->window, FALSE);
    SetFocus(c[row.from]->window);
    press(row.vk);
    EXPECT_EQ(GetFocus(), c[row.to]->window) << row.what;
    // Enabled again, so that a row does not depend on the ones before it.
    if (row.disabled >= 0) EnableWindow(c[row.disabled]->window, TRUE);
  }
}

TEST_F(Groups, TheFocusOnABoxGoesToItsCheckedButtonOrItsFirst) {
  HWND w = open("choicewin");
  auto c = r->controls(w);
  SetFocus(c[kLeft]->window);
  EXPECT_EQ(GetFocus(), c[kNorth]->window) << "none checked: the first";
  SendMessage(c[kSouth]->window, BM_SETCHECK, 1, 0);
  // The focus leaves the box first, so that the next line enters it anew, now with a checked
  // button to prefer over the first.
  SetFocus(c[kBefore]->window);
  SetFocus(c[kLeft]->window);
  EXPECT_EQ(GetFocus(), c[kSouth]->window);
  // Tab from the edit before the box comes into the group the same way.
  SetFocus(c[kBefore]->window);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), c[kSouth]->window);
}

// A radio button made again by a change of its automatic field keeps its
// place in its group: the group record, the arrows and the checking.
TEST_F(Groups, AReCreatedButtonKeepsItsGroup) {
  HWND w = open("choicewin");
  auto c = r->controls(w);
  r->fn->runActive = 1;
  // The record c[kMiddle] stays and gets a new window, so the old handle must be kept here for the
  // comparison.
  HWND old = c[kMiddle]->window;
  FnRadioGroup before = group(c[kMiddle]);
  // Field 24 is set to 0, so the button is no longer automatic, yet it must stay in its group.
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(c[kMiddle]->object), OB_INST_GROUP(c[kMiddle]->object), 24, 0);
  ASSERT_EQ(FN_FIELDUPDATE(r->engine, c[kMiddle]->object, 24), 1);
  ASSERT_NE(c[kMiddle]->window, old) << "the button was made again";
  FnRadioGroup after = group(c[kMiddle]);
  EXPECT_EQ(after.groupBox, before.groupBox);
  EXPECT_EQ(after.first, before.first);
  EXPECT_EQ(after.last, before.last);
  // The first button is checked and focused so that both ways into the new window are tried: the
  // arrow from its neighbour, and a click that has to clear that neighbour.
  SendMessage(c[kNorth]->window, BM_SETCHECK, 1, 0);
  SetFocus(c[kNorth]->window);
  press(VK_DOWN);
  EXPECT_EQ(GetFocus(), c[kMiddle]->window) << "the arrow reaches the new window";
  click(c[kMiddle]);
  EXPECT_TRUE(checked(c[kMiddle]));
  EXPECT_FALSE(checked(c[kNorth]));
  EXPECT_FALSE(checked(c[kEast]));
}

// A script's store into a radio button's Checked field: true checks it and
// clears the rest of its group (the other group stays), false clears only it.
TEST_F(Groups, APushedCheckClearsTheRestOfItsGroupOnly) {
  HWND w = open("choicewin");
  auto c = r->controls(w);
  r->fn->runActive = 1;
  // Stores the field and pushes it, as a script's assignment would; nothing is sent to the button
  // directly.
  auto push = [&](int k, int16_t value) {
    OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(c[k]->object), OB_INST_GROUP(c[k]->object), 23, value);
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, c[k]->object, 23), 1);
  };
  SendMessage(c[kNorth]->window, BM_SETCHECK, 1, 0);
  SendMessage(c[kEast]->window, BM_SETCHECK, 1, 0);
  push(kSouth, 1);
  EXPECT_TRUE(checked(c[kSouth]));
  EXPECT_FALSE(checked(c[kNorth]));
  EXPECT_FALSE(checked(c[kMiddle]));
  EXPECT_TRUE(checked(c[kEast])) << "the right box is another group";
  // Clearing does not bring back the earlier choice: the left group is left with no button
  // checked, and North stays clear.
  push(kSouth, 0);
  EXPECT_FALSE(checked(c[kSouth]));
  EXPECT_FALSE(checked(c[kNorth]));
  EXPECT_TRUE(checked(c[kEast]));
}

}  // namespace
