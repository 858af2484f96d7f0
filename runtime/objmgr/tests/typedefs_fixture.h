// Helpers of the tests of types and classes: a context made by
// OB_MGR_INIT, groups in memory with a typedef, a constant pool holding the
// object name and a global symbol table, entered in the group table, and the
// links between them that linking would make.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "kvtest.h"
#include "ob/oballoc.h"
#include "ob/obclass.h"
#include "ob/obconst.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/typedefs.h"
#include "typedefs_groups.h"

namespace typedefs_fixture {

// A copy of a field of a packed record (gtest compares through references,
// which a packed field may not bind to).
template <typename T>
T v(T x) {
  return x;
}

struct Types {
  StgContext* storage;
  ObContext* ctx;
  Types() : storage(KVSTG_BEGIN(0)), ctx(OB_MGR_INIT(nullptr, storage)) {}
  ~Types() {
    ctx->typedef_group = nullptr;  // the stand-in system group is an ordinary entry
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  Types(const Types&) = delete;
  Types& operator=(const Types&) = delete;

  // A group record named `name` (its object name, also the entry name with
  // ".win"), in a sub-pool of its own, with a new typedef (steps 10 and 20),
  // entered in the group table.
  ObGroup* group(const char* name, const char* library = "app.kvl") {
    ObGroup* g = typedefs_groups::make(ctx, name, library);
    EXPECT_GE(v(g->id), 0) << name;
    return g;
  }
  // A group standing in for the system type group: its types get id space 1.
  ObGroup* system_group() {
    ObGroup* g = group("_typedef");
    ctx->typedef_group = g;
    ctx->typedef_group_id = g->id;
    return g;
  }
  uint16_t declare(ObGroup* g, const char* name, uint16_t kind = OB_TYPE_KIND_CLASS,
                   uint16_t parent = OB_NO_CLASS, uint16_t enclosing = OB_NO_CLASS) {
    uint16_t status = 9;
    uint16_t space = g == ctx->typedef_group ? 1 : 2;
    uint16_t id = OB_TYPE_DECLARE(ctx, g, name, space, kind, parent, enclosing, &status);
    EXPECT_EQ(status, 0) << name;
    return id;
  }
  // Publishes a class of g as a global class declaration (what the object
  // that declares it holds), found by the search for a class's object.
  void publish(ObGroup* g, const char* name, uint16_t class_id) {
    EXPECT_NE(OB_ADD_GLBSYM_CLASS(ctx, g, name, 1, 0, g->id, class_id, OB_NO_CLASS), OB_NO_INDEX);
  }
  // Makes the class `name` of group `from` known in `g` as linking would:
  // an external reference whose global symbol is marked resolved.
  uint16_t external(ObGroup* g, const char* name, ObGroup* from) {
    uint16_t status = 9;
    uint16_t id = OB_ADD_EXTERNAL_CLASS_REF(ctx, name, g, from->id, OB_TYPE_REFERENCE(ctx, from, name), 2,
                                            &status);
    EXPECT_EQ(status, 0) << name;
    link(g);
    return id;
  }
  // Marks every global symbol of the group resolved.
  void link(ObGroup* g) { typedefs_groups::link(g); }
  ObClassEntry* entry(ObGroup* g, uint16_t class_id) {
    ObGroup* at = g;
    return OB_GET_CLASS_ENTRY(ctx, &at, class_id);
  }
  ObClassBody* body(ObGroup* g, uint16_t class_id) {
    ObClassEntry* e = entry(g, class_id);
    return e ? e->body : nullptr;
  }
  // Sets the parent of a full class after the fact (a loop, a broken chain).
  void set_parent(ObGroup* g, uint16_t class_id, uint16_t parent) { body(g, class_id)->words[OB_BODY_PARENT] = parent; }
  std::string name_of(ObGroup* g, uint16_t class_id) {
    const char* n = ob_typedef_slot_name(ctx, g, class_id);
    return n ? n : "";
  }
};

}  // namespace typedefs_fixture
