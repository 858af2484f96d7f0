// Direct disk access (contract and records in diskio.h).
#include "engine/storage/diskio.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/base/olangfmt.h"
#include "engine/base/olangmsg.h"
#include "win16/dosrt.h"
#include "win16/fatimage.h"

namespace {

// Reads and writes database pages by absolute disk sector, going around the DOS file calls on
// FAT16 fixed disks. Mapping a file probes its drive once, walks the directories from the root to
// the file's first cluster and turns its FAT chain into extents of consecutive sectors. Page
// transfers look up those extents, and a result of 0 or null means the direct path did not serve
// the request. A map counts only while the file still has the size it was built for, so a file
// that has grown needs a remap. Drive records are shared by the maps on them and must outlive
// those maps.
constexpr Status kPageReadFailed = STATUS(28676, 1026);
constexpr uint8_t kFixedDisk = 0xF8;
constexpr uint16_t kFatChainEnd = 0xFFF0;
// Data clusters are numbered from 2, so 1 is free to stand for the root directory, which has no
// FAT chain.
constexpr uint32_t kRootCluster = 1;
constexpr uint8_t kAttrDirectory = 0x10;
// Leaves out the read-only and archive bits, so these do not affect a match; hidden, system,
// volume label and directory bits must equal the wanted mask.
constexpr uint8_t kAttrMatchMask = 0x1E;
constexpr uint16_t kMinFat16Clusters = 4096;
constexpr int kWarningText = 256;

DiskDrive* disk_drives = nullptr;    // the drive records in use
DiskDrive* disk_retired = nullptr;   // forgotten records that maps may still name
uint8_t* disk_bytes_buffer = nullptr;  // the sector buffer of disk_read_bytes (a cache buffer)
uint16_t disk_bytes_size = 0;
// One static block serves each large-form call, so its contents hold for a single request at a
// time.
DosDiskIo disk_request;              // the large form's request block

// Messages of the warnings, by state (0: no warning).
constexpr uint16_t kWarningMessage[] = {0, 5683, 5684, 5685, 5686, 5687, 5688, 0, 6407, 0, 0};

void* disk_alloc(uint16_t size) { return mem_alloc(nullptr, MEM_TAG_BYTES, size); }

uint16_t disk_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t disk_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Absolute read or write of count sectors: 0 or the disk error.
int16_t disk_absolute(DiskDrive* d, uint32_t sector, uint16_t count, void* buffer, bool write) {
  // The small form carries a 16-bit start sector. A read that it answers with unknown media marks
  // the drive for the large form and is repeated below; a write returns its result as it is. Since
  // disk_make_drive reads sector 0 first, the form is normally settled before a write comes.
  if (!(d->flags & DISK_FLAG_LARGE) && sector <= 0xFFFF) {
    auto start = static_cast<uint16_t>(sector);
    int16_t r = write ? dos_abs_write(d->drive, count, start, buffer) : dos_abs_read(d->drive, count, start, buffer);
    if (write || r != DOS_DISK_UNKNOWN_MEDIA) return r;
    d->flags |= DISK_FLAG_LARGE;
  }
  disk_request.start = sector;
  disk_request.count = count;
  disk_request.buffer = buffer;
  // A count of 0xFFFF tells DOS that the buffer argument is a request block holding the real
  // start, count and buffer.
  return write ? dos_abs_write(d->drive, 0xFFFF, 0, &disk_request) : dos_abs_read(d->drive, 0xFFFF, 0, &disk_request);
}

void disk_warn(const char* file_name, uint8_t state) {
  Database* db = db_current;
  if (!kWarningMessage[state] || (db && (db->options[1] & DBO2_QUIET))) return;
  char line[kWarningText];
  int16_t used = static_cast<int16_t>(snprintf(line, sizeof line, "Warning: "));
  LangParam name;
  name.kind = LANG_TEXT;
  name.text = file_name;
  // States above 1 get a heading with the file name before their own message; the message of state
  // 1 takes the name itself.
  if (state > 1) used = static_cast<int16_t>(used + lang_format_message(DISK_MSG_HEAD, line + used, static_cast<int16_t>(kWarningText - used), &name, 1));
  // Two bytes stay free for the newline and the terminating zero.
  if (used < kWarningText - 2)
    used = static_cast<int16_t>(used + lang_format_message(kWarningMessage[state], line + used,
                                                           static_cast<int16_t>(kWarningText - 2 - used), &name,
                                                           state == 1 ? 1 : 0));
  snprintf(line + used, sizeof line - static_cast<size_t>(used), "\n");
  shell_print_line(line);
}

// Rounds up to the next power: 512 gives 9. The caller has already checked that the sector size is
// a power of two.
uint8_t disk_log2(uint32_t v) {
  uint8_t s = 0;
  while ((1u << s) < v) ++s;
  return s;
}

// A new drive record for drive d (0 = A), with its state.
DiskDrive* disk_make_drive(uint8_t d, uint8_t* sector) {
  auto* r = static_cast<DiskDrive*>(disk_alloc(sizeof(DiskDrive)));
  memset(r, 0, sizeof *r);
  r->drive = d;
  r->flags = DISK_FLAG_WRITES;
  // The record enters the list before the tests, so a drive that fails one keeps its state and is
  // not probed again for the next file.
  r->next = disk_drives;
  disk_drives = r;
  uint16_t info = 0;
  uint8_t spc = 0, media = 0;
  uint16_t bps = 0, clusters = 0;
  if ((dos_get_version() & 0xFF) >= 20) {
    r->state = DISK_STATE_DOS20;
  } else if (dos_ioctl_device_info(static_cast<uint8_t>(d + 1), &info) == 0 && (info & DOS_DEVICE_REMOTE)) {
    // The DOS calls here count drives from 1 for A, as 0 means the default drive; the absolute
    // calls count from 0.
    r->state = DISK_STATE_REMOTE;
  } else if (dos_drive_data(static_cast<uint8_t>(d + 1), &spc, &bps, &clusters, &media) == 0xFF) {
    r->state = DISK_STATE_NO_DRIVE;
  } else if (!bps || (bps & (bps - 1)) || bps > db_current->page_size || !spc) {
    // A sector must fit the one-page scratch buffer, and a page must be a whole number of sectors;
    // with both sizes powers of two, the upper limit ensures this.
    r->state = DISK_STATE_SECTOR_SIZE;
  } else {
    r->bytes_per_sector = bps;
    r->alloc_info = spc;
    r->sector_shift = disk_log2(bps);
    r->sectors_per_page = static_cast<uint16_t>(db_current->page_size >> r->sector_shift);
    if (disk_absolute(r, 0, 1, sector, false) != 0) {
      r->state = DISK_STATE_NOT_FOUND;
      return r;
    }
    // The copy starts at byte 11 of the boot sector, so offsets into bpb are 11 less than those in
    // the sector.
    memcpy(r->bpb, sector + 11, sizeof r->bpb);
    if (r->bpb[10] != kFixedDisk) {
      r->state = DISK_STATE_NOT_FIXED;
      return r;
    }
    uint32_t reserved = disk_le16(r->bpb + 3), fats = r->bpb[5], roots = disk_le16(r->bpb + 6);
    // The 16-bit sector total is zero on larger volumes, which keep the count in the 32-bit field.
    uint32_t total = disk_le16(r->bpb + 8) ? disk_le16(r->bpb + 8) : disk_le32(r->bpb + 21);
    uint32_t per_fat = disk_le16(r->bpb + 11);
    r->root_first = reserved + fats * per_fat;
    r->root_sectors = (roots * 32 + bps - 1) >> r->sector_shift;
    // The sector where cluster 0 would lie, so cluster c starts at c * spc + cluster0. With 1
    // reserved sector, two FATs of 200, 32 root sectors and 8 sectors per cluster, root_first is
    // 401 and cluster0 is 417; cluster 2 then starts at 433, right after the root.
    r->cluster0 = r->root_first + r->root_sectors - 2u * spc;
    // A FAT16 entry takes two bytes, so a 512-byte sector holds 256 entries and the shift is 8.
    r->fat_shift = static_cast<uint8_t>(r->sector_shift - 1);
    if (total < r->cluster0 || (total - r->cluster0) / spc < kMinFat16Clusters) r->state = DISK_STATE_FAT12;
  }
  return r;
}

// Searches only the records in use, so after disk_forget_drives the drive is probed afresh. The
// sector buffer is touched only when a new record is made.
DiskDrive* disk_find_drive(uint8_t d, uint8_t* sector) {
  for (DiskDrive* r = disk_drives; r; r = r->next)
    if (r->drive == d) return r;
  return disk_make_drive(d, sector);
}

// The FAT sector last read into the map builder's buffer.
struct FatReader {
  DiskDrive* drive;
  uint8_t* buffer;
  uint32_t cached;  // 0xFFFFFFFF none
};

// Reads the first FAT copy, keeping the last sector since neighbouring clusters mostly share it.
// With a shift of 8, cluster 1000 is entry 232 of the FAT's sector 3, at byte 464.
bool disk_fat_next(FatReader& fr, uint16_t cluster, uint16_t* next) {
  DiskDrive* d = fr.drive;
  uint32_t s = (static_cast<uint32_t>(cluster) >> d->fat_shift) + disk_le16(d->bpb + 3);
  if (s != fr.cached) {
    if (disk_absolute(d, s, 1, fr.buffer, false) != 0) return false;
    fr.cached = s;
  }
  uint32_t at = (cluster & ((1u << d->fat_shift) - 1)) * 2u;
  *next = disk_le16(fr.buffer + at);
  return true;
}

// Builds the extents of a chain into map (which owns no array yet).  A
// directory map fails when it would outgrow the largest heap block; a file
// map drops its oldest extent and goes on (state 1).  False on a failure.
bool disk_build_extents(DiskFileMap* map, FatReader& fr, bool directory) {
  DiskDrive* d = fr.drive;
  const uint32_t spc = d->alloc_info & 0xFF;
  uint32_t file_sector = 0;
  map->extent_count = 0;
  map->extents = static_cast<DiskExtent*>(disk_alloc(sizeof(DiskExtent) + 4));
  auto add = [&](uint32_t at, uint32_t disk) {
    // Room for the extents so far, the new one and the 4-byte total that closes the array.
    uint32_t want = static_cast<uint32_t>(map->extent_count) * 8u + 16u;
    if (want > mem_default_block_limit) {
      map->state = DISK_STATE_FRAGMENTED;
      if (directory) return false;
      // Dropping the oldest extent leaves the array's size unchanged. The map then starts past
      // file sector 0, which is why the page routines compare with the first extent's file_sector.
      memmove(map->extents, map->extents + 1, (map->extent_count - 1u) * sizeof(DiskExtent));
      --map->extent_count;
    } else {
      map->extents = static_cast<DiskExtent*>(mem_realloc(map->extents, static_cast<uint16_t>(want)));
    }
    map->extents[map->extent_count].file_sector = at;
    map->extents[map->extent_count].disk_sector = disk;
    ++map->extent_count;
    return true;
  };
  bool ok = true;
  // The root directory is one fixed run of sectors, so a single extent covers it.
  if (map->first_cluster == kRootCluster) {
    add(0, d->root_first);
    file_sector = d->root_sectors;
  } else {
    uint16_t c = map->first_cluster;
    uint32_t guard = 0;
    const uint32_t limit = 0x10000;
    // guard bounds the walk by the number of 16-bit cluster values, so a chain that runs in a
    // circle cannot hold it forever.
    while (ok && c >= 2 && c < kFatChainEnd && guard < limit) {
      if (!add(file_sector, c * spc + d->cluster0)) {
        ok = false;
        break;
      }
      // Follows the chain while clusters are consecutive, so that one extent covers the run. With
      // 4 sectors per cluster, the chain 5, 6, 7, 20 gives extents at file sectors 0 and 12 and a
      // total of 16.
      for (;;) {
        file_sector += spc;
        uint16_t next;
        if (++guard >= limit || !disk_fat_next(fr, c, &next)) {
          ok = guard < limit ? false : ok;
          c = 0;
          break;
        }
        if (next != c + 1) {
          c = next;
          break;
        }
        c = next;
      }
    }
  }
  // The closing entry: the total sector count.
  memcpy(reinterpret_cast<uint8_t*>(map->extents + map->extent_count), &file_sector, 4);
  return ok;
}

uint32_t disk_total_sectors(const DiskFileMap* map) {
  uint32_t t;
  // The total is only four bytes after the last extent, not a full entry, so it is copied out
  // alone.
  memcpy(&t, map->extents + map->extent_count, 4);
  return t;
}

// Moves n sectors from file sector s; false when the map does not cover
// them or a call fails.
bool disk_transfer(DiskFileMap* map, uint32_t s, uint32_t n, uint8_t* buffer, bool write) {
  DiskDrive* d = map->drive;
  const uint32_t total = disk_total_sectors(map);
  // Comparing n with total - s, after s is known not to exceed total, avoids an overflow of s + n.
  if (!map->extent_count || s < map->extents[0].file_sector || s > total || n > total - s) return false;
  while (n) {
    uint16_t i = 0;
    while (i + 1 < map->extent_count && map->extents[i + 1].file_sector <= s) ++i;
    // An extent stores no length; it ends where the next one begins, or at the total for the last.
    // With extents at 0 and 12, a request for 4 sectors from 10 moves 2 from each.
    uint32_t end = i + 1 < map->extent_count ? map->extents[i + 1].file_sector : total;
    uint32_t count = end - s < n ? end - s : n;
    if (!count) return false;
    uint32_t disk = map->extents[i].disk_sector + (s - map->extents[i].file_sector);
    if (disk_absolute(d, disk, static_cast<uint16_t>(count), buffer, write) != 0) return false;
    buffer += count << d->sector_shift;
    s += count;
    n -= count;
  }
  return true;
}

// The drive record stays, as it belongs to the drive list and other maps may use it.
void disk_free_map(DiskFileMap* map) {
  if (!map) return;
  mem_free(map->extents);
  mem_free(map);
}

// Searches a directory for the 8.3 name with the attribute mask: the entry's
// first cluster, or 0 when it is not there.
uint16_t disk_search(FatReader& fr, uint16_t dir_cluster, const char name[11], uint8_t mask) {
  DiskFileMap dir{};
  dir.first_cluster = dir_cluster;
  dir.drive = fr.drive;
  bool built = disk_build_extents(&dir, fr, true);
  uint16_t found = 0;
  const uint32_t total = built ? disk_total_sectors(&dir) : 0;
  const uint32_t per_sector = fr.drive->bytes_per_sector / 32u;
  bool end = !built;
  for (uint32_t s = 0; s < total && !end; ++s) {
    // Directory sectors go into the same buffer as FAT sectors, so the cached FAT sector must be
    // given up before the read.
    fr.cached = 0xFFFFFFFFu;
    if (!disk_transfer(&dir, s, 1, fr.buffer, false)) break;
    for (uint32_t e = 0; e < per_sector; ++e) {
      const uint8_t* entry = fr.buffer + 32 * e;
      // A first byte of 0 marks the end of the directory; no entry after it has been used.
      if (entry[0] == 0) {
        end = true;
        break;
      }
      // Long-name entries have attribute 0x0F, which masks to 0x0E and so matches neither a file
      // (0) nor a directory (0x10).
      if ((entry[11] & kAttrMatchMask) == mask && memcmp(entry, name, 11) == 0) {
        // An empty file has first cluster 0 in its entry, so it yields the same result as a
        // missing one and gets no map.
        found = disk_le16(entry + 26);
        end = true;
        break;
      }
    }
  }
  fr.cached = 0xFFFFFFFFu;
  mem_free(dir.extents);
  return found;
}

// The next 8.3 component of a path from *p (advanced past it); false at the end.
bool disk_next_component(const char** p, char name[11]) {
  const char* s = *p;
  while (*s == '\\' || *s == '/') ++s;
  if (!*s) return false;
  memset(name, ' ', 11);
  int k = 0;
  // Characters past the eighth are skipped rather than refused, and ASCII letters are raised to
  // match the stored form: "data.db" becomes "DATA    DB ".
  for (; *s && *s != '\\' && *s != '/' && *s != '.'; ++s)
    if (k < 8) name[k++] = (*s >= 'a' && *s <= 'z') ? static_cast<char>(*s - 32) : *s;
  if (*s == '.') {
    ++s;
    for (k = 8; *s && *s != '\\' && *s != '/'; ++s)
      if (k < 11) name[k++] = (*s >= 'a' && *s <= 'z') ? static_cast<char>(*s - 32) : *s;
  }
  *p = s;
  return true;
}

uint32_t disk_file_size(const DbFile* file) {
  DosStat st;
  if (file->handle < 0 || dos_fstat(file->handle, &st) != 0) return 0xFFFFFFFFu;
  return st.st_size;
}

// The map of a file when a page may go through it now.
DiskFileMap* disk_usable_map(DbFile* file) {
  auto* map = static_cast<DiskFileMap*>(file->disk_map);
  if (!map || map->state > DISK_STATE_FRAGMENTED || !map->extents) return nullptr;
  // The size is asked for on each use, because a file that was extended or cut has a chain the
  // extents no longer describe.
  if (disk_file_size(file) != map->built_size) return nullptr;
  return map;
}

}  // namespace

