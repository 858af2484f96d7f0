// kvgrid: the grid engine, as far as the runtime reaches it now (a stand-in).
// The module is loaded as "KVGRID.DLL" and reached by ordinal.
//
// A grid object is the library entry <name>.vgo.  The stand-in's form of that
// entry is text: one name per line (LF or CR LF), blanks around a name
// ignored, empty lines and lines beginning with '#' skipped.  Each name is
// something the grid object references: "<object>.vgo" a nested grid object,
// "<function>.fun" a global function object, anything else a resource file.
#pragma once
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "kvutil/shlist.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  GV_ORD_SET_STYLE = 8,
  GV_ORD_FOCUS_LEAVE = 92,
  GV_ORD_CREATE_WINDOW = 109,
  GV_ORD_OBJECT_FROM_LIBRARIES = 112,
  GV_ORD_OBJECT_NAMES = 145,
  GV_ORD_OBJECT_FROM_REPORT = 162,
  GV_ORD_LOAD_REPORT_DATA = 165
};

// A grid object of the stand-in: what it was built from.
typedef struct GvObject {
  char source[512];  // the entry name or the report file's path
  int16_t fromReport;
} GvObject;

// The grid window class the module registers when it loads: its first
// window long is the grid state (the GvObject shown, or 0 for an empty
// grid), freed with the window.
#define GV_WINDOW_CLASS "kvgv040"

// 145: the names the grid object `name` of the library at `library`
// references, in the order written: an ShList (made in the storage context's
// pool) of NUL-terminated names, each a block of that storage context and
// pool; the caller owns the list and the names.  Null when the library or
// the entry cannot be read.
ShList* GV_OBJECT_NAMES(StgContext* storage, StgPoolId pool, const char* library, const char* name);
// 112: the grid object `name` (entry <name>.vgo) of the first library of
// the list that holds it, null when none.
GvObject* GV_OBJECT_FROM_LIBRARIES(char** libraries, uint16_t count, const char* name, void* ob_context);
// 162: the grid object of a saved report file, null when it cannot be read.
GvObject* GV_OBJECT_FROM_REPORT(const char* path, void* ob_context);
// 109: a grid window showing the object (which it then owns); 0 on failure.
uint16_t GV_CREATE_WINDOW(const char* class_name, const char* title, uint32_t style, int16_t x, int16_t y,
                          int16_t width, int16_t height, uint16_t parent, uint16_t id, uint16_t instance,
                          GvObject* object);
// 165: loads the report file's data into the grid window; 1 done, 0 not.
int16_t GV_LOAD_REPORT_DATA(const char* path, uint16_t window);

// For tests (by name): the calls made to the module since it was loaded or
// the log cleared, one line each ("112 name", "162 path", "109 class",
// "165 path").
const char* KVGRID_LOG(void);
void KVGRID_LOG_CLEAR(void);
// 8: the grid window's style changed; records "8 <style in hex>".
void GV_SET_STYLE(uint16_t window, uint32_t style);
// 92: the focus leaves the grid window (by Enter with a default button, or
// by a mnemonic); records "92 a b"; 1 for a window, else 0.
int16_t GV_FOCUS_LEAVE(uint16_t window, uint16_t a, uint16_t b);
// A grid window records "message 0x.... wParam" for WM_USER+301, +322, +323,
// +325 and WM_QUERYENDSESSION and answers what the test set (default: 1 for
// WM_QUERYENDSESSION, 0 for the others).
void KVGRID_SET_ANSWER(uint16_t message, int32_t answer);
void KVGRID_RESET_ANSWERS(void);

#ifdef __cplusplus
}
#endif
