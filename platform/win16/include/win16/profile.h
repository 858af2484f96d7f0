// KERNEL profile services: WIN.INI and private initialisation files.
//
// Files: GetProfile*/WriteProfileString work on WIN.INI in the Windows folder
// (win16/dosname.h: setting KV_WINDIR, default ~/.kolvane/windows).  A private
// file named without a folder ("OSQL.INI") lives in the Windows folder too;
// any other name is mapped by the file-name rule.  Files are read at every
// call (no cache), so a change by anyone is seen at once.
//
// Format: lines end in CR LF or LF.  "[name]" starts a section (blanks around
// the name ignored); "key=value" is an entry (blanks around key and value
// ignored); a line whose first non-blank character is ";" is a comment; other
// lines, and lines before the first section, are ignored.  Section and key
// names match without regard to ASCII letter case; the first matching entry
// of the first matching section holding it wins.  A value enclosed in a pair
// of double or single quotes is returned without them.
//
// GetPrivateProfileString(section, key, default, buffer, size, file):
//   the value, else the default (null: ""), cut to size - 1 characters; the
//   number of characters copied.  A null key lists the keys of the section,
//   a null section lists the sections: each name NUL-terminated, one more NUL
//   at the end; the answer counts all but that last NUL, and a list cut by the
//   size ends in two NULs with the answer size - 2.  A missing or unreadable
//   file reads as empty.
// GetPrivateProfileInt(section, key, default, file): the default when the
//   key is missing (or section/key is null); otherwise the value's leading
//   decimal integer (optional sign; 0 when there is none), as 16 bits.
// WritePrivateProfileString(section, key, text, file): sets key=text in the
//   section, adding the section (at the end) and the key (after the section's
//   last entry) when missing, creating the file (and the Windows folder) when
//   needed; a null text deletes the key, a null key deletes the section with
//   its entries; all three null only flushes (nothing is cached): 1.  0 when
//   the file cannot be read or written, when the section is null, or when a
//   name or text would break the file's lines (a CR or LF anywhere, "]" in a
//   section name, "=" in a key, a key that is empty or starts with "[" or
//   ";").  The file is rewritten whole through a temporary file in its folder
//   and renamed over it; its other lines, comments and line-end style stay.
//   What is written reads back with any ini reader (e.g. Python's
//   configparser with interpolation off).
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, int16_t size);
UINT GetProfileInt(LPCSTR section, LPCSTR key, int16_t def);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR text);

int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer,
                                int16_t size, LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int16_t def, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR text, LPCSTR file);

#ifdef __cplusplus
}
#endif
