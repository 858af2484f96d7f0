// Drive images: FAT16 volumes in host files, their absolute sectors, the
// drive queries and their files (the contract is in win16/fatimage.h).
#include "win16/fatimage.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win16/dosrt.h"

namespace {

constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint32_t kFat16MinClusters = 4085;

// One image drive: its host file and the parameters of its boot sector.
struct Volume {
  std::string path;
  int fd = -1;
  bool read_only = false;
  bool valid = false;       // the boot sector describes a FAT volume
  uint16_t bps = 0;         // bytes per sector
  uint8_t spc = 0;          // sectors per cluster
  uint16_t reserved = 0;    // sectors before the first FAT
  uint8_t fats = 0;
  uint16_t root_entries = 0;
  uint32_t total = 0;       // sectors of the volume
  uint8_t media = 0;
  uint16_t spf = 0;         // sectors per FAT
  uint32_t root_first = 0, root_sectors = 0, data_first = 0, clusters = 0;
  uint32_t free_hint = 2;   // where the search for a free cluster starts
  std::mutex io;            // file calls of several tasks on one image

  ~Volume() {
    if (fd >= 0) close(fd);
  }
  uint32_t cluster_bytes() const { return static_cast<uint32_t>(spc) * bps; }
  uint64_t cluster_offset(uint16_t c) const {
    return (static_cast<uint64_t>(data_first) + static_cast<uint64_t>(c - 2) * spc) * bps;
  }
  bool fat16() const { return valid && clusters >= kFat16MinClusters; }
};

struct Registry {
  std::mutex lock;
  std::shared_ptr<Volume> drives[26];
  std::set<uint16_t> vxds;
};

Registry& registry() {
  static Registry r;
  return r;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

void fat_parse_boot(Volume& v) {
  uint8_t boot[64];
  if (pread(v.fd, boot, sizeof boot, 0) != static_cast<ssize_t>(sizeof boot)) return;
  v.bps = le16(boot + 11);
  v.spc = boot[13];
  v.reserved = le16(boot + 14);
  v.fats = boot[16];
  v.root_entries = le16(boot + 17);
  v.total = le16(boot + 19) ? le16(boot + 19) : le32(boot + 32);
  v.media = boot[21];
  v.spf = le16(boot + 22);
  if (!power_of_two(v.bps) || v.bps < 128 || v.bps > 4096 || !power_of_two(v.spc) || !v.fats || !v.spf ||
      !v.reserved || !v.total)
    return;
  v.root_first = v.reserved + static_cast<uint32_t>(v.fats) * v.spf;
  v.root_sectors = (static_cast<uint32_t>(v.root_entries) * 32 + v.bps - 1) / v.bps;
  v.data_first = v.root_first + v.root_sectors;
  if (v.data_first >= v.total) return;
  v.clusters = (v.total - v.data_first) / v.spc;
  v.valid = true;
}

// The image drive of a drive number (0 = A), or null.
std::shared_ptr<Volume> fat_volume(int drive) {
  if (drive < 0 || drive >= 26) return nullptr;
  char var[32];
  snprintf(var, sizeof var, "KV_DRIVE_%c_IMAGE", 'A' + drive);
  const char* path = getenv(var);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  std::shared_ptr<Volume>& slot = r.drives[drive];
  if (!path || !*path) {
    slot.reset();
    return nullptr;
  }
  if (slot && slot->path == path) return slot;
  auto v = std::make_shared<Volume>();
  v->path = path;
  v->fd = open(path, O_RDWR | O_CLOEXEC);
  if (v->fd < 0) {
    v->fd = open(path, O_RDONLY | O_CLOEXEC);
    v->read_only = true;
  }
  if (v->fd >= 0) fat_parse_boot(*v);
  slot = v;
  return slot;
}

int fat_drive_of(const char* name) {
  if (!name || !isalpha(static_cast<unsigned char>(name[0])) || name[1] != ':') return -1;
  return toupper(static_cast<unsigned char>(name[0])) - 'A';
}

// The drive number (0 = A) of a 1-based drive argument, 0 the current drive.
int fat_drive_arg(uint8_t drive) {
  if (drive) return drive - 1;
  char buf[DOS_PATH_MAX];
  if (dos_getdcwd(0, buf, sizeof buf) == 0) return toupper(static_cast<unsigned char>(buf[0])) - 'A';
  return 2;
}

bool fat_pread(const Volume& v, void* buf, size_t n, uint64_t at) {
  return pread(v.fd, buf, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}
bool fat_pwrite(const Volume& v, const void* buf, size_t n, uint64_t at) {
  return pwrite(v.fd, buf, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

int16_t fat_sectors(uint8_t drive, uint16_t count, uint16_t start, void* buffer, bool write) {
  std::shared_ptr<Volume> v = fat_volume(drive);
  if (!v || v->fd < 0 || !v->valid) return DOS_DISK_NOT_READY;
  uint32_t first = start;
  uint32_t n = count;
  uint8_t* data = static_cast<uint8_t*>(buffer);
  if (count == 0xFFFF) {
    const auto* block = static_cast<const DosDiskIo*>(buffer);
    first = block->start;
    n = block->count;
    data = static_cast<uint8_t*>(block->buffer);
  } else if (v->total > 0xFFFF) {
    return DOS_DISK_UNKNOWN_MEDIA;
  }
  if (first > v->total || n > v->total - first) return DOS_DISK_NO_SECTOR;
  if (write && v->read_only) return DOS_DISK_WRITE_PROTECT;
  uint64_t at = static_cast<uint64_t>(first) * v->bps;
  size_t bytes = static_cast<size_t>(n) * v->bps;
  std::lock_guard<std::mutex> g(v->io);
  bool ok = write ? fat_pwrite(*v, data, bytes, at) : fat_pread(*v, data, bytes, at);
  return ok ? 0 : DOS_DISK_NO_SECTOR;
}

// An 8.3 name of a path component: up to 8 characters before a ".", up to
// 3 after it, upper case, space padded.
void fat_name83(const char* s, size_t n, char out[11]) {
  memset(out, ' ', 11);
  size_t i = 0, k = 0;
  while (i < n && s[i] != '.') {
    if (k < 8) out[k++] = static_cast<char>(toupper(static_cast<unsigned char>(s[i])));
    ++i;
  }
  if (i < n) ++i;
  for (k = 8; i < n && k < 11; ++i, ++k) out[k] = static_cast<char>(toupper(static_cast<unsigned char>(s[i])));
}

uint16_t fat_entry(const Volume& v, uint16_t c) {
  uint8_t b[2] = {0xFF, 0xFF};
  fat_pread(v, b, 2, static_cast<uint64_t>(v.reserved) * v.bps + 2u * c);
  return le16(b);
}

bool fat_set_entry(const Volume& v, uint16_t c, uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  bool ok = true;
  for (uint8_t i = 0; i < v.fats; ++i)
    ok &= fat_pwrite(v, b, 2, (static_cast<uint64_t>(v.reserved) + static_cast<uint64_t>(i) * v.spf) * v.bps + 2u * c);
  return ok;
}

bool fat_valid_cluster(const Volume& v, uint16_t c) { return c >= 2 && c < v.clusters + 2; }

// The 32-byte directory entry of a path: its image offset; false when absent.
struct Found {
  uint64_t offset = 0;
  uint8_t entry[32] = {};
  bool root = false;
};

bool fat_search(const Volume& v, uint16_t dir, bool root, const char name[11], Found* out) {
  const uint32_t per_sector = v.bps / 32u;
  uint8_t e[32];
  auto test = [&](uint64_t at, bool* end) {
    if (!fat_pread(v, e, 32, at) || e[0] == 0) {
      *end = true;
      return false;
    }
    if (e[0] == 0xE5 || (e[11] & kAttrVolume)) return false;
    if (memcmp(e, name, 11) != 0) return false;
    out->offset = at;
    memcpy(out->entry, e, 32);
    return true;
  };
  bool end = false;
  if (root) {
    for (uint32_t i = 0; i < v.root_entries && !end; ++i)
      if (test(static_cast<uint64_t>(v.root_first) * v.bps + 32u * i, &end)) return true;
    return false;
  }
  uint32_t guard = 0;
  for (uint16_t c = dir; fat_valid_cluster(v, c) && !end && guard++ <= v.clusters; c = fat_entry(v, c)) {
    for (uint32_t i = 0; i < per_sector * v.spc && !end; ++i)
      if (test(v.cluster_offset(c) + 32u * i, &end)) return true;
  }
  return false;
}

// Looks a DOS name up on its image; 0 and the entry, or a DOS error number.
int16_t fat_lookup(const Volume& v, const char* dos_name, Found* out) {
  const char* p = dos_name + 2;
  uint16_t dir = 0;
  bool root = true;
  out->root = true;
  while (*p) {
    while (*p == '\\' || *p == '/') ++p;
    if (!*p) break;
    const char* s = p;
    while (*p && *p != '\\' && *p != '/') ++p;
    size_t n = static_cast<size_t>(p - s);
    if (n == 1 && s[0] == '.') continue;
    char name[11];
    fat_name83(s, n, name);
    if (!root && !(out->entry[11] & kAttrDirectory)) return DOS_ENOENT;
    if (!fat_search(v, dir, root, name, out)) return DOS_ENOENT;
    out->root = false;
    dir = le16(out->entry + 26);
    root = dir == 0;
    if (root && !(out->entry[11] & kAttrDirectory)) root = false;
  }
  return 0;
}

}  // namespace

namespace w16 {

struct FatFile {
  std::shared_ptr<Volume> v;
  uint64_t entry_offset = 0;
  uint16_t first = 0;       // first cluster, 0 for an empty file
  uint32_t size = 0;
  uint32_t pos = 0;
  bool write = false;
  uint16_t date = 0, time = 0;
  // The last cluster found by position: its index in the chain and number.
  uint32_t at_index = 0;
  uint16_t at_cluster = 0;
  // The chain's end once known: its length and last cluster.
  bool end_known = false;
  uint32_t length = 0;
  uint16_t last = 0;
};

namespace {

// The cluster holding chain index i, or 0 when the chain is shorter.
uint16_t fat_cluster_at(FatFile& f, uint32_t index) {
  const Volume& v = *f.v;
  uint32_t i = 0;
  uint16_t c = f.first;
  if (f.at_cluster && f.at_index <= index) {
    i = f.at_index;
    c = f.at_cluster;
  }
  while (i < index && fat_valid_cluster(v, c)) {
    c = fat_entry(v, c);
    ++i;
  }
  if (!fat_valid_cluster(v, c)) return 0;
  f.at_index = i;
  f.at_cluster = c;
  return c;
}

void fat_find_end(FatFile& f) {
  if (f.end_known) return;
  uint32_t n = 0, guard = 0;
  uint16_t last = 0;
  for (uint16_t c = f.first; fat_valid_cluster(*f.v, c) && guard++ <= f.v->clusters; c = fat_entry(*f.v, c)) {
    last = c;
    ++n;
  }
  f.length = n;
  f.last = last;
  f.end_known = true;
}

// A free cluster, searched in whole FAT sectors from the volume's hint; 0
// when the disk is full.
uint16_t fat_free_cluster(Volume& v) {
  const uint32_t end = v.clusters + 2;
  std::vector<uint8_t> block(v.bps);
  for (uint32_t pass = 0; pass < 2; ++pass) {
    uint32_t from = pass ? 2 : v.free_hint, to = pass ? v.free_hint : end;
    for (uint32_t c = from; c < to;) {
      uint32_t per = v.bps / 2u, first = c - c % per;
      if (!fat_pread(v, block.data(), v.bps, (static_cast<uint64_t>(v.reserved) * v.bps) + 2ull * first)) return 0;
      for (; c < to && c < first + per; ++c) {
        if (c >= 2 && le16(&block[2 * (c - first)]) == 0) {
          v.free_hint = c + 1;
          return static_cast<uint16_t>(c);
        }
      }
    }
  }
  return 0;
}

// Adds a zeroed cluster to the end of the chain; false when the disk is full.
bool fat_add_cluster(FatFile& f) {
  Volume& v = *f.v;
  fat_find_end(f);
  uint16_t fresh = fat_free_cluster(v);
  if (!fresh) return false;
  std::vector<uint8_t> zero(v.cluster_bytes(), 0);
  if (!fat_pwrite(v, zero.data(), zero.size(), v.cluster_offset(fresh))) return false;
  if (!fat_set_entry(v, fresh, 0xFFFF)) return false;
  if (!f.first) f.first = fresh;
  else if (!fat_set_entry(v, f.last, fresh)) return false;
  f.last = fresh;
  ++f.length;
  return true;
}

bool fat_store_entry(const FatFile& f) {
  uint8_t b[6] = {static_cast<uint8_t>(f.first), static_cast<uint8_t>(f.first >> 8), static_cast<uint8_t>(f.size),
                  static_cast<uint8_t>(f.size >> 8), static_cast<uint8_t>(f.size >> 16),
                  static_cast<uint8_t>(f.size >> 24)};
  return fat_pwrite(*f.v, b, sizeof b, f.entry_offset + 26);
}

}  // namespace

bool fat_is_image_name(const char* dos_name) {
  int d = fat_drive_of(dos_name);
  if (d < 0) return false;
  char var[32];
  snprintf(var, sizeof var, "KV_DRIVE_%c_IMAGE", 'A' + d);
  const char* path = getenv(var);
  return path && *path;
}

FatFile* fat_open(const char* dos_name, bool write, int16_t* error) {
  std::shared_ptr<Volume> v = fat_volume(fat_drive_of(dos_name));
  if (!v || v->fd < 0 || !v->valid) {
    *error = DOS_ENOENT;
    return nullptr;
  }
  if (!v->fat16() || (write && v->read_only)) {
    *error = DOS_EACCES;
    return nullptr;
  }
  std::lock_guard<std::mutex> g(v->io);
  Found found;
  int16_t e = fat_lookup(*v, dos_name, &found);
  if (e) {
    *error = e;
    return nullptr;
  }
  if (found.root || (found.entry[11] & kAttrDirectory)) {
    *error = DOS_EACCES;
    return nullptr;
  }
  auto* f = new FatFile;
  f->v = v;
  f->entry_offset = found.offset;
  f->first = le16(found.entry + 26);
  f->size = le32(found.entry + 28);
  f->write = write;
  f->time = le16(found.entry + 22);
  f->date = le16(found.entry + 24);
  return f;
}

int32_t fat_read(FatFile* f, void* buffer, uint16_t count, int16_t* error) {
  std::lock_guard<std::mutex> g(f->v->io);
  const uint32_t cb = f->v->cluster_bytes();
  uint32_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count && f->pos < f->size) {
    uint32_t n = count - done;
    if (n > f->size - f->pos) n = f->size - f->pos;
    uint32_t in = f->pos % cb;
    if (n > cb - in) n = cb - in;
    uint16_t c = fat_cluster_at(*f, f->pos / cb);
    if (!c || !fat_pread(*f->v, p + done, n, f->v->cluster_offset(c) + in)) {
      *error = DOS_EACCES;
      return done ? static_cast<int32_t>(done) : -1;
    }
    done += n;
    f->pos += n;
  }
  return static_cast<int32_t>(done);
}

int32_t fat_write(FatFile* f, const void* buffer, uint16_t count, int16_t* error) {
  if (!f->write) {
    *error = DOS_EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> g(f->v->io);
  const uint32_t cb = f->v->cluster_bytes();
  uint32_t done = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  bool grew = false;
  while (done < count) {
    uint32_t in = f->pos % cb;
    uint32_t n = count - done;
    if (n > cb - in) n = cb - in;
    uint16_t c = fat_cluster_at(*f, f->pos / cb);
    while (!c) {
      if (!fat_add_cluster(*f)) {
        *error = DOS_ENOSPC;
        break;
      }
      grew = true;
      c = fat_cluster_at(*f, f->pos / cb);
    }
    if (!c || !fat_pwrite(*f->v, p + done, n, f->v->cluster_offset(c) + in)) break;
    done += n;
    f->pos += n;
    if (f->pos > f->size) {
      f->size = f->pos;
      grew = true;
    }
  }
  if (grew) fat_store_entry(*f);
  if (!done && count) return -1;
  return static_cast<int32_t>(done);
}

int32_t fat_seek(FatFile* f, int32_t offset, int16_t whence, int16_t* error) {
  int64_t base = whence == DOS_SEEK_SET ? 0 : whence == DOS_SEEK_CUR ? f->pos : f->size;
  int64_t to = base + offset;
  if (whence < 0 || whence > 2 || to < 0 || to > INT32_MAX) {
    *error = DOS_EINVAL;
    return -1;
  }
  f->pos = static_cast<uint32_t>(to);
  return static_cast<int32_t>(to);
}

int16_t fat_commit(FatFile* f) { return fsync(f->v->fd) == 0 || f->v->read_only ? 0 : -1; }

void fat_close(FatFile* f) { delete f; }

uint32_t fat_size(const FatFile* f) { return f->size; }

void fat_date_time(const FatFile* f, uint16_t* date, uint16_t* time) {
  *date = f->date;
  *time = f->time;
}

int16_t fat_stat(const char* dos_name, uint32_t* size, bool* directory) {
  std::shared_ptr<Volume> v = fat_volume(fat_drive_of(dos_name));
  if (!v || v->fd < 0 || !v->fat16()) return DOS_ENOENT;
  std::lock_guard<std::mutex> g(v->io);
  Found found;
  int16_t e = fat_lookup(*v, dos_name, &found);
  if (e) return e;
  *directory = found.root || (found.entry[11] & kAttrDirectory);
  *size = found.root ? 0 : le32(found.entry + 28);
  return 0;
}

void vxd_set_present(uint16_t device, bool present) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (present) r.vxds.insert(device);
  else r.vxds.erase(device);
}

}  // namespace w16

namespace {
void fat_vxd_entry_point(void) {}
}  // namespace

extern "C" {

int16_t dos_abs_read(uint8_t drive, uint16_t count, uint16_t start, void* buffer) {
  return fat_sectors(drive, count, start, buffer, false);
}

int16_t dos_abs_write(uint8_t drive, uint16_t count, uint16_t start, const void* buffer) {
  return fat_sectors(drive, count, start, const_cast<void*>(buffer), true);
}

int16_t dos_ioctl_device_info(uint8_t drive, uint16_t* info) {
  int d = fat_drive_arg(drive);
  if (d < 0 || d >= 26) return 15;
  *info = static_cast<uint16_t>(d);
  if (!fat_volume(d)) *info |= DOS_DEVICE_REMOTE;
  return 0;
}

uint8_t dos_drive_data(uint8_t drive, uint8_t* sectors_per_cluster, uint16_t* bytes_per_sector, uint16_t* clusters,
                       uint8_t* media) {
  std::shared_ptr<Volume> v = fat_volume(fat_drive_arg(drive));
  if (!v || v->fd < 0 || !v->valid) return 0xFF;
  *sectors_per_cluster = v->spc;
  *bytes_per_sector = v->bps;
  *clusters = static_cast<uint16_t>(v->clusters > 0xFFFF ? 0xFFFF : v->clusters);
  *media = v->media;
  return 0;
}

uint16_t dos_get_version(void) { return DOS_VERSION_622; }

FARPROC dos_vxd_entry(uint16_t device) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.vxds.count(device) ? fat_vxd_entry_point : nullptr;
}

DWORD GetWinFlags(void) { return WF_PMODE | WF_CPU386 | WF_ENHANCED; }

}  // extern "C"
