// Direct disk access: no file is mapped in this build, so every transfer is
// left to the file layer.
#include "engine/storage/diskio.h"

#include "engine/storage/dbfile.h"

extern "C" void disk_map_file(DbFile* file) { file->disk_map = nullptr; }
extern "C" void disk_remap_file(DbFile* file) { file->disk_map = nullptr; }
extern "C" int16_t disk_read_page(DbFile* file, uint32_t, void*) { return 0; }
extern "C" int16_t disk_write_page(DbFile* file, uint32_t, const void*) { return 0; }
extern "C" const void* disk_read_bytes(DbFile*, uint32_t, uint16_t) { return nullptr; }
extern "C" void disk_free_file_map(DbFile* file) { file->disk_map = nullptr; }
extern "C" void disk_free_drives(void) {}
extern "C" void disk_forget_drives(void) {}
