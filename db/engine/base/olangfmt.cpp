// The parameter formatter of the engine's messages.
#include "engine/base/olangfmt.h"

#include <stdio.h>
#include <string.h>

#include "engine/base/olangmsg.h"

namespace {

constexpr const char* FMT_SOURCE = "engine/base/olangfmt.cpp";

// The checks of the formatter, by the line the assertion box names.
struct FormatChecks {
  int16_t unwritable;
  int16_t bad_text;
  int16_t bad_type;
};
// Initialised in the order unwritable, bad_text, bad_type; the two public formatters run the same
// code and differ only in the numbers they report.
constexpr FormatChecks lang_format_checks = {380, 180, 202};
constexpr FormatChecks lang_array_checks = {454, 467, 470};
constexpr int16_t CHECK_NULL_TEMPLATE = 137;
constexpr int16_t CHECK_MISSING = 199;
constexpr int16_t CHECK_SIZE = 306;

// A marker holds a single digit, so %10 is marker 1 followed by the character 0.
constexpr int MAX_PARAMS = 9;

struct Marker {
  uint16_t position;  // of the percent sign
  uint8_t length;     // percent sign, digit and type marker
  uint8_t number;     // 1-9
  uint8_t type;       // LangParamKind
};

struct TypeMarker {
  const char* text;
  uint8_t type;
};
// Each text includes its closing exclamation mark, so none is a prefix of another and their order
// doesn't matter.
constexpr TypeMarker type_markers[] = {{"!s!", LANG_TEXT},   {"!d!", LANG_INT16},   {"!c!", LANG_CHAR},
                                       {"!u!", LANG_UINT16}, {"!ld!", LANG_INT32},  {"!lu!", LANG_UINT32}};

bool is_text_kind(uint8_t k) { return k == LANG_TEXT_PLAIN || k == LANG_TEXT; }

void fmt_box(const char* message, int16_t line) { lang_assert_box(message, FMT_SOURCE, line, 1); }

// The text that stands for one parameter under its marker.
void param_text(const Marker& m, const LangParam* p, const FormatChecks& checks, char* out, size_t size,
                const char** text) {
  *text = out;
  // Ends the buffer first, so the early returns below insert nothing.
  out[0] = '\0';
  if (!p) return;
  if (p->kind > LANG_UINT32) {
    fmt_box("Invalid parameter type", checks.bad_type);
    return;
  }
  uint8_t shown = m.type;
  // Only a mix of text and number counts as a mismatch. Between number kinds the marker decides:
  // 70000 under !d! is cut to 16 bits and prints 4464. A number under a bare %1 is reported, then
  // shown by its own kind.
  if (is_text_kind(m.type) != is_text_kind(p->kind)) {
    fmt_box("Parameter type mismatch", checks.bad_type);
    shown = p->kind;  // a value is always read as what it is
  }
  // Text is handed back by pointer, so the small number buffer doesn't limit its length.
  if (is_text_kind(p->kind)) {
    if (!p->text) {
      fmt_box("Invalid string ptr", checks.bad_text);
      return;
    }
    *text = p->text;
    return;
  }
  switch (shown) {
    case LANG_INT16:
      snprintf(out, size, "%d", (int)(int16_t)p->number);
      break;
    case LANG_CHAR:
      out[0] = (char)(uint8_t)p->number;
      out[1] = '\0';
      break;
    case LANG_UINT16:
      snprintf(out, size, "%u", (unsigned)(uint16_t)p->unumber);
      break;
    case LANG_INT32:
      snprintf(out, size, "%ld", (long)p->number);
      break;
    default:
      snprintf(out, size, "%lu", (unsigned long)p->unumber);
      break;
  }
}

// Works in two passes: the first records the markers, the second copies the template and replaces
// them. Returns the characters written without the NUL; output that doesn't fit is cut off.
int16_t format_core(char* dst, int16_t size, const char* tmpl, const LangParam* params, uint16_t count,
                    const FormatChecks& checks) {
  if (!dst) {
    fmt_box("Invalid destination", checks.unwritable);
    return 0;
  }
  if (size <= 0) {
    fmt_box("Invalid destination size", CHECK_SIZE);
    return 0;
  }
  if (!tmpl) {
    fmt_box("Invalid template", CHECK_NULL_TEMPLATE);
    tmpl = "";
  }
  // Find the markers.
  size_t n = strlen(tmpl);
  Marker markers[64];
  int marker_count = 0;
  int highest = 0;
  bool used[MAX_PARAMS + 1] = {};
  for (size_t i = 0; i + 1 < n && marker_count < 64; i++) {
    if (tmpl[i] != '%') continue;
    // Skipping both characters keeps the passes in step: in %%1 the second percent sign starts no
    // marker, and the result is %1.
    if (tmpl[i + 1] < '1' || tmpl[i + 1] > '9') {
      i++;  // a percent sign and the character it takes literally
      continue;
    }
    Marker m = {(uint16_t)i, 2, (uint8_t)(tmpl[i + 1] - '0'), LANG_TEXT_PLAIN};
    // An unknown type such as !x! leaves the marker plain, two characters long, and its text is
    // copied literally.
    for (const TypeMarker& t : type_markers) {
      size_t l = strlen(t.text);
      if (strncmp(tmpl + i + 2, t.text, l) == 0) {
        m.type = t.type;
        m.length = (uint8_t)(2 + l);
        break;
      }
    }
    markers[marker_count++] = m;
    used[m.number] = true;
    if (m.number > highest) highest = m.number;
    i += m.length - 1;
  }
  // Reports gaps as well as missing parameters: %1 %3 lacks 2, and %2 with one parameter exceeds
  // the count. Formatting still continues; surplus parameters go unreported.
  for (int k = 1; k <= highest; k++) {
    if (!used[k] || k > count) fmt_box("Parameter specifiers missing in string", CHECK_MISSING);
  }
  // Copy the template, the parameters in place of their markers.
  int32_t out = 0;
  // One byte is kept for the NUL, so size 1 gives an empty string.
  int32_t room = size - 1;
  int next_marker = 0;
  for (size_t i = 0; i < n && out < room;) {
    // Markers were stored in ascending position, so one index is enough to find the next.
    if (next_marker < marker_count && markers[next_marker].position == i) {
      const Marker& m = markers[next_marker++];
      char number[16];
      const char* text;
      param_text(m, m.number <= count ? &params[m.number - 1] : nullptr, checks, number, sizeof number, &text);
      for (const char* t = text; *t && out < room; t++) dst[out++] = *t;
      i += m.length;
      continue;
    }
    char ch = tmpl[i++];
    if (ch == '%') {
      // The template's own percent sign: dropped, the next character taken
      // literally, a letter n giving a line break.
      if (i >= n) break;
      ch = tmpl[i++];
      if (ch == 'n') ch = '\n';
    }
    dst[out++] = ch;
  }
  dst[out] = '\0';
  return (int16_t)out;
}

}  // namespace

