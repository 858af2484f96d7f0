// GRANT and REVOKE of authorities over a database the builder wrote: new
// users with hashed passwords, own password changes, groups and the
// membership cycle, connected users, dropping users, EXECUTE, and the first
// user of a database without users.
#include "engine/catalog/pwhash.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"

namespace {

using namespace cattest;

// A test calls open, then login for its sessions, then run for the statements. The helpers below
// look at the catalog and the login path, so a test checks what a statement did as well as the
// status it returned.
class GrantTest : public SessionTest {
 protected:
  // With false the builder gets no DBA name and no password, which gives the state the last test
  // needs.
  void open(bool with_users = true) {
    ozsqlmk::Options o;
    if (with_users) {
      o.dba = "ADMIN";
      o.password = "admin words";
    }
    ASSERT_EQ(build("USERS.DB", o), 0);
    start();
  }
  // The userless switch lives outside the fixture, so it is cleared here even when a test stops
  // early. Otherwise later tests in the same process would start with it on.
  void TearDown() override {
    user_set_userless_logins(0);
    SessionTest::TearDown();
  }
  // Kind 12 goes to GRANT and kind 13 to REVOKE. Another kind fails the test, so a misread text
  // can't pass as a statement that did nothing.
  Status run(Connection* c, const std::string& text) {
    return run_text(c, text, [&](StatementRecord* root) {
      if (root->kind == 12) grant_statement(root->node);
      else if (root->kind == 13) revoke_statement(root->node);
      else ADD_FAILURE() << text;
    });
  }
  bool can_login(const char* name, const char* password) {
    // The pending status is put back after the login attempt, so a test may call this between a
    // statement and its look at err_pending.
    Status saved = err_pending();
    UserRecord* u = user_login(name, password, 0);
    bool ok = u != nullptr;
    user_release(u);
    err_set(saved);
    return ok;
  }
  // The stored password of the user (the row's text).
  std::string stored_password(uint16_t number) {
    Connection* saved = conn_current;
    // The row is read as the system connection, and the caller's connection comes back at the end.
    // Column 53 is the key looked up and column 55 the password, requested before the fetch. A
    // missing row and a NULL password give different marks.
    conn_set_current(system_connection());
    cat_update_begin();
    StatementContext* c = tcur_systable_open(9);
    tcur_key_equals(cat_system_column(53), &number);
    ColumnRef* pw = cat_system_column(55);
    tcur_fetch_column(pw);
    std::string s = "<no row>";
    if (tcur_fetch_next(c)) {
      Value* v = tcur_column_value(pw);
      s = v->state & VAL_NULL ? "<null>" : val_text(v);
      tcur_context_reset(c);
    }
    tcur_systable_close(c);
    cat_update_end();
    conn_set_current(saved);
    return s;
  }
  // An unknown name gives 0, the same as a user with no flag set.
  uint8_t flags_of(const char* name) {
    UserRecord* u = user_find_by_name(name);
    uint8_t f = u ? u->flags : 0;
    user_release(u);
    return f;
  }
};

TEST_F(GrantTest, ConnectCreatesTheUserWithAHashedPassword) {
  open();
  Connection* admin = login("ADMIN", 1, 100);
  EXPECT_EQ(run(admin, "GRANT CONNECT TO alice IDENTIFIED BY wonderland"), 0u);
  int16_t alice = number_of("alice");
  // ADMIN is there already. In a database without users the first new user gets 3, as the last
  // test shows.
  EXPECT_EQ(alice, 4);
  std::string pw = stored_password((uint16_t)alice);
  EXPECT_TRUE(pw_is_hash(pw.c_str()));
  EXPECT_EQ(pw.find("wonderland"), std::string::npos);
  EXPECT_TRUE(can_login("alice", "wonderland"));
  EXPECT_FALSE(can_login("alice", "wrong"));
  UserRecord* u = user_find_by_name("alice");
  // CONNECT alone brings membership in group 2; no GRANT MEMBERSHIP was run.
  EXPECT_TRUE(user_in_group(u, 2));
  user_release(u);
  // Several users with their passwords in step.
  EXPECT_EQ(run(admin, "GRANT CONNECT TO bob, carol IDENTIFIED BY one, two"), 0u);
  EXPECT_TRUE(can_login("bob", "one"));
  EXPECT_TRUE(can_login("carol", "two"));
  // Users 0 and 2 never get a password; the password is in no argument.
  for (const char* name : {"PUBLIC", "SYS"}) {
    EXPECT_EQ(run(admin, std::string("GRANT CONNECT TO ") + name + " IDENTIFIED BY sneaky"),
              SQLCA_STATUS_PERMISSION);
    EXPECT_EQ(sqlcode_from_status(err_pending()), -121);
    EXPECT_EQ(std::string(err_argument(0)), std::string("change password for ") + name);
  }
  // EXECUTE changes nothing and says so.
  EXPECT_EQ(run(admin, "GRANT EXECUTE ON report TO alice"), SQLSTATE5('0', '1', '0', '0', '0'));
  EXPECT_EQ(sqlcode_from_status(err_pending()), 200);
  EXPECT_STREQ(err_argument(0), "not supported");
  EXPECT_EQ(run(admin, "REVOKE EXECUTE ON report FROM alice"), SQLSTATE5('0', '1', '0', '0', '0'));
  // An unknown user without CONNECT: -140, nothing made.
  EXPECT_EQ(run(admin, "GRANT RESOURCE TO nobody"), USER_STATUS_UNKNOWN);
  EXPECT_EQ(number_of("nobody"), -1);
}

TEST_F(GrantTest, WithoutDbaAuthorityOnlyOnesOwnPasswordChanges) {
  open();
  Connection* admin = login("ADMIN", 1, 100);
  ASSERT_EQ(run(admin, "GRANT CONNECT TO alice IDENTIFIED BY opening"), 0u);
  Connection* alice = login("alice", 2, 200);
  EXPECT_EQ(run(alice, "GRANT CONNECT TO alice IDENTIFIED BY later"), 0u);
  EXPECT_TRUE(can_login("alice", "later"));
  EXPECT_FALSE(can_login("alice", "opening"));
  // The third text sets alice's own password but asks for DBA as well, so the statement is refused
  // as a whole. The checks after the loop confirm that ADMIN's password and alice's lack of DBA
  // are unchanged.
  for (const char* text : {"GRANT RESOURCE TO alice", "GRANT CONNECT TO ADMIN IDENTIFIED BY mine",
                           "GRANT CONNECT, DBA TO alice IDENTIFIED BY x", "REVOKE RESOURCE FROM ADMIN"}) {
    EXPECT_EQ(run(alice, text), SQLCA_STATUS_PERMISSION) << text;
  }
  EXPECT_TRUE(can_login("ADMIN", "admin words"));
  EXPECT_EQ(flags_of("alice") & USER_DBA, 0);
  // The DBA may not change a user connected from another client.
  EXPECT_EQ(run(admin, "GRANT RESOURCE TO alice"), TRAN_STATUS_SCHEMA_LOCK);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -211);
  EXPECT_STREQ(err_argument(0), "alice");
  // REVOKE CONNECT of a connected user: -211; gone once disconnected.
  EXPECT_EQ(run(admin, "REVOKE CONNECT FROM alice"), TRAN_STATUS_SCHEMA_LOCK);
  logout(alice);
  EXPECT_EQ(run(admin, "GRANT RESOURCE, SCHEDULE TO alice"), 0u);
  EXPECT_EQ(flags_of("alice") & (USER_RESOURCE | USER_SCHEDULE), USER_RESOURCE | USER_SCHEDULE);
  EXPECT_EQ(run(admin, "REVOKE SCHEDULE FROM alice"), 0u);
  EXPECT_EQ(flags_of("alice") & (USER_RESOURCE | USER_SCHEDULE), USER_RESOURCE);
  EXPECT_EQ(run(admin, "REVOKE CONNECT FROM alice"), 0u);
  EXPECT_EQ(number_of("alice"), -1);
  EXPECT_FALSE(can_login("alice", "later"));
  EXPECT_EQ(run(admin, "REVOKE CONNECT FROM SYS"), SQLCA_STATUS_PERMISSION);
}

