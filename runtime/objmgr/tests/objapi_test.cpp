// The object-manager context: creation, modes, runs, the allocation services.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kvtest.h"
#include "ob/oballoc.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/obliblst.h"
#include "rt/rtengine.h"

namespace {

// Returns the field by value. The expectation macros take their operands by const reference, so
// they get a copy instead of binding to the context's own field.
template <typename T>
T val(T x) {
  return x;
}

// Owns one storage context and one object-manager context for a test. The storage is opened by its
// member initializer, so it exists before the constructor body passes it to OB_MGR_INIT.
struct Manager {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = nullptr;
  int32_t live_before = 0;
  explicit Manager(ShTraceContext* trace = nullptr) {
    live_before = storage->live_blocks;
    ctx = OB_MGR_INIT(trace, storage);
  }
  // The manager goes first because its sub-pools lie in this storage. A test that hangs its own
  // stack objects on the context must detach them before this runs.
  ~Manager() {
    if (ctx) OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  ObLibNode* first_node() { return (ObLibNode*)SHLIST_GET_FIRST(ctx->liblist); }
};

TEST(ObContext, NewContextStartsInDevelopmentWithOnlyTheSystemTypes) {
  Manager m;
  ObContext* ctx = m.ctx;
  EXPECT_EQ(OB_GET_MODE(ctx), OB_MODE_DEVELOP);
  EXPECT_EQ(val(ctx->current_inst_group), -1);
  EXPECT_EQ(val(ctx->current_inst_slot), -1);
  EXPECT_EQ(val(ctx->group_step), 10);
  EXPECT_EQ(val(ctx->group_count), 0);
  EXPECT_EQ(val(ctx->runtime), 0);
  EXPECT_EQ(val(ctx->status), 0);
  EXPECT_TRUE(ctx->symkey != nullptr);
  EXPECT_TRUE(ctx->release_groups != nullptr);
  EXPECT_EQ(SHLIST_GET_COUNT(ctx->release_groups), 0);
  // Four distinct sub-pools, none of them the default pool.
  StgPoolId pools[] = {ctx->temp_pool, ctx->perm_pool, ctx->client_pool, ctx->result_pool};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(pools[i], m.storage->default_pool);
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(pools[i], pools[j]);
  }
  EXPECT_TRUE(ctx->evalstack.base == nullptr && ctx->evalstack.top == nullptr);
  EXPECT_EQ(val(ctx->evalstack.capacity), 0);
  // The library list holds kvtypes only, and kvtypes is never reported.
  ASSERT_TRUE(ctx->liblist != nullptr);
  ASSERT_EQ(SHLIST_GET_COUNT(ctx->liblist), 1);
  EXPECT_EQ(val(m.first_node()->kind), OB_LIB_SYSTEM);
  EXPECT_STREQ(m.first_node()->path, OB_TYPES_LIBRARY);
  // The odd start value shows that the call itself writes the count, here 0. The caller still
  // releases the block, even for an empty list.
  uint16_t count = 99;
  char** paths = OB_GET_LIBLIST(ctx, &count);
  EXPECT_EQ(count, 0);
  OB_FREE_MEMORY(ctx, paths);
  EXPECT_EQ(OB_GET_CLASS_ENTRY_SIZE(), 134);
}

TEST(ObContext, TerminateGivesBackEveryBlock) {
  StgContext* storage = KVSTG_BEGIN(0);
  int32_t before = storage->live_blocks;
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  // Neither this string nor the error list is freed here, so the live count returns to its start
  // only if OB_MGR_TERMINATE releases both.
  OBSTRDUP(ctx, "kept in a sub-pool", ctx->perm_pool);
  ShList* errors = SHLIST_NEW(storage, ctx->perm_pool);
  SHLIST_INSERT(errors, OBSTRDUP(ctx, "Unresolved external class 'x'", ctx->perm_pool));
  ctx->link_errors = errors;
  OB_MGR_TERMINATE(ctx);
  EXPECT_EQ(storage->live_blocks, before);
  KVSTG_END(storage);
}

// Whether the cached object-name lists survive a mode change.
TEST(ObContext, ModeChangesDropTheNameCachesOnlyAcrossModesThreeAndFour) {
  // In these rows the cache goes when the mode really changes and the change leaves 3 or 4 or
  // enters 3. So 5 to 3 drops it, while 2 to 4 merely enters 4 and keeps it.
  struct Case {
    uint16_t from, to;
    bool dropped;
  } cases[] = {{3, 3, false}, {4, 4, false}, {4, 2, true}, {5, 3, true}, {3, 5, true},
               {0, 5, false}, {2, 4, false}, {4, 3, true}, {6, 8, false}};
  for (const Case& c : cases) {
    Manager m;
    m.ctx->mode = c.from;
    ObLibNode* node = m.first_node();
    ASSERT_TRUE(node != nullptr);
    node->name_cache = SHLIST_NEW(m.storage, m.ctx->temp_pool);
    EXPECT_EQ(OB_SET_MODE(m.ctx, c.to), c.from);
    EXPECT_EQ(OB_GET_MODE(m.ctx), c.to);
    EXPECT_EQ(node->name_cache == nullptr, c.dropped) << c.from << " -> " << c.to;
  }
}

TEST(ObContext, RunsMoveBetweenDevelopmentAndRunningModes) {
  // Starting a run moves only DEVELOP, to RUN_DEV. Stopping leaves RUN_EXE and DEBUG where they
  // are and takes the other rows to DEVELOP: NO_WINDOWS stays NO_WINDOWS during the run and ends
  // as DEVELOP.
  struct Case {
    uint16_t mode;
    uint16_t after_start, after_stop;
  } cases[] = {{OB_MODE_DEVELOP, OB_MODE_RUN_DEV, OB_MODE_DEVELOP},
               {OB_MODE_RUN_EXE, OB_MODE_RUN_EXE, OB_MODE_RUN_EXE},
               {OB_MODE_DEBUG, OB_MODE_DEBUG, OB_MODE_DEBUG},
               {OB_MODE_NO_WINDOWS, OB_MODE_NO_WINDOWS, OB_MODE_DEVELOP},
               {OB_MODE_APPL_REPORT, OB_MODE_APPL_REPORT, OB_MODE_DEVELOP}};
  for (const Case& c : cases) {
    Manager m;
    m.ctx->mode = c.mode;
    EXPECT_EQ(OB_SET_RUNTIME(m.ctx, 1), 1);
    EXPECT_EQ(OB_GET_MODE(m.ctx), c.after_start) << "start in mode " << c.mode;
    EXPECT_EQ(val(m.ctx->runtime), 1);
    EXPECT_EQ(OB_SET_RUNTIME(m.ctx, 0), 0);
    EXPECT_EQ(OB_GET_MODE(m.ctx), c.after_stop) << "stop in mode " << c.mode;
  }
}

TEST(ObContext, TheEndOfARunDropsTheCachesExceptWhileDebugging) {
  for (uint16_t mode : {OB_MODE_RUN_EXE, OB_MODE_DEBUG}) {
    Manager m;
    m.ctx->mode = mode;
    OB_SET_RUNTIME(m.ctx, 1);
    ObLibNode* node = m.first_node();
    // The cache is made after the start, so only the stop can remove it. RUN_EXE is still RUN_EXE
    // after the stop, which means the end of a run drops the cache even without a change of mode.
    node->name_cache = SHLIST_NEW(m.storage, m.ctx->temp_pool);
    OB_SET_RUNTIME(m.ctx, 0);
    EXPECT_EQ(node->name_cache == nullptr, mode != OB_MODE_DEBUG) << mode;
  }
}

TEST(ObContext, EngineLinkRestartAndRunBegin) {
  Manager m;
  RtEngineContext engine;
  memset(&engine, 0, sizeof engine);
  engine.halted = 1;
  OB_MGR_RESTART(m.ctx);  // no engine linked: nothing happens
  OB_SET_RUNTIME_THIS(m.ctx, &engine);
  EXPECT_EQ(val(m.ctx->engine), &engine);
  OB_MGR_RESTART(m.ctx);
  EXPECT_EQ(val(engine.halted), 0);

  OtStackEntry entries[4];
  m.ctx->evalstack.base = entries;
  // The top is placed three entries above the base, and ob_run_begin has to empty the stack by
  // moving it back to the base.
  m.ctx->evalstack.top = entries + 3;
  ob_run_begin(m.ctx);
  EXPECT_EQ(val(m.ctx->evalstack.top), entries);
  // The entries are a local array that is gone before the manager's destructor runs, so the
  // context must not keep pointers into it.
  m.ctx->evalstack.base = m.ctx->evalstack.top = nullptr;
}

TEST(ObContext, FreeingNothingIsHarmless) {
  Manager m;
  int32_t live = m.storage->live_blocks;
  OB_FREE_MEMORY(m.ctx, nullptr);
  OB_FREE_LINK_ERROR_LIST(m.ctx);
  EXPECT_EQ(OB_GET_LINK_ERROR_LIST(m.ctx), nullptr);
  EXPECT_EQ(m.storage->live_blocks, live);

  // The list and both strings raise the live count; OB_FREE_LINK_ERROR_LIST must bring it back
  // down and clear the context's pointer. The getter hands out the list itself, not a copy, so its
  // result is dead after the free.
  ShList* errors = SHLIST_NEW(m.storage, m.ctx->perm_pool);
  SHLIST_INSERT(errors, OBSTRDUP(m.ctx, "one", m.ctx->perm_pool));
  SHLIST_INSERT(errors, OBSTRDUP(m.ctx, "two", m.ctx->perm_pool));
  m.ctx->link_errors = errors;
  EXPECT_EQ(OB_GET_LINK_ERROR_LIST(m.ctx), errors);
  OB_FREE_LINK_ERROR_LIST(m.ctx);
  EXPECT_EQ(val(m.ctx->link_errors), nullptr);
  EXPECT_EQ(m.storage->live_blocks, live);
}

TEST(ObAlloc, StringCopiesAndReallocationStayInTheirPool) {
  Manager m;
  char* copy = OBSTRDUP(m.ctx, "win_main.win", m.ctx->perm_pool);
  EXPECT_STREQ(copy, "win_main.win");
  // The length leaves out the terminating zero: win_main.win has 12 characters.
  EXPECT_EQ(KVSTG_ALLOCSTRINGLEN(copy), 12);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(m.storage, copy), m.ctx->perm_pool);
  EXPECT_EQ(OBSTRDUP(m.ctx, nullptr, m.ctx->perm_pool), nullptr);

