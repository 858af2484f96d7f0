// Class indirection across groups in memory: external slots bound to global
// symbols, secondary slots reached through their primary class, the primary
// class, making classes of other groups known, and bounded walks over
// damaged chains.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ob/obancest.h"
#include "ob/obfields.h"
#include "ob/oblksym.h"
#include "../obmembers.h"
#include "typedefs_fixture.h"

namespace {

using typedefs_fixture::Types;
using typedefs_fixture::v;

struct Resolved {
  uint16_t result;
  ObGroup* group;
  uint16_t class_id;
};

Resolved resolve(Types& t, ObGroup* g, uint16_t c) {
  uint16_t r = OB_CLASS_INDIRECT(t.ctx, &g, &c);
  return {r, g, c};
}

// win_base (group "win_base") with a nested control btn_ok, published as the
// global class of its object.
struct Base {
  ObGroup* g;
  uint16_t w, cb;
};

Base make_base(Types& t) {
  Base b;
  b.g = t.group("win_base");
  b.w = t.declare(b.g, "win_base");
  b.cb = t.declare(b.g, "btn_ok", OB_TYPE_KIND_CLASS, OB_NO_CLASS, b.w);
  t.publish(b.g, "win_base", b.w);
  return b;
}

TEST(ObClass, OwnExternalAndSecondaryClassesResolveToTheirDefiningGroup) {
  Types t;
  Base b = make_base(t);
  ObGroup* g = t.group("win_main");
  uint16_t own = t.declare(g, "win_main");
  Resolved r = resolve(t, g, own);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.group, g);
  EXPECT_EQ(r.class_id, own);

  uint16_t ext = t.external(g, "win_base", b.g);
  EXPECT_EQ(ext, 0x8001);
  r = resolve(t, g, ext);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.group, b.g);
  EXPECT_EQ(r.class_id, b.w);
  EXPECT_EQ(t.entry(g, ext), t.entry(b.g, b.w));
  // The external reference's global symbol: used here, level 2, declaring group and class.
  ObGlbSymEntry sym = g->glbsym->entries[0];
  EXPECT_EQ(sym.flags & OB_GLBSYM_KIND_MASK, OB_GLBSYM_CLASS);
  EXPECT_EQ((sym.flags & OB_GLBSYM_SCOPE_MASK) >> OB_GLBSYM_SCOPE_SHIFT, 0);
  EXPECT_EQ((sym.flags & OB_GLBSYM_LEVEL_MASK) >> OB_GLBSYM_LEVEL_SHIFT, 2);
  EXPECT_EQ(sym.group, b.g->id);
  EXPECT_EQ(sym.index_word, b.w);

  uint16_t status = 9;
  uint16_t sec = OB_DECL_INDIRECT_SEC_CLASS(t.ctx, g, "win_base", "btn_ok", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(t.name_of(g, sec), "win_base`btn_ok");
  r = resolve(t, g, sec);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.group, b.g);
  EXPECT_EQ(r.class_id, b.cb);
  // A second declaration finds the same slot.
  EXPECT_EQ(OB_DECL_INDIRECT_SEC_CLASS(t.ctx, g, "win_base", "btn_ok", &status), sec);
  // Not yet resolved after loading: the secondary class fails.
  ObTypeDescriptor* d = g->typedef_rec->types;
  d->records[1].word2 = OB_NO_CLASS;
  r = resolve(t, g, sec);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.group, nullptr);
  EXPECT_EQ(r.class_id, OB_NO_CLASS);
}

