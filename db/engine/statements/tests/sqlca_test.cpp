// The reply step: SQLCODE, SQLSTATE, arguments and counters in the client's
// SQLCA at their offsets; the status table; every status of the engine is a
// valid SQLSTATE; the status routines that keep the first error.
#include "engine/catalog/sqlca.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/base/conn.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/sql/tests/sql_fixture.h"

namespace {

class SqlcaTest : public sqltest::EngineTest {
 protected:
  uint8_t bytes[sizeof(Sqlca)];
  Sqlca* fill(Connection* c) {
    memset(bytes, 0xEE, sizeof bytes);
    sqlca_fill_reply(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes)), c);
    return reinterpret_cast<Sqlca*>(bytes);
  }
  std::string hexdump() const {
    std::string out;
    char cell[8];
    for (size_t i = 0; i < sizeof bytes; ++i) {
      snprintf(cell, sizeof cell, "%s%02X", i % 16 ? " " : (i ? "\n" : ""), bytes[i]);
      out += cell;
    }
    return out;
  }
  uint32_t word(size_t offset) const {
    uint32_t v;
    memcpy(&v, bytes + offset, 4);
    return v;
  }
  uint32_t count(size_t n) const { return word(SQLCA_OFF_SQLERRD + 4 * n); }
};

TEST_F(SqlcaTest, ASyntaxErrorReachesTheClientWithItsPositionAndToken) {
  Connection* c = conn_construct(1, nullptr);
  conn_set_current(c);
  err_set(0);
  // The offending token begins at character 17 (counted from 1).
  //                        1234567890123456789
  auto p = sqltest::parse("select a from t,from");
  EXPECT_FALSE(p.ok());
  c->io_count = 3;
  c->count2 = 0x1234;
  Sqlca* ca = fill(c);
  SCOPED_TRACE(hexdump());
  EXPECT_EQ(ca->sqlcode, -131);
  EXPECT_EQ(std::string(ca->sqlstate, 5), "42W04");
  EXPECT_EQ(ca->nul, 0);
  EXPECT_EQ(count(SQLCA_ERRD_ROWS), 17u);
  EXPECT_EQ(count(SQLCA_ERRD_IO), 3u);
  EXPECT_EQ(count(SQLCA_ERRD_ESTIMATE), 0x1234u);
  EXPECT_EQ(ca->sqlerrml, 5);
  EXPECT_EQ(std::string(ca->sqlerrmc, 5), std::string("from\0", 5));
  // The bytes at their offsets: sqlcode, sqlerrml, sqlerrmc, sqlstate.
  EXPECT_EQ(word(SQLCA_OFF_SQLCODE), 0xFFFFFF7Du);
  EXPECT_EQ(bytes[SQLCA_OFF_SQLERRML], 5);
  EXPECT_EQ(bytes[SQLCA_OFF_SQLERRML + 1], 0);
  EXPECT_EQ(memcmp(bytes + SQLCA_OFF_SQLERRMC, "from", 5), 0);
  EXPECT_EQ(memcmp(bytes + SQLCA_OFF_SQLSTATE, "42W04", 6), 0);
  // The client's bytes are untouched: the identifier and size, sqlerrp with
  // sqlerrd[0], sqlwarn with sqlext.
  struct Range {
    size_t from, to;
  } client[] = {{SQLCA_OFF_SQLCAID, SQLCA_OFF_SQLCODE},
                {SQLCA_OFF_SQLERRP, SQLCA_OFF_SQLERRD + 4 * SQLCA_ERRD_IO},
                {SQLCA_OFF_SQLWARN, SQLCA_OFF_SQLSTATE}};
  for (const Range& r : client)
    for (size_t off = r.from; off < r.to; ++off) EXPECT_EQ(bytes[off], 0xEE) << off;
  // A client connection's argument buffer is given back.
  EXPECT_EQ(c->message_args, nullptr);
  EXPECT_EQ(c->message_args_length, 0);
  conn_set_current(nullptr);
  conn_destroy(c);
}

TEST_F(SqlcaTest, ArgumentsSqlcodesAndStatesOfCommonReplies) {
  std::string eighty(80, 'x');
  for (int i = 0; i < 80; ++i) eighty[i] = static_cast<char>('A' + i % 26);
  struct Case {
    const char* sqlstate;
    const char* text;
    int32_t sqlcode;
    uint16_t length;
  } cases[] = {
      {"00000", nullptr, 0, 1},      // success: the one empty argument of the clear
      {"02000", nullptr, 100, 1},    // fetch past the last row
      {"HY000", "x", -300, 2},       // not in the table
      {"42W18", eighty.c_str(), -210, 70},
      {"40W07", nullptr, -308, 1},
      {"57014", nullptr, -299, 1},
      {"28000", nullptr, -103, 1},
  };
  for (const Case& k : cases) {
    Status s = status_from_sqlstate(k.sqlstate);
    err_set(0);
    if (k.text) err_set_text(s, k.text);
    else err_set_status_only(s);
    Sqlca* ca = fill(conn_system);
    EXPECT_EQ(ca->sqlcode, k.sqlcode) << k.sqlstate;
    EXPECT_EQ(std::string(ca->sqlstate, 5), k.sqlstate);
    EXPECT_EQ(ca->sqlerrml, k.length) << k.sqlstate;
    if (k.length == 70) {
      EXPECT_EQ(std::string(ca->sqlerrmc, 70), eighty.substr(0, 70));  // no NUL at the end
    }
    // The system connection keeps its fixed buffer.
    EXPECT_NE(conn_system->message_args, nullptr);
  }
  err_set(0);
  // No SQLCA: nothing is written.
  sqlca_fill_reply(0, conn_system);
  EXPECT_EQ(client_memory(0, 4), nullptr);
  EXPECT_EQ(client_memory(0xFFFFFFF0u, 0x20), nullptr);
}

