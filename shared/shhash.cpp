// Hash tables: chained buckets of ShLists, keyed by texts or by lists of
// texts.
#include "kvutil/shhash.h"

#include <string.h>

namespace {

// SHHASH_INSERT refuses a new item at this count, so item_count does not pass it.
constexpr uint16_t kShHashMaxCount = 0xFFFF;

// The node after node in list order, null after the last.
ShListNode* shhash_next_node(const ShList* list, const ShListNode* node) {
  return node == list->last ? nullptr : node->next;
}

const char* shhash_text(const void* text) { return text ? static_cast<const char*>(text) : ""; }

// A composite key is walked node by node (so a key list compared with itself
// walks correctly); the walk leaves the key list with no current position.
ShList* shhash_key_list(const void* key) {
  ShList* list = static_cast<ShList*>(const_cast<void*>(key));
  if (list) list->current = nullptr;
  return list;
}

// Rotates h left by one bit and xors in the sign-extended byte, so a byte of 0x80 or more flips
// the upper bits too. From 0, "ab" gives 97 and then 194 ^ 98 = 160. Changing this moves keys to
// other slots.
uint32_t shhash_mix(uint32_t h, const char* text) {
  for (const char* p = text; *p; ++p)
    h = ((h << 1) | (h >> 31)) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
  return h;
}

int16_t shhash_slot_of(const ShHash* table, const void* key) {
  uint32_t h = 0;
  if (table->composite) {
    if (ShList* texts = shhash_key_list(key))
      for (ShListNode* node = texts->first; node; node = shhash_next_node(texts, node))
        h = shhash_mix(h, shhash_text(node->item));
  } else {
    h = shhash_mix(0, shhash_text(key));
  }
  // The magnitude of h as a signed 32-bit value (2^31 for the most negative).
  uint32_t magnitude = static_cast<int32_t>(h) < 0 ? 0u - h : h;
  // The modulo is taken on an unsigned value, so the slot lies between 0 and slot_count - 1. With
  // 7 slots, "ab" (160) goes to slot 6.
  return static_cast<int16_t>(magnitude % static_cast<uint32_t>(table->slot_count));
}

bool shhash_keys_equal(const ShHash* table, const void* a, const void* b) {
  // A null text equals an empty one here, which matches shhash_slot_of, where both hash to 0.
  // Equal keys must hash alike, or a search would look in the wrong bucket.
  if (!table->composite) return strcmp(shhash_text(a), shhash_text(b)) == 0;
  ShList* la = shhash_key_list(a);
  ShList* lb = shhash_key_list(b);
  if (SHLIST_GET_COUNT(la) != SHLIST_GET_COUNT(lb)) return false;
  // The counts are already known to be equal here, so a missing list on either side means there
  // are no texts left to compare.
  if (!la || !lb) return true;
  for (ShListNode *x = la->first, *y = lb->first; x && y;
       x = shhash_next_node(la, x), y = shhash_next_node(lb, y))
    if (strcmp(shhash_text(x->item), shhash_text(y->item)) != 0) return false;
  return true;
}

void* shhash_key_of(const ShHash* table, void* item) {
  // Without a key function the item itself serves as the key: a text, or a list of texts in a
  // composite table. The key is derived again at each comparison, so changing a stored item's key
  // leaves it in a bucket where searches for the new key may not look.
  return table->key_function ? table->key_function(item) : item;
}

// From node `from` on (null: nothing), the first node of the bucket whose
// item's key equals key becomes current and is returned; else the bucket has
// no current node and null is returned.
ShListNode* shhash_find_from(const ShHash* table, ShList* bucket, ShListNode* from,
                             const void* key) {
  for (ShListNode* node = from; node; node = shhash_next_node(bucket, node)) {
    if (shhash_keys_equal(table, key, shhash_key_of(table, node->item))) {
      // This position is what SHHASH_SEARCHNEXT continues from and what SHHASH_REMOVE takes out.
      bucket->current = node;
      return node;
    }
  }
  bucket->current = nullptr;
  return nullptr;
}

ShList* shhash_current_bucket(const ShHash* table) {
  // current_slot is -1 in a new table, so the calls that depend on a position find no bucket until
  // a search, an insert or SHHASH_GET_FIRST has set one.
  if (table->current_slot < 0 || table->current_slot >= table->slot_count) return nullptr;
  return table->slots[table->current_slot];
}

// First item of the first non-empty bucket at or after slot, which becomes
// current; null when none.
void* shhash_first_from(ShHash* table, int32_t slot) {
  for (; slot < table->slot_count; ++slot) {
    ShList* bucket = table->slots[slot];
    // A bucket emptied by SHHASH_REMOVE keeps its list in the slot, so a non-null pointer alone
    // does not mean there are items.
    if (bucket && bucket->count) {
      table->current_slot = static_cast<int16_t>(slot);
      return SHLIST_GET_FIRST(bucket);
    }
  }
  return nullptr;
}

void shhash_delete_buckets(ShHash* table) {
  for (int16_t i = 0; i < table->slot_count; ++i) {
    SHLIST_DELETE(table->slots[i]);
    // The null lets SHHASH_CLEAR reuse the slot array: a later insert sees no bucket and makes a
    // new list.
    table->slots[i] = nullptr;
  }
}

}  // namespace

