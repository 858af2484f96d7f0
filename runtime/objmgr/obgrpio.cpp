// The object entry of a group (version prefix, header and the five stored
// sections), its readers and savers, the copy, move and delete of an
// object's entries, the compile of a source entry; and the source entry:
// the texts of the group's classes and routines in their fixed order.
#include "ob/obgrpio.h"

#include <string.h>

#include "objmgr/oblibmgr.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obevlook.h"
#include "ob/obfnlook.h"
#include "ob/obglbsym.h"
#include "ob/obgrplst.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/oblibsym.h"
#include "ob/oblksym.h"
#include "ob/obscnsrc.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "ob/layouts.h"
#include "kvutil/shflip.h"
#include "kvutil/shgrwblk.h"
#include "win16/module.h"

namespace {

#pragma pack(push, 1)
// Packed, because these eight bytes go to and from the entry as they stand. The minor word comes
// before the major one, so code that compares whole versions has to combine the two itself.
// Writers store zeros in the last two words and no reader here looks at them.
struct ObEntryPrefix {
  uint16_t minor;
  uint16_t major;
  uint16_t zero[2];
};
#pragma pack(pop)
static_assert(sizeof(ObEntryPrefix) == 8, "object entry prefix");

// The leading 16 bytes of ObGroup are read and written straight from the record, so the order and
// size of its first fields belong to the stored format and can't be changed freely.
constexpr uint16_t kHeaderBytes = 16;

// Pairs with obgio_leave under the same name; a routine that has entered must pass through the
// leave call on its way out to keep the trace balanced.
void obgio_enter(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_LIBIO, name);
}
void obgio_leave(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_LIBIO, name);
}

// The kind sits in bits 2 to 4 of the flags: 0x0006 shifted right by two gives 1. The two bits
// below belong to a separate field that the readers and the writer change on their own.
uint16_t obgio_kind(const ObGroup* g) { return (uint16_t)((g->flags >> 2) & 7u); }

// A new zeroed group record in a sub-pool of its own.
ObGroup* obgio_new_record(ObContext* ctx) {
  // Everything read for the group goes into this sub-pool too, so a reader that fails early can
  // drop the record and its sections with one ob_free_subpool call.
  StgPoolId pool = ob_new_subpool(ctx);
  ObGroup* g = (ObGroup*)KVSTG_ALLOC(ctx->storage, sizeof(ObGroup), pool);
  memset(g, 0, sizeof *g);
  g->pool = pool;
  // Zero passes as a group table index in ob_save_group_entries, so the cleared record needs the
  // no-group id set explicitly.
  g->id = OB_NO_GROUP;
  return g;
}

// Makes the handle's changes fail at commit, so that nothing written through
// it reaches the library (a write with no buffer is refused and spoils it).
void obgio_spoil_handle(ObContext* ctx) {
  const ObLibMgr* lm = ob_libmgr();
  if (lm && ctx->open_library) lm->write(ctx->open_library, nullptr, 1);
}

// The extra entry's name (".pra" for an application, ".bin" for a window
// or user object), null for other kinds; `letter` out is the source
// extension's last letter.
char* obgio_extra_entry_name(ObContext* ctx, const char* source_name, char* letter) {
  // The last dot counts, and three characters must follow it. For "main.srw" dot[3] is 'w', the
  // stem is 4 bytes long and the result is "main.bin". The letter is set even when the kind has no
  // extra entry and null is returned; a non-null name is the caller's to free.
  const char* dot = strrchr(source_name, '.');
  *letter = 0;
  if (!dot || strlen(dot) < 4) return nullptr;
  *letter = (char)(dot[3] | 0x20);
  size_t stem = (size_t)(dot - source_name);
  // Five bytes past the stem hold the new extension of four characters and its NUL.
  char* s = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)stem + 5, ctx->temp_pool);
  memcpy(s, source_name, stem);
  if (*letter == 'a') {
    memcpy(s + stem, ".pra", 5);
  } else if (*letter == 'u' || *letter == 'w') {
    memcpy(s + stem, ".bin", 5);
  } else {
    KVSTG_FREE(ctx->storage, s);
    return nullptr;
  }
  return s;
}

// ---------------------------------------------------------------- texts of a group

// One text of the group in the stored order, with its block kind.  The
// writer and the reader of the source entry test the same thing: a class
// text is stored when its descriptor flag is set (bit 7 the declaration,
// 4 prototypes, 5 instance variables, 6 generated prototypes: made to match
// the texts when the group is saved), a routine's text when the routine has
// code; so a block always goes back to the text it came from.
struct ObSourcePiece {
  // A snapshot taken when the piece is made; storing a new text through text_at doesn't change it.
  const char* text;
  uint16_t length;  // with the NUL
  uint16_t kind;
  bool stored;      // the entry holds a block for it
  void* text_at;    // where the text pointer and its length live (packed
  void* length_at;  // records: reached by copying, never by reference)
};

// The length counts the NUL, so 0 means no text at all and 1 an empty one. The piece keeps the two
// addresses, which lets a visitor replace the text in the class or routine it came from.
ObSourcePiece obgio_piece(void* text_at, void* length_at, uint16_t kind, bool stored) {
  ObSourcePiece p{nullptr, 0, kind, stored, text_at, length_at};
  memcpy(&p.text, text_at, sizeof p.text);
  memcpy(&p.length, length_at, sizeof p.length);
  return p;
}

// A class of type kind 0 whose parent is an external class naming the
// system structure class.
bool ob_is_structure_class(ObGroup* g, ObClassEntry* e) {
  // Each step is checked before the next one uses it, and a class that lacks a record, a body, a
  // parent or a usable symbol simply counts as not being a structure class.
  if (!e->record || OB_TYPEREC_KIND(e->record->flags) != OB_TYPE_KIND_CLASS || !e->body) return false;
  uint16_t parent = e->body->words[OB_BODY_PARENT];
  if (parent == OB_NO_CLASS) return false;
  ObLookupEntry* slot = ob_typedef_slot(g, parent);
  if (!slot || ob_typedef_slot_kind(slot) != OB_SLOT_EXTERNAL || !g->glbsym) return false;
  // For an external slot the first data word is an index into the group's global symbols, so it is
  // checked against their count before the entry is read.
  uint16_t index = slot->value.data.w[0];
  if (index >= g->glbsym->count || !g->glbsym->entries) return false;
  return g->glbsym->entries[index].class_word == OB_SYSCLS_STRUCTURE;
}

