// The dynamic description object's functions.
#include "fn/fndynsql.h"

#include <cstring>

#include "fn/fnvalargs.h"
#include "kvutil/kvstg.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obcore.h"
#include "ob/obinst.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"

namespace {

// These are field numbers within the description object. Each such field holds an array, and the
// same index picks matching items from the type array and the value arrays.
constexpr uint16_t fn_in_types = 1, fn_out_types = 15, fn_out_string = 21;
constexpr uint16_t fn_out_date = 25, fn_out_time = 26, fn_out_datetime = 27;
// The first of the input value fields. Parameter type t is kept in field fn_in_first + t - 1, so
// type 1 goes to field 2 and type 12 to field 13.
constexpr uint16_t fn_in_first = 2;

// The receiver and the index argument.
struct FnDynCall {
  ObInstId object = 0;
  int16_t index = 0;
  bool null = true;
};

// Reads the receiver and then the index from the evaluator, so it must run before a caller fetches
// any later argument, as fn_bi_setdynamicparm does with its value.
FnDynCall fn_dyn_call(RtEngineContext* engine) {
  FnDynCall c;
  uint16_t null_object = 0, null_index = 0;
  OT_GET_CURR_OBINST_EXPR(engine->ob, &c.object, &null_object);
  c.index = OT_GET_INTARG(engine->ob, &null_index);
  // An object whose slot is -1 counts as null too. Callers test c.null before they touch c.object.
  c.null = null_object || null_index || OB_INST_SLOT(c.object) == -1;
  return c;
}

// Item index (1-based) of an array field, null when the index lies outside
// the items the array holds.
OtValue* fn_dyn_item(RtEngineContext* engine, ObInstId object, uint16_t field, int32_t index) {
  ObContext* ob = engine->ob;
  // This must come before the casts to unsigned below, where a negative index would turn into a
  // huge one.
  if (index < 1) return nullptr;
  OtValue* cell = OB_GET_FIELD_DATA(ob, OB_INST_GROUP(object), OB_INST_SLOT(object), field);
  // Only a cell flagged complex holds an array reference; for other cells the two numbers read
  // next would have no such meaning.
  if (!cell || !(cell->flags & OT_FLAG_COMPLEX)) return nullptr;
  int16_t g = 0;
  // The reference is a pair of group and slot. OB_NO_GROUP in the first half means the array lives
  // in the object's own group.
  ObArrayDesc* desc = ob_get_array(ob, cell->data.s[0] == OB_NO_GROUP ? OB_INST_GROUP(object) : cell->data.s[0],
                                   cell->data.s[1], &g, 1);
  // The bound is checked before the lookup, so an index past the end gives null and is never
  // passed to ob_array_item_for_index.
  if (!desc || static_cast<uint32_t>(index) > ob_array_item_count(ob, desc)) return nullptr;
  uint32_t indexes[1] = {static_cast<uint32_t>(index)};
  uint32_t item = 0;
  uint16_t flag = 0;
  OtValue* v = ob_array_item_for_index(ob, desc, g, indexes, &item, &flag);
  return flag == 1 ? nullptr : v;
}

// The output type at the index, 0 outside field 15.
bool fn_dyn_out_type(RtEngineContext* engine, const FnDynCall& c, uint16_t* type) {
  // False means there is no item at this index. An item that is present but null gives true with
  // type 0, so the caller still goes on to look for a value.
  OtValue* t = fn_dyn_item(engine, c.object, fn_out_types, c.index);
  if (!t) return false;
  *type = (t->flags & OT_FLAG_NULL) ? 0 : t->data.w[0];
  return true;
}

// Gives the data behind an item's pointer, which can be null, so callers test it before reading.
const void* fn_item_data(RtEngineContext* engine, OtValue* item) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(OT_GET_VALPTR(engine->ob, item)));
}

// Null is answered for a null receiver, a null index or a null item. When the item is absent the
// answer is instead a non-null datetime with neither a date nor a time in it.
int16_t fn_dyn_datetime(RtEngineContext* engine, uint16_t field) {
  FnDynCall c = fn_dyn_call(engine);
  ShDateTime out{};
  // Both halves start out marked as absent, and the marks survive if no stored value is found.
  out.year = SHDT_NO_DATE;
  out.hour = SHDT_NO_TIME;
  bool null = c.null;
  uint16_t type = 0;
  // The type is fetched only to prove that the index exists among the output types; the field read
  // is the one the caller chose.
  if (!c.null && fn_dyn_out_type(engine, c, &type)) {
    OtValue* item = fn_dyn_item(engine, c.object, field, c.index);
    if (item && (item->flags & OT_FLAG_NULL)) {
      null = true;
    } else if (item) {
      auto* v = static_cast<const ShDateTime*>(fn_item_data(engine, item));
      if (v) {
        out = *v;
        // The result is tagged as a datetime whichever field was read, so the half that does not
        // belong to a date or a time is marked absent here.
        if (field == fn_out_date) out.hour = SHDT_NO_TIME;
        if (field == fn_out_time) out.year = SHDT_NO_DATE;
      }
    }
  }
  fn_return_datetime(engine, OT_TYPE_DATETIME, &out, null);
  return 1;
}

