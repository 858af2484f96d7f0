// Stored record layouts: each routine against a table of the fields it must
// convert, written here from the record formats, and the round trip to file
// order and back.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "ob/layouts.h"

namespace {

// A field of a stored record: its offset and how it is converted
// (2 bytes swapped, 4 or 8 bytes reversed, 16 a decimal of seven swapped words).
struct Field {
  unsigned off, width;
};
using Fields = std::vector<Field>;

// The bytes come in by value, so the caller's native copy stays as it was. Bytes that no field
// names come back unchanged, which is how padding and raw data are tested. The fields must not
// overlap, and one listed twice would undo itself.
std::vector<uint8_t> flipped(std::vector<uint8_t> bytes, const Fields& fields) {
  for (const Field& f : fields) {
    // A decimal keeps the order of its words: only the two bytes inside a word change places. The
    // seven words cover 14 bytes, so the last two of the 16 stay as they are.
    if (f.width == 16) {
      for (unsigned w = 0; w < 7; ++w) std::swap(bytes[f.off + 2 * w], bytes[f.off + 2 * w + 1]);
    } else {
      for (unsigned i = 0; i < f.width / 2; ++i)
        std::swap(bytes[f.off + i], bytes[f.off + f.width - 1 - i]);
    }
  }
  return bytes;
}

// The step of 7 is odd, so values repeat only after 256 bytes. The records here are shorter than
// that, so two exchanged bytes are always different bytes and a missed or extra swap shows.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)(0x11 + 7 * i);
  return bytes;
}

// Writes in the machine's own byte order, the order a layout expects before SHFLIP_TO_STORED. The
// copy also works at an offset that is not aligned.
void put16(std::vector<uint8_t>& b, unsigned off, uint16_t v) { memcpy(&b[off], &v, 2); }

// The fields of a value cell at off whose native flags word is flags.
void cell_fields(Fields& out, unsigned off, uint16_t flags) {
  // The first two words are converted whatever the storage kind; only the four data bytes after
  // them depend on it.
  out.push_back({off, 2});
  out.push_back({off + 2, 2});
  // The storage kind is bits 10-12: 0x0480 gives 1, one word at off + 4, and 0x1880 gives 6, two
  // words. Two words are not the same as one long: 11 22 33 44 becomes 22 11 44 33 as words but 44
  // 33 22 11 as a long. Kinds 0 and 3 leave the data bytes alone.
  switch ((flags >> 10) & 7) {
    case 1: case 5: out.push_back({off + 4, 2}); break;
    case 6: out.push_back({off + 4, 2}); out.push_back({off + 6, 2}); break;
    case 2: case 4: case 7: out.push_back({off + 4, 4}); break;
    default: break;
  }
}

// Converts a native record to file order (checked against the field table,
// the pointer past the record checked too) and back (checked against the
// original).
void check(const char* what, ShFlipLayoutFn layout, std::vector<uint8_t> native, const Fields& fields) {
  std::vector<uint8_t> bytes = native;
  void* end = layout(bytes.data(), SHFLIP_TO_STORED);
  // The vector must be exactly one record long, since the returned pointer is compared with its
  // end. A run of records depends on that pointer to find the next one.
  EXPECT_EQ((uint8_t*)end, bytes.data() + bytes.size()) << what;
  EXPECT_EQ(bytes, flipped(native, fields)) << what;
  // Here the flags word is in file order, so a layout that chooses by it must convert it before
  // testing it. On the way out it must test it before converting.
  end = layout(bytes.data(), SHFLIP_TO_MEMORY);
  EXPECT_EQ((uint8_t*)end, bytes.data() + bytes.size()) << what;
  EXPECT_EQ(bytes, native) << what;
}

