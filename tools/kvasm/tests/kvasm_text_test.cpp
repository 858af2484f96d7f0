// The text form's errors: each names its line and stops the assembly.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obevents.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/typedefs.h"

namespace {

// The expected text is compared whole, number and wording together, so a change to a message of
// the assembler has to be made here as well. A new case needs just a text and its message, because
// the loop gives each one its own directory, storage and context.
TEST(KvasmText, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"object window w\n  bogus x\nend\n", "line 2: unknown statement 'bogus'"},
      {"uses win_main\n", "line 1: 'uses' outside an object"},
      {"object widget w\n", "line 1: unknown object kind 'widget'"},
      {"# only a comment\nobject window w\n", "line 2: object w has no end"},
      {"object window w\n field n text\nend\n", "line 2: field type 'text' (int, long, uint, ulong, boolean, real, double, decimal, string, date, time, datetime, blob or any)"},
      {"object window w\n field n int = 1x\nend\n", "line 2: n value '1x'"},
      {"object window w\n function f\nend\n", "line 2: global functions belong to function objects"},
      {"object window w\nobject window v\n", "line 2: object w has no end"},
      {"object application sales\n control checkbox agreebox\n", "line 2: controls belong to windows and user objects"},
      {"object window mainwin\n control window inner\n", "line 2: 'window' is no system control class"},
      {"object window mainwin\n control checkbox agreebox\nend\n", "line 3: control agreebox has no end control"},
      {"object window mainwin\n end control\nend\n", "line 2: 'end control' outside a control"},
      {"object window mainwin\n control checkbox agreebox\n end control\n control checkbox agreebox\n",
       "line 4: control agreebox is declared twice"},
      {"object window mainwin\n control listbox choices\n  set item 1\n", "line 3: set item \"<text>\" ..."},
      {"object window mainwin\n control listbox choices\n  set tabstop \"a\"\n", "line 3: set tabstop <number> ..."},
      {"object window mainwin\n event go\n script go\n  push_const_ref member nofield\n end script\nend\n",
       "line 4: no field nofield"},
      {"object window mainwin\n event go\n script go\n  push_const_string \"open\n end script\nend\n",
       "line 4: a text without its closing quote"},
      {"object window mainwin\n event go\n script go\n  push_const_double double 1x\n end script\nend\n",
       "line 4: double '1x'"},
      {"object window mainwin\n event go\n script go\n  sysfunccall builtin nosuchbuiltin 0\n end script\nend\n",
       "line 4: no built-in function nosuchbuiltin"},
      {"object window mainwin\n event go\n script go\n  local n int\n  push_local_var local m\n end script\nend\n",
       "line 5: no local m in this script"},
      {"object window mainwin\n event go\n script go\n  local n text\n end script\nend\n",
       "line 4: local type 'text' (int, long, uint, ulong, boolean, real, double, decimal, string, date, time, datetime, blob or any)"},
      {"object window mainwin\n event go\n script go\n  local n int\n  local n long\n end script\nend\n",
       "line 5: local n declared twice"},
      {"object window mainwin\n function twice int (int a)\n  return 1 0\n", "line 3: function twice has no end function"},
      {"object window mainwin\n function f int (text a)\n", "line 2: parameter type 'text' (int, long, uint, ulong, boolean, real, double, decimal, string, date, time, datetime, blob or any)"},
      {"object window mainwin\n function f int (int a, int a)\n", "line 2: parameter a declared twice"},
      {"object window mainwin\n function f int (int a\n", "line 2: function <name> <type> (<type> <name>, ...)"},
      {"object window mainwin\n event go\n script go\n  dotfunccall routine nosuchfunction 0\n end script\nend\n",
       "line 4: no function nosuchfunction in this object, and no built-in function nosuchfunction"},
      {"object window w\n control commandbutton b\n  event clicked kvm_bnclickd\n",
       "line 3: event clicked: no system event kvm_bnclickd; commandbutton b has the events create, destroy, clicked, "
       "constructor (kvm_constructor), destructor (kvm_destructor), trigger10, trigger11, trigger12, trigger13, "
       "trigger15, trigger27, trigger34, trigger45"},
      {"object window w\n event ue_go\n script clikced\n",
       "line 3: script clikced: window w has no event clikced (its events: create, destroy, trigger0, clicked, close "
       "(kvm_close), trigger3, trigger7, trigger9, trigger10, trigger11, trigger12, trigger13, trigger16, trigger17, "
       "trigger22, trigger29, trigger30, trigger31, open, trigger34, trigger45, trigger46, trigger47, trigger48, "
       "trigger49, trigger50, trigger52, trigger62, trigger65, trigger66, ue_go (kvm_custom01)); an event of its own "
       "is declared first: event clikced"},
      {"object window w\n event go\n event go\n", "line 3: event go is declared twice"},
      {"object window w\n event go\n event other kvm_custom01\n",
       "line 3: event other: kvm_custom01 is bound to event go already"},
      {"object window w\n global w w\n event go\n script go\n  push_shared_globref global w\n end script\nend\n",
       "line 5: global w is declared by this object: its scripts reach it as their variable 0 (push_shared_var 0, "
       "push_shared_var_lv 0)"},
      {"object window w\n event go\n script go\n  push_const_int 7\n  push_const_int 2\n  div_int\n end script\nend\n",
       "line 6: div_int is refused: the runtime divides integers only as doubles (div_any gives 7 / 2 = 3.5), and its "
       "div_int leaves both operands on the stack and divides nothing; write div_any, or div_double on doubles"},
      {"object window w\n event go\n script go\n  div_ulong\n end script\nend\n",
       "line 4: div_ulong is refused: the runtime divides integers only as doubles (div_any gives 7 / 2 = 3.5), and its "
       "div_ulong leaves both operands on the stack and divides nothing; write div_any, or div_double on doubles"},
      {"object window w\n field s string = 12\nend\n", "line 2: s: a \"text\""},
      {"object window w\n field d decimal = 1\nend\n", "line 2: d: no initial value; a decimal starts at its default"},
      {"object menu m\n set shortcut Ctrl+Q+\nend\n",
       "line 2: field shortcut value 'Ctrl+Q+' (a number, or keys such as Ctrl+O, Ctrl+Shift+F5, Alt+Del)"},
      {"object window mainwin\n part title\nend\n", "line 2: field title holds no object"},
      {"object window mainwin\n part nosuchfield\nend\n", "line 2: the system class window has no field nosuchfield"},
      {"object window mainwin\n end part\nend\n", "line 2: 'end part' outside a part"},
      {"object application sales\n global counter int new\nend\n",
       "line 2: global counter: only an object of a system class is made new"},
      {"object window mainwin\n control graph salesgraph\n  part values\n end control\n",
       "line 4: part salesgraph_values has no end part"},
  };
  // A fresh directory and context for each pass keep objects, globals and open groups of one
  // failed text from changing the message of the next.
  for (const Case& c : cases) {
    kvtest::TempDir dir;
    StgContext* storage = KVSTG_BEGIN(0);
    // The object context is made on the storage context, so the storage is begun first and ended
    // last.
    ObContext* ctx = OB_MGR_INIT(nullptr, storage);
    std::string error;
    // The text is printed on failure because the loop runs all cases from the same line, and the
    // line alone would not tell which case broke.
    EXPECT_FALSE(kvasm_assemble(ctx, c.text, dir.file("x.kvl"), &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // The test does not open the type group itself, so it closes one only if the context shows
    // that assembly left it open.
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
}

// Works in two phases with separate contexts: the first assembles and is torn down, the second
// opens the library from disk. What the second finds must therefore have been written to the file
// and cannot be left over in memory.
TEST(KvasmText, EventScriptsAreAssembledAndStored) {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  {
    StgContext* storage = KVSTG_BEGIN(0);
    ObContext* ctx = OB_MGR_INIT(nullptr, storage);
    std::string error;
    // The script line also carries a "; done" remark after its operands, which must not end up in
    // the code: the length checked further down leaves no room for it.
    EXPECT_TRUE(kvasm_assemble(ctx,
                               "object window win_main\n  event ev_go\n  script ev_go\n    return 0 0  ; done\n"
                               "  end script\nend\n",
                               lib, &error))
        << error;
    EXPECT_FALSE(kvasm_assemble(ctx, "object window win_x\n event ev_go\n script ev_go\n  nosuchop 1\n end script\nend\n",
                                lib, &error));
    EXPECT_EQ(error.substr(0, 7), "line 4:") << error;
    // The text stops inside the script, so the error carries the number of its last line, 4. After
    // both failures win_main is still read back from this library, which shows that a failed
    // assembly does not cost the objects stored before it.
    EXPECT_FALSE(kvasm_assemble(ctx, "object window win_y\n event e\n script e\n  return 0 0\n", lib, &error));
    EXPECT_EQ(error, "line 4: script e has no end script");
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  // Read back: the event's routine holds the p-code.
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  char* paths[1] = {lib.data()};
  // The list holds the one library under test; the group reference below names the same path.
  OB_SET_LIBLIST(ctx, paths, 1);
  ASSERT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
  int16_t id = OB_GROUP_REFERENCE(ctx, lib.c_str(), "win_main", 0x4055);
  ASSERT_NE(id, OB_NO_GROUP);
  ObGroup* g = ob_group_by_id(ctx, id);
  ObGroup* eg = g;
  // The class index sits in the upper 16 bits of the class handle, hence the shift. The lookup
  // takes the address of a group pointer, so it is given the copy eg and g stays as it was.
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &eg, (uint16_t)(OB_CLASS_REFERENCE(ctx, id, "win_main") >> 16));
  ASSERT_NE(e, nullptr);
  // The result is an index into the lookup symbols of the class's routines, not a routine number.
  // OB_NO_INDEX means that no script was stored for the event.
  uint16_t symbol = ob_find_event_script(ctx, e, "ev_go");
  ASSERT_NE(symbol, OB_NO_INDEX);
  uint16_t is_event = 0;
  // Second step of the lookup: the first word of the symbol's value is the number of the routine
  // entry, and that entry holds the code block. Using the symbol index directly as a routine
  // number would mix up two tables.
  ObRoutineEntry* r = ob_get_routine_entry(e, e->routines.lookup->entries[symbol].value.data.w[0], &is_event);
  ASSERT_NE(r, nullptr);
  ObPcodeBlock* code = r->pcode;
  ASSERT_TRUE(code != nullptr);
  // The length is in bytes: "return 0 0" makes three 16-bit words, and 3 * 2 = 6.
  EXPECT_EQ((int)code->code_length, 6);  // the opcode and its two operands
  uint16_t* words = code->code;
  EXPECT_EQ((int)words[0], 0);           // SM_RETURN
  OB_CLOSE_TYPEDEF_GROUP(ctx);
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
}

// Runs the built program through the shell instead of calling the assembler directly, so argument
// handling and exit status are covered too. The result is then checked in this process by looking
// the object up in the library it wrote.
TEST(KvasmText, TheCommandWritesTheLibrary) {
  kvtest::TempDir dir;
  std::string text = dir.file("app.kva"), lib = dir.file("app.kvl");
  FILE* f = fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The text mixes in a remark after a statement and a hexadecimal initial value, both of which
  // the program has to accept. The check afterwards looks for the object, not for the value of n.
  fputs("object application sales # the application\n  field n long = 0x10\nend\n", f);
  fclose(f);
  // Without KV_BUILD_DIR the program is looked for in bin under the current directory, so the test
  // then has to be started from the build directory.
  const char* b = getenv("KV_BUILD_DIR");
  std::string kvasm = std::string(b ? b : ".") + "/bin/kvasm";
  // The single quotes keep a path with spaces in one argument. With leak detection on, an
  // AddressSanitizer build also exits non-zero when memory leaks, so the expected 0 covers that as
  // well.
  std::string cmd = "ASAN_OPTIONS=detect_leaks=1 '" + kvasm + "' '" + lib + "' '" + text + "' 2>&1";
  EXPECT_EQ(system(cmd.c_str()), 0);
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  char* paths[1] = {lib.data()};
  OB_SET_LIBLIST(ctx, paths, 1);
  EXPECT_NE(OB_GROUP_REFERENCE(ctx, lib.c_str(), "sales", 0x404E), OB_NO_GROUP);
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  // none.kva was not created, so the program must report failure. Leak detection is off here,
  // because a leak report would also give a non-zero status and could hide a missing error.
  cmd = "ASAN_OPTIONS=detect_leaks=0 '" + kvasm + "' '" + lib + "' '" + dir.file("none.kva") + "' >/dev/null 2>&1";
  EXPECT_NE(system(cmd.c_str()), 0);
}

}  // namespace

// The first application's command run twice gives the same library: the
// second run replaces the objects the first wrote.  A run that fails leaves
// the library as it was and no new file beside it.
TEST(KvasmText, TheFirstApplicationsCommandTwiceGivesTheSameResult) {
  kvtest::TempDir dir;
  const char* b = getenv("KV_BUILD_DIR");
  // The environment variable wins over the folder compiled in as KV_SOURCE_FOLDER, so the test can
  // run against a source tree that has been moved.
  const char* src = getenv("KV_SOURCE_DIR");
  std::string kvasm = std::string(b ? b : ".") + "/bin/kvasm";
  std::string text = std::string(src ? src : KV_SOURCE_FOLDER) + "/apps/first/first.kva";
  std::string lib = dir.file("first.kvl"), exe = dir.file("first");
  // The same command string serves both runs; with --exe it writes the executable as well as the
  // library.
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 '" + kvasm + "' '" + lib + "' '" + text + "' --exe '" + exe + "' 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  auto bytes = kvtest::read_file;
  std::string first = bytes(lib);
  ASSERT_EQ(system(cmd.c_str()), 0) << "the second run";
  // Compares lengths, not contents: objects added a second time instead of replaced would show up
  // as a longer file.
  EXPECT_EQ(bytes(lib).size(), first.size());
  std::string broken = dir.file("broken.kva");
  FILE* f = fopen(broken.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The text is well formed except for a field that the system class window does not have, so the
  // run fails in the middle of an object and not at opening its input.
  fputs("object window main\n  set nosuchfield 1\nend\n", f);
  fclose(f);
  EXPECT_NE(system(("ASAN_OPTIONS=detect_leaks=0 '" + kvasm + "' '" + lib + "' '" + broken + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(bytes(lib).size(), first.size()) << "the failed run left the library alone";
  // grep -q exits with 0 when it finds a name containing ".new", so a status of 0 means that a
  // work file was left and the comparison has to be false. The backslash makes the dot literal.
  EXPECT_EQ(system(("ls '" + dir.path() + "' | grep -q '\\.new'").c_str()) == 0, false) << "no work file is left";
}

// Every example of the README that is a whole text (its first statement
// starts an object; the grammar's block is no example) assembles.
TEST(KvasmText, TheReadmesExamplesAssemble) {
  const char* src = getenv("KV_SOURCE_DIR");
  std::string path = std::string(src ? src : KV_SOURCE_FOLDER) + "/tools/kvasm/README.md";
  std::string readme = kvtest::read_file(path);
  ASSERT_FALSE(readme.empty()) << path;
  int whole = 0;
  // Fences are paired by order, and 4 is the length of a bare fence with its newline. With a fence
  // at 10 and 20 characters of text, the block starts at 14, its closing fence is at 34 and the
  // search goes on from 38. Opening fences in the README must stay bare, since one with a language
  // tag would not match and would shift the pairing.
  for (size_t at = readme.find("```\n"); at != std::string::npos;) {
    size_t end = readme.find("```\n", at + 4);
    // An opening fence without a closing one ends the search.
    if (end == std::string::npos) break;
    std::string block = readme.substr(at + 4, end - at - 4);
    // Moves on before the filter below: its continue would otherwise come back to the same block
    // forever.
    at = readme.find("```\n", end + 4);
    // rfind with position 0 is a test for a prefix. A block starting with "object <" is the
    // grammar with its placeholders, and fragments that start with some other statement are
    // skipped too.
    if (block.rfind("object ", 0) != 0 || block.rfind("object <", 0) == 0) continue;  // not the grammar
    ++whole;
    kvtest::TempDir dir;
    StgContext* storage = KVSTG_BEGIN(0);
    ObContext* ctx = OB_MGR_INIT(nullptr, storage);
    std::string error;
    EXPECT_TRUE(kvasm_assemble(ctx, block, dir.file("readme.kvl"), &error)) << error << "\n" << block;
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  // Guards against an empty pass: if the fences or first words of the README changed so that no
  // block matched, the loop would assemble nothing and report no error.
  EXPECT_GE(whole, 3) << "the README's examples were found";
}