  // A null block makes ob_realloc a plain allocation. Growing from 10 to 5000 bytes may move the
  // block, so the returned pointer replaces the old one. The ten bytes carry no terminator and are
  // therefore compared with memcmp.
  uint8_t* block = (uint8_t*)ob_realloc(m.ctx, nullptr, 10, m.ctx->temp_pool);
  memcpy(block, "0123456789", 10);
  block = (uint8_t*)ob_realloc(m.ctx, block, 5000, m.ctx->temp_pool);
  EXPECT_EQ(memcmp(block, "0123456789", 10), 0);
  EXPECT_GE(KVSTG_SIZE(m.storage, block), 5000u);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(m.storage, block), m.ctx->temp_pool);
  KVSTG_FREE(m.storage, block);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(m.storage, copy), m.ctx->perm_pool);
}

// A file that cannot be opened gives an empty string, which the search for the first marker then
// reports. Binary mode keeps line ends as they were written.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ObAlloc, TheTraceAnnouncesTheSubpoolsInOrderAndCountsResultBlocks) {
  kvtest::TempDir dir;
  // The trace needs a storage of its own because the manager's storage ends inside the inner
  // block, before the trace is terminated.
  StgContext* trace_storage = KVSTG_BEGIN(0);
  ShTraceContext* trace = SH_DBG_INIT(trace_storage);
  std::string out = dir.file("ob.dbg");
  ASSERT_EQ(SH_DBG_OUTFILE(trace, out.c_str()), 1);
  SH_DBG_SET(trace, 3);
  SH_DBG_SET(trace, 6);
  SH_DBG_ON(trace);
  {
    // The inner block ends the manager before SH_DBG_TERM, so the release of its sub-pools still
    // reaches the trace and gives the Free Subpool line.
    Manager m(trace);
    void* block = KVSTG_ALLOC(m.storage, 24, m.ctx->result_pool);
    // The debug calls stand beside the real allocation and release. For the result pool they also
    // lead to a block count, which the trace shows as 1 and then 0.
    OBALLOCDEBUG(m.ctx, block, 24, m.ctx->result_pool);
    OBFREEDEBUG(m.ctx, block);
    KVSTG_FREE(m.storage, block);
  }
  SH_DBG_TERM(trace);
  KVSTG_END(trace_storage);
  std::string text = read_file(out);
  size_t temp = text.find("Objmgr temp subpool:");
  size_t perm = text.find("Objmgr perm subpool:");
  size_t client = text.find("Objmgr client subpool:");
  size_t result = text.find("Objmgr result subpool:");
  ASSERT_NE(temp, std::string::npos) << text;
  EXPECT_LT(temp, perm);
  EXPECT_LT(perm, client);
  EXPECT_LT(client, result);
  EXPECT_NE(text.find("GetSubPool  : SP = "), std::string::npos);
  EXPECT_NE(text.find("Allocation  : SP = "), std::string::npos);
  EXPECT_NE(text.find("Len =     24"), std::string::npos);
  EXPECT_NE(text.find("Lvalue subpool count = 1"), std::string::npos);
  EXPECT_NE(text.find("Lvalue subpool count = 0"), std::string::npos);
  EXPECT_NE(text.find("Free Subpool: SP = "), std::string::npos);
}

