// SQL descriptor areas: type codes both ways, DESCRIBE, indicators of NULL,
// truncation and long values, the bounds of the area (count, entry number,
// rows wider or narrower than the area), constant stores.
#include "engine/statements/sqlda.h"

#include <string>
#include <vector>

#include "engine/statements/tests/client_area.h"
#include "engine/query/tests/plan_fixture.h"

namespace {

using namespace plantest;
using sqltest::ClientArea;

// Stores values, counts and descriptions into SQL descriptor areas and checks what lands in the
// client's memory. A test typically builds a ClientArea with a fixed number of entries, binds
// buffers and indicators to them, calls the sqlda functions and reads the buffers back together
// with the pending status. A pending status stays until err_set(0), so a step that provokes one
// clears it before a later step looks at the status. Entries count from 0, so entry n is the first
// one outside an area of n entries.
class SqldaTest : public PlanTest {
 protected:
  Value* text(StatementContext* c, const std::string& s) { return expr_string_constant(c, s.c_str()); }
  Value* null_value(StatementContext* c) { return expr_null(c); }
};

// The low bit of a client type code marks an entry that may be NULL, so 496 and 497 both give
// engine type 2. The way back gives the even code.
TEST(SqldaCodes, ClientAndEngineTypesMapBothWays) {
  struct {
    uint16_t client, engine;
  } rows[] = {{384, 6}, {388, 14}, {390, 17}, {392, 13}, {448, 9},  {452, 8},  {456, 10}, {460, 7},  {480, 5},
              {482, 4}, {484, 3},  {490, 16}, {492, 15}, {496, 2},  {500, 1},  {524, 11}, {528, 12}, {600, 18}};
  for (auto& r : rows) {
    EXPECT_EQ(sqlda_engine_type(r.client), r.engine) << r.client;
    EXPECT_EQ(sqlda_engine_type((uint16_t)(r.client | 1)), r.engine) << r.client;
    EXPECT_EQ(sqlda_client_type(r.engine), r.client) << r.engine;
  }
  // Codes without a row in the table have fixed answers: an unknown client code reads as a
  // smallint, an untyped NULL is given to the client as 500, and a record id has no client code,
  // which 0 reports.
  EXPECT_EQ(sqlda_engine_type(700), TYPE_SMALLINT);
  EXPECT_EQ(sqlda_client_type(TYPE_NULL), 500);
  EXPECT_EQ(sqlda_client_type(TYPE_RECORD_ID), 0);
  EXPECT_EQ(sqlda_host_conversion_type(600), TYPE_STRING);
  EXPECT_EQ(sqlda_host_conversion_type(452), TYPE_FIXCHAR);
}

TEST_F(SqldaTest, DescribeFillsTypeLengthNameAndIndicator) {
  ClientArea a(3);
  int16_t ind = 5;
  a.bind(0, 0, 0, nullptr, &ind);
  ASSERT_EQ(sqlda_describe_var(a.address(), 0, TYPE_DECIMAL, 1, 15, 2, "amount", 6, 0), 1);
  // A decimal packs its scale and precision into the one length field: 2 * 256 + 15 = 527.
  EXPECT_EQ(a.var(0).sqllen, 527);
  // 484 is the decimal code; the nullable argument of 1 adds the low bit. The next entry passes 0
  // and keeps the even 456.
  EXPECT_EQ(a.var(0).sqltype, 485);
  EXPECT_EQ(a.var(0).name_length, 6);
  EXPECT_STREQ(a.var(0).sqlname, "amount");
  EXPECT_EQ(ind, 0);
  // A negative length becomes 32767; a long name is cut to 29 characters.
  std::string longname(40, 'n');
  ASSERT_EQ(sqlda_describe_var(a.address(), 1, TYPE_LONG_VARCHAR, 0, -1, 0, longname.c_str(), 40, 0), 1);
  EXPECT_EQ(a.var(1).sqllen, 32767);
  EXPECT_EQ(a.var(1).sqltype, 456);
  EXPECT_EQ(std::string(a.var(1).sqlname), std::string(29, 'n'));
  // Entry 3 of 3 allocated: 07002, nothing written past the area.
  EXPECT_EQ(sqlda_describe_var(a.address(), 3, TYPE_INT, 0, 4, 0, "x", 1, 0), 0);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_BAD_DESCRIPTOR);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -182);
  EXPECT_TRUE(a.tail_untouched(3));
  err_set(0);
}

