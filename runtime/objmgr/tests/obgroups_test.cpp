// Groups saved to and loaded from libraries: the object entry round trip
// (compared through a canonical dump), on-demand loading by id, versions and
// kinds the readers accept, locks, the copy, move and delete of an object's
// entries, and saves that must leave the library as it was on failure.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "grouptest.h"
#include "kvtest.h"
#include "ob/layouts.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obcurent.h"
#include "ob/oblksym.h"
#include "ob/obglbsym.h"
#include "ob/obgrpio.h"
#include "ob/obio.h"
#include "ob/obliblst.h"
#include "ob/objapi.h"
#include "ob/oblibsym.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "objmgr/oblibmgr.h"

namespace {

using grouptest::make_library;

// Returns a copy. The gtest macros take their operands by const reference, and this hands them a
// temporary instead of a reference into one of the packed-looking record layouts.
template <typename T>
T v(T x) {
  return x;
}

// Everything a reload must give back, as text.
std::string dump(ObContext* ctx, ObGroup* g) {
  std::string s;
  if (!g) return "(null)";
  // Only the low 16 bits of the name reference are the offset into the constant pool.
  const char* name = ob_const_name(g->pool_rec, g->name_ref & 0xFFFFu);
  s += std::string("name=") + (name ? name : "?") + " v=" + std::to_string(g->major) + "." +
       std::to_string(g->minor) + " flags=" + std::to_string(g->flags) + " stamp=" + std::to_string(g->stamp) +
       " t2=" + std::to_string(g->time2) + "\n";
  for (uint16_t i = 0; i < g->glbsym->count; ++i) {
    ObGlbSymEntry e = g->glbsym->entries[i];
    const char* n = ob_const_name(g->pool_rec, e.name_offset);
    // The resolved bits are masked out because they tell how far linking has got, not what was
    // stored, and may differ between a group in use and one just read.
    s += std::string("glb ") + (n ? n : "?") + " " + std::to_string(e.class_word) + " " +
         std::to_string(e.index_word) + " " + std::to_string(e.flags & ~OB_GLBSYM_RESOLVED_MASK) + "\n";
  }
  // Built from pointer and length, since the pool holds a terminator after each name and a plain C
  // string would stop at the first.
  s += "pool " + std::to_string(g->pool_rec->data_length) + " " +
       std::string((const char*)g->pool_rec->data, g->pool_rec->data_length) + "\n";
  ObLookupTable* slots = g->typedef_rec->slots.lookup;
  for (uint16_t c = 0; slots && c < slots->count; ++c) {
    const char* n = ob_typedef_slot_name(ctx, g, c);
    // A slot may have no name and a named slot may have no entry or body. Each is tested before
    // use, so the dump also works on groups that are only partly filled.
    if (!n) continue;
    ObLookupEntry* slot = ob_typedef_slot(g, c);
    s += std::string("class ") + n + " kind=" + std::to_string(ob_typedef_slot_kind(slot));
    if (ObClassEntry* e = ob_typedef_slot_entry(g, slot)) {
      s += " type=" + std::to_string(OB_TYPEREC_KIND(e->record->flags));
      if (e->body) s += " parent=" + std::to_string(e->body->words[OB_BODY_PARENT]);
    }
    s += "\n";
  }
  return s;
}

// A context with two empty libraries on disk, app searched before lib2. The members are built in
// the order they are declared, so dir has to stay ahead of the two paths made from it.
struct Library {
  grouptest::Context c;
  kvtest::TempDir dir;
  std::string app = dir.file("app.kvl"), lib2 = dir.file("two.kvl");
  Library() {
    make_library(c.ctx, app, {});
    make_library(c.ctx, lib2, {});
    c.set_liblist({app, lib2});
  }
  ObContext* ctx() { return c.ctx; }
  // A new object of that class in that library, with a class of its own
  // name and a global variable.
  int16_t declare(const std::string& lib, const char* name, uint16_t sysclass) {
    // A declare answers a usable id and still leaves the no-entry status, because nothing is
    // stored yet under that name. The id tells success here, not the status.
    int16_t id = OB_GROUP_DECLARE(ctx(), lib.c_str(), name, sysclass);
    EXPECT_NE(id, OB_NO_GROUP) << name;
    EXPECT_EQ(v(ctx()->status), OB_ERR_NO_ENTRY);  // a new object
    ObGroup* g = ob_group_by_id(ctx(), id);
    uint16_t status = 9;
    uint16_t cls = OB_TYPE_DECLARE(ctx(), g, name, 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    EXPECT_EQ(status, 0);
    // With the variable added below, each object starts with exactly two global symbols, the count
    // that later tests check. The class entry carries the group's own id and the class number from
    // the declare.
    EXPECT_NE(OB_ADD_GLBSYM_CLASS(ctx(), g, name, 1, 0, g->id, cls, sysclass), OB_NO_INDEX);
    std::string var = std::string("g_") + name;
    EXPECT_NE(OB_ADD_GLBSYM_VAR(ctx(), g, var.c_str(), 1, 7, 0), OB_NO_INDEX);
    return id;
  }
  // False also when the library itself cannot be opened, so a negative answer alone does not prove
  // that the library is intact.
  bool has_entry(const std::string& lib, const char* entry) {
    if (ob_open_lib_for_read(ctx(), lib.c_str())) return false;
    bool r = ob_open_entry_for_read(ctx(), entry) == 0;
    if (r) ob_close_entry(ctx());
    ob_close_lib(ctx());
    return r;
  }
  // Writes raw bytes as an entry.
  void put_entry(const std::string& lib, const char* entry, const std::string& bytes) {
    // ASSERT macros need a void function and leave only this helper, not the calling test. The
    // test goes on after a failure here.
    ASSERT_EQ(ob_open_lib_for_write(ctx(), lib.c_str()), 0);
    ASSERT_EQ(ob_open_entry_for_write(ctx(), entry, 0), 0);
    ASSERT_EQ(ob_write(ctx(), bytes.data(), (uint32_t)bytes.size()), 0);
    ob_close_entry(ctx());
    ob_close_lib(ctx());
  }
  std::string get_entry(const std::string& lib, const char* entry) {
    if (ob_open_lib_for_read(ctx(), lib.c_str())) return "";
    std::string s;
    if (ob_open_entry_for_read(ctx(), entry) == 0) {
      // Copied before the entry is closed, while the buffer still holds it.
      s.assign((const char*)ob_entry_bytes(), ob_entry_remaining());
      ob_close_entry(ctx());
    }
    ob_close_lib(ctx());
    // A missing entry and an empty one both come back as an empty string; has_entry tells them
    // apart.
    return s;
  }
};

TEST(ObGroups, ApplicationSavedClearedAndReloadedOnDemandIsEqual) {
  Library L;
  int16_t app = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  int16_t win = L.declare(L.app, "win_main", OB_SYSCLS_WINDOW);
  int16_t fun = L.declare(L.lib2, "func_tax", OB_SYSCLS_FUNCTION);
  // Give the window a class deriving from its own first class.
  ObGroup* w = ob_group_by_id(L.ctx(), win);
  uint16_t status = 9;
  // Looks up the class that declare made under the window's own name, to serve as the parent, so
  // the dump has a parent link to compare.
  uint16_t base = OB_TYPE_REFERENCE(L.ctx(), w, "win_main");
  OB_TYPE_DECLARE(L.ctx(), w, "btn_ok", 2, OB_TYPE_KIND_CLASS, base, OB_NO_CLASS, &status);
  ASSERT_EQ(status, 0);

  std::string before[3];
  int16_t ids[3] = {app, win, fun};
  const std::string* libs[3] = {&L.app, &L.app, &L.lib2};
  for (int i = 0; i < 3; ++i) {
    ObGroup* g = ob_group_by_id(L.ctx(), ids[i]);
    // Declaring classes and symbols marks the group as modified, and a successful save clears the
    // mark.
    EXPECT_EQ(v(g->modified), 1);
    ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), ids[i], libs[i]->c_str(), 0), 1) << i;
    EXPECT_EQ(v(g->modified), 0);
    // Taken after the save, so that whatever the save itself puts in the record, such as a stamp
    // or time, is part of what the reload must match.
    before[i] = dump(L.ctx(), g);
  }
  EXPECT_TRUE(L.has_entry(L.app, "sales.apl"));
  EXPECT_TRUE(L.has_entry(L.app, "sales.sra"));
  EXPECT_TRUE(L.has_entry(L.app, "win_main.win"));
  EXPECT_TRUE(L.has_entry(L.lib2, "func_tax.fun"));
  EXPECT_TRUE(L.has_entry(L.lib2, "func_tax.srf"));

  for (int i = 0; i < 3; ++i) {
    // Drops the group's data but keeps its table entry, with id, name and library. That is what
    // lets the next lookup by id read it again.
    OB_RESTORE_GROUP(L.ctx(), ids[i]);
    EXPECT_EQ(L.c.entry(ids[i]).group, nullptr);
  }
  for (int i = 0; i < 3; ++i) {
    ObGroup* g = OB_GROUP_DATA_SRCH(L.ctx(), ids[i]);
    ASSERT_NE(g, nullptr) << i;
    EXPECT_EQ(v(L.ctx()->status), OB_OK);
    EXPECT_EQ(v(g->id), ids[i]);
    EXPECT_EQ(dump(L.ctx(), g), before[i]);
    // A group read this way is complete, yet its source text is not brought in along with it.
    EXPECT_EQ(v(L.c.entry(ids[i]).access), OB_ACCESS_FULL);
    EXPECT_EQ(v(L.c.entry(ids[i]).source_loaded), 0);
  }
  EXPECT_STREQ(OB_GET_GROUP_NAME(L.ctx(), win), "win_main");
  // Referencing without a library path finds the entered group.
  EXPECT_EQ(OB_GROUP_REFERENCE(L.ctx(), L.lib2.c_str(), "func_tax", OB_SYSCLS_FUNCTION), fun);
}