// A class entry is what the indirection leads to, for every kind of slot: the
// group moves with it, and a class that cannot be followed gives none.
TEST(ObClass, AClassEntryIsWhereTheIndirectionLeads) {
  Types t;
  Base b = make_base(t);
  ObGroup* g = t.group("win_main");
  uint16_t own = t.declare(g, "win_main");
  uint16_t ext = t.external(g, "win_base", b.g);
  uint16_t status = 9;
  uint16_t sec = OB_DECL_INDIRECT_SEC_CLASS(t.ctx, g, "win_base", "btn_ok", &status);
  ASSERT_EQ(status, 0);
  struct Case {
    uint16_t class_id;
    ObGroup* group;  // where the entry lies, null for none
    uint16_t defined;
  };
  ObTypeDescriptor* d = g->typedef_rec->types;
  for (int broken = 0; broken < 2; broken++) {
    if (broken) d->records[1].word2 = OB_NO_CLASS;  // the secondary class no longer resolves
    for (Case c : {Case{own, g, own}, Case{ext, b.g, b.w}, Case{sec, broken ? nullptr : b.g, b.cb},
                   Case{(uint16_t)(own + 40), nullptr, 0}, Case{OB_NO_CLASS, nullptr, 0}}) {
      SCOPED_TRACE(testing::Message() << "class " << c.class_id << (broken ? " broken" : ""));
      ObGroup* at = g;
      t.ctx->status = 77;
      ObClassEntry* e = OB_GET_CLASS_ENTRY(t.ctx, &at, c.class_id);
      EXPECT_EQ(t.ctx->status, OB_OK);
      // The member look-ups' resolution finds the same class.
      ObMemberClass m;
      t.ctx->status = 77;
      EXPECT_EQ(ob_member_resolve(t.ctx, g, c.class_id, &m), c.group != nullptr);
      EXPECT_EQ(t.ctx->status, c.class_id == OB_NO_CLASS ? 77 : OB_OK);  // no class: nothing looked up
      EXPECT_EQ(m.group, c.group);
      EXPECT_EQ(m.entry, e);
      EXPECT_EQ(m.class_id, c.group ? c.defined : OB_NO_CLASS);
      if (!c.group) {
        EXPECT_EQ(e, nullptr);
        continue;
      }
      EXPECT_EQ(at, c.group);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e, ob_typedef_slot_entry(c.group, ob_typedef_slot(c.group, c.defined)));
      EXPECT_EQ(v(e->record->class_id), c.defined);
    }
  }
}

// The member look-ups bracket themselves in an active trace with the core
// switch set, and write nothing while the trace is off.
TEST(ObClass, MemberLookUpsTraceOnlyWhileTheTraceIsOn) {
  kvtest::TempDir dir;
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t own = t.declare(g, "win_main");
  ShTraceContext* trace = SH_DBG_INIT(t.storage);
  std::string path = dir.file("trace.log");
  ASSERT_EQ(SH_DBG_OUTFILE(trace, path.c_str()), 1);
  SH_DBG_SET(trace, OB_TRC_CORE);
  SH_DBG_HEADER(trace, 0);
  SH_DBG_INDENT(trace, 0);
  t.ctx->trace = trace;
  SH_DBG_ON(trace);
  ob_type_field_delete(t.ctx, g, own, "nothing");
  SH_DBG_OFF(trace);
  ob_type_field_delete(t.ctx, g, own, "nothing");
  t.ctx->trace = nullptr;
  SH_DBG_TERM(trace);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), "Entering ob_type_field_delete\r\nLeaving ob_type_field_delete\r\n");
}

TEST(ObClass, ExternalReferencesThatCannotBeFollowedFail) {
  Types t;
  Base b = make_base(t);
  ObGroup* g = t.group("win_main");
  uint16_t status = 9;
  // Not resolved by linking: the global symbol is resolved on first use.
  uint16_t ext = OB_ADD_EXTERNAL_CLASS_REF(t.ctx, "win_base", g, b.g->id, b.w, 2, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(resolve(t, g, ext).result, 1);
  // Resolved, but the declaring group is gone.
  t.link(g);
  g->glbsym->entries[0].group = OB_NO_GROUP;
  Resolved r = resolve(t, g, ext);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.class_id, OB_NO_CLASS);
  // Resolved, the declaring group not in memory: it is asked for (and here
  // cannot be read, so the resolution fails).
  g->glbsym->entries[0].group = b.g->id;
  t.ctx->group_table[b.g->id].group = nullptr;
  EXPECT_EQ(resolve(t, g, ext).result, 0);
  EXPECT_EQ(t.ctx->status, OB_ERR_OPEN);
  t.ctx->group_table[b.g->id].group = b.g;
  EXPECT_EQ(resolve(t, g, ext).result, 1);
  // A slot whose global symbol index lies past the table.
  g->typedef_rec->slots.lookup->entries[ext & 0x3FFF].value.data.w[0] = 40;
  EXPECT_EQ(resolve(t, g, ext).result, 0);
  // Invalid ids and a null group.
  EXPECT_EQ(resolve(t, g, 0x8033).result, 0);
  EXPECT_EQ(resolve(t, g, OB_NO_CLASS).result, 0);
  EXPECT_EQ(resolve(t, nullptr, 0x8000).result, 0);
  // No declaring group: status 1.
  EXPECT_EQ(OB_ADD_EXTERNAL_CLASS_REF(t.ctx, "x", g, OB_NO_GROUP, 0x8000, 2, &status), OB_NO_CLASS);
  EXPECT_EQ(status, 1);
}

