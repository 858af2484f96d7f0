// Object instances: creation from the class's instance image, destruction,
// copies of structure instances, and the class and owners of an instance.
#include "ob/obinst.h"

#include <string.h>

#include "ob/obancest.h"
#include "ob/obclass.h"
#include "ob/obcomplx.h"
#include "ob/obfields.h"
#include "ob/objapi.h"
#include "ob/obgrpstk.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"
#include "ot/otarray.h"
#include "rt/rtengine.h"

namespace {

// The three words of the whole library (every task and context shares them).
uint16_t ob_creation_depth = 0;
// Set by OB_CHECK_FOR_LOCKED_MENU and used up by the next creation; ob_menu_lock_active holds the
// answer for the creations nested in the outermost one.
uint16_t ob_menu_lock_request = 0;
uint16_t ob_menu_lock_active = 0;

// A bit of a complex slot's flags word that the slot table leaves alone:
// set while the instance's destroy is under way, so that a destroy script
// that destroys its own instance again, or any other re-entry, frees the
// slot only once.
constexpr uint16_t kSlotBeingDestroyed = 0x0040u;

constexpr uint16_t kFieldMenuWindow = 7;    // the menu's window reference
constexpr uint16_t kInstanceCellFlags = 0x0C80u;
constexpr uint16_t kWindowRefFlags = 0x1880u;

bool obinst_trace_on(ObContext* ctx) { return ctx->trace && ctx->trace->active; }

ObComplexTable* obinst_table(ObGroup* g) { return g ? g->complex : nullptr; }

// The used instance slot of a group's table, null when the slot lies past
// the table, is free or holds no instance.
ObComplexEntry* obinst_entry(ObGroup* g, int16_t slot) {
  ObComplexTable* t = obinst_table(g);
  // The top bit is dropped, so 0x8005 and 5 name the same entry; the no-slot value 0xFFFF is
  // tested unmasked, as masking would turn it into the plain index 0x7FFF.
  uint16_t index = static_cast<uint16_t>(slot) & 0x7FFFu;
  if (!t || !t->entries || static_cast<uint16_t>(slot) == 0xFFFFu || index >= t->capacity) return nullptr;
  ObComplexEntry* e = &t->entries[index];
  if (!(e->flags & OB_COMPLEX_INUSE)) return nullptr;
  if (((e->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT) != OB_FORM_INSTANCE) return nullptr;
  return e;
}

bool obinst_is_menu(ObContext* ctx, ObGroup* g, uint16_t class_id, uint16_t* status) {
  uint16_t st = 0;
  uint16_t r = ctx->typedef_group ? OB_IS_AN_ANCESTOR(ctx, g, class_id, ctx->typedef_group, OB_SYSCLS_MENU, &st)
                                  : 0;
  if (status) *status = st;
  return r == 1;
}

// Makes each cell of a fresh copy of the image the instance's own.
void obinst_own_cells(ObContext* ctx, ObGroup* g, OtValue* cells, uint16_t n) {
  // The image was copied byte for byte, so pointer cells still refer to the image's data; they get
  // data of their own here, or two instances would share it. Complex cells go through
  // ob_copy_field_array alone and skip the rest.
  for (uint16_t i = 0; i < n; ++i) {
    OtValue* c = &cells[i];
    if (c->flags & OT_FLAG_COMPLEX) {
      ob_copy_field_array(ctx, c, g, 1);
      continue;
    }
    uint16_t kind = OT_VALUE_KIND(c);
    if (kind == OT_KIND_POINTER) ot_dup_value_data(ctx, c);
    if (kind == OT_KIND_CONSTREF)
      ot_own_const_value(ctx, g, c);
    else if (kind != OT_KIND_POINTER && ot_value_category(ctx, c) == 1)
      ot_init_default_value(ctx, c, g, ctx->result_pool);
    c->flags &= static_cast<uint16_t>(~OT_FLAG_INUSE);
  }
}

// The owner of a new instance: the one named, else the current instance
// for a nested class (a control of the window being made), else none.
void obinst_choose_owner(ObContext* ctx, ObGroup* g, uint16_t class_id, int16_t* owner_group,
                         int16_t* owner_slot) {
  if (*owner_slot != -1) return;
  if (OB_GET_NESTED_CLASS(ctx, g, class_id) != OB_NO_CLASS) {
    *owner_group = ctx->current_inst_group;
    *owner_slot = ctx->current_inst_slot;
  } else {
    *owner_group = OB_NO_GROUP;
    *owner_slot = -1;
  }
}

// Fills the slot: kind 0, the field cells, the owner, no references yet.
void obinst_fill(ObContext* ctx, ObGroup* g, uint16_t slot, uint16_t class_id, uint16_t n, OtValue* fields,
                 int16_t owner_group, int16_t owner_slot) {
  obinst_choose_owner(ctx, g, class_id, &owner_group, &owner_slot);
  OtValue cell;
  cell.flags = kInstanceCellFlags;
  cell.type = class_id;
  cell.data.ptr = fields;
  ob_complex_fill_instance(slot, 0, n, &cell, owner_group, owner_slot, g->complex);
}

// A menu answers with the window in its own field 7, so a menu created under another menu gets the
// same window; any other instance answers with its outermost owner in the same group.
ObInstId obinst_get_owner_window(ObContext* ctx, int16_t group, int16_t slot) {
  ObGroup* rec = nullptr;
  uint16_t cls = ob_get_obinst_class(ctx, group, slot, &rec);
  if (cls != OB_NO_CLASS && obinst_is_menu(ctx, rec, cls, nullptr)) {
    uint32_t w = 0;
    OB_GET_OBINST_FIELD(ctx, OB_INST_ID(group, slot), kFieldMenuWindow, &w);
    return w;
  }
  return ob_get_outer_obinst(ctx, group, slot);
}

// Fills a taken slot with a new instance of the class; 1 or 0.
uint16_t obinst_build(ObContext* ctx, ObGroup* g, uint16_t slot, uint16_t class_id, int16_t owner_group,
                      int16_t owner_slot) {
  uint16_t result = 1;
  ObGroup* at = g;
  uint16_t id = class_id;
  // The class may stand for one in another group; g and class_id are replaced together, and
  // everything after works on the resolved pair.
  OB_CLASS_INDIRECT(ctx, &at, &id);
  g = at;
  class_id = id;
  ObClassEntry* entry = g && class_id != OB_NO_CLASS ? OB_GET_CLASS_ENTRY(ctx, &at, class_id) : nullptr;
  if (!entry || !entry->body || at != g) return 0;
  uint16_t n = entry->body->words[OB_BODY_IMAGE];
  OtValue* fields = nullptr;
  if (n > 0) {
    // With group checking on, a changed ancestor makes the image stale, so it is rebuilt and the
    // cell count read again, since the rebuild can change it.
    if (ctx->engine && ctx->engine->group_check && ob_ancestor_changed(ctx, g, class_id)) {
      if (OB_BUILD_INSTANCE_IMAGE(ctx, g, class_id) != 0) return 0;
      n = entry->body->words[OB_BODY_IMAGE];
    }
    if (n > 0) {
      if (!entry->image) return 0;
      fields = static_cast<OtValue*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(n) * 8u, g->pool));
      memcpy(fields, entry->image, static_cast<size_t>(n) * 8u);
      obinst_own_cells(ctx, g, fields, n);
    }
  }
  obinst_fill(ctx, g, slot, class_id, n, fields, owner_group, owner_slot);
  uint16_t st = 0;
  // Field 7 exists only with at least 8 cells. The window is found from the current instance, not
  // from the owner passed in, and is stored through ot_assign_obinst_ref instead of a plain write.
  if (ctx->runtime && obinst_is_menu(ctx, g, class_id, &st) && n > kFieldMenuWindow) {
    ObInstId w = obinst_get_owner_window(ctx, ctx->current_inst_group, ctx->current_inst_slot);
    OtValue value;
    value.flags = kWindowRefFlags;
    value.type = OB_SYSCLS_WINDOW;
    value.data.u32 = w;
    OtLvalue place;
    memset(&place, 0, sizeof place);
    OtValue* target = &fields[kFieldMenuWindow];
    place.kind = (target->flags & OT_FLAG_INSTVAR) ? 3 : 0;
    place.group = g->id;
    place.owner = OB_INST_ID(g->id, slot | OB_SLOT_GROUP_LEVEL);
    place.index = kFieldMenuWindow;
    ot_assign_obinst_ref(ctx, target, &place, &value);
  }
  // st stays 0 unless the menu test ran; a status other than 0 or 1 becomes the result, which
  // ob_create_obinst_slot counts as failure.
  if (ctx->runtime && st != 0 && st != 1) result = st;
  return result;
}

