// Resources that modules register, found by module handle, type and name.
// The table is one list for every module; a resource handle is its index + 1.
#include <mutex>
#include <string.h>
#include <string>
#include <vector>
#include "win16/kernel.h"
#include "win16/resource.h"

namespace {

// Keeps the resources of the registered modules in one process-wide table and serves lookups,
// loads and strings from it. Registering copies the type and the name but keeps only a pointer to
// the data, so those bytes must stay valid until the module is dropped. FindResource gives a
// handle that LoadResource and SizeofResource check against the module again. Loads of one
// resource share a single global block, counted until the last release. The helpers in the unnamed
// namespace expect the table's lock to be held by their caller.
constexpr size_t kMaxResources = 0xFFFF;

// A type or a name: a number or a text.
struct ResId {
  bool is_num = true;
  WORD num = 0;
  std::string text;
};

struct Resource {
  HMODULE module = 0;  // 0: a free slot
  ResId type, name;
  const void* data = nullptr;
  DWORD size = 0;
  HGLOBAL loaded = 0;  // the shared copy handed out by LoadResource
  // LoadResource calls not yet given back by FreeResource; the shared block lives while this is
  // above 0.
  uint32_t loads = 0;
};

struct Table {
  std::mutex lock;  // never held while the module table's lock is taken
  std::vector<Resource> resources;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: modules may go after exit starts
  return *t;
}

using Guard = std::lock_guard<std::mutex>;

// MAKEINTRESOURCE(5) gives the number 5 from the low word; any other pointer is read as text and
// copied, so the caller's string may go away afterwards.
ResId res_id(LPCSTR p) {
  ResId id;
  if (IS_INTRESOURCE(p)) {
    id.num = LOWORD(reinterpret_cast<uintptr_t>(p));
  } else {
    id.is_num = false;
    id.text = p;
  }
  return id;
}

// The kinds must agree before the values are compared: the text "5" does not match
// MAKEINTRESOURCE(5). Texts match without regard to case.
bool res_match(const ResId& id, LPCSTR p) {
  if (IS_INTRESOURCE(p)) return id.is_num && id.num == LOWORD(reinterpret_cast<uintptr_t>(p));
  return !id.is_num && lstrcmpi(id.text.c_str(), p) == 0;
}

// Null for handle 0, for one past the end, for a free slot and for a slot that belongs to another
// module. The pointer holds only under the lock, since adding a resource may move the vector.
Resource* resource(Table& t, HINSTANCE module, HRSRC hr) {
  if (hr == 0 || hr > t.resources.size()) return nullptr;
  Resource& r = t.resources[hr - 1];
  return (r.module && r.module == module) ? &r : nullptr;
}

// Duplicates are not refused when they are added; the one in the lowest slot is found.
HRSRC find(Table& t, HINSTANCE module, LPCSTR name, LPCSTR type) {
  for (size_t i = 0; i < t.resources.size(); ++i) {
    const Resource& r = t.resources[i];
    if (r.module && r.module == module && res_match(r.type, type) && res_match(r.name, name))
      return static_cast<HRSRC>(i + 1);
  }
  return 0;
}

}  // namespace

namespace w16 {

void resources_add(HMODULE module, const W16Resource* entries, UINT count) {
  if (!module || !entries) return;
  Table& t = table();
  Guard g(t.lock);
  for (UINT i = 0; i < count; ++i) {
    Resource r;
    r.module = module;
    r.type = res_id(entries[i].type);
    r.name = res_id(entries[i].name);
    r.data = entries[i].data;
    // Without data the size is forced to 0, so LoadResource and LoadString read nothing through
    // the null pointer.
    r.size = entries[i].data ? entries[i].size : 0;
    bool placed = false;
    for (Resource& slot : t.resources)
      if (!slot.module) {
        slot = r;
        placed = true;
        break;
      }
    // The cap keeps index + 1 within 16 bits: the last index, 65534, gives handle 0xFFFF. Entries
    // beyond it are dropped without notice.
    if (!placed && t.resources.size() < kMaxResources) t.resources.push_back(r);
  }
}

void resources_drop_module(HMODULE module) {
  Table& t = table();
  Guard g(t.lock);
  for (Resource& r : t.resources)
    if (r.module == module) {
      // The block goes whatever its load count, so handles from LoadResource end with the module.
      if (r.loaded) GlobalFree(r.loaded);
      // The slot is emptied, not erased, because erasing would shift the later entries and change
      // their handles.
      r = Resource{};
    }
}

}  // namespace w16

extern "C" HINSTANCE W16RegisterResources(const void* anchor, const W16Resource* entries,
                                          UINT count) {
  HINSTANCE module = W16ModuleFromAddress(anchor);
  w16::resources_add(module, entries, count);
  return module;
}

extern "C" HRSRC FindResource(HINSTANCE module, LPCSTR name, LPCSTR type) {
  Table& t = table();
  Guard g(t.lock);
  return find(t, module, name, type);
}

extern "C" HGLOBAL LoadResource(HINSTANCE module, HRSRC hr) {
  Table& t = table();
  Guard g(t.lock);
  Resource* r = resource(t, module, hr);
  if (!r) return 0;
  if (r->loaded) {
    ++r->loads;
    return r->loaded;
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, r->size);
  void* p = h ? GlobalLock(h) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    return 0;
  }
  if (r->size) memcpy(p, r->data, r->size);
  GlobalUnlock(h);
  r->loaded = h;
  r->loads = 1;
  return h;
}

extern "C" void* LockResource(HGLOBAL loaded) { return GlobalLock(loaded); }

extern "C" DWORD SizeofResource(HINSTANCE module, HRSRC hr) {
  Table& t = table();
  Guard g(t.lock);
  Resource* r = resource(t, module, hr);
  return r ? r->size : 0;
}

extern "C" BOOL FreeResource(HGLOBAL loaded) {
  if (!loaded) return TRUE;
  Table& t = table();
  Guard g(t.lock);
  for (Resource& r : t.resources)
    if (r.module && r.loaded == loaded) {
      // Two loads need two calls here before the block is freed; the next LoadResource then makes
      // a new copy.
      if (--r.loads == 0) {
        GlobalFree(r.loaded);
        r.loaded = 0;
      }
      return 0;
    }
  return TRUE;
}

// Copies up to the first zero byte, the end of the resource or size - 1 characters, whichever
// comes first, and ends the copy with a zero. With size 5, "Welcome" becomes "Welc" and the result
// is 4. A missing string leaves the buffer empty and gives 0.
extern "C" int16_t LoadString(HINSTANCE module, UINT id, LPSTR out, int16_t size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  Table& t = table();
  Guard g(t.lock);
  Resource* r = resource(t, module, find(t, module, MAKEINTRESOURCE(id), RT_STRING));
  if (!r) return 0;
  const char* text = static_cast<const char*>(r->data);
  size_t n = 0;
  while (n < r->size && n < static_cast<size_t>(size - 1) && text[n]) ++n;
  memcpy(out, text, n);
  out[n] = 0;
  return static_cast<int16_t>(n);
}
