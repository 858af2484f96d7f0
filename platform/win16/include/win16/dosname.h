// DOS file names on the Linux host: the one rule by which every file call of
// the platform (and the SQL engine's file layer) turns a name into a path.
//
// host_path(dos_name, out) maps a name to a host path; false when the name
// cannot be mapped (null, empty, longer than 259 characters, or a drive letter
// that names no folder).  The rule:
//
//  * Separators: "\" and "/" both separate components.
//  * "/..." is a plain host path and passes through (absolute).
//  * "X:\..." names drive X.  Drive X is the folder of the setting (environment
//    variable) KV_DRIVE_X, an absolute host path; drive C defaults to the host
//    root "/" when KV_DRIVE_C is not set, so every host file has a DOS name
//    ("/tmp/a.txt" is "C:\tmp\a.txt").  Other drives without a setting fail.
//  * "X:name" (no separator after the colon) is relative to the drive's current
//    folder: the host's current folder when it lies in the drive, else the
//    drive's root.
//  * "\..." is relative to the root of the current drive (the drive whose
//    folder holds the host's current folder, else C).
//  * Anything else is relative to the host's current folder.
//  * "." is dropped and ".." goes one folder up, but never above the root of
//    the drive the name started in (the host root for plain host paths).
//  * Letter case: each component is used as written when that entry exists;
//    otherwise the first entry of the folder (in byte order) that equals it
//    without regard to ASCII letter case is used; when none does, the
//    component stays as written (a file about to be created).
//  * A last component "nul" (any case, with or without an extension) is the
//    null device /dev/null: what is written there is discarded.
//
// dos_name(host, out) is the reverse, used for the fully qualified names that
// OpenFile and GetTempFileName hand back: an absolute host path inside a
// drive's folder (the longest such folder wins) becomes "X:\" plus the rest
// with "\" separators, letter case kept; a path inside no drive's folder stays
// as it is.
//
// windows_dir() is the platform's Windows folder (setting KV_WINDIR, a host
// path or a DOS name; default ~/.kolvane/windows); system_dir() is its
// "system" folder; program_dir() the folder of the running executable.  All
// settings are read at every call, so a change takes effect at once.
#pragma once
#include <string>
#include <vector>

namespace w16 {

constexpr size_t kMaxDosName = 259;  // longest name host_path accepts

bool host_path(const char* dos_name, std::string& out);
std::string dos_name(const std::string& host);
std::string windows_dir();
std::string system_dir();
std::string program_dir();

// The folders of a colon-separated list (PATH style), empty entries dropped.
std::vector<std::string> split_folder_list(const char* list);

// True when the name holds a folder part ("\", "/" or a drive colon).
bool has_folder(const char* name);

}  // namespace w16
