// Built-in calls from a script: an application assembled with kvasm whose
// open event loops n times over one built-in call on a short text (Len, Mid,
// Pos, String) and stores its result, beside the same loop in Lua 5.4
// (lua5.4 as a child process, timed by its own clock), the loop with the
// lightest built-in (IntLow of a long) and the loop without a call, all in
// the same run.  Calls per second, min / median / max over alternating
// rounds; both sides print the last result they computed.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../kvengine/benchclock.h"
#include "engine/rtevent.h"
#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "kvutil/kvstg.h"
#include "ob/obcomplx.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ot/otvalue.h"
#include "rt/rtengine.h"

namespace {

// The script's loop bound, the Lua loop's bound, the counter check after a run and the rate all
// use this one value, so the two sides do the same number of calls.
constexpr uint32_t kIterations = 200000;
constexpr int kRounds = 5;

struct Case {
  const char* name;
  const char* target;  // "long": shared variable 1; "text": the appname field; "int": shared 2
  const char* call;    // p-code of the arguments and the call
  const char* lua;     // the Lua statement computing r
};

// Each call text pushes its arguments in order, names the argument count as the last operand of
// sysfunccall and pops that same count, so the three must change together. A null Lua statement
// leaves the row without a peer.
const Case kCases[] = {
    {"Len", "long", "push_const_string \"hello world\"\n sysfunccall 146 1\n pop_n_times 1\n", "r = #s"},
    {"Mid", "text", "push_const_string \"hello world\"\n push_const_long long 2\n push_const_long long 3\n"
                    " sysfunccall 150 3\n pop_n_times 3\n", "r = string.sub(s, 2, 4)"},
    {"Pos", "long", "push_const_string \"hello world\"\n push_const_string \"wor\"\n push_const_long long 3\n"
                    " sysfunccall 151 3\n pop_n_times 3\n", "r = string.find(s, [[wor]], 3, true)"},
    {"String", "text", "push_const_long long 12345\n sysfunccall 165 1\n pop_n_times 1\n", "r = tostring(12345)"},
    {"IntLow", "int", "push_const_long long 65537\n sysfunccall 127 1\n pop_n_times 1\n", nullptr},
    {"no call", "long", "push_const_long long 7\n", nullptr},
};

// The destination is pushed before the call and the assignment comes after it, so the assign
// opcode must suit the type of the variable or field chosen here. The counter is raised at the top
// and tested at the bottom: it starts at 0, is 1 in the first pass, and the jump fails once it
// reaches 200000, which is the value run_ours checks for.
std::string script(const Case& c) {
  std::string lv, assign;
  if (std::string(c.target) == "text") {
    lv = "push_this\n push_const_ref member appname\n dot_lv\n";
    assign = "assign_string\n";
  } else if (std::string(c.target) == "int") {
    lv = "push_shared_var_lv 2\n";
    assign = "assign_int\n";
  } else {
    lv = "push_shared_var_lv 1\n";
    assign = "assign_long\n";
  }
  char loop_end[64];
  snprintf(loop_end, sizeof loop_end, "push_const_long long %u\n", kIterations);
  // Declaration order fixes the indexes: i is shared variable 0, r is 1 and ri is 2. The pushes in
  // this text and the reads in run_ours use those numbers, so a new variable belongs at the end.
  return std::string("object application bench\n  shared i long = 0\n  shared r long = 0\n  shared ri int = 0\n"
                     "  script open\n") +
         "top:    push_shared_var_lv 0\n push_shared_var 0\n push_const_long long 1\n add_long\n assign_long\n" + lv +
         c.call + assign + "push_shared_var 0\n" + loop_end + "lt_long\n jumptrue top\n push_const_int 1\n return 1 0\n" +
         "  end script\nend\n";
}

std::string here() {
  char path[4096];
  // readlink writes no terminator; the byte held back from the size leaves room for it at path[n].
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  return std::filesystem::path(path).parent_path().string();
}

// One timed run of the assembled open event; the seconds, and the result.
struct Ours {
  // Stays -1 unless the whole run succeeds, which main takes as a failure.
  double seconds = -1;
  std::string result;
};

// Builds the storage, object manager and engine afresh for each round and takes them down in
// reverse order, so no round inherits the shared variables of the one before. Only the event
// handler is timed.
Ours run_ours(const std::string& lib) {
  Ours out;
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  // The library list takes writable char pointers, hence a copy, which lives until after the
  // context is terminated.
  std::string copy = lib;
  char* paths[1] = {copy.data()};
  OB_SET_LIBLIST(ctx, paths, 1);
  if (OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0) == 1) {
    ctx->mode = OB_MODE_RUN_EXE;
    RtEngineContext* engine = RT_INIT(ctx, storage);
    ctx->engine = engine;
    FN_INIT(engine, storage, fn_library_instance());
    int16_t id = OB_GROUP_REFERENCE(ctx, lib.c_str(), "bench", 0x404E);
    ObGroup* g = id != OB_NO_GROUP ? ob_group_by_id(ctx, id) : nullptr;
    if (g) {
      uint16_t cls = static_cast<uint16_t>(OB_CLASS_REFERENCE(ctx, id, "bench") >> 16);
      ObInstId inst = OB_CREATE_OBINST(ctx, OB_CLASS_HANDLE(g->id, cls));
      auto t0 = benchclock::Clock::now();
      int16_t r = RT_EVT_HANDLER(engine, inst, 4);
      double s = std::chrono::duration<double>(benchclock::Clock::now() - t0).count();
      // A time counts only if the handler answered 0 and the counter reached the full loop count,
      // so a script that stopped early gives no figure.
      if (r == 0 && ob_var_entry(&g->symbols, 0)->value.data.i32 == static_cast<int32_t>(kIterations)) {
        out.seconds = s;
        OtValue* text = OB_GET_FIELD_DATA(ctx, OB_INST_GROUP(inst), OB_INST_SLOT(inst), 0);
        const char* p = text ? reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(ctx, text))) : nullptr;
        char num[32];
        // Both numeric variables are printed whichever one the case writes; the other keeps its
        // initial 0. The case without a call stores 7 in r and so shows 7/0.
        snprintf(num, sizeof num, "%d/%d", ob_var_entry(&g->symbols, 1)->value.data.i32,
                 ob_var_entry(&g->symbols, 2)->value.data.s[0]);
        out.result = std::string(p && *p ? p : "") + " " + num;
      }
      OB_DESTROY_OBINST(ctx, inst);
    }
    FN_UNINIT(engine);
    RT_TERMINATE(engine);
    OB_CLOSE_TYPEDEF_GROUP(ctx);
  }
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return out;
}

