// The event registry: names by index, the sorted search table, and the
// notification filters.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "fn/fnevtmap.h"
#include "fn/fnregist.h"

namespace {

// Checks the event name tables from several sides: fixed entries, both ends of the sorted table,
// and a full walk that compares lookup by index with search by name. The sorted table carries each
// name's index as its value, so the two orders can be checked against each other. The notification
// filters are compared with explicit sets over all 16-bit codes.
TEST(FnEventRegistry, CountAndKnownEntries) {
  EXPECT_EQ(FN_SYSEVTCOUNT(), 553);
  struct Known {
    const char* name;
    int16_t index;
  } const known[] = {
      {"kvm_other", 376},        {"kvm_tbnmoved", 551},  {"kvm_close", 67},
      {"kvm_activate", 0},       {"kvm_gvnmessagetext", 552}, {"kvm_wininichange", 464},
      {"kvm_custom01", 77},      {"kvm_custom75", 151},  {"kvm_vbxevent01", 465},
      {"kvm_uonexternal25", 458}, {"kvm_create", 75},    {"kvm_destroy", 165},
      {"kvm_emcanundo", 226},    {"kvm_gvscrolllinehome", 225},
  };
  for (const Known& k : known) {
    EXPECT_EQ(FN_SYSEVTSRCH(k.name), k.index) << k.name;
    EXPECT_STREQ(FN_SYSEVTNAME(static_cast<uint16_t>(k.index)), k.name);
  }
}

TEST(FnEventRegistry, SortedEnds) {
  EXPECT_STREQ(FN_SYSEVTNAMESORTED(0), "kvm_activate");
  // Position and index are different numbers: the last sorted name has index 464, while index 552
  // belongs to kvm_gvnmessagetext.
  EXPECT_STREQ(FN_SYSEVTNAMESORTED(552), "kvm_wininichange");
  EXPECT_EQ(fn_event_names_sorted[552].value, 464);
}

// Every name is distinct, lower case and begins with kvm_; the sorted table
// ascends strictly, and each record names the entry whose index it carries;
// every name is found by the search, whatever its letter case.
TEST(FnEventRegistry, TablesAgree) {
  std::set<std::string> seen;
  for (uint16_t i = 0; i < FN_EVENT_COUNT; ++i) {
    const char* n = FN_SYSEVTNAME(i);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::strncmp(n, "kvm_", 4), 0) << n;
    for (const char* p = n; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << n;
    EXPECT_TRUE(seen.insert(n).second) << n;
    EXPECT_EQ(FN_SYSEVTSRCH(n), static_cast<int16_t>(i)) << n;
    std::string upper(n);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FN_SYSEVTSRCH(upper.c_str()), static_cast<int16_t>(i)) << upper;
  }
  std::set<int16_t> indexes;
  for (uint16_t p = 0; p < FN_EVENT_COUNT; ++p) {
    const ShNameEntry& e = fn_event_names_sorted[p];
    ASSERT_GE(e.value, 0);
    ASSERT_LT(e.value, FN_EVENT_COUNT);
    EXPECT_STREQ(e.name, FN_SYSEVTNAME(static_cast<uint16_t>(e.value)));
    // Distinct values within 0 to FN_EVENT_COUNT - 1, one per record, mean that the sorted table
    // holds every index exactly once.
    EXPECT_TRUE(indexes.insert(e.value).second);
    if (p > 0) {
      // Strict order by strcmp also rules out duplicates next to each other.
      EXPECT_LT(std::strcmp(fn_event_names_sorted[p - 1].name, e.name), 0) << e.name;
    }
  }
}

TEST(FnEventRegistry, MissesAndRangeEnds) {
  // The near misses are a bare prefix, a name one letter short, one letter long and one with a
  // trailing space, so only a whole name counts.
  for (const char* n : {"", "kvm_", "other", "kvm_othe", "kvm_otherx", "kvm_close ", "zzz"})
    EXPECT_EQ(FN_SYSEVTSRCH(n), -1) << n;
  EXPECT_EQ(FN_SYSEVTSRCH(nullptr), -1);
  // The valid indexes are 0 to 552, so 553 is the first one past the end.
  EXPECT_EQ(FN_SYSEVTNAME(553), nullptr);
  EXPECT_EQ(FN_SYSEVTNAME(0xFFFF), nullptr);
  EXPECT_EQ(FN_SYSEVTNAMESORTED(553), nullptr);
}

TEST(FnNotifyFilters, AcceptedCodes) {
  // The accepted codes have gaps: 0x911 and 0x912 are refused although 0x910 and 0x913 are
  // accepted.
  std::set<uint16_t> grid = {0x100, 0x200, 0x300, 0x301, 0x302, 0x400, 0x401, 0x600, 0x700,
                             0x800, 0x922, 0xA00, 0xA01, 0xA02, 0xA03};
  for (uint16_t c = 0x500; c <= 0x505; ++c) grid.insert(c);
  for (uint16_t c = 0x900; c <= 0x910; ++c) grid.insert(c);
  for (uint16_t c = 0x913; c <= 0x919; ++c) grid.insert(c);
  std::set<uint16_t> edit = {0x100, 0x200, 0x300, 0x400, 0x500, 0x501, 0x601, 0x602};
  for (uint16_t c = 0x60C; c <= 0x610; ++c) edit.insert(c);
  // The counter is wider than a code on purpose; a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    uint16_t code = static_cast<uint16_t>(c);
    ASSERT_EQ(fn_gvnotify_known(code), grid.count(code) ? 1 : 0) << std::hex << c;
    ASSERT_EQ(fn_ennotify_known(code), edit.count(code) ? 1 : 0) << std::hex << c;
  }
}

}  // namespace
