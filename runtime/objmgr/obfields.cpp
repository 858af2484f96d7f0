// obfields: fields of classes, field numbers over the ancestor chain, field
// references with access rules and the translation of class types into the
// asking group, the field list, initial values, indirect-attribute function
// records and instance images (ob/obfields.h).
//
// Field numbers, the field list and the instance image follow one rule: an
// entry of a class's field set is a field when it is in use, is not a
// redeclaration of an inherited field (bits 5-6 of its flags = 1) and its
// owner word has bit 1 clear.  Deleted entries (in use cleared) therefore
// take no number and no image cell, so every field number is below the
// image's cell count.
#include "ob/obfields.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obarray.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/obgrpstk.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
#include "ot/otarray.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "obmembers.h"

namespace {

// Value of the variable kind once it is shifted down. Compare it with the result of
// obfields_varkind, not with raw flags, and shift it up again before storing it.
constexpr uint16_t kRedeclared = 1;           // bits 5-6
constexpr uint16_t kOwnerNoField = 0x0002u;   // owner word bit 1
// Flags of a field added by ob_type_field_add. Bits 5-6 are zero here, so the declaration starts
// as a plain field, and OB_TYPE_FIELD_DECL turns it into a redeclaration if an ancestor has the
// name.
constexpr uint16_t kMemberFieldFlags = 0x189Fu;

uint16_t obfields_varkind(uint16_t flags) { return (flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT; }
// A type is a class id when its space bits say system or application. Such an id has meaning only
// within its group, so the callers translate it when it leaves that group.
bool obfields_is_class(uint16_t type) { return (type & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM ||
                                               (type & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_APPL; }

ObLookupTable* obfields_table(ObClassEntry* entry) { return entry->fields.lookup; }

// The counting side of the field rule. ob_append_own_field_info makes the same three tests in
// separate steps, so a change here must be made there too, or field numbers and image cells no
// longer match.
bool obfields_counts(const ObLookupEntry& e) {
  return (e.value.flags & OT_FLAG_INUSE) && obfields_varkind(e.value.flags) != kRedeclared &&
         !(e.owner_word & kOwnerNoField);
}

// Entries of a class's own field set that are fields, below index `end`.
uint16_t obfields_count_before(ObClassEntry* entry, uint16_t end) {
  // The end index may lie beyond the table, and 0xFFFF counts the whole of it. With the entries
  // field, deleted, redeclared, field, an end of 3 gives 1 and 0xFFFF gives 2.
  ObLookupTable* t = obfields_table(entry);
  if (!t) return 0;
  uint16_t n = 0;
  for (uint16_t i = 0; i < end && i < t->count; ++i)
    if (obfields_counts(t->entries[i])) ++n;
  return n;
}

// The cached inherited count of a class (computed on first use); false when
// the chain does not resolve or is too deep.
bool ob_count_inherited_fields(ObContext* ctx, const ObMemberClass& cls, uint16_t* count, uint16_t depth = 0) {
  ObClassEntry* entry = cls.entry;
  // 0xFFFF marks a count not yet computed. Any other value is taken as it stands, without looking
  // at the chain again.
  if (entry->inherited_fields != 0xFFFFu) {
    *count = entry->inherited_fields;
    return true;
  }
  uint32_t total = 0;
  if (ob_body_word(entry, OB_BODY_PARENT) != OB_NO_CLASS) {
    ObMemberClass parent;
    uint16_t above = 0;
    // The recursion fills the parent's cache on the way. A failure leaves this class's mark at
    // 0xFFFF, so a later call tries again, and the depth limit ends a looping chain.
    if (depth >= OB_MEMBER_CHAIN_LIMIT || !ob_member_parent(ctx, cls, &parent, nullptr) ||
        !ob_count_inherited_fields(ctx, parent, &above, depth + 1))
      return false;
    // What the parent inherits plus what it declares itself. A parent that inherits 2 fields and
    // has 3 of its own gives 5, so this class's own fields start at number 5.
    total = uint32_t(above) + obfields_count_before(parent.entry, 0xFFFFu);
    // A total of 0xFFFF would read as the mark for not computed, so it is refused before it can be
    // stored.
    if (total >= 0xFFFFu) return false;
  }
  entry->inherited_fields = static_cast<uint16_t>(total);
  *count = entry->inherited_fields;
  return true;
}

// The field number of own symbol `index`, 0xFFFF when it cannot be had.
// An entry that is no instance field (owner word bit 1) has none; a
// redeclaration has the number of the ancestor's field it redeclares.
uint16_t obfields_number(ObContext* ctx, const ObMemberClass& cls, uint16_t index) {
  ObLookupTable* t = obfields_table(cls.entry);
  if (!t || index >= t->count) return OB_NO_INDEX;
  const ObLookupEntry& e = t->entries[index];
  // This test comes before the one for redeclarations, so a redeclaration with the bit set has no
  // number either, whatever its ancestor has.
  if (e.owner_word & kOwnerNoField) return OB_NO_INDEX;
  if (obfields_varkind(e.value.flags) == kRedeclared) {
    const char* name = ob_lookup_getname(ctx, t, index);
    ObMemberClass cur = cls;
    // Climbs by name past ancestors that lack the field or merely redeclare it. The first real
    // declaration is numbered in its own class, so the inner call goes straight to the counting
    // below.
    for (uint16_t depth = 0; name && depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
      ObMemberClass parent;
      if (!ob_member_parent(ctx, cur, &parent, nullptr)) break;
      cur = parent;
      uint16_t s = ob_looksym_reference(ctx, &cur.entry->fields, name);
      ObLookupEntry* a = s == OB_NO_INDEX ? nullptr : ob_var_entry(&cur.entry->fields, s);
      if (a && obfields_varkind(a->value.flags) != kRedeclared) return obfields_number(ctx, cur, s);
    }
    return OB_NO_INDEX;
  }
  uint16_t inherited = 0;
  if (!ob_count_inherited_fields(ctx, cls, &inherited)) return OB_NO_INDEX;
  // Own fields follow the inherited ones. With 5 inherited, and one field and one deleted entry
  // ahead of this one, the number is 6.
  uint32_t n = uint32_t(inherited) + obfields_count_before(cls.entry, index);
  return n < 0xFFFFu ? static_cast<uint16_t>(n) : OB_NO_INDEX;
}

// Resolves the class and fetches one entry of its own field set, or null when either step fails.
// The class is handed back through cls because callers need its group or its constant pool.
ObLookupEntry* obfields_entry(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol,
                              ObMemberClass* cls) {
  if (!ob_member_resolve(ctx, group, class_id, cls)) return nullptr;
  return ob_var_entry(&cls->entry->fields, symbol);
}

const char* obfields_group_name(ObGroup* group) {
  return group ? ob_const_name(group->pool_rec, group->name_ref & 0xFFFFu) : nullptr;
}

// Appends the name of a parent's primary class to the chain list when the
// parent lies in another group than the class and not in the system types.
void obfields_chain_parent(ObContext* ctx, ShList* chain, const ObMemberClass& cls, const ObMemberClass& parent) {
  // A parent in the same group needs no qualifier, since its names are found there directly.
  if (parent.group == cls.group || parent.group == ctx->typedef_group) return;
  ObGroup* pg = parent.group;
  // The call gets a copy of the group pointer because it may move to another group. The name is
  // then read from that group, not from the parent's.
  uint16_t primary = OB_GET_PRIMARY_CLASS(ctx, &pg, parent.class_id);
  const char* name = primary == OB_NO_CLASS ? nullptr : ob_typedef_slot_name(ctx, pg, primary);
  if (name) SHLIST_INSERT(chain, const_cast<char*>(name));
}

// The initial value of a field entry as the field list hands it out.
OtValue obfields_initial_value(ObContext* ctx, const ObMemberClass& cls, const ObLookupEntry& e) {
  // Works on a copy, so resolving the value leaves the class's own entry as it was declared.
  OtValue v = e.value;
  if (v.flags & OT_FLAG_COMPLEX) {
    // An array cell without a group means the group of its class. The id is filled in because the
    // list may be read from a class in another group, where that meaning would be lost.
    if (v.data.s[0] == OB_NO_GROUP) v.data.s[0] = cls.group->id;
  } else if (OT_VALUE_KIND(&v) == OT_KIND_CONSTREF) {
    // The reference is resolved against the pool of the declaring class. This may change the kind
    // bits, which is why the callers take kind and data together from the copy.
    ot_resolve_const_ref(ctx, cls.group, &v);
  }
  return v;
}

// One class's records of the field list.
void ob_append_own_field_info(ObContext* ctx, const ObMemberClass& cls, ObGroup* target, ShList* chain,
                         ObFieldInfo** array, uint16_t* count, uint16_t* status) {
  ObLookupTable* t = obfields_table(cls.entry);
  if (!t || t->count == 0) return;
  uint32_t room = uint32_t(*count) + t->count;
  // The list must fit in 0xFFFF bytes. The check runs before the array grows, on the assumption
  // that each table entry becomes a record, which also keeps the 16-bit count from overflowing.
  if (room * sizeof(ObFieldInfo) > 0xFFFFu) {
    ctx->status = OB_ERR_STORE;
    *status = 2;
    return;
  }
  *array = static_cast<ObFieldInfo*>(ob_realloc(ctx, *array, room * sizeof(ObFieldInfo), ctx->temp_pool));
  uint16_t written = 0, looked = 0;
  for (uint16_t i = 0; i < t->count && *status == 0; ++i) {
    const ObLookupEntry& e = t->entries[i];
    if (!(e.value.flags & OT_FLAG_INUSE)) continue;
    ++looked;
    const char* name = ob_lookup_getname(ctx, t, i);
    // A redeclaration adds no record. It changes the ancestor's record in place, which is already
    // in the array because ob_type_field_info lists parents first, so the field keeps its position
    // and type.
    if (obfields_varkind(e.value.flags) == kRedeclared) {
      for (uint16_t k = 0; name && k < *count; ++k) {
        ObFieldInfo& r = (*array)[k];
        if (!r.name || strcmp(r.name, name) != 0) continue;
        OtValue v = obfields_initial_value(ctx, cls, e);
        // Kind bits alone come from the redeclaration. Access, variable kind and the remaining
        // flags stay those of the ancestor's field.
        r.value.flags = static_cast<uint16_t>((r.value.flags & ~OT_FLAG_KIND_MASK) | (v.flags & OT_FLAG_KIND_MASK));
        if (!(e.owner_word & kOwnerNoField)) r.value.data = v.data;
        r.group = target->id;
        r.class_id = cls.class_id;
        break;
      }
      continue;
    }
    if (e.owner_word & kOwnerNoField) continue;
    uint16_t type = e.value.type;
    // Type ids of another group are translated so that the whole list can be read in the target
    // group. A failed translation ends the loop, and OB_GET_TYPE_FIELD_INFO then drops the list.
    if (obfields_is_class(type) && cls.group != target) {
      type = ob_promote_class(ctx, cls.group, type, target, chain, status);
      if (*status) break;
    }
    OtValue v = obfields_initial_value(ctx, cls, e);
    ObFieldInfo& r = (*array)[*count];
    r.name = name;
    r.value.flags = e.value.flags;
    r.value.type = type;
    r.value.data = v.data;
    // The flags are those of the entry, except for the kind bits, which must match the resolved
    // data stored beside them.
    r.value.flags = static_cast<uint16_t>((r.value.flags & ~OT_FLAG_KIND_MASK) | (v.flags & OT_FLAG_KIND_MASK));
    r.group = target->id;
    r.class_id = cls.class_id;
    ++*count;
    ++written;
  }
  // Gives back the room reserved for entries that produced no record. With 4 entries and 3 records
  // written, one slot is cut off. A list still empty is freed and set to null, so no fields means
  // no array.
  if (written < looked || written < t->count) {
    if (*count == 0) {
      KVSTG_FREE(ctx->storage, *array);
      *array = nullptr;
    } else {
      *array = static_cast<ObFieldInfo*>(ob_realloc(ctx, *array, uint32_t(*count) * sizeof(ObFieldInfo), ctx->temp_pool));
    }
  }
}

// Adds the records of the ancestors first and of the class itself last. That order makes the index
// of a record equal to its field number, which the instance image depends on.
void ob_type_field_info(ObContext* ctx, ObGroup* group, uint16_t class_id, ObGroup* target, ShList* chain,
                   ObFieldInfo** array, uint16_t* count, uint16_t* status, uint16_t depth) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_field_info");
  ObMemberClass cls;
  if (depth >= OB_MEMBER_CHAIN_LIMIT || !ob_member_resolve(ctx, group, class_id, &cls)) {
    *status = 2;
    return;
  }
  if (ob_body_word(cls.entry, OB_BODY_PARENT) != OB_NO_CLASS) {
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cls, &parent, nullptr)) {
      *status = 2;
      return;
    }
    // obfields_chain_parent may insert nothing, so the count taken here tells afterwards whether
    // there is a name to remove.
    uint16_t before = SHLIST_GET_COUNT(chain);
    obfields_chain_parent(ctx, chain, cls, parent);
    ob_type_field_info(ctx, parent.group, parent.class_id, target, chain, array, count, status, depth + 1);
    // Takes the name off again once the ancestors are done, so the class's own types are
    // translated with the chain as the caller passed it. SHLIST_REMOVE names no item, so the last
    // one is fetched first.
    if (SHLIST_GET_COUNT(chain) > before && SHLIST_GET_LAST(chain)) SHLIST_REMOVE(chain);
  }
  if (*status == 0) ob_append_own_field_info(ctx, cls, target, chain, array, count, status);
}

// A cell with out-of-line data: owned (kind 3) or a constant (kind 4).
bool obfields_has_data(const OtValue& c) {
  // An array cell holds a group and a slot instead of a pointer, so it is excluded whatever its
  // kind. A pointer kind with a null pointer has no data.
  uint16_t kind = OT_VALUE_KIND(&c);
  return !(c.flags & OT_FLAG_COMPLEX) && ((kind == OT_KIND_POINTER && c.data.ptr) || kind == OT_KIND_CONSTREF);
}

// Releases the data that cells own and leaves constants and arrays alone. Cells whose data has
// moved to a new image hold a null pointer by then and are passed over.
void ob_release_image_cells(ObContext* ctx, OtValue* cells, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    OtValue& c = cells[i];
    if (OT_VALUE_KIND(&c) == OT_KIND_POINTER && !(c.flags & OT_FLAG_COMPLEX) && c.data.ptr) {
      ot_release_value(ctx, &c);
      c.data.u32 = 0;
    }
  }
}

