// kvgrid: the grid engine, as far as the runtime reaches it now (a stand-in).
// The module is loaded as "KVGRID.DLL" and reached by ordinal.
//
// A grid object is the library entry <name>.vgo.  The stand-in's form of that
// entry is text: one name per line (LF or CR LF), blanks around a name
// ignored, empty lines and lines beginning with '#' skipped.  Each name is
// something the grid object references: "<object>.vgo" a nested grid object,
// "<function>.fun" a global function object, anything else a resource file.
#pragma once
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "kvutil/shlist.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { GV_ORD_OBJECT_NAMES = 145 };

// 145: the names the grid object `name` of the library at `library`
// references, in the order written: an ShList (made in the storage context's
// pool) of NUL-terminated names, each a block of that storage context and
// pool; the caller owns the list and the names.  Null when the library or
// the entry cannot be read.
ShList* GV_OBJECT_NAMES(StgContext* storage, StgPoolId pool, const char* library, const char* name);

#ifdef __cplusplus
}
#endif
