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

// The tables from here on are inline constexpr, which C++17 turns into one shared object however
// many source files include the header. An address taken from a table in one file is therefore
// equal to the address taken in another, and including the header twice in a program gives no
// duplicate definition.
inline constexpr const char* kLibrary = "kvtypes.dll";   // the library file
// The group is looked up by this name inside the library, so the tool that writes the library and
// whatever loads the group have to use the same spelling, leading underscore included.
inline constexpr const char* kGroup = "_typedef.grp";    // its one object entry

// Value type ids of field types (the runtime's OtValueType); a system class
// id types an object field.
enum : uint16_t {
  // The enum is unnamed and unscoped with uint16_t beneath it, so an enumerator goes straight into
  // Field::type without a cast. The numbers are stored data and must not be renumbered; 11 is left
  // unused here. Those from 0x4034 up are type ids instead of plain values: kDynParmType is the id
  // of a row in kEnumerations, while the five on the last line repeat ids of kClasses rows
  // (kWindow 0x4055 is the "window" row) and have to stay equal to them.
  kInt = 1, kLong = 2, kReal = 3, kDouble = 4, kDecimal = 5, kString = 6, kBool = 7, kAny = 8, kUint = 9,
  kUlong = 10, kDate = 12, kTime = 13, kDateTime = 14, kDynParmType = 0x4034,
  kTextObject = 0x404D, kApplication = 0x404E, kAxisObject = 0x404F, kWindow = 0x4055, kMenu = 0x4070
};

// One row of a class's field list. It is a plain aggregate filled by position, so the order of its
// members is part of the format of every table below; a new member belongs at the end with a
// default, or the existing rows would fill the wrong members.
struct Field {
  // The number is typed by hand in each row and not counted by the compiler. Inserting a row in
  // the middle of a list means renumbering all rows after it, and that moves the value cells the
  // runtime reads by number.
  uint16_t number;    // field number in the instance: a class's fields are 0, 1, 2 ... in order
  const char* name;
  // A value below 0x4000 in these tables is a plain value type. A larger one names a class or an
  // enumeration, so a reader of the table tries find_class and find_enumeration to learn which.
  uint16_t type;      // value type id, or a system class id
  const char* role;   // what the runtime does with it
  // Being last and having a default, it can be left out of a row: {0, "tag", kString, "tag text"}
  // is a single string, while {6, "item", kMenu, "the sub-items", 1} is an array of menus.
  uint16_t array = 0; // 1: an unbounded array of that type
};

// An event of a system class; its position in the class's list is the event
// index the runtime runs it by (RT_EVT_HANDLER).
struct Event {
  // The index is not stored. It follows from the place in the list, with 2 added for the
  // constructor and destructor that come first: in kApplicationEvents "close" is element 0 and has
  // index 2, and "open" is element 2 and has index 4. Reordering a list, or inserting anywhere but
  // at its end, changes the index of the later events.
  const char* name;
  // Null does not mean that the event is absent. It still takes up its index and can be run by it;
  // it just has no system event that sets it off, as with "idle" and "open" of the application.
  const char* system_event;  // the system event it is bound to, null for none
};

// One row of the class table. The field list and the event list are each a pointer with a count,
// and the KVTYPES_FIELDS and KVTYPES_EVENTS macros write such a pair as two initializers. The
// member order must therefore keep each count right behind its pointer, with role between the two
// pairs.
struct Class {
  // The key that find_class searches for, and the number a Field::type holds when the field is an
  // object of this class.
  uint16_t id;
  const char* name;
  const char* extension;  // library entry extension of its objects
  // Points at one of the static arrays above and owns nothing. Several rows may point at the same
  // array, as the oval and the rectangle do, so a change to a shared array changes every class
  // that uses it.
  const Field* fields;
  // Zero goes with a null fields pointer, so a loop bounded by this count does not touch the
  // pointer of a class without fields.
  size_t field_count;
  const char* role;
  // The default lets a row stop after its role. Such a class lists no events of its own, and only
  // the indexes 0 and 1 that every class has remain.
  const Event* events = nullptr;
  // The highest event index of a class is this count plus 1. The window lists 28 events, so its
  // indexes run from 2 to 29, and "open", the 17th in the list, has index 18.
  size_t event_count = 0;
};