// Joins two names with a backtick, the form in which a class inside another is looked up. For
// "base" and "item" it allocates 4 + 4 + 2 bytes and returns "base`item". The caller frees the
// text.
char* obfields_qualified(ObContext* ctx, const char* outer, const char* name) {
  size_t a = strlen(outer), b = strlen(name);
  char* text = static_cast<char*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(a + b + 2), ctx->temp_pool));
  memcpy(text, outer, a);
  text[a] = '`';
  memcpy(text + a + 1, name, b + 1);
  return text;
}

}  // namespace

extern "C" {

// Looks for the name in the class, then in its ancestors, and declares it only if neither search
// forbids it. OB_NO_INDEX with status 0 means refused, and instvar then tells whether the field
// found is an instance variable.
uint16_t OB_TYPE_FIELD_DECL(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                            uint16_t flags, uint16_t owner, uint16_t type, ObArrayDef* array,
                            uint16_t* instvar, uint16_t* status) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_field_decl");
  *status = 0;
  uint16_t unused = 0;
  if (!instvar) instvar = &unused;
  ObMemberClass cls;
  if (!name || !ob_member_resolve(ctx, group, class_id, &cls)) return OB_NO_INDEX;
  uint16_t own = ob_looksym_reference(ctx, &cls.entry->fields, name);
  if (own != OB_NO_INDEX) {
    if (ObLookupEntry* e = ob_var_entry(&cls.entry->fields, own)) *instvar = (e->value.flags & OT_FLAG_INSTVAR) ? 1 : 0;
    return OB_NO_INDEX;
  }
  ObMemberClass anc = cls;
  for (uint16_t depth = 0; depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
    ObMemberClass parent;
    if (!ob_member_parent(ctx, anc, &parent, nullptr)) break;
    anc = parent;
    uint16_t s = ob_looksym_reference(ctx, &anc.entry->fields, name);
    ObLookupEntry* e = s == OB_NO_INDEX ? nullptr : ob_var_entry(&anc.entry->fields, s);
    // The nearest ancestor that has the name decides, and those further up are not consulted.
    if (!e) continue;
    *instvar = (e->value.flags & OT_FLAG_INSTVAR) ? 1 : 0;
    // A redeclaration must agree with the inherited field on being an instance variable, on being
    // an array and on its type. The types are compared with their groups because the same id can
    // mean different classes in two groups.
    if ((e->value.flags & OT_FLAG_INSTVAR) != (flags & OT_FLAG_INSTVAR) ||
        (e->value.flags & OT_FLAG_COMPLEX) != (flags & OT_FLAG_COMPLEX) ||
        !ot_same_type(ctx, e->value.type, anc.group, type, cls.group))
      return OB_NO_INDEX;
    // Replaces whatever variable kind the caller passed with 1, so the new entry shares the
    // ancestor's field number instead of taking one.
    flags = static_cast<uint16_t>((flags & ~OT_FLAG_VARKIND_MASK) | (kRedeclared << OT_FLAG_VARKIND_SHIFT));
    break;
  }
  uint16_t st = 0, index;
  if (flags & OT_FLAG_COMPLEX)
    index = ob_array_declare(ctx, &cls.entry->fields, cls.group->complex, name, flags, owner, type, array, 1, &st);
  else
    index = ob_var_declare(ctx, &cls.entry->fields, cls.group->complex, name, flags, owner, type, 1, &st);
  // Status 1 alone is passed on to the caller. Other outcomes of the declaration show only in the
  // returned index.
  if (st == 1) *status = 1;
  return index;
}