TEST(ObGroups, GlobalSymbolReadKeepsOnlySymbolsAndConstants) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  std::string full = dump(L.ctx(), ob_group_by_id(L.ctx(), id));
  OB_RESTORE_GROUP(L.ctx(), id);
  // Reads only as far as the symbols and the constants their names need. The entry is marked with
  // header access, so a later caller can tell that the record is partial.
  ObGroup* part = ob_get_group_glbsym_by_id(L.ctx(), id);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(v(L.c.entry(id).access), OB_ACCESS_HEADER);
  EXPECT_EQ(v(part->typedef_rec), nullptr);
  EXPECT_EQ(v(part->glbsym->count), 2);
  // Asked for by id, the partial record is read again completely.
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  ASSERT_NE(g, nullptr);
  // The full read makes a new record and does not complete the old one. The old pointer is only
  // compared here: callers must fetch the group again after asking for the complete form.
  EXPECT_NE(g, part);
  EXPECT_EQ(v(L.c.entry(id).access), OB_ACCESS_FULL);
  EXPECT_EQ(dump(L.ctx(), g), full);
}

TEST(ObGroups, VersionsAndKindsTheReadersAccept) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  std::string bytes = L.get_entry(L.app, "sales.apl");
  ASSERT_GT(bytes.size(), 24u);
  // Patches the stored header, whose words are low byte first: minor at byte 0, major at byte 2,
  // flags at byte 20. The kind fills bits 2 to 4, so kind 1 sets 0x04 after 0x1C is cleared.
  auto with = [&](uint16_t major, uint16_t minor, uint16_t kind) {
    std::string b = bytes;
    b[0] = (char)minor, b[1] = (char)(minor >> 8), b[2] = (char)major, b[3] = (char)(major >> 8);
    uint16_t flags = (uint16_t)((uint8_t)b[20] | ((uint8_t)b[21] << 8));
    flags = (uint16_t)((flags & ~0x1Cu) | (kind << 2));
    b[20] = (char)flags, b[21] = (char)(flags >> 8);
    return b;
  };
  // Each row gives the status of both readers for one header. The full reader takes 3.21 but not
  // 3.20, and kind 1 only in some modes. The symbol reader accepts all of these rows but version
  // 0.9.
  struct Case {
    uint16_t major, minor, kind, mode, full_status, glb_status;
  } cases[] = {
      {3, 21, 0, OB_MODE_DEVELOP, 0, 0},  {3, 20, 0, OB_MODE_DEVELOP, 5, 0},
      {0, 9, 0, OB_MODE_DEVELOP, 5, 5},   {3, 21, 1, OB_MODE_DEVELOP, 7, 0},
      {3, 21, 1, OB_MODE_RUN_DEV, 7, 0},  {3, 21, 1, OB_MODE_NO_WINDOWS, 0, 0},
      {3, 21, 1, OB_MODE_LISTS, 0, 0},
  };
  for (const Case& k : cases) {
    // Each round overwrites the same entry, so the rows do not depend on each other.
    L.put_entry(L.app, "probe.apl", with(k.major, k.minor, k.kind));
    OB_SET_MODE(L.ctx(), k.mode);
    uint16_t st = 99;
    ObGroup* g = ob_read_group_entry(L.ctx(), &st, L.app.c_str(), "probe.apl");
    EXPECT_EQ(st, k.full_status) << k.major << "." << k.minor << " kind " << k.kind << " mode " << k.mode;
    EXPECT_EQ(g != nullptr, k.full_status == 0);
    // These low-level readers do not enter the record in the group table, so the test owns it and
    // has to free it.
    if (g) OB_DEL_GROUP_STRUCTURE(L.ctx(), g);
    st = 99;
    ObGroup* h = ob_read_group_glbsym_entry(L.ctx(), L.app.c_str(), "probe.apl", &st);
    EXPECT_EQ(st, k.glb_status) << k.major << "." << k.minor;
    EXPECT_EQ(h != nullptr, k.glb_status == 0);
    if (h) {
      // The symbol reader leaves the record without an id, since giving one is the work of whoever
      // enters it in the table.
      EXPECT_EQ(v(h->id), OB_NO_GROUP);
      EXPECT_EQ(v(h->glbsym->count), 2);
      OB_DEL_GROUP_STRUCTURE(L.ctx(), h);
    }
  }
  // The mode belongs to the context and stays set until changed, so it is put back after the last
  // row.
  OB_SET_MODE(L.ctx(), OB_MODE_DEVELOP);
}

