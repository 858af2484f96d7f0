// Writes the seed corpora of the fuzz targets with the system's own writers:
// sections written through the library input and output layer into a
// library, read back raw, and stored as <folder>/<target>/<name> with the
// target's selector byte in front; the library file itself seeds the
// library manager's target.  Usage: fuzz_seeds <corpus folder>.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "kvlibmgr.h"
#include "ob/obconst.h"
#include "ob/obglbsym.h"
#include "ob/oblookup.h"
#include "ob/obpcode.h"

namespace {

std::string g_out, g_lib;

void save(const char* target, const char* name, uint8_t selector, const std::vector<uint8_t>& bytes) {
  std::string folder = g_out + "/" + target;
  mkdir(folder.c_str(), 0755);
  std::string path = folder + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) fuzz::fail("cannot write a seed");
  fputc(selector, f);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The bytes the writer puts into a fresh entry of the seed library.
std::vector<uint8_t> section(ObContext* ctx, const char* entry, const std::function<int16_t()>& writer) {
  if (ob_open_lib_for_write(ctx, g_lib.c_str()) != 0 || ob_open_entry_for_write(ctx, entry, 0) != 0)
    fuzz::fail("cannot open the seed library for writing");
  if (writer() != 0) fuzz::fail("a writer failed");
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  std::vector<uint8_t> out;
  if (ob_open_lib_for_read(ctx, g_lib.c_str()) != 0 || ob_open_entry_for_read(ctx, entry) != 0)
    fuzz::fail("cannot read the seed library");
  if (const uint8_t* p = ob_entry_bytes()) out.assign(p, p + ob_entry_buffer()->length);
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  return out;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) fuzz::fail("cannot read the seed library");
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
  fclose(f);
  return out;
}

void declare(ObContext* ctx, ObLookSym* set, const char* name) {
  uint16_t status = 0;
  ob_looksym_declare(ctx, &status, name, set);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  g_out = argv[1];
  mkdir(g_out.c_str(), 0755);
  char folder[] = "/tmp/kvseedsXXXXXX";
  if (!mkdtemp(folder)) fuzz::fail("no temporary folder");
  g_lib = std::string(folder) + "/seeds.kvl";
  std::string empty = std::string(folder) + "/empty.kvl";
  if (LM_CREATE_LIBRARY(nullptr, g_lib.c_str(), "seed library") != 0 ||
      LM_CREATE_LIBRARY(nullptr, empty.c_str(), nullptr) != 0)
    fuzz::fail("cannot create the seed libraries");

  fuzz::Context c;
  ObContext* ctx = &c.ctx;

  // Constant pools: names and typed items of several alignments; an empty one.
  ObConstPool* pool = ob_init_conpool(ctx, 50, c.pool);
  for (const char* name : {"alpha", "Beta", "a_longer_name_of_a_global"})
    OB_ADD_CONST_DATA(ctx, pool, name, 0, 1, uint32_t(strlen(name)) + 1);
  uint32_t longs[3] = {1, 0x12345678, 0xFFFFFFFF};
  OB_ADD_CONST_DATA(ctx, pool, longs, 2, 3, sizeof longs);
  double real = 2.5;
  OB_ADD_CONST_DATA(ctx, pool, &real, 4, 1, sizeof real);
  uint16_t word = 0x1234;
  OB_ADD_CONST_DATA(ctx, pool, &word, 1, 1, sizeof word);
  std::vector<uint8_t> pool_bytes = section(ctx, "pool.grp", [&] { return ob_const_write(ctx, pool); });
  save("fuzz_obconst", "pool", 0, pool_bytes);
  ObConstPool* none = ob_init_conpool(ctx, 50, c.pool);
  save("fuzz_obconst", "empty", 0, section(ctx, "empty.grp", [&] { return ob_const_write(ctx, none); }));
  ob_del_conpool(ctx, none);

  // Symbol sets and their lookup tables.
  ObLookSym set;
  memset(&set, 0, sizeof set);
  ob_init_looksym(ctx, &set, 8, 16, 50, c.pool);
  for (const char* name : {"counter", "Total", "i", "a_much_longer_local_name"}) declare(ctx, &set, name);
  ob_looksym_delete(ctx, &set, 2);
  std::vector<uint8_t> set_bytes = section(ctx, "set.grp", [&] { return ob_looksym_write(ctx, &set); });
  save("fuzz_oblksym", "set", 0, set_bytes);
  save("fuzz_oblksym", "set-nowindows", 1, set_bytes);
  save("fuzz_oblookup", "lookup", 15,
       section(ctx, "lookup.grp", [&] { return ob_lookup_write(ctx, set.lookup); }));
  ob_del_looksym(ctx, &set);

  // P-code blocks: code words with a line table; an empty block.
  ObPcodeBlock* block = OB_INIT_PCODE_BLK(ctx, 100, 32, c.pool);
  block->code_length = 12;
  block->code = static_cast<uint16_t*>(KVSTG_ALLOC(ctx->storage, block->code_length, c.pool));
  for (uint16_t i = 0; i < 6; ++i) block->code[i] = uint16_t(0x0101 * (i + 1));
  block->line_count = 3;
  block->lines = static_cast<ObPcodeLine*>(KVSTG_ALLOC(ctx->storage, 3 * sizeof(ObPcodeLine), c.pool));
  for (uint16_t i = 0; i < 3; ++i) block->lines[i] = ObPcodeLine{uint16_t(10 + i), uint16_t(4 * i)};
  block->header_word2 = 7;
  save("fuzz_obpcode", "block", 0x42, section(ctx, "pcode.grp", [&] { return ob_pcode_write(ctx, block); }));
  OB_DEL_PCODE_BLK(ctx, block);
  ObPcodeBlock* nothing = OB_INIT_PCODE_BLK(ctx, 100, 32, c.pool);
  save("fuzz_obpcode", "empty", 0, section(ctx, "pcode0.grp", [&] { return ob_pcode_write(ctx, nothing); }));
  OB_DEL_PCODE_BLK(ctx, nothing);

  // A group's constant pool followed by its global symbol table.
  ObGroup group;
  memset(&group, 0, sizeof group);
  group.pool = c.pool;
  group.pool_rec = pool;
  group.glbsym = ob_init_glbsym(ctx, 10, c.pool);
  OB_ADD_GLBSYM_VAR(ctx, &group, "glob_count", 1, 3, 1);
  OB_ADD_GLBSYM_CLASS(ctx, &group, "win_main", 1, 2, 4, 5, 6);
  OB_ADD_GLBSYM_FUNC(ctx, &group, "func_total", 0, 3, 2);
  OB_ADD_GLBSYM_VAR(ctx, &group, "G_Other", 0, 3, 9);
  save("fuzz_obglbsym", "group", 0, section(ctx, "glbsym.grp", [&] {
         int16_t s = ob_const_write(ctx, group.pool_rec);
         return s ? s : ob_glbsym_write(ctx, group.glbsym);
       }));
  ob_del_glbsym(ctx, group.glbsym);
  ob_del_conpool(ctx, pool);

  // The library files: as they are, and marked for mended checksums.
  std::vector<uint8_t> lib = file_bytes(g_lib);
  save("fuzz_kvlibmgr", "library", 0, lib);
  save("fuzz_kvlibmgr", "library-mend", 1, lib);
  save("fuzz_kvlibmgr", "empty", 1, file_bytes(empty));
  unlink(g_lib.c_str());
  unlink(empty.c_str());
  rmdir(folder);
  return 0;
}
