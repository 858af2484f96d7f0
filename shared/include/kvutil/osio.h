// Files, paths and text files: thin services over the DOS file handles of
// win16/file.h.
//
//  * A buffered sequential file (OsFile) for reading or writing much data;
//    the save-as writers write through it.  The same buffering over an OLE 2
//    stream (OsStgFile).
//  * Line-end conversion for text read from or written to files.  Line-end
//    types: 1 (and 0) carriage return + line feed, 2 carriage return only,
//    3 line feed only.  Direction 1 (writing) takes CR LF text to type 2 (every
//    LF dropped) or type 3 (every CR dropped); direction 0 (reading, type 1
//    only) gives every CR not followed by an LF an LF after it and every LF
//    not preceded by a CR a CR before it.
//  * A path object (OsPath) that splits a fully qualified path into its file
//    name and extension and can carry a block of attributes.
//
// Buffered file (a record the caller provides; 158 bytes):
//
//   off  size  field
//   0    4     context: StgContext of the buffer
//   4    4     pool: StgPoolId of the buffer
//   8    2     handle: DOS file handle, 0 when closed
//   10   4     buffer: the buffer block
//   14   136   open data: the OFSTRUCT of the open
//   150  2     free: writing, bytes still free in the buffer; reading, bytes
//              not yet consumed
//   152  2     position: writing, bytes in the buffer; reading, offset of the
//              next unread byte
//   154  2     buffer size: 16284 unless the opener asked for another size
//   156  2     reading: 1 opened for reading, 0 for writing
//
// Stream file (a record the caller provides; 20 bytes).  The caller sets the
// buffer (a block of buffer-size bytes), the stream and the buffer size, and
// 0 in position and free (free is recomputed from the position when writing):
//
//   off  size  field
//   0    4     buffer
//   4    4     stream: the IStream read and written through Read and Write
//   8    4     free: writing, bytes still free; reading, bytes not yet consumed
//   12   4     position: writing, bytes in the buffer; reading, next unread byte
//   16   4     buffer size
//
// Path object (a block in the caller's context and pool; 290 bytes):
//
//   off  size  field
//   0    4     context
//   4    4     pool
//   8    256   full path, at most 255 characters, NUL-terminated
//   264  12    file name: the base name cut to 7 characters, then "." and the
//              extension (cut to 3) once OSPATHADDEXTENSION added one
//   276  4     extension: at most 3 characters, without the "."
//   280  4     attributes block, null when none
//   284  2     always 1
//   286  1     separator character "\"
//   287  1     not used
//   288  2     valid: 1 once creation finished
//
// The file name is the last component of the full path (after its last "\",
// "/" or ":"); its extension follows the last "." of that component, so a "."
// in a folder name is never taken for one.
#pragma once
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "win16/file.h"
#include "win16/istream.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OSFILE_DEFAULT_BUFFER 16284
#define OSPATH_MAX 255

#pragma pack(push, 1)
typedef struct OsFile {
  StgContext* context;
  StgPoolId pool;
  HFILE handle;
  char* buffer;
  OFSTRUCT open_data;
  uint16_t free;
  uint16_t position;
  uint16_t buffer_size;
  uint16_t reading;
} OsFile;

typedef struct OsStgFile {
  char* buffer;
  IStream* stream;
  uint32_t free;
  uint32_t position;
  uint32_t buffer_size;
} OsStgFile;

typedef struct OsPath {
  StgContext* context;
  StgPoolId pool;
  char full_path[OSPATH_MAX + 1];
  char file_name[12];
  char extension[4];
  void* attributes;
  uint16_t one;
  char separator;
  char unused;
  int16_t valid;
} OsPath;
#pragma pack(pop)

static_assert(sizeof(OsFile) == 158, "buffered file record");
static_assert(offsetof(OsFile, buffer) == 10, "buffered file: buffer");
static_assert(offsetof(OsFile, open_data) == 14, "buffered file: open data");
static_assert(offsetof(OsFile, free) == 150, "buffered file: free");
static_assert(offsetof(OsFile, reading) == 156, "buffered file: reading");
static_assert(sizeof(OsStgFile) == 20, "stream file record");
static_assert(offsetof(OsStgFile, buffer_size) == 16, "stream file: buffer size");
static_assert(sizeof(OsPath) == 290, "path object");
static_assert(offsetof(OsPath, file_name) == 264, "path object: file name");
static_assert(offsetof(OsPath, attributes) == 280, "path object: attributes");
static_assert(offsetof(OsPath, valid) == 288, "path object: valid");