TEST(ObGroups, StateBitsOfABuildAndAccessOfKindOne) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  // Written during an executable build (mode 1) into the open output.
  ASSERT_EQ(ob_open_lib_for_write(L.ctx(), L.app.c_str()), 0);
  OB_SET_MODE(L.ctx(), OB_MODE_BUILD);
  // Writes into the library that is already open and does not open or close it, which is why the
  // test does both around the call.
  ASSERT_EQ(ob_save_group_entries(L.ctx(), L.app.c_str(), id, 1, 0), 0);
  ob_close_lib(L.ctx());
  // The low two bits of the flags are the build state, and a save in build mode leaves 1 there.
  EXPECT_EQ(v(ob_group_by_id(L.ctx(), id)->flags) & 3, 1);
  for (uint16_t mode : {OB_MODE_RUN_EXE, OB_MODE_DEVELOP}) {
    OB_SET_MODE(L.ctx(), mode);
    uint16_t st = 9;
    ObGroup* g = ob_read_group_entry(L.ctx(), &st, L.app.c_str(), "sales.apl");
    ASSERT_NE(g, nullptr);
    // The stored state is the same in both rounds. It is kept when an executable runs, while a
    // read in development gives 0, as if the group had not been built.
    EXPECT_EQ(v(g->flags) & 3, mode == OB_MODE_RUN_EXE ? 1 : 0) << mode;
    OB_DEL_GROUP_STRUCTURE(L.ctx(), g);
  }
  // A kind-1 object loads in mode 3 with access word 2.
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  // Kind 1 again, as bit 2 of the flags. It is set before the save so that the stored header
  // carries it and the mode decides whether the reload is allowed.
  g->flags = (uint16_t)((g->flags & ~0x1Cu) | (1u << 2));
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  OB_RESTORE_GROUP(L.ctx(), id);
  EXPECT_EQ(OB_IS_GROUP_IN_MEMORY(L.ctx(), L.app.c_str(), "sales.apl"), id);  // entered, not loaded
  EXPECT_EQ(OB_GROUP_DATA_SRCH(L.ctx(), id), nullptr);
  // The refused load leaves the entry in place with its id, so the same id works as soon as the
  // mode allows the kind.
  EXPECT_EQ(v(L.ctx()->status), OB_ERR_KIND);
  OB_SET_MODE(L.ctx(), OB_MODE_NO_WINDOWS);
  ASSERT_NE(OB_GROUP_DATA_SRCH(L.ctx(), id), nullptr);
  EXPECT_EQ(v(L.c.entry(id).access), OB_ACCESS_KIND1);
  OB_SET_MODE(L.ctx(), OB_MODE_DEVELOP);
}