// The class entries of the group's class slots that have an entry and are
// not external, in slot order.
template <typename F>
void obgio_each_class(ObContext* ctx, ObGroup* g, F f) {
  (void)ctx;
  // A group with no type definitions gives a null table, and the loop then visits nothing.
  ObLookupTable* slots = g->typedef_rec ? g->typedef_rec->slots.lookup : nullptr;
  for (uint16_t s = 0; slots && s < slots->count; ++s) {
    ObLookupEntry* slot = ob_typedef_slot(g, s);
    if (!slot || !(slot->value.flags & 0x80u) || ob_typedef_slot_kind(slot) == OB_SLOT_EXTERNAL) continue;
    ObClassEntry* e = ob_typedef_slot_entry(g, slot);
    // Visitors may use e->record without a test because of this check. The body gets no such
    // check, so a visitor that needs it must look for itself.
    if (e && e->record) f(e);
  }
}

// The routine of the class's current event when its event index item names
// this class of this group; null otherwise.
ObRoutineEntry* obgio_current_event_routine(ObGroup* g, ObClassEntry* e, uint16_t* routine_id) {
  if (!e->body || !e->event_index) return nullptr;
  // Held in 32 bits so that n + 2 can't wrap for a current event word of 0xFFFF. The item wanted
  // lies two places after that word's value: with 3 as the current event and 5 as the limit, 3 + 2
  // reaches the limit and there is no routine.
  uint32_t n = e->body->words[OB_BODY_CUR_EVENT];
  if (n + 2 >= e->body->words[OB_BODY_EVENT_INDEX]) return nullptr;
  ObScriptIndexEntry item = e->event_index[n + 2];
  // The class ids are compared under the slot mask alone, so differences in their other bits don't
  // matter.
  if (item.group != g->id || (item.class_id & OB_CLASS_SLOT_MASK) != (e->record->class_id & OB_CLASS_SLOT_MASK) ||
      item.symbol == OB_NO_INDEX)
    return nullptr;
  uint16_t ev = 0;
  *routine_id = item.routine_id;
  // The routine id has been handed out by now although this lookup may still return null, so
  // callers decide by the pointer and not by the id.
  return ob_get_routine_entry(e, item.routine_id, &ev);
}

// The plain routines of the class in routine-lookup order (after the
// current event's, which is skipped here).
template <typename F>
void obgio_each_plain_routine(ObClassEntry* e, uint16_t skip_id, bool skip, F f) {
  ObLookupTable* t = e->routines.lookup;
  for (uint16_t i = 0; t && t->entries && i < t->count; ++i) {
    ObLookupEntry* sym = &t->entries[i];
    // Plain routines are the entries with bit 0x80 set and the low five bits clear; 0x80 passes,
    // 0x81 does not.
    if (!(sym->value.flags & 0x80u) || (sym->value.flags & 0x1Fu)) continue;
    uint16_t rid = sym->value.data.w[0];
    // The current event's routine has been visited ahead of the others, and without this test its
    // text would come twice.
    if (skip && rid == skip_id) continue;
    uint16_t ev = 0;
    if (ObRoutineEntry* r = ob_get_routine_entry(e, rid, &ev)) f(r);
  }
}

// Accepts a null routine and a routine without status; both count as having no code.
bool obgio_has_code(const ObRoutineEntry* r) { return r && r->status && r->status->code_status == 1; }

bool obgio_flag(const ObClassEntry* e, uint16_t bit) { return (e->record->flags & bit) != 0; }

// Visits every text of the group in the stored order.
template <typename F>
void obgio_each_piece(ObContext* ctx, ObGroup* g, F f) {
  // Four walks over the classes make the order go by sort of text first and by slot second: one
  // initial source, structure classes, source classes, then the rest with their routines.
  // ob_group_src_write and ob_attach_source_blocks both rely on this walk, and blocks are matched
  // to texts by position alone, so a changed order would put the texts of existing entries in the
  // wrong places.
  bool first_init = true;
  obgio_each_class(ctx, g, [&](ObClassEntry* e) {
    if (OB_TYPEREC_KIND(e->record->flags) == OB_TYPE_KIND_INITSRC && first_init) {
      first_init = false;
      f(obgio_piece(&e->source, &e->source_length, 0, obgio_flag(e, OB_TYPEREC_SOURCE)));
    }
  });
  obgio_each_class(ctx, g, [&](ObClassEntry* e) {
    // These declarations carry the same block kind, 3, as those of the last walk; only their
    // earlier place differs.
    if (ob_is_structure_class(g, e))
      f(obgio_piece(&e->source, &e->source_length, 3, obgio_flag(e, OB_TYPEREC_SOURCE)));
  });
  obgio_each_class(ctx, g, [&](ObClassEntry* e) {
    if (OB_TYPEREC_KIND(e->record->flags) == OB_TYPE_KIND_SRC)
      f(obgio_piece(&e->source, &e->source_length, 1, obgio_flag(e, OB_TYPEREC_SOURCE)));
  });
  obgio_each_class(ctx, g, [&](ObClassEntry* e) {
    uint16_t kind = OB_TYPEREC_KIND(e->record->flags);
    // Structure classes had their turn in the second walk, so they are left out here to keep each
    // declaration to one block.
    if (kind == 2 || kind == 4 || kind == 5 || ob_is_structure_class(g, e)) return;
    f(obgio_piece(&e->source, &e->source_length, 3, obgio_flag(e, OB_TYPEREC_SOURCE)));
    // Prototypes, instance variables and routines are visited for this one kind; other kinds end
    // with their declaration.
    if (kind != OB_TYPE_KIND_CLASS) return;
    f(obgio_piece(&e->proto_source, &e->proto_length, 7, obgio_flag(e, OB_TYPEREC_PROTOS)));
    f(obgio_piece(&e->instvar_source, &e->instvar_length, 8, obgio_flag(e, OB_TYPEREC_INSTVARS)));
    f(obgio_piece(&e->gen_protos, &e->gen_protos_length, 9, obgio_flag(e, OB_TYPEREC_GENPROTOS)));
    // Zero is not a marker for "no current event", since it could be a routine id. Whether to skip
    // is passed separately as cur != nullptr.
    uint16_t current_id = 0;
    ObRoutineEntry* cur = obgio_current_event_routine(g, e, &current_id);
    // The current event's routine leads, with kind 4, and the others follow with kind 5. If the
    // lookup order is 7, 2, 9 and 2 is the current event, the texts come as 2, 7, 9.
    if (cur) f(obgio_piece(&cur->source, &cur->source_length, 4, obgio_has_code(cur)));
    obgio_each_plain_routine(e, current_id, cur != nullptr, [&](ObRoutineEntry* r) {
      f(obgio_piece(&r->source, &r->source_length, 5, obgio_has_code(r)));
    });
  });
}

