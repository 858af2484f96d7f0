// The library assembler: the text form of README.md, line by line, into
// compiled objects saved in one library.
#include "kvasm.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "kvcompil/pcasm.h"
#include "ob/obevents.h"
#include "ob/obpcode.h"
#include "ob/obsource.h"
#include "ob/obfields.h"
#include "ob/obgrplst.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "ob/obroutin.h"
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

// The flags and type of a number declaration's type word.
bool kva_number_type(const std::string& word, uint16_t* flags, uint16_t* type) {
  if (word == "int") *flags = OT_FLAGS_INT16, *type = OT_TYPE_INT;
  else if (word == "long") *flags = OT_FLAGS_INT32, *type = OT_TYPE_LONG;
  else return false;
  return true;
}

void kva_set_number(OtValue* v, uint16_t type, long value) {
  if (type == OT_TYPE_INT) v->data.s[0] = static_cast<int16_t>(value);
  else v->data.i32 = static_cast<int32_t>(value);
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

class Assembler {
 public:
  Assembler(ObContext* ctx, const std::string& library) : ctx_(ctx), library_(library) {}

  bool run(const std::string& text, std::string* error) {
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
               (in_script_ ? "script " + script_name_ + " has no end script" : "object " + obj_.name + " has no end");
      return false;
    }
    return true;
  }

 private:
  bool fail(const std::string& m) {
    message_ = m;
    return false;
  }

  ObGroup* group() { return ob_group_by_id(ctx_, obj_.group); }

  bool statement(std::string line) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) return true;
    if (w[0] == "object") return begin(w);
    if (!open_) return fail("'" + w[0] + "' outside an object");
    if (w[0] == "end") return end(w);
    if (w[0] == "uses") return uses(w);
    if (w[0] == "calls") return calls(w);
    if (w[0] == "function") return function(w);
    if (w[0] == "field") return field(w);
    if (w[0] == "shared") return shared(w);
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
    obj_.group = OB_GROUP_DECLARE(ctx_, library_.c_str(), obj_.name.c_str(), obj_.kind->sysclass);
    if (obj_.group == OB_NO_GROUP) return fail("object " + obj_.name + " cannot be declared");
    ObClassHandle h = OB_CLASS_DECLARE_INH(ctx_, obj_.group, obj_.name.c_str(), parent_class, ctx_->typedef_group_id,
                                           OB_NO_CLASS);
    obj_.cls = static_cast<uint16_t>(h >> 16);
    if (obj_.cls == OB_NO_CLASS) return fail("class " + obj_.name + " cannot be declared");
    OB_ADD_GLBSYM_CLASS(ctx_, group(), obj_.name.c_str(), 1, 0, obj_.group, obj_.cls, obj_.kind->sysclass);
    if (obj_.kind->sysclass == OB_SYSCLS_APPLICATION) OB_SET_DEFAULT_APPL(ctx_, library_.c_str(), obj_.name.c_str());
    open_ = true;
    return true;
  }

  bool end(const std::vector<std::string>& w) {
    if (w.size() != 1) return fail("end takes nothing");
    ObGroup* g = group();
    if (!g) return fail("object " + obj_.name + " is gone");
    if (OB_BUILD_INSTANCE_IMAGE(ctx_, g, obj_.cls) != 0) return fail("instance image of " + obj_.name);
    if (OB_GROUP_SAVE(ctx_, obj_.group, library_.c_str(), 0) != 1) return fail("object " + obj_.name + " not saved");
    open_ = false;
    return true;
  }

  bool uses(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("uses <class>");
    OB_ADD_GLBSYM_CLASS(ctx_, group(), w[1].c_str(), 0, 0, OB_NO_GROUP, OB_NO_INDEX, OB_NO_CLASS);
    return true;
  }

  bool calls(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("calls <function>");
    OB_ADD_GLBSYM_FUNC(ctx_, group(), w[1].c_str(), 0, OB_NO_CLASS, OB_NO_INDEX);
    return true;
  }

  bool function(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("function <name>");
    if (obj_.kind->sysclass != OB_SYSCLS_FUNCTION) return fail("global functions belong to function objects");
    OB_ADD_GLBSYM_FUNC(ctx_, group(), w[1].c_str(), 1, obj_.cls, obj_.functions++);
    return true;
  }

  bool field(const std::vector<std::string>& w) {
    if (w.size() != 3 && !(w.size() == 5 && w[3] == "=")) return fail("field <name> int|long [= <number>]");
    uint16_t flags, type;
    if (!kva_number_type(w[2], &flags, &type)) return fail("field type '" + w[2] + "' (int or long)");
    long value = 0;
    if (w.size() == 5 && !kva_number(w[4], &value)) return fail("field value '" + w[4] + "'");
    uint16_t instvar = 0, status = 0;
    uint16_t symbol =
        OB_TYPE_FIELD_DECL(ctx_, group(), obj_.cls, w[1].c_str(), flags, 0, type, nullptr, &instvar, &status);
    if (symbol == OB_NO_INDEX) return fail("field " + w[1] + " cannot be declared");
    if (OtValue* v = OB_GET_FIELD_INIT_VALUE(ctx_, group(), obj_.cls, symbol)) kva_set_number(v, type, value);
    return true;
  }

  // A shared variable of the object's group; the n-th of an object is the
  // variable the scripts' shared-variable opcodes name by n - 1.
  bool shared(const std::vector<std::string>& w) {
    if (w.size() != 3 && !(w.size() == 5 && w[3] == "=")) return fail("shared <name> int|long [= <number>]");
    uint16_t flags, type;
    if (!kva_number_type(w[2], &flags, &type)) return fail("shared type '" + w[2] + "' (int or long)");
    long value = 0;
    if (w.size() == 5 && !kva_number(w[4], &value)) return fail("shared value '" + w[4] + "'");
    uint16_t status = 0;
    uint16_t symbol = OB_GLOBAL_VAR_DECLARE(ctx_, group(), w[1].c_str(), flags, 0, type, &status);
    if (symbol != obj_.shared) return fail("shared " + w[1] + " cannot be declared");
    ++obj_.shared;
    ObLookupEntry* e = ob_var_entry(&group()->symbols, symbol);
    if (!e) return fail("shared " + w[1] + " has no cell");
    kva_set_number(&e->value, type, value);
    return true;
  }

  bool event(const std::vector<std::string>& w) {
    if (w.size() != 2 && w.size() != 3) return fail("event <name> [<system event>]");
    // A user event (no system event) has token -1.
    uint16_t ok = w.size() == 3 ? OB_NEW_EVENT(ctx_, obj_.cls, obj_.group, w[1].c_str(), w[2].c_str())
                                : ob_type_event_add(ctx_, group(), obj_.cls, w[1].c_str(), -1);
    if (!ok) return fail("event " + w[1] + " cannot be declared");
    return true;
  }

  bool script(const std::vector<std::string>& w) {
    if (w.size() != 2) return fail("script <event>");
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
    if (a != "end" || b != "script" || (words >> rest)) {
      script_text_ += line + "\n";
      return true;
    }
    in_script_ = false;
    ObGroup* g = group();
    ObGroup* eg = g;
    ObClassEntry* e = g ? OB_GET_CLASS_ENTRY(ctx_, &eg, obj_.cls) : nullptr;
    if (!e) return fail("class " + obj_.name + " has no entry");
    PcAsmResult r;
    if (!pcasm_assemble(ctx_->storage, ctx_->temp_pool, script_text_.data(), static_cast<uint32_t>(script_text_.size()),
                        static_cast<uint16_t>(script_first_), &r)) {
      line_no_ = r.error_line;
      return fail(r.message);
    }
    // The script's source: its p-code lines as written.
    auto* source = static_cast<char*>(
        KVSTG_ALLOC(ctx_->storage, static_cast<uint32_t>(script_text_.size() + 1), ctx_->temp_pool));
    memcpy(source, script_text_.c_str(), script_text_.size() + 1);
    if (!OB_DECL_AND_STORE_ROUTINE_SRC(ctx_, obj_.cls, obj_.group, script_name_.c_str(), source,
                                       static_cast<uint16_t>(script_text_.size() + 1))) {
      pcasm_free(ctx_->storage, &r);
      return fail("script " + script_name_ + ": no such event");
    }
    uint16_t symbol = ob_find_event_script(ctx_, e, script_name_.c_str());
    ObLookupEntry* sym = symbol != OB_NO_INDEX && e->routines.lookup ? &e->routines.lookup->entries[symbol] : nullptr;
    uint16_t is_event = 0;
    ObRoutineEntry* routine = sym ? ob_get_routine_entry(e, sym->value.data.w[0], &is_event) : nullptr;
    if (!routine) {
      pcasm_free(ctx_->storage, &r);
      return fail("script " + script_name_ + ": no routine");
    }
    if (routine->pcode) OB_DEL_PCODE_BLK(ctx_, routine->pcode);
    routine->pcode = pcasm_to_block(ctx_, &r, g->pool);
    if (routine->status) routine->status->code_status = 1;
    return true;
  }

  ObContext* ctx_;
  std::string library_;
  bool in_script_ = false;
  std::string script_name_, script_text_;
  unsigned script_first_ = 0;
  KvaObject obj_;
  bool open_ = false;
  unsigned line_no_ = 0;
  std::string message_;
};

}  // namespace

bool kvasm_assemble(ObContext* ctx, const std::string& text, const std::string& library, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  if (!ctx) return *error = "no object manager", false;
  if (!kva_exists(library) && !kva_create_library(library)) return *error = "cannot create " + library, false;
  std::vector<char> path(library.begin(), library.end());
  path.push_back('\0');
  char* paths[1] = {path.data()};
  OB_SET_LIBLIST(ctx, paths, 1);
  if (!ctx->typedef_group && OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0) != 1)
    return *error = "the system types (" OB_TYPES_LIBRARY ") cannot be read", false;
  Assembler a(ctx, library);
  bool ok = a.run(text, error);
  OB_CLEAR_UNLOCKED_GROUPS(ctx);
  return ok;
}
