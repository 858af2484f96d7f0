// Routines of later object-manager modules that the class modules call: the
// search for the object that declares a class over the library list, and
// the validation of a group's classes.  Until those modules are part of the
// build they are weak references: an absent routine reads as null, and the
// caller then takes its stand-in (obclass.cpp).
#pragma once
#include "ob/obinfo.h"
#include "ob/obsource.h"

extern "C" {
// A block of count problem records of the group's classes (count 0 and null
// when there is none); sets the group-table entry's validated word when clean.
ObClassProblem* ob_validate_group_classes(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count);
}

#pragma weak ob_global_decl_search_liblist
#pragma weak ob_validate_group_classes