TEST(ObGroups, ANameThatCannotBeStoredGivesNoGroup) {
  Library L;
  // Longer than the 65535 bytes a constant pool can hold, so storing the name is bound to fail.
  std::string huge(70000, 'n');
  EXPECT_EQ(OB_CREATE_GROUP_STRUCTURE(L.ctx(), huge.c_str()), nullptr);
  ObGroup* g = OB_CREATE_GROUP_STRUCTURE(L.ctx(), "fine");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(v(g->major), 3);
  EXPECT_EQ(v(g->minor), 21);
  EXPECT_EQ(v(g->id), OB_NO_GROUP);
  int16_t id = L.declare(L.app, "win_one", OB_SYSCLS_WINDOW);
  EXPECT_EQ(OB_RENAME_GROUP(L.ctx(), id, huge.c_str()), 0);
  EXPECT_EQ(v(L.ctx()->status), OB_ERR_STORE);
  // The failed rename has not touched the old name: the new one has to be stored before anything
  // is replaced.
  EXPECT_STREQ(OB_GET_GROUP_NAME(L.ctx(), id), "win_one");
  // This record was never entered in the group table, so nothing else would free it.
  OB_DEL_GROUP_STRUCTURE(L.ctx(), g);
}

TEST(ObGroups, DamagedEntriesFreeWhatWasRead) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  std::string bytes = L.get_entry(L.app, "sales.apl");
  // The cuts fall after the version words, just before the flags word at byte 20, a little further
  // on, in the middle and one byte before the end. The last shows that the full reader needs the
  // final byte too.
  for (size_t cut : {size_t(4), size_t(20), size_t(30), bytes.size() / 2, bytes.size() - 1}) {
    L.put_entry(L.app, "cut.apl", bytes.substr(0, cut));
    uint16_t st = 0;
    EXPECT_EQ(ob_read_group_entry(L.ctx(), &st, L.app.c_str(), "cut.apl"), nullptr) << cut;
    EXPECT_EQ(st, OB_ERR_READ) << cut;
  }
}

// Reads bytes as the entry open for reading; the status and whether the
// blocks alive are as before once the group read (if any) is freed.
std::pair<uint16_t, bool> read_bytes(ObContext* ctx, const std::string& bytes, bool glbsym_only) {
  // Puts the bytes straight into the shared entry buffer, so thousands of damaged images can be
  // tried without writing a library for each.
  ObEntryBuffer* b = ob_entry_buffer();
  memset(b, 0, sizeof *b);
  // An empty image still gets one byte of storage, so the buffer has a pointer to real memory. The
  // length below stays 0, so that byte must not be read.
  std::string copy = bytes.empty() ? std::string(1, 0) : bytes;
  b->small = (uint8_t*)copy.data();
  b->length = (int32_t)bytes.size();
  int32_t before = ctx->storage->live_blocks;
  uint16_t st = 99;
  ObGroup* g = glbsym_only ? ob_group_glbsym_read(ctx, &st) : ob_group_read(ctx, &st, "x.kvl", "x.win");
  // Has to be taken before the buffer is cleared, because clearing sets both position and length
  // to 0 and the check would then always pass.
  bool in_bounds = b->position <= (uint32_t)b->length;
  // The buffer only borrows the memory of the local copy, so it must forget the pointer before
  // this function returns.
  memset(b, 0, sizeof *b);
  if (g) OB_DEL_GROUP_STRUCTURE(ctx, g);
  EXPECT_TRUE(in_bounds);
  EXPECT_EQ(g != nullptr, st == 0);
  // Compared after a group that was read has been freed, so it catches blocks lost by the reader
  // on failure as well as blocks the delete misses.
  return {st, ctx->storage->live_blocks == before};
}

TEST(ObGroups, EveryCutOrDamagedByteReadsCleanly) {
  Library L;
  int16_t id = L.declare(L.app, "win_main", OB_SYSCLS_WINDOW);
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  uint16_t status = 0;
  // A second class with a parent gives the image more to damage than the single class that declare
  // makes.
  OB_TYPE_DECLARE(L.ctx(), g, "btn_ok", 2, OB_TYPE_KIND_CLASS, OB_TYPE_REFERENCE(L.ctx(), g, "win_main"), OB_NO_CLASS,
                  &status);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  std::string bytes = L.get_entry(L.app, "win_main.win");
  // The undamaged image must read and free cleanly, or the results below would say nothing about
  // the damage.
  EXPECT_EQ(read_bytes(L.ctx(), bytes, false), std::make_pair(uint16_t(0), true));
  for (bool glb : {false, true}) {
    // The full reader needs every byte; the global-symbol reader stops after
    // the constant pool, so from some length on every cut reads.
    bool read_once = false;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      auto r = read_bytes(L.ctx(), bytes.substr(0, cut), glb);
      EXPECT_TRUE(r.second) << "cut " << cut;
      // For the full reader each cut must fail as a read error. For the symbol reader nothing is
      // asked until one length has worked; from then on each longer one has to work as well.
      if (!glb || read_once) { EXPECT_EQ(r.first, glb ? 0 : OB_ERR_READ) << "cut " << cut; }
      read_once = read_once || r.first == 0;
    }
    // Ties the two cases together: the full reader never succeeded on a cut image, and the symbol
    // reader did at some length, so its check above was not skipped throughout.
    EXPECT_EQ(read_once, glb);
    for (size_t at = 0; at < bytes.size(); ++at) {
      std::string d = bytes;
      // Flips all eight bits, so the byte is sure to change whatever it was.
      d[at] = (char)(d[at] ^ 0xFF);
      auto r = read_bytes(L.ctx(), d, glb);
      EXPECT_TRUE(r.second) << "byte " << at;
      // Status 0 is allowed, since a changed byte inside a name or a plain value still makes a
      // well-formed group. What counts is that the status is a known one and no block is lost.
      EXPECT_TRUE(r.first == 0 || r.first == OB_ERR_READ || r.first == OB_ERR_VERSION || r.first == OB_ERR_KIND)
          << "byte " << at << " status " << r.first;
    }
  }
}

