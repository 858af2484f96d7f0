// The library assembler: the text form of README.md, line by line, into
// compiled objects saved in one library.
#include "kvasm.h"

#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "fn/fnbuiltin.h"
#include "fn/fnexports.h"
#include "kvcompil/pcasm.h"
#include "kvtypesgen.h"
#include "ob/obgrpstk.h"
#include "objmgr/obmembers.h"
#include "ot/otvalue.h"
#include "ob/obevents.h"
#include "ob/obpcode.h"
#include "ob/obsource.h"
#include "ob/obfields.h"
#include "ob/obgrplst.h"
#include "ob/obgroups.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "ob/obroutin.h"
#include "ob/obcurent.h"
#include "ob/obfuncs.h"
#include "ob/obfnlook.h"
#include "ot/otcall.h"
#include "ot/otrecs.h"
#include "win16/module.h"

namespace {

struct KvaKind {
  const char* word;
  uint16_t sysclass;
  const char* system_name;  // the system class the object's class inherits from
};

const KvaKind kKinds[] = {
    {"application", OB_SYSCLS_APPLICATION, "application"}, {"window", OB_SYSCLS_WINDOW, "window"},
    {"function", OB_SYSCLS_FUNCTION, "functionobject"},    {"structure", OB_SYSCLS_STRUCTURE, "structure"},
    {"menu", OB_SYSCLS_MENU, "menu"},                      {"userobject", OB_SYSCLS_USEROBJECT, "userobject"},
};

const KvaKind* kva_kind(const std::string& w) {
  for (const KvaKind& k : kKinds)
    if (w == k.word) return &k;
  return nullptr;
}

bool kva_exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

bool kva_create_library(const std::string& path) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  if (m < 32) return false;
  auto create = reinterpret_cast<int16_t (*)(LPVOID, LPCSTR, LPCSTR)>(GetProcAddress(m, MAKEINTRESOURCE(7)));
  bool ok = create && create(nullptr, path.c_str(), nullptr) == 0;
  FreeLibrary(m);
  return ok;
}

bool kva_number(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  if (!end || *end) return false;
  *out = v;
  return true;
}

// The value types a declaration names, with the flag word and type id of
// their cells: numbers held in the cell, and values held behind a pointer
// (a text, a decimal, a date ...), which start at their type's default the
// first time they are used; "any" holds whatever is assigned.
struct KvaType {
  const char* word;
  uint16_t flags, type;
};
const KvaType kTypes[] = {
    {"int", OT_FLAGS_INT16, OT_TYPE_INT},         {"long", OT_FLAGS_INT32, OT_TYPE_LONG},
    {"uint", OT_FLAGS_INT16, OT_TYPE_UINT},       {"ulong", OT_FLAGS_INT32, OT_TYPE_ULONG},
    {"boolean", OT_FLAGS_INT16, OT_TYPE_BOOLEAN}, {"real", OT_FLAGS_REAL, OT_TYPE_REAL},
    {"double", OT_FLAGS_POINTER, OT_TYPE_DOUBLE}, {"decimal", OT_FLAGS_POINTER, OT_TYPE_DECIMAL},
    {"string", OT_FLAGS_POINTER, OT_TYPE_STRING}, {"date", OT_FLAGS_POINTER, OT_TYPE_DATE},
    {"time", OT_FLAGS_POINTER, OT_TYPE_TIME},     {"datetime", OT_FLAGS_POINTER, OT_TYPE_DATETIME},
    {"blob", OT_FLAGS_POINTER, OT_TYPE_BLOB},     {"any", OT_FLAGS_INSTREF | OT_FLAG_NULL, OT_TYPE_ANY},
};
const char* const kTypeWords = "int, long, uint, ulong, boolean, real, double, decimal, string, date, time, datetime, blob or any";

bool kva_value_type(const std::string& word, uint16_t* flags, uint16_t* type) {
  for (const KvaType& t : kTypes)
    if (word == t.word) return *flags = t.flags, *type = t.type, true;
  return false;
}

// A type whose initial value a declaration can give as a number.
bool kva_numeric(uint16_t type) {
  return type == OT_TYPE_INT || type == OT_TYPE_LONG || type == OT_TYPE_UINT || type == OT_TYPE_ULONG ||
         type == OT_TYPE_BOOLEAN;
}

// An initial value written after '=': a number (true and false for a
// boolean) for a numeric type.
bool kva_initial_number(const std::string& s, uint16_t type, long* out) {
  if (type == OT_TYPE_BOOLEAN && (s == "true" || s == "false")) return *out = s == "true", true;
  char* end = nullptr;
  if (s.empty()) return false;
  *out = strtol(s.c_str(), &end, 0);
  return end && !*end;
}

void kva_set_number(OtValue* v, uint16_t type, long value) {
  v->flags = static_cast<uint16_t>(v->flags & ~OT_FLAG_NULL);
  if (type == OT_TYPE_LONG || type == OT_TYPE_ULONG) v->data.i32 = static_cast<int32_t>(value);
  else v->data.s[0] = static_cast<int16_t>(value);
}

// The text between the first and the last double quote of a line, with \t
// standing for a tab and \\ for a backslash; false when the line has no
// such text.
bool kva_quoted(const std::string& line, std::string* text, std::string* after = nullptr) {
  size_t open = line.find('"'), close = line.rfind('"');
  if (open == std::string::npos || close == open) return false;
  text->clear();
  for (size_t i = open + 1; i < close; ++i) {
    if (line[i] == '\\' && i + 1 < close && (line[i + 1] == 't' || line[i + 1] == '\\')) {
      *text += line[i + 1] == 't' ? '\t' : '\\';
      ++i;
    } else {
      *text += line[i];
    }
  }
  if (after) *after = line.substr(close + 1);
  return true;
}

// The value a field has in a new object of a system class, when the text
// leaves it unset (a class of 0: every class that has the field).
struct KvaDefault {
  uint16_t sysclass;
  const char* field;
  long value;
};
constexpr long kFaceGrey = 0xC0C0C0;  // the light grey of windows and the controls that lie on them
constexpr long kWhite = 0xFFFFFF;     // the white of edits and lists
const KvaDefault kDefaults[] = {
    {0, "visible", 1},
    {0, "enabled", 1},
    {OB_SYSCLS_WINDOW, "titlebar", 1},
    {OB_SYSCLS_WINDOW, "controlmenu", 1},
    {OB_SYSCLS_WINDOW, "minbox", 1},
    {OB_SYSCLS_WINDOW, "maxbox", 1},
    {OB_SYSCLS_WINDOW, "resizable", 1},
    {OB_SYSCLS_WINDOW, "border", 1},
    {OB_SYSCLS_WINDOW, "width", 1600},
    {OB_SYSCLS_WINDOW, "height", 1200},
    {OB_SYSCLS_WINDOW, "backcolor", kFaceGrey},
    {OB_SYSCLS_USEROBJECT, "backcolor", kFaceGrey},
    {OB_SYSCLS_MDICLIENT, "backcolor", kFaceGrey},
    {OB_SYSCLS_STATICTEXT, "backcolor", kFaceGrey},
    {OB_SYSCLS_CHECKBOX, "backcolor", kFaceGrey},
    {OB_SYSCLS_RADIOBUTTON, "backcolor", kFaceGrey},
    {OB_SYSCLS_GROUPBOX, "backcolor", kFaceGrey},
    {OB_SYSCLS_SINGLELINEEDIT, "backcolor", kWhite},
    {OB_SYSCLS_MULTILINEEDIT, "backcolor", kWhite},
    {OB_SYSCLS_EDITMASK, "backcolor", kWhite},
    {OB_SYSCLS_LISTBOX, "backcolor", kWhite},
    {OB_SYSCLS_DROPDOWNLISTBOX, "backcolor", kWhite},
    {OB_SYSCLS_GRAPH, "backcolor", kWhite},
    {OB_SYSCLS_OLECONTROL, "backcolor", kWhite},
    {OB_SYSCLS_CHECKBOX, "automatic", 1},
    {OB_SYSCLS_RADIOBUTTON, "automatic", 1},
    {OB_SYSCLS_SINGLELINEEDIT, "border", 1},
    {OB_SYSCLS_SINGLELINEEDIT, "autohscroll", 1},
    {OB_SYSCLS_EDITMASK, "border", 1},
    {OB_SYSCLS_MULTILINEEDIT, "border", 1},
    {OB_SYSCLS_MULTILINEEDIT, "autovscroll", 1},
    {OB_SYSCLS_LISTBOX, "border", 1},
    {OB_SYSCLS_LISTBOX, "vscrollbar", 1},
    {OB_SYSCLS_DROPDOWNLISTBOX, "vscrollbar", 1},
    {OB_SYSCLS_OVAL, "fillcolor", kWhite},
    {OB_SYSCLS_RECTANGLE, "fillcolor", kWhite},
    {OB_SYSCLS_ROUNDRECTANGLE, "fillcolor", kWhite},
    {OB_SYSCLS_LINE, "linethickness", 4},
    {OB_SYSCLS_OVAL, "linethickness", 4},
    {OB_SYSCLS_RECTANGLE, "linethickness", 4},
    {OB_SYSCLS_ROUNDRECTANGLE, "linethickness", 4},
};

