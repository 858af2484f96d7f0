// The conditional and system functions.
#include "engine/values/fnsystem.h"
#include "engine/query/pred.h"

#include "engine/values/fnstring.h"
#include "fntest.h"

namespace {

// Checks the conditional functions, number(), the selectivity estimates, the statement-text
// functions and the engine state lookup, by binding calls over hand-made values and reading the
// results as text. The estimate and statement-text tests swap a global routine for a stub that
// reports what it was given, then put the engine's routine back at the end so that later tests
// find it. The number and estimate tests build their query blocks by hand on the stack, with no
// real table or plan behind them.
class SystemFunctions : public fnt::FunctionTest {};

TEST_F(SystemFunctions, ConditionalsTakeTheFirstFittingArgument) {
  EXPECT_EQ(show(eval(sig_coalesce, {null_of(TYPE_INT), null_of(TYPE_INT), i32(3)})), "3");
  EXPECT_EQ(show(eval(sig_coalesce, {null_of(TYPE_INT), null_of(TYPE_INT)})), "NULL");
  EXPECT_EQ(show(eval(sig_coalesce, {txt("a"), txt("b")})), "a");
  // With two arguments ifnull has nothing to give for a first argument that is not null, so the
  // result is NULL. A third argument fills that place.
  EXPECT_EQ(show(eval(sig_ifnull, {i32(1), i32(2)})), "NULL");
  EXPECT_EQ(show(eval(sig_ifnull, {null_of(TYPE_INT), i32(2)})), "2");
  EXPECT_EQ(show(eval(sig_ifnull, {i32(1), i32(2), i32(3)})), "3");
  EXPECT_EQ(show(eval(sig_ifnull, {txt("x"), txt("y"), null_of(TYPE_VARCHAR)})), "NULL");
  EXPECT_EQ(show(eval(sig_argn, {i16(2), i32(10), i32(20), i32(30)})), "20");
  EXPECT_EQ(show(eval(sig_argn, {i16(0), i32(10)})), "NULL");
  EXPECT_EQ(show(eval(sig_argn, {i16(4), i32(10), i32(20), i32(30)})), "NULL");
  EXPECT_EQ(show(eval(sig_argn, {null_of(TYPE_SMALLINT), i32(10)})), "NULL");
  // argn returns the argument it picked even when that is null; it does not move on to the next.
  // Numbering starts at 1, and an index outside the list gives NULL.
  EXPECT_EQ(show(eval(sig_argn, {i16(1), null_of(TYPE_INT), i32(2)})), "NULL");
}

TEST_F(SystemFunctions, ConditionalsEvaluateOnlyWhatTheyNeed) {
  // The arguments after the chosen one are never evaluated.
  static int calls;
  calls = 0;
  Value* costly = leaf(TYPE_INT);
  // leaf() made this a finished leaf. Clearing the node flags and the valid bit makes val_eval run
  // the routine below, which counts its calls. The counter is static because a lambda used as a
  // plain function pointer cannot capture.
  costly->node = 0;
  costly->state = VAL_NULL;
  costly->eval = [](Value* v) {
    calls++;
    v->d.i32 = 9;
  };
  EXPECT_EQ(show(eval(sig_coalesce, {i32(1), costly})), "1");
  EXPECT_EQ(show(eval(sig_ifnull, {i32(1), costly})), "NULL");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(show(eval(sig_argn, {i16(2), i32(1), costly})), "9");
  EXPECT_EQ(calls, 1);
}

TEST_F(SystemFunctions, ResultTypesFollowTheArguments) {
  Value* a = leaf(TYPE_VARCHAR, 5);
  fstr_set(a, "a");
  Value* b = leaf(TYPE_VARCHAR, 50);
  fstr_set(b, "b");
  Value* c = call(sig_coalesce, {a, b});
  // The result must have room for whichever argument is chosen at run time, so the widest size
  // wins although "a" comes first.
  EXPECT_EQ(c->size, 50);
  EXPECT_TRUE(c->node & NODE_LEAF);
  Value* i = call(sig_ifnull, {i32(1), a, b});
  // The first argument is just tested for null, so its integer type has no part in the result
  // type.
  EXPECT_EQ(i->type->code, TYPE_VARCHAR);
  EXPECT_EQ(i->size, 50);
  Value* d = call(sig_coalesce, {dec("1", 10 | (2 << 8)), dec("1", 12 | (1 << 8))});
  EXPECT_EQ(d->size >> 8, 2);
  // The low byte is the precision and the high byte the scale. The arguments have 10 - 2 = 8 and
  // 12 - 1 = 11 digits before the point; the larger 11 plus the larger scale 2 gives 13.
  EXPECT_EQ(d->size & 0xFF, 13);
}

TEST_F(SystemFunctions, NumberIsOneNodePerBlock) {
  StatementContext context = {};
  QueryBlock block = {};
  context.current_block = &block;
  Value* first = call(sig_number, {}, &context);
  Value* second = val_alloc(nullptr, 0);
  second->eval = fsys_number;
  // Binding a second number() in the same block hands back the first node, so both share one
  // value.
  EXPECT_EQ(sig_number[0].bind(&context, second, TYPE_INT), first);
  // call() marks every node constant before binding. The bind routine must take the mark away, as
  // the number changes with each row.
  EXPECT_FALSE(first->node & NODE_CONSTANT);
  first->owner = &block;
  // A reverse block (0x08) counts from the other end of its scan: the number
  // is negated, so that it still counts the cursor's rows from the start.
  struct Case {
    // A negative position counts from the far end, where -1 is past the last row, so the number is
    // position + 1: -3 gives -2, and 2 once a reverse block negates it.
    int32_t position;
    uint8_t flags;
    int32_t want;
  } cases[] = {{3, 0, 3}, {-1, 0, 0}, {-3, 0, -2}, {-3, 0x08, 2}, {-2, 0x08, 1}};
  for (const Case& k : cases) {
    block.position = k.position;
    block.flags = k.flags;
    // Drops the value computed for the previous case, which would otherwise still count as valid.
    val_invalidate(first);
    EXPECT_EQ(val_eval(first)->d.i32, k.want);
  }
  block.row_anchor = nullptr;
}

TEST_F(SystemFunctions, EstimatesNeedASoleColumnAndAKnownOperator) {
  // Less is 4, equal 2 and greater 1, so "<=" is 4 + 2 = 6 and "~=" is 4 + 1 = 5. An unknown
  // operator gives 0.
  EXPECT_EQ(fsys_operator_bits("<="), 6);
  EXPECT_EQ(fsys_operator_bits("~="), 5);
  EXPECT_EQ(fsys_operator_bits("=>"), 0);
  static uint16_t given_bits, source_bit;
  fsys_estimator = [](Value*, Value*, uint16_t bits, uint16_t* source) -> uint32_t {
    given_bits = bits;
    *source = source_bit;
    // The estimator answers in 256ths of a percent, so this reads as 25.
    return 256 * 25;
  };
  // A column value of the only table of its block.
  QueryBlock block = {};
  TableCursor cursor = {};
  cursor.block = &block;
  block.cursors = &cursor;
  ColumnRef ref = {nullptr, nullptr, &cursor};
  Value* column = keep(val_alloc(nullptr, 1));
  val_set_type(column, TYPE_INT, 0, 0);
  // The one slot was allocated to make room for the ColumnRef pointer copied in behind the Value.
  // With a count of 0 it is not taken for an argument.
  column->slot_count = 0;
  ColumnRef* p = &ref;
  memcpy(reinterpret_cast<uint8_t*>(column) + sizeof(Value), &p, sizeof p);
  column->state = VAL_VALID | VAL_COLUMN;
  column->d.i32 = 4;
  source_bit = FSYS_SOURCE_INDEX;
  EXPECT_EQ(show(eval(sig_estimate, {column, i32(4), txt(">=")})), "25");
  EXPECT_EQ(given_bits, 3);
  EXPECT_EQ(show(eval(sig_estimate, {column})), "25");
  // With the operator left out, equality (2) is assumed.
  EXPECT_EQ(given_bits, 2);
  EXPECT_EQ(show(eval(sig_indexestimate, {column, i32(4)})), "25");
  // Each of these two functions answers for its own source and gives NULL when the estimate came
  // from another.
  EXPECT_EQ(show(eval(sig_experienceestimate, {column, i32(4)})), "NULL");
  EXPECT_EQ(show(eval(sig_estimatesource, {column, i32(4)})), "Index");
  EXPECT_EQ(show(eval(sig_estimatesource, {column, i32(4), txt("=>")})), "NULL");
  source_bit = FSYS_SOURCE_VALUE;
  EXPECT_EQ(show(eval(sig_estimatesource, {column, i32(4)})), "Value");
  EXPECT_EQ(show(eval(sig_experienceestimate, {column, i32(4)})), "25");
  source_bit = FSYS_SOURCE_GUESS;
  EXPECT_EQ(show(eval(sig_estimatesource, {column, i32(4)})), "NULL");
  // A guess has no source name, yet the plain estimate still returns it.
  EXPECT_EQ(show(eval(sig_estimate, {column, i32(4)})), "25");
  // Not a column, or a block of two tables.
  EXPECT_EQ(show(eval(sig_estimate, {i32(4), i32(4)})), "NULL");
  TableCursor other = {};
  cursor.next_cursor = &other;
  EXPECT_EQ(show(eval(sig_estimate, {column, i32(4)})), "NULL");
  fsys_estimator = nullptr;
  // Back to one table, so the missing estimator alone accounts for the NULL.
  cursor.next_cursor = nullptr;
  EXPECT_EQ(show(eval(sig_estimate, {column, i32(4)})), "NULL");
  fsys_estimator = pred_estimate_for_functions;
}

TEST_F(SystemFunctions, StatementTextsComeFromTheStatementLayer) {
  // The statement layer's routine answers plan() and explanation(); without
  // a routine every statement-text function is NULL.
  FsysTextRoutine installed = fsys_text_routine;
  EXPECT_NE(installed, nullptr);
  EXPECT_EQ(show(eval(sig_traceback, {})), "NULL");
  fsys_text_routine = nullptr;
  EXPECT_EQ(show(eval(sig_plan, {txt("select 1", TYPE_LONG_VARCHAR)})), "NULL");
  fsys_text_routine = [](uint16_t kind, Value* text, Value* node) -> int16_t {
    // Puts the kind number in front of the text, so each check below shows which kind its function
    // asked for. traceback() has no argument and passes a null text.
    std::string s = std::to_string(kind) + ":" + (text ? val_text(text) : "");
    fstr_set_bytes(node, s.data(), (uint32_t)s.size());
    return 1;
  };
  EXPECT_EQ(show(eval(sig_plan, {txt("select 1", TYPE_LONG_VARCHAR)})), "1:select 1");
  EXPECT_EQ(show(eval(sig_explanation, {txt("x", TYPE_LONG_VARCHAR)})), "2:x");
  EXPECT_EQ(show(eval(sig_orlenzsql, {txt("x", TYPE_LONG_VARCHAR)})), "3:x");
  EXPECT_EQ(show(eval(sig_transactsql, {txt("x", TYPE_LONG_VARCHAR)})), "4:x");
  Value* dialect = eval(sig_sqldialect, {txt("x", TYPE_LONG_VARCHAR)});
  EXPECT_EQ(show(dialect), "5:x");
  EXPECT_EQ(dialect->size, 14);
  EXPECT_EQ(show(eval(sig_traceback, {})), "6:");
  // A null argument gives NULL even with the stub installed, whose answer would begin with "1:".
  EXPECT_EQ(show(eval(sig_plan, {null_of(TYPE_LONG_VARCHAR)})), "NULL");
  fsys_text_routine = installed;
}

TEST_F(SystemFunctions, EngineStateByCollatedName) {
  EXPECT_EQ(show(eval(sig_osql_state, {txt("VERSION")})), "4.0");
  EXPECT_EQ(show(eval(sig_osql_state, {txt("version"), txt("1")})), "4.0");
  // A null second argument makes the result NULL, even for a name that is known.
  EXPECT_EQ(show(eval(sig_osql_state, {txt("version"), null_of(TYPE_VARCHAR)})), "NULL");
  db_current->connection_count = 3;
  EXPECT_EQ(show(eval(sig_osql_state, {txt("Connections")})), "3");
  EXPECT_EQ(show(eval(sig_osql_state, {txt("nothing")})), "NULL");
  EXPECT_EQ(show(eval(sig_osql_state, {null_of(TYPE_VARCHAR)})), "NULL");
  EXPECT_EQ(call(sig_osql_state, {txt("version")})->size, 128);
}

}  // namespace
