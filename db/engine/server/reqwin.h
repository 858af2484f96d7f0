// The request window: how clients of the same desktop find an engine and
// reach it.
//
// Registered messages: "DBREQUEST" (client to request window, lParam the far
// address of a request block), "REPLY_DBREQUEST" (engine to client, the same
// address back), "START_DB" (engine to the window that started it: wParam the
// start-up result, sent at most once).
//
// Window classes get the program's instance handle appended in lower-case
// hexadecimal: the request window "ORLENZ SQL Engine" + suffix (popup, titled
// "OSQL", then retitled with the engine's name), the shut-down window
// "__shutdown_OSQL__" + suffix.  An engine of a name is running when a
// top-level window's class begins with the 17 characters "ORLENZ SQL Engine"
// and its title equals the name, ASCII letter case ignored.
//
// At shut-down the request window is first re-parented to the shut-down
// window (no client finds it any more), then both are destroyed.
//
// The request window's procedure hands every "DBREQUEST" to the dispatch
// (dispatch.h), telling it which task posted the message, posts the reply
// when there is one, and then keeps answering finished requests while work
// is queued or running (the poll).  A reply whose post fails is sent
// instead; a reply to a window that is gone does nothing.
#pragma once
#include <stdint.h>
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The program's instance (the class-name suffix); 0 until the shell sets it.
extern HINSTANCE engine_instance;
extern UINT req_message_request;  // "DBREQUEST"
extern UINT req_message_reply;    // "REPLY_DBREQUEST"

// The class name with the instance suffix, into a buffer of at least 64.
void req_class_name(const char* base, char* out);
// 0, or 255 when the request window can not be made.
int16_t req_register_messages(const char* engine_name);
// 1 when an engine of that name has a request window.
int16_t engine_find_running(const char* name);
BOOL ENUMENGINES(HWND window, LPARAM wanted_name);
LRESULT REQUESTWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 1 when there was nothing to answer, else 0 (replied, or nothing to post).
int16_t req_handle_block(uint32_t block);
// "REPLY_DBREQUEST" to the block's reply window (nothing for a null block
// or a zero segment).
void req_post_reply(uint32_t block);
// While requests are queued or running, answers the finished ones.
void req_poll_pending(void);
// START_DB to the starter window (-N), once.
void engine_notify_starter(int16_t result);
void req_hide_window(void);
void req_close_windows(void);
// The request window (0 when none).
HWND req_window(void);
// Back to the state before start-up (tests).
void req_reset(void);

#ifdef __cplusplus
}
#endif
