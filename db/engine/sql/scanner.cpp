// The scanner of SQL texts: character classes, tokens, comments.
#include "engine/sql/scanner.h"

#include <string.h>

#include "engine/sql/keywords.h"
#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"

namespace {

enum CharClassCode : uint8_t {
  CC_LETTER = 0, CC_DIGIT = 1, CC_NAME_MARK = 2, CC_QUOTE = 3, CC_EQ = 4, CC_LT = 5, CC_GT = 6,
  CC_BAR = 7, CC_BANG = 8, CC_COLON = 9, CC_QUESTION = 10, CC_DOT = 11, CC_DASH_SLASH = 12,
  CC_PERCENT = 13, CC_LINE_END = 14, CC_BLANK = 15, CC_OTHER = 16, CC_NUL = 17,
};

uint8_t lex_classes[256];
bool lex_classes_built = false;

// Room the token buffer keeps free: a name or number reaching
// (limit - 19) characters is too long.
constexpr uint16_t LEX_RESERVE = 19;

struct LexTooLong {};

uint16_t lex_token_limit(const ParserState* s) { return (uint16_t)(s->buffer_limit - LEX_RESERVE); }

// The next byte of the text into the lookahead (NUL at the end).
uint8_t lex_advance(ParserState* s) {
  uint8_t c = s->lookahead;
  if (s->chars_read < s->text_length) {
    if (s->run_left == 0) {
      uint32_t k = 0;
      s->run = longval_read_chunk(&s->reader, s->text_length - s->chars_read, &k);
      s->run_left = k;
    }
    s->chars_read++;
    s->lookahead = *s->run++;
    s->run_left--;
    s->at_end = 0;
  } else {
    s->lookahead = 0;
    s->at_end = 1;
  }
  return c;
}

bool lex_at_end(const ParserState* s) { return s->lookahead == 0 && s->at_end; }

// The length check of every append that may make a token too long: the
// first ten characters, then the error text.
bool lex_check_length(ParserState* s) {
  if (s->token_length < lex_token_limit(s)) return true;
  memcpy(s->token_buffer + 10, LEX_TOO_LONG_TEXT, sizeof LEX_TOO_LONG_TEXT);
  s->token_length = (uint16_t)(10 + sizeof LEX_TOO_LONG_TEXT - 1);
  return false;
}

inline void lex_put(ParserState* s, uint8_t c) { s->token_buffer[s->token_length++] = (char)c; }

// Appends the lookahead after the length check; false when too long.
bool lex_take(ParserState* s) {
  if (!lex_check_length(s)) return false;
  lex_put(s, lex_advance(s));
  return true;
}

void lex_line_end(ParserState* s, uint8_t c) {
  if (c == '\r' && s->lookahead == '\n') {
    lex_advance(s);
    s->flags |= LEX_FLAG_CRLF;
  }
  s->line_counter++;
}

void lex_store_comment(ParserState* s, uint8_t kind, uint16_t first_line) {
  s->token_buffer[s->token_length] = '\0';
  ptree_add_comment(s, kind, first_line);
  s->token_length = 0;
}

// A comment character: when the buffer is full, the part so far becomes a
// comment record of its own.
void lex_comment_put(ParserState* s, uint8_t c, uint8_t kind, uint16_t* first_line) {
  // A NUL byte would cut the stored text (and the lines after it).
  if (c == 0) c = ' ';
  if (s->token_length >= lex_token_limit(s)) {
    lex_store_comment(s, kind, *first_line);
    *first_line = s->line_counter;
  }
  lex_put(s, c);
}

void lex_line_comment(ParserState* s, uint8_t kind) {
  uint16_t first = s->line_counter;
  s->token_length = 0;
  while (!lex_at_end(s) && s->lookahead != '\r' && s->lookahead != '\n')
    lex_comment_put(s, lex_advance(s), kind, &first);
  lex_store_comment(s, kind, first);
}

void lex_block_comment(ParserState* s) {
  uint16_t first = s->line_counter;
  s->token_length = 0;
  lex_advance(s);  // the '*'
  while (!lex_at_end(s)) {
    uint8_t c = lex_advance(s);
    if (c == '*' && s->lookahead == '/') {
      lex_advance(s);
      break;
    }
    if (c == '\r' || c == '\n') {
      lex_line_end(s, c);
      lex_comment_put(s, '\n', COMMENT_BLOCK, &first);
      while (s->lookahead == ' ' || s->lookahead == '\t' || (s->lookahead == 0 && !lex_at_end(s))) lex_advance(s);
      continue;
    }
    lex_comment_put(s, c, COMMENT_BLOCK, &first);
  }
  lex_store_comment(s, COMMENT_BLOCK, first);
}

char* lex_intern(ParserState* s, uint16_t kind) {
  return ptree_intern_name(s->root, kind, s->token_buffer, s->token_length);
}

uint16_t lex_identifier(ParserState* s, uint8_t first_class) {
  uint8_t highest = first_class;
  for (;;) {
    uint8_t k = lex_classes[s->lookahead];
    if (k > CC_NAME_MARK) break;
    if (k > highest) highest = k;
    if (!lex_take(s)) return TOKEN_TOO_LONG;
  }
  if (highest == CC_LETTER) {
    int16_t code = kw_lookup(s->token_buffer, (int16_t)s->token_length);
    if (code != TOKEN_IDENTIFIER) {
      s->token_value = (uint32_t)code;
      return (uint16_t)code;
    }
  }
  s->token_value = (uint32_t)(uintptr_t)lex_intern(s, NAME_KIND_IDENTIFIER);
  return TOKEN_IDENTIFIER;
}

bool lex_digits(ParserState* s) {
  while (lex_classes[s->lookahead] == CC_DIGIT)
    if (!lex_take(s)) return false;
  return true;
}

// The number whose first character (a digit or the point) is in the buffer.
uint16_t lex_number(ParserState* s, bool started_with_point) {
  bool integer = !started_with_point;
  if (!lex_digits(s)) return TOKEN_TOO_LONG;
  if (!started_with_point && s->lookahead == '.') {
    integer = false;
    if (!lex_take(s) || !lex_digits(s)) return TOKEN_TOO_LONG;
  }
  if (s->lookahead == 'e' || s->lookahead == 'E') {
    integer = false;
    if (!lex_take(s)) return TOKEN_TOO_LONG;
    if ((s->lookahead == '+' || s->lookahead == '-') && !lex_take(s)) return TOKEN_TOO_LONG;
    if (!lex_digits(s)) return TOKEN_TOO_LONG;
  }
  s->token_buffer[s->token_length] = '\0';
  dec_parse(s->token_buffer, s->token_length, s->number);
  if (dec_is_error(s->number)) {
    // The exponent overflowed the decimal form: the number's text as a string.
    s->token_value = (uint32_t)(uintptr_t)ptree_name_header(lex_intern(s, NAME_KIND_STRING));
    return TOKEN_STRING;
  }
  s->token_value = (uint32_t)(uintptr_t)s->number;
  if (integer && dec_fits_integer(s->number)) return TOKEN_INTEGER;
  return TOKEN_NUMBER;
}

int lex_hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One piece of a long string literal: the buffer's contents as a kind-56
// node chained after the previous piece; the first piece's second link
// points to the last.
void lex_flush_long_string(ParserState* s, NameNode** first) {
  uint16_t n = s->token_length;
  NameNode* piece = static_cast<NameNode*>(mem_alloc(s->root, MEM_TAG_NAME_NODE, (uint16_t)(n + 15)));
  piece->kind = NAME_KIND_LONG_STRING;
  piece->length = n;
  memcpy(piece->text, s->token_buffer, n);
  piece->text[n] = '\0';
  if (*first) {
    (*first)->right->left = piece;
  } else {
    *first = piece;
  }
  (*first)->right = piece;
  s->token_length = 0;
}

// Stores one character of a quoted text: a single-quoted text continues in
// pieces when the buffer is full, a double-quoted one is too long.
bool lex_quoted_put(ParserState* s, uint8_t c, uint8_t quote, NameNode** first) {
  if (s->token_length >= lex_token_limit(s)) {
    if (quote == '"') return lex_check_length(s);
    lex_flush_long_string(s, first);
  }
  lex_put(s, c);
  return true;
}

uint16_t lex_quoted(ParserState* s, uint8_t quote) {
  NameNode* first = nullptr;
  s->token_length = 0;  // the opening quote is dropped
  for (;;) {
    if (lex_at_end(s)) {
      // Unclosed: the token is the quote character itself.
      s->token_buffer[0] = (char)quote;
      s->token_length = 1;
      return quote;
    }
    uint8_t c = lex_advance(s);
    bool ok = true;
    // A NUL byte would cut the name or constant as the escape would.
    if (c == 0) parse_fail(s, LEX_STATUS_NUL_ESCAPE, LEX_NUL_ESCAPE_TEXT);
    if (c == quote) {
      if (s->lookahead != quote) break;
      lex_advance(s);
      ok = lex_quoted_put(s, quote, quote, &first);
    } else if (c == '\\' && s->lookahead == 'n') {
      lex_advance(s);
      ok = lex_quoted_put(s, '\n', quote, &first);
    } else if (c == '\\' && s->lookahead == '\\') {
      lex_advance(s);
      ok = lex_quoted_put(s, '\\', quote, &first);
    } else if (c == '\\' && (s->lookahead == 'x' || s->lookahead == 'X')) {
      uint8_t x = lex_advance(s);
      int high = lex_hex_digit(s->lookahead);
      if (high < 0) {
        ok = lex_quoted_put(s, '\\', quote, &first) && lex_quoted_put(s, x, quote, &first);
      } else {
        uint8_t d1 = lex_advance(s);
        int low = lex_hex_digit(s->lookahead);
        if (low < 0) {
          ok = lex_quoted_put(s, '\\', quote, &first) && lex_quoted_put(s, x, quote, &first) &&
               lex_quoted_put(s, d1, quote, &first);
        } else {
          lex_advance(s);
          uint8_t byte = (uint8_t)(high * 16 + low);
          if (byte == 0) parse_fail(s, LEX_STATUS_NUL_ESCAPE, LEX_NUL_ESCAPE_TEXT);
          ok = lex_quoted_put(s, byte, quote, &first);
        }
      }
    } else {
      ok = lex_quoted_put(s, c, quote, &first);
    }
    if (!ok) return TOKEN_TOO_LONG;
  }
  if (first) {
    lex_flush_long_string(s, &first);
    s->token_value = (uint32_t)(uintptr_t)first;
    return TOKEN_STRING;
  }
  if (quote == '"') {
    s->token_value = (uint32_t)(uintptr_t)lex_intern(s, NAME_KIND_IDENTIFIER);
    return TOKEN_IDENTIFIER;
  }
  s->token_value = (uint32_t)(uintptr_t)ptree_name_header(lex_intern(s, NAME_KIND_STRING));
  return TOKEN_STRING;
}

uint16_t lex_question(ParserState* s) {
  s->token_value = (uint32_t)(uintptr_t)ptree_intern_name(s->root, NAME_KIND_IDENTIFIER, "?", 1);
  return TOKEN_PARAMETER;
}

// Takes the second character of a two-character operator.
uint16_t lex_pair(ParserState* s, uint16_t code) {
  lex_put(s, lex_advance(s));
  return code;
}

}  // namespace