// The application's events: 2 close, 3 idle, 4 open, 5 systemerror (every
// class's event indexes 0 and 1 are its constructor and destructor).
inline constexpr Event kApplicationEvents[] = {
    {"close", "kvm_close"}, {"idle", nullptr}, {"open", nullptr}, {"systemerror", "kvm_systemerror"},
};
// A menu item's events: 2 clicked, 3 selected.
inline constexpr Event kMenuEvents[] = {{"clicked", nullptr}, {"selected", nullptr}};
// The other classes' events, in the order of their trigger values (the
// values by which scripts trigger and post events): the n-th value of a class
// is its event index n + 1.  Values 1 clicked, 2 close, 18 idle, 33 open, 60
// selected and 64 systemerror are named as the application's and the menu's
// events are; 4 and 8, which every class that is not a window or the
// application has, are the constructor and destructor that the window runtime
// runs on controls (kvm_constructor, kvm_destructor); a window's close runs on
// kvm_close.  The other values are named trigger<value>, bound to no system
// event.
// Window: trigger values 0, 1, 2, 3, 7, 9, 10, 11, 12, 13, 16, 17, 22, 29, 30, 31, 33, 34, 45, 46, 47, 48, 49, 50,
// 52, 62, 65, 66.
inline constexpr Event kWindowEvents[] = {
    {"trigger0", nullptr}, {"clicked", nullptr}, {"close", "kvm_close"}, {"trigger3", nullptr},
    {"trigger7", nullptr}, {"trigger9", nullptr}, {"trigger10", nullptr}, {"trigger11", nullptr},
    {"trigger12", nullptr}, {"trigger13", nullptr}, {"trigger16", nullptr}, {"trigger17", nullptr},
    {"trigger22", nullptr}, {"trigger29", nullptr}, {"trigger30", nullptr}, {"trigger31", nullptr},
    {"open", nullptr}, {"trigger34", nullptr}, {"trigger45", nullptr}, {"trigger46", nullptr},
    {"trigger47", nullptr}, {"trigger48", nullptr}, {"trigger49", nullptr}, {"trigger50", nullptr},
    {"trigger52", nullptr}, {"trigger62", nullptr}, {"trigger65", nullptr}, {"trigger66", nullptr},
};
// Grid control: trigger values 1, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 27, 34, 42, 43, 44, 45, 52, 53,
// 54, 55, 56, 58, 59, 63, 68, 69.
inline constexpr Event kGridEvents[] = {
    {"clicked", nullptr}, {"constructor", "kvm_constructor"}, {"trigger6", nullptr},
    {"destructor", "kvm_destructor"}, {"trigger9", nullptr}, {"trigger10", nullptr}, {"trigger11", nullptr},
    {"trigger12", nullptr}, {"trigger13", nullptr}, {"trigger14", nullptr}, {"trigger15", nullptr},
    {"trigger19", nullptr}, {"trigger20", nullptr}, {"trigger21", nullptr}, {"trigger27", nullptr},
    {"trigger34", nullptr}, {"trigger42", nullptr}, {"trigger43", nullptr}, {"trigger44", nullptr},
    {"trigger45", nullptr}, {"trigger52", nullptr}, {"trigger53", nullptr}, {"trigger54", nullptr},
    {"trigger55", nullptr}, {"trigger56", nullptr}, {"trigger58", nullptr}, {"trigger59", nullptr},
    {"trigger63", nullptr}, {"trigger68", nullptr}, {"trigger69", nullptr},
};
// Non-visual classes: trigger values 4, 8.
inline constexpr Event kNonVisualEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"},
};
// Pipeline: trigger values 4, 8, 39, 40, 41.
inline constexpr Event kPipelineEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"}, {"trigger39", nullptr},
    {"trigger40", nullptr}, {"trigger41", nullptr},
};
// Picture, static text, graph: trigger values 1, 4, 8, 9, 10, 11, 12, 13, 15, 27, 34, 45.
inline constexpr Event kPictureEvents[] = {
    {"clicked", nullptr}, {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"},
    {"trigger9", nullptr}, {"trigger10", nullptr}, {"trigger11", nullptr}, {"trigger12", nullptr},
    {"trigger13", nullptr}, {"trigger15", nullptr}, {"trigger27", nullptr}, {"trigger34", nullptr},
    {"trigger45", nullptr},
};
// Check box, command button, radio button, picture button: trigger values 1, 4, 8, 10, 11, 12, 13, 15, 27, 34, 45.
inline constexpr Event kButtonEvents[] = {
    {"clicked", nullptr}, {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"},
    {"trigger10", nullptr}, {"trigger11", nullptr}, {"trigger12", nullptr}, {"trigger13", nullptr},
    {"trigger15", nullptr}, {"trigger27", nullptr}, {"trigger34", nullptr}, {"trigger45", nullptr},
};
// Drop-down list box: trigger values 4, 8, 9, 10, 11, 12, 13, 15, 27, 28, 34, 45, 61.
inline constexpr Event kDropDownEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"}, {"trigger9", nullptr},
    {"trigger10", nullptr}, {"trigger11", nullptr}, {"trigger12", nullptr}, {"trigger13", nullptr},
    {"trigger15", nullptr}, {"trigger27", nullptr}, {"trigger28", nullptr}, {"trigger34", nullptr},
    {"trigger45", nullptr}, {"trigger61", nullptr},
};
// Horizontal scroll bar: trigger values 4, 8, 10, 11, 12, 13, 15, 24, 25, 27, 32, 34, 36, 37, 45.
inline constexpr Event kHScrollEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"}, {"trigger10", nullptr},
    {"trigger11", nullptr}, {"trigger12", nullptr}, {"trigger13", nullptr}, {"trigger15", nullptr},
    {"trigger24", nullptr}, {"trigger25", nullptr}, {"trigger27", nullptr}, {"trigger32", nullptr},
    {"trigger34", nullptr}, {"trigger36", nullptr}, {"trigger37", nullptr}, {"trigger45", nullptr},
};
// List box: trigger values 4, 8, 9, 10, 11, 12, 13, 15, 27, 34, 45, 61.
inline constexpr Event kListBoxEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"}, {"trigger9", nullptr},
    {"trigger10", nullptr}, {"trigger11", nullptr}, {"trigger12", nullptr}, {"trigger13", nullptr},
    {"trigger15", nullptr}, {"trigger27", nullptr}, {"trigger34", nullptr}, {"trigger45", nullptr},
    {"trigger61", nullptr},
};
// Multi-line edit, single-line edit, edit mask: trigger values 4, 8, 10, 11, 12, 13, 15, 27, 28, 34, 45.
inline constexpr Event kEditEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"}, {"trigger10", nullptr},
    {"trigger11", nullptr}, {"trigger12", nullptr}, {"trigger13", nullptr}, {"trigger15", nullptr},
    {"trigger27", nullptr}, {"trigger28", nullptr}, {"trigger34", nullptr}, {"trigger45", nullptr},
};
// User object: trigger values 4, 8, 10, 11, 12, 13, 34, 45.
inline constexpr Event kUserObjectEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"}, {"trigger10", nullptr},
    {"trigger11", nullptr}, {"trigger12", nullptr}, {"trigger13", nullptr}, {"trigger34", nullptr},
    {"trigger45", nullptr},
};
// Vertical scroll bar: trigger values 4, 8, 10, 11, 12, 13, 15, 23, 26, 27, 32, 34, 35, 38, 45.
inline constexpr Event kVScrollEvents[] = {
    {"constructor", "kvm_constructor"}, {"destructor", "kvm_destructor"}, {"trigger10", nullptr},
    {"trigger11", nullptr}, {"trigger12", nullptr}, {"trigger13", nullptr}, {"trigger15", nullptr},
    {"trigger23", nullptr}, {"trigger26", nullptr}, {"trigger27", nullptr}, {"trigger32", nullptr},
    {"trigger34", nullptr}, {"trigger35", nullptr}, {"trigger38", nullptr}, {"trigger45", nullptr},
};
// OLE control: trigger values 1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 15, 27, 34, 45, 51, 57, 70.
inline constexpr Event kOleEvents[] = {
    {"clicked", nullptr}, {"close", "kvm_close"}, {"constructor", "kvm_constructor"}, {"trigger5", nullptr},
    {"destructor", "kvm_destructor"}, {"trigger9", nullptr}, {"trigger10", nullptr}, {"trigger11", nullptr},
    {"trigger12", nullptr}, {"trigger13", nullptr}, {"trigger15", nullptr}, {"trigger27", nullptr},
    {"trigger34", nullptr}, {"trigger45", nullptr}, {"trigger51", nullptr}, {"trigger57", nullptr},
    {"trigger70", nullptr},
};

// Yields two initializers, the array and its length, for the last two members of Class. The
// argument must be the array itself: given a pointer, sizeof would measure the pointer and the
// count would be wrong. Since the length is computed, an event added to a list needs no change in
// kClasses.
#define KVTYPES_EVENTS(a) a, sizeof(a) / sizeof(a[0])

// Fields 0-9 of every control: tag, visible, geometry in runtime units,
// tab order and the drag trio.
#define KVTYPES_CONTROL                                                              \
  {0, "tag", kString, "tag text"}, {1, "visible", kBool, "WS_VISIBLE"},              \
      {2, "x", kInt, "position, horizontal units"}, {3, "y", kInt, "vertical units"}, \
      {4, "width", kInt, "horizontal units"}, {5, "height", kInt, "vertical units"},  \
      {6, "taborder", kInt, "tab order; 0 out of the chain"},                         \
      {7, "dragicon", kString, "drag icon name, none! when empty"},                   \
      {8, "dragauto", kBool, "a click starts a drag"},                                \
      {9, "bringtotop", kBool, "put at the top of the z-order after creation"}
