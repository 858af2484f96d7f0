// What the front end's tests share: statement texts as value images, a
// token list of a text, and parses whose errors are caught.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "engine/base/conn.h"
#include "engine/base/task.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"
#include "engine/sql/scanner.h"
#include "engine/sql/tests/hostpages.h"
#include "engine/base/memheap.h"

namespace sqltest {

// A text as a value image (the text is kept while the image lives).
class TextImage {
 public:
  explicit TextImage(const std::string& text) : text_(text) {
    sqlhost::text_image(reinterpret_cast<const uint8_t*>(text_.data()), text_.size(), image_);
  }
  uint8_t* data() { return image_.data(); }

 private:
  std::string text_;
  std::vector<uint8_t> image_;
};

struct Token {
  uint16_t code;
  std::string text;  // the token buffer (cut at the token length)
  uint32_t value;
};

// Scans the whole text (start selector included); a scanner error ends the
// list early and leaves `error` set.
struct Scan {
  std::vector<Token> tokens;
  Status error = 0;
  std::string error_text;
  std::vector<CommentRecord> comments;
  std::vector<std::string> comment_texts;
  uint16_t lines = 0;
  uint8_t flags = 0;
  MemHeap* heap = nullptr;  // the parse's heap: the tokens' values live in it
  Scan() = default;
  Scan(const Scan&) = delete;
  Scan(Scan&& o) noexcept
      : tokens(std::move(o.tokens)), error(o.error), error_text(std::move(o.error_text)),
        comments(std::move(o.comments)), comment_texts(std::move(o.comment_texts)), lines(o.lines),
        flags(o.flags), heap(o.heap) {
    o.heap = nullptr;
  }
  ~Scan() { mem_heap_destroy(&heap); }
};

inline Scan* scan_running;
inline ParserState* scan_state;

inline void scan_body() {
  for (;;) {
    uint16_t code = lex_next_token(scan_state);
    scan_running->tokens.push_back(
        {code, std::string(scan_state->token_buffer, scan_state->token_length), scan_state->token_value});
    if (code == TOKEN_END || code == TOKEN_TOO_LONG) return;
  }
}

inline Scan scan(const std::string& text, char start = 's') {
  Scan out;
  TextImage image(text);
  ParserState state;
  memset(&state, 0, sizeof state);
  lex_begin(&state, image.data(), start);
  ptree_new_statement(&state);
  scan_running = &out;
  scan_state = &state;
  if (task_run_protected(scan_body) != 0) {
    out.error = state.error;
    out.error_text = state.token_buffer;
  }
  if (CommentRecord* last = state.root->comments) {
    CommentRecord* c = last->next;
    for (;;) {
      out.comments.push_back(*c);
      out.comment_texts.push_back(c->text);
      if (c == last) break;
      c = c->next;
    }
  }
  out.lines = state.line_counter;
  out.flags = state.flags;
  out.heap = mem_heap_of(state.root);
  lex_end(&state);
  return out;
}

// A parse of the text: the root (owned by the result) or the error.
struct Parse {
  StatementRecord* root = nullptr;
  Status status = 0;
  std::string argument;
  uint32_t position = 0;
  Parse() = default;
  Parse(const Parse&) = delete;
  Parse(Parse&& o) noexcept : root(o.root), status(o.status), argument(o.argument), position(o.position) {
    o.root = nullptr;
  }
  ~Parse() {
    if (root) {
      MemHeap* heap = mem_heap_of(root);
      mem_heap_destroy(&heap);
    }
  }
  bool ok() const { return root != nullptr; }
};

inline Parse parse(const std::string& text, char start = 's') {
  Parse p;
  TextImage image(text);
  err_set(0);
  Connection* c = conn_current ? conn_current : system_connection();
  c->row_count = 0;
  p.root = parse_text(image.data(), start, nullptr);
  p.status = err_pending();
  p.argument = err_argument(0);
  p.position = c->row_count;
  return p;
}

}  // namespace sqltest
