// Helpers of the tests that run built executables as programs of their own,
// as a person runs them from a shell: files, the shell's exit status, the
// pictures of KV_SCREENSHOTS and a comparison of regions of two pictures
// (Python's zlib reads the PNG files).
#pragma once
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvtest.h"

namespace progtest {

inline std::string env(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v ? v : fallback;
}

// The build's programs and the source tree's applications.
inline std::string bin_dir() { return env("KV_BUILD_DIR", ".") + "/bin"; }
inline std::string apps_dir() { return env("KV_SOURCE_DIR", KV_SOURCE_FOLDER) + "/apps"; }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The exit status of a shell command, -1 when it did not end normally.
inline int shell(const std::string& command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have_python() { return shell("python3 -c 'import zlib' 2>/dev/null") == 0; }

// The files of the folder whose names end so, in name order.
inline std::vector<std::string> files_ending(const std::string& folder, const std::string& end) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0)
        found.push_back(folder + "/" + n);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The last of them ("" when none).
inline std::string file_ending(const std::string& folder, const std::string& end) {
  std::vector<std::string> all = files_ending(folder, end);
  return all.empty() ? std::string() : all.back();
}

inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads 8-bit RGB PNG files and answers, for one region of two pictures,
// whether their pixels are the same ("same") or how many differ, and how
// many pixels of the first differ from its region's first pixel ("inked").
inline const char* regions_script() {
  return R"(import sys, zlib, struct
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
}

// Compares the region "X Y W H" of two pictures (see regions_script).
struct Pictures {
  const kvtest::TempDir& dir;
  explicit Pictures(const kvtest::TempDir& d) : dir(d) { write_file(dir.file("regions.py"), regions_script()); }
  std::string compare(const std::string& one, const std::string& two, const std::string& box) const {
    std::string out = dir.file("compare.out");
    shell("python3 '" + dir.file("regions.py") + "' '" + one + "' '" + two + "' " + box + " > '" + out + "' 2>&1");
    return read_file(out);
  }
};

// kvasm builds the executable of a text; true when it did.
inline bool build_exe(const kvtest::TempDir& dir, const std::string& kva, const std::string& name) {
  return shell("'" + bin_dir() + "/kvasm' '" + dir.file(name + ".kvl") + "' '" + kva + "' --exe '" + dir.file(name) +
               "' > '" + dir.file(name + ".build") + "' 2>&1") == 0;
}

// Runs a built executable from the test's folder with the settings given
// before it ("NAME='value' ..."); its output and errors go to NAME.out.  The
// exit status.
inline int run_exe(const kvtest::TempDir& dir, const std::string& name, const std::string& settings,
                   const std::string& arguments = "") {
  return shell("cd '" + dir.path() + "' && " + settings + " ASAN_OPTIONS=detect_leaks=1 timeout 60 '" +
               dir.file(name) + "' " + arguments + " > '" + dir.file(name + ".out") + "' 2>&1 < /dev/null");
}

}  // namespace progtest
