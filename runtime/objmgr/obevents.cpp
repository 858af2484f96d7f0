// obevents: event declarations of classes, the event work table, event
// references by name and by token, event scripts and the event info list
// (ob/obevents.h).
#include "ob/obevents.h"

#include <string.h>

#include "fn/fnexports.h"
#include "ob/oballoc.h"
#include "ob/obevlook.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
#include "ob/obroutin.h"
#include "obmembers.h"

namespace {

// The event work table: one table of the library, shared by every caller.
// Its block lives in the perm sub-pool of the context that grew it last;
// another context starts it afresh, since that one may be gone.
struct ObEventWork {
  ObEventDecl* records;
  uint16_t capacity;
  uint16_t count;
  // Declarations and their commit must run under one context: a switch to another one drops the
  // pending records too.
  ObContext* owner;
};
ObEventWork ob_event_work;

constexpr uint16_t kEventWorkStep = 10;
// Records of 8 bytes whose byte size must stay within 16 bits.
constexpr uint32_t kEventWorkLimit = 0xFFFFu / sizeof(ObEventDecl);

// The work table as the given context may use it.
ObEventWork& obevents_work(ObContext* ctx) {
  ObEventWork& w = ob_event_work;
  if (w.owner != ctx) w = ObEventWork{nullptr, 0, 0, ctx};
  return w;
}

bool obevents_append(ObContext* ctx, ObConstRef name, int16_t token) {
  ObEventWork& w = obevents_work(ctx);
  if (w.count >= w.capacity) {
    // Computed in 32 bits and checked before the cast back. With 8-byte records the limit is 8191,
    // so capacity climbs by 10 to 8190, and the next step, 8200, is refused with the existing
    // records intact.
    uint32_t grown = uint32_t(w.capacity) + kEventWorkStep;
    if (grown > kEventWorkLimit) {
      ctx->status = OB_ERR_STORE;
      return false;
    }
    w.records = static_cast<ObEventDecl*>(
        ob_realloc(ctx, w.records, grown * sizeof(ObEventDecl), ctx->perm_pool));
    w.capacity = static_cast<uint16_t>(grown);
  }
  ObEventDecl& d = w.records[w.count++];
  d.name = name;
  d.token = token;
  return true;
}

// The name of own event p of a class, null when it is not in the pool.
const char* obevents_name(const ObMemberClass& cls, uint16_t p) {
  return ob_member_text(cls.group, cls.entry->events[p].name);
}

// A null events pointer counts as zero whatever the body word holds, so loops over p never index a
// null array.
uint16_t obevents_own_count(const ObMemberClass& cls) {
  return cls.entry->events ? ob_body_word(cls.entry, OB_BODY_OWN_EVENTS) : 0;
}

// Event index of own event p of a class: the class's own events are the last
// ones of its event index table.
uint16_t obevents_index_of(const ObMemberClass& cls, uint16_t p) {
  // With 7 table entries, 3 of them own, p = 0 gives 4 and p = 2 gives 6. This holds only while
  // both body words describe the same set of events.
  return static_cast<uint16_t>(ob_body_word(cls.entry, OB_BODY_EVENT_INDEX) -
                               ob_body_word(cls.entry, OB_BODY_OWN_EVENTS) + p);
}

// Refills the work table from the class's current events, leaving out those
// named `skip` (when given).  1 when all were taken.
uint16_t obevents_refill(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* skip) {
  obevents_work(ctx).count = 0;
  ObMemberClass cls;
  // A class that cannot be resolved yields success with an empty table; the callers then fail in
  // obevents_commit_and_build, which resolves it again.
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return 1;
  for (uint16_t p = 0; p < obevents_own_count(cls); ++p) {
    const ObEventDecl& d = cls.entry->events[p];
    const char* name = obevents_name(cls, p);
    if (skip && name && strcmp(name, skip) == 0) continue;
    if (cls.group == group) {
      if (!obevents_append(ctx, d.name, d.token)) return 0;
    } else if (!name || !OB_TYPE_EVENT_DECL(ctx, group, name, d.token)) {
      return 0;
    }
  }
  return 1;
}

// The build must follow the commit, because it takes the number and names of events from the newly
// committed array.
uint16_t obevents_commit_and_build(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  ob_commit_event_decls(ctx, group, class_id);
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return 0;
  return ob_build_event_index_table(ctx, cls.group, cls.entry);
}

// "+" and the name, in the temp sub-pool (the caller frees it).
char* obevents_script_name(ObContext* ctx, const char* name) {
  size_t n = strlen(name);
  char* text = static_cast<char*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(n + 2), ctx->temp_pool));
  text[0] = '+';
  memcpy(text + 1, name, n + 1);
  return text;
}

}  // namespace

