// Source scanning through the compiler stand-in's scanner, the cut of the
// blocks, the object sources stored on classes and routines, their source
// entry written and read back onto the same classes and routines, the
// forward-prototypes block and the version-2 conversion of old function
// sources.
#include <string>
#include <vector>

#include "grouptest.h"
#include "../../../modules/kvcompil/include/kvcompil/kvcompil.h"
#include "membertest.h"
#include "ob/obcnv2p0.h"
#include "ob/obcurent.h"
#include "ob/obgrpio.h"
#include "ob/obio.h"
#include "ob/obpcode.h"
#include "ob/obroutin.h"
#include "ob/obscnsrc.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "objmgr/oblibmgr.h"
#include "rt/rtexec.h"

namespace {

using typedefs_fixture::v;

// Declared ahead of its definition because the save-and-reload test prints the written entry in
// its failure message.
std::string entry_text(ObContext* ctx, const std::string& lib, const char* entry);

// What one scan gave, copied out of the storage blocks. With ok set and no blocks, the text was
// scanned and held nothing; with ok clear, the scan failed. Each row of descs is {unread,
// first_line, last_line} for the block at the same index.
struct Scanned {
  std::vector<std::string> blocks;
  std::vector<std::vector<uint16_t>> descs;
  bool ok = false;
};

// Runs one scan and copies its result, so that tests compare plain strings and numbers. The length
// passed leaves out the terminating NUL; bytes inside the string, a NUL among them, are handed on
// as they are.
Scanned scan(ObContext* ctx, const std::string& text) {
  Scanned r;
  StgPoolId pool = ctx->temp_pool;
  // 1 and 77 are marks, not usable values: after the call they tell an out argument that was
  // written (null and 0 for a text without blocks) from one left alone (an error).
  ObScanBlock* descs = (ObScanBlock*)1;
  uint16_t count = 77;
  char** array = OB_SCAN_SOURCE_BLOCKS(ctx, text.c_str(), &pool, &descs, &count, (uint32_t)text.size());
  if (!array && count == 0) {  // scanned, no block: no descriptors either
    EXPECT_EQ(descs, nullptr);
    r.ok = true;
    return r;
  }
  if (!array) {
    EXPECT_EQ(descs, (ObScanBlock*)1);  // out arguments untouched on an error
    EXPECT_EQ(count, 77);
    return r;
  }
  r.ok = true;
  for (uint16_t i = 0; i < count; ++i) {
    // A std::string cannot be built from a null pointer, so a missing block text becomes a word
    // that makes the comparison fail readably.
    r.blocks.push_back(array[i] ? array[i] : "<null>");
    r.descs.push_back({descs[i].unread, descs[i].first_line, descs[i].last_line});
    // The caller owns three kinds of storage after a successful scan: each block's text, the array
    // of pointers and the descriptors. The texts go first, while the array that leads to them
    // still exists.
    KVSTG_FREE(ctx->storage, array[i]);
  }
  KVSTG_FREE(ctx->storage, array);
  KVSTG_FREE(ctx->storage, descs);
  return r;
}

// A new block holding the text and its NUL. Tests hand it to a store function and free it
// themselves only where the store left it with them, so one block must not be passed to two
// stores.
char* text_block(ObContext* ctx, const std::string& s) {
  char* b = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)s.size() + 1, ctx->temp_pool);
  memcpy(b, s.c_str(), s.size() + 1);
  return b;
}
// The stored length counts the NUL, so "a" has length 2 and an empty text 1. A length of 0 is a
// separate case, which the store functions treat as no source.
uint16_t len(const std::string& s) { return (uint16_t)(s.size() + 1); }

// The routine of the class's event script of that name, null when none.
ObRoutineEntry* script_routine(ObContext* ctx, ObClassEntry* e, const char* name) {
  // Goes from the event's name to a symbol index in the class's routine table, then from the first
  // word of that symbol's value to the routine entry. A null class takes the same way out as an
  // event without a script.
  uint16_t s = e ? ob_find_event_script(ctx, e, name) : OB_NO_INDEX;
  if (s == OB_NO_INDEX) return nullptr;
  uint16_t ev = 0;
  return ob_get_routine_entry(e, e->routines.lookup->entries[s].value.data.w[0], &ev);
}

TEST(ObScanSource, CutsAdjacentBlocksAndSkipsLinesBetween) {
  grouptest::Context c;
  Scanned s = scan(c.ctx, "event a\nnoop\nend event\nevent b\nnoop\nend event\n\nx");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.blocks, (std::vector<std::string>{"event a\nnoop\nend event\n", "event b\nnoop\nend event\n", "x"}));
  EXPECT_EQ(s.descs, (std::vector<std::vector<uint16_t>>{{4, 1, 3}, {4, 4, 6}, {6, 8, 8}}));
  // The scanner object stays in the context for the next scan.
  void* scanner = c.ctx->scanner;
  ASSERT_NE(scanner, nullptr);
  // The two blank lines in front are dropped, while the \r\n pairs inside the block are kept as
  // they stand.
  s = scan(c.ctx, "\r\n\r\nglobal variables\r\nint i\r\nend variables");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(c.ctx->scanner, scanner);
  EXPECT_EQ(s.blocks, (std::vector<std::string>{"global variables\r\nint i\r\nend variables"}));
}