TEST(Layouts, ValueCellConvertsItsDataByStorageKind) {
  for (uint16_t kind = 0; kind < 8; ++kind) {
    std::vector<uint8_t> rec = pattern(8);
    // The added bits make a wrongly read flags word show. Kind 1 gives 0x0580, which swapped is
    // 0x8005, whose bits 10-12 read as kind 0.
    uint16_t flags = (uint16_t)(kind << 10 | 0x0180);
    put16(rec, 0, flags);
    Fields f;
    cell_fields(f, 0, flags);
    check("value cell", ob_layout_value_cell, rec, f);
  }
}

TEST(Layouts, FixedRecordsConvertTheirNamedFields) {
  // A field list may leave gaps, and these are tested too: the symbol set head is 20 bytes long,
  // but only its first 6 may change. In the oldest group header the first field is a word, so its
  // longs lie at offsets 2 and 6.
  struct Case {
    const char* name;
    ShFlipLayoutFn layout;
    size_t size;
    Fields fields;
  } cases[] = {
      {"group header", ob_layout_group_header, 16, {{0, 4}, {4, 4}, {8, 4}, {12, 2}}},
      {"group header 3.03-3.16", ob_layout_group_header_314, 14, {{0, 4}, {4, 4}, {8, 4}, {12, 2}}},
      {"group header before 3.03", ob_layout_group_header_old, 12, {{0, 2}, {2, 4}, {6, 4}, {10, 2}}},
      {"count word", ob_layout_word, 2, {{0, 2}}},
      {"two words", ob_layout_two_words, 4, {{0, 2}, {2, 2}}},
      {"three words", ob_layout_three_words, 6, {{0, 2}, {2, 2}, {4, 2}}},
      {"symbol set head", ob_layout_looksym_head, 20, {{0, 2}, {2, 2}, {4, 2}}},
      {"global symbol", ob_layout_glbsym_entry, 12, {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}}},
      {"global symbol before 3.03", ob_layout_glbsym_entry_old, 10,
       {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}}},
      {"constant pool head", ob_layout_two_longs, 8, {{0, 4}, {4, 4}}},
      {"constant index entry", ob_layout_const_entry, 8, {{0, 4}, {4, 2}, {6, 2}}},
      {"class body", ob_layout_class_body, 24,
       {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 2}, {22, 2}}},
      {"8-byte typedef item", ob_layout_long_word, 8, {{0, 4}, {4, 2}}},
      {"12-byte class item", ob_layout_two_longs_two_words, 12, {{0, 4}, {4, 4}, {8, 2}, {10, 2}}},
      {"complex body C", ob_layout_complex_body_c, 8, {{4, 2}, {6, 2}}},
  };
  for (const Case& c : cases) check(c.name, c.layout, pattern(c.size), c.fields);
}

TEST(Layouts, LookupEntryAndComplexBodiesCarryAValueCell) {
  for (uint16_t kind = 0; kind < 8; ++kind) {
    uint16_t flags = (uint16_t)(kind << 10 | 0x0080);
    std::vector<uint8_t> rec = pattern(16);
    // Without this the pattern's own bytes would act as the flags and the same storage kind would
    // be tested eight times.
    put16(rec, 8, flags);
    Fields f = {{0, 2}, {4, 4}};
    cell_fields(f, 8, flags);
    check("lookup entry", ob_layout_lookup_entry, rec, f);

    std::vector<uint8_t> a = pattern(20);
    put16(a, 8, flags);
    Fields fa = {{0, 2}, {2, 2}, {4, 4}, {16, 2}, {18, 2}};
    cell_fields(fa, 8, flags);
    check("complex body A", ob_layout_complex_body_a, a, fa);

    // Body B is run over the same 20 bytes as body A. It must still end at byte 20, while the
    // words at 6, 16 and 18 stay unconverted.
    Fields fb = {{0, 2}, {2, 2}, {4, 2}};
    cell_fields(fb, 8, flags);
    check("complex body B", ob_layout_complex_body_b, a, fb);
  }
}

