// Application and object reports: the tree of the objects an application
// (or one object) uses, built in report mode (6 application, 8 object) where
// link failures are neither recorded nor raised.  Records (ObReport, 16
// bytes: library path not owned, name owned, children ShList, system class,
// reference flag) live in the context's temporary pool; a parent never holds
// two children of the same name and names beginning with '_' get no record.
// A group is reported at most once, at its first reference (its link state
// marks it visited).
#include "ob/obreport.h"

#include <string.h>

#include "ob/appbuild.h"
#include "ob/oballoc.h"
#include "ob/obexebld.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/obliblst.h"
#include "ob/oblibsym.h"
#include "ob/obsyscls.h"
#include "oblibmgr.h"

namespace {

// The low two bits of a group's flags. Zero means no walk has entered the group yet;
// ob_report_group sets them to 1.
constexpr uint16_t kLinkStateMask = 0x0003u;
constexpr uint16_t kReadByReports = 0x0800u;  // bit 11 of a global symbol's flags

// Maps an extension to a system class by its first letter, and by its second for 's'. OR with 0x20
// folds ASCII letters to lower case, so "STR" and "str" both give the structure class, while "srw"
// gives the window class. An empty or unlisted extension also falls back to window.
uint16_t obrep_class_of(const char* ext) {
  switch (ext[0] | 0x20) {
    case 'a': return OB_SYSCLS_APPLICATION;
    case 'v': return OB_SYSCLS_GRID;
    case 'f': return OB_SYSCLS_FUNCTION;
    case 'm': return OB_SYSCLS_MENU;
    case 's':
      if ((ext[1] | 0x20) == 't') return OB_SYSCLS_STRUCTURE;
      return OB_SYSCLS_WINDOW;
    case 'u': return OB_SYSCLS_USEROBJECT;
    default: return OB_SYSCLS_WINDOW;
  }
}

// Gives null for a negative or out-of-range id, which ob_report_add accepts by adding no record.
const char* obrep_entry_name(ObContext* ctx, int16_t id) {
  return id >= 0 && static_cast<uint16_t>(id) < ctx->group_count ? ctx->group_table[id].name : nullptr;
}

// Steps common to the end of both reports.
void obrep_finish(ObContext* ctx, uint16_t old_mode) {
  ctx->mode = old_mode;
  ob_clear_liblist_caches(ctx);
  OB_CLEAR_UNLOCKED_GROUPS(ctx);
  ob_free_resource_hash(ctx);
}

}  // namespace

extern "C" {

// Cuts the name at its first dot; an extension overrides class_id. "w_main.srw" is stored as
// "w_main" with the window class. A null parent gives an unlinked record, which is how roots are
// made. Null comes back for a missing name, a leading '_' or a duplicate, so callers must test the
// result.
ObReport* ob_report_add(ObContext* ctx, const char* library, const char* name, ObReport* parent,
                        uint16_t class_id) {
  if (!name || name[0] == '_') return nullptr;
  const char* dot = strchr(name, '.');
  size_t len = dot ? static_cast<size_t>(dot - name) : strlen(name);
  uint16_t cls = dot ? obrep_class_of(dot + 1) : class_id;
  if (parent && parent->children) {
    ShListNode* n = parent->children->first;
    for (uint16_t i = 0; n && i < parent->children->count; ++i, n = n->next) {
      auto* c = static_cast<ObReport*>(n->item);
      // The comparison is case-sensitive and uses the cut name, so "x.men" and "x.win" under one
      // parent count as duplicates.
      if (c && c->name && strlen(c->name) == len && memcmp(c->name, name, len) == 0) return nullptr;
    }
  }
  auto* r = static_cast<ObReport*>(KVSTG_ALLOC(ctx->storage, sizeof(ObReport), ctx->temp_pool));
  r->library = library;
  r->name = static_cast<char*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(len + 1), ctx->temp_pool));
  memcpy(r->name, name, len);
  r->name[len] = '\0';
  r->children = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  r->class_id = cls;
  r->ref_flag = 0;
  if (parent && parent->children) SHLIST_INSERT(parent->children, r);
  return r;
}

