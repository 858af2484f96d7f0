// Global memory: a table of 16-bit handles over host memory blocks.
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include "win16/kernel.h"
#include "win16/testhooks.h"

namespace {

// Gives out 16-bit handles for heap blocks and tracks each block's size, flags and lock count. A
// handle is an index into slots; free handles wait on a stack that GlobalAlloc pops and GlobalFree
// pushes. Callers reach the memory through GlobalLock. The table's mutex guards slots, stack and
// counters, and the failure counters let a test make chosen allocations fail.
constexpr DWORD kMaxGlobalSize = 0x40000000u;  // 1 GB
constexpr uint32_t kHandleSlots = 65536;      // handle 0 is never used

struct GlobalBlock {
  void* data;
  DWORD size;
  UINT flags;
  uint16_t locks;
  bool used;
};

struct GlobalTable {
  std::mutex lock;
  GlobalBlock* slots = nullptr;  // kHandleSlots entries, made on first use
  uint32_t* free_stack = nullptr;
  uint32_t free_count = 0;
  uint32_t live = 0;
  uint32_t fail_skip = 0;
  uint32_t fail_count = 0;
};

GlobalTable& table() {
  static GlobalTable t;
  if (!t.slots) {
    t.slots = static_cast<GlobalBlock*>(calloc(kHandleSlots, sizeof(GlobalBlock)));
    // The stack is popped from its end, so the descending fill below makes 1 the first handle
    // given out.
    t.free_stack = static_cast<uint32_t*>(malloc(kHandleSlots * sizeof(uint32_t)));
    // Hand out low handles first.
    for (uint32_t h = kHandleSlots - 1; h >= 1; --h) t.free_stack[t.free_count++] = h;
  }
  return t;
}

// The test hook's verdict for one more allocation; called with the lock held.
bool injected_failure(GlobalTable& t) {
  if (t.fail_count == 0) return false;
  // Successes are used up before failures. With a skip of 2 and a count of 1, two requests pass,
  // the third fails and the fourth passes. A count of UINT32_MAX is not reduced, so failures go on
  // until the hook is set again.
  if (t.fail_skip > 0) {
    --t.fail_skip;
    return false;
  }
  if (t.fail_count != UINT32_MAX) --t.fail_count;
  return true;
}

// Any 16-bit handle is a valid index into the 65536 slots, so testing for 0 and for use is enough.
GlobalBlock* lookup(GlobalTable& t, HGLOBAL h) {
  if (h == 0 || !t.slots[h].used) return nullptr;
  return &t.slots[h];
}

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // The hook is asked last, so a request refused for its size or for want of a handle does not use
  // up one of its counts.
  if (size > kMaxGlobalSize || t.free_count == 0 || injected_failure(t)) return 0;
  // A size of 0 still allocates one byte, because malloc(0) may return null and would look like a
  // failure. The recorded size stays 0.
  void* data = (flags & GMEM_ZEROINIT) ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
  if (!data) return 0;
  HGLOBAL h = static_cast<HGLOBAL>(t.free_stack[--t.free_count]);
  t.slots[h] = GlobalBlock{data, size, flags, 0, true};
  ++t.live;
  return h;
}

extern "C" HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD size, UINT flags) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  GlobalBlock* b = lookup(t, h);
  if (!b) return 0;
  // With GMEM_MODIFY the call changes these two flags alone; size is ignored and the data stays
  // where it is.
  if (flags & GMEM_MODIFY) {
    b->flags = (b->flags & ~(GMEM_DISCARDABLE | GMEM_MOVEABLE)) |
               (flags & (GMEM_DISCARDABLE | GMEM_MOVEABLE));
    return h;
  }
  if (size > kMaxGlobalSize) return 0;
  if (size > b->size) {
    // A locked block may only move when the caller allows it.
    if (b->locks && !(flags & GMEM_MOVEABLE) && !(b->flags & GMEM_MOVEABLE)) return 0;
    if (injected_failure(t)) return 0;
  }
  void* data = realloc(b->data, size ? size : 1);
  // When realloc fails the old block is still valid, and the entry still describes it.
  if (!data) return 0;
  // Needs the old b->size, so it must run before the size is updated. Growing from 10 to 16 bytes
  // clears bytes 10 to 15.
  if (size > b->size && (flags & GMEM_ZEROINIT))
    memset(static_cast<char*>(data) + b->size, 0, size - b->size);
  b->data = data;
  b->size = size;
  return h;
}

// Returns 0 on success and the handle itself when it was not in use. A freed handle goes on top of
// the stack, so the next allocation gets it.
extern "C" HGLOBAL GlobalFree(HGLOBAL h) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  GlobalBlock* b = lookup(t, h);
  if (!b) return h;
  free(b->data);
  *b = GlobalBlock{};
  t.free_stack[t.free_count++] = h;
  --t.live;
  return 0;
}

extern "C" void* GlobalLock(HGLOBAL h) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  GlobalBlock* b = lookup(t, h);
  if (!b) return nullptr;
  // Stops at 0xFFFF, since wrapping to 0 would make a locked block look unlocked.
  if (b->locks < 0xFFFF) ++b->locks;
  return b->data;
}

// Returns nonzero while locks remain. A result of 0 means that the count has reached 0, or was 0
// already, or that the handle is not in use.
extern "C" BOOL GlobalUnlock(HGLOBAL h) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  GlobalBlock* b = lookup(t, h);
  if (!b) return 0;
  if (b->locks) --b->locks;
  return b->locks != 0;
}

extern "C" DWORD GlobalSize(HGLOBAL h) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  GlobalBlock* b = lookup(t, h);
  return b ? b->size : 0;
}

extern "C" UINT GlobalFlags(HGLOBAL h) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  GlobalBlock* b = lookup(t, h);
  if (!b) return 0;
  // The low byte holds the lock count, capped at 0xFF so that it cannot spill into the flag bits.
  return static_cast<UINT>((b->locks > 0xFF ? 0xFF : b->locks) | (b->flags & GMEM_DISCARDABLE));
}

extern "C" DWORD GlobalHandle(UINT) { return 0; }

namespace w16 {

// Replaces both counts, so a call with 0 failures switches the hook off.
void global_fail_after(uint32_t successes, uint32_t failures) {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.fail_skip = successes;
  t.fail_count = failures;
}

uint32_t global_live_blocks() {
  GlobalTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.live;
}

}  // namespace w16