TEST(ObScanSource, ReadsStopAtTheLengthAndErrorsGiveNull) {
  grouptest::Context c;
  // The length ends the text even where its bytes go on; a 0xFF byte does not.
  std::string text = "x\xFFy\nevent open\nnoop\n";
  // A NUL byte ends the input too: "zzz" after it is not read.
  Scanned s = scan(c.ctx, text.substr(0, 4) + std::string("\0zzz", 4));
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.blocks, (std::vector<std::string>{"x\xFFy\n"}));
  StgPoolId pool = c.ctx->temp_pool;
  ObScanBlock* d = nullptr;
  uint16_t n = 0;
  // The pointer leads to the whole text, but the length of 4 covers just "x\xFFy\n". Had the
  // scanner read on, it would have met the unclosed event and returned null, as the scan of the
  // full text does below.
  char** a = OB_SCAN_SOURCE_BLOCKS(c.ctx, text.c_str(), &pool, &d, &n, 4);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(a[0], "x\xFFy\n");
  KVSTG_FREE(c.ctx->storage, a[0]);
  KVSTG_FREE(c.ctx->storage, a);
  KVSTG_FREE(c.ctx->storage, d);
  // The whole text leaves the event open: a scanning error.
  EXPECT_FALSE(scan(c.ctx, text).ok);
  // A text without blocks: count 0, no array.
  a = OB_SCAN_SOURCE_BLOCKS(c.ctx, "\r\n", &pool, &d, &n, 2);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(d, nullptr);
}

// Generated texts of opener, closer and other lines: every block cut is
// exactly the text's lines from its first to its last line, with the line
// ends, and blocks never overlap.
TEST(ObScanSource, GeneratedTextsCutExactlyTheDescribedLines) {
  // The seed is fixed, so each run checks the same 300 texts and a failure can be repeated. Each
  // text has 1 to 12 lines drawn from the pieces.
  grouptest::Context c;
  const char* pieces[] = {"event a", "end event", "global type w from window", "end type", "x \xFF y",
                          "", "forward", "end forward", "  end if", "global variables", "end variables"};
  unsigned seed = 7;
  // A linear congruential step on an unsigned value, where overflow simply wraps. The result is
  // taken from the upper bits, because the low bits of such a generator repeat in short cycles and
  // next() % 2 would just alternate.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  int scanned = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    int n = 1 + (int)(next() % 12);
    for (int i = 0; i < n; ++i) lines.push_back(pieces[next() % (sizeof pieces / sizeof pieces[0])]);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      // Lines before the last must have an end, or two pieces would run together. The last one
      // gets an end about half the time, so both kinds of text end are tried.
      if (i + 1 < lines.size() || next() % 2) text += next() % 2 ? "\r\n" : "\n";
    }
    Scanned s = scan(c.ctx, text);
    // Random openers and closers often do not match, and such texts are refused. They are skipped
    // here, and the count of scanned texts is checked at the end so that the test cannot pass by
    // refusing nearly everything.
    if (!s.ok) continue;
    ++scanned;
    // The text's lines with their line ends, counted from 1.
    std::vector<std::string> with_ends;
    // Cuts after each \n, so a \r stays with its line: "event a\r\nx" gives "event a\r\n" and "x".
    // A text ending in \n adds no empty line at the end.
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      size_t end = nl == std::string::npos ? text.size() : nl + 1;
      with_ends.push_back(text.substr(at, end - at));
      at = end;
    }
    uint16_t last = 0;
    for (size_t b = 0; b < s.blocks.size(); ++b) {
      uint16_t first = s.descs[b][1], end = s.descs[b][2];
      ASSERT_GT(first, last) << text;
      ASSERT_LE(first, end) << text;
      ASSERT_LE(end, with_ends.size()) << text;
      std::string want;
      // Line l is at index l - 1. Joining the lines gives the exact bytes the block must have,
      // whichever line ends were drawn.
      for (uint16_t l = first; l <= end; ++l) want += with_ends[l - 1];
      EXPECT_EQ(s.blocks[b], want) << text;
      last = end;
    }
  }
  EXPECT_GT(scanned, 50);
}

// No scan is running here, so the end value comes back at once. It is compared with OB_SCAN_END
// because a 0xFF byte is ordinary text and must not be taken for the end.
TEST(ObSourceGetch, GivesBytesThenTheOutOfBandEnd) { EXPECT_EQ(OB_SOURCE_GETCH(), OB_SCAN_END); }

// A group with one class of the same name, the shape of a saved window object. g must stay
// declared before cls, whose initializer uses it. e() looks the entry up again at each call, so
// tests need not hold a pointer across changes to the class table.
struct Sources : membertest::Members {
  ObGroup* g = group("win_main");
  uint16_t cls = declare(g, "win_main");
  ObClassEntry* e() { return entry(g, cls); }
  std::string text(const char* t, uint16_t n) { return t && n ? std::string(t, n - 1) : std::string(); }
  // A routine's entry from its symbol.
  ObRoutineEntry* routine(uint16_t symbol) {
    // The symbol is used as an index without a check, so it must be a real one and not
    // OB_NO_INDEX.
    uint16_t ev = 0;
    return ob_get_routine_entry(e(), e()->routines.lookup->entries[symbol].value.data.w[0], &ev);
  }
};

