// Helpers of the tests of the symbol, lookup, constant, p-code and global
// symbol tables: a context with what these tables use, a library file to
// write sections into, and the entry buffer filled with given bytes (the way
// a fuzzer drives the section readers).
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "kvtest.h"
#include "tablectx.h"
#include "ob/oblksym.h"
#include "ob/obio.h"
#include "win16/module.h"

namespace symtest {

// A copy of a field of a packed record, so that a check never binds a
// reference to a misaligned field.
template <typename T>
T val(T x) {
  return x;
}

using Context = obtest::TableContext;

// The base of the table tests: a context and a sub-pool of its own.
class Test : public ::testing::Test {
 protected:
  Context c;
  ObContext* ctx = &c.ctx;
  StgPoolId pool = KVSTG_NEW_POOL(c.ctx.storage);
};

// Fills the entry buffer with bytes for the section readers; cleared again
// when the object goes (the bytes stay the caller's).
class EntryBytes {
 public:
  explicit EntryBytes(std::vector<uint8_t>& bytes) {
    ObEntryBuffer* b = ob_entry_buffer();
    memset(b, 0, sizeof *b);
    static uint8_t empty;
    uint8_t* data = bytes.empty() ? &empty : bytes.data();
    if (bytes.size() <= OB_ENTRY_SMALL_MAX) {
      b->small = data;
    } else {
      b->large = data;
    }
    b->length = static_cast<int32_t>(bytes.size());
  }
  ~EntryBytes() { memset(ob_entry_buffer(), 0, sizeof(ObEntryBuffer)); }
  uint32_t position() const { return ob_entry_buffer()->position; }
};

// A library file of its own in a temporary folder: sections are written into
// an entry through the library input and output layer and read back raw.
class Library {
 public:
  Library() : path_(dir_.file("tables.kvl")) {
    HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
    EXPECT_GE(m, 32);
    auto create = (int16_t(*)(LPVOID, LPCSTR, LPCSTR))GetProcAddress(m, MAKEINTRESOURCE(7));
    EXPECT_NE(create, nullptr);
    if (create) {
      EXPECT_EQ(create(nullptr, path_.c_str(), nullptr), 0);
    }
    FreeLibrary(m);
  }
  // Runs the writer on an entry open for writing; its status.
  int16_t write(ObContext* ctx, const std::function<int16_t()>& writer) {
    EXPECT_EQ(ob_open_lib_for_write(ctx, path_.c_str()), 0);
    EXPECT_EQ(ob_open_entry_for_write(ctx, "t.grp", 0), 0);
    int16_t status = writer();
    ob_close_entry(ctx);
    ob_close_lib(ctx);
    return status;
  }
  // The bytes of the entry last written.
  std::vector<uint8_t> bytes(ObContext* ctx) {
    std::vector<uint8_t> out;
    EXPECT_EQ(ob_open_lib_for_read(ctx, path_.c_str()), 0);
    EXPECT_EQ(ob_open_entry_for_read(ctx, "t.grp"), 0);
    if (const uint8_t* p = ob_entry_bytes()) out.assign(p, p + ob_entry_buffer()->length);
    ob_close_entry(ctx);
    ob_close_lib(ctx);
    return out;
  }

 private:
  kvtest::TempDir dir_;
  std::string path_;
};

// Runs a section reader over every shortened copy of a sound stored image
// (each must fail with status 2) and over copies with one byte spoiled (each
// must succeed or fail with status 2); the reader frees what it read, so no
// block may stay behind either way.  Under the sanitizers this is the
// fuzzer's job in small.
inline void every_damage(Context& c, const std::vector<uint8_t>& good,
                         const std::function<bool()>& read) {
  for (size_t n = 0; n < good.size(); n++) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    int32_t before = c.live();
    c.ctx.status = 0;
    EntryBytes in(cut);
    EXPECT_FALSE(read()) << "cut to " << n;
    EXPECT_EQ(c.ctx.status, OB_ERR_READ) << "cut to " << n;
    EXPECT_EQ(c.live(), before) << "cut to " << n;
  }
  for (size_t i = 0; i < good.size(); i++) {
    for (uint8_t spoil : {uint8_t(0xFF), uint8_t(0x80)}) {
      std::vector<uint8_t> bad = good;
      bad[i] ^= spoil;
      int32_t before = c.live();
      c.ctx.status = 0;
      EntryBytes in(bad);
      if (!read()) {
        EXPECT_EQ(c.ctx.status, OB_ERR_READ) << "byte " << i;
      }
      EXPECT_EQ(c.live(), before) << "byte " << i;
    }
  }
}

// Little-endian byte builders for hand-made stored images.
inline void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}
inline void put_text(std::vector<uint8_t>& b, const char* s) { b.insert(b.end(), s, s + strlen(s) + 1); }

}  // namespace symtest
