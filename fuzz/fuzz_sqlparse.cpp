// Fuzz target of the SQL front end: any bytes as a statement text (the
// first byte picks the start selector: statement, CHECK condition or
// expression), parsed with the engine's own heaps over host memory.  Every
// input must end in a tree or an error status, never a crash, a hang or a
// block left behind; a statement is also written back in both dialects, and
// its Orlenz SQL text must parse into the same tree and write back the same,
// and a tree unloaded and loaded again in other buffers reads the same.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"
#include "engine/base/task.h"
#include "engine/sql/tests/hostpages.h"
#include "engine/sql/tests/unparse_fixture.h"
#include "engine/sql/unparse.h"

// A statement that unparses must read back, and its text must unparse to
// itself; either dialect may refuse a statement with the unparse error.
static StatementRecord* sqlfuzz_root;
static std::vector<uint8_t> sqlfuzz_text;
static void sqlfuzz_unparse_orlenz() {
  uint8_t* text = unparse_in_dialect(sqlfuzz_root, 1);
  uint32_t n = unparse_text_length(text);
  sqlfuzz_text.assign(text + 1, text + 1 + n);
  unparse_release_text(text);
}
static void sqlfuzz_unparse_transact() { unparse_release_text(unparse_in_dialect(sqlfuzz_root, 0)); }
static void sqlfuzz_unparse_check(StatementRecord* root) {
  sqlfuzz_root = root;
  task_run_protected(sqlfuzz_unparse_transact);
  if (task_run_protected(sqlfuzz_unparse_orlenz) != 0) return;
  std::vector<uint8_t> first = sqlfuzz_text, image;
  sqlhost::text_image(first.data(), first.size(), image);
  StatementRecord* again = parse_text(image.data(), 's', nullptr);
  if (!again) abort();  // the text does not read back
  // The same tree, but for what the text cannot carry: GRANT's passwords;
  // UPDATE's FROM tables, which Orlenz SQL lists with the updated ones; a
  // data type's length 0, which is written as no length; and the lines of
  // nodes that took their line from a token the text drops (a query's FOR
  // clause, a table list's trailing comma).
  bool update_from = root->kind == 17 && static_cast<UpdateRecord*>(root->node)->from;
  bool passwords = root->kind != 12;
  bool exact = uptest::dump(again, true, passwords, true) == uptest::dump(root, true, passwords, true);
  bool lines = exact;
  if (!lines) lines = uptest::dump(again, false, passwords, true) == uptest::dump(root, false, passwords, true);
  if (!update_from && !lines) abort();
  sqlfuzz_root = again;
  bool written = task_run_protected(sqlfuzz_unparse_orlenz) == 0;
  if (exact) {
    if (!written || sqlfuzz_text != first) abort();
  } else if (written) {
    // A node that took its line from the token after it (a FOR clause or a
    // trailing comma that the text does not carry) reads back on another
    // line, and the comments around it move with it: the text settles after
    // one more round.  (With the lines that move, the text may grow past
    // the short values, which only a database can hold: then it is not
    // written here.)
    first = sqlfuzz_text;
    sqlhost::text_image(first.data(), first.size(), image);
    StatementRecord* third = parse_text(image.data(), 's', nullptr);
    if (!third) abort();
    sqlfuzz_root = third;
    if (task_run_protected(sqlfuzz_unparse_orlenz) != 0 || sqlfuzz_text != first) abort();
    MemHeap* heap = mem_heap_of(third);
    mem_heap_destroy(&heap);
  }
  MemHeap* heap = mem_heap_of(again);
  mem_heap_destroy(&heap);
  err_set(0);
}

// A stored parse (a view's query, a check, a trigger's or procedure's body)
// is unloaded and loaded again in other buffers: every record must come
// back with its pointers corrected, the tree reading the same.
static StatementRecord* sqlfuzz_reload(StatementRecord* root) {
  std::string before = uptest::dump(root, true, true);
  MemHeap* heap = mem_heap_of(root);
  size_t offset = (size_t)((uint8_t*)root - (uint8_t*)heap);
  mem_heap_unload(&heap);
  mem_heap_load(&heap);
  root = (StatementRecord*)((uint8_t*)heap + offset);
  if (uptest::dump(root, true, true) != before) abort();
  return root;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (sqlhost::use_host_pages(2048), true);
  (void)ready;
  char start = 's';
  if (size) {
    // 's', 'c' and 'e' name their selector; any other byte picks one.
    start = data[0] == 's' || data[0] == 'c' || data[0] == 'e' ? (char)data[0] : "sce"[data[0] % 3];
    data++;
    size--;
  }
  std::vector<uint8_t> image;
  sqlhost::text_image(data, size, image);
  mem_heap_create_default();
  err_set(0);
  StatementRecord* root = parse_text(image.data(), start, nullptr);
  if (root && ptree_relocatable(root)) root = sqlfuzz_reload(root);
  if (root && start == 's') sqlfuzz_unparse_check(root);
  if (root) {
    MemHeap* heap = mem_heap_of(root);
    mem_heap_destroy(&heap);
  }
  mem_heap_destroy_default();
  if (sqlhost::pages_in_use() != 0) abort();  // a parse heap left behind
  return 0;
}