TEST(ObObjectSources, InitSourceWrapsAndPseudoClassesHoldDeclarations) {
  Sources t;
  uint16_t length = 0;
  // Before anything is stored the answer is null, and the length is written as 0 rather than left
  // alone.
  EXPECT_EQ(OB_GET_GLOBAL_SRC(t.ctx, t.g->id, &length), nullptr);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(OB_INIT_SOURCE(t.ctx, t.g->id, text_block(t.ctx, "a"), 2), 1);
  // The init text is kept as the source of a class named _initsrc in the group, so the ordinary
  // class source call can read it.
  uint16_t init = OB_TYPE_REFERENCE(t.ctx, t.g, "_initsrc");
  ASSERT_NE(init, OB_NO_CLASS);
  char* s = ob_get_class_source(t.ctx, t.g, init, &length);
  // 9 bytes for "forward\r\n", 1 for "a", 13 for "end forward\r\n" and 1 for the NUL make 24. No
  // line end is put after the caller's text, which is why "aend" runs together; real forward text
  // has to end its own last line.
  ASSERT_EQ(length, 24);
  EXPECT_EQ(std::string(s, 24), std::string("forward\r\naend forward\r\n\0", 24));
  // 18 bytes for the first line, 15 for the second and the NUL make the 34 passed here; the shared
  // variables and the prototypes come to the same length.
  ASSERT_EQ(OB_STORE_GLOBAL_SRC(t.ctx, t.g->id, text_block(t.ctx, "global variables\r\nend variables\r\n"), 34), 1);
  ASSERT_EQ(OB_STORE_SHARED_SRC(t.ctx, t.g->id, text_block(t.ctx, "shared variables\r\nend variables\r\n"), 34), 1);
  char* got = OB_GET_GLOBAL_SRC(t.ctx, t.g->id, &length);
  EXPECT_EQ(t.text(got, length), "global variables\r\nend variables\r\n");
  got = OB_GET_SHARED_SRC(t.ctx, t.g->id, &length);
  EXPECT_EQ(t.text(got, length), "shared variables\r\nend variables\r\n");
  // Storing the sources has marked the group as changed.
  EXPECT_EQ(v(t.g->modified), 1);
  // A prototype source of length 0 clears bit 4 and keeps an empty block.
  OB_STORE_PROTOTYPE_SOURCE(t.ctx, t.cls, t.g->id, text_block(t.ctx, "type prototypes\r\nend prototypes\r\n"), 34);
  EXPECT_TRUE(t.e()->record->flags & OB_TYPEREC_PROTOS);
  OB_STORE_PROTOTYPE_SOURCE(t.ctx, t.cls, t.g->id, text_block(t.ctx, ""), 0);
  EXPECT_FALSE(t.e()->record->flags & OB_TYPEREC_PROTOS);
  EXPECT_NE(OB_GET_PROTOTYPE_SOURCE(t.ctx, t.cls, t.g->id, &length), nullptr);
  EXPECT_EQ(length, 0);
  // A null create text on a class without a create script does nothing.
  EXPECT_EQ(OB_STORE_CREATE_SRC(t.ctx, t.cls, t.g->id, nullptr, 0), 1);
}

