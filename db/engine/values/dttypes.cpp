// Date/time type operations (see dttypes.h).
#include "engine/values/dttypes.h"

#include <string.h>

#include "engine/base/optionset.h"
#include "engine/values/numtypes.h"

namespace {

uint8_t* at_ptr(RowPosition* at) { return at->buffer + at->offset; }
bool is_datetime(const Value* v) { return v->type->code == TYPE_DATETIME; }
Timestamp* ts_of(Value* v) { return reinterpret_cast<Timestamp*>(v->d.data); }

// A stored image's Timestamp: the date/time's stamp read back.
Timestamp image_ts(const uint8_t* image, bool datetime) {
  // The 8 bytes are copied rather than cast because an image can start at any offset in its
  // buffer. Only the minute count is ever translated, and the microseconds are stored as they are.
  Timestamp t;
  memcpy(&t, image, 8);
  if (datetime) t.minutes = dt_minutes_from_stamp(t.minutes);
  return t;
}
// Encodes a copy, because t may point straight at a value's own data, which has to keep the plain
// minute count.
void put_image(uint8_t* out, const Timestamp* t, bool datetime) {
  Timestamp s = *t;
  if (datetime) s.minutes = dt_stamp_to_minutes(s.minutes);
  memcpy(out, &s, 8);
}

// Microseconds decide only between equal minute counts. Both sides must hold minute counts, not
// date stamps.
uint8_t ts_compare(const Timestamp& a, const Timestamp& b) {
  if (a.minutes != b.minutes) return a.minutes > b.minutes ? CMP_GREATER : CMP_LESS;
  if (a.micro != b.micro) return a.micro > b.micro ? CMP_GREATER : CMP_LESS;
  return CMP_EQUAL;
}

void dt_init(Value* v, uint16_t, uint16_t) { v->size = 8; }
void dt_set_size(Value*, uint16_t, uint16_t) {}
uint16_t dt_max_image(uint16_t size) { return size; }
uint16_t dt_image_size(const uint8_t*, uint16_t declared) { return declared; }
uint16_t dt_value_image_size(Value* v) { return v->size; }
uint32_t dt_data_length(Value* v) { return v->size; }

void* dt_begin_write(Value* v) { return type_block_begin_write(v, 8); }
uint16_t dt_load(Value* v, RowPosition* at) {
  // The image is decoded into a local first, so the value ends up with its own 8 bytes and no
  // pointer into the row buffer. The 8 returned is the image's length; at->offset is left for the
  // caller to move.
  Timestamp t = image_ts(at_ptr(at), is_datetime(v));
  memcpy(dt_begin_write(v), &t, 8);
  return 8;
}
uint16_t dt_store(Value* v, RowPosition* at) {
  put_image(at_ptr(at), ts_of(v), is_datetime(v));
  return 8;
}
int16_t dt_read(Value* v, ByteStream* s) {
  uint8_t image[8];
  // A short read returns before dt_begin_write, so the value keeps its earlier data.
  if (!s->read(s, image, 8)) return 0;
  Timestamp t = image_ts(image, is_datetime(v));
  memcpy(dt_begin_write(v), &t, 8);
  return 1;
}
int16_t dt_write(Value* v, ByteStream* s) {
  uint8_t image[8];
  put_image(image, ts_of(v), is_datetime(v));
  return s->write(s, image, 8);
}

// Text in: a date/time or time gets the parts' minute count and, as
// microseconds, second x 1,000,000 + the parts' microseconds.
void dt_text_from_host(Value* v, const void* host, uint16_t host_length) {
  DateParts p;
  type_release_data(v);
  v->state |= VAL_VALID;
  if (!dtt_host_text_in(host, host_length, &p, v->type)) return;
  Timestamp t;
  dt_timestamp_from_parts(&p, &t);
  // A time keeps no day: a text with a date and 10:30 in it is stored as 10 x 60 + 30 = 630
  // minutes.
  if (v->type->code == TYPE_TIME) t.minutes = dt_minutes_in_day(t.minutes);
  memcpy(dt_begin_write(v), &t, 8);
  v->state |= VAL_VALID;
}
uint16_t dt_text_to_host(Value* v, void* buffer, uint16_t d) {
  int number = v->type->code == TYPE_TIME ? OPT_TIME_FORMAT : OPT_TIMESTAMP_FORMAT;
  return dtt_host_text_out(ts_of(v), option_text((uint16_t)number), buffer, d);
}

// Parts in: the value's own type follows from what the parts hold.
void parts_from_host(Value* v, const void* host, uint16_t) {
  // The length argument is ignored and a whole DateParts is read, so the host buffer must hold all
  // of it. The record is copied out because the host pointer may be unaligned.
  DateParts p;
  memcpy(&p, host, sizeof p);
  type_release_data(v);
  Timestamp t;
  dt_timestamp_from_parts(&p, &t);
  // This test comes before the one for a missing time of day, so a record that is zero throughout
  // becomes the time 00:00 and not a date.
  if (p.year == 0 && p.month == 0) {
    v->type = &type_ops_time;
  } else if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.micro == 0) {
    v->type = &type_ops_date;
    // A date needs no shared block: its 4 bytes sit in the value itself, hence the early return
    // before dt_begin_write.
    v->size = 4;
    v->d.u32 = t.minutes;
    v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
    return;
  } else {
    v->type = &type_ops_datetime;
  }
  v->size = 8;
  memcpy(dt_begin_write(v), &t, 8);
  v->state |= VAL_VALID;
}
uint16_t parts_to_host(Value* v, void* buffer, uint16_t size) {
  DateParts p;
  dt_timestamp_to_parts(ts_of(v), &p);
  // A shorter host buffer gets only the leading bytes of the record; a longer one is left
  // untouched past its end.
  memcpy(buffer, &p, size < sizeof p ? size : sizeof p);
  return 0;
}

