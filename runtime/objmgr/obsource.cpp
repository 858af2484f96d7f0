// Object sources and the global declaration search.  Least body until the
// search over the library list is built: no global declaration is found.
#include "ob/obsource.h"

extern "C" {

uint16_t OB_GLOBAL_DECL_SEARCH(ObContext*, const char*, int16_t* group) {
  if (group) *group = OB_NO_GROUP;
  return OB_NO_INDEX;
}

}  // extern "C"
