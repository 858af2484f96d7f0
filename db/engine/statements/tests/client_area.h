// A client's descriptor area in the test's own memory, as a client lays it
// out: the header, n entries, and bytes after them that the engine must
// leave alone.
#pragma once
#include <string.h>

#include <vector>

#include "engine/statements/sqlda.h"

namespace sqltest {

struct ClientArea {
  std::vector<uint8_t> bytes;
  explicit ClientArea(uint16_t n) : bytes(sqlda_bytes(n) + 64, 0xA5) {
    memset(bytes.data(), 0, sqlda_bytes(n));
    memcpy(bytes.data() + SQLDA_OFF_SQLN, &n, 2);
  }
  uint32_t address() { return (uint32_t)(uintptr_t)bytes.data(); }
  Sqlda* area() { return reinterpret_cast<Sqlda*>(bytes.data()); }
  SqlVar& var(uint16_t i) { return area()->sqlvar[i]; }
  void bind(uint16_t i, uint16_t type, uint16_t length, void* data, int16_t* ind) {
    var(i).sqltype = type;
    var(i).sqllen = length;
    var(i).sqldata = (uint32_t)(uintptr_t)data;
    var(i).sqlind = (uint32_t)(uintptr_t)ind;
  }
  bool tail_untouched(uint16_t n) {
    for (size_t i = sqlda_bytes(n); i < bytes.size(); i++)
      if (bytes[i] != 0xA5) return false;
    return true;
  }
  void set_used(uint16_t n) { memcpy(bytes.data() + SQLDA_OFF_SQLD, &n, 2); }
};

}  // namespace sqltest
