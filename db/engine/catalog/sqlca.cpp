// The statement layer's status routines (see sqlca.h).
#include "engine/catalog/sqlca.h"

extern "C" {

void stmt_set_status_text(Status s, const char* text) {
  if (s == 0 || status_is_error(err_pending())) return;
  err_set_text(s, text);
}

void stmt_set_status_texts(Status s, const char* text1, const char* text2) {
  if (s == 0 || status_is_error(err_pending())) return;
  err_set_texts(s, text1, text2);
}

}  // extern "C"