extern "C" {

DiskDrive* disk_drive_list(void) { return disk_drives; }

void disk_map_file(DbFile* file) {
  Database* db = db_current;
  file->disk_map = nullptr;
  if (!(db->options[1] & DBO2_DIRECT_DISK) || !file->name) return;
  // Clearing the option bit stops direct access for the whole database, so later files return at
  // the test above.
  if (GetWinFlags() & WF_WINNT) {
    db->options[1] &= static_cast<uint8_t>(~DBO2_DIRECT_DISK);
    return;
  }
  if (!(db->options[3] & DBO4_NO_VXD_TEST) && dos_vxd_entry(DISK_VXD_ID)) {
    disk_warn(file->name, DISK_STATE_VXD);
    db->options[1] &= static_cast<uint8_t>(~DBO2_DIRECT_DISK);
    return;
  }
  const char* name = file->name;
  char letter = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 32) : name[0];
  // Only a path with a drive letter can be mapped; others get no map and no warning.
  if (letter < 'A' || letter > 'Z' || name[1] != ':') return;
  uint8_t* sector = cache_scratch_take(1);
  auto* map = static_cast<DiskFileMap*>(disk_alloc(sizeof(DiskFileMap)));
  memset(map, 0, sizeof *map);
  map->first_cluster = kRootCluster;
  map->drive = disk_find_drive(static_cast<uint8_t>(letter - 'A'), sector);
  map->state = map->drive->state;
  FatReader fr{map->drive, sector, 0xFFFFFFFFu};
  const char* p = name + 2;
  char part[11];
  while (map->state == DISK_STATE_USABLE && disk_next_component(&p, part)) {
    const char* rest = p;
    char ignored[11];
    // Looks one component ahead without advancing p: a component with another after it must be a
    // directory, the last one a plain file.
    bool more = disk_next_component(&rest, ignored);
    uint16_t c = disk_search(fr, map->first_cluster, part, more ? kAttrDirectory : 0);
    if (!c) map->state = DISK_STATE_NOT_FOUND;
    else map->first_cluster = c;
  }
  if (map->state == DISK_STATE_USABLE) {
    map->built_size = disk_file_size(file);
    if (!disk_build_extents(map, fr, false)) map->state = DISK_STATE_NOT_FOUND;
  }
  cache_scratch_release(sector);
  if (map->state) disk_warn(file->name, map->state);
  // A fragmented map is kept, as it still covers the tail of the file; higher states leave the
  // file without a map.
  if (map->state > DISK_STATE_FRAGMENTED) {
    disk_free_map(map);
    return;
  }
  file->disk_map = map;
}

