// Engine start-up: command line, start list, databases, cache, banner.
#include "engine/server/startup.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/catalog/users.h"
#include "engine/values/decimals.h"
#include "engine/base/conn.h"
#include "engine/server/dbstart.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/server/dispatch.h"
#include "engine/server/reqwin.h"
#include "engine/base/sched.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/diskio.h"
#include "engine/base/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/base/olangmsg.h"
#include "win16/dosrt.h"

// Turns an argument vector into a running engine. The command line becomes a start list whose
// entry 0 is a template of defaults and whose later entries are the databases; the settings for
// the whole engine go into the globals below. The files are then probed, page size and cache
// memory settled, and the databases started from the list, which is freed afterwards. Order
// matters throughout: names before the duplicate check, page exponents before the databases start,
// and at the end the heap before the cache memory. The globals outlive a run until
// engine_reset_startup clears them.
uint8_t engine_flags[4] = {0xE0, 0x71, 0x50, 0x00};
char* engine_name = nullptr;
char* engine_starter_text = nullptr;
int16_t engine_keep_file_names = 0;
uint8_t engine_page_exponent = 0;
int16_t engine_page_size_fixed = 0;
int16_t database_control_mode = 0;
int32_t engine_checkpoint_time = 0, engine_thread_count = 0, engine_recovery_time = 0, engine_thread_stack = 0;
int16_t engine_serve_userless = 0;

namespace {

// Must stay below 65536, because a chunk keeps its size in 16 bits.
constexpr uint32_t CHUNK_MAX = 0xF000;
constexpr uint32_t CHUNK_MIN = 0x400;
constexpr uint32_t DEFAULT_CACHE = 2097152;
// The same values engine_flags starts with. They seed entry 0 of a new start list, and
// engine_reset_startup restores them.
const uint8_t TEMPLATE_FLAGS[4] = {0xE0, 0x71, 0x50, 0x00};

// Head of the chain that engine_size_cache builds and engine_free_cache_memory frees; the cache is
// only lent it.
CacheChunk* engine_chunks = nullptr;

// Null stays null, so an absent text can be copied without a test. The caller frees the copy.
char* dup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  char* p = static_cast<char*>(malloc(n + 1));
  memcpy(p, s, n + 1);
  return p;
}

void set_text(char** field, const char* value) {
  // The old text goes first, so value must not point into it. A null value just clears the field.
  free(*field);
  *field = dup(value);
}

// A box with a formatted message (its one text argument, or none).
void show_message(uint32_t number, const char* argument) {
  char text[LANG_TEXT_SIZE];
  LangParam p = lang_s(argument ? argument : "");
  lang_format_message(number, text, sizeof text, &p, argument ? 1 : 0);
  shell_show_box(text);
}

void print_message(uint32_t number, const char* argument) {
  char text[LANG_TEXT_SIZE];
  LangParam p = lang_s(argument ? argument : "");
  lang_format_message(number, text, sizeof text, &p, argument ? 1 : 0);
  shell_print(text, -1);
}

// The file name without folder and extension (the page cache, and with it
// the engine's heap, does not exist yet when names are given).
std::string base_name(const char* path) {
  // "C:\data\sales.db" gives "sales" and "a.b.db" gives "a.b". A path that ends in a separator
  // gives an empty name, which callers must handle.
  std::string f = path ? path : "";
  size_t slash = f.find_last_of("\\/:");
  if (slash != std::string::npos) f = f.substr(slash + 1);
  size_t dot = f.find_last_of('.');
  // A dot in first place is kept, so ".db" stays ".db" and does not become an empty name.
  if (dot != std::string::npos && dot > 0) f = f.substr(0, dot);
  return f;
}

// ---- The argument vector ---------------------------------------------------------------------------

char** vector_of(const std::vector<std::string>& words) {
  // The extra zeroed slot is the terminating null that cmdline_free and the parsing loops stop at.
  char** v = static_cast<char**>(calloc(words.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < words.size(); i++) v[i] = dup(words[i].c_str());
  return v;
}

// The words of an indirect argument's text: white space separates, quotes
// mean nothing.
void words_of(const std::string& text, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (unsigned char)text[i] <= ' ') i++;
    size_t from = i;
    while (i < text.size() && (unsigned char)text[i] > ' ') i++;
    if (i > from) out->push_back(text.substr(from, i - from));
  }
}

