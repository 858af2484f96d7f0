// The option set: the seventeen database options' numbers and types, their
// value records and the set of pointers a connection holds, the table of
// built-in defaults, and what the engine reads through the current set.
//
// OptionEntry (the static option table, 17 entries in option-number order,
// then an end entry whose name is null; 13 bytes):
//   0  1  option number (the entry's index)
//   1  4  name
//   5  2  type OPTION_TYPE_*
//   7  6  built-in default value record (OptionValue)
//
// OptionValue (6 bytes): 32-bit value (ON/OFF 1 or 0; a number in the low 16
// bits; date order 1 YMD, 2 MDY, 3 DMY; text: a pointer to NUL-terminated
// text), 16-bit use count (every set pointing at the record adds one).
//
// OptionSet: 17 pointers to value records, indexed by option number.
//
// The engine reads options through the current set (option_set_current);
// while none is current it reads the built-in defaults.  The three text
// defaults are the pictures "MM/DD/YYYY HH:NN:SS.SSS", "HH:NN:SS.SSS" and
// "MM/DD/YYYY" (static texts).
//
// Which set is current, and every change of a set, is the catalog's
// (statements/options.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OPTION_COUNT 17

#define OPT_BLOCKING 0
#define OPT_CHECKPOINT_TIME 1
#define OPT_CONVERSION_ERROR 2
#define OPT_TIMESTAMP_FORMAT 3
#define OPT_TIME_FORMAT 4
#define OPT_DATE_FORMAT 5
#define OPT_DATE_ORDER 6
#define OPT_ISOLATION_LEVEL 7
#define OPT_LOCK_REJECTED_ROWS 8
#define OPT_PRECISION 9
#define OPT_RECOVERY_TIME 10
#define OPT_ROW_COUNTS 11
#define OPT_SCALE 12
#define OPT_THREAD_COUNT 13
#define OPT_THREAD_STACK 14
#define OPT_THREAD_SWAPS 15
#define OPT_WAIT_FOR_COMMIT 16

#define OPTION_TYPE_ON_OFF 1
#define OPTION_TYPE_NUMBER 2
#define OPTION_TYPE_TEXT 3
#define OPTION_TYPE_DATE_ORDER 4

#pragma pack(push, 1)
typedef struct OptionValue {
  uint32_t value;
  uint16_t uses;
} OptionValue;

typedef struct OptionEntry {
  uint8_t number;
  const char* name;
  uint16_t type;
  OptionValue builtin;
} OptionEntry;

typedef struct OptionSet {
  OptionValue* slot[OPTION_COUNT];
} OptionSet;
#pragma pack(pop)
static_assert(sizeof(OptionValue) == 6 && sizeof(OptionEntry) == 13 && offsetof(OptionEntry, builtin) == 7,
              "option records");

extern OptionEntry OptionTable[OPTION_COUNT + 1];

// Makes the set the one the engine reads (null: none, the built-in
// defaults), with its Precision and Scale; option_set_current does this
// first.
void option_make_current(OptionSet* set);
OptionSet* option_current_set(void);

// What the engine reads: the current set's value (the built-in default when
// no set is current); a text option's text.
uint32_t option_value(uint16_t number);
const char* option_text(uint16_t number);
// The current Precision and Scale (low bytes of options 9 and 12).
uint8_t option_precision(void);
uint8_t option_scale(void);

#ifdef __cplusplus
}
#endif
