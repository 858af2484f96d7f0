// kvtypes, the library of the system types: the data from which its library
// file "kvtypes.dll" is made.  The file holds one object, the group
// "_typedef.grp", whose type table declares the system classes at their fixed
// class ids (16453-16509, id space 01), the roots of every application class.
// The object manager puts the library first on every library list (kind 1)
// and loads the group at the start of every run.
//
// One table, extended by later work: each class with its id, its name (the
// names belong to this library; the object manager lower-cases class names,
// so they are lower case here), the library entry extension the object
// manager gives its objects, and the fields whose numbers the runtime relies
// on (field n = the n-th value cell of an instance).  The generator of the
// library file (a tool) writes the group from this table; tests check it
// against the object manager's own constants.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace kvtypes {

inline constexpr const char* kLibrary = "kvtypes.dll";   // the library file
inline constexpr const char* kGroup = "_typedef.grp";    // its one object entry

// Value type ids of field types (the runtime's OtValueType).
enum : uint16_t { kString = 6 };

struct Field {
  uint16_t number;    // field number in the instance
  const char* name;
  uint16_t type;      // value type id, or a system class id
  const char* role;   // what the runtime does with it
};

struct Class {
  uint16_t id;
  const char* name;
  const char* extension;  // library entry extension of its objects
  const Field* fields;
  size_t field_count;
  const char* role;
};

inline constexpr Field kMenuFields[] = {
    {7, "parentwindow", 0x4055, "the owning window, assigned when a menu is created during a run"},
};
inline constexpr Field kWindowFields[] = {
    {9, "menuname", kString, "the name of the window's menu"},
};

#define KVTYPES_NO_FIELDS nullptr, 0
#define KVTYPES_FIELDS(a) a, sizeof(a) / sizeof(a[0])

inline constexpr Class kClasses[] = {
    {0x4045, "sysobject16453", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4046, "functionobject", ".fun", KVTYPES_NO_FIELDS, "function object; global functions"},
    {0x4047, "structure", ".str", KVTYPES_NO_FIELDS, "structure; freed and copied with its value"},
    {0x4048, "sysobject16456", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4049, "sysobject16457", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404A, "sysobject16458", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404B, "sysobject16459", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404C, "sysobject16460", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404D, "graphobject", ".grp", KVTYPES_NO_FIELDS, "graph-engine object"},
    {0x404E, "application", ".apl", KVTYPES_NO_FIELDS, "the application object of a run"},
    {0x404F, "graphobject2", ".grp", KVTYPES_NO_FIELDS, "graph-engine object"},
    {0x4050, "sysobject16464", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4051, "sysobject16465", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4052, "sysobject16466", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4053, "sysobject16467", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4054, "gridcontrol", ".vgo", KVTYPES_NO_FIELDS, "grid control and grid object"},
    {0x4055, "window", ".win", KVTYPES_FIELDS(kWindowFields), "window"},
    {0x4056, "transaction", ".grp", KVTYPES_NO_FIELDS, "connected transaction"},
    {0x4057, "sysobject16471", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4058, "sysobject16472", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4059, "sysobject16473", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405A, "sysobject16474", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405B, "sysobject16475", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405C, "sysobject16476", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405D, "sysobject16477", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405E, "sysobject16478", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405F, "sysobject16479", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4060, "pipeline", ".grp", KVTYPES_NO_FIELDS, "pipeline"},
    {0x4061, "sysobject16481", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4062, "olestorage", ".grp", KVTYPES_NO_FIELDS, "OLE storage"},
    {0x4063, "sysobject16483", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4064, "gridbound", ".grp", KVTYPES_NO_FIELDS, "grid-bound object"},
    {0x4065, "picture", ".grp", KVTYPES_NO_FIELDS, "picture control"},
    {0x4066, "statictext", ".grp", KVTYPES_NO_FIELDS, "static text control"},
    {0x4067, "checkbox", ".grp", KVTYPES_NO_FIELDS, "check box control"},
    {0x4068, "commandbutton", ".grp", KVTYPES_NO_FIELDS, "command button control"},
    {0x4069, "dropdownlistbox", ".grp", KVTYPES_NO_FIELDS, "drop-down list box control"},
    {0x406A, "graph", ".grp", KVTYPES_NO_FIELDS, "graph control"},
    {0x406B, "groupbox", ".grp", KVTYPES_NO_FIELDS, "group box control"},
    {0x406C, "hscrollbar", ".grp", KVTYPES_NO_FIELDS, "horizontal scroll bar control"},
    {0x406D, "line", ".grp", KVTYPES_NO_FIELDS, "drawing object: a line"},
    {0x406E, "listbox", ".grp", KVTYPES_NO_FIELDS, "list box control"},
    {0x406F, "mdiclient", ".grp", KVTYPES_NO_FIELDS, "MDI client"},
    {0x4070, "menu", ".men", KVTYPES_FIELDS(kMenuFields), "menu"},
    {0x4071, "multilineedit", ".grp", KVTYPES_NO_FIELDS, "multi-line edit control"},
    {0x4072, "oval", ".grp", KVTYPES_NO_FIELDS, "drawing object: an ellipse"},
    {0x4073, "sysobject16499", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4074, "radiobutton", ".grp", KVTYPES_NO_FIELDS, "radio button control"},
    {0x4075, "rectangle", ".grp", KVTYPES_NO_FIELDS, "drawing object: a rectangle"},
    {0x4076, "roundrectangle", ".grp", KVTYPES_NO_FIELDS, "drawing object: a rounded rectangle"},
    {0x4077, "singlelineedit", ".grp", KVTYPES_NO_FIELDS, "single-line edit control"},
    {0x4078, "userobject", ".udo", KVTYPES_NO_FIELDS, "user object"},
    {0x4079, "vscrollbar", ".grp", KVTYPES_NO_FIELDS, "vertical scroll bar control"},
    {0x407A, "editmask", ".grp", KVTYPES_NO_FIELDS, "edit mask control"},
    {0x407B, "olecontrol", ".grp", KVTYPES_NO_FIELDS, "OLE control"},
    {0x407C, "picturebutton", ".grp", KVTYPES_NO_FIELDS, "picture button control"},
    {0x407D, "builtins", ".grp", KVTYPES_NO_FIELDS, "the class of the built-in functions"},
};

#undef KVTYPES_NO_FIELDS
#undef KVTYPES_FIELDS

inline constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// The class of an id, null when the id is no system class.
inline const Class* find_class(uint16_t id) {
  for (const Class& c : kClasses)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace kvtypes
