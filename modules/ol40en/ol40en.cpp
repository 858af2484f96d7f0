// The SQL engine's English language DLL: the texts of the engine's messages
// by number, in the engine's template syntax (parameter markers "%n" with a
// type marker: "!s!" text, "!d!" 16-bit, "!c!" character, "!u!" 16-bit
// unsigned, "!ld!" 32-bit, "!lu!" 32-bit unsigned).
//
// Entries (each called with its arguments followed by the 16-bit value 3):
//   GetMiscLangStr     (number, buffer, size, 3) -> length of the text copied
//   GetRawSQLErrMsg    (number, buffer, size, 3) -> length
//   GetRawODBCErrMsg   (number, buffer, size, 3) -> length
//   ODBCDialogBoxParam (dialog, owner, procedure, parameter, 3) -> -1: no
//                      dialog (nobody is there to answer one)
// A text is cut to size - 1 characters and ends with NUL; an unknown number
// gives the empty text and 0.
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include "win16/module.h"

namespace {

// Serves numbered message texts to a caller's buffer. A constant table pairs numbers with texts, a
// binary search finds the entry, and one shared copy routine cuts the text to the buffer and
// reports the length. The search works only on a table in ascending order, so a compile-time check
// holds that order. The two raw error exports bypass the table and format the number itself.
// Nothing here changes at run time, so the exports need no set-up and no order of calls.
struct Message {
  uint32_t number;
  // Points to a string literal, which lives as long as the module; find_message hands out this
  // pointer itself, so nobody frees it.
  const char* text;
};

// Every message of the engine, by number.
constexpr Message messages[] = {
    // Run-time library error numbers 0-15.
    {5541, "No error"},
    {5542, "Operation not permitted"},
    {5543, "No such file or directory"},
    {5544, "No such process"},
    {5545, "Interrupted function call"},
    {5546, "Input/output error"},
    {5547, "No such device or address"},
    {5548, "Argument list too long"},
    {5549, "Exec format error"},
    {5550, "Bad file handle"},
    {5551, "No child processes"},
    {5552, "Resource temporarily unavailable"},
    {5553, "Not enough memory"},
    {5554, "Permission denied"},
    {5555, "Bad address"},
    {5556, "Block device required"},
    // Usage of the command line.
    {5559, "Usage: %1!s! [%2!s! switches] [database-file [database switches]] ...\n"},
    {5560, "\n%1!s! switches:\n"},
    {5562, "  -b          one client only, no undo, one worker\n"},
    {5564, "  -c <size>   cache size (K or M for kilobytes or megabytes)\n"},
    {5565, "  -f          recover the database and stop\n"},
    {5566, "  -d          no direct disk access\n"},
    {5568, "  -ga         stop when the last client disconnects\n"},
    {5569, "  -gc <min>   checkpoint time in minutes\n"},
    {5570, "  -gd <mode>  who may start and stop databases: dba, none or all\n"},
    {5571, "  -gf         do not run triggers\n"},
    {5573, "  -gn <n>     number of worker tasks\n"},
    {5574, "  -gp <size>  page size: 512, 1024, 2048 or 4096\n"},
    {5575, "  -gr <min>   recovery time in minutes\n"},
    {5579, "  -gs <size>  stack size of a worker task\n"},
    {5581, "  -n <name>   name of the engine\n"},
    {5582, "  -q          no messages, window minimised; -Q: window hidden\n"},
    {5591, "  -O          give up unfinished work at start\n"},
    {5596, "\n"},
    {5597, "Database switches:\n"},
    {5598, "  -a <log>    apply the named transaction log, then stop\n"},
    {5599, "  -f          recover the database, then stop\n"},
    {5600, "  -n <name>   name of the database\n"},
    // Start-up of the engine.
    {5601, "%1!lu!K of memory used for caching%2!s!\n"},
    {5602, "Unable to start the database\n"},
    {5603, "Two databases are named %1!s!"},
    {5604, "The page size was given more than once; the last one holds\n"},
    {5606, "Only one database can be recovered at a time"},
    {5607, "No database file and no engine name given"},
    {5608, "An engine named %1!s! is already running"},
    {5609, "Give each database its own name with -n\n"},
    {5611, "Unable to find database file %1!s!"},
    {5612, "Unable to open database file %1!s!"},
    {5613, "%1!s! is not a database file"},
    {5614, "%1!s! was made by a version of the software that is not supported"},
    {5615, "The transaction log does not belong to database file %1!s!"},
    {5616, "Unable to read database file %1!s!"},
    {5617, "The page size of %1!s! is larger than the engine's page size"},
    {5618, "Not enough file handles"},
    {5619, "Not enough memory for the cache"},
    {5624, "Starting database \"%1!s!\"\n"},
    {5625, "Database \"%1!s!\" stopped\n"},
    // Checkpoints.
    {5626, "Checkpointing..."},
    {5627, "Checkpoint done"},
    // File errors (file name as parameter 1).
    {5635, "Unable to open file %1!s!"},
    {5636, "%1!s! is not a database file"},
    {5637, "The database file of write file %1!s! has changed since the write file was made"},
    {5638, "%1!s! was made by a version of the software that is not supported"},
    {5639, "%1!s! is not a transaction log"},
    {5640, "No such file in the database: %1!s!"},
    {5641, "%1!s! belongs to another database"},
    {5642, "Unable to open the database file of write file %1!s!"},
    {5643, "Transaction log %1!s! does not belong to this database"},
    {5644, "Transaction log %1!s! holds a damaged record"},
    {5645, "Transaction log %1!s! ends in an incomplete record"},
    {5646, "%1!s! is a compressed database and can only be read"},
    // Fatal I/O failures: the head, then the detail.
    {5647, "Fatal error: "},
    {5648, "a database page could not be read"},
    {5649, "a database page was not found"},
    {5650, "a database file ended before the page asked for"},
    {5651, "the transaction log could not be written; it is no longer used"},
    {5652, "unexpected failure of a database file"},
    {5653, "the disk is full"},
    {5654, "every cache buffer is in use"},
    // Statement texts.
    {5655, "another connection"},
    {5656, "end of statement"},
    {5658, "the column lists of the foreign key differ in length"},
    {5659, "host variables are not allowed in a view"},
    // Database start and recovery.
    {5660, "The transaction log was not needed\n"},
    {5661, "Unable to open transaction log %1!s!"},
    {5663, "The database was not shut down cleanly\n"},
    {5664, "Last checkpoint at "},
    {5665, "Recovery starts\n"},
    {5666, "Applying transaction log "},
    {5667, "Rolling back unfinished work\n"},
    {5668, "Checkpointing after recovery\n"},
    {5669, "Recovery complete\n"},
    {5670, "Recovery complete; the database was started for recovery only"},
    {5671, "Transaction log applied; the database was started for recovery only"},
    // The engine's windows.
    {5672, "Orlenz SQL"},
    {5673, "Clients are still connected.  Stop the engine anyway?"},
    {5674, "Stop Orlenz SQL"},
    // Direct disk access.
    {5682, "direct disk access is not used for %1!s!: "},
    {5683, "%1!s! is too fragmented for direct disk access"},
    {5684, "the drive is not a fixed disk"},
    {5685, "the drive uses 12-bit allocation entries"},
    {5686, "the drive's sector size is not supported"},
    {5687, "the drive does not exist"},
    {5688, "the layout of the disk could not be read"},
    // Usage, continued.
    {5691, "  -L          use transaction log names exactly as given\n"},
    {5692, "  -gu         serve databases that have no users (any name may log in)\n"},
    {5693, "  -gl <dir>   data folder of LOAD and UNLOAD (default: the first database's)\n"},
    // VALIDATE TABLE.
    {5694, "Foreign key %1!s! of table %2!s! does not match the table's rows"},
    {5695, "Primary key or unique constraint %1!s! of table %2!s! does not match the table's rows"},
    {5696, "Index %1!s! of table %2!s! does not match the table's rows"},
    {5697, "Table %1!s! has %2!lu! rows, not the %3!lu! it counted"},
    // Names of months and days.
    {6340, "Jan"}, {6341, "Feb"}, {6342, "Mar"}, {6343, "Apr"}, {6344, "May"}, {6345, "Jun"},
    {6346, "Jul"}, {6347, "Aug"}, {6348, "Sep"}, {6349, "Oct"}, {6350, "Nov"}, {6351, "Dec"},
    {6352, "January"}, {6353, "February"}, {6354, "March"}, {6355, "April"}, {6356, "May"},
    {6357, "June"}, {6358, "July"}, {6359, "August"}, {6360, "September"}, {6361, "October"},
    {6362, "November"}, {6363, "December"},
    {6364, "Sun"}, {6365, "Mon"}, {6366, "Tue"}, {6367, "Wed"}, {6368, "Thu"}, {6369, "Fri"},
    {6370, "Sat"},
    {6371, "Sunday"}, {6372, "Monday"}, {6373, "Tuesday"}, {6374, "Wednesday"}, {6375, "Thursday"},
    {6376, "Friday"}, {6377, "Saturday"},
    // Notes after a report.
    {6378, "See the engine's message window for details.\n"},
    {6379, "Report the problem to the person who runs the engine.\n"},
    {6407, "a disk driver that caches or moves sectors is present"},
    // Run-time library error numbers above 15.
    {6431, "Operating system error %1!ld!"},
    {6436, "No such device"},
    {6437, "Is a directory"},
    {6438, "Too many open files in the system"},
    {6439, "Invalid argument"},
    {6440, "Read-only file system"},
    {6441, "Resource deadlock would occur"},
    {6593, "%1!s! cannot be used"},
};

// Returns the characters copied, without the NUL. "Jan" into a buffer of size 3 becomes "Ja" and
// gives 2; with size 1 only the NUL is written and the result is 0.
int16_t copy_text(const char* text, char* buffer, uint32_t size) {
  // Must come before the length is cut: with size 0 the unsigned size - 1 would wrap to 4294967295
  // and nothing would be cut.
  if (!buffer || size == 0) return 0;
  size_t n = strlen(text);
  // One byte stays reserved for the NUL, so the write at buffer[n] below lands at most on the
  // buffer's last byte.
  if (n > size - 1) n = size - 1;
  memcpy(buffer, text, n);
  // memcpy took only the n characters, not the literal's own NUL, so the end is set here for cut
  // and uncut texts alike.
  buffer[n] = '\0';
  // The narrowing keeps the value because the table's texts and the 48-byte work buffers are far
  // shorter than 32767 characters.
  return (int16_t)n;
}

// Binary search by number. The table has gaps: 5557 lies between 5556 and 5559, so its search
// narrows to an empty range and gives null, which the caller must handle.
const char* find_message(uint32_t number) {
  // The range is half open: lo may still match, hi is already excluded. It starts as the whole
  // table, with the count taken from the array, so added entries are covered by themselves.
  size_t lo = 0, hi = sizeof messages / sizeof messages[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (messages[mid].number == number) return messages[mid].text;
    if (messages[mid].number < number) {
      // mid was just compared and is too small, so it is left out; keeping it would loop forever
      // once the range is one entry wide.
      lo = mid + 1;
    } else {
      // hi is exclusive, so setting it to mid already drops the entry just compared; mid - 1 would
      // skip one not yet looked at.
      hi = mid;
    }
  }
  return nullptr;
}

// Evaluated by the compiler for the static_assert below, so the check costs nothing at run time.
constexpr bool messages_sorted() {
  // Starts at 1 because each step looks back at the entry before it.
  for (size_t i = 1; i < sizeof messages / sizeof messages[0]; i++) {
    // Equality fails too: with a number entered twice, which of the two texts the search met would
    // depend on their positions.
    if (messages[i - 1].number >= messages[i].number) return false;
  }
  return true;
}
// A misplaced entry stops the build here instead of making find_message miss numbers. New texts
// therefore go in by number, not by topic, which is why the usage lines from 5691 stand apart from
// those at 5559.
static_assert(messages_sorted(), "the table is sorted by number, one text each");

}  // namespace

