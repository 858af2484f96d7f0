// Status values and the message arguments of a connection.
#include "engine/base/status.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/base/conn.h"
#include "engine/base/task.h"
#include "engine/server/tests/sqltest_env.h"

namespace {

using sqltest::EngineTest;

class StatusTest : public EngineTest {};

std::string argument_bytes() {
  return std::string(conn_current->message_args, conn_current->message_args_length);
}

TEST_F(StatusTest, PackedSqlstates) {
  struct Case {
    Status status;
    const char* sqlstate;
    bool error;
  } cases[] = {
      {STATUS(0x7004, 0x040A), "42W04", true}, {STATUS(0, 0), "00000", false},
      {STATUS(0, 8), "02000", false},          {STATUS(1, 8), "02001", true},
      {STATUS(0x7001, 0x0402), "40W01", true}, {STATUS(0x7003, 0x0022), "08W03", true},
      {STATUS(1, 0x0020), "08001", true},      {STATUS(0, 0x0400), "40000", true},
      {STATUS(0x5, 0x2764), "WI005", true},    {STATUS(0, 4), "01000", false},
  };
  for (const Case& c : cases) {
    char s[6];
    status_sqlstate(c.status, s);
    EXPECT_STREQ(s, c.sqlstate);
    EXPECT_EQ(status_from_sqlstate(c.sqlstate), c.status) << c.sqlstate;
    EXPECT_EQ(status_is_error(c.status) != 0, c.error) << c.sqlstate;
  }
}

TEST_F(StatusTest, ArgumentsAreBuiltReplacedAndAppended) {
  EXPECT_EQ(err_set(STATUS(0x7001, 0x050A)), STATUS(0x7001, 0x050A));
  err_set(0);
  err_append_argument("a");
  err_append_argument(".");
  err_append_argument("b");
  EXPECT_EQ(argument_bytes(), std::string("a.b\0", 4));
  EXPECT_EQ(err_pending(), 0u);

  err_set_texts(STATUS(0x7001, 0x050A), "x", "y");
  EXPECT_EQ(argument_bytes(), std::string("x\0y\0", 4));
  EXPECT_STREQ(err_argument(0), "x");
  EXPECT_STREQ(err_argument(1), "y");
  EXPECT_STREQ(err_argument(2), "");
  // A nonzero status leaves the arguments; a zero one clears them.
  err_set(STATUS(1, 0x0020));
  EXPECT_EQ(argument_bytes(), std::string("x\0y\0", 4));
  err_set_status_only(0);
  EXPECT_EQ(argument_bytes(), std::string("x\0y\0", 4));
  err_set(0);
  EXPECT_EQ(argument_bytes(), std::string("\0", 1));

  err_set_syntax_error("FROM");
  EXPECT_EQ(err_pending(), STATUS_SYNTAX_ERROR);
  EXPECT_EQ(conn_current->row_count, 4u);
  EXPECT_STREQ(err_argument(0), "FROM");
}

TEST_F(StatusTest, LongTextsAreCutToTheLimit) {
  std::string text(300, 'q');
  err_set_text(STATUS(1, 0x0020), text.c_str());  // system connection: 100 bytes
  EXPECT_EQ(conn_current->message_args_length, 100);
  EXPECT_EQ(strlen(conn_current->message_args), 99u);
  // The buffer is full: a further argument does not fit and changes nothing.
  err_set_texts(STATUS(1, 0x0020), text.c_str(), "more");
  EXPECT_EQ(conn_current->message_args_length, 100);
  err_append_argument("z");
  EXPECT_EQ(conn_current->message_args_length, 100);
  EXPECT_EQ(strlen(conn_current->message_args), 99u);
}

TEST_F(StatusTest, ClientBuffersGrowWithinTheirLimit) {
  // Engine buffers of 4096 bytes: the default heap can give 4062 bytes.
  mem_heap_destroy_default();
  sqltest::store().page_size = 4096;
  mem_set_block_limit(0, 4096);
  mem_heap_create_default();
  Connection* c = conn_construct(3, nullptr);
  ASSERT_NE(c, nullptr);
  conn_set_current(c);
  std::string text(5000, 'r');
  // No database is current: the default heap's largest block is the limit.
  err_set_text(STATUS(1, 0x0020), text.c_str());
  EXPECT_EQ(c->message_args_length, 4062);
  EXPECT_EQ(strlen(c->message_args), 4061u);
  // A database of 512-byte pages is current: its largest block, 478.
  Database small = {};
  small.page_size = 512;
  db_current = &small;
  err_set(0);
  err_set_text(STATUS(1, 0x0020), text.c_str());
  EXPECT_EQ(c->message_args_length, 478);
  EXPECT_EQ(strlen(c->message_args), 477u);
  // The buffer holds more than a new limit allows: appending writes nothing
  // (no negative length is copied) and a replacement is cut to the limit.
  db_current = nullptr;
  err_set_text(STATUS(1, 0x0020), std::string(1000, 't').c_str());
  EXPECT_EQ(c->message_args_length, 1001);
  db_current = &small;
  err_append_argument("tail");
  err_set_texts(STATUS(1, 0x0020), nullptr, "again");  // "" then "again"
  EXPECT_EQ(c->message_args_length, 7);
  EXPECT_STREQ(err_argument(1), "again");
  EXPECT_EQ(c->message_args_capacity, 4062);  // never shrunk
  db_current = nullptr;
  conn_set_current(nullptr);
}

void raise_locked() { err_raise(STATUS(28744, 1034)); }
void raise_internal() { err_raise_internal("stack underflow\n"); }

TEST_F(StatusTest, RaisingUnwindsToTheRecoveryFrame) {
  EXPECT_EQ(task_run_protected(raise_locked), -1);
  EXPECT_EQ(err_pending(), STATUS(28744, 1034));
  EXPECT_EQ(task_run_protected(raise_internal), -1);
  EXPECT_EQ(err_pending(), STATUS(0, 0x0400));
  EXPECT_STREQ(err_argument(0), "stack underflow\n");
  EXPECT_EQ(task_current()->recovery, nullptr);
}

}  // namespace