// Before a save with its source: the missing forward-prototype blocks are
// built, and every class's descriptor flags say which of its texts the
// source entry holds.
void ob_mark_stored_texts(ObContext* ctx, ObGroup* g) {
  obgio_each_class(ctx, g, [&](ObClassEntry* e) {
    uint16_t kind = OB_TYPEREC_KIND(e->record->flags);
    // Classes of this kind keep the flags they had.
    if (kind == OB_TYPE_KIND_SECONDARY) return;
    if (kind == OB_TYPE_KIND_CLASS && !e->gen_protos_length) {
      bool wanted = false;
      // Nothing is skipped here, so the current event's routine counts as well. One routine with
      // both text and code is enough to have the prototypes built.
      obgio_each_plain_routine(e, 0, false, [&](ObRoutineEntry* r) {
        if (r->source_length && obgio_has_code(r)) wanted = true;
      });
      if (wanted) ob_build_forward_prototypes(ctx, g, e);
    }
    // The four bits are cleared and then set again from the texts in memory, so a text that has
    // gone since the last save no longer claims a block. This comes after the prototypes are
    // built, or their new block would be missed.
    uint16_t flags = (uint16_t)(e->record->flags & ~(OB_TYPEREC_SOURCE | OB_TYPEREC_PROTOS | OB_TYPEREC_INSTVARS |
                                                      OB_TYPEREC_GENPROTOS));
    if (e->source && e->source_length) flags |= OB_TYPEREC_SOURCE;
    if (kind == OB_TYPE_KIND_CLASS) {
      if (e->proto_source && e->proto_length) flags |= OB_TYPEREC_PROTOS;
      if (e->instvar_source && e->instvar_length) flags |= OB_TYPEREC_INSTVARS;
      if (e->gen_protos && e->gen_protos_length) flags |= OB_TYPEREC_GENPROTOS;
    }
    e->record->flags = flags;
  });
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- object entry

int16_t ob_group_write(ObContext* ctx, ObGroup* g) {
  obgio_enter(ctx, "ob_group_write");
  // The low two flag bits are stored as 1 in build mode and as 0 otherwise. Outside build mode the
  // global symbols also lose their resolved bits, so the entry carries no bindings made in this
  // session.
  if (ctx->mode == OB_MODE_BUILD) {
    g->flags = (uint16_t)((g->flags & ~3u) | 1u);
  } else {
    g->flags &= (uint16_t)~3u;
    for (uint16_t i = 0; g->glbsym && g->glbsym->entries && i < g->glbsym->count; ++i)
      g->glbsym->entries[i].flags &= (uint16_t)~OB_GLBSYM_RESOLVED_MASK;
  }
  // The version written is the one held by the group, not a constant of this code.
  ObEntryPrefix prefix{g->minor, g->major, {0, 0}};
  SHFLIPDATALOOPNATIVE(&prefix, ob_layout_two_words, 1, SHFLIP_TO_STORED);
  // The header is converted in place, inside the live record. Between here and the conversion back
  // below, its fields are in stored order and must not be used.
  SHFLIPDATALOOPNATIVE(g, ob_layout_group_header, 1, SHFLIP_TO_STORED);
  int16_t status = (int16_t)ob_write(ctx, &prefix, sizeof prefix);
  if (!status) status = (int16_t)ob_write(ctx, g, kHeaderBytes);
  // Done whether or not the writes succeeded, because the group stays in use after a failed save.
  SHFLIPDATALOOPNATIVE(g, ob_layout_group_header, 1, SHFLIP_TO_MEMORY);
  // The five sections have no directory, so their order must match ob_group_read. The first
  // failure leaves the rest unwritten and becomes the result.
  if (!status) status = ob_glbsym_write(ctx, g->glbsym);
  if (!status) status = ob_const_write(ctx, g->pool_rec);
  if (!status) status = ob_looksym_write(ctx, &g->symbols);
  if (!status) status = ob_complex_write(ctx, g->complex);
  if (!status) status = ob_typedef_write(ctx, g->typedef_rec, g);
  // Cleared only when the whole object entry went out; ob_save_group_entries sets it again if a
  // later step of the save fails.
  if (!status) g->modified = 0;
  obgio_leave(ctx, "ob_group_write");
  return status;
}

ObGroup* ob_group_read(ObContext* ctx, uint16_t* status, const char* library, const char* entry) {
  // Expects the entry to be open already and leaves closing it to the caller, as obgio_read_entry
  // does.
  obgio_enter(ctx, "ob_group_read");
  ObGroup* g = nullptr;
  ObEntryPrefix prefix;
  *status = OB_OK;
  if (ob_read(ctx, &prefix, sizeof prefix)) {
    *status = OB_ERR_READ;
  } else {
    SHFLIPDATALOOPNATIVE(&prefix, ob_layout_two_words, 1, SHFLIP_TO_MEMORY);
    // The full read takes 3.21 and later: 3.20 is refused, 3.21 and 4.0 pass. ob_group_glbsym_read
    // accepts older entries.
    if (prefix.major < 3 || (prefix.major == 3 && prefix.minor < 21)) *status = OB_ERR_VERSION;
  }
  if (!*status) {
    g = obgio_new_record(ctx);
    if (ob_read(ctx, g, kHeaderBytes)) {
      *status = OB_ERR_READ;
    } else {
      SHFLIPDATALOOPNATIVE(g, ob_layout_group_header, 1, SHFLIP_TO_MEMORY);
      // Set after the raw read, so that no stored bytes can stand as a group id.
      g->id = OB_NO_GROUP;
      if (obgio_kind(g) == 1 && ctx->mode != OB_MODE_NO_WINDOWS && ctx->mode != OB_MODE_LISTS)
        *status = OB_ERR_KIND;
    }
    if (*status) {
      // No id has been taken at this point, so freeing the sub-pool undoes everything. The record
      // itself lives there, hence the pointer is cleared too.
      ob_free_subpool(ctx, g->pool);
      g = nullptr;
    }
  }
  if (g) {
    g->minor = prefix.minor;
    g->major = prefix.major;
    g->modified = 0;
    // The id is in place before ob_typedef_read is given the group. From here on a failure has to
    // go through OB_DEL_GROUP_STRUCTURE instead of a bare free of the pool.
    g->id = ob_next_group_id(ctx, library, entry);
    // The stored low two bits are kept only in the run-exe mode; in other modes the group starts
    // with both clear.
    if (ctx->mode != OB_MODE_RUN_EXE) g->flags &= (uint16_t)~3u;
    // The sections lie one after another, so each reader starts where the last one stopped. Once
    // one fails the position means nothing, and the chained test keeps the others from running.
    bool ok = (g->glbsym = ob_glbsym_read(ctx, 10, g->pool)) != nullptr;
    ok = ok && (g->pool_rec = ob_const_read(ctx, 200, g->pool)) != nullptr;
    ok = ok && ob_looksym_read(ctx, &g->symbols, g->pool) == 0;
    ok = ok && (g->complex = ob_complex_read(ctx, 10, g->pool)) != nullptr;
    ok = ok && (g->typedef_rec = ob_typedef_read(ctx, 20, g, g->pool)) != nullptr;
    // The name must lie inside the group's own pool.
    ok = ok && ob_const_name(g->pool_rec, g->name_ref & 0xFFFFu) != nullptr;
    if (!ok) {
      *status = OB_ERR_READ;
      OB_DEL_GROUP_STRUCTURE(ctx, g);
      g = nullptr;
    } else {
      // Reached only with all five sections in memory and the name found.
      OB_COPY_GROUP_SHRSYM_DATA(ctx, g);
    }
  }
  obgio_leave(ctx, "ob_group_read");
  return g;
}

// Fills the header, the global symbols and the constants and stops there; the lookup symbols,
// complex data and type definitions stay zeroed. The group gets no id and isn't entered in the
// group table.
ObGroup* ob_group_glbsym_read(ObContext* ctx, uint16_t* status) {
  obgio_enter(ctx, "ob_group_glbsym_read");
  ObEntryPrefix prefix;
  ObGroup* g = nullptr;
  *status = OB_OK;
  if (ob_read(ctx, &prefix, sizeof prefix)) {
    *status = OB_ERR_READ;
  } else {
    SHFLIPDATALOOPNATIVE(&prefix, ob_layout_two_words, 1, SHFLIP_TO_MEMORY);
    if (prefix.major == 0) *status = OB_ERR_VERSION;
  }
  // Major and minor are joined so that versions compare as single numbers: 3.17 becomes
  // 0x00030011, which is below 0x00040000 for 4.0.
  uint32_t v = ((uint32_t)prefix.major << 16) | prefix.minor;
  const uint32_t v303 = (3u << 16) | 3u, v317 = (3u << 16) | 17u, v301 = (3u << 16) | 1u;
  if (!*status) {
    g = obgio_new_record(ctx);
    bool ok;
    // Entries before 3.3 have a 12-byte header, 2 + 4 + 4 + 2, whose fields don't line up with the
    // record. It is converted in a side buffer and then copied over field by field.
    if (v < v303) {
      uint8_t old[16] = {0};
      ok = ob_read(ctx, old, 12) == 0;
      if (ok) {
        SHFLIPDATALOOPNATIVE(old, ob_layout_group_header_old, 1, SHFLIP_TO_MEMORY);
        uint16_t ref, flags;
        uint32_t t1, t2;
        memcpy(&ref, old, 2);
        memcpy(&t1, old + 2, 4);
        memcpy(&t2, old + 6, 4);
        memcpy(&flags, old + 10, 2);
        g->name_ref = ref;
        g->stamp = t1;
        g->time2 = t2;
        g->flags = flags;
      }
    } else if (v < v317) {
      // From 3.3 up to 3.16 the header is two bytes shorter than today's, and the last two bytes
      // keep the zeros of the new record.
      ok = ob_read(ctx, g, 14) == 0;
      if (ok) SHFLIPDATALOOPNATIVE(g, ob_layout_group_header_314, 1, SHFLIP_TO_MEMORY);
    } else {
      ok = ob_read(ctx, g, kHeaderBytes) == 0;
      if (ok) SHFLIPDATALOOPNATIVE(g, ob_layout_group_header, 1, SHFLIP_TO_MEMORY);
    }
    g->minor = prefix.minor;
    g->major = prefix.major;
    g->modified = 0;
    g->id = OB_NO_GROUP;
    if (ctx->mode != OB_MODE_RUN_EXE) g->flags &= (uint16_t)~3u;
    // Each section changed its format at its own version, so the tests differ. An entry of version
    // 3.2 takes the old global symbol reader here but ob_const_read_chg below, since the oldest
    // constant format ended before 3.1.
    ok = ok && (g->glbsym = v < v303 ? ob_old_glbsym_read(ctx, 10, g->pool) : ob_glbsym_read(ctx, 10, g->pool));
    ok = ok && (g->pool_rec = v < v301   ? ob_old_const_read(ctx, 200, g->pool)
                              : v < v317 ? ob_const_read_chg(ctx, 200, g->pool)
                                         : ob_const_read(ctx, 200, g->pool)) != nullptr;
    if (!ok) {
      *status = OB_ERR_READ;
      ob_free_subpool(ctx, g->pool);
      g = nullptr;
    }
  }
  obgio_leave(ctx, "ob_group_glbsym_read");
  return g;
}

// Opens and closes the library itself, so no other library may be in use through the context. The
// record comes from the temporary pool without a sub-pool of its own, and the caller frees it with
// KVSTG_FREE.
ObGroup* ob_read_group_header(ObContext* ctx, const char* library, const char* entry, uint16_t* status) {
  *status = ob_open_lib_for_read(ctx, library);
  if (*status) return nullptr;
  *status = ob_open_entry_for_read(ctx, entry);
  if (*status) {
    ob_close_lib(ctx);
    return nullptr;
  }
  ObEntryPrefix prefix;
  ObGroup* g = nullptr;
  if (ob_read(ctx, &prefix, sizeof prefix) == 0) {
    SHFLIPDATALOOPNATIVE(&prefix, ob_layout_two_words, 1, SHFLIP_TO_MEMORY);
    g = (ObGroup*)KVSTG_ALLOC(ctx->storage, sizeof(ObGroup), ctx->temp_pool);
    memset(g, 0, sizeof *g);
    g->id = OB_NO_GROUP;
    g->minor = prefix.minor;
    g->major = prefix.major;
    // With major version 0 no header is read: the caller gets a record holding just the version
    // numbers, and the status stays OK.
    if (prefix.major != 0) {
      if (ob_read(ctx, g, kHeaderBytes) == 0) {
        // The current layout is applied whatever the version says, so a caller should check major
        // and minor before using the other fields, as ob_compile_entry does with the stamp.
        SHFLIPDATALOOPNATIVE(g, ob_layout_group_header, 1, SHFLIP_TO_MEMORY);
      } else {
        KVSTG_FREE(ctx->storage, g);
        g = nullptr;
        *status = OB_ERR_READ;
      }
    }
  } else {
    *status = OB_ERR_READ;
  }
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  return g;
}

namespace {
// Opens the library and then the entry, runs one of the two readers and closes both in reverse
// order. The status is that of the first step that failed, and the readers' own failures come back
// the same way with a null group.
ObGroup* obgio_read_entry(ObContext* ctx, uint16_t* status, const char* library, const char* entry,
                          bool glbsym_only) {
  *status = ob_open_lib_for_read(ctx, library);
  if (*status) {
    _SH_DBG_OUT(OB_TRC_ALWAYS, "Error %d opening library %s\n", *status, library ? library : "");
    return nullptr;
  }
  *status = ob_open_entry_for_read(ctx, entry);
  if (*status) {
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d opening object entry %s\n", *status, entry ? entry : "");
    ob_close_lib(ctx);
    return nullptr;
  }
  ObGroup* g = glbsym_only ? ob_group_glbsym_read(ctx, status) : ob_group_read(ctx, status, library, entry);
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  return g;
}
}  // namespace

ObGroup* ob_read_group_entry(ObContext* ctx, uint16_t* status, const char* library, const char* entry) {
  return obgio_read_entry(ctx, status, library, entry, false);
}

ObGroup* ob_read_group_glbsym_entry(ObContext* ctx, const char* library, const char* entry, uint16_t* status) {
  ObGroup* g = obgio_read_entry(ctx, status, library, entry, true);
  if (g && *status != OB_OK && *status != OB_ERR_VERSION) {
    ob_free_subpool(ctx, g->pool);
    g = nullptr;
  }
  return g;
}

int16_t ob_save_group_entries(ObContext* ctx, const char* library, int16_t id, uint16_t source,
                              uint32_t source_value) {
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, id);
  // The name has to be there as well as the group, because both entry names come from it. The
  // checks on id come before it is used as an index.
  if (!g || id < 0 || (uint16_t)id >= ctx->group_count || !ctx->group_table[id].name) return OB_ERR_OPEN;
  const char* entry = ctx->group_table[id].name;
  // The stored script tables of every own class, made from its index tables.
  if (g->typedef_rec && g->typedef_rec->types) {
    ObTypeDescriptor* d = g->typedef_rec->types;
    for (uint16_t i = 0; d->entries && i < d->entry_count; ++i) {
      ObClassEntry* e = &d->entries[i];
      // Classes without a body are passed over, since the table counts are kept in the body's
      // words.
      if (!e->record || !e->body || !(e->record->flags & OB_TYPEREC_INUSE) ||
          OB_TYPEREC_KIND(e->record->flags) != OB_TYPE_KIND_CLASS)
        continue;
      // The old tables are freed and their pointers cleared before new ones are made, so a class
      // that gets no new table isn't left pointing at freed memory.
      if (e->stored_events) KVSTG_FREE(ctx->storage, e->stored_events);
      if (e->stored_funcs) KVSTG_FREE(ctx->storage, e->stored_funcs);
      e->stored_events = nullptr;
      e->stored_funcs = nullptr;
      if (e->event_index) e->stored_events = ob_make_event_script_table(ctx, e, g);
      else e->body->words[OB_BODY_STORED_EVENTS] = 0;
      // The table is made when there is an index, or when the body counts no functions. A body
      // that counts functions but has no index keeps a null table.
      if (e->func_index || !e->body->words[OB_BODY_FUNC_INDEX])
        e->stored_funcs = ob_make_func_script_table(ctx, g, e);
    }
  }
  // Has to come before ob_group_write: the flags set here travel with the object entry, and a
  // later load uses them to match source blocks to texts.
  if (source) ob_mark_stored_texts(ctx, g);
  int16_t status = 0;
  bool build = ctx->mode == OB_MODE_BUILD;
  // In build mode the library is not opened, spoiled or closed here; that is left to whoever runs
  // the build.
  if (!build) {
    status = (int16_t)ob_open_lib_for_write(ctx, library);
    if (status) return status;
  }
  char* source_name = nullptr;
  status = (int16_t)ob_open_entry_for_write(ctx, entry, 0);
  if (status) {
    _SH_DBG_OUT(OB_TRC_ALWAYS, "\nError %d opening group entry %s\n", status, entry);
  } else {
    status = ob_group_write(ctx, g);
    ob_close_entry(ctx);
    if (status) _SH_DBG_OUT(OB_TRC_ALWAYS, "\nError %d writing group entry %s\n", status, entry);
  }
  // The source entry is tried only after the object entry has been written in full.
  if (!status && source) {
    source_name = ob_make_source_entry_name(ctx, entry);
    status = source_name ? (int16_t)ob_open_entry_for_write(ctx, source_name, source_value) : (int16_t)OB_ERR_OPEN;
    if (status) {
      _SH_DBG_OUT(OB_TRC_ALWAYS, "Error %d opening source entry %s\n", status, source_name ? source_name : "");
    } else {
      status = ob_group_src_write(ctx, g);
      ob_close_entry(ctx);
      if (status) _SH_DBG_OUT(OB_TRC_ALWAYS, "Error writing source entry %s\n", source_name);
    }
  }
  if (source_name) KVSTG_FREE(ctx->storage, source_name);
  if (status) {
    // Both entries or neither: nothing of this save reaches the library, and
    // the group stays marked as changed.
    if (!build) obgio_spoil_handle(ctx);
    // ob_group_write may have cleared this mark already, for instance when only the source entry
    // failed.
    g->modified = 1;
  }
  // Comes after the spoiling, which needs the library still open in the context.
  if (!build) ob_close_lib(ctx);
  return status;
}

