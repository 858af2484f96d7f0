// The operating-system file layer.
//
// The thin layer between the storage engine and DOS: opening with a retry
// when the process runs out of handles, whole-page and byte-range transfer at
// a position, forcing a file's data to disk, delete and rename, attributes
// and times, full path names, the engine's temporary file, and the
// resolution of a database file name (default extensions, network shares).
// Strings it returns come from the default heap and belong to the caller.
//
// Every path is length-checked before it goes into a fixed buffer: a name
// that would not fit in 144 bytes fails (file_full_path gives null; name
// resolution records 35536).
//
// Open flags and share modes are the run-time library's (dosrt.h): read-only
// 0, read-write 2, create 0x20, truncate 0x40, binary 0x200; deny read and
// write 0x10, deny write 0x20, deny none 0x40; new files get 0x180.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;

#define FILE_PATH_SIZE 144

// The engine's handle allowance: 0 until the process first runs out.
extern uint16_t file_handle_allowance;
// Set by engine start-up: cut extensions of 4+ characters starting "LOG".
extern int16_t file_extension_trim;

int16_t file_open_retry(const char* path, uint16_t flags, uint16_t share, uint16_t permission);
int32_t file_read_page(int16_t handle, void* buffer, uint32_t page, int16_t seek);
int32_t file_write_page(int16_t handle, const void* buffer, uint32_t page, int16_t seek);
int32_t file_read_at(int16_t handle, void* buffer, uint16_t count, uint32_t offset, int16_t seek);
// Counts the statistic and syncs the file (not the temporary file nor one
// with a page map); the sync is left out when nothing changed since the last
// one of the same file (file_note_change).
void file_commit(struct DbFile* file);
// A page written, a file cut or closed: the next commit of any file syncs.
void file_note_change(void);
void dbfile_flush(struct DbFile* file);
int16_t file_delete(const char* name);
void file_delete_forced(const char* name);
uint32_t file_get_time(int16_t handle);
void file_set_time(const char* name, uint32_t time);
void file_keep_attributes(const char* name, uint16_t* word);
void file_make_read_only(const char* name, uint16_t word);
char* file_dup_string(const char* s);
char* file_env_dup(const char* name);
int16_t file_dir_of_drive(char drive, char* buffer);
char* file_full_path(char* buffer, const char* name, const char* extension);
// 0 when appending the extension would make the path too long.
int16_t file_set_extension(char* path, const char* extension);
char* file_full_path_owned(char* name);
char* file_build_path(const char* directory, const char* name, const char* extension);
int16_t file_exists_with_extension(char* buffer, const char* name, const char* extension);
// A new temporary file, made exclusively (never a name that is tried and
// opened later): its full name (heap) is returned and its handle, open
// read-write, binary, deny read and write, stored in *handle; null when no
// file could be made.
char* file_temp_name(int16_t* handle);
void file_strip_extension(char* path);
char* file_name_part(char* path);
int16_t file_rename_to_numbered(char* new_name, const char* path);
int16_t file_resolve_database_name(const char* name, char* out);

// Stores the start-up error of a file error code with the file name
// (dbstart_file_error); installed by server/dbstart.cpp when the library
// loads.  Unset, no error is stored.
extern void (*osfile_file_error_hook)(int32_t code, const char* file_name);

#ifdef __cplusplus
}
#endif
