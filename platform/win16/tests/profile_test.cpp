// WIN.INI and private initialisation files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "env_setting.h"
#include "kvtest.h"
#include "win16/dosname.h"
#include "win16/profile.h"

namespace {

// Binary mode keeps CRLF and LF as given, and the temporary stream closes at the end of the
// statement, so the bytes are in the file before the next read.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every test has a Windows folder of its own.
class Profile : public ::testing::Test {
 protected:
  // Every lookup made through here also checks that the returned count equals the string's length.
  // The buffer is filled with '#' first, so a missing terminator would make the two differ.
  std::string get(const char* section, const char* key, const char* def, const char* file,
                  int16_t size = 256) {
    char buf[512];
    memset(buf, '#', sizeof buf);
    int16_t n = GetPrivateProfileString(section, key, def, buf, size, file);
    EXPECT_EQ(static_cast<size_t>(n), strlen(buf));
    return buf;
  }
  // What Python's configparser (interpolation off, names kept as written)
  // reads from the file: "[section]" lines, then "key=value" lines.
  std::string python_reads(const std::string& path) {
    std::string script = dir_.file("read.py");
    write_file(script,
               "import configparser, sys\n"
               "p = configparser.ConfigParser(interpolation=None)\n"
               "p.optionxform = str\n"
               "p.read(sys.argv[1], encoding='latin-1')\n"
               "for s in p.sections():\n"
               "    print('[' + s + ']')\n"
               "    for k, v in p.items(s):\n"
               "        print(k + '=' + v)\n");
    // Error output is joined in, so a Python traceback becomes part of the failure message.
    std::string cmd = "python3 '" + script + "' '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    // ASSERT_NE needs a void function, so this only records the failure and the code below tests p
    // again.
    EXPECT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) {
      EXPECT_EQ(pclose(p), 0) << out;
    }
    return out;
  }

  kvtest::TempDir dir_;
  // Initialised from dir_, and members are built in the order they are declared, so dir_ must stay
  // above.
  EnvSetting windir_{"KV_WINDIR", dir_.path()};
};

TEST_F(Profile, WritesReadBackHereAndInConfigparser) {
  const char* f = "TEST.INI";  // no folder: in the Windows folder
  EXPECT_EQ(WritePrivateProfileString("Alpha", "one", "1", f), 1);
  EXPECT_EQ(WritePrivateProfileString("Alpha", "two", "a=b;c %d %(x)s", f), 1);
  EXPECT_EQ(WritePrivateProfileString("Beta", "k", "v", f), 1);
  // Names match in any case. The key takes the new spelling, so "one" becomes "ONE", while the
  // section line stays "[Alpha]".
  EXPECT_EQ(WritePrivateProfileString("ALPHA", "ONE", "uno", f), 1);  // the existing entry
  EXPECT_EQ(WritePrivateProfileString("alpha", "three", "", f), 1);   // after the last entry
  EXPECT_EQ(WritePrivateProfileString("Gamma", "x", "1", f), 1);
  EXPECT_EQ(WritePrivateProfileString("gamma", nullptr, nullptr, f), 1);  // the section goes
  EXPECT_EQ(WritePrivateProfileString("beta", "K", nullptr, f), 1);       // the key goes
  EXPECT_EQ(WritePrivateProfileString("beta", "gone", nullptr, f), 1);    // nothing to delete

  std::string path = dir_.file("TEST.INI");
  // The new key "three" stands before the blank line that separates the sections. [Beta] remains
  // without keys, and [Gamma] is gone together with its blank line. Only the first '=' divides a
  // line, so "a=b;c" is kept whole in the value.
  EXPECT_EQ(read_file(path), "[Alpha]\r\nONE=uno\r\ntwo=a=b;c %d %(x)s\r\nthree=\r\n\r\n[Beta]\r\n");
  EXPECT_EQ(python_reads(path), "[Alpha]\nONE=uno\ntwo=a=b;c %d %(x)s\nthree=\n[Beta]\n");
  EXPECT_EQ(get("alpha", "one", "d", f), "uno");
  EXPECT_EQ(get("ALPHA", "TWO", "d", f), "a=b;c %d %(x)s");
  EXPECT_EQ(get("Alpha", "three", "d", f), "");
  // A deleted key and a key of a deleted section both read as the default.
  EXPECT_EQ(get("Beta", "k", "d", f), "d");
  EXPECT_EQ(get("Gamma", "x", "d", f), "d");
  // The same file by its full name, and a file in another folder.
  EXPECT_EQ(get("alpha", "one", "d", path.c_str()), "uno");
  std::string other = dir_.file("sub/other.ini");
  EXPECT_EQ(WritePrivateProfileString("s", "k", "v", other.c_str()), 0);  // no such folder
  mkdir(dir_.file("sub").c_str(), 0755);
  EXPECT_EQ(WritePrivateProfileString("s", "k", "v", other.c_str()), 1);
  EXPECT_EQ(python_reads(other), "[s]\nk=v\n");
}