namespace {
uint16_t obgio_copy_entries(ObContext* ctx, const char* entry, const char* first, const char* second, bool move) {
  const ObLibMgr* lm = ob_libmgr();
  if (!lm || !entry || !first || !second) return 0;
  // Copy and move take the same arguments, so one path serves both and just the operation differs.
  auto op = move ? lm->move_entry : lm->copy_entry;
  if (op(ctx->storage, entry, 0, first, second) != LM_OK) return 0;
  char* source = ob_make_source_entry_name(ctx, entry);
  if (!source) return 0;
  uint16_t r = op(ctx->storage, source, 0, first, second) == LM_OK ? 1 : 0;
  if (r) {
    char letter = 0;
    char* extra = obgio_extra_entry_name(ctx, source, &letter);
    if (extra) {
      int16_t st = op(ctx->storage, extra, 0, first, second);
      // The application's extra entry can't affect the result. For the ".bin" entry a missing one
      // is normal, as not every object has it, but any other error turns the result to 0.
      if (letter != 'a' && st != LM_OK && st != LM_ERR_ABSENT) r = 0;
      KVSTG_FREE(ctx->storage, extra);
    }
  }
  KVSTG_FREE(ctx->storage, source);
  return r;
}
}  // namespace

uint16_t ob_copy_group_entries(ObContext* ctx, const char* entry, const char* first, const char* second) {
  return obgio_copy_entries(ctx, entry, first, second, false);
}

