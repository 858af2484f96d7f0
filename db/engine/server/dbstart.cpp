// What a failed database start records, and the databases' fatal handler.
#include "engine/server/dbstart.h"

#include "engine/server/fatal.h"
#include "engine/storage/dbfile.h"
#include "utils/etc/olangmsg.h"

extern "C" void dbstart_file_error(int32_t code, const char* file_name) {
  char text[LANG_TEXT_SIZE];
  lang_file_error_text(code, text, sizeof text, lang_s(file_name ? file_name : ""));
  err_set_text(STATUS_DB_START_FAILED, text);
}

extern "C" void dbstart_error_text(const char* text) { err_set_text(STATUS_DB_START_FAILED, text); }

extern "C" void dbstart_fatal_handler(int16_t code) { engine_exit(code); }

extern "C" int16_t dbstart_init_database(Database* db, uint8_t number, const char* file_name,
                                         const char* db_name, void* start_args) {
  if (!db) return -1;
  db->number = number;
  db->fatal_handler = dbstart_fatal_handler;
  return 0;
}