// Gives back a slot whose instance was never filled.
void obinst_drop_unfilled(ObContext* ctx, ObGroup* g, uint16_t slot) {
  ObComplexTable* t = obinst_table(g);
  uint16_t index = slot & 0x7FFFu;
  if (t && t->entries && index < t->capacity) {
    ob_complex_release_slot(ctx, &t->entries[index]);
    t->entries[index].flags &= static_cast<uint16_t>(~(OB_COMPLEX_INUSE | kSlotBeingDestroyed));
  }
}

}  // namespace

extern "C" {

ObInstId OB_CREATE_OBINST(ObContext* ctx, ObClassHandle cls) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CLASSES, "ob_create_obinst");
  ctx->status = OB_OK;
  // The handle holds the group id in its low 16 bits and the class id in its high 16: 0x00050002
  // is class 5 of group 2.
  int16_t group = static_cast<int16_t>(cls & 0xFFFFu);
  uint16_t class_id = static_cast<uint16_t>(cls >> 16);
  ObGroup* g = ob_group_by_id(ctx, group);
  if (obinst_trace_on(ctx) && g) {
    const char* name = ob_typedef_slot_name(ctx, g, class_id);
    _SH_DBG_OUT(OB_TRC_CLASSES, "In ob_create_obinst, Class: %s\n", name ? name : "");
  }
  ObInstId r = ob_create_obinst_slot(ctx, g, class_id, OB_NO_GROUP, -1);
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CLASSES, "ob_create_obinst");
  return r;
}

