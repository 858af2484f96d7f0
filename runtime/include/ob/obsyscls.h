// System class ids: the fixed class ids of the system type group
// ("_typedef.grp" of kvtypes), the roots of every application class.  They
// use 16453-16509 (0x4045-0x407D, id space 01); 0xC000 is no class.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t ObSystemClassId;

enum {
  OB_SYSCLS_FIRST = 0x4045,
  OB_SYSCLS_FUNCTION = 0x4046,      // function object, entries ".fun"
  OB_SYSCLS_STRUCTURE = 0x4047,     // structure, entries ".str"
  OB_SYSCLS_GRAPHOBJ1 = 0x404D,     // graph-engine object
  OB_SYSCLS_APPLICATION = 0x404E,   // application, entries ".apl"
  OB_SYSCLS_GRAPHOBJ2 = 0x404F,     // graph-engine object
  OB_SYSCLS_GRID = 0x4054,          // grid control and grid object, entries ".vgo"
  OB_SYSCLS_WINDOW = 0x4055,        // window, entries ".win"
  OB_SYSCLS_TRANSACTION = 0x4056,
  OB_SYSCLS_PIPELINE = 0x4060,
  OB_SYSCLS_OLESTORAGE = 0x4062,
  OB_SYSCLS_GRIDBOUND = 0x4064,     // grid-bound object
  OB_SYSCLS_PICTURE = 0x4065,
  OB_SYSCLS_STATICTEXT = 0x4066,
  OB_SYSCLS_CHECKBOX = 0x4067,
  OB_SYSCLS_COMMANDBUTTON = 0x4068,
  OB_SYSCLS_DROPDOWNLISTBOX = 0x4069,
  OB_SYSCLS_GRAPH = 0x406A,         // graph control
  OB_SYSCLS_GROUPBOX = 0x406B,
  OB_SYSCLS_HSCROLLBAR = 0x406C,
  OB_SYSCLS_LINE = 0x406D,
  OB_SYSCLS_LISTBOX = 0x406E,
  OB_SYSCLS_MDICLIENT = 0x406F,
  OB_SYSCLS_MENU = 0x4070,          // menu, entries ".men"
  OB_SYSCLS_MULTILINEEDIT = 0x4071,
  OB_SYSCLS_OVAL = 0x4072,
  OB_SYSCLS_RADIOBUTTON = 0x4074,
  OB_SYSCLS_RECTANGLE = 0x4075,
  OB_SYSCLS_ROUNDRECTANGLE = 0x4076,
  OB_SYSCLS_SINGLELINEEDIT = 0x4077,
  OB_SYSCLS_USEROBJECT = 0x4078,    // user object, entries ".udo"
  OB_SYSCLS_VSCROLLBAR = 0x4079,
  OB_SYSCLS_EDITMASK = 0x407A,
  OB_SYSCLS_OLECONTROL = 0x407B,
  OB_SYSCLS_PICTUREBUTTON = 0x407C,
  OB_SYSCLS_BUILTINS = 0x407D,      // class of the built-in functions
  OB_SYSCLS_LAST = 0x407D,
  OB_SYSCLS_NONE = 0xC000
};

// 1 when the id lies in the range of the system classes.
uint16_t ob_is_system_class_id(uint16_t class_id);

#ifdef __cplusplus
}
#endif
