// kvengine's string table (run-time errors, embedded-SQL status texts and
// the messages of linking and of building executables) and the loading of
// one text into a pool of the object-manager context.  Ids 906-910 and
// 953-960 are reserved placeholders and answer an empty text.
#include <string.h>

#include "ob/oballoc.h"
#include "rt/rtengine.h"

namespace {

// One row of the table: a message number and the text it selects. The numbers are identifiers, not
// positions, so gaps between them are harmless.
struct RtText {
  // The key that rt_load_error_text compares with its text argument. Nothing checks that it is
  // unique, and with two equal ids the later row would win.
  uint16_t id;
  // Points to a string literal, which must not be written to or freed. Callers receive a copy
  // instead. A text with % fields is a wsprintf-style format that the lookup hands out unfilled.
  const char* text;
};

// The lookup scans all rows, so the ascending order only helps the reader, and a new row needs no
// count or index changed elsewhere. The % fields are a contract with whoever formats the text:
// their number, order and types must stay as they are. Id 559, for instance, takes a string, two
// longs and a string, while 105 takes a number before its string. Texts such as 104 to 107 and 800
// begin with a space because they continue a sentence, so that space must be kept. A row reading
// "unused" still answers that word, whereas an id without a row answers an empty text.
constexpr RtText kRtTexts[] = {
    {100, "Kolvane Application Execution Error (R%04d)"},
    {101, "Kolvane Unable To Continue"},
    {102, "Fatal Application Error.\n\nOccurred"},
    {103, "Application terminated.\n\nError: %s"},
    {104, " at line %d in %s event"},
    {105, " at line %d in function %s"},
    {106, " of object %s of %s."},
    {107, " of object %s."},
    {501, "Divide by zero"},
    {502, "Null object reference"},
    {503, "Array boundary exceeded"},
    {504, "Enumerated value is out of range for function"},
    {505, "Negative value encountered in function"},
    {506, "Invalid Gridvane row/column specified"},
    {507, "Unresolvable external when linking reference"},
    {508, "Reference of array with null subscript"},
    {509, "DLL function not found in current application"},
    {510, "Unsupported argument type in DLL function %s"},
    {511, "Object file is out of date, must be converted to current version"},
    {512, "Gridvane column type does not match GetItem type"},
    {513, "Unresolved attribute reference"},
    {514, "Error opening DLL library %s for external function"},
    {515, "Error calling external function %s"},
    {516, "Maximum string size exceeded"},
    {517, "Gridvane referenced in Gridvane object does not exist"},
    {518, "Function doesn't return value"},
    {519, "Cannot convert %s in Any variable to %s"},
    {520, "Database command has not been successfully prepared"},
    {521, "Bad runtime function reference"},
    {522, "Unknown object type: %s"},
    {523, "Cannot assign object of type %s to variable of type %s"},
    {524, "Function call doesn't match its definition"},
    {525, "Double or Real expression has overflowed"},
    {526, "Field %s assignment not supported"},
    {527, "Cannot take a negative to a non-integer power"},
    {528, "VBX Error: %s"},
    {529, "unused"},
    {530, "External object does not support data type %s"},
    {531, "External object data type %s not supported"},
    {532, "Name not found calling external object function %s"},
    {533, "Invalid parameter type calling external object function %s"},
    {534, "Incorrect number of parameters calling external object function %s"},
    {535, "Error calling external object function %s"},
    {536, "Name not found accessing external object attribute %s"},
    {537, "Type mismatch accessing external object attribute %s"},
    {538, "Incorrect number of subscripts accessing external object attribute %s"},
    {539, "Error accessing external object attribute %s"},
    {540, "Mismatched ANY data types in expression: %s, %s"},
    {541, "Illegal ANY data type in expression: %s"},
    {542, "Specified argument type differs from required argument type at runtime in DLL function %s.\n (invalid stack pointer on return from function call)"},
    {543, "Parent object doesn't exist"},
    {544, "Function has conflicting argument or return type in ancestor"},
    {545, "Internal table overflow. Maximum number of objects exceeded"},
    {546, "unused"},
    {547, "unused"},
    {548, "unused"},
    {549, "unused"},
    {550, "Application reference could not be resolved"},
    {551, "Failure loading dynamic library"},
    {552, "Missing ancestor object %s"},
    {553, "Missing ancestor object %s in %s"},
    {554, "Conflicting ancestor object %s in %s and %s"},
    {555, "Window close occurred processing yield function"},
    {556, "Database Interface does not support Remote Procedure Calls"},
    {557, "Database Interface does not support Array variables (function %s)"},
    {558, "Blob variable for %s cannot be empty"},
    {559, "Maximum %s size %ld (%ld) exceeded for %s"},
    {560, "Internal Runtime Engine failure.  Contact Tarnwell Tech. Support. (NOOP)"},
    {701, "Cursor is not open"},
    {702, "Procedure has not been executed or has no results"},
    {703, "Cursor is already open"},
    {704, "Procedure has already been executed"},
    {705, "Mismatch between retrieve columns and fetch columns"},
    {706, "Select returned more than one row"},
    {707, "Login failed"},
    {708, "Transaction not connected"},
    {709, "Transaction already connected"},
    {710, "Commit invalid when autocommit = TRUE"},
    {711, "Rollback invalid when autocommit = TRUE"},
    {712, "Database does not support WHERE CURRENT OF <cursor-name>"},
    {713, "Mismatch between prepared number of substitution variables and execute parameters"},
    {714, "Database does not support FETCH ( FIRST/LAST/PRIOR )"},
    {715, "Open <cursor> or execute <procedure> must reference DESCRIPTOR"},
    {716, "Database statement must refer to blob variable"},
    {717, "Blob variable for UPDATEBLOB cannot be empty"},
    {800, " referenced from object '%s'"},
    {901, "Unresolved Gridvane '%s'"},
    {902, "Unresolved resource '%s'"},
    {903, "Unresolved external class '%s'"},
    {904, "Unresolved external function '%s'"},
    {905, "Unresolved external variable '%s'"},
    {951, "Create of .EXE file failed"},
    {952, "Missing application object"},
};

}  // namespace

extern "C" {

// Finds the text by id, cuts it to the buffer's size and duplicates it into the given pool, so the
// caller gets its own writable string and the table stays untouched. A null context, or one
// without an object manager, gives null. An unknown id is no failure: it gives an empty string, so
// a caller cannot tell a missing row by testing for null.
char* rt_load_error_text(RtEngineContext* ctx, uint16_t text, StgPoolId pool) {
  ObContext* ob = ctx ? ctx->ob : nullptr;
  if (!ob) return nullptr;
  // Stays in force when no row matches, which keeps the copy below from reading a null pointer.
  const char* found = "";
  // There is no early exit, so the whole table is read on each call and the last matching row
  // counts.
  for (const RtText& t : kRtTexts)
    if (t.id == text) found = t.text;
  // At most 249 characters, as the table's loader gives them.
  char copy[250];
  // Copies up to 249 characters and fills the rest with zeros: "Divide by zero" takes 14 bytes and
  // is followed by 235 zeros. A longer text would be cut, possibly inside a % field, so new rows
  // should stay below that length.
  strncpy(copy, found, sizeof copy - 1);
  // strncpy writes no terminator when the text has 249 characters or more, so the last byte is set
  // here in every case.
  copy[sizeof copy - 1] = '\0';
  // The buffer lives on the stack and ends with this call, hence the duplicate in the caller's
  // pool.
  return OBSTRDUP(ob, copy, pool);
}

}  // extern "C"