uint16_t ob_move_group_entries(ObContext* ctx, const char* entry, const char* first, const char* second) {
  return obgio_copy_entries(ctx, entry, first, second, true);
}

uint16_t ob_delete_group_entries(ObContext* ctx, const char* library, const char* entry) {
  // The open function returns a status, with 0 for success, while the delete function below
  // returns nonzero for success.
  if (!entry || ob_open_lib_for_write(ctx, library)) return 0;
  uint16_t r = ob_lib_entry_delete(ctx, entry);
  if (r) {
    char* source = ob_make_source_entry_name(ctx, entry);
    // The source entry is tried only once the object entry is gone, and the result of the extra
    // entry's delete is ignored, since that entry may not exist.
    r = source ? ob_lib_entry_delete(ctx, source) : 0;
    if (r) {
      char letter = 0;
      if (char* extra = obgio_extra_entry_name(ctx, source, &letter)) {
        ob_lib_entry_delete(ctx, extra);
        KVSTG_FREE(ctx->storage, extra);
      }
    }
    if (source) KVSTG_FREE(ctx->storage, source);
  }
  ob_close_lib(ctx);
  return r;
}

// ---------------------------------------------------------------- compiling an entry

namespace {
// GetProcAddress gives untyped addresses, so these three types must match the functions exported
// by kvcompil.dll exactly; the compiler can't detect a mismatch.
typedef void* (*CmGetCurrThis)(void);
typedef void (*CmCompilerError)(void* compiler, uint16_t number);
typedef uint16_t (*CmSrcBlockCompile)(int16_t group, const char* text, uint16_t* blocks, uint16_t count,
                                      uint16_t flag);

// Reads the source entry, splits it into blocks and has the compiler fill a new group from them.
// On success the group is returned still registered in the group table and not yet saved; on
// failure the result is null and a group already made has been dropped from the table.
ObGroup* ob_compile_entry(ObContext* ctx, const char* library, const char* entry, uint16_t flag) {
  HINSTANCE m = LoadLibrary("kvcompil.dll");
  if (m < 32) return nullptr;  // no compiler: the compile fails with no group
  auto error_fn = (CmCompilerError)GetProcAddress(m, "cm_compiler_error");
  auto this_fn = (CmGetCurrThis)GetProcAddress(m, "cm_get_curr_this");
  auto compile_fn = (CmSrcBlockCompile)GetProcAddress(m, "cm_src_block_compile");
  // All three functions are needed, so a library lacking one is treated like no library at all.
  if (!error_fn || !this_fn || !compile_fn) {
    FreeLibrary(m);
    return nullptr;
  }
  auto report = [&](uint16_t n) { error_fn(this_fn(), n); };
  uint16_t status = 0;
  bool keep_stamp = false;
  uint32_t stamp = 0;
  // Done before the source is opened, since this call opens and closes the library itself. A
  // missing or unreadable object entry is no error: the stamp is then not carried over and the
  // status is overwritten later.
  if (ObGroup* h = ob_read_group_header(ctx, library, entry, &status)) {
    if (h->major > 3 || (h->major == 3 && h->minor >= 21)) {
      keep_stamp = true;
      stamp = h->stamp;
    }
    KVSTG_FREE(ctx->storage, h);
  }
  ObGroup* result = nullptr;
  char* source = nullptr;
  if (ob_open_lib_for_read(ctx, library)) {
    report(718);
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d opening lib %s for source entry %s\n", 1, library, entry);
    FreeLibrary(m);
    return nullptr;
  }
  source = ob_make_source_entry_name(ctx, entry);
  LmEntryInfo info;
  const ObLibMgr* lm = ob_libmgr();
  // Serves to find out whether the source entry exists; the contents of info are not used.
  int16_t st = source && lm ? lm->entry_info(ctx->open_library, source, &info) : (int16_t)LM_ERR_ARGS;
  if (st != LM_OK) {
    ob_close_lib(ctx);
    report(718);
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d accessing info on source entry %s\n", st, source ? source : "");
  } else if ((status = ob_open_entry_for_read(ctx, source)) != 0) {
    ob_close_lib(ctx);
    report(718);
    _SH_DBG_OUT(OB_TRC_ALWAYS, "Error %d opening source entry %s\n", status, source);
  } else {
    // The source entry is still open here, so the failure path has to close both the entry and the
    // library. Any nonzero flag asks for full access.
    ObGroup* g = ob_new_group(ctx, library, entry, OB_LOCK_NONE, flag ? OB_ACCESS_FULL : OB_ACCESS_KIND1);
    if (!g) {
      ob_close_entry(ctx);
      ob_close_lib(ctx);
      report(627);
      _SH_DBG_OUT(OB_TRC_ALWAYS, "Internal Overflow\n");
    } else {
      uint32_t n = ob_entry_remaining();
      // One byte more than the entry holds, for the NUL that the scanner's text needs at its end.
      char* text = (char*)KVSTG_ALLOC(ctx->storage, n + 1, ctx->temp_pool);
      ob_read(ctx, text, n);
      text[n] = 0;
      ob_close_entry(ctx);
      ob_close_lib(ctx);
      // Recompiling keeps the stamp of the entry being replaced instead of the one the new group
      // came with.
      if (keep_stamp) g->stamp = stamp;
      // A local copy, because the scanner takes the pool by address and g->pool itself must stay
      // as it is.
      StgPoolId pool = g->pool;
      ObScanBlock* blocks = nullptr;
      uint16_t count = 0;
      char** scanned = OB_SCAN_SOURCE_BLOCKS(ctx, text, &pool, &blocks, &count, n);
      if (!scanned) {
        report(719);
        _SH_DBG_OUT(OB_TRC_ALWAYS, "Error %d scanning source\n", OB_ERR_SOURCE_SPLIT);
        // The new group is already in the table, so a failure from here on must take it out again.
        ob_drop_group_entry(ctx, ctx->group_table, g->id);
      } else {
        // Two bytes for each block and two to spare, so 3 blocks take 8 bytes and an entry without
        // blocks still asks for a non-empty piece of memory.
        uint16_t* firsts = (uint16_t*)KVSTG_ALLOC(ctx->storage, 2u * count + 2u, ctx->temp_pool);
        for (uint16_t i = 0; i < count; ++i) firsts[i] = blocks ? blocks[i].unread : 0;
        // Only the value 1 means success; any other result drops the group.
        uint16_t ok = compile_fn(g->id, text, firsts, count, flag);
        KVSTG_FREE(ctx->storage, firsts);
        if (blocks) KVSTG_FREE(ctx->storage, blocks);
        KVSTG_FREE(ctx->storage, scanned);
        if (ok == 1) result = g;
        else ob_drop_group_entry(ctx, ctx->group_table, g->id);
      }
      KVSTG_FREE(ctx->storage, text);
    }
  }
  if (source) KVSTG_FREE(ctx->storage, source);
  // Must follow the last use of report and compile_fn, whose code lives in this library.
  FreeLibrary(m);
  return result;
}

uint16_t obgio_compile_and_save(ObContext* ctx, const char* library, const char* entry, uint16_t flag,
                                uint16_t with_source) {
  // ob_compile_entry has closed the library again by the time it returns, so the save can open it
  // for writing.
  ObGroup* g = ob_compile_entry(ctx, library, entry, flag);
  if (!g) return 0;
  return ob_save_group_entries(ctx, library, g->id, with_source, 0) == 0 ? 1 : 0;
}
}  // namespace

