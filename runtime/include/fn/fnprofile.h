// fnprofile: ProfileInt, ProfileString and SetProfileString (handlers
// fn_bi_<name>, fn/fnbuiltin.h), the keys of private initialisation files.
// All four arguments are read first.  The file is found as OpenFile with
// OF_EXIST finds it (current folder, Windows folder, system folder, program
// folder, PATH): a file of that name earlier on the path is the one read and
// written.  A null argument or a file found nowhere: ProfileInt gives its
// default, ProfileString a copy of its default (one blank for a null
// default), SetProfileString -1, with the null bit when an argument is null;
// SetProfileString never creates a file.
#pragma once
#include "fn/fnbuiltin.h"
