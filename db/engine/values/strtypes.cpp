// String, binary and structure types.
#include "engine/values/strtypes.h"

#include "engine/values/collation.h"
#include "engine/base/fatal.h"
#include "engine/storage/tabledef.h"
#include "engine/storage/cache.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/rowimage.h"

// Supplies the operations behind string, binary and structure values and gathers them into one
// TypeOps table per type. String and binary data is a counted text: a count byte with up to 254
// bytes, or a long form, a fixed-size image of marker byte, first 255 bytes, kind, total and the
// place of the rest. A value may point into a fixed page, hold a reference-counted block that
// other values can share, or use the static empty text. Streams, host conversions and comparisons
// handle short texts directly and read long ones through a ValueReader. Structures are plain bytes
// of the declared size.
extern "C" const uint8_t str_empty_text[2] = {0, 0};

namespace {

uint8_t* at_ptr(RowPosition* at) { return at->buffer + at->offset; }
bool is_long(const uint8_t* counted) { return counted[0] == TYPE_LONG_MARKER; }

// Copies n bytes of a text from byte `from` on (any form).
void text_copy(const uint8_t* t, uint32_t from, uint32_t n, uint8_t* out) {
  // The caller keeps from + n within the text's length; neither branch checks it.
  if (!is_long(t)) {
    memcpy(out, t + 1 + from, n);
    return;
  }
  ValueReader r;
  longval_reader_open(&r, const_cast<uint8_t*>(t));
  longval_skip(&r, from);
  longval_read_bytes(&r, out, n);
  longval_reader_close(&r);
}
// Whether every byte from `from` to the end is a blank.
bool text_blank_from(const uint8_t* t, uint32_t from) {
  uint32_t l = str_length(t);
  if (!is_long(t)) {
    // A start at or past the end gives true, since no byte is left to test.
    for (uint32_t i = from; i < l; i++)
      if (t[1 + i] != ' ') return false;
    return true;
  }
  ValueReader r;
  longval_reader_open(&r, const_cast<uint8_t*>(t));
  longval_skip(&r, from);
  bool blanks = true;
  while (blanks && r.position < l) {
    uint32_t k;
    const uint8_t* p = longval_read_chunk(&r, l - r.position, &k);
    for (uint32_t i = 0; i < k && blanks; i++) blanks = p[i] == ' ';
  }
  longval_reader_close(&r);
  return blanks;
}
// A long form handed to a new owner: an owned chain is only referred to.
void long_form_referred(uint8_t* t) {
  if (is_long(t) && t[STR_LONG_KIND] == LONG_KIND_WORK) t[STR_LONG_KIND] = LONG_KIND_WORK_SHARED;
}

bool is_binary(const Value* v) { return v->type->base == TYPE_BINARY; }

// The value takes a long value just built for it (its old data released).
void str_take_built(Value* v, uint8_t* image) {
  // The old data goes only after the new image is complete, because the image may have been built
  // from it: str_assign_convert rebuilds a value in place when source and target are the same.
  longval_release_value(v);
  v->d.data = image;
  v->state = (uint8_t)((v->state | VAL_VALID | VAL_OWNS_BLOCK) & ~VAL_NULL);
}

// ---- Declared sizes and images ---------------------------------------------------
void str_init(Value* v, uint16_t, uint16_t) { v->size = 32767; }
void str_set_size(Value* v, uint16_t length, uint16_t) { v->size = length; }
// Ignores the declared length, so the size stays at the 32767 set by str_init.
void str_keep_size(Value*, uint16_t, uint16_t) {}
uint16_t str_max_image(uint16_t size) { return size; }
uint16_t counted_image_size(const uint8_t* image) {
  // A 3-byte text takes 4 bytes in a row; a long form takes TYPE_LONG_IMAGE whatever its total,
  // since only its first 255 bytes are in the image.
  return is_long(image) ? TYPE_LONG_IMAGE : (uint16_t)(image[0] + 1);
}
uint16_t str_image_size(const uint8_t* image, uint16_t) { return counted_image_size(image); }
uint16_t str_value_image_size(Value* v) { return counted_image_size(v->d.data); }
uint32_t str_data_length(Value* v) {
  // The 5 covers the marker byte and the 4-byte total that str_write sends ahead of the data, so a
  // long text of 1000 bytes counts as 1005.
  return is_long(v->d.data) ? str_length(v->d.data) + 5 : (uint32_t)v->d.data[0] + 1;
}

uint16_t str_load(Value* v, RowPosition* at) {
  type_release_data(v);
  uint8_t* image = at_ptr(at);
  // An empty text uses the static bytes and takes no page fix, so nothing has to be given back for
  // it later. The 1 returned is its count byte in the row.
  if (image[0] == 0) {
    v->d.data = const_cast<uint8_t*>(str_empty_text);
    return 1;
  }
  v->d.data = image;
  // The fix keeps the page in place while v points into it, and VAL_IN_PAGE records that v holds
  // that fix.
  page_add_fix(image);
  v->state |= VAL_IN_PAGE;
  return counted_image_size(image);
}
uint16_t str_store(Value* v, RowPosition* at) {
  uint8_t* t = v->d.data;
  uint8_t* out = at_ptr(at);
  if (!is_long(t)) {
    memcpy(out, t, (size_t)t[0] + 1);
    return (uint16_t)(t[0] + 1);
  }
  // The first 255 bytes inline, the rest as pieces of the row's table.
  TableDef* table = row_image_table_at(at->buffer);
  // When the row buffer has no table of its own on record, it is treated as part of a cached page,
  // and the table is looked up by the 16-bit owner id at page offset 18.
  if (!table) {
    const uint8_t* page = cache_buffer_of(out)->data;
    uint16_t owner;
    memcpy(&owner, page + 18, 2);
    Status status;
    table = tdef_table_use(owner, &status);
    if (!table) engine_assert_fail(51905);
    tdef_table_release(table);
  }
  RowId first = longval_store_pieces(table, t);
  // The marker and the first 255 bytes are copied as they are. The kind, total and row id of the
  // first piece are then written for the stored form, so the row never carries the work form's own
  // reference.
  memcpy(out, t, 256);
  out[256] = 0;
  out[STR_LONG_KIND] = LONG_KIND_STORED;
  memcpy(out + STR_LONG_TOTAL, t + STR_LONG_TOTAL, 4);
  memcpy(out + STR_LONG_WHERE, &first, sizeof first);
  out[267] = 0;
  return TYPE_LONG_IMAGE;
}

int16_t str_write(Value* v, ByteStream* s) {
  uint8_t* t = v->d.data;
  // A short text is sent as its image. A long one goes as marker byte, 4-byte total and then all
  // its data, which str_read expects in the same order.
  if (!is_long(t)) return s->write(s, t, (uint16_t)(t[0] + 1));
  uint32_t total = str_length(t);
  if (!s->write(s, t, 1) || !s->write(s, &total, 4)) return 0;
  ValueReader r;
  longval_reader_open(&r, t);
  int16_t ok = 1;
  while (ok && r.position < total) {
    uint32_t left = total - r.position, k;
    // Chunks are capped at 16384 bytes because the stream takes a 16-bit count. A text of 40000
    // bytes therefore needs at least three writes, the last of at most 7232 bytes.
    const uint8_t* p = longval_read_chunk(&r, left < 0x4000 ? left : 0x4000, &k);
    ok = s->write(s, p, (uint16_t)k);
  }
  longval_reader_close(&r);
  return ok;
}
int16_t str_read(Value* v, ByteStream* s) {
  uint8_t l;
  if (!s->read(s, &l, 1)) return 0;
  if (l == TYPE_LONG_MARKER) {
    uint32_t total;
    if (!s->read(s, &total, 4)) return 0;
    ValueReader b;
    uint8_t* image = longval_builder_open(&b, total, v);
    int16_t ok = 1;
    uint8_t chunk[256];
    for (uint32_t done = 0; ok && done < total;) {
      uint32_t k = total - done < sizeof chunk ? total - done : (uint32_t)sizeof chunk;
      ok = s->read(s, chunk, (uint16_t)k);
      if (ok) longval_append_bytes(&b, chunk, k);
      done += k;
    }
    // The builder is closed and the image handed to v even after a failed read, so the block has
    // an owner; the caller learns of the failure from the 0 returned.
    longval_reader_close(&b);
    str_take_built(v, image);
    return ok;
  }
  uint8_t* p = str_alloc(v, l);
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
  // With a length of 0, p points into the shared static text, which must not be written, so the
  // stream is not touched.
  return l ? s->read(s, p, l) : 1;
}

// ---- Host forms -----------------------------------------------------------------
// A text from host memory: a long one is copied whole into a long value of
// the engine's own (kind 5), so that nothing refers to the host's buffer
// after the request.
void str_from_bytes(Value* v, const uint8_t* bytes, uint32_t length) {
  // 254 is the largest length the count byte can carry; from 255 on the long form is needed.
  if (length < 255) {
    uint8_t* p = str_alloc(v, length);
    v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
    if (length) memcpy(p, bytes, length);
    return;
  }
  ValueReader b;
  uint8_t* image = longval_builder_open(&b, length, v);
  longval_append_bytes(&b, bytes, length);
  longval_reader_close(&b);
  str_take_built(v, image);
  v->size = (uint16_t)length;
}
// A NUL-terminated text, read no further than the host length (0: no length
// given, up to the NUL).
void string_from_host(Value* v, const void* host, uint16_t host_length) {
  const uint8_t* t = static_cast<const uint8_t*>(host);
  uint32_t n = 0;
  if (host_length)
    while (n < host_length && t[n]) n++;
  else
    while (t[n]) n++;
  str_from_bytes(v, t, n);
}
void fixchar_from_host(Value* v, const void* host, uint16_t host_length) {
  // Takes exactly host_length bytes, trailing blanks and NULs included.
  str_from_bytes(v, static_cast<const uint8_t*>(host), host_length);
}
void var16_from_host(Value* v, const void* host, uint16_t) {
  uint16_t n;
  // The 16-bit count stands in front of the bytes; memcpy reads it at any alignment.
  memcpy(&n, host, 2);
  str_from_bytes(v, static_cast<const uint8_t*>(host) + 2, n);
}
void var32_from_host(Value* v, const void* host, uint16_t) {
  uint32_t n;
  memcpy(&n, host, 4);
  str_from_bytes(v, static_cast<const uint8_t*>(host) + 4, n);
}

uint16_t string_to_host(Value* v, void* buffer, uint16_t d) {
  const uint8_t* t = v->d.data;
  uint32_t l = str_length(t);
  char* out = static_cast<char*>(buffer);
  // One byte is set aside for the NUL. A buffer size of 0 leaves no room, and then nothing is
  // written.
  uint32_t room = d ? d - 1u : 0u;
  uint32_t k = l < room ? l : room;
  text_copy(t, 0, k, reinterpret_cast<uint8_t*>(out));
  bool padding = type_blank_padding() != 0;
  uint32_t needed = padding ? (uint32_t)v->size + 1 : l + 1;
  // Losing only blanks does not count as truncation. With d = 4, a 5-byte text of ab and three
  // blanks is copied as 3 bytes, the rest is blank, and 4 is reported, which fits the buffer.
  if (l > room && text_blank_from(t, k)) needed = d;
  if (padding && d < 32767) {
    // Blanks up to the buffer's last byte before the NUL, whatever the
    // declared size.
    while (k < room) out[k++] = ' ';
    if (needed > d) needed = d;
  }
  if (d) out[k] = 0;
  return (uint16_t)needed;
}
uint16_t fixchar_to_host(Value* v, void* buffer, uint16_t d) {
  const uint8_t* t = v->d.data;
  uint32_t l = str_length(t);
  uint16_t k = l < d ? (uint16_t)l : d;
  text_copy(t, 0, k, static_cast<uint8_t*>(buffer));
  memset(static_cast<uint8_t*>(buffer) + k, ' ', (size_t)(d - k));
  // The result is the text's full length, not the number of bytes copied: abc in a 5-byte field
  // returns 3 and is followed by two blanks, while a 7-byte text returns 7, which exceeds the
  // field and shows the cut.
  return l > 32767 ? (uint16_t)32767 : (uint16_t)l;
}
uint16_t var_to_host(Value* v, void* buffer, uint16_t size, uint16_t prefix) {
  const uint8_t* t = v->d.data;
  uint32_t l = str_length(t);
  // With no room for the prefix, the buffer is left untouched and only the needed size is
  // returned.
  if (size < prefix) return (uint16_t)(l + prefix);
  uint32_t k = l < (uint32_t)(size - prefix) ? l : (uint32_t)(size - prefix);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memset(out, 0, prefix);
  // k is below 65536 because size is 16 bits wide, so its two low bytes are enough; the memset has
  // already cleared the upper half of a 4-byte prefix.
  memcpy(out, &k, 2);
  text_copy(t, 0, k, out + prefix);
  if (prefix + k < size) out[prefix + k] = 0;
  // The size reported is that of the whole text. For 10 bytes, a 2-byte prefix and size 8, 6 bytes
  // are copied and 12 is returned.
  uint32_t full = l + prefix;
  return full > 0x7FFF ? (uint16_t)32767 : (uint16_t)full;
}
uint16_t var16_to_host(Value* v, void* buffer, uint16_t size) { return var_to_host(v, buffer, size, 2); }
uint16_t var32_to_host(Value* v, void* buffer, uint16_t size) { return var_to_host(v, buffer, size, 4); }

// ---- Value life ------------------------------------------------------------------
void* str_begin_write(Value* v) {
  // Makes room for the declared size, or for a long form from 255 on, and returns the address of
  // the count byte, so that the caller fills in a counted text. The count is preset to the
  // capacity, and the value is marked valid before it is filled.
  uint8_t* p = str_alloc(v, v->size >= 255 ? 255u : v->size);
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
  return p - 1;
}
void str_clear(Value* v) { longval_release_value(v); }
void str_detach(Value* v) {
  // Gives v a copy of its own when its data lies in a page or in storage it holds no count on.
  // Null values and owners of a block need nothing.
  if ((v->state & VAL_NULL) || (v->state & VAL_OWNS_BLOCK)) return;
  const uint8_t* t = v->d.data;
  if (!t) return;
  bool in_page = (v->state & VAL_IN_PAGE) != 0;
  uint8_t* page_data = v->d.data;
  uint8_t keep = (uint8_t)(v->state & (VAL_VALID | VAL_NULL));
  v->state &= (uint8_t)~VAL_IN_PAGE;  // the copy below must not drop the fix yet
  str_set(v, str_length(t), t);
  long_form_referred(v->d.data);
  v->state = (uint8_t)((v->state & ~(VAL_VALID | VAL_NULL)) | keep);
  // The fix is dropped only now, because str_set was still reading from the page.
  if (in_page) page_release(page_data);
}
// Shares the source's data (and block) with the target.
void str_share(Value* t, Value* s) {
  // A page fix belongs to one value and cannot be shared by count, so the source first gets data
  // of its own.
  if (s->state & VAL_IN_PAGE) type_detach(s);
  type_release_data(t);
  t->d.data = s->d.data;
  // The 16-bit reference count sits just before the data. Data without a block, such as the static
  // empty text, is shared by pointer alone.
  if (s->state & VAL_OWNS_BLOCK) {
    uint16_t count;
    memcpy(&count, s->d.data - 2, 2);
    count++;
    memcpy(s->d.data - 2, &count, 2);
    t->state |= VAL_OWNS_BLOCK;
  }
  t->state = (uint8_t)((t->state | VAL_VALID) & ~VAL_NULL);
}
void str_assign(Value* t, Value* s) {
  if (type_assign_null_source(t, s)) return;
  // A text that fits the declared size is shared; only one that is too long is copied and cut.
  uint32_t l = str_length(s->d.data), m = t->size;
  if (l > m || l >= 65536) {
    if (m >= 255) {
      // The long form with its total cut to the declared size.
      str_set(t, m, s->d.data);
      // Here the source is longer than 255 bytes and so in long form. A 1000-byte text assigned to
      // size 300 keeps the same chain but gets a total of 300, and readers stop there.
      memcpy(t->d.data + STR_LONG_TOTAL, &m, 4);
      long_form_referred(t->d.data);
      t->state = (uint8_t)((t->state | VAL_VALID) & ~VAL_NULL);
      return;
    }
    // A copy cut to the declared size.
    uint8_t cut[256];
    // With size 4, abcdef becomes abcd. A long source works too, as its first 255 bytes are
    // inline. The cut is built in a local buffer because str_set releases the target's data before
    // it copies.
    cut[0] = (uint8_t)m;
    memcpy(cut + 1, s->d.data + 1, m);
    str_set(t, m, cut);
    t->state = (uint8_t)((t->state | VAL_VALID) & ~VAL_NULL);
    return;
  }
  str_share(t, s);
}
void long_assign(Value* t, Value* s) {
  if (type_assign_null_source(t, s)) return;
  // No length check: long types take over the source's data whole.
  str_share(t, s);
}
void str_assign_convert(Value* t, Value* s, int16_t flag) {
  if (t == s && (s->state & VAL_OWNS_BLOCK) && !(s->state & VAL_NULL) && is_long(s->d.data) &&
      s->d.data[STR_LONG_KIND] == LONG_KIND_WORK) {
    t->state |= VAL_VALID;  // already an independent copy of its own
    return;
  }
  if (type_assign_null_source(t, s)) return;
  uint8_t* src = s->d.data;
  if (is_long(src)) {
    // Both images now name the same chain, and just one of them may keep LONG_KIND_WORK. A nonzero
    // flag moves that role to the target and marks the source as shared; otherwise the target is
    // marked.
    if (src[STR_LONG_KIND] == LONG_KIND_WORK && (s->state & VAL_OWNS_BLOCK)) {
      // A copy of the form; the chain stays with the source unless asked.
      str_set(t, str_length(src), src);
      if (flag) src[STR_LONG_KIND] = LONG_KIND_WORK_SHARED;
      else long_form_referred(t->d.data);
    } else {
      // Rebuilt as a new value of its own holding every byte.
      uint32_t total = str_length(src);
      ValueReader b;
      uint8_t* image = longval_builder_open(&b, total, t);
      longval_append_value(&b, src, total);
      longval_reader_close(&b);
      str_take_built(t, image);
    }
    t->state = (uint8_t)((t->state | VAL_VALID) & ~VAL_NULL);
    return;
  }
  // The local copy is needed because str_set frees the target's data first, and t and s may be the
  // same value.
  uint8_t copy[256];
  memcpy(copy, s->d.data, (size_t)s->d.data[0] + 1);
  str_set(t, copy[0], copy);
  t->state = (uint8_t)((t->state | VAL_VALID) & ~VAL_NULL);
}
// Leaves the data and its ownership flags in place, so that a later release still finds the block
// or page fix.
void str_reset(Value* v) { v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID); }