TEST(ObObjectSources, StoredSourcesSavedAndReloadedAttachToTheSameClassesAndRoutines) {
  kvtest::TempDir dir;
  std::string lib = dir.file("objs.kvl");
  Sources t;
  grouptest::make_library(t.ctx, lib, {});
  // cb_1 is declared inside win_main, to match the second type block of the declaration text
  // below.
  uint16_t child = t.declare(t.g, "cb_1", OB_TYPE_KIND_CLASS, OB_NO_CLASS, t.cls);
  ASSERT_NE(child, OB_NO_CLASS);
  const std::string decl =
      "global type win_main from window\r\nend type\r\ntype cb_1 from commandbutton within win_main\r\nend type\r\n";
  const std::string protos = "type prototypes\r\nend prototypes\r\n";
  const std::string vars = "type variables\r\nint k\r\nend variables\r\n";
  const std::string create = "event create\r\nnoop\r\nend event\r\n";
  const std::string open = "event open\r\nnoop\r\nend event\r\n";
  const std::string globals = "global variables\r\nint i\r\nend variables\r\n";
  const std::string forward = "global type win_main from window\r\nend type\r\n";
  // Stored without the forward and end forward lines, which the call adds. The text expected after
  // the reload therefore has them.
  ASSERT_EQ(OB_INIT_SOURCE(t.ctx, t.g->id, text_block(t.ctx, forward), len(forward)), 1);
  ASSERT_EQ(OB_STORE_GLOBAL_SRC(t.ctx, t.g->id, text_block(t.ctx, globals), len(globals)), 1);
  OB_STORE_SOURCE(t.ctx, t.cls, t.g->id, text_block(t.ctx, decl), len(decl));
  OB_STORE_PROTOTYPE_SOURCE(t.ctx, t.cls, t.g->id, text_block(t.ctx, protos), len(protos));
  OB_STORE_INSTVAR_SOURCE(t.ctx, t.cls, t.g->id, text_block(t.ctx, vars), len(vars));
  ASSERT_EQ(OB_STORE_CREATE_SRC(t.ctx, t.cls, t.g->id, text_block(t.ctx, create), len(create)), 1);
  ASSERT_EQ(OB_DECL_AND_STORE_ROUTINE_SRC(t.ctx, t.cls, t.g->id, "open", text_block(t.ctx, open), len(open)), 1);
  uint16_t s_create = ob_find_event_script(t.ctx, t.e(), "create");
  uint16_t s_open = ob_find_event_script(t.ctx, t.e(), "open");
  ASSERT_NE(s_create, OB_NO_INDEX);
  ASSERT_NE(s_open, OB_NO_INDEX);
  for (uint16_t s : {s_create, s_open}) t.routine(s)->status->code_status = 1;  // compiled
  EXPECT_EQ(t.text(t.routine(s_open)->source, t.routine(s_open)->source_length), open);

  // The library is opened before the entry and closed after it. ob_group_src_write writes into
  // whatever entry is open at that moment.
  ASSERT_EQ(ob_open_lib_for_write(t.ctx, lib.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_write(t.ctx, "win_main.srw", 0), 0);
  ASSERT_EQ(ob_group_src_write(t.ctx, t.g), 0);
  ob_close_entry(t.ctx);
  ob_close_lib(t.ctx);

  // Every text is dropped from memory, then the entry is read back.
  uint16_t init = OB_TYPE_REFERENCE(t.ctx, t.g, "_initsrc");
  uint16_t glob = OB_TYPE_REFERENCE(t.ctx, t.g, "_globsrc");
  // Without this step a reload that attached nothing would still pass, since the old texts would
  // be found in place.
  for (uint16_t c : {init, glob, t.cls}) {
    ObClassEntry* e = t.entry(t.g, c);
    e->source = nullptr;  // the blocks stay in the group's pool
    e->source_length = 0;
    e->proto_source = e->instvar_source = nullptr;
    e->proto_length = e->instvar_length = 0;
  }
  // The routines and their symbols stay; just their texts go. The reload has to find these same
  // two again, because the checks below use the symbol indexes taken before the save.
  for (uint16_t s : {s_create, s_open}) {
    t.routine(s)->source = nullptr;
    t.routine(s)->source_length = 0;
  }
  // The name given is the object entry's, win_main.win, although the text was written under
  // win_main.srw: the function derives the source entry from it. On failure the message shows what
  // was written.
  ASSERT_EQ(ob_read_source_entry(t.ctx, t.g, lib.c_str(), "win_main.win"), 0) << entry_text(t.ctx, lib, "win_main.srw");
  auto source_of = [&](uint16_t c) {
    uint16_t n = 0;
    char* text = ob_get_class_source(t.ctx, t.g, c, &n);
    return t.text(text, n);
  };
  EXPECT_EQ(source_of(init),
            "forward\r\nglobal type win_main from window\r\nend type\r\nend forward\r\n");
  // The writer puts a line end after each block, but the scan drops the blank line this makes, so
  // the text returns byte for byte.
  EXPECT_EQ(source_of(glob), globals);
  // The nested type's block is joined to the class's declaration.
  EXPECT_EQ(t.text(t.e()->source, t.e()->source_length), decl);
  EXPECT_EQ(t.text(t.e()->proto_source, t.e()->proto_length), protos);
  EXPECT_EQ(t.text(t.e()->instvar_source, t.e()->instvar_length), vars);
  EXPECT_EQ(t.text(t.routine(s_create)->source, t.routine(s_create)->source_length), create);
  EXPECT_EQ(t.text(t.routine(s_open)->source, t.routine(s_open)->source_length), open);
}

TEST(ObForwardPrototypes, ListsFunctionsWithCodeAndTextOnly) {
  Sources t;
  // Only events: no block, bit 6 cleared.
  ASSERT_EQ(OB_STORE_CREATE_SRC(t.ctx, t.cls, t.g->id, text_block(t.ctx, "event create\r\nend event\r\n"), 26), 1);
  // The event now has both code and text, so it can be missing from the block for no other reason
  // than being an event.
  t.routine(ob_find_event_script(t.ctx, t.e(), "create"))->status->code_status = 1;
  // Set by hand, so that the clearing of the bit can be seen.
  t.e()->record->flags |= OB_TYPEREC_GENPROTOS;
  EXPECT_EQ(ob_build_forward_prototypes(t.ctx, t.g, t.e()), 0);
  EXPECT_FALSE(t.e()->record->flags & OB_TYPEREC_GENPROTOS);
  EXPECT_EQ(v(t.e()->gen_protos), nullptr);
  // Two functions with code and text (one without ')'), one without code.
  ObClassEntry* e = t.e();
  // Storing an event script need not have made a function list, so one is made from the group's
  // pool when the class has none.
  if (!e->func_routines) e->func_routines = ob_init_routlist(t.ctx, 10, t.g->pool);
  const char* texts[] = {"public function int f (int a);return a\r\nend function\r\n",
                         "subroutine s\r\nend subroutine\r\n", "function g ()\r\nend function\r\n"};
  const char* names[] = {"f", "s", "g"};
  for (int i = 0; i < 3; ++i) {
    uint16_t s = t.func_script(t.g, t.cls, names[i], ob_add_routine(t.ctx, e->func_routines, 0, 0, t.g->pool));
    // Fetched after the routine is added, and again in each round, because the entries of a
    // routine list move as it grows.
    ObRoutineEntry* r = t.routine(s);
    r->source = text_block(t.ctx, texts[i]);
    r->source_length = len(texts[i]);
    // f and s get code and g none. All three have text, so the missing code alone keeps g out.
    r->status->code_status = i == 2 ? 0 : 1;
  }
  uint16_t n = ob_build_forward_prototypes(t.ctx, t.g, e);
  // A prototype runs up to its first ')': for f, ";return a" and all after it are dropped. s has
  // no ')', so its whole text is taken with its own line ends, and the \r\n added after each
  // prototype then leaves a blank line.
  const std::string want =
      "forward prototypes\r\npublic function int f (int a)\r\nsubroutine s\r\nend subroutine\r\n\r\nend prototypes\r\n";
  // The length returned counts the NUL.
  ASSERT_EQ(n, want.size() + 1);
  EXPECT_EQ(std::string(e->gen_protos), want);
  EXPECT_TRUE(e->record->flags & OB_TYPEREC_GENPROTOS);
}

// Writes one library entry.
void write_entry(ObContext* ctx, const std::string& lib, const char* entry, const void* bytes, uint32_t n) {
  // An ASSERT leaves just this helper, not the test that called it, so after a failure here the
  // calling test still runs on and reports more errors.
  ASSERT_EQ(ob_open_lib_for_write(ctx, lib.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_write(ctx, entry, 0), 0);
  ASSERT_EQ(ob_write(ctx, bytes, n), 0);
  ob_close_entry(ctx);
  ob_close_lib(ctx);
}

// An object entry holding only a version prefix, and its source entry.
void old_object(ObContext* ctx, const std::string& lib, const char* entry, const char* source, uint16_t major,
                uint16_t minor, const std::string& text) {
  // The minor number is stored first although the parameters name the major first: version 0.5
  // becomes the words 5, 0 and ten zeros, 24 bytes in all.
  uint16_t prefix[12] = {minor, major};
  write_entry(ctx, lib, entry, prefix, sizeof prefix);
  write_entry(ctx, lib, source, text.data(), (uint32_t)text.size());
}

std::string entry_text(ObContext* ctx, const std::string& lib, const char* entry) {
  // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
  EXPECT_EQ(ob_open_lib_for_read(ctx, lib.c_str()), 0);
  EXPECT_EQ(ob_open_entry_for_read(ctx, entry), 0);
  // The bytes belong to the open entry, so they are copied before it is closed. The length is
  // given explicitly, as an entry's text has no NUL at its end.
  std::string s((const char*)ob_entry_bytes(), ob_entry_remaining());
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  return s;
}

TEST(ObVersion2Source, ConvertsOldFunctionSourcesOnly) {
  kvtest::TempDir dir;
  std::string lib = dir.file("old.kvl");
  grouptest::Context c;
  grouptest::make_library(c.ctx, lib, {});
  const std::string old_text =
      "$PBExportHeader$\r\nglobal type func_x from function_object\r\nend type\r\n"
      "global function int func_x (int a);return a\r\nend function\r\n";
  old_object(c.ctx, lib, "func_x.fun", "func_x.srf", 0, 5, old_text);
  // Version 0.5 is converted: the new block goes between the end of the type and the "global" that
  // opens the function. Its prototype is the function's first line up to the ')'.
  ASSERT_EQ(OB_CONVERT_TO_VER2_SOURCE(c.ctx, lib.c_str(), "func_x.fun"), 1);
  EXPECT_EQ(entry_text(c.ctx, lib, "func_x.srf"),
            "$PBExportHeader$\r\nglobal type func_x from function_object\r\nend type\r\n"
            "forward prototypes\r\nglobal function int func_x (int a)\r\nend prototypes\r\n"
            "global function int func_x (int a);return a\r\nend function\r\n");
  // No "global" after the type: failure, the entry unchanged.
  const std::string bad = "global type func_y from function_object\r\nend type\r\nfunction func_y\r\n";
  // Version 0.2 is old enough to be converted, so it is the text that makes this one fail.
  old_object(c.ctx, lib, "func_y.fun", "func_y.srf", 0, 2, bad);
  EXPECT_EQ(OB_CONVERT_TO_VER2_SOURCE(c.ctx, lib.c_str(), "func_y.fun"), 0);
  EXPECT_EQ(entry_text(c.ctx, lib, "func_y.srf"), bad);
  // A window, or a newer function, is left alone.
  old_object(c.ctx, lib, "win_x.win", "win_x.srw", 0, 1, bad);
  // The same text that failed as a function gives 1 here, so a window's source is not examined for
  // a function at all.
  EXPECT_EQ(OB_CONVERT_TO_VER2_SOURCE(c.ctx, lib.c_str(), "win_x.win"), 1);
  EXPECT_EQ(entry_text(c.ctx, lib, "win_x.srw"), bad);
  old_object(c.ctx, lib, "func_z.fun", "func_z.srf", 0, 6, old_text);
  // This text was converted under version 0.5 and is left alone under 0.6, which puts the limit
  // between the two.
  EXPECT_EQ(OB_CONVERT_TO_VER2_SOURCE(c.ctx, lib.c_str(), "func_z.fun"), 1);
  EXPECT_EQ(entry_text(c.ctx, lib, "func_z.srf"), old_text);
  // Missing entries fail.
  EXPECT_EQ(OB_CONVERT_TO_VER2_SOURCE(c.ctx, lib.c_str(), "func_none.fun"), 0);
}

TEST(ObVersion2Source, VersionTestOfAnEntry) {
  kvtest::TempDir dir;
  std::string lib = dir.file("v.kvl");
  grouptest::Context c;
  grouptest::make_library(c.ctx, lib, {});
  // result is the return value, flag the out argument and status what the context holds
  // afterwards. Of the three, just 3.21 leaves status 0. One minor version lower gives result 0
  // with the flag set, one higher gives result 1 with the flag clear, and both leave status 5.
  struct Case {
    const char* entry;
    uint16_t major, minor;
    uint16_t result, flag, status;
  } cases[] = {{"a.fun", 3, 21, 1, 1, 0}, {"b.fun", 3, 20, 0, 1, 5}, {"c.fun", 3, 22, 1, 0, 5}};
  for (const Case& k : cases) {
    old_object(c.ctx, lib, k.entry, "x.srx", k.major, k.minor, "");
    // 9 is none of the expected answers, so a flag that was never written shows up.
    uint16_t flag = 9;
    EXPECT_EQ(OB_IS_VERS2_OBJ(c.ctx, lib.c_str(), k.entry, &flag), k.result) << k.entry;
    EXPECT_EQ(flag, k.flag) << k.entry;
    EXPECT_EQ(v(c.ctx->status), k.status) << k.entry;
  }
  uint16_t flag = 9;
  EXPECT_EQ(OB_IS_VERS2_OBJ(c.ctx, lib.c_str(), "none.fun", &flag), 0);
  // A missing entry still writes the flag; it does not keep the 9.
  EXPECT_EQ(flag, 0);
}

}  // namespace

namespace {

// Points the compiler module's current context at the test's object context and clears its error
// state. If the module or its export cannot be found, cm stays null, which a test must check
// before using it.
struct Compiler {
  HINSTANCE m = LoadLibrary("kvcompil.dll");
  CmContext* cm = nullptr;
  explicit Compiler(ObContext* ctx) {
    auto this_fn = (CmContext * (*)(void)) GetProcAddress(m, "cm_get_curr_this");
    cm = this_fn ? this_fn() : nullptr;
    if (cm) {
      cm->ob = ctx;
      cm->errors = 0;
      cm->last_error = 0;
    }
  }
  ~Compiler() {
    // Cleared before the module is released: another holder may keep it loaded, and its context
    // would then still point at an object context that is about to go.
    if (cm) cm->ob = nullptr;
    FreeLibrary(m);
  }
};

void source_entry(ObContext* ctx, const std::string& lib, const char* entry, const std::string& text) {
  write_entry(ctx, lib, entry, text.data(), (uint32_t)text.size());
}

// A library, the system class window and the compiler pointed at the context.
struct CompileSetup {
  // The order of the members matters. The compiler is built from t.ctx, so it comes after t, and
  // it is destroyed before t, which takes the context out of the compiler while it still exists.
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  membertest::Members t;
  Compiler c{t.ctx};
  CompileSetup() {
    // The test texts derive their types from window, so that name has to be known before anything
    // is compiled.
    t.declare(t.system_group(), "window");
    grouptest::make_library(t.ctx, lib, {});
  }
};

TEST(ObCompileLibEntry, CompilesThroughTheStandInAndSavesWithItsSource) {
  CompileSetup k;
  membertest::Members& t = k.t;
  Compiler& c = k.c;
  const std::string& lib = k.lib;
  ASSERT_NE(c.cm, nullptr);
  const std::string text =
      "global type win_main from window\r\nend type\r\n"
      "event create\r\n  push_local_var 1\r\n  pop\r\n  return 0 0\r\nend event\r\n";
  // Just the source entry is written. No object entry exists yet, so the group found below can
  // have come from the compile alone.
  source_entry(t.ctx, lib, "win_main.srw", text);
  ASSERT_EQ(OB_COMPILE_LIB_ENTRY(t.ctx, lib.c_str(), "win_main.win"), 1) << c.cm->message;
  EXPECT_EQ(v(c.cm->errors), 0);
  int16_t id = ob_find_group_id(t.ctx, lib.c_str(), "win_main.win");
  ASSERT_GE(id, 0);
  ObGroup* g = ob_group_by_id(t.ctx, id);
  ASSERT_NE(g, nullptr);
  uint16_t cls = OB_TYPE_REFERENCE(t.ctx, g, "win_main");
  ObClassEntry* e = t.entry(g, cls);
  ASSERT_NE(e, nullptr);
  ObRoutineEntry* r = script_routine(t.ctx, e, "create");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(v(r->pcode), nullptr);
  // The length is in bytes: push_local_var with its operand takes 2 words, pop 1 and return with
  // two operands 3, so 6 words of 2 bytes.
  EXPECT_EQ(r->pcode->code_length, 12);
  EXPECT_EQ(r->pcode->code[0], SM_PUSH_LOCAL_VAR);
  ASSERT_EQ(r->pcode->line_count, 3);
  EXPECT_EQ(r->pcode->lines[0].line, 4);
  EXPECT_EQ(std::string(r->source, r->source_length - 1u),
            "event create\r\n  push_local_var 1\r\n  pop\r\n  return 0 0\r\nend event\r\n");
  // The source entry written with the group holds the same blocks again,
  // each followed by the line end the writer adds.
  EXPECT_EQ(entry_text(t.ctx, lib, "win_main.srw"),
            "global type win_main from window\r\nend type\r\n\r\n"
            "event create\r\n  push_local_var 1\r\n  pop\r\n  return 0 0\r\nend event\r\n\r\n");
}

TEST(ObCompileLibEntry, CompilerErrorsDropTheGroup) {
  CompileSetup s;
  membertest::Members& t = s.t;
  Compiler& c = s.c;
  const std::string& lib = s.lib;
  // Each case gives a different error number, so a number left over from the round before cannot
  // pass for the right one, even though last_error is not reset between rounds.
  struct Case {
    const char* text;
    uint16_t error;
  } cases[] = {
      {"global type win_a from window\r\nend type\r\nevent create\r\n  frobnicate\r\nend event\r\n", 3},
      {"global type win_a from nowhere\r\nend type\r\n", 2},
      {"global type win_a from window\r\nend type\r\nfunction f ()\r\nend function\r\n", 1},
      {"event create\r\n", 719},  // a block left open: the text is not split
  };
  for (const Case& k : cases) {
    source_entry(t.ctx, lib, "win_a.srw", k.text);
    c.cm->errors = 0;
    EXPECT_EQ(OB_COMPILE_LIB_ENTRY(t.ctx, lib.c_str(), "win_a.win"), 0) << k.text;
    EXPECT_EQ(v(c.cm->last_error), k.error) << k.text;
    // The failed group must also be gone from the context, which lets the next round compile the
    // same entry name from its new text.
    EXPECT_LT(ob_find_group_id(t.ctx, lib.c_str(), "win_a.win"), 0) << k.text;
  }
  // No source entry at all.
  EXPECT_EQ(OB_COMPILE_LIB_ENTRY(t.ctx, lib.c_str(), "win_none.win"), 0);
  // 718 tells a source entry that is not there from one that cannot be split, which gave 719
  // above.
  EXPECT_EQ(v(c.cm->last_error), 718);
}

}  // namespace

namespace {

TEST(ObObjectSources, EventScriptsOwnAndInheritedByEventIndex) {
  membertest::Members t;
  ObGroup* g = t.group("win_main");
  uint16_t base = t.declare(g, "win_base");
  uint16_t main = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, base);
  t.events(g, base, {{"e1", 1}, {"e2", 2}});
  t.event_script(g, base, "e1", 0);
  // The ancestor is rebuilt first, because win_main takes its inherited events and scripts from
  // it.
  t.rebuild(g, base);
  t.rebuild(g, main);
  auto store = [&](uint16_t c, const char* event, const std::string& text) {
    return OB_DECL_AND_STORE_ROUTINE_SRC(t.ctx, c, g->id, event, text_block(t.ctx, text), len(text));
  };
  ASSERT_EQ(store(main, "e2", "event e2\r\nend event\r\n"), 1);
  // The new script changes the class's own entries, so the tables are rebuilt before any event
  // index is used.
  t.rebuild(g, main);
  // Event index 0 is e1 (inherited by win_main), 1 is e2 (win_main's own).
  EXPECT_EQ(OB_GET_ROUTINE_NAME(t.ctx, main, g->id, 0), nullptr);
  // An inherited event has a valid index even though the class has no script name of its own for
  // it. With two events, index 2 is the first that is not valid.
  EXPECT_NE(OB_IS_VALID_EVENT_INDEX(t.ctx, main, g->id, 0), 0);
  EXPECT_EQ(OB_IS_VALID_EVENT_INDEX(t.ctx, main, g->id, 2), 0);
  ASSERT_NE(OB_GET_ROUTINE_NAME(t.ctx, main, g->id, 1), nullptr);
  EXPECT_STREQ(OB_GET_ROUTINE_NAME(t.ctx, main, g->id, 1), "e2");
  char* src = OB_GET_ROUTINE_SRC(t.ctx, main, g->id, 1);
  ASSERT_NE(src, nullptr);
  EXPECT_STREQ(src, "event e2\r\nend event\r\n");
  EXPECT_EQ(OB_GET_CURR_ROUTINE(t.ctx, main, g->id), 1);
  // A store on an inherited script leaves the text with the caller.
  char* mine = text_block(t.ctx, "x\r\n");
  OB_STORE_ROUTINE_SRC(t.ctx, main, g->id, 0, mine, 4);
  EXPECT_STREQ(mine, "x\r\n");
  // Freed here because the store did not take the block. The next store, on win_main's own script,
  // keeps its block, so that one is not freed.
  KVSTG_FREE(t.ctx->storage, mine);
  OB_STORE_ROUTINE_SRC(t.ctx, main, g->id, 1, text_block(t.ctx, "event e2\r\nnoop\r\nend event\r\n"), 28);
  EXPECT_STREQ(OB_GET_ROUTINE_SRC(t.ctx, main, g->id, 1), "event e2\r\nnoop\r\nend event\r\n");
  uint16_t n = 0;
  // The caller frees the array of names but not the names themselves.
  const char** names = OB_GET_ROUTINE_NAMES(t.ctx, main, g->id, &n);
  ASSERT_GE(n, 2);
  KVSTG_FREE(t.ctx->storage, names);
  // Deleting: an inherited index answers -1; the own script is dropped.
  EXPECT_EQ(OB_DELETE_ROUTINE(t.ctx, main, g->id, 0), 0xFFFF);
  // 0xFFFF is -1 in 16 bits, the answer for a script that this class does not own.
  EXPECT_NE(OB_DELETE_ROUTINE(t.ctx, main, g->id, 1), 0xFFFF);
  t.rebuild(g, main);
  // Nothing is found in place of the deleted script, since win_base has a script for e1 but none
  // for e2.
  EXPECT_EQ(ob_find_event_script(t.ctx, t.entry(g, main), "e2"), OB_NO_INDEX);
}

}  // namespace

