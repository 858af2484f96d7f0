// Assembled windows with controls: the window's creation makes each control
// (a class nested in the window's class) and lists them in its control
// array in the order written; a custom user object lists its own controls;
// the window runtime builds the creation records from them and creates the
// control windows under a parent.  A script's operand forms (a text
// constant, a member descriptor) run through the executor.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fn/fnctlparm.h"
#include "fn/fncontext.h"
#include "fn/fnexports.h"
#include "fn/fnctlcreate.h"
#include "fn/fnlibinit.h"
#include "kvtypes_classes.h"
#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ot/otrecs.h"
#include "ob/obevents.h"
#include "ob/obglobal.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "ob/obappl.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "engine/rtevent.h"
#include "rt/rtengine.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/listctl.h"
#include "win16/menu.h"
#include "win16/message.h"
#include "win16/screenshot.h"
#include "win16/window.h"

namespace {

// A copy of a packed record's field (gtest binds references).
template <typename T>
T v(T x) {
  return x;
}

const char* kWindow = R"(object window mainwin
  set title "Order"
  set width 400
  set height 300
  control commandbutton okbutton
    set text "OK"
    set x 20
    set y 200
    set width 80
    set height 24
    script clicked
        push_this                          ; text = "Pressed"
        push_const_ref member text
        dot_lv
        push_const_string "Pressed"
        assign_string
        return 0 0
    end script
  end control
  control singlelineedit namefield
    set text "Smith"
    set x 20
    set y 20
    set width 160
    set height 20
    set enabled 1
  end control
  control checkbox agreebox
    set text "Agreed"
    set x 20
    set y 60
    set width 120
    set height 20
    set enabled 1
  end control
  event relabel
  script relabel
        push_this                          ; namefield.text = "Jones"
        push_const_ref member namefield
        dot
        push_const_ref member namefield.text
        dot_lv
        push_const_string "Jones"
        assign_string
        push_const_int 1
        return 1 0
  end script
end
object userobject panel
  control statictext caption
    set text "Panel"
  end control
  control listbox choices
  end control
end
)";

// A run (storage, object manager in run mode, engine, functions context)
// on a library assembled from the text.
struct AsmRun {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = nullptr;
  FnContext* fn = nullptr;
  explicit AsmRun(const char* text) {
    std::string error;
    EXPECT_TRUE(kvasm_assemble(ob, text, lib, &error)) << error;
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ob, paths, 1);
    EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
    ob->mode = OB_MODE_RUN_EXE;
    engine = RT_INIT(ob, storage);
    ob->engine = engine;
    fn = FN_INIT(engine, storage, fn_library_instance());
  }
  ~AsmRun() {
    if (engine->fn_context) FN_UNINIT(engine);
    RT_TERMINATE(engine);
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
  }
  ObInstId create(const char* object, uint16_t kind) {
    int16_t id = OB_GROUP_REFERENCE(ob, lib.c_str(), object, kind);
    EXPECT_NE(id, OB_NO_GROUP) << object;
    ObInstId inst = OB_CREATE_OBINST(ob, OB_CLASS_REFERENCE(ob, id, object));
    EXPECT_NE(OB_INST_SLOT(inst), -1) << object;
    return inst;
  }
  // A window made as Open makes one: its instance also in the global of its
  // own name that the window declares.
  ObInstId opened(const char* object) {
    ObInstId w = create(object, OB_SYSCLS_WINDOW);
    OtValue* global = OB_GET_GLOBAL_VAR_DATA(ob, object);
    EXPECT_NE(global, nullptr) << object;
    if (global) {
      global->data.u32 = w;
      global->flags = (uint16_t)(global->flags & ~OT_FLAG_NULL);
    }
    return w;
  }
  // The creation records of an object's controls without windows; null
  // when there are none or they could not be built.
  FnCtlParams* records(ObInstId o) {
    auto* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(engine, o, 0));
    return first == FN_CTL_FAILED ? nullptr : first;
  }
  // Runs an event of the object by its name: the engine's result (0 when
  // the script ran to its end), -1 when the class has no such event.
  int run(ObInstId o, const char* event) {
    ObGroup* g = ob_group_by_id(ob, OB_INST_GROUP(o));
    int16_t token = 0;
    uint16_t cls = (uint16_t)(OB_GET_OBINST_CLASS_HNDL(ob, o) >> 16);
    uint16_t index = g ? OB_TYPE_EVENT_REF(ob, g, cls, event, &token) : OB_NO_INDEX;
    return index == OB_NO_INDEX ? -1 : RT_EVT_HANDLER(engine, o, index);
  }
  // Makes the application "sales" and the window "mainwin", runs the
  // window's event "go" to its end and answers the int it returned (-1
  // when anything failed).
  int go() {
    if (OB_INST_SLOT(create("sales", OB_SYSCLS_APPLICATION)) == -1) return -1;
    ObInstId w = create("mainwin", OB_SYSCLS_WINDOW);
    if (OB_INST_SLOT(w) == -1 || run(w, "go") != 0) return -1;
    int16_t type_group = 0;
    OtValue* result = ot_fetch_return_val(ob, &type_group);
    return result ? result->data.s[0] : -1;
  }
  // The global variable's cell (a test fails without it).
  OtValue global(const char* name) {
    OtValue* v = OB_GET_GLOBAL_VAR_DATA(ob, name);
    EXPECT_NE(v, nullptr) << name;
    return v ? *v : OtValue{};
  }
  // The objects of an array field, in order, with their class names.
  std::vector<std::string> listed(ObInstId o, uint16_t field, std::vector<ObInstId>* ids = nullptr) {
    std::vector<std::string> names;
    uint32_t count = 0;
    void* items = OB_GET_ARRAY_FIELD(ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field, &count);
    for (uint32_t i = 1; items && i <= count; ++i) {
      OtValue* item = OB_ARRAY_ITEM(ob, items, i);
      ObInstId child = item ? item->data.u32 : OB_INST_ID(OB_NO_GROUP, -1);
      if (OB_INST_SLOT(child) == -1) {
        names.push_back("(none)");
        continue;
      }
      ObClassHandle h = OB_GET_OBINST_CLASS_HNDL(ob, child);
      const char* n = OB_CLASS_NAME(ob, (uint16_t)(h >> 16), (int16_t)(h & 0xFFFF));
      names.push_back(n ? n : "?");
      if (ids) ids->push_back(child);
    }
    return names;
  }
  // A text field: an owned text, or a constant of the object's pool (what an
  // assignment of a text constant leaves).
  std::string text_of(ObInstId o, uint16_t field) {
    OtValue* cell = OB_GET_FIELD_DATA(ob, OB_INST_GROUP(o), OB_INST_SLOT(o), field);
    if (!cell || (cell->flags & OT_FLAG_NULL)) return "(null)";
    const char* p = OT_VALUE_KIND(cell) == OT_KIND_CONSTREF
                        ? static_cast<const char*>(OB_GET_CONST(ob, ob_group_by_id(ob, OB_INST_GROUP(o)), cell->data.u32))
                        : static_cast<const char*>(cell->data.ptr);
    return p ? p : "(null)";
  }
};

