// Database file headers: the bytes of a new file's header and the checks
// that refuse damaged or foreign headers.
#include <stdio.h>

#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

// Lays the bytes out in rows of 16, each opened by a newline and its four-digit hex offset, so a
// failed comparison of two dumps shows where the headers differ. It stops at the shorter of n and
// the vector's size.
std::string hexdump(const std::vector<uint8_t>& b, size_t n) {
  std::string s;
  char buf[16];
  for (size_t i = 0; i < n && i < b.size(); ++i) {
    if (i % 16 == 0) {
      snprintf(buf, sizeof buf, "\n%04zx:", i);
      s += buf;
    }
    snprintf(buf, sizeof buf, " %02x", b[i]);
    s += buf;
  }
  return s;
}

// Stores v with its lowest byte first whatever the host's byte order: 0xDA7ABA5E at 20 gives 5E BA
// 7A DA. The vector must already reach at + 4.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Starts each test from a closed BASE.DB with 2048-byte pages and stamp 0x12345678. host is the
// path for patching the file from outside, name the DOS form of it that the engine calls take.
class HeaderTest : public StorageTest {
 protected:
  std::string host, name;
  void SetUp() override {
    StorageTest::SetUp();
    host = dir.file("BASE.DB");
    name = sqlt::dos(host);
    create_database(name, 11, 0x12345678);
    close_database();
  }
  // Patches the closed file, tries to open it and returns the open's status, 0 for success. A
  // database that did open is closed again so that the next call can patch and open afresh. The
  // patch stays in the file, so callers restore the bytes themselves; an empty vector just tests
  // the file as it stands.
  uint16_t reopen_after(long offset, std::vector<uint8_t> bytes) {
    sqlt::patch_file(host, offset, bytes.data(), bytes.size());
    Database* db;
    uint16_t r = open_database(name, &db);
    if (r == 0) close_database();
    return r;
  }
};

TEST_F(HeaderTest, NewFileHeaderMatchesTheLayout) {
  std::vector<uint8_t> disk = sqlt::file_bytes(host);
  ASSERT_EQ(disk.size(), 2048u);
  // Bytes not set below must be zero on disk too, so a stray value anywhere in the page fails the
  // comparison.
  std::vector<uint8_t> want(2048, 0);
  want[4] = 1;                        // header page kind
  // Low byte first: 0x07EC is 2028, the 2048-byte page less the 20 bytes in front of the
  // signature.
  want[8] = 0xEC;                     // body length 2028
  want[9] = 0x07;
  put32(want, 20, 0xDA7ABA5E);        // signature
  want[24] = 10;                      // format version
  want[26] = 11;                      // page-size exponent
  want[28] = 1;                       // pages at the checkpoint
  put32(want, 42, 0x12345678);        // database stamp
  EXPECT_EQ(hexdump(disk, 2048), hexdump(want, 2048));
  // Spells the signature out byte by byte, so that its order on disk does not rest on put32 alone.
  EXPECT_EQ(std::vector<uint8_t>(disk.begin() + 20, disk.begin() + 24),
            (std::vector<uint8_t>{0x5E, 0xBA, 0x7A, 0xDA}));
}

TEST_F(HeaderTest, DamagedHeadersAreRefused) {
  struct Case {
    const char* what;
    long offset;
    std::vector<uint8_t> bytes;
    uint16_t want;
  } cases[] = {
      {"own id of a dbspace, version bad too", 0, {0, 0, 0, 0x10}, FILE_ERR_BAD_HEADER},
      {"signature", 20, {0x5E, 0xBA, 0x7A, 0xDB}, FILE_ERR_BAD_HEADER},
      {"page exponent 8", 26, {8, 0}, FILE_ERR_BAD_HEADER},
      {"page exponent 13", 26, {13, 0}, FILE_ERR_BAD_HEADER},
      {"page exponent 0x100B", 26, {11, 0x10}, FILE_ERR_BAD_HEADER},
      {"version 5", 24, {5, 0}, FILE_ERR_VERSION},
      {"version 11", 24, {11, 0}, FILE_ERR_VERSION},
      {"compressed image", 24, {10, 0x80}, FILE_ERR_COMPRESSED},
  };
  std::vector<uint8_t> original = sqlt::file_bytes(host);
  for (const Case& c : cases) {
    // With both the id and the version wrong, the expected status is that of the id, which fixes
    // which check wins. The length is passed because the string holds a zero byte.
    if (c.offset == 0) sqlt::patch_file(host, 24, "\x63\x00", 2);  // version 99 behind a wrong id
    EXPECT_EQ(reopen_after(c.offset, c.bytes), c.want) << c.what;
    // Damage from one case would otherwise remain and could decide the status of the next.
    sqlt::patch_file(host, 0, original.data(), original.size());
  }
  EXPECT_EQ(dbfile_probe_page_size(name.c_str()), 11);
  sqlt::patch_file(host, 24, "\x0A\x80", 2);
  // The probe returns an exponent or a negative status in one signed value, so the cast is needed
  // to compare it with the unsigned constant: -30000 becomes 35536.
  EXPECT_EQ(static_cast<uint16_t>(dbfile_probe_page_size(name.c_str())), FILE_ERR_COMPRESSED);
  // The version 0x800A patched in above is still at offset 24, yet a file cut to 100 bytes must
  // report a bad header and not a compressed one.
  truncate(host.c_str(), 100);
  EXPECT_EQ(reopen_after(0, {}), FILE_ERR_BAD_HEADER);
  EXPECT_EQ(static_cast<uint16_t>(dbfile_probe_page_size(name.c_str())), FILE_ERR_BAD_HEADER);
  EXPECT_EQ(static_cast<uint16_t>(-30000), FILE_ERR_BAD_HEADER);  // one 16-bit value
  EXPECT_EQ(dbfile_probe_page_size(sqlt::dos(dir.file("NONE.DB")).c_str()), -1);
}