TEST_F(SqldaTest, CountsAndEntriesStayInsideTheArea) {
  ClientArea a(2);
  uint16_t sqln = 0;
  EXPECT_EQ(sqlda_set_count(a.address(), 2), 1);
  EXPECT_EQ(sqlda_get_count(a.address(), &sqln), 2);
  EXPECT_EQ(sqln, 2);
  // Only two entries are allocated, so a count of 3 is refused and the earlier count of 2 stays in
  // force.
  EXPECT_EQ(sqlda_set_count(a.address(), 3), 0);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_BAD_DESCRIPTOR);
  EXPECT_EQ(sqlda_get_count(a.address(), nullptr), 2);
  err_set(0);
  int32_t data = 7;
  int16_t ind = -1;
  a.bind(0, 497, 4, &data, &ind);
  // Both entries point at the same ind, so each later change of it is seen through both. Entry 1
  // has no data pointer, which leaves its indicator as the one thing that can make it count as
  // supplied.
  a.bind(1, 460, 0, nullptr, &ind);
  uint16_t length = 0;
  int32_t indicator = 0;
  EXPECT_EQ(sqlda_get_var(a.address(), 0, &length, &indicator), reinterpret_cast<uint8_t*>(&data));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(indicator, -1);
  uint16_t type = 0;
  int16_t nullable = 0, has_ind = 0;
  EXPECT_EQ(sqlda_var_info(a.address(), 0, &type, &nullable, &has_ind), 1);
  EXPECT_EQ(type, TYPE_INT);
  EXPECT_EQ(nullable, 1);
  EXPECT_EQ(has_ind, 1);
  // Supplied: a data pointer, or a negative indicator without data.
  EXPECT_EQ(sqlda_var_supplied(a.address(), 0), 1);
  EXPECT_EQ(sqlda_var_supplied(a.address(), 1), 1);
  ind = 0;
  EXPECT_EQ(sqlda_var_supplied(a.address(), 1), 0);
  // The indicator has 16 bits. Plain narrowing would turn 100000 into -31072, which a client reads
  // as NULL, so the store stops at the largest positive value.
  sqlda_set_indicator(a.address(), 0, 100000);
  EXPECT_EQ(ind, 32767);
  EXPECT_EQ(sqlda_get_var(a.address(), 2, nullptr, nullptr), nullptr);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_BAD_DESCRIPTOR);
  err_set(0);
  sqlda_set_indicator(a.address(), 5, 1);
  EXPECT_TRUE(a.tail_untouched(2));
  err_set(0);
}

TEST_F(SqldaTest, IndicatorsOfNullTruncationAndLongValues) {
  StatementContext* c = context();
  ClientArea a(4);
  char buf[16];
  int16_t ind = 99;
  // NULL into a nullable string with an indicator: -1, no status.
  a.bind(0, 461, sizeof buf, buf, &ind);
  EXPECT_EQ(sqlda_store_value(c, null_value(c), a.address(), 0), 1);
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(sqlda_store_value(c, nullptr, a.address(), 0), 1);  // no value at all
  EXPECT_EQ(ind, -1);
  // Without an indicator: 22002.
  a.bind(1, 460, sizeof buf, buf, nullptr);
  sqlda_store_value(c, null_value(c), a.address(), 1);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_NO_INDICATOR);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -181);
  err_set(0);
  // 40 characters into a 10-byte fixchar: 10 bytes, indicator 40, 01004.
  char field[12] = "##########!";
  a.bind(2, 453, 10, field, &ind);
  EXPECT_EQ(sqlda_store_value(c, text(c, std::string(30, 'x') + "0123456789"), a.address(), 2), 1);
  EXPECT_EQ(std::string(field, 11), "xxxxxxxxxx!");
  EXPECT_EQ(ind, 40);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_TRUNCATED);
  EXPECT_EQ(sqlcode_from_status(err_pending()), 101);
  err_set(0);
  // A value that fits: indicator 0; a number converted into a text entry.
  EXPECT_EQ(sqlda_store_value(c, text(c, "abc"), a.address(), 2), 1);
  EXPECT_EQ(ind, 0);
  // A fixchar entry gets no terminator; the rest of its 10 bytes is filled with blanks.
  EXPECT_EQ(std::string(field, 10), "abc       ");
  a.bind(3, 461, sizeof buf, buf, &ind);
  EXPECT_EQ(sqlda_store_value(c, num(c, 1234), a.address(), 3), 1);
  EXPECT_STREQ(buf, "1234");
  EXPECT_EQ(ind, 0);
  // 100000 bytes into a 100-byte entry: indicator 32767.
  std::vector<char> big(101, 0);
  a.bind(3, 461, 100, big.data(), &ind);
  std::string huge(100000, 'q');
  EXPECT_EQ(sqlda_store_value(c, text(c, huge), a.address(), 3), 1);
  EXPECT_EQ(ind, 32767);
  // The 100 bytes include the terminator, which leaves room for 99 characters. The vector has one
  // zero byte more, so building the string stops even if the store wrote no terminator.
  EXPECT_EQ(std::string(big.data()), std::string(99, 'q'));
  EXPECT_EQ(err_pending(), SQLDA_STATUS_TRUNCATED);
  err_set(0);
  // A null data pointer: skipped, the indicator kept.
  ind = 42;
  a.bind(3, 461, 10, nullptr, &ind);
  EXPECT_EQ(sqlda_store_value(c, text(c, "abc"), a.address(), 3), 1);
  EXPECT_EQ(ind, 42);
  EXPECT_TRUE(a.tail_untouched(4));
}

