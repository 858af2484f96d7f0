// The current routine, local variables and constants: routine symbols of
// classes, opening and closing routines and routine instances with their
// arguments, the locals of the current routine (or the group's variables
// when none is open) and the constants of the current routine or group.
#include "ob/obcurent.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obevents.h"
#include "ob/obevlook.h"
#include "ob/obfnlook.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
#include "ob/obroutin.h"
#include "ob/obrunstk.h"
#include "ob/obvar.h"
#include "ob/typedefs.h"
#include "ob/appbuild.h"
#include "ot/otarray.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"

namespace {

// The data at a reference's offset in a pool, null when it lies outside.
void* ob_const_at(ObConstPool* pool_rec, ObConstRef ref) {
  // Pool offsets never pass 65535, so the low 16 bits of a reference hold the whole offset, and
  // the mask drops the group-pool mark that OB_SET_CONST adds.
  uint32_t offset = ref & 0xFFFFu;
  // Only the start of the item is checked; its length must be known to the caller. With 12 bytes
  // of data, offset 11 gives an address and offset 12 gives null, which also happens to an empty
  // item stored last.
  if (!pool_rec || !pool_rec->data || offset >= pool_rec->data_length) return nullptr;
  // The address points into the growable data area, and a later OB_ADD_CONST_DATA on the same pool
  // may move that area. Keep the reference rather than the pointer across additions.
  return pool_rec->data + offset;
}

ObConstPool* ob_routine_pool(ObContext* ctx) {
  return ctx->current_routine ? ctx->current_routine->pool_rec : nullptr;
}

}  // namespace