extern "C" ShHash* SHHASH_NEW(int16_t n, ShHashKeyFn key_function, int16_t unique,
                              int16_t composite, StgContext* ctx, StgPoolId pool) {
  // slot_count must be positive, since shhash_slot_of divides by it.
  if (n <= 0 || !ctx) return nullptr;
  ShHash* table = static_cast<ShHash*>(KVSTG_ALLOC(ctx, sizeof(ShHash), pool));
  uint32_t bytes = static_cast<uint32_t>(n) * sizeof(ShList*);
  table->slots = static_cast<ShList**>(KVSTG_ALLOC(ctx, bytes, pool));
  // Null marks a slot without a bucket; SHHASH_INSERT makes the list when the first item arrives
  // there.
  memset(table->slots, 0, bytes);
  table->context = ctx;
  table->pool = pool;
  table->key_function = key_function;
  table->slot_count = n;
  table->current_slot = -1;
  table->item_count = 0;
  table->unique = unique;
  table->composite = composite;
  return table;
}

extern "C" int16_t SHHASH_DELETE(ShHash* table) {
  if (!table) return 0;
  shhash_delete_buckets(table);
  KVSTG_FREE(table->context, table->slots);
  KVSTG_FREE(table->context, table);
  return 0;
}

extern "C" int16_t SHHASH_INSERT(ShHash* table, void* item) {
  if (!table) return 0;
  void* key = shhash_key_of(table, item);
  int16_t slot = shhash_slot_of(table, key);
  table->current_slot = slot;
  ShList* bucket = table->slots[slot];
  // Returns 2 for a duplicate key and leaves the item already stored as the current one, so
  // SHHASH_REMOVE could take it out next. The test precedes the count limit, so a full unique
  // table still reports a duplicate as 2, not 0. A stored item returns 1.
  if (table->unique && bucket && shhash_find_from(table, bucket, bucket->first, key)) return 2;
  if (table->item_count == kShHashMaxCount) return 0;
  if (!bucket) bucket = table->slots[slot] = SHLIST_NEW(table->context, table->pool);
  if (!SHLIST_INSERT(bucket, item)) return 0;
  ++table->item_count;
  return 1;
}

extern "C" void* SHHASH_SEARCH(ShHash* table, const void* key) {
  if (!table) return nullptr;
  int16_t slot = shhash_slot_of(table, key);
  // The slot becomes current even when nothing is found, so a search in the middle of a
  // SHHASH_GET_NEXT walk moves the walk to another place.
  table->current_slot = slot;
  ShList* bucket = table->slots[slot];
  if (!bucket) return nullptr;
  ShListNode* node = shhash_find_from(table, bucket, bucket->first, key);
  return node ? node->item : nullptr;
}

