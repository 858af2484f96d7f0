// kvlibmgr: library files and their entries (file format and rules in
// include/kvlibmgr.h).
#include "kvlibmgr.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvutil/shregexp.h"
#include "win16/dosname.h"
#include "win16/module.h"

namespace {

// These values are the file format itself: lm_store writes them and lm_load insists on them, so
// changing one makes existing libraries unreadable. kRecordFixed is the part of a directory record
// before its name.
constexpr char kHeaderMagic[8] = {'K', 'V', 'L', 'I', 'B', 'R', 'Y', 0x1A};
constexpr char kTrailerMagic[8] = {'K', 'V', 'L', 'B', 'T', 'R', 'L', 0x1A};
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kTrailerSize = 32;
constexpr uint32_t kRecordFixed = 20;
constexpr uint16_t kFormatVersion = 1;
// Largest entry or file the manager handles (offsets are 32-bit and the
// object manager keeps entry lengths signed).
constexpr uint64_t kMaxFile = 0x7FFFFFFFu;

// Inverting the value on entry and again on exit lets a result be passed back as crc to continue
// over the next block. The table is filled on the first call.
uint32_t lm_crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Numbers are assembled byte by byte, so neither the machine's byte order nor the alignment of p
// matters.
uint32_t get32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
// Appends the low byte first: 500 is 0x1F4 and becomes F4 01 00 00.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}

// Folds A to Z alone, independent of the locale; other bytes stay as they are. Directory keys are
// made with this, so every lookup must fold its name the same way.
std::string lm_fold(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return r;
}

// Looks at no more than 256 bytes, so an overlong name is refused without searching for its end.
// The limit of 255 comes from the one-byte name length in the directory record.
bool lm_valid_name(LPCSTR name) {
  if (!name) return false;
  size_t n = strnlen(name, LM_MAX_NAME + 1);
  return n >= 1 && n <= LM_MAX_NAME;
}

// Cuts the comment at 255 bytes so that its length fits the single byte the directory record has
// for it.
std::string lm_comment(LPCSTR c) {
  if (!c) return std::string();
  return std::string(c, strnlen(c, LM_MAX_COMMENT));
}

// ---- paths -----------------------------------------------------------------

bool lm_exists(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The address of this very function identifies the module. The result is empty when the name
// cannot be had or has no slash, and lm_resolve_path skips an empty folder.
std::string lm_own_folder() {
  char buf[512];
  int16_t n = GetModuleFileName(W16ModuleFromAddress((const void*)&lm_own_folder), buf,
                                (int16_t)sizeof buf);
  std::string p(buf, n > 0 ? (size_t)n : 0);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// The one rule by which a library path becomes a host path.
bool lm_resolve_path(LPCSTR path, std::string& out) {
  // A path with a folder part is converted directly and is not searched for. A bare name goes
  // through the folders in the order they are pushed here, and the first one holding a regular
  // file of that name wins.
  if (!path || !*path) return false;
  if (w16::has_folder(path)) return w16::host_path(path, out);
  std::vector<std::string> folders;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) folders.push_back(cwd);
  folders.push_back(w16::program_dir());
  folders.push_back(lm_own_folder());
  for (auto& f : w16::split_folder_list(getenv("KV_MODULE_PATH")))
    if (!f.empty() && f[0] == '/') folders.push_back(f);
  for (auto& f : folders) {
    if (f.empty()) continue;
    std::string cand;
    if (w16::host_path((f + "/" + path).c_str(), cand) && lm_exists(cand)) {
      out = cand;
      return true;
    }
  }
  // No folder holds the file, so the bare name itself is converted. This is how a library about to
  // be created gets its place.
  return w16::host_path(path, out);
}

// ---- library images ----------------------------------------------------------

struct Entry {
  std::string name;
  std::string comment;
  uint32_t time = 0;
  uint32_t length = 0;
  uint32_t crc = 0;
  uint32_t offset = 0;                          // in the image's file when data is null
  std::shared_ptr<std::vector<uint8_t>> data;   // bytes held in memory
};
using EntryPtr = std::shared_ptr<Entry>;
using Directory = std::map<std::string, EntryPtr>;  // key: folded name

// Keeps the file open as long as the image lives, because entry bytes are read on demand. A commit
// renames a new file over the path, and this descriptor still reads the old one. Copying is
// forbidden, as two images would close the same descriptor.
struct Image {
  int fd = -1;
  uint32_t prefix = 0;
  std::string comment;
  Directory dir;
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (fd >= 0) close(fd);
  }
};

// Reads exactly n bytes or fails. A partial read continues where it stopped, an interrupted one is
// repeated, and reaching the end of the file early counts as failure.
bool lm_pread(int fd, uint8_t* out, uint32_t n, uint64_t at) {
  while (n) {
    ssize_t got = pread(fd, out, n, (off_t)at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= (uint32_t)got;
    at += (uint64_t)got;
  }
  return true;
}

// Reads and checks the directory of a library file.
int16_t lm_load(const std::string& host, Image& img) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LM_ERR_FILE;
  // Handing the descriptor to the image at once lets its destructor close it on all the error
  // returns below.
  img.fd = fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return LM_ERR_FILE;
  uint64_t size = (uint64_t)st.st_size;
  // The smallest library is 16 + 2 + 32 = 50 bytes: header, an empty comment's length, and
  // trailer.
  if (size < kHeaderSize + 2 + kTrailerSize || size > kMaxFile) return LM_ERR_DAMAGED;
  uint8_t t[kTrailerSize];
  if (!lm_pread(fd, t, kTrailerSize, size - kTrailerSize)) return LM_ERR_DAMAGED;
  if (memcmp(t, kTrailerMagic, 8) != 0 || get32(t + 28) != lm_crc32(t, 28)) return LM_ERR_DAMAGED;
  uint32_t p = get32(t + 8), d = get32(t + 12), l = get32(t + 16), count = get32(t + 20);
  // The sums are made in 64 bits so that large offsets cannot wrap around and pass the test.
  if ((uint64_t)p + kHeaderSize > d || (uint64_t)d + l + kTrailerSize != size || l < 2)
    return LM_ERR_DAMAGED;
  uint8_t h[kHeaderSize];
  if (!lm_pread(fd, h, kHeaderSize, p) || memcmp(h, kHeaderMagic, 8) != 0 ||
      get16(h + 8) != kFormatVersion)
    return LM_ERR_DAMAGED;
  std::vector<uint8_t> dir(l);
  if (!lm_pread(fd, dir.data(), l, d) || lm_crc32(dir.data(), l) != get32(t + 24))
    return LM_ERR_DAMAGED;
  uint32_t at = 0;
  uint16_t clen = get16(dir.data());
  at = 2;
  if (clen > LM_MAX_COMMENT || (uint64_t)at + clen > l) return LM_ERR_DAMAGED;
  img.comment.assign((const char*)dir.data() + at, clen);
  at += clen;
  // Checks the count against the space there is, since each record takes at least 20 bytes, before
  // the loop trusts it.
  if (count > (l - at) / kRecordFixed) return LM_ERR_DAMAGED;
  for (uint32_t i = 0; i < count; i++) {
    if ((uint64_t)at + kRecordFixed > l) return LM_ERR_DAMAGED;
    const uint8_t* r = dir.data() + at;
    auto e = std::make_shared<Entry>();
    e->offset = get32(r);
    e->length = get32(r + 4);
    e->time = get32(r + 8);
    e->crc = get32(r + 12);
    uint8_t n = r[16], m = r[17];
    if (n == 0 || (uint64_t)at + kRecordFixed + n + m > l) return LM_ERR_DAMAGED;
    // The data must lie between the container header and the directory, so an entry cannot point
    // into the prefix, the directory or the trailer.
    if (e->offset < p + kHeaderSize || (uint64_t)e->offset + e->length > d) return LM_ERR_DAMAGED;
    e->name.assign((const char*)r + kRecordFixed, n);
    e->comment.assign((const char*)r + kRecordFixed + n, m);
    // Names and comments are handed out as C strings, and an embedded NUL would shorten them.
    if (memchr(e->name.data(), 0, n) || memchr(e->comment.data(), 0, m)) return LM_ERR_DAMAGED;
    // emplace refuses a key already there, which catches two names differing just in letter case.
    if (!img.dir.emplace(lm_fold(e->name), e).second) return LM_ERR_DAMAGED;
    at += kRecordFixed + n + m;
  }
  // The records must fill the directory exactly; left-over bytes mean that the count is wrong.
  if (at != l) return LM_ERR_DAMAGED;
  img.prefix = p;
  return LM_OK;
}

// The bytes of an entry of an image, checked against its CRC.
bool lm_entry_bytes(const Image& img, const Entry& e, std::vector<uint8_t>& out) {
  if (e.data) {
    out = *e.data;
    return true;
  }
  if (img.fd < 0) return false;
  out.resize(e.length);
  if (e.length && !lm_pread(img.fd, out.data(), e.length, e.offset)) return false;
  return lm_crc32(out.data(), out.size()) == e.crc;
}

// Writes a library file beside host and renames it over host.  The prefix
// comes from the file of `from` (prefix bytes), the entries from `from`'s
// file or from memory.
int16_t lm_store(const std::string& host, const Image& from, const std::string& comment,
                 const Directory& dir) {
  // The temporary file lies in the same folder as the target, because rename replaces a file in
  // one step only within one file system.
  std::string tmpl = host + ".kvlXXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return LM_ERR_WRITE;
  bool ok = true;
  uint64_t at = 0;
  // Writes all n bytes, continuing after partial writes, and counts them in at, from which the
  // offsets are taken. After a failure ok stays false and further calls write nothing.
  auto put = [&](const uint8_t* p, size_t n) {
    while (ok && n) {
      ssize_t w = write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      p += w;
      n -= (size_t)w;
      at += (uint64_t)w;
    }
    if (at > kMaxFile) ok = false;
  };
  if (from.prefix) {
    std::vector<uint8_t> pre(from.prefix);
    ok = from.fd >= 0 && lm_pread(from.fd, pre.data(), from.prefix, 0);
    put(pre.data(), pre.size());
  }
  // The container starts right after the prefix, and at counts from the start of the file, so all
  // offsets stored below are absolute.
  uint32_t p = (uint32_t)at;
  uint8_t h[kHeaderSize] = {};
  memcpy(h, kHeaderMagic, 8);
  h[8] = (uint8_t)kFormatVersion;
  put(h, kHeaderSize);
  std::vector<uint8_t> d;
  put16(d, (uint16_t)comment.size());
  d.insert(d.end(), comment.begin(), comment.end());
  std::vector<uint8_t> bytes;
  // Data and directory records are produced in one pass, in the order of the folded names. With no
  // prefix, no comment and one entry "a" of 5 bytes, the data is at 16, the directory at 21 with 2
  // + 20 + 1 = 23 bytes, the trailer at 44, and the file has 76 bytes.
  for (auto& [key, e] : dir) {
    if (!ok) break;
    if (!lm_entry_bytes(from, *e, bytes)) {
      ok = false;
      break;
    }
    uint32_t off = (uint32_t)at;
    put(bytes.data(), bytes.size());
    put32(d, off);
    put32(d, (uint32_t)bytes.size());
    put32(d, e->time);
    // The CRC is computed afresh from the bytes written, so entries made in memory need not carry
    // one.
    put32(d, lm_crc32(bytes.data(), bytes.size()));
    d.push_back((uint8_t)e->name.size());
    d.push_back((uint8_t)e->comment.size());
    put16(d, 0);
    d.insert(d.end(), e->name.begin(), e->name.end());
    d.insert(d.end(), e->comment.begin(), e->comment.end());
  }
  uint32_t doff = (uint32_t)at;
  put(d.data(), d.size());
  std::vector<uint8_t> t(kTrailerMagic, kTrailerMagic + 8);
  put32(t, p);
  put32(t, doff);
  put32(t, (uint32_t)d.size());
  put32(t, (uint32_t)dir.size());
  put32(t, lm_crc32(d.data(), d.size()));
  // At this point t holds 8 + 5 * 4 = 28 bytes, and this last number covers all of them.
  put32(t, lm_crc32(t.data(), 28));
  put(t.data(), t.size());
  // The data is forced to disk before the rename, so that the name does not come to stand for a
  // file whose contents were not yet written.
  if (ok && fsync(fd) != 0) ok = false;
  struct stat st;
  // Keep the mode of the file replaced (an executable stays executable).
  if (ok && stat(host.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  else if (ok) fchmod(fd, 0644);
  if (close(fd) != 0) ok = false;
  // Up to here the old file has not been touched; any earlier failure just removes the temporary
  // file.
  if (ok && rename(tmpl.c_str(), host.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmpl.c_str());
    return LM_ERR_WRITE;
  }
  return LM_OK;
}

// ---- handles -------------------------------------------------------------------

struct Change {
  bool remove;
  std::string key;
  EntryPtr entry;  // the new entry (bytes in memory) unless remove
};

// Owns the strings that the name and comment pointers in the records refer to, so the records are
// valid as long as the listing is.
struct Listing {
  std::vector<std::string> names, comments;
  std::vector<LmDirEntry> plain;
  std::vector<LmDirEntryText> text;
};

// Reads are answered from view, while changes holds the same edits in order, so that lm_close can
// replay them on the library as it is by then. Both are updated together by lm_change.
struct Handle {
  std::string host;
  bool writable = false;
  bool output = false;    // made by LM_CREATE_OUTPUT: starts empty
  std::string launcher;   // LM_CREATE_OUTPUT: host path of the prefix program, "" none
  bool spoiled = false;   // a changing operation failed: drop everything
  Image image;            // the library as it was opened
  Directory view;         // image plus this handle's changes
  std::vector<Change> changes;
  // The open entry.
  int entry_mode = 0;     // 0 none, 1 reading, 3 writing
  std::string entry_name, entry_comment;
  std::vector<uint8_t> buffer;
  size_t position = 0;
  // A list keeps its elements in place, so a listing started from inside a call-back does not move
  // the one still running.
  std::list<Listing> listings;
};

std::map<DWORD, std::unique_ptr<Handle>> g_handles;
DWORD g_next_handle = 1;
std::map<LPVOID, std::vector<std::string>> g_known;  // context -> host paths
// Counts nested runs; LM_RUN_END removes the context here and in g_known when its count reaches 0.
std::map<LPVOID, int> g_runs;                        // context -> run depth

Handle* lm_handle(DWORD h) {
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : it->second.get();
}

// Skips 0, which means failure, and numbers still in use after the counter wraps around.
DWORD lm_new_handle(std::unique_ptr<Handle> h) {
  while (g_next_handle == 0 || g_handles.count(g_next_handle)) g_next_handle++;
  DWORD id = g_next_handle++;
  g_handles.emplace(id, std::move(h));
  return id;
}

// Stores the resolved path in the handle, so the commit goes to the same file even if the current
// folder changes later. The view starts as a copy of the directory, sharing the entries but not
// the map.
DWORD lm_open(LPCSTR path, WORD mode) {
  if (mode < LM_MODE_READ || mode > LM_MODE_READ_WRITE) return 0;
  auto h = std::make_unique<Handle>();
  if (!lm_resolve_path(path, h->host)) return 0;
  if (lm_load(h->host, h->image) != LM_OK) return 0;
  h->writable = mode != LM_MODE_READ;
  h->view = h->image.dir;
  return lm_new_handle(std::move(h));
}

void lm_apply(Directory& dir, const Change& c) {
  if (c.remove) dir.erase(c.key);
  else dir[c.key] = c.entry;
}

void lm_change(Handle& h, Change c) {
  lm_apply(h.view, c);
  h.changes.push_back(std::move(c));
}

// A written entry becomes visible to lookups here and not while it is being written, because this
// is where it enters the view. Closing an entry opened for reading just drops its buffer.
int16_t lm_close_entry(Handle& h) {
  if (!h.entry_mode) return LM_ERR_NO_ENTRY;
  int16_t st = LM_OK;
  if (h.entry_mode == LM_ENTRY_WRITE) {
    auto e = std::make_shared<Entry>();
    e->name = h.entry_name;
    e->comment = h.entry_comment;
    e->time = (uint32_t)time(nullptr);
    // The buffer is moved, not copied, into the entry; the entry's bytes then stay in memory until
    // the handle is freed.
    e->data = std::make_shared<std::vector<uint8_t>>(std::move(h.buffer));
    e->length = (uint32_t)e->data->size();
    lm_change(h, Change{false, lm_fold(e->name), e});
  }
  h.entry_mode = 0;
  h.buffer.clear();
  h.buffer.shrink_to_fit();
  h.position = 0;
  return st;
}

// The open entry is closed first, so a half-written one is kept as a change even if the new open
// fails. For reading, the whole entry is loaded and checked now, and LM_READ then copies from
// memory.
int16_t lm_open_entry(Handle& h, LPCSTR name, WORD mode, DWORD value) {
  if (h.entry_mode) lm_close_entry(h);
  if (mode == LM_ENTRY_READ) {
    if (!lm_valid_name(name)) return LM_ERR_ARGS;
    auto it = h.view.find(lm_fold(name));
    if (it == h.view.end()) return LM_ERR_ABSENT;
    if (!lm_entry_bytes(h.image, *it->second, h.buffer)) {
      h.buffer.clear();
      return LM_ERR_DAMAGED;
    }
    h.entry_mode = LM_ENTRY_READ;
    h.position = 0;
    return LM_OK;
  }
  if (mode != LM_ENTRY_WRITE) return LM_ERR_ARGS;
  if (!h.writable || !lm_valid_name(name)) {
    // The caller meant to change the library and could not, so the whole handle is marked and
    // lm_close will commit nothing.
    h.spoiled = true;
    return h.writable ? LM_ERR_ARGS : LM_ERR_MODE;
  }
  auto it = h.view.find(lm_fold(name));
  // An existing entry keeps its spelling: writing "sales.vgo" over "Sales.VGO" leaves the name
  // "Sales.VGO". After a delete on this handle the view has no such entry, and the new spelling is
  // taken.
  h.entry_name = it != h.view.end() ? it->second->name : std::string(name);
  // The comment is copied now, so the caller's string need not outlive this call.
  h.entry_comment = lm_comment((LPCSTR)(uintptr_t)value);
  h.buffer.clear();
  h.position = 0;
  h.entry_mode = LM_ENTRY_WRITE;
  return LM_OK;
}

// Commits and frees the handle.
int16_t lm_close(DWORD id) {
  Handle* h = lm_handle(id);
  if (!h) return LM_ERR_ARGS;
  if (h->entry_mode) lm_close_entry(*h);
  int16_t st = LM_OK;
  if (h->spoiled) {
    st = LM_ERR_ABORTED;
  } else if (h->output || !h->changes.empty()) {
    if (h->output) {
      // This image serves lm_store just as the source of the prefix. The entries of an output
      // handle have their bytes in memory, so none is looked for in the launcher's file.
      Image none;
      if (!h->launcher.empty()) {
        // The executable: the launcher program's bytes come first.
        struct stat sb;
        none.fd = open(h->launcher.c_str(), O_RDONLY | O_CLOEXEC);
        if (none.fd < 0 || fstat(none.fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size > (off_t)kMaxFile)
          st = LM_ERR_WRITE;
        else
          none.prefix = (uint32_t)sb.st_size;
      }
      if (st == LM_OK) st = lm_store(h->host, none, std::string(), h->view);
      // lm_store gives a new file mode 0644 or keeps the mode of the one it replaced; a file that
      // starts with a program has to be executable.
      if (st == LM_OK && !h->launcher.empty()) chmod(h->host.c_str(), 0755);
    } else {
      // Apply the changes to the library as it is now.
      Image now;
      // The file is read again because another handle may have committed since this one was
      // opened. Entries not changed here are copied from this fresh image.
      if (lm_load(h->host, now) != LM_OK) {
        st = LM_ERR_WRITE;
      } else {
        Directory dir = now.dir;
        // The order matters: a delete followed by a write of the same name must leave the entry,
        // and the reverse must remove it.
        for (auto& c : h->changes) lm_apply(dir, c);
        st = lm_store(h->host, now, now.comment, dir);
      }
    }
  }
  g_handles.erase(id);
  return st;
}

// Copies one entry between libraries; the entry record of the copy.
int16_t lm_copy(LPCSTR name, LPCSTR from, LPCSTR to, bool move) {
  if (!lm_valid_name(name)) return LM_ERR_ARGS;
  std::string a, b;
  if (!lm_resolve_path(from, a) || !lm_resolve_path(to, b)) return LM_ERR_ARGS;
  Image src;
  int16_t st = lm_load(a, src);
  if (st != LM_OK) return st;
  auto it = src.dir.find(lm_fold(name));
  if (it == src.dir.end()) return LM_ERR_ABSENT;
  if (a == b) return LM_OK;
  auto e = std::make_shared<Entry>(*it->second);
  // The bytes must be in memory, because lm_store reads entries without data from the
  // destination's file, where this entry's offset means nothing.
  e->data = std::make_shared<std::vector<uint8_t>>();
  if (!lm_entry_bytes(src, *it->second, *e->data)) return LM_ERR_DAMAGED;
  e->length = (uint32_t)e->data->size();
  {
    Image dst;
    st = lm_load(b, dst);
    if (st != LM_OK) return st;
    Directory dir = dst.dir;
    lm_apply(dir, Change{false, lm_fold(e->name), e});
    st = lm_store(b, dst, dst.comment, dir);
    if (st != LM_OK) return st;
  }
  // The source is rewritten after the destination has been stored, so a failure in between leaves
  // two copies and not none.
  if (move) {
    Directory dir = src.dir;
    dir.erase(lm_fold(name));
    st = lm_store(a, src, src.comment, dir);
  }
  return st;
}

// Folds the pattern because it is matched against folded keys. The program's size is not known
// beforehand, so the buffer doubles from 64 for as long as the compiler reports no room.
bool lm_compile(LPCSTR pattern, std::vector<uint8_t>& prog) {
  std::string p = lm_fold(pattern ? pattern : ".*");
  for (size_t size = 64;; size *= 2) {
    // The size is passed as a 16-bit number: doubling 32768 gives 65536, which would become 0, so
    // the last attempt uses 65535.
    if (size > 0xFFFF) size = 0xFFFF;
    prog.assign(size, 0);
    uint16_t r = SHREGEXPRCMPL(prog.data(), p.c_str(), (uint16_t)size);
    if (r == SHREGEXPR_OK) return true;
    if (r != SHREGEXPR_NO_ROOM || size == 0xFFFF) return false;
  }
}

// The records of a listing, kept in the handle while the call-backs run.
Listing* lm_prepare_listing(Handle& h, LPCSTR pattern, bool text) {
  std::vector<uint8_t> prog;
  if (!lm_compile(pattern, prog)) return nullptr;
  h.listings.emplace_back();
  Listing& l = h.listings.back();
  std::vector<const Entry*> hits;
  for (auto& [key, e] : h.view) {
    uint16_t n = SHREGEXPRMATCH(key.c_str(), prog.data());
    // Keeps names matched at least once; one for which the matcher gives up as too complex is left
    // out.
    if (n != 0 && n != SHREGEXPR_TOO_COMPLEX) hits.push_back(e.get());
  }
  // The reservations are required: the records hold c_str pointers into these vectors, and a
  // reallocation would move short strings and leave the pointers dangling.
  l.names.reserve(hits.size());
  l.comments.reserve(hits.size());
  for (const Entry* e : hits) {
    l.names.push_back(e->name);
    l.comments.push_back(e->comment);
  }
  for (size_t i = 0; i < hits.size(); i++) {
    if (text) {
      LmDirEntryText r;
      memset(&r, 0, sizeof r);
      // A comment has at most 255 bytes, so the cleared 256-byte field keeps its terminating NUL.
      memcpy(r.comment, l.comments[i].data(), l.comments[i].size());
      r.time = hits[i]->time;
      r.length = hits[i]->length;
      r.name = l.names[i].c_str();
      l.text.push_back(r);
    } else {
      l.plain.push_back(LmDirEntry{hits[i]->time, hits[i]->length, l.names[i].c_str(),
                                   l.comments[i].c_str()});
    }
  }
  return &l;
}

// Finds the listing by its address among the handle's listings. One left behind by a call-back
// that did not return stays there until the handle is freed.
void lm_drop_listing(DWORD id, Listing* l) {
  Handle* h = lm_handle(id);
  if (!h) return;
  for (auto it = h->listings.begin(); it != h->listings.end(); ++it)
    if (&*it == l) {
      h->listings.erase(it);
      return;
    }
}

Listing* lm_listing(DWORD id, LPCSTR pattern, LMENTRYPROC proc, bool text) {
  try {
    Handle* h = lm_handle(id);
    if (!h || !proc) return nullptr;
    return lm_prepare_listing(*h, pattern, text);
  } catch (...) {
    return nullptr;
  }
}

// Frames that run call-backs hold nothing with a destructor: a call-back may
// leave by a non-local exit.
int16_t lm_list(DWORD id, LPCSTR pattern, LMENTRYPROC proc, LPVOID user, bool text) {
  Listing* l = lm_listing(id, pattern, proc, text);
  if (!l) return LM_ERR_ARGS;
  size_t n = text ? l->text.size() : l->plain.size();
  void* base = text ? (void*)l->text.data() : (void*)l->plain.data();
  // The two record types differ in size, so the loop steps through the array in bytes.
  size_t step = text ? sizeof(LmDirEntryText) : sizeof(LmDirEntry);
  for (size_t i = 0; i < n; i++) proc((uint8_t*)base + i * step, user);
  try {
    lm_drop_listing(id, l);
  } catch (...) {
  }
  return LM_OK;
}

// Works through the names one by one; a failed name adds no change and does not spoil the handle,
// so the others can still be committed. Only the first failure is reported.
int16_t lm_add_resources(Handle& out, LPCSTR names, DWORD length) {
  int16_t first = LM_OK;
  std::string block(names, strnlen(names, length));
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find("\r\n", at);
    if (end == std::string::npos) end = block.size();
    std::string name = block.substr(at, end - at);
    at = end + 2;
    if (name.empty()) continue;
    int16_t st = LM_OK;
    EntryPtr e;
    size_t paren = name.rfind('(');
    // The last "(" is taken, so parentheses in a folder name do no harm. In "sales.kvd(w_main)" it
    // is at 9 of 17 characters, and 17 - 9 - 2 = 6 characters give "w_main", hence the entry
    // "w_main.vgo". A name beginning with "(" is treated as a file.
    if (name.back() == ')' && paren != std::string::npos && paren > 0) {
      std::string lib = name.substr(0, paren);
      std::string entry = name.substr(paren + 1, name.size() - paren - 2) + ".vgo";
      std::string host;
      Image src;
      if (!lm_valid_name(entry.c_str()) || !lm_resolve_path(lib.c_str(), host)) {
        st = LM_ERR_ARGS;
      } else if ((st = lm_load(host, src)) == LM_OK) {
        auto it = src.dir.find(lm_fold(entry));
        if (it == src.dir.end()) {
          st = LM_ERR_ABSENT;
        } else {
          e = std::make_shared<Entry>(*it->second);
          // src is closed at the end of this branch, so its bytes have to be taken along in
          // memory.
          e->data = std::make_shared<std::vector<uint8_t>>();
          if (!lm_entry_bytes(src, *it->second, *e->data)) st = LM_ERR_DAMAGED;
        }
      }
    } else if (!lm_valid_name(name.c_str())) {
      st = LM_ERR_ARGS;
    } else {
      std::string host;
      int fd = -1;
      struct stat sb;
      if (!lm_resolve_path(name.c_str(), host) ||
          (fd = open(host.c_str(), O_RDONLY | O_CLOEXEC)) < 0 || fstat(fd, &sb) != 0 ||
          !S_ISREG(sb.st_mode) || (uint64_t)sb.st_size > kMaxFile) {
        st = LM_ERR_FILE;
      } else {
        e = std::make_shared<Entry>();
        e->name = name;
        // The entry takes the file's own modification time, not the time of this call.
        e->time = (uint32_t)sb.st_mtime;
        e->data = std::make_shared<std::vector<uint8_t>>((size_t)sb.st_size);
        if (!e->data->empty() && !lm_pread(fd, e->data->data(), (uint32_t)sb.st_size, 0))
          st = LM_ERR_FILE;
      }
      if (fd >= 0) close(fd);
    }
    // The status is tested as well as e, because a read that failed leaves an incomplete entry in
    // e.
    if (st == LM_OK && e) {
      e->length = (uint32_t)e->data->size();
      auto it = out.view.find(lm_fold(e->name));
      if (it != out.view.end()) e->name = it->second->name;
      lm_change(out, Change{false, lm_fold(e->name), e});
    } else if (first == LM_OK) {
      first = st;
    }
  }
  return first;
}

}  // namespace

// ---- exports ---------------------------------------------------------------------

extern "C" int16_t LM_CLOSE_ENTRY(DWORD handle) {
  Handle* h = lm_handle(handle);
  if (!h) return LM_ERR_ARGS;
  try {
    return lm_close_entry(*h);
  } catch (...) {
    // The entry's data may be lost at this point, so the handle must not commit the rest as if it
    // were complete.
    h->spoiled = true;
    h->entry_mode = 0;
    return LM_ERR_WRITE;
  }
}

extern "C" int16_t LM_CLOSE_LIBRARY(DWORD handle) {
  try {
    return lm_close(handle);
  } catch (...) {
    // Frees the handle here too, so an exception during the commit does not leave it behind.
    g_handles.erase(handle);
    return LM_ERR_WRITE;
  }
}

extern "C" int16_t LM_CLOSE_OUTPUT(DWORD handle) { return LM_CLOSE_LIBRARY(handle); }

extern "C" int16_t LM_COPY_ENTRY(LPVOID, LPCSTR name, DWORD, LPCSTR from_path, LPCSTR to_path) {
  try {
    return lm_copy(name, from_path, to_path, false);
  } catch (...) {
    return LM_ERR_WRITE;
  }
}

extern "C" int16_t LM_MOVE_ENTRY(LPVOID, LPCSTR name, DWORD, LPCSTR from_path, LPCSTR to_path) {
  try {
    return lm_copy(name, from_path, to_path, true);
  } catch (...) {
    return LM_ERR_WRITE;
  }
}

extern "C" DWORD LM_CREATE_OUTPUT(LPVOID, LPCSTR path, DWORD creation, DWORD) {
  try {
    auto h = std::make_unique<Handle>();
    if (!lm_resolve_path(path, h->host)) return 0;
    LPCSTR launcher = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(creation));
    // The launcher's path is resolved now but its file is read at close, so it has to exist by
    // then and not yet here. An empty string counts as no launcher.
    if (launcher && *launcher && !lm_resolve_path(launcher, h->launcher)) return 0;
    h->writable = true;
    h->output = true;
    return lm_new_handle(std::move(h));
  } catch (...) {
    return 0;
  }
}

extern "C" int16_t LM_CREATE_LIBRARY(LPVOID, LPCSTR path, LPCSTR comment) {
  try {
    std::string host;
    if (!lm_resolve_path(path, host)) return LM_ERR_ARGS;
    struct stat st;
    // Anything at that path refuses the creation, a folder included, not just a library.
    if (stat(host.c_str(), &st) == 0) return LM_ERR_EXISTS;
    // With no prefix and no entries the file is 50 bytes plus the comment: "Sales" makes 55.
    Image none;
    return lm_store(host, none, lm_comment(comment), Directory());
  } catch (...) {
    return LM_ERR_WRITE;
  }
}

extern "C" int16_t LM_DELETE_ENTRY(DWORD handle, LPCSTR name) {
  Handle* h = lm_handle(handle);
  if (!h || !lm_valid_name(name)) return LM_ERR_ARGS;
  if (!h->writable) return LM_ERR_MODE;
  try {
    std::string key = lm_fold(name);
    // Looks in the view, so an entry written and closed on this handle can be deleted before it
    // has reached the disk.
    if (!h->view.count(key)) return LM_ERR_ABSENT;
    lm_change(*h, Change{true, key, nullptr});
    return LM_OK;
  } catch (...) {
    h->spoiled = true;
    return LM_ERR_WRITE;
  }
}

extern "C" int16_t LM_DELETE_OUTPUT(LPVOID, LPCSTR path) {
  try {
    std::string host;
    if (!lm_resolve_path(path, host)) return LM_ERR_ARGS;
    return unlink(host.c_str()) == 0 ? LM_OK : LM_ERR_FILE;
  } catch (...) {
    return LM_ERR_FILE;
  }
}

extern "C" int16_t LM_ENTRY_INFO(DWORD handle, LPCSTR name, LPVOID info) {
  Handle* h = lm_handle(handle);
  if (!h || !lm_valid_name(name) || !info) return LM_ERR_ARGS;
  try {
    auto it = h->view.find(lm_fold(name));
    if (it == h->view.end()) return LM_ERR_ABSENT;
    // The figures come from the view, so they include changes not yet committed. The open entry
    // and its read position are left alone.
    LmEntryInfo r = {it->second->time, it->second->length,
                     (WORD)it->second->comment.size(), 0};
    memcpy(info, &r, sizeof r);
    return LM_OK;
  } catch (...) {
    return LM_ERR_ARGS;
  }
}

extern "C" int16_t LM_LIST_ENTRIES(DWORD handle, LPCSTR pattern, LMENTRYPROC proc, LPVOID user) {
  return lm_list(handle, pattern, proc, user, false);
}

extern "C" int16_t LM_LIST_DIRECTORY(DWORD handle, LPCSTR pattern, LMENTRYPROC proc,
                                     LPVOID user) {
  return lm_list(handle, pattern, proc, user, true);
}

extern "C" int16_t LM_OPEN_ENTRY(DWORD handle, LPCSTR name, WORD mode, DWORD value) {
  Handle* h = lm_handle(handle);
  if (!h) return LM_ERR_ARGS;
  try {
    return lm_open_entry(*h, name, mode, value);
  } catch (...) {
    // A failed open for reading loses nothing and does not spoil the handle; a failed open for
    // writing does. An earlier mark is kept.
    h->spoiled = h->spoiled || mode == LM_ENTRY_WRITE;
    h->entry_mode = 0;
    return LM_ERR_WRITE;
  }
}

extern "C" DWORD LM_OPEN_LIBRARY(LPVOID, LPCSTR path, WORD mode, WORD, WORD) {
  try {
    return lm_open(path, mode);
  } catch (...) {
    return 0;
  }
}

extern "C" DWORD LM_READ(DWORD handle, LPVOID buffer, DWORD count) {
  Handle* h = lm_handle(handle);
  if (!h || !buffer || h->entry_mode != LM_ENTRY_READ) return 0;
  // position does not exceed the buffer's size, so this cannot go below 0. A 300-byte entry read
  // with a count of 200 yields 200, then 100, then 0.
  size_t left = h->buffer.size() - h->position;
  size_t n = count < left ? count : left;
  if (n) memcpy(buffer, h->buffer.data() + h->position, n);
  h->position += n;
  return (DWORD)n;
}

extern "C" DWORD LM_WRITE(DWORD handle, LPCVOID buffer, DWORD count) {
  Handle* h = lm_handle(handle);
  if (!h) return 0;
  // The sum is made in 64 bits, so a large count cannot wrap past the limit. A null buffer is
  // accepted with a count of 0, which returns 0 without spoiling the handle.
  if (h->entry_mode != LM_ENTRY_WRITE || (!buffer && count) ||
      h->buffer.size() + (uint64_t)count > kMaxFile) {
    h->spoiled = true;
    return 0;
  }
  try {
    const uint8_t* p = (const uint8_t*)buffer;
    h->buffer.insert(h->buffer.end(), p, p + count);
    return count;
  } catch (...) {
    h->spoiled = true;
    return 0;
  }
}

extern "C" int16_t LM_ADD_RESOURCES(LPVOID, DWORD, DWORD output, DWORD, LPCSTR names,
                                    DWORD length) {
  Handle* h = lm_handle(output);
  if (!h || !h->writable || !names) return LM_ERR_ARGS;
  try {
    return lm_add_resources(*h, names, length);
  } catch (...) {
    h->spoiled = true;
    return LM_ERR_WRITE;
  }
}

extern "C" int16_t LM_RUN_BEGIN(LPVOID context, LPVOID) {
  try {
    g_runs[context]++;
  } catch (...) {
  }
  return LM_OK;
}

extern "C" int16_t LM_RUN_END(LPVOID context, LPVOID) {
  auto it = g_runs.find(context);
  // With two nested runs the first end lowers the depth from 2 to 1 and keeps the known libraries;
  // the second reaches 0 and forgets them. An end without a begin is ignored.
  if (it != g_runs.end() && --it->second <= 0) {
    g_runs.erase(it);
    g_known.erase(context);
  }
  return LM_OK;
}

extern "C" int16_t LM_MODAL_BEGIN(LPVOID, LPVOID) { return LM_OK; }

extern "C" DWORD LM_OPEN_LIBRARY_FOR_READ(LPVOID context, LPVOID, LPCSTR path) {
  try {
    DWORD id = lm_open(path, LM_MODE_READ);
    if (id && context) {
      auto& known = g_known[context];
      // The resolved path is compared and stored, so one library reached by different spellings is
      // listed once and keeps its first place in the search order.
      const std::string& host = lm_handle(id)->host;
      bool listed = false;
      for (auto& k : known) listed = listed || k == host;
      if (!listed) known.push_back(host);
    }
    return id;
  } catch (...) {
    return 0;
  }
}

extern "C" DWORD LM_OPEN_LISTED_ENTRY(LPVOID context, LPVOID, LPCSTR name, WORD mode, DWORD) {
  if (!context || mode != LM_ENTRY_READ || !lm_valid_name(name)) return 0;
  try {
    auto it = g_known.find(context);
    if (it == g_known.end()) return 0;
    std::vector<std::string> known = it->second;
    for (auto& host : known) {
      DWORD id = lm_open(host.c_str(), LM_MODE_READ);
      // A known library that no longer loads is passed over, and so is one whose entry is absent
      // or damaged.
      if (!id) continue;
      // The handle found goes to the caller, who must close it; those without the entry are closed
      // here and have no changes to write.
      if (lm_open_entry(*lm_handle(id), name, LM_ENTRY_READ, 0) == LM_OK) return id;
      lm_close(id);
    }
  } catch (...) {
  }
  return 0;
}

// Each string must equal the name of an extern "C" function above, and each ordinal is what
// callers such as the grid engine ask for by number. The zero pair ends the table.
extern "C" const W16Ordinal kv_ordinals[] = {
    {LM_ORD_CLOSE_ENTRY, "LM_CLOSE_ENTRY"},
    {LM_ORD_CLOSE_OUTPUT, "LM_CLOSE_OUTPUT"},
    {LM_ORD_CLOSE_LIBRARY, "LM_CLOSE_LIBRARY"},
    {LM_ORD_COPY_ENTRY, "LM_COPY_ENTRY"},
    {LM_ORD_CREATE_OUTPUT, "LM_CREATE_OUTPUT"},
    {LM_ORD_CREATE_LIBRARY, "LM_CREATE_LIBRARY"},
    {LM_ORD_DELETE_ENTRY, "LM_DELETE_ENTRY"},
    {LM_ORD_DELETE_OUTPUT, "LM_DELETE_OUTPUT"},
    {LM_ORD_ENTRY_INFO, "LM_ENTRY_INFO"},
    {LM_ORD_LIST_ENTRIES, "LM_LIST_ENTRIES"},
    {LM_ORD_MOVE_ENTRY, "LM_MOVE_ENTRY"},
    {LM_ORD_OPEN_ENTRY, "LM_OPEN_ENTRY"},
    {LM_ORD_OPEN_LIBRARY, "LM_OPEN_LIBRARY"},
    {LM_ORD_READ, "LM_READ"},
    {LM_ORD_WRITE, "LM_WRITE"},
    {LM_ORD_LIST_DIRECTORY, "LM_LIST_DIRECTORY"},
    {LM_ORD_ADD_RESOURCES, "LM_ADD_RESOURCES"},
    {LM_ORD_RUN_BEGIN, "LM_RUN_BEGIN"},
    {LM_ORD_RUN_END, "LM_RUN_END"},
    {LM_ORD_MODAL_BEGIN, "LM_MODAL_BEGIN"},
    {LM_ORD_OPEN_LIBRARY_FOR_READ, "LM_OPEN_LIBRARY_FOR_READ"},
    {LM_ORD_OPEN_LISTED_ENTRY, "LM_OPEN_LISTED_ENTRY"},
    {0, nullptr}};
