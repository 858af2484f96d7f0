// Options: which option set the engine reads, the option sets of databases
// and connections, and their settings.  The records, the option numbers and
// the table of built-in defaults are the option set's (base/optionset.h).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/optionset.h"
#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

// Points every slot of the set at its entry's built-in record (use + 1).
void option_init_set(OptionSet* set);
// Drops every slot's use (a record of the default heap goes at zero).
void option_release_set(OptionSet* set);
// Makes the set current (null: none): the current Precision and Scale, the
// precision of the decimal arithmetic, and the current database's flag bits
// 0x02 Wait_for_commit (also while the current connection's cascade word is
// set), 0x08 Conversion_error and 0x10 Row_counts.
void option_set_current(OptionSet* set);
// An ON UPDATE CASCADE trigger of the current connection: while it runs,
// foreign keys are checked at commit for this connection only.  The mark
// is the connection's cascade word, and the database's Wait_for_commit bit
// follows it: set here, re-applied by option_set_current at every
// switch-in (another connection served meanwhile sees its own setting),
// and restored to the connection's own setting on leaving.  enter returns
// the word as it was, for leave.
uint16_t option_cascade_enter(void);
void option_cascade_leave(uint16_t before);

// ---- Sets of databases and connections ----------------------------------------------
// Each started database keeps its PUBLIC set (the settings of user 2) in the
// fourth catalog block of its record; the set starts from records of its
// own that hold the built-in defaults, so a PUBLIC setting of one database
// never changes another's.  A connection's set shares the PUBLIC records and
// holds records of its own for the settings of its user (or TEMPORARY ones).
//
// Values are checked before anything changes: ON/OFF "on" or "off" and
// the date order "ymd", "mdy" or "dmy" in any case, a number as optional
// sign and digits within the option's range (OptionRange); any other text
// is refused with 42W17 (SQLCODE -201) naming the option.  A stored setting
// that fails the check is read at database start and at connect as the
// option's default (no error).

#define OPTION_STATUS_INVALID SQLSTATE5('4', '2', 'W', '1', '7')    // -201
#define OPTION_STATUS_NO_PUBLIC SQLSTATE5('4', '2', 'W', '1', '6')  // -200
#define OPTION_PUBLIC_USER 2

typedef struct OptionRange {
  int16_t low;
  int16_t high;  // Scale: at most the set's Precision
} OptionRange;
extern const OptionRange OptionRanges[OPTION_COUNT];

// The current database's PUBLIC set, null when none is kept.
OptionSet* option_public_set(void);
// Database start: the PUBLIC set from the database's own default records,
// the three pictures, the rows of user 2, made current.
void option_init_database_set(void);
// Database stop: the PUBLIC set released, no set current.
void option_release_database_set(void);
void option_apply_database_set(void);
// Connect: the set shares the PUBLIC values, then the user's rows replace
// those the user has set.  Disconnect: option_release_user_set.
void option_load_user_set(uint16_t user, OptionSet* set);
void option_release_user_set(OptionSet* set);
void option_free_text_defaults(void);
// The option's number, -1 when the name is none of the seventeen (the
// database's collation compares).
int16_t option_number(const char* name);
// 1 when the text is a valid value of option n for the set (its value in
// *value); else 42W17 is stored and 0.
int16_t option_check(OptionSet* set, uint16_t n, const char* text, uint32_t* value);
// Assigns the text (null: back to the default: the built-in value for the
// PUBLIC set, the PUBLIC value for another set); 0 after 42W17, the set
// unchanged.  A PUBLIC record shared by connections is changed in place.
int16_t option_assign(OptionSet* set, uint16_t n, const char* text);
// The option's own name after assigning, the given name when it is no
// option (nothing assigned), null after an error.
const char* option_set_by_name(const char* name, OptionSet* set, const char* text);
// SET [TEMPORARY] OPTION [user.]name = value: the value from the first entry
// of the input descriptor when one is given, else the value expression (a
// parse node), else NULL.  A permanent setting changes the option table and
// is applied to the sets only after the statement's commit succeeded;
// TEMPORARY applies to the current connection at once and writes no row.
void option_set_statement(int16_t temporary, const char* user, const char* name, uint32_t sqlda,
                          void* value_expression);
// The executor of statement kind 26 (its SetOption record).
void option_statement(void* record);
// The setting of the option for the user (null: the effective user): a
// connected user's current value, else its row, else PUBLIC's; 0 with the
// text in out, else the status (02000 none, -140 unknown user).
Status option_get_text(const char* user, const char* name, char* out, uint16_t size);
// The get-option request: the text into the first entry of the output
// descriptor.
void option_get_statement(const char* user, const char* name, uint32_t sqlda);
// The start-up switches' engine-wide defaults (the low word).
void option_set_engine_value(uint16_t number, int16_t value);

#ifdef __cplusplus
}
#endif
