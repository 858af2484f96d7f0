// Fatal errors and assertions.
#include "engine/base/fatal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "engine/base/olangmsg.h"
#include "win16/dosrt.h"

// Ends the engine's normal course in one of two ways. Both record a fatal status before they
// print, so the hooks that run afterwards already find it set. A failed assertion goes on to the
// assertion hook and the exit routine, while an I/O failure looks up a detail message, stores the
// text as the error and unwinds the task.
Status engine_fatal_status = 0;
void (*engine_assert_hook)(const char* text) = nullptr;
void (*engine_log_failure_hook)(void) = nullptr;

namespace {

constexpr Status STATUS_LOG_IO = STATUS(0x7047, 0x0022);
constexpr Status STATUS_SYSTEM_ERROR = STATUS(0x7004, 0x0402);

EngineExitRoutine engine_exit_routine = nullptr;

// The detail of an I/O failure: a language message, or 0 for the run-time
// library's text of its last error.
struct IoFailureDetail {
  Status status;
  uint32_t message;
};
constexpr IoFailureDetail io_failure_details[] = {
    {STATUS(0x0004, 0x2764), 5648},  // WI004
    {STATUS(0x0001, 0x2764), 5649},  // WI001
    {STATUS_SYSTEM_ERROR, 0},        // 40W04
    {STATUS(0x7003, 0x0402), 5653},  // 40W03
    {STATUS(0x7001, 0x0402), 5650},  // 40W01
    {STATUS(0x7086, 0x0022), 5654},  // 08W26
    {STATUS_LOG_IO, 5651},           // 08W17
};
constexpr uint32_t IO_FAILURE_OTHER = 5652;
constexpr uint32_t IO_FAILURE_HEAD = 5647;
constexpr int IO_FAILURE_TEXT = 120;

}  // namespace

extern "C" void engine_set_exit_routine(EngineExitRoutine routine) { engine_exit_routine = routine; }

extern "C" void engine_exit(int16_t code) {
  // A replacement routine unwinds out of this call; with none set, the C library's exit ends the
  // program.
  if (engine_exit_routine) engine_exit_routine(code);
  fflush(stderr);
  exit(code);
}

extern "C" void engine_assert_fail(uint16_t number) {
  engine_fatal_status = STATUS_ENGINE_FATAL;
  // The largest number, 65535, makes 23 characters and the terminator.
  char text[40];
  snprintf(text, sizeof text, "Assertion failed: %u", (unsigned)number);
  char line[64];
  snprintf(line, sizeof line, "*** ERROR *** %s.\n", text);
  shell_print_line(line);
  if (engine_assert_hook) engine_assert_hook(text);
  engine_exit(100);
}

extern "C" void engine_io_failure(Status status) {
  uint32_t message = IO_FAILURE_OTHER;
  bool listed = false;
  for (const IoFailureDetail& d : io_failure_details) {
    if (d.status == status) {
      message = d.message;
      listed = true;
      break;
    }
  }
  // Done before the status is recorded, so engine_fatal_status gets a listed status or
  // STATUS_ENGINE_FATAL.
  if (!listed) status = STATUS_ENGINE_FATAL;
  engine_fatal_status = status;

  char text[IO_FAILURE_TEXT];
  int16_t used = lang_format_message(IO_FAILURE_HEAD, text, sizeof text, nullptr, 0);
  if (used < 0) used = 0;
  // Adds the detail only while a character and the terminator still fit: used = 118 leaves 2
  // bytes, 119 leaves 1.
  if (used < IO_FAILURE_TEXT - 1) {
    if (message == 0) {
      snprintf(text + used, (size_t)(IO_FAILURE_TEXT - used), "%s", strerror(dos_errno()));
    } else {
      lang_format_message(message, text + used, (int16_t)(IO_FAILURE_TEXT - used), nullptr, 0);
    }
  }
  shell_print_line(text);
  shell_print_line("\n\n");
  err_set_text(status, text);

  // Must come before task_abort, which does not return.
  if (status == STATUS_LOG_IO && engine_log_failure_hook) engine_log_failure_hook();
  task_abort(-1);
}