double run_lua(const Case& c, std::string* result) {
  char command[600];
  // The statement sits inside a single-quoted shell argument, so it must not contain a single
  // quote. The clock is read inside Lua around the loop, which keeps process start and compilation
  // out of the time. For Pos, string.find returns start and end, and r keeps only the start, 7.
  snprintf(command, sizeof command,
           "lua5.4 -e 'local n = %u local s = \"hello world\" local r local t = os.clock() "
           "for i = 1, n do %s end print(os.clock() - t, r)' 2>/dev/null",
           kIterations, c.lua);
  FILE* p = popen(command, "r");
  if (!p) return -1;
  double t = -1;
  char r[64] = {0};
  // Both fields must be read; a missing interpreter or a Lua error prints neither and gives -1.
  // The result is read up to the first blank, at most 63 characters.
  if (fscanf(p, "%lf %63s", &t, r) != 2) t = -1;
  pclose(p);
  *result = r;
  return t;
}

struct Figures {
  std::vector<double> rates;
  void add(double seconds) { rates.push_back(kIterations / seconds); }
  // Sorts the rates in place, and median() relies on that order, so print must come first. With
  // five rounds the middle is index 2.
  void print(const char* who) {
    if (rates.empty()) return;
    std::sort(rates.begin(), rates.end());
    printf("  %-8s %12.0f / %12.0f / %12.0f calls/s\n", who, rates.front(), rates[rates.size() / 2], rates.back());
  }
  double median() const { return rates.empty() ? 0 : rates[rates.size() / 2]; }
};

}  // namespace

int main() {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kv_valuecall_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string kvasm = here() + "/kvasm";
  bool lua = system("lua5.4 -v >/dev/null 2>&1") == 0;
  printf("built-in calls from a script, %u calls a round, %d alternating rounds (min / median / max)\n",
         kIterations, kRounds);
  for (const Case& c : kCases) {
    // The pointer distance numbers the cases, giving each its own library, b0.kvl onwards, while
    // the source text is overwritten.
    std::string lib = (dir / (std::string("b") + std::to_string(&c - kCases) + ".kvl")).string();
    std::string text = (dir / "b.kva").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // kvasm reads it.
    std::ofstream(text) << script(c);
    std::string cmd = "'" + kvasm + "' '" + lib + "' '" + text + "'";
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "%s: the script cannot be assembled\n", c.name);
      return 1;
    }
    Figures ours, peer;
    std::string ours_result, lua_result;
    for (int round = 0; round < kRounds; ++round) {
      Ours o = run_ours(lib);
      if (o.seconds <= 0) {
        fprintf(stderr, "%s: the script did not run\n", c.name);
        return 1;
      }
      ours.add(o.seconds);
      ours_result = o.result;
      if (lua && c.lua) {
        double t = run_lua(c, &lua_result);
        // A failed Lua round is dropped; if none succeeds, the row says "not run" and has no
        // ratio.
        if (t > 0) peer.add(t);
      }
    }
    printf("%s (ours: %s", c.name, ours_result.c_str());
    if (c.lua) printf("; Lua: %s", lua && !peer.rates.empty() ? lua_result.c_str() : "not run");
    printf(")\n");
    ours.print("ours");
    peer.print("Lua 5.4");
    // Time is the inverse of rate, so the Lua rate goes on top: 20 million calls/s against our 10
    // million gives 2.00, twice Lua's time.
    if (!peer.rates.empty()) printf("  ratio (our time / Lua's, medians) %.2f\n", peer.median() / ours.median());
  }
  fs::remove_all(dir);
  return 0;
}
