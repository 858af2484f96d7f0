// International settings, real-number texts, the settings folder and the
// runtime's own and shared settings files, all under a test WIN.INI.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/shini.h"
#include "kvutil/shintl.h"
#include "win16/module_testhooks.h"
#include "win16/profile.h"

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class Intl : public ::testing::Test {
 protected:
  void TearDown() override {
    // Leave the library's settings at their defaults for whoever comes next.
    kvtest::TempDir empty;
    setenv("KV_WINDIR", empty.path().c_str(), 1);
    KVUTIL_INTL();
    if (module_) {
      w16::task_set_module(0);
      w16::module_remove_virtual(module_);
    }
  }
  void win_ini(const std::string& text) { write_file(win_.file("WIN.INI"), text); }
  // The calling task runs a program of this file name from now on.
  void run_as(const std::string& program) {
    if (module_) w16::module_remove_virtual(module_);
    module_ = w16::module_add_virtual(program.c_str());
    ASSERT_NE(module_, 0);
    w16::task_set_module(module_);
  }
  std::string init_path(const char* name, int16_t size = 254) {
    char out[300];
    memset(out, '#', sizeof out);
    char* r = OS_UTILGETINITPATH(out, size, name);
    EXPECT_EQ(r, out);
    EXPECT_EQ(out[size], 0);
    return r ? std::string(out) : "<null>";
  }

  kvtest::TempDir win_;
  EnvSetting windir_{"KV_WINDIR", win_.path()};
  HMODULE module_ = 0;
};

TEST_F(Intl, ReadsTheSixSettingsWithTheirDefaults) {
  KVUTIL_INTL();
  const ShIntlSettings* s = shintl_settings();
  EXPECT_EQ(s->decimal, '.');
  EXPECT_EQ(s->thousand, ',');
  EXPECT_STREQ(s->currency, "$");
  EXPECT_EQ(s->currency_position, 0);
  EXPECT_EQ(s->currency_digits, 2);
  EXPECT_EQ(s->negative_currency, 0);

  win_ini("[Intl]\nsDecimal=,x\nsThousand=\nsCurrency=Kronor1234567\niCurrency=3\n"
          "iCurrDigits=0\niNegCurr=8\n");
  EXPECT_EQ(KVUTIL_INTL(), 8);
  EXPECT_EQ(s->decimal, ',');
  EXPECT_EQ(s->thousand, 0);               // an empty setting
  EXPECT_STREQ(s->currency, "Kronor123");  // read into 10 bytes
  EXPECT_EQ(s->currency_position, 3);
  EXPECT_EQ(s->currency_digits, 0);

  // The library entry refuses an empty heap and re-reads the settings.
  EXPECT_EQ(shintl_lib_entry(shintl_instance(), 0, 0, nullptr), 0);
  win_ini("[intl]\niNegCurr=5\n");
  EXPECT_EQ(shintl_lib_entry(shintl_instance(), 0, 4096, nullptr), 1);
  EXPECT_EQ(s->negative_currency, 5);
  EXPECT_NE(shintl_instance(), 0);
  EXPECT_EQ(WEP(0), 1);
}

