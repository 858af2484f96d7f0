// The runtime's settings files: its own settings file ("kv.ini" in its
// settings folder) and an optional shared settings file on the network.
//
// The settings folder belongs to the running product, chosen by the module
// name of the calling task:
//   1. the task (TaskFindHandle on GetCurrentTask) gives the module; a task
//      that cannot be identified has none (OS_UTILGETINITPATH gives null);
//   2. the module prefix is the module name up to its first digit or ".";
//   3. the default folder is the folder of the module's file;
//   4. the WIN.INI section is the product's: kvutil's strings 27 "kv Kolvane"
//      and 28 "rv Ravelin" each hold a module prefix, a blank and a section
//      name; a prefix equal to the first word (ASCII letters without regard
//      to case) takes that section, any other the prefix itself;
//   5. the folder is the section's "InitPath040", else its "InitPath", else
//      the default folder.
// The settings file is OS_UTILGETINITPATH(254, "kv") + ".ini".  The shared
// settings file is named by key "sharedIni" of section "kv" of the settings
// file and counts only when it exists (OpenFile with OF_EXIST, whose full
// name is then used).
#pragma once
#include <stdint.h>

#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The path of the file in the settings folder: the folder ("\" appended
// unless it ends in ":" or "\") cut to size characters, then the name when
// folder, name and 4 more characters fit below size, else the name alone.  A
// NUL is written at out[size] (out holds size + 1 bytes).  out, or null when
// the calling task cannot be identified.
char* OS_UTILGETINITPATH(char* out, int16_t size, const char* name);
// GetPrivateProfileInt/-String/WritePrivateProfileString on the settings
// file (the default, a copy of it, or 0 when there is no settings file).
UINT OS_UTILGETPROFINT(const char* section, const char* key, int16_t def);
int16_t OS_UTILGETPROFSTR(const char* section, const char* key, const char* def, char* buffer,
                          int16_t size);
BOOL OS_UTILPUTPROFSTR(const char* section, const char* key, const char* text);
// The length of the shared settings file's name, or 0 when the key is empty
// or the file does not exist.
int16_t OS_NETWORKSHAREDPROFILEACCESSIBLE(void);
// From the shared settings file when there is one; else the default.
UINT OS_NETWORKGETPROFINT(const char* section, const char* key, int16_t def);
// From the shared settings file when there is one; else the default copied
// (cut to size - 1 characters) and its length, 0 and an empty buffer for a
// null default.
int16_t OS_NETWORKGETPROFSTR(const char* section, const char* key, const char* def,
                             char* buffer, int16_t size);
// Writes to the shared settings file when there is one, else 0.
BOOL OS_NETWORKPUTPROFSTR(const char* section, const char* key, const char* text);

#ifdef __cplusplus
}
#endif