bool env_lookup(const char* name, std::string* value) {
  // The name must be followed directly by '=', so looking up PATH does not match PATHEXT=. The
  // first match wins.
  size_t n = strlen(name);
  for (char** e = environ; e && *e; e++)
    if (!strncasecmp(*e, name, n) && (*e)[n] == '=') {
      *value = *e + n + 1;
      return true;
    }
  return false;
}

bool read_file(const char* name, std::string* value) {
  int16_t h = dos_sopen(name, DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYNO, 0);
  if (h < 0) return false;
  char buffer[4096];
  int32_t n;
  while ((n = dos_read(h, buffer, sizeof buffer)) > 0) {
    value->append(buffer, (size_t)n);
    // Tested after each append, so up to 69632 bytes (17 full reads) can be kept; the text beyond
    // is dropped, not refused.
    if (value->size() > 65536) break;  // no command line is longer
  }
  dos_close(h);
  return true;
}

// Expands one word into out; false when the command line is invalid.
bool expand_word(const std::string& word, int depth, std::vector<std::string>* out) {
  if (word.empty() || word[0] != '@') {
    // The limit counts the words collected over the whole vector, the program name included, not
    // those of one argument.
    if (out->size() >= ENGINE_AT_WORDS) return false;
    out->push_back(word);
    return true;
  }
  // Words from the vector itself have depth 0, so an '@' word is still expanded at depth 7 and
  // refused at depth 8.
  if (depth >= ENGINE_AT_DEPTH) return false;
  std::string text;
  std::string name = word.substr(1);
  if (!env_lookup(name.c_str(), &text) && !read_file(name.c_str(), &text)) return false;
  std::vector<std::string> words;
  words_of(text, &words);
  // The words found may be indirect themselves. On failure out keeps what was added so far;
  // cmdline_expand then discards it.
  for (const std::string& w : words)
    if (!expand_word(w, depth + 1, out)) return false;
  return true;
}

// ---- Switches ---------------------------------------------------------------------------------------

struct Parser {
  // add_entry may move the list when it grows, so this pointer is the valid one and the caller
  // must take it back after the pass.
  StartList* list;
  int16_t count;
  char** argv;
  // Index of the argument being read. value() moves it on when a switch takes the next argument,
  // so that argument is not read again as a file or switch.
  int16_t i = 1;
  bool group_open = false;
  bool engine_named = false;
  bool named_last = false;  // the last entry got its -n name
  int16_t code = 0;

  // Before the first file this is the template, so a switch given there becomes the default for
  // later databases. After a file it changes that database alone: "a.db -v b.db" marks a.db, "-v
  // a.db b.db" marks both.
  StartEntry* last() { return &list->entries[list->count]; }
  void all_set(int byte, uint8_t bits) {
    // Starts at the template, so databases already listed and those still to come both get the
    // bits, wherever the switch stands.
    for (uint16_t k = 0; k <= list->count; k++) list->entries[k].flags[byte] |= bits;
  }
  void all_clear(int byte, uint8_t bits) {
    for (uint16_t k = 0; k <= list->count; k++) list->entries[k].flags[byte] &= static_cast<uint8_t>(~bits);
  }
  // The value of a switch: attached text, else the next argument.
  const char* value(const char* attached) {
    // "-c512" and "-c 512" are equal. The next argument is taken as it is, even if it begins with
    // '-'.
    if (*attached) return attached;
    if (i + 1 < count && argv[i + 1]) return argv[++i];
    return nullptr;
  }
  bool number(const char* text, int32_t* out) {
    if (!text) return false;
    while (*text == ' ') text++;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // Refuses text without digits and text with anything after the number, such as "10x".
    if (end == text || *end) return false;
    *out = (int32_t)v;
    return true;
  }
  bool size(const char* text, int16_t kb, uint32_t* out) {
    if (!text) return false;
    int16_t error = 0;
    *out = engine_parse_size(text, kb, &error);
    return !error;
  }
  bool add_entry(const char* file) {
    if (list->count >= ENGINE_MAX_DATABASES) {
      code = 1;
      return false;
    }
    // StartList already holds one entry, so count + 1 more make room for the template, the present
    // databases and the new one. With one database listed that is three slots.
    size_t bytes = sizeof(StartList) + (size_t)(list->count + 1) * sizeof(StartEntry);
    auto* grown = static_cast<StartList*>(realloc(list, bytes));
    // A failed realloc leaves the old block valid and still in list, so the caller can free it as
    // usual.
    if (!grown) {
      code = 4;
      return false;
    }
    list = grown;
    list->count++;
    StartEntry* e = last();
    // realloc does not clear the new slot; name must be null and page_exponent 0 until they are
    // filled in.
    memset(e, 0, sizeof *e);
    e->file = dup(file);
    memcpy(e->flags, list->entries[0].flags, 4);
    named_last = false;
    return true;
  }
  // Returns false so that "return !*rest || invalid()" accepts a switch with nothing attached and
  // refuses it otherwise.
  bool invalid() {
    code = 255;
    return false;
  }

