// oblibsym: entry names by class and the objects of a class in the
// application's libraries (ob/oblibsym.h).
#include "ob/oblibsym.h"

#include <string.h>

#include "ob/obio.h"
#include "objmgr/oblibmgr.h"

namespace {

// Each extension is four characters and an ending zero. ob_make_entry_name copies exactly those
// five bytes and ob_class_entry_pattern sizes its buffer for them, so a longer extension would
// need both changed. An unlisted class id gets ".grp".
const char* oblibsym_extension(uint16_t class_id) {
  switch (class_id) {
    case 0x4046: return ".fun";
    case 0x4047: return ".str";
    case 0x404E: return ".apl";
    case 0x4054: return ".vgo";
    case 0x4055: return ".win";
    case 0x4070: return ".men";
    case 0x4078: return ".udo";
    default: return ".grp";
  }
}

// Copies n characters and ends them itself, so text needs no zero at n.
char* oblibsym_copy(ObContext* ctx, const char* text, size_t n, StgPoolId pool) {
  char* p = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)n + 1, pool);
  memcpy(p, text, n);
  p[n] = 0;
  return p;
}

// Turns a list of entry names into a name list block (client sub-pool):
// n pointers, then the names cut at their first "."; the names are freed.
char** oblibsym_name_block(ObContext* ctx, ShList* list, uint16_t* count) {
  uint16_t n = SHLIST_GET_COUNT(list);
  *count = 0;
  // With no names there is no block: the result is null and the count stays 0.
  if (n == 0) return nullptr;
  // For "ab.win" and "c.men" this is 8 bytes for two pointers, then 3 for "ab" and 2 for "c" with
  // their zeros: 13 in all.
  uint32_t size = 4u * n;
  for (char* s = (char*)SHLIST_GET_FIRST(list); s; s = (char*)SHLIST_GET_NEXT(list))
    size += (uint32_t)strcspn(s, ".") + 1;
  char** block = (char**)KVSTG_ALLOC(ctx->storage, size, ctx->client_pool);
  char* text = (char*)(block + n);
  uint16_t i = 0;
  for (char* s = (char*)SHLIST_GET_FIRST(list); s && i < n; s = (char*)SHLIST_GET_NEXT(list)) {
    size_t len = strcspn(s, ".");
    memcpy(text, s, len);
    text[len] = 0;
    block[i++] = text;
    text += len + 1;
    // The list still holds the freed pointer, so callers go straight on to SHLIST_DELETE and read
    // no item again.
    KVSTG_FREE(ctx->storage, s);
  }
  *count = n;
  return block;
}

// Lists the entries of one library that select the class into the context's
// name list.
void oblibsym_class_entries(ObContext* ctx, const char* library, uint16_t class_id) {
  char* pattern = ob_class_entry_pattern(ctx, class_id);
  ob_lib_directory(ctx, library, OB_GET_GROUP_IN_LIST, pattern);
  KVSTG_FREE(ctx->storage, pattern);
}

}  // namespace

// "w_main" with class 0x4055 takes 6 + 5 = 11 bytes and becomes "w_main.win". The result is in the
// temp sub-pool.
extern "C" char* ob_make_entry_name(ObContext* ctx, const char* object_name, uint16_t class_id) {
  if (!object_name) return nullptr;
  size_t n = strlen(object_name);
  char* p = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)n + 5, ctx->temp_pool);
  memcpy(p, object_name, n);
  memcpy(p + n, oblibsym_extension(class_id), 5);
  return p;
}

extern "C" char* ob_make_source_entry_name(ObContext* ctx, const char* entry_name) {
  if (!entry_name) return nullptr;
  const char* dot = strchr(entry_name, '.');
  // The stem ends at the first dot. "w_main.win" has stem 6 and letter "w", which gives
  // "w_main.sr" and then "w". Without a dot the letter is zero and the name simply ends in ".sr".
  size_t stem = dot ? (size_t)(dot - entry_name) : strlen(entry_name);
  char letter = dot ? dot[1] : 0;
  char* p = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)stem + 5, ctx->temp_pool);
  memcpy(p, entry_name, stem);
  memcpy(p + stem, ".sr", 3);
  p[stem + 3] = letter;
  p[stem + 4] = 0;
  return p;
}

extern "C" char* ob_class_entry_pattern(ObContext* ctx, uint16_t class_id) {
  // A pattern takes 3 + 4 + 1 characters and a zero, nine of the ten bytes.
  char* p = (char*)KVSTG_ALLOC(ctx->storage, 10, ctx->temp_pool);
  // ".+\" + extension + "$": the extension's "." escaped by the backslash.
  strcpy(p, ".+\\");
  strcat(p, oblibsym_extension(class_id));
  strcat(p, "$");
  return p;
}