// Eight font fields from n.
#define KVTYPES_FONT(n)                                                                               \
  {n, "textsize", kInt, "lfHeight as stored"}, {n + 1, "weight", kInt, "lfWeight"},                 \
      {n + 2, "fontcharset", kInt, "lfCharSet"}, {n + 3, "fontpitch", kInt, "1 fixed, 2 variable"}, \
      {n + 4, "fontfamily", kInt, "1 roman ... 5 decorative"}, {n + 5, "facename", kString, "face"}, \
      {n + 6, "italic", kBool, "lfItalic"}, {n + 7, "underline", kBool, "lfUnderline"}
// Fields 10-22 of the controls with text (the list box has a border in 22).
#define KVTYPES_TEXTCTL                                                                             \
  KVTYPES_CONTROL, KVTYPES_FONT(10), {18, "pointer", kString, "mouse pointer name"},               \
      {19, "textcolor", kLong, "text colour word"}, {20, "backcolor", kLong, "background colour word"}, \
      {21, "enabled", kBool, "WS_DISABLED when 0"}
// Kept apart from KVTYPES_TEXTCTL because not every list built on that macro has its text here.
// The number is the literal 22, so it fits only directly after a list that ends with field 21.
#define KVTYPES_TEXT22 {22, "text", kString, "window text"}
// Fields 0-36, shared by the multi-line edit and the edit mask. The edit mask adds its own fields
// from 37, so a field appended here for the multi-line edit would collide with "masktype" unless
// those rows are renumbered too.
#define KVTYPES_MULTIEDIT                                                                           \
  KVTYPES_TEXTCTL, KVTYPES_TEXT22, {23, "border", kBool, "WS_BORDER"},                              \
      {24, "hscrollbar", kBool, "WS_HSCROLL"}, {25, "vscrollbar", kBool, "WS_VSCROLL"},             \
      {26, "autohscroll", kBool, "ES_AUTOHSCROLL"}, {27, "autovscroll", kBool, "ES_AUTOVSCROLL"},   \
      {28, "alignment", kInt, "1 ES_CENTER, 2 ES_RIGHT"}, {29, "textcase", kInt, "1 upper, 2 lower"}, \
      {30, "limit", kInt, "EM_LIMITTEXT, at most 32768"},                                           \
      {31, "tabstop", kInt, "tab stops in characters", 1}, {32, "accelerator", kInt, "mnemonic"},   \
      {33, "displayonly", kBool, "class block word 33"}, {34, "borderstyle", kInt, "3-D border"},   \
      {35, "hideselection", kBool, "ES_NOHIDESEL when 0"},                                          \
      {36, "ignoredefaultbutton", kBool, "class block word 36"}
// Fields 0-22 of the two push buttons. The layout matches KVTYPES_TEXTCTL up to field 18 and then
// parts from it, as there are no colour fields: "enabled" is 19 instead of 21 and the text is 20
// instead of 22. Code that reads these by number must know the class first; number 20 of a check
// box is its background colour.
#define KVTYPES_BUTTON                                                                              \
  KVTYPES_CONTROL, KVTYPES_FONT(10), {18, "pointer", kString, "mouse pointer name"},               \
      {19, "enabled", kBool, "WS_DISABLED when 0"}, {20, "text", kString, "caption"},               \
      {21, "cancel", kBool, "the cancel button"}, {22, "default", kBool, "BS_DEFPUSHBUTTON"}
// A graph text object's fields (font 0-7 as controls have them).
#define KVTYPES_TEXTOBJ                                                                            \
  KVTYPES_FONT(0), {8, "textcolor", kLong, "text block +4"}, {9, "backcolor", kLong, "text block +8"}, \
      {10, "alignment", kInt, "text block +12"}, {11, "autosize", kBool, "text block +16"},        \
      {12, "displayexpression", kString, "text block +68"}, {13, "fillpattern", kInt, "+14"},       \
      {14, "escapement", kInt, "lfEscapement"}, {15, "format", kString, "text block +72"}

