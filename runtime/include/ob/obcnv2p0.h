// obcnv2p0: conversion of old function objects' sources to the version-2
// layout (a "forward prototypes" block after the type declarations), and the
// version test of an object entry.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t OB_CONVERT_TO_VER2_SOURCE(ObContext* ctx, const char* library, const char* entry);
uint16_t OB_IS_VERS2_OBJ(ObContext* ctx, const char* library, const char* entry, uint16_t* flag);
// The version-2 text of an old function source in a block of the pool (the
// context's storage), its length out; null when the text has no "type" ..
// "end type" line followed by "global" ... ')'.
char* ob_make_ver2_source(ObContext* ctx, const char* text, uint32_t length, StgPoolId pool,
                          uint32_t* new_length);

#ifdef __cplusplus
}
#endif
