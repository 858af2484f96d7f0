// Tokenizer for source-form text: the scanner of one token, the push-back
// stack and the input sources that #include names.
//
// Allocation may unwind (a context's catch buffer), so no frame here holds
// anything with a destructor.
#include "kvutil/shtoken.h"

#include <string.h>

#include "kvutil/shdate.h"

namespace {

bool shtok_is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool shtok_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool shtok_is_alnum(uint8_t c) { return shtok_is_letter(c) || shtok_is_digit(c); }
bool shtok_is_word_char(uint8_t c) {
  return shtok_is_alnum(c) || c == '#' || c == '$' || c == '_';
}
int shtok_hex_value(uint8_t c) {
  if (shtok_is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- Characters ------------------------------------------------------------

ShTokenSource* shtok_source(ShTokenScanner* s) { return &s->sources[s->depth]; }

// Current and next character from the position of the source being read.
void shtok_sync(ShTokenScanner* s) {
  const char* p = shtok_source(s)->position;
  s->current = p[0];
  s->next = p[0] ? p[1] : 0;
}

uint8_t shtok_cur(ShTokenScanner* s) { return (uint8_t)s->current; }
uint8_t shtok_next(ShTokenScanner* s) { return (uint8_t)s->next; }

// The character k places after the current one, 0 at or past the end.
uint8_t shtok_peek(ShTokenScanner* s, int k) {
  const char* p = shtok_source(s)->position;
  for (int i = 0; i < k; i++)
    if (!p[i]) return 0;
  return (uint8_t)p[k];
}

// Moves on by one character of the current source (never past its NUL).
void shtok_advance(ShTokenScanner* s) {
  ShTokenSource* src = shtok_source(s);
  char c = *src->position;
  if (!c) return;
  if (c == '\n') {
    src->line++;
    src->column = 0;
  } else {
    src->column++;
  }
  src->position++;
  shtok_sync(s);
}

void shtok_free_source(ShTokenScanner* s, ShTokenSource* src) {
  KVSTG_FREE(s->context, src->text);
  KVSTG_FREE(s->context, src->name);
  memset(src, 0, sizeof *src);
}

// Drops the source being read (an include at its end); back to the one below.
void shtok_drop_source(ShTokenScanner* s) {
  shtok_free_source(s, shtok_source(s));
  s->depth--;
  shtok_sync(s);
}

// ---- Token buffer ----------------------------------------------------------

// Per-token state: set when the token text outgrew the buffer or the token
// proved bad; either makes it an error token.
struct ShtokScan {
  ShTokenScanner* s;
  bool overflow;
  bool bad;
};

void shtok_clear(ShTokenScanner* s) {
  s->length = 0;
  s->buffer[0] = 0;
}

// Appends a character, growing the buffer by 100 bytes when full; past the
// largest size the character is dropped and the token marked too long.
void shtok_put(ShtokScan& t, uint8_t c) {
  ShTokenScanner* s = t.s;
  if ((uint32_t)s->length + 2 > s->capacity) {
    if ((uint32_t)s->capacity + SHTOKEN_BUFFER_STEP > SHTOKEN_BUFFER_MAX) {
      t.overflow = true;
      return;
    }
    uint16_t grown = (uint16_t)(s->capacity + SHTOKEN_BUFFER_STEP);
    s->buffer = (char*)KVSTG_REALLOC(s->context, s->buffer, grown, s->pool);
    s->capacity = grown;
  }
  s->buffer[s->length++] = (char)c;
  s->buffer[s->length] = 0;
}

// Takes the current character into the token and moves on.
void shtok_take(ShtokScan& t) {
  shtok_put(t, shtok_cur(t.s));
  shtok_advance(t.s);
}

// Takes a run of digits; their count.
uint32_t shtok_take_digits(ShtokScan& t) {
  uint32_t n = 0;
  while (shtok_is_digit(shtok_cur(t.s))) {
    shtok_take(t);
    n++;
  }
  return n;
}

ShTokenValue* shtok_new_value(ShTokenScanner* s, const char* text, uint32_t n) {
  ShTokenValue* v = (ShTokenValue*)KVSTG_ALLOC(s->context, 4 + n + 1, s->pool);
  v->refs = 1;
  char* out = (char*)v + 4;
  memcpy(out, text, n);
  out[n] = 0;
  return v;
}

void shtok_release(ShTokenScanner* s, ShTokenValue* v) {
  if (v && --v->refs <= 0) KVSTG_FREE(s->context, v);
}

// ---- Scanning --------------------------------------------------------------

// Skips blanks, line ends and comments, dropping includes that ended; false
// when a "/*" comment runs to the end of its source.
bool shtok_skip(ShTokenScanner* s) {
  for (;;) {
    uint8_t c = shtok_cur(s);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      shtok_advance(s);
    } else if (c == '/' && shtok_next(s) == '*') {
      shtok_advance(s);
      shtok_advance(s);
      while (!(shtok_cur(s) == '*' && shtok_next(s) == '/')) {
        if (!shtok_cur(s)) return false;
        shtok_advance(s);
      }
      shtok_advance(s);
      shtok_advance(s);
    } else if (c == '/' && shtok_next(s) == '/') {
      while (shtok_cur(s) && shtok_cur(s) != '\n') shtok_advance(s);
    } else if (c == 0 && s->depth > 0) {
      shtok_drop_source(s);
    } else {
      return true;
    }
  }
}

void shtok_scan_word(ShtokScan& t) {
  ShTokenScanner* s = t.s;
  shtok_take(t);
  for (;;) {
    uint8_t c = shtok_cur(s);
    if (shtok_is_word_char(c)) {
      shtok_take(t);
    } else if (c == '.' && !s->period_ends_word && shtok_is_alnum(shtok_next(s))) {
      shtok_take(t);
    } else {
      return;
    }
  }
}

// Optional fraction of a time: '.' or ':' followed by digits.
void shtok_scan_fraction(ShtokScan& t) {
  uint8_t c = shtok_cur(t.s);
  if ((c == '.' || c == ':') && shtok_is_digit(shtok_next(t.s))) {
    shtok_take(t);
    shtok_take_digits(t);
  }
}

// ':' and two digits, the shape of minutes and seconds; false (nothing more
// taken than what was read) when it does not hold.
bool shtok_scan_two_after(ShtokScan& t, uint8_t separator) {
  if (shtok_cur(t.s) != separator) return false;
  shtok_take(t);
  return shtok_take_digits(t) == 2;
}

// The kind of a date or time token whose text is in the buffer: its own kind
// when the date parser takes it by the given type, else an error.
int16_t shtok_check_date(ShtokScan& t, int16_t kind, int16_t type) {
  if (t.bad || t.overflow) return SHTOKEN_ERROR;
  ShDateTime value;
  memset(&value, 0, sizeof value);
  return SHDTPARSE(&value, t.s->buffer, type) == SHDT_OK ? kind : (int16_t)SHTOKEN_ERROR;
}

// The rest of a time after its hour digits: ":mm:ss" and a fraction.
void shtok_scan_time_rest(ShtokScan& t) {
  if (!shtok_scan_two_after(t, ':') || !shtok_scan_two_after(t, ':')) {
    t.bad = true;
    return;
  }
  shtok_scan_fraction(t);
}

// A number; the current character is a digit, or a period before a digit.
int16_t shtok_scan_number(ShtokScan& t) {
  ShTokenScanner* s = t.s;
  uint32_t digits = shtok_take_digits(t);
  if (digits == 4 && shtok_cur(s) == '-' && shtok_is_digit(shtok_next(s))) {
    // yyyy-mm-dd, perhaps " hh:mm:ss" and a fraction.
    if (!shtok_scan_two_after(t, '-') || !shtok_scan_two_after(t, '-')) {
      t.bad = true;
      return SHTOKEN_ERROR;
    }
    if (shtok_cur(s) == ' ' && shtok_is_digit(shtok_next(s)) && shtok_is_digit(shtok_peek(s, 2)) &&
        shtok_peek(s, 3) == ':') {
      shtok_take(t);
      shtok_take_digits(t);
      shtok_scan_time_rest(t);
      return shtok_check_date(t, SHTOKEN_DATETIME, SHDT_PARSE_DATETIME);
    }
    return shtok_check_date(t, SHTOKEN_DATE, SHDT_PARSE_DATEONLY);
  }
  if (digits >= 1 && digits <= 3 && shtok_cur(s) == ':' && shtok_is_digit(shtok_next(s))) {
    shtok_scan_time_rest(t);
    return shtok_check_date(t, SHTOKEN_TIME, SHDT_PARSE_TIME);
  }
  bool real = false;
  if (shtok_cur(s) == '.') {
    real = true;
    shtok_take(t);
    shtok_take_digits(t);
  }
  uint8_t c = shtok_cur(s), n = shtok_next(s);
  if ((c == 'e' || c == 'E') &&
      (shtok_is_digit(n) || ((n == '+' || n == '-') && shtok_is_digit(shtok_peek(s, 2))))) {
    real = true;
    shtok_take(t);
    if (!shtok_is_digit(shtok_cur(s))) shtok_take(t);
    shtok_take_digits(t);
  }
  return real ? SHTOKEN_REAL : SHTOKEN_INTEGER;
}

// A numeric escape of count digits in the base; false when a digit is
// missing or the value is not 1 to 255.
bool shtok_numeric_escape(ShtokScan& t, int base, int count) {
  ShTokenScanner* s = t.s;
  int value = 0;
  for (int i = 0; i < count; i++) {
    int d = shtok_hex_value(shtok_cur(s));
    if (d < 0 || d >= base) return false;
    value = value * base + d;
    shtok_advance(s);
  }
  if (value < 1 || value > 255) return false;
  shtok_put(t, (uint8_t)value);
  return true;
}

// A quoted string; the current character is its quote.  False when the
// source ends before the closing quote.
bool shtok_scan_string(ShtokScan& t) {
  ShTokenScanner* s = t.s;
  uint8_t quote = shtok_cur(s);
  shtok_advance(s);
  for (;;) {
    uint8_t c = shtok_cur(s);
    if (!c) return false;
    shtok_advance(s);
    if (c == quote) return true;
    if (c != '~') {
      shtok_put(t, c);
      continue;
    }
    uint8_t e = shtok_cur(s);
    uint8_t simple = 0;
    switch (e) {
      case '~': case '?': case '"': case '\'': case '\\': simple = e; break;
      case 'a': simple = 7; break;
      case 'b': simple = 8; break;
      case 'f': simple = 12; break;
      case 'n': simple = 10; break;
      case 'r': simple = 13; break;
      case 't': simple = 9; break;
      case 'v': simple = 11; break;
      default: break;
    }
    if (simple) {
      shtok_put(t, simple);
      shtok_advance(s);
    } else if (e == 'h' || e == 'H') {
      shtok_advance(s);
      if (!shtok_numeric_escape(t, 16, 2)) t.bad = true;
    } else if (e == 'o' || e == 'O') {
      shtok_advance(s);
      if (!shtok_numeric_escape(t, 8, 3)) t.bad = true;
    } else if (e >= '0' && e <= '2') {
      if (!shtok_numeric_escape(t, 10, 3)) t.bad = true;
    } else if (e) {
      shtok_put(t, '~');
      shtok_put(t, e);
      shtok_advance(s);
    }
    // '~' at the end of the source: the loop reports the open string.
  }
}

// Whether the character ends an operator run.
bool shtok_ends_operator(ShTokenScanner* s) {
  uint8_t c = shtok_cur(s);
  if (shtok_is_alnum(c)) return true;
  switch (c) {
    case 0: case ' ': case '\t': case '\r': case '\n': case '"': case '\'':
    case '(': case ')': case ',': case '.': case '{': case '}':
      return true;
    case '/':
      return shtok_next(s) == '*' || shtok_next(s) == '/';
    default:
      return false;
  }
}

// A directive; the current character is its '#', a letter follows.  True
// when it opened an include source; false with an error token's text in the
// buffer otherwise.
bool shtok_directive(ShtokScan& t) {
  ShTokenScanner* s = t.s;
  shtok_take(t);
  while (shtok_is_word_char(shtok_cur(s))) shtok_take(t);
  if (t.overflow || strcmp(s->buffer, "#include") != 0) return false;
  while (shtok_cur(s) && shtok_cur(s) != '\n' && shtok_cur(s) != '\r' && !shtok_is_alnum(shtok_cur(s)))
    shtok_take(t);
  if (!shtok_is_alnum(shtok_cur(s))) return false;  // no name on the line
  shtok_clear(s);
  for (uint8_t c = shtok_cur(s); c && c != ' ' && c != '\t' && c != '\r' && c != '\n';
       c = shtok_cur(s))
    shtok_take(t);
  if (t.overflow || s->depth + 1 >= SHTOKEN_MAX_SOURCES) return false;
  // The include names a source with no text of its own: reading returns at
  // once to the including text.
  char* text = (char*)KVSTG_ALLOC(s->context, 1, s->pool);
  text[0] = 0;
  s->depth++;
  ShTokenSource* src = shtok_source(s);
  src->text = text;
  src->position = text;
  src->column = 0;
  src->line = 1;
  src->name = KVSTG_STRDUP(s->context, s->buffer, s->pool);
  shtok_sync(s);
  return true;
}

// Scans one token into the buffer; its kind.
int16_t shtok_scan(ShTokenScanner* s) {
  for (;;) {
    ShtokScan t = {s, false, false};
    shtok_clear(s);
    if (!shtok_skip(s)) {
      shtok_put(t, '/');
      shtok_put(t, '*');
      return SHTOKEN_ERROR;
    }
    uint8_t c = shtok_cur(s), n = shtok_next(s);
    int16_t kind;
    if (shtok_is_letter(c)) {
      shtok_scan_word(t);
      kind = SHTOKEN_WORD;
    } else if (shtok_is_digit(c) || (c == '.' && shtok_is_digit(n))) {
      kind = shtok_scan_number(t);
    } else if (c == '"' || c == '\'') {
      kind = shtok_scan_string(t) && !t.bad ? SHTOKEN_STRING : SHTOKEN_ERROR;
    } else if (c == '#' && shtok_is_digit(n)) {
      shtok_advance(s);
      shtok_take_digits(t);
      kind = SHTOKEN_HASHNUMBER;
    } else if (c == '#' && shtok_is_letter(n)) {
      if (shtok_directive(t)) continue;  // an include yields no token
      return SHTOKEN_ERROR;
    } else if (c == 0) {
      kind = SHTOKEN_END;
    } else {
      switch (c) {
        case '`': kind = SHTOKEN_BACKQUOTE; break;
        case '.': kind = SHTOKEN_PERIOD; break;
        case ':': kind = SHTOKEN_COLON; break;
        case '(': kind = SHTOKEN_LPAREN; break;
        case ')': kind = SHTOKEN_RPAREN; break;
        case '{': kind = SHTOKEN_LBRACE; break;
        case '}': kind = SHTOKEN_RBRACE; break;
        default: kind = SHTOKEN_OPERATOR; break;
      }
      shtok_take(t);
      if (kind == SHTOKEN_OPERATOR)
        while (!shtok_ends_operator(s)) shtok_take(t);
    }
    return t.overflow || t.bad ? (int16_t)SHTOKEN_ERROR : kind;
  }
}

// Makes sure a token is pending (scanning one when none is).
void shtok_fill(ShTokenScanner* s) {
  if (s->top >= 0) return;
  int16_t kind = shtok_scan(s);
  s->pushed[0].value = shtok_new_value(s, s->buffer, s->length);
  s->pushed[0].kind = kind;
  s->top = 0;
}

// Everything left of every source, top first, as one value; the sources are
// read to their ends and the includes dropped.
ShTokenValue* shtok_rest(ShTokenScanner* s) {
  uint32_t total = 0;
  for (int d = s->depth; d >= 0; d--) total += (uint32_t)strlen(s->sources[d].position);
  ShTokenValue* v = (ShTokenValue*)KVSTG_ALLOC(s->context, 4 + total + 1, s->pool);
  v->refs = 1;
  char* out = (char*)v + 4;
  uint32_t used = 0;
  for (;;) {
    while (shtok_cur(s) && used < total) {
      out[used++] = s->current;
      shtok_advance(s);
    }
    if (s->depth == 0) break;
    shtok_drop_source(s);
  }
  out[used] = 0;
  return v;
}

}  // namespace

extern "C" {

ShTokenScanner* SHTOKENINIT(StgContext* ctx, StgPoolId pool, const char* text) {
  ShTokenScanner* s = (ShTokenScanner*)KVSTG_ALLOC(ctx, sizeof(ShTokenScanner), pool);
  memset(s, 0, sizeof *s);
  s->context = ctx;
  s->pool = pool;
  s->buffer = (char*)KVSTG_ALLOC(ctx, SHTOKEN_BUFFER_START, pool);
  s->buffer[0] = 0;
  s->capacity = SHTOKEN_BUFFER_START;
  s->top = -1;
  s->depth = 0;
  ShTokenSource* src = &s->sources[0];
  src->text = KVSTG_STRDUP(ctx, text ? text : "", pool);
  src->position = src->text;
  src->line = 1;
  shtok_sync(s);
  return s;
}

ShTokenValue* SHTOKEN(ShTokenScanner* s, int16_t kind) {
  if (!s) return nullptr;
  if (kind == SHTOKEN_REST && s->top < 0) return shtok_rest(s);
  shtok_fill(s);
  ShTokenPushed* p = &s->pushed[s->top];
  if (p->kind != kind) return nullptr;
  s->top--;
  return p->value;
}

int16_t SHTOKENCHECK(ShTokenScanner* s, int16_t kind) {
  if (!s) return 0;
  if (kind == SHTOKEN_ANY) {
    shtok_fill(s);
    kind = s->pushed[s->top].kind;
  }
  ShTokenValue* v = SHTOKEN(s, kind);
  if (!v) return 0;
  shtok_release(s, v);
  return 1;
}

int16_t SHTOKENREJECT(ShTokenScanner* s, ShTokenValue* value, int16_t kind) {
  if (!s || !value || s->top >= SHTOKEN_PUSHBACK_MAX - 1) return 0;
  s->top++;
  s->pushed[s->top].value = value;
  s->pushed[s->top].kind = kind;
  return 1;
}

uint16_t SHTOKENLINE(ShTokenScanner* s) { return s ? shtok_source(s)->line : 0; }

uint16_t SHTOKENCOLUMN(ShTokenScanner* s) { return s ? shtok_source(s)->column : 0; }

const char* SHTOKENFILE(ShTokenScanner* s) {
  if (!s) return "";
  const char* name = shtok_source(s)->name;
  return name ? name : "";
}

void SHTOKENEND(ShTokenScanner* s) {
  if (!s) return;
  StgContext* ctx = s->context;
  for (int i = s->top; i >= 0; i--) shtok_release(s, s->pushed[i].value);
  for (int d = s->depth; d >= 0; d--) shtok_free_source(s, &s->sources[d]);
  KVSTG_FREE(ctx, s->buffer);
  KVSTG_FREE(ctx, s);
}

}  // extern "C"
