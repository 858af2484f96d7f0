// The profile built-ins.
#include "fn/fnprofile.h"

#include <cstring>

#include "fn/fnvalargs.h"
#include "kvutil/kvstg.h"
#include "ob/obcore.h"
#include "ot/otargs.h"
#include "win16/file.h"
#include "win16/profile.h"

namespace {

// Reads and writes single settings in profile files for three built-ins. Each takes its four
// arguments in order, finds the file through OpenFile and passes the full path to the Windows
// profile call. When an argument is null or the file isn't found, that call is skipped: the
// reading built-ins fall back on the last argument, the writing one answers -1.
constexpr int16_t fn_profile_buffer = 4096;

// The four arguments: file, section, key, then a text or an int.
struct FnProfileArgs {
  const char* file = "";
  const char* section = "";
  const char* key = "";
  const char* text = "";
  int16_t number = 0;
  bool null = false;
  bool null_last = false;
};

FnProfileArgs fn_profile_args(RtEngineContext* engine, bool number) {
  FnProfileArgs a;
  uint16_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  a.file = fn_arg_text(engine, &n1);
  a.section = fn_arg_text(engine, &n2);
  a.key = fn_arg_text(engine, &n3);
  if (number)
    a.number = OT_GET_INTARG(engine->ob, &n4);
  else
    a.text = fn_arg_text(engine, &n4);
  a.null_last = n4 != 0;
  // One null among the four makes the whole call null; null_last is kept apart because
  // fn_bi_profilestring answers differently when the default text itself is null.
  a.null = n1 || n2 || n3 || n4;
  return a;
}

// The full path of the file on the search path, false when it is nowhere.
bool fn_profile_path(const char* file, OFSTRUCT* of) {
  std::memset(of, 0, sizeof *of);
  if (!file || !*file) return false;
  return OpenFile(file, of, OF_EXIST | OF_READ) != HFILE_ERROR;
}

}  // namespace

extern "C" {

int16_t fn_bi_profileint(RtEngineContext* engine, uint16_t) {
  FnProfileArgs a = fn_profile_args(engine, true);
  OFSTRUCT of;
  int16_t result = a.number;
  if (!a.null && fn_profile_path(a.file, &of))
    result = static_cast<int16_t>(GetPrivateProfileInt(a.section, a.key, a.number, of.szPathName));
  fn_return_int(engine, OT_TYPE_INT, result, a.null);
  return 1;
}

int16_t fn_bi_profilestring(RtEngineContext* engine, uint16_t) {
  FnProfileArgs a = fn_profile_args(engine, false);
  OFSTRUCT of;
  if (a.null || !fn_profile_path(a.file, &of)) {
    // With a null default the text is a single blank; otherwise the default comes back, marked
    // null if another argument was null.
    fn_return_text(engine, a.null_last ? " " : a.text, a.null);
    return 1;
  }
  auto* buffer = static_cast<char*>(KVSTG_ALLOC(engine->storage, fn_profile_buffer, 0));
  buffer[0] = 0;
  GetPrivateProfileString(a.section, a.key, a.text, buffer, fn_profile_buffer, of.szPathName);
  fn_return_text(engine, buffer, 0);
  // The buffer can go now because fn_return_text has copied it into a block of its own.
  KVSTG_FREE(engine->storage, buffer);
  return 1;
}

int16_t fn_bi_setprofilestring(RtEngineContext* engine, uint16_t) {
  FnProfileArgs a = fn_profile_args(engine, false);
  OFSTRUCT of;
  int16_t result = -1;
  if (!a.null && fn_profile_path(a.file, &of) && WritePrivateProfileString(a.section, a.key, a.text, of.szPathName))
    result = 1;
  fn_return_int(engine, OT_TYPE_INT, result, a.null);
  return 1;
}

}  // extern "C"
