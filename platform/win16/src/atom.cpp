// Atom tables: the global atoms, and the desktop's table of class names and
// registered message names.  Names are kept once, counted, and found without
// regard to case.
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unordered_map>
#include <vector>
#include "desk.h"
#include "guarded.h"
#include "win16/atom.h"
#include "win16/kernel.h"
#include "win16/module.h"

namespace w16desk {
namespace {

// Keeps two independent tables that turn names into 16-bit atoms and back. A name that spells a
// number is answered from the number itself and takes neither lock nor slot; other names go
// through by_key to a slot, and the atom is 0xC000 plus the slot's index. Each successful add of a
// string name needs its own delete, since the slot is freed when its count reaches 0. A table's
// mutex covers its slots, map and cursor, which must agree with each other.
constexpr ATOM kFirstStringAtom = 0xC000;
// With 0x4000 slots the last atom is 0xC000 + 0x3FFF = 0xFFFF, the top of a 16-bit ATOM; more
// slots would wrap.
constexpr unsigned kSlots = 0x4000;
constexpr size_t kMaxName = 255;

struct Entry {
  std::string name;   // as first added
  std::string key;    // upper-cased
  uint32_t refs = 0;  // 0: free slot
};

struct AtomTable {
  std::mutex mu;
  std::vector<Entry> slots;
  std::unordered_map<std::string, unsigned> by_key;
  unsigned cursor = 0;
};

AtomTable& table(AtomTableId id) {
  static AtomTable* tables = new AtomTable[2];  // never destroyed: threads may outlive exit
  return tables[id == AtomTableId::Global ? 0 : 1];
}

std::string key_of(const char* name) {
  std::string k(name);
  AnsiUpper(k.data());
  return k;
}

// An integer atom: MAKEINTATOM(n) or "#n", n in 1..0xBFFF.  *atom is 0 for
// a number out of range.  False for a string name.
bool integer_atom(LPCSTR name, ATOM* atom) {
  if (IS_INTRESOURCE(name)) {
    WORD n = LOWORD(reinterpret_cast<uintptr_t>(name));
    *atom = n < MAXINTATOM ? n : 0;
    return true;
  }
  // A '#' followed by anything but digits starts a string name: "#12" is integer atom 12, "#12a"
  // is a string.
  if (name[0] != '#' || name[1] < '0' || name[1] > '9') return false;
  unsigned long n = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    // Held at the limit so that a long run of digits can't overflow n, while the loop goes on
    // looking for a non-digit.
    if (n >= MAXINTATOM) n = MAXINTATOM;
  }
  *atom = n < MAXINTATOM ? static_cast<ATOM>(n) : 0;
  return true;
}

}  // namespace

ATOM atom_find(AtomTableId id, LPCSTR name) {
  if (!name) return 0;
  ATOM n;
  if (integer_atom(name, &n)) return n;
  AtomTable& t = table(id);
  std::lock_guard<std::mutex> g(t.mu);
  auto it = t.by_key.find(key_of(name));
  return it == t.by_key.end() ? 0 : static_cast<ATOM>(kFirstStringAtom + it->second);
}

ATOM atom_add(AtomTableId id, LPCSTR name) {
  if (!name) return 0;
  ATOM n;
  if (integer_atom(name, &n)) return n;
  size_t len = strlen(name);
  if (len == 0 || len > kMaxName) return 0;
  AtomTable& t = table(id);
  std::lock_guard<std::mutex> g(t.mu);
  std::string key = key_of(name);
  auto it = t.by_key.find(key);
  if (it != t.by_key.end()) {
    ++t.slots[it->second].refs;
    return static_cast<ATOM>(kFirstStringAtom + it->second);
  }
  unsigned slot = kSlots;
  // Slots are appended until the table has its full size; only then are freed ones searched for,
  // so before that a deleted atom's number is not given out again.
  if (t.slots.size() < kSlots) {
    slot = static_cast<unsigned>(t.slots.size());
    t.slots.emplace_back();
  } else {
    for (unsigned i = 0; i < kSlots; ++i) {
      unsigned s = (t.cursor + i) % kSlots;
      if (t.slots[s].refs == 0) {
        slot = s;
        break;
      }
    }
    if (slot == kSlots) return 0;
    // This may become 0x4000; the modulo in the search brings it back to 0.
    t.cursor = slot + 1;
  }
  t.slots[slot] = Entry{name, key, 1};
  t.by_key.emplace(key, slot);
  return static_cast<ATOM>(kFirstStringAtom + slot);
}

bool atom_delete(AtomTableId id, ATOM atom) {
  // Integer atoms are not counted, so deleting one succeeds and changes nothing.
  if (atom < kFirstStringAtom) return true;
  AtomTable& t = table(id);
  std::lock_guard<std::mutex> g(t.mu);
  unsigned slot = atom - kFirstStringAtom;
  if (slot >= t.slots.size() || t.slots[slot].refs == 0) return false;
  if (--t.slots[slot].refs == 0) {
    // The map entry goes first, while the slot still holds the key to find it by.
    t.by_key.erase(t.slots[slot].key);
    t.slots[slot] = Entry{};
  }
  return true;
}

bool atom_name(AtomTableId id, ATOM atom, std::string* out) {
  if (atom == 0) return false;
  if (atom < kFirstStringAtom) {
    *out = '#' + std::to_string(atom);
    return true;
  }
  AtomTable& t = table(id);
  std::lock_guard<std::mutex> g(t.mu);
  unsigned slot = atom - kFirstStringAtom;
  if (slot >= t.slots.size() || t.slots[slot].refs == 0) return false;
  *out = t.slots[slot].name;
  return true;
}

}  // namespace w16desk

using namespace w16desk;

extern "C" ATOM GlobalAddAtom(LPCSTR name) {
  return w16::guarded<ATOM>(0, [&] { return atom_add(AtomTableId::Global, name); });
}

extern "C" ATOM GlobalFindAtom(LPCSTR name) {
  return w16::guarded<ATOM>(0, [&] { return atom_find(AtomTableId::Global, name); });
}

extern "C" ATOM GlobalDeleteAtom(ATOM atom) {
  return atom_delete(AtomTableId::Global, atom) ? 0 : atom;
}

extern "C" UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int16_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  return w16::guarded<UINT>(0, [&]() -> UINT {
    std::string name;
    if (!atom_name(AtomTableId::Global, atom, &name)) return 0;
    // size counts the terminator: "Hello" with a size of 5 gives "Hell" and returns 4.
    size_t n = name.size() < static_cast<size_t>(size - 1) ? name.size() : static_cast<size_t>(size - 1);
    memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
  });
}