TEST(ObGroups, AddressesStoredInTheComplexTableAreNotFollowed) {
  Library L;
  int16_t id = L.declare(L.app, "win_main", OB_SYSCLS_WINDOW);
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  // The same slot number is used after the reload, so this also needs the table to come back with
  // its slots in place.
  uint16_t slot = ob_add_complex(L.ctx(), g->complex);
  ASSERT_NE(slot, 0xFFFF);
  ObComplexEntry* e = &g->complex->entries[slot];
  // An instance kept over the save (not a run-time one), whose field block
  // address means nothing to the next run.
  e->flags = (uint16_t)(OB_COMPLEX_INUSE | (1u << OB_COMPLEX_KIND_SHIFT) | (OB_FORM_INSTANCE << OB_COMPLEX_FORM_SHIFT));
  e->body.inst.fields.flags = OT_KIND_FLAGS(OT_KIND_POINTER);
  // No block can lie at this address, so a reader that followed or freed it would be likely to
  // crash at once.
  e->body.inst.fields.data.ptr = (void*)0x10;
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  // Taken back before the group is dropped, because freeing the record in memory would otherwise
  // try to free the made-up address.
  e->body.inst.fields.data.ptr = nullptr;
  OB_RESTORE_GROUP(L.ctx(), id);
  ObGroup* back = OB_GROUP_DATA_SRCH(L.ctx(), id);
  ASSERT_NE(back, nullptr);
  ObComplexEntry* r = &back->complex->entries[slot];
  EXPECT_EQ(v(r->flags) & OB_COMPLEX_INUSE, OB_COMPLEX_INUSE);
  // The slot itself survives as in use, but its pointers come back as null, since an address from
  // the run that saved it has no meaning now.
  EXPECT_EQ(v(r->body.inst.fields.data.ptr), nullptr);
  EXPECT_EQ(v(r->body.inst.refs), nullptr);
  OB_RESTORE_GROUP(L.ctx(), id);  // frees it: nothing stale is freed
}

TEST(ObGroups, NoLibraryHoldingTheEntryGivesNullNeverAPartialRecord) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  OB_RESTORE_GROUP(L.ctx(), id);
  // Puts a partial record in the entry first, so the search below has something incomplete that it
  // could wrongly return.
  ASSERT_NE(ob_get_group_glbsym_by_id(L.ctx(), id), nullptr);
  // An entry without its library node is looked for over the library list.
  L.ctx()->group_table[id].lib = nullptr;
  ObGroup* found = OB_GROUP_DATA_SRCH(L.ctx(), id);
  ASSERT_NE(found, nullptr);
  // The search over the list also fills in the library again, so the next load can go straight to
  // it.
  EXPECT_STREQ(OB_GET_GROUP_LIB(L.ctx(), id), L.app.c_str());
  // No library holds the entry any more: nothing complete can be read, and
  // the partial record the entry holds is not handed out.
  OB_RESTORE_GROUP(L.ctx(), id);
  ASSERT_NE(ob_get_group_glbsym_by_id(L.ctx(), id), nullptr);
  OB_DELETE_GROUP(L.ctx(), id);
  // Takes the id off the library's own list before the entry's pointer is cleared. Afterwards the
  // node could not be reached from the entry and would go on listing the id.
  ob_remove_lib_group(L.ctx()->group_table[id].lib, id);
  L.ctx()->group_table[id].lib = nullptr;
  EXPECT_EQ(OB_GROUP_DATA_SRCH(L.ctx(), id), nullptr);
  EXPECT_TRUE(v(L.ctx()->status) == OB_ERR_NO_ENTRY || v(L.ctx()->status) == OB_ERR_OPEN);
  EXPECT_EQ(OB_GROUP_DATA_SRCH(L.ctx(), OB_NO_GROUP), nullptr);
  // Asking for no group gives null without being an error. Callers must read the status to tell
  // this from a group that could not be loaded.
  EXPECT_EQ(v(L.ctx()->status), OB_OK);
}

TEST(ObGroups, MissingEntryReadsAsStatusSix) {
  Library L;
  // A reference to something not stored gives no id, while the declare below enters the name and
  // answers one. Both leave the same status.
  EXPECT_EQ(OB_GROUP_REFERENCE(L.ctx(), L.app.c_str(), "nothing", OB_SYSCLS_WINDOW), OB_NO_GROUP);
  EXPECT_EQ(v(L.ctx()->status), OB_ERR_NO_ENTRY);
  int16_t id = OB_GROUP_DECLARE(L.ctx(), L.app.c_str(), "nothing", OB_SYSCLS_WINDOW);
  EXPECT_NE(id, OB_NO_GROUP);
  EXPECT_EQ(v(L.ctx()->status), OB_ERR_NO_ENTRY);
  EXPECT_EQ(OB_IS_GROUP_IN_MEMORY(L.ctx(), L.app.c_str(), "nothing.win"), id);
}

