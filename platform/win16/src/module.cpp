// Modules and tasks over the host's dynamic loader.
//
// A module record stands for one loaded shared object (found by the address
// where it is mapped), the running program, or a test's virtual module.
// Records of objects that LoadLibrary loaded are counted and unloaded at 0;
// records of objects that were there anyway (linked libraries, or libraries
// that another one pulled in) are made when first asked for and dropped once
// the object is no longer mapped.
#include <ctype.h>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "win16/dosname.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/module_testhooks.h"
#include "win16/resource.h"

namespace {

constexpr HMODULE kFirstModule = 0x0100;
constexpr unsigned kMaxModules = 1024;
constexpr HTASK kFirstTask = 0x2000;
constexpr unsigned kMaxTasks = 4096;

struct Module {
  bool used = false;
  bool is_program = false;
  bool is_virtual = false;
  std::string name;            // upper-case, at most 8 characters
  std::string path;            // host path of the file
  void* dl = nullptr;          // our reference from dlopen, null until needed
  const void* base = nullptr;  // where the object is mapped (null: virtual)
  uint32_t loads = 0;          // LoadLibrary count
};

struct Task {
  bool used = false;
  HMODULE module = 0;  // 0: the program's module
};

struct Table {
  std::recursive_mutex lock;  // the loader may call back (constructors register)
  Module modules[kMaxModules];
  Task tasks[kMaxTasks];
  HMODULE program = 0;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: threads may end after exit starts
  return *t;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// ---- Names --------------------------------------------------------------

std::string base_of(const char* name) {
  const char* b = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') b = p + 1;
  return b;
}

// Position of the ".so" that ends a shared object's name ("x.so", "x.so.6"),
// or npos.
size_t so_suffix(const std::string& b) {
  for (size_t pos = b.find(".so"); pos != std::string::npos; pos = b.find(".so", pos + 1))
    if (pos + 3 == b.size() || b[pos + 3] == '.') return pos;
  return std::string::npos;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The file's stem without any extension: "FOO.DLL" -> "FOO", "libfoo.so" -> "foo".
std::string stem_of(const char* name) {
  std::string b = base_of(name);
  size_t so = so_suffix(b);
  if (so != std::string::npos) {
    b.resize(so);
    if (b.size() > 3 && b.compare(0, 3, "lib") == 0) b.erase(0, 3);
    return b;
  }
  size_t dot = b.rfind('.');
  if (dot != std::string::npos && dot > 0) b.resize(dot);
  return b;
}

std::string module_name_of(const char* name) {
  std::string n = upper(stem_of(name));
  if (n.size() > MAX_MODULE_NAME) n.resize(MAX_MODULE_NAME);
  return n;
}

// "NAME.DLL" -> "libname.so"; a shared object's own name stays.
std::string library_file_of(const std::string& base) {
  if (so_suffix(base) != std::string::npos) return base;
  std::string stem = stem_of(base.c_str());
  if (stem.empty()) return "";
  return "lib" + lower(stem) + ".so";
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> module_path() {
  std::vector<std::string> dirs;
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(&module_path), &info) && info.dli_fname &&
      info.dli_fname[0] == '/')
    dirs.push_back(folder_of(info.dli_fname));
  std::string prog = w16::program_dir();
  if (!prog.empty() && prog[0] == '/') dirs.push_back(prog);
  if (const char* env = getenv("KV_MODULE_PATH")) {
    std::string all(env);
    size_t start = 0;
    while (start <= all.size()) {
      size_t colon = all.find(':', start);
      if (colon == std::string::npos) colon = all.size();
      std::string d = all.substr(start, colon - start);
      if (!d.empty() && d[0] == '/') dirs.push_back(d);  // never a relative folder
      start = colon + 1;
    }
  }
  return dirs;
}

bool find_module_file(const char* name, std::string& out) {
  if (!name || !*name) return false;
  if (w16::has_folder(name)) {
    std::string host;
    if (!w16::host_path(name, host)) return false;
    std::string file = library_file_of(base_of(host.c_str()));
    if (file.empty()) return false;
    std::string candidate = folder_of(host) + "/" + file;
    if (!is_regular_file(candidate)) return false;
    out = candidate;
    return true;
  }
  std::string file = library_file_of(name);
  if (file.empty()) return false;
  for (const std::string& dir : module_path()) {
    std::string candidate = (dir == "/" ? "" : dir) + "/" + file;
    if (is_regular_file(candidate)) {
      out = candidate;
      return true;
    }
  }
  return false;
}

// ---- Records ---------------------------------------------------------------

Module* record(Table& t, HMODULE h) {
  if (h < kFirstModule || h >= kFirstModule + kMaxModules) return nullptr;
  Module& m = t.modules[h - kFirstModule];
  return m.used ? &m : nullptr;
}

HMODULE handle_of(Table& t, const Module* m) {
  return static_cast<HMODULE>(kFirstModule + (m - t.modules));
}

Module* new_record(Table& t) {
  for (Module& m : t.modules)
    if (!m.used) {
      m = Module{};
      m.used = true;
      return &m;
    }
  return nullptr;
}

void drop_record(Table& t, Module* m) {
  w16::resources_drop_module(handle_of(t, m));
  *m = Module{};
}

// Where the object of a dlopen handle is mapped.
const void* object_base(void* dl) {
  struct link_map* lm = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return nullptr;
  Dl_info info;
  if (!dladdr(reinterpret_cast<const void*>(lm->l_ld), &info)) return nullptr;
  return info.dli_fbase;
}

Module* find_by_base(Table& t, const void* base) {
  if (!base) return nullptr;
  for (Module& m : t.modules)
    if (m.used && m.base == base) return &m;
  return nullptr;
}

Module* find_by_name(Table& t, const std::string& name) {
  for (Module& m : t.modules)
    if (m.used && m.name == name) return &m;
  return nullptr;
}

Module* program_record(Table& t) {
  if (Module* m = record(t, t.program)) return m;
  Module* m = new_record(t);
  if (!m) return nullptr;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  m->path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  m->name = module_name_of(m->path.c_str());
  m->is_program = true;
  m->dl = dlopen(nullptr, RTLD_LAZY);
  m->base = m->dl ? object_base(m->dl) : nullptr;
  t.program = handle_of(t, m);
  return m;
}

// The objects mapped now: file name and the address of each one's dynamic
// section (dladdr is called on them after the walk, outside the loader's lock).
struct Mapped {
  std::string name;
  const void* dynamic;
};

std::vector<Mapped> mapped_objects() {
  std::vector<Mapped> out;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_DYNAMIC) {
            static_cast<std::vector<Mapped>*>(data)->push_back(
                {info->dlpi_name ? info->dlpi_name : "",
                 reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr)});
            break;
          }
        return 0;
      },
      &out);
  return out;
}