extern "C" {

// Stores a constant in the current routine's pool and returns the plain offset; with no routine
// open it goes to the group's pool and the offset carries OB_CONST_GROUP_POOL. A plain offset has
// meaning only while the same routine is current, because the reference does not say which routine
// it belongs to.
ObConstRef OB_SET_CONST(ObContext* ctx, ObGroup* group, const void* data, uint16_t kind, uint16_t count,
                        uint32_t length) {
  if (ctx->current_routine)
    return OB_ADD_CONST_DATA(ctx, ctx->current_routine->pool_rec, data, kind, count, length);
  if (!group || !group->pool_rec) return OB_CONST_FULL;
  uint32_t offset = OB_ADD_CONST_DATA(ctx, group->pool_rec, data, kind, count, length);
  // The refusal value is passed on without the mark, so callers can compare the result with
  // OB_CONST_FULL in both cases.
  return offset == OB_CONST_FULL ? OB_CONST_FULL : (offset | OB_CONST_GROUP_POOL);
}

// The mark in the reference picks the pool, not the state of the context: a marked reference reads
// the group's pool even while a routine is open. An unmarked one is looked up in whichever routine
// is current now, and gives null when there is none.
void* OB_GET_CONST(ObContext* ctx, ObGroup* group, ObConstRef ref) {
  if (ref & OB_CONST_GROUP_POOL) return group ? ob_const_at(group->pool_rec, ref) : nullptr;
  return ob_const_at(ob_routine_pool(ctx), ref);
}

// Does the same as OB_GET_CONST for a caller that has only the group's id. The status is reset
// just on the marked path, where a group must be looked up; an unmarked reference leaves
// ctx->status as it was.
void* ob_get_const_in_group(ObContext* ctx, int16_t group, ObConstRef ref) {
  if (ref & OB_CONST_GROUP_POOL) {
    ctx->status = OB_OK;
    return OB_GET_CONST(ctx, ob_group_by_id(ctx, group), ref);
  }
  return ob_const_at(ob_routine_pool(ctx), ref);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Routines, routine instances and locals.
//
// A by-reference argument that is not an array is held through a form-2 slot
// of the routine instance's table:
//
//   offset  size  content
//   0       4     address of the caller's cell (refreshed by ob_ref_arg_cell)
//   4       2     group id of the caller's cell
//   6       2     type of the value
//   8       1     caller's lvalue kind + 1 (1 field, 2 group variable, 3 local,
//                 4 script instance variable), 0 when it is not known (so a
//                 slot filled only with the address, bytes 0-7, is read by it)
//   9       1     caller's lvalue item flag (nonzero: an array item)
//   10      4     caller's lvalue owner (instance id, or class + routine symbol)
//   14      2     caller's lvalue index (field or variable)
//   16      4     caller's lvalue item index (0-based)
// Bytes 8-19 let the cell be found again, so that no address is trusted
// after the array or table holding the caller's cell was reallocated.

namespace {

// The low five bits are zero, so a cell set to these flags starts as symbol kind 0 until another
// kind is merged in.
constexpr uint16_t kRoutineSymFlags = 0x1480u;
// Kind 0 means that the data word is a routine id of the class's own lists; kind 1 means that it
// is an index into the group's global symbol table, which ob_follow_routine_ref resolves.
constexpr uint16_t kSymKindMask = 0x001Fu;
constexpr uint8_t kNoLvalueKind = 0;

// Traced functions below call obcurent_leave on their early returns too, so that enter and leave
// stay paired. A new return path needs the same call.
void obcurent_enter(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, name);
}

void obcurent_leave(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, name);
}

ObLookupEntry* obcurent_symbol(ObClassEntry* entry, uint16_t symbol) {
  return entry ? ob_var_entry(&entry->routines, symbol) : nullptr;
}

bool obcurent_in_use(const ObLookupEntry* e) { return e && (e->value.flags & OT_FLAG_INUSE); }

void obcurent_set_routine_cell(ObLookupEntry* e, uint16_t routine_id) {
  e->value.flags = kRoutineSymFlags;
  e->value.type = OB_NO_CLASS;
  e->value.data.u32 = routine_id;
}

ObRunStackEntry* obcurent_top(ObContext* ctx) { return ctx->current_run_entry; }

// The cell an lvalue names, found afresh; null when it is gone.
OtValue* obcurent_lvalue_cell(ObContext* ctx, uint8_t kind, uint8_t item, int16_t group, uint32_t owner,
                              uint16_t index, uint32_t item_index) {
  OtValue* cell = nullptr;
  // These are the raw lvalue kinds, one less than the number kept in byte 8 of a reference slot.
  // Kinds 0 and 3 share a branch because the owner is an instance id for both.
  switch (kind) {
    case 0:
    case 3:
      cell = OB_GET_FIELD_DATA(ctx, OB_INST_GROUP(owner), OB_INST_SLOT(owner), index);
      break;
    case 1: {
      ObGroup* g = ob_group_by_id(ctx, group);
      ObLookupEntry* e = g ? ob_var_entry(&g->symbols, index) : nullptr;
      cell = e ? &e->value : nullptr;
      break;
    }
    case 2: {
      // The owner of a local packs the class id in the low half and the routine symbol in the high
      // half: 0x00030012 is class 0x12, symbol 3. If no such routine entry is found, the cell is
      // gone and the result is null.
      ObRoutineEntry* r = ob_find_run_entry(ctx, group, static_cast<uint16_t>(owner & 0xFFFFu),
                                            static_cast<uint16_t>(owner >> 16));
      ObLookupEntry* e = r ? ob_var_entry(&r->locals, index) : nullptr;
      cell = e ? &e->value : nullptr;
      break;
    }
    default:
      return nullptr;
  }
  if (!cell || !item) return cell;
  // The item flag was recorded when the cell held an array. If it no longer does, its data words
  // must not be used as an array's group and slot.
  if (!(cell->flags & OT_FLAG_COMPLEX)) return nullptr;
  uint32_t count = 0;
  auto* items = static_cast<uint8_t*>(ob_get_array_data(ctx, cell->data.s[0], cell->data.s[1], &count, 0));
  // The item index is 0-based and the array may have shrunk since it was recorded: with a count of
  // 4, indexes 0 to 3 pass and 4 gives null.
  if (!items || item_index >= count) return nullptr;
  return reinterpret_cast<OtValue*>(items + item_index * sizeof(OtValue));
}

// Binds argument i of the routine instance; 1 when bound.
uint16_t obcurent_bind_arg(ObContext* ctx, ObGroup* group, ObRoutineEntry* inst, const OtValue* formal,
                           uint16_t i, OtStackEntry* actual) {
  // Arguments take the first locals of the instance in order, so argument i lands in local i. A
  // missing local or a missing actual refuses the binding.
  ObLookupEntry* local = ob_var_entry(&inst->locals, i);
  if (!local || !actual) return 0;
  OtValue* lcell = &local->value;
  // The formal decides how the argument is passed; without a formal it is passed by value.
  bool by_ref = formal && ((formal->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT) == OT_VARKIND_ARGREF;
  // The caller's array is read where the caller stands (its routine current).
  OtValue* caller_array = by_ref && (lcell->flags & OT_FLAG_COMPLEX) ? static_cast<OtValue*>(actual->value.data.ptr)
                                                                      : nullptr;
  ObArrayDesc* source =
      caller_array ? ob_get_array(ctx, caller_array->data.s[0], caller_array->data.s[1], nullptr, 1) : nullptr;
  ObRoutineEntry* previous = ctx->current_routine;
  // From here on, lookups that go by the current routine see the instance. The caller's routine is
  // put back before returning, also when the binding failed, because the next argument must again
  // be read from the caller's side.
  ctx->current_routine = inst;
  uint16_t result = 1;
  if (by_ref) {
    // A local whose data names no group gets the called group's id first, since the complex entry
    // is looked up with that word just below.
    if (lcell->data.s[0] == OB_NO_GROUP) lcell->data.s[0] = group->id;
    OtLvalue* lv = &actual->lvalue;
    if (lcell->flags & OT_FLAG_COMPLEX) {
      OtValue* caller = caller_array;
      ObComplexEntry* mine = ob_get_complex_entry(ctx, lcell->data.s[0], lcell->data.s[1]);
      if (source && mine) {
        ob_own_array_items(ctx, source, 1);
        // The instance's entry is pointed at the caller's own descriptor. No items are copied, so
        // both sides work on one array.
        mine->body.array.items.data.ptr = source;
        // The old variable kind is cleared before 3 << 5 (0x60) is set; the other declared flags
        // survive.
        mine->body.array.declared_flags =
            static_cast<uint16_t>((mine->body.array.declared_flags & ~OT_FLAG_VARKIND_MASK) | (3u << 5));
        // The array's group comes from the caller's cell; when that cell names none, the group
        // recorded in the lvalue is used instead.
        mine->body.array.group = caller->data.s[0] == OB_NO_GROUP ? lv->group : caller->data.s[0];
      } else {
        result = 0;
      }
    } else {
      OtValue* caller = static_cast<OtValue*>(actual->value.data.ptr);
      ObComplexEntry* slot = ob_get_complex_entry(ctx, lcell->data.s[0], lcell->data.s[1]);
      if (caller && slot) {
        if (OT_VALUE_KIND(caller) == OT_KIND_CONSTREF) ot_own_const_value(ctx, ob_group_by_id(ctx, lv->group), caller);
        uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(caller));
        uint8_t* b = slot->body.bytes;
        // The slot is packed, with the 4-byte owner starting at byte 10, so the fields are copied
        // with memcpy and not written through typed pointers. ob_ref_arg_cell reads the same
        // offsets; change both together.
        memcpy(b, &address, 4);
        memcpy(b + 4, &lv->group, 2);
        memcpy(b + 6, &caller->type, 2);
        // Shifting by one keeps 0 free for "not known": a local, kind 2, is stored as 3. A kind
        // above 3 is stored as 0, and ob_ref_arg_cell then relies on the address alone.
        b[8] = lv->kind <= 3 ? static_cast<uint8_t>(lv->kind + 1) : kNoLvalueKind;
        b[9] = lv->item ? 1 : 0;
        memcpy(b + 10, &lv->owner, 4);
        memcpy(b + 14, &lv->index, 2);
        memcpy(b + 16, &lv->item_index, 4);
      } else {
        result = 0;
      }
    }
  } else {
    // By value, the argument is assigned like an ordinary local variable. The lvalue describes the
    // target as local i of the top run entry, with the owner packed the way obcurent_lvalue_cell
    // unpacks it: class 5 and symbol 2 give 0x00020005.
    ObRunStackEntry* top = obcurent_top(ctx);
    OtLvalue lv;
    memset(&lv, 0, sizeof lv);
    lv.kind = 2;
    lv.group = top ? top->group : group->id;
    lv.owner = top ? (static_cast<uint32_t>(top->class_id) | (static_cast<uint32_t>(top->symbol) << 16)) : 0;
    lv.index = i;
    // The assignment works on a copy, so the cell on the evaluation stack keeps its own contents.
    OtValue value = actual->value;
    if ((lcell->flags & OT_FLAG_COMPLEX) && (value.flags & OT_FLAG_COMPLEX))
      result = ot_assign_array(ctx, lcell, &value, actual->lvalue.group, &lv);
    else
      result = OT_SET_LVALUE(ctx, group->id, lcell, &value, &lv, 1);
  }
  ctx->current_routine = previous;
  return result;
}

}  // namespace

