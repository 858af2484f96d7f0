// Ancestor queries: the chain of parents of a class (body word 0 of each
// full class), each read against the group that defines the class and
// resolved across groups.  Every walk is bounded: a chain longer than
// OB_CHAIN_LIMIT (a parent chain that loops back on itself) ends as if the
// ancestor were not there.
#include "ob/obancest.h"

#include "ob/obclass.h"
#include "ob/typedefs.h"

namespace {

bool obanc_is_system(uint16_t c) { return (c & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM; }

// Resolves (group, class) in place; false (class 0xC000) when it fails.
bool obanc_resolve(ObContext* ctx, ObGroup** group, uint16_t* c) {
  if (*c == OB_NO_CLASS || !*group) {
    *c = OB_NO_CLASS;
    return false;
  }
  return OB_CLASS_INDIRECT(ctx, group, c) == 1;
}

// The full class entry of a resolved class, null for another kind.
ObClassEntry* obanc_full_entry(ObGroup* group, uint16_t c) {
  ObClassEntry* e = ob_typedef_slot_entry(group, ob_typedef_slot(group, c));
  if (!e || !e->body || OB_TYPEREC_KIND(e->record->flags) != OB_TYPE_KIND_CLASS) return nullptr;
  return e;
}

uint16_t obanc_parent_of(ObClassEntry* e) { return e && e->body ? e->body->words[OB_BODY_PARENT] : OB_NO_CLASS; }

// The parent of a resolved class, itself resolved (0xC000 when none or
// when it does not resolve).
uint16_t obanc_parent(ObContext* ctx, ObGroup** group, uint16_t c) {
  uint16_t p = obanc_parent_of(obanc_full_entry(*group, c));
  if (p != OB_NO_CLASS && !obanc_resolve(ctx, group, &p)) p = OB_NO_CLASS;
  return p;
}

// Whether the target (resolved) lies on the chain above the resolved class,
// the class itself not counted; false for a class that is not a full class.
bool obanc_above(ObContext* ctx, ObGroup* group, uint16_t c, ObGroup* target_group, uint16_t target) {
  ObClassEntry* e = obanc_full_entry(group, c);
  return e && ob_find_in_ancestors(ctx, &group, e, target_group, target) != OB_NO_CLASS;
}

}  // namespace

extern "C" {

uint16_t ob_find_in_ancestors(ObContext* ctx, ObGroup** group, ObClassEntry* entry, ObGroup* target_group,
                              uint16_t target_class) {
  ObGroup* g = *group;
  uint16_t c = obanc_parent_of(entry);
  if (c != OB_NO_CLASS) obanc_resolve(ctx, &g, &c);
  for (uint32_t depth = 0; c != OB_NO_CLASS; ++depth) {
    if (depth >= OB_CHAIN_LIMIT) return OB_NO_CLASS;
    if (g == target_group && c == target_class) {
      *group = g;
      return c;
    }
    c = obanc_parent(ctx, &g, c);
  }
  return OB_NO_CLASS;
}

uint16_t OB_GET_ANCESTOR_SYSTEM_CLASS(ObContext* ctx, ObGroup** group, uint16_t class_id) {
  ObGroup* g = group ? *group : nullptr;
  uint16_t c = class_id;
  if (c != OB_NO_CLASS) obanc_resolve(ctx, &g, &c);
  for (uint32_t depth = 0; c != OB_NO_CLASS && depth < OB_CHAIN_LIMIT; ++depth) {
    if (obanc_is_system(c)) {
      *group = g;
      return c;
    }
    c = obanc_parent(ctx, &g, c);
  }
  return OB_NO_CLASS;
}

uint16_t OB_IS_AN_ANCESTOR(ObContext* ctx, ObGroup* group_a, uint16_t class_a, ObGroup* group_b,
                           uint16_t class_b, uint16_t* status) {
  uint16_t local = 0;
  if (!status) status = &local;
  ObGroup* ga = group_a;
  ObGroup* gb = group_b;
  uint16_t a = class_a, b = class_b;
  *status = obanc_resolve(ctx, &ga, &a) ? 1 : 0;
  if (*status == 1) *status = obanc_resolve(ctx, &gb, &b) ? 1 : 0;
  if (*status != 1) return 0;
  if (ga == gb && a == b) return 1;
  return obanc_above(ctx, ga, a, gb, b) ? 1 : 0;
}

uint16_t OB_FIND_TYPE_ANCESTOR(ObContext* ctx, ObGroup* group_a, uint16_t class_a, ObGroup* group_b,
                               uint16_t class_b) {
  ObGroup* ga = group_a;
  ObGroup* gb = group_b;
  uint16_t a = class_a, b = class_b;
  if (!obanc_resolve(ctx, &ga, &a) || !obanc_resolve(ctx, &gb, &b)) return 0;
  if (ga == gb && a == b) return 1;
  if (!obanc_full_entry(ga, a) || !obanc_full_entry(gb, b)) return 0;
  if (obanc_above(ctx, gb, b, ga, a)) return 1;
  return obanc_above(ctx, ga, a, gb, b) ? 2 : 0;
}

uint16_t OB_FIND_COMMON_ANCESTOR(ObContext* ctx, ObGroup* group_a, uint16_t class_a, ObGroup** group_b,
                                 uint16_t class_b) {
  ObGroup* gb = *group_b;
  ObClassEntry* eb = OB_GET_CLASS_ENTRY(ctx, &gb, class_b);
  if (!eb || class_a == OB_NO_CLASS) return OB_NO_CLASS;
  ObGroup* ga = group_a;
  uint16_t a = class_a;
  if (!obanc_resolve(ctx, &ga, &a)) return OB_NO_CLASS;
  for (uint32_t depth = 0; a != OB_NO_CLASS && depth < OB_CHAIN_LIMIT; ++depth) {
    ObGroup* walk = gb;
    if (ob_find_in_ancestors(ctx, &walk, eb, ga, a) != OB_NO_CLASS) {
      *group_b = walk;
      return a;
    }
    a = obanc_parent(ctx, &ga, a);
  }
  return OB_NO_CLASS;
}

uint16_t ob_has_ancestor(ObContext* ctx, ObGroup* group, uint16_t class_id, ObGroup* anc_group,
                         uint16_t anc_class, uint16_t* status) {
  uint16_t local = 0;
  if (!status) status = &local;
  ObGroup* ag = anc_group;
  uint16_t ac = anc_class;
  *status = obanc_resolve(ctx, &ag, &ac) ? 1 : 0;
  if (*status != 1) return 0;
  ObGroup* g = group;
  uint16_t c = class_id;
  return obanc_resolve(ctx, &g, &c) && obanc_above(ctx, g, c, ag, ac) ? 1 : 0;
}

uint16_t ob_is_same_or_ancestor(ObContext* ctx, ObGroup* group_a, uint16_t type_a, ObGroup* group_b,
                                uint16_t type_b) {
  bool value_a = type_a < OB_CLASS_SPACE_SYSTEM, value_b = type_b < OB_CLASS_SPACE_SYSTEM;
  if (value_a || value_b) return value_a && value_b && type_a == type_b ? 1 : 0;
  uint16_t status = 0;
  return OB_IS_AN_ANCESTOR(ctx, group_a, type_a, group_b, type_b, &status);
}

uint16_t ob_sec_class_ancestor(ObContext* ctx, ObGroup** group, uint16_t class_id, ObGroup* primary_group,
                               uint16_t primary_class) {
  ObGroup* h = *group;
  ObGroup* p_group = primary_group;
  uint16_t c = class_id, p = primary_class;
  if (!obanc_resolve(ctx, &h, &c) || !obanc_resolve(ctx, &p_group, &p)) return OB_NO_CLASS;
  for (uint32_t depth = 0;; ++depth) {
    if (depth >= OB_CHAIN_LIMIT) return OB_NO_CLASS;
    c = obanc_parent(ctx, &h, c);
    p = p != OB_NO_CLASS ? obanc_parent(ctx, &p_group, p) : OB_NO_CLASS;
    if (c == OB_NO_CLASS) return OB_NO_CLASS;
    if (p == OB_NO_CLASS) p_group = nullptr;
    if (h != p_group || obanc_is_system(c)) break;
  }
  if (obanc_is_system(c)) return OB_NO_CLASS;
  *group = h;
  return c;
}

uint16_t ob_ancestor_changed(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  ObGroup* h = group;
  uint16_t c = class_id;
  if (c != OB_NO_CLASS && !obanc_resolve(ctx, &h, &c)) return 1;
  ObGroup* start = h;
  for (uint32_t depth = 0;; ++depth) {
    if (depth >= OB_CHAIN_LIMIT) return 1;  // a looping chain cannot be trusted
    if (c == OB_NO_CLASS || obanc_is_system(c)) return 0;
    uint16_t p = obanc_parent_of(obanc_full_entry(h, c));
    if (p == OB_NO_CLASS) return 0;
    if (!obanc_resolve(ctx, &h, &p)) return 1;
    if (h->stamp > start->time2) return 1;
    c = p;
  }
}

}  // extern "C"