extern "C" void* SHHASH_SEARCHNEXT(ShHash* table, const void* key) {
  if (!table) return nullptr;
  ShList* bucket = shhash_current_bucket(table);
  if (!bucket || !bucket->current) return nullptr;
  // The key is not hashed again: it must be the key of the preceding search, as just the rest of
  // the current bucket is examined. After a miss the bucket has no current node, and further calls
  // return null until a new position is set.
  ShListNode* from = shhash_next_node(bucket, bucket->current);
  ShListNode* node = shhash_find_from(table, bucket, from, key);
  return node ? node->item : nullptr;
}

extern "C" ShList* SHHASH_SEARCHSLOT(ShHash* table, const void* key) {
  if (!table) return nullptr;
  table->current_slot = shhash_slot_of(table, key);
  // Selects the bucket without comparing keys or changing its current node. The result is null
  // when the slot has no list yet.
  return table->slots[table->current_slot];
}

extern "C" void* SHHASH_REMOVE(ShHash* table) {
  if (!table) return nullptr;
  ShList* bucket = shhash_current_bucket(table);
  // An item must have been made current first, for example by a successful SHHASH_SEARCH; after a
  // failed one nothing is removed.
  if (!bucket || !bucket->current) return nullptr;
  void* item = SHLIST_REMOVE(bucket);
  --table->item_count;
  return item;
}

extern "C" int16_t SHHASH_CLEAR(ShHash* table) {
  if (!table || table->item_count == 0) return 0;
  // current_slot keeps its value, but its slot is now null, so SHHASH_GET_NEXT and SHHASH_REMOVE
  // return null afterwards.
  shhash_delete_buckets(table);
  table->item_count = 0;
  return 0;
}

extern "C" void* SHHASH_GET_FIRST(ShHash* table) {
  if (!table) return nullptr;
  return shhash_first_from(table, 0);
}

extern "C" void* SHHASH_GET_NEXT(ShHash* table) {
  if (!table) return nullptr;
  ShList* bucket = shhash_current_bucket(table);
  if (!bucket) return nullptr;
  if (bucket->current && bucket->current != bucket->last) return SHLIST_GET_NEXT(bucket);
  // This bucket is finished, so its position is dropped before moving on. If no later bucket has
  // items, current_slot stays here and a repeated call again returns null.
  bucket->current = nullptr;
  return shhash_first_from(table, table->current_slot + 1);
}

extern "C" int16_t SHHASH_TRAVERSAL(ShHash* table, void* user, ShTraverseFn callback) {
  if (!table || !callback) return 0;
  int16_t result = 1;
  // A zero result from one bucket's traversal ends the loop and is returned. A table without
  // buckets returns 1.
  for (int16_t i = 0; i < table->slot_count && result; ++i)
    if (table->slots[i]) result = SHLIST_TRAVERSAL(table->slots[i], user, callback);
  return result;
}

extern "C" ShHashStats* SHHASH_STATISTICS(ShHash* table, ShHashStats* out) {
  if (!table || !out) return nullptr;
  uint16_t buckets = 0;
  uint16_t longest = 0;
  for (int16_t i = 0; i < table->slot_count; ++i) {
    ShList* bucket = table->slots[i];
    if (!bucket) continue;
    ++buckets;
    if (bucket->count > longest) longest = bucket->count;
  }
  // With 6 items in 4 slots, 3 of which have lists, the load is 1.5 and the average chain 2.0. A
  // load below 1.0 is reported as 1.0.
  double load = table->slot_count > 0 ? double(table->item_count) / table->slot_count : 1.0;
  out->load = load < 1.0 ? 1.0 : load;
  out->average_chain = buckets ? double(table->item_count) / buckets : 1.0;
  out->longest_chain = longest;
  return out;
}