TEST_F(HeaderTest, OlderVersionsOpenAndDateReplacesSignatureInMemory) {
  // With versions 5 and 11 refused in the test above, 6 and 10 are the accepted ends. Ending on 10
  // leaves the file at the current version for the header read below.
  for (uint8_t v : {6, 9, 10}) {
    uint8_t bytes[2] = {v, 0};
    EXPECT_EQ(reopen_after(24, {bytes[0], bytes[1]}), 0) << int(v);
  }
  int16_t h = dos_sopen(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0);
  // DOS keeps handles 0 to 4 for the standard devices, so an opened file gets 5 or more.
  ASSERT_GE(h, 5);
  DbFileHeader header;
  ASSERT_EQ(dbfile_header_read(&header, h, 0, PAGE_ID_WRITE_BASE), 0);
  uint16_t date, time_word;
  ASSERT_EQ(dos_getftime(h, &date, &time_word), 0);
  // On disk these four bytes are still the signature; the header in memory holds the file's own
  // date and time instead.
  EXPECT_EQ(header.stamp.date, date);
  EXPECT_EQ(header.stamp.time, time_word);
  dos_close(h);

  // A write file has no signature; its date and time stay as stored.
  std::vector<uint8_t> wf(2048, 0);
  put32(wf, 0, PAGE_ID_WRITE_BASE);
  // The date is the word at 20 and the time the word at 22, low byte first: 34 12 reads as 0x1234.
  wf[20] = 0x34; wf[21] = 0x12; wf[22] = 0x78; wf[23] = 0x56;
  wf[24] = 10;
  wf[26] = 11;
  std::string wrt = dir.file("BASE.WRT");
  FILE* f = fopen(wrt.c_str(), "wb");
  fwrite(wf.data(), 1, wf.size(), f);
  fclose(f);
  h = dos_sopen(sqlt::dos(wrt).c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0);
  ASSERT_EQ(dbfile_header_read(&header, h, 0, PAGE_ID_WRITE_BASE), 0);
  EXPECT_EQ(header.stamp.date, 0x1234);
  EXPECT_EQ(header.stamp.time, 0x5678);
  // The same file is refused once PAGE_ID_WRITE_BASE is no longer passed as an id to accept.
  EXPECT_EQ(dbfile_header_read(&header, h, 0, 0), FILE_ERR_BAD_HEADER);
  dos_close(h);
}

TEST_F(HeaderTest, ForeignDbspaceAndLogStamps) {
  // A dbspace made for another database.
  std::string other = sqlt::dos(dir.file("OTHER.DB"));
  std::string space_name = sqlt::dos(dir.file("OTHER.D03"));
  create_database(other, 11, 0x0BADF00D);
  // Made while OTHER.DB is current, so the dbspace belongs to stamp 0x0BADF00D and must fail under
  // BASE.DB's 0x12345678.
  ASSERT_EQ(dbfile_open_file(space_name.c_str(), 3, DOS_O_RDWR | DOS_O_CREAT, 0)->status, 0);
  close_database();
  Database* db;
  ASSERT_EQ(open_database(name, &db), 0);
  DbFile* space = dbfile_open_dbspace(space_name.c_str(), 3);
  EXPECT_EQ(space->status, FILE_ERR_STAMP);
  // The slot's record still carries the status after a refusal, but no handle stays open and the
  // slot does not count as open.
  EXPECT_EQ(space->handle, -1);
  EXPECT_EQ(dbfile_slot_open(3), 0);

  // A new log takes the next log stamp; a later database generation refuses it.
  db->next_log_stamp = 0x1111;
  DbFileHeader copy;
  copy.version = 0x8009;
  std::string log = sqlt::dos(dir.file("BASE.LOG"));
  DbFile* lf = dbfile_log_slot();
  lf->open_mode = DOS_O_RDWR | DOS_O_CREAT;
  ASSERT_EQ(dbfile_attach_slot_file(lf, log.c_str(), SLOT_LOG, &copy), 1);
  EXPECT_EQ(db->log_stamp, 0x1111u);
  // Only the low part of the caller's version is brought up to 10; the high bit set in 0x8009
  // survives.
  EXPECT_EQ(copy.version, 0x800A);
  dbfile_close_slot(lf, 0);
  std::vector<uint8_t> bytes = sqlt::file_bytes(dir.file("BASE.LOG"));
  ASSERT_GE(bytes.size(), 42u);
  EXPECT_EQ(bytes[38] | bytes[39] << 8, 0x1111);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{0, 0, 0, 0xD0}));  // own page id of a log
  // The log on disk carries 0x1111, which matches neither value now, so the attach must fail.
  // Setting next_log_stamp back to 0x1111 is enough to let the log in, and log_stamp then takes
  // that value.
  db->log_stamp = 0x2222;
  db->next_log_stamp = 0x3333;
  lf->open_mode = DOS_O_RDWR;
  EXPECT_EQ(dbfile_attach_slot_file(lf, log.c_str(), SLOT_LOG, &copy), 0);
  EXPECT_EQ(lf->status, FILE_ERR_LOG_STAMP);
  db->next_log_stamp = 0x1111;
  ASSERT_EQ(dbfile_attach_slot_file(lf, log.c_str(), SLOT_LOG, &copy), 1);
  EXPECT_EQ(db->log_stamp, 0x1111u);
  close_database();
}

}  // namespace
