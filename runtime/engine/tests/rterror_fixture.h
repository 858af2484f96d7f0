// Helpers of the tests of run-time errors and trace: an object-manager
// context with an engine context and a trace written to a file; a window
// group "mainwin" with the classes mainwin and okbutton and the clicked event
// script of okbutton; a frame and block that put the current line at 12; an
// application "sales" in a library on the list whose class has a script for
// the system-error event and whose global variable "error" holds an error
// object of six fields.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../../objmgr/tests/grouptest.h"
#include "../../objmgr/tests/membertest.h"
#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "engine/rttrace.h"
#include "kvutil/shdebug.h"
#include "ob/obcomplx.h"
#include "ob/obglobal.h"
#include "ob/obglbsym.h"
#include "ob/obliblst.h"
#include "ob/obsyscls.h"
#include "rt/rtexec.h"
#include "win16/message.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace rterror_fixture {

using typedefs_fixture::v;

struct Machine : membertest::Members {
  kvtest::TempDir dir;
  std::string trace_file = dir.file("run.dbg");
  std::string lib = dir.file("app.kvl");  // holds every group of the run
  ShTraceContext* trace = SH_DBG_INIT(storage);
  RtEngineContext engine;
  // The running script: okbutton's clicked event in mainwin.
  ObGroup* win = nullptr;
  uint16_t mainwin = 0, okbutton = 0, clicked = 0, open = 0;
  ObRunStackEntry run;
  // The block running and the frame whose position stands at code offset 4.
  ObPcodeLine lines[2] = {{3, 0}, {12, 4}};
  uint16_t code[8] = {SM_NOOP, SM_NOOP, SM_NOOP, SM_NOOP, 0, 0, 0, 0};
  ObPcodeBlock block;
  uint8_t thread[32];
  RtExecFrame frame;

  Machine() {
    memset(&engine, 0, sizeof engine);
    engine.ob = ctx;
    engine.trace = trace;
    engine.app_class = OB_CLASS_HANDLE(-1, OB_NO_CLASS);
    ctx->engine = &engine;
    SH_DBG_OUTFILE(trace, trace_file.c_str());
    rt_error_reset();
    rt_error_report();
    rt_event_reset();
    w16::msgbox_clear_log();
    w16::msgbox_clear_answers();

    win = group("mainwin", lib.c_str());
    mainwin = declare(win, "mainwin");
    okbutton = declare(win, "okbutton");
    events(win, okbutton, {{"clicked", 1}});
    clicked = event_script(win, okbutton, "clicked", 0);
    events(win, mainwin, {{"open", 2}});
    open = event_script(win, mainwin, "open", 0);
    memset(&run, 0, sizeof run);
    run.group = win->id;
    run.class_id = okbutton;
    run.symbol = clicked;
    run.words[0] = 2;
    ctx->current_run_entry = &run;

    memset(&block, 0, sizeof block);
    block.code = code;
    block.code_length = 8;
    block.lines = lines;
    block.line_count = 2;
    engine.pcode = &block;
    memset(&frame, 0, sizeof frame);
    frame.engine = &engine;
    frame.ob = ctx;
    frame.base = thread;
    frame.position = thread + 8;
    engine.frame_base = &frame.base;
    engine.frame_position = &frame.position;
  }
  ~Machine() {
    ctx->current_run_entry = nullptr;
    SH_DBG_TERM(trace);
    rt_event_reset();
    rt_error_reset();
  }

  // Traces the switches from now on.
  void tracing(std::initializer_list<int16_t> switches) {
    for (int16_t s : switches) SH_DBG_SET(trace, s);
    SH_DBG_ON(trace);
  }
  // What the trace wrote, with CR LF as "\n".
  std::string written() {
    SH_DBG_CLOSE(trace);
    std::ifstream in(trace_file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str(), out;
    for (size_t i = 0; i < t.size(); ++i)
      if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) out += t[i];
    return out;
  }
  std::vector<w16::MsgBoxRecord> boxes() { return w16::msgbox_log(); }
};

// An application "sales" in a library on the list, whose class has a script
// for event 5 and whose global "error" holds an error object.
struct App : Machine {
  ObGroup* app = nullptr;
  uint16_t app_class = 0, error_class = 0;
  int16_t error_slot = -1;
  OtValue* error_fields = nullptr;

  App() {
    grouptest::make_library(ctx, lib, {});
    char* path = lib.data();
    OB_SET_LIBLIST(ctx, &path, 1);
    OB_SET_DEFAULT_APPL(ctx, lib.c_str(), "sales");
    int16_t id = OB_GROUP_DECLARE(ctx, lib.c_str(), "sales", OB_SYSCLS_APPLICATION);
    app = ob_group_by_id(ctx, id);
    app_class = declare(app, "sales");
    events(app, app_class, {{"open", 1}, {"close", 2}, {"idle", 3}, {"systemerror", 4}});
    event_script(app, app_class, "systemerror", 0);
    error_class = declare(app, "error");
    // The error object: number, text, group, class, script, line.
    error_slot = (int16_t)(ob_add_complex(ctx, app->complex) | OB_SLOT_GROUP_LEVEL);
    error_fields = (OtValue*)KVSTG_ALLOC(storage, 6 * 8, app->pool);
    ob_init_value_cell(&error_fields[0], OT_TYPE_INT, OT_FLAGS_INT16 | OT_FLAG_NULL);
    for (int i = 1; i <= 4; ++i)
      ob_init_value_cell(&error_fields[i], OT_TYPE_STRING, OT_FLAGS_POINTER | OT_FLAG_NULL);
    ob_init_value_cell(&error_fields[5], OT_TYPE_ULONG, OT_FLAGS_INT32 | OT_FLAG_NULL);
    OtValue cell;
    cell.flags = OT_FLAGS_POINTER;
    cell.type = error_class;
    cell.data.ptr = error_fields;
    ob_complex_fill_instance((uint16_t)(error_slot & 0x7FFF), 0, 6, &cell, -1, -1, app->complex);
    uint16_t status = 9;
    uint16_t var = OB_GLOBAL_VAR_DECLARE(ctx, app, "error", OT_FLAGS_INSTREF, 0, error_class, &status);
    OtValue* g = &ob_var_entry(&app->symbols, var)->value;
    g->flags = OT_KIND_FLAGS(OT_KIND_INSTREF);
    g->type = error_class;
    g->data.s[0] = app->id;
    g->data.s[1] = error_slot;
    OB_ADD_GLBSYM_VAR(ctx, app, "error", 1, error_class, var);
    engine.app_class = OB_CLASS_HANDLE(app->id, app_class);
    engine.app_instance = OB_INST_ID(app->id, 0);
    ctx->current_run_entry = &run;
  }
  OtValue* field(uint16_t n) { return OB_GET_FIELD_DATA(ctx, app->id, error_slot, n); }
  std::string text_field(uint16_t n) {
    OtValue* f = field(n);
    return f && f->data.ptr ? (const char*)f->data.ptr : "<none>";
  }
};

}  // namespace rterror_fixture