TEST(ObGroups, LocksFollowTheirStates) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  EXPECT_EQ(OB_LOCK_GROUP(L.ctx(), id, 0), 1);
  // Read locks are counted, so two locks need two unlocks before the group is free again.
  EXPECT_EQ(OB_LOCK_GROUP(L.ctx(), id, 0), 1);
  EXPECT_EQ(OB_LOCK_GROUP(L.ctx(), id, 1), 0);  // write on read-locked
  EXPECT_EQ(OB_IS_GROUP_LOCKED(L.ctx(), id), 1);
  EXPECT_EQ(OB_UNLOCK_GROUP(L.ctx(), id), 1);
  EXPECT_EQ(OB_IS_GROUP_LOCKED(L.ctx(), id), 1);  // one read lock left
  EXPECT_EQ(OB_UNLOCK_GROUP(L.ctx(), id), 1);
  EXPECT_EQ(OB_IS_GROUP_LOCKED(L.ctx(), id), 0);
  EXPECT_EQ(OB_UNLOCK_GROUP(L.ctx(), id), 0);  // unlocked: refused
  EXPECT_EQ(OB_LOCK_GROUP(L.ctx(), id, 1), 1);
  EXPECT_EQ(OB_IS_GROUP_WRITE_LOCKED(L.ctx(), id), 1);
  // A write lock shuts out readers, and unlike read locks it is gone after a single unlock.
  EXPECT_EQ(OB_LOCK_GROUP(L.ctx(), id, 0), 0);
  EXPECT_EQ(OB_UNLOCK_GROUP(L.ctx(), id), 1);
  EXPECT_EQ(OB_IS_GROUP_WRITE_LOCKED(L.ctx(), id), 0);
  // Set directly in the table, to check that the ordinary calls neither join nor release a lock of
  // this kind. For the same reason it is cleared by hand below.
  L.ctx()->group_table[id].lock = OB_LOCK_TYPEDEF;
  EXPECT_EQ(OB_LOCK_GROUP(L.ctx(), id, 0), 0);
  EXPECT_EQ(OB_UNLOCK_GROUP(L.ctx(), id), 0);
  L.ctx()->group_table[id].lock = OB_LOCK_NONE;
}

TEST(ObGroups, CopyMoveAndDeleteAnObjectsThreeEntries) {
  Library L;
  int16_t id = L.declare(L.app, "win_main", OB_SYSCLS_WINDOW);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  // A window without its ".bin" entry copies.
  EXPECT_EQ(OB_COPY_GROUP_WITH_NAME(L.ctx(), "win_main.win", L.app.c_str(), L.lib2.c_str()), 1);
  EXPECT_TRUE(L.has_entry(L.lib2, "win_main.win"));
  EXPECT_TRUE(L.has_entry(L.lib2, "win_main.srw"));
  EXPECT_FALSE(L.has_entry(L.lib2, "win_main.bin"));
  // Added only now, after the copy without it, so the move further down has three entries to
  // carry.
  L.put_entry(L.app, "win_main.bin", "extra");
  // Takes the bare name and the class, from which the endings follow, where copy and move take the
  // full entry name.
  EXPECT_EQ(OB_DELETE_GROUP_WITH_NAME(L.ctx(), L.lib2.c_str(), "win_main", OB_SYSCLS_WINDOW), 1);
  EXPECT_FALSE(L.has_entry(L.lib2, "win_main.win"));
  EXPECT_FALSE(L.has_entry(L.lib2, "win_main.srw"));
  EXPECT_EQ(OB_MOVE_GROUP_WITH_NAME(L.ctx(), "win_main.win", L.app.c_str(), L.lib2.c_str()), 1);
  EXPECT_FALSE(L.has_entry(L.app, "win_main.win"));
  EXPECT_FALSE(L.has_entry(L.app, "win_main.srw"));
  EXPECT_FALSE(L.has_entry(L.app, "win_main.bin"));
  // The contents are compared and not just the presence, since this entry is carried over as raw
  // bytes.
  EXPECT_EQ(L.get_entry(L.lib2, "win_main.bin"), "extra");
  // Nothing to copy: failure.
  EXPECT_EQ(OB_COPY_GROUP_WITH_NAME(L.ctx(), "win_main.win", L.app.c_str(), L.lib2.c_str()), 0);
  EXPECT_EQ(OB_DELETE_GROUP_WITH_NAME(L.ctx(), L.app.c_str(), "win_main", OB_SYSCLS_WINDOW), 0);
  // An application whose ".pra" copy has nothing to copy still copies.
  int16_t app = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), app, L.app.c_str(), 0), 1);
  EXPECT_EQ(OB_COPY_GROUP_WITH_NAME(L.ctx(), "sales.apl", L.app.c_str(), L.lib2.c_str()), 1);
}

TEST(ObGroups, FailedSaveLeavesBothEntriesAsTheyWere) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  // Both entries are kept as bytes, because a failed save must leave their contents alone and not
  // merely their names.
  std::string obj = L.get_entry(L.app, "sales.apl"), src = L.get_entry(L.app, "sales.sra");
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  uint16_t status = 9;
  // Changes the group, so the object entry written before the failure would differ from the stored
  // one if it were left in place.
  OB_TYPE_DECLARE(L.ctx(), g, "uobj_more", 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
  g->modified = 1;
  // A source entry whose name cannot be opened for writing fails the save
  // after the object entry was written: neither may change.
  ObGroupEntry& e = L.ctx()->group_table[id];
  // The name belongs to the table entry and is swapped only for the one call. The replacement
  // lives in a local string, so the original has to be back before that string goes.
  char* saved = e.name;
  std::string bad = std::string(300, 'x') + ".apl";
  e.name = (char*)bad.c_str();
  EXPECT_NE(ob_save_group_entries(L.ctx(), L.app.c_str(), id, 1, 0), 0);
  e.name = saved;
  // Still marked as modified, so the change is not lost: a later save will try again.
  EXPECT_EQ(v(g->modified), 1);
  EXPECT_EQ(L.get_entry(L.app, "sales.apl"), obj);
  EXPECT_EQ(L.get_entry(L.app, "sales.sra"), src);
}

