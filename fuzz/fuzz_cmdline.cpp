// Fuzz target of the engine's command line: any bytes as the text a user or
// a starter gives ozsqlrun, split into words and parsed into a start list.
// Indirect arguments are fuzzed as words whose files and variables do not
// exist ('@' is kept, so the refusal path runs, but every name is made one
// that no file has).  Every input must end in a start list or a start-up
// code, never a crash, a hang or a block left behind.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine/base/msgwin.h"
#include "engine/server/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    msgwin_free();  // the usage text goes nowhere
    return true;
  }();
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == 0) c = ' ';
  // An indirect argument names a file that cannot exist.
  std::string safe;
  for (size_t i = 0; i < text.size(); i++) {
    safe += text[i];
    if (text[i] == '@') safe += "\x01no-such-file\x01";
  }
  engine_reset_startup();
  char** argv = cmdline_expand(cmdline_split(safe.data()));
  if (!argv) return 0;
  int16_t count = 0;
  while (argv[count]) count++;
  int16_t code = 0;
  StartList* list = engine_parse_command_line(count, argv, &code);
  if (list) {
    if (list->count && !list->entries[list->count].file) abort();
    engine_free_start_list(list);
  } else if (code != 1 && code != 4 && code != 255) {
    abort();
  }
  cmdline_free(argv);
  engine_reset_startup();
  return 0;
}
