/*
 * Exercises the module, task and resource calls against a real shared library, CALLTGT.DLL,
 * against the running test program and against modules registered by path alone. LoadLibrary turns
 * a DOS-style name into a lib*.so file and returns a handle, which the other calls use to reach
 * exports, strings and the file name. Results below 32 are error codes, hence the checks against
 * 32. Loaded modules, the environment and the current folder belong to the whole process, so a
 * load, setting or folder change left behind would alter what later tests see.
 */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <gtest/gtest.h>
#include "kvtest.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/module_testhooks.h"
#include "win16/resource.h"
#include "win16/testhooks.h"

namespace {

// Gives an empty string when the call reports no name, which is how the tests see that a handle is
// dead. The guard on n also keeps a negative result from becoming a huge length.
std::string file_of(HINSTANCE h) {
  char buf[512];
  int16_t n = GetModuleFileName(h, buf, sizeof buf);
  return std::string(buf, n > 0 ? n : 0);
}

// The result has no trailing slash; a path without any slash comes back whole, because rfind then
// gives npos.
std::string folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string self_path() { return std::filesystem::canonical("/proc/self/exe").string(); }

// Sets KV_MODULE_PATH for one test and restores it.
class ModulePathSetting {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. had_
  // keeps an unset variable apart from one set to an empty string, so the destructor can restore
  // either state.
  explicit ModulePathSetting(const std::string& value) {
    const char* old = getenv("KV_MODULE_PATH");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("KV_MODULE_PATH", value.c_str(), 1);
  }
  ~ModulePathSetting() {
    if (had_) setenv("KV_MODULE_PATH", old_.c_str(), 1);
    else unsetenv("KV_MODULE_PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The operands are in reverse order: the first argument is subtracted from the second, so (3, 10)
// gives 10 - 3 = 7. The calling convention must match the export's, or the stack is left
// unbalanced on 32-bit x86.
typedef int32_t __attribute__((stdcall)) (*SubLong)(int32_t b, int32_t a);

}  // namespace

TEST(Modules, LoadLibraryFindsTheSharedLibraryOnTheRuntimeFolder) {
  HINSTANCE h = LoadLibrary("CALLTGT.DLL");
  ASSERT_GE(h, 32);
  // Any spelling of the module's name is the same module.
  EXPECT_EQ(LoadLibrary("calltgt"), h);
  // GetModuleHandle adds no use, so the two LoadLibrary calls above are matched by exactly two
  // FreeLibrary calls below.
  EXPECT_EQ(GetModuleHandle("CallTgt.dll"), h);
  EXPECT_EQ(GetModuleHandle("CALLTGT"), h);
  std::string path = file_of(h);
  // The file name is the module name in lower case with "lib" in front and ".so" in place of
  // ".DLL", found here beside libwin16.so.
  EXPECT_EQ(path, folder(file_of(GetModuleHandle("WIN16"))) + "/libcalltgt.so");
  char found[512];
  EXPECT_EQ(W16FindModuleFile("calltgt.dll", found, sizeof found),
            static_cast<int16_t>(path.size()));
  EXPECT_EQ(found, path);

  // Use counting: the module stays until the last FreeLibrary.
  FreeLibrary(h);
  EXPECT_EQ(GetModuleHandle("CALLTGT"), h);
  FreeLibrary(h);
  EXPECT_EQ(GetModuleHandle("CALLTGT"), 0);
  EXPECT_EQ(file_of(h), "");
  FreeLibrary(h);  // an unknown handle is ignored
}

TEST(Modules, GetProcAddressByNameAndOrdinalFindsOnlyTheModulesOwnExports) {
  HINSTANCE h = LoadLibrary("CALLTGT.DLL");
  ASSERT_GE(h, 32);
  FARPROC sub = GetProcAddress(h, "SUBLONG");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(reinterpret_cast<SubLong>(sub)(3, 10), 7);
  // Far pascal exports are upper-case: a lower-case name finds them too.
  EXPECT_EQ(GetProcAddress(h, "sublong"), sub);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(1)), sub);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(7)), GetProcAddress(h, "calltgt_sum3"));
  // Two failed lookups would also compare equal, so this shows that ordinal 7 really exists.
  EXPECT_NE(GetProcAddress(h, MAKEINTRESOURCE(7)), nullptr);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(3)), nullptr);  // no such ordinal
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(0)), nullptr);
  EXPECT_EQ(GetProcAddress(h, "NOSUCHENTRY"), nullptr);
  // Symbols of the libraries it depends on are not its exports.
  EXPECT_EQ(GetProcAddress(h, "malloc"), nullptr);
  EXPECT_EQ(GetProcAddress(h, "W16RegisterResources"), nullptr);
  EXPECT_EQ(GetProcAddress(0, "SUBLONG"), nullptr);
  FreeLibrary(h);
}

