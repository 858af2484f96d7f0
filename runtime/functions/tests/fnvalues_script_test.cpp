// End to end: an application assembled with kvasm whose open event calls
// built-ins on values through the built-in call opcodes and stores their
// results in the application's fields and shared variables; the run gives
// them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include "fn_call.h"
#include "kvtest.h"
#include "ob/obglobal.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/typedefs.h"
#include "engine/rtevent.h"

namespace {

// Each block: the field or variable, the arguments, the call (built-in
// index and argument count) and pop_n_times (the arguments go and the
// call's result takes their place), the assignment.
const char* kApplication = R"(object application sales
  shared position long = 0
  shared length long = 0
  script open
        push_this                         ; appname = String(Date(2024, 2, 29), "yyyy-mm-dd")
        push_const_ref member appname
        dot_lv
        push_const_int 2024
        push_const_int 2
        push_const_int 29
        sysfunccall 158 3
        pop_n_times 3
        push_const_string "yyyy-mm-dd"
        sysfunccall 165 2
        pop_n_times 2
        assign_string
        push_this                         ; toolbarframetitle = Mid("abcdef", 2, 3)
        push_const_ref member toolbarframetitle
        dot_lv
        push_const_string "abcdef"
        push_const_long long 2
        push_const_long long 3
        sysfunccall 150 3
        pop_n_times 3
        assign_string
        push_this                         ; toolbarsheettitle = String(Round(Dec("12.345"), 2))
        push_const_ref member toolbarsheettitle
        dot_lv
        push_const_string "12.345"
        sysfunccall_dec 160 1
        pop_n_times 1
        push_const_int 2
        sysfunccall_dec 136 2
        pop_n_times 2
        sysfunccall 165 1
        pop_n_times 1
        assign_string
        push_this                         ; dwmessagetitle = ProfileString("sales.ini", "main", "greeting", "none")
        push_const_ref member dwmessagetitle
        dot_lv
        push_const_string "sales.ini"
        push_const_string "main"
        push_const_string "greeting"
        push_const_string "none"
        sysfunccall 200 4
        pop_n_times 4
        assign_string
        push_this                         ; toolbarusercontrol = Upper(Trim("  hi  "))
        push_const_ref member toolbarusercontrol
        dot_lv
        push_const_string "  hi  "
        sysfunccall 156 1
        pop_n_times 1
        sysfunccall 157 1
        pop_n_times 1
        assign_string
        push_this                         ; microhelpdefault = Replace("abcdef", 3, 100, Fill("xy", 3))
        push_const_ref member microhelpdefault
        dot_lv
        push_const_string "abcdef"
        push_const_long long 3
        push_const_long long 100
        push_const_string "xy"
        push_const_long long 3
        sysfunccall 144 2
        pop_n_times 2
        sysfunccall 152 4
        pop_n_times 4
        assign_string
        push_this                         ; displayfonts = DayName(RelativeDate(Date(2024, 1, 8), -1))
        push_const_ref member displayfonts
        dot_lv
        push_const_int 2024
        push_const_int 1
        push_const_int 8
        sysfunccall 158 3
        pop_n_times 3
        push_const_int -1
        sysfunccall 172 2
        pop_n_times 2
        sysfunccall 168 1
        pop_n_times 1
        assign_string
        push_this                         ; displayname = String(Sqrt(Double("6.25")))
        push_const_ref member displayname
        dot_lv
        push_const_string "6.25"
        sysfunccall_double 161 1
        pop_n_times 1
        sysfunccall_double 139 1
        pop_n_times 1
        sysfunccall 165 1
        pop_n_times 1
        assign_string
        push_shared_var_lv 0              ; position = Pos("abcabc", "bc", 3)
        push_const_string "abcabc"
        push_const_string "bc"
        push_const_long long 3
        sysfunccall 151 3
        pop_n_times 3
        assign_long
        push_shared_var_lv 1              ; length = Len(Space(12))
        push_const_long long 12
        sysfunccall 155 1
        pop_n_times 1
        sysfunccall 146 1
        pop_n_times 1
        assign_long
        push_const_int 1
        return 1 0
  end script
end
)";

using kvtest::kvasm;