// Drops the records of objects that are no longer mapped.
void prune_unmapped(Table& t) {
  std::vector<const void*> bases;
  for (const Mapped& o : mapped_objects()) {
    Dl_info info;
    if (dladdr(o.dynamic, &info)) bases.push_back(info.dli_fbase);
  }
  for (Module& m : t.modules) {
    if (!m.used || m.is_program || m.is_virtual || m.dl) continue;
    bool mapped = false;
    for (const void* b : bases) mapped = mapped || b == m.base;
    if (!mapped) drop_record(t, &m);
  }
}

// The record of the object holding the address, made when it has none.
Module* record_of_address(Table& t, const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
  if (Module* m = find_by_base(t, info.dli_fbase)) return m;
  Module* prog = program_record(t);
  if (prog && prog->base == info.dli_fbase) return prog;
  Module* m = new_record(t);
  if (!m) return nullptr;
  m->path = info.dli_fname ? info.dli_fname : "";
  m->name = module_name_of(m->path.c_str());
  m->base = info.dli_fbase;
  return m;
}

// A library that is part of the process without LoadLibrary, by module name.
Module* linked_by_name(Table& t, const std::string& name) {
  for (const Mapped& o : mapped_objects()) {
    if (o.name.empty() || module_name_of(o.name.c_str()) != name) continue;
    if (Module* m = record_of_address(t, o.dynamic)) return m;
  }
  return nullptr;
}

