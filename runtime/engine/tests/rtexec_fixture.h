// Helpers of the executor's tests: an object-manager context with a real
// engine context (RT_INIT) and a trace context, blocks made from p-code
// words, and a group with a class whose event scripts run given blocks.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../objmgr/tests/membertest.h"
#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "engine/rttrace.h"
#include "kvutil/shdebug.h"
#include "ob/obcomplx.h"
#include "ob/obinst.h"
#include "ob/obpcode.h"
#include "ob/obroutin.h"
#include "ot/otreturn.h"
#include "rt/rtexec.h"

namespace rtexec_fixture {

using typedefs_fixture::v;

struct Engine : membertest::Members {
  kvtest::TempDir dir;
  ShTraceContext* trace;
  RtEngineContext* engine;
  std::vector<ObPcodeBlock*> blocks;

  Engine() {
    trace = SH_DBG_INIT(storage);
    ctx->trace = trace;
    engine = RT_INIT(ctx, storage);
    ctx->mode = OB_MODE_RUN_EXE;
    rt_error_reset();
    rt_event_reset();
  }
  ~Engine() {
    for (ObPcodeBlock* b : blocks) OB_DEL_PCODE_BLK(ctx, b);
    RT_TERMINATE(engine);
    ctx->trace = nullptr;
    SH_DBG_TERM(trace);
    rt_error_reset();
    rt_event_reset();
  }

  // A block of the words with the greatest stack depth and line entries.
  ObPcodeBlock* block(const std::vector<uint16_t>& code, uint16_t max_depth = 8,
                      const std::vector<ObPcodeLine>& lines = {}) {
    ObPcodeBlock* b = OB_INIT_PCODE_BLK(ctx, 100, 32, ctx->perm_pool);
    if (!code.empty()) {
      b->code = (uint16_t*)KVSTG_ALLOC(storage, (uint32_t)(2 * code.size()), ctx->perm_pool);
      memcpy(b->code, code.data(), 2 * code.size());
    }
    b->code_length = (uint16_t)(2 * code.size());
    if (!lines.empty()) {
      b->lines = (ObPcodeLine*)KVSTG_ALLOC(storage, (uint32_t)(4 * lines.size()), ctx->perm_pool);
      memcpy(b->lines, lines.data(), 4 * lines.size());
    }
    b->line_count = (uint16_t)lines.size();
    b->header_word2 = max_depth;
    blocks.push_back(b);
    return b;
  }
  uint16_t run(ObPcodeBlock* b) { return rt_exec_pcode(engine, nullptr, b); }
  uint32_t depth() const { return rt_stack_depth(ctx); }

  // The 32-bit word at byte offset i of a block's thread.
  static uint32_t thread_word(const ObPcodeBlock* b, uint32_t offset) {
    uint32_t w;
    memcpy(&w, (const uint8_t*)b->thread + offset, 4);
    return w;
  }
  static uint32_t handler_word(uint16_t op) { return (uint32_t)(uintptr_t)rt_opcode_handler(op); }

  // The value a run left in the return slot (its first data word).
  int16_t returned_int() {
    int16_t group = 0;
    return ot_fetch_return_val(ctx, &group)->data.s[0];
  }

  // Starts the trace into a file with the given switches.
  std::string trace_on(std::initializer_list<int16_t> switches) {
    std::string file = dir.file("run.dbg");
    SH_DBG_OUTFILE(trace, file.c_str());
    for (int16_t sw : switches) SH_DBG_SET(trace, sw);
    SH_DBG_HEADER(trace, 0);
    SH_DBG_INDENT(trace, 0);
    SH_DBG_ON(trace);
    return file;
  }
  std::string trace_text(const std::string& file) {
    SH_DBG_OFF(trace);
    SH_DBG_TERM(trace);
    trace = SH_DBG_INIT(storage);
    ctx->trace = trace;
    engine->trace = trace;
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// A group "win_app" whose class win_main declares events; each event script
// runs a block given by the test.
struct Scripts : Engine {
  ObGroup* g;
  uint16_t cls;
  Scripts() {
    g = group("win_app");
    g->complex = ob_init_complex(ctx, 10, g->pool);
    cls = declare(g, "win_main");
  }
  // Declares the events (name, token) of the class.
  void declare_events(std::vector<std::pair<const char*, int16_t>> list) { events(g, cls, list); }
  // An event script of the class: its routine's block gets the words.
  ObPcodeBlock* script(const char* event, const std::vector<uint16_t>& code, uint16_t max_depth = 8) {
    ObClassEntry* e = entry(g, cls);
    uint16_t id = ob_add_routine(ctx, e->event_routines, 1, 0, g->pool);
    EXPECT_NE(id, OB_NO_INDEX);
    uint16_t n = (uint16_t)(id & 0x7FFFu);
    ObPcodeBlock* b = e->event_routines->entries[n].pcode;
    b->code = (uint16_t*)KVSTG_ALLOC(storage, (uint32_t)(2 * code.size() + 2), g->pool);
    memcpy(b->code, code.data(), 2 * code.size());
    b->code_length = (uint16_t)(2 * code.size());
    b->header_word2 = max_depth;
    event_script(g, cls, event, n);
    return b;
  }
  ObInstId create() { return OB_CREATE_OBINST(ctx, OB_CLASS_HANDLE(g->id, cls)); }
  // Gives a script's block its line entries (in the group's pool).
  void script_lines(ObPcodeBlock* b, const std::vector<ObPcodeLine>& lines) {
    b->lines = (ObPcodeLine*)KVSTG_ALLOC(storage, (uint32_t)(4 * lines.size()), g->pool);
    memcpy(b->lines, lines.data(), 4 * lines.size());
    b->line_count = (uint16_t)lines.size();
  }
  // The routine-list id (an event's) of a script's block, 0 when none.
  uint16_t event_routine_id(const ObPcodeBlock* b) {
    ObRoutineList* list = entry(g, cls)->event_routines;
    for (uint16_t i = 0; i < list->count; i++)
      if (list->entries[i].pcode == b) return (uint16_t)(OB_ROUTID_EVENT | i);
    return 0;
  }
};

}  // namespace rtexec_fixture
