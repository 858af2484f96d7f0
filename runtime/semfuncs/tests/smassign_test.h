// Shared by the tests of the assignment and increment opcodes: reference
// entries to a target cell and the record of the window layer's reports
// (the test program's own FN_FIELDUPDATE / FN_FIELDITEMUPDATE).
#pragma once
#include <stdio.h>

#include "fn/fnexports.h"
#include "ot/otvalue.h"
#include "semfuncs/smassign.h"
#include "smexpr_test.h"

namespace smassign_test {

struct Reports {
  int fields = 0, items = 0;
  uint32_t owner = 0, item = 0;
  uint16_t index = 0;
};
extern Reports reports;

// A live local of the machine's routine holding the value: the stores take
// only a reference entry whose data word is a real variable cell.
inline OtValue& target(smtest::Machine& m, OtValue value) {
  static int n = 0;
  char name[16];
  snprintf(name, sizeof name, "t%d", n++);
  OtValue* c = m.local_cell(m.local(name, OT_FLAGS_INT16 & ~OT_FLAG_INUSE, OT_TYPE_INT));
  *c = value;
  return *c;
}

// A reference entry naming the cell, with an lvalue of the given kind.
inline OtStackEntry* ref(smtest::Machine& m, OtValue* cell, uint16_t kind) {
  OtStackEntry* e = m.put(smtest::pointer(OT_FLAGS_POINTER, cell->type, cell));
  e->lvalue.kind = kind;
  return e;
}

// The store or step just set up is refused: 560, the answer's result, both
// entries gone, the cell as it was (flags given, data 0x1234).
inline void expect_refused(smtest::Machine& m, RtHandler h, int16_t answer, const OtValue& cell, uint16_t flags,
                           const char* what) {
  int32_t result = m.exec(h);
  EXPECT_EQ(rt_error_last(), 560) << what;
  EXPECT_EQ(result, answer ? RT_CONTINUE : RT_END) << what;
  EXPECT_EQ(m.depth(), 0u) << what;
  EXPECT_EQ(smtest::v(cell.flags), flags) << what;
  EXPECT_EQ(smtest::v(cell.data.u32), 0x1234u) << what;
}

// A decimal constant of the machine's group and a cell holding it (kind 4).
inline OtValue dec_constant(smtest::Machine& m, const char* text, uint16_t places, ObConstRef* k) {
  uint8_t initial[16];
  smexpr::dectext().from(initial, text);
  *k = m.constant(initial, 16);
  return smtest::value((uint16_t)(OT_FLAGS_CONSTREF | places), OT_TYPE_DECIMAL, *k);
}

}  // namespace smassign_test