extern "C" {

// Declares a routine symbol of a class, under alt_name when one is given. Kind 0 gets a routine
// entry in func_routines and its id goes into the symbol's cell; another kind just stores the
// given value there. The result is the symbol, but failure is reported through *status, which is 1
// when the arguments are missing or the symbol could not be placed.
uint16_t OB_ROUT_DECLARE(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* name,
                         const char* alt_name, uint16_t kind, uint16_t value, StgPoolId pool,
                         uint16_t* func_index, uint16_t* status) {
  obcurent_enter(ctx, "ob_rout_declare");
  uint16_t local_status = 0;
  if (!status) status = &local_status;
  *status = 0;
  if (!entry || !name) {
    *status = 1;
    obcurent_leave(ctx, "ob_rout_declare");
    return OB_NO_INDEX;
  }
  uint16_t st = 0;
  uint16_t symbol = ob_looksym_declare(ctx, &st, alt_name ? alt_name : name, &entry->routines);
  ObLookupEntry* e = symbol == OB_NO_INDEX ? nullptr : obcurent_symbol(entry, symbol);
  if (st == OB_SYM_NO_ROOM || !e) {
    *status = 1;
    obcurent_leave(ctx, "ob_rout_declare");
    return symbol;
  }
  if (kind != 0) {
    // For kind 1 the stored value is the global symbol index that ob_follow_routine_ref later
    // reads back from the cell.
    e->value.flags = kRoutineSymFlags;
    e->value.type = OB_NO_CLASS;
    e->value.data.u32 = value;
  } else {
    if (!entry->func_routines) entry->func_routines = ob_init_routlist(ctx, 10, pool);
    // Declaring a routine again reuses its entry, and the id in the cell stays the same. A filled
    // cell of another kind holds no routine id, so it is given a new entry instead.
    if (OT_VALUE_KIND(&e->value) != OT_KIND_NONE && (e->value.flags & kSymKindMask) == 0) {
      ob_reuse_routine(ctx, entry->func_routines, e->value.data.w[0], symbol, pool, 1);
    } else {
      uint16_t id = ob_add_routine(ctx, entry->func_routines, 0, symbol, pool);
      obcurent_set_routine_cell(e, id);
    }
  }
  // This runs after both branches because both leave the kind bits to it. Only the low five bits
  // change: flags 0x1480 with kind 2 become 0x1482.
  e->value.flags = static_cast<uint16_t>((e->value.flags & ~kSymKindMask) | (kind & kSymKindMask));
  // Kind 1 leaves the function index table and *func_index untouched. Other kinds make sure that
  // the table is built, but only kind 0 gets an entry in it, made under name and not alt_name; the
  // rest report OB_NO_INDEX.
  if (kind != 1) {
    ob_build_func_index_table(ctx, group, entry);
    uint16_t index = kind == 0 ? ob_set_func_index_entry(ctx, group, entry, name, e->value.data.w[0])
                               : static_cast<uint16_t>(OB_NO_INDEX);
    if (func_index) *func_index = index;
  }
  obcurent_leave(ctx, "ob_rout_declare");
  return symbol;
}

// Declares an event script of a class: adds the symbol, gives it a routine in event_routines, and
// enters it in the event index when the type knows an event of that name.
uint16_t OB_EVENT_DECLARE(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* name,
                          StgPoolId pool, uint16_t* duplicate, uint16_t with_code) {
  obcurent_enter(ctx, "ob_event_declare");
  uint16_t dup = 0;
  if (!duplicate) duplicate = &dup;
  *duplicate = 0;
  uint16_t symbol = entry && name ? ob_add_event_script_symbol(ctx, entry, name, duplicate) : OB_NO_INDEX;
  ObLookupEntry* e = symbol == OB_NO_INDEX ? nullptr : obcurent_symbol(entry, symbol);
  // A duplicate returns its symbol with the cell and the routine list unchanged, so the caller
  // must look at *duplicate to tell it from a new declaration.
  if (*duplicate || !e) {
    obcurent_leave(ctx, "ob_event_declare");
    return symbol;
  }
  if (!entry->event_routines) entry->event_routines = ob_init_routlist(ctx, 10, pool);
  if (OT_VALUE_KIND(&e->value) != OT_KIND_NONE) {
    // Bit 15 of the stored id is not part of the list position: 0x8003 means entry 3.
    ob_reuse_routine(ctx, entry->event_routines, e->value.data.w[0] & 0x7FFFu, symbol, pool, with_code);
  } else {
    uint16_t id = ob_add_routine(ctx, entry->event_routines, 1, symbol, pool);
    obcurent_set_routine_cell(e, id);
  }
  e->value.flags &= static_cast<uint16_t>(~kSymKindMask);
  if (entry->record) {
    uint16_t index = OB_TYPE_EVENT_REF(ctx, group, entry->record->class_id, name, nullptr);
    if (index != OB_NO_INDEX) {
      ob_set_event_index_entry(ctx, group, entry, index, e->value.data.w[0], symbol);
      // The current event word counts from event index 2, so index 2 is stored as 0. Without the
      // lower bound, index 1 would wrap round to 65535.
      if (index >= 2 && entry->body && entry->body->words[OB_BODY_EVENT_SCRIPTS] == 1)
        entry->body->words[OB_BODY_CUR_EVENT] = static_cast<uint16_t>(index - 2);
    }
  }
  obcurent_leave(ctx, "ob_event_declare");
  return symbol;
}

// Makes a function routine current and returns it. On failure it returns null and leaves the
// former routine current, so a caller that ignores the result would go on adding locals and
// constants to that one.
ObRoutineEntry* OB_OPEN_ROUTINE(ObContext* ctx, ObClassEntry* entry, uint16_t symbol) {
  obcurent_enter(ctx, "ob_open_routine");
  ObRoutineEntry* r = nullptr;
  ObLookupEntry* e = obcurent_symbol(entry, symbol);
  if (obcurent_in_use(e) && entry->func_routines) {
    uint16_t index = e->value.data.w[0] & 0x7FFFu;
    if (index < entry->func_routines->count) r = &entry->func_routines->entries[index];
  }
  if (r) ctx->current_routine = r;
  obcurent_leave(ctx, "ob_open_routine");
  return r;
}

ObRoutineEntry* OB_OPEN_EVENT_ROUTINE(ObContext* ctx, ObClassEntry* entry, uint16_t symbol) {
  obcurent_enter(ctx, "ob_open_event_routine");
  ObRoutineEntry* r = nullptr;
  ObLookupEntry* e = obcurent_symbol(entry, symbol);
  if (obcurent_in_use(e) && entry->event_routines) {
    uint16_t index = e->value.data.w[0] & 0x7FFFu;
    if (index < entry->event_routines->count) {
      ObRoutineEntry* candidate = &entry->event_routines->entries[index];
      // Unlike a function, an event routine opens only when it has a status record with a nonzero
      // code status; otherwise the current routine stays as it was.
      if (candidate->status && candidate->status->code_status != 0) r = candidate;
    }
  }
  if (r) ctx->current_routine = r;
  obcurent_leave(ctx, "ob_open_event_routine");
  return r;
}

// From here on, declarations, variable settings and new constants go to the group until a routine
// is opened again.
void OB_CLOSE_ROUTINE(ObContext* ctx) { ctx->current_routine = nullptr; }

// Pushes an instance of the routine and binds its arguments from the evaluation stack. It returns
// 1 when all were bound, 0 when there is no such routine, and otherwise the result of the binding
// that stopped the loop. Pair a result of 1 with ob_close_routine_inst.
uint16_t ob_open_routine_inst(ObContext* ctx, ObGroup* group, ObClassEntry* entry, void* caller,
                              uint16_t symbol, OtValue* formals, uint16_t count, void* descriptors,
                              uint16_t w) {
  obcurent_enter(ctx, "ob_open_routine_inst");
  ObLookupEntry* e = obcurent_symbol(entry, symbol);
  uint16_t event = 0;
  ObRoutineEntry* routine = e && group ? ob_get_routine_entry(entry, e->value.data.w[0], &event) : nullptr;
  if (!routine) {
    obcurent_leave(ctx, "ob_open_routine_inst");
    return 0;
  }
  // The descriptor address is handed to the run stack as two 16-bit words, low half first:
  // 0x12345678 goes as 0x5678 and 0x1234.
  uint32_t args = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptors));
  uint16_t class_id = entry->record ? entry->record->class_id : static_cast<uint16_t>(OB_NO_CLASS);
  // The instance is not made current here, because obcurent_bind_arg has to read the caller's
  // arrays while the caller's routine is current.
  ObRoutineEntry* inst = ob_push_routine(ctx, routine, group->pool, group->id, class_id, symbol, w,
                                         static_cast<uint16_t>(args & 0xFFFFu), static_cast<uint16_t>(args >> 16),
                                         count);
  uint16_t result = 1;
  const uint16_t* desc = static_cast<const uint16_t*>(descriptors);
  for (uint16_t i = 0; i < count && result == 1; ++i) {
    OtStackEntry* actual = nullptr;
    if (desc && ctx->evalstack.base) {
      // Each argument has three 16-bit descriptor words, and the last is its position on the
      // evaluation stack: argument 1 uses word 5. A position beyond the capacity leaves the actual
      // null, which makes the binding fail.
      uint16_t position = desc[3 * i + 2];
      if (position < ctx->evalstack.capacity) actual = &ctx->evalstack.base[position];
    }
    result = obcurent_bind_arg(ctx, group, inst, formals ? &formals[i] : nullptr, i, actual);
  }
  // The instance becomes current only when fully bound. Otherwise it is popped again, so a failed
  // call leaves no entry behind and needs no ob_close_routine_inst.
  if (result == 1)
    ctx->current_routine = inst;
  else
    ctx->current_routine = ob_pop_routine(ctx);
  obcurent_leave(ctx, "ob_open_routine_inst");
  return result;
}