TEST(KvasmControls, AWindowsCreationMakesItsControlsAndListsThemInOrder) {
  AsmRun r(kWindow);
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  std::vector<ObInstId> ids;
  EXPECT_EQ(r.listed(w, 20, &ids), (std::vector<std::string>{"okbutton", "namefield", "agreebox"}));
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(OB_GET_SYSTEM_CLASS(r.ob, OB_GET_OBINST_CLASS_HNDL(r.ob, ids[0])), OB_SYSCLS_COMMANDBUTTON);
  EXPECT_EQ(OB_GET_SYSTEM_CLASS(r.ob, OB_GET_OBINST_CLASS_HNDL(r.ob, ids[1])), OB_SYSCLS_SINGLELINEEDIT);
  EXPECT_EQ(OB_GET_SYSTEM_CLASS(r.ob, OB_GET_OBINST_CLASS_HNDL(r.ob, ids[2])), OB_SYSCLS_CHECKBOX);
  EXPECT_EQ(r.text_of(ids[0], 20), "OK");     // a command button's text is field 20
  EXPECT_EQ(r.text_of(ids[1], 22), "Smith");  // the edit's is 22
  // The controls belong to the window.
  EXPECT_EQ(ob_get_outer_obinst(r.ob, OB_INST_GROUP(ids[0]), OB_INST_SLOT(ids[0])), w);
  // Two windows: two sets of controls.
  ObInstId w2 = r.create("mainwin", OB_SYSCLS_WINDOW);
  std::vector<ObInstId> ids2;
  r.listed(w2, 20, &ids2);
  ASSERT_EQ(ids2.size(), 3u);
  EXPECT_NE(ids2[0], ids[0]);
}

TEST(KvasmControls, ACustomUserObjectListsItsControlsInField15) {
  AsmRun r(kWindow);
  ObInstId u = r.create("panel", OB_SYSCLS_USEROBJECT);
  EXPECT_EQ(r.listed(u, 15), (std::vector<std::string>{"caption", "choices"}));
  FnCtlParams* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(r.engine, u, 0));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, FN_CTL_FAILED);
  EXPECT_EQ(v(first->classId), OB_SYSCLS_STATICTEXT);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(v(first->next->classId), OB_SYSCLS_LISTBOX);
  FN_CTLFREEALL(r.engine, first);
}

TEST(KvasmControls, TheWindowRuntimeCreatesTheAssembledControlsUnderAParent) {
  AsmRun r(kWindow);
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  HWND parent = CreateWindow("FNWND040", "Order", WS_POPUP | WS_CAPTION, 0, 0, 400, 300, 0, 0, fn_library_instance(),
                             nullptr);
  ASSERT_NE(parent, 0);
  FnCtlParams* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(r.engine, w, parent));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, FN_CTL_FAILED);
  const char* classes[] = {"button", "edit", "button"};
  const char* texts[] = {"OK", "Smith", "Agreed"};
  int n = 0;
  for (FnCtlParams* p = first; p; p = p->next, ++n) {
    ASSERT_LT(n, 3);
    ASSERT_NE(p->window, 0);
    char name[32] = "", text[32] = "";
    GetClassName(p->window, name, sizeof name);
    GetWindowText(p->window, text, sizeof text);
    EXPECT_STREQ(name, classes[n]);
    EXPECT_STREQ(text, texts[n]);
    EXPECT_EQ(GetParent(p->window), parent);
  }
  EXPECT_EQ(n, 3);
  FN_CTLFREEALL(r.engine, first);
  DestroyWindow(parent);
}

// The dot opcodes: a script stores a text constant into a control's text
// field, and the field reads it back.
TEST(KvasmControls, AScriptStoresATextConstantIntoAControlsField) {
  AsmRun r(kWindow);
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  std::vector<ObInstId> ids;
  r.listed(w, 20, &ids);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(r.run(w, "relabel"), 0);
  EXPECT_EQ(r.text_of(ids[1], 22), "Jones");
  // A control's own script: its inherited clicked event, run on the control.
  EXPECT_EQ(r.run(ids[0], "clicked"), 0);
  EXPECT_EQ(r.text_of(ids[0], 20), "Pressed");
}

