// The option set: the table of built-in defaults and the reading of the
// current set.
#include "engine/base/optionset.h"

namespace {

// Supplies option values to the engine from the current set, or from the built-in table while no
// set is current. option_make_current stores the set's pointer without copying the set and takes
// its Precision and Scale into two bytes, which their getters return without a lookup. Other
// options are read through the set's records at each call.
const char kTimestampFormat[] = "MM/DD/YYYY HH:NN:SS.SSS";
const char kTimeFormat[] = "HH:NN:SS.SSS";
const char kDateFormat[] = "MM/DD/YYYY";

// Texts share the 32-bit value field with numbers; option_text turns the value back into a
// pointer.
uint32_t text_value(const char* t) { return (uint32_t)(uintptr_t)t; }

OptionSet* g_current = nullptr;
uint8_t g_precision = 30;
uint8_t g_scale = 6;

}  // namespace

extern "C" {

// Rows must stay in option-number order, because option_value uses the number as the index.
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

void option_make_current(OptionSet* set) {
  g_current = set;
  if (!set) return;
  // Slots 9 and 12 must already point at records here.
  g_precision = (uint8_t)set->slot[OPT_PRECISION]->value;
  g_scale = (uint8_t)set->slot[OPT_SCALE]->value;
}

OptionSet* option_current_set(void) { return g_current; }

uint32_t option_value(uint16_t number) {
  // Also keeps callers off the end row, number 17.
  if (number >= OPTION_COUNT) return 0;
  const OptionValue* r = g_current ? g_current->slot[number] : &OptionTable[number].builtin;
  return r ? r->value : OptionTable[number].builtin.value;
}

// Meant for the text options 3 to 5, as any other value would be taken for an address. A zero
// value, including that of an unknown number, gives an empty string, never null.
const char* option_text(uint16_t number) {
  const char* t = reinterpret_cast<const char*>((uintptr_t)option_value(number));
  return t ? t : "";
}

uint8_t option_precision(void) { return g_precision; }
uint8_t option_scale(void) { return g_scale; }

}  // extern "C"