TEST(ObClass, LoopingSecondaryAndEnclosingChainsEndAsFailures) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t status = 0;
  // A secondary class whose primary is itself.
  uint16_t sec = ob_inherited_type_declare(t.ctx, g, "win_main`x", 2, 0x8005, 0x8000, &status);
  ASSERT_EQ(sec, 0x8000);
  Resolved r = resolve(t, g, sec);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.class_id, OB_NO_CLASS);
  EXPECT_EQ(t.entry(g, sec), nullptr);
  // Two classes enclosing each other: the primary-class walk stops.
  uint16_t a = t.declare(g, "a");
  uint16_t b = t.declare(g, "b", OB_TYPE_KIND_CLASS, OB_NO_CLASS, a);
  t.body(g, a)->words[OB_BODY_ENCLOSING] = b;
  ObGroup* at = g;
  EXPECT_EQ(OB_GET_PRIMARY_CLASS(t.ctx, &at, b), OB_NO_CLASS);
}

TEST(ObClass, PrimaryClassIsTheOutermostOrTheOneNamedLikeTheGroup) {
  Types t;
  Base b = make_base(t);
  ObGroup* at = b.g;
  EXPECT_EQ(OB_GET_PRIMARY_CLASS(t.ctx, &at, b.cb), b.w);
  EXPECT_EQ(at, b.g);
  at = b.g;
  EXPECT_EQ(OB_GET_PRIMARY_CLASS(t.ctx, &at, b.w), b.w);
  // A top-level class not named like its group: the group's own class.
  uint16_t other = t.declare(b.g, "helper");
  at = b.g;
  EXPECT_EQ(OB_GET_PRIMARY_CLASS(t.ctx, &at, other), b.w);
  // Through an external reference the walk moves to the defining group.
  ObGroup* g = t.group("win_main");
  uint16_t ext = t.external(g, "win_base", b.g);
  at = g;
  EXPECT_EQ(OB_GET_PRIMARY_CLASS(t.ctx, &at, ext), b.w);
  EXPECT_EQ(at, b.g);
}