TEST_F(Intl, RealNumberTexts) {
  KVUTIL_INTL();
  struct Case {
    const char* text;
    int16_t valid;
  } cases[] = {
      {".5", 1},        {"-.5", 1},        {"1e308", 1},          {"1E-10", 1},  {"  12  ", 1},
      {"\t+3\n", 1},    {"1,234.5", 1},    {"1.", 1},             {"5e+3 ", 1},  {"1.7976931348623157e308", 1},
      {"0.000000001e-300", 1},             {".", 0},              {"e5", 0},     {"1e", 0},
      {"1e1000", 0},    {"1e309", 0},      {"1 2", 0},            {"", 0},       {"+", 0},
      {"-e5", 0},       {"1e+", 0},        {"1e+-5", 0},          {"12a", 0},    {",5", 0},
      {"1.2.3", 0},     {"1e5.0", 0},      {"1.5,0", 0},          {"- 1", 0},    {"1e 5", 0},
      // Overflowing a double is not a real number either.
      {"9e308", 0},     {"1.8e308", 0},    {"-9e308", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SHISVALIDREAL(c.text), c.valid) << '"' << c.text << '"';
  EXPECT_EQ(SHISVALIDREAL(nullptr), 0);
  std::string huge = "1" + std::string(400, '0');  // no exponent, still infinite
  EXPECT_EQ(SHISVALIDREAL(huge.c_str()), 0);
  EXPECT_EQ(SHISVALIDREAL(huge.substr(0, 300).c_str()), 1);

  char out[32];
  EXPECT_EQ(SHNORMALIZEREAL(out, "-1,234,567.25"), 1);
  EXPECT_STREQ(out, "-1234567.25");
  EXPECT_EQ(SHNORMALIZEREAL(nullptr, "1"), 0);

  // The separators come from [intl].
  win_ini("[intl]\nsDecimal=,\nsThousand=.\n");
  KVUTIL_INTL();
  EXPECT_EQ(SHISVALIDREAL("1.234,5"), 1);
  EXPECT_EQ(SHISVALIDREAL("-,5e3"), 1);
  EXPECT_EQ(SHISVALIDREAL("1,234.5"), 0);
  EXPECT_EQ(SHNORMALIZEREAL(out, "1.234,5"), 1);
  EXPECT_STREQ(out, "1234.5");
}

TEST_F(Intl, SettingsFolderOfTheRunningProduct) {
  kvtest::TempDir prog;
  std::string bin = prog.path() + "/bin";
  run_as(bin + "/KV050.EXE");  // prefix KV: the section of string 27, "Kolvane"
  std::string set = win_.file("set");
  win_ini("[Kolvane]\nInitPath040=" + set + "\nInitPath=/elsewhere\n[Ravelin]\nInitPath=C:\\RV\\\n"
          "[APP]\nInitPath=D:\n");
  EXPECT_EQ(init_path("kv"), set + "\\kv");
  win_ini("[kolvane]\nInitPath040=\nInitPath=/other\n");
  EXPECT_EQ(init_path("kv"), "/other\\kv");
  win_ini("");
  EXPECT_EQ(init_path("kv"), bin + "\\kv");  // the program's folder

  win_ini("[Ravelin]\nInitPath=C:\\RV\\\n[APP]\nInitPath=D:\n");
  run_as(bin + "/rv2.exe");
  EXPECT_EQ(init_path("x.ini"), "C:\\RV\\x.ini");
  run_as(bin + "/APP.EXE");  // no product entry: the prefix is the section
  EXPECT_EQ(init_path("x.ini"), "D:x.ini");

  // Too long for the buffer: the name alone (the folder, name and 4 more must
  // fit below the size).
  EXPECT_EQ(init_path("x.ini", 12), "D:x.ini");  // 2 + 5 + 4 < 12
  EXPECT_EQ(init_path("x.ini", 11), "x.ini");
  EXPECT_EQ(init_path("0123456789abc", 10), "0123456789");
  EXPECT_EQ(OS_UTILGETINITPATH(nullptr, 10, "x"), nullptr);
}

TEST_F(Intl, OwnAndSharedSettingsFiles) {
  kvtest::TempDir prog;
  run_as(prog.path() + "/KV050.EXE");
  std::string set = win_.file("set");
  mkdir(set.c_str(), 0755);
  win_ini("[Kolvane]\nInitPath040=" + set + "\n");

  EXPECT_EQ(OS_UTILPUTPROFSTR("Run", "Last", "50%"), 1);
  EXPECT_EQ(OS_UTILPUTPROFSTR("Run", "Count", "12"), 1);
  char buf[16];
  EXPECT_EQ(OS_UTILGETPROFSTR("run", "last", "d", buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "50%");
  EXPECT_EQ(OS_UTILGETPROFINT("RUN", "COUNT", 0), 12u);
  EXPECT_EQ(OS_UTILGETPROFINT("run", "none", 7), 7u);
  // Python's configparser reads the same file.
  std::string cmd = "python3 -c \"import configparser,sys; p=configparser.ConfigParser("
                    "interpolation=None); p.read(sys.argv[1]); print(p['Run']['last'], "
                    "p['Run']['count'])\" '" + set + "/kv.ini'";
  FILE* py = popen(cmd.c_str(), "r");
  ASSERT_NE(py, nullptr);
  char line[64] = {0};
  ASSERT_NE(fgets(line, sizeof line, py), nullptr);
  EXPECT_EQ(pclose(py), 0);
  EXPECT_STREQ(line, "50% 12\n");

  // No shared file: the defaults.
  EXPECT_EQ(OS_NETWORKSHAREDPROFILEACCESSIBLE(), 0);
  EXPECT_EQ(OS_NETWORKGETPROFSTR("s", "k", "a long default", buf, 7), 6);
  EXPECT_STREQ(buf, "a long");
  EXPECT_EQ(OS_NETWORKGETPROFSTR("s", "k", nullptr, buf, 7), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(OS_NETWORKGETPROFINT("s", "k", 4), 4u);
  EXPECT_EQ(OS_NETWORKPUTPROFSTR("s", "k", "v"), 0);
  std::string shared = win_.file("net.ini");
  EXPECT_EQ(OS_UTILPUTPROFSTR("kv", "sharedIni", shared.c_str()), 1);
  EXPECT_EQ(OS_NETWORKSHAREDPROFILEACCESSIBLE(), 0);  // named, but not there
  EXPECT_EQ(OS_NETWORKPUTPROFSTR("s", "k", "v"), 0);
  struct stat st;
  EXPECT_NE(stat(shared.c_str(), &st), 0);  // and not made

  // The shared file exists.
  write_file(shared, "[s]\nk=from network\nn=9\n");
  EXPECT_EQ(OS_NETWORKSHAREDPROFILEACCESSIBLE(), static_cast<int16_t>(shared.size()));
  EXPECT_EQ(OS_NETWORKGETPROFSTR("S", "K", "d", buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "from network");
  EXPECT_EQ(OS_NETWORKGETPROFINT("s", "n", 0), 9u);
  EXPECT_EQ(OS_NETWORKPUTPROFSTR("s", "new", "1"), 1);
  EXPECT_EQ(GetPrivateProfileInt("s", "new", 0, shared.c_str()), 1u);
  // A name without a folder is found as OpenFile finds it (here: in the
  // Windows folder).
  EXPECT_EQ(OS_UTILPUTPROFSTR("kv", "sharedIni", "net.ini"), 1);
  EXPECT_EQ(OS_NETWORKSHAREDPROFILEACCESSIBLE(), 7);
  EXPECT_EQ(OS_NETWORKGETPROFINT("s", "n", 0), 9u);

  // An unreadable settings file (a folder of that name) gives defaults and
  // takes no writes.
  ASSERT_EQ(remove((set + "/kv.ini").c_str()), 0);
  mkdir((set + "/kv.ini").c_str(), 0755);
  EXPECT_EQ(OS_UTILGETPROFSTR("run", "last", "dflt", buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(OS_UTILGETPROFINT("run", "count", 3), 3u);
  EXPECT_EQ(OS_UTILPUTPROFSTR("run", "last", "x"), 0);
  EXPECT_EQ(OS_NETWORKSHAREDPROFILEACCESSIBLE(), 0);
}

}  // namespace
