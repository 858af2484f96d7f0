// Statement requests (see reqstmt.h).
#include "engine/server/reqstmt.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/statements/executor.h"
#include "engine/statements/loadunload.h"
#include "engine/statements/options.h"
#include "engine/statements/procexec.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/base/typeops.h"
#include "engine/base/conn.h"
#include "engine/server/connect.h"
#include "engine/server/reqblock.h"
#include "engine/sql/reqparse.h"
#include "engine/base/sched.h"
#include "engine/server/startup.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "win16/dosname.h"

namespace {

constexpr uint8_t kQuery = 16;
constexpr uint8_t kCall = 38;
constexpr uint16_t kNameMax = REQ_NAME_SIZE;

bool error_now() { return sqlca_error_pending() != 0; }

// The block's bytes; a block that cannot be read is an internal failure.
uint8_t* block_of(uint32_t block) {
  uint8_t* b = req_block_bytes(block);
  if (!b) err_set_text(STATUS_INTERNAL, "request block");
  return b;
}

bool read_name(uint32_t address, char* buffer, uint16_t size) { return req_read_name(address, buffer, size) != 0; }

bool read_owner(const uint8_t* b, char* owner, const char** out) { return req_read_owner(b, owner, out) != 0; }

// The user (null: none) and the option name of the
// option requests.
bool read_option_names(const uint8_t* b, char* user, char* name, const char** who) {
  return read_owner(b, user, who) && read_name(req_far(b, REQ_WORD_OPTION), name, kNameMax);
}

uint16_t read_number(uint32_t address) { return req_read_number(address); }
void write_number(uint32_t address, uint16_t n) { req_write_number(address, n); }

const char* effective_name() {
  Connection* c = conn_current;
  return c && c->effective_user ? c->effective_user->name : "";
}

bool is_dba() {
  Connection* c = conn_current;
  return c && c->effective_user && (c->effective_user->flags & USER_DBA);
}

// The statement text of the block parsed (start kind 's'): null after a
// status.
StatementRecord* parse_block_text(const uint8_t* b) {
  char* text = req_read_text(req_far(b, REQ_WORD_TEXT));
  if (!text) return nullptr;
  StatementRecord* root = req_parse_text(text, REQ_START_STATEMENT);
  free(text);
  return root;
}

// The entry of the directory named `part`, in any letter case (as written
// when that exists, else the first equal one without regard to case).
std::string entry_in(const std::string& dir, const std::string& part) {
  struct stat st;
  if (lstat((dir + "/" + part).c_str(), &st) == 0) return part;
  std::string best;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (!strcasecmp(e->d_name, part.c_str()) && (best.empty() || strcmp(e->d_name, best.c_str()) < 0))
        best = e->d_name;
    closedir(d);
  }
  return best.empty() ? part : best;
}

// The host path of a relative name inside the data folder, with the
// default extension when its last part has none: false for a name that
// could leave the folder.
bool resolve_in_data_folder(const char* name, char* folder, size_t size, std::string* path) {
  if (!name[0] || name[0] == '/' || name[0] == '\\' || strchr(name, ':') || !load_data_folder(folder, size))
    return false;
  std::string at = folder;
  for (const char* part = name; *part;) {
    size_t n = strcspn(part, "/\\");
    std::string piece(part, n);
    part += n;
    bool last = !*part;
    if (*part) part++;
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (!*part && !last) return false;  // a trailing separator names a folder
    if (last && piece.find('.') == std::string::npos) piece += ".db";
    at += '/' + entry_in(at, piece);
  }
  // A folder on the way that is a link out of the data folder leaves it.
  std::string parent = at.substr(0, at.find_last_of('/'));
  char real[PATH_MAX];
  size_t n = strlen(folder);
  if (!realpath(parent.c_str(), real) || strncmp(real, folder, n) != 0 || (real[n] && real[n] != '/')) return false;
  *path = at;
  return true;
}

}  // namespace