// Opens an instance without arguments. With nothing to bind, the pushed routine can become current
// at once.
uint16_t ob_open_module_inst(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t symbol,
                             uint16_t w) {
  obcurent_enter(ctx, "ob_open_module_inst");
  ObLookupEntry* e = obcurent_symbol(entry, symbol);
  uint16_t event = 0;
  ObRoutineEntry* routine =
      obcurent_in_use(e) && group ? ob_get_routine_entry(entry, e->value.data.w[0], &event) : nullptr;
  uint16_t result = 0;
  if (routine) {
    uint16_t class_id = entry->record ? entry->record->class_id : static_cast<uint16_t>(OB_NO_CLASS);
    ctx->current_routine = ob_push_routine(ctx, routine, group->pool, group->id, class_id, symbol, w, 0, 0, 0);
    result = 1;
  }
  obcurent_leave(ctx, "ob_open_module_inst");
  return result;
}

// Ends an instance opened by one of the two functions above; the routine returned by the pop
// becomes current. Call it once for each successful open.
void ob_close_routine_inst(ObContext* ctx) { ctx->current_routine = ob_pop_routine(ctx); }

// Follows symbols of kind 1 through the global symbol tables until it reaches one of another kind,
// moving *group, *entry and *symbol along at each step. A result of 1 does not prove that a
// routine was found: the chain may end at a missing symbol or with *entry null, so callers must
// test these.
uint16_t ob_follow_routine_ref(ObContext* ctx, ObGroup** group, ObClassEntry** entry, uint16_t* symbol) {
  ctx->status = OB_OK;
  uint16_t result = 1;
  // The depth limit ends a chain of references that leads back to itself.
  for (uint32_t depth = 0; result == 1 && depth < OB_CHAIN_LIMIT; ++depth) {
    ObLookupEntry* e = obcurent_symbol(*entry, *symbol);
    if (!e || (e->value.flags & kSymKindMask) != 1) break;
    ObGroup* g = *group;
    uint16_t n = e->value.data.w[0];
    if (!g || !g->glbsym || n >= g->glbsym->count) return 0;
    ObGlbSymEntry* s = &g->glbsym->entries[n];
    // References are resolved on first use; one already marked as resolved is followed directly.
    if ((s->flags & OB_GLBSYM_RESOLVED_MASK) != OB_GLBSYM_RESOLVED) {
      result = ob_resolve_glbsym(ctx, g, s);
      if (result != 1) break;
    }
    ObGroup* defining = ob_group_by_id(ctx, s->group);
    *group = defining;
    *symbol = s->index_word;
    ObLookupEntry* slot = defining ? ob_typedef_slot(defining, s->class_word) : nullptr;
    *entry = slot ? ob_typedef_slot_entry(defining, slot) : nullptr;
    // A class entry without a body counts as not there, and the walk stops on it with *entry null.
    if (*entry && !(*entry)->body) *entry = nullptr;
    if (!*entry) break;
  }
  return result;
}