TEST(ObContext, ReferenceCountOfAnInstanceSlot) {
  Manager m;
  ObContext* ctx = m.ctx;
  // One group with a complex table of three slots: an instance with two
  // recorded references, a free slot, and an array slot.
  ObComplexEntry slots[3];
  memset(slots, 0, sizeof slots);
  slots[0].flags = OB_COMPLEX_INUSE | (OB_FORM_INSTANCE << OB_COMPLEX_FORM_SHIFT);
  ShList* refs = SHLIST_NEW(m.storage, ctx->temp_pool);
  static ObInstanceRef r1, r2;
  SHLIST_INSERT(refs, &r1);
  SHLIST_INSERT(refs, &r2);
  slots[0].body.inst.refs = refs;
  slots[2].flags = OB_COMPLEX_INUSE | (OB_FORM_ARRAY << OB_COMPLEX_FORM_SHIFT);
  ObComplexTable table;
  memset(&table, 0, sizeof table);
  table.capacity = 3;
  table.entries = slots;
  ObGroup group;
  memset(&group, 0, sizeof group);
  group.complex = &table;
  ObGroupEntry entry;
  memset(&entry, 0, sizeof entry);
  entry.group = &group;
  entry.access = OB_ACCESS_FULL;
  ctx->group_table = &entry;
  ctx->group_count = 1;

  // The high bit selects the complex table and the low 15 bits are the index: 0x8000 is entry 0,
  // and 0x8003 is index 3, outside a capacity of 3. Only a slot that is in use and has the
  // instance form yields a count.
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(ctx, 0, (int16_t)0x8000), 2);
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(ctx, 0, (int16_t)0x8001), 0);  // not in use
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(ctx, 0, (int16_t)0x8002), 0);  // an array
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(ctx, 0, (int16_t)0x8003), 0);  // past the table
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(ctx, 0, 0), 0);                // no routine open
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(ctx, 1, (int16_t)0x8000), 0);  // no such group
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(ctx, -1, (int16_t)0x8000), 0);
  EXPECT_EQ(ob_group_by_id(ctx, 0), &group);
  entry.access = OB_ACCESS_HEADER;  // header only: read again through the loader,
  // and with no library to read it from, no partial record is handed out
  EXPECT_EQ(ob_group_by_id(ctx, 0), nullptr);
  EXPECT_EQ(ctx->status, OB_ERR_NO_ENTRY);
  // The group, its entry and the slots are locals, so they are detached before OB_MGR_TERMINATE
  // could treat them as its own.
  ctx->group_table = nullptr;
  ctx->group_count = 0;
}