extern "C" {

// The text is copied as a template: markers such as %1!s! are left in place for the caller to
// fill. For 6352 with size 4 the buffer gets "Jan" and the result is 3.
int16_t GetMiscLangStr(uint32_t number, char* buffer, uint32_t size, uint16_t three) {
  const char* text = find_message(number);
  // An unknown number becomes the empty string, since copy_text calls strlen and cannot take null.
  // The buffer is then still terminated, so the caller does not read old contents.
  return copy_text(text ? text : "", buffer, size);
}

// Does not consult the table: the text is the number itself, so every number gives a non-empty
// text before cutting.
int16_t GetRawSQLErrMsg(uint32_t number, char* buffer, uint32_t size, uint16_t three) {
  char text[48];
  // The number arrives unsigned but is shown signed: 0xFFFFFFFF prints as "SQL error -1". The
  // int32_t step comes first so that this also holds where long has 64 bits; the cast to long
  // matches %ld.
  snprintf(text, sizeof text, "SQL error %ld", (long)(int32_t)number);
  return copy_text(text, buffer, size);
}

// Same path as GetRawSQLErrMsg, but the number stays unsigned: 0xFFFFFFFF prints as "ODBC error
// 4294967295".
int16_t GetRawODBCErrMsg(uint32_t number, char* buffer, uint32_t size, uint16_t three) {
  char text[48];
  // The longest result has 21 characters, well within the 48 bytes, so only copy_text ever
  // shortens it.
  snprintf(text, sizeof text, "ODBC error %lu", (unsigned long)number);
  return copy_text(text, buffer, size);
}

// Returns at once and never calls the procedure, so a caller is not held up waiting for input. It
// must treat -1 as a failure to show the box, as with the Windows DialogBoxParam.
int16_t ODBCDialogBoxParam(uint32_t dialog, uint16_t owner, void* procedure, int32_t parameter,
                           uint16_t three) {
  return -1;
}

// Pairs ordinals with export names; the entry with 0 ends the list. The names are plain strings,
// so renaming a function above means changing it here too, and the compiler will not notice.
// extern is needed because a const array would otherwise be local to this source.
extern const W16Ordinal kv_ordinals[] = {
    {1, "GetRawSQLErrMsg"}, {2, "GetRawODBCErrMsg"}, {3, "GetMiscLangStr"}, {4, "ODBCDialogBoxParam"}, {0, 0}};

}  // extern "C"