TEST_F(SqlcaTest, TheTableKeepsItsOrderAndEveryRowIsAValidState) {
  EXPECT_EQ(sqlca_status_count, 191);  // the protocol's 184 and the engine's own 7
  EXPECT_EQ(sqlcode_from_status(status_from_sqlstate("01004")), 101);
  EXPECT_EQ(sqlcode_from_status(status_from_sqlstate("WL003")), -603);
  for (uint16_t i = 0; i < sqlca_status_count; ++i) {
    const StatusCode& r = sqlca_status_table[i];
    Status s = STATUS(r.number, r.cls);
    EXPECT_TRUE(status_is_valid_sqlstate(s)) << i;
    EXPECT_EQ(sqlcode_from_status(s), r.sqlcode) << i;  // the first match is the same code
  }
  EXPECT_FALSE(status_is_valid_sqlstate(STATUS(0x5230, 0x0400)));  // "4058`"
}

// Every status the engine's headers and sources name packs to a valid
// SQLSTATE (five digits or capital letters).
TEST_F(SqlcaTest, EveryStatusOfTheEngineIsAValidSqlstate) {
  const char* src = KV_SOURCE_FOLDER;
  std::regex pair(R"(STATUS\(\s*(0x[0-9A-Fa-f]+|\d+)\s*,\s*(0x[0-9A-Fa-f]+|\d+)\s*\))");
  std::regex text(R"(SQLSTATE5\('(.)',\s*'(.)',\s*'(.)',\s*'(.)',\s*'(.)'\))");
  int seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(src) + "/db/engine")) {
    if (!e.is_regular_file()) continue;
    std::string path = e.path().string();
    if (path.find("/tests/") != std::string::npos) continue;
    if (!(path.ends_with(".h") || path.ends_with(".cpp"))) continue;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.find("#define STATUS(") != std::string::npos) continue;
      for (std::sregex_iterator m(line.begin(), line.end(), pair), end; m != end; ++m) {
        uint32_t lo = std::stoul((*m)[1].str(), nullptr, 0), hi = std::stoul((*m)[2].str(), nullptr, 0);
        if (lo == 0 && hi == 0) continue;
        EXPECT_TRUE(status_is_valid_sqlstate(STATUS(lo, hi))) << path << ":" << number << ": " << line;
        ++seen;
      }
      for (std::sregex_iterator m(line.begin(), line.end(), text), end; m != end; ++m) {
        std::string code;
        for (int i = 1; i <= 5; ++i) code += (*m)[i].str();
        EXPECT_TRUE(status_is_valid_sqlstate(status_from_sqlstate(code.c_str()))) << path << ":" << number;
        ++seen;
      }
    }
  }
  EXPECT_GT(seen, 50);
}

TEST_F(SqlcaTest, TheStatusRoutinesKeepTheFirstError) {
  err_set(0);
  stmt_set_permission_error("insert into", "T1");
  EXPECT_EQ(stmt_get_status(), SQLCA_STATUS_PERMISSION);
  EXPECT_EQ(sqlcode_from_status(stmt_get_status()), -121);
  EXPECT_STREQ(err_argument(0), "insert into T1");
  EXPECT_EQ(sqlca_error_pending(), 1);
  stmt_set_permission_error("select from", "T2");
  stmt_set_status_text(status_from_sqlstate("42W18"), "x");
  stmt_set_status(status_from_sqlstate("40001"));
  EXPECT_STREQ(err_argument(0), "insert into T1");
  EXPECT_EQ(stmt_get_status(), SQLCA_STATUS_PERMISSION);
  // A warning is no error: the next status replaces it.
  err_set(0);
  stmt_set_status(status_from_sqlstate("01004"));
  EXPECT_EQ(sqlca_error_pending(), 0);
  stmt_set_status_texts(status_from_sqlstate("23503"), "T", "K");
  EXPECT_STREQ(err_argument(0), "T");
  EXPECT_STREQ(err_argument(1), "K");
  err_set(0);
  sqlca_set_row_count(9);
  sqlca_set_estimate(4);
  sqlca_add_io(2);
  EXPECT_EQ(conn_system->row_count, 9u);
  EXPECT_EQ(conn_system->count2, 4u);
  EXPECT_EQ(conn_system->io_count, 2u);
  conn_system->row_count = conn_system->count2 = conn_system->io_count = 0;
  uint32_t block[2] = {0x11223344, 0x55667788};
  uint32_t a = 0, b = 0;
  EXPECT_EQ(sqlca_get_pointer_pair(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)), &a, &b), 1);
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_EQ(b, 0x55667788u);
  EXPECT_EQ(sqlca_get_pointer_pair(0, &a, &b), 0);
}

}  // namespace