// The parameter type of a value's type, 0 for one that has none.
uint16_t fn_parm_type(uint16_t type) {
  // The numbers also place the value: fn_bi_setdynamicparm adds them to fn_in_first, so a string,
  // 6, is stored in field 7. Changing one moves where its values go.
  switch (type) {
    case OT_TYPE_INT: return 1;
    case OT_TYPE_LONG: return 2;
    case OT_TYPE_REAL: return 3;
    case OT_TYPE_DOUBLE: return 4;
    case OT_TYPE_DECIMAL: return 5;
    case OT_TYPE_STRING: return 6;
    case OT_TYPE_BOOLEAN: return 7;
    case OT_TYPE_UINT: return 8;
    case OT_TYPE_ULONG: return 9;
    case OT_TYPE_DATE: return 10;
    case OT_TYPE_TIME: return 11;
    case OT_TYPE_DATETIME: return 12;
    default: return 0;
  }
}

}  // namespace

extern "C" {

int16_t fn_bi_getdynamicnumber(RtEngineContext* engine, uint16_t) {
  FnDynCall c = fn_dyn_call(engine);
  // This -1 is the non-null answer when the index has no item or the item's data cannot be
  // reached.
  double result = -1.0;
  bool null = c.null;
  uint16_t type = 0;
  if (!c.null && fn_dyn_out_type(engine, c, &type)) {
    // Maps an output type to the field holding its values: type 2 reads field 17 and type 5 field
    // 20. Types with no numeric field of their own, and those above 12, fall back to field 19,
    // whose items are read as doubles by the default case.
    static const uint16_t fields[13] = {19, 16, 17, 18, 19, 20, 19, 22, 23, 24, 19, 19, 19};
    uint16_t field = type <= 12 ? fields[type] : 19;
    OtValue* item = fn_dyn_item(engine, c.object, field, c.index);
    if (item && (item->flags & OT_FLAG_NULL)) {
      null = true;
    } else if (item) {
      // The stored bits are read by type: a word of 0xFFFF gives -1 for type 1 but 65535 for type
      // 8.
      switch (type) {
        case 1:
        case 7: result = static_cast<int16_t>(item->data.w[0]); break;
        case 2: result = item->data.i32; break;
        case 3: result = item->data.real; break;
        case 8: result = item->data.w[0]; break;
        case 9: result = item->data.u32; break;
        case 5: {
          // Decimals go through a decimal library entry looked up at run time; if it or the data
          // is absent, result keeps its -1.
          auto to_double = reinterpret_cast<double* (*)(double*, const void*)>(fn_decimal_entry(26));
          const void* d = fn_item_data(engine, item);
          if (to_double && d) to_double(&result, d);
          break;
        }
        default: {
          const void* d = fn_item_data(engine, item);
          if (d) std::memcpy(&result, d, sizeof result);
          break;
        }
      }
    }
  }
  fn_return_double(engine, result, null);
  return 1;
}

int16_t fn_bi_getdynamicstring(RtEngineContext* engine, uint16_t) {
  FnDynCall c = fn_dyn_call(engine);
  // An absent item answers this empty, non-null string; only a null receiver, index or item
  // answers null.
  const char* text = "";
  bool null = c.null;
  uint16_t type = 0;
  if (!c.null && fn_dyn_out_type(engine, c, &type)) {
    OtValue* item = fn_dyn_item(engine, c.object, fn_out_string, c.index);
    if (item && (item->flags & OT_FLAG_NULL))
      null = true;
    else if (item && fn_item_data(engine, item))
      text = static_cast<const char*>(fn_item_data(engine, item));
  }
  fn_return_text(engine, text, null);
  return 1;
}

int16_t fn_bi_getdynamicdate(RtEngineContext* engine, uint16_t) { return fn_dyn_datetime(engine, fn_out_date); }
int16_t fn_bi_getdynamictime(RtEngineContext* engine, uint16_t) { return fn_dyn_datetime(engine, fn_out_time); }
int16_t fn_bi_getdynamicdatetime(RtEngineContext* engine, uint16_t) {
  return fn_dyn_datetime(engine, fn_out_datetime);
}

// Answers 1 when both the type and the value were stored and -1 otherwise. The answer is never
// null, even for a null receiver or index.
int16_t fn_bi_setdynamicparm(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  FnDynCall c = fn_dyn_call(engine);
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  int16_t result = -1;
  // The tests run left to right, so fn_dyn_item is reached only with a valid object. The index
  // must already have an item in the first input field; this function does not grow that array by
  // itself.
  bool refused = c.null || !value || (value->flags & OT_FLAG_COMPLEX) ||
                 !fn_dyn_item(engine, c.object, fn_in_first, c.index);
  if (!refused) {
    uint16_t type = fn_parm_type(value->type);
    OtValue kind;
    kind.flags = OT_FLAGS_INT16;
    kind.type = FN_DYN_PARM_TYPE;
    kind.data.u32 = type;
    // The type is stored before the value. The test for 0 has to stand between them, since type 0
    // would make the target field 2 + 0 - 1 = 1, the type array itself. A value of an unsupported
    // type therefore records type 0 and answers -1.
    if (OT_SET_OBINST_ARRAY_ITEM(ob, c.object, fn_in_types, static_cast<uint32_t>(c.index), &kind) && type != 0 &&
        OT_SET_OBINST_ARRAY_ITEM(ob, c.object, static_cast<uint16_t>(fn_in_first + type - 1),
                                 static_cast<uint32_t>(c.index), value))
      result = 1;
  }
  // A stored value's data now belongs to the item.
  if (value && result == 1 && OT_VALUE_KIND(value) == OT_KIND_POINTER)
    value->data.ptr = nullptr;
  else if (value)
    OT_FREE_VAL_PTR(ob, value);
  fn_return_int(engine, OT_TYPE_INT, result, 0);
  return 1;
}

}  // extern "C"