  // Letters are case-sensitive: -n and -N, -q and -Q differ. A bare "-" has its terminator at
  // arg[1] and reaches the default case before rest is read.
  bool parse_switch(const char* arg) {
    const char* rest = arg + 2;
    switch (arg[1]) {
      case 'a': {
        if (list->apply_file) return invalid();
        const char* f = value(rest);
        if (!f) return invalid();
        list->apply_file = dup(f);
        return set_recovery();
      }
      case 'b':
        all_clear(0, DBO1_UNDO | DBO1_TIMED_CHECKPOINT | DBO1_SEVERAL_WORKERS);
        all_set(2, DBO3_ONE_CLIENT);
        return !*rest || invalid();
      case 'c': {
        uint32_t bytes;
        // Plain numbers up to 9999 count as kilobytes here: "-c 512" asks for 524288 bytes, "-c
        // 10000" for 10000 bytes.
        if (!size(value(rest), 1, &bytes)) return invalid();
        list->cache_size = bytes;
        return true;
      }
      case 'd':
        if (!strcmp(rest, "0")) all_set(3, DBO4_NO_VXD_TEST);
        else if (!*rest) all_clear(1, DBO2_DIRECT_DISK);
        else return invalid();
        return true;
      case 'f':
        if (*rest) return invalid();
        return set_recovery();
      case 'g':
        return parse_g(rest);
      case 'I':
        all_set(3, DBO4_I);
        return !*rest || invalid();
      case 'L':
        engine_keep_file_names = 1;
        return !*rest || invalid();
      case 'N':
        // Called only to step over a separate value, which would otherwise be added as a database
        // file.
        value(rest);  // taken in the first pass
        return true;
      case 'n': {
        // These words count only when attached: "-noxms" clears a flag, while "-n oxms" gives the
        // name oxms.
        static const char* kinds[] = {"oxms", "oext", "oems", "ofar"};
        for (int k = 0; k < 4; k++)
          if (!strcasecmp(rest, kinds[k])) {
            if (k == 0) last()->flags[1] &= static_cast<uint8_t>(~DBO2_MEM_XMS);
            if (k == 1) last()->flags[1] &= static_cast<uint8_t>(~DBO2_MEM_EXT);
            if (k == 2) last()->flags[1] &= static_cast<uint8_t>(~DBO2_MEM_EMS);
            if (k == 3) last()->flags[2] &= static_cast<uint8_t>(~DBO3_MEM_FAR);
            return true;
          }
        const char* name = value(rest);
        if (!name || !*name) return invalid();
        // Position decides the meaning: before the first file -n names the engine, after a file it
        // names that database. Either may be named once.
        if (!list->count) {
          if (engine_named) return invalid();
          engine_named = true;
          set_text(&engine_name, name);
        } else {
          if (named_last) return invalid();
          named_last = true;
          last()->name = dup(name);
        }
        return true;
      }
      case 'O':
        all_set(2, DBO3_GIVE_UP_UNFINISHED);
        return !*rest || invalid();
      case 'Q':
        all_set(2, DBO3_WINDOW_HIDDEN);
        all_set(1, DBO2_QUIET);
        return !*rest || invalid();
      case 'q':
        all_set(1, DBO2_QUIET);
        return !*rest || invalid();
      case 'v':
        last()->flags[1] |= DBO2_V;
        return !*rest || invalid();
      default:
        return invalid();
    }
  }

