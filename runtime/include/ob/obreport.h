// obreport: application and object reports.  OB_CREATE_APPL_REPORT,
// OB_CREATE_OBJECT_REPORT, OB_FREE_APPL_REPORT and ob_report_add are declared
// in ob/appbuild.h; this header adds the walk of one group and of one global
// reference.  ObReport (16): 0 library path (not owned, null for an
// unresolved name), 4 name without extension (owned), 8 children ShList,
// 12 system class id, 14 reference flag (bit 11 of the symbol's flags).
#pragma once
#include "ob/appbuild.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reports the references of a group under the parent; the walk's result.
uint16_t ob_report_group(ObContext* ctx, ObGroup* group, ObReport* parent);
// Reports one global reference; the resolution's result.
uint16_t ob_report_glbsym(ObContext* ctx, ObGroup* group, ObGlbSymEntry* symbol, ObReport* parent);

#ifdef __cplusplus
}
#endif
