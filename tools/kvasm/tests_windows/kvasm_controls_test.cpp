// Assembled windows with controls: the window's creation makes each control
// (a class nested in the window's class) and lists them in its control
// array in the order written; a custom user object lists its own controls;
// the window runtime builds the creation records from them and creates the
// control windows under a parent.  A script's operand forms (a text
// constant, a member descriptor) run through the executor.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fn/fnctlparm.h"
#include "fn/fncontext.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ot/otrecs.h"
#include "ob/obevents.h"
#include "ob/obappl.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "engine/rtevent.h"
#include "rt/rtengine.h"
#include "win16/window.h"

namespace {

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
  EXPECT_EQ(first->classId, OB_SYSCLS_STATICTEXT);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->classId, OB_SYSCLS_LISTBOX);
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
  ObGroup* g = ob_group_by_id(r.ob, OB_INST_GROUP(w));
  ASSERT_NE(g, nullptr);
  int16_t token = 0;
  uint16_t cls = (uint16_t)(OB_GET_OBINST_CLASS_HNDL(r.ob, w) >> 16);
  uint16_t index = OB_TYPE_EVENT_REF(r.ob, g, cls, "relabel", &token);
  ASSERT_NE(index, OB_NO_INDEX);
  EXPECT_EQ(RT_EVT_HANDLER(r.engine, w, index), 0);
  EXPECT_EQ(r.text_of(ids[1], 22), "Jones");
}

}  // namespace
