// The p-code line assembler (words, labels, line table, stack depth and its
// errors) and the compiler stand-in's block scanner, fed through a call-back
// as the object manager feeds it.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kvcompil/kvcompil.h"
#include "kvcompil/pcasm.h"
#include "ob/obscnsrc.h"
#include "rt/rtexec.h"
#include "win16/module.h"

namespace {

// Gives each test its own storage context, ended on leaving the scope. Results must be freed, and
// scanners last used, before that.
struct Storage {
  StgContext* s = KVSTG_BEGIN(0);
  StgPoolId pool = KVSTG_NEW_POOL(s);
  ~Storage() { KVSTG_END(s); }
};

// code_length is in bytes, hence the halving.
std::vector<uint16_t> words(const PcAsmResult& r) { return {r.code, r.code + r.code_length / 2}; }

// Traces both jump directions. The instructions take 2, 2, 2 and 3 words and so start at bytes 0,
// 4, 8 and 12; "done" becomes 12 before its line is reached, and "top" becomes 0.
TEST(PcAsm, AssemblesWordsLabelsAndLines) {
  Storage st;
  const char* text =
      "; a loop\n"
      "top:  push_local_var 3\n"
      "      SM_JUMPTRUE done   // forward label\n"
      "\n"
      "      jump top\n"
      "done: return 0, 0x1\n";
  PcAsmResult r;
  ASSERT_EQ(pcasm_assemble(st.s, st.pool, text, (uint32_t)strlen(text), 10, &r), 1) << r.message;
  EXPECT_EQ(words(r), (std::vector<uint16_t>{SM_PUSH_LOCAL_VAR, 3, SM_JUMPTRUE, 12, SM_JUMP, 0, SM_RETURN, 0, 1}));
  ASSERT_EQ(r.line_count, 4);
  const uint16_t lines[4][2] = {{11, 0}, {12, 4}, {14, 8}, {15, 12}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.lines[i].line, lines[i][0]);
    EXPECT_EQ(r.lines[i].offset, lines[i][1]);
  }
  // The jump back to top must arrive at depth 0; one value left behind would make the second push
  // reach 2.
  EXPECT_EQ(r.max_depth, 1);
  pcasm_free(st.s, &r);
}

TEST(PcAsm, DeepestDepthFollowsEveryPathAndOperandEffects) {
  Storage st;
  // Three pushes reach 3 and pop_n_times brings that to 1, so the two later pushes cannot pass 3.
  // If its operand were ignored, they would.
  const char* text =
      "push_local_var 1\n"
      "push_local_var 2\n"
      "push_local_var 3\n"
      "pop_n_times 3\n"  // pops 3, pushes 1
      "jumpfalse other\n"
      "push_local_var 1\n"
      "push_local_var 1\n"
      "add_int\n"
      "pop\n"
      "return 0 0\n"
      "other: return 0 0\n";
  PcAsmResult r;
  ASSERT_EQ(pcasm_assemble(st.s, st.pool, text, (uint32_t)strlen(text), 1, &r), 1) << r.message;
  EXPECT_EQ(r.max_depth, 3);
  pcasm_free(st.s, &r);
}

// The cases fail at different stages: unknown opcodes and repeated labels in the first pass,
// operands and undefined labels in the second, underflow and bad targets in the depth walk. "jump
// 1" assembles, but byte 1 lies inside a word.
TEST(PcAsm, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    uint16_t line;
    // A part of the expected message, found with strstr, so the quoted word around it is not
    // pinned down.
    const char* words;
  } cases[] = {
      {"noop\nfrobnicate 1\n", 2, "unknown opcode"},
      {"push_local_var\n", 1, "wrong number of operands"},
      {"push_local_var 1 2\n", 1, "wrong number of operands"},
      {"jump nowhere\n", 1, "undefined label"},
      {"a: noop\na: noop\n", 2, "defined twice"},
      {"push_local_var 1x\n", 1, "bad operand"},
      {"pop\nreturn 0 0\n", 1, "stack underflow"},
      {"jump 1\n", 1, "not an instruction"},
      {"push_local_var 70000\n", 1, "bad operand"},
  };
  Storage st;
  for (const Case& c : cases) {
    PcAsmResult r;
    EXPECT_EQ(pcasm_assemble(st.s, st.pool, c.text, (uint32_t)strlen(c.text), 1, &r), 0) << c.text;
    EXPECT_EQ(r.error_line, c.line) << c.text;
    EXPECT_NE(strstr(r.message, c.words), nullptr) << c.text << ": " << r.message;
    // A failed call leaves no buffers with the caller, which is why the loop never calls
    // pcasm_free.
    EXPECT_EQ(r.code, nullptr);
  }
}