// A run of the assembled application "sales": its group, and an object of
// its class whose open event the test runs.
struct SalesRun {
  // Members are initialised in the order they are declared, so storage has to stand before ctx,
  // whose initialiser takes it.
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = nullptr;
  ObGroup* g = nullptr;
  // Slot -1 marks that no object was made. The destructor and the tests both check for it, because
  // the constructor can return before creating one.
  ObInstId inst = OB_INST_ID(OB_NO_GROUP, -1);
  // The library list and the type definitions are set up on ctx before the engine is started, and
  // the built-ins are attached to the engine before the application's group is loaded. The checks
  // here are EXPECT because googletest's ASSERT macros return from the function and cannot be used
  // in a constructor. A caller therefore has to test g and inst itself before using them.
  explicit SalesRun(std::string lib) {
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ctx, paths, 1);
    EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
    ctx->mode = OB_MODE_RUN_EXE;
    engine = RT_INIT(ctx, storage);
    ctx->engine = engine;
    FN_INIT(engine, storage, fn_library_instance());
    int16_t id = OB_GROUP_REFERENCE(ctx, lib.c_str(), "sales", 0x404E);
    g = id == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, id);
    if (!g) return;
    // The class number is in the upper 16 bits of the reference; the shift brings it down before
    // it is combined with the group id into a class handle.
    uint16_t cls = static_cast<uint16_t>(OB_CLASS_REFERENCE(ctx, id, "sales") >> 16);
    inst = OB_CREATE_OBINST(ctx, OB_CLASS_HANDLE(g->id, cls));
  }
  // Undoes the constructor in reverse: the object goes first, while the engine and its group still
  // exist, and the storage that the others were given goes last. It also runs after the early
  // return, hence the slot check.
  ~SalesRun() {
    if (OB_INST_SLOT(inst) != -1) OB_DESTROY_OBINST(ctx, inst);
    FN_UNINIT(engine);
    RT_TERMINATE(engine);
    OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  // Shared variables are numbered from 0 in the order the script declares them, the same numbers
  // that push_shared_var_lv takes. The reference points into the group's own symbol table, so a
  // write through it changes what the script sees.
  OtValue& shared(uint16_t n) { return ob_var_entry(&g->symbols, n)->value; }
};

TEST(FnValuesScript, AnOpenEventComputesWithBuiltins) {
  kvtest::TempDir dir;
  fntest::WinDir windows;
  { std::ofstream(windows.path / "sales.ini") << "[main]\ngreeting=hello there\n"; }
  std::string lib = dir.file("sales.kvl");
  ASSERT_EQ(kvasm(dir, lib, kApplication), 0);

  SalesRun run(lib);
  // Checked before the instance is used, since a group that did not load leaves run.inst at its
  // initial value.
  ASSERT_TRUE(run.g);
  ObContext* ctx = run.ctx;
  ObInstId inst = run.inst;
  ASSERT_NE(OB_INST_SLOT(inst), -1);
  EXPECT_EQ(RT_EVT_HANDLER(run.engine, inst, 4), 0);  // ran to its end

  // Fetches a field as text. A missing or null value becomes "(null)" and a null string pointer
  // "(none)", so a result that was not stored shows up as a readable mismatch instead of a crash.
  auto text = [&](uint16_t field) {
    OtValue* v = OB_GET_FIELD_DATA(ctx, OB_INST_GROUP(inst), OB_INST_SLOT(inst), field);
    if (!v || (v->flags & OT_FLAG_NULL)) return std::string("(null)");
    auto* p = reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(ctx, v)));
    return std::string(p ? p : "(none)");
  };
  // The fields are addressed by number, and the numbers have gaps because the script assigns just
  // some of the application's fields. 29 February exists in 2024, a leap year, so the date is a
  // valid one.
  EXPECT_EQ(text(0), "2024-02-29");
  // Positions count from 1: three characters from position 2 of "abcdef" are "bcd".
  EXPECT_EQ(text(3), "bcd");
  // The value stays a decimal from Dec through Round, so 12.345 is an exact tie and rounds up to
  // 12.35. As a binary double it would be only near the tie.
  EXPECT_EQ(text(4), "12.35");
  // The text comes from the file; the default "none" would mean that the file, section or key was
  // not found.
  EXPECT_EQ(text(5), "hello there");
  EXPECT_EQ(text(6), "HI");
  // Fill("xy", 3) gives "xyx", cut in the middle of the pattern. Replace is asked to drop 100
  // characters from position 3, which stops at the end of the string: "ab" is kept and "xyx"
  // follows.
  EXPECT_EQ(text(7), "abxyx");
  // 8 January 2024 is a Monday, so one day earlier is a Sunday.
  EXPECT_EQ(text(8), "Sunday");
  EXPECT_EQ(text(10), "2.5");
  // The search starts at position 3, so the match at 2 is passed over and the one at 5 is found.
  EXPECT_EQ(run.shared(0).data.i32, 5);
  EXPECT_EQ(run.shared(1).data.i32, 12);
}

