// System class ids: the fixed ids of the classes of the system type group.
#include "ob/obsyscls.h"

extern "C" {

uint16_t ob_is_system_class_id(uint16_t class_id) {
  return class_id >= OB_SYSCLS_FIRST && class_id <= OB_SYSCLS_LAST;
}

}  // extern "C"