TEST(Modules, ResourcesRegisteredWhileLoadingGoWithTheModule) {
  HINSTANCE h = LoadLibrary("CALLTGT.DLL");
  ASSERT_GE(h, 32);
  char text[32];
  EXPECT_EQ(LoadString(h, 1, text, sizeof text), 11);
  EXPECT_STREQ(text, "call target");
  FreeLibrary(h);
  // The failed load must also empty the buffer, which still holds "call target" from the call
  // before.
  EXPECT_EQ(LoadString(h, 1, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // Loaded again, it registers them again.
  h = LoadLibrary("CALLTGT.DLL");
  EXPECT_EQ(LoadString(h, 1, text, sizeof text), 11);
  FreeLibrary(h);
}

TEST(Modules, LibrariesOfTheProcessAreModulesWithoutLoadLibrary) {
  HMODULE w = GetModuleHandle("WIN16");
  ASSERT_GE(w, 32);
  EXPECT_EQ(file_of(w).substr(file_of(w).rfind('/')), "/libwin16.so");
  EXPECT_EQ(W16ModuleFromAddress(reinterpret_cast<const void*>(&GetCurrentTask)), w);
  EXPECT_EQ(GetProcAddress(w, "GetCurrentTask"), reinterpret_cast<FARPROC>(&GetCurrentTask));
  // Loading and freeing it changes nothing: it was there before.
  EXPECT_EQ(LoadLibrary("WIN16.DLL"), w);
  FreeLibrary(w);
  EXPECT_EQ(GetModuleHandle("WIN16"), w);
  EXPECT_EQ(W16ModuleFromAddress(nullptr), 0);
}

TEST(Modules, MissingAndBrokenLibrariesGiveErrorCodes) {
  kvtest::TempDir dir;
  EXPECT_EQ(LoadLibrary("NOSUCHLIB.DLL"), 2);
  EXPECT_EQ(LoadLibrary(""), 2);
  EXPECT_EQ(LoadLibrary(nullptr), 2);
  { std::ofstream(dir.file("libbroken.so")) << "not a library"; }
  ModulePathSetting setting(dir.path());
  // Code 11 means a file was found but could not be loaded, while 2 above means no file was found.
  // BROKEN.DLL maps to libbroken.so both through the setting and with an explicit folder.
  EXPECT_EQ(LoadLibrary("BROKEN.DLL"), 11);
  EXPECT_EQ(LoadLibrary(dir.file("BROKEN.DLL").c_str()), 11);
}

TEST(Modules, ModulePathTakesTheSettingButNeverTheCurrentFolder) {
  kvtest::TempDir dir;
  // The handle is not kept, so the next line looks the module up again to release this one use.
  std::string calltgt = file_of(LoadLibrary("CALLTGT.DLL"));
  FreeLibrary(GetModuleHandle("CALLTGT"));
  std::filesystem::copy_file(calltgt, dir.file("libelsewhere.so"));
  std::string cwd = std::filesystem::current_path().string();
  // From here the current folder does hold libelsewhere.so, so the two failures below show that it
  // is not searched, even when the setting names it as ".". The folder is put back before the
  // absolute setting is tried, so that success cannot come from it.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(LoadLibrary("ELSEWHERE.DLL"), 2);
  {
    ModulePathSetting relative(".:elsewhere");  // relative folders are skipped
    EXPECT_EQ(LoadLibrary("ELSEWHERE.DLL"), 2);
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  {
    ModulePathSetting setting("/nonexistent:" + dir.path());
    HINSTANCE h = LoadLibrary("ELSEWHERE.DLL");
    ASSERT_GE(h, 32);
    EXPECT_EQ(file_of(h), dir.file("libelsewhere.so"));
    EXPECT_NE(GetProcAddress(h, "SUBLONG"), nullptr);
    FreeLibrary(h);
  }
  // A name with a folder part is looked for in that folder only.
  HINSTANCE h = LoadLibrary(dir.file("ELSEWHERE.DLL").c_str());
  ASSERT_GE(h, 32);
  EXPECT_EQ(file_of(h), dir.file("libelsewhere.so"));
  FreeLibrary(h);
  // The setting has gone out of scope and the module has been freed, so neither can satisfy this
  // load.
  EXPECT_EQ(LoadLibrary((cwd + "/ELSEWHERE.DLL").c_str()), 2);
}

TEST(Tasks, EachThreadIsATaskOfTheProgramsModule) {
  HTASK me = GetCurrentTask();
  ASSERT_NE(me, 0);
  EXPECT_EQ(GetCurrentTask(), me);
  TASKENTRY te;
  // A structure size that is one byte short is refused, so dwSize has to be set before each fresh
  // TASKENTRY is used.
  te.dwSize = sizeof te - 1;
  EXPECT_FALSE(TaskFindHandle(&te, me));
  te.dwSize = sizeof te;
  ASSERT_TRUE(TaskFindHandle(&te, me));
  EXPECT_EQ(te.hTask, me);
  EXPECT_EQ(te.hInst, te.hModule);
  EXPECT_EQ(file_of(te.hModule), self_path());
  std::string stem = std::filesystem::path(self_path()).stem().string();
  for (char& c : stem) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // szModule holds the upper-case file stem cut to eight characters: a stem of module_test would
  // give MODULE_T.
  EXPECT_EQ(std::string(te.szModule), stem.substr(0, 8));
  EXPECT_EQ(GetModuleHandle(te.szModule), te.hModule);
  // Addresses of the program belong to its module.
  EXPECT_EQ(W16ModuleFromAddress(reinterpret_cast<const void*>(&self_path)), te.hModule);

  // Written by the thread and read after join, which makes the access ordered and also ends the
  // task before it is looked up again.
  HTASK other = 0;
  std::thread t([&] {
    other = GetCurrentTask();
    TASKENTRY e;
    e.dwSize = sizeof e;
    EXPECT_TRUE(TaskFindHandle(&e, other));
    EXPECT_EQ(e.hModule, te.hModule);
  });
  t.join();
  EXPECT_NE(other, 0);
  EXPECT_NE(other, me);
  EXPECT_FALSE(TaskFindHandle(&te, other));  // gone with its thread
  EXPECT_FALSE(TaskFindHandle(&te, 0));
}

TEST(Tasks, ATaskCanRunAModuleOfAnotherName) {
  // No file is needed at this path: the module has a name and a handle but no exports, as the
  // GetProcAddress check below shows.
  HMODULE kv = w16::module_add_virtual("/opt/kolvane/KV050.EXE");
  ASSERT_GE(kv, 32);
  w16::task_set_module(kv);
  TASKENTRY te;
  te.dwSize = sizeof te;
  ASSERT_TRUE(TaskFindHandle(&te, GetCurrentTask()));
  EXPECT_STREQ(te.szModule, "KV050");
  EXPECT_EQ(te.hModule, kv);
  EXPECT_EQ(file_of(kv), "/opt/kolvane/KV050.EXE");
  EXPECT_EQ(GetModuleHandle("kv050.exe"), kv);
  EXPECT_EQ(GetProcAddress(kv, "anything"), nullptr);
  // Zero returns the task to the program's own module. This comes before the removal so that the
  // task is not left naming a module that is gone.
  w16::task_set_module(0);
  w16::module_remove_virtual(kv);
  EXPECT_EQ(GetModuleHandle("KV050"), 0);
  ASSERT_TRUE(TaskFindHandle(&te, GetCurrentTask()));
  EXPECT_NE(te.hModule, kv);
}

TEST(Resources, FindLoadAndFreeByTypeAndName) {
  static const char kDialog[] = {1, 2, 3, 4, 5};
  static const char kBitmap[] = {9, 8, 7};
  // Sizes count the bytes of data without a terminator, 10 for "kv Kolvane". Each string has its
  // own entry under its own id, and entries may be keyed by number or by name.
  static const W16Resource kTable[] = {
      {RT_STRING, MAKEINTRESOURCE(27), "kv Kolvane", 10},
      {RT_STRING, MAKEINTRESOURCE(28), "rv Ravelin", 10},
      {RT_DIALOG, "About", kDialog, sizeof kDialog},
      {RT_BITMAP, MAKEINTRESOURCE(5), kBitmap, sizeof kBitmap},
  };
  HMODULE m = w16::module_add_virtual("/opt/kolvane/kvres.dll");
  ASSERT_GE(m, 32);
  w16::module_add_resources(m, kTable, 4);

  char text[16];
  EXPECT_EQ(LoadString(m, 28, text, sizeof text), 10);
  EXPECT_STREQ(text, "rv Ravelin");
  EXPECT_EQ(LoadString(m, 27, text, 5), 4);  // cut to size - 1
  EXPECT_STREQ(text, "kv K");
  EXPECT_EQ(LoadString(m, 29, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(LoadString(0, 27, text, sizeof text), 0);

  HRSRC about = FindResource(m, "ABOUT", RT_DIALOG);  // names ignore case
  ASSERT_NE(about, 0);
  EXPECT_EQ(FindResource(m, "About", RT_MENU), 0);  // the type must match too
  EXPECT_EQ(FindResource(m, MAKEINTRESOURCE(5), RT_DIALOG), 0);
  EXPECT_EQ(FindResource(0, "About", RT_DIALOG), 0);
  HRSRC bmp = FindResource(m, MAKEINTRESOURCE(5), RT_BITMAP);
  ASSERT_NE(bmp, 0);
  EXPECT_EQ(SizeofResource(m, about), sizeof kDialog);
  EXPECT_EQ(SizeofResource(m, bmp), sizeof kBitmap);
  EXPECT_EQ(SizeofResource(0, bmp), 0u);

  // Baseline for the block counts below. Two loads of the dialog share one block, so the first
  // FreeResource leaves live + 1 and the second returns to live; a third reports failure with a
  // nonzero result.
  uint32_t live = w16::global_live_blocks();
  HGLOBAL g1 = LoadResource(m, about);
  ASSERT_NE(g1, 0);
  EXPECT_EQ(LoadResource(m, about), g1);  // one copy for every load
  const char* p = static_cast<const char*>(LockResource(g1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(memcmp(p, kDialog, sizeof kDialog), 0);
  // The caller gets a copy in global memory, not a pointer into the registered table.
  EXPECT_NE(p, kDialog);
  UnlockResource(g1);
  EXPECT_EQ(FreeResource(g1), 0);
  EXPECT_EQ(w16::global_live_blocks(), live + 1);
  EXPECT_EQ(FreeResource(g1), 0);
  EXPECT_EQ(w16::global_live_blocks(), live);
  EXPECT_NE(FreeResource(g1), 0);  // no longer loaded

  // A module's resources go with it, loaded copies included.
  ASSERT_NE(LoadResource(m, bmp), 0);
  // The bitmap loaded just above is deliberately not freed, so the count returns to live only if
  // removing the module releases it.
  w16::module_remove_virtual(m);
  EXPECT_EQ(w16::global_live_blocks(), live);
  EXPECT_EQ(FindResource(m, MAKEINTRESOURCE(5), RT_BITMAP), 0);
  EXPECT_EQ(LoadResource(m, bmp), 0);
}

TEST(Resources, AProgramRegistersItsOwnTable) {
  static const W16Resource kTable[] = {{RT_STRING, MAKEINTRESOURCE(300), "Sunday", 6}};
  // The first argument is an address that picks the owning module. kTable is static and so lies in
  // the program's image, which makes the program the owner; a null address belongs to no module
  // and gives 0 at the end.
  HINSTANCE me = W16RegisterResources(kTable, kTable, 1);
  ASSERT_GE(me, 32);
  TASKENTRY te;
  te.dwSize = sizeof te;
  ASSERT_TRUE(TaskFindHandle(&te, GetCurrentTask()));
  EXPECT_EQ(me, te.hModule);
  char text[16];
  EXPECT_EQ(LoadString(me, 300, text, sizeof text), 6);
  EXPECT_STREQ(text, "Sunday");
  EXPECT_EQ(W16RegisterResources(nullptr, kTable, 1), 0);
}

TEST(Modules, LocalInitSucceeds) { EXPECT_TRUE(LocalInit(0, 0, 1024)); }