extern "C" void lex_init_char_classes(void) {
  for (int c = 0; c < 256; c++) {
    uint8_t k = CC_OTHER;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) k = CC_LETTER;
    if (c >= '0' && c <= '9') k = CC_DIGIT;
    lex_classes[c] = k;
  }
  lex_classes[0] = CC_NUL;
  lex_classes[(uint8_t)' '] = lex_classes[(uint8_t)'\t'] = CC_BLANK;
  lex_classes[(uint8_t)'\n'] = lex_classes[(uint8_t)'\r'] = CC_LINE_END;
  lex_classes[(uint8_t)'%'] = CC_PERCENT;
  lex_classes[(uint8_t)'-'] = lex_classes[(uint8_t)'/'] = CC_DASH_SLASH;
  lex_classes[(uint8_t)'.'] = CC_DOT;
  lex_classes[(uint8_t)'?'] = CC_QUESTION;
  lex_classes[(uint8_t)':'] = CC_COLON;
  lex_classes[(uint8_t)'!'] = lex_classes[(uint8_t)'~'] = CC_BANG;
  lex_classes[(uint8_t)'|'] = CC_BAR;
  lex_classes[(uint8_t)'>'] = CC_GT;
  lex_classes[(uint8_t)'<'] = CC_LT;
  lex_classes[(uint8_t)'='] = CC_EQ;
  lex_classes[(uint8_t)'"'] = lex_classes[(uint8_t)'\''] = CC_QUOTE;
  lex_classes[(uint8_t)'#'] = lex_classes[(uint8_t)'@'] = lex_classes[(uint8_t)'$'] = CC_NAME_MARK;
  lex_classes[(uint8_t)'_'] = CC_LETTER;
  lex_classes_built = true;
}

