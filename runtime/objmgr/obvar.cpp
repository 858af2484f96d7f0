// obvar: the value cells of variables by number (ob/obvar.h).
#include "ob/obvar.h"
#include "ob/obcurent.h"

#include <string.h>

#include "ob/appbuild.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/obsource.h"
#include "ot/otvalue.h"

namespace {

uint16_t obvar_kind(const OtValue* v) { return (uint16_t)((v->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT); }

// OB_NO_GROUP yields null and leaves the context status alone; any other id clears the status
// before the search, so an earlier error does not linger.
ObGroup* obvar_group(ObContext* ctx, int16_t id) {
  if (id == OB_NO_GROUP) return nullptr;
  ctx->status = OB_OK;
  return OB_GROUP_DATA_SRCH(ctx, id);
}

// Entry i of a group's global symbol table; null past its count.
ObGlbSymEntry* obvar_glbsym(ObGroup* group, uint16_t i) {
  ObGlbSymTable* t = group ? group->glbsym : nullptr;
  if (!t || !t->entries || i >= t->count) return nullptr;
  return &t->entries[i];
}

// Resolves an entry not yet resolved; 1 when it is.
uint16_t obvar_resolve(ObContext* ctx, ObGroup* group, ObGlbSymEntry* e) {
  if ((e->flags & OB_GLBSYM_RESOLVED_MASK) == OB_GLBSYM_RESOLVED) return 1;
  return ob_resolve_glbsym(ctx, group, e);
}

// A value that needs storage gets its default.
void obvar_default(ObContext* ctx, OtValue* cell, ObGroup* group) {
  if (ot_value_category(ctx, cell) == 1) ot_init_default_value(ctx, cell, group, ctx->result_pool);
}

// The OB_SLOT_GROUP_LEVEL bit of the variable number picks the symbols of the current group,
// otherwise the locals of the current routine. Null when there is no such current group or
// routine.
ObLookSym* obvar_set_of(ObContext* ctx, uint16_t variable) {
  if (variable & OB_SLOT_GROUP_LEVEL) return ctx->current_group ? &ctx->current_group->symbols : nullptr;
  return ctx->current_routine ? &ctx->current_routine->locals : nullptr;
}

}  // namespace

extern "C" {

// On entry *group must be the group whose global symbol table the set's cells refer to. An
// indirect cell moves *group to the group that holds the real value, so a caller must use the
// group it gets back together with the cell.
OtValue* OB_GET_VAR(ObContext* ctx, ObGroup** group, ObLookSym* set, uint16_t symbol) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_get_var");
  ObLookupEntry* e = ob_var_entry(set, symbol);
  OtValue* cell = nullptr;
  if (e) {
    switch (obvar_kind(&e->value)) {
      case 1: {
        // ob_global_indirect overwrites the index it is given, so it gets a copy; passing the
        // cell's own word would destroy the stored reference.
        uint16_t i = e->value.data.w[0];
        cell = ob_global_indirect(ctx, group, &i);
        break;
      }
      case 2: {
        // A by-reference argument: its cell is found again from the caller's
        // lvalue, never through an address kept across a reallocation.
        uint16_t type = 0;
        // Called for its group output alone: the returned reference and the type are dropped.
        ob_get_var_slot(ctx, e->value.data.s[0], e->value.data.s[1], group, &type);
        cell = ob_ref_arg_cell(ctx, e->value.data.s[0], e->value.data.s[1]);
        break;
      }
      default:
        cell = &e->value;
        break;
    }
  }
  // *group is read after the switch, so the value is prepared against the group reached through
  // the indirection.
  if (cell) ob_prepare_var_value(ctx, cell, *group);
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_get_var");
  return cell;
}

void* ob_get_var_data_ptr(ObContext* ctx, uint16_t variable, ObGroup** group) {
  *group = ctx->current_group;
  ObLookSym* set = obvar_set_of(ctx, variable);
  // The mask strips the top bit, which has already chosen the set: 0x8003 becomes symbol 3.
  OtValue* cell = set ? OB_GET_VAR(ctx, group, set, variable & 0x7FFFu) : nullptr;
  return cell ? (uint8_t*)cell + 4 : nullptr;
}

// Starts at the current instance; which == 2 moves to the instance that owns it. OB_NO_GROUP
// stands for the current group, and this is applied again after the move because the owner's group
// can be unset too.
void* ob_get_obinst_field_data_ptr(ObContext* ctx, uint16_t field, ObGroup** group, uint16_t which) {
  *group = ctx->current_group;
  int16_t g = ctx->current_inst_group;
  int16_t slot = ctx->current_inst_slot;
  if (g == OB_NO_GROUP && ctx->current_group) g = ctx->current_group->id;
  if (which == 2) {
    ObInstanceBody* body = ob_get_used_complex_entry(ctx, g, slot);
    if (!body) return nullptr;
    g = body->owner_group;
    slot = body->owner_slot;
    if (g == OB_NO_GROUP && ctx->current_group) g = ctx->current_group->id;
  }
  OtValue* cell = OB_GET_FIELD_DATA(ctx, g, slot, field);
  return cell ? (uint8_t*)cell + 4 : nullptr;
}

// Returns 1 with *variable unchanged when it is group-level or not a global reference, and 1 with
// both outputs rewritten once a reference is followed. Any other result is a failure, and
// *variable then keeps its old value.
uint16_t ob_follow_global_var_ref(ObContext* ctx, ObGroup** group, uint16_t* variable) {
  *group = ctx->current_group;
  if (*variable & OB_SLOT_GROUP_LEVEL) return 1;
  // The number needs no mask here, since the group-level bit was found clear above.
  ObLookupEntry* e = ob_var_entry(obvar_set_of(ctx, *variable), *variable);
  if (!e || obvar_kind(&e->value) != 1) return 1;
  ObGlbSymEntry* g = obvar_glbsym(*group, e->value.data.w[0]);
  if (!g) return 0;
  uint16_t r = obvar_resolve(ctx, *group, g);
  if (r != 1) return r;
  *group = obvar_group(ctx, g->group);
  if (!*group) return 0;
  *variable = g->index_word;
  return 1;
}

// Both pointers are read and written: *glbsym enters as an entry number in the referring group's
// table and leaves as the symbol's index word in the defining group. If that group is not found,
// *group is left null.
OtValue* ob_global_indirect(ObContext* ctx, ObGroup** group, uint16_t* glbsym) {
  ObGlbSymEntry* g = obvar_glbsym(*group, *glbsym);
  if (!g) return nullptr;
  if (obvar_resolve(ctx, *group, g) != 1) {
    if (ctx->trace && ctx->trace->active)
      _SH_DBG_OUT(OB_TRC_ALWAYS, "Variable not resolved correctly in ob_global_indirect\n");
    return nullptr;
  }
  *group = obvar_group(ctx, g->group);
  if (!*group) return nullptr;
  *glbsym = g->index_word;
  ObLookupEntry* e = ob_var_entry(&(*group)->symbols, *glbsym);
  if (!e) return nullptr;
  if (ctx->runtime && OT_VALUE_KIND(&e->value) == OT_KIND_CONSTREF) ot_own_const_value(ctx, *group, &e->value);
  return &e->value;
}

// The entry's body holds the returned reference in bytes 0 to 3, the holder's group id in bytes 4
// and 5 and the type in bytes 6 and 7. Without an entry the result is 0 and *type is not written.
uint32_t ob_get_var_slot(ObContext* ctx, int16_t group, int16_t slot, ObGroup** group_out, uint16_t* type) {
  ObComplexEntry* e = ob_get_complex_entry(ctx, group, slot);
  if (!e) {
    if (group_out) *group_out = nullptr;
    return 0;
  }
  ctx->status = OB_OK;
  uint32_t ref;
  int16_t holder;
  memcpy(&ref, e->body.bytes, 4);
  memcpy(&holder, e->body.bytes + 4, 2);
  if (type) memcpy(type, e->body.bytes + 6, 2);
  if (group_out) *group_out = obvar_group(ctx, holder);
  return ref;
}

void ob_prepare_var_value(ObContext* ctx, OtValue* cell, ObGroup* group) {
  // An instance reference without a group is bound to the given group, and the id is stored in the
  // cell itself, so later reads see it.
  if (OT_VALUE_KIND(cell) == OT_KIND_INSTREF && cell->data.s[0] == OB_NO_GROUP && group)
    cell->data.s[0] = group->id;
  obvar_default(ctx, cell, group);
}

// Finds a global's cell by searching for its name instead of resolving the symbol entry, which
// stays as it was. With prepare set, a cell of a kind other than 0 or 1 gives null; with prepare 0
// it is returned as it stands, without a default.
OtValue* ob_get_unupdated_var(ObContext* ctx, ObGroup** group, ObLookSym* set, uint16_t symbol,
                              uint16_t prepare) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_get_unupdated_var");
  ObLookupEntry* e = ob_var_entry(set, symbol);
  OtValue* cell = nullptr;
  if (e) {
    uint16_t kind = obvar_kind(&e->value);
    if (kind == 1) {
      ObGlbSymEntry* g = obvar_glbsym(*group, e->value.data.w[0]);
      const char* name = g ? ob_const_name((*group)->pool_rec, g->name_offset & 0xFFFFu) : nullptr;
      int16_t defining = OB_NO_GROUP;
      uint16_t index = name ? OB_GLOBAL_DECL_SEARCH(ctx, name, &defining) : OB_NO_INDEX;
      if (index != OB_NO_INDEX) {
        *group = obvar_group(ctx, defining);
        ObLookupEntry* d = *group ? ob_var_entry(&(*group)->symbols, index) : nullptr;
        cell = d ? &d->value : nullptr;
      }
    } else if (!prepare || kind == 0) {
      cell = &e->value;
    }
  }
  if (prepare && cell) obvar_default(ctx, cell, *group);
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_get_unupdated_var");
  return cell;
}

OtValue* OB_GET_LOCAL_UNUPDATED_VAR(ObContext* ctx, ObGroup** group, uint16_t symbol) {
  // Inside a routine only its locals are searched; the group's symbols serve when no routine is
  // current.
  ObLookSym* set = ctx->current_routine ? &ctx->current_routine->locals : (*group ? &(*group)->symbols : nullptr);
  return ob_get_unupdated_var(ctx, group, set, symbol, 1);
}

OtValue* ob_get_shared_unupdated_var(ObContext* ctx, ObGroup** group, uint16_t symbol) {
  return *group ? ob_get_unupdated_var(ctx, group, &(*group)->symbols, symbol, 1) : nullptr;
}

// Unlike the two accessors above, this passes prepare 0, and a non-shared lookup without a current
// routine has no set to fall back on.
OtValue* OB_GET_UNCONVERTED_VAR(ObContext* ctx, ObGroup** group, uint16_t symbol, uint16_t shared) {
  ObLookSym* set = shared ? (*group ? &(*group)->symbols : nullptr)
                          : (ctx->current_routine ? &ctx->current_routine->locals : nullptr);
  return ob_get_unupdated_var(ctx, group, set, symbol, 0);
}

}  // extern "C"
