// Run-time errors: the recording form used until error reporting is built.
#include "engine/rterror.h"

namespace {

struct RtErrorRecord {
  uint16_t count = 0;
  uint16_t last = 0;
  int16_t answer = 1;
};

RtErrorRecord& rt_error_record() {
  static RtErrorRecord record;
  return record;
}

}  // namespace

extern "C" {

int16_t RT_ERROR(RtEngineContext*, uint16_t error) {
  RtErrorRecord& r = rt_error_record();
  ++r.count;
  r.last = error;
  return r.answer;
}

// The formatted form records its call the same way (its text arguments are
// not formatted until the error texts exist).
int16_t _RT_FORMATTED_ERROR(RtEngineContext* ctx, uint16_t error, ...) { return RT_ERROR(ctx, error); }

uint16_t rt_error_count(void) { return rt_error_record().count; }

uint16_t rt_error_last(void) { return rt_error_record().last; }

void rt_error_reset(void) { rt_error_record() = RtErrorRecord{}; }

void rt_error_set_answer(int16_t answer) { rt_error_record().answer = answer; }

}  // extern "C"
