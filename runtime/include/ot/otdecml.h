// otdecml: the decimal module's entries the runtime calls, reached by
// ordinal (LoadLibrary("KVDECML.DLL")) and loaded once, on first use, for
// every part of the runtime that works on decimals.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OtDecimal {
  void* (*zero)(void* out);                                   // 29
  void* (*add)(void* out, const void* a, const void* b);      // 4
  void* (*sub)(void* out, const void* a, const void* b);      // 5
  void* (*mul)(void* out, const void* a, const void* b);      // 6
  void* (*div)(void* out, const void* a, const void* b);      // 33
  void* (*power)(void* out, const void* a, const void* b);    // 17
  void* (*negate)(void* out, const void* a);                  // 30
  int16_t (*compare)(const void* a, const void* b);           // 14
  void* (*from_int)(void* out, int16_t v);                    // 18
  void* (*from_uint)(void* out, uint16_t v);                  // 22
  void* (*from_long)(void* out, int32_t v);                   // 12
  void* (*from_ulong)(void* out, uint32_t v);                 // 24
  void* (*from_real)(void* out, const float* v);              // 23
  void* (*from_double)(void* out, const double* v);           // 21
  int16_t* (*to_int)(int16_t* out, const void* a);            // 13
  uint16_t* (*to_uint)(uint16_t* out, const void* a);         // 19
  int32_t* (*to_long)(int32_t* out, const void* a);           // 25
  uint32_t* (*to_ulong)(uint32_t* out, const void* a);        // 28
  float* (*to_real)(float* out, const void* a);               // 27
  double* (*to_double)(double* out, const void* a);           // 26
  void* (*fit_to_places)(void* out, const void* a, int16_t places);  // 31
} OtDecimal;

// The module's entries; null when the module or one of them is missing.
const OtDecimal* ot_decimal(void);

#ifdef __cplusplus
}
#endif