TEST(ObGroups, SaveToAnotherLibraryMovesTheGroupToANewEntry) {
  Library L;
  int16_t id = L.declare(L.app, "sales", OB_SYSCLS_APPLICATION);
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.lib2.c_str(), 0), 1);
  // The old entry stays in the table but no longer holds the group. The record itself was moved,
  // which is why g is still valid and tells its new id.
  EXPECT_EQ(L.c.entry(id).group, nullptr);
  int16_t nid = g->id;
  EXPECT_NE(nid, id);
  EXPECT_STREQ(OB_GET_GROUP_LIB(L.ctx(), nid), L.lib2.c_str());
  EXPECT_TRUE(L.has_entry(L.lib2, "sales.apl"));
  // The object was only declared for the first library and never written there, so saving to the
  // second must not leave a trace in the first.
  EXPECT_FALSE(L.has_entry(L.app, "sales.apl"));
}

TEST(ObGroups, RenameMoveAndWorkingGroup) {
  Library L;
  int16_t id = L.declare(L.app, "win_one", OB_SYSCLS_WINDOW);
  int16_t other = L.declare(L.app, "win_two", OB_SYSCLS_WINDOW);
  // The new name belongs to another open window. The rename succeeds, and the entry of the window
  // that had the name is emptied, so its id no longer leads to anything.
  ASSERT_EQ(OB_RENAME_GROUP(L.ctx(), id, "win_two"), 1);
  EXPECT_STREQ(OB_GET_GROUP_NAME(L.ctx(), id), "win_two");
  EXPECT_STREQ(L.c.entry(id).name, "win_two.win");
  EXPECT_EQ(L.c.entry(other).name, nullptr);  // the other entry was dropped
  EXPECT_EQ(OB_RENAME_GROUP(L.ctx(), OB_NO_GROUP, "x"), 0);

  std::string upper = L.app;
  // The cast keeps characters above 127 from reaching toupper as negative values, for which its
  // behaviour is undefined.
  for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
  // The same path in capitals counts as the library the group is already in: the move succeeds and
  // the stored spelling stays as it was.
  EXPECT_EQ(OB_MOVE_GROUP(L.ctx(), id, upper.c_str()), 1);
  EXPECT_STREQ(OB_GET_GROUP_LIB(L.ctx(), id), L.app.c_str());
  EXPECT_EQ(OB_MOVE_GROUP(L.ctx(), id, L.lib2.c_str()), 1);
  EXPECT_STREQ(OB_GET_GROUP_LIB(L.ctx(), id), L.lib2.c_str());
  EXPECT_EQ(OB_MOVE_GROUP(L.ctx(), id, "/nowhere/x.kvl"), 0);

  // Needed because the lookup after parking reads the group from the library, so a stored copy has
  // to exist there.
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.lib2.c_str(), 0), 1);
  ObGroup* parked = ob_group_by_id(L.ctx(), id);
  // Sets the record aside and leaves the entry without one. The next lookup by id therefore reads
  // a second, separate record.
  OB_SAVE_WORKING_GROUP(L.ctx(), id);
  ObGroup* fresh = ob_group_by_id(L.ctx(), id);  // read from the library
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, parked);
  // Puts the parked record back in the entry in place of the one read meanwhile, so pointers to
  // that one must not be used afterwards.
  OB_RESTORE_WORKING_GROUP(L.ctx());
  EXPECT_EQ(ob_group_by_id(L.ctx(), id), parked);
  OB_SAVE_WORKING_GROUP(L.ctx(), id);
  // Throws the parked record away instead. The id still works, because the entry stays and the
  // group can be read from the library.
  OB_DELETE_WORKING_GROUP(L.ctx());
  EXPECT_NE(ob_group_by_id(L.ctx(), id), nullptr);
}

TEST(ObGroups, CopyGroupCopiesClassesAndTexts) {
  Library L;
  int16_t id = L.declare(L.app, "win_one", OB_SYSCLS_WINDOW);
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  uint16_t cls = OB_TYPE_REFERENCE(L.ctx(), g, "win_one");
  // 13 characters and the terminator. The block comes from the group's own pool because it is
  // handed over to the class and not copied, so the test does not free it.
  char* text = (char*)KVSTG_ALLOC(L.ctx()->storage, 14, g->pool);
  memcpy(text, "type win_one\n", 14);
  ob_set_class_source(L.ctx(), g, cls, text, 14);
  // A function with source text.
  ObClassEntry* e = nullptr;
  {
    // The lookup may change the group pointer it is given to the group where the class was found,
    // so a copy is passed and g stays as it is.
    ObGroup* at = g;
    e = OB_GET_CLASS_ENTRY(L.ctx(), &at, cls);
  }
  ASSERT_NE(e, nullptr);
  uint16_t st = 0, fi = 0;
  uint16_t sym = OB_ROUT_DECLARE(L.ctx(), g, e, "meth_total", nullptr, 0, 0, g->pool, &fi, &st);
  ASSERT_NE(sym, OB_NO_INDEX);
  ObRoutineEntry* r = OB_OPEN_ROUTINE(L.ctx(), e, sym);
  ASSERT_NE(r, nullptr);
  r->source = (char*)KVSTG_ALLOC(L.ctx()->storage, 10, g->pool);
  memcpy(r->source, "return 1\n", 10);
  r->source_length = 10;
  OB_CLOSE_ROUTINE(L.ctx());
  OB_COPY_GROUP(L.ctx(), L.app.c_str(), "win_copy", id);
  // The copy returns nothing, so the new group is found by its entry name, the given name with the
  // ending of its class.
  int16_t nid = OB_IS_GROUP_IN_MEMORY(L.ctx(), L.app.c_str(), "win_copy.win");
  ASSERT_NE(nid, OB_NO_GROUP);
  ObGroup* ng = ob_group_by_id(L.ctx(), nid);
  // Only the group got the new name; the class inside is still called "win_one".
  uint16_t ncls = OB_TYPE_REFERENCE(L.ctx(), ng, "win_one");
  ASSERT_NE(ncls, OB_NO_CLASS);
  uint16_t len = 0;
  char* copied = ob_get_class_source(L.ctx(), ng, ncls, &len);
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied, "type win_one\n");
  // Equal text at another address: each group owns its own block, so freeing one leaves the other
  // whole.
  EXPECT_NE(copied, text);
  ObGroup* at = ng;
  ObClassEntry* ne = OB_GET_CLASS_ENTRY(L.ctx(), &at, ncls);
  ASSERT_NE(ne, nullptr);
  uint16_t nsym = ob_looksym_reference(L.ctx(), &ne->routines, "meth_total");
  ASSERT_NE(nsym, OB_NO_INDEX);
  ObRoutineEntry* nr = OB_OPEN_ROUTINE(L.ctx(), ne, nsym);
  ASSERT_NE(nr, nullptr);
  // Closing only ends the routine's turn as the current one. The entry stays in the class, so its
  // source can still be read.
  OB_CLOSE_ROUTINE(L.ctx());
  ASSERT_NE(nr->source, nullptr);
  EXPECT_STREQ(nr->source, "return 1\n");
  EXPECT_NE(nr->source, r->source);
}

