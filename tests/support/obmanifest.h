// The bytes of an executable's start-up manifest "ob.exe", written
// independently of the object manager for the tests that read or check one:
// the application entry, the dynamic libraries and the groups, each name
// NUL-terminated and each list after its 16-bit little-endian count.
#pragma once
#include <string>
#include <vector>

namespace kvtest {

inline std::string manifest(const std::string& app, const std::vector<std::string>& libs,
                            const std::vector<std::string>& groups) {
  std::string m = app + '\0';
  for (const std::vector<std::string>* list : {&libs, &groups}) {
    m += char(list->size() & 0xFF);
    m += char(list->size() >> 8);
    for (const std::string& name : *list) m += name + '\0';
  }
  return m;
}

}  // namespace kvtest