void disk_remap_file(DbFile* file) {
  auto* map = static_cast<DiskFileMap*>(file->disk_map);
  if (!map) return;
  uint8_t* sector = cache_scratch_take(1);
  FatReader fr{map->drive, sector, 0xFFFFFFFFu};
  // The drive and first cluster are kept and only the chain is read again, so no directory is
  // searched. If that fails the map is dropped and the file goes without direct access.
  mem_free(map->extents);
  map->extents = nullptr;
  map->state = DISK_STATE_USABLE;
  map->built_size = disk_file_size(file);
  bool ok = disk_build_extents(map, fr, false);
  cache_scratch_release(sector);
  if (!ok) disk_free_file_map(file);
}

int16_t disk_read_page(DbFile* file, uint32_t page, void* buffer) {
  DiskFileMap* map = disk_usable_map(file);
  if (!map) return 0;
  const uint32_t spp = map->drive->sectors_per_page;
  const uint32_t s = page * spp;
  // Pages outside the map return 0 here, so a failed transfer below is a disk error and is treated
  // as fatal.
  if (s < map->extents[0].file_sector || s + spp > disk_total_sectors(map)) return 0;
  if (!disk_transfer(map, s, spp, static_cast<uint8_t*>(buffer), false)) engine_io_failure(kPageReadFailed);
  return 1;
}