// Returns the status and not the symbol, so 0 also comes back when the class has the name already
// or cannot be resolved.
uint16_t ob_type_field_add(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name, uint16_t type) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_field_add");
  uint16_t instvar = 0, status = 0;
  OB_TYPE_FIELD_DECL(ctx, group, class_id, name, kMemberFieldFlags, 0, type, nullptr, &instvar, &status);
  return status;
}

// Acts on the class's own field set. The deleted entry stops counting, so fields declared after it
// move down by one number.
void ob_type_field_delete(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_field_delete");
  ObMemberClass cls;
  if (!name || !ob_member_resolve(ctx, group, class_id, &cls)) return;
  uint16_t s = ob_looksym_reference(ctx, &cls.entry->fields, name);
  if (s != OB_NO_INDEX) ob_looksym_delete_current(ctx, &cls.entry->fields, s);
}

uint16_t ob_type_field_rename(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* old_name,
                              const char* new_name) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_field_rename");
  ObMemberClass cls;
  if (!old_name || !new_name || !ob_member_resolve(ctx, group, class_id, &cls)) return 0;
  return ob_looksym_rename(ctx, old_name, new_name, &cls.entry->fields) == OB_SYM_DONE ? 1 : 0;
}

void OB_TYPE_FIELD_CLEAR_INSTVARS(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return;
  ObLookupTable* t = obfields_table(cls.entry);
  for (uint16_t i = 0; t && i < t->count; ++i) {
    const OtValue& v = t->entries[i].value;
    if ((v.flags & OT_FLAG_INUSE) && (v.flags & OT_FLAG_INSTVAR)) ob_looksym_delete(ctx, &cls.entry->fields, i);
  }
}