extern "C" uint8_t lex_char_class(uint8_t c) {
  if (!lex_classes_built) lex_init_char_classes();
  return lex_classes[c];
}

extern "C" uint16_t lex_buffer_limit(void) {
  uint16_t limit = db_current ? mem_block_limit_for(db_current->page_size) : mem_default_block_limit;
  return limit;
}

extern "C" int16_t lex_begin(ParserState* s, uint8_t* text, char start) {
  if (!lex_classes_built) lex_init_char_classes();
  longval_reader_open(&s->reader, text);
  s->reader_open = 1;
  s->text_length = s->reader.length;
  s->run = nullptr;
  s->run_left = 0;
  s->buffer_limit = lex_buffer_limit();
  s->token_buffer = static_cast<char*>(mem_alloc_default(s->buffer_limit));
  s->token_value = 0;
  s->token_length = 0;
  s->chars_read = 0;
  s->error = 0;
  s->calls = nullptr;
  s->trigger_correlation = nullptr;
  s->temp_table_flags = 0;
  s->token_line = 1;
  s->line_counter = 1;
  s->flags = 0;
  s->at_end = 0;
  s->lookahead = start == 'c' ? TOKEN_SELECT_CHECK
                 : start == 'e' ? TOKEN_SELECT_EXPRESSION
                                : TOKEN_SELECT_STATEMENT;
  return 1;
}