void dt_clear(Value* v) { type_release_data(v); }
void dt_detach(Value* v) { type_detach_bytes(v, 8); }
uint8_t dt_compare(Value* a, Value* b) { return ts_compare(*ts_of(a), *ts_of(b)); }
// The image is decoded before comparing, because the value in memory holds minute counts while a
// stored date/time holds a stamp.
uint8_t dt_compare_image(Value* v, RowPosition* at) {
  return ts_compare(*ts_of(v), image_ts(at_ptr(at), is_datetime(v)));
}

// Most significant byte first, so that comparing keys byte by byte gives the same order as
// comparing the unsigned numbers.
void be32(uint32_t u, uint8_t* out) {
  out[0] = (uint8_t)(u >> 24);
  out[1] = (uint8_t)(u >> 16);
  out[2] = (uint8_t)(u >> 8);
  out[3] = (uint8_t)u;
}
uint16_t dt_key(uint8_t* dest, uint16_t n, Value* v) {
  const Timestamp* t = ts_of(v);
  uint8_t be[8];
  if (is_datetime(v) && t->minutes < DT_STAMP_ZERO) {
    // Every date/time before 1600-02-29 has the key 0: the microseconds
    // would order them wrongly, so they are left out and the row decides.
    memset(dest, 0, n);
    // One more than n marks the key as incomplete: with n = 4, four zero bytes are written and 5
    // is returned.
    return (uint16_t)(n + 1);
  }
  be32(is_datetime(v) ? dt_stamp_to_minutes(t->minutes) : t->minutes, be);
  be32(t->micro, be + 4);
  // Only the first n of the 8 bytes fit: with n = 4 the key holds the minutes part alone, and the
  // returned 8 shows that the microseconds are missing.
  type_key_be(dest, n, be, 8);
  return 8;
}

void dt_assign(Value* t, Value* s) { type_assign_shared(t, s); }
// The 8 bytes are taken over without any change to the minutes, so the source must already hold a
// Timestamp suited to the target's type. A null source is dealt with by type_assign_null_source
// and ends the call.
void dt_assign_convert(Value* t, Value* s, int16_t) {
  if (type_assign_null_source(t, s)) return;
  memcpy(dt_begin_write(t), s->d.data, 8);
  t->state |= VAL_VALID;
}
void dt_reset(Value* v) { v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID); }