uint16_t OB_COMPILE_LIB_ENTRY(ObContext* ctx, const char* library, const char* entry) {
  // Flag 2 gives the group full access, and the source entry is written again along with the
  // object entry.
  return obgio_compile_and_save(ctx, library, entry, 2, 1);
}

uint16_t OB_COMPILE_LIB_TYPEDEFS(ObContext* ctx, const char* library, const char* entry) {
  // Flag 0 creates the group with OB_ACCESS_KIND1, and just the object entry is saved.
  return obgio_compile_and_save(ctx, library, entry, 0, 0);
}

// ---------------------------------------------------------------- source entry

int16_t ob_group_src_write(ObContext* ctx, ObGroup* g) {
  obgio_enter(ctx, "ob_group_src_write");
  int16_t status = 0;
  obgio_each_piece(ctx, g, [&](const ObSourcePiece& p) {
    // The walk can't be stopped from inside, so after a failed write the remaining pieces are
    // passed over here and the first error is kept.
    if (status || !p.stored) return;
    // A routine with code but no text keeps its place with an empty line.
    if (p.text && p.length > 1) status = (int16_t)ob_write(ctx, p.text, p.length - 1u);
    if (!status) status = (int16_t)ob_write(ctx, "\r\n", 2);
  });
  obgio_leave(ctx, "ob_group_src_write");
  return status;
}

