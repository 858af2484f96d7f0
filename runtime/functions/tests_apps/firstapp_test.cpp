// The first application (apps/first) as a person runs it: kvasm builds its
// executable, which runs as a program of its own with screenshots and
// scripted input (press the button, then close the window by a double click
// on its system-menu box) and ends with exit status 0.  The window's
// pictures are compared region by region (Python's zlib reads the PNG
// files): at show the button and the first text, at close the new text,
// which is what the same window shows when it starts with that text.  With
// the trace switch, the trace beside the executable shows the clicked event
// once.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvtest.h"

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v ? v : fallback;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The exit status of a shell command, -1 when it did not end normally.
int shell(const std::string& command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file in the folder whose name ends so.
std::string file_ending(const std::string& folder, const std::string& end) {
  std::string found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0) found = folder + "/" + n;
    }
    closedir(d);
  }
  return found;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads 8-bit RGB PNG files and answers, for two regions of two pictures,
// whether their pixels are the same ("same"), or how many differ.
const char* kRegions = R"(import sys, zlib, struct
def read_png(path):
    d = open(path, 'rb').read()
    pos, idat, w, h = 8, b'', 0, 0
    while pos < len(d):
        n, = struct.unpack('>I', d[pos:pos + 4]); t = d[pos + 4:pos + 8]; body = d[pos + 8:pos + 8 + n]; pos += 12 + n
        if t == b'IHDR': w, h = struct.unpack('>II', body[:8])
        elif t == b'IDAT': idat += body
    raw = zlib.decompress(idat); stride = w * 3; rows = []; prev = bytearray(stride); i = 0
    for y in range(h):
        f = raw[i]; line = bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0; b = prev[x]; c = prev[x - 3] if x >= 3 else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line)); prev = line
    return rows
def region(rows, x, y, w, h): return [rows[r][3 * x:3 * (x + w)] for r in range(y, y + h)]
a, b = read_png(sys.argv[1]), read_png(sys.argv[2])
x, y, w, h = map(int, sys.argv[3:7])
ra, rb = region(a, x, y, w, h), region(b, x, y, w, h)
inked = sum(1 for row in ra for i in range(0, len(row), 3) if row[i:i + 3] != row[0:3])
diff = sum(1 for p, q in zip(ra, rb) for i in range(0, len(p), 3) if p[i:i + 3] != q[i:i + 3])
print('same' if diff == 0 else 'differ %d' % diff, 'inked %d' % inked)
)";

struct Picture {
  std::string shown, closed;
};

TEST(FirstApplication, RunsFromItsExecutableAsAPersonWouldUseIt) {
  if (shell("python3 -c 'import zlib' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  std::string bin = env("KV_BUILD_DIR", ".") + "/bin", apps = env("KV_SOURCE_DIR", KV_SOURCE_FOLDER) + "/apps/first";
  kvtest::TempDir dir;
  std::string text = read_file(apps + "/first.kva");
  ASSERT_NE(text.find("\"Waiting\""), std::string::npos);
  write_file(dir.file("regions.py"), kRegions);
  // The same window starting with the new text, closed at once.
  std::string pressed = text;
  pressed.replace(pressed.find("\"Waiting\""), 9, "\"Pressed\"");
  write_file(dir.file("pressed.kva"), pressed);
  write_file(dir.file("close.txt"), "wait \"First\"\nclick \"First\" 8 8 frame double\n");
  auto build_and_run = [&](const std::string& kva, const std::string& name, const std::string& input) {
    std::string exe = dir.file(name), shots = dir.file(name + "-shots");
    EXPECT_EQ(shell("mkdir -p '" + shots + "' && '" + bin + "/kvasm' '" + dir.file(name + ".kvl") + "' '" + kva +
                    "' --exe '" + exe + "'"),
              0);
    int status = shell("cd '" + dir.path() + "' && KV_SCREENSHOTS='" + shots + "' KV_SCRIPTED_INPUT='" + input +
                       "' ASAN_OPTIONS=detect_leaks=1 timeout 60 '" + exe + "' /kvdebug > '" + exe +
                       ".out' 2>&1");
    EXPECT_EQ(status, 0) << read_file(exe + ".out");
    return Picture{file_ending(shots, "-shown.png"), file_ending(shots, "-closed.png")};
  };
  Picture a = build_and_run(apps + "/first.kva", "first", apps + "/input.txt");
  Picture b = build_and_run(dir.file("pressed.kva"), "again", dir.file("close.txt"));
  ASSERT_FALSE(a.shown.empty());
  ASSERT_FALSE(a.closed.empty());
  ASSERT_FALSE(b.shown.empty());
  // The trace beside the executable: the clicked event once.
  std::string trace = read_file(dir.file("first.dbg"));
  EXPECT_EQ(count_of(trace, "Executing\tevent script\tCLICKED for class PRESSBUTTON"), 1u) << trace;
  auto compare = [&](const std::string& one, const std::string& two, const char* box) {
    std::string out = dir.file("compare.out");
    shell("python3 '" + dir.file("regions.py") + "' '" + one + "' '" + two + "' " + box + " > '" + out + "' 2>&1");
    return read_file(out);
  };
  // Regions of the 300 x 160 picture: the button, the static text.
  const char* button = "18 38 86 24";
  const char* note = "18 78 150 22";
  std::string r = compare(a.shown, b.shown, button);
  EXPECT_EQ(r.rfind("same", 0), 0u) << "the button at show: " << r;
  EXPECT_EQ(r.find("inked 0"), std::string::npos) << "the button is drawn: " << r;
  r = compare(a.shown, a.closed, note);
  EXPECT_EQ(r.rfind("differ", 0), 0u) << "the text changed on screen: " << r;
  EXPECT_EQ(r.find("inked 0"), std::string::npos) << "the first text is drawn: " << r;
  r = compare(a.closed, b.shown, note);
  EXPECT_EQ(r.rfind("same", 0), 0u) << "at close the new text: " << r;
  // A damaged copy (its container cut short) ends after the start-up error,
  // which reaches standard error, with status 1.
  std::string cut = dir.file("cut");
  ASSERT_EQ(shell("cp '" + dir.file("first") + "' '" + cut + "' && truncate -s -200 '" + cut + "'"), 0);
  EXPECT_EQ(shell("cd '" + dir.path() + "' && ASAN_OPTIONS=detect_leaks=1 timeout 60 '" + cut + "' 2> '" + cut +
                  ".err'"),
            1);
  std::string err = read_file(cut + ".err");
  EXPECT_NE(err.find("(R0050)] Application terminated."), std::string::npos) << err;
}

}  // namespace