// A menu item's shortcut written as its keys ("Ctrl+O", "Ctrl+Shift+F5",
// "Alt+Del"): the virtual key in the low byte, the modifiers Ctrl 0x01,
// Alt 0x02 and Shift 0x04 in the high byte.
bool kva_shortcut(const std::string& keys, long* out) {
  long mods = 0, key = 0;
  size_t start = 0;
  while (true) {
    size_t plus = keys.find('+', start);
    std::string k = keys.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    std::string lower;
    for (char c : k) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (plus != std::string::npos) {
      if (lower == "ctrl") mods |= 0x01;
      else if (lower == "alt") mods |= 0x02;
      else if (lower == "shift") mods |= 0x04;
      else return false;
      start = plus + 1;
      continue;
    }
    if (lower.size() == 1 && ((lower[0] >= 'a' && lower[0] <= 'z') || (lower[0] >= '0' && lower[0] <= '9')))
      key = lower[0] >= 'a' ? lower[0] - 'a' + 0x41 : lower[0] - '0' + 0x30;
    else if (lower.size() >= 2 && lower[0] == 'f' && atoi(lower.c_str() + 1) >= 1 && atoi(lower.c_str() + 1) <= 12 &&
             lower.find_first_not_of("0123456789", 1) == std::string::npos)
      key = 0x6F + atoi(lower.c_str() + 1);
    else if (lower == "del") key = 0x2E;
    else if (lower == "ins") key = 0x2D;
    else return false;
    break;
  }
  *out = (mods << 8) | key;
  return true;
}

// One object being assembled.
struct KvaObject {
  const KvaKind* kind = nullptr;
  std::string name;
  int16_t group = OB_NO_GROUP;
  uint16_t cls = OB_NO_CLASS;
  uint16_t functions = 0;
  uint16_t shared = 0;  // shared variables declared so far
};

// A local variable of a script (a function's parameter is one too).
struct KvaLocal {
  std::string name;
  uint16_t flags = 0, type = 0;
};

// An object function of a class: its routine symbol and parameters.
struct KvaFunction {
  std::string name;
  uint16_t cls = OB_NO_CLASS, return_type = 0, symbol = OB_NO_INDEX;
  std::vector<KvaLocal> params;
};

// A control of a window or custom user object: a class nested in the
// object's class, inheriting from a system control class, and the object's
// field of that name that refers to the control's instance.
struct KvaControl {
  std::string name;
  uint16_t cls = OB_NO_CLASS;
  uint16_t sysclass = 0;
};

// What set, event and script statements apply to: the object's class, or
// the control being declared.
struct KvaTarget {
  std::string name;
  uint16_t cls = OB_NO_CLASS;
  uint16_t sysclass = 0;
  const char* system_name = nullptr;
};

// An event script read, assembled when its object ends.
struct KvaScript {
  KvaTarget target;
  std::string event, text;
  unsigned first_line = 0;
};

class Assembler {
 public:
  Assembler(ObContext* ctx, const std::string& library) : ctx_(ctx), library_(library) {}

  bool run(const std::string& text, std::string* error) {
    // The objects the text declares, by kind, before any is assembled: a
    // window's menuname may name a menu object written further down.
    {
      std::istringstream scan(text);
      for (std::string l; std::getline(scan, l);) {
        std::istringstream words(l);
        std::string verb, kind, name;
        if ((words >> verb >> kind >> name) && verb == "object") declared_[kind].insert(name);
      }
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_no_;
      if (in_script_) {
        if (!script_line(line)) {
          *error = "line " + std::to_string(line_no_) + ": " + message_;
          return false;
        }
        continue;
      }
      if (!statement(line)) {
        *error = "line " + std::to_string(line_no_) + ": " + message_;
        return false;
      }
    }
    if (in_script_ || open_) {
      *error = "line " + std::to_string(line_no_) + ": " +
               (in_script_ ? (in_function_ ? "function " + script_name_ + " has no end function" : "script " + script_name_ + " has no end script") : "object " + obj_.name + " has no end");
      return false;
    }
    return true;
  }

 // The application object the text declared (empty when none).
  const std::string& application() const { return application_; }

 private:
  bool fail(const std::string& m) {
    message_ = m;
    return false;
  }

  ObGroup* group() { return ob_group_by_id(ctx_, obj_.group); }

