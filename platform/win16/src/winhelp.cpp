// WinHelp, recorded.
#include <mutex>
#include "win16/menu_testhooks.h"
#include "win16/module.h"
#include "win16/winhelp.h"

namespace {

struct HelpLog {
  // Held while calls is appended to, copied or cleared.
  std::mutex lock;
  std::vector<w16::WinHelpRecord> calls;
};

HelpLog& help_log() {
  static HelpLog* l = new HelpLog;  // never destroyed: task threads may end after exit starts
  return *l;
}

}  // namespace

extern "C" BOOL WinHelp(HWND window, LPCSTR file, UINT command, DWORD data) {
  w16::WinHelpRecord r{window, file && !IS_INTRESOURCE(file) ? file : "", command, data, ""};
  auto* text = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(data));
  // For these three commands data holds a string address, so it goes into key; for other commands
  // key stays empty and only the raw data is kept.
  if ((command == HELP_KEY || command == HELP_PARTIALKEY || command == HELP_COMMAND) && text &&
      !IS_INTRESOURCE(text))
    r.key = text;
  // HELP_QUIT needs no file. Other commands return FALSE on a null, integer or empty file name,
  // yet the call is still logged.
  bool ok = command == HELP_QUIT || !r.file.empty();
  HelpLog& l = help_log();
  std::lock_guard<std::mutex> g(l.lock);
  l.calls.push_back(std::move(r));
  return ok ? TRUE : FALSE;
}

namespace w16 {

std::vector<WinHelpRecord> winhelp_log() {
  HelpLog& l = help_log();
  std::lock_guard<std::mutex> g(l.lock);
  // The copy is made before the guard lets go of the lock.
  return l.calls;
}

void winhelp_clear_log() {
  HelpLog& l = help_log();
  std::lock_guard<std::mutex> g(l.lock);
  l.calls.clear();
}

}  // namespace w16
