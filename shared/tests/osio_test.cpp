// Buffered files, stream files, text files with their line ends, and path
// objects.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/osio.h"
#include "win16/dosname.h"

namespace {

// Reads the bytes unchanged, which the line-end tests depend on. A file that cannot be opened
// gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any old content. The stream is a temporary, so the file is flushed and closed when the
// statement ends and can be opened right after.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Asks the file system, so it shows what a still open OsFile has really passed on and not what
// sits in its buffer. Gives -1 when there is no such file.
off_t size_on_disk(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 13) % 26);
  return s;
}

// Gives each test its own storage context, which the buffers and path objects are allocated from,
// and a temporary folder. A failed check in SetUp keeps the test body from running without a
// context.
class OsIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = KVSTG_BEGIN(0);
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override { KVSTG_END(ctx_); }
  kvtest::TempDir dir_;
  StgContext* ctx_ = nullptr;
};

TEST_F(OsIo, BufferedWriteFlushesWholeBuffersAndReadsBack) {
  std::string f = dir_.file("out.dat");
  OsFile file;
  ASSERT_EQ(OSFILEOPENNEW(ctx_, 0, &file, f.c_str(), 0), 1);
  // A requested size of 0 selects the default buffer.
  EXPECT_EQ(file.buffer_size, 16284);
  EXPECT_EQ(file.reading, 0);
  std::string data = pattern(40000);
  EXPECT_EQ(OSFILEWRITE(&file, data.data(), 40000), 40000u);
  // Full buffers go out during the write: 40000 is 2 * 16284 + 7432, so 32568 bytes are on disk
  // and 7432 wait in the buffer.
  EXPECT_EQ(size_on_disk(f), 2 * 16284);
  EXPECT_EQ(file.position, 7432);
  EXPECT_EQ(file.free, 16284 - 7432);
  // A file opened for writing answers 0 to a read before the null buffer is touched, and 0 to a
  // size query.
  EXPECT_EQ(OSFILEREAD(&file, nullptr, 1), 0u);  // not open for reading
  EXPECT_EQ(OSFILESIZE(&file), 0u);
  // A null pointer with length 0 means flush. The answer is 1 for success and not a byte count.
  EXPECT_EQ(OSFILEWRITE(&file, nullptr, 0), 1u);  // flush
  EXPECT_EQ(size_on_disk(f), 40000);
  EXPECT_EQ(OSFILEWRITE(&file, nullptr, 0), 1u);  // nothing buffered
  EXPECT_EQ(OSFILECLOSE(&file, 1), 1);
  EXPECT_EQ(file.handle, 0);
  char* buffer_left = file.buffer;  // a packed field: read by value
  EXPECT_EQ(buffer_left, nullptr);
  EXPECT_EQ(read_file(f), data);

  // Reading in odd pieces through a small buffer.
  ASSERT_EQ(OSFILEOPENREAD(ctx_, 0, &file, f.c_str(), 7), 1);
  EXPECT_EQ(OSFILEWRITE(&file, "x", 1), 0u);  // not open for writing
  std::string back;
  char buf[64];
  EXPECT_EQ(OSFILEREAD(&file, buf, 10), 10u);
  back.append(buf, 10);
  // Asked in the middle of reading; the reads that follow must continue at byte 10.
  EXPECT_EQ(OSFILESIZE(&file), 40000u);  // the position stays
  // Piece sizes run 1, 2, ... 61 and start again at 1, which stays within the 64 bytes of buf. A
  // read shorter than asked marks the end of the file.
  for (uint32_t piece = 1;; piece = piece % 61 + 1) {
    uint32_t got = OSFILEREAD(&file, buf, piece);
    back.append(buf, got);
    if (got < piece) break;
  }
  EXPECT_EQ(back, data);
  EXPECT_EQ(OSFILECLOSE(&file, 0), 0);

  write_file(dir_.file("sixty"), pattern(60));
  ASSERT_EQ(OSFILEOPENREAD(ctx_, 0, &file, dir_.file("sixty").c_str(), 0), 1);
  char hundred[100];
  // A request beyond the end gives what is there, and the next one gives 0.
  EXPECT_EQ(OSFILEREAD(&file, hundred, 100), 60u);
  EXPECT_EQ(OSFILEREAD(&file, hundred, 100), 0u);
  OSFILECLOSE(&file, 1);

  // Closing without the flag drops what is buffered.
  ASSERT_EQ(OSFILEOPENNEW(ctx_, 0, &file, f.c_str(), 16), 1);
  // The write counts all 20 bytes as taken, though 16 went to disk and 4 are still in the buffer.
  // Closing with flag 0 loses those 4.
  EXPECT_EQ(OSFILEWRITE(&file, data.data(), 20), 20u);
  EXPECT_EQ(OSFILECLOSE(&file, 0), 0);
  EXPECT_EQ(read_file(f), data.substr(0, 16));
}