// A menu and its items are the same class, so the tree is built by field 6, an array of menus in
// which each element has its own field 6. In "shortcut" the two bytes are read apart: Ctrl+S is
// 0x0153, the key 0x53 in the low byte and 1 in the high byte. The three modifier values are
// separate bits, so Ctrl with Shift gives 5 there and the value 0x0553.
inline constexpr Field kMenuFields[] = {
    {0, "tag", kString, "tag text"},
    {1, "visible", kBool, "the item is shown"},
    {2, "text", kString, "the item's text"},
    {3, "enabled", kBool, "MF_GRAYED when 0"},
    {4, "checked", kBool, "MF_CHECKED"},
    {5, "shortcut", kInt, "low byte the virtual key, high byte Ctrl 1, Alt 2, Shift 4"},
    {6, "item", kMenu, "the sub-items", 1},
    {7, "parentwindow", kWindow, "the owning window, assigned when a menu is created during a run"},
    {8, "microhelp", kString, "the status-line text of the item"},
    {9, "toolbaritemname", kString, "picture of the item's tool button"},
    {10, "toolbaritemdownname", kString, "picture of the pressed button"},
    {11, "toolbaritemtext", kString, "the button's text"},
    {12, "toolbaritemvisible", kBool, "the button is shown"},
    {13, "toolbaritemspace", kInt, "space before the button"},
    {14, "toolbaritemorder", kInt, "the button's position"},
    {15, "toolbaritemdown", kBool, "the button is shown pressed"},
    {16, "shiftafter", kInt, "an item of a descendant menu placed after the inherited items"},
};
// Written out in full because a window follows the control layout only for fields 0-5. Number 6 is
// "enabled" here but the tab order in a control, and "bringtotop" is 28 here but 9 there. Field 20
// is an array of kAny since the controls in it are of different classes. The menu appears twice,
// as a name in 9 and as the object itself in 10.
inline constexpr Field kWindowFields[] = {
    {0, "tag", kString, "tag text"},
    {1, "visible", kBool, "WS_VISIBLE"},
    {2, "x", kInt, "horizontal units"},
    {3, "y", kInt, "vertical units"},
    {4, "width", kInt, "horizontal units"},
    {5, "height", kInt, "vertical units"},
    {6, "enabled", kBool, "WS_DISABLED when 0"},
    {7, "titlebar", kBool, "WS_CAPTION"},
    {8, "title", kString, "the window's title"},
    {9, "menuname", kString, "the name of the window's menu"},
    {10, "menuid", kMenu, "the window's menu object"},
    {11, "controlmenu", kBool, "WS_SYSMENU"},
    {12, "minbox", kBool, "WS_MINIMIZEBOX"},
    {13, "maxbox", kBool, "WS_MAXIMIZEBOX"},
    {14, "hscrollbar", kBool, "WS_HSCROLL"},
    {15, "vscrollbar", kBool, "WS_VSCROLL"},
    {16, "resizable", kBool, "WS_THICKFRAME"},
    {17, "border", kBool, "WS_BORDER"},
    {18, "windowtype", kInt, "0 main, 1 child, 2 popup, 3 response, 4 MDI frame, 5 MDI frame with status line"},
    {19, "windowstate", kInt, "0 normal, 1 minimized, 2 maximized"},
    {20, "control", kAny, "the window's controls in creation order", 1},
    {21, "backcolor", kLong, "background colour word"},
    {22, "icon", kString, "icon name, application! when empty"},
    {23, "pointer", kString, "mouse pointer name"},
    {24, "unitsperline", kInt, "scroll set-up"},
    {25, "unitspercolumn", kInt, "scroll set-up"},
    {26, "linesperpage", kInt, "scroll set-up"},
    {27, "columnsperpage", kInt, "scroll set-up"},
    {28, "bringtotop", kBool, "put at the top of the z-order"},
    {29, "toolbarvisible", kBool, "the window's tool bar is shown"},
    {30, "toolbaralignment", kInt, "where the tool bar docks"},
    {31, "toolbarx", kInt, "floating tool bar rectangle"},
    {32, "toolbary", kInt, "floating tool bar rectangle"},
    {33, "toolbarwidth", kInt, "floating tool bar rectangle"},
    {34, "toolbarheight", kInt, "floating tool bar rectangle"},
};
// This list has no tag, visible or geometry fields, because the application is not something
// placed on a window. Code that treats objects alike must not read numbers 0-5 here as it does for
// a control: field 0 is the name, and 1 and 2 are tool bar flags.
inline constexpr Field kApplicationFields[] = {
    {0, "appname", kString, "the application's name"},
    {1, "toolbartext", kBool, "tool buttons show their text"},
    {2, "toolbartips", kBool, "tool buttons show tips"},
    {3, "toolbarframetitle", kString, "title of the frame's floating tool bar"},
    {4, "toolbarsheettitle", kString, "title of a sheet's floating tool bar"},
    {5, "dwmessagetitle", kString, "title of the grid's message boxes"},
    {6, "toolbarusercontrol", kString, "the tool bar's user control"},
    {7, "microhelpdefault", kString, "default status-line text"},
    {8, "displayfonts", kString, "the run's display fonts"},
    {9, "ddetimeout", kInt, "DDE time-out in seconds"},
    {10, "displayname", kString, "the container name of OLE objects"},
};
// The script's Message object.
inline constexpr Field kMessageFields[] = {
    {0, "handle", kInt, "the window of the message"},
    {1, "number", kUint, "the message number"},
    {2, "wordparm", kUint, "wParam"},
    {3, "longparm", kLong, "lParam"},
    {4, "processed", kBool, "the script handled the message"},
    {5, "returnvalue", kLong, "the answer when processed"},
    {6, "stringparm", kString, "string parameter of an opened window"},
    {7, "doubleparm", kDouble, "number parameter of an opened window"},
    {8, "powerobjectparm", kAny, "object parameter of an opened window"},
};
// The font macro starts at 0 here and at 10 in the controls, so the same eight fields have
// different numbers: "facename" is 5 in a graph text and 15 in a check box. The offsets in the
// roles belong to a text block that graph and axis blocks embed; its last string lies at +72, and
// the next item after an embedded block comes 76 further on.
inline constexpr Field kTextObjectFields[] = {KVTYPES_TEXTOBJ};
// The roles give the place of each value in the axis block, and the gaps show the sizes: a double
// takes 8 (+6, +14, +22), an int 2, a date and time 12 (+216, +228). The two text blocks take 76
// each, from +58 to +134 and from there to +210. The block thus ends at 228 + 12 = 240, which is
// the distance between the axes in kGraphFields. A new value in the middle would move all that
// follow.
inline constexpr Field kAxisObjectFields[] = {
    {0, "label", kString, "axis block +0"},
    {1, "autoscale", kBool, "+4"},
    {2, "minimumvalue", kDouble, "+6"},
    {3, "maximumvalue", kDouble, "+14"},
    {4, "roundto", kDouble, "+22"},
    {5, "majordivisions", kInt, "+30"},
    {6, "minordivisions", kInt, "+32"},
    {7, "majorgridline", kInt, "+34"},
    {8, "minorgridline", kInt, "+36"},
    {9, "majortic", kInt, "+38"},
    {10, "minortic", kInt, "+40"},
    {11, "displayeverynlabels", kInt, "+42"},
    {12, "droplines", kInt, "+44"},
    {13, "frame", kInt, "+46"},
    {14, "originline", kInt, "+48"},
    {15, "primaryline", kInt, "+50"},
    {16, "secondaryline", kInt, "+52"},
    {17, "roundtounit", kInt, "+54"},
    {18, "scaletype", kInt, "+56"},
    {19, "labeldispattr", kTextObject, "text block +58"},
    {20, "dispattr", kTextObject, "text block +134"},
    {21, "scalevalue", kInt, "+210"},
    {22, "shadebackedge", kBool, "+212"},
    {23, "datatype", kInt, "+214"},
    {24, "minimumdatetime", kDateTime, "+216"},
    {25, "maximumdatetime", kDateTime, "+228"},
};
// The ten control fields come first, so the grid's own start at 10. Fields 11, 12 and 14-20 are
// the frame settings a window has too, but under other numbers: "titlebar" is 11 here and 7 in
// kWindowFields.
inline constexpr Field kGridFields[] = {
    KVTYPES_CONTROL,
    {10, "enabled", kBool, "WS_DISABLED when 0"},
    {11, "titlebar", kBool, "WS_CAPTION"},
    {12, "title", kString, "window text"},
    {13, "dataobject", kString, "the grid object shown: a name, or a .tvr file"},
    {14, "controlmenu", kBool, "WS_SYSMENU"},
    {15, "minbox", kBool, "WS_MINIMIZEBOX"},
    {16, "maxbox", kBool, "WS_MAXIMIZEBOX"},
    {17, "hscrollbar", kBool, "WS_HSCROLL"},
    {18, "vscrollbar", kBool, "WS_VSCROLL"},
    {19, "resizable", kBool, "WS_THICKFRAME"},
    {20, "border", kBool, "WS_BORDER"},
    {21, "icon", kString, "icon name, application! when empty"},
    {22, "livescroll", kBool, "grid style bit 1"},
    {23, "hsplitscroll", kBool, "grid style bit 2"},
    {24, "borderstyle", kInt, "3-D border"},
};
// The same name does not mean the same number across classes. "enabled" is 11 here and in the
// graph, 10 in the grid and the user object, 12 in the OLE control, 19 in the push buttons, 21 in
// the text controls and 6 in the window.
inline constexpr Field kPictureFields[] = {
    KVTYPES_CONTROL,
    {10, "pointer", kString, "mouse pointer name"},
    {11, "enabled", kBool, "WS_DISABLED when 0"},
    {12, "originalsize", kBool, "size the control to its picture"},
    {13, "picturename", kString, "the picture file"},
    {14, "invert", kInt, "class block word"},
    {15, "border", kBool, "WS_BORDER"},
    {16, "borderstyle", kInt, "3-D border"},
    {17, "focusrectangle", kBool, "class block word"},
};
// The border comes after the alignment here (24 and 23), while the edit controls have their border
// in 23. The two rows cannot be swapped to match, since both numbers are read by position.
inline constexpr Field kStaticTextFields[] = {
    KVTYPES_TEXTCTL, KVTYPES_TEXT22,
    {23, "alignment", kInt, "class block word"},
    {24, "border", kBool, "class block word"},
    {25, "bordercolor", kLong, "class block colour"},
    {26, "fillpattern", kInt, "a hatch pattern of the background"},
    {27, "borderstyle", kInt, "3-D border"},
    {28, "focusrectangle", kBool, "class block word"},
};
// Fields 23 and 26 choose the button style together: "automatic" alone gives BS_AUTOCHECKBOX,
// "threestate" alone BS_3STATE, and both give BS_AUTO3STATE. Fields 24 and 27 choose the starting
// state through one message, BM_SETCHECK, with 1 for checked and 2 for the third state. The
// control holds one state at a time, and the third exists only in the three-state styles.
inline constexpr Field kCheckBoxFields[] = {
    KVTYPES_TEXTCTL, KVTYPES_TEXT22,
    {23, "automatic", kBool, "BS_AUTOCHECKBOX / BS_AUTO3STATE"},
    {24, "checked", kBool, "BM_SETCHECK 1"},
    {25, "lefttext", kBool, "BS_LEFTTEXT"},
    {26, "threestate", kBool, "BS_3STATE / BS_AUTO3STATE"},
    {27, "thirdstate", kBool, "BM_SETCHECK 2"},
    {28, "borderstyle", kInt, "3-D border"},
};
// "checked" and "automatic" have changed places against the check box: 23 is "checked" here and
// "automatic" there. Both are booleans, so code that mixes up the two classes would get no type
// error, only the wrong setting.
inline constexpr Field kRadioButtonFields[] = {
    KVTYPES_TEXTCTL, KVTYPES_TEXT22,
    {23, "checked", kBool, "BM_SETCHECK 1"},
    {24, "automatic", kBool, "BS_AUTORADIOBUTTON"},
    {25, "lefttext", kBool, "BS_LEFTTEXT"},
    {26, "borderstyle", kInt, "3-D border"},
};
// The command button adds nothing to the shared button fields, so its list ends with 22. A field
// needed by it alone cannot simply be added to KVTYPES_BUTTON, because the picture button goes on
// from 23.
inline constexpr Field kCommandButtonFields[] = {KVTYPES_BUTTON};
// Continues the shared button fields at 23. The two picture names are separate fields, so a
// disabled button can show another picture than an enabled one.
inline constexpr Field kPictureButtonFields[] = {
    KVTYPES_BUTTON,
    {23, "originalsize", kBool, "size the button to its picture"},
    {24, "picturename", kString, "the picture"},
    {25, "disabledname", kString, "the picture when disabled"},
    {26, "htextalign", kInt, "class block word"},
    {27, "vtextalign", kInt, "class block word"},
};
// The text control fields and one more. This is the one control on that layout whose row in
// kClasses names no event list, so it has no clicked, constructor or destructor trigger event.
inline constexpr Field kGroupBoxFields[] = {
    KVTYPES_TEXTCTL, KVTYPES_TEXT22, {23, "borderstyle", kInt, "3-D border"},
};
// Fields 25 and 28 set no window style, but they must stay in the list: removing one would shift
// the items from 31 and turn other stored values into wrong settings. The items are an array of
// strings in a single field, 31 here and 28 in the list box.
inline constexpr Field kDropDownFields[] = {
    KVTYPES_TEXTCTL, KVTYPES_TEXT22,
    {23, "allowedit", kBool, "CBS_DROPDOWN"},
    {24, "autohscroll", kBool, "CBS_AUTOHSCROLL"},
    {25, "imemode", kInt, "kept for the object"},
    {26, "sorted", kBool, "CBS_SORT"},
    {27, "showlist", kBool, "CBS_SIMPLE"},
    {28, "limitwidth", kInt, "kept for the object"},
    {29, "vscrollbar", kBool, "WS_VSCROLL"},
    {30, "limit", kInt, "CB_LIMITTEXT"},
    {31, "item", kString, "the items", 1},
    {32, "accelerator", kInt, "mnemonic"},
    {33, "borderstyle", kInt, "3-D border"},
};
// Uses KVTYPES_TEXTCTL without KVTYPES_TEXT22, so number 22 is a boolean border and not a string.
// "multiselect" and "extendedselect" are two separate flags for two list box styles, and they lie
// apart, in 26 and 31.
inline constexpr Field kListBoxFields[] = {
    KVTYPES_TEXTCTL,
    {22, "border", kBool, "WS_BORDER"},
    {23, "hscrollbar", kBool, "WS_HSCROLL"},
    {24, "vscrollbar", kBool, "WS_VSCROLL"},
    {25, "sorted", kBool, "LBS_SORT"},
    {26, "multiselect", kBool, "LBS_MULTIPLESEL"},
    {27, "tabstop", kInt, "tab stops in characters", 1},
    {28, "item", kString, "the items", 1},
    {29, "accelerator", kInt, "mnemonic"},
    {30, "borderstyle", kInt, "3-D border"},
    {31, "extendedselect", kBool, "LBS_EXTENDEDSEL"},
    {32, "disablenoscroll", kBool, "LBS_DISABLENOSCROLL"},
};
// Nothing is added to the macro; the list exists so that the class has its own array and its own
// count of 37 fields.
inline constexpr Field kMultiLineEditFields[] = {KVTYPES_MULTIEDIT};
// Goes on from field 37 after the multi-line edit's fields. Three fields feed the bits of one flag
// value: bit 0 of "maskflags" gives bit 0, "spin" bit 1 and "usecodetable" bit 3, so with all
// three set the value is 1 + 2 + 8 = 11. "increment" is stored as a double but passed as a 16-bit
// integer, so only a whole step in that range arrives unchanged.
inline constexpr Field kEditMaskFields[] = {
    KVTYPES_MULTIEDIT,
    {37, "masktype", kInt, "handed to the edit-mask window"},
    {38, "mask", kString, "the mask text"},
    {39, "maskflags", kInt, "bit 0: flag bit 0"},
    {40, "spin", kBool, "flag bit 1; the next three are passed"},
    {41, "spinrange", kString, "a text of the spin control"},
    {42, "increment", kDouble, "the spin step, as a 16-bit integer"},
    {43, "codetable", kString, "the code table"},
    {44, "usecodetable", kBool, "flag bit 3"},
};
// Close to the multi-line edit in names but not in numbers, because the scroll bar, alignment and
// tab stop fields are left out and "password" is added. The text case is 26 instead of 29, the
// limit 27 instead of 30 and "displayonly" 29 instead of 33.
inline constexpr Field kSingleLineEditFields[] = {
    KVTYPES_TEXTCTL, KVTYPES_TEXT22,
    {23, "border", kBool, "WS_BORDER"},
    {24, "autohscroll", kBool, "ES_AUTOHSCROLL"},
    {25, "password", kBool, "ES_PASSWORD"},
    {26, "textcase", kInt, "1 upper, 2 lower"},
    {27, "limit", kInt, "EM_LIMITTEXT"},
    {28, "accelerator", kInt, "mnemonic"},
    {29, "displayonly", kBool, "class block word"},
    {30, "borderstyle", kInt, "3-D border"},
    {31, "hideselection", kBool, "ES_NOHIDESEL when 0"},
};
// Goes straight from the control fields to the pointer at 10. There is no "enabled" field and no
// text, so neither can be read from a scroll bar by the numbers other controls use.
#define KVTYPES_SCROLLBAR                                                                            \
  KVTYPES_CONTROL, {10, "pointer", kString, "mouse pointer name"},                                  \
      {11, "standardsize", kBool, "the system thickness"}, {12, "minposition", kInt, "range"},       \
      {13, "maxposition", kInt, "range"}, {14, "position", kInt, "thumb"}