// Searches the class's own set without climbing to ancestors. The outputs are written on success
// alone, the type is left in the class's own group, and the returned value is the symbol, not the
// field number.
uint16_t OB_TYPE_FIELD_SEARCH(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                              uint16_t* type, uint16_t* field) {
  ObMemberClass cls;
  if (!name || !ob_member_resolve(ctx, group, class_id, &cls)) return OB_NO_INDEX;
  uint16_t s = ob_looksym_reference(ctx, &cls.entry->fields, name);
  ObLookupEntry* e = s == OB_NO_INDEX ? nullptr : ob_var_entry(&cls.entry->fields, s);
  if (!e) return OB_NO_INDEX;
  uint16_t number = obfields_number(ctx, cls, s);
  if (number == OB_NO_INDEX) return OB_NO_INDEX;
  *type = e->value.type;
  *field = number;
  return s;
}

// Climbs from the class to the one that declares the field. group and class_id are moved along and
// name the class where the search stopped. Returns the field number, while symbol is the index
// within the declaring class.
uint16_t OB_TYPE_FIELD_REF(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                           ObGroup* asking_group, uint16_t asking_class, uint16_t* type, uint16_t* array,
                           uint16_t* symbol, uint16_t* status) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_field_ref");
  *status = 0;
  if (!name || !*group || !OB_CLASS_INDIRECT(ctx, group, class_id)) return OB_NO_INDEX;
  // Relation of the asking class to the starting class, for the access check: 0 without an asking
  // group, 1 for the same class or one whose primary class it is, 3 otherwise.
  uint16_t c = 0;
  if (asking_group) {
    ObGroup* ag = asking_group;
    uint16_t ac = asking_class;
    c = 3;
    if (OB_CLASS_INDIRECT(ctx, &ag, &ac) && ag == *group) {
      ObGroup* pg = ag;
      if (ac == *class_id || OB_GET_PRIMARY_CLASS(ctx, &pg, ac) == *class_id) c = 1;
    }
  }
  ShList* chain = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  // Fixed before the climb starts, because group changes on the way while types are still
  // translated into the group of the starting class.
  ObGroup* target = *group;
  uint16_t result = OB_NO_INDEX;
  uint16_t depth = 0;
  for (; depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
    ObMemberClass cls;
    if (!ob_member_resolve(ctx, *group, *class_id, &cls)) {
      *status = 2;
      break;
    }
    *group = cls.group;
    *class_id = cls.class_id;
    uint16_t s = ob_looksym_reference(ctx, &cls.entry->fields, name);
    ObLookupEntry* e = s == OB_NO_INDEX ? nullptr : ob_var_entry(&cls.entry->fields, s);
    // A redeclaration is passed over, so type, symbol and access come from the original
    // declaration.
    if (e && obfields_varkind(e->value.flags) != kRedeclared) {
      // A refused access ends the search with OB_NO_INDEX and status 0, and no ancestor further up
      // is tried.
      if (!ob_member_access_allowed(c, (e->value.flags & OT_FLAG_ACCESS_MASK) >> 14, depth)) break;
      uint16_t number = obfields_number(ctx, cls, s);
      // An entry with owner word bit 1 rightly has no number: it is still reported through type
      // and symbol, with OB_NO_INDEX as the result. For other entries a missing number means the
      // chain could not be counted, which is status 2.
      if (number == OB_NO_INDEX && !(e->owner_word & kOwnerNoField)) {
        *status = 2;
        break;
      }
      uint16_t t = e->value.type;
      if (obfields_is_class(t) && cls.group != target) {
        t = ob_promote_class(ctx, cls.group, t, target, chain, status);
        if (*status) break;
      }
      *type = t;
      *array = (e->value.flags & OT_FLAG_COMPLEX) ? 1 : 0;
      *symbol = s;
      result = number;
      break;
    }
    ObMemberClass parent;
    bool failed = false;
    // The end of the chain is no error: status stays 0 and class_id becomes OB_NO_CLASS. If the
    // parent exists but does not resolve, status is 2 and class_id is the parent id that failed.
    if (!ob_member_parent(ctx, cls, &parent, &failed)) {
      if (failed) *status = 2;
      *class_id = failed ? ob_body_word(cls.entry, OB_BODY_PARENT) : OB_NO_CLASS;
      break;
    }
    obfields_chain_parent(ctx, chain, cls, parent);
    *group = parent.group;
    *class_id = parent.class_id;
  }
  if (depth >= OB_MEMBER_CHAIN_LIMIT) *status = 2;  // a chain too long or looping
  SHLIST_DELETE(chain);
  return result;
}

