// Files, paths and text files (the records are in kvutil/osio.h).
#include "kvutil/osio.h"

#include <string.h>

namespace {

// What _lread and _lwrite return on failure; their callers here turn it into a count of 0.
constexpr UINT kIoError = static_cast<UINT>(-1);

// Type 0 is the default and means the same as type 1.
int16_t osio_type(int16_t type) { return type == 0 ? 1 : type; }

// The counts of a buffer, whatever the widths of the record holding them.
struct OsioBuffer {
  char* data;
  uint32_t size;
  // When reading, the bytes not yet handed out; when writing, the room left.
  uint32_t free;
  // When reading, the next byte to hand out; when writing, the number of bytes waiting to go out.
  uint32_t position;
};

// Copies up to n bytes out of the buffer, refilling it with fill(buffer,
// size) (the bytes it got, 0 at the end or on an error).
template <class Fill>
uint32_t osio_buffered_read(OsioBuffer& b, char* dest, uint32_t n, Fill fill) {
  if (!b.data || b.size == 0 || (!dest && n)) return 0;
  uint32_t done = 0;
  while (done < n) {
    if (b.free == 0) {
      uint32_t got = fill(b.data, b.size);
      // Ends with what was collected so far, so a short count stands for both the end and an
      // error.
      if (got == 0) break;
      b.free = got;
      b.position = 0;
    }
    // With a buffer of 4 and a request for 6, the first round takes 4, a refill brings 4 more and
    // 2 are taken, leaving free 2 and position 2.
    uint32_t take = b.free < n - done ? b.free : n - done;
    memcpy(dest + done, b.data + b.position, take);
    b.position += take;
    b.free -= take;
    done += take;
  }
  return done;
}

// Buffers the data, writing the whole buffer out with put(buffer, size) (the
// bytes it wrote) whenever it fills; null data flushes.
template <class Put>
uint32_t osio_buffered_write(OsioBuffer& b, const char* data, uint32_t n, Put put) {
  if (!b.data || b.size == 0) return 0;
  if (!data) {
    if (b.position == 0) return 1;
    // After a short write the position stays, so the bytes remain in the buffer.
    if (put(b.data, b.position) != b.position) return 0;
    b.position = 0;
    b.free = b.size;
    return 1;
  }
  uint32_t done = 0;
  while (done < n) {
    // With size 4, position 3 and 6 new bytes, 1 byte completes the buffer, 4 more fill it again,
    // and the last one waits at position 1.
    uint32_t room = b.size - b.position;
    uint32_t take = room < n - done ? room : n - done;
    memcpy(b.data + b.position, data + done, take);
    b.position += take;
    done += take;
    if (b.position == b.size) {
      b.free = 0;
      // A failed write leaves the buffer full. The next call then finds no room, copies nothing
      // and tries this write again first.
      if (put(b.data, b.size) != b.size) return 0;
      b.position = 0;
    }
  }
  b.free = b.size - b.position;
  // Success means accepted, not written: the tail stays in the buffer until a flush.
  return n;
}

// The view holds copies of the counts, so a transfer must be followed by osio_store or its
// progress is lost.
OsioBuffer osio_view(const OsFile* f) {
  return OsioBuffer{f->buffer, f->buffer_size, f->free, f->position};
}

void osio_store(OsFile* f, const OsioBuffer& b) {
  // The narrowing loses nothing, since neither count exceeds the 16-bit buffer size.
  f->free = static_cast<uint16_t>(b.free);
  f->position = static_cast<uint16_t>(b.position);
}

OsioBuffer osio_view(const OsStgFile* f) {
  return OsioBuffer{f->buffer, f->buffer_size, f->free, f->position};
}

void osio_store(OsStgFile* f, const OsioBuffer& b) {
  f->free = b.free;
  f->position = b.position;
}

int16_t osio_open(StgContext* ctx, StgPoolId pool, OsFile* file, const char* name,
                  uint16_t buffer_size, UINT style, uint16_t reading) {
  if (!ctx || !file || !name) return 0;
  if (buffer_size == 0) buffer_size = OSFILE_DEFAULT_BUFFER;
  // Allocated before the file is opened, so an exhausted allocation cannot leave an open handle
  // behind.
  char* buffer = static_cast<char*>(KVSTG_ALLOC(ctx, buffer_size, pool));
  HFILE h = OpenFile(name, &file->open_data, style);
  if (h == HFILE_ERROR) {
    KVSTG_FREE(ctx, buffer);
    // A zero handle marks the record as closed for the read, write and size calls.
    file->handle = 0;
    return 0;
  }
  file->context = ctx;
  file->pool = pool;
  file->handle = h;
  file->buffer = buffer;
  file->buffer_size = buffer_size;
  file->reading = reading;
  file->position = 0;
  // Zero makes the first read fill the buffer; a writer starts with all of it free.
  file->free = reading ? 0 : buffer_size;
  return 1;
}

// Line ends when reading: every lone CR gets an LF after it, every lone LF a
// CR before it.  Writes at most room bytes when dest is given; the converted
// length.
uint32_t osio_expand_line_ends(const char* text, uint32_t n, char* dest, uint32_t room) {
  uint32_t out = 0;
  auto put = [&](char c) {
    // Counting goes on past the end of room, so the same pass measures with a null dest and
    // converts with a real one.
    if (dest && out < room) dest[out] = c;
    ++out;
  };
  for (uint32_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '\r') {
      put('\r');
      put('\n');
      // An existing pair is consumed as one line end. The five bytes a, LF, b, CR, LF become six:
      // a, CR, LF, b, CR, LF.
      if (i + 1 < n && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      put('\r');
      put('\n');
    } else {
      put(c);
    }
  }
  return out;
}

// Line ends when writing: drops every `drop` byte (0: none).
uint32_t osio_drop_bytes(const char* text, uint32_t n, char drop, char* dest, uint32_t room) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (drop && text[i] == drop) continue;
    if (dest && out < room) dest[out] = text[i];
    ++out;
  }
  return out;
}