// Both scroll bar classes use this one array and differ only in their events. The two event lists
// are equally long but not the same: event index 9 is "trigger24" for the horizontal bar and
// "trigger23" for the vertical one, so an index must not be carried from one class to the other.
inline constexpr Field kScrollBarFields[] = {KVTYPES_SCROLLBAR};
// Field 10 is filled during the run when the object is made, so a stored value in it has no
// meaning for a later run. The object's saved data is found with two fields: "dataowner" gives the
// name of the entry and "dataindex" the place in it, so index 1 is the second item.
inline constexpr Field kOleControlFields[] = {
    KVTYPES_CONTROL,
    {10, "objecthandle", kLong, "the kvgraph handle of its object, set when it is made"},
    {11, "linkitem", kString, "kept for the object"},
    {12, "enabled", kBool, "WS_DISABLED when 0"},
    {13, "border", kBool, "WS_BORDER"},
    {14, "borderstyle", kInt, "3-D border"},
    {15, "backcolor", kLong, "background colour word"},
    {16, "pointer", kString, "mouse pointer name"},
    {17, "focusrectangle", kBool, "class block word"},
    {18, "activation", kInt, "class block word"},
    {19, "classlongname", kString, "kept for the object"},
    {20, "activationmode", kInt, "class block word"},
    {21, "displaytype", kInt, "class block word"},
    {22, "displayname", kInt, "class block word"},
    {23, "displayaspect", kInt, "class block word"},
    {24, "dataowner", kString, "the object whose \"<name>.bin\" entry holds the stored data"},
    {25, "dataindex", kInt, "the item of the stored data, 0 the first"},
    {26, "documentname", kString, "the document's name"},
};
// Fields 0-5 agree with a control, but there is no tab order and no drag fields: number 6 is the
// background colour and "bringtotop" is 8 instead of 9. The position and size follow the frame, so
// values set in 2-5 do not decide where the client area lies.
inline constexpr Field kMdiClientFields[] = {
    {0, "tag", kString, "tag text"},
    {1, "visible", kBool, "shown"},
    {2, "x", kInt, "sized by the frame"},
    {3, "y", kInt, "sized by the frame"},
    {4, "width", kInt, "sized by the frame"},
    {5, "height", kInt, "sized by the frame"},
    {6, "backcolor", kLong, "background colour word"},
    {7, "microhelpheight", kInt, "height of the frame's status line"},
    {8, "bringtotop", kBool, "z-order after creation"},
};
// A line is given by its two end points and not by a corner with width and height. Fields 0-4 are
// the same as in KVTYPES_SHAPE, but 5-8 are the coordinates here, where a shape has its fill
// colour, fill pattern, x and y.
inline constexpr Field kLineFields[] = {
    {0, "tag", kString, "tag text"},
    {1, "visible", kBool, "drawn"},
    {2, "linecolor", kLong, "colour word"},
    {3, "linestyle", kInt, "pen style"},
    {4, "linethickness", kInt, "vertical units"},
    {5, "beginx", kInt, "horizontal units"},
    {6, "beginy", kInt, "vertical units"},
    {7, "endx", kInt, "horizontal units"},
    {8, "endy", kInt, "vertical units"},
};
// Fields 0-10 of the closed shapes. Only the tag and "visible" agree with the controls; the
// position is in 7 and 8 instead of 2 and 3, so generic code that reads x from number 2 would get
// the line colour.
#define KVTYPES_SHAPE                                                                                  \
  {0, "tag", kString, "tag text"}, {1, "visible", kBool, "drawn"}, {2, "linecolor", kLong, "colour word"}, \
      {3, "linestyle", kInt, "pen style"}, {4, "linethickness", kInt, "vertical units"},               \
      {5, "fillcolor", kLong, "colour word"}, {6, "fillpattern", kInt, "hatch pattern"},               \
      {7, "x", kInt, "horizontal units"}, {8, "y", kInt, "vertical units"},                            \
      {9, "width", kInt, "horizontal units"}, {10, "height", kInt, "vertical units"}