TEST(PcAsm, OpcodeNamesComeFromTheEngineTable) {
  EXPECT_EQ(pcasm_opcode("SM_RETURN", 9), 0);
  EXPECT_EQ(pcasm_opcode("index_err_chk_any", 17), 389);
  EXPECT_EQ(pcasm_opcode("SM_", 3), -1);
  EXPECT_EQ(pcasm_opcode("returnx", 7), -1);
  for (uint16_t op = 0; op < RT_OPCODE_COUNT; ++op) {
    const char* n = RT_PCODE_NAME_INDEX(op);
    // The lookup returns the first match, so this also fails if two opcodes share a name.
    ASSERT_EQ(pcasm_opcode(n, (uint32_t)strlen(n)), op) << n;
  }
  // Negative operands are their 16-bit complement.
  Storage st;
  PcAsmResult r;
  ASSERT_EQ(pcasm_assemble(st.s, st.pool, "halt -1\n", 8, 1, &r), 1);
  EXPECT_EQ(words(r), (std::vector<uint16_t>{SM_HALT, 0xFFFF}));
  pcasm_free(st.s, &r);
}

// The scanner reads only through the call-back.
const std::string* feed_text;
// The scanner's call-back takes no argument, so the text and the read position have to be globals.
size_t feed_at;
// The cast to uint8_t keeps a 0xFF byte at 255; where char is signed, it would otherwise widen to
// 0xFFFF.
uint16_t feed() { return feed_at < feed_text->size() ? (uint8_t)(*feed_text)[feed_at++] : OB_SCAN_END; }

// Member order matters: the storage and module must exist before the constructor body creates the
// scanner. On destruction the module is freed first and the storage ended after it.
struct Scan {
  Storage st;
  HINSTANCE m = LoadLibrary("kvcompil.dll");
  ObScnInit init = (ObScnInit)GetProcAddress(m, "scn_init");
  ObScnSource source = (ObScnSource)GetProcAddress(m, "scn_source");
  void* scanner = nullptr;
  Scan() { scanner = init(nullptr, st.s); }
  ~Scan() { FreeLibrary(m); }
  // Rewinds the feed, so one scanner can be run over several texts. The text is held by address
  // and has to live until the call returns.
  uint16_t run(const std::string& text) {
    feed_text = &text;
    feed_at = 0;
    return source(scanner, feed);
  }
  // Copies each block as its number, first line and last line, so the result stays valid when the
  // scanner runs again.
  std::vector<std::vector<uint16_t>> blocks() {
    auto* s = (ObScanner*)scanner;
    std::vector<std::vector<uint16_t>> v;
    for (uint16_t i = 0; i < s->count; ++i)
      v.push_back({s->blocks[i].unread, s->blocks[i].first_line, s->blocks[i].last_line});
    return v;
  }
};

TEST(KvcompilScanner, CutsBlocksByTheirOpenersAndClosers) {
  Scan s;
  ASSERT_GE(s.m, 32);
  std::string text =
      "forward\r\nglobal type win_main from window\r\nend type\r\nend forward\r\n"   // 1-4
      "\r\n"                                                                         // 5
      "global variables\r\nint a\r\nend variables\r\n"                               // 6-8
      "global type win_main from window\r\nend type\r\n"                               // 9-10
      "type cb_1 from commandbutton within win_main\r\nend type\r\n"                   // 11-12
      "type prototypes\r\nend prototypes\r\n"                                        // 13-14
      "type variables\r\nint b\r\nend variables\r\n"                                 // 15-17
      "forward prototypes\r\npublic function int f ()\r\nend prototypes\r\n"         // 18-20
      "event open\r\n  if a then\r\n  end if\r\n  noop\r\nend event\r\n"             // 21-25
      "public function int f ();return 1\r\nend function\r\n"                       // 26-27
      "on close\r\nend on\r\n"                                                       // 28-29
      "x";                                                                           // 30
  ASSERT_EQ(s.run(text), 1);
  EXPECT_EQ(s.blocks(), (std::vector<std::vector<uint16_t>>{{0, 1, 4},
                                                             {1, 6, 8},
                                                             {3, 9, 10},
                                                             {2, 11, 12},
                                                             {7, 13, 14},
                                                             {8, 15, 17},
                                                             {9, 18, 20},
                                                             {4, 21, 25},
                                                             {5, 26, 27},
                                                             {4, 28, 29},
                                                             {6, 30, 30}}));
}

TEST(KvcompilScanner, EndOfInputIsOutOfBandAndAnOpenBlockFails) {
  Scan s;
  // A 0xFF byte inside a block is text, not the end.
  std::string text = "event e\r\n\xFF\xFF\r\nend event\r\n";
  ASSERT_EQ(s.run(text), 1);
  EXPECT_EQ(s.blocks(), (std::vector<std::vector<uint16_t>>{{4, 1, 3}}));
  // The text ends with the event still open.
  EXPECT_EQ(s.run("event e\r\nnoop\r\n"), 0);
  // A closer of another kind does not close the type, so this fails too.
  EXPECT_EQ(s.run("global type a from b\r\nend event\r\n"), 0);
  // The scanner object is used again: an empty text has no blocks.
  EXPECT_EQ(s.run(""), 1);
  // Shows that blocks from earlier runs, failed ones included, do not linger.
  EXPECT_TRUE(s.blocks().empty());
}

}  // namespace
