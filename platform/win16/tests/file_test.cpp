// DOS file names, file handles, share modes, temporary files and streams.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "env_setting.h"
#include "kvtest.h"
#include "win16/dosname.h"
#include "win16/file.h"
#include "win16/istream.h"
#include "win16/share.h"

namespace {

// Runs in the folder for the life of the object.
class InFolder {
 public:
  // Objects of this class are declared after the TempDir they enter, so they are destroyed first
  // and the process has left the folder before the TempDir goes.
  explicit InFolder(const std::string& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // The negation uses the result of chdir, which a plain cast to void does not always do to the
  // compiler's satisfaction. A destructor could not report the failure usefully.
  ~InFolder() { (void)!chdir(old_.c_str()); }

 private:
  std::string old_;
};

// The unnamed stream is closed at the end of the statement, so the text is in the file when the
// function returns.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Opens the file in another process (this program run afresh, so that only
// the file locks can refuse it): 0 when it opened, 1 when it was refused.
int other_process_opens(const std::string& path, int mode) {
  // Flushing before the fork leaves no pending output in the buffers that the child would inherit.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Path and mode travel in one variable. The probe splits at the last bar, so a bar within the
    // path does no harm.
    std::string probe = path + "|" + std::to_string(mode);
    setenv("KV_SHARE_PROBE", probe.c_str(), 1);
    // Sends the child's standard output away, so that its test report does not mix with the
    // parent's.
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    // The exec replaces the child's memory, including any share records copied by the fork. The
    // filter leaves only the probe test to run.
    execl("/proc/self/exe", "file_probe", "--gtest_filter=ShareProbe.*", static_cast<char*>(nullptr));
    // Reached only when exec fails. Like the 99 below for a child that did not exit normally, 98
    // is neither 0 nor 1, so a broken probe fails the caller's check instead of passing for an
    // answer.
    _exit(98);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// The other process of other_process_opens; skipped in a normal run.
TEST(ShareProbe, OpenInThisProcess) {
  const char* probe = getenv("KV_SHARE_PROBE");
  if (!probe) GTEST_SKIP() << "only run as the probe of another test";
  std::string p(probe);
  size_t bar = p.rfind('|');
  HFILE h = _lopen(p.substr(0, bar).c_str(), static_cast<int16_t>(std::stoi(p.substr(bar + 1))));
  // Leaves at once with the answer as exit status, before the test framework can end the process
  // with a status of its own. The handle is closed by the exit.
  _exit(h == HFILE_ERROR ? 1 : 0);
}

TEST(DosName, MapsDrivesSeparatorsCaseAndDots) {
  kvtest::TempDir d;
  // The mixed case on disk matters: the names in the table use other cases, and the result must
  // carry the spelling of the existing entries.
  mkdir(d.file("Sub").c_str(), 0755);
  write_file(d.file("Sub/File.Txt"), "x");
  // The drive folder is given with a trailing slash, yet "D:\\" must map to the path without one.
  EnvSetting drive("KV_DRIVE_D", d.path() + "/");
  const std::string real = d.file("Sub/File.Txt");
  struct Case {
    const char* name;
    std::string want;  // empty: refused
  } cases[] = {
      {"D:\\sub\\file.txt", real},
      {"d:/SUB/FILE.TXT", real},
      {"D:\\Sub\\.\\File.Txt", real},
      {"D:\\sub\\..\\..\\..\\sub\\file.txt", real},  // never above the drive's root
      {"D:\\sub\\new.txt", d.file("Sub/new.txt")},
      {"D:\\gone\\x.txt", d.file("gone/x.txt")},
      {"D:\\", d.path()},
      {"D:\\sub\\NUL", "/dev/null"},
      {"nul.txt", "/dev/null"},
      {"E:\\x.txt", ""},  // a drive without a folder
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = w16::host_path(c.name, out);
    EXPECT_EQ(ok, !c.want.empty()) << c.name;
    if (ok) {
      EXPECT_EQ(out, c.want) << c.name;
    }
  }
  std::string out;
  EXPECT_FALSE(w16::host_path(nullptr, out));
  EXPECT_TRUE(w16::host_path((real + "").c_str(), out));  // a host path passes through
  EXPECT_EQ(out, real);
  // "D:\\" is three characters, so this name is exactly kMaxDosName long and is the last one
  // accepted. One more character is refused.
  std::string longest = "D:\\" + std::string(w16::kMaxDosName - 3, 'a');
  EXPECT_TRUE(w16::host_path(longest.c_str(), out));
  EXPECT_FALSE(w16::host_path((longest + "a").c_str(), out));

  // Relative names, and the root of the current drive.
  {
    InFolder in(d.file("Sub"));
    EXPECT_TRUE(w16::host_path("file.txt", out));
    EXPECT_EQ(out, real);
    // With no separator after the colon the name is relative to the current folder, here Sub, and
    // not to the root of D:.
    EXPECT_TRUE(w16::host_path("D:FILE.TXT", out));
    EXPECT_EQ(out, real);
    // A leading separator without a letter means the root of the current drive, which is D:
    // because the current folder lies inside its folder.
    EXPECT_TRUE(w16::host_path("\\sub\\file.txt", out));
    EXPECT_EQ(out, real);
    // From Sub the first step up reaches the root of D:, the other two stay there, and the rest of
    // the name leads back down.
    EXPECT_TRUE(w16::host_path("..\\..\\..\\sub\\file.txt", out));
    EXPECT_EQ(out, real);
  }

  // The reverse: the longest drive folder wins over C: (the host root).
  EXPECT_EQ(w16::dos_name(real), "D:\\Sub\\File.Txt");
  EXPECT_EQ(w16::dos_name("/usr/lib"), "C:\\usr\\lib");
  {
    // With C: moved away from the host root, /usr/lib belongs to no drive folder and comes back
    // unchanged.
    EnvSetting c("KV_DRIVE_C", d.file("Sub"));
    EXPECT_EQ(w16::dos_name("/usr/lib"), "/usr/lib");  // in no drive
    EXPECT_TRUE(w16::host_path("C:\\FILE.TXT", out));
    EXPECT_EQ(out, real);
  }
}

TEST(OpenFile, ParsesCreatesReopensAndDeletes) {
  kvtest::TempDir d;
  EnvSetting drive("KV_DRIVE_D", d.path());
  OFSTRUCT of;
  // OF_PARSE only fills in the record and returns 0. The file need not exist, as the failing
  // OF_EXIST below confirms.
  EXPECT_EQ(OpenFile("d:\\a.txt", &of, OF_PARSE), 0);
  EXPECT_STREQ(of.szPathName, "D:\\a.txt");
  EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));