  bool statement(std::string line) {
    const std::string raw = line;
    {
      std::istringstream first(line);
      std::string w0;
      if ((first >> w0) && w0 == "set") return open_ ? set(line) : fail("'set' outside an object");
    }
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) return true;
    if (w[0] == "object") return begin(w);
    if (!open_) return fail("'" + w[0] + "' outside an object");
    if (w[0] == "end" && w.size() == 2 && w[1] == "part") return end_part();
    if (w[0] == "end" && w.size() == 2 && w[1] == "item") return end_item();
    if (w[0] == "item") {
      std::istringstream all(raw);
      std::vector<std::string> words;
      for (std::string x; all >> x;) words.push_back(x);
      return item(raw, words);
    }
    if (!items_open_.empty() && w[0] != "set" && w[0] != "event" && w[0] != "script")
      return fail("item " + target_.name + " has no end item");
    if (w[0] == "end" && w.size() == 2 && w[1] == "control") {
      if (!parts_open_.empty()) return fail("part " + target_.name + " has no end part");
      return end_control();
    }
    if (w[0] == "part") return part(w);
    if ((in_control_ || !parts_open_.empty()) && (w[0] != "set" && w[0] != "event" && w[0] != "script"))
      return fail(!parts_open_.empty() ? "part " + target_.name + " has no end part"
                                       : "control " + target_.name + " has no end control");
    if (w[0] == "end") return end(w);
    if (w[0] == "control") return control(w);
    if (w[0] == "uses") return uses(w);
    if (w[0] == "calls") return calls(w);
    if (w[0] == "function") return function(w);
    if (w[0] == "field") return field(raw);
    if (w[0] == "shared") return shared(raw);
    if (w[0] == "global") return global(raw, w);
    if (w[0] == "event") return event(w);
    if (w[0] == "script") return script(w);
    return fail("unknown statement '" + w[0] + "'");
  }

  bool begin(const std::vector<std::string>& w) {
    if (open_) return fail("object " + obj_.name + " has no end");
    if (w.size() != 3) return fail("object <kind> <name>");
    obj_ = KvaObject();
    obj_.kind = kva_kind(w[1]);
    if (!obj_.kind) return fail("unknown object kind '" + w[1] + "'");
    obj_.name = w[2];
    uint16_t parent_class = OB_TYPE_REFERENCE(ctx_, ctx_->typedef_group, obj_.kind->system_name);
    if (parent_class == OB_NO_CLASS) return fail("the system types hold no class " + std::string(obj_.kind->system_name));
    // An object the library already holds is written anew: the text
    // replaces it.
    OB_DELETE_GROUP_WITH_NAME(ctx_, library_.c_str(), obj_.name.c_str(), obj_.kind->sysclass);
    obj_.group = OB_GROUP_DECLARE(ctx_, library_.c_str(), obj_.name.c_str(), obj_.kind->sysclass);
    if (obj_.group == OB_NO_GROUP) return fail("object " + obj_.name + " cannot be declared");
    ObClassHandle h = OB_CLASS_DECLARE_INH(ctx_, obj_.group, obj_.name.c_str(), parent_class, ctx_->typedef_group_id,
                                           OB_NO_CLASS);
    obj_.cls = static_cast<uint16_t>(h >> 16);
    if (obj_.cls == OB_NO_CLASS) return fail("class " + obj_.name + " cannot be declared");
    OB_ADD_GLBSYM_CLASS(ctx_, group(), obj_.name.c_str(), 1, 0, obj_.group, obj_.cls, obj_.kind->sysclass);
    if (obj_.kind->sysclass == OB_SYSCLS_APPLICATION) {
      OB_SET_DEFAULT_APPL(ctx_, library_.c_str(), obj_.name.c_str());
      application_ = obj_.name;
    }
    controls_.clear();
    functions_.clear();
    called_.clear();
    nested_.clear();
    parts_open_.clear();
    create_text_.clear();
    create_first_ = 0;
    init_.clear();
    globrefs_.clear();
    own_globals_.clear();
    set_fields_.clear();
    events_.clear();
    menu_.clear();
    externals_.clear();
    items_.clear();
    items_open_.clear();
    deferred_.clear();
    target_ = object_target();
    open_ = true;
    return true;
  }

  KvaTarget object_target() const {
    KvaTarget t;
    t.name = obj_.name;
    t.cls = obj_.cls;
    t.sysclass = obj_.kind->sysclass;
    t.system_name = obj_.kind->system_name;
    return t;
  }

  // control <system class> <name>: a control of a window or custom user
  // object, as the compiler declares one: a class of that name nested in the
  // object's class and inheriting from the system control class, and a field
  // of the object's class, of that name and class, which the object's create
  // script sets to the control's new instance before it lists every control
  // in the object's control array, in the order of declaration.
  bool control(const std::vector<std::string>& w) {
    if (w.size() != 3) return fail("control <system class> <name>");
    if (obj_.kind->sysclass != OB_SYSCLS_WINDOW && obj_.kind->sysclass != OB_SYSCLS_USEROBJECT)
      return fail("controls belong to windows and user objects");
    uint16_t sys = OB_TYPE_REFERENCE(ctx_, ctx_->typedef_group, w[1].c_str());
    const kvtypes::Class* c = sys == OB_NO_CLASS ? nullptr : kvtypes::find_class(sys);
    if (!c || !c->field_count || sys == OB_SYSCLS_WINDOW || sys == OB_SYSCLS_APPLICATION || sys == OB_SYSCLS_MENU ||
        sys == kvtypes::kTextObject || sys == kvtypes::kAxisObject || sys == 0x4053 /* the Message object */)
      return fail("'" + w[1] + "' is no system control class");
    for (const KvaControl& k : controls_)
      if (k.name == w[2]) return fail("control " + w[2] + " is declared twice");
    uint16_t instvar = 0, status = 0;
    uint16_t symbol = OB_TYPE_FIELD_DECL(ctx_, group(), obj_.cls, w[2].c_str(), OT_FLAGS_INSTREF | OT_FLAG_NULL, 0,
                                         sys, nullptr, &instvar, &status);
    ObClassHandle h =
        OB_CLASS_DECLARE_INH(ctx_, obj_.group, w[2].c_str(), sys, ctx_->typedef_group_id, obj_.cls);
    KvaControl k;
    k.name = w[2];
    k.cls = static_cast<uint16_t>(h >> 16);
    k.sysclass = sys;
    if (k.cls == OB_NO_CLASS) return fail("control class " + w[2] + " cannot be declared");
    OtValue* v = symbol == OB_NO_INDEX ? nullptr : OB_GET_FIELD_INIT_VALUE(ctx_, group(), obj_.cls, symbol);
    if (!v) return fail("control field " + w[2] + " cannot be declared");
    v->data.u32 = OB_INST_ID(OB_NO_GROUP, -1);
    v->type = k.cls;  // declared under the system class, then typed by the control's class
    controls_.push_back(k);
    nested_.push_back(k);
    target_.name = k.name;
    target_.cls = k.cls;
    target_.sysclass = sys;
    target_.system_name = c->name;
    in_control_ = true;
    return true;
  }

  // part <field>: the object an inherited object field of the target holds
  // (a graph's text or axis object ...), as the compiler makes it: a class
  // nested in the target's class, inheriting from the field's system class,
  // whose instance the target's create script assigns to the field.  Its
  // set lines (up to "end part") give the part's fields; parts nest.
  bool part(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("part <field>");
    const kvtypes::Class* sys = kvtypes::find_class(target_.sysclass);
    const kvtypes::Field* f = nullptr;
    for (size_t i = 0; sys && i < sys->field_count; ++i)
      if (w[1] == sys->fields[i].name) f = &sys->fields[i];
    if (!f) return fail("the system class " + std::string(target_.system_name) + " has no field " + w[1]);
    const kvtypes::Class* c = f->array ? nullptr : kvtypes::find_class(f->type);
    if (!c || !c->field_count) return fail("field " + w[1] + " holds no object");
    KvaControl k;
    k.name = target_.name + "_" + w[1];
    k.sysclass = f->type;
    ObClassHandle h = OB_CLASS_DECLARE_INH(ctx_, obj_.group, k.name.c_str(), f->type, ctx_->typedef_group_id, target_.cls);
    k.cls = static_cast<uint16_t>(h >> 16);
    if (k.cls == OB_NO_CLASS) return fail("part class " + k.name + " cannot be declared");
    nested_.push_back(k);
    init_[target_.cls] += "        push_this\n        push_const_ref member " + w[1] +
                          "\n        dot_lv\n        create_ext_obj class " + k.name + "\n        assign_object\n";
    parts_open_.push_back(target_);
    target_.name = k.name;
    target_.cls = k.cls;
    target_.sysclass = k.sysclass;
    target_.system_name = c->name;
    return true;
  }

  // The end of a part or an item: the target around it again.
  bool end_nested(std::vector<KvaTarget>* open, const char* what) {
    if (open->empty()) return fail(std::string("'end ") + what + "' outside a" + (what[0] == 'i' ? "n " : " ") + what);
    target_ = open->back();
    open->pop_back();
    return true;
  }
  bool end_part() { return end_nested(&parts_open_, "part"); }

  bool end_control() {
    if (!in_control_) return fail("'end control' outside a control");
    in_control_ = false;
    target_ = object_target();
    return true;
  }

  // The object's create script: its controls made and listed, then the
  // script written under "create" (or a return).
  bool emit_create() {
    for (const KvaControl& k : nested_) {
      auto it = init_.find(k.cls);
      if (it == init_.end()) continue;
      KvaTarget keep = target_;
      target_.name = k.name;
      target_.cls = k.cls;
      target_.sysclass = k.sysclass;
      bool ok = store_script("create", it->second + "        return 0 0\n", 1);
      target_ = keep;
      if (!ok) return false;
    }
    std::string own = init_.count(obj_.cls) ? init_[obj_.cls] : std::string();
    if (controls_.empty() && create_text_.empty() && own.empty()) return true;
    std::string text;
    unsigned lines = 0;
    auto line = [&](const std::string& l) {
      text += "        " + l + "\n";
      ++lines;
    };
    for (const KvaControl& k : controls_) {
      line("push_this");
      line("push_const_ref member " + k.name);
      line("dot_lv");
      line("create_ext_obj class " + k.name);
      line("assign_object");
    }
    if (!controls_.empty()) {
      line("push_this");
      line("push_const_ref member control");
      line("dot_lv");
      for (const KvaControl& k : controls_) {
        line("push_this");
        line("push_const_ref member " + k.name);
        line("dot");
      }
      line("arraylist array any " + std::to_string(controls_.size()));
      line("assign_array");
    }
    text += own;
    for (char c : own) lines += c == '\n';
    unsigned first = 1;
    if (create_text_.empty()) {
      line("return 0 0");
    } else {
      text += create_text_;
      first = create_first_ > lines ? create_first_ - lines : 1;
    }
    KvaTarget keep = target_;
    target_ = object_target();
    bool ok = store_script("create", text, first);
    target_ = keep;
    return ok;
  }

  bool end(const std::vector<std::string>& w) {
    if (w.size() != 1) return fail("end takes nothing");
    if (!parts_open_.empty()) return fail("part " + target_.name + " has no end part");
    if (in_control_) return fail("control " + target_.name + " has no end control");
    ObGroup* g = group();
    if (!g) return fail("object " + obj_.name + " is gone");
    if (!items_open_.empty()) return fail("item " + target_.name + " has no end item");
    for (const KvaScript& d : deferred_) {
      target_ = d.target;
      if (!store_script(d.event, d.text, d.first_line)) return false;
    }
    target_ = object_target();
    if (!emit_items_and_menu() || !emit_create()) return false;
    if (!apply_defaults(obj_.cls, obj_.kind->sysclass)) return false;
    for (const KvaControl& k : nested_)
      if (!apply_defaults(k.cls, k.sysclass)) return false;
    for (const KvaControl& k : nested_) {
      uint16_t built = OB_BUILD_INSTANCE_IMAGE(ctx_, g, k.cls);
      if (built == 0 && !texts_to_constants(g, k.cls)) built = 1;
      if (built != 0) return fail("instance image of " + k.name);
    }
    uint16_t built = OB_BUILD_INSTANCE_IMAGE(ctx_, g, obj_.cls);
    if (built == 0 && !texts_to_constants(g, obj_.cls)) built = 1;
    if (built != 0) return fail("instance image of " + obj_.name);
    if (OB_GROUP_SAVE(ctx_, obj_.group, library_.c_str(), 0) != 1) return fail("object " + obj_.name + " not saved");
    done_[obj_.name] = obj_.kind->sysclass;
    open_ = false;
    return true;
  }

  // The texts of the class's instance image become constants of the
  // object's own pool, so that they are saved with it (inherited texts point
  // into the system types' pool, set texts into the object's).
  bool texts_to_constants(ObGroup* g, uint16_t cls) {
    ObGroup* at = g;
    ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx_, &at, cls);
    if (!e || !e->image) return true;
    uint16_t count = ob_body_word(e, OB_BODY_IMAGE);
    bool ok = true;
    ob_push_group(ctx_, g);
    for (uint16_t i = 0; i < count; ++i) {
      OtValue* cell = &e->image[i];
      if ((cell->flags & OT_FLAG_COMPLEX) || OT_VALUE_KIND(cell) != OT_KIND_POINTER || !cell->data.ptr ||
          cell->type != OT_TYPE_STRING)
        continue;
      uint16_t done = 0;
      ot_value_to_const(ctx_, cell, &done);
      if (!done) ok = false;
    }
    ob_pop_group(ctx_);
    return ok;
  }

  bool uses(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("uses <class>");
    return used_class(w[1]) != OB_NO_CLASS || fail("uses " + w[1] + " cannot be declared");
  }

  // The reference to a global class of another object, and the class of
  // this object's group that stands for it (its scripts create objects of
  // it: class <name>).
  uint16_t used_class(const std::string& name) {
    auto known = externals_.find(name);
    if (known != externals_.end()) return known->second;
    uint16_t symbol = OB_ADD_GLBSYM_CLASS(ctx_, group(), name.c_str(), 0, 0, OB_NO_GROUP, OB_NO_INDEX, OB_NO_CLASS);
    uint16_t status = 0;
    uint16_t cls = symbol == OB_NO_INDEX ? OB_NO_CLASS : ob_indirect_type_declare(ctx_, group(), name.c_str(), symbol, &status);
    if (cls != OB_NO_CLASS) externals_[name] = cls;
    return cls;
  }

  // item <name> ["<text>"]: an item of a menu object, or a sub-item of the
  // item it lies in, as the compiler declares one: a class of that name
  // nested in its parent's class and inheriting from the system menu class,
  // and a field of the parent's class that refers to the item's instance.
  // The parent's create script makes its items into their fields and lists
  // them in its item array (field item) in the order written.  Its set,
  // event and script lines and its own items come up to "end item".
  bool item(const std::string& line, const std::vector<std::string>& w) {
    std::string text, after;
    bool has_text = kva_quoted(line, &text, &after);
    size_t c = has_text ? after.find_first_not_of(" \t") : std::string::npos;
    if (w.size() < 2 || (!has_text && w.size() != 2) || (c != std::string::npos && after[c] != '#') ||
        (has_text && w[1][0] == '"'))
      return fail("item <name> [\"<text>\"]");
    if (obj_.kind->sysclass != OB_SYSCLS_MENU) return fail("items belong to menu objects");
    const std::string& name = w[1];
    if (name == obj_.name) return fail("item " + name + " has the name of its menu");
    for (const KvaControl& k : nested_)
      if (k.name == name) return fail("item " + name + " is declared twice");
    uint16_t instvar = 0, status = 0;
    uint16_t symbol = OB_TYPE_FIELD_DECL(ctx_, group(), target_.cls, name.c_str(), OT_FLAGS_INSTREF | OT_FLAG_NULL, 0,
                                         OB_SYSCLS_MENU, nullptr, &instvar, &status);
    ObClassHandle h = OB_CLASS_DECLARE_INH(ctx_, obj_.group, name.c_str(), OB_SYSCLS_MENU, ctx_->typedef_group_id,
                                           target_.cls);
    KvaControl k;
    k.name = name;
    k.cls = static_cast<uint16_t>(h >> 16);
    k.sysclass = OB_SYSCLS_MENU;
    if (k.cls == OB_NO_CLASS) return fail("item class " + name + " cannot be declared");
    OtValue* v = symbol == OB_NO_INDEX ? nullptr : OB_GET_FIELD_INIT_VALUE(ctx_, group(), target_.cls, symbol);
    if (!v) return fail("item field " + name + " cannot be declared");
    v->data.u32 = OB_INST_ID(OB_NO_GROUP, -1);
    v->type = k.cls;
    nested_.push_back(k);
    items_[target_.cls].push_back(name);
    items_open_.push_back(target_);
    target_.name = k.name;
    target_.cls = k.cls;
    target_.sysclass = OB_SYSCLS_MENU;
    target_.system_name = "menu";
    if (!has_text) return true;
    const kvtypes::Class* sys = kvtypes::find_class(OB_SYSCLS_MENU);
    for (size_t i = 0; sys && i < sys->field_count; ++i)
      if (strcmp(sys->fields[i].name, "text") == 0 && !set_field(k.cls, sys->fields[i], text.c_str(), 0)) return false;
    set_fields_[k.cls].insert("text");
    return true;
  }

  bool end_item() { return end_nested(&items_open_, "item"); }

  // The lines of the create scripts that make a menu's items and list them
  // in their parents' item arrays, and that make a window's menu object
  // (its menuname) into its field menuid.
  bool emit_items_and_menu() {
    for (const auto& [parent, names] : items_) {
      std::string& code = init_[parent];
      for (const std::string& n : names)
        code += "        push_this\n        push_const_ref member " + n + "\n        dot_lv\n        create_ext_obj class " +
                n + "\n        assign_object\n";
      code += "        push_this\n        push_const_ref member item\n        dot_lv\n";
      for (const std::string& n : names) code += "        push_this\n        push_const_ref member " + n + "\n        dot\n";
      code += "        arraylist array menu " + std::to_string(names.size()) + "\n        assign_array\n";
    }
    std::string menu;
    for (char ch : menu_)
      if (ch != ' ') menu += ch;
    if (menu.empty() || !declared_["menu"].count(menu)) return true;  // a name alone
    if (used_class(menu) == OB_NO_CLASS) return fail("menu " + menu + " cannot be referred to");
    init_[obj_.cls] += "        push_this\n        push_const_ref member menuid\n        dot_lv\n        create_ext_obj class " +
                       menu + "\n        assign_object\n";
    return true;
  }

  // calls <function>: the global-symbol reference, and a routine symbol of
  // the object's class that stands for it (kind 1: its cell is the global
  // symbol's number), which a call's routine reference names.
  bool calls(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("calls <function>");
    ObGroup* g = group();
    uint16_t n = OB_ADD_GLBSYM_FUNC(ctx_, g, w[1].c_str(), 0, OB_NO_CLASS, OB_NO_INDEX);
    ObGroup* eg = g;
    ObClassEntry* e = n == OB_NO_INDEX ? nullptr : OB_GET_CLASS_ENTRY(ctx_, &eg, obj_.cls);
    uint16_t index = 0, status = 0;
    uint16_t symbol = e ? OB_ROUT_DECLARE(ctx_, g, e, w[1].c_str(), nullptr, 1, n, g->pool, &index, &status)
                        : OB_NO_INDEX;
    if (symbol == OB_NO_INDEX || status || !e->routines.lookup) return fail("calls " + w[1] + " cannot be declared");
    ObLookupEntry* sym = &e->routines.lookup->entries[symbol];
    sym->value.flags = static_cast<uint16_t>((sym->value.flags & ~0x001Fu) | 1u);
    called_[w[1]] = symbol;
    return true;
  }

  bool function(const std::vector<std::string>& w) {
    if (w.size() > 2) return function_script(w);
    if (w.size() != 2) return fail("function <name>");
    if (obj_.kind->sysclass != OB_SYSCLS_FUNCTION) return fail("global functions belong to function objects");
    OB_ADD_GLBSYM_FUNC(ctx_, group(), w[1].c_str(), 1, obj_.cls, obj_.functions++);
    return true;
  }

  // "<name> <type> [= <initial value>]" of a field, shared or global line
  // (its words after the verb); the initial value is a number for a numeric
  // type, a "text" for a string.
  struct KvaDecl {
    std::string name, type, number, text;
    bool has_value = false, is_text = false;
  };
  bool declaration(const std::string& line, const char* verb, KvaDecl* d) {
    std::string head = line.substr(0, line.find('"'));
    size_t hash = head.find('#');
    if (hash != std::string::npos) head.erase(hash);
    std::istringstream words(head);
    std::string v, eq, extra;
    words >> v >> d->name >> d->type;
    std::string form = std::string(verb) + " <name> <type> [= <number> | = \"<text>\"]";
    if (d->name.empty() || d->type.empty()) return fail(form);
    if (words >> eq) {
      if (eq != "=") return fail(form);
      d->has_value = true;
      std::string after;
      if (kva_quoted(line, &d->text, &after)) {
        d->is_text = true;
        size_t c = after.find_first_not_of(" \t");
        if ((words >> extra) || (c != std::string::npos && after[c] != '#')) return fail(form);
      } else if (!(words >> d->number) || (words >> extra)) {
        return fail(form);
      }
    }
    return true;
  }

  // The initial value of a declaration into its cell: a number, or a text
  // constant of the object's pool.
  bool initial_value(const KvaDecl& d, uint16_t type, OtValue* v) {
    if (!d.has_value) return true;
    if (type == OT_TYPE_STRING && d.is_text) {
      ObConstRef ref = OB_SET_CONST(ctx_, group(), d.text.c_str(), 0, 1, static_cast<uint32_t>(d.text.size() + 1));
      if (ref == OB_CONST_FULL) return fail("no room for the text of " + d.name);
      v->flags = static_cast<uint16_t>((v->flags & ~(OT_FLAG_KIND_MASK | OT_FLAG_NULL)) | OT_KIND_FLAGS(OT_KIND_CONSTREF));
      v->data.u32 = ref;
      return true;
    }
    long number = 0;
    if (!kva_numeric(type) || d.is_text)
      return fail(d.name + ": " + (kva_numeric(type) ? "a number" : type == OT_TYPE_STRING ? "a \"text\""
                                                                   : "no initial value; a " + d.type + " starts at its default"));
    if (!kva_initial_number(d.number, type, &number)) return fail(d.name + " value '" + d.number + "'");
    kva_set_number(v, type, number);
    return true;
  }

  bool field(const std::string& line) {
    KvaDecl d;
    if (!declaration(line, "field", &d)) return false;
    uint16_t flags, type;
    if (!kva_value_type(d.type, &flags, &type)) return fail("field type '" + d.type + "' (" + kTypeWords + ")");
    uint16_t instvar = 0, status = 0;
    uint16_t symbol =
        OB_TYPE_FIELD_DECL(ctx_, group(), obj_.cls, d.name.c_str(), flags, 0, type, nullptr, &instvar, &status);
    if (symbol == OB_NO_INDEX) return fail("field " + d.name + " cannot be declared");
    OtValue* v = OB_GET_FIELD_INIT_VALUE(ctx_, group(), obj_.cls, symbol);
    if (!v) return fail("field " + d.name + " has no cell");
    if (type == OT_TYPE_ANY) v->data.u32 = OB_INST_ID(OB_NO_GROUP, -1);
    if (d.has_value && type == OT_TYPE_STRING && d.is_text)
      return kvtypesgen::set_text(ctx_, group(), obj_.cls, symbol, d.text.c_str()) || fail("no room for " + d.name);
    return initial_value(d, type, v);
  }

  // The initial value of a field the object's class inherits from its
  // system class: a number (a flag, a position or size in runtime units, a
  // colour word, a type) or a "text" (a title, a text, an icon name).  The
  // field is declared again in the class, where it keeps the system class's
  // number, with the value given.  `line` is the whole line: a text may hold
  // '#'; after a number '#' starts a comment.
  bool set(const std::string& line) {
    std::string head = line.substr(0, line.find('"'));
    size_t hash = head.find('#');
    if (hash != std::string::npos) head.erase(hash);
    std::istringstream words(head);
    std::string verb, name, value, rest;
    words >> verb >> name >> value;
    const kvtypes::Class* sys = kvtypes::find_class(target_.sysclass);
    const kvtypes::Field* f = nullptr;
    for (size_t i = 0; sys && !name.empty() && i < sys->field_count; ++i)
      if (name == sys->fields[i].name) f = &sys->fields[i];
    if (name.empty()) return fail("set <field> <number> | \"<text>\"");
    if (!f) return fail("the system class " + std::string(target_.system_name) + " has no field " + name);
    if (f->array) return set_array(*f, line);
    bool text = f->type == kvtypes::kString;
    if ( (!text && f->type != kvtypes::kInt && f->type != kvtypes::kUint && f->type != kvtypes::kBool &&
                     f->type != kvtypes::kLong))
      return fail("field " + name + " takes no value here");
    long number = 0;
    if (text) {
      std::string after;
      if (!kva_quoted(line, &value, &after) || !words.eof()) return fail("set " + name + " \"<text>\"");
      size_t c = after.find_first_not_of(" \t");
      if (c != std::string::npos && after[c] != '#') return fail("set " + name + " \"<text>\"");
    } else {
      if (value.empty() || (words >> rest) || line.find('"') != std::string::npos) return fail("set " + name + " <number>");
      bool key = target_.sysclass == OB_SYSCLS_MENU && name == "shortcut" && kva_shortcut(value, &number);
      if (!key && !kva_number(value, &number))
        return fail("field " + name + " value '" + value + "'" +
                    (name == "shortcut" ? " (a number, or keys such as Ctrl+O, Ctrl+Shift+F5, Alt+Del)" : ""));
    }
    if (!set_field(target_.cls, *f, text ? value.c_str() : nullptr, number)) return false;
    set_fields_[target_.cls].insert(f->name);
    if (text && target_.cls == obj_.cls && obj_.kind->sysclass == OB_SYSCLS_WINDOW && name == "menuname")
      menu_ = value;
    return true;
  }

  // The field of a class, inherited from its system class, declared again
  // with an initial value: the text, or the number when text is null.
  bool set_field(uint16_t cls, const kvtypes::Field& f, const char* text, long number) {
    uint16_t instvar = 0, status = 0;
    uint16_t symbol = OB_TYPE_FIELD_DECL(ctx_, group(), cls, f.name, kvtypesgen::field_flags(f), 0, f.type,
                                         nullptr, &instvar, &status);
    OtValue* v = symbol == OB_NO_INDEX ? nullptr : OB_GET_FIELD_INIT_VALUE(ctx_, group(), cls, symbol);
    if (!v) return fail("field " + std::string(f.name) + " cannot be set");
    if (text) return kvtypesgen::set_text(ctx_, group(), cls, symbol, text) || fail("no room for " + std::string(f.name));
    v->flags = static_cast<uint16_t>(v->flags & ~OT_FLAG_NULL);
    if (f.type == kvtypes::kLong) v->data.i32 = static_cast<int32_t>(number);
    else v->data.s[0] = static_cast<int16_t>(number);
    return true;
  }

  // The fields of a class that its text left unset get the values a new
  // object of its system class has (kvasm's README lists them).
  bool apply_defaults(uint16_t cls, uint16_t sysclass) {
    const kvtypes::Class* sys = kvtypes::find_class(sysclass);
    if (!sys) return true;
    const std::set<std::string>& given = set_fields_[cls];
    for (const KvaDefault& d : kDefaults) {
      if (d.sysclass != 0 && d.sysclass != sysclass) continue;
      if (given.count(d.field)) continue;
      for (size_t i = 0; i < sys->field_count; ++i) {
        const kvtypes::Field& f = sys->fields[i];
        if (strcmp(f.name, d.field) != 0 || f.array) continue;
        if (!set_field(cls, f, nullptr, d.value)) return false;
      }
    }
    return true;
  }

  // The initial items of an inherited array field (texts or numbers, by the
  // field's item type): lines of the target's create script that assign the
  // array, as the compiler writes an array initialiser.
  bool set_array(const kvtypes::Field& f, const std::string& line) {
    bool text = f.type == kvtypes::kString;
    const char* item = text ? "string" : f.type == kvtypes::kLong ? "long" : "int";
    if (!text && f.type != kvtypes::kInt && f.type != kvtypes::kUint && f.type != kvtypes::kBool &&
        f.type != kvtypes::kLong)
      return fail("field " + std::string(f.name) + " takes no value here");
    std::string rest = line.substr(line.find(f.name, line.find("set") + 3) + strlen(f.name));
    std::vector<std::string> values;
    for (size_t i = 0; i < rest.size();) {
      if (rest[i] == ' ' || rest[i] == '\t') {
        ++i;
        continue;
      }
      if (rest[i] == '#') break;
      size_t j = i;
      if (text != (rest[i] == '"')) return fail("set " + std::string(f.name) + (text ? " \"<text>\" ..." : " <number> ..."));
      if (text) {
        j = rest.find('"', i + 1);
        if (j == std::string::npos) return fail("a text without its closing quote");
        ++j;
      } else {
        while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t' && rest[j] != '#') ++j;
        long n = 0;
        if (!kva_number(rest.substr(i, j - i), &n)) return fail("field " + std::string(f.name) + " value '" + rest.substr(i, j - i) + "'");
      }
      values.push_back(rest.substr(i, j - i));
      i = j;
    }
    if (values.empty()) return fail("set " + std::string(f.name) + " <items>");
    std::string& code = init_[target_.cls];
    code += "        push_this\n        push_const_ref member " + std::string(f.name) + "\n        dot_lv\n";
    for (const std::string& v : values)
      code += std::string("        ") + (text ? "push_const_string " : f.type == kvtypes::kLong ? "push_const_long long " : "push_const_int ") + v + "\n";
    code += "        arraylist array " + std::string(item) + " " + std::to_string(values.size()) + "\n        assign_array\n";
    return true;
  }

  // A shared variable of the object's group; the n-th of an object is the
  // variable the scripts' shared-variable opcodes name by n - 1.
  bool shared(const std::string& line) {
    KvaDecl d;
    if (!declaration(line, "shared", &d)) return false;
    uint16_t flags, type;
    if (!kva_value_type(d.type, &flags, &type)) return fail("shared type '" + d.type + "' (" + kTypeWords + ")");
    ObLookupEntry* e = variable("shared", d.name, flags, type);
    if (!e) return false;
    if (type == OT_TYPE_ANY) e->value.data.u32 = OB_INST_ID(OB_NO_GROUP, -1);
    return initial_value(d, type, &e->value);
  }

  // The next variable of the object's group (shared variables and globals
  // are numbered together); null after a failure.
  ObLookupEntry* variable(const char* what, const std::string& name, uint16_t flags, uint16_t type) {
    uint16_t status = 0;
    uint16_t symbol = OB_GLOBAL_VAR_DECLARE(ctx_, group(), name.c_str(), flags, 0, type, &status);
    if (symbol != obj_.shared) return fail(std::string(what) + " " + name + " cannot be declared"), nullptr;
    ++obj_.shared;
    ObLookupEntry* e = ob_var_entry(&group()->symbols, symbol);
    if (!e) fail(std::string(what) + " " + name + " has no cell");
    return e;
  }

  // A global variable declared by the object (its group holds the cell; the
  // global symbol makes it found by name from every group): a number, or a
  // reference to an object of the class named (this object's own class, a
  // system class), none at first.
  bool global(const std::string& line, const std::vector<std::string>& w) {
    bool make = w.size() == 4 && w[3] == "new";
    KvaDecl d;
    if (!make && !declaration(line, "global", &d)) return false;
    if (make) d.name = w[1], d.type = w[2];
    uint16_t flags = 0, type = 0;
    if (!kva_value_type(d.type, &flags, &type)) {
      type = d.type == obj_.name ? obj_.cls : OB_TYPE_REFERENCE(ctx_, ctx_->typedef_group, d.type.c_str());
      if (type == OB_NO_CLASS)
        return fail("global type '" + d.type + "' (" + kTypeWords + ", this object or a system class)");
      flags = OT_FLAGS_INSTREF | OT_FLAG_NULL;
    }
    ObLookupEntry* e = variable("global", d.name, flags, type);
    if (!e) return false;
    uint16_t symbol = static_cast<uint16_t>(obj_.shared - 1);
    if (flags & OT_FLAG_NULL) e->value.data.u32 = OB_INST_ID(OB_NO_GROUP, -1);
    else if (kva_numeric(type)) kva_set_number(&e->value, type, 0);
    if (!initial_value(d, type, &e->value)) return false;
    if (OB_ADD_GLBSYM_VAR(ctx_, group(), d.name.c_str(), 1, type, symbol) == OB_NO_INDEX)
      return fail("global " + d.name + " cannot be published");
    own_globals_[d.name] = symbol;
    if (make) return make_global(d.name, type, symbol);
    return true;
  }

  // global <name> <system class> new: the object's create script makes the
  // global's object, of a class "<name>_global" of the object's group that
  // inherits from the system class (a script of a group names its own
  // classes; the Message object of the global "message" is made so).
  bool make_global(const std::string& name, uint16_t type, uint16_t symbol) {
    if ((type & OB_CLASS_SPACE_MASK) != OB_CLASS_SPACE_SYSTEM)
      return fail("global " + name + ": only an object of a system class is made new");
    KvaControl k;
    k.name = name + "_global";
    k.sysclass = type;
    ObClassHandle h = OB_CLASS_DECLARE_INH(ctx_, obj_.group, k.name.c_str(), type, ctx_->typedef_group_id, OB_NO_CLASS);
    k.cls = static_cast<uint16_t>(h >> 16);
    if (k.cls == OB_NO_CLASS) return fail("class " + k.name + " cannot be declared");
    nested_.push_back(k);
    init_[obj_.cls] += "        push_shared_var_lv " + std::to_string(symbol) + "\n        create_ext_obj class " + k.name +
                       "\n        assign_object\n";
    return true;
  }

  static std::string lower(const std::string& name) {
    std::string l;
    for (char c : name) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return l;
  }

  // What the target is, for messages: "window main", "commandbutton okbutton".
  std::string target_words() const { return std::string(target_.system_name) + " " + target_.name; }

  // The events of the target's class: its system class's, then those its
  // text declared, with the system events they are bound to.
  std::string event_list() const {
    std::string list = "create, destroy";
    if (const kvtypes::Class* sys = kvtypes::find_class(target_.sysclass))
      for (size_t i = 0; i < sys->event_count; ++i)
        list += std::string(", ") + sys->events[i].name +
                (sys->events[i].system_event ? std::string(" (") + sys->events[i].system_event + ")" : "");
    auto own = events_.find(target_.cls);
    if (own != events_.end())
      for (const auto& [name, system] : own->second) list += ", " + name + (system.empty() ? "" : " (" + system + ")");
    return list;
  }

  bool has_event(const std::string& name) {
    int16_t token = 0;
    return OB_TYPE_EVENT_REF(ctx_, group(), target_.cls, lower(name).c_str(), &token) != OB_NO_INDEX;
  }

  // event <name> [<system event>]: an event of the target's class.  An
  // event of a name of its own without a system event is bound to the first
  // user event kvm_custom01 ... kvm_custom75 that no event of the class is
  // bound to yet, so that posting and triggering it by name reach it.
  bool event(const std::vector<std::string>& w) {
    if (w.size() != 2 && w.size() != 3) return fail("event <name> [<system event>]");
    std::string system = w.size() == 3 ? lower(w[2]) : std::string();
    std::vector<std::pair<std::string, std::string>>& own = events_[target_.cls];
    for (const auto& [name, bound] : own)
      if (name == lower(w[1])) return fail("event " + w[1] + " is declared twice");
    if (!system.empty() && FN_SYSEVTSRCH(system.c_str()) < 0)
      return fail("event " + w[1] + ": no system event " + w[2] + "; " + target_words() + " has the events " +
                  event_list());
    bool inherited = has_event(w[1]);
    if (system.empty() && !inherited) {
      for (int n = 1; n <= 75 && system.empty(); ++n) {
        char id[24];
        snprintf(id, sizeof id, "kvm_custom%02d", n);
        bool taken = false;
        for (const auto& [name, bound] : own) taken = taken || bound == id;
        if (!taken) system = id;
      }
      if (system.empty()) return fail("event " + w[1] + ": every user event kvm_custom01 ... kvm_custom75 is taken");
    } else if (!system.empty()) {
      for (const auto& [name, bound] : own)
        if (bound == system) return fail("event " + w[1] + ": " + system + " is bound to event " + name + " already");
    }
    uint16_t ok = !system.empty() ? OB_NEW_EVENT(ctx_, target_.cls, obj_.group, w[1].c_str(), system.c_str())
                                  : ob_type_event_add(ctx_, group(), target_.cls, w[1].c_str(), -1);
    if (!ok) return fail("event " + w[1] + " cannot be declared");
    own.emplace_back(lower(w[1]), system);
    return true;
  }

  // function <name> <return type> (<type> <name>, ...): an object function
  // of the target's class; the lines up to "end function" are its script,
  // whose first locals are the parameters (slots 0, 1, ... in order).
  bool function_script(const std::vector<std::string>& w) {
    const char* form = "function <name> <type> (<type> <name>, ...)";
    std::string rest;
    for (size_t i = 3; i < w.size(); ++i) rest += " " + w[i];
    for (char& c : rest)
      if (c == '(' || c == ')' || c == ',') c = ' ';
    if (w.size() > 3 && (w[3].empty() || w[3][0] != '(' || w.back().back() != ')')) return fail(form);
    KvaFunction f;
    f.name = w[1];
    KvaLocal ret;
    if (!kva_local_type(w[2], &ret)) return fail("function type '" + w[2] + "' (" + kTypeWords + ")");
    f.return_type = ret.type;
    std::istringstream words(rest);
    for (std::string type, name; words >> type;) {
      KvaLocal l;
      if (!(words >> l.name)) return fail(form);
      if (!kva_local_type(type, &l)) return fail("parameter type '" + type + "' (" + kTypeWords + ")");
      for (const KvaLocal& k : f.params)
        if (k.name == l.name) return fail("parameter " + l.name + " declared twice");
      f.params.push_back(l);
    }
    for (const KvaFunction& k : functions_)
      if (k.cls == target_.cls && k.name == f.name) return fail("function " + f.name + " declared twice");
    f.cls = target_.cls;
    function_ = f;
    in_function_ = true;
    in_script_ = true;
    script_name_ = w[1];
    script_first_ = line_no_ + 1;
    script_text_.clear();
    return true;
  }

  bool script(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("script <event>");
    if (!(target_.cls == obj_.cls && w[1] == "create") && !has_event(w[1]))
      return fail("script " + w[1] + ": " + target_words() + " has no event " + w[1] + " (its events: " + event_list() +
                  "); an event of its own is declared first: event " + w[1]);
    in_function_ = false;
    in_script_ = true;
    script_name_ = w[1];
    script_first_ = line_no_ + 1;
    script_text_.clear();
    return true;
  }

  // A line of a script: p-code, or the "end script" that assembles it.
  bool script_line(const std::string& line) {
    std::istringstream words(line);
    std::string a, b, rest;
    words >> a >> b;
    if (a != "end" || b != (in_function_ ? "function" : "script") || (words >> rest)) {
      script_text_ += line + "\n";
      return true;
    }
    in_script_ = false;
    if (in_function_) {
      in_function_ = false;
      return store_function();
    }
    if (target_.cls == obj_.cls && script_name_ == "create") {
      // The create script runs after the controls are made (emit_create).
      create_text_ = script_text_;
      create_first_ = script_first_;
      return true;
    }
    // Event scripts are assembled at the end of the object, so that they
    // may name controls and functions written further down.
    deferred_.push_back(KvaScript{target_, script_name_, script_text_, script_first_});
    return true;
  }

  // Assembles a script of the target's class, its operand forms first
  // turned into constants of the object's pool, and stores it.
  bool store_script(const std::string& event, const std::string& written, unsigned first_line,
                    const KvaFunction* function = nullptr) {
    ObGroup* g = group();
    ObGroup* eg = g;
    ObClassEntry* e = g ? OB_GET_CLASS_ENTRY(ctx_, &eg, target_.cls) : nullptr;
    if (!e) return fail("class " + target_.name + " has no entry");
    // Leading "local <name> int|long|string" lines declare the script's
    // local variables (slots 0, 1, ... in order, after a function's
    // parameters); they read as blank lines.
    locals_.clear();
    if (function) locals_ = function->params;
    std::string body;
    {
      std::istringstream in(written);
      std::string line;
      bool head = true;
      for (unsigned n = first_line; std::getline(in, line); ++n) {
        std::istringstream words(line);
        std::string w0, name, type, extra;
        words >> w0;
        if (head && w0 == "local") {
          KvaLocal l;
          words >> l.name >> type;
          line_no_ = n;
          if (l.name.empty() || (words >> extra)) return fail("local <name> <type>");
          if (!kva_local_type(type, &l)) return fail("local type '" + type + "' (" + kTypeWords + ")");
          for (const KvaLocal& k : locals_)
            if (k.name == l.name) return fail("local " + l.name + " declared twice");
          locals_.push_back(l);
          line.clear();
        } else if (!w0.empty() && w0[0] != ';') {
          head = false;
        }
        body += line + "\n";
      }
    }
    std::string code;
    if (!expand_operands(body, first_line, &code)) return false;
    PcAsmResult r;
    if (!pcasm_assemble(ctx_->storage, ctx_->temp_pool, code.data(), static_cast<uint32_t>(code.size()),
                        static_cast<uint16_t>(first_line), &r)) {
      line_no_ = r.error_line;
      return fail(r.message);
    }
    // The script's source: its p-code lines as written.
    auto* source =
        static_cast<char*>(KVSTG_ALLOC(ctx_->storage, static_cast<uint32_t>(written.size() + 1), ctx_->temp_pool));
    memcpy(source, written.c_str(), written.size() + 1);
    uint16_t symbol = OB_NO_INDEX;
    if (function) {
      // The function's routine symbol of the class.
      uint16_t index = 0, status = 0;
      symbol = OB_ROUT_DECLARE(ctx_, g, e, event.c_str(), nullptr, 0, 0, g->pool, &index, &status);
      if (symbol == OB_NO_INDEX) {
        pcasm_free(ctx_->storage, &r);
        return fail("function " + event + " cannot be declared");
      }
      function_symbol_ = symbol;
    } else {
      if (!OB_DECL_AND_STORE_ROUTINE_SRC(ctx_, target_.cls, obj_.group, event.c_str(), source,
                                         static_cast<uint16_t>(written.size() + 1))) {
        pcasm_free(ctx_->storage, &r);
        return fail("script " + event + ": no such event");
      }
      symbol = ob_find_event_script(ctx_, e, event.c_str());
    }
    ObLookupEntry* sym = symbol != OB_NO_INDEX && e->routines.lookup ? &e->routines.lookup->entries[symbol] : nullptr;
    uint16_t is_event = 0;
    ObRoutineEntry* routine = sym ? ob_get_routine_entry(e, sym->value.data.w[0], &is_event) : nullptr;
    if (function) routine = OB_OPEN_ROUTINE(ctx_, e, symbol), OB_CLOSE_ROUTINE(ctx_);
    if (!routine) {
      pcasm_free(ctx_->storage, &r);
      return fail("script " + event + ": no routine");
    }
    if (routine->pcode) OB_DEL_PCODE_BLK(ctx_, routine->pcode);
    routine->pcode = pcasm_to_block(ctx_, &r, g->pool);
    if (routine->status) routine->status->code_status = 1;
    if (!locals_.empty()) {
      // The routine's local variable table (the routine is opened as the
      // compiler opens it, the event's by its own export).
      if (!(is_event ? OB_OPEN_EVENT_ROUTINE(ctx_, e, symbol) : OB_OPEN_ROUTINE(ctx_, e, symbol)))
        return fail("script " + event + ": its routine cannot be opened");
      for (const KvaLocal& l : locals_) {
        uint16_t status = 0;
        OB_LOCAL_VAR_DECLARE(ctx_, g, l.name.c_str(), l.flags, 0, l.type, &status);
        if (status) {
          OB_CLOSE_ROUTINE(ctx_);
          return fail("local " + l.name + " cannot be declared");
        }
      }
      OB_CLOSE_ROUTINE(ctx_);
    }
    return true;
  }

  // Stores a function's script into its routine, then declares every
  // function of the class anew (one batch, as a compile of the class's
  // declarations does) and rebuilds the class's function index table.
  bool store_function() {
    KvaFunction f = function_;
    if (!store_script(f.name, script_text_, script_first_, &f)) return false;
    f.symbol = function_symbol_;
    functions_.push_back(f);
    if (obj_.kind->sysclass == OB_SYSCLS_FUNCTION && f.cls == obj_.cls)
      OB_ADD_GLBSYM_FUNC(ctx_, group(), f.name.c_str(), 1, obj_.cls, f.symbol);  // the global function
    ObGroup* g = group();
    ob_clear_func_work();
    std::vector<std::vector<ObFormalArg>> args;
    for (const KvaFunction& k : functions_) {
      if (k.cls != f.cls) continue;
      std::vector<ObFormalArg> a(k.params.size());
      memset(a.data(), 0, a.size() * sizeof(ObFormalArg));
      for (size_t i = 0; i < k.params.size(); ++i) a[i].mode = 2, a[i].type = k.params[i].type;  // by value
      uint16_t status = 0;
      OB_TYPE_FUNC_DECL(ctx_, g, k.cls, k.name.c_str(), k.return_type, k.symbol, a.empty() ? nullptr : a.data(),
                        static_cast<uint16_t>(a.size()), 0, nullptr, nullptr, 0, 0, 0, 0, &status);
      if (status) return fail("function " + k.name + " cannot be declared");
    }
    OB_TYPE_PROCESS_FUNCS(ctx_, g, f.cls);
    ObGroup* eg = g;
    ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx_, &eg, f.cls);
    if (!e) return fail("class " + target_.name + " has no entry");
    ob_build_func_index_table(ctx_, g, e);
    return true;
  }

  // A constant of the object's pool; its reference as the two operand
  // words "low high" (the group's pool bit set).
  bool constant(const void* data, uint32_t length, std::string* words) {
    ObGroup* g = group();
    uint32_t offset = g && g->pool_rec ? OB_ADD_CONST_DATA(ctx_, g->pool_rec, data, 0, 1, length) : OB_CONST_FULL;
    if (offset == OB_CONST_FULL) return fail("no room for a constant");
    uint32_t ref = offset | OB_CONST_GROUP_POOL;
    *words = std::to_string(ref & 0xFFFFu) + " " + std::to_string(ref >> 16);
    return true;
  }

  // The field index of a member named "field" (of the target's class) or
  // "control.field" (of a control's class).
  bool member_index(const std::string& what, std::string* field, uint16_t* index) {
    uint16_t cls = target_.cls;
    *field = what;
    size_t dot = what.find('.');
    if (dot != std::string::npos) {
      std::string owner = what.substr(0, dot);
      *field = what.substr(dot + 1);
      cls = OB_NO_CLASS;
      for (const KvaControl& k : controls_)
        if (k.name == owner) cls = k.cls;
      if (cls == OB_NO_CLASS && other_member(owner, *field, what, index)) {
        *field = field->substr(field->rfind('.') + 1);  // the member's own name
        return true;
      }
      if (cls == OB_NO_CLASS && !message_.empty()) return false;
      if (cls == OB_NO_CLASS) {
        // A field of a system class (member message.returnvalue: a field of
        // the Message object reached through a global).
        uint16_t sys = OB_TYPE_REFERENCE(ctx_, ctx_->typedef_group, owner.c_str());
        if (sys == OB_NO_CLASS) return fail("no control or system class " + owner);
        ObGroup* tg = ctx_->typedef_group;
        uint16_t type = 0, array = 0, symbol = 0, status = 0;
        *index = OB_TYPE_FIELD_REF(ctx_, &tg, &sys, field->c_str(), group(), target_.cls, &type, &array, &symbol, &status);
        if (*index == OB_NO_INDEX) return fail("no field " + what);
        return true;
      }
    }
    ObGroup* g = group();
    uint16_t type = 0, array = 0, symbol = 0, status = 0;
    *index = OB_TYPE_FIELD_REF(ctx_, &g, &cls, field->c_str(), group(), target_.cls, &type, &array, &symbol, &status);
    if (*index == OB_NO_INDEX && dot == std::string::npos && target_.cls != obj_.cls) {
      // In a control's script, a field of the object the control lies in
      // (a sibling control: member notetext).
      g = group();
      cls = obj_.cls;
      *index = OB_TYPE_FIELD_REF(ctx_, &g, &cls, field->c_str(), group(), obj_.cls, &type, &array, &symbol, &status);
    }
    if (*index == OB_NO_INDEX) return fail("no field " + what);
    return true;
  }

  // A field of another object of the text written above this one (member
  // w_other.st_1: a control or field of the window w_other) or of one of its
  // controls (member w_other.st_1.text); false, with no message, when owner
  // names no such object.
  bool other_member(const std::string& owner, const std::string& rest, const std::string& what, uint16_t* index) {
    message_.clear();
    const KvaKind* kind = nullptr;
    for (const KvaKind& k : kKinds)
      if (done_.count(owner) && done_[owner] == k.sysclass) kind = &k;
    if (!kind) {
      for (const auto& [word, names] : declared_)
        if (names.count(owner) && owner != obj_.name)
          return fail("member " + what + ": object " + owner + " is written further down; write it above this one");
      return false;
    }
    int16_t id = OB_GROUP_REFERENCE(ctx_, library_.c_str(), owner.c_str(), kind->sysclass);
    ObGroup* g = ob_group_by_id(ctx_, id);
    if (!g) return fail("member " + what + ": object " + owner + " cannot be read");
    uint16_t cls = static_cast<uint16_t>(OB_CLASS_REFERENCE(ctx_, id, owner.c_str()) >> 16);
    std::string field = rest, sub;
    size_t dot = rest.find('.');
    if (dot != std::string::npos) field = rest.substr(0, dot), sub = rest.substr(dot + 1);
    ObGroup* at = g;
    uint16_t type = 0, array = 0, symbol = 0, status = 0;
    *index = OB_TYPE_FIELD_REF(ctx_, &at, &cls, field.c_str(), g, cls, &type, &array, &symbol, &status);
    if (*index == OB_NO_INDEX) return fail("no field " + what);
    if (sub.empty()) return true;
    // A field of the control: its class is nested in the object's class.
    uint16_t control = static_cast<uint16_t>(OB_CLASS_REFERENCE(ctx_, id, field.c_str()) >> 16);
    at = g;
    *index = control == OB_NO_CLASS ? OB_NO_INDEX
                                    : OB_TYPE_FIELD_REF(ctx_, &at, &control, sub.c_str(), g, control, &type, &array,
                                                        &symbol, &status);
    if (*index == OB_NO_INDEX) return fail("no field " + what);
    return true;
  }

  // One operand form of a script line: the words it stands for.
  bool operand_form(const std::string& form, const std::string& arg, std::string* words) {
    if (form == "member") {
      std::string field;
      uint16_t index = 0;
      if (!member_index(arg, &field, &index)) return false;
      std::string name_words;
      if (!constant(field.c_str(), static_cast<uint32_t>(field.size() + 1), &name_words)) return false;
      uint32_t name_ref = 0;
      unsigned lo = 0, hi = 0;
      sscanf(name_words.c_str(), "%u %u", &lo, &hi);
      name_ref = lo | (hi << 16);
      uint8_t d[6];
      memcpy(d, &name_ref, 4);
      memcpy(d + 4, &index, 2);
      return constant(d, 6, words);
    }
    if (form == "double") {
      char* end = nullptr;
      double x = strtod(arg.c_str(), &end);
      if (arg.empty() || *end) return fail("double '" + arg + "'");
      return constant(&x, 8, words);
    }
    if (form == "long") {
      long n = 0;
      if (!kva_number(arg, &n)) return fail("long '" + arg + "'");
      uint32_t u = static_cast<uint32_t>(n);
      *words = std::to_string(u & 0xFFFFu) + " " + std::to_string(u >> 16);
      return true;
    }
    if (form == "class") {
      uint16_t cls = arg == obj_.name ? obj_.cls : OB_NO_CLASS;
      for (const KvaControl& k : nested_)
        if (k.name == arg) cls = k.cls;
      auto external = externals_.find(arg);
      if (cls == OB_NO_CLASS && external != externals_.end()) cls = external->second;
      if (cls == OB_NO_CLASS) return fail("no class " + arg + " in this object");
      uint8_t d[6] = {0, 0, 0, 0, 0, 0};
      memcpy(d + 4, &cls, 2);
      return constant(d, 6, words);
    }
    if (form == "global") {
      // A variable of the object's group that reaches the global variable of
      // that name (resolved by name when it is first used); its number.
      auto own = own_globals_.find(arg);
      if (own != own_globals_.end())
        return fail("global " + arg + " is declared by this object: its scripts reach it as their variable " +
                    std::to_string(own->second) + " (push_shared_var " + std::to_string(own->second) +
                    ", push_shared_var_lv " + std::to_string(own->second) + ")");
      auto it = globrefs_.find(arg);
      if (it == globrefs_.end()) {
        uint16_t ref = OB_ADD_GLBSYM_VAR(ctx_, group(), arg.c_str(), 0, 0, OB_NO_INDEX);
        if (ref == OB_NO_INDEX) return fail("global " + arg + " cannot be referred to");
        uint16_t flags = static_cast<uint16_t>(OT_FLAGS_INT16 | (1u << OT_FLAG_VARKIND_SHIFT));
        ObLookupEntry* e = variable("reference to global", arg, flags, OT_TYPE_INT);
        if (!e) return false;
        e->value.data.u32 = ref;
        it = globrefs_.emplace(arg, static_cast<uint16_t>(obj_.shared - 1)).first;
      }
      *words = std::to_string(it->second);
      return true;
    }
    if (form == "local") {
      for (size_t i = 0; i < locals_.size(); ++i)
        if (locals_[i].name == arg) return *words = std::to_string(i), true;
      return fail("no local " + arg + " in this script");
    }
    if (form == "routine") {
      // The routine reference of an object function of the target's class
      // (the call opcodes' record: function index, no class: the called
      // object's own, the name).
      ObGroup* at = group();
      uint16_t cls = target_.cls, rt = 0, kind = 0, index = OB_NO_INDEX, error = 0;
      const char* lib = nullptr;
      // An object function of another object (routine <object>.<function>)
      // is found on the called object's class by its name and arguments
      // when the call runs; a name that is neither the object's own
      // function nor a global function is a built-in function called on
      // the object (the receiver below the arguments): its function of the
      // built-in functions class.
      std::string name = arg;
      auto called = called_.find(arg);
      size_t dot = arg.find('.');
      if (dot != std::string::npos) {
        name = lower(arg.substr(dot + 1));
        if (dot == 0 || name.empty()) return fail("routine <object>.<function>");
        cls = OB_NO_CLASS;
      } else if (called != called_.end()) {
        index = called->second, cls = obj_.cls;  // a global function: its reference symbol
      } else {
        OB_TYPE_FUNC_REF(ctx_, &at, &cls, arg.c_str(), 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
        if (index == OB_NO_INDEX || error) {
          name = lower(arg);
          at = ctx_->typedef_group;
          cls = OB_SYSCLS_BUILTINS;
          index = OB_NO_INDEX, error = 0;
          if (FN_SYSFUNCSRCH(name.c_str()) >= 0)
            OB_TYPE_FUNC_REF(ctx_, &at, &cls, name.c_str(), 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
          if (index == OB_NO_INDEX || error)
            return fail("no function " + arg + " in this object, and no built-in function " + arg);
          cls = OB_SYSCLS_BUILTINS;
        } else {
          cls = OB_NO_CLASS;
        }
      }
      std::string name_words;
      if (!constant(name.c_str(), static_cast<uint32_t>(name.size() + 1), &name_words)) return false;
      unsigned lo = 0, hi = 0;
      sscanf(name_words.c_str(), "%u %u", &lo, &hi);
      OtRoutineRef ref{index, cls, lo | (hi << 16)};
      return constant(&ref, sizeof ref, words);
    }
    if (form == "builtin") {
      // The number of the built-in function of that name (A-Z folded).
      int16_t index = FN_SYSFUNCSRCH(arg.c_str());
      if (index < 0) return fail("no built-in function " + arg);
      *words = std::to_string(index);
      return true;
    }
    if (form == "array") {
      uint16_t flags = 0, type = 0;
      if (arg == "any") flags = OT_FLAGS_INSTREF | OT_FLAG_NULL, type = OT_TYPE_ANY;
      else if (arg == "string") flags = OT_FLAGS_POINTER, type = OT_TYPE_STRING;
      else if (kva_value_type(arg, &flags, &type)) {
      } else if ((type = OB_TYPE_REFERENCE(ctx_, ctx_->typedef_group, arg.c_str())) != OB_NO_CLASS) {
        flags = OT_FLAGS_INSTREF | OT_FLAG_NULL;  // objects of a system class
      } else {
        return fail("array item type '" + arg + "' (" + kTypeWords + " or a system class)");
      }
      uint8_t d[12];
      memset(d, 0, sizeof d);
      memcpy(d, &flags, 2);
      memcpy(d + 2, &type, 2);
      uint16_t one = 1;
      memcpy(d + 4, &one, 2);   // one dimension
      memcpy(d + 6, &one, 2);   // of a fixed size
      return constant(d, sizeof d, words);
    }
    return fail("unknown operand form '" + form + "'");
  }

  // The script's lines with every operand form replaced by its words:
  // "text" (a text constant), member <field> / member <control>.<field>
  // (a member descriptor), double <number> (a number constant),
  // long <number> (two immediate words), class <control> (a class
  // reference), array int|long|any (an array declaration).
  bool expand_operands(const std::string& text, unsigned first_line, std::string* out) {
    std::istringstream in(text);
    std::string line;
    unsigned n = first_line;
    for (; std::getline(in, line); ++n) {
      // The code part ends at a comment outside a text.
      size_t end = line.size();
      bool quoted = false;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && (line[i] == ';' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/'))) {
          end = i;
          break;
        }
      }
      std::string code = line.substr(0, end), comment = line.substr(end);
      std::vector<std::string> tokens;
      for (size_t i = 0; i < code.size();) {
        if (code[i] == ' ' || code[i] == '\t' || code[i] == ',') {
          ++i;
          continue;
        }
        size_t j = i;
        if (code[i] == '"') {
          j = code.find('"', i + 1);
          if (j == std::string::npos) {
            line_no_ = n;
            return fail("a text without its closing quote");
          }
          ++j;
        } else {
          while (j < code.size() && code[j] != ' ' && code[j] != '\t' && code[j] != ',') ++j;
        }
        tokens.push_back(code.substr(i, j - i));
        i = j;
      }
      // Operands follow the opcode (after a label, when there is one).
      size_t op = !tokens.empty() && tokens[0].back() == ':' ? 1 : 0;
      if (op < tokens.size()) {
        std::string name = lower(tokens[op]);
        if (name.rfind("sm_", 0) == 0) name.erase(0, 3);
        if (name == "div_int" || name == "div_uint" || name == "div_long" || name == "div_ulong") {
          line_no_ = n;
          return fail(tokens[op] + " is refused: the runtime divides integers only as doubles (div_any gives 7 / 2 = "
                      "3.5), and its " + name + " leaves both operands on the stack and divides nothing; write div_any, "
                      "or div_double on doubles");
        }
      }
      std::string result;
      for (size_t i = 0; i < tokens.size(); ++i) {
        std::string words = tokens[i];
        if (i > op && tokens[i][0] == '"') {
          std::string t = tokens[i].substr(1, tokens[i].size() - 2);
          if (!constant(t.c_str(), static_cast<uint32_t>(t.size() + 1), &words)) return line_no_ = n, false;
        } else if (i > op && (tokens[i] == "member" || tokens[i] == "double" || tokens[i] == "long" ||
                              tokens[i] == "class" || tokens[i] == "array" || tokens[i] == "global" ||
                              tokens[i] == "builtin" || tokens[i] == "local" || tokens[i] == "routine")) {
          if (i + 1 >= tokens.size()) {
            line_no_ = n;
            return fail(tokens[i] + " without its argument");
          }
          if (!operand_form(tokens[i], tokens[i + 1], &words)) return line_no_ = n, false;
          ++i;
        }
        result += (result.empty() ? "" : " ") + words;
      }
      *out += result + " " + comment + "\n";
    }
    return true;
  }

  ObContext* ctx_;
  std::string library_;
  std::string application_;
  bool in_script_ = false;
  std::string script_name_, script_text_;
  unsigned script_first_ = 0;
  KvaObject obj_;
  KvaTarget target_;
  std::vector<KvaControl> controls_;
  std::vector<KvaControl> nested_;       // every nested class: controls and parts
  std::vector<KvaTarget> parts_open_;    // the targets around the open parts
  std::map<uint16_t, std::string> init_;  // array initialisers by class
  std::vector<KvaLocal> locals_;  // the locals of the script being assembled
  std::vector<KvaFunction> functions_;  // the object functions declared so far
  KvaFunction function_;                // the function whose script is being read
  bool in_function_ = false;
  std::map<std::string, uint16_t> called_;  // routine symbols of "calls" references
  uint16_t function_symbol_ = OB_NO_INDEX;
  static bool kva_local_type(const std::string& type, KvaLocal* l) {
    if (type == "string") return l->flags = OT_FLAGS_POINTER, l->type = OT_TYPE_STRING, true;
    return kva_value_type(type, &l->flags, &l->type);
  }
  std::map<std::string, uint16_t> globrefs_;  // group variables reaching a global, by name
  std::map<std::string, uint16_t> own_globals_;
  std::map<uint16_t, std::set<std::string>> set_fields_;
  // The events each class's text declared, with their system events.
  std::map<uint16_t, std::vector<std::pair<std::string, std::string>>> events_;  // the fields each class's text set
  std::string menu_;  // the window's menu object (its menuname)
  std::map<std::string, uint16_t> externals_;  // classes of other objects, by name: their classes here
  std::map<uint16_t, std::vector<std::string>> items_;  // menu items by the class they lie in
  std::vector<KvaTarget> items_open_;  // the targets around the open items
  std::vector<KvaScript> deferred_;    // the object's event scripts, in the order written
  std::map<std::string, std::set<std::string>> declared_;  // the text's objects by kind
  std::map<std::string, uint16_t> done_;  // the objects assembled so far: their system classes  // the object's own globals: their variable numbers
  bool in_control_ = false;
  std::string create_text_;
  unsigned create_first_ = 0;
  bool open_ = false;
  unsigned line_no_ = 0;
  std::string message_;
};

