// fndynsql: the functions of the dynamic description object that scripts
// call to read the outputs and set the inputs of a dynamic SQL statement:
// GetDynamicDate, GetDynamicDateTime, GetDynamicNumber, GetDynamicString,
// GetDynamicTime, SetDynamicParm (handlers fn_bi_<name>, fn/fnbuiltin.h).
//
// The object (the current instance) is read by field position: 1 input
// types and 15 output types (arrays of the parameter-type enumeration,
// class 16436: 1 int, 2 long, 3 real, 4 double, 5 decimal, 6 string,
// 7 boolean, 8 uint, 9 ulong, 10 date, 11 time, 12 datetime), 2-13 the input
// values and 16-27 the output values, one array per type in that order.
// An index is checked against field 15's count and against the array read
// (fields 16-27); outside either, the fallback: -1.0, the empty text, the
// empty date-time (year 32769, hour 255), -1 for SetDynamicParm.  The three
// date-time readers answer a datetime cell (type 14); a date carries hour
// 255 and a time the year 32769.  SetDynamicParm stores the type in field 1
// and the value in field type + 1; a write outside a bounded array is -1,
// an unbounded one grows.
#pragma once
#include "fn/fnbuiltin.h"

#define FN_DYN_PARM_TYPE 16436  // the parameter-type enumeration
