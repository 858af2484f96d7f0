// Complex tables and instance-reference lists.  Least bodies until complex
// tables are built: no slot is freed, no place is recorded, no table copied
// or stored.
#include "ob/obcomplx.h"

extern "C" {

void ob_complex_freeslot(ObContext*, int16_t, int16_t) {}

ObInstanceRef* ob_clear_instance_ref(ObContext*, OtValue*) { return nullptr; }

ObComplexTable* ob_complex_copy(ObContext*, ObComplexTable*, StgPoolId) { return nullptr; }

void ob_del_complex_copy(ObContext*, ObComplexTable*, ObGroup*, uint16_t) {}

int16_t ob_complex_write(ObContext*, ObComplexTable*) { return OB_ERR_WRITE; }

ObComplexTable* ob_complex_read(ObContext*, uint16_t, StgPoolId) { return nullptr; }

}  // extern "C"
