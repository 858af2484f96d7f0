// Direct disk access: the pages of a database file on a local FAT16 drive
// read and written with the absolute sector services (interrupts 25h and
// 26h), below the file system, once the file's pages have been mapped to
// disk sectors from the drive's boot sector, directories and FAT.
//
// A database asks for it with DBO2_DIRECT_DISK.  Whenever a check fails the
// file keeps ordinary file I/O and, for most reasons, a warning line goes to
// the message window ("Warning: ", message 5682 with the file name for
// warnings above 1, the warning's own message, "\n"; nothing with
// DBO2_QUIET).
//
// A page goes through the map only when the map covers every sector of the
// page and the file's size is still the size the map was built at;
// otherwise (the file grew and is not remapped yet, the map lost its oldest
// extents) the file layer does the transfer, for reads and writes alike.
//
// Drive record (DiskDrive, one per drive letter, default heap, tag bytes):
//
//   off size field
//   0   4    next record
//   4   1    drive number, 0 = A
//   5   2    bytes per sector
//   7   2    allocation-unit word of the drive-data service (low byte:
//            sectors per cluster)
//   9   1    flags: 0x01 large-disk form of the sector calls, 0x02 direct
//            writes allowed
//   10  1    sector shift (log2 bytes per sector)
//   11  1    FAT shift (log2 of 16-bit FAT entries per sector)
//   12  2    sectors per database page
//   14  4    first root-directory sector
//   18  4    root-directory sectors
//   22  4    sector of cluster 0 (first data sector - 2 x sectors per cluster)
//   26  25   the boot sector's parameter block (its bytes 11-35)
//   51  1    state (below)
//
// File map (DiskFileMap, default heap, owned by the DbFile's disk_map):
//
//   off size field
//   0   2    first cluster (1: the root directory)
//   2   2    extents in the array
//   4   4    drive record
//   8   4    extent array: {file sector u32, disk sector u32} in file order,
//            then one u32 with the file's total sector count
//   12  1    state
//   13  4    the file's size in bytes when the map was built
//
// States: 0 usable; 1 too fragmented (warning 5683, the map keeps its last
// extents); 2 not a fixed disk (5684); 3 FAT with 12-bit entries (5685);
// 4 sector size above the page size or not a power of two (5686); 5 no such
// drive (5687); 6 boot sector unreadable, or a directory or the file not
// found (5688); 8 virtual device 0x0486 present (6407); 9 network drive and
// 10 DOS version 20 or more (no warning).  States above 1 drop the map.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;

#define DISK_STATE_USABLE 0
#define DISK_STATE_FRAGMENTED 1
#define DISK_STATE_NOT_FIXED 2
#define DISK_STATE_FAT12 3
#define DISK_STATE_SECTOR_SIZE 4
#define DISK_STATE_NO_DRIVE 5
#define DISK_STATE_NOT_FOUND 6
#define DISK_STATE_VXD 8
#define DISK_STATE_REMOTE 9
#define DISK_STATE_DOS20 10

#define DISK_FLAG_LARGE 0x01
#define DISK_FLAG_WRITES 0x02

#define DISK_VXD_ID 0x0486
#define DISK_MSG_HEAD 5682

#pragma pack(push, 1)
typedef struct DiskDrive {
  struct DiskDrive* next;
  uint8_t drive;
  uint16_t bytes_per_sector;
  uint16_t alloc_info;
  uint8_t flags;
  uint8_t sector_shift;
  uint8_t fat_shift;
  uint16_t sectors_per_page;
  uint32_t root_first;
  uint32_t root_sectors;
  uint32_t cluster0;
  uint8_t bpb[25];
  uint8_t state;
} DiskDrive;

typedef struct DiskExtent {
  uint32_t file_sector;
  uint32_t disk_sector;
} DiskExtent;

typedef struct DiskFileMap {
  uint16_t first_cluster;
  uint16_t extent_count;
  DiskDrive* drive;
  DiskExtent* extents;
  uint8_t state;
  uint32_t built_size;  // the file's size when the map was built
} DiskFileMap;
#pragma pack(pop)
static_assert(sizeof(DiskDrive) == 52, "DiskDrive is 52 bytes");
static_assert(offsetof(DiskDrive, bytes_per_sector) == 5, "DiskDrive.bytes_per_sector");
static_assert(offsetof(DiskDrive, flags) == 9, "DiskDrive.flags");
static_assert(offsetof(DiskDrive, root_first) == 14, "DiskDrive.root_first");
static_assert(offsetof(DiskDrive, bpb) == 26, "DiskDrive.bpb");
static_assert(offsetof(DiskDrive, state) == 51, "DiskDrive.state");
static_assert(sizeof(DiskExtent) == 8, "DiskExtent is 8 bytes");
static_assert(sizeof(DiskFileMap) == 17, "DiskFileMap is 17 bytes");
static_assert(offsetof(DiskFileMap, extents) == 8, "DiskFileMap.extents");
static_assert(offsetof(DiskFileMap, state) == 12, "DiskFileMap.state");

// Decides whether the file uses direct access and builds its map (called
// when a database file is opened or created).
void disk_map_file(struct DbFile* file);
// Rebuilds the map after the file grew; a failure drops the map.
void disk_remap_file(struct DbFile* file);
// 1 when the page was transferred by direct access, 0 when the caller must
// (no map, the map does not cover the page, the file's size changed, direct
// writes are off).  A failed read after a successful mapping is an I/O
// failure (0x04027004) that does not return; a failed write turns direct
// writes of the drive off and answers 0.
int16_t disk_read_page(struct DbFile* file, uint32_t page, void* buffer);
int16_t disk_write_page(struct DbFile* file, uint32_t page, const void* buffer);
// A pointer to length bytes at the position in the engine's sector buffer,
// or null (no map, the piece crosses a page end, a read fails).
const void* disk_read_bytes(struct DbFile* file, uint32_t position, uint16_t length);
void disk_free_file_map(struct DbFile* file);
// Frees every drive record and the sector buffer.
void disk_free_drives(void);
// Frees the direct-access maps of every file of the current database.
void disk_free_cluster_maps(void);
// The I/O hooks of the request layer: they do nothing (the idle hook
// answers 0).
void file_io_start_hook(void);
void file_io_wait_hook(void);
void file_io_status_hook(void);
int16_t file_io_idle_hook(uint32_t value);
// Forgets the drive records, so that the next map asks the drives again.
void disk_forget_drives(void);

// Test view: the drive records made so far.
DiskDrive* disk_drive_list(void);

#ifdef __cplusplus
}
#endif
