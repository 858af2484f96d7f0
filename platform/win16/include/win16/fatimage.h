// Drive images: a drive letter that stands for a FAT16 disk image, and the
// DOS disk services that reach below the file system.
//
// Drive X is an image drive when the setting (environment variable)
// KV_DRIVE_X_IMAGE names a host file holding a raw FAT volume (as
// `mkfs.fat -F 16` makes it: the boot sector at byte 0, no partition table).
// The setting is read at every call.  On an image drive:
//
//  * dos_abs_read / dos_abs_write (interrupts 25h and 26h) move whole sectors
//    of the image.  Small form: count sectors from the 16-bit start sector to
//    or from the buffer; a volume of more than 65535 sectors refuses it with
//    error 7 (unknown media), as DOS does.  Large form: count 0xFFFF, start
//    ignored, buffer the address of a DosDiskIo block.  Answers 0, or a DOS
//    disk error: 2 drive not ready (no image / no such drive), 7 unknown
//    media, 8 sector not found (outside the volume), 0 (write-protect) is
//    reported as DOS_DISK_WRITE_PROTECT for a read-only image.
//  * The file calls of dosrt.h (open, read, write, seek, close, commit,
//    status, date and time) work on the volume's FAT16 files through the
//    same image, so sector writes and file reads always agree.  An existing
//    file is opened (no create); writes past the end extend it by new
//    clusters (every FAT copy and the directory entry's size are updated).
//    Names are 8.3 components, letter case ignored.  Removing, renaming and
//    creating files on an image are refused (DOS_EACCES); a mode change is
//    accepted and changes nothing.  Share modes are not enforced on images.
//
// Drive queries:
//  * dos_ioctl_device_info (interrupt 21h 4409h): bit 12 of the answer set
//    means a remote drive.  Every drive that is not an image drive answers
//    remote, so the engine never goes below the file system on it.
//  * dos_drive_data (interrupt 21h 1Ch): sectors per cluster, bytes per
//    sector, clusters and the media descriptor from the image's boot sector;
//    0xFF (invalid drive) when the drive has no usable image.
//  * dos_get_version (interrupt 21h 30h): 6.22 (major in the low byte), so
//    below 20.  GetWinFlags never reports Windows NT (0x4000).
//  * dos_vxd_entry (interrupt 2Fh 1684h): the entry point of a virtual
//    device driver, null when none; tests make one present.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// Request block of the large-disk form of interrupts 25h and 26h.
typedef struct DosDiskIo {
  uint32_t start;  // 0: first sector
  uint16_t count;  // 4: sectors
  void* buffer;    // 6: transfer address
} DosDiskIo;
#pragma pack(pop)
static_assert(sizeof(DosDiskIo) == 10, "DosDiskIo is 10 bytes");
static_assert(offsetof(DosDiskIo, count) == 4, "DosDiskIo.count");
static_assert(offsetof(DosDiskIo, buffer) == 6, "DosDiskIo.buffer");

#define DOS_DISK_WRITE_PROTECT 0x100  // a write to a read-only image
#define DOS_DISK_NOT_READY 2
#define DOS_DISK_UNKNOWN_MEDIA 7
#define DOS_DISK_NO_SECTOR 8
#define DOS_DEVICE_REMOTE 0x1000     // bit 12 of the device information
#define DOS_VERSION_622 0x1606       // major 6 (low byte), minor 22
#define WF_PMODE 0x0001
#define WF_CPU386 0x0004
#define WF_ENHANCED 0x0020
#define WF_WINNT 0x4000

// drive: 0 = A.
int16_t dos_abs_read(uint8_t drive, uint16_t count, uint16_t start, void* buffer);
int16_t dos_abs_write(uint8_t drive, uint16_t count, uint16_t start, const void* buffer);
// drive: 0 the current drive, 1 = A.  0 and the information word, or 15
// (invalid drive).
int16_t dos_ioctl_device_info(uint8_t drive, uint16_t* info);
// drive: 0 the current drive, 1 = A.  0, or 0xFF for an invalid drive.
uint8_t dos_drive_data(uint8_t drive, uint8_t* sectors_per_cluster, uint16_t* bytes_per_sector,
                       uint16_t* clusters, uint8_t* media);
uint16_t dos_get_version(void);
FARPROC dos_vxd_entry(uint16_t device);
DWORD GetWinFlags(void);

#ifdef __cplusplus
}

namespace w16 {
// Test hook: makes a virtual device present (its entry answers) or absent.
void vxd_set_present(uint16_t device, bool present);

// The file side of image drives, used by dosrt.cpp.
struct FatFile;
// True when the DOS name lies on an image drive (the name has a drive
// letter whose image setting is present).
bool fat_is_image_name(const char* dos_name);
// Opens an existing file of an image drive: the file, or null with the DOS
// error number in *error.
FatFile* fat_open(const char* dos_name, bool write, int16_t* error);
int32_t fat_read(FatFile* f, void* buffer, uint16_t count, int16_t* error);
int32_t fat_write(FatFile* f, const void* buffer, uint16_t count, int16_t* error);
int32_t fat_seek(FatFile* f, int32_t offset, int16_t whence, int16_t* error);
int16_t fat_commit(FatFile* f);
void fat_close(FatFile* f);
uint32_t fat_size(const FatFile* f);
// The directory entry's DOS date and time.
void fat_date_time(const FatFile* f, uint16_t* date, uint16_t* time);
// File status of a name on an image drive: 0, or the DOS error number.
int16_t fat_stat(const char* dos_name, uint32_t* size, bool* directory);
}  // namespace w16
#endif
