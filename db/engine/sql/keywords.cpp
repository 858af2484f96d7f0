// The keyword table: 206 reserved words, hashed into 32 buckets.
#include "engine/sql/keywords.h"
#include "engine/sql/kwtexts.h"
#include "engine/base/memheap.h"

#include <string.h>

namespace {

// Tokens of the synonyms dec, int, character, options, subtrans, reference.
constexpr int16_t kw_synonyms[6] = {302, 300, 299, 326, 361, 346};

constexpr uint8_t KW_NONE = 0xFF;
constexpr int KW_BUCKETS = 32;

struct KeywordEntry {
  const char* text;  // NUL-terminated lower-case text
  uint8_t link;      // next entry of the same bucket, 0xFF at the end
};

KeywordEntry kw_entries[KW_COUNT];
uint8_t kw_heads[KW_BUCKETS];
bool kw_ready = false;

static_assert(KW_TEXT_COUNT == KW_COUNT, "206 keywords");

int kw_hash(const char* w, int n) {
  return (((w[0] | 0x20) * 4) + (w[n - 1] | 0x20) + n) & 0x1F;
}

bool kw_matches(const char* keyword, const char* w, int n) {
  for (int i = 0; i < n; i++) {
    if (keyword[i] != (char)(w[i] | 0x20)) return false;
  }
  return keyword[n] == '\0';
}

}  // namespace

extern "C" void kw_init(void) {
  memset(kw_heads, KW_NONE, sizeof kw_heads);
  for (int i = 0; i < KW_COUNT; i++) {
    const char* t = kw_texts[i];
    int b = kw_hash(t, (int)strlen(t));
    kw_entries[i].text = t;
    kw_entries[i].link = kw_heads[b];
    kw_heads[b] = (uint8_t)i;
  }
  kw_ready = true;
}

extern "C" int16_t kw_lookup(const char* text, int16_t length) {
  if (!text || length <= 0) return TOKEN_IDENTIFIER;
  if (!kw_ready) kw_init();
  int b = kw_hash(text, length);
  uint8_t prev = KW_NONE;
  for (uint8_t i = kw_heads[b]; i != KW_NONE; prev = i, i = kw_entries[i].link) {
    if (!kw_matches(kw_entries[i].text, text, length)) continue;
    if (prev != KW_NONE) {  // move to the front of the bucket
      kw_entries[prev].link = kw_entries[i].link;
      kw_entries[i].link = kw_heads[b];
      kw_heads[b] = i;
    }
    return i < 6 ? kw_synonyms[i] : (int16_t)(250 + i);
  }
  return TOKEN_IDENTIFIER;
}

extern "C" void kw_text(int16_t token, char* buffer) {
  if (token < TOKEN_FIRST_KEYWORD || token > TOKEN_LAST_KEYWORD) {
    buffer[0] = '\0';
    return;
  }
  strcpy(buffer, kw_texts[token - 250]);
}

extern "C" int16_t lex_is_name_char(int ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '#' || ch == '@' || ch == '$';
}

extern "C" int16_t lex_needs_quotes(const char* name) {
  size_t n = name ? strlen(name) : 0;
  if (n == 0 || n > 128) return 1;
  if (name[0] >= '0' && name[0] <= '9') return 1;
  for (size_t i = 0; i < n; i++) {
    if (!lex_is_name_char((unsigned char)name[i])) return 1;
  }
  return kw_lookup(name, (int16_t)n) != TOKEN_IDENTIFIER;
}

// The name pool marks the names that need quotes through a hook.
static const int lex_name_hooks = [] {
  mem_name_quotes_hook = lex_needs_quotes;
  return 0;
}();