  bool set_recovery() {
    // -f (or -a) a second time for the same database is invalid.
    if (last()->flags[0] & DBO1_RECOVERY_ONLY) return invalid();
    all_set(0, DBO1_RECOVERY_ONLY);
    return true;
  }

  bool parse_g(const char* rest) {
    char kind = rest[0];
    // For a bare "-g" tail stays on the terminator instead of passing it, and the default case
    // refuses the switch.
    const char* tail = kind ? rest + 1 : rest;
    int32_t n = 0;
    uint32_t bytes = 0;
    switch (kind) {
      case 'a':
        all_set(3, DBO4_AUTO_STOP);
        return !*tail || invalid();
      case 'c':
        if (!number(value(tail), &n)) return invalid();
        engine_checkpoint_time = n;
        return true;
      case 'd': {
        const char* mode = value(tail);
        if (!mode) return invalid();
        if (!strcasecmp(mode, "dba")) database_control_mode = 0;
        else if (!strcasecmp(mode, "none")) database_control_mode = 1;
        else if (!strcasecmp(mode, "all")) database_control_mode = 2;
        else return invalid();
        return true;
      }
      case 'f':
        all_clear(2, DBO3_TRIGGERS);
        return !*tail || invalid();
      case 'l': {
        const char* folder = value(tail);
        if (!folder || !*folder) return invalid();
        set_text(&engine_data_folder, folder);
        return true;
      }
      case 'n':
        if (!number(value(tail), &n)) return invalid();
        engine_thread_count = n;
        return true;
      case 'p': {
        if (!size(value(tail), 0, &bytes)) return invalid();
        // Finds the largest e with 2 to the power e not above bytes: 4096 gives 12, 5000 also 12,
        // 1000 gives 9. The bound of 31 ends the loop before the shifted value would wrap to 0 and
        // compare as small enough forever.
        uint8_t e = 0;
        while (e < 31 && (2u << e) <= bytes) e++;
        // Accepts 512 up to 8191 bytes, which are rounded down to pages of 512, 1024, 2048 or
        // 4096.
        if (e < 9 || e > 12) return invalid();
        if (engine_page_size_fixed) print_message(5604, nullptr);
        engine_page_size_fixed = 1;
        engine_page_exponent = e;
        all_set(3, DBO4_FIXED_PAGE_SIZE);
        return true;
      }
      case 'r':
        if (!number(value(tail), &n)) return invalid();
        engine_recovery_time = n;
        return true;
      case 's':
        if (!size(value(tail), 0, &bytes)) return invalid();
        engine_thread_stack = (int32_t)bytes;
        return true;
      case 'u':
        engine_serve_userless = 1;
        return !*tail || invalid();
      default:
        return invalid();
    }
  }
};

}  // namespace