// Used by both the oval and the rectangle: each is described by its bounding box, and the class id
// alone tells which figure to draw.
inline constexpr Field kShapeFields[] = {KVTYPES_SHAPE};
// Adds the corner size at 11 and 12. The height comes first here, the reverse of "width" and
// "height" in 9 and 10, and the two are in different units, so they must not be swapped.
inline constexpr Field kRoundRectangleFields[] = {
    KVTYPES_SHAPE,
    {11, "cornerheight", kInt, "vertical units"},
    {12, "cornerwidth", kInt, "horizontal units"},
};
// Field 14 decides which of the others count. With type 0 the controls in 15 and the words in
// 22-25 apply; with 1 or 2 the class name, library, text and style in 18-21 do. All of them are
// listed for every user object, because the numbers belong to the class and cannot depend on a
// value in the instance.
inline constexpr Field kUserObjectFields[] = {
    KVTYPES_CONTROL,
    {10, "enabled", kBool, "WS_DISABLED when 0"},
    {11, "hscrollbar", kBool, "WS_HSCROLL"},
    {12, "vscrollbar", kBool, "WS_VSCROLL"},
    {13, "border", kBool, "WS_BORDER"},
    {14, "type", kInt, "0 custom, 1 external, 2 VBX"},
    {15, "control", kAny, "a custom user object's controls", 1},
    {16, "backcolor", kLong, "background colour word"},
    {17, "pointer", kString, "mouse pointer name"},
    {18, "classname", kString, "external and VBX: the window class"},
    {19, "libraryname", kString, "external and VBX: the library"},
    {20, "text", kString, "external and VBX: window text"},
    {21, "style", kLong, "external and VBX: style bits"},
    {22, "customword1", kInt, "custom: class block word"},
    {23, "customword2", kInt, "custom: class block word"},
    {24, "customword3", kInt, "custom: class block word"},
    {25, "customword4", kInt, "custom: class block word"},
    {26, "borderstyle", kInt, "3-D border"},
};
// The offsets follow from the sizes of the embedded blocks. The title's text block begins at +12
// and takes 76, so "spacing" is at +88. The axes take 240 each, at +96, +336 and +576, which puts
// "plotnulldata" at +816; the legend's text block at +818 ends where "focusrectangle" begins, at
// +894. A change in the size of a text or axis block would move everything behind it.
inline constexpr Field kGraphFields[] = {
    KVTYPES_CONTROL,
    {10, "pointer", kString, "mouse pointer name"},
    {11, "enabled", kBool, "WS_DISABLED when 0"},
    {12, "border", kInt, "graph block +6, the border flag"},
    {13, "graphtype", kInt, "graph block +0"},
    {14, "textcolor", kLong, "text colour word"},
    {15, "backcolor", kLong, "background colour word"},
    {16, "overlappercent", kLong, "graph block +2"},
    {17, "perspective", kInt, "graph block +8"},
    {18, "rotation", kInt, "graph block +10"},
    {19, "title", kString, "the graph's title"},
    {20, "titledispattr", kTextObject, "text block +12"},
    {21, "spacing", kInt, "+88"},
    {22, "shadecolor", kInt, "+90"},
    {23, "legend", kInt, "+92"},
    {24, "elevation", kInt, "+94"},
    {25, "category", kAxisObject, "axis block +96"},
    {26, "values", kAxisObject, "axis block +336"},
    {27, "series", kAxisObject, "axis block +576"},
    {28, "plotnulldata", kBool, "+816"},
    {29, "legenddispattr", kTextObject, "text block +818"},
    {30, "borderstyle", kInt, "3-D border"},
    {31, "focusrectangle", kBool, "+894"},
    {32, "drawmode", kInt, "+896"},
    {33, "seriessort", kInt, "+898"},
    {34, "piedispattr", kTextObject, "text block +900; the legend's when null"},
};

