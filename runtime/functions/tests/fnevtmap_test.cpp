// The message and notification event maps against the event registry.
#include <gtest/gtest.h>

#include <string>

#include "fn/fnevtmap.h"
#include "fn/fnregist.h"

namespace {

// Checks the tables that turn window messages and control notifications into event numbers against
// the event registry, which gives the names. Two tests sweep whole tables, so that an entry is
// either FN_NO_EVENT or a number the registry knows, and the last one looks up chosen codes in the
// way callers index each table. name_of makes the results comparable as text: "-" for no event and
// "?" for a number without a name.
std::string name_of(uint16_t event) {
  if (event == FN_NO_EVENT) return "-";
  const char* n = FN_SYSEVTNAME(event);
  return n ? n : "?";
}

// Every entry of a table names an event of the registry.
void expect_registered(uint16_t event, const char* table, uint32_t row) {
  if (event == FN_NO_EVENT) return;
  // The assertion leaves this function on a number out of range, so the name lookup below runs on
  // registered numbers alone.
  ASSERT_LT(event, FN_SYSEVTCOUNT()) << table << " row " << row;
  // Going from number to name and back must end at the same number; if two events shared a name,
  // at least one of them would fail here.
  EXPECT_EQ(FN_SYSEVTSRCH(FN_SYSEVTNAME(event)), event) << table << " row " << row;
}

TEST(FnEventMaps, MessageMapHolds165RegisteredEvents) {
  uint32_t mapped = 0;
  for (uint32_t m = 0; m < FN_MSGMAP_SIZE; ++m) {
    uint16_t e = fn_msgmap_event(static_cast<uint16_t>(m));
    expect_registered(e, "message map", m);
    if (e != FN_NO_EVENT) {
      ++mapped;
      // Named after the message: "kvm_" and its name in lower case.
      EXPECT_EQ(name_of(e).rfind("kvm_", 0), 0u);
    }
  }
  // The total guards against lost entries, which the checks in the loop would pass over as
  // FN_NO_EVENT.
  EXPECT_EQ(mapped, 165u);
  // Codes without an event, among them 0x0400, which is WM_USER: messages from there up follow the
  // custom event rule checked at the end of the last test.
  for (uint16_t m : {0x0000, 0x0004, 0x0009, 0x0025, 0x0048, 0x0400, 0x03E9, 0x03FF})
    EXPECT_EQ(fn_msgmap_event(m), FN_NO_EVENT) << std::hex << m;
}

TEST(FnEventMaps, EveryNotifyMapNamesRegisteredEvents) {
  // Row counts in the order of the map numbers; a map added to or moved in the numbering needs its
  // count moved here too.
  const uint16_t rows[FN_MAP_COUNT] = {5, 25, 46, 35, 36, 22, 25, 22, 11, 25, 29};
  for (uint16_t map = 0; map < FN_MAP_COUNT; ++map) {
    EXPECT_EQ(fn_notify_map_rows(map), rows[map]) << map;
    for (uint16_t r = 0; r < rows[map]; ++r) expect_registered(fn_notify_map_event(map, r), "notify map", r);
    // One row past the end must answer FN_NO_EVENT, so a caller may pass a code beyond the table.
    EXPECT_EQ(fn_notify_map_event(map, rows[map]), FN_NO_EVENT);
  }
  // A map number past the last has no rows.
  EXPECT_EQ(fn_notify_map_rows(FN_MAP_COUNT), 0);
  // The counter is wider than the codes, because a 16-bit one would wrap from 0xFFFF to 0 and
  // never end the loop.
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    uint16_t code = static_cast<uint16_t>(c);
    // The known test and the event lookup must agree on each 16-bit code, and the known test must
    // return exactly 1 or 0. The assertion stops at the first mismatch instead of printing
    // thousands.
    ASSERT_EQ(fn_gvnotify_known(code), fn_gvnotify_event(code) != FN_NO_EVENT ? 1 : 0) << std::hex << c;
    ASSERT_EQ(fn_ennotify_known(code), fn_ennotify_event(code) != FN_NO_EVENT ? 1 : 0) << std::hex << c;
    expect_registered(fn_gvnotify_event(code), "grid switch", c);
    expect_registered(fn_ennotify_event(code), "edit switch", c);
  }
}

struct Case {
  const char* what;
  uint16_t event;
  const char* expected;
};

