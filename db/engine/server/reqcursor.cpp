// Cursor requests (see reqcursor.h).
#include "engine/server/reqcursor.h"

#include <stdlib.h>
#include <string.h>

#include "engine/statements/dmlstmt.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/sqlvars.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/query/pexec.h"
#include "engine/base/typeops.h"
#include "engine/base/conn.h"
#include "engine/server/connect.h"
#include "engine/server/reqblock.h"
#include "engine/sql/reqparse.h"
#include "engine/server/reqstmt.h"
#include "engine/sql/procstmt.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowlock.h"

namespace {

// Carries out a client's cursor requests: it declares, opens, reads, changes and closes cursors
// that are found by name on the current connection. The handlers take their arguments from the
// request block and pass the work to cursor_open, cursor_fetch and cursor_close, which statements
// and procedure bodies also reach through hooks. An open cursor owns a heap with its statement
// context; use makes that heap the connection's current one for a step, and release unloads it
// again. Failures are left as a pending status, so a handler simply returns after one.
constexpr uint8_t kInsert = 15;
constexpr uint8_t kQuery = 16;
constexpr uint8_t kCall = 38;
// Marks a cursor that holds no lock sequence. As the largest 32-bit value it also serves as the
// start when the smallest number is searched.
constexpr uint32_t kNoSequence = 0xFFFFFFFFu;

bool error_now() { return sqlca_error_pending() != 0; }

uint8_t* block_of(uint32_t block) {
  uint8_t* b = req_block_bytes(block);
  if (!b) err_set_text(STATUS_INTERNAL, "request block");
  return b;
}

// The cursor name of the block: false after a status.
bool read_cursor_name(const uint8_t* b, char* name) {
  return req_read_name(req_far(b, REQ_WORD_CURSOR), name, REQ_NAME_SIZE) != 0;
}

// Compares addresses only and never reads through d, so it can be asked about a pointer whose
// cursor may already be gone.
bool listed(DeclaredCursor* d) {
  for (DeclaredCursor* x = conn_current ? conn_current->cursors : nullptr; x; x = x->next)
    if (x == d) return true;
  return false;
}

// True only when the cursor has a heap and it is the connection's current one, which keeps use and
// release from loading or unloading twice.
bool loaded(DeclaredCursor* d) { return conn_current && d->context && conn_current->current_heap == d->context; }

// The open cursor's statement context, its heap loaded: null with 40000
// when the heap holds none.
StatementContext* use(DeclaredCursor* d) {
  if (!loaded(d)) conn_use_heap(d);
  StatementContext* ctx = stmt_context_of_heap(d->context);
  if (!ctx) err_set_text(STATUS_INTERNAL, "cursor without a statement context");
  return ctx;
}

// The heap unloaded again, the rows it read giving back their pages.
void release(DeclaredCursor* d, StatementContext* ctx) {
  // The context is found through the heap, so its pages are unpinned before the heap is unloaded.
  // A null ctx, after a failed use, still gets the heap released.
  if (ctx) pexec_unpin_all(ctx);
  if (loaded(d)) conn_release_heap(d);
}

// The database's lowest lock sequence still held: the smallest number of
// an open cursor of any of its connections.
void lower_sequence_mark() {
  if (!db_current) return;
  uint32_t lowest = kNoSequence;
  for (uint16_t h = 1; h <= conn_highest_handle(); h++) {
    Connection* c = conn_lookup(h);
    if (!c || c->db_number != db_current->number) continue;
    for (DeclaredCursor* d = c->cursors; d; d = d->next)
      if ((d->state & CURSOR_OPEN) && d->lock_sequence != kNoSequence && d->lock_sequence < lowest)
        lowest = d->lock_sequence;
  }
  // With open cursors holding 7 and 12 the mark is 7; once the first closes it is 12; with none
  // left it moves up to the current sequence.
  lock_set_sequence_mark(lowest != kNoSequence ? lowest : lock_current_sequence());
}

// Works on a cursor that is not open too: the open-state steps are skipped, and a remaining heap
// or single-use statement is still released.
void close_one(DeclaredCursor* d) {
  Connection* c = conn_current;
  if (d->state & CURSOR_OPEN) {
    // The test for non-zero keeps the counter from wrapping below 0.
    if (c && c->statistics && c->statistics->counter[CONN_STAT_OPEN_CURSORS])
      c->statistics->counter[CONN_STAT_OPEN_CURSORS]--;
    d->state = (uint8_t)(d->state & ~CURSOR_OPEN);
    if (d->lock_sequence != kNoSequence) {
      // Cleared before the mark is computed, so that this cursor no longer holds it down.
      d->lock_sequence = kNoSequence;
      lower_sequence_mark();
    }
  }
  if (d->context) {
    // The context is dropped with its heap loaded, then the heap is destroyed, and current_heap is
    // cleared so that the connection does not keep pointing at it.
    if (!loaded(d)) conn_use_heap(d);
    stmt_context_drop(stmt_context_of_heap(d->context));
    mem_heap_destroy(&d->context);
    if (c) c->current_heap = nullptr;
  }
  // A statement made for this one cursor goes with its close.
  if (d->statement && d->statement->authority == 2) {
    PreparedStatement* s = d->statement;
    // Unhooked before it is freed. cursor_close later sees the missing statement and removes the
    // cursor's entry.
    d->statement = nullptr;
    stmt_entry_free(s);
  }
}

// A cursor name held in an input descriptor entry (at most 128 characters,
// never past the entry's length).
bool name_of_entry(uint32_t sqlda, uint16_t n, char* name) {
  uint16_t length = 0;
  int32_t indicator = 0;
  uint8_t* data = sqlda_get_var(sqlda, n, &length, &indicator);
  uint16_t type = 0;
  if (error_now() || !sqlda_var_info(sqlda, n, &type, nullptr, nullptr)) return false;
  uint16_t k = 0;
  if (data && indicator >= 0) {
    const uint8_t* text = data;
    uint32_t most = length;
    if (type == TYPE_VARCHAR) {
      // A VARCHAR starts with a two-byte length, low byte first. Bytes 5 and 0 give 5; if the
      // entry's length is 3, only 3 characters are read.
      uint32_t given = (uint32_t)(data[0] | (data[1] << 8));
      text = data + 2;
      most = given < length ? given : length;
    }
    while (k < REQ_NAME_SIZE - 1 && k < most && text[k]) {
      name[k] = (char)text[k];
      k++;
    }
    // Fixed-length text is padded with blanks, which are not part of the name: "C1   " becomes
    // "C1".
    if (type == TYPE_FIXCHAR)
      while (k && name[k - 1] == ' ') k--;
  }
  // A null value (negative indicator) or missing data gives an empty name and still returns true;
  // the lookup by name then decides.
  name[k] = 0;
  return true;
}

// The open cursor of the block's name, its context loaded for the step and
// released after it.
template <typename F>
void on_open_cursor(uint32_t block, F&& step) {
  uint8_t* b = block_of(block);
  char name[REQ_NAME_SIZE];
  if (!b || !read_cursor_name(b, name)) return;
  DeclaredCursor* d = cursor_find_open(name);
  if (!d) return;
  StatementContext* ctx = use(d);
  // A failed step leaves a status and returns normally, so release runs in either case.
  if (ctx) step(b, ctx);
  release(d, ctx);
}

// The node may instead be a plain name string, whose first bytes could look like a matching kind;
// the tag of its memory block settles it.
bool is_host_parameter(const void* node) {
  return node && static_cast<const ParseNode*>(node)->kind == NODE_HOST_PARAMETER &&
         mem_block_tag(node) == PTREE_TAG_HOST_PARAMETER;
}

}  // namespace