TEST_F(Profile, ReadsHandMadeFilesAndLists) {
  std::string path = dir_.file("hand.ini");
  write_file(path,
             "stray=before any section\n"
             "; comment\n"
             "[First]\n"
             "  Key One  =  spaced value  \n"
             "quoted=\"  kept  \"\n"
             "single='x'\n"
             "novalue\n"
             "[ Second ]\r\n"
             "a=1\r\n"
             "[first]\n"
             "late=2\n"
             "key one=shadowed\n");
  const char* f = path.c_str();
  // Blanks around the key and the value are dropped, but those inside quotes stay; one enclosing
  // pair of quotes, double or single, is removed.
  EXPECT_EQ(get("first", "KEY ONE", "d", f), "spaced value");
  EXPECT_EQ(get("First", "quoted", "d", f), "  kept  ");
  EXPECT_EQ(get("First", "single", "d", f), "x");
  // A line without '=' is no entry, so the default is returned.
  EXPECT_EQ(get("First", "novalue", "d", f), "d");
  EXPECT_EQ(get("First", "late", "d", f), "2");  // a later section of the same name
  EXPECT_EQ(get("second", "a", "d", f), "1");
  // A line before the first section belongs to none of them, and a null default reads as an empty
  // string.
  EXPECT_EQ(get("First", "stray", nullptr, f), "");
  EXPECT_EQ(get("First", "Key One", "d", f, 6), "space");  // cut to size - 1
  // The default is cut like a value: size 4 leaves three characters and the terminator.
  EXPECT_EQ(get("none", "x", "default", f, 4), "def");

  char buf[64];
  int16_t n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, f);
  // The count includes the terminator of each name but not the final one: 6 + 7 + 6 = 19, so n + 1
  // takes in the closing zero. Both spellings of the repeated section are listed.
  EXPECT_EQ(std::string(buf, n + 1), std::string("First\0Second\0first\0", 20));
  n = GetPrivateProfileString("FIRST", nullptr, "", buf, sizeof buf, f);
  // Keys of both sections named "first" come in file order, with the repeated key listed twice and
  // "novalue" left out: 8 + 7 + 7 + 5 + 8 = 35, plus the closing zero.
  EXPECT_EQ(std::string(buf, n + 1),
            std::string("Key One\0quoted\0single\0late\0key one\0", 36));
  n = GetPrivateProfileString(nullptr, nullptr, "", buf, 10, f);  // a list cut by the size
  // A cut list still ends in two zeros, so the count is the size less 2.
  EXPECT_EQ(n, 8);
  EXPECT_EQ(std::string(buf, 10), std::string("First\0Se\0\0", 10));
  n = GetPrivateProfileString("nosuch", nullptr, "", buf, sizeof buf, f);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(buf[0], 0);
  // With no buffer to fill the count is 0.
  EXPECT_EQ(GetPrivateProfileString("First", "x", "d", nullptr, 10, f), 0);
  char same[16] = "own default";  // the buffer is its own default
  EXPECT_EQ(GetPrivateProfileString("First", "missing", same, same, sizeof same, f), 11);
  EXPECT_STREQ(same, "own default");
}