// The system control classes, in the order of the table below, with the
// window class and base style of their creation records.
struct ClassRow {
  const char* name;  // the system class in the system types
  uint16_t cls;
  const char* window_class;
  uint32_t style;
  uint32_t defaults = WS_VISIBLE;  // the bits the class's defaults change in the base style
};
const ClassRow kClassRows[] = {
    {"gridcontrol", OB_SYSCLS_GRID, "kvgv040", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN},
    {"picture", OB_SYSCLS_PICTURE, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW},
    {"statictext", OB_SYSCLS_STATICTEXT, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW},
    {"checkbox", OB_SYSCLS_CHECKBOX, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_CHECKBOX,
     WS_VISIBLE | (BS_AUTOCHECKBOX ^ BS_CHECKBOX)},
    {"commandbutton", OB_SYSCLS_COMMANDBUTTON, "button", WS_CHILD | WS_CLIPSIBLINGS},
    {"dropdownlistbox", OB_SYSCLS_DROPDOWNLISTBOX, "combobox",
     WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | CBS_DROPDOWNLIST | CBS_NOINTEGRALHEIGHT, WS_VISIBLE | WS_VSCROLL},
    {"graph", OB_SYSCLS_GRAPH, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW},
    {"groupbox", OB_SYSCLS_GROUPBOX, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_GROUPBOX},
    {"hscrollbar", OB_SYSCLS_HSCROLLBAR, "scrollbar", WS_CHILD | WS_CLIPSIBLINGS | SBS_HORZ},
    {"line", OB_SYSCLS_LINE, nullptr, 0},
    {"listbox", OB_SYSCLS_LISTBOX, "listbox",
     WS_CHILD | WS_CLIPSIBLINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_USETABSTOPS, WS_VISIBLE | WS_BORDER | WS_VSCROLL},
    {"mdiclient", OB_SYSCLS_MDICLIENT, "mdiclient", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0},
    {"multilineedit", OB_SYSCLS_MULTILINEEDIT, "edit", WS_CHILD | WS_CLIPSIBLINGS | ES_MULTILINE | ES_NOHIDESEL,
     WS_VISIBLE | WS_BORDER | ES_AUTOVSCROLL},
    {"oval", OB_SYSCLS_OVAL, nullptr, 0},
    {"radiobutton", OB_SYSCLS_RADIOBUTTON, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_RADIOBUTTON,
     WS_VISIBLE | (BS_AUTORADIOBUTTON ^ BS_RADIOBUTTON)},
    {"rectangle", OB_SYSCLS_RECTANGLE, nullptr, 0},
    {"roundrectangle", OB_SYSCLS_ROUNDRECTANGLE, nullptr, 0},
    {"singlelineedit", OB_SYSCLS_SINGLELINEEDIT, "edit", WS_CHILD | WS_CLIPSIBLINGS | ES_NOHIDESEL,
     WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL},
    {"userobject", OB_SYSCLS_USEROBJECT, "FNUDO040", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN},
    {"vscrollbar", OB_SYSCLS_VSCROLLBAR, "scrollbar", WS_CHILD | WS_CLIPSIBLINGS | SBS_VERT},
    {"editmask", OB_SYSCLS_EDITMASK, "KVEDIT040", WS_CHILD | WS_CLIPSIBLINGS | ES_MULTILINE | ES_AUTOHSCROLL | ES_NOHIDESEL,
     WS_VISIBLE | WS_BORDER},
    {"olecontrol", OB_SYSCLS_OLECONTROL, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW},
    {"picturebutton", OB_SYSCLS_PICTUREBUTTON, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW},
};

bool has_field(uint16_t cls, const char* name) {
  const kvtypes::Class* c = kvtypes::find_class(cls);
  for (size_t i = 0; c && i < c->field_count; ++i)
    if (strcmp(c->fields[i].name, name) == 0) return true;
  return false;
}

// A window with one control of every class, each enabled where its class
// has the field, and the lines given for a class.
std::string every_class_window(const char* name, const std::string& own,
                               std::string (*extra)(const ClassRow&) = nullptr) {
  std::string t = std::string("object window ") + name + "\n  set enabled 1\n" + own;
  for (const ClassRow& row : kClassRows) {
    t += std::string("  control ") + row.name + " " + row.name + "ctl\n";
    if (has_field(row.cls, "enabled")) t += "    set enabled 1\n";
    if (extra) t += extra(row);
    t += "  end control\n";
  }
  return t + "end\n";
}

// The creation records of an assembled window's controls, one of every
// class, and of the window itself: window class and base style, with what
// the defaults of fields the text leaves unset add (visible; a window's
// title bar, boxes and frame; the edits' border and scrolling, the lists'
// border and scroll bar, automatic check boxes and radio buttons).
TEST(KvasmRecords, EveryClassGetsItsWindowClassAndBaseStyle) {
  AsmRun r(every_class_window("everywin", "").c_str());
  ObInstId w = r.create("everywin", OB_SYSCLS_WINDOW);
  FnCtlParams own;
  memset(&own, 0, sizeof own);
  ASSERT_EQ(FN_FIELDGETCTL(r.ob, w, OB_SYSCLS_WINDOW, &own), 1);
  EXPECT_STREQ(own.className, "FNWND040");
  EXPECT_EQ(v(own.style), (uint32_t)(WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                     WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_BORDER));
  fn_ctlparams_free(r.ob, &own);
  FnCtlParams* first = r.records(w);
  ASSERT_NE(first, nullptr);
  size_t n = 0;
  for (FnCtlParams* p = first; p; p = p->next, ++n) {
    ASSERT_LT(n, sizeof kClassRows / sizeof kClassRows[0]);
    const ClassRow& row = kClassRows[n];
    EXPECT_EQ(v(p->classId), row.cls) << row.name;
    if (row.window_class) EXPECT_STREQ(p->className, row.window_class) << row.name;
    else EXPECT_TRUE(p->className == nullptr) << row.name;
    EXPECT_EQ(v(p->style), row.style ^ row.defaults) << row.name;
    EXPECT_EQ(v(p->window), 0) << "no parent: records only";
  }
  EXPECT_EQ(n, sizeof kClassRows / sizeof kClassRows[0]);
  FN_CTLFREEALL(r.engine, first);
}

