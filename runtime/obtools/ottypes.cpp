// Types and variable queries.  Least body until the type table is built: the
// attribute is 0 for void, any and basictype and 1 for every other type.
#include "ot/ottypes.h"

extern "C" {

uint16_t OT_TYPE_ATTR(uint16_t type) {
  return (type == OT_TYPE_VOID || type == OT_TYPE_ANY || type == OT_TYPE_BASICTYPE) ? 0 : 1;
}

}  // extern "C"