TEST_F(Profile, IntegersAndWinIni) {
  write_file(dir_.file("win.ini"),
             "[intl]\nsDecimal=,\niCurrDigits=3\nneg=-3\nword=abc\nlead= 7x\nplus=+12\n");
  struct Case {
    const char* key;
    UINT want;
  } cases[] = {
      {"iCurrDigits", 3}, {"neg", 65533}, {"word", 0}, {"lead", 7}, {"plus", 12}, {"missing", 42},
  };
  // The result is 16 bits unsigned, so -3 becomes 65536 - 3 = 65533. Digits are read up to the
  // first other character: " 7x" gives 7 and "abc" gives 0. The default 42 is only for a key that
  // is missing.
  for (const Case& c : cases) EXPECT_EQ(GetProfileInt("Intl", c.key, 42), c.want) << c.key;
  EXPECT_EQ(GetProfileInt(nullptr, "x", 5), 5u);
  char buf[10];
  EXPECT_EQ(GetProfileString("intl", "sdecimal", ".", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, ",");
  // Writing WIN.INI keeps the file found without regard to case.
  EXPECT_EQ(WriteProfileString("windows", "device", "LaserJet,PCL,LPT1:"), 1);
  // Ten bytes hold nine characters and the terminator, which cuts the value after its first comma.
  EXPECT_EQ(GetProfileString("Windows", "Device", "", buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "LaserJet,");
  EXPECT_NE(read_file(dir_.file("win.ini")).find("\n[windows]\ndevice=LaserJet,PCL,LPT1:\n"),
            std::string::npos);  // LF file stays LF

  // The Windows folder follows the setting at once.
  kvtest::TempDir other;
  setenv("KV_WINDIR", other.path().c_str(), 1);
  // The new folder has no WIN.INI yet, so the default 2 comes back and not the 3 of the first
  // folder.
  EXPECT_EQ(GetProfileInt("intl", "iCurrDigits", 2), 2u);
  EXPECT_EQ(WriteProfileString("intl", "iCurrDigits", "4"), 1);
  // A file made from nothing gets CRLF line ends, unlike the LF file above, which kept its own.
  EXPECT_EQ(read_file(other.file("WIN.INI")), "[intl]\r\niCurrDigits=4\r\n");
  // A missing Windows folder is made when a profile is written.
  setenv("KV_WINDIR", (other.path() + "/new/windows").c_str(), 1);
  EXPECT_EQ(WriteProfileString("a", "b", "c"), 1);
  EXPECT_EQ(read_file(other.file("new/windows/WIN.INI")), "[a]\r\nb=c\r\n");
}

TEST_F(Profile, RefusesWhatWouldBreakTheFile) {
  const char* f = "guard.ini";
  ASSERT_EQ(WritePrivateProfileString("s", "k", "v", f), 1);
  std::string before = read_file(dir_.file(f));
  struct Case {
    // Each row would read back as something else: a line break starts a new line, '=' ends a key
    // early, ']' ends a section name, and a leading '[' or ';' turns the entry into a section or a
    // comment. An empty key and a null section with a key are refused too.
    const char *section, *key, *text;
  } cases[] = {
      {"s", "k", "v\r\n[evil]\r\nx=1"}, {"s", "k\n", "v"}, {"s]", "k", "v"}, {"s\n", "k", "v"},
      {"s", "a=b", "v"},                {"s", "", "v"},    {"s", "[k", "v"}, {"s", ";k", "v"},
      {nullptr, "k", "v"},
  };
  for (const Case& c : cases) {
    // The section is not printed because it is null in the last row.
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.text, f), 0) << c.key << c.text;
  }
  // Compared byte by byte, so a refused write must not even reformat the file.
  EXPECT_EQ(read_file(dir_.file(f)), before);
  EXPECT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, f), 1);  // a flush
  EXPECT_EQ(WritePrivateProfileString("s", "k", "v", nullptr), 0);
  EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "Q:\\x.ini"), 0);  // a drive with no folder

  // An unreadable file (a folder of that name) reads as empty and is not
  // written.
  mkdir(dir_.file("bad.ini").c_str(), 0755);
  EXPECT_EQ(get("s", "k", "dflt", "bad.ini"), "dflt");
  EXPECT_EQ(GetPrivateProfileInt("s", "k", 9, "bad.ini"), 9u);
  EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "bad.ini"), 0);
  EXPECT_EQ(get("s", "k", "dflt", "missing.ini"), "dflt");
}

}  // namespace