uint16_t OB_DOES_EVENT_SCRIPT_EXIST(ObContext* ctx, ObClassHandle cls, uint16_t event_index) {
  // A class handle holds the class id in its high half and the group id in its low half:
  // 0x00120003 is class 0x12 in group 3.
  uint16_t class_id = static_cast<uint16_t>(cls >> 16);
  if (class_id == OB_NO_CLASS) return 0;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, static_cast<int16_t>(cls & 0xFFFFu));
  if (!g) return 0;
  // The lookup may move this pointer to the group that defines the class, so the check at the end
  // compares with its id and not with that of g.
  ObGroup* at = g;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ctx, &at, class_id);
  if (!entry || !entry->event_index || !entry->body || !entry->record) return 0;
  if (event_index >= entry->body->words[OB_BODY_EVENT_INDEX]) return 0;
  const ObScriptIndexEntry& x = entry->event_index[event_index];
  // The index entry must name this very class and group. One that points to a script of another
  // class gives 0, so the answer covers only the class's own scripts.
  return x.routine_id != OB_NO_INDEX && x.group == at->id && x.class_id == entry->record->class_id ? 1 : 0;
}

const char* ob_routine_sym_name(ObClassEntry* entry, uint16_t symbol) {
  if (!entry || !entry->routines.lookup || symbol >= entry->routines.lookup->count) return nullptr;
  return ob_lookup_getname(nullptr, entry->routines.lookup, symbol);
}

