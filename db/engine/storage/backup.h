// Backup primitives: what the backup request reads of the current
// database's files while it runs.
//
// File slots: 0-12 the database file and its dbspaces, 13 the transaction
// log, 14 the write file.  The backup page size is the database's page size;
// every slot is read in pages of that size (the log too: its last page may
// be short).  Pages are read from the files as they are on disk, after the
// beginning checkpoint wrote the cache back; the caller holds the commit
// interlock from then until the end, so no transaction commits meanwhile.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BACKUP_SLOTS 15

// The cache written back (no checkpoint): before the beginning checkpoint.
void backup_write_back(void);
// The backup page size, with a read buffer per file; 0 when no memory (or
// no current database).
uint16_t backup_begin(void);
// 1 when slot n holds an open file.
int16_t backup_file_exists(int16_t slot);
// The page count, the pages that existed at the last checkpoint and the
// name of slot n: 1, or 0 when the slot holds no file.
int16_t backup_file_info(int16_t slot, uint32_t* pages, uint32_t* second, const char** name);
// Reads whole pages of slot n from the page number into the buffer, at most
// `room` bytes: 0 nothing read (no such file, or a read error), 1 pages read,
// 2 end of file (nothing more to read); *bytes the bytes read.
int16_t backup_read_pages(int16_t slot, uint32_t page, uint8_t* buffer, uint32_t room, uint32_t* bytes);
// Frees the read buffers.
void backup_end(void);
// 1 between backup_begin and backup_end.
int16_t backup_active(void);

#ifdef __cplusplus
}
#endif