extern "C" {

// ---- Cache memory ------------------------------------------------------------------------------------

uint32_t engine_size_cache(uint32_t bytes) {
  // Frees the chain of an earlier call. The cache may still hold that chain until the new one is
  // handed over below, so it must not be used in between.
  engine_free_cache_memory();
  // Points at the link to fill next, so the first chunk sets the head with no special case and the
  // chain keeps allocation order.
  CacheChunk** tail = &engine_chunks;
  uint32_t total = 0;
  while (total < bytes) {
    // The default 2097152 bytes become 34 chunks of 61440 and one of 8192.
    uint32_t size = bytes - total > CHUNK_MAX ? CHUNK_MAX : bytes - total;
    if (size < CHUNK_MIN) break;
    CacheChunk* chunk = static_cast<CacheChunk*>(malloc(size));
    if (!chunk) break;
    chunk->next = nullptr;
    chunk->free_start = reinterpret_cast<uint8_t*>(chunk) + sizeof(CacheChunk);
    chunk->size = (uint16_t)size;
    chunk->buffers = 0;
    *tail = chunk;
    tail = &chunk->next;
    total += size;
  }
  cache_set_memory_list(engine_chunks);
  return total;
}

void engine_free_cache_memory(void) {
  while (engine_chunks) {
    // The link is inside the block, so it is read before the block is freed.
    CacheChunk* next = engine_chunks->next;
    free(engine_chunks);
    engine_chunks = next;
  }
}

// ---- Command line ------------------------------------------------------------------------------------

char** cmdline_split(char* text) {
  // Stands where a program name would, since the parser starts at entry 1.
  std::vector<std::string> words = {"OZLAUNCH.EXE"};
  size_t i = 0, n = text ? strlen(text) : 0;
  auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  while (i < n) {
    while (i < n && blank(text[i])) i++;
    if (i >= n) break;
    std::string w;
    // A quote is special only at the start of a word; inside an unquoted word it is an ordinary
    // character. Quotes keep blanks in a word, and "" gives an empty word.
    if (text[i] == '"') {
      i++;
      while (i < n && text[i] != '"') {
        // Inside quotes a backslash escapes a quote or another backslash. Unquoted words below
        // escape only the quote, so doubled backslashes in a path stay doubled.
        if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\')) i++;
        w += text[i++];
      }
      // Without a closing quote the word runs to the end of the text. Text straight after a
      // closing quote starts a new word.
      if (i < n) i++;  // the closing quote
    } else {
      while (i < n && !blank(text[i])) {
        if (text[i] == '\\' && i + 1 < n && text[i + 1] == '"') i++;
        w += text[i++];
      }
    }
    words.push_back(w);
  }
  return vector_of(words);
}

void cmdline_free(char** argv) {
  if (!argv) return;
  for (char** p = argv; *p; p++) free(*p);
  free(argv);
}

char** cmdline_expand(char** argv) {
  std::vector<std::string> words;
  bool ok = true;
  for (char** p = argv; p && *p && ok; p++) ok = expand_word(*p, 0, &words);
  // The words are copies, so the old vector can go now. It is freed on failure too, and the caller
  // must not use it again.
  cmdline_free(argv);
  return ok ? vector_of(words) : nullptr;
}

// Reads digits with an optional k or m: "2m" gives 2097152. Null or empty text gives 0 without an
// error; on malformed text the usage is shown and error is set.
uint32_t engine_parse_size(const char* text, int16_t plain_is_kb, int16_t* error) {
  *error = 0;
  if (!text || !*text) return 0;
  uint64_t v = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (uint64_t)(*p - '0');
    // Clamping at each digit keeps v small enough that neither a long number nor the later
    // multiplication overflows 64 bits.
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    p++;
  }
  if (p == text && *p) {
    *error = 1;
    engine_show_usage();
    return 0;
  }
  if (*p == 'k' || *p == 'K') {
    if (p[1]) {
      *error = 1;
      engine_show_usage();
      return 0;
    }
    v *= 1024;
  } else if (*p == 'm' || *p == 'M') {
    v *= 1048576;  // the rest is ignored
  } else if (*p) {
    *error = 1;
    engine_show_usage();
    return 0;
  } else if (plain_is_kb && v <= 9999) {
    // "9999" becomes 10238976 bytes, but "10000" stays 10000 bytes.
    v *= 1024;
  }
  // Too large a size is capped, not refused: "5000m" gives 4294967295.
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)v;
}

void engine_free_start_list(StartList* list) {
  if (!list) return;
  // Starts at 1 because the template never gets a file or name. argv is not freed, as the list
  // only borrows it.
  for (uint16_t k = 1; k <= list->count; k++) {
    free(list->entries[k].file);
    free(list->entries[k].name);
  }
  free(list->apply_file);
  free(list);
}

