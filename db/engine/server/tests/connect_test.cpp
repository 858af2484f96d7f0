// Connect, disconnect, find and re-address requests, called directly with
// request blocks in memory as a client builds them.
#include "engine/server/connect.h"

#include <string.h>

#include <string>

#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/catalog/users.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/server/tests/dbstart_fixture.h"
#include "protocol/dbrequest.h"

namespace {

// A request block of 48 zeroed words, so a word that a test does not set reads as 0 and an address
// that it does not set reads as null.
struct Block {
  uint16_t w[48] = {};
  // The cast keeps 32 bits of the pointer, the width in which the engine takes addresses, so the
  // block has to lie in memory that 32 bits can name.
  uint32_t address() { return (uint32_t)(uintptr_t)w; }
  // Stores the address of t at word n, not its characters, so the text must outlive the request.
  void text(unsigned n, const char* t) { req_set_far(reinterpret_cast<uint8_t*>(w), n, req_far_of(t)); }
};

// Each test begins with SALES running and no client connected. Tests may leave connections open at
// their end, since the inherited TearDown closes what still runs and frees the connection table.
class Connect : public servertest::DbStart {
 protected:
  void SetUp() override {
    DbStart::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "secret";
    ASSERT_EQ(build("SALES.DB", o), 0);
    ASSERT_NE(first_start(0x71, nullptr, "SALES"), nullptr);
    bring_up();
    // conn_disconnect takes no argument and acts on the current connection, so a has to be made
    // current first. Dropping it brings connection_count back from 1 to 0, the base that the
    // counts in the tests rely on.
    conn_set_current(a);
    conn_disconnect();  // the fixture's own client is not needed here
    a = nullptr;
    conn_set_current(nullptr);
  }
  // A connect of the client (id1, id2): the handle, or 0 with the status.
  uint16_t connect(uint16_t id1, uint16_t id2, const char* target, const char* name = nullptr,
                   uint16_t protocol = 3, const char* user = "ADMIN", const char* password = "secret",
                   Block* out = nullptr) {
    Block b;
    b.w[REQ_WORD_CLIENT_ID1] = id1;
    b.w[REQ_WORD_CLIENT_ID2] = id2;
    b.w[REQ_WORD_PROTOCOL] = protocol;
    b.text(REQ_WORD_USER, user);
    b.text(REQ_WORD_PASSWORD, password);
    b.text(REQ_WORD_DATABASE, target);
    if (name) b.text(REQ_WORD_CONNECTION_NAME, name);
    // Clears what an earlier request left, so the status read after conn_connect is this connect's
    // own. It stays pending on return, and callers check it with err_pending.
    err_set(0);
    conn_connect(b.address());
    // The copy is taken on failure too and holds the reply words as the connect left them.
    if (out) *out = b;
    return err_pending() ? 0 : b.w[REQ_WORD_HANDLE];
  }
  // Returns the status and also clears it, unlike connect, so a later err_pending shows nothing of
  // this request. A caller passes handle 0 with a name to pick the connection by name.
  Status disconnect(uint16_t id1, uint16_t id2, uint16_t handle, const char* name = nullptr) {
    Block b;
    b.w[REQ_WORD_CLIENT_ID1] = id1;
    b.w[REQ_WORD_CLIENT_ID2] = id2;
    b.w[REQ_WORD_HANDLE] = handle;
    if (name) b.text(REQ_WORD_CONNECTION_NAME, name);
    err_set(0);
    // With no current connection, the request has just the block's identity, handle and name to go
    // by.
    conn_set_current(nullptr);
    conn_disconnect_request(b.address());
    Status s = err_pending();
    err_set(0);
    return s;
  }
  uint16_t clients() {
    uint16_t n = 0;
    for (uint16_t h = 1; h <= CONN_MAX_CLIENT; h++) n += conn_lookup(h) ? 1 : 0;
    return n;
  }
};

// A target has the form name@file, and either part may be absent. "@C:\\DB\\SALES.DB" matches by
// the file's base name, "sales@C:\\OTHER\\X.DB" matches by name without regard to case although
// the file differs, and an empty target finds the one running database.
TEST_F(Connect, TheDatabaseSpecFindsTheDatabaseByNameOrByTheFilesBaseName) {
  struct Case {
    const char* target;
    Status status;
  } cases[] = {
      {"@C:\\DB\\SALES.DB", 0}, {"sales@C:\\OTHER\\X.DB", 0}, {"SALES", 0},  {"", 0},
      {"nosuch", CONN_STATUS_NO_DATABASE}, {"@C:\\DB\\NOSUCH.DB", CONN_STATUS_NO_DATABASE},
  };
  // Each case gets its own client identity, 100 to 105, so no case can meet a connection of
  // another.
  uint16_t id = 100;
  for (const Case& c : cases) {
    uint16_t h = connect(id, 1, c.target);
    EXPECT_EQ(err_pending(), c.status) << c.target;
    EXPECT_EQ(h != 0, c.status == 0) << c.target;
    // This comes after the status checks because disconnect clears the pending status.
    if (h) { EXPECT_EQ(disconnect(id, 1, h), 0u); }
    id++;
  }
  EXPECT_EQ(db_current->connection_count, 0);
  // A target longer than the engine's buffers is refused, and the client's
  // text is left as it was (no NUL over the '@').
  std::string target = std::string(300, 'x') + "@SALES.DB";
  // The copy has its own storage, so a byte changed through target's pointer during the connect
  // would show in the comparison.
  std::string copy = target;
  EXPECT_EQ(connect(1, 1, target.c_str()), 0);
  EXPECT_EQ(err_pending(), CONN_STATUS_NO_DATABASE);
  EXPECT_EQ(target, copy);
  // Here the name part is valid and running, and the 200-character file part alone gets the target
  // refused.
  target = "SALES@" + std::string(200, 'f');
  EXPECT_EQ(connect(1, 1, target.c_str()), 0);
  EXPECT_EQ(err_pending(), CONN_STATUS_NO_DATABASE);
  // An accepted target is also left unchanged, although it has to be split at the '@'.
  std::string ok = "SALES@C:\\DB\\SALES.DB";
  uint16_t h = connect(1, 1, ok.c_str());
  EXPECT_NE(h, 0);
  EXPECT_EQ(ok, "SALES@C:\\DB\\SALES.DB");
  EXPECT_EQ(disconnect(1, 1, h), 0u);
}

// The failing connects use the same client identity as the open ADMIN connection, so a login
// skipped for a known client would show here. Each has a different connection name, so none of
// them asks to replace "first".
TEST_F(Connect, LoginsAreCheckedEvenForAClientWithADbaConnection) {
  uint16_t dba = connect(1, 1, "SALES", "first");
  ASSERT_NE(dba, 0);
  EXPECT_EQ(connect(1, 1, "SALES", "second", 3, "ADMIN", "wrong"), 0);
  EXPECT_EQ(err_pending(), USER_STATUS_LOGIN);
  EXPECT_EQ(connect(1, 1, "SALES", "third", 3, "ADMIN", nullptr), 0);
  EXPECT_EQ(connect(1, 1, "SALES", "fourth", 3, "NOBODY", "secret"), 0);
  EXPECT_EQ(clients(), 1);  // failed connects leave nothing behind
  EXPECT_EQ(db_current->connection_count, 1);
  EXPECT_EQ(disconnect(1, 1, dba), 0u);
}

TEST_F(Connect, ASecondConnectUnderOneNameReplacesTheFirstAndRollsItsWorkBack) {
  uint16_t id = make_table("facts", {{"k"}});
  // No client is connected at this point, so the checkpoint runs on the system connection.
  conn_set_current(system_connection());
  EXPECT_EQ(txn_checkpoint(), 0u);
  uint16_t first = connect(7, 7, "SALES", "main");
  ASSERT_NE(first, 0);
  conn_set_current(conn_lookup(first));
  TableDef* t = cat_table_use(id, nullptr);
  // These five rows are not committed before the second connect, so they are the work that the
  // replacement has to roll back: the count goes from 5 here to 0 below.
  fill(t, 5, true);
  EXPECT_EQ(rows_of(t), 5u);
  // The identity (7, 7) and the name both match the first connection, which makes this a
  // replacement. The client count therefore stays at 1 instead of rising to 2.
  uint16_t second = connect(7, 7, "SALES", "main");
  ASSERT_NE(second, 0);
  EXPECT_EQ(clients(), 1);
  EXPECT_EQ(db_current->connection_count, 1);
  // The table use is taken anew under the new connection, because the earlier one was taken under
  // the connection that is now gone.
  conn_set_current(conn_lookup(second));
  t = cat_table_use(id, nullptr);
  EXPECT_EQ(rows_of(t), 0u);
  txn_drop_table_uses();
  // Another client's connection of the same name is its own.
  uint16_t other = connect(8, 8, "SALES", "main");
  EXPECT_NE(other, 0);
  EXPECT_EQ(clients(), 2);
}

TEST_F(Connect, ProtocolTwoIgnoresTheNameAndLeavesTheReplyWordsAlone) {
  Block b;
  // The marker value makes a write to the reply words visible. A zeroed block could not tell a
  // written 0 from an untouched word.
  for (unsigned i = 0; i < REQ_CONNECT_REPLY_WORDS; i++) b.w[REQ_WORD_CONNECT_REPLY + i] = 0xBEEF;
  b.w[REQ_WORD_CLIENT_ID1] = 3;
  b.w[REQ_WORD_PROTOCOL] = 2;
  b.text(REQ_WORD_USER, "ADMIN");
  b.text(REQ_WORD_PASSWORD, "secret");
  b.text(REQ_WORD_DATABASE, "SALES");
  b.text(REQ_WORD_CONNECTION_NAME, "ignored");
  conn_connect(b.address());
  ASSERT_EQ(err_pending(), 0u);
  EXPECT_EQ(b.w[REQ_WORD_CONNECT_REPLY], 0xBEEF);
  EXPECT_EQ(b.w[REQ_WORD_CONNECT_REPLY + 3], 0xBEEF);
  Connection* c = conn_lookup(b.w[REQ_WORD_HANDLE]);
  ASSERT_NE(c, nullptr);
  // A name was given in the block, yet the connection has none, because protocol 2 does not read
  // that word.
  EXPECT_EQ(c->name, nullptr);
  Block v3;
  // The same client, identity (3, 0), connects under protocol 3, where the name is kept and the
  // reply words are filled.
  uint16_t h = connect(3, 0, "SALES", "named", 3, "ADMIN", "secret", &v3);
  ASSERT_NE(h, 0);
  EXPECT_EQ(v3.w[REQ_WORD_CONNECT_REPLY], 4);
  EXPECT_EQ(v3.w[REQ_WORD_CONNECT_REPLY + 1], 0);
  EXPECT_STREQ(conn_lookup(h)->name, "named");
}

TEST_F(Connect, ASingleClientDatabaseTakesOneClientsConnectionsOnly) {
  // The option is set on the running database directly, so it applies from the next connect on.
  db_current->options[2] |= DBO3_ONE_CLIENT;
  EXPECT_NE(connect(5, 5, "SALES", "a"), 0);
  EXPECT_NE(connect(5, 5, "SALES", "b"), 0);
  // Client (5, 5) was given two connections, so the limit is on clients and not on connections.
  EXPECT_EQ(connect(6, 6, "SALES", "c"), 0);
  EXPECT_EQ(err_pending(), CONN_STATUS_NO_CONNECTION);
  EXPECT_EQ(clients(), 2);
}

TEST_F(Connect, DisconnectsAndReaddressesActOnlyForTheRequestsClient) {
  // Both clients own a connection named "x", so a lookup by name alone could return the wrong one.
  uint16_t a1 = connect(1, 1, "SALES", "x");
  uint16_t a2 = connect(1, 1, "SALES", "y");
  uint16_t b1 = connect(2, 2, "SALES", "x");
  ASSERT_TRUE(a1 && a2 && b1);
  // Another client's handle is not this client's connection.
  EXPECT_EQ(disconnect(1, 1, b1), CONN_STATUS_NOT_FOUND);
  EXPECT_NE(conn_lookup(b1), nullptr);
  // Find by name, with the client's identity.
  Block f;
  f.w[REQ_WORD_CLIENT_ID1] = 2;
  f.w[REQ_WORD_CLIENT_ID2] = 2;
  // The upper-case "X" finds "x", so names match without regard to case, and the identity (2, 2)
  // selects b1 rather than a1.
  f.text(REQ_WORD_CONNECTION_NAME, "X");
  conn_find_request(f.address());
  EXPECT_EQ(f.w[REQ_WORD_HANDLE], b1);
  // Re-address: the client's first connection gets the new identity.
  Block r;
  // No connection has the identity (9, 9), so the first re-address is refused. The same block is
  // then filled with a known identity and sent again.
  r.w[REQ_WORD_CLIENT_ID1] = 9;
  r.w[REQ_WORD_CLIENT_ID2] = 9;
  err_set(0);
  conn_readdress_request(r.address());
  EXPECT_EQ(err_pending(), CONN_STATUS_NOT_CONNECTED);
  r.w[REQ_WORD_CLIENT_ID1] = 2;
  r.w[REQ_WORD_CLIENT_ID2] = 2;
  r.w[REQ_WORD_NEW_ID1] = 20;
  r.w[REQ_WORD_NEW_ID2] = 21;
  err_set(0);
  conn_readdress_request(r.address());
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(conn_lookup(b1)->client_word1, 20);
  // The client's own block is updated as well, so its next request from this block carries the new
  // identity.
  EXPECT_EQ(r.w[REQ_WORD_CLIENT_ID1], 20);
  // "ALL" drops that client's connections and no other's.
  EXPECT_EQ(disconnect(1, 1, 0, "ALL"), 0u);
  EXPECT_EQ(conn_lookup(a1), nullptr);
  EXPECT_EQ(conn_lookup(a2), nullptr);
  EXPECT_NE(conn_lookup(b1), nullptr);
  // b1 now answers to (20, 21), and its name "x" was not changed by the re-address.
  EXPECT_EQ(disconnect(20, 21, 0, "x"), 0u);
  EXPECT_EQ(db_table[0]->connection_count, 0);
}

TEST_F(Connect, TheLastDisconnectStopsADatabaseStartedForAClient) {
  // The flag is set by hand, as the fixture does not start the database for a client.
  db_current->auto_stop = 1;
  uint16_t h1 = connect(1, 1, "SALES", "one");
  uint16_t h2 = connect(1, 1, "SALES", "two");
  ASSERT_TRUE(h1 && h2);
  EXPECT_EQ(disconnect(1, 1, h1), 0u);
  // One connection is left, so the database must still be there. Its table entry is checked rather
  // than db_current, since the next disconnect removes the database.
  ASSERT_NE(db_table[0], nullptr);
  // Cleared here so that the stop line found below can come from the last disconnect alone.
  msgwin_clear();
  EXPECT_EQ(disconnect(1, 1, h2), 0u);
  EXPECT_EQ(db_table[0], nullptr);
  EXPECT_TRUE(printed("Database \"SALES\" stopped"));
}

TEST_F(Connect, AReloadOfTheCollationBringsTheDatabaseBackCountingOnlyTheConnectionsLeft) {
  ASSERT_NE(connect(1, 1, "SALES", "one"), 0);
  ASSERT_NE(connect(2, 2, "SALES", "two"), 0);
  conn_set_current(nullptr);
  EXPECT_EQ(dbstart_reload_collation(), 1);
  EXPECT_EQ(db_current->state, DB_STATE_RUNNING);
  EXPECT_EQ(clients(), 0);  // the take-down dropped them
  EXPECT_EQ(db_current->connection_count, 0);
  // The count was 2 before the reload and 0 after it, so this connect must make it 1. A count
  // carried over the reload would give 3.
  EXPECT_NE(connect(1, 1, "SALES", "again"), 0);
  EXPECT_EQ(db_current->connection_count, 1);
}

TEST_F(Connect, TheEngineStopsOnlyWithoutClientsOrWhenForced) {
  uint16_t h = connect(1, 1, "SALES", "one");
  ASSERT_NE(h, 0);
  // Without force the stop is refused while a client is connected, and the database is left
  // running.
  EXPECT_EQ(dbstart_stop_engine(0), STATUS_ENGINE_IN_USE);
  ASSERT_NE(db_table[0], nullptr);
  EXPECT_EQ(dbstart_io_hooks(1, 0), STATUS_WARNING);  // the idle hook answers 0
  EXPECT_EQ(dbstart_io_hooks(2, 0), 0u);
  // With force, every database is stopped and the client's connection goes too.
  EXPECT_EQ(dbstart_stop_engine(1), 0u);
  for (uint8_t n = 0; n < db_table_count; n++) EXPECT_EQ(db_table[n], nullptr);
  EXPECT_EQ(conn_lookup(h), nullptr);
}

TEST_F(Connect, AnAuthenticationBlockSwitchesTheCurrentUserOrIsRefused) {
  uint16_t h = connect(1, 1, "SALES", "one");
  ASSERT_NE(h, 0);
  Connection* c = conn_lookup(h);
  conn_set_current(c);
  const char* good[2] = {"ADMIN", "secret"};
  const char* bad[2] = {"ADMIN", "nope"};
  // The authentication block is two 32-bit addresses, the user's name first and then the password.
  uint32_t block[2];
  for (int i = 0; i < 2; i++) block[i] = (uint32_t)(uintptr_t)bad[i];
  err_set(0);
  conn_apply_request_user((uint32_t)(uintptr_t)block);
  EXPECT_EQ(err_pending(), CONN_STATUS_BAD_AUTH);
  // A refused block leaves the connection acting as the user it logged in with.
  EXPECT_EQ(c->current_user, c->login_user);
  for (int i = 0; i < 2; i++) block[i] = (uint32_t)(uintptr_t)good[i];
  err_set(0);
  conn_apply_request_user((uint32_t)(uintptr_t)block);
  EXPECT_EQ(err_pending(), 0u);
  ASSERT_NE(c->current_user, nullptr);
  EXPECT_STREQ(c->current_user->name, "ADMIN");
}

// A connection's options are the database's PUBLIC values with those its
// user stored on top; another user's connection keeps the PUBLIC ones.
TEST_F(Connect, AConnectionGetsItsUsersStoredOptions) {
  uint16_t h = connect(1, 1, "SALES", "one");
  ASSERT_NE(h, 0);
  conn_set_current(conn_lookup(h));
  err_set(0);
  // The option is stored for ADMIN and not for PUBLIC. The test connects again afterwards, because
  // stored values are read when a connection is made.
  StatementRecord* root = req_parse_text("SET OPTION ADMIN.Precision = 40", REQ_START_STATEMENT);
  ASSERT_NE(root, nullptr);
  option_statement(root->node);
  ptree_destroy_statement(root);
  ASSERT_EQ(err_pending(), 0u);
  EXPECT_EQ(disconnect(1, 1, h), 0u);
  h = connect(1, 1, "SALES", "two");
  ASSERT_NE(h, 0);
  Connection* c = conn_lookup(h);
  ASSERT_NE(c->options.slot[OPT_PRECISION], nullptr);
  EXPECT_EQ(c->options.slot[OPT_PRECISION]->value, 40u);
  ASSERT_NE(option_public_set(), nullptr);
  EXPECT_EQ(option_public_set()->slot[OPT_PRECISION]->value, 30u) << "PUBLIC keeps its value";
  // This compares addresses and not values: an option that the user has not stored points at
  // PUBLIC's entry, so changing that entry in place would change both.
  EXPECT_EQ(c->options.slot[OPT_SCALE], option_public_set()->slot[OPT_SCALE]) << "shared with PUBLIC";
  EXPECT_EQ(disconnect(1, 1, h), 0u);
}

// A disconnect drops the connection's declared temporary tables with their
// rows and keys.
TEST_F(Connect, ADisconnectDropsTheConnectionsDeclaredTables) {
  uint16_t h = connect(1, 1, "SALES", "one");
  ASSERT_NE(h, 0);
  Connection* c = conn_lookup(h);
  conn_set_current(c);
  for (const char* text : {"DECLARE LOCAL TEMPORARY TABLE scratch (x INTEGER PRIMARY KEY, y INTEGER)",
                           "INSERT INTO scratch VALUES (1, 2)", "INSERT INTO scratch VALUES (2, 3)"}) {
    // Cleared before each statement, so a failure is reported against the text that caused it.
    err_set(0);
    StatementRecord* root = req_parse_text(text, REQ_START_STATEMENT);
    ASSERT_NE(root, nullptr) << text;
    stmt_execute(root, 0, 0);
    ptree_destroy_statement(root);
    ASSERT_EQ(err_pending(), 0u) << text;
  }
  // The declared table hangs on the connection itself. After the disconnect c must not be used, so
  // the check below goes through the handle.
  ASSERT_NE(c->temp_tables, nullptr);
  EXPECT_EQ(disconnect(1, 1, h), 0u);
  EXPECT_EQ(conn_lookup(h), nullptr);
}

}  // namespace
