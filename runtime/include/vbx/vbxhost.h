// vbxhost: the VBX control host's exports that the window runtime calls.
//
// Until the host itself is built these are its least forms: each records
// its call (name and arguments, one line) and answers what a test set with
// vbx_test_answer (0 unless set); the ones that fill a buffer or a double
// write what vbx_test_text or vbx_test_double set (empty, 0).
// VBX_CREATECONTROL with a nonzero answer also registers the window class
// "Thunder" + the control class name (global, DefWindowProc behind), so the
// runtime can make the control's window; VBX_SWAPANDRUN runs the function
// on the caller's own stack.
#pragma once
#include <stdint.h>

#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t (*VbxRunFunction)(void* argument);

#pragma pack(push, 1)
// The creation request of a VBX control (VBX_CREATECONTROL).
typedef struct VbxCreateRequest {
  void* engine;            // the run's engine context
  uint32_t object;         // the script object of the control
  void* values;            // its field information (property values), may be null
  uint16_t count;          // their count
  uint16_t instance;       // module instance for windows
  void* library;           // the VBX library handle
  const char* className;   // the control class name
  uint16_t parent;         // the parent window
} VbxCreateRequest;
#pragma pack(pop)

// The library handle of a VBX file, 0 on failure.
void* VBX_LOADLIBRARY(const char* file, uint16_t instance);
// Drops one use of the library.
void VBX_FREELIBRARY(void* library);
// The control handle, 0 on failure.
void* VBX_CREATECONTROL(const VbxCreateRequest* request);
void VBX_DESTROYCONTROL(void* control);
uint32_t VBX_GETCONTROLWINDOWSTYLE(void* control);
void VBX_SETCONTROLHWND(void* control, uint16_t window);
// A child notification passed to the control; its answer.
int32_t VBX_REFLECT(void* control, uint16_t message, uint16_t wparam, int32_t lparam);
int16_t VBX_DRAGDROPNOTIFY(void* control, int16_t a, int16_t b, int16_t state);
// The name of the control's event n into the buffer (cut to size - 1); 0, or
// a negative code.
int16_t VBX_GETEVENTNAME(void* control, uint16_t event, char* buffer, uint16_t size);
// Parameter n of the control's current event: a double (0 or more when it
// has one), a string's length (negative when none), the string itself into
// the buffer (cut to size - 1; 0 or more on success).
int16_t VBX_GETEVENTPARMDOUBLE(void* control, int32_t parameter, double* value);
int16_t VBX_GETEVENTPARMSTRINGLENGTH(void* control, int32_t parameter);
int16_t VBX_GETEVENTPARMSTRING(void* control, int32_t parameter, char* buffer, uint16_t size);
// List methods: the 0-based index of the new item, or the delete's result;
// negative on failure.
int16_t VBX_METHODADDITEM(void* control, const char* text);
int16_t VBX_METHODINSERTITEM(void* control, const char* text, int16_t position);
int16_t VBX_METHODDELETEITEM(void* control, int16_t position);
// A changed script field (its value cell), or one item of an array field;
// 0, or a negative code when the control refuses.
int16_t VBX_FIELDUPDATE(void* control, uint16_t field, void* cell);
int16_t VBX_FIELDITEMUPDATE(void* control, uint16_t field, void* cell, uint32_t item);
// Runs the function on the argument and answers its result.
int16_t VBX_SWAPANDRUN(uint16_t instance, VbxRunFunction function, void* argument, uint16_t mode);

// For tests: the answer a least form gives (by export name), the text and
// the double it writes, the calls made so far, one line each, and clearing
// all of them.
void vbx_test_answer(const char* name, intptr_t value);
void vbx_test_text(const char* name, const char* text);
void vbx_test_double(const char* name, double value);
const char* vbx_test_log(void);
void vbx_test_reset(void);

#ifdef __cplusplus
}
#endif
