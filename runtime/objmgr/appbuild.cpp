// The build, link and report module.  Here: linking and its link messages
// (the resolution of global symbols against the library list; in a build the
// executable numbers and the dynamic-library flag, kept in the group-table
// entry's loader word), and the start of an executable from its start-up
// manifest "ob.exe".  The reports are in obreport.cpp, the executable build
// in obexebld.cpp.
//
// The manifest (a library entry of the executable; no header, no padding):
//
//   size      content
//   a         application entry name with its NUL ("main.apl")
//   2         dynamic library count N (u16, little-endian)
//   b         N file names with their NULs (no directory, ".kvd")
//   2         group count G (u16)
//   rest      G group entry names with their NULs, group 0 first
//
// The reader checks every count and string against the entry's size, and
// refuses names that are empty, longer than a path can be, or (for the
// dynamic libraries) hold a directory part; nothing may follow the last
// name.  A dynamic library is opened by its full path in the executable's
// folder, else in the runtime's folder, never through a search path.
#include "ob/appbuild.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "ob/oballoc.h"
#include "ob/obexebld.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/obio.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "oblibmgr.h"
#include "rt/rtengine.h"
#include "win16/module.h"

namespace {

// The process-wide linking flag: 1 while OB_LINK_PROJECT runs.
uint16_t ob_linking = 0;
// The executable numbers handed out by the link of a build (mode 1).
uint16_t ob_exe_group_counter = 0;

constexpr uint16_t kLinkStateMask = 0x0003u;
constexpr size_t kMessageBytes = 250;  // the formatted message and its suffix

// Text n of kvengine's string table in the temp sub-pool (the caller frees it).
char* obbuild_text(ObContext* ctx, uint16_t n) {
  if (ctx->engine) return rt_load_error_text(ctx->engine, n, ctx->temp_pool);
  RtEngineContext engine;
  memset(&engine, 0, sizeof engine);
  engine.ob = ctx;
  return rt_load_error_text(&engine, n, ctx->temp_pool);
}

// A text of a group's constant pool at an offset, null when outside it.
const char* obbuild_pool_text(ObGroup* g, uint32_t offset) {
  if (!g || !g->pool_rec || !g->pool_rec->data) return nullptr;
  offset &= 0xFFFFu;
  if (offset >= g->pool_rec->data_length) return nullptr;
  const char* p = reinterpret_cast<const char*>(g->pool_rec->data) + offset;
  return memchr(p, '\0', g->pool_rec->data_length - offset) ? p : nullptr;
}

const char* obbuild_group_name(ObGroup* g) { return obbuild_pool_text(g, g ? g->name_ref : 0); }

void obbuild_reset_symbol(ObGlbSymEntry* s) {
  s->class_word = OB_NO_CLASS;
  s->group = OB_NO_GROUP;
  s->index_word = OB_NO_INDEX;
}

uint16_t obbuild_link_appl_refs(ObContext* ctx, ObGroup* g) {
  g->flags = static_cast<uint16_t>((g->flags & ~kLinkStateMask) | 1u);
  uint16_t result = 1;
  for (uint16_t i = 0; g->glbsym && i < g->glbsym->count && result == 1; ++i)
    result = ob_resolve_glbsym(ctx, g, &g->glbsym->entries[i]);
  return result;
}

uint16_t obbuild_link_group_for_exe(ObContext* ctx, ObGroup* g, uint32_t depth);

uint16_t obbuild_link_glbsym_for_exe(ObContext* ctx, ObGroup* g, ObGlbSymEntry* s, uint32_t depth) {
  uint16_t result = ob_resolve_glbsym(ctx, g, s);
  if (s->group == OB_NO_GROUP) return result;
  ctx->status = OB_OK;
  int16_t declaring = s->group;
  ObGroup* d = ob_group_by_id(ctx, declaring);
  if (d && (d->flags & kLinkStateMask) == 0) result = obbuild_link_group_for_exe(ctx, d, depth + 1);
  if (declaring >= 0 && ctx->group_table && static_cast<uint16_t>(declaring) < ctx->group_count) {
    if (ctx->group_table[declaring].loader_word == 1) {
      // In a dynamic library: resolved again by name when the executable runs.
      s->group = OB_NO_GROUP;
      s->flags &= static_cast<uint16_t>(~OB_GLBSYM_RESOLVED_MASK);
    } else {
      s->group = ctx->group_table[declaring].mark;
    }
  }
  return result;
}

uint16_t obbuild_link_group_for_exe(ObContext* ctx, ObGroup* g, uint32_t depth) {
  if (depth > 4096) return 0;  // a chain deeper than any application: refused
  g->flags = static_cast<uint16_t>((g->flags & ~kLinkStateMask) | 1u);
  if (g->id >= 0 && ctx->group_table && static_cast<uint16_t>(g->id) < ctx->group_count) {
    ctx->group_table[g->id].mark = static_cast<int16_t>(ob_exe_group_counter++);
    // The dynamic-library flag of the entry (its loader word during a build).
    ctx->group_table[g->id].loader_word = ob_build_lib_is_dynamic(OB_GET_GROUP_LIB(ctx, g->id));
  }
  uint16_t result = 1;
  for (uint16_t i = 0; g->glbsym && i < g->glbsym->count && result == 1; ++i)
    result = obbuild_link_glbsym_for_exe(ctx, g, &g->glbsym->entries[i], depth);
  return result;
}

constexpr size_t kManifestNameMax = 259;  // a path's length without its NUL
constexpr uint16_t kManifestGroupMax = 0x7FFF;  // group ids are 16-bit signed

// A NUL-terminated name at pos within the entry; its length, or -1.
long obexe_name(const uint8_t* m, uint32_t length, uint32_t pos) {
  if (pos >= length) return -1;
  const void* nul = memchr(m + pos, '\0', length - pos);
  if (!nul) return -1;
  size_t n = static_cast<const uint8_t*>(nul) - (m + pos);
  return n == 0 || n > kManifestNameMax ? -1 : static_cast<long>(n);
}

bool obexe_count(const uint8_t* m, uint32_t length, uint32_t pos, uint16_t* out) {
  if (pos > length || length - pos < 2) return false;
  *out = static_cast<uint16_t>(m[pos] | (m[pos + 1] << 8));
  return true;
}

}  // namespace