uint16_t OB_LOCAL_VAR_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                              uint16_t owner, uint16_t type, uint16_t* status) {
  obcurent_enter(ctx, "ob_local_var_declare");
  ObRoutineEntry* r = ctx->current_routine;
  // The symbol returned belongs to the routine's locals or to the group's variables, depending on
  // whether a routine is open; use it under the same condition.
  uint16_t s = r ? ob_var_declare(ctx, &r->locals, r->complex, name, flags, owner, type, 0, status)
                 : OB_GLOBAL_VAR_DECLARE(ctx, group, name, flags, owner, type, status);
  obcurent_leave(ctx, "ob_local_var_declare");
  return s;
}

uint16_t OB_LOCAL_ARRAY_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                                uint16_t owner, uint16_t type, ObArrayDef* def, uint16_t* status) {
  obcurent_enter(ctx, "ob_local_array_declare");
  ObRoutineEntry* r = ctx->current_routine;
  uint16_t s = r ? ob_array_declare(ctx, &r->locals, r->complex, name, flags, owner, type, def, 0, status)
                 : OB_GLOBAL_ARRAY_DECLARE(ctx, group, name, flags, owner, type, def, status);
  obcurent_leave(ctx, "ob_local_array_declare");
  return s;
}

uint16_t OB_LOCAL_VAR_REFERENCE(ObContext* ctx, const char* name, uint16_t* type, uint16_t* flags) {
  ObRoutineEntry* r = ctx->current_routine;
  // There is no fallback to the group's variables here, unlike in the declaring and setting
  // functions. Without an open routine the name is simply not found.
  return r ? ob_var_reference(ctx, &r->locals, name, type, flags) : static_cast<uint16_t>(OB_NO_INDEX);
}