TEST(FnEventMaps, RowsAsCallersIndexThem) {
  const uint16_t wm_user = 0x0400;
  // Some tables start at an offset the caller has to apply: combo box codes add 1 and list box
  // codes add 2, so that the negative error codes land on row 0, OLE codes subtract 30, and grid
  // messages subtract 0x0515, which puts 0x0542 on row 45. The grid and edit notifications are
  // looked up by their raw code.
  const Case cases[] = {
      {"list box WM_USER+35", fn_lbmsg_event(35), "kvm_lbfindstringexact"},
      {"list box WM_USER+1", fn_lbmsg_event(1), "kvm_lbaddstring"},
      {"list box WM_USER+0", fn_lbmsg_event(0), "-"},
      {"check box WM_USER+0", fn_btnmsg_event(wm_user - wm_user), "kvm_bmgetcheck"},
      {"button WM_USER+4", fn_btnmsg_event(4), "kvm_bmsetstyle"},
      {"WM_DDE_INITIATE", fn_msgmap_event(0x03E0), "kvm_ddeinitiate"},
      {"WM_DDE_ACK", fn_msgmap_event(0x03E4), "kvm_ddeack"},
      {"WM_DDE_EXECUTE", fn_msgmap_event(0x03E8), "kvm_ddeexecute"},
      {"WM_CREATE", fn_msgmap_event(0x0001), "kvm_create"},
      {"WM_LBUTTONDOWN", fn_msgmap_event(0x0201), "kvm_lbuttondown"},
      {"MM_JOY1MOVE", fn_msgmap_event(0x03A0), "kvm_mmjoy1move"},
      {"CBN_ERRSPACE", fn_cbnnotify_event(static_cast<uint16_t>(-1 + 1)), "kvm_cbnerrspace"},
      {"CBN_SELCHANGE", fn_cbnnotify_event(1 + 1), "kvm_cbnselchange"},
      {"combo code 0", fn_cbnnotify_event(0 + 1), "-"},
      {"LBN_ERRSPACE", fn_lbnnotify_event(0), "kvm_lbnerrspace"},
      {"LBN_SELCHANGE", fn_lbnnotify_event(1 + 2), "kvm_lbnselchange"},
      {"grid 0x0911", fn_gvnotify_event(0x0911), "-"},
      {"grid 0x0912", fn_gvnotify_event(0x0912), "-"},
      {"grid 0x0A03", fn_gvnotify_event(0x0A03), "kvm_gvndragwithin"},
      {"grid 0x0A04", fn_gvnotify_event(0x0A04), "-"},
      {"grid 0x0922", fn_gvnotify_event(0x0922), "kvm_gvnmessagetext"},
      {"grid message 0x0542", fn_gvmsg_event(0x0542 - 0x0515), "kvm_gvclosedropdown"},
      {"grid message 0x0516", fn_gvmsg_event(0x0516 - 0x0515), "kvm_gvescape"},
      {"OLE 32", fn_omnnotify_event(32 - 30), "kvm_omndragenter"},
      {"OLE 40", fn_omnnotify_event(40 - 30), "kvm_omnclose"},
      {"BN_CLICKED", fn_bnnotify_event(0), "kvm_bnclicked"},
      {"button 21", fn_bnnotify_event(21), "kvm_bndragwithin"},
      {"SB_ENDSCROLL", fn_sbnnotify_event(8), "kvm_sbnendscroll"},
      {"scroll 9", fn_sbnnotify_event(9), "-"},
      {"user object 0", fn_uonnotify_event(0), "kvm_uonexternal01"},
      {"user object 24", fn_uonnotify_event(24), "kvm_uonexternal25"},
      {"user object 28", fn_uonnotify_event(28), "kvm_uondragwithin"},
      {"EN_SETFOCUS", fn_ennotify_event(0x0100), "kvm_ensetfocus"},
      {"edit 0x0610", fn_ennotify_event(0x0610), "kvm_endragwithin"},
      {"edit 0x0600", fn_ennotify_event(0x0600), "-"},
      {"edit message EM_GETPASSWORDCHAR", fn_emmsg_event(34), "kvm_emgetpasswordchar"},
      {"edit message 7", fn_emmsg_event(7), "-"},
      {"combo message 24", fn_cbmsg_event(24), "kvm_cbfindstringexact"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_of(c.event), c.expected) << c.what;
  // The user-message rule of the runtime's windows.
  EXPECT_EQ(name_of(wm_user + 0 - FN_CUSTOM_EVENT_BASE), "kvm_custom01");
  // The names count from 01 while the messages count from 0, so offset 74 is custom75.
  EXPECT_EQ(name_of(wm_user + 74 - FN_CUSTOM_EVENT_BASE), "kvm_custom75");
  EXPECT_EQ(name_of(FN_EVENT_OTHER), "kvm_other");
}

}  // namespace
