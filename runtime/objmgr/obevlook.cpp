// obevlook: the event index table of a class, its stored form and the
// exported lookups by event number (ob/obevlook.h).
#include "ob/obevlook.h"

#include "ob/obevents.h"
#include "obmembers.h"

namespace {

constexpr uint32_t kEntryBytes = sizeof(ObScriptIndexEntry);

}  // namespace

extern "C" {

// Sizes the table as the listed events plus two, so 5 events give 7 entries, then looks up each
// script by name. It reads the committed declarations and so must run after any change to them.
uint16_t ob_build_event_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry) {
  if (!entry || !entry->body || !entry->record) return 0;
  ObMemberModeGuard mode(ctx);
  uint16_t m = 0, error = 0;
  ObEventInfo* info = OB_GET_TYPE_EVENT_INFO(ctx, group, ob_entry_class_id(entry), &m, &error);
  mode.restore();
  ObScriptIndexEntry* table = ob_member_new_index_table(ctx, group, entry, OB_BODY_EVENT_INDEX, entry->event_index,
                                                        uint32_t(m) + 2u, 0, error != 0);
  if (!table) {
    if (info) KVSTG_FREE(ctx->storage, info);
    return 0;
  }
  // Stored before the filling, since ob_fill_event_index_entry writes through the entry.
  entry->event_index = table;
  ob_fill_event_index_entry(ctx, group, entry, "create", 0);
  ob_fill_event_index_entry(ctx, group, entry, "destroy", 1);
  // List item k sits at k + 2, after "create" and "destroy". A nameless event is not filled but
  // keeps its position, so later ones do not shift.
  for (uint16_t k = 0; k < m; ++k)
    if (info[k].name) ob_fill_event_index_entry(ctx, group, entry, info[k].name, static_cast<uint16_t>(k + 2u));
  if (info) KVSTG_FREE(ctx->storage, info);
  return 1;
}

// Climbs from the entry's class and records the nearest script, with the group and class that
// define it. When no class has one, the position keeps what it held.
void ob_fill_event_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* event,
                               uint16_t position) {
  if (!entry->event_index || position >= ob_body_word(entry, OB_BODY_EVENT_INDEX)) return;
  ObMemberClass cur{group, ob_entry_class_id(entry), entry};
  for (uint16_t depth = 0; depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
    uint16_t s = ob_find_event_script(ctx, cur.entry, event);
    if (s != OB_NO_INDEX) {
      entry->event_index[position] =
          ObScriptIndexEntry{ob_member_routine_id(cur.entry, s), s, cur.group->id, cur.class_id};
      return;
    }
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cur, &parent, nullptr)) return;
    cur = parent;
  }
}

// Enters a script of this class without climbing, replacing an inherited one at that position.
// Only this class's table changes; descendants keep their entries.
void ob_set_event_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t event_index,
                              uint16_t routine_id, uint16_t symbol) {
  if (!entry || !entry->body) return;
  if (!entry->event_index) ob_build_event_index_table(ctx, group, entry);
  // An index that no class of the chain declares (-1) or past the table is
  // not entered.
  if (!entry->event_index || event_index >= ob_body_word(entry, OB_BODY_EVENT_INDEX)) return;
  entry->event_index[event_index] = ObScriptIndexEntry{routine_id, symbol, group->id, ob_entry_class_id(entry)};
}

// Packs the positions that have a script into records: 7 entries with scripts at 0 and 4 give 2
// records. A record holds no group, so a class of another group is first turned into a local class
// id.
ObStoredEventScript* ob_make_event_script_table(ObContext* ctx, ObClassEntry* entry, ObGroup* group) {
  uint16_t n = ob_body_word(entry, OB_BODY_EVENT_INDEX);
  auto* table = static_cast<ObStoredEventScript*>(
      ob_member_alloc_ff(ctx, ctx->temp_pool, uint32_t(n) * sizeof(ObStoredEventScript)));
  int16_t g = group->id;
  uint16_t c = ob_entry_class_id(entry) & OB_CLASS_SLOT_MASK;
  uint16_t appended = 0;
  // The entry is tested again on each round because the body may replace it; n keeps the writes
  // within the allocated records.
  for (uint16_t e = 0; entry && entry->event_index && e < ob_body_word(entry, OB_BODY_EVENT_INDEX) && e < n;
       ++e) {
    ObScriptIndexEntry pos = entry->event_index[e];
    if (pos.symbol == OB_NO_INDEX) continue;
    uint16_t cls = pos.class_id;
    if (pos.group != g) {
      uint16_t status = 0;
      cls = ob_local_class_of(ctx, group, pos.group, pos.class_id, &status);
      // Making a class known may have moved the group's class entries.
      entry = ob_member_entry_by_slot(group, c);
    }
    table[appended++] = ObStoredEventScript{e, pos.symbol, cls};
  }
  if (entry) ob_body_word(entry, OB_BODY_STORED_EVENTS) = appended;
  return table;
}

