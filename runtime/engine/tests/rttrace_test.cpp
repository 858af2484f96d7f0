// Trace of the engine: the instruction lines of switch 34 for zero to three
// operands, the source-line lines of switch 31 (one per change of line),
// silence with neither switch, the dump of switch 36 in code order, and the
// trace steering of the calling task's run.
#include <string>

#include "rterror_fixture.h"

namespace {

using rterror_fixture::Machine;
using rterror_fixture::v;

// Calls the tracer directly with four hand-made instructions, so nothing is executed. The offset
// in each line is engine.instruction, set once to 8, and not something worked out from the pc
// pointer: all four lines therefore read #8.
TEST(RtTrace, InstructionLinesForEachOperandCount) {
  Machine r;
  r.tracing({34});
  r.engine.instruction = 8;
  const uint16_t pop[] = {SM_POP};
  const uint16_t one[] = {SM_PUSH_CONST_INT, 7};
  const uint16_t two[] = {SM_PUSH_CONST_LONG, 1, 2};
  // The last operand is 0xFFFF and is expected as -1, so operands are printed as signed 16-bit
  // numbers.
  const uint16_t three[] = {SM_DBDELETE, 1, 2, 0xFFFF};
  for (const uint16_t* pc : {pop, one, two, three}) rt_trace_instruction(&r.engine, 34, pc);
  std::string t = r.written();
  // The mix of tabs and spaces is part of the format and shifts with the operand count: one
  // operand puts a tab after "at", two or three put tabs after the first operand, before "at" and
  // before the number.
  for (const char* line : {"Executing pcode #8 (SM_POP) at line 12\n",
                           "Executing pcode #8 (SM_PUSH_CONST_INT 7) at\tline 12\n",
                           "Executing pcode #8 (SM_PUSH_CONST_LONG 1\t2)\tat line\t12\n",
                           "Executing pcode #8 (SM_DBDELETE 1\t2 -1)\tat line\t12\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << "in:\n" << t;
  EXPECT_EQ(t.find("Executing instruction at line"), std::string::npos) << t;
  EXPECT_EQ(v(r.engine.last_traced_line), 12);
}

TEST(RtTrace, SourceLinesOnceEachTimeTheLineChanges) {
  Machine r;
  r.tracing({31});
  r.engine.last_traced_line = -1;
  const uint16_t pc[] = {SM_NOOP};
  // 12, 12, 3, 3, 12: three lines; switch 34 is not set, so it counts as 0.
  for (int offset : {4, 6, 0, 2, 4}) {
    r.frame.position = r.thread + 2 * offset;
    rt_trace_instruction(&r.engine, 34, pc);
  }
  std::string t = r.written();
  std::string lines;
  // Gathers just the "Executing" lines, each with its newline, so other text in the trace can't
  // upset the exact comparison.
  for (size_t at = t.find("Executing"); at != std::string::npos; at = t.find("Executing", at + 1))
    lines += t.substr(at, t.find('\n', at) - at + 1);
  EXPECT_EQ(lines,
            "Executing instruction at line 12\nExecuting instruction at line 3\nExecuting instruction at line 12\n");
}

TEST(RtTrace, NothingIsWrittenWithoutTheSwitches) {
  Machine r;
  // Tracing is on, but with a switch that neither the instruction trace nor the dump answers to.
  r.tracing({30});
  const uint16_t pc[] = {SM_POP};
  rt_trace_instruction(&r.engine, 34, pc);
  dump_pcode_stream(&r.engine, r.code, &r.block);
  EXPECT_EQ(r.written().find("Executing"), std::string::npos);
  EXPECT_EQ(v(r.engine.last_traced_line), 12);
  // Tracing off: not even the line is looked at for writing.
  Machine q;
  rt_trace_instruction(&q.engine, 34, pc);
  EXPECT_EQ(q.written(), "");
}

TEST(RtTrace, TheDumpWritesEveryInstructionInCodeOrder) {
  Machine r;
  r.tracing({36});
  uint16_t code[] = {SM_PUSH_CONST_INT, 5, SM_PUSH_CONST_INT, 6, SM_POP, SM_POP, SM_RETURN, 0, 0};
  ObPcodeLine lines[] = {{3, 0}, {4, 4}};
  ObPcodeBlock b;
  memset(&b, 0, sizeof b);
  b.code = code;
  b.code_length = sizeof code;
  b.lines = lines;
  b.line_count = 2;
  uint8_t* position = r.frame.position;
  dump_pcode_stream(&r.engine, code, &b);
  EXPECT_EQ(r.frame.position, position);  // running frames are not touched
  std::string t = r.written();
  const char* expected[] = {"Entering dump_pcode_stream",
                            "Executing pcode #0 (SM_PUSH_CONST_INT 5) at\tline 3\n",
                            "Executing pcode #4 (SM_PUSH_CONST_INT 6) at\tline 4\n",
                            "Executing pcode #8 (SM_POP) at line 4\n",
                            "Executing pcode #10 (SM_POP) at line 4\n",
                            "Executing pcode #12 (SM_RETURN 0\t0)\tat line\t4\n",
                            "Leaving dump_pcode_stream"};
  // Each search starts just past the start of the previous match, so the texts must appear in this
  // order, not merely be present.
  size_t at = 0;
  for (const char* e : expected) {
    size_t found = t.find(e, at);
    ASSERT_NE(found, std::string::npos) << e << "in:\n" << t;
    at = found + 1;
  }
  // The dump moves engine.instruction along as it goes and leaves it at the last instruction,
  // offset 12.
  EXPECT_EQ(v(r.engine.instruction), 12);
}

TEST(RtTrace, ADamagedBlockEndsTheDump) {
  Machine r;
  r.tracing({36});
  uint16_t code[] = {SM_POP, 999, SM_POP, SM_PUSH_CONST_LONG, 1};
  ObPcodeBlock b;
  memset(&b, 0, sizeof b);
  b.code = code;
  b.code_length = 4;  // SM_POP, then a word that is no opcode
  dump_pcode_stream(&r.engine, code, &b);
  b.code = code + 2;
  // Six bytes hold SM_POP, SM_PUSH_CONST_LONG and one operand word. The second instruction needs
  // two operands and would end at byte 8, so the dump stops before writing it.
  b.code_length = 6;  // SM_POP, then operands past the end
  dump_pcode_stream(&r.engine, code + 2, &b);
  std::string t = r.written();
  EXPECT_NE(t.find("#0 (SM_POP) at line 0\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("SM_INVALID"), std::string::npos) << t;
  EXPECT_EQ(t.find("SM_PUSH_CONST_LONG"), std::string::npos) << t;
}

TEST(RtTrace, SteeringTheTraceOfTheCallingTask) {
  Machine r;
  // No engine context for this task: nothing changes.
  ASSERT_EQ(RT_GET_CURRENT_THIS(), nullptr);
  EXPECT_EQ(RT_DBG_SET(31), 0);
  EXPECT_EQ(RT_DBG_ON(), 0);
  EXPECT_EQ(v(r.trace->switch_count), 0);
  EXPECT_EQ(v(r.trace->on), 0);
  // The context must hold the trace before the steering calls below, which reach it through the
  // task's current engine.
  r.ctx->trace = r.trace;
  RtEngineContext* e = RT_INIT(r.ctx, r.storage);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(RT_DBG_SET(31), 1);
  EXPECT_EQ(RT_DBG_SET(34), 1);
  EXPECT_EQ(RT_DBG_DEL(34), 1);
  EXPECT_EQ(RT_DBG_ON(), 1);
  EXPECT_EQ(SH_DBG_QUERY(r.trace, 31), 1);
  EXPECT_EQ(SH_DBG_QUERY(r.trace, 34), 0);
  EXPECT_EQ(RT_DBG_OFF(), 0);
  EXPECT_EQ(v(r.trace->active), 0);
  EXPECT_EQ(RT_DBG_OUTFILE(r.dir.file("other.dbg").c_str()), 1);
  RT_TERMINATE(e);
  // RT_INIT made a second engine for this context; once that is terminated, the context points at
  // the machine's own again.
  r.ctx->engine = &r.engine;
  r.ctx->trace = nullptr;
}

TEST(RtTrace, ADebuggerCallOfAFunctionThatIsNotThere) {
  Machine r;
  RtEngineContext* e = RT_INIT(r.ctx, r.storage);
  ASSERT_NE(e, nullptr);
  uint16_t types[1] = {OT_TYPE_INT};
  EXPECT_EQ(RT_DEBUG_EXPORT("func_nowhere", types, 1, 0), 0.0);
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Debug Output");
  // rfind with position 0 can match only at the start, making this a prefix test; the error number
  // that follows is left open.
  EXPECT_EQ(boxes[0].text.rfind("Ob_func_search error = ", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[0].text.back(), '\n');
  RT_TERMINATE(e);
  r.ctx->engine = &r.engine;
}

}  // namespace