TEST(ObContext, TerminateDropsTheSystemTypeGroupWithItsPool) {
  StgContext* storage = KVSTG_BEGIN(0);
  int32_t before = storage->live_blocks;
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  // The system type group as the typedef loader enters it: a record in a
  // sub-pool of its own, entry 0 of a new group table.
  StgPoolId pool = ob_new_subpool(ctx);
  ObGroup* types = (ObGroup*)KVSTG_ALLOC(storage, sizeof(ObGroup), pool);
  memset(types, 0, sizeof *types);
  types->pool = pool;
  // The id starts at -1 so that the 0 read below proves that entering the node assigned it.
  types->id = -1;
  KVSTG_ALLOC(storage, 300, pool);  // something the group owns
  // The call writes the new count through the pointer and returns the table, which must be stored
  // back. One step of 10 from an empty table gives a count of 10, although just one group was
  // entered.
  ctx->group_table = ob_add_typedef_group_node(ctx, ctx->group_step, &ctx->group_count, ctx->liblist, types);
  ASSERT_TRUE(ctx->group_table != nullptr);
  EXPECT_EQ(val(ctx->group_count), 10);
  EXPECT_EQ(val(ctx->typedef_group), types);
  EXPECT_EQ(val(types->id), 0);
  EXPECT_EQ(ob_group_by_id(ctx, 0), types);
  EXPECT_EQ(OB_IS_GROUP_LOCKED(ctx, 0), 0);  // the system type group is never locked
  // The live count can match only if the group's whole sub-pool is dropped, since nothing points
  // to the 300-byte block.
  OB_MGR_TERMINATE(ctx);
  EXPECT_EQ(storage->live_blocks, before);
  KVSTG_END(storage);
}

}  // namespace
