// The parser driver, its syntax-error routines and the parse entry's steps.
#include "engine/sql/parser.h"

#include <string.h>

#include "engine/base/conn.h"
#include "engine/base/task.h"
#include "engine/sql/ptree.h"
#include "engine/base/memheap.h"
#include "engine/base/olangmsg.h"

namespace {

constexpr uint32_t LANG_END_OF_STATEMENT = 5656;

// The entry of state s for symbol x along the row-link chain; false when no
// row on the chain has one.
bool parse_find(int16_t s, int16_t x, int16_t* entry) {
  for (int hops = 0; hops < 64; hops++) {
    int32_t slot = (int32_t)s + x;
    if (slot >= 0 && slot < pt_size && pt_check[slot] == x) {
      *entry = pt_next[slot];
      return true;
    }
    int32_t link = (int32_t)s + PT_LINK_SYMBOL;
    if (link < 0 || link >= pt_size || pt_check[link] != PT_LINK_SYMBOL) return false;
    s = pt_next[link];
  }
  return false;
}

int16_t parse_none() { return (int16_t)(pt_size + pt_rules); }

// The action of state s for token t: the explicit entry, else the default.
int16_t parse_action(int16_t s, uint16_t t) {
  int16_t entry;
  if (t < PT_DEFAULT_SYMBOL && parse_find(s, (int16_t)t, &entry) && entry != parse_none()) return entry;
  if (parse_find(s, PT_DEFAULT_SYMBOL, &entry)) return entry;
  return parse_none();
}

// The limit of the value stack: the largest heap block.
uint16_t parse_stack_limit() { return lex_buffer_limit(); }

// Grows both stacks by one step.
void parse_grow(ParserState* state) {
  uint32_t entries = (uint32_t)state->stack_entries + PARSE_STACK_STEP;
  if (entries * 4 >= parse_stack_limit()) parse_syntax_error(state, "parse stack overflow");
  state->states = static_cast<int16_t*>(mem_realloc(state->states, (uint16_t)(entries * 2)));
  state->values = static_cast<uint32_t*>(mem_realloc(state->values, (uint16_t)(entries * 4)));
  state->stack_entries = (uint16_t)entries;
}

struct ParseRun {
  ParserState* state;
  int16_t result;
};
ParseRun* parse_running;

void parse_protected() { parse_running->result = parse_statement(parse_running->state); }

}  // namespace

extern "C" void parse_fail(ParserState* s, Status status, const char* text) {
  s->error = status;
  if (text) {
    size_t n = strlen(text);
    if (n > (size_t)(s->buffer_limit - 1)) n = s->buffer_limit - 1;
    memcpy(s->token_buffer, text, n);
    s->token_buffer[n] = '\0';
  } else {
    s->token_buffer[0] = '\0';
  }
  s->token_length = 0;
  task_abort(-1);
}

extern "C" void parse_syntax_error(ParserState* s, const char* text) {
  if (text) parse_fail(s, STATUS_SYNTAX_ERROR, text);
  if (s->token_length == 0) {
    char end[40];
    end[0] = '\0';
    lang_format_message(LANG_END_OF_STATEMENT, end, sizeof end, nullptr, 0);
    parse_fail(s, STATUS_SYNTAX_ERROR, end);
  }
  s->token_buffer[s->token_length] = '\0';
  s->error = STATUS_SYNTAX_ERROR;
  task_abort(-1);
}

extern "C" int16_t parse_statement(ParserState* s) {
  s->states = static_cast<int16_t*>(mem_alloc_default(PARSE_STACK_STEP * 2));
  s->values = static_cast<uint32_t*>(mem_alloc_default(PARSE_STACK_STEP * 4));
  s->stack_entries = PARSE_STACK_STEP;
  if (!s->states || !s->values) parse_syntax_error(s, "no memory for parse stack");
  s->stack_top = 1;
  s->states[0] = pt_start;
  s->values[0] = 0;
  uint16_t token = lex_next_token(s);
  for (;;) {
    if (token == TOKEN_TOO_LONG) parse_syntax_error(s, nullptr);
    if (s->stack_top >= s->stack_entries - 1) parse_grow(s);
    int16_t top = s->states[s->stack_top - 1];
    int16_t action = parse_action(top, token);
    if (action == parse_none()) parse_syntax_error(s, nullptr);
    if (action == PT_ACCEPT) return 0;
    if (action < pt_size) {
      s->states[s->stack_top] = action;
      s->values[s->stack_top] = s->token_value;
      s->stack_top++;
      token = lex_next_token(s);
      continue;
    }
    int16_t rule = (int16_t)(action - pt_size);
    int16_t length = pt_rule_length[rule];
    if (length >= s->stack_top) err_raise_internal("stack underflow\n");
    s->stack_top = (uint16_t)(s->stack_top - length);
    int16_t uncovered = s->states[s->stack_top - 1];
    int16_t go;
    if (!parse_find(uncovered, pt_rule_lhs[rule], &go) || go == parse_none())
      err_raise_internal("missing nonterminal\n");
    uint32_t* slot = &s->values[s->stack_top];
    s->states[s->stack_top] = go;
    s->stack_top++;
    *slot = parse_reduce(s, rule, slot);
  }
}

extern "C" StatementRecord* parse_text(uint8_t* text, char start, uint32_t* error_position) {
  ParserState state;
  memset(&state, 0, sizeof state);
  lex_begin(&state, text, start);
  ptree_new_statement(&state);
  ParseRun run = {&state, 1};
  ParseRun* outer = parse_running;
  parse_running = &run;
  int32_t code = task_run_protected(parse_protected);
  parse_running = outer;
  mem_free(state.states);
  mem_free(state.values);
  StatementRecord* root = state.root;
  if (code != 0 || run.result != 0) {
    // An error of the parse itself (not one raised by a builder's callee,
    // whose status the connection already holds) becomes the status.
    if (code != 0 && state.error != 0) {
      const char* argument = state.token_buffer;
      // The 1-based position of the token's first character: the characters
      // read count the lookahead after the token, which the last token of
      // the text does not have.
      uint32_t position = state.chars_read - state.token_length;
      if (state.token_length && state.at_end) ++position;
      if (error_position) {
        *error_position = position;
      } else {
        err_set_text(state.error, argument[0] ? argument : nullptr);
        if (state.error == STATUS_SYNTAX_ERROR)
          (conn_current ? conn_current : system_connection())->row_count = position;
      }
    }
    ptree_destroy_statement(root);
    root = nullptr;
  }
  lex_end(&state);
  return root;
}
