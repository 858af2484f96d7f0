// The built-ins of a program that calls scripts without kvfuncs: its
// FN_SYSFUNCCALL runs the handler the program registered for the number
// (smcall_fixture::builtins()).  Included by exactly one file of a program.
#pragma once
#include "smcall_fixture.h"

namespace smcall_fixture {

std::map<uint16_t, Builtin>& builtins() {
  static std::map<uint16_t, Builtin> table;
  return table;
}

}  // namespace smcall_fixture

extern "C" int16_t FN_SYSFUNCCALL(RtEngineContext* engine, uint16_t index, uint16_t count) {
  auto& table = smcall_fixture::builtins();
  auto it = table.find(index);
  return it == table.end() ? 1 : it->second(engine, count);
}
extern "C" int16_t FN_SYSFUNCCOUNT(void) { return 453; }
extern "C" const char* FN_SYSFUNCNAME(uint16_t index) { return index == 5 ? "TestArgs" : "other"; }