int16_t disk_write_page(DbFile* file, uint32_t page, const void* buffer) {
  DiskFileMap* map = disk_usable_map(file);
  if (!map || !(map->drive->flags & DISK_FLAG_WRITES)) return 0;
  const uint32_t spp = map->drive->sectors_per_page;
  const uint32_t s = page * spp;
  if (s < map->extents[0].file_sector || s + spp > disk_total_sectors(map)) return 0;
  if (!disk_transfer(map, s, spp, static_cast<uint8_t*>(const_cast<void*>(buffer)), true)) {
    // The flag belongs to the drive record, so one failed write ends direct writes for each file
    // mapped through it, while reads go on. Part of the page may already be on disk when 0 is
    // returned.
    map->drive->flags &= static_cast<uint8_t>(~DISK_FLAG_WRITES);
    return 0;
  }
  return 1;
}

// The result points into a buffer shared by all files and is good only until the next call. The
// range must lie within one page: with 4096-byte pages, position 5000 is byte 904 of page 1, so at
// most 3192 bytes can be had.
const void* disk_read_bytes(DbFile* file, uint32_t position, uint16_t length) {
  DiskFileMap* map = disk_usable_map(file);
  if (!map) return nullptr;
  const uint16_t size = db_current->page_size;
  const uint32_t in_page = position & (size - 1u);
  if (in_page + length > size) return nullptr;
  // The buffer is taken again only when the current database has larger pages than it was taken
  // for.
  if (disk_bytes_size < size) {
    // The engine's sector buffer: a buffer of the cache, kept until the
    // drives are freed.
    if (disk_bytes_buffer) cache_scratch_release(disk_bytes_buffer);
    disk_bytes_buffer = cache_scratch_take(1);
    disk_bytes_size = cache_state.page_size;
    if (disk_bytes_size < size) return nullptr;
  }
  const uint32_t spp = map->drive->sectors_per_page;
  const uint32_t s = (position >> db_current->page_exponent) * spp;
  if (!disk_transfer(map, s, spp, disk_bytes_buffer, false)) return nullptr;
  return disk_bytes_buffer + in_page;
}