TEST_F(GrantTest, GroupsAndTheMembershipCycle) {
  open();
  Connection* admin = login("ADMIN", 1, 100);
  ASSERT_EQ(run(admin, "GRANT CONNECT TO team, alice IDENTIFIED BY t, a"), 0u);
  // team exists but has no GROUP authority yet, so it can't take members.
  EXPECT_EQ(run(admin, "GRANT MEMBERSHIP IN GROUP team TO alice"), SQLSTATE5('4', '2', 'W', '0', '3'));
  EXPECT_EQ(sqlcode_from_status(err_pending()), -123);
  EXPECT_EQ(run(admin, "GRANT GROUP TO team"), 0u);
  EXPECT_EQ(run(admin, "GRANT MEMBERSHIP IN GROUP team TO alice"), 0u);
  UserRecord* u = user_find_by_name("alice");
  EXPECT_TRUE(user_in_group(u, (uint16_t)number_of("team")));
  user_release(u);
  // alice has to be a group herself, or the next GRANT could fail with -123 for that reason and
  // show nothing about the cycle.
  EXPECT_EQ(run(admin, "GRANT GROUP TO alice"), 0u);
  // team is in alice's groups' chain the other way round: a cycle.
  EXPECT_EQ(run(admin, "GRANT MEMBERSHIP IN GROUP alice TO team"), SQLSTATE5('4', '2', 'W', '0', '2'));
  EXPECT_EQ(sqlcode_from_status(err_pending()), -122);
  // A group inside itself is the shortest cycle and gets the same status.
  EXPECT_EQ(run(admin, "GRANT MEMBERSHIP IN GROUP team TO team"), SQLSTATE5('4', '2', 'W', '0', '2'));
  // Revoking GROUP drops the group's memberships.
  EXPECT_EQ(run(admin, "REVOKE GROUP FROM team"), 0u);
  u = user_find_by_name("alice");
  EXPECT_FALSE(user_in_group(u, (uint16_t)number_of("team")));
  EXPECT_TRUE(user_in_group(u, 2));
  user_release(u);
}

TEST_F(GrantTest, TheFirstUserOfADatabaseWithoutUsers) {
  open(false);
  // With the switch on, login accepts boss although no such user exists, and the session runs as
  // user 0.
  user_set_userless_logins(1);
  Connection* anyone = login("boss", 1, 100);
  // The unary plus makes a plain integer value, so the macro binds no reference to the field.
  EXPECT_EQ(+anyone->effective_user->number, 0);
  EXPECT_EQ(run(anyone, "GRANT CONNECT TO boss IDENTIFIED BY chief"), 0u);
  EXPECT_EQ(number_of("boss"), 3);
  // Turned off first, so the two logins below are decided by the stored password and not by the
  // switch.
  user_set_userless_logins(0);
  EXPECT_TRUE(can_login("boss", "chief"));
  EXPECT_FALSE(can_login("boss", "other"));
  // The session that made it still holds its authority and grants DBA.
  EXPECT_EQ(run(anyone, "GRANT DBA TO boss"), 0u);
  EXPECT_EQ(flags_of("boss") & USER_DBA, USER_DBA);
  EXPECT_TRUE(pw_is_hash(stored_password(3).c_str()));
}

}  // namespace