uint16_t OB_LOAD_GROUP_SOURCE(ObContext* ctx, int16_t id) {
  // Having no group gives 0 with an OK status, while an id that finds no group gives 1, as there
  // is nothing to load.
  if (id == OB_NO_GROUP) {
    ctx->status = OB_OK;
    return 0;
  }
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, id);
  if (!g) {
    ctx->status = OB_OK;
    return 1;
  }
  ObGroupEntry* e = &ctx->group_table[id];
  uint16_t status = 0, result = 1;
  // The source is loaded once for each table entry. An entry already loaded, or one without a
  // library or name, counts as success.
  if (!e->source_loaded && e->lib && e->lib->path && e->name) {
    // The load gets copies of the strings, and the table is indexed afresh afterwards instead of
    // through e, so the load doesn't depend on the table entry staying where it was.
    char* name = OBSTRDUP(ctx, e->name, ctx->temp_pool);
    char* path = OBSTRDUP(ctx, e->lib->path, ctx->temp_pool);
    result = ob_load_source_entry(ctx, g, path, name, &status);
    KVSTG_FREE(ctx->storage, name);
    KVSTG_FREE(ctx->storage, path);
    if (status) result = 0;
    else ctx->group_table[id].source_loaded = 1;
  }
  ctx->status = status;
  return result;
}

uint16_t ob_load_source_entry(ObContext* ctx, ObGroup* g, const char* library, const char* entry,
                              uint16_t* status) {
  *status = (uint16_t)ob_read_source_entry(ctx, g, library, entry);
  return *status == 0 ? 1 : 0;
}