// Pixels, fonts, items, tab stops and the class-dependent styles of
// assembled controls.
TEST(KvasmRecords, PixelsFontsItemsAndStylesOfAssembledControls) {
  AsmRun r(R"(object window detailwin
  control singlelineedit plain
    set x 64
    set y 128
    set width 320
    set height 96
    set text "hello"
  end control
  control singlelineedit sized
    set textsize -10
  end control
  control listbox emptylist
    set item ""
    set tabstop 0
  end control
  control listbox fulllist
    set item "" "second"
    set tabstop 0 12
  end control
  control dropdownlistbox simplecombo
    set allowedit 1
    set showlist 1
    set item "one"
  end control
  control checkbox threebox
    set threestate 1
    set automatic 0
  end control
  control checkbox autothreebox
    set threestate 1
    set automatic 1
  end control
  control picturebutton defaultpic
    set default 1
    set picturename "up.bmp"
  end control
end
)");
  FnCtlParams* first = r.records(r.create("detailwin", OB_SYSCLS_WINDOW));
  ASSERT_NE(first, nullptr);
  std::vector<FnCtlParams*> rec;
  for (FnCtlParams* p = first; p; p = p->next) rec.push_back(p);
  ASSERT_EQ(rec.size(), 8u);
  // Runtime units to pixels with the system font (8 x 16).
  EXPECT_EQ(v(rec[0]->x), 16);
  EXPECT_EQ(v(rec[0]->y), 32);
  EXPECT_EQ(v(rec[0]->width), 80);
  EXPECT_EQ(v(rec[0]->height), 24);
  EXPECT_STREQ(rec[0]->text, "hello");
  const LOGFONT* f0 = reinterpret_cast<const LOGFONT*>(rec[0]->logFont);
  EXPECT_EQ(v(f0->lfHeight), -1) << "eight zero font fields: no font of its own";
  const LOGFONT* f1 = reinterpret_cast<const LOGFONT*>(rec[1]->logFont);
  EXPECT_EQ(v(f1->lfHeight), -10);
  EXPECT_STREQ(f1->lfFaceName, "System") << "a size alone: the system face";
  auto* empty = static_cast<FnListBoxBlock*>(rec[2]->classBlock);
  EXPECT_TRUE(empty->items == nullptr) << "one empty item: no list";
  EXPECT_TRUE(empty->tabStops == nullptr) << "a single 0: no tab stops";
  auto* full = static_cast<FnListBoxBlock*>(rec[3]->classBlock);
  ASSERT_TRUE(full->items != nullptr);
  EXPECT_STREQ(full->items[0], "");
  EXPECT_STREQ(full->items[1], "second");
  EXPECT_TRUE(full->items[2] == nullptr);
  ASSERT_TRUE(full->tabStops != nullptr);
  EXPECT_EQ(v(full->tabStops[0]), 2);
  EXPECT_EQ(v(full->tabStops[2]), 12);
  EXPECT_EQ(v(rec[4]->style & 3u), (uint32_t)CBS_SIMPLE);
  EXPECT_STREQ(static_cast<FnDropDownBlock*>(rec[4]->classBlock)->items[0], "one");
  EXPECT_EQ(v(rec[5]->style & 0xFu), (uint32_t)BS_3STATE);
  EXPECT_EQ(v(rec[6]->style & 0xFu), (uint32_t)BS_AUTO3STATE);
  EXPECT_EQ(v(rec[7]->style & 0xFu), (uint32_t)BS_OWNERDRAW);
  auto* pic = static_cast<FnPicButtonBlock*>(rec[7]->classBlock);
  EXPECT_EQ(v(pic->isDefault), 1) << "the block keeps the default flag";
  EXPECT_STREQ(pic->pictureName, "up.bmp");
  FN_CTLFREEALL(r.engine, first);
}

TEST(KvasmRecords, AssembledWindowTypesGiveTheirClasses) {
  struct Type {
    int type;
    const char* cls;
  } types[] = {{3, "FNWNS040"}, {5, "FNWNR040"}, {7, "FNWND040"}};
  for (const Type& t : types) {
    std::string text = "object window typedwin\n  set windowtype " + std::to_string(t.type) + "\nend\n";
    AsmRun r(text.c_str());
    ObInstId w = r.create("typedwin", OB_SYSCLS_WINDOW);
    FnCtlParams own;
    memset(&own, 0, sizeof own);
    ASSERT_EQ(FN_FIELDGETCTL(r.ob, w, OB_SYSCLS_WINDOW, &own), 1);
    EXPECT_STREQ(own.className, t.cls) << t.type;
    EXPECT_EQ(v(static_cast<FnWindowBlock*>(own.classBlock)->windowType), t.type);
    fn_ctlparams_free(r.ob, &own);
  }
}

// Where each control of the screenshot goes (pixels) and what it shows.
std::string placed(const ClassRow& row) {
  struct Place {
    uint16_t cls;
    int x, y, width, height;
    const char* lines;
  } places[] = {
      {OB_SYSCLS_STATICTEXT, 8, 8, 120, 20, "set text \"Static text\"\n"},
      {OB_SYSCLS_CHECKBOX, 8, 32, 120, 20, "set text \"Check box\"\nset checked 1\n"},
      {OB_SYSCLS_RADIOBUTTON, 8, 56, 120, 20, "set text \"Radio button\"\nset checked 1\n"},
      {OB_SYSCLS_COMMANDBUTTON, 8, 80, 120, 26, "set text \"Command\"\n"},
      {OB_SYSCLS_PICTUREBUTTON, 8, 112, 120, 26, "set text \"Picture button\"\n"},
      {OB_SYSCLS_GROUPBOX, 140, 8, 150, 100, "set text \"Group box\"\n"},
      {OB_SYSCLS_SINGLELINEEDIT, 300, 8, 150, 22,
       "set text \"Single line\"\nset border 1\nset textsize -10\nset limit 20\nset backcolor 0x0000FFFF\n"},
      {OB_SYSCLS_MULTILINEEDIT, 300, 36, 150, 60, "set text \"Multi line\"\nset border 1\nset limit 100\n"},
      {OB_SYSCLS_EDITMASK, 300, 102, 150, 22, "set text \"12-34\"\n"},
      {OB_SYSCLS_DROPDOWNLISTBOX, 460, 8, 150, 22, "set item \"alpha\" \"beta\"\nset text \"beta\"\nset allowedit 1\n"},
      {OB_SYSCLS_LISTBOX, 460, 40, 150, 80, "set item \"first item\" \"second item\" \"third item\"\nset border 1\n"},
      {OB_SYSCLS_HSCROLLBAR, 8, 150, 280, 16, "set maxposition 100\nset position 40\n"},
      {OB_SYSCLS_VSCROLLBAR, 300, 130, 16, 120, "set maxposition 100\nset position 40\n"},
      {OB_SYSCLS_PICTURE, 330, 130, 60, 60, ""},
      {OB_SYSCLS_GRAPH, 400, 130, 100, 60, ""},
      {OB_SYSCLS_OLECONTROL, 510, 130, 100, 60, ""},
      {OB_SYSCLS_GRID, 8, 180, 280, 80, ""},
      {OB_SYSCLS_USEROBJECT, 330, 200, 120, 60, "set border 1\n"},
  };
  for (const Place& p : places) {
    if (p.cls != row.cls) continue;
    std::string t = "    set visible 1\n    set x " + std::to_string(p.x * 4) + "\n    set y " + std::to_string(p.y * 4) +
                    "\n    set width " + std::to_string(p.width * 4) + "\n    set height " +
                    std::to_string(p.height * 4) + "\n";
    for (const char* l = p.lines; *l;) {
      const char* e = strchr(l, '\n');
      t += "    " + std::string(l, e - l + 1);
      l = e + 1;
    }
    return t;
  }
  return "";
}

