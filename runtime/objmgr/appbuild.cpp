// The build, link and report module.  Least body until linking is built: a
// global symbol resolves only when linking already marked it resolved.
#include "ob/appbuild.h"

extern "C" {

uint16_t ob_resolve_glbsym(ObContext*, ObGroup*, ObGlbSymEntry* entry) {
  return entry && (entry->flags & OB_GLBSYM_RESOLVED_MASK) == OB_GLBSYM_RESOLVED ? 1 : 0;
}

}  // extern "C"