namespace {
// Hands the blocks to the classes in the writer's order: texts a class
// holds are replaced by the block's text.
void ob_attach_source_blocks(ObContext* ctx, char** array, ObScanBlock* descs, uint16_t count, ObGroup* g) {
  uint16_t next = 0;
  auto take = [&](void* text_at, void* length_at) {
    // If the entry has fewer blocks than the flags promise, the remaining texts stay as they are.
    if (next >= count) return;
    char* block = array[next++];
    // Continuation blocks are joined to this one.
    size_t total = block ? strlen(block) : 0;
    // Marks the block after the leading one. With unread values 0, 2, 2, 0 the first text takes
    // blocks 0 to 2: first is 1, next ends at 3, and the following text starts with block 3.
    uint16_t first = next;
    while (next < count && descs && descs[next].unread == 2) total += array[next] ? strlen(array[next++]) : (next++, 0);
    char* joined = block;
    // A block without continuations is handed over as it is, with no copy. A joined one is
    // allocated from the group's pool so that it lives as long as the group.
    if (next > first) {
      joined = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)total + 1, g->pool);
      size_t at = 0;
      // Starts one before first to include the leading block. Each part is freed once copied, and
      // null parts are passed over.
      for (uint16_t i = (uint16_t)(first - 1); i < next; ++i) {
        if (!array[i]) continue;
        size_t l = strlen(array[i]);
        memcpy(joined + at, array[i], l);
        at += l;
        KVSTG_FREE(ctx->storage, array[i]);
      }
      joined[at] = 0;
    }
    uint16_t length = joined ? (uint16_t)(strlen(joined) + 1) : 0;
    // The pointer and the length are stored together, since every reader of the pair relies on the
    // length. A null block gives a null text of length 0.
    memcpy(text_at, &joined, sizeof joined);
    memcpy(length_at, &length, sizeof length);
  };
  // A piece that isn't marked as stored has no block and must not use one up, or every later text
  // would receive its neighbour's block.
  obgio_each_piece(ctx, g, [&](const ObSourcePiece& p) {
    if (!p.stored) return;
    take(p.text_at, p.length_at);
  });
}
}  // namespace

// The group's descriptor flags and routine status must be in memory before this runs, because they
// decide which text each block belongs to. Every path closes what it opened and frees the source
// name.
int16_t ob_read_source_entry(ObContext* ctx, ObGroup* g, const char* library, const char* entry) {
  char* source = ob_make_source_entry_name(ctx, entry);
  if (!source) return OB_ERR_OPEN;
  uint16_t status = ob_open_lib_for_read(ctx, library);
  if (status) {
    _SH_DBG_OUT(OB_TRC_ALWAYS, "Error %d opening library %s\n", status, library ? library : "");
    KVSTG_FREE(ctx->storage, source);
    return (int16_t)status;
  }
  LmEntryInfo info;
  const ObLibMgr* lm = ob_libmgr();
  // Checks that the source entry exists before trying to open it.
  if (!lm || lm->entry_info(ctx->open_library, source, &info) != LM_OK) {
    _SH_DBG_OUT(OB_TRC_LIBIO, "Error %d accessing info on source entry %s\n", 2, entry);
    ob_close_lib(ctx);
    KVSTG_FREE(ctx->storage, source);
    return OB_ERR_READ;
  }
  status = ob_open_entry_for_read(ctx, source);
  if (status) {
    ob_close_lib(ctx);
    KVSTG_FREE(ctx->storage, source);
    return (int16_t)status;
  }
  uint32_t n = ob_entry_remaining();
  char* text = (char*)KVSTG_ALLOC(ctx->storage, n + 1, ctx->temp_pool);
  ob_read(ctx, text, n);
  text[n] = 0;
  StgPoolId pool = g->pool;
  ObScanBlock* blocks = nullptr;
  uint16_t count = 0;
  char** array = OB_SCAN_SOURCE_BLOCKS(ctx, text, &pool, &blocks, &count, n);
  if (!array) {
    status = OB_ERR_SOURCE_SPLIT;
  } else {
    // The block strings now belong to the classes and routines, so only the descriptions and the
    // pointer array are freed after this.
    ob_attach_source_blocks(ctx, array, blocks, count, g);
    if (blocks) KVSTG_FREE(ctx->storage, blocks);
    KVSTG_FREE(ctx->storage, array);
  }
  KVSTG_FREE(ctx->storage, text);
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  KVSTG_FREE(ctx->storage, source);
  return (int16_t)status;
}

char** OB_GET_SOURCE_FROM_GROUP(ObContext* ctx, ObGroup* g, uint16_t** kinds, uint16_t* count, StgPoolId pool) {
  // The outputs are cleared before the group is tested, so a null group leaves the caller with no
  // kinds and a count of 0.
  if (kinds) *kinds = nullptr;
  if (count) *count = 0;
  if (!g) return nullptr;
  obgio_enter(ctx, "ob_get_source_from_group");
  // Fetches the source entry if that hasn't happened yet. The result isn't checked, so after a
  // failed load the texts already in memory are still returned.
  if (g->id != OB_NO_GROUP) OB_LOAD_GROUP_SOURCE(ctx, g->id);
  ShGrwBlk* texts = SH_NEW_GRWBLK(ctx->storage, SH_GRWBLK_SIZES(10, 4), pool);
  ShGrwBlk* codes = SH_NEW_GRWBLK(ctx->storage, SH_GRWBLK_SIZES(10, 2), pool);
  uint16_t n = 0;
  obgio_each_piece(ctx, g, [&](const ObSourcePiece& p) {
    // The stored mark is not consulted, so texts made or changed since the last save are included.
    if (!p.text || !p.length) return;
    char* copy = (char*)KVSTG_ALLOC(ctx->storage, p.length, pool);
    memcpy(copy, p.text, p.length);
    // Ends the copy with a NUL whatever the original held in its last byte.
    copy[p.length - 1] = 0;
    // Both blocks grow together, one element each per text, so the kind at an index describes the
    // text at the same index.
    SH_ADD_TO_GRWBLK(ctx->storage, texts, &copy, pool);
    SH_ADD_TO_GRWBLK(ctx->storage, codes, &p.kind, pool);
    ++n;
  });
  uint16_t got = 0;
  char** array = (char**)SH_GRWBLK_CLOSE(ctx->storage, texts, &got);
  uint16_t* kind_array = (uint16_t*)SH_GRWBLK_CLOSE(ctx->storage, codes, &got);
  // The kind array passes to the caller if asked for and is freed otherwise.
  if (kinds) *kinds = kind_array;
  else if (kind_array) KVSTG_FREE(ctx->storage, kind_array);
  if (count) *count = n;
  obgio_leave(ctx, "ob_get_source_from_group");
  return array;
}

}  // extern "C"