// FN_CTLCREATEALL of an assembled window with one control of every class
// under a window, and a picture of it.
TEST(KvasmRecords, AScreenshotShowsTheAssembledControlsOfEveryClass) {
  AsmRun r(every_class_window("shownwin", "", placed).c_str());
  ObInstId w = r.create("shownwin", OB_SYSCLS_WINDOW);
  HWND parent = CreateWindow("FNWND040", "Every control", WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, 10, 10, 640, 420, 0,
                             0, fn_library_instance(), nullptr);
  ASSERT_NE(parent, 0);
  auto* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(r.engine, w, parent));
  ASSERT_TRUE(first != nullptr && first != FN_CTL_FAILED);
  size_t windows = 0, all = 0;
  for (FnCtlParams* p = first; p; p = p->next, ++all) {
    ASSERT_NE(fn_ctl_register(r.engine, p, parent), nullptr);
    fn_ctl_subclass(r.engine, p);
    if (p->window) ++windows;
  }
  EXPECT_EQ(all, sizeof kClassRows / sizeof kClassRows[0]);
  EXPECT_EQ(windows, all - 4) << "the four drawing objects have no window";
  ShowWindow(parent, SW_SHOWNORMAL);
  UpdateWindow(parent);
  const char* folder = getenv("KV_BUILD_DIR");
  std::string png = std::string(folder ? folder : ".") + "/kvasm_every_control.png";
  EXPECT_TRUE(w16::window_screenshot(parent, png.c_str())) << png;
  EXPECT_EQ(fn_window_instance_free(r.engine, parent), 1);
  DestroyWindow(parent);
}

// The system classes' events in the library the build writes are bound to
// the system events the window runtime runs them by.
TEST(KvasmRecords, TheSystemClassesEventsAreBoundToTheirSystemEvents) {
  AsmRun r("object window plainwin\nend\n");
  struct Bound {
    uint16_t cls;
    const char* name;
    uint16_t index;
    const char* system_event;
  } bound[] = {
      {OB_SYSCLS_COMMANDBUTTON, "constructor", 3, "kvm_constructor"},
      {OB_SYSCLS_COMMANDBUTTON, "destructor", 4, "kvm_destructor"},
      {OB_SYSCLS_USEROBJECT, "constructor", 2, "kvm_constructor"},
      {OB_SYSCLS_WINDOW, "close", 4, "kvm_close"},
      {OB_SYSCLS_APPLICATION, "close", 2, "kvm_close"},
      {OB_SYSCLS_APPLICATION, "systemerror", 5, "kvm_systemerror"},
  };
  for (const Bound& b : bound) {
    int16_t token = 0;
    EXPECT_EQ(OB_TYPE_EVENT_REF(r.ob, r.ob->typedef_group, b.cls, b.name, &token), b.index) << b.name;
    EXPECT_EQ(token, FN_SYSEVTSRCH(b.system_event)) << b.name;
    EXPECT_NE(token, -1) << b.name;
  }
  int16_t token = 0;
  EXPECT_EQ(OB_TYPE_EVENT_REF(r.ob, r.ob->typedef_group, OB_SYSCLS_WINDOW, "trigger0", &token), 2);
  EXPECT_EQ(token, -1) << "a value without a name of its own is bound to no system event";
}

// A script reaches a global variable of another object through a variable
// of its own group that refers to the global by name.
TEST(KvasmGlobals, AScriptAssignsAndReadsAnApplicationsGlobal) {
  AsmRun r(R"(object application sales
  global counter int
  global total long
end
object window mainwin
  shared before int = 3
  event go
  script go
        push_shared_globref_lv global counter   ; counter = before + 5
        push_shared_var 0
        push_const_int 5
        add_int
        assign_int
        push_shared_globref_lv global total     ; total = 70000
        push_const_long long 70000
        assign_long
        push_shared_globref global counter      ; return counter = 8
        push_const_int 8
        eq_int
        return 1 0
  end script
end
)");
  EXPECT_EQ(r.go(), 1);
  EXPECT_EQ(r.global("counter").data.s[0], 8);
  EXPECT_EQ(r.global("total").data.i32, 70000);
}

// A graph's text and axis objects written as parts of an assembled graph:
// its creation record reads them; a pie text without an object takes the
// legend's block.
TEST(KvasmRecords, AnAssembledGraphsPartsReachItsCreationRecord) {
  AsmRun r(R"(object window chartwin
  control graph salesgraph
    set title "Sales"
    set graphtype 3
    set overlappercent 70000
    part legenddispattr
      set displayexpression "legend text"
      set textsize -9
      set escapement 900
      set textcolor 0x123456
    end part
    part titledispattr
      set format "fmt"
    end part
    part values
      set label "Quarter"
      set majordivisions 4
      part labeldispattr
        set displayexpression "axis label"
      end part
    end part
  end control
end
)");
  FnCtlParams* first = r.records(r.create("chartwin", OB_SYSCLS_WINDOW));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(v(first->classId), OB_SYSCLS_GRAPH);
  EXPECT_STREQ(first->text, "Sales") << "the title comes from field 19";
  auto* b = static_cast<FnGraphBlock*>(first->classBlock);
  EXPECT_EQ(v(b->field13), 3);
  EXPECT_EQ(v(b->field16), 70000u);
  EXPECT_STREQ(b->text29.text12, "legend text");
  EXPECT_EQ(v(b->text29.field8), 0x123456u);
  const LOGFONT* lf = reinterpret_cast<const LOGFONT*>(b->text29.logFont);
  EXPECT_EQ(v(lf->lfHeight), -9);
  EXPECT_EQ(v(lf->lfEscapement), 900);
  EXPECT_STREQ(b->text20.text15, "fmt");
  EXPECT_STREQ(b->axis26.label, "Quarter");
  EXPECT_EQ(v(b->axis26.words[0]), 4);
  EXPECT_STREQ(b->axis26.text19.text12, "axis label");
  EXPECT_STREQ(b->axis25.label, "") << "no axis object: an empty label";
  // Field 34 holds no object: a copy of the legend's block at +900.
  EXPECT_EQ(memcmp(b->text34.logFont, b->text29.logFont, 50), 0);
  EXPECT_STREQ(b->text34.text12, "legend text");
  auto* x = static_cast<FnGraphExtra*>(first->extraBlock);
  EXPECT_NE(OB_INST_SLOT(x->subObjects[1]), -1) << "the legend's object";
  EXPECT_EQ(OB_INST_SLOT(x->subObjects[11]), -1) << "no pie text object";
  FN_CTLFREEALL(r.engine, first);
}