// Resolves the class, applies the menu lock, takes a slot, builds the instance and then runs event
// 0 on it; a failure at any step returns the id made of OB_NO_GROUP and -1. An owner slot of -1
// leaves the owner to obinst_choose_owner.
ObInstId ob_create_obinst_slot(ObContext* ctx, ObGroup* group, uint16_t class_id, int16_t owner_group,
                               int16_t owner_slot) {
  const ObInstId none = OB_INST_ID(OB_NO_GROUP, -1);
  if (!group) return none;
  ObGroup* g = group;
  uint16_t id = class_id;
  uint16_t result = OB_CLASS_INDIRECT(ctx, &g, &id);
  if (!g) return none;
  // Only the outermost creation reads the request; creations started while it runs, such as from
  // its event script, see a depth above 0 and go by the latched value.
  if (ob_creation_depth == 0) {
    ob_menu_lock_active = ob_menu_lock_request ? 1 : 0;
  } else if (ob_menu_lock_active == 1 && result == 1) {
    uint16_t st = 0;
    bool menu = obinst_is_menu(ctx, g, id, &st);
    result = st;
    // While the check is active, a nested menu whose group is read- or write-locked is not
    // created.
    if (menu && g->id >= 0 && ctx->group_table && static_cast<uint16_t>(g->id) < ctx->group_count) {
      uint16_t lock = ctx->group_table[g->id].lock;
      if (lock == OB_LOCK_READ || lock == OB_LOCK_WRITE) result = 0;
    }
  }
  // Cleared before the build and the event, so that one request covers one outermost creation.
  ob_menu_lock_request = 0;
  if (result != 1 || !g->complex) return none;
  ++ob_creation_depth;
  uint16_t slot = ob_add_complex(ctx, g->complex);
  if (slot == 0xFFFFu) {
    --ob_creation_depth;
    return none;
  }
  // The build runs with g as the current group, and ob_pop_group ends that before the event runs.
  ob_push_group(ctx, g);
  result = obinst_build(ctx, g, slot, id, owner_group, owner_slot);
  ob_pop_group(ctx);
  int16_t full_slot = static_cast<int16_t>(slot | OB_SLOT_GROUP_LEVEL);
  if (result == 1) {
    if (rt_exec_event(ctx->engine, g->id, full_slot, 0) == 2) {
      result = 0;
      // The creation failed: the instance and its slot are given back.
      if (obinst_entry(g, full_slot)) {
        ob_clear_all_instance_refs(ctx, full_slot, g->id);
        ob_complex_freeslot(ctx, full_slot, g->id);
      }
    }
  } else {
    obinst_drop_unfilled(ctx, g, slot);
  }
  --ob_creation_depth;
  return result == 1 ? OB_INST_ID(g->id, full_slot) : none;
}