// Time to date/time: today's date at the time of day.
void time_to_datetime_run(Value* node) {
  Timestamp t = *ts_of(node->slots[0].arg);
  // The day is taken when the node is evaluated, not when it is bound. A time of 10:30 becomes
  // today's day number x 1440 + 630, and its microseconds stay.
  t.minutes = dt_days_of(dt_today_minutes()) * 1440u + dt_minutes_in_day(t.minutes);
  memcpy(dt_begin_write(node), &t, 8);
}
// Date/time to time: the minutes within the day.
void datetime_to_time_run(Value* node) {
  Timestamp t = *ts_of(node->slots[0].arg);
  t.minutes = dt_minutes_in_day(t.minutes);
  memcpy(dt_begin_write(node), &t, 8);
}
void dt_copy(Value* node) { type_install_copy(node); }
// Widening is looked up on the source type and narrowing on the target type (see
// expr_convert_steps), so both of these belong in the record of time.
void time_widen(Value* node) { node->eval = time_to_datetime_run; }
void time_narrow(Value* node) { node->eval = datetime_to_time_run; }

}  // namespace

extern "C" {

// The record is filled by position, so these entries must keep the order of the fields in TypeOps.
// dt_compare fills two neighbouring slots.
#define DT_OPS(base_, code_, wider_, name_, from_host_, to_host_, widen_, narrow_)                          \
  {base_,         code_,         wider_,      0x01,        name_,          dt_init,      dt_set_size,       \
   dt_max_image,  dt_load,       dt_store,    dt_image_size, dt_value_image_size, dt_read, dt_write,        \
   dt_data_length, from_host_,   to_host_,    dt_begin_write, dt_clear,     dt_detach,   dt_compare,         \
   dt_compare,    dt_compare_image, dt_key,   dt_assign,   dt_assign_convert, widen_,   narrow_,  dt_reset}

// A wider type equal to its own code marks the top of a chain, which is where the loops that climb
// it stop.
const TypeOps type_ops_datetime =
    DT_OPS(13, 13, 13, "date/time", dt_text_from_host, dt_text_to_host, dt_copy, dt_copy);
const TypeOps type_ops_time = DT_OPS(14, 14, 13, "time", dt_text_from_host, dt_text_to_host, time_widen, time_narrow);
// With base 13 this type counts as date/time in signature matching, but is_datetime tests the
// code, so its images and keys hold the plain minute count instead of the stamp.
const TypeOps type_ops_timestamp =
    DT_OPS(13, 17, 13, "date/time", parts_from_host, parts_to_host, time_widen, time_narrow);

int16_t dtt_host_text_in(const void* host, uint16_t host_length, DateParts* parts, const TypeOps* target) {
  char text[DTT_HOST_TEXT + 1];
  const char* h = static_cast<const char*>(host);
  // The limit keeps the final NUL inside text, which has one byte more than DTT_HOST_TEXT. A
  // longer text is cut, not refused: of 60 bytes without a NUL the first 40 are parsed.
  uint16_t limit = host_length < DTT_HOST_TEXT ? host_length : DTT_HOST_TEXT;
  uint16_t n = 0;
  while (n < limit && h[n]) n++;
  memcpy(text, h, n);
  text[n] = 0;
  if (dt_parse(text, parts, (int16_t)option_value(OPT_DATE_ORDER))) return 1;
  type_conversion_error_text(text, target, 0);
  return 0;
}

uint16_t dtt_host_text_out(const Timestamp* t, const char* picture, void* buffer, uint16_t d) {
  if (d == 0) return (uint16_t)(strlen(picture) + 1);
  return (uint16_t)(dt_format(t, picture, static_cast<char*>(buffer), d) + 1);
}

}  // extern "C"