// The application's global "message" holds the Message object that its
// creation makes, as the run start reads it.
TEST(KvasmGlobals, TheApplicationsCreationMakesItsMessageObject) {
  AsmRun r(R"(object application sales
  global message message new
  global counter int
end
)");
  ObInstId app = r.create("sales", OB_SYSCLS_APPLICATION);
  ASSERT_NE(OB_INST_SLOT(app), -1);
  OtValue* global = OB_GET_GLOBAL_VAR_DATA(r.ob, "message");
  ASSERT_NE(global, nullptr);
  ObInstId message = global->data.u32;
  ASSERT_NE(OB_INST_SLOT(message), -1);
  EXPECT_EQ(OB_GET_SYSTEM_CLASS(r.ob, OB_GET_OBINST_CLASS_HNDL(r.ob, message)), 0x4053);
  uint16_t count = 0;
  EXPECT_NE(ob_get_instance_data(&count, r.ob, OB_INST_SLOT(message), OB_INST_GROUP(message)), nullptr);
  EXPECT_EQ(count, 9) << "the Message object's fields 0-8";
}

}  // namespace

// A script's locals (declared with their types, slots in order) hold
// values between its lines; a built-in called by name takes a local's text
// and its answer lands in a global.
TEST(KvasmCalls, AScriptsLocalsAndABuiltInCalledByName) {
  AsmRun r(R"(object application sales
  global counter int
end
object window mainwin
  event go
  script go
        local word string
        local n int
        push_local_var_lv local word            ; word = "abcd"
        push_const_string "abcd"
        assign_string
        push_local_var_lv local n               ; n = 30
        push_const_int 30
        assign_int
        push_shared_globref_lv global counter   ; counter = len(word) + n
        push_local_var local word
        sysfunccall builtin len 1
        pop_n_times 1
        push_local_var local n
        add_int
        assign_int
        push_local_var local n                  ; return n = 30
        push_const_int 30
        eq_int
        return 1 0
  end script
end
)");
  EXPECT_EQ(r.go(), 1);
  EXPECT_EQ(r.global("counter").data.s[0], 34);
}

// The application "sales" with its int global "counter", then the objects
// whose window "mainwin" has an event "go" ending in the given script lines
// (which end the script and the window): the counter after "go" ran.
static int counter_after(const std::string& objects) {
  AsmRun r(("object application sales\n  global counter int\nend\n" + objects +
            "        push_const_int 1\n        return 1 0\n  end script\nend\n").c_str());
  EXPECT_EQ(r.go(), 1);
  return r.global("counter").data.s[0];
}

// An object function of the window's own class, its parameters its first
// locals beside a local of its own, called from an event with two
// arguments; its result lands in a global.
TEST(KvasmCalls, AnObjectFunctionOfTheOwnClassCalledWithArguments) {
  EXPECT_EQ(counter_after(R"(object window mainwin
  event go
  function scaled int (int a, int b)
        local ten int
        push_local_var_lv local ten             ; ten = 10
        push_const_int 10
        assign_int
        push_local_var local a                  ; return a * ten + b
        push_local_var local ten
        mult_int
        push_local_var local b
        add_int
        return 1 0
  end function
  script go
        push_shared_globref_lv global counter   ; counter = scaled(4, 7)
        push_this
        push_const_int 4
        push_const_int 7
        dotfunccall routine scaled 2
        pop_n_times 3
        assign_int
)"),
            47);
}

// A global function object with two parameters, called from a window's
// event through its "calls" reference; its result lands in a global.
TEST(KvasmCalls, AGlobalFunctionObjectCalledWithTwoArguments) {
  EXPECT_EQ(counter_after(R"(object function mixed
  function mixed int (int a, int b)
        push_local_var local a                  ; return a * 100 - b
        push_const_int 100
        mult_int
        push_local_var local b
        sub_int
        return 1 0
  end function
end
object window mainwin
  calls mixed
  event go
  script go
        push_shared_globref_lv global counter   ; counter = mixed(3, 5)
        push_const_int 3
        push_const_int 5
        globfunccall routine mixed 2
        pop_n_times 2
        assign_int
)"),
            295);
}

// Calls on a receiver: the object below the arguments.  A built-in
// function called on an object (TriggerEvent on the window itself) runs
// with that object as its own; an event of a name of its own, bound to a
// user event by kvasm, is reached by its name.
TEST(KvasmCalls, ABuiltInCalledOnAnObjectTriggersAUserEventByName) {
  EXPECT_EQ(counter_after(R"(object window mainwin
  event ue_bump
  script ue_bump
        push_shared_globref_lv global counter   ; counter = counter + 40
        push_shared_globref global counter
        push_const_int 40
        add_int
        assign_int
        return 0 0
  end script
  event go
  script go
        push_this                               ; this.TriggerEvent("ue_bump")
        push_const_string "ue_bump"
        dotfunccall routine triggerevent 1
        pop_n_times 2
        push_shared_globref_lv global counter   ; counter = counter + 2
        push_shared_globref global counter
        push_const_int 2
        add_int
        assign_int
)"),
            42);
}