extern "C" {

// ---- Shared steps -------------------------------------------------------------------

int16_t req_read_name(uint32_t address, char* buffer, uint16_t size) {
  if (conn_read_client_text(address, buffer, size)) return 1;
  err_set_syntax_error(buffer);
  return 0;
}

int16_t req_read_owner(const uint8_t* b, char* buffer, const char** owner) {
  *owner = nullptr;
  uint32_t p = req_far(b, REQ_WORD_OWNER);
  if (!p) return 1;
  if (!req_read_name(p, buffer, REQ_NAME_SIZE)) return 0;
  *owner = buffer;
  return 1;
}

uint16_t req_read_number(uint32_t address) {
  const uint8_t* p = client_memory(address, 2);
  return p ? (uint16_t)(p[0] | (p[1] << 8)) : 0;
}

void req_write_number(uint32_t address, uint16_t n) {
  if (uint8_t* p = client_memory(address, 2)) {
    p[0] = (uint8_t)n;
    p[1] = (uint8_t)(n >> 8);
  }
}

void req_set_effective_user(uint16_t mode) {
  Connection* c = conn_current;
  if (!c) return;
  UserRecord* u = mode == 2 ? c->current_user : c->login_user;
  if (u == c->effective_user) return;
  user_addref(u);
  if (c->effective_user) user_release(c->effective_user);
  c->effective_user = u;
}

char* req_read_text(uint32_t address) {
  size_t size = 256;
  char* text = static_cast<char*>(malloc(size));
  if (!text) {
    err_set_text(STATUS_INTERNAL, "no memory for the statement text");
    return nullptr;
  }
  text[0] = 0;
  if (!address) return text;
  for (uint32_t i = 0;; i++) {
    const uint8_t* p = i < REQ_TEXT_MAX ? client_memory(address + i, 1) : nullptr;
    if (!p) {
      // Past the bound (or unreadable): a syntax error where reading stopped.
      free(text);
      err_set(REQ_STATUS_SYNTAX);
      if (conn_current) conn_current->row_count = i;
      return nullptr;
    }
    if (i + 1 >= size) {
      char* grown = static_cast<char*>(realloc(text, size * 2));
      if (!grown) {
        free(text);
        err_set_text(STATUS_INTERNAL, "no memory for the statement text");
        return nullptr;
      }
      text = grown;
      size *= 2;
    }
    text[i] = (char)*p;
    if (!*p) return text;
  }
}

PreparedStatement* req_prepare_text(uint16_t number, uint16_t mode, const char* text, const char* owner) {
  if (!owner) owner = effective_name();
  PreparedStatement* entry = nullptr;
  if (mode == 1 && number) {
    entry = stmt_entry_find(owner, number);
    req_set_effective_user(mode);  // the lookup chose the old statement's user
    if (entry) {
      // Re-prepared in place: its number stays, its old work goes.
      if (!entry->shared) {
        stmt_entry_drop_compiled(entry);
        ptree_destroy_statement(entry->parse);
      }
      entry->compiled = nullptr;
      entry->parse = nullptr;
      entry->shared = 0;
    }
  }
  StatementRecord* root = req_parse_text(text, REQ_START_STATEMENT);
  if (!root) return nullptr;
  if (!entry) entry = stmt_entry_create(owner);
  if (!entry) {
    ptree_destroy_statement(root);
    return nullptr;
  }
  entry->parse = root;
  entry->authority = mode;
  return entry;
}

PreparedStatement* req_find_statement(const uint8_t* b) {
  uint16_t number = read_number(req_far(b, REQ_WORD_NUMBER));
  if (!number) {
    stmt_set_status(REQ_STATUS_NUMBER_ZERO);
    return nullptr;
  }
  char owner_text[kNameMax];
  const char* owner = nullptr;
  if (!read_owner(b, owner_text, &owner)) return nullptr;
  PreparedStatement* entry = stmt_entry_find(owner, number);
  if (!entry) stmt_set_status(REQ_STATUS_NO_STATEMENT);
  return entry;
}

void req_execute_tree(StatementRecord* root) { stmt_execute(root, 0, 0); }

void req_statement_end(void) {
  Connection* c = conn_current;
  if (!c) return;
  for (int guard = 0; (c->flags & CONN_FLAG_NO_SWITCH) && guard < 64; guard++) sched_leave_exclusive();
  if (c->flags & CONN_FLAG_DDL_COMMIT) tran_commit_after_ddl();
  if (sqlca_error_pending()) c->flags &= (uint8_t)~CONN_FLAG_DDL;
}

void req_describe_statement(PreparedStatement* entry, uint32_t sqlda, uint16_t flags) {
  req_describe_compiled(entry, sqlda, flags, nullptr);
}

void req_describe_compiled(PreparedStatement* entry, uint32_t sqlda, uint16_t flags, StatementContext* given) {
  if (!entry || !entry->parse) {
    stmt_set_status(REQ_STATUS_NO_STATEMENT);
    return;
  }
  StatementRecord* root = entry->parse;
  uint16_t n = 0;
  if (flags & REQ_DESCRIBE_INPUT) {
    // The host variables in order of first use; their types are the
    // client's choice, so each is described as a text that may be NULL.
    // Those past the allocated entries are counted, not written.
    uint16_t allocated = 0;
    sqlda_get_count(sqlda, &allocated);
    for (ListNode* l = root->host_parameters; l && !error_now(); l = l->next, n++) {
      if (n >= allocated) continue;
      auto* h = static_cast<HostParameterNode*>(l->item);
      const char* name = h && h->name ? h->name : "?";
      if (!sqlda_describe_var(sqlda, n, TYPE_STRING, 1, -1, 0, name, (uint16_t)strlen(name), 0)) break;
    }
    // A CALL's arguments mark their entries with the parameters' directions.
    if (root->kind == kCall && root->node && !error_now()) proc_describe_call_args(root->node, sqlda);
  }
  // A CALL's results: the procedure's OUT and INOUT parameters and its
  // result-set columns.
  if ((flags & REQ_DESCRIBE_OUTPUT) && root->kind == kCall && root->node && !error_now())
    n = proc_describe_params(root->node, sqlda, n);
  if ((flags & REQ_DESCRIBE_OUTPUT) && root->kind == kQuery && !error_now()) {
    auto* q = static_cast<OrderedQuery*>(root->node);
    if (given) {
      n = stmt_describe_into_sqlda(q, sqlda, n, given);
    } else if (root->host_parameters) {
      // Its host values are constants of a compiled context: it is compiled
      // to be described only, and OPEN compiles it with the values.
      n = stmt_describe_into_sqlda(q, sqlda, n, nullptr);
    } else {
      StatementContext* compiled = stmt_context_of_heap(entry->compiled);
      if (!compiled && !entry->compiled) {
        mem_heap_create(&entry->compiled);
        compiled = stmt_compile_query(entry->compiled, q);
        if (!compiled) stmt_entry_drop_compiled(entry);
      }
      if (compiled) n = stmt_describe_into_sqlda(q, sqlda, n, compiled);
    }
  }
  // The count of every entry the statement needs, also past the allocated
  // ones: a client whose area is smaller grows it and describes again.
  if (!error_now()) sqlda_set_described_count(sqlda, n);
}

// ---- Handlers ---------------------------------------------------------------------------

void req_prepare(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  uint16_t mode = req_word(b, REQ_WORD_MODE);
  req_set_effective_user(mode);
  char owner_text[kNameMax];
  const char* owner = nullptr;
  if (!read_owner(b, owner_text, &owner)) return;
  uint32_t number_at = req_far(b, REQ_WORD_NUMBER);
  char* text = req_read_text(req_far(b, REQ_WORD_TEXT));
  if (!text) return;
  PreparedStatement* entry = req_prepare_text(read_number(number_at), mode, text, owner);
  free(text);
  if (entry) write_number(number_at, entry->number);
}

void req_execute(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  PreparedStatement* entry = req_find_statement(b);
  if (!entry) return;
  // One whose prepare failed again has nothing to run.
  if (!entry->parse) {
    stmt_set_status(REQ_STATUS_NO_STATEMENT);
    return;
  }
  Connection* c = conn_current;
  stmt_execute(entry->parse, req_far(b, REQ_WORD_INPUT), req_far(b, REQ_WORD_OUTPUT));
  // A statement of mode 2 runs once (unless the statement ended the
  // connection with it).
  if (entry->authority == 2 && conn_current == c) stmt_entry_free(entry);
}

void req_execute_immediate(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  req_set_effective_user(req_word(b, REQ_WORD_MODE));
  StatementRecord* root = parse_block_text(b);
  if (!root) return;
  stmt_execute(root, req_far(b, REQ_WORD_INPUT), req_far(b, REQ_WORD_OUTPUT));
  ptree_destroy_statement(root);
}

void req_execute_select_into(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  PreparedStatement* entry = req_find_statement(b);
  if (!entry) return;
  Connection* c = conn_current;
  if (!entry->parse || entry->parse->kind != kQuery) {
    stmt_set_status(entry->parse ? REQ_STATUS_NOT_QUERY : REQ_STATUS_NO_STATEMENT);
  } else {
    // The single-row query core SELECT ... INTO shares: the first row into
    // the output descriptor and the INTO variables, 21000 for a second row.
    stmt_select_into(static_cast<OrderedQuery*>(entry->parse->node), req_far(b, REQ_WORD_INPUT),
                     req_far(b, REQ_WORD_OUTPUT));
  }
  // A statement of mode 2 is freed by the next request unless that is a
  // single-row query again.
  if (entry->authority == 2) c->left_statement = entry;
}

void req_describe(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  PreparedStatement* entry = req_find_statement(b);
  if (entry) req_describe_statement(entry, req_far(b, REQ_WORD_OUTPUT), req_word(b, REQ_WORD_DESCRIBE_FLAGS));
}

void req_drop_statement(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  req_set_effective_user(req_word(b, REQ_WORD_MODE));
  PreparedStatement* entry = req_find_statement(b);
  if (!entry) return;
  Connection* c = conn_current;
  // Cursors lose the statement; those not open go, the open ones stay
  // usable until they are closed.
  for (DeclaredCursor** at = &c->cursors; *at;) {
    DeclaredCursor* d = *at;
    if (d->statement == entry) {
      d->statement = nullptr;
      if (!(d->state & CURSOR_OPEN)) {
        cursor_entry_remove(at);
        continue;
      }
    }
    at = &d->next;
  }
  stmt_entry_free(entry);
}

void req_set_option(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  Connection* c = conn_current;
  int16_t temporary = c && c->protocol >= REQ_PROTOCOL_VERSION ? (int16_t)req_word(b, REQ_WORD_TEMPORARY) : 0;
  char user[kNameMax], name[kNameMax];
  const char* who = nullptr;
  if (!read_option_names(b, user, name, &who)) return;
  option_set_statement(temporary, who, name, req_far(b, REQ_WORD_INPUT), nullptr);
  req_statement_end();
}

void req_get_option(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  char user[kNameMax], name[kNameMax];
  const char* who = nullptr;
  if (!read_option_names(b, user, name, &who)) return;
  option_get_statement(who, name, req_far(b, REQ_WORD_OUTPUT));
}

void req_delete_file(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  if (!db_current || db_current->connection_count == 0) {
    stmt_set_status(REQ_STATUS_NO_CONNECTIONS);
    return;
  }
  if (!is_dba()) {
    stmt_set_permission_error("delete", "database file");
    return;
  }
  char name[CONN_SPEC_FILE_MAX];
  if (!read_name(req_far(b, REQ_WORD_FILE), name, sizeof name)) return;
  // Only a plain name inside the data folder: no drive, no root, no "." or
  // ".." part; its letter case as the folder's entries have it.
  char folder[PATH_MAX];
  std::string path;
  if (!resolve_in_data_folder(name, folder, sizeof folder, &path)) {
    stmt_set_status_text(REQ_STATUS_CANNOT_DELETE, name);
    return;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    stmt_set_status_text(REQ_STATUS_NO_FILE, name);
    return;
  }
  // No file of a running database (of its file slots, the log included).
  for (uint16_t d = 0; d < db_table_count; d++) {
    Database* db = db_table[d];
    if (!db || !db->files) continue;
    for (int slot = 0; slot < 16; slot++) {
      DbFile* f = db->files[slot];
      std::string host;
      struct stat other;
      if (f && f->name && w16::host_path(f->name, host) && stat(host.c_str(), &other) == 0 &&
          other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
        stmt_set_status_text(REQ_STATUS_CANNOT_DELETE, name);
        return;
      }
    }
  }
  // Forced: a read-only file is made writable first.
  chmod(path.c_str(), st.st_mode | S_IWUSR);
  if (unlink(path.c_str()) != 0) stmt_set_status_text(REQ_STATUS_CANNOT_DELETE, name);
}

void req_error_not_supported(uint32_t) { stmt_set_status(REQ_STATUS_NOT_SUPPORTED); }

void stmt_get_engine_info(uint32_t sqlda, uint16_t item) {
  uint16_t allocated = 0;
  uint16_t used = sqlda_get_count(sqlda, &allocated);
  if (used > allocated) sqlda_set_count(sqlda, allocated), used = allocated;
  uint16_t length = 0;
  uint8_t* data = used ? sqlda_get_var(sqlda, 0, &length, nullptr) : nullptr;
  if (!data) return;
  Connection* c = conn_current;
  switch (item) {
    case 0: {
      int16_t state = c == conn_system || !c ? 9 : 25;
      bool running = false;
      for (uint16_t d = 0; d < db_table_count && !running; d++) running = db_table[d] != nullptr;
      if (!running) {
        // Straight into the entry's data (a 16-bit word), its indicator 0.
        if (length < 2) return;
        state |= 0x80;
        data[0] = (uint8_t)state;
        data[1] = (uint8_t)(state >> 8);
        sqlda_set_indicator(sqlda, 0, 0);
        return;
      }
      sqlda_store_smallint(nullptr, sqlda, 0, state);
      return;
    }
    case 1: sqlda_store_string(nullptr, sqlda, 0, REQ_ENGINE_VERSION); return;
    case 2: sqlda_store_string(nullptr, sqlda, 0, engine_name ? engine_name : "DEFAULT"); return;
    case 3:
      // The file's place is the administrator's to know.
      if (!is_dba()) {
        stmt_set_permission_error("read", "database file name");
        return;
      }
      sqlda_store_string(nullptr, sqlda, 0, db_current && db_current->file_name ? db_current->file_name : "");
      return;
    default: stmt_set_status(STMT_STATUS_NO_ROW); return;
  }
}

}  // extern "C"
