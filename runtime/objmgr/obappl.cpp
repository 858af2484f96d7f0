// Information queries on classes, instances and types.  Least body until the
// queries are built: no instance reports a system class.
#include "ob/obappl.h"

#include "ob/obsyscls.h"

extern "C" {

uint16_t OB_GET_OBINST_SYSTEM_CLASS(ObContext*, ObInstId) { return OB_SYSCLS_NONE; }

}  // extern "C"
