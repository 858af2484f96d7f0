// fnevtmap: the constant tables that turn a window message, or the
// notification code a control sends to its parent, into a script event
// index (the indexes of the event registry, fnregist.h).  Entries are
// unsigned 16-bit; FN_NO_EVENT (0xFFFF) means no event.
//
// Every lookup takes a row index its caller has already tested against the
// table's range and tests nothing itself:
//   table                  caller's range                row
//   message map (1,025)    messages 0x0000-0x0400        message
//   button messages (5)    WM_USER+0..+4                 message - WM_USER
//   combo messages (25)    WM_USER+0..+24                message - WM_USER
//   grid messages (46)     WM_USER+277..+322             message - 0x0515
//   edit messages (35)     WM_USER+0..+34                message - WM_USER
//   list box messages (36) WM_USER+1..+35                message - WM_USER
//   button notify (22)     codes 0..21                   code
//   combo notify (25)      codes -1..23                  code + 1
//   list box notify (22)   codes -2..19                  code + 2
//   OLE notify (11)        codes 32..40                  code - 30
//   scroll notify (25)     scroll codes 0..24            code
//   user object notify (29) codes 0..28                  code
// User-defined messages WM_USER+0..+74 of the runtime's windows and user
// objects are the events kvm_custom01..kvm_custom75 (message - 947); they
// are a rule, not a table.
//
// The grid and edit notification switches answer FN_NO_EVENT for codes
// they do not know; their `_known` twins answer 1 exactly for the codes the
// switch knows, and callers ask the twin first.
#pragma once
#include <stdint.h>

#define FN_NO_EVENT 0xFFFFu
#define FN_MSGMAP_SIZE 1025u
#define FN_MSGMAP_EVENTS 165u
#define FN_CUSTOM_EVENT_BASE 947u   // WM_USER+n -> kvm_custom(n+1)
#define FN_EVENT_OTHER 376u         // kvm_other

#ifdef __cplusplus
extern "C" {
#endif

// The table sizes, in the order of the list above (without the message map).
enum {
  FN_MAP_BTNMSG = 0,
  FN_MAP_CBMSG,
  FN_MAP_GVMSG,
  FN_MAP_EMMSG,
  FN_MAP_LBMSG,
  FN_MAP_BN,
  FN_MAP_CBN,
  FN_MAP_LBN,
  FN_MAP_OMN,
  FN_MAP_SBN,
  FN_MAP_UON,
  FN_MAP_COUNT
};

uint16_t fn_msgmap_event(uint16_t message);
uint16_t fn_btnmsg_event(uint16_t row);
uint16_t fn_cbmsg_event(uint16_t row);
uint16_t fn_gvmsg_event(uint16_t row);
uint16_t fn_emmsg_event(uint16_t row);
uint16_t fn_lbmsg_event(uint16_t row);
uint16_t fn_bnnotify_event(uint16_t row);
uint16_t fn_cbnnotify_event(uint16_t row);
uint16_t fn_lbnnotify_event(uint16_t row);
uint16_t fn_omnnotify_event(uint16_t row);
uint16_t fn_sbnnotify_event(uint16_t row);
uint16_t fn_uonnotify_event(uint16_t row);

// The number of rows of a notify map (FN_MAP_...), 0 past the last.
uint16_t fn_notify_map_rows(uint16_t map);
// The lookup of a notify map (FN_MAP_...) by row, FN_NO_EVENT past its rows.
uint16_t fn_notify_map_event(uint16_t map, uint16_t row);

uint16_t fn_gvnotify_known(uint16_t code);
uint16_t fn_gvnotify_event(uint16_t code);
uint16_t fn_ennotify_known(uint16_t code);
uint16_t fn_ennotify_event(uint16_t code);

#ifdef __cplusplus
}
#endif