extern "C" {

// Forgets the block and its owner without freeing, so the next append allocates anew.
void ob_reset_event_work(void) { ob_event_work = ObEventWork{}; }

// Keeps block and owner for reuse. Needed before declaring for another class, because a commit
// leaves the records in place.
void ob_clear_event_work(void) { ob_event_work.count = 0; }

// Queues one event; no class sees it until ob_commit_event_decls. Call order fixes the event
// order, and duplicate names are not checked. A null name, a full constant pool or a table at its
// limit gives 0.
uint16_t OB_TYPE_EVENT_DECL(ObContext* ctx, ObGroup* group, const char* name, int16_t token) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_event_decl");
  if (!name) return 0;
  ObConstRef ref = ob_member_add_text(ctx, group, name);
  if (ref == OB_CONST_FULL) return 0;
  return obevents_append(ctx, ref, token) ? 1 : 0;
}

// Replaces the class's own events with a copy of the whole work table, so an empty table removes
// them all. The event index table is not rebuilt here.
void ob_commit_event_decls(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return;
  ObClassEntry* entry = cls.entry;
  if (ob_body_word(entry, OB_BODY_OWN_EVENTS) != 0 && entry->events) KVSTG_FREE(ctx->storage, entry->events);
  entry->events = nullptr;
  ObEventWork& w = obevents_work(ctx);
  uint16_t n = w.count;
  if (n > 0) {
    entry->events =
        static_cast<ObEventDecl*>(KVSTG_ALLOC(ctx->storage, uint32_t(n) * sizeof(ObEventDecl), cls.group->pool));
    memcpy(entry->events, w.records, uint32_t(n) * sizeof(ObEventDecl));
  }
  ob_body_word(entry, OB_BODY_OWN_EVENTS) = n;
  // The event indexes of this class and of its descendants may have moved.
  ob_member_empty_token_caches(ctx);
}

// Rewrites the own list with the new event last, so the class's existing indexes stay: own events
// at 4 to 6 gain one at 7. A name already present is added again, and lookups by name find the
// earlier one.
uint16_t ob_type_event_add(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                           int16_t token) {
  if (!obevents_refill(ctx, group, class_id, nullptr)) return 0;
  if (!OB_TYPE_EVENT_DECL(ctx, group, name, token)) return 0;
  return obevents_commit_and_build(ctx, group, class_id);
}

// Events after the deleted one move down: with own events at 4, 5 and 6, deleting the one at 5
// puts the last at 5. A name that matches no own event is no error.
uint16_t ob_type_event_delete(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name) {
  if (!obevents_refill(ctx, group, class_id, name ? name : "")) return 0;
  return obevents_commit_and_build(ctx, group, class_id);
}

// Indexes depend on position alone, so no table is rebuilt, but cached token lookups may be stale
// and are emptied. Inherited events are not searched and give 0.
uint16_t ob_set_event_token(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                            int16_t token) {
  ObMemberClass cls;
  if (!name || !ob_member_resolve(ctx, group, class_id, &cls)) return 0;
  for (uint16_t p = 0; p < obevents_own_count(cls); ++p) {
    const char* n = obevents_name(cls, p);
    if (n && strcmp(n, name) == 0) {
      cls.entry->events[p].token = token;
      ob_member_empty_token_caches(ctx);
      return 1;
    }
  }
  return 0;
}

uint16_t OB_TYPE_EVENT_REF(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                           int16_t* token) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_event_ref");
  if (!name) return OB_NO_INDEX;
  // These two indexes are the same for every class, so they are answered without resolving it, and
  // *token stays unwritten.
  if (strcmp(name, "create") == 0) return 0;
  if (strcmp(name, "destroy") == 0) return 1;
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return OB_NO_INDEX;
  // The nearest declaration wins. An ancestor's index is returned unchanged, since a descendant's
  // own events come after the inherited ones. The depth limit ends the walk even on a circular
  // chain.
  for (uint16_t depth = 0; depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
    for (uint16_t p = 0; p < obevents_own_count(cls); ++p) {
      const char* n = obevents_name(cls, p);
      if (n && strcmp(n, name) == 0) {
        if (token) *token = cls.entry->events[p].token;
        return obevents_index_of(cls, p);
      }
    }
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cls, &parent, nullptr)) break;
    cls = parent;
  }
  return OB_NO_INDEX;
}