void disk_free_file_map(DbFile* file) {
  disk_free_map(static_cast<DiskFileMap*>(file->disk_map));
  file->disk_map = nullptr;
}

void disk_free_cluster_maps(void) {
  if (!db_current || !db_current->files) return;
  for (uint16_t i = 0; i < db_current->slot_count; ++i)
    if (db_current->files[i]) disk_free_file_map(db_current->files[i]);
}

void file_io_start_hook(void) {}
void file_io_wait_hook(void) {}
void file_io_status_hook(void) {}
int16_t file_io_idle_hook(uint32_t) { return 0; }

// Maps point at these records without owning them, so they must be freed or no longer used before
// this runs. Setting the size to 0 makes the next disk_read_bytes take a new buffer.
void disk_free_drives(void) {
  for (DiskDrive** list : {&disk_drives, &disk_retired}) {
    while (*list) {
      DiskDrive* next = (*list)->next;
      mem_free(*list);
      *list = next;
    }
  }
  if (disk_bytes_buffer) cache_scratch_release(disk_bytes_buffer);
  disk_bytes_buffer = nullptr;
  disk_bytes_size = 0;
}

// Existing maps still point at the records, so these are moved to the retired list instead of
// freed. The next mapping on a drive probes it anew and starts with direct writes allowed again.
void disk_forget_drives(void) {
  while (disk_drives) {
    DiskDrive* next = disk_drives->next;
    disk_drives->next = disk_retired;
    disk_retired = disk_drives;
    disk_drives = next;
  }
}

}  // extern "C"