extern "C" {

uint16_t ob_check_exe_manifest(const uint8_t* m, uint32_t length, ObManifestParts* parts) {
  if (!m || !parts) return 0;
  memset(parts, 0, sizeof *parts);
  long n = obexe_name(m, length, 0);
  if (n < 0) return 0;
  uint32_t pos = static_cast<uint32_t>(n) + 1;
  if (!obexe_count(m, length, pos, &parts->libraries)) return 0;
  pos += 2;
  parts->library_names = pos;
  for (uint16_t i = 0; i < parts->libraries; ++i) {
    long k = obexe_name(m, length, pos);
    if (k < 0) return 0;
    const char* name = reinterpret_cast<const char*>(m + pos);
    if (memchr(name, '/', k) || memchr(name, '\\', k) || memchr(name, ':', k) || strcmp(name, "..") == 0 ||
        strcmp(name, ".") == 0)
      return 0;
    pos += static_cast<uint32_t>(k) + 1;
  }
  if (!obexe_count(m, length, pos, &parts->groups) || parts->groups > kManifestGroupMax) return 0;
  pos += 2;
  parts->group_names = pos;
  for (uint16_t i = 0; i < parts->groups; ++i) {
    long k = obexe_name(m, length, pos);
    if (k < 0) return 0;
    pos += static_cast<uint32_t>(k) + 1;
  }
  return pos == length ? 1 : 0;
}

void ob_clear_link_marks(ObContext* ctx) {
  for (uint16_t i = 0; ctx->group_table && i < ctx->group_count; ++i) {
    ObGroupEntry* e = &ctx->group_table[i];
    e->mark = -1;
    ObGroup* g = e->group;
    if (!g) continue;
    g->flags &= static_cast<uint16_t>(~kLinkStateMask);
    for (uint16_t k = 0; g->glbsym && k < g->glbsym->count; ++k)
      g->glbsym->entries[k].flags &= static_cast<uint16_t>(~OB_GLBSYM_RESOLVED_MASK);
  }
}

uint16_t ob_link_error(ObContext* ctx, uint16_t message, ObGroup* referring, ...) {
  if (ctx->engine && ctx->engine->halted) return 0;
  char buffer[kMessageBytes];
  char* text = obbuild_text(ctx, message);
  va_list args;
  va_start(args, referring);
  vsnprintf(buffer, sizeof buffer, text ? text : "", args);
  va_end(args);
  if (text) KVSTG_FREE(ctx->storage, text);
  if (ctx->runtime && !ob_linking) {
    RT_ERROR(ctx->engine, ctx->status == OB_ERR_VERSION || ctx->status == OB_ERR_KIND ? 511 : 507);
    return 0;
  }
  if (ctx->mode == OB_MODE_APPL_REPORT || ctx->mode == OB_MODE_OBJ_REPORT) return 1;
  if (!ctx->link_errors) ctx->link_errors = SHLIST_NEW(ctx->storage, ctx->perm_pool);
  if (message < 951 && referring) {
    char* suffix = obbuild_text(ctx, 800);
    size_t used = strlen(buffer);
    const char* name = obbuild_group_name(referring);
    if (suffix && used < sizeof buffer - 1)
      snprintf(buffer + used, sizeof buffer - used, suffix, name ? name : "");
    if (suffix) KVSTG_FREE(ctx->storage, suffix);
  }
  char* copy = OBSTRDUP(ctx, buffer, ctx->client_pool);
  if (ctx->trace) _SH_DBG_OUT(OB_TRC_ALWAYS, "%s\n", copy);
  if (!SHLIST_INSERT(ctx->link_errors, copy)) KVSTG_FREE(ctx->storage, copy);
  ctx->link_error_flag = 1;
  return 1;
}

uint16_t ob_resolve_glbsym(ObContext* ctx, ObGroup* group, ObGlbSymEntry* entry) {
  if (!group || !entry) return 0;
  const char* name = obbuild_pool_text(group, entry->name_offset);
  int16_t declaring = OB_NO_GROUP;
  uint16_t index = OB_NO_INDEX, extra = OB_NO_CLASS, result;
  switch (entry->flags & OB_GLBSYM_KIND_MASK) {
    case OB_GLBSYM_CLASS:
      index = name ? ob_global_decl_search_liblist(ctx, name, &declaring) : OB_NO_CLASS;
      if (index == OB_NO_CLASS) index = OB_NO_INDEX;
      result = index == OB_NO_INDEX || declaring == OB_NO_GROUP ? ob_link_error(ctx, 903, group, name ? name : "")
                                                                 : 1;
      break;
    case OB_GLBSYM_FUNC:
      index = name ? OB_GLOBAL_FUNC_DECL_SEARCH(ctx, name, &declaring, &extra) : OB_NO_INDEX;
      if (index == OB_NO_INDEX) {
        result = ob_link_error(ctx, 904, group, name ? name : "");
      } else {
        entry->class_word = extra;
        result = 1;
      }
      break;
    case OB_GLBSYM_VAR:
      index = name ? OB_GLOBAL_DECL_SEARCH(ctx, name, &declaring) : OB_NO_INDEX;
      result = index == OB_NO_INDEX ? ob_link_error(ctx, 905, group, name ? name : "") : 1;
      break;
    default:
      return 0;
  }
  if (result == 1 && declaring != OB_NO_GROUP && index != OB_NO_INDEX) {
    entry->flags = static_cast<uint16_t>((entry->flags & ~OB_GLBSYM_RESOLVED_MASK) | OB_GLBSYM_RESOLVED);
    entry->group = declaring;
    entry->index_word = index;
  } else {
    obbuild_reset_symbol(entry);
  }
  return result;
}

uint16_t ob_link_group_for_exe(ObContext* ctx, ObGroup* group) {
  return group ? obbuild_link_group_for_exe(ctx, group, 0) : 0;
}

uint16_t ob_get_exe_group_counter(void) { return ob_exe_group_counter; }

void ob_set_exe_group_counter(uint16_t counter) { ob_exe_group_counter = counter; }

uint16_t OB_LINK_PROJECT(ObContext* ctx, int16_t appl_group) {
  ob_linking = 1;
  uint16_t mode = ctx->mode;
  if (mode == OB_MODE_DEVELOP) ctx->mode = OB_MODE_RUN_DEV;
  ob_clear_link_marks(ctx);
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, appl_group);
  uint16_t result;
  if (!g) {
    result = ob_link_error(ctx, 952, nullptr);
  } else if (ctx->mode == OB_MODE_BUILD) {
    ob_exe_group_counter = 0;
    result = obbuild_link_group_for_exe(ctx, g, 0);
  } else {
    result = obbuild_link_appl_refs(ctx, g);
  }
  ctx->mode = mode;
  ob_linking = 0;
  return result;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The start of an executable.

namespace {

std::string obexe_folder(const char* path) {
  std::string p = path ? path : "";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::string obexe_runtime_folder() {
  char buf[1024];
  int16_t n = GetModuleFileName(W16ModuleFromAddress(reinterpret_cast<const void*>(&ob_check_exe_manifest)), buf,
                                static_cast<int16_t>(sizeof buf));
  return obexe_folder(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0).c_str());
}

bool obexe_exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// The full path of a dynamic library: beside the executable, else beside
// the runtime, else (so that the open fails plainly) beside the executable.
std::string obexe_library_path(const char* executable, const char* name) {
  std::string here = obexe_folder(executable) + "/" + name;
  if (obexe_exists(here)) return here;
  std::string runtime = obexe_runtime_folder() + "/" + name;
  return obexe_exists(runtime) ? runtime : here;
}

const ObClassHandle kNoApplication = OB_CLASS_HANDLE(OB_NO_GROUP, OB_NO_CLASS);

}  // namespace

extern "C" {

uint32_t ob_manifest_set_liblist(ObContext* ctx, const char* executable, const uint8_t* manifest,
                                 uint32_t position, uint16_t count) {
  auto** paths = static_cast<char**>(
      KVSTG_ALLOC(ctx->storage, (static_cast<uint32_t>(count) + 1u) * sizeof(char*), ctx->temp_pool));
  paths[0] = OBSTRDUP(ctx, executable, ctx->temp_pool);
  uint32_t pos = position;
  for (uint16_t i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(manifest + pos);
    paths[i + 1] = OBSTRDUP(ctx, obexe_library_path(executable, name).c_str(), ctx->temp_pool);
    pos += static_cast<uint32_t>(strlen(name)) + 1;
  }
  OB_SET_LIBLIST(ctx, paths, static_cast<uint16_t>(count + 1));
  for (uint16_t i = 0; i <= count; ++i) KVSTG_FREE(ctx->storage, paths[i]);
  KVSTG_FREE(ctx->storage, paths);
  return pos;
}

uint16_t ob_manifest_build_group_table(ObContext* ctx, const uint8_t* manifest, uint32_t position,
                                       uint16_t count) {
  ObLibNode* types = ctx->liblist && ctx->liblist->first ? static_cast<ObLibNode*>(ctx->liblist->first->item)
                                                         : nullptr;
  ob_free_group_table(ctx);
  uint32_t bytes = static_cast<uint32_t>(count) * sizeof(ObGroupEntry);
  auto* table = static_cast<ObGroupEntry*>(KVSTG_ALLOC(ctx->storage, bytes, ctx->perm_pool));
  memset(table, 0, bytes);
  ctx->group_table = table;
  ctx->group_step = 10;
  ctx->group_count = count;
  uint32_t pos = position;
  for (uint16_t i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(manifest + pos);
    pos += static_cast<uint32_t>(strlen(name)) + 1;
    table[i].name = OBSTRDUP(ctx, name, ctx->perm_pool);
    table[i].lock = OB_LOCK_NONE;
    if (name[0] == '_' && types) {
      table[i].lib = types;
      if (!types->groups) types->groups = SHLIST_NEW(ctx->storage, ctx->perm_pool);
      SHLIST_INSERT(types->groups, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint16_t>(i + 1))));
    }
  }
  return count;
}