// ---- Comparison ---------------------------------------------------------------------
// Two bytes under pad character p: 0 when equal, else 1 or 4 (blank:
// collated through the sort order).
uint8_t byte_differ(uint8_t x, uint8_t y, uint8_t p, const uint8_t* order) {
  if (x == y) return 0;
  if (p == ' ') {
    uint8_t mx = order[x], my = order[y];
    if (mx == my) return 0;
    return mx > my ? CMP_GREATER : CMP_LESS;
  }
  return x > y ? CMP_GREATER : CMP_LESS;
}
// Two byte runs with pad character p (blank: collated through the sort order).
uint8_t bytes_compare(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, uint8_t p) {
  // Only short forms belong here; counted_compare sends the rest to reader_compare.
  if (la >= 255 || lb >= 255) engine_assert_fail(53300);
  const uint8_t* order = coll_order_table();
  auto differ = [&](uint8_t x, uint8_t y) { return byte_differ(x, y, p, order); };
  uint32_t n = la < lb ? la : lb;
  for (uint32_t i = 0; i < n; i++)
    if (uint8_t r = differ(a[i], b[i])) return r;
  if (la == lb) return CMP_EQUAL;
  // Without blank padding a longer text that starts with the shorter one is greater. With it, the
  // shorter is extended by p, so ab equals ab followed by blanks.
  if (!type_blank_padding()) return la > lb ? CMP_GREATER : CMP_LESS;
  for (uint32_t i = n; i < la; i++)
    if (uint8_t r = differ(a[i], p)) return r;
  for (uint32_t i = n; i < lb; i++)
    if (uint8_t r = differ(p, b[i])) return r;
  return CMP_EQUAL;
}
// Two texts of any form, read through value readers, by the same rules.
uint8_t reader_compare(const uint8_t* a, const uint8_t* b, uint8_t p) {
  const uint8_t* order = coll_order_table();
  auto differ = [&](uint8_t x, uint8_t y) { return byte_differ(x, y, p, order); };
  ValueReader ra, rb;
  longval_reader_open(&ra, const_cast<uint8_t*>(a));
  longval_reader_open(&rb, const_cast<uint8_t*>(b));
  uint32_t la = ra.length, lb = rb.length;
  uint8_t r = 0;
  while (!r && ra.position < la && rb.position < lb) r = differ(longval_first_byte(&ra), longval_first_byte(&rb));
  // Setting r in the unpadded case also keeps both loops below from running. While r is 0 the
  // result is still open.
  if (!r && la != lb) {
    if (!type_blank_padding()) r = la > lb ? CMP_GREATER : CMP_LESS;
    while (!r && ra.position < la) r = differ(longval_first_byte(&ra), p);
    while (!r && rb.position < lb) r = differ(p, longval_first_byte(&rb));
  }
  longval_reader_close(&ra);
  longval_reader_close(&rb);
  return r ? r : CMP_EQUAL;
}
uint8_t counted_compare(const uint8_t* a, const uint8_t* b, uint8_t p) {
  if (is_long(a) || is_long(b)) return reader_compare(a, b, p);
  return bytes_compare(a + 1, a[0], b + 1, b[0], p);
}
uint8_t str_compare(Value* a, Value* b) { return counted_compare(a->d.data, b->d.data, is_binary(a) ? 0 : ' '); }
// Pad character 0 selects raw byte order instead of the collation. With blank padding on, ab is
// less than ab plus a blank, because 0 is compared with the blank, while str_compare finds them
// equal.
uint8_t str_compare_exact(Value* a, Value* b) { return counted_compare(a->d.data, b->d.data, 0); }
uint8_t str_compare_image(Value* v, RowPosition* at) {
  return counted_compare(v->d.data, at_ptr(at), is_binary(v) ? 0 : ' ');
}

