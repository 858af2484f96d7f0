// Compressed read-only databases: not read in this build.
#include "engine/storage/compress.h"

#include "engine/server/fatal.h"

extern "C" int16_t dbfile_read_compressed(void*, DbFile*, uint32_t) {
  engine_io_failure(STATUS(1, 10084));
}
