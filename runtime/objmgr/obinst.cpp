// Object instances.  Least body until instances are built: no instance is
// made.
#include "ob/obinst.h"

extern "C" {

ObInstId ob_create_obinst_slot(ObContext*, ObGroup*, uint16_t, int16_t, int16_t) {
  return OB_INST_ID(-1, -1);
}

}  // extern "C"
