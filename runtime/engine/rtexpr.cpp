// rtexpr: stored expressions and the class lookup for creation (see
// engine/rtexpr.h).
#include "engine/rtexpr.h"

#include <string.h>

#include "kvutil/shdebug.h"
#include "ob/obancest.h"
#include "ob/obclass.h"
#include "ob/obcurent.h"
#include "ob/obgrpstk.h"
#include "ob/objapi.h"
#include "ob/typedefs.h"
#include "ot/otarray.h"
#include "ot/otlvalue.h"
#include "rt/rtexec.h"

namespace {

constexpr int16_t kTraceClasses = 22;  // trace category of the class lookup

// Which result a run hands back.
enum class RtxRun { value, lvalue };

bool rtx_traced(ObContext* ctx) { return ctx->trace && ctx->trace->active; }

// The block of a stored expression: the header copied into a zeroed block,
// the code behind it.  False when the constant cannot be read.
bool rtx_stored_block(ObContext* ctx, ObConstRef ref, ObPcodeBlock* block) {
  memset(block, 0, sizeof *block);
  if (!ctx->current_group) return false;
  auto* constant = static_cast<uint8_t*>(OB_GET_CONST(ctx, ctx->current_group, ref));
  if (!constant) return false;
  OtStoredExprHeader header;
  memcpy(&header, constant, sizeof header);
  block->code_length = header.length;
  block->line_count = header.lines;
  block->header_word2 = header.depth;
  block->code = reinterpret_cast<uint16_t*>(constant + sizeof header);
  return true;
}

// The pool keeps constants byte-packed: code at an odd address is run from
// an aligned copy in the temp sub-pool (the executor reads whole words).
// The copy, or null when the code is used where it lies.
void* rtx_align_code(ObContext* ctx, ObPcodeBlock* block) {
  if (!block->code || !block->code_length || !((uintptr_t)block->code & 1u)) return nullptr;
  void* copy = KVSTG_ALLOC(ctx->storage, block->code_length, ctx->temp_pool);
  memcpy(copy, block->code, block->code_length);
  block->code = static_cast<uint16_t*>(copy);
  return copy;
}

// The thread the executor built for a block that does not outlive the call.
void rtx_free_thread(ObContext* ctx, ObPcodeBlock* block) {
  if (block->thread) KVSTG_FREE(ctx->storage, block->thread);
  if (block->thread_lines) KVSTG_FREE(ctx->storage, block->thread_lines);
  block->thread = nullptr;
  block->thread_lines = nullptr;
  block->engine_word = 0;
}

// A double or decimal result (not an array) gets its own block of the
// result sub-pool with the number the entry holds; the entry then refers
// to it (storage kind 3).
void rtx_own_number(ObContext* ctx, OtStackEntry* e) {
  OtValue& v = e->value;
  if (v.flags & OT_FLAG_COMPLEX) return;
  if (v.type != OT_TYPE_DOUBLE && v.type != OT_TYPE_DECIMAL) return;
  uint32_t size = v.type == OT_TYPE_DOUBLE ? 8u : 16u;
  void* block = KVSTG_ALLOC(ctx->storage, size, ctx->result_pool);
  uint16_t kind = OT_VALUE_KIND(&v);
  // The pushed forms keep the number in the entry's inline storage; a value
  // pushed as it stands points at its variable's number.
  const void* from = kind == OT_KIND_NONE || kind == OT_KIND_POINTER ? v.data.ptr : nullptr;
  if (from) memcpy(block, from, size);
  else memset(block, 0, size);
  v.flags = (uint16_t)((v.flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(OT_KIND_POINTER));
  v.data.ptr = block;
}

// Runs the block in the group and class entry; the popped result entry, or
// null when the run did not end normally or left nothing above the entries
// that were there before it.
OtStackEntry* rtx_run(ObContext* ctx, ObGroup* group, ObClassEntry* cls, ObPcodeBlock* block) {
  RtEngineContext* engine = ctx->engine;
  if (!engine || !block->code || !block->code_length) return nullptr;
  // Entries below the expression's, as a count: the executor may move the
  // stack into its reservation on its first run.
  uint32_t below = ctx->evalstack.base ? (uint32_t)(ctx->evalstack.top - ctx->evalstack.base) : 0;
  ob_push_group(ctx, group);
  uint16_t result = rt_exec_pcode(engine, cls, block);
  ob_pop_group(ctx);
  rtx_free_thread(ctx, block);
  if (result != 1 || !ctx->evalstack.base) return nullptr;
  OtStackEntry* before = ctx->evalstack.base + below;
  if (ctx->evalstack.top <= before) return nullptr;
  OtStackEntry* e = ctx->evalstack.top - 1;
  ctx->evalstack.top = e;
  // Anything more the code left belongs to no one: dropped with it.
  if (e != before) {
    memmove(before, e, sizeof *e);
    e = before;
    ctx->evalstack.top = before;
  }
  return e;
}

// A stored expression's run in the running script's group and class.
OtStackEntry* rtx_run_stored(ObContext* ctx, ObConstRef ref) {
  ObPcodeBlock block;
  if (!rtx_stored_block(ctx, ref, &block)) return nullptr;
  ObGroup* g = ctx->current_group;
  uint16_t running_class = (uint16_t)(ctx->engine_words & 0xFFFFu);
  ObClassEntry* cls = running_class == OB_NO_CLASS ? nullptr : OB_GET_CLASS_ENTRY(ctx, &g, running_class);
  void* aligned = rtx_align_code(ctx, &block);
  OtStackEntry* e = rtx_run(ctx, ctx->current_group, cls, &block);
  if (aligned) KVSTG_FREE(ctx->storage, aligned);
  return e;
}

// The value of a popped result, made independent of the stack and of
// constants and shared data.
void rtx_value_out(ObContext* ctx, OtStackEntry* e, int16_t source_group, OtValue* out) {
  rtx_own_number(ctx, e);
  *out = e->value;
  if (out->type != OT_TYPE_VOID && !(out->flags & OT_FLAG_NULL)) ot_copy_value(ctx, source_group, out, 0);
}

}  // namespace

extern "C" {

OtStackEntry* ot_eval_stored_expr(ObContext* ctx, ObConstRef ref, OtValue* out) {
  OtStackEntry* e = rtx_run_stored(ctx, ref);
  if (!e) return nullptr;
  rtx_value_out(ctx, e, e->lvalue.group, out);
  return e;
}

OtValue* ot_eval_stored_lvalue(ObContext* ctx, ObConstRef ref, OtLvalue* lvalue) {
  OtStackEntry* e = rtx_run_stored(ctx, ref);
  if (!e) return nullptr;
  *lvalue = e->lvalue;
  return static_cast<OtValue*>(e->value.data.ptr);
}

uint16_t ot_store_stored_lvalue(ObContext* ctx, ObConstRef ref, OtValue* source, uint16_t class_check) {
  OtLvalue lvalue;
  OtValue* cell = ot_eval_stored_lvalue(ctx, ref, &lvalue);
  if (!cell) return 0;
  return ot_set_lvalue_notify(ctx, &lvalue, cell, source, class_check);
}

OtStackEntry* OT_EVAL_EXPR(ObContext* ctx, ObGroup* group, int16_t group_id, ObClassEntry* cls,
                           ObPcodeBlock* block, OtValue* out) {
  if (!block) return nullptr;
  // The group record when given, else the group of the id.
  if (!group && group_id >= 0) group = OB_GROUP_DATA_SRCH(ctx, group_id);
  OtStackEntry* e = rtx_run(ctx, group, cls, block);
  if (!e) return nullptr;
  rtx_own_number(ctx, e);
  *out = e->value;
  return e;
}

uint16_t ot_find_new_class(ObContext* ctx, ObGroup** group, uint16_t class_id, const char* name,
                           ObGroup** out_group, uint16_t* out_class) {
  bool traced = rtx_traced(ctx);
  if (traced) SH_DBG_ENTER(ctx->trace, kTraceClasses, "ot_find_new_class");
  // 2. The primary class of the creating class; a secondary class moves
  // the group to the ancestor that matches it.
  ObGroup* primary_group = *group;
  uint16_t primary = OB_GET_PRIMARY_CLASS(ctx, &primary_group, class_id);
  if (primary != class_id || primary_group != *group) {
    ObGroup* g = *group;
    if (ob_sec_class_ancestor(ctx, &g, class_id, primary_group, primary) != OB_NO_CLASS) *group = g;
  }
  // 3. The name among the group's types.
  ObGroup* found_group = *group;
  uint16_t id = found_group ? OB_TYPE_REFERENCE(ctx, found_group, name) : OB_NO_CLASS;
  if (id == OB_NO_CLASS) {
    // 4. Among the groups of the primary class's ancestors.
    if (traced) _SH_DBG_OUT(kTraceClasses, "Search for secondary class: %s \n", name);
    ObGroup* ancestor_group = primary_group;
    uint16_t inherited = primary != OB_NO_CLASS && primary_group
                             ? ob_type_ref_in_ancestors(ctx, &ancestor_group, primary, name)
                             : OB_NO_CLASS;
    if (inherited == OB_NO_CLASS) {
      if (traced) _SH_DBG_OUT(0, "Class being instantiated no longer exists: %s\n", name);
    } else {
      ObGroup* owner_group = ancestor_group;
      uint16_t owner = OB_GET_PRIMARY_CLASS(ctx, &owner_group, inherited);
      const char* owner_name = owner_group ? ob_typedef_slot_name(ctx, owner_group, owner) : nullptr;
      if (!owner_name) owner_name = "";
      if (traced)
        _SH_DBG_OUT(kTraceClasses, "Promote ancestor sec class to current class: %s prim: %s\n", name,
                    owner_name);
      uint16_t status = 0;
      id = ob_declare_actual_inherited_class(ctx, primary_group, name, owner_name, primary, &status);
      found_group = primary_group;
    }
  }
  // 5.
  *out_group = found_group;
  *out_class = id;
  if (traced) SH_DBG_LEAVE(ctx->trace, kTraceClasses, "ot_find_new_class");
  return 1;
}

}  // extern "C"
