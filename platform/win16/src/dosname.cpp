// DOS file names on the Linux host (the rule is in win16/dosname.h).
#include "win16/dosname.h"

#include <ctype.h>
#include <dirent.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace w16 {
namespace {

// Translates DOS names to host paths and back, using the drive folders named by the KV_DRIVE_
// variables. host_path picks a base folder and a floor from the form of the name, applies the
// parts of the name as text, then matches them to the disk without regard to case. dos_name goes
// the other way through drive_of. Nothing is cached, so a changed variable or working directory
// counts from the next call.
bool is_sep(char c) { return c == '\\' || c == '/'; }

// Folds ASCII letters only, whatever the locale; other bytes of a name must match exactly.
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool same_fold(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

// Strips trailing slashes, keeping the root.
std::string trim_folder(std::string f) {
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

std::optional<std::string> drive_folder(char letter) {
  letter = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  char var[] = "KV_DRIVE_X";
  var[9] = letter;
  const char* v = getenv(var);
  if (v && *v) {
    // This holds for C as well: a relative value disables the drive and does not fall back to "/".
    if (v[0] != '/') return std::nullopt;  // a drive must name an absolute folder
    return trim_folder(v);
  }
  if (letter == 'C') return std::string("/");
  return std::nullopt;
}

bool within(const std::string& folder, const std::string& path) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix must be a slash, so "/srv/c" holds "/srv/c/a" but not
  // "/srv/cd".
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string host_cwd() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "/";
  return buf;
}

// The drive whose folder holds the path (the longest folder wins).
std::optional<char> drive_of(const std::string& path) {
  std::optional<char> best;
  size_t best_len = 0;
  for (char l = 'A'; l <= 'Z'; ++l) {
    auto f = drive_folder(l);
    // With C on "/" and D on "/srv/d", "/srv/d/x" belongs to D. Of two drives on the same folder
    // the earlier letter wins.
    if (f && within(*f, path) && (!best || f->size() > best_len)) {
      best = l;
      best_len = f->size();
    }
  }
  return best;
}

void split_into(const char* p, std::vector<std::string>& parts) {
  while (*p) {
    while (is_sep(*p)) ++p;
    const char* s = p;
    while (*p && !is_sep(*p)) ++p;
    if (p > s) parts.emplace_back(s, p - s);
  }
}

// The entry of `folder` that equals `name` without regard to case, smallest
// first; empty when none does.
std::string match_entry(const std::string& folder, const std::string& name) {
  DIR* d = opendir(folder.empty() ? "/" : folder.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    // Taking the smallest name makes the result independent of the order readdir gives: "README"
    // wins over "Readme".
    if (same_fold(e->d_name, name.c_str()) && (best.empty() || strcmp(e->d_name, best.c_str()) < 0))
      best = e->d_name;
  }
  closedir(d);
  return best;
}

bool is_nul_device(const std::string& comp) {
  // An extension does not matter: "nul.txt" is the device too.
  std::string base = comp.substr(0, comp.find('.'));
  return same_fold(base.c_str(), "nul");
}

}  // namespace

std::vector<std::string> split_folder_list(const char* list) {
  std::vector<std::string> out;
  for (const char* p = list; p && *p;) {
    const char* colon = strchr(p, ':');
    size_t n = colon ? static_cast<size_t>(colon - p) : strlen(p);
    if (n) out.emplace_back(p, n);
    p += n + (colon ? 1 : 0);
  }
  return out;
}

bool has_folder(const char* name) {
  if (!name) return false;
  if (strchr(name, '\\') || strchr(name, '/')) return true;
  return name[0] && name[1] == ':';
}

// A missing file is no failure here. The call returns false, leaving out alone, for a null, empty
// or overlong name or a drive without a folder.
bool host_path(const char* name, std::string& out) {
  if (!name || !*name) return false;
  if (strlen(name) > kMaxDosName) return false;
  std::string base, floor;
  const char* rest;
  if (name[0] == '/') {
    base = floor = "/";
    rest = name + 1;
  } else if (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    auto f = drive_folder(name[0]);
    if (!f) return false;
    floor = *f;
    if (is_sep(name[2])) {
      base = floor;
      rest = name + 3;
    } else {
      std::string cwd = host_cwd();
      // There is one working directory, not one for each drive: "d:x" starts there if it lies on
      // D, else at D's own folder.
      base = within(floor, cwd) ? cwd : floor;
      rest = name + 2;
    }
  } else if (name[0] == '\\') {
    auto f = drive_folder(drive_of(host_cwd()).value_or('C'));
    base = floor = f.value_or("/");
    rest = name + 1;
  } else {
    base = host_cwd();
    auto d = drive_of(base);
    floor = d ? *drive_folder(*d) : std::string("/");
    rest = name;
  }

  std::vector<std::string> floor_parts, parts;
  split_into(floor.c_str(), floor_parts);
  split_into(base.c_str(), parts);
  std::vector<std::string> given;
  split_into(rest, given);
  for (const std::string& c : given) {
    if (c == ".") continue;
    if (c == "..") {
      // The floor stops "..": with C on "/srv/c", "c:\..\..\x" gives "/srv/c/x".
      if (parts.size() > floor_parts.size()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  // The last part must come from the name itself, so a working directory that happens to be called
  // "nul" does not turn "." into the device.
  if (!parts.empty() && is_nul_device(parts.back()) && !given.empty() &&
      given.back() != "." && given.back() != "..") {
    out = "/dev/null";
    return true;
  }

  std::string cur;
  bool exists = true;  // every folder so far is there
  for (const std::string& c : parts) {
    std::string cand = cur + "/" + c;
    struct stat st;
    // The exact spelling is tried first, and the folder is searched only when that misses.
    if (exists && lstat(cand.c_str(), &st) != 0) {
      std::string m = match_entry(cur, c);
      if (!m.empty()) {
        cand = cur + "/" + m;
      } else {
        // From the first missing part on, the caller's spelling is kept, which is how a new file
        // gets its name.
        exists = false;
      }
    }
    cur = cand;
  }
  out = cur.empty() ? "/" : cur;
  return true;
}

std::string dos_name(const std::string& host) {
  if (host.empty() || host[0] != '/') return host;
  auto d = drive_of(host);
  if (!d) return host;
  std::string folder = *drive_folder(*d);
  // With D on "/srv/d", "/srv/d/docs/a" leaves "/docs/a" here and ends as "D:\docs\a".
  std::string rest = host.substr(folder == "/" ? 1 : folder.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  for (char& c : rest)
    if (c == '/') c = '\\';
  return std::string(1, *d) + ":\\" + rest;
}

std::string windows_dir() {
  const char* v = getenv("KV_WINDIR");
  if (v && *v) {
    std::string p;
    if (host_path(v, p)) return trim_folder(p);
    return v;
  }
  const char* home = getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (passwd* pw = getpwuid(getuid())) h = pw->pw_dir;
  }
  return trim_folder(h) + "/.kolvane/windows";
}

std::string system_dir() { return windows_dir() + "/system"; }

std::string program_dir() {
  char buf[4096];
  // readlink adds no terminator, so one byte is kept back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return host_cwd();
  buf[n] = 0;
  std::string p(buf);
  size_t slash = p.rfind('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace w16
