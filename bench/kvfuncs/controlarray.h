// Benchmarks of the window runtime build window objects by hand: item i
// (from 1) of an object's array field set to an instance reference.
#pragma once
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/objapi.h"

namespace benchobjects {

inline void set_item(ObContext* ob, ObInstId o, uint16_t field, uint32_t i, ObInstId ref) {
  OtValue* cell = OB_GET_FIELD_DATA(ob, OB_INST_GROUP(o), OB_INST_SLOT(o), field);
  int16_t g = 0;
  ObArrayDesc* d = ob_get_array(ob, cell->data.s[0] == OB_NO_GROUP ? OB_INST_GROUP(o) : cell->data.s[0], cell->data.s[1], &g, 1);
  uint16_t flag = 0;
  OtValue* c = ob_array_item_for_set(ob, d, g, i, &flag);
  c->flags = static_cast<uint16_t>(OT_FLAGS_INSTREF & ~OT_FLAG_INUSE);
  c->data.u32 = ref;
}

}  // namespace benchobjects
