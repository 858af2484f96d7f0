// Direct disk access: reading and writing the pages of a database file on a
// local FAT drive through absolute sector services, bypassing the file
// system, once the file's pages have been mapped to disk sectors.
//
// In this build no file is ever mapped: disk_map_file leaves every file on
// ordinary file I/O and the transfer routines decline (0 or null), so the
// file layer always does the transfer itself.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;

// Decides whether the file uses direct access and builds its map.
void disk_map_file(struct DbFile* file);
// Rebuilds the map after the file grew; a failure drops the map.
void disk_remap_file(struct DbFile* file);
// 1 when the page was transferred by direct access, 0 when the caller must.
int16_t disk_read_page(struct DbFile* file, uint32_t page, void* buffer);
int16_t disk_write_page(struct DbFile* file, uint32_t page, const void* buffer);
// A pointer to length bytes at the position, or null.
const void* disk_read_bytes(struct DbFile* file, uint32_t position, uint16_t length);
void disk_free_file_map(struct DbFile* file);
void disk_free_drives(void);
void disk_forget_drives(void);

#ifdef __cplusplus
}
#endif