// BlobEdit's blob is a by-reference position: a blob variable given there is
// written into; the result of Blob("abcd") given there is a temporary, and
// the call answers as on any blob.  The test makes shared variable 0 a blob
// before the event runs.
TEST(FnValuesScript, BlobEditWritesIntoAVariableAndTakesATemporary) {
  // The indexes are looked up by name and spliced into the script text, so this script follows the
  // built-in table if its entries move. The first script carries its indexes as literal numbers.
  std::string blob_edit = std::to_string(FN_SYSFUNCSRCH("BlobEdit")), blob = std::to_string(FN_SYSFUNCSRCH("Blob"));
  std::string application = R"(object application sales
  shared data long = 0
  shared edited long = 0
  shared temporary long = 0
  script open
        push_shared_var_lv 1              ; edited = BlobEdit(data, 2, "XY")
        push_shared_var_lv 0
        push_const_long long 2
        push_const_string "XY"
        sysfunccall )" + blob_edit + R"( 3
        pop_n_times 3
        assign_long
        push_shared_var_lv 2              ; temporary = BlobEdit(Blob("abcd"), 3, "Z")
        push_const_string "abcd"
        sysfunccall )" + blob + R"( 1
        pop_n_times 1
        push_const_long long 3
        push_const_string "Z"
        sysfunccall )" + blob_edit + R"( 3
        pop_n_times 3
        assign_long
        push_const_int 1
        return 1 0
  end script
end
)";
  kvtest::TempDir dir;
  std::string lib = dir.file("sales.kvl");
  ASSERT_EQ(kvasm(dir, lib, application.c_str()), 0);
  SalesRun run(lib);
  ASSERT_TRUE(run.g);
  ASSERT_NE(OB_INST_SLOT(run.inst), -1);
  OtValue& data = run.shared(0);
  // The block has 4 bytes for the count and 5 for the data, and comes from the storage context
  // that the engine was started with.
  auto* bytes = static_cast<FnBlob*>(KVSTG_ALLOC(run.storage, 4 + 5, 0));
  bytes->count = 5;
  std::memcpy(bytes->bytes, "abcde", 5);
  // The script declares the variable as a long, so the flags, the type and the pointer have to
  // change together before the event runs; otherwise the value would be read as the wrong kind.
  data.flags = OT_FLAGS_POINTER;
  data.type = OT_TYPE_BLOB;
  data.data.ptr = bytes;
  EXPECT_EQ(RT_EVT_HANDLER(run.engine, run.inst, 4), 0);  // ran to its end

  // Type and kind are asserted before the cast, and the pointer is read again from the variable
  // rather than taken from bytes, so the check sees what the variable holds after the call.
  ASSERT_EQ(run.shared(0).type, OT_TYPE_BLOB);
  ASSERT_EQ(OT_VALUE_KIND(&run.shared(0)), OT_KIND_POINTER);
  auto* after = static_cast<const FnBlob*>(run.shared(0).data.ptr);
  ASSERT_NE(after, nullptr);
  // A text is written with its terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after->bytes), after->count), std::string("aXY\0e", 5));
  // "XY" and its terminator fill positions 2, 3 and 4 of "abcde", leaving 'a' and 'e' as they
  // were; the next position is 5.
  EXPECT_EQ(run.shared(1).data.i32, 5);  // the position after the bytes written
  // "Z" and its terminator take positions 3 and 4, so the answer is again 5. The temporary itself
  // is not kept, which leaves this number as the evidence of the write.
  EXPECT_EQ(run.shared(2).data.i32, 5);
}

}  // namespace
