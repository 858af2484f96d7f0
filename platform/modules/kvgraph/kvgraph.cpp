// The graph and OLE engine stand-in: records its calls.
#include "kvgraph.h"

#include <mutex>
#include <string>

#include "win16/module.h"

namespace {
std::mutex g_lock;
// The calls since the module was loaded (or the log was cleared).
std::string& kg_log() {
  static std::string s;
  return s;
}
void kg_record(const std::string& line) {
  std::lock_guard<std::mutex> g(g_lock);
  kg_log() += line + "\n";
}
}  // namespace

extern "C" {

void KG_CLEANUP(void) { kg_record("503"); }

const char* KVGRAPH_LOG(void) {
  std::lock_guard<std::mutex> g(g_lock);
  static thread_local std::string copy;
  copy = kg_log();
  return copy.c_str();
}

void KVGRAPH_LOG_CLEAR(void) {
  std::lock_guard<std::mutex> g(g_lock);
  kg_log().clear();
}

extern const W16Ordinal kv_ordinals[] = {{KG_ORD_CLEANUP, "KG_CLEANUP"}, {0, nullptr}};

}  // extern "C"