void* module_dl(Module* m) {
  if (!m->dl && !m->is_virtual && !m->path.empty())
    m->dl = dlopen(m->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  return m->dl;
}

// A symbol defined in the module itself (not in a library it depends on).
void* own_symbol(Module* m, const char* name) {
  void* dl = module_dl(m);
  if (!dl || !name || !*name) return nullptr;
  void* p = dlsym(dl, name);
  Dl_info info;
  if (!p || !dladdr(p, &info) || info.dli_fbase != m->base) return nullptr;
  return p;
}

// ---- Tasks ---------------------------------------------------------------

Task* task_record(Table& t, HTASK h) {
  if (h < kFirstTask || h >= kFirstTask + kMaxTasks) return nullptr;
  Task& k = t.tasks[h - kFirstTask];
  return k.used ? &k : nullptr;
}

// The calling thread's task, released when the thread ends.
struct ThreadTask {
  HTASK handle = 0;
  ~ThreadTask() {
    if (!handle) return;
    Table& t = table();
    Guard g(t.lock);
    if (Task* k = task_record(t, handle)) *k = Task{};
  }
};
thread_local ThreadTask t_task;

}  // namespace

// ---- Modules ---------------------------------------------------------------

extern "C" HINSTANCE LoadLibrary(LPCSTR file_name) {
  if (!file_name || !*file_name) return 2;
  Table& t = table();
  Guard g(t.lock);
  // A module already loaded under that name is the one (module names are
  // unique, as on Windows).
  if (Module* m = find_by_name(t, module_name_of(file_name))) {
    if (!m->is_program && !m->is_virtual && !module_dl(m)) return 11;
    ++m->loads;
    return handle_of(t, m);
  }
  std::string path;
  if (!find_module_file(file_name, path)) return 2;
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) return 11;
  const void* base = object_base(dl);
  // Its constructors may have registered resources, which made the record.
  Module* m = find_by_base(t, base);
  if (!m) {
    m = new_record(t);
    if (!m) {
      dlclose(dl);
      return 0;
    }
    m->path = path;
    m->name = module_name_of(path.c_str());
    m->base = base;
  }
  if (m->dl)
    dlclose(dl);  // one reference of ours is enough
  else
    m->dl = dl;
  ++m->loads;
  return handle_of(t, m);
}

extern "C" void FreeLibrary(HINSTANCE module) {
  Table& t = table();
  Guard g(t.lock);
  Module* m = record(t, module);
  if (!m || m->loads == 0) return;
  if (--m->loads > 0 || m->is_program || m->is_virtual) return;
  void* dl = m->dl;
  m->dl = nullptr;
  if (dl) dlclose(dl);
  prune_unmapped(t);
}

extern "C" FARPROC GetProcAddress(HINSTANCE module, LPCSTR name) {
  Table& t = table();
  Guard g(t.lock);
  Module* m = record(t, module);
  if (!m || m->is_virtual || !name) return nullptr;
  void* p = nullptr;
  if (IS_INTRESOURCE(name)) {
    WORD ordinal = LOWORD(reinterpret_cast<uintptr_t>(name));
    const W16Ordinal* ords = static_cast<const W16Ordinal*>(own_symbol(m, "kv_ordinals"));
    for (; ordinal && ords && ords->ordinal; ++ords)
      if (ords->ordinal == ordinal) {
        p = own_symbol(m, ords->name);
        break;
      }
  } else {
    p = own_symbol(m, name);
    // Far pascal exports were upper-case names.
    if (!p) {
      std::string up = upper(name);
      if (up != name) p = own_symbol(m, up.c_str());
    }
  }
  return reinterpret_cast<FARPROC>(p);
}

