// A run's contexts for the tests of the window runtime: storage, object
// manager, engine context and functions context.
#pragma once
#include <gtest/gtest.h>

#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obgroups.h"
#include "ob/obinst.h"
#include "rt/rtengine.h"

namespace fntest {

// A copy of a packed record's field (gtest binds references).
template <typename T>
T v(T x) {
  return x;
}

// Builds the contexts in the order of its fields, each from the ones above it, so the fields must
// not be reordered. The destructor takes them down in reverse.
struct Run {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = RT_INIT(ob, storage);
  FnContext* fn = FN_INIT(engine, storage, fn_library_instance());
  Run() { ob->engine = engine; }
  ~Run() {
    // Skipped when the functions context is already gone, so a test may end it itself.
    if (engine->fn_context) FN_UNINIT(engine);
    RT_TERMINATE(engine);
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    OB_MGR_TERMINATE(ob);
    // Storage goes last, because the other contexts were created on it.
    KVSTG_END(storage);
  }
};

// Objects of the system classes with their fields set through the object
// manager, as scripts and the library reader leave them.
struct Objects : Run {
  // The system types must be open before make, which builds its class handle from their group id.
  Objects() { EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1); }
  ObInstId make(uint16_t cls) {
    ObInstId id = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, cls));
    EXPECT_NE(OB_INST_SLOT(id), -1) << cls;
    return id;
  }
  void set(ObInstId o, uint16_t field, int16_t value) { OB_SET_INT_FIELD(ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field, value); }
  void set_long(ObInstId o, uint16_t field, int32_t value) {
    OB_SET_LONG_FIELD(ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field, value);
  }
  void set(ObInstId o, uint16_t field, const char* text) {
    // The field gets its own copy in the run's storage, so the caller's text need not outlive the
    // call.
    OB_SET_PTR_FIELD(ob, o, field, KVSTG_STRDUP(storage, text, 0));
  }
  void set_double(ObInstId o, uint16_t field, double value) {
    // A double is wider than a cell's 4 data bytes, so the field points to a block holding it.
    auto* d = static_cast<double*>(KVSTG_ALLOC(storage, sizeof(double), 0));
    *d = value;
    OB_SET_PTR_FIELD(ob, o, field, d);
  }
  void set_object(ObInstId o, uint16_t field, ObInstId ref) { OB_SET_OBINST_FIELD(ob, o, field, ref); }
  // Item i (1-based) of an array field.
  OtValue* item(ObInstId o, uint16_t field, uint32_t i) {
    OtValue* cell = OB_GET_FIELD_DATA(ob, OB_INST_GROUP(o), OB_INST_SLOT(o), field);
    int16_t g = 0;
    // The field's cell names its array by group in s[0] and handle in s[1]; OB_NO_GROUP there
    // means the object's own group.
    ObArrayDesc* d = cell ? ob_get_array(ob, cell->data.s[0] == OB_NO_GROUP ? OB_INST_GROUP(o) : cell->data.s[0],
                                         cell->data.s[1], &g, 1)
                          : nullptr;
    uint16_t flag = 0;
    // Null when the field or its array can't be reached; the add functions assert on it before
    // they write.
    return d ? ob_array_item_for_set(ob, d, g, i, &flag) : nullptr;
  }
  void add_text(ObInstId o, uint16_t field, uint32_t i, const char* text) {
    OtValue* c = item(o, field, i);
    ASSERT_NE(c, nullptr);
    // Only the kind, null and in-use bits are replaced. The other flags and the cell's type stay
    // as the array set them, whereas add_int overwrites both.
    c->flags = static_cast<uint16_t>((c->flags & ~(OT_FLAG_KIND_MASK | OT_FLAG_NULL | OT_FLAG_INUSE)) |
                                     OT_KIND_FLAGS(OT_KIND_POINTER));
    c->data.ptr = KVSTG_STRDUP(storage, text, 0);
  }
  void add_int(ObInstId o, uint16_t field, uint32_t i, int16_t value) {
    OtValue* c = item(o, field, i);
    ASSERT_NE(c, nullptr);
    c->flags = static_cast<uint16_t>(OT_FLAGS_INT16 & ~OT_FLAG_INUSE);
    c->type = OT_TYPE_INT;
    c->data.s[0] = value;
  }
  void add_object(ObInstId o, uint16_t field, uint32_t i, ObInstId ref) {
    OtValue* c = item(o, field, i);
    ASSERT_NE(c, nullptr);
    // The type is left as it was; only the flags mark the cell as an instance reference.
    c->flags = static_cast<uint16_t>(OT_FLAGS_INSTREF & ~OT_FLAG_INUSE);
    c->data.u32 = ref;
  }
};

}  // namespace fntest
