// Shared by the tests of the assignment and increment opcodes: reference
// entries to a target cell and the record of the window layer's reports
// (the test program's own FN_FIELDUPDATE / FN_FIELDITEMUPDATE).
#pragma once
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

// A reference entry naming the cell, with an lvalue of the given kind.
inline OtStackEntry* ref(smtest::Machine& m, OtValue* cell, uint16_t kind) {
  OtStackEntry* e = m.put(smtest::pointer(OT_FLAGS_POINTER, cell->type, cell));
  e->lvalue.kind = kind;
  return e;
}

// A decimal constant of the machine's group and a cell holding it (kind 4).
inline OtValue dec_constant(smtest::Machine& m, const char* text, uint16_t places, ObConstRef* k) {
  uint8_t initial[16];
  smexpr::dectext().from(initial, text);
  *k = m.constant(initial, 16);
  return smtest::value((uint16_t)(OT_FLAGS_CONSTREF | places), OT_TYPE_DECIMAL, *k);
}

}  // namespace smassign_test