uint16_t ob_type_eventtoken_ref(ObContext* ctx, ObGroup* group, uint16_t class_id, int16_t token) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_eventtoken_ref");
  ObMemberClass cls;
  // -1 marks an event without a token, so it must not match one.
  if (token == -1 || !ob_member_resolve(ctx, group, class_id, &cls)) return OB_NO_INDEX;
  ObTokenCachePair* cache = cls.entry->token_cache;
  const uint16_t key = static_cast<uint16_t>(token);
  for (int i = 0; i < 3; ++i) {
    if (cache[i].token != key) continue;
    ObTokenCachePair hit = cache[i];
    // Moves the hit to the front: slots A, B, C with a hit on C become C, A, B.
    for (int k = i; k > 0; --k) cache[k] = cache[k - 1];
    cache[0] = hit;
    return hit.event_index;
  }
  uint16_t result = OB_NO_INDEX;
  ObMemberClass cur = cls;
  for (uint16_t depth = 0; depth < OB_MEMBER_CHAIN_LIMIT && result == OB_NO_INDEX; ++depth) {
    for (uint16_t p = 0; p < obevents_own_count(cur); ++p) {
      if (cur.entry->events[p].token == token) {
        result = obevents_index_of(cur, p);
        break;
      }
    }
    if (result != OB_NO_INDEX) break;
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cur, &parent, nullptr)) break;
    cur = parent;
  }
  // The last slot falls out: A, B, C become new, A, B. A miss is cached too, as OB_NO_INDEX, which
  // is why a commit or token change must empty the caches.
  cache[2] = cache[1];
  cache[1] = cache[0];
  cache[0] = ObTokenCachePair{key, result};
  return result;
}

// Climbs the chain by name and, on a hit, replaces *group and *class_id with the class that holds
// the script, whose symbol table the result belongs to. A plain miss leaves *found at 1; 0 means
// that a class could not be resolved.
uint16_t OB_TYPE_EVENT_SCRIPT_SRCH(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                                   uint16_t* found) {
  *found = 1;
  if (!name) return OB_NO_INDEX;
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, *group, *class_id, &cls)) {
    *found = 0;
    return OB_NO_INDEX;
  }
  for (uint16_t depth = 0; depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
    uint16_t s = ob_find_event_script(ctx, cls.entry, name);
    if (s != OB_NO_INDEX) {
      *group = cls.group;
      *class_id = cls.class_id;
      return s;
    }
    bool failed = false;
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cls, &parent, &failed)) {
      if (failed) *found = 0;
      break;
    }
    cls = parent;
  }
  return OB_NO_INDEX;
}

// Takes the defining class from the built index table instead of climbing by name, so that table
// must be current. *flag is 0 only when the class itself cannot be resolved.
uint16_t ob_resolve_event_script(uint16_t* class_id, uint16_t event_index, uint16_t* flag, ObContext* ctx,
                                 ObGroup** group) {
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, *group, *class_id, &cls)) {
    *flag = 0;
    return OB_NO_INDEX;
  }
  *flag = 1;
  ObClassEntry* entry = cls.entry;
  if (!entry->event_index || event_index >= ob_body_word(entry, OB_BODY_EVENT_INDEX)) return OB_NO_INDEX;
  const ObScriptIndexEntry& e = entry->event_index[event_index];
  if (e.symbol == OB_NO_INDEX) return OB_NO_INDEX;
  ctx->status = OB_OK;
  ObGroup* defining = ob_group_by_id(ctx, e.group);
  if (!defining) return OB_NO_INDEX;
  *group = defining;
  *class_id = e.class_id;
  return e.symbol;
}

// The caller frees the array. An error gives null, count 0 and *error 1, so count alone does not
// tell a failure from a class without events.
ObEventInfo* OB_GET_TYPE_EVENT_INFO(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count,
                                    uint16_t* error) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_event_info");
  ObEventInfo* array = nullptr;
  uint16_t n = 0;
  bool ok = ob_member_collect(ctx, group, class_id, &array, &n, obevents_own_count,
                              [](const ObMemberClass& cls, ObEventInfo* out) {
                                for (uint16_t p = 0; p < obevents_own_count(cls); ++p) {
                                  const ObEventDecl& d = cls.entry->events[p];
                                  out[p].name = obevents_name(cls, p);
                                  out[p].system_name =
                                      d.token == -1 ? nullptr : FN_SYSEVTNAME(static_cast<uint16_t>(d.token));
                                  out[p].group = cls.group->id;
                                  out[p].class_id = cls.class_id;
                                }
                              });
  if (!ok) {
    if (array) KVSTG_FREE(ctx->storage, array);
    array = nullptr;
    n = 0;
  }
  if (count) *count = n;
  if (error) *error = ok ? 0 : 1;
  return array;
}

