// Compressed read-only databases: page 0 stored as it is, every other page
// compressed and found through an offset table after page 0.
//
// This build does not read the compressed form: a read of such a page is
// reported as a failed read.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;

// Reads page n (not 0) of a compressed file into the buffer: 1, or it does
// not return (I/O failure).
int16_t dbfile_read_compressed(void* buffer, struct DbFile* file, uint32_t page);

#ifdef __cplusplus
}
#endif
