// Users found by name, and SQL texts that do not parse refused with the
// syntax error and its offset.
#include <gtest/gtest.h>

#include "engine/catalog/users.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/server/reqtext.h"
#include "sqltest_env.h"

namespace {

class ReqTextTest : public sqltest::EngineTest {};

TEST_F(ReqTextTest, ATextIsParsedAsOneStatementAndUsersAreFoundByName) {
  conn_set_current(system_connection());
  // A text that does not parse: the syntax error with its offset.
  EXPECT_EQ(req_execute_text("insert into t valuez (1)"), STATUS_SYNTAX_ERROR);
  EXPECT_EQ(conn_current->row_count, 15u);  // "valuez", counted from 1
  err_set(0);
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_STRING, 200, 0);
  type_from_host(v, "selec 1", 0);
  EXPECT_EQ(req_execute_text_value(v), STATUS_SYNTAX_ERROR);
  err_set(0);
  v->state |= VAL_NULL;
  EXPECT_EQ(req_execute_text_value(v), STATUS_INTERNAL);
  err_set(0);
  val_free(v);

  UserRecord* dba = user_register("DBA");
  EXPECT_EQ(user_register("dba"), dba);
  UserRecord* found = user_find_or_fail("Dba");
  ASSERT_EQ(found, dba);
  EXPECT_EQ(found->uses, 1);
  user_release(found);
  EXPECT_EQ(found->uses, 0);
  EXPECT_EQ(user_find_or_fail("nobody"), nullptr);
  EXPECT_EQ(err_pending(), USER_STATUS_UNKNOWN);
  EXPECT_STREQ(err_argument(0), "nobody");
  user_table_free();
}

}  // namespace