uint16_t str_key(uint8_t* dest, uint16_t n, Value* v) {
  const uint8_t* t = v->d.data;
  // A long text contributes its first 255 bytes, which are all in the image, so no reader is
  // needed.
  uint16_t l = is_long(t) ? 255 : t[0];
  uint16_t k = l < n ? l : n;
  if (is_binary(v)) {
    memcpy(dest, t + 1, k);
    memset(dest + k, 0, (size_t)(n - k));
  } else {
    const uint8_t* order = coll_order_table();
    for (uint16_t i = 0; i < k; i++) dest[i] = order[t[1 + i]];
    // With both options on, the pad is the blank's collated weight. In a 4-byte key, ab and ab
    // plus a blank then give the same bytes, in line with str_compare.
    uint8_t pad = !type_key_pad() ? (uint8_t)' ' : type_blank_padding() ? order[(uint8_t)' '] : (uint8_t)0;
    memset(dest + k, pad, (size_t)(n - k));
  }
  // Returns the length before the cut to n, so a result above n tells the caller that the key is
  // shortened.
  return l;
}

void str_widen(Value* node) { type_install_copy(node); }

// ---- Structure ----------------------------------------------------------------------
void st_init(Value* v, uint16_t, uint16_t) { v->size = 0; }
uint16_t st_image_size(const uint8_t*, uint16_t declared) { return declared; }
uint16_t st_value_image_size(Value* v) { return v->size; }
uint32_t st_data_length(Value* v) { return v->size; }
uint16_t st_load(Value* v, RowPosition* at) {
  type_release_data(v);
  // The image has no count byte, so the declared size alone tells how many bytes belong to the
  // value.
  v->d.data = at_ptr(at);
  page_add_fix(v->d.data);
  v->state |= VAL_IN_PAGE;
  return v->size;
}
uint16_t st_store(Value* v, RowPosition* at) {
  memcpy(at_ptr(at), v->d.data, v->size);
  return v->size;
}
int16_t st_read(Value*, ByteStream*) { engine_assert_fail(53400); }
int16_t st_write(Value*, ByteStream*) { engine_assert_fail(53401); }
void* st_begin_write(Value* v) { return type_block_new(v, v->size); }
void st_from_host(Value* v, const void* host, uint16_t) { memcpy(st_begin_write(v), host, v->size); }
uint16_t st_to_host(Value* v, void*, uint16_t) { return v->size; }
void st_detach(Value* v) { type_detach_bytes(v, v->size); }
uint8_t st_compare_bytes(const uint8_t* a, const uint8_t* b, uint16_t n) {
  uint16_t i = 0;
  for (; i + 1 < n; i += 2) {
    // Words are compared with the low byte first, so the order is not that of memcmp: bytes 01 02
    // form 0x0201 and rank above 02 01, which form 0x0102.
    uint16_t x = (uint16_t)(a[i] | a[i + 1] << 8), y = (uint16_t)(b[i] | b[i + 1] << 8);
    if (x != y) return x > y ? CMP_GREATER : CMP_LESS;
  }
  // An odd size leaves one last byte, compared alone.
  if (i < n && a[i] != b[i]) return a[i] > b[i] ? CMP_GREATER : CMP_LESS;
  return CMP_EQUAL;
}
uint8_t st_compare(Value* a, Value* b) { return st_compare_bytes(a->d.data, b->d.data, a->size); }
uint8_t st_compare_image(Value* v, RowPosition* at) { return st_compare_bytes(v->d.data, at_ptr(at), v->size); }
uint16_t st_key(uint8_t* dest, uint16_t n, Value* v) {
  memcpy(dest, v->d.data, n);
  return v->size;
}
void st_assign(Value* t, Value* s) {
  if (type_assign_null_source(t, s)) return;
  type_detach(s);
  uint16_t size = t->size;
  str_share(t, s);
  t->size = size;
}
void st_assign_convert(Value* t, Value* s, int16_t) {
  if (type_assign_null_source(t, s)) return;
  // The target gets a block of its own instead of a share; the source must hold at least t->size
  // bytes.
  memcpy(type_block_new(t, t->size), s->d.data, t->size);
}

}  // namespace