TEST_F(SqldaTest, RowsNeedAnAreaAsWideAsTheSelectList) {
  TableDef* t = table("t", {{"a"}, {"b"}, {"c"}});
  fill(t, {{1, 2, 3}});
  StatementContext* c = context();
  TableCursor* x = cursor(c, t);
  select(c, {col(x, "a"), col(x, "b"), col(x, "c")});
  pexec_open(c);
  ASSERT_EQ(fetch(c, false, 1), 0);
  int32_t v[4] = {0, 0, 0, 0};
  int16_t ind[4] = {9, 9, 9, 9};
  // Three items into sqld 2: 07002.
  ClientArea two(2);
  for (uint16_t i = 0; i < 2; i++) two.bind(i, 497, 4, &v[i], &ind[i]);
  // The last two arguments are the first entry and the end, one past the last entry to fill.
  EXPECT_EQ(sqlda_store_row(c, two.address(), 0, 2), 0);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_BAD_DESCRIPTOR);
  err_set(0);
  // Into four entries: the fourth becomes NULL.
  ClientArea four(4);
  for (uint16_t i = 0; i < 4; i++) four.bind(i, 497, 4, &v[i], &ind[i]);
  EXPECT_EQ(sqlda_store_row(c, four.address(), 0, 4), 1);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(ind[3], -1);
  EXPECT_EQ(err_pending(), 0u);
  // An end past the allocated entries is refused before anything is stored.
  v[0] = 0;
  EXPECT_EQ(sqlda_store_row(c, two.address(), 0, 3), 0);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_BAD_DESCRIPTOR);
  EXPECT_EQ(v[0], 0);
  EXPECT_TRUE(two.tail_untouched(2));
  err_set(0);
  // The conversion node of an entry is kept between rows: text entries.
  char s[3][8];
  ClientArea texts(3);
  for (uint16_t i = 0; i < 3; i++) texts.bind(i, 460, 8, s[i], nullptr);
  EXPECT_EQ(sqlda_store_row(c, texts.address(), 0, 3), 1);
  EXPECT_STREQ(s[2], "3");
  // The same row is stored twice without a fetch between. The first item must hold the same node
  // after both stores; a new node for each row would make memory grow with the number of rows.
  Value* node = c->main_block->select_list->cached;
  EXPECT_NE(node, nullptr);
  EXPECT_EQ(sqlda_store_row(c, texts.address(), 0, 3), 1);
  EXPECT_EQ(c->main_block->select_list->cached, node);
  pexec_close(c);
}

TEST_F(SqldaTest, ConstantStoresConvertIntoTheEntry) {
  StatementContext* c = context();
  ClientArea a(3);
  int16_t small = 0;
  char text_buf[12];
  int32_t whole = 0;
  int16_t ind = 9;
  a.bind(0, 500, 2, &small, nullptr);
  a.bind(1, 461, sizeof text_buf, text_buf, &ind);
  a.bind(2, 496, 4, &whole, nullptr);
  EXPECT_EQ(sqlda_store_smallint(c, a.address(), 0, -12), 1);
  EXPECT_EQ(small, -12);
  EXPECT_EQ(sqlda_store_int(c, a.address(), 1, 65536), 1);
  EXPECT_STREQ(text_buf, "65536");
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(sqlda_store_string(c, a.address(), 1, "a long option value"), 1);
  EXPECT_STREQ(text_buf, "a long opti");
  // The text has 19 characters and needs 20 bytes with its terminator, while the entry has 12. So
  // 11 characters and the terminator are stored and the indicator reports 20. The length for a
  // string entry includes the terminator; the fixchar store of 40 characters reported plain 40.
  EXPECT_EQ(ind, 20);
  err_set(0);
  // The conversion follows the type of the entry, not the type of the constant: a string sent to
  // an integer entry arrives as a number.
  EXPECT_EQ(sqlda_store_string(c, a.address(), 2, "77"), 1);
  EXPECT_EQ(whole, 77);
  EXPECT_EQ(sqlda_store_int(c, a.address(), 3, 1), 0);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_BAD_DESCRIPTOR);
  EXPECT_TRUE(a.tail_untouched(3));
  err_set(0);
}

}  // namespace