TEST(Layouts, ComplexEntryRoundTripsForEveryFlagCombination) {
  // The counter is 32 bits wide because a 16-bit one could never reach 0x10000 and the loop would
  // not end. The step of 7 samples the flag words and still reaches the four body kinds in bits
  // 4-5.
  for (uint32_t flags = 0; flags < 0x10000; flags += 7) {
    // The factor varies the cell's storage kind separately from the body kind, and the mask keeps
    // bits 0-12, which include the kind.
    uint16_t cell_flags = (uint16_t)((flags * 31) & 0x1FFF);
    std::vector<uint8_t> rec = pattern(24);
    put16(rec, 0, (uint16_t)flags);
    put16(rec, 12, cell_flags);  // the cell of bodies A and B (body offset 8)
    Fields f = {{0, 2}};
    // The body starts at offset 4, so these offsets are those of bodies A, B and C plus 4. Flags
    // 0x0015 give body kind 1, which is body B. For kind 3 only the flags word is converted, yet
    // the entry is still 24 bytes long.
    switch ((flags >> 4) & 3) {
      case 0: f.insert(f.end(), {{4, 2}, {6, 2}, {8, 4}, {20, 2}, {22, 2}}); cell_fields(f, 12, cell_flags); break;
      case 1: f.insert(f.end(), {{4, 2}, {6, 2}, {8, 2}}); cell_fields(f, 12, cell_flags); break;
      case 2: f.insert(f.end(), {{8, 2}, {10, 2}}); break;
      default: break;
    }
    check("complex entry", ob_layout_complex_entry, rec, f);
  }
}

TEST(Layouts, TypeRecordWordsDependOnTheTypeKind) {
  for (uint16_t kind = 0; kind < 8; ++kind) {
    std::vector<uint8_t> rec = pattern(8);
    // The type kind is bits 1-3: kind 5 gives 0x008B. The record is 8 bytes for any kind, and
    // words the kind does not use must stay unchanged.
    uint16_t flags = (uint16_t)(kind << 1 | 1 | 0x80);
    put16(rec, 0, flags);
    Fields f = {{0, 2}, {2, 2}};
    if (kind == 0 || kind == 1) f.push_back({4, 2});
    if (kind == 5) f.insert(f.end(), {{4, 2}, {6, 2}});
    check("type record", ob_layout_type_record, rec, f);
  }
}

TEST(Layouts, FunctionDeclarationValueDependsOnTheFunctionKind) {
  for (uint16_t kind = 0; kind < 8; ++kind) {
    std::vector<uint8_t> rec = pattern(24);
    // The function kind is bits 9-11, so kind 5 gives 0x3A03. The value at offset 16 is a long for
    // kinds 2 and 5, a word for kind 3, and otherwise unconverted.
    uint16_t flags = (uint16_t)(kind << 9 | 0x3003);
    put16(rec, 12, flags);
    Fields f = {{0, 4}, {4, 2}, {6, 2}, {8, 4}, {12, 2}, {20, 4}};
    if (kind == 2 || kind == 5) f.push_back({16, 4});
    if (kind == 3) f.push_back({16, 2});
    check("function declaration", ob_layout_func_decl, rec, f);
  }
}

