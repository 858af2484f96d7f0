// The operating-system file layer (contract in osfile.h).
#include "engine/storage/osfile.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <mutex>

#include "engine/base/fatal.h"
#include "engine/base/status.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/diskio.h"
#include "engine/base/memheap.h"
#include "engine/base/olangmsg.h"
#include "win16/dosrt.h"

extern "C" {
// Wraps DOS-style file calls for the storage engine and turns the names callers give into full,
// upper-case paths. Names flow through file_full_path, which adds the drive and current directory,
// removes dot components and supplies an extension; the lookup, temporary-name and path-building
// routines rest on it. Commits share one record of the last sync and a counter of file changes,
// and a sync is skipped when the record still matches the file, its handle and the counter. Page
// reads and writes take their page size from the current database, so db_current must be set
// before them.
void (*osfile_file_error_hook)(int32_t code, const char* file_name) = nullptr;
// 0 means that the handle limit has not been read yet; file_open_retry then fills it in, and
// raises it by 16 each time handles run out.
uint16_t file_handle_allowance = 0;
// When nonzero, file_set_extension cuts an extension such as LOG12 back to LOG.
int16_t file_extension_trim = 0;
}

namespace {

// The file-name extension table and the temporary directory variables.
const char* const kTempVariables[] = {"TMP", "TMPDIR", "TEMP"};
const char kFallbackTemp[] = "DBTMP";
const char kNumberPattern[] = "000";

constexpr size_t kMax = FILE_PATH_SIZE - 1;  // longest path with room for its NUL

bool osfile_is_sep(char c) { return c == '\\' || c == '/'; }
bool osfile_has_drive(const char* s) {
  return isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
char osfile_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The start of the last component of a path.
const char* osfile_last_component(const char* path) {
  // A colon also ends a directory part, so C:X.DB gives X.DB.
  const char* p = path;
  for (const char* s = path; *s; ++s)
    if (*s == ':' || osfile_is_sep(*s)) p = s + 1;
  return p;
}

// Normalises an absolute path (a drive prefix "X:" or a network prefix "\\")
// from right to left into out; false when ".." climbs above the start.
bool osfile_normalise(const char* prefix, const char* rest, char* out, size_t cap) {
  const char* comps[FILE_PATH_SIZE];
  size_t lens[FILE_PATH_SIZE];
  int n = 0;
  for (const char* p = rest; *p;) {
    while (osfile_is_sep(*p)) ++p;
    const char* s = p;
    while (*p && !osfile_is_sep(*p)) ++p;
    if (p > s) {
      if (n == FILE_PATH_SIZE) return false;
      comps[n] = s;
      lens[n++] = static_cast<size_t>(p - s);
    }
  }
  bool keep[FILE_PATH_SIZE];
  int skip = 0;
  // Going from right to left, each .. cancels the nearest real component before it. In A\B\..\C
  // the scan keeps C, counts the .., drops B and keeps A, which leaves A\C.
  for (int i = n - 1; i >= 0; --i) {
    keep[i] = false;
    if (lens[i] == 1 && comps[i][0] == '.') continue;
    if (lens[i] == 2 && comps[i][0] == '.' && comps[i][1] == '.') {
      ++skip;
      continue;
    }
    if (skip) {
      --skip;
      continue;
    }
    keep[i] = true;
  }
  if (skip) return false;
  size_t len = strlen(prefix);
  if (len > cap) return false;
  memcpy(out, prefix, len);
  bool network = prefix[0] == '\\';
  bool first = true;
  for (int i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    // The network prefix already ends in a backslash, so its first component takes no separator; a
    // drive prefix such as C: needs one.
    if (!(network && first)) {
      if (len + 1 > cap) return false;
      out[len++] = '\\';
    }
    first = false;
    if (len + lens[i] > cap) return false;
    for (size_t k = 0; k < lens[i]; ++k) out[len++] = osfile_upper(comps[i][k]);
  }
  // With no component left, C: alone would mean the drive's current directory, so the root
  // backslash is added.
  if (!network && first) {
    if (len + 1 > cap) return false;
    out[len++] = '\\';
  }
  out[len] = 0;
  if (osfile_has_drive(out)) out[0] = osfile_upper(out[0]);
  return true;
}

// 0 when the name is not found, not a regular file or too long; the error
// number (a run-time number, 22 or 35536) in *error.
int16_t osfile_exists(char* buffer, const char* name, const char* ext, uint16_t* error) {
  if (!file_full_path(buffer, name, ext)) {
    *error = FILE_ERR_BAD_HEADER;
    return 0;
  }
  DosStat st;
  if (engine_stat_quiet(buffer, &st) != 0) {
    *error = static_cast<uint16_t>(dos_errno());
    return 0;
  }
  if ((st.st_mode & DOS_S_IFMT) != DOS_S_IFREG) {
    *error = FILE_ERR_NOT_REGULAR;
    dos_set_errno(FILE_ERR_NOT_REGULAR);
    return 0;
  }
  *error = 0;
  return 1;
}

// Step 1 of the resolution: the name, then with "wrt", then with "db".
int16_t osfile_try_extensions(const char* name, char* out, uint16_t* error) {
  if (osfile_exists(out, name, nullptr, error)) return 1;
  // A directory called SALES does not stop the search, so SALES.WRT is tried next; after that only
  // a file that does not exist leads on to SALES.DB. A name that already has a dot keeps it, so
  // the same path is tested again.
  if (*error != DOS_ENOENT && *error != FILE_ERR_NOT_REGULAR) return 0;
  if (osfile_exists(out, name, "wrt", error)) return 1;
  if (*error != DOS_ENOENT) return 0;
  return osfile_exists(out, name, "db", error);
}

}  // namespace

extern "C" {

int16_t file_open_retry(const char* path, uint16_t flags, uint16_t share, uint16_t permission) {
  int16_t h = dos_sopen(path, flags, share, permission);
  // Only a shortage of handles leads to a second attempt; any other error is returned at once.
  // With a limit of 20 the first shortage raises it to 36, and a later one to 52.
  if (h >= 0 || dos_errno() != DOS_EMFILE) return h;
  if (file_handle_allowance == 0) file_handle_allowance = static_cast<uint16_t>(dos_handle_count());
  file_handle_allowance = static_cast<uint16_t>(file_handle_allowance + 16);
  dos_set_handle_count(static_cast<int16_t>(file_handle_allowance));
  return dos_sopen(path, flags, share, permission);
}

int32_t file_read_at(int16_t handle, void* buffer, uint16_t count, uint32_t offset, int16_t seek) {
  // With seek 0 the read starts at the handle's current position, so the caller must already have
  // it in the right place.
  if (seek && dos_lseek(handle, static_cast<int32_t>(offset), DOS_SEEK_SET) < 0) return -1;
  return dos_read(handle, buffer, count);
}

int32_t file_read_page(int16_t handle, void* buffer, uint32_t page, int16_t seek) {
  return file_read_at(handle, buffer, db_current->page_size, page << db_current->page_exponent, seek);
}

int32_t file_write_page(int16_t handle, const void* buffer, uint32_t page, int16_t seek) {
  if (seek && dos_lseek(handle, static_cast<int32_t>(page << db_current->page_exponent),
                        DOS_SEEK_SET) < 0)
    return -1;
  return dos_write(handle, buffer, db_current->page_size);
}

// A commit asks the host to sync the file unless nothing can have changed in
// it since the last sync through the same file and handle: no page written
// (by any file), no file cut or closed since.  The count of such changes is
// taken before the sync and only goes up once a change is done, so a change
// racing with a sync always makes the next commit sync again.
namespace {
std::atomic<uint32_t> file_changes{0};
std::mutex last_sync_lock;
struct {
  const DbFile* file = nullptr;
  int16_t handle = -1;
  uint32_t changes = 0;
} last_sync;
}  // namespace

void file_note_change(void) { file_changes.fetch_add(1, std::memory_order_release); }

void file_commit(DbFile* file) {
  file->flags &= ~DBF_COMMIT_PENDING;
  ++StatisticCounters[STAT_COMMIT_FILE];
  if (file->page_map_root || file->slot == SLOT_TEMP) return;
  uint32_t changes = file_changes.load(std::memory_order_acquire);
  // The lock is held across the sync itself, so commits of different files wait for each other and
  // last_sync is not changed by another thread in between.
  std::lock_guard<std::mutex> g(last_sync_lock);
  if (last_sync.file == file && last_sync.handle == file->handle && last_sync.changes == changes) return;
  if (dos_commit(file->handle) != 0) {
    // A failed sync clears the record, so the next commit cannot be skipped on the strength of it.
    last_sync.file = nullptr;
    return;
  }
  last_sync.file = file;
  last_sync.handle = file->handle;
  last_sync.changes = changes;
}

void dbfile_flush(DbFile* file) {
  if (file->page_map_root || file->slot == SLOT_TEMP) return;
  file_commit(file);
  // Closing a duplicate handle is the DOS way to bring the directory entry up to date while the
  // file stays open.
  int16_t dup = dos_dup(file->handle);
  if (dup >= 0) {
    if (dos_close(dup) != 0 && dos_errno() != 0) engine_assert_fail(31101);
    dos_set_errno(0);
  } else if (dos_errno() == DOS_EMFILE) {
    // With no handle left for a duplicate, the file itself is closed and reopened by name. Its map
    // is freed before the old handle goes and set up again once the new one is stored.
    disk_free_file_map(file);
    if (dos_close(file->handle) != 0) engine_assert_fail(31105);
    file->handle = dos_sopen(file->name, DOS_O_RDWR | DOS_O_BINARY, DOS_SH_DENYRW, 0);
    if (file->handle < 0) engine_assert_fail(31106);
    file->next_seq_page = -1;
    disk_map_file(file);
  } else {
    engine_assert_fail(31104);
  }
  disk_remap_file(file);
}

int16_t file_delete(const char* name) { return dos_remove(name) == 0 ? 1 : 0; }

void file_delete_forced(const char* name) {
  // Write permission is set first so that a read-only file can be removed.
  dos_chmod(name, DOS_S_IREAD | DOS_S_IWRITE);
  file_delete(name);
}

uint32_t file_get_time(int16_t handle) {
  uint16_t date, time_word;
  if (dos_getftime(handle, &date, &time_word) != 0) return 0xFFFFFFFFu;
  // The date sits in the low half, so two results can be tested for equality but do not sort by
  // time.
  return static_cast<uint32_t>(date) | (static_cast<uint32_t>(time_word) << 16);
}

void file_set_time(const char*, uint32_t) {}

void file_keep_attributes(const char*, uint16_t* word) { *word = DOS_S_IREAD; }

void file_make_read_only(const char* name, uint16_t) { dos_chmod(name, DOS_S_IREAD); }

char* file_dup_string(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  if (n > mem_default_block_limit) return nullptr;
  char* p = static_cast<char*>(mem_alloc(nullptr, MEM_TAG_BYTES, static_cast<uint16_t>(n)));
  memcpy(p, s, n);
  return p;
}

char* file_env_dup(const char* name) { return file_dup_string(getenv(name)); }

int16_t file_dir_of_drive(char drive, char* buffer) {
  // Drive numbers count from 1 for A, so C gives 3; 0 asks for the current drive.
  int16_t d = drive ? static_cast<int16_t>(osfile_upper(drive) - 'A' + 1) : 0;
  if (dos_getdcwd(d, buffer, FILE_PATH_SIZE) != 0) return 0;
  buffer[0] = osfile_upper(buffer[0]);
  return static_cast<int16_t>(strlen(buffer));
}

char* file_full_path(char* buffer, const char* name, const char* extension) {
  // The buffer is emptied before name is read, so name must not lie in the same buffer. On failure
  // the caller finds an empty string.
  buffer[0] = 0;
  if (!name || strlen(name) > kMax) return nullptr;
  char joined[2 * FILE_PATH_SIZE + 2];
  char prefix[3] = {0, 0, 0};
  const char* rest;
  if (osfile_is_sep(name[0]) && osfile_is_sep(name[1])) {
    prefix[0] = prefix[1] = '\\';
    rest = name + 2;
  } else {
    char drive = osfile_has_drive(name) ? name[0] : 0;
    const char* tail = drive ? name + 2 : name;
    char dir[FILE_PATH_SIZE];
    if (!file_dir_of_drive(drive, dir)) return nullptr;
    prefix[0] = dir[0];
    prefix[1] = ':';
    // dir + 2 skips the drive letter and colon. A root directory yields a doubled backslash here,
    // which osfile_normalise passes over.
    if (osfile_is_sep(tail[0])) snprintf(joined, sizeof joined, "%s", tail);
    else snprintf(joined, sizeof joined, "%s\\%s", dir + 2, tail);
    rest = joined;
  }
  char out[FILE_PATH_SIZE];
  if (!osfile_normalise(prefix, rest, out, kMax)) return nullptr;
  if (!file_set_extension(out, extension)) return nullptr;
  memcpy(buffer, out, strlen(out) + 1);
  return buffer;
}

int16_t file_set_extension(char* path, const char* extension) {
  char* last = const_cast<char*>(osfile_last_component(path));
  char* dot = strrchr(last, '.');
  // An existing extension wins: the given one is added only when the last component has no dot.
  if (dot) {
    if (file_extension_trim && strlen(dot + 1) >= 4 && strncasecmp(dot + 1, "LOG", 3) == 0)
      dot[4] = 0;
    return 1;
  }
  if (!extension || !*extension) return 1;
  size_t len = strlen(path), ext = strlen(extension);
  if (len + 1 + ext > kMax) return 0;
  path[len] = '.';
  for (size_t i = 0; i <= ext; ++i) path[len + 1 + i] = osfile_upper(extension[i]);
  return 1;
}

char* file_full_path_owned(char* name) {
  char buffer[FILE_PATH_SIZE];
  char* full = file_full_path(buffer, name, nullptr);
  // The name is freed on failure too, so the caller must not use it after this call.
  mem_free(name);
  return full ? file_dup_string(full) : nullptr;
}

char* file_build_path(const char* directory, const char* name, const char* extension) {
  char joined[2 * FILE_PATH_SIZE + 2];
  if (!name || strlen(name) > kMax) return nullptr;
  if (osfile_is_sep(name[0]) || osfile_has_drive(name) || !directory) {
    snprintf(joined, sizeof joined, "%s", name);
  } else {
    // Only the part up to the last separator is used, so directory may be the path of a file:
    // C:\DATA\MAIN.DB with LOG1 gives C:\DATA\LOG1. A directory without a trailing separator loses
    // its last component.
    const char* end = directory;
    for (const char* s = directory; *s; ++s)
      if (*s == ':' || osfile_is_sep(*s)) end = s + 1;
    size_t dlen = static_cast<size_t>(end - directory);
    if (dlen + strlen(name) > kMax) return nullptr;
    memcpy(joined, directory, dlen);
    strcpy(joined + dlen, name);
  }
  char buffer[FILE_PATH_SIZE];
  if (!file_full_path(buffer, joined, extension)) return nullptr;
  return file_dup_string(buffer);
}

int16_t file_exists_with_extension(char* buffer, const char* name, const char* extension) {
  uint16_t error;
  int16_t r = osfile_exists(buffer, name, extension, &error);
  if (!r) dos_set_errno(static_cast<int16_t>(error));
  return r;
}

char* file_temp_name(int16_t* handle) {
  *handle = -1;
  char dir[FILE_PATH_SIZE] = "";
  for (const char* var : kTempVariables) {
    const char* v = getenv(var);
    if (!v || !*v) continue;
    size_t n = strlen(v);
    if (n < kMax - 16) {
      memcpy(dir, v, n + 1);
      if (n > 1 && dir[n - 1] == '\\') dir[n - 1] = 0;
      DosStat st;
      if (engine_stat_quiet(dir, &st) != 0 || (st.st_mode & DOS_S_IFMT) != DOS_S_IFDIR) dir[0] = 0;
      else strcat(dir, "\\");
    }
    // The first variable that is set and not empty decides; if its directory is unusable, dir
    // stays empty and the later variables are not tried.
    break;
  }
  char name[FILE_PATH_SIZE];
  int16_t h = dos_create_temp(dir, name, sizeof name);
  if (h < 0) {
    // Exclusive creation makes this fail when DBTMP already exists, so a file in use by someone
    // else is not taken over.
    h = dos_sopen(kFallbackTemp, DOS_O_RDWR | DOS_O_CREAT | DOS_O_EXCL | DOS_O_BINARY,
                  DOS_SH_DENYRW, DOS_S_IREAD | DOS_S_IWRITE);
    if (h < 0) return nullptr;
    strcpy(name, kFallbackTemp);
  }
  char full[FILE_PATH_SIZE];
  char* result = file_full_path(full, name, nullptr) ? file_dup_string(full) : nullptr;
  if (!result) {
    // Without a returned name the caller could not delete the file, so it is closed and removed
    // here.
    dos_close(h);
    dos_remove(name);
    return nullptr;
  }
  *handle = h;
  return result;
}

void file_strip_extension(char* path) {
  char* dot = strrchr(const_cast<char*>(osfile_last_component(path)), '.');
  if (dot) *dot = 0;
}

char* file_name_part(char* path) { return const_cast<char*>(osfile_last_component(path)); }

int16_t file_rename_to_numbered(char* new_name, const char* path) {
  char base[FILE_PATH_SIZE];
  if (strlen(path) > kMax) return 0;
  strcpy(base, path);
  file_strip_extension(base);
  if (strlen(base) + 4 > kMax) return 0;
  char digits[4];
  memcpy(digits, kNumberPattern, sizeof digits);
  for (;;) {
    size_t blen = strlen(base);
    memcpy(new_name, base, blen);
    new_name[blen] = '.';
    memcpy(new_name + blen + 1, digits, sizeof digits);
    DosStat st;
    if (engine_stat_quiet(new_name, &st) != 0) break;
    // Counts up in decimal with carry: 099 becomes 100, while 999 runs out of digits and ends the
    // search with an empty new_name.
    int i = 2;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      new_name[0] = 0;
      return 0;
    }
    ++digits[i];
  }
  dos_chmod(path, DOS_S_IWRITE);
  if (dos_rename(path, new_name) != 0) return 0;
  dos_chmod(new_name, DOS_S_IREAD);
  return 1;
}

int16_t file_resolve_database_name(const char* name, char* out) {
  uint16_t error = 0;
  if (osfile_try_extensions(name, out, &error)) return 1;
  // For a network name that is not found the hook is called twice, first with the lookup error and
  // then with FILE_ERR_BAD_HEADER; other names get the first call only.
  if (osfile_file_error_hook) osfile_file_error_hook(error, name);
  if (!(strlen(name) >= 2 && name[0] == '\\' && name[1] == '\\')) return 0;
  // A network name \\server\share\rest: ask the network driver for the
  // local form of the share.
  // This platform has no network driver (WNetGetCaps names none), so there
  // is no entry 147 to turn the share into a local path: the name is bad.
  err_set(0);
  (void)WNetGetCaps(0xFFFF);
  if (osfile_file_error_hook) osfile_file_error_hook(FILE_ERR_BAD_HEADER, name);
  return 0;
}

}  // extern "C"