// The dynamic description object: the parameters and result columns of a
// dynamic SQL statement, by position.  Fields 1 and 15 are arrays of the
// parameter-type enumeration; 2-13 (inputs) and 16-27 (outputs) hold one
// array per type in parameter-type order 1-12; parameter n of a type lies
// at index n of that type's array.
#define KVTYPES_DYNVALUES(n, what)                                                                          \
  {n, what "int", kInt, "int values", 1}, {n + 1, what "long", kLong, "long values", 1},                     \
      {n + 2, what "real", kReal, "real values", 1}, {n + 3, what "double", kDouble, "double values", 1},    \
      {n + 4, what "decimal", kDecimal, "decimal values", 1}, {n + 5, what "string", kString, "texts", 1},   \
      {n + 6, what "boolean", kBool, "boolean values", 1}, {n + 7, what "uint", kUint, "uint values", 1},    \
      {n + 8, what "ulong", kUlong, "ulong values", 1}, {n + 9, what "date", kDate, "date values", 1},      \
      {n + 10, what "time", kTime, "time values", 1}, {n + 11, what "datetime", kDateTime, "datetime values", 1}
// The field for a parameter type t is t + 1 for inputs and t + 15 for outputs: for strings, t = 6,
// these are 7 and 21. Use the values of kDynParmTypeValues for t and not the value type ids; the
// two agree from 1 to 7 only, as uint is 8 in the enumeration but kUint is 9. The prefix must be a
// string literal, since the macro joins it to the type name, giving "inlong" or "outlong".
inline constexpr Field kDynamicDescriptionFields[] = {
    {0, "numinputs", kInt, "number of input parameters"},
    {1, "inparmtype", kDynParmType, "input parameter types", 1},
    KVTYPES_DYNVALUES(2, "in"),
    {14, "numoutputs", kInt, "number of output columns"},
    {15, "outparmtype", kDynParmType, "output column types", 1},
    KVTYPES_DYNVALUES(16, "out"),
};
#undef KVTYPES_DYNVALUES

// Enumerations of the system types, declared before the classes.
struct EnumValue {
  // In lower case, like the class names.
  const char* name;
  // Signed and 16 bits wide, unlike the unsigned ids of classes and value types.
  int16_t value;
};
// The enumeration's counterpart of Class: an id, a name and a list given as pointer and count.
struct Enumeration {
  // Taken from the same kind of number as class ids, and a Field::type may hold either. The one
  // enumeration has 0x4034 (16436), below the first class id 0x4045 (16453), so no number finds
  // both a class and an enumeration.
  uint16_t id;
  const char* name;
  // Points at a static array and owns nothing; valid for value_count entries.
  const EnumValue* values;
  size_t value_count;
};
// The parameter types of dynamic SQL (class id 16436).
inline constexpr EnumValue kDynParmTypeValues[] = {
    {"typeint", 1},     {"typelong", 2},  {"typereal", 3},  {"typedouble", 4},  {"typedecimal", 5}, {"typestring", 6},
    {"typeboolean", 7}, {"typeuint", 8},  {"typeulong", 9}, {"typedate", 10},   {"typetime", 11},   {"typedatetime", 12},
};
// A new enumeration needs its own value array and a row here. Its id must differ from every class
// id, or a field type could no longer be told apart.
inline constexpr Enumeration kEnumerations[] = {
    {kDynParmType, "dynparmtype", kDynParmTypeValues, sizeof(kDynParmTypeValues) / sizeof(kDynParmTypeValues[0])},
};

// Fills the fields and field_count members for a class without fields, so that the role still
// lands in the right member.
#define KVTYPES_NO_FIELDS nullptr, 0
// Does for fields what KVTYPES_EVENTS does for events, and it too must be given an array and not a
// pointer. It stands before the role in a row, while the events come after it.
#define KVTYPES_FIELDS(a) a, sizeof(a) / sizeof(a[0])

