// WIN.INI and private initialisation files (the format and the calls are in
// win16/profile.h).
#include "win16/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win16/dosname.h"
#include "guarded.h"

namespace {

// Reads and changes settings kept as sections and keys in text files, without a cache: a lookup or
// edit loads the file into classified lines, and an edit then writes the whole file back. The
// exported calls turn the file name into a host path, and the WIN.INI calls are the private ones
// with a fixed name. Lookups of one key go through find_value, while profile_write edits the line
// vector, so comments and unrecognised lines outside a deleted section survive. Section and key
// names are compared trimmed and without regard to ASCII case.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Even an empty result points into the text of s, which classify relies on when it turns views
// into offsets.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only A to Z are folded, by adding 32: 'P' (80) becomes 'p' (112). Bytes above 127 have to be
// equal.
bool same_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// One line of a file, classified.  Names are kept as offsets into the text,
// so that lines may move.
struct Line {
  std::string text;  // without its line end
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  size_t name_at = 0, name_len = 0;    // section name or key, trimmed
  size_t value_at = 0, value_len = 0;  // entry value, trimmed
  std::string_view name() const { return std::string_view(text).substr(name_at, name_len); }
  std::string_view value() const { return std::string_view(text).substr(value_at, value_len); }
};

struct IniFile {
  std::vector<Line> lines;
  bool crlf = true;  // line-end style for writing
};

// Offsets count from the start of the untrimmed text: "Port = COM1" gives a name at 0 and a value
// at 7, both 4 long. Must run again whenever the text changes, as make_line does by building a new
// line.
void classify(Line& l) {
  std::string_view all(l.text);
  std::string_view t = trim(all);
  auto offset = [&](std::string_view part) { return static_cast<size_t>(part.data() - all.data()); };
  l.kind = Line::kOther;
  if (t.empty() || t[0] == ';') return;
  std::string_view name;
  if (t[0] == '[') {
    size_t close = t.find(']');
    l.kind = Line::kSection;
    // Without a closing bracket the name runs to the end of the line; text after the bracket is
    // ignored.
    name = trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    size_t eq = t.find('=');
    // A line without '=' stays kOther: lookups pass over it, yet it is written back as it was.
    if (eq == std::string_view::npos) return;
    l.kind = Line::kEntry;
    name = trim(t.substr(0, eq));
    std::string_view value = trim(t.substr(eq + 1));
    l.value_at = offset(value);
    l.value_len = value.size();
  }
  l.name_at = offset(name);
  l.name_len = name.size();
}

Line make_line(std::string text) {
  Line l{std::move(text)};
  classify(l);
  return l;
}

// The host path of a profile file.
bool ini_path(LPCSTR file, std::string& host) {
  if (!file || !*file) return false;
  if (w16::has_folder(file)) return w16::host_path(file, host);
  return w16::host_path((w16::windows_dir() + "/" + file).c_str(), host);
}

// Reads the file: nullopt when it exists but cannot be read; empty when it is
// missing.
std::optional<IniFile> ini_read(const std::string& host) {
  IniFile f;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file counts as empty, so that a first write can create it.
    if (errno == ENOENT || errno == ENOTDIR) return f;
    return std::nullopt;
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t first_lf = data.find('\n');
  // The first line end decides the style for the whole file, so mixed line ends become uniform on
  // the next write. A file with no line feed gets CR LF.
  f.crlf = first_lf == std::string::npos || (first_lf > 0 && data[first_lf - 1] == '\r');
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    size_t stop = end;
    // The test against pos keeps an empty line from looking at the byte before it.
    if (stop > pos && data[stop - 1] == '\r') --stop;
    f.lines.push_back(make_line(data.substr(pos, stop - pos)));
    pos = end + 1;
  }
  return f;
}

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data; the loop goes on from there, and no progress counts
    // as failure.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates each parent in turn: "/a/b" makes "/a" and then "/a/b". Results are ignored, since a
// folder that exists fails too; a real failure shows up when the temporary file cannot be created.
void make_folder(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0700);
  }
}

// Writes the lines back through a temporary file renamed over the file.
bool ini_write(const std::string& host, const IniFile& f) {
  std::string target = host;
  char real[PATH_MAX];
  // Follows symbolic links, so that the rename replaces the file linked to and not the link. For a
  // file that does not exist yet this fails and host is used as it is.
  if (realpath(host.c_str(), real)) target = real;
  size_t slash = target.rfind('/');
  std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  struct stat st;
  bool existed = stat(target.c_str(), &st) == 0;
  // Only the Windows folder is created on demand; a private file in any other missing folder fails
  // to write.
  if (!existed && folder == w16::windows_dir()) make_folder(folder);
  // The temporary file sits beside the target because rename cannot cross file systems.
  std::string tmpl = target + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  std::string text;
  const char* eol = f.crlf ? "\r\n" : "\n";
  for (const Line& l : f.lines) text += l.text + eol;
  // mkstemp creates the file with mode 0600, so the old file's permissions are put back, or 0644
  // for a new one.
  bool ok = write_all(fd, text) && fchmod(fd, existed ? (st.st_mode & 07777) : 0644) == 0;
  // close comes first in the expression so that it runs even after a failed write; its own error
  // also stops the rename.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmpl.c_str(), target.c_str()) == 0) return true;
  unlink(tmpl.c_str());
  return false;
}

