// The type-definition module.  Least body until types are built: the
// declaration work tables of events, functions and enumeration values do not
// exist yet, so there is nothing to reset.
#include "ob/typedefs.h"

extern "C" {

void ob_reset_type_work(void) {}

}  // extern "C"