// Returns a list the caller must free, or null with the start-up code in code. engine_name and the
// other globals may already have changed when it fails.
StartList* engine_parse_command_line(int16_t count, char** argv, int16_t* code) {
  *code = 0;
  // The starter window first, so that it is told even of a failure.
  for (int16_t k = 1; k < count && argv[k]; k++) {
    const char* a = argv[k];
    if ((a[0] == '-' || a[0] == '/') && a[1] == 'N') {
      const char* v = a[2] ? a + 2 : (k + 1 < count ? argv[k + 1] : nullptr);
      if (v) {
        set_text(&engine_starter_text, v);
        shell_starter_named = 1;
      }
    }
  }
  if (count == 2 && argv[1] &&
      (!strcmp(argv[1], "?") || ((argv[1][0] == '-' || argv[1][0] == '/') && !strcmp(argv[1] + 1, "?")))) {
    *code = engine_show_usage();
    return nullptr;
  }
  auto* list = static_cast<StartList*>(calloc(1, sizeof(StartList)));
  if (!list) {
    *code = 4;
    return nullptr;
  }
  list->argv = argv;
  list->cache_size = DEFAULT_CACHE;
  memcpy(list->entries[0].flags, TEMPLATE_FLAGS, 4);
  Parser p;
  p.list = list;
  p.count = count;
  p.argv = argv;
  bool ok = true;
  // The parser's own index drives the loop, because a switch may consume the argument after it.
  for (p.i = 1; ok && p.i < count && argv[p.i]; p.i++) {
    const char* a = argv[p.i];
    // A word with a second '/' after its first is a path of this host
    // (/srv/data/sales.db), not a switch.
    if (a[0] == '-' || (a[0] == '/' && !strchr(a + 1, '/'))) {
      ok = p.parse_switch(a);
    } else if (a[0] == '[') {
      // Brackets are checked only for pairing and cannot nest; they do not alter the entries
      // between them.
      if (p.group_open) ok = p.invalid();
      p.group_open = true;
    } else if (a[0] == ']') {
      if (!p.group_open) ok = p.invalid();
      p.group_open = false;
    } else {
      ok = p.add_entry(a);
    }
  }
  // The list may have moved while entries were added, so the local pointer must be renewed before
  // anything is read or freed.
  list = p.list;
  if (!ok) {
    if (p.code == 255) engine_show_usage();
    *code = p.code;
    engine_free_start_list(list);
    return nullptr;
  }
  // The template's bit tells that -f or -a was given anywhere; recovery accepts exactly one
  // database.
  if ((list->entries[0].flags[0] & DBO1_RECOVERY_ONLY) && list->count != 1) {
    show_message(5606, nullptr);
    *code = 255;
    engine_free_start_list(list);
    return nullptr;
  }
  memcpy(engine_flags, list->entries[0].flags, 4);
  // The name comes from -n before the first file, else from the first database's -n, else from its
  // file name.
  if (!p.engine_named) {
    if (list->count && list->entries[1].name) {
      set_text(&engine_name, list->entries[1].name);
    } else if (list->count) {
      std::string base = base_name(list->entries[1].file);
      if (!base.empty()) set_text(&engine_name, base.c_str());
    }
  }
  if (!engine_name) {
    show_message(5607, nullptr);
    *code = 255;
    engine_free_start_list(list);
    return nullptr;
  }
  if (engine_find_running(engine_name)) {
    show_message(5608, engine_name);
    *code = 255;
    engine_free_start_list(list);
    return nullptr;
  }
  return list;
}