// Buffered files.  OPENNEW creates (empties) the file, OPENREAD opens it for
// reading; both allocate the buffer (size 0: 16284) in the context and pool:
// 1, or 0 when the file cannot be opened.
int16_t OSFILEOPENNEW(StgContext* ctx, StgPoolId pool, OsFile* file, const char* name,
                      uint16_t buffer_size);
int16_t OSFILEOPENREAD(StgContext* ctx, StgPoolId pool, OsFile* file, const char* name,
                       uint16_t buffer_size);
// Buffers the data, writing the whole buffer whenever it fills: n, or 0 for a
// file opened for reading or a write that falls short.  Null data flushes:
// 1 (also when nothing is buffered), 0 on a short write.
uint32_t OSFILEWRITE(OsFile* file, const void* data, uint32_t n);
// Copies from the buffer, refilling it with reads of the buffer size: n, or
// the bytes copied when the file ends first; 0 for a file opened for writing.
uint32_t OSFILEREAD(OsFile* file, void* dest, uint32_t n);
// The size of a file opened for reading (its position kept), else 0.
uint32_t OSFILESIZE(OsFile* file);
// Flushes first when writing with buffered bytes and the flag set; closes the
// file, frees the buffer, clears the counts.  The flag, or 0 when the flush
// failed.
int16_t OSFILECLOSE(OsFile* file, int16_t flush);
// 1 when the file exists (OpenFile with OF_EXIST), else 0.
int16_t OSFILEEXISTS(const char* name);

// The same buffering over a stream.
uint32_t OSSTGFILEREAD(OsStgFile* file, void* dest, uint32_t n);
uint32_t OSSTGFILEWRITE(OsStgFile* file, const void* data, uint32_t n);

// Text files.  OSTEXTFILEREAD reads up to n bytes into *buffer (a block of the
// context; null allocates one) and, for type 1, converts the line ends,
// growing *buffer with KVSTG_REALLOC when the text grows; a read that ends in
// CR reads one byte more, keeping it when it is the LF of that CR and putting
// it back otherwise, so that a CR LF pair is never split.  The bytes now in
// the buffer; other types read nothing and give 0.
uint32_t OSTEXTFILEREAD(StgContext* ctx, StgPoolId pool, HFILE file, char** buffer, uint32_t n,
                        int16_t type);
// Type 1 writes the text as it is, types 2 and 3 with the line ends
// converted (through a block of the context's default pool): n when all was
// written, else what _hwrite answered (the bytes written, or -1); other
// types -1.
int32_t OSTEXTFILEWRITE(StgContext* ctx, HFILE file, const char* text, uint32_t n, int16_t type);
// The length of the text after OSCONVTEXT (n for a type the direction does
// not handle).
uint32_t OSCONVTEXTLEN(const char* text, uint32_t n, int16_t direction, int16_t type);
// Converts into dest (at most room bytes): 1, or 0 for a type the direction
// does not handle.
int16_t OSCONVTEXT(const char* text, uint32_t n, char* dest, uint32_t room, int16_t direction,
                   int16_t type);

// Path objects.  CREATE stores the fully qualified form that OpenFile with
// OF_PARSE gives (the path as given when parsing fails) and splits it; null
// for a path of more than 255 characters.
OsPath* OSPATHCREATE(StgContext* ctx, StgPoolId pool, const char* path);
// Replaces the extension of the full path and the file name, or appends "."
// and the extension when there is none; stores the extension: 1, or 0 (and
// nothing changed) for a null object or a full path that would pass 255
// characters.
int16_t OSPATHADDEXTENSION(OsPath* path, const char* extension);
// Cuts the full path at the "." of its extension and empties the extension: 1.
int16_t OSPATHREMEXTENSION(OsPath* path);
// Replaces the attributes block by a copy of the n bytes: 1, or 0 for a null
// object or data.
int16_t OSPATHSETATTRS(OsPath* path, const void* data, uint16_t n);
void* OSPATHGETATTRS(OsPath* path);        // null when none
uint32_t OSPATHGETATTRSIZE(OsPath* path);  // KVSTG_SIZE of the block, 0 when none
// Frees the attributes block and the object: 1 (0 for null).
int16_t OSPATHDESTROY(OsPath* path);

#ifdef __cplusplus
}

// Inside kvutil: _hread/_hwrite with unsigned counts; the bytes moved (fewer
// at the end of the file, 0 on an error).
uint32_t osio_read_all(HFILE file, void* dest, uint32_t n);
uint32_t osio_write_all(HFILE file, const void* data, uint32_t n);
#endif