const char* ob_get_event_name(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index) {
  if (event_index == 0) return "create";
  if (event_index == 1) return "destroy";
  ObGroup* record = ob_group_by_id(ctx, group);
  uint16_t count = 0, error = 0;
  ObEventInfo* info = OB_GET_TYPE_EVENT_INFO(ctx, record, class_id, &count, &error);
  const char* name = nullptr;
  // Entry 0 of the list is event 2, so index 5 reads entry 3. Indexes 0 and 1 have returned above,
  // so the subtraction cannot wrap.
  if (!error && uint32_t(event_index) - 2u < count) name = info[event_index - 2].name;
  if (info) KVSTG_FREE(ctx->storage, info);
  return name;
}

uint16_t OB_HAS_EVENTS(ObContext* ctx, ObClassHandle cls) {
  int16_t group = OB_INST_GROUP(cls);
  if (group == OB_NO_GROUP) return 0;
  ObMemberClass c;
  if (!ob_member_resolve(ctx, ob_group_by_id(ctx, group), static_cast<uint16_t>(cls >> 16), &c)) return 0;
  return obevents_own_count(c) != 0 ? 1 : 0;
}

// An existing script returns its symbol with *duplicate 1 and leaves the script count alone. The
// index table is not updated here.
uint16_t ob_add_event_script_symbol(ObContext* ctx, ObClassEntry* entry, const char* name,
                                    uint16_t* duplicate) {
  *duplicate = 0;
  char* text = obevents_script_name(ctx, name);
  uint16_t symbol = ob_looksym_reference(ctx, &entry->routines, text);
  if (symbol != OB_NO_INDEX) {
    *duplicate = 1;
  } else {
    uint16_t status = OB_SYM_DONE;
    symbol = ob_looksym_declare(ctx, &status, text, &entry->routines);
    if (status == OB_SYM_DECLARED) {
      *duplicate = 1;
    } else if (symbol != OB_NO_INDEX && entry->body) {
      ++ob_body_word(entry, OB_BODY_EVENT_SCRIPTS);
    }
  }
  KVSTG_FREE(ctx->storage, text);
  return symbol;
}

uint16_t ob_find_event_script(ObContext* ctx, ObClassEntry* entry, const char* name) {
  if (!entry || !name || !entry->routines.lookup) return OB_NO_INDEX;
  char* text = obevents_script_name(ctx, name);
  uint16_t symbol = ob_looksym_reference(ctx, &entry->routines, text);
  KVSTG_FREE(ctx->storage, text);
  return symbol;
}

const char* ob_routine_name(uint16_t n, ObClassEntry* entry) {
  if (!entry || !entry->routines.lookup) return nullptr;
  const char* name = ob_lookup_getname(nullptr, entry->routines.lookup, n);
  // Skips the one-character prefix: "+open" gives "open". An empty name is returned as is, so the
  // pointer never passes the terminator.
  return name && name[0] ? name + 1 : name;
}

// The routine goes first, because its number is read from the symbol's cell. The table is rebuilt
// last, so the event falls back to an ancestor's script if there is one.
uint16_t ob_drop_event_script(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t symbol) {
  ObLookupEntry* sym = ob_var_entry(&entry->routines, symbol);
  // An event script's cell names its routine in the event routine list.
  if (sym && (sym->value.data.w[0] & OB_ROUTID_EVENT) && sym->value.data.w[0] != OB_NO_INDEX) {
    uint16_t event = 0;
    if (ObRoutineEntry* routine = ob_get_routine_entry(entry, sym->value.data.w[0], &event))
      ob_del_routine(ctx, routine);
  }
  ob_looksym_delete(ctx, &entry->routines, symbol);
  // The test for zero keeps the 16-bit count from wrapping to 65535.
  if (entry->body && ob_body_word(entry, OB_BODY_EVENT_SCRIPTS) > 0) --ob_body_word(entry, OB_BODY_EVENT_SCRIPTS);
  return ob_build_event_index_table(ctx, group, entry);
}

void ob_clear_class_symbols(ObContext* ctx, ObClassEntry* entry) {
  if (entry) ob_clear_looksym(ctx, &entry->fields);
}

}  // extern "C"