// Always returns 255, so a caller can use the result directly as its start-up code.
int16_t engine_show_usage(void) {
  static const uint32_t numbers[] = {5559, 5560, 5562, 5564, 5566, 5565, 5568, 5569, 5570, 5571, 5573,
                                     5574, 5575, 5579, 5691, 5692, 5693, 5581, 5591, 5596, 5597, 5598,
                                     5599, 5600, 5582, 5596};
  char* buffer = static_cast<char*>(malloc(4096));
  if (!buffer) {
    shell_show_text_window("Insufficient memory");
    return 255;
  }
  size_t used = 0;
  buffer[0] = 0;
  for (uint32_t n : numbers) {
    char text[LANG_TEXT_SIZE];
    LangParam params[2];
    uint16_t count = 0;
    if (n == 5559) {
      params[0] = lang_s("ozsqlrun");
      params[1] = lang_s("Engine");
      count = 2;
    } else if (n == 5560) {
      params[0] = lang_s("Engine");
      params[1] = lang_s("Engine");
      count = 2;
    }
    int16_t len = lang_format_message(n, text, sizeof text, params, count);
    // Stops at the first text that fails or would leave no room for the terminator; what was
    // collected before is still shown.
    if (len < 0 || used + (size_t)len >= 4096) break;
    memcpy(buffer + used, text, (size_t)len + 1);
    used += (size_t)len;
  }
  shell_show_text_window(buffer);
  free(buffer);
  return 255;
}

int16_t dbstart_start_all(StartList* list) {
  for (uint16_t k = 1; k <= list->count; k++) {
    StartEntry* e = &list->entries[k];
    char resolved[260];
    // Resolved again because the entry keeps the name as given, not the path found by
    // engine_start_databases. That function must have run first, as it also sets the page exponent
    // tested next.
    if (!file_resolve_database_name(e->file, resolved)) engine_assert_fail(57304);
    if (!e->page_exponent) engine_assert_fail(57303);
    DbStartArgs args;
    memcpy(args.flags, e->flags, 4);
    args.log_name = list->apply_file;
    args.page_exponent = e->page_exponent;
    args.report = 1;
    Database* db = dbfile_start_database(resolved, e->name, &args);
    // Databases started earlier in the loop keep running; the caller stops them.
    if (!db) return -1;
    running_databases++;
    if (list->entries[0].flags[3] & DBO4_AUTO_STOP) db->auto_stop = 1;
    dbfile_set_current(db->number);
    dbstart_print_status(1, db->name);
  }
  return 0;
}

