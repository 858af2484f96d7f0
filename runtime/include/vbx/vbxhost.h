// vbxhost: the VBX control host's exports that the window runtime calls.
//
// Until the host itself is built these are its least forms: each records
// its call (name and arguments, one line) and answers what a test set with
// vbx_test_answer (0 unless set); VBX_SWAPANDRUN runs the function on the
// caller's own stack.
#pragma once
#include <stdint.h>

#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t (*VbxRunFunction)(void* argument);

// The library handle of a VBX file, 0 on failure.
void* VBX_LOADLIBRARY(const char* file, uint16_t instance);
// Drops one use of the library.
void VBX_FREELIBRARY(void* library);
// The control handle, 0 on failure; `request` is the creation request.
void* VBX_CREATECONTROL(const void* request);
void VBX_DESTROYCONTROL(void* control);
uint32_t VBX_GETCONTROLWINDOWSTYLE(void* control);
void VBX_SETCONTROLHWND(void* control, uint16_t window);
// A child notification passed to the control; its answer.
int32_t VBX_REFLECT(void* control, uint16_t message, uint16_t wparam, int32_t lparam);
int16_t VBX_DRAGDROPNOTIFY(void* control, int16_t a, int16_t b, int16_t state);
// Runs the function on the argument and answers its result.
int16_t VBX_SWAPANDRUN(uint16_t instance, VbxRunFunction function, void* argument, uint16_t mode);

// For tests: the answer a least form gives (by export name), the calls made
// so far, one line each, and clearing both.
void vbx_test_answer(const char* name, intptr_t value);
const char* vbx_test_log(void);
void vbx_test_reset(void);

#ifdef __cplusplus
}
#endif
