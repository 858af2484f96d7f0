// Options (see options.h).
#include "engine/catalog/options.h"

#include "engine/query/decimals.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/memheap.h"

namespace {

// Holds the option table with its built-in values and lets option sets share those values by
// use-counted records. A set starts with pointers to the built-in records, may come to hold
// others, and gives them back on release. Making a set current copies precision, scale and three
// switches into globals and the database's flag byte, while the other options are read through the
// set's slots.
const char kTimestampFormat[] = "MM/DD/YYYY HH:NN:SS.SSS";
const char kTimeFormat[] = "HH:NN:SS.SSS";
const char kDateFormat[] = "MM/DD/YYYY";

uint32_t text_value(const char* t) { return (uint32_t)(uintptr_t)t; }

OptionSet* g_current = nullptr;
uint8_t g_precision = 30;
uint8_t g_scale = 6;

// Compares addresses, not contents: a separate record with the same value is not built in and may
// be freed.
bool is_builtin(const OptionValue* record) {
  for (const OptionEntry& e : OptionTable)
    if (&e.builtin == record) return true;
  return false;
}

}  // namespace

extern "C" {

// Built-in records start with one use, the table's own, so balanced sets never count them down to
// zero.
OptionEntry OptionTable[OPTION_COUNT + 1] = {
    {0, "Blocking", OPTION_TYPE_ON_OFF, {0, 1}},
    {1, "Checkpoint_time", OPTION_TYPE_NUMBER, {60, 1}},
    {2, "Conversion_error", OPTION_TYPE_ON_OFF, {1, 1}},
    {3, "Timestamp_format", OPTION_TYPE_TEXT, {text_value(kTimestampFormat), 1}},
    {4, "Time_format", OPTION_TYPE_TEXT, {text_value(kTimeFormat), 1}},
    {5, "Date_format", OPTION_TYPE_TEXT, {text_value(kDateFormat), 1}},
    {6, "Date_order", OPTION_TYPE_DATE_ORDER, {2, 1}},
    {7, "Isolation_level", OPTION_TYPE_NUMBER, {0, 1}},
    {8, "Lock_rejected_rows", OPTION_TYPE_ON_OFF, {0, 1}},
    {9, "Precision", OPTION_TYPE_NUMBER, {30, 1}},
    {10, "Recovery_time", OPTION_TYPE_NUMBER, {2, 1}},
    {11, "Row_counts", OPTION_TYPE_ON_OFF, {0, 1}},
    {12, "Scale", OPTION_TYPE_NUMBER, {6, 1}},
    {13, "Thread_count", OPTION_TYPE_NUMBER, {3, 1}},
    {14, "Thread_stack", OPTION_TYPE_NUMBER, {750, 1}},
    {15, "Thread_swaps", OPTION_TYPE_NUMBER, {18, 1}},
    {16, "Wait_for_commit", OPTION_TYPE_ON_OFF, {0, 1}},
    {0, nullptr, 0, {0, 0}},
};

// Overwrites the slots without releasing what they held, so a filled set must go through
// option_release_set first.
void option_init_set(OptionSet* set) {
  for (int i = 0; i < OPTION_COUNT; i++) {
    OptionTable[i].builtin.uses++;
    set->slot[i] = &OptionTable[i].builtin;
  }
}

void option_release_set(OptionSet* set) {
  for (int i = 0; i < OPTION_COUNT; i++) {
    OptionValue* r = set->slot[i];
    set->slot[i] = nullptr;
    if (!r) continue;
    // The text hangs off the record's value, so it is freed before the record.
    if (--r->uses == 0 && !is_builtin(r)) {
      if (OptionTable[i].type == OPTION_TYPE_TEXT) mem_free(reinterpret_cast<void*>((uintptr_t)r->value));
      mem_free(r);
    }
  }
}

void option_set_current(OptionSet* set) {
  g_current = set;
  // The switches are cleared first, so a null set leaves them off while precision and scale keep
  // their last values.
  if (db_current)
    db_current->options[0] &= (uint8_t)~(DBO1_WAIT_FOR_COMMIT | DBO1_CONVERSION_ERROR | DBO1_ROW_COUNTS);
  if (!set) return;
  g_precision = (uint8_t)set->slot[OPT_PRECISION]->value;
  g_scale = (uint8_t)set->slot[OPT_SCALE]->value;
  dec_set_precision(g_precision);
  if (!db_current) return;
  if (set->slot[OPT_WAIT_FOR_COMMIT]->value) db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
  if (set->slot[OPT_CONVERSION_ERROR]->value) db_current->options[0] |= DBO1_CONVERSION_ERROR;
  if (set->slot[OPT_ROW_COUNTS]->value) db_current->options[0] |= DBO1_ROW_COUNTS;
}

OptionSet* option_current_set(void) { return g_current; }

uint32_t option_value(uint16_t number) {
  if (number >= OPTION_COUNT) return 0;
  // Without a current set the built-in record answers, for example 30 for option 9.
  const OptionValue* r = g_current ? g_current->slot[number] : &OptionTable[number].builtin;
  return r ? r->value : OptionTable[number].builtin.value;
}

const char* option_text(uint16_t number) {
  const char* t = reinterpret_cast<const char*>((uintptr_t)option_value(number));
  return t ? t : "";
}

uint8_t option_precision(void) { return g_precision; }
uint8_t option_scale(void) { return g_scale; }

}  // extern "C"