// Copies a value into the caller's buffer, cut to size - 1; its length.
int16_t copy_out(std::string_view v, LPSTR buffer, int16_t size) {
  if (!buffer || size <= 0) return 0;
  // With size 4, "COM1:" is stored as "COM" and a NUL, and 3 is returned.
  size_t n = v.size() < static_cast<size_t>(size - 1) ? v.size() : static_cast<size_t>(size - 1);
  if (n) memmove(buffer, v.data(), n);  // the default may be the buffer itself
  buffer[n] = 0;
  return static_cast<int16_t>(n);
}

// Copies a list of names (each NUL-terminated, one more NUL at the end).
int16_t copy_list(const std::vector<std::string_view>& names, LPSTR buffer, int16_t size) {
  if (!buffer || size <= 0) return 0;
  std::string list;
  for (std::string_view n : names) {
    list.append(n);
    list.push_back('\0');
  }
  // Names "Port" and "Baud" make a list of 10 bytes, so they need a size of 11 and return 10. With
  // size 8 the code below copies 6 bytes, "Port", its NUL and "B", ends them with two NULs and
  // returns 6.
  if (list.size() + 1 <= static_cast<size_t>(size)) {
    memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = 0;
    // An empty list also ends in two NULs if there is room, for callers that scan for the pair.
    if (list.empty() && size > 1) buffer[1] = 0;
    return static_cast<int16_t>(list.size());
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  memcpy(buffer, list.data(), static_cast<size_t>(size - 2));
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return static_cast<int16_t>(size - 2);
}

// Strips one matching pair of quotes. The length test keeps a lone quote from serving as both
// ends.
std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// The value of section/key, if present.
std::optional<std::string_view> find_value(const IniFile& f, std::string_view section,
                                           std::string_view key) {
  // A section name may occur more than once; its later copies are searched too, and the first
  // matching key wins. The returned view points into f, which has to outlive it.
  bool in = false;
  for (const Line& l : f.lines) {
    if (l.kind == Line::kSection) in = same_fold(l.name(), section);
    else if (in && l.kind == Line::kEntry && same_fold(l.name(), key)) return l.value();
  }
  return std::nullopt;
}

int16_t profile_get_string(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, int16_t size,
                           const std::string& host) {
  std::optional<IniFile> f = ini_read(host);
  // Reading treats an unreadable file as empty, so the caller gets the default.
  if (!f) f = IniFile{};
  // A null section lists the section names, even if a key is given; a null key lists the keys of
  // that section. Repeated names are listed each time, and the default plays no part.
  if (!section || !key) {
    std::vector<std::string_view> names;
    bool in = false;
    for (const Line& l : f->lines) {
      if (l.kind == Line::kSection) {
        in = section && same_fold(l.name(), trim(section));
        if (!section) names.push_back(l.name());
      } else if (in && l.kind == Line::kEntry) {
        names.push_back(l.name());
      }
    }
    return copy_list(names, buffer, size);
  }
  if (auto v = find_value(*f, trim(section), trim(key))) return copy_out(unquote(*v), buffer, size);
  return copy_out(def ? std::string_view(def) : std::string_view(), buffer, size);
}

UINT profile_get_int(LPCSTR section, LPCSTR key, int16_t def, const std::string& host) {
  if (!section || !key) return static_cast<UINT>(def);
  std::optional<IniFile> f = ini_read(host);
  if (!f) return static_cast<UINT>(def);
  auto v = find_value(*f, trim(section), trim(key));
  if (!v) return static_cast<UINT>(def);
  std::string_view s = unquote(*v);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  uint32_t n = 0;
  // Stops at the first character that is no digit: "12abc" gives 12. A key that is present but has
  // no leading number gives 0, not the default.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + static_cast<uint32_t>(s[i] - '0');
  return static_cast<UINT>(neg ? 0u - n : n);
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

BOOL profile_write(LPCSTR section_in, LPCSTR key_in, LPCSTR text, const std::string& host) {
  // With no section there is nothing to edit. All three null is the request to flush, which
  // succeeds at once because no writes are held back.
  if (!section_in) return key_in == nullptr && text == nullptr;  // flush
  std::string_view section = trim(section_in);
  std::string_view key = key_in ? trim(key_in) : std::string_view();
  // The raw text is tested, since trimming would hide a line break at its ends. A ']' would cut
  // the name short on the next read.
  if (has_line_break(section_in) || section.find(']') != std::string_view::npos) return 0;
  // Such a key would read back as something else: '[' starts a section, ';' a comment, and '='
  // ends the name early.
  if (key_in && (has_line_break(key_in) || key.empty() || key.find('=') != std::string_view::npos ||
                 key[0] == '[' || key[0] == ';'))
    return 0;
  if (text && has_line_break(text)) return 0;
  std::optional<IniFile> f = ini_read(host);
  // Going on with an empty list here would replace an unreadable file with just the new entry.
  if (!f) return 0;
  std::vector<Line>& lines = f->lines;

  if (!key_in) {  // delete the section(s) with their lines
    std::vector<Line> kept;
    bool in = false;
    for (Line& l : lines) {
      if (l.kind == Line::kSection) {
        in = same_fold(l.name(), section);
        // the blank lines that stood before the section go with it
        while (in && !kept.empty() && trim(kept.back().text).empty()) kept.pop_back();
      }
      // Sections with the same name are all removed, as the flag is set anew at each header.
      if (!in) kept.push_back(std::move(l));
    }
    lines = std::move(kept);
  } else if (!text) {  // delete the key
    bool in = false;
    std::vector<Line> kept;
    for (Line& l : lines) {
      if (l.kind == Line::kSection) in = same_fold(l.name(), section);
      // Every copy of the key goes, in each section of that name; otherwise a later duplicate
      // would become the visible value.
      if (!(in && l.kind == Line::kEntry && same_fold(l.name(), key))) kept.push_back(std::move(l));
    }
    lines = std::move(kept);
  } else {
    // The text is stored as given, but reading trims it, so blanks at its ends last only inside
    // quotes.
    std::string entry = std::string(key) + "=" + text;
    bool in = false, found_section = false;
    size_t insert_at = 0;
    bool done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
      Line& l = lines[i];
      if (l.kind == Line::kSection) {
        // Only the first matching section is changed. Lookups search it first, so the new value
        // hides one in a later copy.
        if (found_section && in) break;  // end of the first matching section
        in = same_fold(l.name(), section);
        if (in && !found_section) {
          found_section = true;
          insert_at = i + 1;
        }
      } else if (in && found_section) {
        if (l.kind == Line::kEntry && same_fold(l.name(), key)) {
          l = make_line(entry);
          done = true;
        } else if (l.kind != Line::kOther || !trim(l.text).empty()) {
          // Remembers the place after the last line that is not blank. For "[a]", "x=1", "", "[b]"
          // a new key of a goes in at index 2, before the blank line that separates the sections.
          insert_at = i + 1;
        }
      }
    }
    if (!done && found_section) {
      lines.insert(lines.begin() + static_cast<ptrdiff_t>(insert_at), make_line(entry));
    } else if (!done) {
      // A new section is set off by one blank line, unless the file is empty or already ends in
      // one.
      if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back(make_line(""));
      lines.push_back(make_line('[' + std::string(section) + ']'));
      lines.push_back(make_line(entry));
    }
  }
  return ini_write(host, *f) ? 1 : 0;
}

std::string win_ini() { return w16::windows_dir() + "/WIN.INI"; }

}  // namespace