extern "C" {

// ---- Shared steps ---------------------------------------------------------------------

int16_t cursor_open(DeclaredCursor* d, uint16_t options, uint16_t isolation, uint32_t in) {
  // Returns 1 with the cursor open and its heap unloaded, or 0 with a status and no heap left. The
  // callers check first that the cursor is not open already.
  Connection* c = conn_current;
  PreparedStatement* s = d ? d->statement : nullptr;
  if (!s || !s->parse) {
    stmt_set_status(CURSOR_STATUS_NO_STATEMENT);
    return 0;
  }
  // Without the option flag, -1 is passed on in place of a level.
  int16_t level = (options & CURSOR_ISOLATION_GIVEN) ? (int16_t)isolation : -1;
  // Options from the declaration and from this open are combined: either one can switch a flag on.
  uint16_t all = (uint16_t)(d->options | options);
  StatementRecord* root = s->parse;
  // Copied to the cursor because cursor_find_open judges it by d->kind, without looking at the
  // statement.
  d->kind = root->kind;
  StatementContext* ctx = nullptr;
  if (s->compiled) {
    // Compiled by DESCRIBE: the cursor takes the context and opens it.
    d->context = s->compiled;
    // The heap now belongs to the cursor and is destroyed with its close. The statement gives it
    // up, so a later open of the same statement builds a new context.
    s->compiled = nullptr;
    if (c) c->current_heap = d->context;
    ctx = stmt_context_of_heap(d->context);
    if (ctx && !stmt_reopen_cursor(ctx, level, all)) ctx = nullptr;
  } else if (root->kind == kQuery || root->kind == kInsert) {
    mem_heap_create(&d->context);
    if (c) c->current_heap = d->context;
    ctx = root->kind == kQuery
              ? stmt_open_query(d->context, static_cast<OrderedQuery*>(root->node), in, level, all)
              : stmt_open_insert_cursor(d->context, static_cast<InsertRecord*>(root->node), in, level, all);
  } else {
    stmt_set_status(root->kind == kCall ? REQ_STATUS_NOT_SUPPORTED : REQ_STATUS_NOT_QUERY);
  }
  // An error can be pending even when a context came back, so both are tested. CURSOR_OPEN is not
  // set yet, and the cursor therefore stays closed.
  if (!ctx || error_now()) {
    if (d->context) mem_heap_destroy(&d->context);
    if (c) c->current_heap = nullptr;
    return 0;
  }
  d->state |= CURSOR_OPEN;
  // Fetch and close read their flags from d->options, so for clients of an older protocol the
  // flags given at the open do not reach them.
  if (c && c->protocol >= REQ_PROTOCOL_VERSION) d->options = all;
  d->lock_sequence = (all & CURSOR_LOCK_SEQUENCE) ? lock_take_sequence(1) : kNoSequence;
  if (c && c->statistics) c->statistics->counter[CONN_STAT_OPEN_CURSORS]++;
  release(d, ctx);
  return 1;
}

void cursor_fetch(DeclaredCursor* d, int16_t direction, int32_t offset, uint32_t out, uint16_t options,
                  uint16_t count) {
  StatementContext* ctx = use(d);
  if (ctx) stmt_fetch_rows(ctx, direction, offset, out, options, count);
  release(d, ctx);
  // The close is only noted here, not done; req_finish_left_work carries it out at a later
  // request, which may still be another fetch on this cursor.
  if ((d->options & CURSOR_CLOSE_WHEN_NO_ROW) && err_pending() == STMT_STATUS_NO_ROW && conn_current)
    conn_current->pending_close = d;
}

void cursor_close_context(DeclaredCursor* d) {
  if (!d) return;
  // The result sets of a procedure first, innermost first.
  DeclaredCursor* chain[64];
  uint16_t n = 0;
  // For a cursor with result sets r1 and then r2, the order of closing is r2, r1, and then the
  // cursor itself.
  for (DeclaredCursor* r = d->result_next; r && n < 64; r = r->result_next) chain[n++] = r;
  while (n) close_one(chain[--n]);
  d->result_next = nullptr;
  close_one(d);
}

void cursor_close(DeclaredCursor* d) {
  if (!d) return;
  // Read before the close, because the entry may be removed below and d must not be used after
  // that.
  bool commit = (d->options & CURSOR_COMMIT_WHEN_CLOSED) != 0;
  cursor_close_context(d);
  Connection* c = conn_current;
  // An entry left without a statement could not be opened again by name, so it is taken off the
  // connection's list. The loop goes by the address of the link, which lets the removal relink the
  // list.
  if (!d->statement && c)
    for (DeclaredCursor** at = &c->cursors; *at; at = &(*at)->next)
      if (*at == d) {
        cursor_entry_remove(at);
        break;
      }
  // Last, so that the transaction's end finds this cursor already closed.
  if (commit) tran_commit(0);
}

DeclaredCursor* cursor_find_open(const char* name) {
  DeclaredCursor* d = cursor_entry_find(name);
  // A cursor that is declared but closed gives the same status as an unknown name.
  if (!d || !(d->state & CURSOR_OPEN)) {
    stmt_set_status_text(CURSOR_STATUS_NOT_OPEN, name);
    return nullptr;
  }
  if (d->kind == kQuery || d->kind == kInsert) return d;
  if (d->kind == kCall) {
    // A procedure's cursor answers with the last open result set of its chain.
    while (d->result_next && (d->result_next->state & CURSOR_OPEN)) d = d->result_next;
    return d;
  }
  stmt_set_status_text(CURSOR_STATUS_OTHER_KIND, name);
  return nullptr;
}

DeclaredCursor* cursor_find_current_of(void* node, uint32_t in) {
  char name[REQ_NAME_SIZE];
  if (is_host_parameter(node)) {
    uint16_t ordinal = static_cast<HostParameterNode*>(node)->ordinal;
    // Ordinals count from 0: a descriptor with 2 entries accepts 0 and 1. A missing descriptor
    // gives the same status.
    if (!in || ordinal >= sqlda_get_count(in, nullptr)) {
      stmt_set_status(CURSOR_STATUS_NO_VARIABLE);
      return nullptr;
    }
    if (!name_of_entry(in, ordinal, name)) return nullptr;
    return cursor_find_open(name);
  }
  // When it is not a host parameter, the node is the cursor's name itself.
  return cursor_find_open(static_cast<const char*>(node));
}

// Finishes what the previous request left on the connection. Returns 0 only when closing the
// waiting cursor left an error, else 1, also without a connection.
int16_t req_finish_left_work(uint32_t block) {
  Connection* c = conn_current;
  if (!c) return 1;
  const uint8_t* b = req_block_bytes(block);
  uint16_t kind = b ? req_word(b, REQ_WORD_KIND) : 0;
  // A SELECT INTO request keeps the statement left behind; any other kind frees it.
  if (c->left_statement && kind != REQ_KIND_SELECT_INTO) stmt_entry_free(c->left_statement);
  if (DeclaredCursor* d = c->pending_close) {
    char name[REQ_NAME_SIZE] = "";
    // Only a fetch whose name leads to this very cursor keeps it open; a name that can not be read
    // counts as a different one.
    bool same = kind == REQ_KIND_FETCH && b &&
                conn_read_client_text(req_far(b, REQ_WORD_CURSOR), name, sizeof name) && cursor_entry_find(name) == d;
    if (!same) {
      c->pending_close = nullptr;
      // The entry may have been removed since it was noted, so the list is searched before d is
      // read.
      if (listed(d) && (d->state & CURSOR_OPEN)) cursor_close(d);
      if (error_now()) return 0;
    }
  }
  return 1;
}

// With text, the statement is parsed here and belongs to the new entry (mode 3); without it, the
// parse comes from the declaration and stays there (mode 1).
void req_declare_cursor(void* declaration, const char* text) {
  auto* decl = static_cast<CursorDecl*>(declaration);
  if (!decl || !decl->name) return;
  DeclaredCursor* d = cursor_entry_find(decl->name);
  if (d && (d->state & CURSOR_OPEN)) {
    stmt_set_status_text(CURSOR_STATUS_OPEN, decl->name);
    return;
  }
  Connection* c = conn_current;
  const char* owner = c && c->effective_user ? c->effective_user->name : "";
  StatementRecord* root = nullptr;
  uint16_t mode = 1;
  if (text) {
    root = req_parse_text(text, REQ_START_STATEMENT);
    if (!root) return;
    mode = 3;
  } else {
    root = static_cast<StatementRecord*>(decl->source);
    if (!root) {
      stmt_set_status_text(CURSOR_STATUS_NO_STATEMENT, decl->name);
      return;
    }
  }
  PreparedStatement* s = stmt_entry_create(owner);
  if (!s) {
    // Only the parse made here is destroyed; one from the declaration has another owner.
    if (text) ptree_destroy_statement(root);
    return;
  }
  s->parse = root;
  s->authority = mode;
  s->shared = text ? 0 : 1;  // the body's parse stays the body's
  // A closed cursor of the same name is reused and gets the new statement.
  if (!d) d = cursor_entry_create(decl->name);
  d->statement = s;
  d->kind = root->kind;
  d->options = decl->scroll;
}

}  // extern "C"