TEST(ObGroups, SourceEntryHoldsTheTextsInOrder) {
  Library L;
  int16_t id = L.declare(L.app, "win_one", OB_SYSCLS_WINDOW);
  ObGroup* g = ob_group_by_id(L.ctx(), id);
  uint16_t status = 0;
  uint16_t init = OB_TYPE_DECLARE(L.ctx(), g, "_initsrc", 2, OB_TYPE_KIND_INITSRC, OB_NO_CLASS, OB_NO_CLASS, &status);
  uint16_t glob = OB_TYPE_DECLARE(L.ctx(), g, "_globsrc", 2, OB_TYPE_KIND_SRC, OB_NO_CLASS, OB_NO_CLASS, &status);
  uint16_t cls = OB_TYPE_REFERENCE(L.ctx(), g, "win_one");
  auto set = [&](uint16_t c, const char* t) {
    // The length includes the terminator, so an empty text has length 1 and can be told from a
    // class without text, whose length is 0.
    uint16_t n = (uint16_t)(strlen(t) + 1);
    char* s = (char*)KVSTG_ALLOC(L.ctx()->storage, n, g->pool);
    memcpy(s, t, n);
    ob_set_class_source(L.ctx(), g, c, s, n);
  };
  uint16_t init2 = OB_TYPE_DECLARE(L.ctx(), g, "_initsrc2", 2, OB_TYPE_KIND_INITSRC, OB_NO_CLASS, OB_NO_CLASS, &status);
  uint16_t glob2 = OB_TYPE_DECLARE(L.ctx(), g, "_sharsrc", 2, OB_TYPE_KIND_SRC, OB_NO_CLASS, OB_NO_CLASS, &status);
  set(cls, "type win_one from window");
  set(glob, "global integer gi");
  set(init, "forward");
  set(init2, "not written: only the first forward class is");
  set(glob2, "");  // a text of length 1 is written as an empty line
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), id, L.app.c_str(), 0), 1);
  // The order follows the kind of class and not the order in which the texts were set: forward
  // text, the two source classes, then the window's class. Each text gets a line end, so the empty
  // one leaves just that.
  EXPECT_EQ(L.get_entry(L.app, "win_one.srw"), "forward\r\nglobal integer gi\r\n\r\ntype win_one from window\r\n");
  uint16_t* kinds = nullptr;
  uint16_t count = 0;
  L.ctx()->group_table[id].source_loaded = 1;
  char** texts = OB_GET_SOURCE_FROM_GROUP(L.ctx(), g, &kinds, &count, L.ctx()->temp_pool);
  // Five texts were set and four come back, since the second forward class is left out here too,
  // as in the entry.
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(texts[0], "forward");
  EXPECT_STREQ(texts[2], "");
  EXPECT_STREQ(texts[3], "type win_one from window");
  EXPECT_EQ(kinds[0], 0);
  EXPECT_EQ(kinds[1], 1);
  EXPECT_EQ(kinds[2], 1);
  EXPECT_EQ(kinds[3], 3);
  // Each text is a block of its own and has to be freed before the array that holds the pointers.
  // The array of kinds is a third allocation.
  for (uint16_t i = 0; i < count; ++i) KVSTG_FREE(L.ctx()->storage, texts[i]);
  KVSTG_FREE(L.ctx()->storage, texts);
  KVSTG_FREE(L.ctx()->storage, kinds);
  // A group whose classes hold no text writes an empty source entry.
  int16_t empty = L.declare(L.app, "win_empty", OB_SYSCLS_WINDOW);
  ASSERT_EQ(OB_GROUP_SAVE(L.ctx(), empty, L.app.c_str(), 0), 1);
  // Needed besides the comparison below, because get_entry gives an empty string for a missing
  // entry as well.
  EXPECT_TRUE(L.has_entry(L.app, "win_empty.srw"));
  EXPECT_EQ(L.get_entry(L.app, "win_empty.srw"), "");
}

TEST(ObGroups, CompileWithoutTheCompilerFails) {
  Library L;
  // The named entry is not in the library either, so the two checks show only that these calls
  // report failure as 0 and return normally.
  EXPECT_EQ(OB_COMPILE_LIB_ENTRY(L.ctx(), L.app.c_str(), "win_none.win"), 0);
  EXPECT_EQ(OB_COMPILE_LIB_TYPEDEFS(L.ctx(), L.app.c_str(), "win_none.win"), 0);
}

}  // namespace
