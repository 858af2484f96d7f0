// Users found by name, and SQL texts recorded for the connection that asked.
#include <gtest/gtest.h>

#include "engine/catalog/users.h"
#include "engine/query/typeops.h"
#include "engine/query/valvec.h"
#include "engine/server/conn.h"
#include "engine/server/reqtext.h"
#include "sqltest_env.h"

namespace {

class ReqTextTest : public sqltest::EngineTest {};

TEST_F(ReqTextTest, TextsAreRecordedWithTheirConnectionAndUsersAreFoundByName) {
  conn_set_current(system_connection());
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_STRING, 200, 0);
  type_from_host(v, "insert into t values (1)", 0);
  req_record_texts(1);
  req_recorded_clear();
  EXPECT_EQ(req_execute_text(v), 0u);
  v->state |= VAL_NULL;
  EXPECT_NE(req_execute_text(v), 0u);
  ASSERT_EQ(req_recorded_count(), 1);
  EXPECT_STREQ(req_recorded_text(0), "insert into t values (1)");
  EXPECT_EQ(req_recorded_connection(0), 0);
  req_recorded_clear();
  req_record_texts(0);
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