// The returned array belongs to the caller, who releases it with KVSTG_FREE. Null with status 0
// means a class without fields, and on failure a partial list is freed and the count reset.
ObFieldInfo* OB_GET_TYPE_FIELD_INFO(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count,
                                    uint16_t* status) {
  *count = 0;
  *status = 0;
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) {
    *status = 2;
    return nullptr;
  }
  ShList* chain = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  ObFieldInfo* array = nullptr;
  ob_type_field_info(ctx, cls.group, cls.class_id, cls.group, chain, &array, count, status, 0);
  SHLIST_DELETE(chain);
  if (*status && array) {
    KVSTG_FREE(ctx->storage, array);
    array = nullptr;
    *count = 0;
  }
  return array;
}

// Returns 0 when the image is built, 1 when a value could not be made a constant, and otherwise
// the status of the field list or 2 for an unresolved class. There is no early return, because the
// group pushed here must be popped at the end.
uint16_t OB_BUILD_INSTANCE_IMAGE(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  uint16_t count = 0, status = 0;
  ObMemberClass cls;
  uint16_t result = 0;
  ObFieldInfo* info = nullptr;
  bool resolved = ob_member_resolve(ctx, group, class_id, &cls);
  // Constants made for the image go to the pool of the class's own group.
  ob_push_group(ctx, resolved ? cls.group : group);
  if (!resolved) {
    result = 2;
  } else {
    // Field numbers are counted afresh from the current chain.
    cls.entry->inherited_fields = 0xFFFFu;
    info = OB_GET_TYPE_FIELD_INFO(ctx, group, class_id, &count, &status);
    if (status) result = status;
  }
  if (result == 0) {
    ObClassEntry* entry = cls.entry;
    // The old image and its count are read before the entry is overwritten. It stays alive during
    // the loop so that unchanged values can be taken over from it.
    OtValue* old = entry->image;
    uint16_t old_count = ob_body_word(entry, OB_BODY_IMAGE);
    OtValue* image = count ? static_cast<OtValue*>(
                                 KVSTG_ALLOC(ctx->storage, uint32_t(count) * sizeof(OtValue), cls.group->pool))
                           : nullptr;
    entry->image = image;
    ob_body_word(entry, OB_BODY_IMAGE) = count;
    bool failed = false;
    for (uint16_t i = 0; i < count && !failed; ++i) {
      OtValue& cell = image[i];
      // This copies the pointer but not the data behind it, so the branches below must give the
      // cell data of its own.
      cell = info[i].value;
      if ((cell.flags & OT_FLAG_COMPLEX)) {
        if (ctx->mode == OB_MODE_NO_WINDOWS) {
          ob_copy_field_array(ctx, &cell, cls.group, 1);
          // Once the items are constants of the class's own group, the cell drops the group id.
          // OB_NO_GROUP is read as the group of the class, as in obfields_initial_value.
          if (ob_array_items_to_const(ctx, cls.group, &cell) == 1) cell.data.s[0] = OB_NO_GROUP;
        }
      } else if (OT_VALUE_KIND(&cell) == OT_KIND_POINTER && cell.data.ptr) {
        if (ctx->mode == OB_MODE_NO_WINDOWS) {
          // An equal value of the same type is reused, which saves making another constant for it
          // each time the image is rebuilt.
          if (old && i < old_count && obfields_has_data(old[i]) && old[i].type == cell.type &&
              ot_values_equal(ctx, &old[i], &cell)) {
            // The old cell's data moves into the new image; the old image
            // no longer owns it.
            cell = old[i];
            old[i].data.u32 = 0;
          } else {
            uint16_t ok = 0;
            ot_copy_value_to_const(ctx, &cell, &ok);
            if (!ok) failed = true;
          }
        } else {
          // In the other modes the image gets its own duplicate, so releasing the image later does
          // not free the data of the field's initial value.
          ot_dup_value_data(ctx, &cell);
        }
      }
    }
    if (failed) result = 1;
    // Must follow the loop: by now the cells whose data was taken over are zeroed, so the release
    // touches just what the new image does not use.
    if (old_count > 0 && old) {
      ob_release_image_cells(ctx, old, old_count);
      KVSTG_FREE(ctx->storage, old);
    }
  }
  if (info) KVSTG_FREE(ctx->storage, info);
  ob_pop_group(ctx);
  return result;
}

