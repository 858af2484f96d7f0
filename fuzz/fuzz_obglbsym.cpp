// Global symbol tables read from an entry, after the group's constant pool
// that holds their names: selector byte (bit 0: the form before 3.03), then
// the pool (current form) and the table.  A table that reads is walked,
// searched by every stored name, extended (the table and the pool grow) and
// listed by class, the way linking and the compiler use it.
#include "harness.h"
#include "ob/obconst.h"
#include "ob/obglbsym.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool old = fuzz::take_selector(data, size) & 1;
  fuzz::Context c;
  int32_t before = c.live();
  {
    fuzz::Entry in(data, size);
    ObGroup group;
    memset(&group, 0, sizeof group);
    group.pool = c.pool;
    group.pool_rec = ob_const_read(&c.ctx, 50, c.pool);
    fuzz::check_read(c, group.pool_rec != nullptr);
    if (group.pool_rec) {
      group.glbsym = old ? ob_old_glbsym_read(&c.ctx, 10, c.pool) : ob_glbsym_read(&c.ctx, 10, c.pool);
      fuzz::check_read(c, group.glbsym != nullptr);
    }
    if (group.glbsym) {
      ObGlbSymTable* t = group.glbsym;
      uint16_t cursor = 0;
      while (ob_next_glbsym_decl(OB_GLBSYM_ANY, &cursor, &c.ctx, t)) {
      }
      cursor = 0;
      while (ob_next_glbsym_ref(&cursor, &c.ctx, t)) {
      }
      uint16_t count = t->count;
      for (uint16_t i = 0; i < count && i < 64; ++i) {
        ObGlbSymEntry e = t->entries[i];
        if (const char* name = ob_const_name(group.pool_rec, e.name_offset)) {
          char copy[256];
          snprintf(copy, sizeof copy, "%s", name);
          (void)ob_glbsym_search(t, copy, e.flags & OB_GLBSYM_KIND_MASK, 1, group.pool_rec);
          (void)ob_glbsym_decl_search(&c.ctx, &group, copy, OB_GLBSYM_CLASS);
        }
        ob_update_glbsym_class_level(t, i, 0, 1);
      }
      OB_ADD_GLBSYM_VAR(&c.ctx, &group, "fuzzed", 1, 3, 4);
      OB_ADD_GLBSYM_CLASS(&c.ctx, &group, "fuzzclass", 1, 2, 5, 6, 7);
      OB_ADD_GLBSYM_FUNC(&c.ctx, &group, "fuzzfunc", 0, 3, 4);
      uint16_t listed = 0;
      void* records = ob_list_glbsym_vars_of_class(3, &listed, &c.ctx, &group);
      KVSTG_FREE(c.ctx.storage, records);
    }
    ob_del_glbsym(&c.ctx, group.glbsym);
    ob_del_conpool(&c.ctx, group.pool_rec);
  }
  fuzz::check_blocks(c, before);
  return 0;
}