namespace {

TEST(ObObjectSources, FunctionsByListPositionAndTheirPrototypes) {
  Sources t;
  ObClassEntry* e = t.e();
  e->func_routines = ob_init_routlist(t.ctx, 10, t.g->pool);
  uint16_t sf = t.func_script(t.g, t.cls, "f", ob_add_routine(t.ctx, e->func_routines, 0, 0, t.g->pool));
  uint16_t sh = t.func_script(t.g, t.cls, "h", ob_add_routine(t.ctx, e->func_routines, 0, 0, t.g->pool));
  // f and h are scripts; x is an external function (kind 2), not listed.
  t.funcs(t.g, t.cls, {{"f", {}, OT_TYPE_INT, 0, 0, sf}, {"x", {}, OT_TYPE_INT, 0, 2, 0}, {"h", {}, OT_TYPE_INT, 0, 0, sh}});
  t.rebuild(t.g, t.cls);
  e = t.e();
  // Marked as having code, because the forward prototypes leave out functions without it.
  for (uint16_t s : {sf, sh}) t.routine(s)->status->code_status = 1;
  uint16_t n = 0;
  const char** names = OB_GET_FUNCTION_NAMES(t.ctx, t.cls, t.g->id, &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(names[0], "f");
  EXPECT_STREQ(names[1], "h");
  KVSTG_FREE(t.ctx->storage, names);
  // Positions count the listed functions alone: h is third in the function table, but x before it
  // is skipped, so h is at 1 and 2 is already past the end.
  EXPECT_STREQ(OB_GET_FUNCTION_NAME(t.ctx, t.cls, t.g->id, 1), "h");
  EXPECT_EQ(OB_GET_FUNCTION_NAME(t.ctx, t.cls, t.g->id, 2), nullptr);
  // Storing a body rebuilds the forward prototypes.
  const std::string body = "function int h (int a);return a\r\nend function\r\n";
  uint16_t length = OB_STORE_FUNCTION_SRC(t.ctx, t.cls, t.g->id, 1, text_block(t.ctx, body), len(body));
  EXPECT_STREQ(OB_GET_FUNCTION_SRC(t.ctx, t.cls, t.g->id, 1), body.c_str());
  // Checked before gen_protos is made into a string, because a build that finds nothing to list
  // leaves that pointer null.
  ASSERT_GT(length, 0);
  // f has code but no text, so h alone is listed.
  EXPECT_EQ(std::string(t.e()->gen_protos), "forward prototypes\r\nfunction int h (int a)\r\nend prototypes\r\n");
  // A position past the end of the list deletes nothing and answers -1.
  EXPECT_EQ(OB_DELETE_FUNCTION(t.ctx, t.cls, t.g->id, 7), 0xFFFF);
}

}  // namespace

namespace {

TEST(ObObjectSources, ASavedObjectsSourcesAttachInAnotherContext) {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  const std::string decl = "global type win_main from window\r\nend type\r\n";
  const std::string vars = "type variables\r\nint k\r\nend variables\r\n";
  const std::string create = "event create\r\nreturn 0 0\r\nend event\r\n";
  const std::string globals = "global variables\r\nint i\r\nend variables\r\n";
  {
    // The first context lives in this block alone. It is gone before the second one loads the
    // object, so whatever is found there must have come from the library file.
    grouptest::Context a;
    grouptest::make_library(a.ctx, lib, {});
    int16_t id = OB_GROUP_DECLARE(a.ctx, lib.c_str(), "win_main", OB_SYSCLS_WINDOW);
    ASSERT_GE(id, 0);
    ObGroup* g = ob_group_by_id(a.ctx, id);
    uint16_t status = 9;
    uint16_t cls = OB_TYPE_DECLARE(a.ctx, g, "win_main", 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    OB_STORE_SOURCE(a.ctx, cls, id, text_block(a.ctx, decl), len(decl));
    OB_STORE_INSTVAR_SOURCE(a.ctx, cls, id, text_block(a.ctx, vars), len(vars));
    ASSERT_EQ(OB_STORE_GLOBAL_SRC(a.ctx, id, text_block(a.ctx, globals), len(globals)), 1);
    ASSERT_EQ(OB_STORE_CREATE_SRC(a.ctx, cls, id, text_block(a.ctx, create), len(create)), 1);
    // The class lookup takes the group by address, so it is given a copy and g keeps its value for
    // the calls that follow.
    ObGroup* eg = g;
    ObRoutineEntry* r = script_routine(a.ctx, OB_GET_CLASS_ENTRY(a.ctx, &eg, cls), "create");
    ASSERT_NE(r, nullptr);
    // Compiled: one SM_RETURN 0 0.
    ObPcodeBlock* block = OB_INIT_PCODE_BLK(a.ctx, 100, 32, g->pool);
    // Three words of 2 bytes: the opcode and its two operands. code_length below counts bytes too.
    block->code = (uint16_t*)KVSTG_ALLOC(a.ctx->storage, 6, g->pool);
    block->code[0] = SM_RETURN;
    block->code[1] = block->code[2] = 0;
    block->code_length = 6;
    // A block the routine already has is deleted before the pointer is replaced, as nothing would
    // lead to it afterwards.
    if (r->pcode) OB_DEL_PCODE_BLK(a.ctx, r->pcode);
    r->pcode = block;
    r->status->code_status = 1;
    ASSERT_EQ(OB_GROUP_SAVE(a.ctx, id, lib.c_str(), 0), 1);
  }
  grouptest::Context b;
  // The new context knows no libraries, so the list is set before the load.
  b.set_liblist({lib});
  ObGroup* g = ob_find_or_load_group(b.ctx, lib.c_str(), "win_main.win", OB_LOCK_NONE, 0);
  ASSERT_NE(g, nullptr) << v(b.ctx->status);
  uint16_t n = 0;
  char* got = OB_GET_GLOBAL_SRC(b.ctx, g->id, &n);  // attaches the stored source
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got, n - 1u), globals);
  uint16_t cls = OB_TYPE_REFERENCE(b.ctx, g, "win_main");
  ObGroup* eg = g;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(b.ctx, &eg, cls);
  ASSERT_NE(e, nullptr);
  // Read straight from the entry, with no call that would fetch it. This works because the request
  // for the global source above has already attached the stored texts, so that request must stay
  // first.
  EXPECT_EQ(std::string(e->source, e->source_length - 1u), decl);
  got = OB_GET_INSTVAR_SOURCE(b.ctx, cls, g->id, &n);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got, n - 1u), vars);
  ObRoutineEntry* r = script_routine(b.ctx, e, "create");
  ASSERT_NE(r, nullptr);
  // The script's text was attached by the same request, to the routine that was loaded with its
  // code.
  ASSERT_NE(v(r->source), nullptr);
  EXPECT_EQ(std::string(r->source, r->source_length - 1u), create);
}

}  // namespace