// The byte a write of this type drops, or -1 for a type writing does not
// handle.
int osio_write_drop(int16_t type) {
  // Type 2 leaves CR as the line end and type 3 leaves LF, given text with CR LF pairs.
  switch (osio_type(type)) {
    case 1: return 0;
    case 2: return '\n';
    case 3: return '\r';
    default: return -1;
  }
}

// The last component of a path: where it starts, and where the "." of its
// extension stands (len when it has none).
void osio_path_parts(const char* path, size_t* start, size_t* dot) {
  size_t len = strlen(path);
  *start = 0;
  for (size_t i = 0; i < len; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') *start = i + 1;
  *dot = len;
  // Stops at the start of the last component, so a dot in a directory name is not taken.
  // "C:\DOCS\A.TXT" gives start 8 and dot 9.
  for (size_t i = len; i > *start; --i) {
    if (path[i - 1] == '.') {
      *dot = i - 1;
      break;
    }
  }
}

// dest needs max + 1 bytes, as the terminator comes on top.
void osio_copy_cut(char* dest, const char* src, size_t n, size_t max) {
  size_t take = n < max ? n : max;
  memcpy(dest, src, take);
  dest[take] = 0;
}

// Derives the short fields from full_path: LETTERHEAD.TEXT gives the name LETTERH and the
// extension TEX.
void osio_path_split(OsPath* p) {
  size_t start, dot;
  osio_path_parts(p->full_path, &start, &dot);
  size_t len = strlen(p->full_path);
  if (dot < len) osio_copy_cut(p->extension, p->full_path + dot + 1, len - dot - 1, 3);
  else p->extension[0] = 0;
  osio_copy_cut(p->file_name, p->full_path + start, dot - start, 7);
}

}  // namespace

uint32_t osio_read_all(HFILE file, void* dest, uint32_t n) {
  // _hread takes a signed count, so larger requests are refused. An error gives 0 and looks like
  // the end of the file.
  LONG got = n > 0x7FFFFFFF ? -1 : _hread(file, dest, static_cast<LONG>(n));
  return got < 0 ? 0 : static_cast<uint32_t>(got);
}

