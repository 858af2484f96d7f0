// Creation records of every class: Windows class, style bits, pixels,
// fonts, items and tab stops, class blocks, owned strings, the menu item
// and application readers and the blank-menu rule.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "fn/fnctlparm.h"
#include "fn/fnexports.h"
#include "fn_support.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/listctl.h"
#include "win16/menu.h"
#include "win16/window.h"

namespace {

using fntest::v;

struct Records : ::testing::Test {
  fntest::Objects o;
  // One record serves the whole test, and build() frees it before each filling. It must therefore
  // be zero before the first build, which SetUp sees to.
  FnCtlParams r;
  void SetUp() override { memset(&r, 0, sizeof r); }
  // Runs before the members are destroyed, so the storage the record's strings came from still
  // exists.
  void TearDown() override { fn_ctlparams_free(o.ob, &r); }
  // Frees the previous contents first, so strings and class blocks taken from an earlier build are
  // invalid afterwards and must be fetched again. EXPECT is used because ASSERT cannot return from
  // a function with a result.
  FnCtlParams& build(ObInstId obj, uint16_t cls) {
    fn_ctlparams_free(o.ob, &r);
    EXPECT_EQ(FN_FIELDGETCTL(o.ob, obj, cls, &r), 1) << cls;
    return r;
  }
  // The record keeps the font as raw bytes in the LOGFONT layout; this view reads them in place
  // and follows each new build.
  const LOGFONT& font() { return *reinterpret_cast<const LOGFONT*>(r.logFont); }
};

// The window class and base style of every class are checked on assembled
// windows (tools/kvasm, KvasmRecords).
TEST_F(Records, ClassesWithoutABuilderLeaveTheRecordAsItIs) {
  // The casts give the list a single element type, which the loop needs to deduce its range.
  for (uint16_t cls : {(uint16_t)OB_SYSCLS_MENU, (uint16_t)16470, (uint16_t)16499, (uint16_t)OB_SYSCLS_APPLICATION}) {
    FnCtlParams x;
    memset(&x, 0, sizeof x);
    // The object is an ordinary check box, so the refusal can depend only on the class number
    // passed in.
    EXPECT_EQ(FN_FIELDGETCTL(o.ob, o.make(OB_SYSCLS_CHECKBOX), cls, &x), 0) << cls;
    EXPECT_TRUE(x.className == nullptr);
  }
}

// Fills one edit object field by field and builds it three times: without a font, with a size
// alone and with a complete font.
TEST_F(Records, CommonFieldsPixelsFontsAndColours) {
  ObInstId sle = o.make(OB_SYSCLS_SINGLELINEEDIT);
  o.set(sle, 0, "the tag");
  o.set(sle, 1, (int16_t)1);
  o.set(sle, 2, (int16_t)64);   // 16 pixels at 8 pixels a character
  o.set(sle, 3, (int16_t)128);  // 32 pixels at 16
  // Widths use the 32 units of a character: 320 * 8 / 32 = 80 pixels. Heights use the 64 units of
  // a line: 96 * 16 / 64 = 24.
  o.set(sle, 4, (int16_t)320);
  o.set(sle, 5, (int16_t)96);
  o.set(sle, 6, (int16_t)10);
  o.set(sle, 8, (int16_t)1);
  o.set(sle, 18, "HourGlass!");
  o.set_long(sle, 19, 0x000000FF);
  // The top byte is set on purpose: the record must keep all 32 bits of the colour and not just
  // the RGB part.
  o.set_long(sle, 20, 0x20FFFFFF);
  o.set(sle, 22, "hello");
  o.set(sle, 23, (int16_t)1);
  o.set(sle, 25, (int16_t)1);
  o.set(sle, 26, (int16_t)1);
  o.set(sle, 27, (int16_t)40);
  build(sle, OB_SYSCLS_SINGLELINEEDIT);
  EXPECT_STREQ(r.tag, "the tag");
  EXPECT_STREQ(r.text, "hello");
  EXPECT_STREQ(r.pointerName, "HourGlass!");
  // Field 7 was never set, and an unset drag icon gets this default name. An empty pointer name,
  // further down, gives null instead.
  EXPECT_STREQ(r.dragIconName, "none!");
  EXPECT_EQ(v(r.x), 16);
  EXPECT_EQ(v(r.y), 32);
  EXPECT_EQ(v(r.width), 80);
  EXPECT_EQ(v(r.height), 24);
  EXPECT_EQ(v(r.tabOrder), 10);
  EXPECT_EQ(v(r.dragAuto), 1);
  EXPECT_EQ(v(r.textColor), 0xFFu);
  EXPECT_EQ(v(r.backColor), 0x20FFFFFFu);
  // Compares the whole style, so one extra bit would fail too. WS_DISABLED is there because field
  // 21, the enabled flag, was left at 0.
  EXPECT_EQ(v(r.style), (uint32_t)(WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | WS_DISABLED | WS_BORDER | ES_PASSWORD |
                                   ES_UPPERCASE | ES_NOHIDESEL));
  EXPECT_EQ(v(static_cast<FnSingleEditBlock*>(r.classBlock)->limit), 40);
  // No font fields: no font of its own.
  EXPECT_EQ(font().lfHeight, -1);
  EXPECT_EQ(font().lfFaceName[0], 0);
  // A size alone: the system face.
  o.set(sle, 10, (int16_t)-10);
  build(sle, OB_SYSCLS_SINGLELINEEDIT);
  EXPECT_EQ(font().lfHeight, -10);
  EXPECT_STREQ(font().lfFaceName, "System");
  o.set(sle, 11, (int16_t)700);
  // The character set is a single byte in LOGFONT, so just the low 8 bits of 0x1FF survive, 0xFF.
  o.set(sle, 12, (int16_t)0x1FF);
  // The pitch goes into the low four bits and the family from field 14 into the high four: 3 * 16
  // + 2 = 0x32.
  o.set(sle, 13, (int16_t)2);
  o.set(sle, 14, (int16_t)3);
  // A LOGFONT face name has 32 bytes including the terminating zero, so 31 characters remain.
  o.set(sle, 15, "A face name that is longer than thirty-one characters");
  o.set(sle, 16, (int16_t)1);
  o.set(sle, 17, (int16_t)1);
  o.set(sle, 7, "Drag!");
  o.set(sle, 18, "");
  build(sle, OB_SYSCLS_SINGLELINEEDIT);
  EXPECT_EQ(font().lfWeight, 700);
  EXPECT_EQ(font().lfCharSet, 0xFF);
  EXPECT_EQ(font().lfPitchAndFamily, 0x32);
  EXPECT_EQ(std::string(font().lfFaceName), std::string("A face name that is longer than thirty-one characters").substr(0, 31));
  EXPECT_EQ(font().lfItalic, 1);
  EXPECT_EQ(font().lfUnderline, 1);
  EXPECT_STREQ(r.dragIconName, "Drag!");
  EXPECT_TRUE(r.pointerName == nullptr) << "an empty pointer name is none";
}

TEST_F(Records, ItemsTabStopsAndTheComboStyles) {
  ObInstId lb = o.make(OB_SYSCLS_LISTBOX);
  // A lone empty item counts as no items at all. Once a second item is added below, the empty one
  // is kept as the first entry.
  o.add_text(lb, 28, 1, "");
  o.add_int(lb, 27, 1, 0);
  build(lb, OB_SYSCLS_LISTBOX);
  auto* b = static_cast<FnListBoxBlock*>(r.classBlock);
  EXPECT_TRUE(b->items == nullptr) << "one empty item: no list";
  EXPECT_TRUE(b->tabStops == nullptr) << "a single 0: no tab stops";
  o.add_text(lb, 28, 2, "second");
  o.add_int(lb, 27, 2, 12);
  build(lb, OB_SYSCLS_LISTBOX);
  // Fetched again because the second build freed the block that b pointed to.
  b = static_cast<FnListBoxBlock*>(r.classBlock);
  char** items = b->items;
  ASSERT_TRUE(items != nullptr);
  EXPECT_STREQ(items[0], "");
  EXPECT_STREQ(items[1], "second");
  // The item list ends with a null pointer and carries no count.
  EXPECT_TRUE(items[2] == nullptr);
  uint16_t* tabs = b->tabStops;
  ASSERT_TRUE(tabs != nullptr);
  // Tab stops start with their number, unlike the items: the array here is 2, 0, 12.
  EXPECT_EQ(tabs[0], 2);
  EXPECT_EQ(tabs[2], 12);
  struct Combo {
    // The two flags choose one of three styles. With always set the list is permanently open and
    // edit no longer matters, so the last two cases agree.
    int16_t edit, always;
    uint32_t low;
  } combos[] = {{0, 0, CBS_DROPDOWNLIST}, {1, 0, CBS_DROPDOWN}, {0, 1, CBS_SIMPLE}, {1, 1, CBS_SIMPLE}};
  for (const Combo& c : combos) {
    ObInstId dd = o.make(OB_SYSCLS_DROPDOWNLISTBOX);
    o.set(dd, 23, c.edit);
    o.set(dd, 27, c.always);
    o.set(dd, 30, (int16_t)12);
    o.add_text(dd, 31, 1, "one");
    build(dd, OB_SYSCLS_DROPDOWNLISTBOX);
    // The three combo styles are the values 1 to 3 in the lowest two bits, so they are compared as
    // a number and not tested bit by bit.
    EXPECT_EQ(v(r.style) & 3u, c.low) << c.edit << c.always;
    auto* d = static_cast<FnDropDownBlock*>(r.classBlock);
    EXPECT_EQ(v(d->limit), 12);
    char** list = d->items;
    EXPECT_STREQ(list[0], "one");
  }
}

TEST_F(Records, WindowTypesCheckBoxStatesAndPictureButtons) {
  struct Type {
    // Type 7 is no known type and falls back to the class of type 0, with neither the child nor
    // the popup bit.
    int16_t type;
    const char* cls;
    uint32_t bits;
  } types[] = {{0, "FNWND040", 0}, {1, "FNWND040", WS_CHILD}, {2, "FNWNS040", WS_POPUP}, {3, "FNWNS040", WS_POPUP},
               {4, "FNWNR040", 0}, {5, "FNWNR040", 0}, {7, "FNWND040", 0}};
  for (const Type& t : types) {
    ObInstId w = o.make(OB_SYSCLS_WINDOW);
    o.set(w, 18, t.type);
    o.set(w, 6, (int16_t)1);
    build(w, OB_SYSCLS_WINDOW);
    EXPECT_STREQ(r.className, t.cls) << t.type;
    EXPECT_EQ(v(r.style) & (WS_CHILD | WS_POPUP), t.bits) << t.type;
    // Field 22 was not set, so the icon takes its default name.
    EXPECT_STREQ(static_cast<FnWindowBlock*>(r.classBlock)->iconName, "application!");
    // The block keeps the number as given, even the unknown 7.
    EXPECT_EQ(v(static_cast<FnWindowBlock*>(r.classBlock)->windowType), t.type);
  }
  struct Box {
    int16_t automatic, three;
    uint32_t style;
  } boxes[] = {{0, 0, BS_CHECKBOX}, {1, 0, BS_AUTOCHECKBOX}, {0, 1, BS_3STATE}, {1, 1, BS_AUTO3STATE}};
  for (const Box& b : boxes) {
    ObInstId cb = o.make(OB_SYSCLS_CHECKBOX);
    o.set(cb, 21, (int16_t)1);
    o.set(cb, 23, b.automatic);
    o.set(cb, 26, b.three);
    o.set(cb, 24, (int16_t)1);
    o.set(cb, 27, (int16_t)1);
    build(cb, OB_SYSCLS_CHECKBOX);
    // The button type is a number in the low four bits, not a set of flags, so the whole nibble is
    // compared.
    EXPECT_EQ(v(r.style) & 0xFu, b.style) << b.automatic << b.three;
    auto* block = static_cast<FnCheckBoxBlock*>(r.classBlock);
    EXPECT_EQ(v(block->checked), 1);
    // Kept for all four boxes, also those whose style has no third state.
    EXPECT_EQ(v(block->thirdState), 1);
  }
  ObInstId pb = o.make(OB_SYSCLS_PICTUREBUTTON);
  o.set(pb, 19, (int16_t)1);
  o.set(pb, 22, (int16_t)1);
  o.set(pb, 24, "up.bmp");
  build(pb, OB_SYSCLS_PICTUREBUTTON);
  // Owner-draw and default push button are two values of the same four bits and cannot be
  // combined, so the default flag needs a place outside the style.
  EXPECT_EQ(v(r.style) & 0xFu, (uint32_t)BS_OWNERDRAW);
  auto* p = static_cast<FnPicButtonBlock*>(r.classBlock);
  EXPECT_EQ(v(p->isDefault), 1) << "the block keeps the default flag";
  EXPECT_STREQ(p->pictureName, "up.bmp");
  ObInstId cmd = o.make(OB_SYSCLS_COMMANDBUTTON);
  // Any nonzero value counts as set: the 5 reaches the block as 1.
  o.set(cmd, 22, (int16_t)5);
  build(cmd, OB_SYSCLS_COMMANDBUTTON);
  EXPECT_EQ(v(r.style) & 0xFu, (uint32_t)BS_DEFPUSHBUTTON);
  EXPECT_EQ(v(static_cast<FnButtonBlock*>(r.classBlock)->isDefault), 1);
}

// A graph refers to text and axis objects in its fields, and an axis refers to a text object of
// its own. The block is checked for the contents of these objects and the extra block for their
// ids.
TEST_F(Records, GraphBlocksAndAMissingPieTextTakesTheLegends) {
  ObInstId g = o.make(OB_SYSCLS_GRAPH);
  ObInstId legend = o.make(OB_SYSCLS_GRAPHOBJ1), title = o.make(OB_SYSCLS_GRAPHOBJ1);
  ObInstId axis = o.make(OB_SYSCLS_GRAPHOBJ2), axis_label = o.make(OB_SYSCLS_GRAPHOBJ1);
  o.set(legend, 12, "legend text");
  o.set(legend, 0, (int16_t)-9);
  // Escapement is in tenths of a degree, so 900 turns the text by 90 degrees.
  o.set(legend, 14, (int16_t)900);
  o.set_long(legend, 8, 0x123456);
  o.set(title, 15, "fmt");
  o.set(axis, 0, "Quarter");
  o.set_double(axis, 3, 99.5);
  o.set(axis, 5, (int16_t)4);
  o.set_object(axis, 19, axis_label);
  o.set(axis_label, 12, "axis label");
  o.set_object(g, 29, legend);
  o.set_object(g, 20, title);
  o.set_object(g, 26, axis);
  o.set(g, 19, "Sales");
  o.set(g, 13, (int16_t)3);
  // Too large for 16 bits, so a block field that is too narrow would show here.
  o.set_long(g, 16, 70000);
  o.set(g, 33, (int16_t)2);
  build(g, OB_SYSCLS_GRAPH);
  EXPECT_STREQ(r.text, "Sales") << "the title comes from field 19";
  auto* b = static_cast<FnGraphBlock*>(r.classBlock);
  EXPECT_EQ(v(b->field13), 3);
  EXPECT_EQ(v(b->field16), 70000u);
  EXPECT_EQ(v(b->field33), 2);
  EXPECT_STREQ(b->text29.text12, "legend text");
  EXPECT_EQ(v(b->text29.field8), 0x123456u);
  const LOGFONT* lf = reinterpret_cast<const LOGFONT*>(b->text29.logFont);
  EXPECT_EQ(lf->lfHeight, -9);
  EXPECT_EQ(lf->lfEscapement, 900);
  EXPECT_STREQ(b->text20.text15, "fmt");
  EXPECT_STREQ(b->axis26.label, "Quarter");
  EXPECT_EQ(v(b->axis26.field3), 99.5);
  EXPECT_EQ(v(b->axis26.words[0]), 4);
  EXPECT_STREQ(b->axis26.text19.text12, "axis label");
  EXPECT_STREQ(b->axis25.label, "") << "no axis object: an empty label";
  EXPECT_TRUE(b->axis25.text19.text12 == nullptr) << "and nothing else is filled";
  // Field 34 holds no object: a copy of the legend's block, with strings of its own.
  EXPECT_EQ(memcmp(b->text34.logFont, b->text29.logFont, 50), 0);
  EXPECT_STREQ(b->text34.text12, "legend text");
  // Equal text but separate memory: if both blocks shared the string, releasing the record would
  // free it twice.
  EXPECT_NE(v(b->text34.text12), v(b->text29.text12));
  auto* x = static_cast<FnGraphExtra*>(r.extraBlock);
  EXPECT_EQ(v(x->graphHandle), 0u);
  // The ids have fixed places: the title from field 20 at 0, the legend from 29 at 1, the axis
  // from 26 at 5 with its label right behind it. A place without an object holds slot -1.
  EXPECT_TRUE(x->subObjects[0] == title);
  EXPECT_TRUE(x->subObjects[1] == legend);
  EXPECT_TRUE(x->subObjects[5] == axis);
  EXPECT_TRUE(x->subObjects[6] == axis_label);
  EXPECT_EQ(OB_INST_SLOT(x->subObjects[11]), -1);
}

// A record owns copies of its strings, so changing or destroying the object afterwards must not
// reach it. Each string is therefore read again after the object has changed or gone.
TEST_F(Records, RecordsOutliveReassignedStringsAndDestroyedObjects) {
  ObInstId w = o.make(OB_SYSCLS_WINDOW);
  o.set(w, 8, "first title");
  o.set(w, 9, "m_main");
  o.set(w, 22, "Question!");
  build(w, OB_SYSCLS_WINDOW);
  o.set(w, 8, "second title");  // frees the first string
  EXPECT_STREQ(r.text, "first title");
  OB_DESTROY_OBINST(o.ob, w);
  EXPECT_STREQ(r.text, "first title");
  EXPECT_STREQ(static_cast<FnWindowBlock*>(r.classBlock)->menuName, "m_main");
  EXPECT_STREQ(static_cast<FnWindowBlock*>(r.classBlock)->iconName, "Question!");
  ObInstId mask = o.make(OB_SYSCLS_EDITMASK);
  o.set(mask, 38, "##-##");
  o.set_double(mask, 42, 1e9);
  build(mask, OB_SYSCLS_EDITMASK);
  OB_DESTROY_OBINST(o.ob, mask);
  auto* m = static_cast<FnEditMaskBlock*>(r.classBlock);
  EXPECT_STREQ(m->maskText, "##-##");
  EXPECT_EQ(v(m->maskNumber42), 1e9);
  // A refill makes the strings again and keeps the extra block.
  ObInstId pic = o.make(OB_SYSCLS_PICTURE);
  o.set(pic, 13, "a.bmp");
  build(pic, OB_SYSCLS_PICTURE);
  void* extra = r.extraBlock;
  o.set(pic, 13, "b.bmp");
  // Refills the same record in place and not through build(), which would free everything first,
  // the extra block included.
  EXPECT_EQ(fn_ctlparams_fill(o.ob, &r), 1);
  EXPECT_EQ(r.extraBlock, extra);
  EXPECT_STREQ(static_cast<FnPictureBlock*>(r.classBlock)->fileName, "b.bmp");
}

// In C++ converting a double whose truncated value does not fit the integer type is undefined, so
// out-of-range values, infinities and NaN have to be settled before the cast.
TEST(FnDoubleToInt16, TruncatesSaturatesAndMakesNanZero) {
  struct Case {
    double in;
    int16_t out;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {32767.5, 32767}, {1e9, 32767}, {-1e9, -32768}, {-32768.0, -32768}, {NAN, 0},
               {INFINITY, 32767}, {-INFINITY, -32768}};
  for (const Case& c : cases) EXPECT_EQ(fn_double_to_int16(c.in), c.out) << c.in;
}

TEST_F(Records, MenuItemsTheApplicationStringAndBlankMenus) {
  ObInstId item = o.make(OB_SYSCLS_MENU), sub = o.make(OB_SYSCLS_MENU);
  o.set(item, 0, "tag");
  o.set(item, 1, (int16_t)1);
  o.set(item, 2, "&File");
  // Visible but not enabled. The expected flags combine this (grayed), field 4 (checked) and the
  // entry in field 6 (popup).
  o.set(item, 3, (int16_t)0);
  o.set(item, 4, (int16_t)1);
  o.set(item, 5, (int16_t)0x0241);
  o.add_object(item, 6, 1, sub);
  FnMenuItemFields f;
  FN_FIELDGETMN(o.ob, item, &f);
  EXPECT_STREQ(f.text, "&File");
  EXPECT_STREQ(f.tag, "tag");
  EXPECT_EQ(v(f.visible), 1);
  EXPECT_EQ(v(f.enabled), 0);
  EXPECT_EQ(f.menuFlags, MF_GRAYED | MF_CHECKED | MF_POPUP);
  EXPECT_EQ(v(f.shortcut), 0x0241);
  ObInstId* subs = f.subItems;
  EXPECT_TRUE(subs[0] == sub);
  // The list of sub-items ends with an id whose slot is -1.
  EXPECT_EQ(OB_INST_SLOT(subs[1]), -1);
  // The reader hands out copies that the caller has to free, and f may be filled again only after
  // that.
  KVSTG_FREE(o.storage, f.text);
  KVSTG_FREE(o.storage, f.tag);
  KVSTG_FREE(o.storage, f.subItems);
  FN_FIELDGETMN(o.ob, sub, &f);
  // No field of the sub-item was set, and an unset enabled flag counts as disabled, so it is
  // grayed.
  EXPECT_EQ(f.menuFlags, MF_GRAYED);
  KVSTG_FREE(o.storage, f.text);
  KVSTG_FREE(o.storage, f.tag);
  KVSTG_FREE(o.storage, f.subItems);
  // The application's strings, only while a run is active.
  ObInstId app = o.make(OB_SYSCLS_APPLICATION);
  o.set(app, 7, "Ready to go");
  // The string comes from the object named here, and only with runActive set as well; the checks
  // below take away one condition at a time.
  o.fn->appInstance = app;
  EXPECT_TRUE(FN_FIELDGETAPPSTRING(o.ob, 7) == nullptr) << "no run active";
  o.fn->runActive = 1;
  EXPECT_STREQ(FN_FIELDGETAPPSTRING(o.ob, 7), "Ready to go");
  o.fn->appInstance = OB_INST_ID(OB_NO_GROUP, -1);
  EXPECT_TRUE(FN_FIELDGETAPPSTRING(o.ob, 7) == nullptr) << "no application object";
  o.fn->runActive = 0;
  // A window whose menu name is blank loses its menu object.
  ObInstId w = o.make(OB_SYSCLS_WINDOW), menu = o.make(OB_SYSCLS_MENU);
  o.set(w, 9, "   ");
  o.set_object(w, 10, menu);
  fn_window_drop_blank_menu(o.ob, w);
  EXPECT_STREQ((const char*)OB_GET_PTR_FIELD(o.ob, OB_INST_SLOT(w), OB_INST_GROUP(w), 9), "");
  OtValue* ref = OB_GET_FIELD_DATA(o.ob, OB_INST_GROUP(w), OB_INST_SLOT(w), 10);
  // An object id is two 16-bit halves, and the second is the slot: -1 means that the field refers
  // to no object.
  EXPECT_EQ(ref->data.s[1], -1);
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(o.ob, OB_INST_GROUP(menu), OB_INST_SLOT(menu)), 0) << "destroyed";
  ObInstId kept = o.make(OB_SYSCLS_MENU);
  // The counterpart: with a real name the same call must leave the reference alone.
  o.set(w, 9, "m_main");
  o.set_object(w, 10, kept);
  fn_window_drop_blank_menu(o.ob, w);
  EXPECT_TRUE(OB_GET_FIELD_DATA(o.ob, OB_INST_GROUP(w), OB_INST_SLOT(w), 10)->data.u32 == kept);
}

}  // namespace
