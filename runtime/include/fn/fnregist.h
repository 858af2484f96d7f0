// fnregist: the registries of the script vocabulary that is not compiled
// into applications.  This module holds the event half: the 553 script event
// names (all lower case, all beginning with "kvm_") by event index, the same
// names sorted for search.
//
// FnEventNameTable, constant data of the library:
//   fn_event_names         553 far pointers, indexed by event index 0-552
//   fn_event_names_sorted  553 ShNameEntry {far name pointer, 16-bit event
//                          index} (6 bytes each), ascending by name; the
//                          record at every position names the entry whose
//                          index it carries
//
// Event indexes are the numbers that the message and notification maps
// produce and that the engine receives with a window event; they are also
// the event tokens of the object manager's event declarations.
#pragma once
#include "fn/fnexports.h"
#include "kvutil/shsort.h"

#define FN_EVENT_COUNT 553

#ifdef __cplusplus
extern "C" {
#endif

extern const char* const fn_event_names[FN_EVENT_COUNT];
extern const ShNameEntry fn_event_names_sorted[FN_EVENT_COUNT];

// 553.
int16_t FN_SYSEVTCOUNT(void);
// FN_SYSEVTNAME (fnexports.h): the name of event index 0-552; null past 552.
// The name at position 0-552 in name order; null past 552.
const char* FN_SYSEVTNAMESORTED(uint16_t position);
// FN_SYSEVTSRCH (fnexports.h): binary search with A-Z folded to lower case,
// so "KVM_Close" finds "kvm_close"; -1 when no event has the name (or the
// pointer is null).

// The notification codes of grid and edit controls that become events are
// the switches of fnevtmap.h.

#ifdef __cplusplus
}
#endif