// A copy of a file (false when it cannot be read or written).
bool kva_copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  out << in.rdbuf();
  return static_cast<bool>(out.flush());
}

}  // namespace

bool kvasm_assemble(ObContext* ctx, const std::string& text, const std::string& library, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  if (!ctx) return *error = "no object manager", false;
  // The objects are written into a new file beside the library (a copy of
  // it when it exists), which replaces the library only when the whole text
  // was assembled: a failed run leaves the library as it was.
  static unsigned serial = 0;
  std::string work = library + ".new" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  bool made = kva_exists(library) ? kva_copy_file(library, work) : kva_create_library(work);
  if (!made) {
    remove(work.c_str());
    return *error = "cannot write " + work + " beside " + library, false;
  }
  std::vector<char> path(work.begin(), work.end());
  path.push_back('\0');
  char* paths[1] = {path.data()};
  OB_SET_LIBLIST(ctx, paths, 1);
  if (!ctx->typedef_group && OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0) != 1) {
    remove(work.c_str());
    return *error = "the system types (" OB_TYPES_LIBRARY ") cannot be read", false;
  }
  std::string application;
  bool ok;
  {
    Assembler a(ctx, work);
    ok = a.run(text, error);
    application = a.application();
  }
  OB_CLEAR_UNLOCKED_GROUPS(ctx);
  // The context forgets the groups of the new file: from now on they are
  // read from the library by its own name.
  for (uint16_t i = 0; i < ctx->group_count; ++i) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (e->lock == OB_LOCK_NONE && e->lib && e->lib->path && work == e->lib->path)
      ob_drop_group_entry(ctx, ctx->group_table, static_cast<int16_t>(i));
  }
  if (ok && rename(work.c_str(), library.c_str()) != 0) {
    *error = "cannot replace " + library + " by " + work;
    ok = false;
  }
  if (!ok) remove(work.c_str());
  // The context names the library itself from now on.
  std::vector<char> final_path(library.begin(), library.end());
  final_path.push_back('\0');
  char* final_paths[1] = {final_path.data()};
  OB_SET_LIBLIST(ctx, final_paths, 1);
  if (ok && !application.empty()) OB_SET_DEFAULT_APPL(ctx, library.c_str(), application.c_str());
  return ok;
}
