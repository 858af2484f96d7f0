// Regular expressions: the pattern compiler and the backtracking matcher.
#include "kvutil/shregexp.h"

#include <string.h>

namespace {

// ---- Compiling -------------------------------------------------------------

// The writer of a program into the caller's buffer; put() fails when the
// buffer is full.
struct ShreWriter {
  uint8_t* out;
  uint32_t size;
  uint32_t used;
  bool put(uint8_t b) {
    if (!out || used >= size) return false;
    out[used++] = b;
    return true;
  }
};

// What was written last, for the quantifier rules.
enum class ShreLast { nothing, anchor, repeat, element };

// Compiles the set whose '[' is just behind *pp; on success *pp is past ']'.
uint16_t shre_compile_set(ShreWriter& w, const uint8_t** pp) {
  const uint8_t* p = *pp;
  bool negated = *p == '^';
  if (negated) p++;
  if (!w.put(negated ? SHRE_NOT_SET : SHRE_SET)) return SHREGEXPR_NO_ROOM;
  uint32_t count_at = w.used;
  if (!w.put(1)) return SHREGEXPR_NO_ROOM;
  uint32_t item_bytes = 0;
  // The last item when it was a single character (a range may start there).
  bool single_before = false;
  uint8_t last_char = 0;
  uint32_t last_at = 0;
  for (;;) {
    uint8_t c = *p;
    if (c == 0) return SHREGEXPR_BAD_SET;
    if (c == ']') break;
    p++;
    if (c == '-' && single_before && *p != ']' && *p != 0) {
      uint8_t hi = *p++;
      if (hi == '\\') {
        hi = *p++;
        if (hi == 0) return SHREGEXPR_BAD_SET;
      }
      // The last single item becomes the range last_char .. hi.
      item_bytes = last_at - count_at - 1;
      w.used = last_at;
      if (item_bytes + 3 > 254) return SHREGEXPR_SET_TOO_LONG;
      if (!w.put(SHRE_RANGE) || !w.put(last_char) || !w.put(hi)) return SHREGEXPR_NO_ROOM;
      item_bytes += 3;
      single_before = false;
      continue;
    }
    if (c == '\\') {
      c = *p++;
      if (c == 0) return SHREGEXPR_BAD_SET;
    }
    // The character 10 would read as a range marker: it becomes 10..10.
    uint32_t n = c == SHRE_RANGE ? 3 : 1;
    if (item_bytes + n > 254) return SHREGEXPR_SET_TOO_LONG;
    last_at = w.used;
    for (uint32_t i = 0; i < n; i++)
      if (!w.put(c)) return SHREGEXPR_NO_ROOM;
    item_bytes += n;
    single_before = true;
    last_char = c;
  }
  if (item_bytes == 0) return SHREGEXPR_EMPTY_SET;
  w.out[count_at] = (uint8_t)(item_bytes + 1);
  *pp = p + 1;
  return SHREGEXPR_OK;
}

// ---- Matching --------------------------------------------------------------

// Length in bytes of the element at e.
uint32_t shre_element_length(const uint8_t* e) {
  switch (*e) {
    case SHRE_CHAR: return 2;
    case SHRE_SET:
    case SHRE_NOT_SET: return 1u + e[1];
    case SHRE_STAR:
    case SHRE_PLUS:
    case SHRE_QUESTION: return 2 + shre_element_length(e + 1);
    default: return 1;
  }
}

// Whether the one-character element at e matches c (c is not the NUL).
bool shre_element_matches(const uint8_t* e, uint8_t c) {
  switch (*e) {
    case SHRE_CHAR: return e[1] == c;
    case SHRE_ANY: return true;
    case SHRE_SET:
    case SHRE_NOT_SET: {
      const uint8_t* item = e + 2;
      const uint8_t* end = e + 1 + e[1];
      bool in = false;
      while (item < end && !in) {
        if (*item == SHRE_RANGE && item + 2 < end) {
          in = c >= item[1] && c <= item[2];
          item += 3;
        } else {
          in = *item++ == c;
        }
      }
      return in == (*e == SHRE_SET);
    }
    default: return false;
  }
}

// A repetition waiting to give back characters: the rest of the program
// (from after) is tried again with the repetition ending one character
// earlier, down to least.
struct ShreRetry {
  const uint8_t* after;
  uint32_t least;
  uint32_t end;
};

enum : int64_t { shre_no_match = -1, shre_too_complex = -2 };

struct ShreMatcher {
  const uint8_t* text;
  const uint8_t* program;
  uint32_t steps;
  ShreRetry retry[SHREGEXPR_MAX_REPEATS];

  bool step() { return ++steps <= SHREGEXPR_STEP_LIMIT; }