void OB_LOCAL_SET_VAR(ObContext* ctx, ObGroup* group, uint16_t symbol, uint32_t value) {
  ObRoutineEntry* r = ctx->current_routine;
  if (!r) {
    OB_GLOBAL_SET_VAR(ctx, group, symbol, value);
    return;
  }
  // Only the data is written; the cell's flags and type stay, and a symbol without an entry is
  // ignored.
  if (ObLookupEntry* e = ob_var_entry(&r->locals, symbol)) e->value.data.u32 = value;
}

void OB_LOCAL_SET_ID_VAR(ObContext* ctx, ObGroup* group, uint16_t symbol, uint16_t value) {
  ObRoutineEntry* r = ctx->current_routine;
  if (!r) {
    OB_GLOBAL_SET_ID_VAR(ctx, group, symbol, value);
    return;
  }
  // Just the first data word changes, so the other half of the value keeps its contents.
  if (ObLookupEntry* e = ob_var_entry(&r->locals, symbol)) e->value.data.w[0] = value;
}

// Moves the values of a symbol set into constants. With all_kinds 0, only cells whose variable
// kind is 0 are converted, which leaves out reference arguments and the like. A set without a
// lookup table has nothing to convert and gives 1.
uint16_t ob_convert_set_to_const(ObContext* ctx, ObGroup* group, ObLookSym* set, uint16_t all_kinds) {
  uint16_t result = 1;
  if (!set || !set->lookup) return result;
  for (uint16_t i = 0; i < set->lookup->count; ++i) {
    ObLookupEntry* e = ob_var_entry(set, i);
    if (!e || !(e->value.flags & OT_FLAG_INUSE)) continue;
    OtValue* cell = &e->value;
    if (!all_kinds && ((cell->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT) != 0) continue;
    // Arrays are converted item by item. Of the simple values, only those held through a non-null
    // pointer are converted; the others stay as they are.
    if (cell->flags & OT_FLAG_COMPLEX)
      result = ob_array_items_to_const(ctx, group, cell);
    else if (OT_VALUE_KIND(cell) == OT_KIND_POINTER && cell->data.ptr)
      ot_value_to_const(ctx, cell, &result);
  }
  return result;
}

// Converts the current routine's locals or, with none open, the group's variables. With neither
// there is nothing to do, and the result is 1.
uint16_t OB_CONVERT_VARS_TO_CONST(ObContext* ctx, ObGroup* group) {
  ObRoutineEntry* r = ctx->current_routine;
  if (r) return ob_convert_set_to_const(ctx, group, &r->locals, 0);
  return group ? ob_convert_set_to_const(ctx, group, &group->symbols, 0) : 1;
}

// Returns the caller's cell behind a by-reference argument, using the slot that obcurent_bind_arg
// filled. Call it for each access instead of keeping the pointer, since the table or array that
// holds the cell may have moved.
OtValue* ob_ref_arg_cell(ObContext* ctx, int16_t group, int16_t slot) {
  ObComplexEntry* e = ob_get_complex_entry(ctx, group, slot);
  if (!e) return nullptr;
  uint8_t* b = e->body.bytes;
  uint32_t address = 0;
  memcpy(&address, b, 4);
  // Without a usable kind the cell cannot be searched for, so the stored address is the answer.
  // Stored kinds run from 1 to 4.
  if (b[8] == kNoLvalueKind || b[8] > 4) return reinterpret_cast<OtValue*>(static_cast<uintptr_t>(address));
  int16_t holder = 0;
  uint32_t owner = 0, item_index = 0;
  uint16_t index = 0;
  memcpy(&holder, b + 4, 2);
  memcpy(&owner, b + 10, 4);
  memcpy(&index, b + 14, 2);
  memcpy(&item_index, b + 16, 4);
  // Undoes the shift made at binding: a stored 3 becomes kind 2, a local.
  OtValue* cell = obcurent_lvalue_cell(ctx, static_cast<uint8_t>(b[8] - 1), b[9], holder, owner, index, item_index);
  // The address is refreshed with the result, and becomes 0 when the cell is gone. Byte 8 keeps
  // its kind, so the next call searches again.
  address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell));
  memcpy(b, &address, 4);
  return cell;
}

}  // extern "C"