TEST(Layouts, ConstantItemsConvertByTheirKind) {
  // Element layouts of the constant kinds, one element each.
  const Fields element[20] = {
      {},
      {{0, 2}},
      {{0, 4}},
      {{0, 4}},
      {{0, 8}},
      {{0, 16}},
      {{0, 4}},
      {{0, 2}, {2, 2}, {4, 4}, {8, 4}},
      {{0, 2}, {2, 2}, {4, 4}},
      {{0, 2}, {2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 4}, {30, 4}, {34, 4},
       {38, 2}, {40, 2}, {42, 2}, {44, 2}},
      {{0, 4}, {4, 4}},
      {{0, 2}, {2, 2}, {4, 2}},
      {{0, 4}, {4, 2}},
      {{0, 2}, {2, 2}, {4, 4}},
      {{0, 2}, {2, 2}},
      {},  // a value cell, below
      {{0, 4}, {4, 2}},
      {{0, 4}, {4, 4}, {8, 2}, {10, 2}},
      {{0, 4}, {4, 2}},
      {},  // a raw prefix and value cells, below
  };
  // Sizes are indexed by kind and can exceed the converted fields: an element of kind 10 is 12
  // bytes, of which the last 4 are left alone.
  const unsigned sizes[20] = {1, 2, 4, 4, 8, 16, 4, 12, 8, 46, 12, 6, 8, 8, 4, 8, 8, 12, 8, 8};
  const uint16_t count = 3;
  for (uint16_t kind = 0; kind < 20; ++kind) {
    // Kind 19 puts four raw bytes before its cells, so three elements take 4 + 3 * 8 = 28 bytes.
    unsigned prefix = kind == 19 ? 4 : 0;
    EXPECT_EQ(ob_layout_const_element_size(kind), sizes[kind]) << kind;
    uint32_t length = ob_layout_const_item_length(kind, count);
    // This must stop the test on failure, because the buffer gets its size from length and the
    // field offsets below would run past a shorter one.
    ASSERT_EQ(length, prefix + sizes[kind] * count) << kind;
    std::vector<uint8_t> item = pattern(length);
    Fields f;
    for (unsigned e = 0; e < count; ++e) {
      unsigned base = prefix + e * sizes[kind];
      if (kind == 15 || kind == 19) {
        // The three elements get storage kinds 5, 6 and 7: a word, two words and a long. A layout
        // that used the first cell's kind for the whole item would fail.
        uint16_t flags = (uint16_t)(((e + 5) & 7) << 10);
        put16(item, base, flags);
        cell_fields(f, base, flags);
      } else {
        for (const Field& x : element[kind]) f.push_back({base + x.off, x.width});
      }
    }
    std::vector<uint8_t> bytes = item;
    void* end = ob_layout_const_items(bytes.data(), kind, count, SHFLIP_TO_STORED);
    EXPECT_EQ((uint8_t*)end, bytes.data() + length) << kind;
    EXPECT_EQ(bytes, flipped(item, f)) << kind;
    ob_layout_const_items(bytes.data(), kind, count, SHFLIP_TO_MEMORY);
    EXPECT_EQ(bytes, item) << kind;
  }
  // A kind outside 0-19 (a damaged pool) has no layout and changes nothing.
  std::vector<uint8_t> bytes = pattern(16), before = bytes;
  // The null result tells an unknown kind from a converted item, whose result is the address past
  // its end.
  EXPECT_EQ(ob_layout_const_items(bytes.data(), 20, 2, SHFLIP_TO_STORED), nullptr);
  EXPECT_EQ(ob_layout_const_element_size(20), 0);
  EXPECT_EQ(ob_layout_const_item_length(0xFFFF, 2), 0u);
  EXPECT_EQ(bytes, before);
}

TEST(Layouts, RunsOfRecordsGoThroughTheLoop) {
  // Two lookup entries converted with the library's loop step one after the other.
  std::vector<uint8_t> run = pattern(32), native = run;
  // The flags words lie at offset 8 of each 16-byte entry, so at 8 and 24. Their storage kinds, 1
  // and 6, differ, so each entry has to be converted by its own flags.
  put16(run, 8, 0x0480);
  put16(run, 24, 0x1880);
  // Copied again because the first copy was made before the flags words were written.
  native = run;
  SHFLIPDATALOOP(run.data(), ob_layout_lookup_entry, 2, SHFLIP_TO_STORED);
  Fields f = {{0, 2}, {4, 4}, {16, 2}, {20, 4}};
  cell_fields(f, 8, 0x0480);
  cell_fields(f, 24, 0x1880);
  EXPECT_EQ(run, flipped(native, f));
  SHFLIPDATALOOP(run.data(), ob_layout_lookup_entry, 2, SHFLIP_TO_MEMORY);
  EXPECT_EQ(run, native);
}

}  // namespace