// A user event is bound to the first free kvm_customNN of its class, or to
// the one its line names; the others keep their order around it.
TEST(KvasmEvents, UserEventsAreBoundToFreeCustomEvents) {
  AsmRun r(R"(object window mainwin
  event ue_first
  event ue_named kvm_custom03
  event ue_second
  event ue_third
  control commandbutton okbutton
    event ue_own
  end control
end
)");
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  ObClassHandle h = OB_GET_OBINST_CLASS_HNDL(r.ob, w);
  struct Case {
    const char* event;
    const char* bound;
  } cases[] = {{"ue_first", "kvm_custom01"}, {"ue_named", "kvm_custom03"}, {"ue_second", "kvm_custom02"},
               {"ue_third", "kvm_custom04"}};
  for (const Case& c : cases) {
    int16_t token = OB_GET_EVENT_TOKEN_ID(r.ob, (uint16_t)(h >> 16), (int16_t)(h & 0xFFFF), c.event);
    EXPECT_EQ(token, FN_SYSEVTSRCH(c.bound)) << c.event;
  }
  std::vector<ObInstId> ids;
  r.listed(w, 20, &ids);
  ASSERT_EQ(ids.size(), 1u);
  ObClassHandle b = OB_GET_OBINST_CLASS_HNDL(r.ob, ids[0]);
  EXPECT_EQ(OB_GET_EVENT_TOKEN_ID(r.ob, (uint16_t)(b >> 16), (int16_t)(b & 0xFFFF), "ue_own"),
            FN_SYSEVTSRCH("kvm_custom01"))
      << "each class counts its own";
}

// An object function of another object, called on that object (its global
// names it): routine <object>.<function>.
TEST(KvasmCalls, AFunctionOfAnotherObjectCalledOnIt) {
  AsmRun r(R"(object application sales
  global counter int
end
object window helper
  global helper helper
  function tripled int (int a)
        push_local_var local a                  ; return a * 3
        push_const_int 3
        mult_int
        return 1 0
  end function
end
object window mainwin
  event go
  script go
        push_shared_globref_lv global counter   ; counter = helper.tripled(14)
        push_shared_globref global helper
        push_const_int 14
        dotfunccall routine helper.tripled 1
        pop_n_times 2
        assign_int
        push_const_int 1
        return 1 0
  end script
end
)");
  ASSERT_NE(OB_INST_SLOT(r.create("sales", OB_SYSCLS_APPLICATION)), -1);
  r.opened("helper");
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  EXPECT_EQ(r.run(w, "go"), 0);
  EXPECT_EQ(r.global("counter").data.s[0], 42);
}

namespace {

// A menu object and a window that names it: the window's creation makes the
// menu object into its field menuid, the menu's creation its items into its
// item array (field 6), each item's its sub-items; the menu builder reads
// every item with FN_FIELDGETMN.
const char* kMenuApp = R"(object menu mainmenu
  item filemenu "&File"
    item openitem "&Open...\tCtrl+O"
      set shortcut Ctrl+O
      script clicked
        push_shared_globref_lv global counter   ; counter = 7
        push_const_int 7
        assign_int
        return 0 0
      end script
    end item
    item rule "-"
    end item
    item wrapitem "&Wrap"
      set checked 1
    end item
    item hiddenitem "Hidden"
      set visible 0
      set enabled 0
    end item
  end item
  item helpmenu "&Help"
  end item
end
object application sales
  global counter int
end
object window mainwin
  set menuname "mainmenu"
end
)";

struct MenuItem {
  std::string text;
  uint16_t visible, enabled, flags, shortcut;
  std::vector<ObInstId> subs;
};

MenuItem read_item(AsmRun& r, ObInstId item) {
  FnMenuItemFields f;
  FN_FIELDGETMN(r.ob, item, &f);
  MenuItem m{f.text ? f.text : "", f.visible, f.enabled, f.menuFlags, f.shortcut, {}};
  for (size_t i = 0; f.subItems && OB_INST_SLOT(f.subItems[i]) != -1; ++i) m.subs.push_back(f.subItems[i]);
  return m;  // the record's blocks go with the run's storage
}

}  // namespace

TEST(KvasmMenus, AWindowsMenuObjectHoldsItsItemsAsTheMenuBuilderReadsThem) {
  AsmRun r(kMenuApp);
  ASSERT_NE(OB_INST_SLOT(r.create("sales", OB_SYSCLS_APPLICATION)), -1);
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  EXPECT_EQ(r.text_of(w, 9), "mainmenu");
  OtValue* menucell = OB_GET_FIELD_DATA(r.ob, OB_INST_GROUP(w), OB_INST_SLOT(w), 10);
  ASSERT_NE(menucell, nullptr);
  ObInstId menu = menucell->data.u32;
  ASSERT_NE(OB_INST_SLOT(menu), -1) << "the window's creation made its menu object";
  ObClassHandle mh = OB_GET_OBINST_CLASS_HNDL(r.ob, menu);
  EXPECT_STREQ(OB_CLASS_NAME(r.ob, (uint16_t)(mh >> 16), (int16_t)(mh & 0xFFFF)), "mainmenu");
  std::vector<ObInstId> bar;
  EXPECT_EQ(r.listed(menu, 6, &bar), (std::vector<std::string>{"filemenu", "helpmenu"}));
  ASSERT_EQ(bar.size(), 2u);
  MenuItem file = read_item(r, bar[0]);
  EXPECT_EQ(file.text, "&File");
  EXPECT_EQ(file.flags, MF_POPUP) << "sub-items, enabled, unchecked";
  ASSERT_EQ(file.subs.size(), 4u);
  struct Case {
    const char* text;
    uint16_t visible, enabled, flags, shortcut;
  } cases[] = {
      {"&Open...\tCtrl+O", 1, 1, 0, 0x0100 | 'O'},
      {"-", 1, 1, 0, 0},
      {"&Wrap", 1, 1, MF_CHECKED, 0},
      {"Hidden", 0, 0, MF_GRAYED, 0},
  };
  for (size_t i = 0; i < 4; ++i) {
    MenuItem m = read_item(r, file.subs[i]);
    EXPECT_EQ(m.text, cases[i].text) << i;
    EXPECT_EQ(m.visible, cases[i].visible) << i;
    EXPECT_EQ(m.enabled, cases[i].enabled) << i;
    EXPECT_EQ(m.flags, cases[i].flags) << i;
    EXPECT_EQ(m.shortcut, cases[i].shortcut) << i;
    EXPECT_TRUE(m.subs.empty()) << i;
  }
  MenuItem help = read_item(r, bar[1]);
  EXPECT_EQ(help.text, "&Help");
  EXPECT_EQ(help.flags, 0) << "no sub-items";
  // An item's clicked script runs on the item.
  EXPECT_EQ(r.run(file.subs[0], "clicked"), 0);
  EXPECT_EQ(r.global("counter").data.s[0], 7);
}

