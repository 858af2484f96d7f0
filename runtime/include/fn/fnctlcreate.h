// fnctlcreate: turning creation records (FnCtlParams) into windows and
// taking them down again: one window (FN_CTLCREATE), every control of a
// window or custom user object (FN_CTLCREATEALL), a control's cached
// resources (FN_CTLRESCREATE, FN_CTLRESFREE, its background brush), its
// colours (FN_CTLCOLOR), the release of records (FN_CTLFREE, FN_CTLFREEALL)
// and the subclassing of control windows by the runtime's procedures.
//
// The saved class procedure of each kind of system class is shared by every
// run and task; it is saved once, at the first subclassing of that kind, and
// a runtime procedure is never saved in its place, so a window subclassed
// twice never makes its procedure call itself.
//
// A multi-line edit or edit mask of a running application gets a 256-byte
// global block as its instance (its own local heap); the block is kept with
// the control (window property "FNHEAP") and freed once, when its record is
// released.
//
// Edit-mask creation data (FnEditMaskCreate, 36 bytes): 0 storage context,
// 4 0, 8 0, 12 mask text, 16 field-37 word, 18 field-41 text, 22 field-43
// pointer, 26 field-42 number (16 bits), 28 field-41 text again, 32 flags.
#pragma once
#include "fn/fnmenubld.h"
#include <stddef.h>
#include <stdint.h>

#include "fn/fncontext.h"
#include "fn/fnctlparm.h"
#include "fn/fnwndrec.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct FnEditMaskCreate {
  StgContext* storage;
  uint32_t zero4;
  uint16_t zero8, zero10;
  const char* maskText;
  uint16_t word37;
  const char* text41;
  const char* pointer43;
  int16_t number42;
  const char* text41Again;
  uint16_t flags;
  uint16_t zero34;
} FnEditMaskCreate;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FnEditMaskCreate) == 36 && offsetof(FnEditMaskCreate, maskText) == 12 &&
                  offsetof(FnEditMaskCreate, text41) == 18 && offsetof(FnEditMaskCreate, number42) == 26 &&
                  offsetof(FnEditMaskCreate, text41Again) == 28 && offsetof(FnEditMaskCreate, flags) == 32,
              "FnEditMaskCreate layout");
#endif

// 1 created (or nothing to create), 0 failed.
int16_t FN_CTLCREATE(RtEngineContext* engine, FnCtlParams* record, uint16_t parent);
void FN_CTLRESCREATE(RtEngineContext* engine, FnCtlParams* record);
// Re-creates the control window from its object (on request of the VBX
// host); nothing for a window without a creation record.
void FN_CTLRECREATE(RtEngineContext* engine, uint16_t window);
// Takes the local-heap block of an edit's window (kept with the window as
// "FNHEAP") from it: the caller frees it (GlobalFree) once the window is
// gone; 0 when it has none.
uint16_t fn_ctl_heap_take(uint16_t window);
void FN_CTLRESFREE(RtEngineContext* engine, FnCtlParams* record);
// The brush for the control's background, 0 when the class paints itself.
uint16_t FN_CTLCOLOR(RtEngineContext* engine, FnCtlParams* record, uint16_t dc);
uint16_t fn_ctl_color_message(uint16_t control, uint16_t window, uint16_t dc);
// Makes the control's background brush again from its colours.
void fn_ctl_make_bkbrush(RtEngineContext* engine, FnCtlParams* record);
void fn_ctl_subclass(RtEngineContext* engine, FnCtlParams* record);
void fn_ctl_unsubclass(RtEngineContext* engine, FnCtlParams* record);
// A movable block {count, positions x 4}; 0 for a null list or no memory.
uint16_t fn_tabstops_to_global(const uint16_t* tabstops);
// The horizontal extent of a list box from its widest item.
void fn_listbox_set_extent(uint16_t window);
// Owner initialisation of pictures, picture buttons, graphs and OLE controls.
void FN_OWNERINIT(FnCtlParams* record, RtEngineContext* engine);
// Releases the control's current picture image.
void fn_ctl_release_object(FnCtlParams* record);
// The border of a control with WS_BORDER, drawn in its parent.
void fn_ctl_draw_border(FnCtlParams* record);

// The saved class procedure of a kind of system class ("button", "edit",
// "combobox", "combolbox", "listbox", "scrollbar", "mdiclient", the group
// box, the grid and the edit mask), null until its first subclassing.
WNDPROC fn_saved_class_proc(uint16_t slot);
enum {
  FN_SLOT_BUTTON = 0, FN_SLOT_GROUPBOX, FN_SLOT_GRID, FN_SLOT_COMBO, FN_SLOT_COMBOLIST,
  FN_SLOT_EDIT, FN_SLOT_EDITMASK, FN_SLOT_LISTBOX, FN_SLOT_SCROLLBAR, FN_SLOT_MDICLIENT, FN_SLOT_COUNT
};

// The control window procedures.
LRESULT FN_GRIDVANEWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_PICTUREWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_STATICTEXTWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_CHECKBOXWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_COMMANDBUTTONWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_DROPDOWNMAINWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_DROPDOWNEDITWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_DROPDOWNLISTWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_GRAPHWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_GROUPBOXWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_HSCROLLBARWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_VSCROLLBARWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_LISTBOXWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_MDICLIENTWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_MULTILINEEDITWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_SINGLELINEEDITWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_RADIOBUTTONWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_EDITMASKWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_OLECONTROLWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_USEREXTERNALWND(HWND, UINT, WPARAM, LPARAM);
LRESULT FN_USERVBXWND(HWND, UINT, WPARAM, LPARAM);

#ifdef __cplusplus
}
#endif