TEST_F(OsIo, FailuresOfBufferedFiles) {
  OsFile file;
  EXPECT_EQ(OSFILEOPENREAD(ctx_, 0, &file, dir_.file("missing").c_str(), 0), 0);
  EXPECT_EQ(OSFILEOPENNEW(ctx_, 0, &file, dir_.file("no/such/folder").c_str(), 0), 0);
  EXPECT_EQ(OSFILEOPENNEW(ctx_, 0, &file, nullptr, 0), 0);
  EXPECT_EQ(OSFILEOPENNEW(ctx_, 0, nullptr, "x", 0), 0);
  EXPECT_EQ(OSFILEEXISTS(dir_.file("missing").c_str()), 0);
  write_file(dir_.file("here"), "x");
  EXPECT_EQ(OSFILEEXISTS(dir_.file("here").c_str()), 1);
  EXPECT_EQ(OSFILEEXISTS(nullptr), 0);

  // A device that refuses every write: short writes give 0.
  ASSERT_EQ(OSFILEOPENNEW(ctx_, 0, &file, "/dev/full", 8), 1);
  EXPECT_EQ(OSFILEWRITE(&file, "abc", 3), 3u);
  EXPECT_EQ(OSFILEWRITE(&file, nullptr, 0), 0u);
  EXPECT_EQ(OSFILEWRITE(&file, "0123456789", 10), 0u);
  // Flag 1 asks for the rest to be flushed, which fails here, so the close reports 0.
  EXPECT_EQ(OSFILECLOSE(&file, 1), 0);
  EXPECT_EQ(OSFILEWRITE(&file, "x", 1), 0u);  // closed
}

// A stream that takes at most `room` bytes.
class SmallStream : public IStream {
 public:
  explicit SmallStream(ULONG room) : room_(room) {}
  HRESULT QueryInterface(const void*, void**) override { return E_NOINTERFACE; }
  // The stream lives on the test's stack, so the reference count is a constant and Release deletes
  // nothing.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Reports zero bytes along with the error, so a caller that looks at just one of the two still
  // sees the failure.
  HRESULT Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return E_FAIL;
  }
  // Takes what still fits and reports that count together with the error. With room for 10, a
  // write of 8 succeeds and leaves 2; the next write of 8 stores 2 and returns STG_E_MEDIUMFULL.
  HRESULT Write(const void*, ULONG count, ULONG* written) override {
    ULONG n = count < room_ ? count : room_;
    room_ -= n;
    if (written) *written = n;
    return n == count ? S_OK : STG_E_MEDIUMFULL;
  }

 private:
  ULONG room_;
};

TEST_F(OsIo, StreamFilesBufferTheSameWay) {
  w16::MemoryStream* m = w16::MemoryStream::create();
  char wbuf[1000];
  // The caller supplies buffer and stream here; there is no open call.
  OsStgFile out = {wbuf, m, 0, 0, sizeof wbuf};  // free recomputed from the position
  std::string data = pattern(40000);
  EXPECT_EQ(OSSTGFILEWRITE(&out, data.data(), 40000), 40000u);
  // 40000 is an exact multiple of the 1000-byte buffer, so everything is out without a flush.
  EXPECT_EQ(m->bytes().size(), 40000u);  // 40 whole buffers
  EXPECT_EQ(OSSTGFILEWRITE(&out, "tail", 4), 4u);
  EXPECT_EQ(out.position, 4u);
  EXPECT_EQ(out.free, 996u);
  // The same flush convention as for OSFILEWRITE: without it the four bytes of the tail would stay
  // in wbuf.
  EXPECT_EQ(OSSTGFILEWRITE(&out, nullptr, 0), 1u);
  EXPECT_EQ(m->bytes(), data + "tail");

  w16::MemoryStream* in = w16::MemoryStream::create(m->bytes().data(), 40004);
  char rbuf[333];
  OsStgFile rd = {rbuf, in, 0, 0, sizeof rbuf};
  std::string back;
  char buf[100];
  // Pieces of 97 do not divide the 333-byte buffer, so reads regularly continue across a refill.
  // The last one comes up short and ends the loop.
  for (;;) {
    uint32_t got = OSSTGFILEREAD(&rd, buf, 97);
    back.append(buf, got);
    if (got < 97) break;
  }
  EXPECT_EQ(back, data + "tail");
  m->Release();
  in->Release();

  SmallStream small(10);
  char sbuf[8];
  OsStgFile s = {sbuf, &small, 0, 0, sizeof sbuf};
  // Eight bytes fill the buffer and go out, leaving room for 2 in the stream; the other two wait
  // in the buffer. The next write fills the buffer again, and the stream can take just 2 of those
  // 8.
  EXPECT_EQ(OSSTGFILEWRITE(&s, "0123456789", 10), 10u);  // one buffer went out
  EXPECT_EQ(OSSTGFILEWRITE(&s, "0123456789", 10), 0u);   // the next falls short
  EXPECT_EQ(OSSTGFILEREAD(&s, buf, 5), 0u);              // a failing read
  EXPECT_EQ(OSSTGFILEWRITE(nullptr, "x", 1), 0u);
}