// Variables of every type pass between windows through the application's
// globals; a window's script sets a control of another window written
// above it (member <window>.<control>.<field>) and names a control of its
// own written further down.
TEST(KvasmGlobals, VariablesOfEveryTypeAndAnotherWindowsControls) {
  AsmRun r(R"(object application sales
  global counter int
  global name string = "first"
  global amount decimal
  global day date
  global flag boolean = true
  global ratio double
  global bytes blob
  global thing any
  global big ulong = 70000
end
object window other
  global other other
  control statictext note
    set text "before"
  end control
end
object window mainwin
  shared copy string
  event go
  script go
        push_shared_var_lv 0                    ; copy = "first!"
        push_const_string "first!"
        assign_string
        push_shared_globref_lv global name      ; name = copy
        push_shared_var 0
        assign_string
        push_shared_globref_lv global amount    ; amount = Dec("12.50")
        push_const_string "12.50"
        sysfunccall builtin dec 1
        pop_n_times 1
        assign_dec
        push_shared_globref_lv global day       ; day = Date("2024-01-31")
        push_const_string "2024-01-31"
        sysfunccall builtin date 1
        pop_n_times 1
        assign_time
        push_shared_globref global other        ; other.note.text = "after"
        push_const_ref member other.note
        dot
        push_const_ref member other.note.text
        dot_lv
        push_const_string "after"
        assign_string
        push_this                               ; later.text = "set"
        push_const_ref member later
        dot
        push_const_ref member later.text
        dot_lv
        push_const_string "written"
        assign_string
        push_const_int 1
        return 1 0
  end script
  control singlelineedit later
  end control
end
)");
  ASSERT_NE(OB_INST_SLOT(r.create("sales", OB_SYSCLS_APPLICATION)), -1);
  ObInstId other = r.opened("other");
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  ASSERT_EQ(r.run(w, "go"), 0);
  struct Case {
    const char* name;
    uint16_t type;
  } types[] = {{"counter", OT_TYPE_INT},   {"name", OT_TYPE_STRING}, {"amount", OT_TYPE_DECIMAL},
               {"day", OT_TYPE_DATE},      {"flag", OT_TYPE_BOOLEAN}, {"ratio", OT_TYPE_DOUBLE},
               {"bytes", OT_TYPE_BLOB},    {"thing", OT_TYPE_ANY},   {"big", OT_TYPE_ULONG}};
  for (const Case& c : types) EXPECT_EQ(r.global(c.name).type, c.type) << c.name;
  OtValue name = r.global("name");
  ASSERT_EQ(OT_VALUE_KIND(&name), OT_KIND_POINTER) << "the application's own copy";
  EXPECT_STREQ(static_cast<const char*>(name.data.ptr), "first!");
  EXPECT_EQ(r.global("flag").data.s[0], 1);
  EXPECT_EQ(r.global("big").data.u32, 70000u);
  EXPECT_EQ(r.global("amount").flags & OT_FLAG_NULL, 0) << "a decimal was stored";
  EXPECT_EQ(r.global("day").flags & OT_FLAG_NULL, 0) << "a date was stored";
  std::vector<ObInstId> notes, mine;
  r.listed(other, 20, &notes);
  EXPECT_EQ(r.listed(w, 20, &mine), (std::vector<std::string>{"later"}));
  ASSERT_EQ(notes.size(), 1u);
  // The text the script assigned is the other window's own (a constant of
  // the script's pool is copied into a cell of another group).
  EXPECT_EQ(r.text_of(notes[0], 22), "after");
}

// The example text of the forms a small application is written with
// (tests/forms.kva) assembles and its objects work as written: the menu
// and the controls in order, the response window's OK button handing its
// text to the caller, the close query refusing until the box is checked.
TEST(KvasmForms, TheFormsExampleAssemblesAndItsScriptsRun) {
  std::string path = std::string(KV_SOURCE_FOLDER) + "/tools/kvasm/tests/forms.kva";
  std::string text = kvtest::read_file(path);
  ASSERT_FALSE(text.empty()) << path;
  AsmRun r(text.c_str());
  ASSERT_NE(OB_INST_SLOT(r.create("forms", OB_SYSCLS_APPLICATION)), -1);
  ObInstId w = r.create("mainwin", OB_SYSCLS_WINDOW);
  std::vector<ObInstId> controls;
  EXPECT_EQ(r.listed(w, 20, &controls), (std::vector<std::string>{"nameedit", "choices", "agreebox", "sizegroup",
                                                                  "smallradio", "largeradio", "replytext"}));
  ASSERT_EQ(controls.size(), 7u);
  OtValue* menucell = OB_GET_FIELD_DATA(r.ob, OB_INST_GROUP(w), OB_INST_SLOT(w), 10);
  ASSERT_NE(menucell, nullptr);
  std::vector<ObInstId> bar, file;
  EXPECT_EQ(r.listed(menucell->data.u32, 6, &bar), (std::vector<std::string>{"filemenu"}));
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(r.listed(bar[0], 6, &file), (std::vector<std::string>{"askitem", "rule", "wrapitem"}));
  // The close query: refused (returnvalue 1) until the box is checked.
  OtValue* message = OB_GET_GLOBAL_VAR_DATA(r.ob, "message");
  ASSERT_NE(message, nullptr);
  ObInstId m = message->data.u32;
  auto returned = [&] {
    OtValue* cell = OB_GET_FIELD_DATA(r.ob, OB_INST_GROUP(m), OB_INST_SLOT(m), 5);
    return cell ? cell->data.i32 : -1;
  };
  EXPECT_EQ(r.run(w, "closequery"), 0);
  EXPECT_EQ(returned(), 1);
  OB_SET_INT_FIELD(r.ob, OB_INST_SLOT(controls[2]), OB_INST_GROUP(controls[2]), 24, 1);  // checked
  EXPECT_EQ(r.run(w, "closequery"), 0);
  EXPECT_EQ(returned(), 0);
  // The response window's OK button: the caller's global gets the edit's text.
  ObInstId ask = r.opened("askwin");
  std::vector<ObInstId> asked;
  r.listed(ask, 20, &asked);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(r.run(asked[1], "clicked"), 0);
  OtValue answer = r.global("answer");
  ASSERT_EQ(OT_VALUE_KIND(&answer), OT_KIND_POINTER);
  EXPECT_STREQ(static_cast<const char*>(answer.data.ptr), "yes");
}