void OB_SET_FIELD_INIT_VALUE(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol,
                             ObConstRef ref) {
  ObMemberClass cls;
  ObLookupEntry* e = obfields_entry(ctx, group, class_id, symbol, &cls);
  if (!e) return;
  // The value becomes a constant reference; the field keeps its access, its
  // variable kind (a redeclaration stays one) and its kind bits.
  constexpr uint16_t kKept = OT_FLAG_ACCESS_MASK | OT_FLAG_VARKIND_MASK | OT_FLAG_ATTR_MASK;
  e->value.flags = static_cast<uint16_t>((e->value.flags & kKept) | OT_FLAGS_CONSTREF | OT_FLAG_INSTVAR);
  e->value.data.u32 = ref;
}

// Returns a pointer into the field table, not a copy, so writing through it changes the field. A
// constant reference is handed out unresolved.
OtValue* OB_GET_FIELD_INIT_VALUE(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol) {
  ObMemberClass cls;
  ObLookupEntry* e = obfields_entry(ctx, group, class_id, symbol, &cls);
  return e ? &e->value : nullptr;
}

uint16_t OB_CONVERT_FIELDS_TO_CONST(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return 0;
  return ob_convert_set_to_const(ctx, cls.group, &cls.entry->fields, 1);
}

ObConstRef OB_FIELD_DECL_INDATTR_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol,
                                       void* records, uint16_t count) {
  ObMemberClass cls;
  ObLookupEntry* e = obfields_entry(ctx, group, class_id, symbol, &cls);
  if (!e || !records || !cls.entry->fields.pool_rec) return OB_CONST_FULL;
  // A record takes 12 bytes, so 3 records are stored as 36. They go to the pool of the field set,
  // where OB_FIELD_GET_INDATTR_FUNCS looks them up.
  ObConstRef ref = OB_ADD_CONST_DATA(ctx, cls.entry->fields.pool_rec, records, 17, count, uint32_t(count) * 12u);
  // With a full pool the field keeps its earlier value, and the caller sees OB_CONST_FULL.
  if (ref != OB_CONST_FULL) e->value.data.u32 = ref;
  return ref;
}