namespace {

}  // namespace

extern "C" {

// ---- Handlers --------------------------------------------------------------------------------

void req_declare(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  PreparedStatement* s = req_find_statement(b);
  char name[REQ_NAME_SIZE];
  if (!s || !read_cursor_name(b, name)) return;
  DeclaredCursor* d = cursor_entry_find(name);
  // Changing the statement under an open cursor would part it from the context it is reading, so
  // the cursor must be closed first.
  if (d && (d->state & CURSOR_OPEN)) {
    stmt_set_status_text(CURSOR_STATUS_OPEN, name);
    return;
  }
  if (!d) d = cursor_entry_create(name);
  d->statement = s;
  d->kind = s->parse ? s->parse->kind : 0;
  // Older clients leave the entry's options as they are.
  if (conn_current->protocol >= REQ_PROTOCOL_VERSION) d->options = req_word(b, REQ_WORD_OPTIONS);
}

void req_open(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  char name[REQ_NAME_SIZE];
  if (!read_cursor_name(b, name)) return;
  DeclaredCursor* d = nullptr;
  // With a statement number the cursor is tied to that statement, and made if needed; without one
  // it must already have a statement from an earlier declare or open.
  if (req_far(b, REQ_WORD_NUMBER)) {
    PreparedStatement* s = req_find_statement(b);
    if (!s) return;
    d = cursor_entry_find(name);
    if (d && (d->state & CURSOR_OPEN)) {
      stmt_set_status_text(CURSOR_STATUS_OPEN, name);
      return;
    }
    if (!d) d = cursor_entry_create(name);
    d->statement = s;
  } else {
    d = cursor_entry_find(name);
    if (!d || !d->statement) {
      stmt_set_status_text(CURSOR_STATUS_NO_STATEMENT, name);
      return;
    }
    if (d->state & CURSOR_OPEN) {
      stmt_set_status_text(CURSOR_STATUS_OPEN, name);
      return;
    }
  }
  cursor_open(d, req_word(b, REQ_WORD_OPTIONS), req_word(b, REQ_WORD_ISOLATION), req_far(b, REQ_WORD_INPUT));
}

void req_fetch(uint32_t block) {
  uint8_t* b = block_of(block);
  char name[REQ_NAME_SIZE];
  if (!b || !read_cursor_name(b, name)) return;
  DeclaredCursor* d = cursor_find_open(name);
  if (!d) return;
  cursor_fetch(d, (int16_t)req_word(b, REQ_WORD_DIRECTION), (int32_t)req_far(b, REQ_WORD_OFFSET),
               req_far(b, REQ_WORD_OUTPUT), req_word(b, REQ_WORD_OPTIONS), req_word(b, REQ_WORD_ROWS));
}

void req_put(uint32_t block) {
  on_open_cursor(block, [](uint8_t* b, StatementContext* c) {
    stmt_cursor_insert(c, req_far(b, REQ_WORD_INPUT), req_far(b, REQ_WORD_OUTPUT));
  });
}

void req_close(uint32_t block) {
  uint8_t* b = block_of(block);
  char name[REQ_NAME_SIZE];
  if (!b || !read_cursor_name(b, name)) return;
  // Looked up directly, not with cursor_find_open: that would answer with a procedure's last
  // result set, while the close must start at the head of the chain to take the whole of it.
  DeclaredCursor* d = cursor_entry_find(name);
  if (!d || !(d->state & CURSOR_OPEN)) {
    stmt_set_status_text(CURSOR_STATUS_NOT_OPEN, name);
    return;
  }
  cursor_close(d);
}

void req_update_current(uint32_t block) {
  on_open_cursor(block,
                 [](uint8_t* b, StatementContext* c) { stmt_cursor_update(nullptr, req_far(b, REQ_WORD_INPUT), c); });
}

void req_delete_current(uint32_t block) {
  on_open_cursor(block, [](uint8_t*, StatementContext* c) { stmt_cursor_delete(nullptr, c); });
}

void req_cursor_test(uint32_t block) {
  uint8_t* b = block_of(block);
  char name[REQ_NAME_SIZE];
  // The cursor found is not used; the client learns the answer from the status, which stays clear
  // when the cursor is open.
  if (b && read_cursor_name(b, name)) cursor_find_open(name);
}

void req_plan_summary(uint32_t block) {
  on_open_cursor(block, [](uint8_t* b, StatementContext* c) { stmt_plan_summary(c, req_far(b, REQ_WORD_OUTPUT)); });
}

void req_get_column_data(uint32_t block) {
  on_open_cursor(block, [](uint8_t* b, StatementContext* c) {
    stmt_get_column_data(c, req_word(b, REQ_WORD_COLUMN), req_far(b, REQ_WORD_OFFSET), req_far(b, REQ_WORD_OUTPUT));
  });
}

// Takes its statement from one of three places: the text in the block, a statement number, or the
// one the cursor already has. After the open it fetches the first row or describes the result,
// depending on the request kind.
void req_prepare_open(uint32_t block) {
  uint8_t* b = block_of(block);
  if (!b) return;
  uint32_t number_at = req_far(b, REQ_WORD_NUMBER);
  PreparedStatement* s = nullptr;
  bool made = false;
  if (req_far(b, REQ_WORD_TEXT)) {
    // A statement of its own, for this cursor only (mode 2).
    char owner_text[REQ_NAME_SIZE];
    const char* owner = nullptr;
    if (!req_read_owner(b, owner_text, &owner)) return;
    char* text = req_read_text(req_far(b, REQ_WORD_TEXT));
    if (!text) return;
    s = req_prepare_text(0, 2, text, owner);
    free(text);
    if (!s) return;
    // Remembers that the statement exists only for this request, so the failure path frees it but
    // never one that the client prepared earlier.
    made = true;
    req_write_number(number_at, s->number);
  } else if (number_at) {
    s = req_find_statement(b);
    if (!s) return;
  }
  char name[REQ_NAME_SIZE];
  DeclaredCursor* d = nullptr;
  bool ok = read_cursor_name(b, name);
  if (ok) {
    d = cursor_entry_find(name);
    // With neither text nor number, the cursor must exist and have a statement.
    if (!s && (!d || !d->statement)) {
      stmt_set_status_text(CURSOR_STATUS_NO_STATEMENT, name);
      ok = false;
    } else if (d && (d->state & CURSOR_OPEN)) {
      stmt_set_status_text(CURSOR_STATUS_OPEN, name);
      ok = false;
    }
  }
  if (ok && s) {
    if (!d) d = cursor_entry_create(name);
    d->statement = s;
  }
  if (!ok || !cursor_open(d, req_word(b, REQ_WORD_OPTIONS), req_word(b, REQ_WORD_ISOLATION),
                          req_far(b, REQ_WORD_INPUT))) {
    // The statement made for it goes with the failure.
    if (made) {
      // The cursor lets go of the statement before it is freed, else its entry would point at
      // freed memory.
      if (d && d->statement == s) d->statement = nullptr;
      stmt_entry_free(s);
    }
    return;
  }
  if (req_word(b, REQ_WORD_KIND) == REQ_KIND_PREPARE_OPEN_FETCH) {
    // Absolute position 1 is the first row.
    cursor_fetch(d, REQ_FETCH_ABSOLUTE, 1, req_far(b, REQ_WORD_OUTPUT), req_word(b, REQ_WORD_OPTIONS), 0);
  } else {
    // cursor_open unloaded the heap when it finished, so it is loaded again for the description.
    StatementContext* ctx = use(d);
    if (ctx)
      req_describe_compiled(d->statement, req_far(b, REQ_WORD_OUTPUT), req_word(b, REQ_WORD_DESCRIBE_FLAGS), ctx);
    release(d, ctx);
  }
}

}  // extern "C"

// The statements' cursor steps (WHERE CURRENT OF, a transaction's end, a
// procedure body's DECLARE and CLOSE) are these.
const int reqcursor_hooks_installed = (stmt_cursor_current_of_hook = cursor_find_current_of,
                                       stmt_cursor_close_context_hook = cursor_close_context,
                                       stmt_cursor_close_hook = cursor_close,
                                       stmt_cursor_declare_hook = req_declare_cursor, 1);