extern "C" int16_t lang_format(char* destination, int16_t size, const char* template_text,
                               const LangParam* params, uint16_t count) {
  return format_core(destination, size, template_text, params, count, lang_format_checks);
}

extern "C" int16_t lang_format_array(char* destination, int16_t size, const char* template_text,
                                     const char* const* texts, uint16_t count) {
  LangParam params[MAX_PARAMS];
  // Texts beyond the ninth are dropped, since no marker can name them and params has no room.
  uint16_t n = count > MAX_PARAMS ? MAX_PARAMS : count;
  for (uint16_t i = 0; i < n; i++) {
    params[i].kind = LANG_TEXT;
    // A null text is reported only if a marker uses it.
    params[i].text = texts ? texts[i] : nullptr;
  }
  return format_core(destination, size, template_text, params, n, lang_array_checks);
}

// Turns each backslash followed by n into a line break, in place, and returns how many it
// replaced. Two characters become one, so the write pointer never passes the read pointer.
extern "C" int16_t lang_expand_newlines(char* text) {
  if (!text) return 0;
  int16_t count = 0;
  char* w = text;
  for (const char* r = text; *r; r++) {
    if (r[0] == '\\' && r[1] == 'n') {
      *w++ = '\n';
      r++;
      count++;
    } else {
      *w++ = *r;
    }
  }
  *w = '\0';
  return count;
}
