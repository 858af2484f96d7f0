// Long values (this build: the database's fatal handler).
#include "engine/storage/longval.h"

extern "C" void dbfile_set_fatal_handler(DbFatalHandler routine) { db_current->fatal_handler = routine; }