int16_t engine_start_databases(StartList* list) {
  memcpy(engine_flags, list->entries[0].flags, 4);
  for (uint16_t k = 1; k <= list->count; k++) {
    StartEntry* e = &list->entries[k];
    if (e->name) continue;
    std::string base = base_name(e->file);
    if (base.empty()) return 255;
    e->name = dup(base.c_str());
  }
  // Compares each pair once, ignoring case, with derived names included: x/sales.db and y/SALES.db
  // clash unless one is given another name.
  for (uint16_t k = 1; k <= list->count; k++)
    for (uint16_t j = 1; j < k; j++)
      if (!strcasecmp(list->entries[j].name, list->entries[k].name)) {
        show_message(5603, list->entries[k].name);
        print_message(5609, nullptr);
        return 255;
      }
  sched_start();
  uint8_t largest = 0;
  for (uint16_t k = 1; k <= list->count; k++) {
    StartEntry* e = &list->entries[k];
    char resolved[260];
    err_set(0);
    if (!file_resolve_database_name(e->file, resolved)) {
      show_message(5611, e->file);
      err_set(0);
      return 7;
    }
    err_set(0);
    // As 16 unsigned bits a negative result becomes a large number, -1 reading as 65535 and -30000
    // as 35536, so one range test catches failures and unusable sizes.
    uint16_t r = (uint16_t)dbfile_probe_page_size(resolved);
    if (r < 9 || r > 12) {
      uint32_t m = r == 0xFFFF ? 5612 : r == 35536 ? 5613 : r == 35537 ? 5614 : r == 35543 ? 5615 : 5616;
      show_message(m, e->file);
      return 2;
    }
    // A file with smaller pages than the fixed size is accepted, a larger one is not: -gp 2048
    // refuses a file of 4096-byte pages.
    if (engine_page_size_fixed && r > engine_page_exponent) {
      show_message(5617, e->file);
      return 2;
    }
    e->page_exponent = (uint8_t)r;
    if (r > largest) largest = (uint8_t)r;
  }
  // One page size has to hold the pages of every file: with files of 2048 and 4096 bytes the
  // exponent becomes 12.
  if (!engine_page_size_fixed && largest) engine_page_exponent = largest;
  // File handles: the host gives every process far more than the 20 the
  // engine needs.
  uint32_t got = engine_size_cache(list->cache_size);
  // Less memory than asked for is accepted; only getting none at all ends the start.
  if (!got) {
    show_message(5619, nullptr);
    return 4;
  }
  list->cache_size = got;
  // With no database and no -gp there is no page size to build on, so cache and heap are left out.
  if (list->count || engine_page_size_fixed) {
    page_set_size(engine_page_exponent ? engine_page_exponent : 11, 0);
    cache_init();
    mem_heap_create_default();
    file_io_start_hook();
  }
  if (!(engine_flags[1] & DBO2_QUIET)) {
    shell_print_line(
        "Orlenz SQL Database Engine Version 4.0c\r\n"
        "Copyright (c) the Kolvane developers.  Free to use, copy and change.\r\n"
        "Runs on the Kolvane platform layer; no warranty.\r\n");
    shell_print_line("\r\n");
    char text[LANG_TEXT_SIZE];
    LangParam p[2] = {lang_lu(got / 1024), lang_s("")};
    lang_format_message(5601, text, sizeof text, p, 2);
    shell_print_line(text);
  }
  if (engine_serve_userless) user_set_userless_logins(1);
  system_connection();
  dec_set_precision(15);
  if (dbstart_start_all(list) != 0) {
    // A failure part way through the list must not leave the earlier databases running.
    dbstart_stop_all();
    return 2;
  }
  // dbstart_start_all leaves the last database it started current; this goes back to number 0.
  if (list->count) dbfile_set_current(0);
  if (!engine_data_folder && list->count) {
    // The first database file's folder.
    std::string f = db_table && db_table[0] && db_table[0]->file_name ? db_table[0]->file_name : "";
    size_t slash = f.find_last_of("\\/:");
    // The trailing separator is kept: "/srv/data/sales.db" gives "/srv/data/". A name without a
    // folder gives ".".
    engine_data_folder = dup(slash == std::string::npos ? "." : f.substr(0, slash + 1).c_str());
  }
  return 0;
}

int16_t engine_startup(int16_t count, char** argv) {
  int16_t code = 0;
  StartList* list = engine_parse_command_line(count, argv, &code);
  if (!list) return code;
  code = engine_start_databases(list);
  // Freed on success and failure alike. argv stays with the caller.
  engine_free_start_list(list);
  if (code) return code;
  if (req_register_messages(engine_name ? engine_name : "DEFAULT")) {
    engine_notify_starter(255);
    engine_exit(255);
  }
  return 0;
}

void engine_release_memory(void) {
  req_dispatch_end();
  // The drive records live in the default heap, which goes next (an engine
  // ended by closing its window keeps them past the databases' stop).
  disk_free_drives();
  db_current = nullptr;
  // The table is given back to the default heap, so this must come before that heap is destroyed.
  if (db_table) mem_free(db_table);
  db_table = nullptr;
  db_table_count = 0;
  conn_table_free();
  mem_heap_destroy_default();
  // The cache is reset and its chunk list withdrawn before the chunks are freed, so it never keeps
  // pointers into freed memory.
  cache_reset();
  cache_set_memory_list(nullptr);
  engine_free_cache_memory();
}

// Resets only what the command line set; databases, heap and cache memory are the business of
// engine_release_memory.
void engine_reset_startup(void) {
  memcpy(engine_flags, TEMPLATE_FLAGS, 4);
  set_text(&engine_name, nullptr);
  set_text(&engine_starter_text, nullptr);
  set_text(&engine_data_folder, nullptr);
  engine_keep_file_names = 0;
  engine_page_exponent = 0;
  engine_page_size_fixed = 0;
  database_control_mode = 0;
  engine_checkpoint_time = engine_thread_count = engine_recovery_time = engine_thread_stack = 0;
  engine_serve_userless = 0;
  shell_starter_named = 0;
}

}  // extern "C"
