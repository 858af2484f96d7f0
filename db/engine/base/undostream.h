// A connection's undo stream: the record each Connection holds for the undo
// log of the storage engine (storage/undo.h), which writes and reads it.
#pragma once
#include <stdint.h>
#include "engine/base/typeops.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t PageId;  // a page of a database file (storage/dbheader.h)
struct UndoGroupBlock;

// A connection's undo stream.  It begins with the byte-stream routines, so
// the type operations write and read values through it.
typedef struct UndoStream {
  ByteStream io;        // read and write routines
  uint8_t* page;        // fixed page, null when none is held
  PageId page_id;       // current (newest) page; 0 = no undo page
  uint16_t offset;      // next byte in the page being read or written
  PageId io_page;       // the page a write or read stands in
  uint16_t handle;      // owning connection
  // The group records of the transaction, newest block first (default
  // heap): for each, the record count just after it and its value v; a mark
  // m with count - v <= m < count lies inside that group.
  struct UndoGroupBlock* groups;
} UndoStream;

#ifdef __cplusplus
}
#endif