// The copy has no owner and runs no event. A failed result carries slot -1, so the slot is the
// part to test: the group part is OB_NO_GROUP when the target group or its table is missing, and
// g's id otherwise.
ObInstId ob_copy_obinst_slot(ObContext* ctx, ObGroup* group, uint16_t class_id, int16_t source_group,
                             int16_t source_slot) {
  ObGroup* g = group;
  uint16_t id = class_id;
  OB_CLASS_INDIRECT(ctx, &g, &id);
  if (!g || !g->complex) return OB_INST_ID(OB_NO_GROUP, -1);
  uint16_t count = 0;
  OtValue* source = ob_get_instance_data(&count, ctx, source_slot, source_group);
  if (!source) return OB_INST_ID(g->id, -1);
  OtValue* fields = nullptr;
  if (count > 0) {
    fields = static_cast<OtValue*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(count) * 8u, g->pool));
    memcpy(fields, source, static_cast<size_t>(count) * 8u);
    // After the byte copy the cells still share data with the source; ot_copy_value then handles
    // each one not marked null.
    for (uint16_t i = 0; i < count; ++i)
      if (!(fields[i].flags & OT_FLAG_NULL)) ot_copy_value(ctx, source_group, &fields[i], 1);
  }
  uint16_t slot = ob_add_complex(ctx, g->complex);
  if (slot == 0xFFFFu) {
    // The copied cells have no slot to own them, so a temporary body wraps them for
    // ob_complex_release_fields.
    if (fields) {
      ObInstanceBody body;
      memset(&body, 0, sizeof body);
      body.field_count = count;
      body.fields.flags = kInstanceCellFlags;
      body.fields.type = id;
      body.fields.data.ptr = fields;
      ob_complex_release_fields(ctx, g, &body);
    }
    return OB_INST_ID(g->id, -1);
  }
  obinst_fill(ctx, g, slot, id, count, fields, OB_NO_GROUP, -1);
  return OB_INST_ID(g->id, slot | OB_SLOT_GROUP_LEVEL);
}

// OB_NO_GROUP means the current group here and leaves ctx->status alone; any other id resets the
// status first. group_out is set even when the answer is OB_NO_CLASS.
uint16_t ob_get_obinst_class(ObContext* ctx, int16_t group, int16_t slot, ObGroup** group_out) {
  ObGroup* rec;
  if (group == OB_NO_GROUP) {
    rec = ctx->current_group;
  } else {
    ctx->status = OB_OK;
    rec = ob_group_by_id(ctx, group);
  }
  if (group_out) *group_out = rec;
  if (!rec || slot == -1) return OB_NO_CLASS;
  ObComplexEntry* e = obinst_entry(rec, slot);
  return e ? e->body.inst.fields.type : static_cast<uint16_t>(OB_NO_CLASS);
}

// Climbs the owner links while they stay in the starting group and returns the last instance
// inside it. If slot 3 is owned by slot 1, and slot 1 by an instance of another group, the answer
// is slot 1.
ObInstId ob_get_outer_obinst(ObContext* ctx, int16_t group, int16_t slot) {
  ObGroup* start = nullptr;
  ob_get_obinst_class(ctx, group, slot, &start);
  ObInstId result = OB_INST_ID(group, slot);
  int16_t cur_group = group, cur_slot = slot;
  ObGroup* rec = start;
  // The guard ends the climb if the owner links form a loop.
  for (uint32_t guard = 0; cur_slot != -1 && rec == start && guard < OB_COMPLEX_MAX_SLOTS + 1u; ++guard) {
    result = OB_INST_ID(cur_group, cur_slot);
    ObComplexEntry* e = obinst_entry(rec, cur_slot);
    if (!e) break;
    cur_group = e->body.inst.owner_group;
    cur_slot = e->body.inst.owner_slot;
    if (cur_slot != -1) ob_get_obinst_class(ctx, cur_group, cur_slot, &rec);
  }
  return result;
}