void* OB_FIELD_GET_INDATTR_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol,
                                 uint16_t* count) {
  *count = 2;
  ObMemberClass cls;
  ObLookupEntry* e = obfields_entry(ctx, group, class_id, symbol, &cls);
  ObConstPool* pool = cls.entry ? cls.entry->fields.pool_rec : nullptr;
  if (!e || !pool || !pool->data) return nullptr;
  // The low 16 bits of the reference are the offset into the pool data: 0x00010040 gives 0x40. The
  // offset must lie below the data length, and the result points into the pool itself.
  uint32_t offset = e->value.data.u32 & 0xFFFFu;
  if (offset >= pool->data_length) return nullptr;
  return pool->data + offset;
}

// Finds or makes the class of the target group that stands for a class of the source group. It
// tries the plain name, then the name qualified by the chain entries, and creates an indirect
// class if both fail.
uint16_t ob_promote_class(ObContext* ctx, ObGroup* source, uint16_t class_id, ObGroup* target, ShList* chain,
                          uint16_t* status) {
  *status = 0;
  const char* n = ob_typedef_slot_name(ctx, source, class_id);
  if (!n) {
    *status = 2;
    return OB_NO_CLASS;
  }
  uint16_t r = OB_TYPE_REFERENCE(ctx, target, n);
  bool unrelated = false;
  if (r != OB_NO_CLASS) {
    uint16_t st = 0;
    uint16_t related = OB_IS_AN_ANCESTOR(ctx, target, r, source, class_id, &st);
    // Having the same name is not enough, as the target may use it for something else. The class
    // found must be related to the source class, and a check that cannot be completed gives status
    // 2.
    if (st != 1) {
      *status = 2;
    } else if (!related) {
      r = OB_NO_CLASS;
      // Remembers that the plain name is taken in the target, which decides below how a new class
      // is declared.
      unrelated = true;
    }
  }
  if (*status || r != OB_NO_CLASS) return r;
  // The first chain name that yields a known class wins. With "base" in the chain and the class
  // "item", the target is asked for "base`item".
  for (char* p = chain ? static_cast<char*>(SHLIST_GET_FIRST(chain)) : nullptr; p && r == OB_NO_CLASS;
       p = static_cast<char*>(SHLIST_GET_NEXT(chain))) {
    char* qualified = obfields_qualified(ctx, p, n);
    r = OB_TYPE_REFERENCE(ctx, target, qualified);
    KVSTG_FREE(ctx->storage, qualified);
  }
  if (r != OB_NO_CLASS) return r;
  // The first chain name qualifies a newly made class. It is null when the chain is missing or
  // empty.
  const char* first = chain ? static_cast<const char*>(SHLIST_GET_FIRST(chain)) : nullptr;
  ObLookupEntry* slot = ob_typedef_slot(source, class_id);
  if ((class_id & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM ||
      (slot && ob_typedef_slot_kind(slot) == OB_SLOT_EXTERNAL)) {
    if (ctx->trace) _SH_DBG_OUT(OB_TRC_TYPES, "In ob_promote_class, creating global indirect class\n");
    r = OB_GET_LOCAL_CLASS(ctx, target, n, 2, status);
    if (r == OB_NO_CLASS) *status = 2;
  } else if (!unrelated) {
    if (ctx->trace) _SH_DBG_OUT(OB_TRC_TYPES, "In ob_promote_class, creating full indirect sec class\n");
    // The target's class that bears the name of the group itself is passed along to the
    // declaration, or OB_NO_CLASS if there is none.
    const char* gname = obfields_group_name(target);
    uint16_t g = gname ? OB_TYPE_REFERENCE(ctx, target, gname) : OB_NO_CLASS;
    r = ob_declare_actual_inherited_class(ctx, target, n, first, g, status);
  } else {
    if (ctx->trace) _SH_DBG_OUT(OB_TRC_TYPES, "In ob_promote_class, creating partial indirect sec class\n");
    r = OB_DECL_INDIRECT_SEC_CLASS(ctx, target, first, n, status);
  }
  return r;
}

void ob_copy_field_array(ObContext* ctx, OtValue* cell, ObGroup* group, uint16_t keep) {
  // The cell holds a group id and a slot. Both are read before the last line overwrites the whole
  // word with the copy's reference, and a missing group stands for the group passed in.
  int16_t g = cell->data.s[0] == OB_NO_GROUP ? group->id : cell->data.s[0];
  int16_t slot = cell->data.s[1];
  if (ctx->mode == OB_MODE_BUILD) {
    if (ObComplexEntry* e = ob_get_complex_entry(ctx, g, slot)) e->body.array.group = OB_NO_GROUP;
  }
  cell->data.u32 = ot_copy_array(ctx, g, slot, group, group->complex, 1, keep, cell->type);
}

}  // extern "C"