uint32_t osio_write_all(HFILE file, const void* data, uint32_t n) {
  LONG put = n > 0x7FFFFFFF ? -1 : _hwrite(file, data, static_cast<LONG>(n));
  return put < 0 ? 0 : static_cast<uint32_t>(put);
}

extern "C" {

int16_t OSFILEOPENNEW(StgContext* ctx, StgPoolId pool, OsFile* file, const char* name,
                      uint16_t buffer_size) {
  return osio_open(ctx, pool, file, name, buffer_size, OF_CREATE | OF_WRITE, 0);
}

int16_t OSFILEOPENREAD(StgContext* ctx, StgPoolId pool, OsFile* file, const char* name,
                       uint16_t buffer_size) {
  return osio_open(ctx, pool, file, name, buffer_size, OF_READ, 1);
}

// Null data flushes the buffer and gives 1 on success; otherwise the result is n or 0.
uint32_t OSFILEWRITE(OsFile* file, const void* data, uint32_t n) {
  if (!file || file->reading || file->handle == 0) return 0;
  OsioBuffer b = osio_view(file);
  HFILE h = file->handle;
  uint32_t r = osio_buffered_write(b, static_cast<const char*>(data), n, [h](const char* p, uint32_t k) {
    UINT put = _lwrite(h, p, static_cast<UINT>(k));
    return put == kIoError ? 0u : uint32_t{put};
  });
  osio_store(file, b);
  return r;
}

uint32_t OSFILEREAD(OsFile* file, void* dest, uint32_t n) {
  if (!file || !file->reading || file->handle == 0) return 0;
  OsioBuffer b = osio_view(file);
  HFILE h = file->handle;
  uint32_t r = osio_buffered_read(b, static_cast<char*>(dest), n, [h](char* p, uint32_t k) {
    UINT got = _lread(h, p, static_cast<UINT>(k));
    return got == kIoError ? 0u : uint32_t{got};
  });
  osio_store(file, b);
  return r;
}

// Measures by seeking to the end and back to where the file stood, so buffered reading can go on.
// Gives 0 for a file opened for writing.
uint32_t OSFILESIZE(OsFile* file) {
  if (!file || !file->reading || file->handle == 0) return 0;
  LONG at = _llseek(file->handle, 0, 1);
  LONG end = _llseek(file->handle, 0, 2);
  _llseek(file->handle, at, 0);
  return end < 0 ? 0 : static_cast<uint32_t>(end);
}

// With flush zero, waiting bytes are dropped. The result is the flush value itself, or 0 if the
// last write failed, so closing without a flush always gives 0.
int16_t OSFILECLOSE(OsFile* file, int16_t flush) {
  if (!file) return 0;
  int16_t result = flush;
  if (!file->reading && file->position > 0 && flush && OSFILEWRITE(file, nullptr, 0) != 1) result = 0;
  if (file->handle) _lclose(file->handle);
  if (file->buffer) KVSTG_FREE(file->context, file->buffer);
  // Clearing the fields means that a second close finds nothing to release.
  file->handle = 0;
  file->buffer = nullptr;
  file->free = 0;
  file->position = 0;
  return result;
}

int16_t OSFILEEXISTS(const char* name) {
  OFSTRUCT of;
  // OF_EXIST opens the file and closes it again, so no handle is left over.
  return name && OpenFile(name, &of, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

uint32_t OSSTGFILEREAD(OsStgFile* file, void* dest, uint32_t n) {
  if (!file || !file->stream) return 0;
  OsioBuffer b = osio_view(file);
  IStream* s = file->stream;
  uint32_t r = osio_buffered_read(b, static_cast<char*>(dest), n, [s](char* p, uint32_t k) {
    ULONG got = 0;
    HRESULT hr = s->Read(p, k, &got);
    return FAILED(hr) ? 0u : got;
  });
  osio_store(file, b);
  return r;
}

uint32_t OSSTGFILEWRITE(OsStgFile* file, const void* data, uint32_t n) {
  // A position beyond the size would make the unsigned room calculation wrap around.
  if (!file || !file->stream || file->position > file->buffer_size) return 0;
  OsioBuffer b = osio_view(file);
  IStream* s = file->stream;
  uint32_t r = osio_buffered_write(b, static_cast<const char*>(data), n, [s](const char* p, uint32_t k) {
    ULONG put = 0;
    // The result code can be ignored because osio_buffered_write compares the count, which starts
    // at zero.
    s->Write(p, k, &put);
    return put;
  });
  osio_store(file, b);
  return r;
}

// Reads up to n bytes and turns their line ends into CR LF, so the result may exceed n. A buffer
// passed in must be a storage block of at least n bytes; it may be moved, so the caller uses
// *buffer afterwards.
uint32_t OSTEXTFILEREAD(StgContext* ctx, StgPoolId pool, HFILE file, char** buffer, uint32_t n,
                        int16_t type) {
  if (osio_type(type) != 1 || !ctx || !buffer) return 0;
  if (!*buffer) *buffer = static_cast<char*>(KVSTG_REALLOC(ctx, nullptr, n, pool));
  uint32_t k = osio_read_all(file, *buffer, n);
  if (k > 0 && (*buffer)[k - 1] == '\r') {
    // Keep a CR LF pair whole: the LF of this CR belongs to this read.
    char next;
    UINT got = _lread(file, &next, 1);
    if (got == 1 && next == '\n') {
      *buffer = static_cast<char*>(KVSTG_REALLOC(ctx, *buffer, k + 1, pool));
      (*buffer)[k++] = '\n';
    } else if (got == 1) {
      // The byte belongs to the next read, so the file steps back over it.
      _llseek(file, -1, 1);
    }
  }
  uint32_t grown = OSCONVTEXTLEN(*buffer, k, 0, 1);
  if (grown > k) {
    // Converting in place would overwrite text not yet read, because the output runs ahead of the
    // input.
    char* tmp = static_cast<char*>(KVSTG_ALLOC(ctx, grown, pool));
    OSCONVTEXT(*buffer, k, tmp, grown, 0, 1);
    *buffer = static_cast<char*>(KVSTG_REALLOC(ctx, *buffer, grown, pool));
    memcpy(*buffer, tmp, grown);
    KVSTG_FREE(ctx, tmp);
    k = grown;
  }
  return k;
}

// Full success gives n, counted in source bytes, even when fewer were written because line-end
// bytes were dropped. Otherwise the result is the short count or -1.
int32_t OSTEXTFILEWRITE(StgContext* ctx, HFILE file, const char* text, uint32_t n, int16_t type) {
  int drop = osio_write_drop(type);
  if (drop < 0 || (!text && n)) return -1;
  LONG done;
  uint32_t want = n;
  if (drop == 0) {
    done = _hwrite(file, text, static_cast<LONG>(n));
  } else {
    if (!ctx) return -1;
    want = OSCONVTEXTLEN(text, n, 1, type);
    char* tmp = static_cast<char*>(KVSTG_ALLOC(ctx, want, 0));
    OSCONVTEXT(text, n, tmp, want, 1, type);
    done = _hwrite(file, tmp, static_cast<LONG>(want));
    KVSTG_FREE(ctx, tmp);
  }
  return done == static_cast<LONG>(want) ? static_cast<int32_t>(n) : done;
}

// Direction 0 is reading and 1 writing. A type or direction that is not converted gives n, the
// unchanged length.
uint32_t OSCONVTEXTLEN(const char* text, uint32_t n, int16_t direction, int16_t type) {
  if (!text) return 0;
  if (direction == 0) return osio_type(type) == 1 ? osio_expand_line_ends(text, n, nullptr, 0) : n;
  int drop = osio_write_drop(type);
  if (direction != 1 || drop < 0) return n;
  return osio_drop_bytes(text, n, static_cast<char>(drop), nullptr, 0);
}

// Unlike OSCONVTEXTLEN, an unsupported type or direction gives 0 and leaves dest untouched. Output
// beyond room is cut and still gives 1, so measure first.
int16_t OSCONVTEXT(const char* text, uint32_t n, char* dest, uint32_t room, int16_t direction,
                   int16_t type) {
  if (!text || !dest) return 0;
  if (direction == 0) {
    if (osio_type(type) != 1) return 0;
    osio_expand_line_ends(text, n, dest, room);
    return 1;
  }
  int drop = osio_write_drop(type);
  if (direction != 1 || drop < 0) return 0;
  osio_drop_bytes(text, n, static_cast<char>(drop), dest, room);
  return 1;
}

OsPath* OSPATHCREATE(StgContext* ctx, StgPoolId pool, const char* path) {
  if (!ctx) return nullptr;
  // Too long a path gives no record, while a null or empty one gives a record with empty names.
  if (path && strlen(path) > OSPATH_MAX) return nullptr;
  OsPath* p = static_cast<OsPath*>(KVSTG_ALLOC(ctx, sizeof(OsPath), pool));
  memset(p, 0, sizeof *p);
  p->context = ctx;
  p->pool = pool;
  p->one = 1;
  p->separator = '\\';
  if (path && *path) {
    OFSTRUCT of;
    // OF_PARSE only works out the full path and opens nothing, so the file need not exist. If
    // parsing fails, the path is used as given.
    const char* full = OpenFile(path, &of, OF_PARSE) != HFILE_ERROR ? of.szPathName : path;
    strcpy(p->full_path, full);
    osio_path_split(p);
  }
  p->valid = 1;
  return p;
}

int16_t OSPATHADDEXTENSION(OsPath* path, const char* extension) {
  if (!path) return 0;
  if (!extension) extension = "";
  size_t start, dot;
  osio_path_parts(path->full_path, &start, &dot);
  size_t ext_len = strlen(extension);
  // Replaces an existing extension, since dot is where it starts. "A.TXT" with "BAK" gives 1 + 1 +
  // 3 = 5 characters.
  if (dot + 1 + ext_len > OSPATH_MAX) return 0;
  path->full_path[dot] = '.';
  memcpy(path->full_path + dot + 1, extension, ext_len + 1);
  // The file name: the (cut) base name, then "." and the (cut) extension.
  size_t base = dot - start < 7 ? dot - start : 7;
  memcpy(path->file_name, path->full_path + start, base);
  path->file_name[base] = '.';
  osio_copy_cut(path->file_name + base + 1, extension, ext_len, 3);
  osio_copy_cut(path->extension, extension, ext_len, 3);
  return 1;
}

int16_t OSPATHREMEXTENSION(OsPath* path) {
  if (!path) return 0;
  size_t start, dot;
  osio_path_parts(path->full_path, &start, &dot);
  // Without an extension dot is the string's length, so this changes nothing.
  path->full_path[dot] = 0;
  path->extension[0] = 0;
  return 1;
}

int16_t OSPATHSETATTRS(OsPath* path, const void* data, uint16_t n) {
  if (!path || !data) return 0;
  // The new block is filled before the old one is freed, so data may point into the current
  // attributes.
  void* block = KVSTG_ALLOC(path->context, n, path->pool);
  memcpy(block, data, n);
  KVSTG_FREE(path->context, path->attributes);
  path->attributes = block;
  return 1;
}

// The block still belongs to the path and is freed by the next OSPATHSETATTRS or by OSPATHDESTROY.
void* OSPATHGETATTRS(OsPath* path) { return path ? path->attributes : nullptr; }

uint32_t OSPATHGETATTRSIZE(OsPath* path) {
  return path && path->attributes ? KVSTG_SIZE(path->context, path->attributes) : 0;
}

int16_t OSPATHDESTROY(OsPath* path) {
  if (!path) return 0;
  KVSTG_FREE(path->context, path->attributes);
  KVSTG_FREE(path->context, path);
  return 1;
}

}  // extern "C"