int16_t ob_find_appl_group_in_liblist(ObContext* ctx, const char* class_name, uint16_t* cont) {
  int16_t result = OB_NO_GROUP;
  uint16_t c = 1;
  if (ctx->liblist && class_name) {
    ShListNode* n = ctx->liblist->first;
    for (uint16_t i = 0; n && i < ctx->liblist->count && result == OB_NO_GROUP && c == 1; ++i, n = n->next) {
      uint16_t extra = OB_NO_CLASS;
      ob_search_lib_globals(ctx, static_cast<ObLibNode*>(n->item), class_name, &result, &extra,
                            OB_SYSCLS_APPLICATION, OB_GLBSYM_CLASS, &c);
    }
  }
  if (cont) *cont = c;
  return result;
}

ObClassHandle ob_apply_exe_manifest(ObContext* ctx, const char* executable, const uint8_t* manifest,
                                    uint32_t length) {
  ObManifestParts parts;
  if (!executable || !ob_check_exe_manifest(manifest, length, &parts)) return kNoApplication;
  ob_manifest_set_liblist(ctx, executable, manifest, parts.library_names, parts.libraries);
  if (parts.groups) ob_manifest_build_group_table(ctx, manifest, parts.group_names, parts.groups);
  // The system type group: the first name beginning with '_'.
  int16_t types = OB_NO_GROUP;
  for (uint16_t i = 0; i < ctx->group_count && types == OB_NO_GROUP; ++i)
    if (ctx->group_table[i].name && ctx->group_table[i].name[0] == '_') types = static_cast<int16_t>(i);
  ctx->status = OB_OK;
  ObGroup* rec = types == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, types);
  if (!rec) {
    RT_ERROR(ctx->engine, 551);
    return kNoApplication;
  }
  ctx->group_table[types].lock = OB_LOCK_TYPEDEF;
  ctx->typedef_group = rec;
  ctx->typedef_group_id = rec->id;
  // The application group.
  char* name = OBSTRDUP(ctx, reinterpret_cast<const char*>(manifest), ctx->temp_pool);
  int16_t app = ob_find_group_id(ctx, executable, name);
  char* dot = strchr(name, '.');
  if (app == OB_NO_GROUP) {
    if (dot) *dot = '\0';
    uint16_t cont = 1;
    app = ob_find_appl_group_in_liblist(ctx, name, &cont);
    if (cont == 0) {
      RT_ERROR(ctx->engine, ctx->status == OB_ERR_VERSION ? 511 : 550);
      KVSTG_FREE(ctx->storage, name);
      return kNoApplication;
    }
    if (dot) *dot = '.';
    if (app != OB_NO_GROUP) {
      const char* entry = ctx->group_table[app].name;
      const char* ext = entry ? strrchr(entry, '.') : nullptr;
      if (!ext || (ext[1] != 'a' && ext[1] != 'A')) app = OB_NO_GROUP;
    }
  }
  if (app == OB_NO_GROUP) {
    RT_ERROR(ctx->engine, 550);
    KVSTG_FREE(ctx->storage, name);
    return kNoApplication;
  }
  if (dot) *dot = '\0';
  ObClassHandle cls = OB_CLASS_REFERENCE(ctx, app, name);
  if (static_cast<uint16_t>(cls >> 16) == OB_NO_CLASS || static_cast<int16_t>(cls & 0xFFFFu) == OB_NO_GROUP) {
    RT_ERROR(ctx->engine, 550);
    KVSTG_FREE(ctx->storage, name);
    return OB_CLASS_HANDLE(OB_NO_GROUP, static_cast<uint16_t>(cls >> 16));
  }
  OB_SET_DEFAULT_APPL(ctx, OB_GET_GROUP_LIB(ctx, app), name);
  KVSTG_FREE(ctx->storage, name);
  return cls;
}

ObClassHandle OB_INIT_EXECUTABLE(ObContext* ctx, const char* executable) {
  ObClassHandle result = kNoApplication;
  const ObLibMgr* lm = ob_libmgr();
  if (!lm || !executable) return result;
  DWORD h = lm->open_library_for_read(ctx, ctx->storage, executable);
  if (!h) return result;
  uint8_t info[12];
  memset(info, 0, sizeof info);
  if (lm->entry_info(h, "ob.exe", info) == 0 && lm->open_entry(h, "ob.exe", 1, 0) == 0) {
    uint32_t size = 0;
    memcpy(&size, info + 4, 4);
    auto* buffer = static_cast<uint8_t*>(KVSTG_ALLOC(ctx->storage, size ? size : 1u, ctx->temp_pool));
    if (lm->read(h, buffer, size) == size) result = ob_apply_exe_manifest(ctx, executable, buffer, size);
    KVSTG_FREE(ctx->storage, buffer);
  }
  lm->close_library(h);
  return result;
}

}  // extern "C"