// Resolves one symbol, records the group that declares it under parent and, in application mode,
// walks on into that group. An unresolved class or function is still recorded, but without a
// library. The caller gets the resolver's result unchanged.
uint16_t ob_report_glbsym(ObContext* ctx, ObGroup* group, ObGlbSymEntry* s, ObReport* parent) {
  uint16_t result = ob_resolve_glbsym(ctx, group, s);
  uint16_t kind = s->flags & OB_GLBSYM_KIND_MASK;
  bool reference = kind == OB_GLBSYM_CLASS || kind == OB_GLBSYM_FUNC;
  if (result == 1 && s->group != OB_NO_GROUP) {
    int16_t declaring = s->group;
    ctx->status = OB_OK;
    ObGroup* d = ob_group_by_id(ctx, declaring);
    ObReport* rec = nullptr;
    // The object's own declarations are not references of it.
    if (reference && declaring != group->id) {
      rec = ob_report_add(ctx, OB_GET_GROUP_LIB(ctx, declaring), obrep_entry_name(ctx, declaring), parent, 0);
      if (rec) rec->ref_flag = (s->flags & kReadByReports) ? 1 : 0;
    }
    // Only an application report descends; an object report stops at direct references. The zero
    // link state keeps groups that refer to each other from recursing forever.
    if (d && (d->flags & kLinkStateMask) == 0 && ctx->mode == OB_MODE_APPL_REPORT) ob_report_group(ctx, d, rec);
  } else if (reference) {
    const char* name = nullptr;
    // The low 16 bits of name_offset index the group's constant pool. An offset at or past
    // data_length leaves the name null, and then nothing is recorded.
    if (group->pool_rec && group->pool_rec->data && (s->name_offset & 0xFFFFu) < group->pool_rec->data_length)
      name = reinterpret_cast<const char*>(group->pool_rec->data) + (s->name_offset & 0xFFFFu);
    ob_report_add(ctx, nullptr, name, parent, OB_NO_CLASS);
  }
  return result;
}

uint16_t ob_report_group(ObContext* ctx, ObGroup* group, ObReport* parent) {
  if (!group) return 0;
  // The mark must be set before the symbols are walked: if A uses B and B uses A, the walk of B
  // finds A marked and does not enter it again.
  group->flags = static_cast<uint16_t>((group->flags & ~kLinkStateMask) | 1u);
  uint16_t result = 1;
  // The first result other than 1 ends the walk of this group's symbols.
  for (uint16_t i = 0; group->glbsym && i < group->glbsym->count && result == 1; ++i)
    result = ob_report_glbsym(ctx, group, &group->glbsym->entries[i], parent);
  const char* name = obrep_entry_name(ctx, group->id);
  const char* dot = name ? strrchr(name, '.') : nullptr;
  // Entries whose extension starts with 'u' or 'w' also have their controls checked, and that
  // result replaces the one from the symbol walk.
  if (dot && ((dot[1] | 0x20) == 'u' || (dot[1] | 0x20) == 'w')) result = ob_check_object_controls(ctx, group, parent);
  return result;
}

ObReport* OB_CREATE_APPL_REPORT(ObContext* ctx) {
  if (!ctx) return nullptr;
  ob_new_resource_hash(ctx);
  uint16_t old_mode = ctx->mode;
  ctx->mode = OB_MODE_APPL_REPORT;
  // Marks left by earlier linking would make groups look visited and drop their subtrees from the
  // report.
  ob_clear_link_marks(ctx);
  int16_t id = ob_appl_group_id(ctx);
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, id);
  ObReport* root = nullptr;
  if (g) {
    root = ob_report_add(ctx, ctx->appl_library, ctx->appl_name, nullptr, 0);
    if (root) ob_report_group(ctx, g, root);
  }
  // Runs even when no root was made, so the caller's mode is restored on each path past the null
  // check.
  obrep_finish(ctx, old_mode);
  return root;
}

ObReport* OB_CREATE_OBJECT_REPORT(ObContext* ctx, const char* library, const char* object, uint16_t system_class) {
  if (!ctx || !library || !object) return nullptr;
  ob_new_resource_hash(ctx);
  const ObLibMgr* lm = ob_libmgr();
  if (lm) lm->run_begin(ctx, ctx->storage);
  char* entry = ob_make_entry_name(ctx, object, system_class);
  // The group is looked up or loaded while the caller's mode is still in force; report mode starts
  // only afterwards. The entry name is needed just for this lookup and is freed next.
  ObGroup* g = entry ? ob_find_or_load_group(ctx, library, entry, OB_LOCK_NONE, 0) : nullptr;
  if (entry) KVSTG_FREE(ctx->storage, entry);
  uint16_t old_mode = ctx->mode;
  ctx->mode = OB_MODE_OBJ_REPORT;
  ObReport* root = nullptr;
  if (g) {
    root = ob_report_add(ctx, library, object, nullptr, 0);
    if (root) ob_report_group(ctx, g, root);
  }
  if (lm) lm->run_end(ctx, ctx->storage);
  obrep_finish(ctx, old_mode);
  return root;
}

// Frees the tree depth first: each child goes with its own subtree before its list entry is
// removed, then the list, the name and the record. The library string is borrowed and stays.
void OB_FREE_APPL_REPORT(ObContext* ctx, ObReport* report) {
  if (!ctx || !report) return;
  if (report->children) {
    // Only the falling count ends this loop, so each pass must remove the child it has just freed.
    while (SHLIST_GET_COUNT(report->children) > 0) {
      auto* child = static_cast<ObReport*>(SHLIST_GET_FIRST(report->children));
      OB_FREE_APPL_REPORT(ctx, child);
      SHLIST_REMOVE(report->children);
    }
    SHLIST_DELETE(report->children);
  }
  if (report->name) KVSTG_FREE(ctx->storage, report->name);
  KVSTG_FREE(ctx->storage, report);
}

}  // extern "C"
