// The registry of built-in functions: the index table and the sorted search
// table, both generated from FN_BUILTINS, the dispatch of built-in calls, and
// the weak default of every handler.
#include "fn/fnbuiltin.h"

#include <algorithm>
#include <array>

#include "rt/rtengine.h"

// Every handler symbol of the table defaults to fn_unbuilt_builtin; a module's
// definition of the same name replaces it when kvfuncs is linked.
#define FN_BUILTIN_WEAK(index, name, type, handler) \
  __asm__(".weak " #handler "\n\t.type " #handler ", @function\n\t.set " #handler ", fn_unbuilt_builtin");
FN_BUILTINS(FN_BUILTIN_WEAK)
#undef FN_BUILTIN_WEAK

namespace {

// The rows' index column runs 0, 1, 2... in table order.
constexpr uint16_t fn_row_index[] = {
#define FN_BUILTIN_INDEX(index, name, type, handler) index,
    FN_BUILTINS(FN_BUILTIN_INDEX)
#undef FN_BUILTIN_INDEX
};

constexpr const char* fn_row_name[] = {
#define FN_BUILTIN_NAME(index, name, type, handler) name,
    FN_BUILTINS(FN_BUILTIN_NAME)
#undef FN_BUILTIN_NAME
};

static_assert(sizeof(fn_row_index) / sizeof(fn_row_index[0]) == FN_BUILTIN_COUNT,
              "one row per built-in");

constexpr bool fn_rows_in_index_order() {
  for (uint16_t i = 0; i < FN_BUILTIN_COUNT; ++i)
    if (fn_row_index[i] != i) return false;
  return true;
}
static_assert(fn_rows_in_index_order(), "the rows of the built-in table are in index order");

// The order of SHBINSRCHI: bytes compared unsigned, A-Z folded to lower case.
constexpr int fn_name_order(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = static_cast<unsigned char>(*a);
    int y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y || x == 0) return x - y;
  }
}

struct FnSortedRow {
  const char* name;
  int16_t index;
};

constexpr std::array<FnSortedRow, FN_BUILTIN_COUNT> fn_sorted_rows() {
  std::array<FnSortedRow, FN_BUILTIN_COUNT> rows{};
  for (uint16_t i = 0; i < FN_BUILTIN_COUNT; ++i)
    rows[i] = FnSortedRow{fn_row_name[i], static_cast<int16_t>(i)};
  std::sort(rows.begin(), rows.end(), [](const FnSortedRow& a, const FnSortedRow& b) {
    return fn_name_order(a.name, b.name) < 0;
  });
  return rows;
}

constexpr std::array<FnSortedRow, FN_BUILTIN_COUNT> fn_sorted = fn_sorted_rows();

// No two names are equal with letters folded: the search finds each one.
constexpr bool fn_sorted_strictly() {
  for (uint16_t p = 1; p < FN_BUILTIN_COUNT; ++p)
    if (fn_name_order(fn_sorted[p - 1].name, fn_sorted[p].name) >= 0) return false;
  return true;
}
static_assert(fn_sorted_strictly(), "built-in names differ with letter case folded");

}  // namespace

extern "C" {

int16_t fn_unbuilt_builtin(RtEngineContext* engine, uint16_t) {
  RT_ERROR(engine, 560);
  return 0;
}

const FnBuiltin fn_builtins[FN_BUILTIN_COUNT] = {
#define FN_BUILTIN_ROW(index, name, type, handler) {handler, name, type},
    FN_BUILTINS(FN_BUILTIN_ROW)
#undef FN_BUILTIN_ROW
};

// Position p of the name order, for p running over the index column.
constinit const ShNameEntry fn_builtin_names_sorted[FN_BUILTIN_COUNT] = {
#define FN_BUILTIN_SORTED(p, n, t, h) {fn_sorted[p].name, fn_sorted[p].index},
    FN_BUILTINS(FN_BUILTIN_SORTED)
#undef FN_BUILTIN_SORTED
};

int16_t FN_SYSFUNCCALL(RtEngineContext* engine, uint16_t index, uint16_t count) {
  return fn_builtins[index].handler(engine, count);
}

int16_t FN_SYSFUNCCOUNT(void) { return FN_BUILTIN_COUNT; }

const char* FN_SYSFUNCNAME(uint16_t index) {
  return index < FN_BUILTIN_COUNT ? fn_builtins[index].name : nullptr;
}

const char* FN_SYSFUNCNAMESORTED(uint16_t position) {
  return position < FN_BUILTIN_COUNT ? fn_builtin_names_sorted[position].name : nullptr;
}

int16_t FN_SYSFUNCSRCH(const char* name) {
  if (!name) return -1;
  return SHBINSRCHI(name, fn_builtin_names_sorted, FN_BUILTIN_COUNT);
}

uint16_t FN_SYSFUNCTYPE(uint16_t index) {
  return index < FN_BUILTIN_COUNT ? fn_builtins[index].type : 0;
}

}  // extern "C"
