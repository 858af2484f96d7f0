// obcnv2p0: conversion of version-2 object sources.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t OB_CONVERT_TO_VER2_SOURCE(ObContext* ctx, const char* library, const char* entry);
uint16_t OB_IS_VERS2_OBJ(ObContext* ctx, const char* library, const char* entry, uint16_t* flag);
char* ob_make_ver2_source(const char* text, uint32_t length, StgPoolId pool, uint32_t* new_length);

#ifdef __cplusplus
}
#endif