extern "C" {

// The string and binary types share every routine except size setting, the two host conversions
// and assignment; str_compare, str_compare_image and str_key tell the two families apart at run
// time through is_binary. The order of the entries must follow the fields of TypeOps, as the
// initializer is positional.
#define STR_OPS(base_, code_, wider_, kind_, name_, set_size_, from_host_, to_host_, assign_)                \
  {base_, code_, wider_, kind_, name_, str_init, set_size_, str_max_image, str_load, str_store, str_image_size, \
   str_value_image_size, str_read, str_write, str_data_length, from_host_, to_host_, str_begin_write,         \
   str_clear, str_detach, str_compare, str_compare_exact, str_compare_image, str_key, assign_,                 \
   str_assign_convert, str_widen, str_widen, str_reset}

const TypeOps type_ops_string =
    STR_OPS(7, 7, 10, 0x02, "string", str_set_size, string_from_host, string_to_host, str_assign);
const TypeOps type_ops_fixchar =
    STR_OPS(7, 8, 7, 0x02, "fixchar", str_set_size, fixchar_from_host, fixchar_to_host, str_assign);
const TypeOps type_ops_varchar =
    STR_OPS(7, 9, 7, 0x02, "varchar", str_set_size, var16_from_host, var16_to_host, str_assign);
// The long types pair str_keep_size with long_assign, so neither declaration nor assignment limits
// their length.
const TypeOps type_ops_long_varchar =
    STR_OPS(7, 10, 10, 0x0A, "long varchar", str_keep_size, var32_from_host, var32_to_host, long_assign);
const TypeOps type_ops_binary =
    STR_OPS(11, 11, 12, 0x02, "binary", str_set_size, var16_from_host, var16_to_host, str_assign);
const TypeOps type_ops_long_binary =
    STR_OPS(11, 12, 12, 0x0A, "long binary", str_keep_size, var32_from_host, var32_to_host, long_assign);

// One comparison fills both the normal and the exact slot, because structures know neither
// collation nor padding.
const TypeOps type_ops_structure = {20, 20, 20, 0x01, "structure", st_init, str_set_size, str_max_image, st_load,
                                    st_store, st_image_size, st_value_image_size, st_read, st_write,
                                    st_data_length, st_from_host, st_to_host, st_begin_write, type_release_data,
                                    st_detach, st_compare, st_compare, st_compare_image, st_key, st_assign,
                                    st_assign_convert, str_widen, str_widen, str_reset};

uint32_t str_length(const uint8_t* counted) {
  if (!is_long(counted)) return counted[0];
  uint32_t total;
  // The total is the length that counts, and may be less than the chain holds after str_assign has
  // cut it.
  memcpy(&total, counted + STR_LONG_TOTAL, 4);
  return total;
}

uint8_t* str_alloc(Value* v, uint32_t length) {
  // The old data is released first, so a caller must not copy from it afterwards. Only
  // VAL_OWNS_BLOCK is set here; marking the value valid and not null is left to the caller.
  type_release_data(v);
  if (length == 0) {
    v->d.data = const_cast<uint8_t*>(str_empty_text);
    // Points into the shared static text, so callers must not write through it when the length is
    // 0.
    return v->d.data + 1;
  }
  // A short block holds the 2-byte reference count, the count byte, the data and one spare byte:
  // 10 bytes of text take 14.
  uint16_t size = length < 255 ? (uint16_t)(length + 4) : (uint16_t)STR_LONG_BLOCK;
  uint8_t* block = static_cast<uint8_t*>(mem_alloc(v, MEM_TAG_BYTES, size));
  block[0] = 1;
  uint8_t* t = block + 2;
  t[0] = length < 255 ? (uint8_t)length : (uint8_t)TYPE_LONG_MARKER;
  v->d.data = t;
  v->state |= VAL_OWNS_BLOCK;
  return t + 1;
}

void str_set(Value* v, uint32_t length, const uint8_t* source) {
  // For a short text the count comes from length, not from the source's count byte, which lets a
  // caller cut it. A long image is copied whole, so its kind and total are still the source's and
  // the caller adjusts them.
  uint8_t* p = str_alloc(v, length);
  if (length == 0) return;
  if (length < 255) memcpy(p, source + 1, length);
  else memcpy(p - 1, source, TYPE_LONG_IMAGE);
}

}  // extern "C"