  // Runs the program from position start: the end of the match, or one of
  // the answers above.
  int64_t run(uint32_t start) {
    const uint8_t* pc = program;
    uint32_t pos = start;
    uint32_t depth = 0;
    for (;;) {
      bool ok;
      uint8_t code = *pc;
      if (code == SHRE_END) return pos;
      if (!step()) return shre_too_complex;
      if (code == SHRE_STAR || code == SHRE_PLUS || code == SHRE_QUESTION) {
        const uint8_t* e = pc + 1;
        uint32_t most = code == SHRE_QUESTION ? 1 : UINT32_MAX;
        uint32_t end = pos;
        while (end - pos < most && text[end] && shre_element_matches(e, text[end])) {
          if (!step()) return shre_too_complex;
          end++;
        }
        uint32_t least = pos + (code == SHRE_PLUS ? 1 : 0);
        ok = end >= least;
        if (ok) {
          pc += shre_element_length(pc);
          if (end > least) {  // only a repetition that can give back is kept
            if (depth == SHREGEXPR_MAX_REPEATS) return shre_too_complex;
            retry[depth++] = {pc, least, end};
          }
          pos = end;
          continue;
        }
      } else if (code == SHRE_START) {
        ok = pos == 0;
      } else if (code == SHRE_END_OF_TEXT) {
        ok = text[pos] == 0;
      } else if (code == SHRE_CHAR || code == SHRE_ANY || code == SHRE_SET || code == SHRE_NOT_SET) {
        ok = text[pos] != 0 && shre_element_matches(pc, text[pos]);
        if (ok) pos++;
      } else {
        ok = false;  // not a program element: nothing matches here
      }
      if (ok) {
        pc += shre_element_length(pc);
        continue;
      }
      // Back to the latest repetition that can give a character back.
      if (depth == 0) return shre_no_match;
      ShreRetry& r = retry[depth - 1];
      pos = --r.end;
      pc = r.after;
      if (r.end == r.least) depth--;
    }
  }
};

}  // namespace

extern "C" uint16_t SHREGEXPRCMPL(uint8_t* out, const char* pattern, uint16_t size) {
  ShreWriter w{out, size, 0};
  const uint8_t* p = (const uint8_t*)(pattern ? pattern : "");
  ShreLast last = ShreLast::nothing;
  uint32_t last_at = 0;  // where the last element begins
  while (uint8_t c = *p++) {
    uint32_t at = w.used;
    bool ok = true;
    switch (c) {
      case '^':
        ok = w.put(SHRE_START);
        last = ShreLast::anchor;
        break;
      case '$':
        ok = w.put(SHRE_END_OF_TEXT);
        last = ShreLast::anchor;
        break;
      case '.':
        ok = w.put(SHRE_ANY);
        last = ShreLast::element;
        break;
      case '\\':
        c = *p++;
        if (c == 0) return SHREGEXPR_BAD_SET;
        ok = w.put(SHRE_CHAR) && w.put(c);
        last = ShreLast::element;
        break;
      case '[': {
        uint16_t r = shre_compile_set(w, &p);
        if (r != SHREGEXPR_OK) return r;
        last = ShreLast::element;
        break;
      }
      case '*':
      case '+':
      case '?': {
        if (last != ShreLast::element) return SHREGEXPR_BAD_REPEAT;
        // The element moves one byte up behind the repeat code, 11 after it.
        if (!w.put(0) || !w.put(SHRE_END)) return SHREGEXPR_NO_ROOM;
        uint32_t n = w.used - 2 - last_at;
        memmove(out + last_at + 1, out + last_at, n);
        out[last_at] = c == '*' ? SHRE_STAR : c == '+' ? SHRE_PLUS : SHRE_QUESTION;
        last = ShreLast::repeat;
        at = last_at;
        break;
      }
      default:
        ok = w.put(SHRE_CHAR) && w.put(c);
        last = ShreLast::element;
        break;
    }
    if (!ok) return SHREGEXPR_NO_ROOM;
    last_at = at;
  }
  if (!w.put(SHRE_END) || !w.put(0)) return SHREGEXPR_NO_ROOM;
  return SHREGEXPR_OK;
}

extern "C" uint16_t SHREGEXPRMATCH(const char* text, const ShRegExprProgram* program) {
  if (!text || !*text || !program) return 0;
  ShreMatcher m;
  m.text = (const uint8_t*)text;
  m.program = program;
  m.steps = 0;
  uint32_t count = 0;
  uint32_t pos = 0;
  for (;;) {
    int64_t end = shre_no_match;
    uint32_t start = pos;
    for (;; start++) {
      end = m.run(start);
      if (end == shre_too_complex) return SHREGEXPR_TOO_COMPLEX;
      if (end >= 0 || m.text[start] == 0) break;
    }
    if (end < 0) return (uint16_t)count;
    if (count < SHREGEXPR_MAX_COUNT) count++;
    if ((uint32_t)end == start) return (uint16_t)count;
    pos = (uint32_t)end;
  }
}