TEST_F(OsIo, LineEndConversions) {
  // Direction 0 turns any line end into CR LF. Direction 1 goes from CR LF to the type's own: 2 is
  // CR, 3 is LF, while 0 and 1 leave the text as it is. A CR LF pair counts as one line end, so
  // "\r\n\n\r" has three.
  struct Case {
    std::string text;
    int16_t direction, type;
    std::string want;  // "-" when the type is not handled
  } cases[] = {
      {"a\nb\nc", 0, 1, "a\r\nb\r\nc"},
      {"\nx", 0, 1, "\r\nx"},
      {"a\rb", 0, 0, "a\r\nb"},
      {"a\r\nb\r\n", 0, 1, "a\r\nb\r\n"},
      {"a\r", 0, 1, "a\r\n"},
      {"\r\n\n\r", 0, 1, "\r\n\r\n\r\n"},
      {"a\r\nb", 0, 2, "-"},
      {"a\r\nb\r\n", 1, 2, "a\rb\r"},
      {"a\r\nb\r\n", 1, 3, "a\nb\n"},
      {"a\r\nb\r\n", 1, 1, "a\r\nb\r\n"},
      {"a\r\nb\r\n", 1, 0, "a\r\nb\r\n"},
      {"a\r\nb", 1, 4, "-"},
      {"a\r\nb", 2, 1, "-"},
  };
  for (const Case& c : cases) {
    uint32_t n = static_cast<uint32_t>(c.text.size());
    // The length is asked first and then used to cut the converted text out of the buffer, so the
    // two functions are checked against each other. For an unhandled type it is simply the input
    // length.
    uint32_t len = OSCONVTEXTLEN(c.text.data(), n, c.direction, c.type);
    char out[64];
    int16_t ok = OSCONVTEXT(c.text.data(), n, out, sizeof out, c.direction, c.type);
    if (c.want == "-") {
      EXPECT_EQ(ok, 0) << c.text;
      EXPECT_EQ(len, n) << c.text;
    } else {
      EXPECT_EQ(ok, 1) << c.text;
      EXPECT_EQ(std::string(out, len), c.want) << c.text;
    }
  }
  char room[3];
  memset(room, '#', sizeof room);
  // The full result would take 4 bytes. The conversion stops at the 2 it may use, still answers 1,
  // and leaves the third byte alone.
  EXPECT_EQ(OSCONVTEXT("\n\n", 2, room, 2, 0, 1), 1);  // at most room bytes
  EXPECT_EQ(std::string(room, 3), "\r\n#");
}

// Reads the whole file with OSTEXTFILEREAD in pieces of the given size.
std::string read_text(StgContext* ctx, HFILE h, uint32_t piece) {
  std::string all;
  // Allocated from the context, because the read gets the address of the pointer and may put
  // another block there.
  char* buf = static_cast<char*>(KVSTG_ALLOC(ctx, piece, 0));
  for (;;) {
    // The count can exceed piece, as each lone CR or LF read becomes two bytes. 0 means the end of
    // the file or a failure.
    uint32_t n = OSTEXTFILEREAD(ctx, 0, h, &buf, piece, 1);
    if (n == 0) break;
    all.append(buf, n);
    // Brings the block back to the piece size before the next read, whatever the last one did to
    // it.
    buf = static_cast<char*>(KVSTG_REALLOC(ctx, buf, piece, 0));
  }
  KVSTG_FREE(ctx, buf);
  return all;
}