using w16::guarded;

extern "C" {

int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer,
                                int16_t size, LPCSTR file) {
  return guarded<int16_t>(0, [&] {
    std::string host;
    // An empty path cannot be opened and reads as a missing file, so the caller still gets the
    // default or an empty list.
    if (!ini_path(file, host)) host.clear();
    return profile_get_string(section, key, def, buffer, size, host);
  });
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int16_t def, LPCSTR file) {
  return guarded<UINT>(static_cast<UINT>(def), [&] {
    std::string host;
    if (!ini_path(file, host)) return static_cast<UINT>(def);
    return profile_get_int(section, key, def, host);
  });
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR text, LPCSTR file) {
  return guarded<BOOL>(0, [&] {
    std::string host;
    if (!ini_path(file, host)) return BOOL{0};
    return profile_write(section, key, text, host);
  });
}

int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, int16_t size) {
  return guarded<int16_t>(0, [&] {
    return GetPrivateProfileString(section, key, def, buffer, size, win_ini().c_str());
  });
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int16_t def) {
  return guarded<UINT>(static_cast<UINT>(def),
                       [&] { return GetPrivateProfileInt(section, key, def, win_ini().c_str()); });
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR text) {
  return guarded<BOOL>(0, [&] { return WritePrivateProfileString(section, key, text, win_ini().c_str()); });
}

}  // extern "C"