// The rows run without a gap from 0x4045 to 0x407D, in rising order, 57 in all. A class without a
// name of its own is called "sysobject" with its id in decimal: 0x4048 is 16456. The field macros
// are expanded in the arrays above and the pair macros in these rows, so the #undef lines can come
// only after this table; they keep the macros from reaching the files that include the header.
inline constexpr Class kClasses[] = {
    {0x4045, "sysobject16453", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4046, "functionobject", ".fun", KVTYPES_NO_FIELDS, "function object; global functions"},
    {0x4047, "structure", ".str", KVTYPES_NO_FIELDS, "structure; freed and copied with its value"},
    {0x4048, "sysobject16456", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x4049, "sysobject16457", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404A, "sysobject16458", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404B, "sysobject16459", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404C, "sysobject16460", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x404D, "grtext", ".grp", KVTYPES_FIELDS(kTextObjectFields), "graph text object"},
    {0x404E, "application", ".apl", KVTYPES_FIELDS(kApplicationFields), "the application object of a run",
     KVTYPES_EVENTS(kApplicationEvents)},
    {0x404F, "graxis", ".grp", KVTYPES_FIELDS(kAxisObjectFields), "graph axis object"},
    {0x4050, "sysobject16464", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4051, "sysobject16465", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4052, "sysobject16466", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4053, "message", ".grp", KVTYPES_FIELDS(kMessageFields), "the script's Message object"},
    {0x4054, "gridcontrol", ".vgo", KVTYPES_FIELDS(kGridFields), "grid control and grid object", KVTYPES_EVENTS(kGridEvents)},
    {0x4055, "window", ".win", KVTYPES_FIELDS(kWindowFields), "window", KVTYPES_EVENTS(kWindowEvents)},
    {0x4056, "transaction", ".grp", KVTYPES_NO_FIELDS, "connected transaction", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x4057, "sysobject16471", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x4058, "dynamicdescription", ".grp", KVTYPES_FIELDS(kDynamicDescriptionFields),
     "dynamic SQL description object", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x4059, "sysobject16473", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x405A, "sysobject16474", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x405B, "sysobject16475", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x405C, "sysobject16476", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x405D, "sysobject16477", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405E, "sysobject16478", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x405F, "sysobject16479", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4060, "pipeline", ".grp", KVTYPES_NO_FIELDS, "pipeline", KVTYPES_EVENTS(kPipelineEvents)},
    {0x4061, "sysobject16481", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x4062, "olestorage", ".grp", KVTYPES_NO_FIELDS, "OLE storage", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x4063, "sysobject16483", ".grp", KVTYPES_NO_FIELDS, "non-visual system class", KVTYPES_EVENTS(kNonVisualEvents)},
    {0x4064, "gridbound", ".grp", KVTYPES_NO_FIELDS, "grid-bound object"},
    {0x4065, "picture", ".grp", KVTYPES_FIELDS(kPictureFields), "picture control", KVTYPES_EVENTS(kPictureEvents)},
    {0x4066, "statictext", ".grp", KVTYPES_FIELDS(kStaticTextFields), "static text control", KVTYPES_EVENTS(kPictureEvents)},
    {0x4067, "checkbox", ".grp", KVTYPES_FIELDS(kCheckBoxFields), "check box control", KVTYPES_EVENTS(kButtonEvents)},
    {0x4068, "commandbutton", ".grp", KVTYPES_FIELDS(kCommandButtonFields), "command button control", KVTYPES_EVENTS(kButtonEvents)},
    {0x4069, "dropdownlistbox", ".grp", KVTYPES_FIELDS(kDropDownFields), "drop-down list box control", KVTYPES_EVENTS(kDropDownEvents)},
    {0x406A, "graph", ".grp", KVTYPES_FIELDS(kGraphFields), "graph control", KVTYPES_EVENTS(kPictureEvents)},
    {0x406B, "groupbox", ".grp", KVTYPES_FIELDS(kGroupBoxFields), "group box control"},
    {0x406C, "hscrollbar", ".grp", KVTYPES_FIELDS(kScrollBarFields), "horizontal scroll bar control", KVTYPES_EVENTS(kHScrollEvents)},
    {0x406D, "line", ".grp", KVTYPES_FIELDS(kLineFields), "drawing object: a line"},
    {0x406E, "listbox", ".grp", KVTYPES_FIELDS(kListBoxFields), "list box control", KVTYPES_EVENTS(kListBoxEvents)},
    {0x406F, "mdiclient", ".grp", KVTYPES_FIELDS(kMdiClientFields), "MDI client"},
    {0x4070, "menu", ".men", KVTYPES_FIELDS(kMenuFields), "menu and menu item", KVTYPES_EVENTS(kMenuEvents)},
    {0x4071, "multilineedit", ".grp", KVTYPES_FIELDS(kMultiLineEditFields), "multi-line edit control", KVTYPES_EVENTS(kEditEvents)},
    {0x4072, "oval", ".grp", KVTYPES_FIELDS(kShapeFields), "drawing object: an ellipse"},
    {0x4073, "sysobject16499", ".grp", KVTYPES_NO_FIELDS, "non-visual system class"},
    {0x4074, "radiobutton", ".grp", KVTYPES_FIELDS(kRadioButtonFields), "radio button control", KVTYPES_EVENTS(kButtonEvents)},
    {0x4075, "rectangle", ".grp", KVTYPES_FIELDS(kShapeFields), "drawing object: a rectangle"},
    {0x4076, "roundrectangle", ".grp", KVTYPES_FIELDS(kRoundRectangleFields), "drawing object: a rounded rectangle"},
    {0x4077, "singlelineedit", ".grp", KVTYPES_FIELDS(kSingleLineEditFields), "single-line edit control", KVTYPES_EVENTS(kEditEvents)},
    {0x4078, "userobject", ".udo", KVTYPES_FIELDS(kUserObjectFields), "user object", KVTYPES_EVENTS(kUserObjectEvents)},
    {0x4079, "vscrollbar", ".grp", KVTYPES_FIELDS(kScrollBarFields), "vertical scroll bar control", KVTYPES_EVENTS(kVScrollEvents)},
    {0x407A, "editmask", ".grp", KVTYPES_FIELDS(kEditMaskFields), "edit mask control", KVTYPES_EVENTS(kEditEvents)},
    {0x407B, "olecontrol", ".grp", KVTYPES_FIELDS(kOleControlFields), "OLE control", KVTYPES_EVENTS(kOleEvents)},
    {0x407C, "picturebutton", ".grp", KVTYPES_FIELDS(kPictureButtonFields), "picture button control", KVTYPES_EVENTS(kButtonEvents)},
    {0x407D, "builtins", ".grp", KVTYPES_NO_FIELDS, "the class of the built-in functions"},
};

#undef KVTYPES_NO_FIELDS
#undef KVTYPES_FIELDS
#undef KVTYPES_EVENTS
#undef KVTYPES_CONTROL
#undef KVTYPES_FONT
#undef KVTYPES_TEXTCTL
#undef KVTYPES_TEXT22
#undef KVTYPES_MULTIEDIT
#undef KVTYPES_BUTTON
#undef KVTYPES_TEXTOBJ
#undef KVTYPES_SCROLLBAR
#undef KVTYPES_SHAPE

// Computed from the table, so it follows when a row is added; at present it is 57.
inline constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// The class of an id, null when the id is no system class.
inline const Class* find_class(uint16_t id) {
  // A plain search from the first row, which does not depend on the ids being in order or without
  // gaps. If two rows had the same id the first would be returned and the second never found. The
  // loop variable is a reference, so the address returned is that of the row in the static table:
  // it stays valid for the whole run and must not be freed. For 0x4055 it is the row at position
  // 16, "window".
  for (const Class& c : kClasses)
    if (c.id == id) return &c;
  // Reached for plain value types such as kInt and for kDynParmType as well, so null is a normal
  // answer when the argument comes from Field::type, and the caller has to test for it before
  // using the result.
  return nullptr;
}

// The enumeration of an id, null when the id is none.
inline const Enumeration* find_enumeration(uint16_t id) {
  // Works as find_class does, on the enumeration table, and likewise returns the address of a
  // static row. Returning the address of a copy made in the loop would leave the caller with a
  // dangling pointer, so the reference in the loop matters.
  for (const Enumeration& e : kEnumerations)
    if (e.id == id) return &e;
  // Class ids end here too: find_enumeration(0x4055) is null although find_class knows that id.
  return nullptr;
}

}  // namespace kvtypes