TEST_F(OsIo, TextFilesRoundTripEveryLineEndType) {
  const std::string text = "first\r\nsecond line\r\n\r\nx\r\nlast\r\n";
  const int lines = 5;
  struct Case {
    int16_t type;
    std::string on_disk;
  } cases[] = {
      {1, text},
      {0, text},
      {2, "first\rsecond line\r\rx\rlast\r"},
      {3, "first\nsecond line\n\nx\nlast\n"},
  };
  for (const Case& c : cases) {
    std::string f = dir_.file("t" + std::to_string(c.type));
    HFILE h = _lcreat(f.c_str(), 0);
    ASSERT_NE(h, HFILE_ERROR);
    uint32_t n = static_cast<uint32_t>(text.size());
    // The result counts the characters of the text handed in and not the bytes written, which are
    // fewer for types 2 and 3.
    EXPECT_EQ(OSTEXTFILEWRITE(ctx_, h, text.data(), n, c.type), static_cast<int32_t>(n));
    _lclose(h);
    EXPECT_EQ(read_file(f), c.on_disk) << c.type;
    if (c.type >= 2) {
      // Each of the five CR LF pairs has become a single byte.
      EXPECT_EQ(c.on_disk.size(), text.size() - lines);
    }
    // Read back in every piece size: a CR LF pair split between two reads
    // stays one line end, and every type comes back as CR LF text.
    for (uint32_t piece = 1; piece <= c.on_disk.size() + 1; ++piece) {
      h = _lopen(f.c_str(), OF_READ);
      ASSERT_NE(h, HFILE_ERROR);
      EXPECT_EQ(read_text(ctx_, h, piece), text) << "type " << c.type << " piece " << piece;
      _lclose(h);
    }
  }
  HFILE h = _lcreat(dir_.file("other").c_str(), 0);
  // Type 4 does not exist. The position is still 0 further down, so neither this write nor the
  // read of type 2 has touched the file.
  EXPECT_EQ(OSTEXTFILEWRITE(ctx_, h, text.data(), 4, 4), -1);
  char* buf = static_cast<char*>(KVSTG_ALLOC(ctx_, 8, 0));
  EXPECT_EQ(OSTEXTFILEREAD(ctx_, 0, h, &buf, 8, 2), 0u);  // other types read nothing
  EXPECT_EQ(_llseek(h, 0, 1), 0);
  _lclose(h);
  EXPECT_EQ(OSTEXTFILEWRITE(ctx_, h, "ab\r\n", 4, 3), -1);  // a closed handle
  EXPECT_EQ(OSTEXTFILEREAD(ctx_, 0, h, &buf, 8, 1), 0u);
  KVSTG_FREE(ctx_, buf);

  // Lone line feeds in a longer text, and one at the very start.
  write_file(dir_.file("lf"), "\none\ntwo\nthree");
  h = _lopen(dir_.file("lf").c_str(), OF_READ);
  EXPECT_EQ(read_text(ctx_, h, 100), "\r\none\r\ntwo\r\nthree");
  _lclose(h);
}

