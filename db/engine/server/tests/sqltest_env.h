// What the engine's unit tests stand on: heap pages from host memory, and
// the engine's exit caught instead of ending the test program.
//
// Heap pages: default-heap buffers are aligned host blocks of the page size;
// object-heap pages are kept by page id like a temporary file: a page
// released as changed is copied out and its buffer retired (never reused
// while the test runs), so that every fix after a release gives the page a
// new buffer address.
#pragma once
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "win16/testhooks.h"

namespace sqltest {

struct PageStore {
  uint16_t page_size = 512;
  uint32_t next_id = 1;
  std::map<uint32_t, std::vector<uint8_t>> images;  // pages written out, by id
  std::map<uint8_t*, uint32_t> fixed;               // buffers in use -> page id
  std::vector<uint8_t*> retired;                    // released buffers, freed at the end
  uint32_t buffers_taken = 0;
  uint32_t buffers_released = 0;
  uint32_t pages_freed = 0;
  bool fail_fix = false;
  bool reuse_buffers = false;                       // a fix gives a page its old buffer again
  std::map<uint32_t, uint8_t*> kept;                // reuse_buffers: id -> its buffer
};

inline PageStore& store() {
  static PageStore s;
  return s;
}

inline uint8_t* page_buffer() {
  uint8_t* p = static_cast<uint8_t*>(aligned_alloc(store().page_size, store().page_size));
  memset(p, 0xCD, store().page_size);
  return p;
}

inline uint8_t* take_buffer() {
  store().buffers_taken++;
  return page_buffer();
}
inline void release_buffer(uint8_t* page) {
  store().buffers_released++;
  free(page);
}
inline uint8_t* new_page(uint32_t base) {
  uint8_t* p = page_buffer();
  uint32_t id = base | store().next_id++;
  memcpy(p, &id, 4);
  p[4] = 0x40;
  store().fixed[p] = id;
  return p;
}
inline uint8_t* fix_page(uint32_t id) {
  auto it = store().images.find(id);
  if (store().fail_fix || it == store().images.end()) return nullptr;
  uint8_t* p = store().reuse_buffers ? store().kept.at(id) : page_buffer();
  memcpy(p, it->second.data(), store().page_size);
  store().fixed[p] = id;
  return p;
}
inline void release_changed(uint8_t* page) {
  uint32_t id = store().fixed.at(page);
  store().images[id].assign(page, page + store().page_size);
  store().fixed.erase(page);
  memset(page, 0xEE, store().page_size);
  if (store().reuse_buffers) {
    store().kept[id] = page;
  } else {
    store().retired.push_back(page);
  }
}
inline void free_page(uint8_t* page) {
  store().pages_freed++;
  auto it = store().fixed.find(page);
  if (it != store().fixed.end()) {
    store().kept.erase(it->second);
    store().images.erase(it->second);
    store().fixed.erase(it);
  }
  free(page);
}

// The main task as a fresh kernel leaves it (called on the main task): no
// event an earlier test posted to it, and no weight it left, so the main
// task takes its turn as soon as another task gives the processor away.
inline void main_task_fresh() {
  task_take_events(TASK_EVENTS_ALL);
  task_set_priority(task_main(), 0);
}

// The engine's exit: a test runs code with run_until_exit, which answers the
// exit code the engine ended with, or -1 when the code returned.
inline jmp_buf& exit_jump() {
  static jmp_buf jb;
  return jb;
}
inline int& exit_code() {
  static int code;
  return code;
}
inline void exit_routine(int16_t code) {
  exit_code() = code;
  longjmp(exit_jump(), 1);
}
inline int run_until_exit(void (*body)()) {
  engine_set_exit_routine(exit_routine);
  if (setjmp(exit_jump()) == 0) {
    body();
    engine_set_exit_routine(nullptr);
    return -1;
  }
  engine_set_exit_routine(nullptr);
  return exit_code();
}

// The lines of the message window.
inline std::vector<std::string> msgwin_lines() {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < msgwin_line_count(); i++) out.push_back(msgwin_line(i));
  return out;
}

// A fixture with heaps of the given page size and a clean engine state.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store().page_size = 512;
    static const MemPageSource source = {take_buffer, release_buffer, new_page,
                                         fix_page,    release_changed, free_page};
    mem_set_page_source(&source);
    mem_set_block_limit(0, 512);
    mem_set_block_limit(1, 512);
    mem_heap_create_default();
    db_current = nullptr;
    engine_fatal_status = 0;
    conn_set_current(nullptr);
    err_set(0);
    w16::msgbox_clear_log();
    w16::msgbox_clear_answers();
    msgwin_create(0, 10, 0);
    msgwin_clear();
  }
  void TearDown() override {
    conn_table_free();
    mem_names_clear();
    mem_heap_destroy_default();
    mem_set_page_source(nullptr);
    PageStore& s = store();
    for (uint8_t* p : s.retired) free(p);
    for (auto& f : s.fixed) free(f.first);
    for (auto& k : s.kept) {
      if (!s.fixed.count(k.second)) free(k.second);
    }
    s = PageStore();
    db_current = nullptr;
    engine_fatal_status = 0;
    msgwin_free();
  }
};

}  // namespace sqltest