extern "C" void OB_GET_GROUP_IN_LIST(void* entry_info, void* context) {
  ObContext* ctx = (ObContext*)context;
  // The context's name list is how a query receives its names. When none is set the entry is
  // ignored.
  if (!entry_info || !ctx || !ctx->name_list) return;
  // The entry's name pointer is at byte 8 of the record handed to the call-back.
  const char* name = *(const char* const*)((const uint8_t*)entry_info + 8);
  if (!name) return;
  char* copy = oblibsym_copy(ctx, name, strlen(name), ctx->temp_pool);
  // The list owns the copy once it is inserted; if the insertion fails, nothing else refers to it
  // and it is freed here.
  if (!SHLIST_INSERT(ctx->name_list, copy)) KVSTG_FREE(ctx->storage, copy);
}

extern "C" uint16_t ob_lib_directory(ObContext* ctx, const char* library,
                                     void (*callback)(void*, void*), const char* pattern) {
  // Returns 0 only when the library cannot be opened. The result 1 means it was opened and closed
  // again, not that any entry was found.
  if (ob_open_lib_for_read(ctx, library) != 0) return 0;
  if (const ObLibMgr* lm = ob_libmgr()) lm->list_entries(ctx->open_library, pattern, callback, ctx);
  ob_close_lib(ctx);
  return 1;
}

extern "C" char** OB_GET_OBJNAMES_OF_CLASS(ObContext* ctx, uint16_t class_id, uint16_t* count) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_QUERY, "ob_get_objnames_of_class");
  // Must be set before the first directory is read, since OB_GET_GROUP_IN_LIST drops names without
  // it. It is set back to null at the end.
  ctx->name_list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  ShList* libs = ctx->liblist;
  if (libs) {
    // The walk uses the nodes directly: the directory readers move no list.
    ShListNode* node = libs->first;
    for (uint16_t i = 0; node && i < libs->count; i++, node = node->next) {
      ObLibNode* lib = (ObLibNode*)node->item;
      // Names from all listed libraries gather in the one list; nothing here drops a name that
      // occurs in two of them.
      if (lib && lib->kind == OB_LIB_LISTED) oblibsym_class_entries(ctx, lib->path, class_id);
    }
  }
  char** block = oblibsym_name_block(ctx, ctx->name_list, count);
  SHLIST_DELETE(ctx->name_list);
  ctx->name_list = nullptr;
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_QUERY, "ob_get_objnames_of_class");
  return block;
}

extern "C" char** OB_GET_OBJNAMES_OF_CLASS_IN_LIB(ObContext* ctx, const char* library,
                                                  uint16_t class_id, uint16_t* count) {
  ctx->name_list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  // A library that cannot be opened leaves the list empty, so the caller sees null and a count of
  // 0, just as for a library with no such class.
  oblibsym_class_entries(ctx, library, class_id);
  char** block = oblibsym_name_block(ctx, ctx->name_list, count);
  SHLIST_DELETE(ctx->name_list);
  ctx->name_list = nullptr;
  return block;
}

extern "C" ShList* ob_list_lib_objects(ObContext* ctx, const char* library) {
  ShList* list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  ctx->name_list = list;
  // Every entry is taken first, because the choice below depends on the context's mode and cannot
  // be put in a pattern.
  ob_lib_directory(ctx, library, OB_GET_GROUP_IN_LIST, ".*");
  ctx->name_list = nullptr;
  uint16_t mode = ctx->mode;
  for (char* s = (char*)SHLIST_GET_FIRST(list); s;) {
    const char* dot = strchr(s, '.');
    // Entry names match without case in a library: so do their extensions.
    auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch; };
    char ext[2] = {dot ? lower(dot[1]) : (char)0, dot && dot[1] ? lower(dot[2]) : (char)0};
    // The second letter matters only for "s": "x.str" is kept while a source entry such as "x.srw"
    // is dropped. A name without a dot has two zero letters and is dropped too.
    bool keep = ext[0] == 'f' || ext[0] == 'm' || ext[0] == 'u' || ext[0] == 'w' ||
                (ext[0] == 's' && ext[1] == 't') || (ext[0] == 'a' && mode == OB_MODE_RUN_EXE) ||
                (ext[0] == 'v' && (mode == OB_MODE_BUILD || mode == 6 || mode == 8));
    if (keep) {
      s = (char*)SHLIST_GET_NEXT(list);
    } else {
      KVSTG_FREE(ctx->storage, s);
      SHLIST_REMOVE(list);
      // After a removal the walk resumes at the list's current item, so the entry that follows the
      // removed one is tested as well.
      s = (char*)SHLIST_GET_CURR(list);
    }
  }
  return list;
}

// Frees the strings and then the list; it suits the result of ob_list_lib_objects, whose items are
// copies made by the call-back.
extern "C" void ob_free_name_list(ObContext* ctx, ShList* list) {
  if (!list) return;
  for (char* s = (char*)SHLIST_GET_FIRST(list); s; s = (char*)SHLIST_GET_NEXT(list))
    KVSTG_FREE(ctx->storage, s);
  SHLIST_DELETE(list);
}
