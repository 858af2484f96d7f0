// The key image of an index (see idxkey.h).
#include "engine/storage/idxkey.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"

extern "C" {

// Turns a vector of key values into a compact byte image that can be compared without knowing the
// column types. The builder writes an optional leading row id, then one part per stored column,
// and passes back where the parts start, because the comparison and the length walk both expect a
// pointer to the first part. Both of those step from part to part by the length byte, so they
// depend on the layout written here.
uint16_t idxkey_build(const IndexDef* index, ValueVector* keys, const RowId* lead, int16_t last_of_equal,
                      uint8_t image[IDXKEY_MAX], uint8_t* noted, uint16_t* parts) {
  uint16_t at = 0;
  *noted = 0;
  if (index->flags & INDEX_CONSTRAINT) {
    if (lead) memcpy(image, lead, sizeof(RowId));
    else memset(image, 0, sizeof(RowId));
    at = sizeof(RowId);
  }
  *parts = at;
  uint16_t stored = index->prefix_columns < index->key_count ? index->prefix_columns : index->key_count;
  for (uint16_t j = 0; j < index->key_count; j++) {
    Value* v = keys && j < keys->count ? vec_get(keys, j) : nullptr;
    bool missing = !v;
    bool null = v && (v->state & VAL_NULL);
    if (missing || null) *noted |= IDXKEY_NOTED_NULL;
    // Columns past the stored prefix are still visited so that a NULL in them reaches *noted, but
    // they write no bytes.
    if (j >= stored) continue;
    uint16_t room = (uint16_t)(IDXKEY_MAX - at);
    if (missing && last_of_equal) {
      if (room < 2) break;
      image[at++] = 0x01;
      image[at++] = IDXKEY_NULL;
      continue;
    }
    if (missing || null) {
      if (room < 1) break;
      image[at++] = IDXKEY_NULL;
      continue;
    }
    if (room < 2) break;  // no room for a length byte and one key byte
    const ColumnDef* col = index->keys[j].column;
    const TypeOps* ops = col ? col->type : v->type;
    uint16_t n = ops->max_image(col ? col->length : v->size);
    if (j + 1 == stored && index->last_prefix_length && n > index->last_prefix_length) n = index->last_prefix_length;
    bool cut = false;
    if (n > room - 1) {
      n = (uint16_t)(room - 1);
      cut = true;
    }
    if (n == 0) n = 1;
    uint8_t* key = image + at + 1;
    uint16_t whole = type_key(key, n, v);
    bool complete = !cut && whole <= n;
    // Key bytes 61 62 00 00 00 drop from a count of 5 to 3, and the order is unchanged because a
    // comparison repeats the last byte of the shorter part.
    uint16_t c = n;
    while (c > 1 && key[c - 1] == key[c - 2]) c--;
    if (!(index->keys[j].id_order & INDEX_KEY_ASCENDING))
      for (uint16_t i = 0; i < c; i++) key[i] = (uint8_t)~key[i];
    image[at] = (uint8_t)(c | (complete ? IDXKEY_COMPLETE : 0));
    at = (uint16_t)(at + 1 + c);
  }
  return at;
}

uint8_t iscan_compare_parts(const uint8_t* search, const uint8_t* stored, uint16_t count) {
  return idxkey_compare_parts(search, stored, count);
}

uint16_t idxkey_parts_length(const uint8_t* parts, uint16_t count, uint16_t limit) {
  uint16_t at = 0;
  for (uint16_t p = 0; p < count && at < limit; p++) at = (uint16_t)(at + (parts[at] == IDXKEY_NULL ? 1 : 1 + (parts[at] & 0x7F)));
  return at < limit ? at : limit;
}

}  // extern "C"