TEST_F(OsIo, PathObjectsSplitAndChangeExtensions) {
  kvtest::TempDir d;
  // Maps drive D: to the temporary folder. Q: has no mapping here, which gives the case of a path
  // that cannot be parsed.
  EnvSetting drive("KV_DRIVE_D", d.path());
  // The name is cut to 7 characters and the extension to 3, while the full path keeps both whole.
  // The dot in my.dir belongs to a folder and starts no extension.
  struct Case {
    std::string path, full, name, ext;
  } cases[] = {
      {"d:\\sub\\report.txt", "D:\\sub\\report.txt", "report", "txt"},
      {"d:\\sub\\eightchr.text", "D:\\sub\\eightchr.text", "eightch", "tex"},
      {"d:\\my.dir\\noext", "D:\\my.dir\\noext", "noext", ""},
      {"Q:\\x.txt", "Q:\\x.txt", "x", "txt"},  // not parsed: kept as given
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    OsPath* p = OSPATHCREATE(ctx_, 0, c.path.c_str());
    ASSERT_NE(p, nullptr) << c.path;
    EXPECT_STREQ(p->full_path, c.full.c_str());
    EXPECT_STREQ(p->file_name, c.name.c_str());
    EXPECT_STREQ(p->extension, c.ext.c_str());
    // Also expected for the path that was not parsed and for the empty one, so valid does not say
    // that the path was resolved.
    EXPECT_EQ(p->valid, 1);
    EXPECT_EQ(p->one, 1);
    EXPECT_EQ(p->separator, '\\');
    EXPECT_EQ(OSPATHDESTROY(p), 1);
  }
  OsPath* rel = OSPATHCREATE(ctx_, 0, "a.b.c");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative name is completed with the working directory and written in DOS form. It is split
  // at its last dot, so the name keeps the first one.
  EXPECT_EQ(rel->full_path, w16::dos_name(std::string(cwd) + "/a.b.c"));
  EXPECT_STREQ(rel->file_name, "a.b");
  EXPECT_STREQ(rel->extension, "c");
  OSPATHDESTROY(rel);

  OsPath* p = OSPATHCREATE(ctx_, 0, "d:\\sub\\report.txt");
  // Replaces an existing extension instead of adding a second. file_name now includes the
  // extension, unlike straight after OSPATHCREATE.
  EXPECT_EQ(OSPATHADDEXTENSION(p, "csv"), 1);
  EXPECT_STREQ(p->full_path, "D:\\sub\\report.csv");
  EXPECT_STREQ(p->file_name, "report.csv");
  EXPECT_STREQ(p->extension, "csv");
  EXPECT_EQ(OSPATHREMEXTENSION(p), 1);
  EXPECT_STREQ(p->full_path, "D:\\sub\\report");
  EXPECT_STREQ(p->extension, "");
  // The full path takes all four letters; the extension field and file_name get the first three.
  EXPECT_EQ(OSPATHADDEXTENSION(p, "html"), 1);
  EXPECT_STREQ(p->full_path, "D:\\sub\\report.html");
  EXPECT_STREQ(p->file_name, "report.htm");
  EXPECT_STREQ(p->extension, "htm");

  EXPECT_EQ(OSPATHGETATTRS(p), nullptr);
  EXPECT_EQ(OSPATHGETATTRSIZE(p), 0u);
  EXPECT_EQ(OSPATHSETATTRS(p, "12345678", 8), 1);
  EXPECT_EQ(OSPATHSETATTRS(p, "abc", 3), 1);  // replaces the block
  EXPECT_EQ(memcmp(OSPATHGETATTRS(p), "abc", 3), 0);
  // The size is that of the storage block, which may be larger than the 3 bytes asked for, so
  // callers cannot use it as the exact length of their data.
  EXPECT_EQ(OSPATHGETATTRSIZE(p), KVSTG_SIZE(ctx_, OSPATHGETATTRS(p)));
  EXPECT_GE(OSPATHGETATTRSIZE(p), 3u);
  EXPECT_EQ(OSPATHSETATTRS(p, nullptr, 3), 0);
  EXPECT_EQ(OSPATHDESTROY(p), 1);

  // Whole paths are at most 255 characters.
  std::string longest = "d:\\" + std::string(248, 'x') + ".txt";
  ASSERT_EQ(longest.size(), 255u);
  p = OSPATHCREATE(ctx_, 0, longest.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->full_path, longest);  // too long for the parse: as given
  EXPECT_STREQ(p->file_name, "xxxxxxx");
  // One character more would make 256, so the call refuses and leaves the path as it was. An
  // extension of three letters keeps the length at 255 and is accepted.
  EXPECT_EQ(OSPATHADDEXTENSION(p, "text"), 0);
  EXPECT_EQ(p->full_path, longest);
  EXPECT_EQ(OSPATHADDEXTENSION(p, "csv"), 1);
  OSPATHDESTROY(p);
  EXPECT_EQ(OSPATHCREATE(ctx_, 0, (longest + "x").c_str()), nullptr);

  // Each call must accept a null path object and answer with its failure value.
  EXPECT_EQ(OSPATHADDEXTENSION(nullptr, "x"), 0);
  EXPECT_EQ(OSPATHREMEXTENSION(nullptr), 0);
  EXPECT_EQ(OSPATHSETATTRS(nullptr, "x", 1), 0);
  EXPECT_EQ(OSPATHGETATTRS(nullptr), nullptr);
  EXPECT_EQ(OSPATHGETATTRSIZE(nullptr), 0u);
  EXPECT_EQ(OSPATHDESTROY(nullptr), 0);
}

}  // namespace