// Reverses ob_make_event_script_table. The entry and stored counts must already be in the body,
// since they size the table and bound the records read.
uint16_t ob_restore_event_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry,
                                      ObStoredEventScript* table) {
  uint16_t n = ob_body_word(entry, OB_BODY_EVENT_INDEX);
  if (n == 0) return 1;
  entry->event_index = ob_member_free_table(ctx, entry->event_index);
  entry->event_index =
      static_cast<ObScriptIndexEntry*>(ob_member_alloc_ff(ctx, group->pool, (uint32_t(n) + 1u) * kEntryBytes));
  uint16_t stored = table ? ob_body_word(entry, OB_BODY_STORED_EVENTS) : 0;
  for (uint16_t i = 0; i < stored; ++i) {
    ObStoredEventScript s = table[i];
    ObMemberClass def;
    // A record with a position out of range or an unknown class is skipped; the rest are still
    // restored.
    if (s.event_index >= n || !ob_member_defining(ctx, group, s.class_id, &def)) continue;
    entry->event_index[s.event_index] =
        ObScriptIndexEntry{ob_member_routine_id(def.entry, s.symbol), s.symbol, def.group->id, def.class_id};
  }
  if (table) KVSTG_FREE(ctx->storage, table);
  if (entry->stored_events == table) entry->stored_events = nullptr;
  return 1;
}

// Here n counts events without "create" and "destroy": 3 is event index 5.
uint16_t OB_GET_EVTID_FROM_INDEX(ObContext*, uint16_t, int16_t, uint16_t n) {
  return static_cast<uint16_t>(n + 2u);
}

uint16_t OB_GET_ROUTID_FROM_INDEX(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t n) {
  ObClassEntry* entry = ob_member_lookup_entry(ctx, group, class_id);
  // A class without scripts of its own gives OB_NO_INDEX even where its table holds inherited
  // ones.
  if (!entry || !entry->event_index || ob_body_word(entry, OB_BODY_EVENT_SCRIPTS) == 0) return OB_NO_INDEX;
  // In 32 bits, n = 65534 becomes 65536 and fails the range test instead of wrapping to 0.
  uint32_t e = uint32_t(n) + 2u;
  if (e >= ob_body_word(entry, OB_BODY_EVENT_INDEX)) return OB_NO_INDEX;
  return entry->event_index[e].routine_id;
}

// Only scripts defined by this class match, since an inherited entry may carry the same routine id
// from another class.
uint16_t OB_GET_INDEX_FROM_ROUTID(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t routine_id) {
  ObClassEntry* entry = ob_member_lookup_entry(ctx, group, class_id);
  if (!entry || !entry->event_index || ob_body_word(entry, OB_BODY_EVENT_SCRIPTS) == 0) return OB_NO_INDEX;
  for (uint16_t e = 2; e < ob_body_word(entry, OB_BODY_EVENT_INDEX); ++e) {
    const ObScriptIndexEntry& pos = entry->event_index[e];
    if (pos.routine_id != OB_NO_INDEX && pos.routine_id == routine_id && pos.class_id == class_id &&
        pos.group == group)
      return static_cast<uint16_t>(e - 2u);
  }
  return OB_NO_INDEX;
}

uint16_t OB_HAS_SCRIPTS(ObContext* ctx, uint16_t class_id, int16_t group) {
  ObClassEntry* entry = ob_member_lookup_entry(ctx, group, class_id);
  if (!entry || !entry->event_index || ob_body_word(entry, OB_BODY_EVENT_SCRIPTS) == 0) return 0;
  // A class whose only script is for "create" passes the count test above yet gives 0, as the
  // search starts at 2.
  for (uint16_t e = 2; e < ob_body_word(entry, OB_BODY_EVENT_INDEX); ++e) {
    const ObScriptIndexEntry& pos = entry->event_index[e];
    if (pos.symbol != OB_NO_INDEX && pos.class_id == class_id && pos.group == group) return 1;
  }
  return 0;
}

}  // extern "C"