extern "C" int16_t lex_end(ParserState* s) {
  // The last token may be a password.
  if (s->token_buffer) memset(s->token_buffer, 0, s->buffer_limit);
  mem_free(s->token_buffer);
  s->token_buffer = nullptr;
  if (s->reader_open) longval_reader_close(&s->reader);
  s->reader_open = 0;
  return 1;
}

extern "C" uint16_t lex_next_token(ParserState* s) {
  for (;;) {
    s->token_length = 0;
    s->token_line = s->line_counter;
    bool was_end = lex_at_end(s);
    uint8_t c = lex_advance(s);
    lex_put(s, c);
    s->token_buffer[1] = '\0';
    switch (lex_classes[c]) {
      case CC_LETTER:
      case CC_NAME_MARK:
        return lex_identifier(s, lex_classes[c]);
      case CC_DIGIT:
        return lex_number(s, false);
      case CC_DOT:
        if (lex_classes[s->lookahead] == CC_DIGIT) return lex_number(s, true);
        return '.';
      case CC_EQ:
        return s->lookahead == '=' ? lex_pair(s, TOKEN_EQEQ) : TOKEN_EQ;
      case CC_LT:
        if (s->lookahead == '=') return lex_pair(s, TOKEN_LE);
        if (s->lookahead == '>') return lex_pair(s, TOKEN_NE);
        return TOKEN_LT;
      case CC_GT:
        return s->lookahead == '=' ? lex_pair(s, TOKEN_GE) : TOKEN_GT;
      case CC_BANG:
        if (s->lookahead == '=') return lex_pair(s, TOKEN_NE);
        if (s->lookahead == '<') return lex_pair(s, TOKEN_GE);
        if (s->lookahead == '>') return lex_pair(s, TOKEN_LE);
        return c;
      case CC_BAR:
        return s->lookahead == '|' ? lex_pair(s, TOKEN_CONCAT) : '|';
      case CC_COLON:
        if (s->lookahead == '?') {
          lex_advance(s);
          return lex_question(s);
        }
        if (lex_classes[s->lookahead] == CC_LETTER) {
          s->token_length = 0;
          while (lex_classes[s->lookahead] <= CC_DIGIT)
            if (!lex_take(s)) return TOKEN_TOO_LONG;
          s->token_value = (uint32_t)(uintptr_t)lex_intern(s, NAME_KIND_IDENTIFIER);
          return TOKEN_HOST_VARIABLE;
        }
        return ':';
      case CC_QUESTION:
        return lex_question(s);
      case CC_QUOTE:
        return lex_quoted(s, c);
      case CC_DASH_SLASH:
        if (c == '-' && s->lookahead == '-') {
          lex_advance(s);
          lex_line_comment(s, COMMENT_DASHES);
          continue;
        }
        if (c == '/' && s->lookahead == '/') {
          lex_advance(s);
          lex_line_comment(s, COMMENT_SLASHES);
          continue;
        }
        if (c == '/' && s->lookahead == '*') {
          lex_block_comment(s);
          continue;
        }
        return c;
      case CC_PERCENT:
        lex_line_comment(s, COMMENT_PERCENT);
        continue;
      case CC_LINE_END:
        lex_line_end(s, c);
        continue;
      case CC_BLANK:
        continue;
      case CC_NUL:
        s->token_length = 0;
        s->token_buffer[0] = '\0';
        // A NUL byte inside the text would end the statement early and
        // silently drop the rest: it is refused as a syntax error.
        if (!was_end) parse_fail(s, STATUS_SYNTAX_ERROR, LEX_NUL_ESCAPE_TEXT);
        return TOKEN_END;
      default:
        // Bytes 0x80-0xFF would read as the parser's own token codes (136 an
        // identifier, 138 a string, keywords from 250): they come back as a
        // character no rule takes, so the parser refuses them.
        return c >= 0x80 ? LEX_UNUSED_CHARACTER : c;
    }
  }
}