  EXPECT_EQ(OpenFile("d:\\a.txt", &of, OF_EXIST), HFILE_ERROR);
  // DOS error 2 is file not found. The unmapped drive below gives 3, path not found, even when the
  // name is only parsed.
  EXPECT_EQ(of.nErrCode, 2);
  EXPECT_EQ(OpenFile("e:\\a.txt", &of, OF_PARSE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 3);

  HFILE h = OpenFile("d:\\a.txt", &of, OF_CREATE | OF_WRITE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_lwrite(h, "hello world", 11), 11);
  // Access is checked even for a length of zero, so the null buffer is not a matter here: the
  // refusal comes from the open mode.
  EXPECT_EQ(_lread(h, nullptr, 0), static_cast<UINT>(-1));  // opened for writing only
  EXPECT_EQ(_llseek(h, 0, 1), 11);
  EXPECT_EQ(_lclose(h), 0);
  // A second close of the same handle must fail and not report success again.
  EXPECT_EQ(_lclose(h), HFILE_ERROR);

  EXPECT_GE(OpenFile("D:\\A.TXT", &of, OF_EXIST), 0);
  EXPECT_STREQ(of.szPathName, "D:\\a.txt");  // the file's own spelling
  // OF_REOPEN takes the name from the record and not from the first argument, so it relies on the
  // successful OF_EXIST just before having filled it.
  h = OpenFile(nullptr, &of, OF_REOPEN | OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  char buf[16] = {0};
  EXPECT_EQ(_llseek(h, 6, 0), 6);
  // The file has 11 bytes and the position is 6, so a request for 16 returns the 5 that remain.
  // The zeroed buffer ends the string.
  EXPECT_EQ(_lread(h, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "world");
  // Origin 2 counts from the end: 11 - 5 = 6. The next seek, 100 back from 6, would go before the
  // start and is refused.
  EXPECT_EQ(_llseek(h, -5, 2), 6);
  EXPECT_EQ(_llseek(h, -100, 1), -1);
  EXPECT_EQ(_lwrite(h, "x", 1), static_cast<UINT>(-1));  // opened for reading only
  EXPECT_EQ(_lclose(h), 0);

  // OF_CREATE empties an existing file.
  h = OpenFile("d:\\a.txt", &of, OF_CREATE | OF_READWRITE);
  ASSERT_NE(h, HFILE_ERROR);
  // Seeking to the end returns the size, which shows that the old 11 bytes are gone.
  EXPECT_EQ(_llseek(h, 0, 2), 0);
  _lclose(h);

  EXPECT_EQ(OpenFile("d:\\a.txt", &of, OF_DELETE), 1);
  EXPECT_FALSE(exists(d.file("a.txt")));
  EXPECT_EQ(OpenFile("d:\\a.txt", &of, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);

  // A directory is not a file; a qualified name must fit the record.
  mkdir(d.file("dir").c_str(), 0755);
  EXPECT_EQ(OpenFile("d:\\dir", &of, OF_READ), HFILE_ERROR);
  // DOS error 5 is access denied, so a directory is told apart from a name that does not exist.
  EXPECT_EQ(of.nErrCode, 5);
  std::string deep = "d:\\" + std::string(130, 'x');
  // The name has 133 characters, more than the 128 bytes of szPathName hold, so it fails although
  // nothing has to be opened.
  EXPECT_EQ(OpenFile(deep.c_str(), &of, OF_PARSE), HFILE_ERROR);
  EXPECT_EQ(OpenFile("x", nullptr, OF_PARSE), HFILE_ERROR);
}

TEST(OpenFile, ExistSearchesTheWindowsSearchPath) {
  kvtest::TempDir d;
  // The order counts: win must exist before win/system can be made in it.
  for (const char* sub : {"cwd", "win", "win/system", "path1", "path2"}) mkdir(d.file(sub).c_str(), 0755);
  EnvSetting windir("KV_WINDIR", d.file("win"));
  EnvSetting path("PATH", d.file("path1") + ":" + d.file("path2"));
  write_file(d.file("path2/p.ini"), "p2");
  write_file(d.file("win/system/s.ini"), "s");
  write_file(d.file("win/w.ini"), "w");
  // A second w.ini in the PATH shows that the Windows folder is searched before it. Likewise the
  // c.ini in win shows that the current folder comes before the Windows folder.
  write_file(d.file("path1/w.ini"), "other");
  write_file(d.file("cwd/c.ini"), "c");
  write_file(d.file("win/c.ini"), "other");
  InFolder in(d.file("cwd"));
  struct Case {
    const char* name;
    std::string found;
  } cases[] = {
      {"P.INI", d.file("path2/p.ini")}, {"s.ini", d.file("win/system/s.ini")},
      {"w.ini", d.file("win/w.ini")},   {"c.ini", d.file("cwd/c.ini")},
  };
  for (const Case& c : cases) {
    OFSTRUCT of;
    EXPECT_GE(OpenFile(c.name, &of, OF_EXIST), 0) << c.name;
    EXPECT_EQ(of.szPathName, w16::dos_name(c.found)) << c.name;
    HFILE h = OpenFile(c.name, &of, OF_READ);  // opening searches the same way
    ASSERT_NE(h, HFILE_ERROR) << c.name;
    _lclose(h);
  }
  OFSTRUCT of;
  EXPECT_EQ(OpenFile("none.ini", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);
  // A name with a folder part is not searched for.
  EXPECT_EQ(OpenFile(".\\p.ini", &of, OF_EXIST), HFILE_ERROR);
  // Deleting never searches.
  EXPECT_EQ(OpenFile("w.ini", &of, OF_DELETE), HFILE_ERROR);
  // The failed delete must leave the file that an opening search would have found.
  EXPECT_TRUE(exists(d.file("win/w.ini")));
}

TEST(ShareModes, TableBetweenOpenersOfOneProcess) {
  kvtest::TempDir d;
  std::string f = d.file("s.dat");
  write_file(f, "data");
  const int R = OF_READ, W = OF_WRITE, RW = OF_READWRITE;
  const int C = OF_SHARE_COMPAT, X = OF_SHARE_EXCLUSIVE, DW = OF_SHARE_DENY_WRITE,
            DR = OF_SHARE_DENY_READ, DN = OF_SHARE_DENY_NONE;
  // Both openers must tolerate each other. In {R | DW, W | DN} the first denies the writing the
  // second asks for; in {W | DN, R | DW} the second denies what the first already does. {R | DR, W
  // | DN} passes, as the first denies only reading and the second only writes.
  struct Case {
    int first, second;
    bool allowed;
  } cases[] = {
      {R | C, R | C, true},    {RW | C, RW | C, true},  {R | C, R | DN, false},
      {R | DN, R | C, false},  {R | X, R | DN, false},  {R | DN, R | X, false},
      {R | DW, R | DW, true},  {R | DW, W | DN, false}, {W | DN, R | DW, false},
      {R | DW, R | DN, true},  {R | DN, R | DW, true},  {W | DR, W | DR, true},
      {W | DR, R | DN, false}, {R | DN, W | DR, false}, {RW | DN, RW | DN, true},
      {R | DR, W | DN, true},  {W | DW, R | DN, true},  {RW | DW, R | DW, false},
  };
  for (const Case& c : cases) {
    // The first handle stays open while the second opener tries, so both modes are in force at
    // once.
    HFILE a = _lopen(f.c_str(), static_cast<int16_t>(c.first));
    ASSERT_NE(a, HFILE_ERROR);
    HFILE b = _lopen(f.c_str(), static_cast<int16_t>(c.second));
    EXPECT_EQ(b != HFILE_ERROR, c.allowed) << std::hex << c.first << " then " << c.second;
    if (b != HFILE_ERROR) _lclose(b);
    _lclose(a);
    // Once closed, the file is free again.
    HFILE again = _lopen(f.c_str(), static_cast<int16_t>(RW | X));
    // Reading and writing with exclusive sharing conflicts with any other opener, so a record left
    // behind by either handle would make this open fail.
    EXPECT_NE(again, HFILE_ERROR);
    _lclose(again);
  }

  // A refused OF_CREATE does not empty the file, and tells why.
  HFILE a = _lopen(f.c_str(), static_cast<int16_t>(R | DW));
  OFSTRUCT of;
  EXPECT_EQ(OpenFile(f.c_str(), &of, OF_CREATE | OF_WRITE), HFILE_ERROR);
  // 32 is the DOS sharing violation. The file's contents are checked afterwards because truncating
  // before the share check would lose them even when the open is refused.
  EXPECT_EQ(of.nErrCode, 32);
  EXPECT_EQ(OpenFile(f.c_str(), &of, OF_EXIST), HFILE_ERROR);  // compatibility against a share mode
  EXPECT_EQ(of.nErrCode, 32);
  EXPECT_EQ(read_file(f), "data");
  _lclose(a);
}

TEST(ShareModes, OtherProcessesAreRefusedToo) {
  kvtest::TempDir d;
  std::string f = d.file("s.dat");
  write_file(f, "data");
  auto child_opens = [&](int mode) { return other_process_opens(f, mode); };
  HFILE a = _lopen(f.c_str(), OF_READWRITE | OF_SHARE_DENY_WRITE);
  ASSERT_NE(a, HFILE_ERROR);
  // Deny-write still admits a reader that denies nothing. The next two probes are refused, one for
  // asking to write, the other for using compatibility mode against a share mode.
  EXPECT_EQ(child_opens(OF_READ | OF_SHARE_DENY_NONE), 0);
  EXPECT_EQ(child_opens(OF_WRITE | OF_SHARE_DENY_NONE), 1);
  EXPECT_EQ(child_opens(OF_READ | OF_SHARE_COMPAT), 1);
  _lclose(a);
  EXPECT_EQ(child_opens(OF_WRITE | OF_SHARE_DENY_NONE), 0);

  // The locks belong to the open file: a dup and close of the descriptor (as
  // a flush does) keeps them.
  int fd = open(f.c_str(), O_RDWR);
  w16::ShareTicket t;
  ASSERT_TRUE(w16::share_open(fd, OF_READWRITE, OF_SHARE_EXCLUSIVE, &t));
  // Ordinary POSIX record locks would be dropped here, since closing any descriptor of a file
  // releases the process's locks on it. The probe after this line shows that the share locks
  // remain.
  close(dup(fd));
  EXPECT_EQ(child_opens(OF_READ | OF_SHARE_DENY_NONE), 1);
  int err = 0;
  w16::ShareTicket t2;
  // A second open of the same file in this process must be refused as well, with the reason
  // returned through err.
  int fd2 = open(f.c_str(), O_RDONLY);
  EXPECT_FALSE(w16::share_open(fd2, OF_READ, OF_SHARE_DENY_NONE, &t2, &err));
  EXPECT_EQ(err, w16::kDosSharingViolation);
  close(fd2);
  // The share is given up while its descriptor is still open; only then is the descriptor closed.
  w16::share_close(&t);
  w16::share_close(&t);  // a ticket that holds nothing
  close(fd);
  EXPECT_EQ(child_opens(OF_READ | OF_SHARE_DENY_NONE), 0);
}

TEST(Files, CreateAttributesStandardHandlesAndNul) {
  kvtest::TempDir d;
  std::string f = d.file("c.dat");
  HFILE h = _lcreat(f.c_str(), 0);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_lwrite(h, "abc", 3), 3);
  EXPECT_EQ(_llseek(h, 0, 0), 0);
  char buf[4] = {0};
  EXPECT_EQ(_lread(h, buf, 3), 3);  // _lcreat opens for reading too
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(_lwrite(h, "", 0), 0);
  _lclose(h);
  h = _lcreat(f.c_str(), 0);  // empties it
  _lclose(h);
  EXPECT_EQ(read_file(f), "");

  h = _lcreat(d.file("ro.dat").c_str(), 1);
  ASSERT_NE(h, HFILE_ERROR);
  _lclose(h);
  struct stat st;
  ASSERT_EQ(stat(d.file("ro.dat").c_str(), &st), 0);
  // Attribute 1 is read-only and must appear as no write permission for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);

  h = _lcreat("NUL", 0);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_lwrite(h, "gone", 4), 4);
  _lclose(h);
  EXPECT_EQ(_lwrite(2, "", 0), 0);
  EXPECT_EQ(_lclose(2), HFILE_ERROR);  // standard error stays open
  EXPECT_EQ(_lopen(d.file("missing").c_str(), OF_READ), HFILE_ERROR);
  // This handle was never opened and the next is negative; both must give an error result.
  EXPECT_EQ(_lread(250, buf, 1), static_cast<UINT>(-1));
  EXPECT_EQ(_llseek(-3, 0, 0), -1);
}

TEST(TempFiles, NamesCreationAndKeptOpenFiles) {
  kvtest::TempDir d;
  EnvSetting temp("TEMP", d.path());
  char name[144];
  EXPECT_EQ(GetTempFileName(0, "KVTP", 0x1A2B, name), 0x1A2B);
  // Only the first three letters of the prefix are used, after a tilde, followed by the number as
  // four hexadecimal digits.
  EXPECT_EQ(name, w16::dos_name(d.file("~KVT1A2B.TMP")));
  EXPECT_FALSE(exists(d.file("~KVT1A2B.TMP")));  // a given number creates nothing

  // A number of 0 asks for a free one to be chosen, and this time the empty file is created.
  int16_t n = GetTempFileName(GetTempDrive(0), "KVTP", 0, name);
  ASSERT_NE(n, 0);
  std::string host;
  ASSERT_TRUE(w16::host_path(name, host));
  char want[16];
  // Going through uint16_t first keeps a negative result to four digits: -1 prints as FFFF, not
  // FFFFFFFF.
  snprintf(want, sizeof want, "~KVT%04X.TMP", static_cast<unsigned>(static_cast<uint16_t>(n)));
  EXPECT_EQ(host, d.file(want));
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(GetTempDrive(0), 'C');

  // Unlike GetTempFileName, this returns the new file still open, so there is no moment between
  // creation and opening when another opener could take it.
  HFILE h = w16::temp_file_create(0, "KVTP", name);
  ASSERT_NE(h, HFILE_ERROR);
  ASSERT_TRUE(w16::host_path(name, host));
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(_lopen(name, OF_READ | OF_SHARE_DENY_NONE), HFILE_ERROR);  // held exclusively
  EXPECT_EQ(_lwrite(h, "ab", 2), 2);
  EXPECT_EQ(_llseek(h, 0, 0), 0);
  char buf[3] = {0};
  EXPECT_EQ(_lread(h, buf, 2), 2);
  EXPECT_STREQ(buf, "ab");
  _lclose(h);

  EnvSetting bad("TEMP", "Q:\\nowhere");  // an unmapped temporary folder falls back
  // The second choice is unusable too, so creating a file must report 0. The forced drive below
  // has no folder and gives 0 even though a number is supplied.
  EnvSetting bad2("TMP", "/nonexistent-folder-of-kolvane");
  EXPECT_EQ(GetTempFileName(0, "KVTP", 0, name), 0);
  EXPECT_EQ(GetTempFileName(TF_FORCEDRIVE | 'Q', "KVTP", 1, name), 0);
}

TEST(Streams, MemoryAndFileStreams) {
  w16::MemoryStream* m = w16::MemoryStream::create("abcdef", 6);
  ASSERT_NE(m, nullptr);
  char buf[8] = {0};
  ULONG got = 0;
  // Reading and writing share one position. It is 4 after this read, so the write of three bytes
  // covers offsets 4 to 6 and the stream grows from 6 to 7 bytes.
  EXPECT_EQ(m->Read(buf, 4, &got), S_OK);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(m->Write("XYZ", 3, &got), S_OK);  // overwrites "ef", then extends
  EXPECT_EQ(m->bytes(), "abcdXYZ");
  // At the end of the stream a read succeeds with a count of 0; the end is not an error.
  EXPECT_EQ(m->Read(buf, 4, &got), S_OK);
  EXPECT_EQ(got, 0u);
  // Starts as a non-null pointer, so the check below proves that a failed query clears it.
  void* other = &got;
  EXPECT_EQ(m->QueryInterface(nullptr, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  m->AddRef();
  // Creation gives one reference and AddRef a second, so the releases return 1 and then 0. The
  // stream must not be used after that.
  EXPECT_EQ(m->Release(), 1u);
  EXPECT_EQ(m->Release(), 0u);

  kvtest::TempDir d;
  HFILE h = _lcreat(d.file("s.dat").c_str(), 0);
  IStream* s = w16::file_stream_create(h);
  // 70000 bytes are more than a 16-bit count can express, so the stream must handle lengths beyond
  // 65535 in both directions.
  std::string big(70000, 'q');
  EXPECT_EQ(s->Write(big.data(), static_cast<ULONG>(big.size()), &got), S_OK);
  EXPECT_EQ(got, big.size());
  // The stream works at the handle's own position, so moving the handle rewinds the stream.
  _llseek(h, 0, 0);
  std::string back(80000, 0);
  // Asking for 80000 bytes returns the 70000 there are, and the short count is still S_OK.
  EXPECT_EQ(s->Read(back.data(), static_cast<ULONG>(back.size()), &got), S_OK);
  EXPECT_EQ(got, big.size());
  EXPECT_EQ(s->Release(), 0u);
  _lclose(h);
  // A stream can be made over a handle that is already closed; the failure comes with the first
  // read or write, and a failed write reports 0 bytes.
  s = w16::file_stream_create(h);  // a closed handle
  EXPECT_EQ(s->Read(buf, 1, &got), E_FAIL);
  EXPECT_NE(s->Write("a", 1, &got), S_OK);
  EXPECT_EQ(got, 0u);
  s->Release();
}

}  // namespace