TEST(ObClass, MakingClassesOfOtherGroupsKnown) {
  Types t;
  Base b = make_base(t);
  ObGroup* g = t.group("win_main");
  char* name = ob_make_sec_class_name(t.ctx, "a", "b");
  EXPECT_STREQ(name, "a`b");
  KVSTG_FREE(t.storage, name);

  uint16_t status = 9;
  uint16_t local = OB_GET_LOCAL_CLASS(t.ctx, g, "win_base", 3, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(local, 0x8000);
  EXPECT_EQ(v(g->glbsym->count), 1);
  EXPECT_EQ((g->glbsym->entries[0].flags & OB_GLBSYM_LEVEL_MASK) >> OB_GLBSYM_LEVEL_SHIFT, 3);
  // Known already: the same id, no new global symbol.
  EXPECT_EQ(OB_GET_LOCAL_CLASS(t.ctx, g, "win_base", 2, &status), local);
  EXPECT_EQ(v(g->glbsym->count), 1);
  // Declared nowhere.
  EXPECT_EQ(OB_GET_LOCAL_CLASS(t.ctx, g, "win_nowhere", 2, &status), OB_NO_CLASS);
  EXPECT_EQ(status, 2);

  // The local class of a foreign class: external for a primary class,
  // secondary for a nested one.
  t.link(g);
  ObGroup* h = t.group("win_other");
  EXPECT_EQ(ob_local_class_of(t.ctx, h, b.g->id, b.w, &status), 0x8000);
  EXPECT_EQ(status, 0);
  t.link(h);
  uint16_t sec = ob_local_class_of(t.ctx, h, b.g->id, b.cb, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(t.name_of(h, sec), "win_base`btn_ok");
  Resolved r = resolve(t, h, sec);
  EXPECT_EQ(r.group, b.g);
  EXPECT_EQ(r.class_id, b.cb);
}

TEST(ObClass, ReferenceLevelAndInstanceFlagOfExternalSlots) {
  Types t;
  Base b = make_base(t);
  ObGroup* g = t.group("win_main");
  uint16_t ext = t.external(g, "win_base", b.g);
  uint16_t own = t.declare(g, "win_main");
  auto level = [&] { return (g->glbsym->entries[0].flags & OB_GLBSYM_LEVEL_MASK) >> OB_GLBSYM_LEVEL_SHIFT; };
  OB_UPDATE_CLASS_REF(t.ctx, g, ext, 5, 1);  // not lower: unchanged
  EXPECT_EQ(level(), 2);
  OB_UPDATE_CLASS_REF(t.ctx, g, ext, 0, 1);
  EXPECT_EQ(level(), 0);
  EXPECT_TRUE(g->glbsym->entries[0].flags & 0x0400u);
  OB_UPDATE_GLOB_CLASS_INSTFLAG(t.ctx, g, ext, 1);
  EXPECT_TRUE(g->glbsym->entries[0].flags & 0x0800u);
  OB_UPDATE_GLOB_CLASS_INSTFLAG(t.ctx, g, ext, 0);
  EXPECT_FALSE(g->glbsym->entries[0].flags & 0x0800u);
  uint16_t before = g->glbsym->entries[0].flags;
  OB_UPDATE_CLASS_REF(t.ctx, g, own, 0, 1);  // an own slot has no global symbol
  OB_UPDATE_GLOB_CLASS_INSTFLAG(t.ctx, g, own, 1);
  EXPECT_EQ(v(g->glbsym->entries[0].flags), before);
}

TEST(ObClass, AChildOfAWindowGetsALocalClassForEachInheritedControl) {
  Types t;
  Base b = make_base(t);
  // win_base holds its control as a field of the control's class.
  ASSERT_EQ(ob_type_field_add(t.ctx, b.g, b.w, "btn_ok", b.cb), 0);
  ObGroup* g = t.group("win_main");
  uint16_t parent = t.external(g, "win_base", b.g);
  uint16_t status = 9;
  uint16_t w = OB_TYPE_DECLARE(t.ctx, g, "win_main", 2, OB_TYPE_KIND_CLASS, parent, OB_NO_CLASS, &status);
  ASSERT_NE(w, OB_NO_CLASS);
  EXPECT_EQ(status, 0);
  // A full class btn_ok nested in win_main, whose parent is win_base`btn_ok.
  uint16_t cb = OB_TYPE_REFERENCE(t.ctx, g, "btn_ok");
  ASSERT_NE(cb, OB_NO_CLASS);
  ObClassEntry* e = t.entry(g, cb);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(OB_TYPEREC_KIND(e->record->flags), OB_TYPE_KIND_CLASS);
  EXPECT_EQ(v(e->body->words[OB_BODY_ENCLOSING]), w);
  uint16_t sec = e->body->words[OB_BODY_PARENT];
  EXPECT_EQ(t.name_of(g, sec), "win_base`btn_ok");
  Resolved r = resolve(t, g, sec);
  EXPECT_EQ(r.group, b.g);
  EXPECT_EQ(r.class_id, b.cb);
  uint16_t st = 0;
  EXPECT_EQ(OB_IS_AN_ANCESTOR(t.ctx, g, cb, b.g, b.cb, &st), 1);
  // A second class of the same parent finds the inherited class there already.
  uint16_t before = g->typedef_rec->types->entry_count;
  OB_TYPE_DECLARE(t.ctx, g, "win_main", 2, OB_TYPE_KIND_CLASS, parent, OB_NO_CLASS, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v(g->typedef_rec->types->entry_count), before);
  // After the control was renamed, redoing the old name makes it again.
  ob_type_delete(t.ctx, g, cb);
  EXPECT_EQ(OB_TYPE_REFERENCE(t.ctx, g, "btn_ok"), OB_NO_CLASS);
  EXPECT_EQ(ob_redo_inherited_field_type(t.ctx, "btn_ok", g, w), 0);
  EXPECT_NE(OB_TYPE_REFERENCE(t.ctx, g, "btn_ok"), OB_NO_CLASS);
}

TEST(ObClass, FieldTypesThatLoopBackEndTheInheritedProcessing) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t a = t.declare(g, "win_main");
  // A nested class holding a field of its enclosing class, whose field is
  // the nested class: declaring a child of win_main must end.
  uint16_t n = t.declare(g, "inner", OB_TYPE_KIND_CLASS, OB_NO_CLASS, a);
  ASSERT_EQ(ob_type_field_add(t.ctx, g, a, "inner", n), 0);
  ASSERT_EQ(ob_type_field_add(t.ctx, g, n, "outer", a), 0);
  t.publish(g, "win_main", a);
  uint16_t status = 0;
  uint16_t child = OB_TYPE_DECLARE(t.ctx, g, "win_child", 2, OB_TYPE_KIND_CLASS, a, OB_NO_CLASS, &status);
  EXPECT_NE(child, OB_NO_CLASS);
}

TEST(ObClass, NoValidationOutsideARun) {
  Types t;
  Base b = make_base(t);
  ObGroup* g = t.group("win_main");
  // Outside a run nothing is validated and nothing is reported.
  EXPECT_EQ(ob_report_class_chain_error(t.ctx, nullptr, 0x8000), 1);
  t.ctx->group_table[g->id].validated = 1;
  EXPECT_EQ(ob_report_class_chain_error(t.ctx, g, 0x8000), 1);
  (void)b;
}

}  // namespace