// Unlike ob_get_outer_obinst, follows owners across groups, up to the one with owner slot -1; an
// owner that is no longer in its table is itself returned.
ObInstId ob_get_root_obinst(ObContext* ctx, int16_t group, int16_t slot) {
  int16_t cur_group = group, cur_slot = slot;
  for (uint32_t guard = 0; guard < 65536u; ++guard) {
    ObGroup* rec = nullptr;
    ob_get_obinst_class(ctx, cur_group, cur_slot, &rec);
    ObComplexEntry* e = obinst_entry(rec, cur_slot);
    if (!e || e->body.inst.owner_slot == -1) break;
    cur_group = e->body.inst.owner_group;
    cur_slot = e->body.inst.owner_slot;
  }
  return OB_INST_ID(cur_group, cur_slot);
}

// Returns 0 only when event 1 answers 2, and the instance is freed even then. An id with no live
// instance, or one already being destroyed, gives 1 and frees nothing.
uint16_t OB_DESTROY_OBINST(ObContext* ctx, ObInstId inst) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CLASSES, "ob_destroy_obinst");
  uint16_t result = 1;
  int16_t group = OB_INST_GROUP(inst);
  int16_t slot = OB_INST_SLOT(inst);
  ObGroup* rec = nullptr;
  uint16_t cls = slot == -1 ? static_cast<uint16_t>(OB_NO_CLASS) : ob_get_obinst_class(ctx, group, slot, &rec);
  ObComplexEntry* e = slot == -1 ? nullptr : obinst_entry(rec, slot);
  // A destroy already under way for this slot (its own destroy script, or a
  // re-entry) leaves the work to the outer call.
  if (e && !(e->flags & kSlotBeingDestroyed)) {
    e->flags |= kSlotBeingDestroyed;
    if (ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, OB_TRC_CLASSES)) {
      const char* name = ob_typedef_slot_name(ctx, rec, cls);
      _SH_DBG_OUT(OB_TRC_CLASSES, "In ob_destroy_obinst, Class: %s\n%I                    Obinst id: %04x:%04x\n",
                  name ? name : "", static_cast<unsigned>(static_cast<uint16_t>(group)),
                  static_cast<unsigned>(static_cast<uint16_t>(slot)));
    }
    if (rt_exec_event(ctx->engine, group, slot, 1) == 2) result = 0;
    // The script may have grown the table: the slot is found again.
    ob_clear_all_instance_refs(ctx, slot, group);
    ob_complex_freeslot(ctx, slot, group);
    // The table is read anew because its entries may have moved, and the bit is taken off last so
    // that a later instance in this slot can be destroyed.
    ObComplexTable* t = obinst_table(rec);
    uint16_t index = static_cast<uint16_t>(slot) & 0x7FFFu;
    if (t && t->entries && index < t->capacity) t->entries[index].flags &= static_cast<uint16_t>(~kSlotBeingDestroyed);
    // If the current instance went away, its slot becomes -1, so that later creations do not take
    // it as owner or as the way to a window.
    if (ctx->current_inst_slot != -1) {
      ObGroup* cur = nullptr;
      if (ob_get_obinst_class(ctx, ctx->current_inst_group, ctx->current_inst_slot, &cur) == OB_NO_CLASS)
        ctx->current_inst_slot = -1;
    }
  }
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CLASSES, "ob_destroy_obinst");
  return result;
}

// The target's data is written only if the source exists, and its flags and type are left as they
// are; a failed copy still stores an id with slot -1.
ObInstId OB_COPY_STRUCTURE_INSTANCE(ObContext* ctx, OtValue* target, ObInstId source) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CLASSES, "ob_copy_structure_instance");
  ObInstId r = OB_INST_ID(OB_NO_GROUP, -1);
  int16_t slot = OB_INST_SLOT(source);
  if (slot != -1) {
    ObGroup* rec = nullptr;
    uint16_t cls = ob_get_obinst_class(ctx, OB_INST_GROUP(source), slot, &rec);
    if (rec && cls != OB_NO_CLASS) {
      r = ob_copy_obinst_slot(ctx, rec, cls, OB_INST_GROUP(source), slot);
      if (target) target->data.u32 = r;
    }
  }
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CLASSES, "ob_copy_structure_instance");
  return r;
}

// Stays set until a creation gets as far as clearing it; one without a group returns earlier.
void OB_CHECK_FOR_LOCKED_MENU(ObContext*) { ob_menu_lock_request = 1; }

}  // extern "C"
