// The request window, its classes, the duplicate-name test and the
// starter's notification.
#include "engine/server/reqwin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "engine/catalog/sqlca.h"
#include "engine/server/dispatch.h"
#include "engine/server/reqblock.h"
#include "engine/server/startup.h"
#include "engine/base/task.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/window.h"

// Takes request blocks in through a window message and posts finished ones back, and lets an
// engine be found by its window's class and title. req_register_messages comes first: it sets the
// message numbers and creates the window that REQUESTWNDPROC serves. From there a block goes
// through req_handle_block to the dispatch, and req_poll_pending then collects replies finished
// meanwhile. The window handles and classes_registered carry the state from start-up through
// hiding to closing.
HINSTANCE engine_instance = 0;
UINT req_message_request = 0;
UINT req_message_reply = 0;

uint8_t* req_block_bytes(uint32_t address) { return client_memory(address, REQ_BLOCK_SIZE); }

namespace {

const char kRequestClass[] = REQ_ENGINE_CLASS;
const char kShutdownClass[] = "__shutdown_OSQL__";

HWND request_window = 0;
HWND shutdown_window = 0;
bool starter_told = false;
bool classes_registered = false;

bool register_class(const char* base) {
  char name[64];
  req_class_name(base, name);
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = REQUESTWNDPROC;
  wc.hInstance = engine_instance;
  wc.lpszClassName = name;
  return RegisterClass(&wc) != 0;
}

void unregister_classes() {
  char name[64];
  req_class_name(kRequestClass, name);
  UnregisterClass(name, engine_instance);
  req_class_name(kShutdownClass, name);
  UnregisterClass(name, engine_instance);
  classes_registered = false;
}

}  // namespace

extern "C" {

// With instance 0x1A2E the base "__shutdown_OSQL__" becomes "__shutdown_OSQL__1a2e", so two
// running instances register different class names.
void req_class_name(const char* base, char* out) { snprintf(out, 64, "%s%x", base, (unsigned)engine_instance); }

int16_t req_register_messages(const char* engine_name) {
  req_message_request = RegisterWindowMessage(REQ_MESSAGE_REQUEST);
  if (!classes_registered) {
    if (!register_class(kRequestClass)) return 255;
    // A failure here does not stop start-up: req_hide_window then cannot create its window and
    // destroys the request window instead.
    register_class(kShutdownClass);
    classes_registered = true;
  }
  char name[64];
  req_class_name(kRequestClass, name);
  request_window = CreateWindow(name, "OSQL", WS_POPUP, 0, 0, 0, 0, 0, 0, engine_instance, nullptr);
  if (!request_window) return 255;
  SetWindowText(request_window, engine_name);
  req_message_reply = RegisterWindowMessage(REQ_MESSAGE_REPLY);
  return 0;
}

// Returning 0 ends the enumeration, so 0 means found. The class is compared by its prefix because
// the suffix differs with each instance.
BOOL ENUMENGINES(HWND window, LPARAM wanted_name) {
  char text[REQ_ENGINE_TEXT_MAX + 1];
  memset(text, 0, sizeof text);
  if (GetClassName(window, text, REQ_ENGINE_TEXT_MAX) <= 0) return 1;
  if (strncmp(text, kRequestClass, REQ_ENGINE_CLASS_LENGTH) != 0) return 1;
  memset(text, 0, sizeof text);
  GetWindowText(window, text, REQ_ENGINE_TEXT_MAX);
  return strcasecmp(text, reinterpret_cast<const char*>(wanted_name)) == 0 ? 0 : 1;
}

int16_t engine_find_running(const char* name) {
  if (!name) return 0;
  // The enumeration stops (answers FALSE) at the first match.
  return EnumWindows(ENUMENGINES, reinterpret_cast<LPARAM>(name)) ? 0 : 1;
}

LRESULT REQUESTWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before registration req_message_request is 0, which is also WM_NULL; the second test keeps
  // such a message from being read as a request.
  if (message == req_message_request && message) {
    // Requests are taken by the main task only: a DBREQUEST sent (not
    // posted) while a worker looks at the message queue is not served.
    if (task_current() != task_main()) return 0;
    req_source_task = MessageSourceTask();
    req_handle_block(static_cast<uint32_t>(lParam));
    req_poll_pending();
    return 0;
  }
  if (message == WM_CLOSE || message == WM_DESTROY) {
    if (window == request_window) request_window = 0;
    if (window == shutdown_window) shutdown_window = 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

int16_t req_handle_block(uint32_t block) {
  // Zero means nothing to answer and ends the poll loop. All ones or a zero segment counts as
  // handled without a post; a value such as 0x12340010 is posted as a reply.
  uint32_t r = req_entry(block);
  if (!r) return 1;
  if (r == 0xFFFFFFFFu || (r >> 16) == 0) return 0;
  req_post_reply(r);
  return 0;
}

void req_post_reply(uint32_t block) {
  if (!block || (block >> 16) == 0) return;
  const uint8_t* b = req_block_bytes(block);
  if (!b) return;
  HWND to = static_cast<HWND>(req_word(b, REQ_WORD_REPLY_WINDOW));
  if (!PostMessage(to, req_message_reply, 0, static_cast<LPARAM>(block)))
    SendMessage(to, req_message_reply, 0, static_cast<LPARAM>(block));
}

// The polls run under the engine's own task as source, so the client's task is saved and put back.
// The loop ends when nothing is busy or a poll finds nothing to answer.
void req_poll_pending(void) {
  static uint8_t poll[REQ_BLOCK_SIZE];
  HTASK source = req_source_task;
  req_source_task = GetCurrentTask();
  while (sched_busy_count() != 0) {
    memset(poll, 0, sizeof poll);
    req_set_word(poll, REQ_WORD_KIND, REQ_KIND_POLL);
    if (req_handle_block(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(poll)))) break;
  }
  req_source_task = source;
}

void engine_notify_starter(int16_t result) {
  if (starter_told) return;
  // Set before the starter text is looked at, so a call without a starter also uses up the one
  // notification until req_reset.
  starter_told = true;
  if (!engine_starter_text) return;
  HWND starter = (HWND)strtoul(engine_starter_text, nullptr, 10);
  UINT start_db = RegisterWindowMessage(REQ_MESSAGE_STARTED);
  if (!PostMessage(starter, start_db, (WPARAM)result, 0)) SendMessage(starter, start_db, (WPARAM)result, 0);
}

void req_hide_window(void) {
  if (!request_window || shutdown_window) return;
  char name[64];
  req_class_name(kShutdownClass, name);
  shutdown_window = CreateWindow(name, "OSQL", WS_POPUP, 0, 0, 0, 0, 0, 0, engine_instance, nullptr);
  if (shutdown_window) {
    SetParent(request_window, shutdown_window);
  } else {
    // The window goes before its class, since UnregisterClass fails while a window of the class
    // exists.
    DestroyWindow(request_window);
    request_window = 0;
    unregister_classes();
  }
}

void req_close_windows(void) {
  // The request window goes first: after req_hide_window it is a child of the shut-down window and
  // would be destroyed along with it.
  if (request_window) DestroyWindow(request_window);
  if (shutdown_window) DestroyWindow(shutdown_window);
  request_window = shutdown_window = 0;
  if (classes_registered) unregister_classes();
}

HWND req_window(void) { return request_window; }

void req_reset(void) {
  req_close_windows();
  starter_told = false;
}

}  // extern "C"
