// Hooks of the platform layer for tests and the demo: they drive what a user
// or the machine would do (answer a box, run out of memory) and show what the
// system did.  Nothing of the system itself calls them.
#pragma once
#include <string>
#include <vector>
#include "win16/types.h"

namespace w16 {

// Global memory: after `successes` more successful GlobalAlloc/GlobalReAlloc
// calls, the next `failures` calls fail (UINT32_MAX: until reset).  Reset with
// (0, 0).  Live blocks counts the allocated global blocks.
void global_fail_after(uint32_t successes, uint32_t failures);
uint32_t global_live_blocks();

// Message boxes.
struct MsgBoxRecord {
  std::string caption;  // as given; empty for a null caption
  bool caption_null;
  std::string text;
  UINT flags;
  int answer;
};
void msgbox_queue_answer(int id);
void msgbox_clear_answers();
std::vector<MsgBoxRecord> msgbox_log();
void msgbox_clear_log();
// MessageBeep calls so far.
unsigned beep_count();

// FatalAppExit: a handler that is called with the text instead of ending the
// process.  It must not return (it unwinds, e.g. with Throw); if it returns,
// the process ends as without it.  Null restores the default.
typedef void (*FatalHandler)(const char* text);
void set_fatal_handler(FatalHandler handler);

// The version GetVersion answers (3.10 by default).
void set_windows_version(BYTE major, BYTE minor);

}  // namespace w16