extern "C" HMODULE GetModuleHandle(LPCSTR name) {
  if (!name || !*name) return 0;
  Table& t = table();
  Guard g(t.lock);
  std::string wanted = module_name_of(name);
  if (wanted.empty()) return 0;
  Module* m = find_by_name(t, wanted);
  if (!m) {
    Module* prog = program_record(t);
    m = (prog && prog->name == wanted) ? prog : linked_by_name(t, wanted);
  }
  return m ? handle_of(t, m) : 0;
}

extern "C" int16_t GetModuleFileName(HINSTANCE module, LPSTR out, int16_t size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  Table& t = table();
  Guard g(t.lock);
  Module* m = record(t, module);
  if (!m) return 0;
  size_t n = m->path.size() < static_cast<size_t>(size - 1) ? m->path.size() : size - 1;
  memcpy(out, m->path.data(), n);
  out[n] = 0;
  return static_cast<int16_t>(n);
}

extern "C" HINSTANCE W16ModuleFromAddress(const void* address) {
  Table& t = table();
  Guard g(t.lock);
  Module* m = record_of_address(t, address);
  return m ? handle_of(t, m) : 0;
}

extern "C" int16_t W16FindModuleFile(LPCSTR file_name, LPSTR out, int16_t size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  std::string path;
  if (!find_module_file(file_name, path)) return 0;
  size_t n = path.size() < static_cast<size_t>(size - 1) ? path.size() : size - 1;
  memcpy(out, path.data(), n);
  out[n] = 0;
  return static_cast<int16_t>(n);
}

extern "C" BOOL LocalInit(UINT, UINT, UINT) { return TRUE; }

// ---- Tasks ------------------------------------------------------------------

extern "C" HTASK GetCurrentTask(void) {
  if (t_task.handle) return t_task.handle;
  Table& t = table();
  Guard g(t.lock);
  for (unsigned i = 0; i < kMaxTasks; ++i)
    if (!t.tasks[i].used) {
      t.tasks[i] = Task{true, 0};
      t_task.handle = static_cast<HTASK>(kFirstTask + i);
      return t_task.handle;
    }
  return 0;
}

extern "C" BOOL TaskFindHandle(LPTASKENTRY entry, HTASK task) {
  if (!entry || entry->dwSize != sizeof(TASKENTRY)) return FALSE;
  Table& t = table();
  Guard g(t.lock);
  Task* k = task_record(t, task);
  if (!k) return FALSE;
  Module* m = k->module ? record(t, k->module) : program_record(t);
  memset(reinterpret_cast<char*>(entry) + sizeof(DWORD), 0, sizeof(TASKENTRY) - sizeof(DWORD));
  entry->hTask = task;
  entry->hInst = entry->hModule = m ? handle_of(t, m) : 0;
  if (m) {
    strncpy(entry->szModule, m->name.c_str(), MAX_MODULE_NAME);
    entry->szModule[MAX_MODULE_NAME] = 0;
  }
  for (unsigned i = task - kFirstTask + 1; i < kMaxTasks; ++i)
    if (t.tasks[i].used) {
      entry->hNext = static_cast<HANDLE>(kFirstTask + i);
      break;
    }
  return TRUE;
}

// ---- Test hooks ---------------------------------------------------------------

namespace w16 {

HMODULE module_add_virtual(const char* path) {
  if (!path) return 0;
  Table& t = table();
  Guard g(t.lock);
  Module* m = new_record(t);
  if (!m) return 0;
  m->is_virtual = true;
  m->path = path;
  m->name = module_name_of(path);
  return handle_of(t, m);
}

void module_add_resources(HMODULE module, const W16Resource* resources, UINT count) {
  w16::resources_add(module, resources, count);
}

void module_remove_virtual(HMODULE module) {
  Table& t = table();
  Guard g(t.lock);
  Module* m = record(t, module);
  if (m && m->is_virtual) drop_record(t, m);
}

void task_set_module(HMODULE module) {
  HTASK h = GetCurrentTask();
  Table& t = table();
  Guard g(t.lock);
  if (Task* k = task_record(t, h)) k->module = module;
}

}  // namespace w16
