// Function declarations: the work table, resolving references by argument
// types with access rules and the precedence of error codes, the override
// conflict rule, the debugger's search, the listed functions and the stored
// form of a class's declarations.
#include "membertest.h"
#include "ob/obconst.h"
#include "ot/otrecs.h"
#include "symtest.h"

namespace {

using membertest::actual;
using membertest::arg;
using membertest::Members;
using membertest::v;

// Holds what one OB_TYPE_FUNC_REF call gives back. group and class_id go in as the class asked and
// come out as the class that declares the function, so a test can see which level of the hierarchy
// answered.
struct Ref {
  uint16_t symbol, error, index, return_type, kind;
  ObGroup* group;
  uint16_t class_id;
};

// calling is the access context handed to the lookup; its default 0 finds even an ancestor's
// private function, so tests that are not about access can leave it out. args is taken by value,
// which keeps the objects behind the pointers in p alive until the call returns.
Ref ref(Members& t, ObGroup* g, uint16_t c, const char* name, std::vector<ObActualArg> args,
        uint16_t calling = 0) {
  std::vector<ObActualArg*> p;
  // The loop variable must be a reference: the address of a copy would be dead after each turn.
  for (auto& a : args) p.push_back(&a);
  Ref r{};
  // The marks in return_type and kind show whether the call wrote them. The other numbers start at
  // 0, so an index of 0 does not by itself prove a write.
  r.return_type = 0xEEEE;
  r.kind = 0xEEEE;
  const char* library = nullptr;
  r.group = g;
  r.class_id = c;
  r.symbol = OB_TYPE_FUNC_REF(t.ctx, &r.group, &r.class_id, name, calling, p.empty() ? nullptr : p.data(),
                              (uint16_t)p.size(), &r.return_type, &r.kind, &library, &r.index, &r.error);
  return r;
}

TEST(ObFuncs, ADuplicateDeclarationTakesTheNewSymbolAndKind) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  // Declarations gather in a work table until OB_TYPE_PROCESS_FUNCS moves them into the class. It
  // has to be empty first, since the 0 and 1 returned below are positions in it.
  ob_clear_func_work();
  ObFormalArg a[] = {arg(OT_TYPE_INT)};
  uint16_t status = 9;
  EXPECT_EQ(OB_TYPE_FUNC_DECL(t.ctx, g, c, "f", OT_TYPE_INT, 1, a, 1, 0, nullptr, nullptr, 0, 0, 0, 0, &status), 0);
  EXPECT_EQ(status, 0);
  ObFormalArg b[] = {arg(OT_TYPE_STRING)};
  EXPECT_EQ(OB_TYPE_FUNC_DECL(t.ctx, g, c, "f", OT_TYPE_INT, 2, b, 1, 0, nullptr, nullptr, 0, 0, 0, 0, &status), 1);
  // Same argument kinds and types, another pass mode: the same declaration.
  ObFormalArg r[] = {arg(OT_TYPE_INT, 1)};
  // The return value and status 1 report a duplicate, yet entry 0 is changed: its symbol goes from
  // 1 to 9 and its kind from 0 to 4. The return type stays int although long is passed here.
  EXPECT_EQ(OB_TYPE_FUNC_DECL(t.ctx, g, c, "f", OT_TYPE_LONG, 9, r, 1, 4, nullptr, nullptr, 0, 0, 0, 0, &status),
            OB_NO_INDEX);
  EXPECT_EQ(status, 1);
  // The 1 is the position that the second declaration got; its symbol goes from 2 to 22 while it
  // is still in the work table.
  OB_UPDATE_FUNC_MOD_ID(t.ctx, 1, 22);
  EXPECT_EQ(OB_TYPE_PROCESS_FUNCS(t.ctx, g, c), 1);
  ObClassEntry* e = t.entry(g, c);
  // Three declarations were made but two arrive, because the duplicate took no place of its own.
  ASSERT_EQ(t.word(g, c, OB_BODY_OWN_FUNCS), 2);
  EXPECT_EQ(v(e->funcs[0].symbol), 9);
  EXPECT_EQ(OB_FUNC_KIND(v(e->funcs[0].flags)), 4);
  EXPECT_EQ(v(e->funcs[0].return_type), OT_TYPE_INT);
  EXPECT_EQ(v(e->funcs[1].symbol), 22);
  // List entries point into the funcs array of the class, so moving or freeing that array makes
  // the list stale.
  EXPECT_EQ(v(e->func_list[1].decl), &e->funcs[1]);
  EXPECT_EQ(t.word(g, c, OB_BODY_FUNC_INDEX), 2);
}

TEST(ObFuncs, ArgumentMatchingCodes) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  // After the arguments come return type, access, kind and symbol: byval returns a string and has
  // symbol 5, ext has kind 2 and symbol 8.
  t.funcs(g, c, {{"byval", {arg(OT_TYPE_LONG)}, OT_TYPE_STRING, 0, 0, 5},
                 {"two", {arg(OT_TYPE_INT), arg(OT_TYPE_INT)}},
                 {"open", {arg(OT_TYPE_INT), arg(OT_TYPE_ANY, 2)}},
                 {"byref", {arg(OT_TYPE_INT, 1)}},
                 {"ext", {}, OT_TYPE_INT, 0, 2, 8}});
  // The type fits in all three byval calls, but the other properties of the actual argument
  // decide: false as the second value gives OB_FREF_CONVERT, the defaults match, and 1 as the
  // third value gives OB_FREF_NO_CONVERT.
  Ref r = ref(t, g, c, "byval", {actual(OT_TYPE_LONG, false)});
  EXPECT_EQ(r.symbol, OB_NO_INDEX);
  EXPECT_EQ(r.error, OB_FREF_CONVERT);
  r = ref(t, g, c, "byval", {actual(OT_TYPE_LONG)});
  EXPECT_EQ(r.error, OB_FREF_FOUND);
  EXPECT_EQ(r.symbol, 5);
  EXPECT_EQ(r.return_type, OT_TYPE_STRING);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(ref(t, g, c, "byval", {actual(OT_TYPE_LONG, true, 1)}).error, OB_FREF_NO_CONVERT);
  EXPECT_EQ(ref(t, g, c, "two", {actual(OT_TYPE_INT)}).error, OB_FREF_ARGCOUNT);
  EXPECT_EQ(ref(t, g, c, "two", {actual(OT_TYPE_INT), actual(OT_TYPE_INT), actual(OT_TYPE_INT)}).error,
            OB_FREF_ARGCOUNT);
  // A last formal of mode 2 takes the remaining arguments: open has two formals and accepts three
  // actuals, while two refuses three with OB_FREF_ARGCOUNT.
  EXPECT_EQ(ref(t, g, c, "open", {actual(OT_TYPE_INT), actual(OT_TYPE_INT), actual(OT_TYPE_STRING)}).error,
            OB_FREF_FOUND);
  EXPECT_EQ(ref(t, g, c, "byref", {actual(OT_TYPE_STRING)}).error, OB_FREF_REFTYPE);
  // The same false that made byval fail is accepted by a reference argument of the same type.
  EXPECT_EQ(ref(t, g, c, "byref", {actual(OT_TYPE_INT, false)}).error, OB_FREF_FOUND);
  EXPECT_EQ(ref(t, g, c, "none", {}).error, OB_FREF_NOT_FOUND);
  r = ref(t, g, c, "ext", {});
  EXPECT_EQ(r.error, OB_FREF_FOUND);
  EXPECT_EQ(r.kind, 2);
  // Without ancestors the index is the own position, and ext is the fifth declaration.
  EXPECT_EQ(r.index, 4);
}

TEST(ObFuncs, TheWorstCodeOfTheCandidatesIsReported) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  // f(long) by value fails with 7 against a string, f(ref int) with 3.
  t.funcs(g, c, {{"f", {arg(OT_TYPE_LONG)}}, {"f", {arg(OT_TYPE_INT, 1)}}});
  // Both candidates fail on a blob. The reference mismatch is reported because it ranks after the
  // by-value failure in the order below, not because of its number.
  EXPECT_EQ(ref(t, g, c, "f", {actual(OT_TYPE_BLOB)}).error, OB_FREF_REFTYPE);
  // The full precedence: 0 < 1 < 2 < 7 < 3 < 4 < 5 < 8 < 6.
  const uint16_t order[] = {0, 1, 2, 7, 3, 4, 5, 8, 6};
  // Every pair is tried both ways round, so the result cannot depend on which code came first. For
  // i = 3 and k = 4 the codes are 7 and 3 and the answer is 3, the one later in the list.
  for (int i = 0; i < 9; ++i)
    for (int k = 0; k < 9; ++k)
      EXPECT_EQ(OB_FUNCREF_ERROR_UPGRADE(t.ctx, order[i], order[k]), order[i > k ? i : k]) << i << " " << k;
}

// win_base (private p, protected q, public r) <- win_main (private own).
TEST(ObFuncs, AccessByCallingContext) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t base = t.declare(g, "win_base");
  uint16_t main = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, base);
  t.funcs(g, base, {{"p", {}, OT_TYPE_INT, 1}, {"q", {}, OT_TYPE_INT, 2}, {"r", {}, OT_TYPE_INT, 0}});
  t.funcs(g, main, {{"own", {}, OT_TYPE_INT, 1}});
  // Context 1 is the class itself: it reaches its own private functions and inherited protected
  // ones, but not a private one of an ancestor. Context 2 still reaches protected functions but no
  // private ones, and context 3 is refused a protected one.
  EXPECT_EQ(ref(t, g, main, "p", {}, 1).error, OB_FREF_ACCESS);
  EXPECT_EQ(ref(t, g, main, "own", {}, 1).error, OB_FREF_FOUND);
  EXPECT_EQ(ref(t, g, main, "q", {}, 1).error, OB_FREF_FOUND);
  EXPECT_EQ(ref(t, g, main, "q", {}, 2).error, OB_FREF_FOUND);
  EXPECT_EQ(ref(t, g, main, "own", {}, 2).error, OB_FREF_ACCESS);
  EXPECT_EQ(ref(t, g, main, "q", {}, 3).error, OB_FREF_ACCESS);
  EXPECT_EQ(ref(t, g, main, "r", {}, 3).error, OB_FREF_FOUND);
  // Context 0 applies no access rule, so the private p of the ancestor is found.
  EXPECT_EQ(ref(t, g, main, "p", {}, 0).error, OB_FREF_FOUND);
  Ref r = ref(t, g, main, "r", {}, 3);
  EXPECT_EQ(r.class_id, base);
  // The index counts in the class asked, inherited functions first: p 0, q 1, r 2, own 3. It is
  // not a position in the class_id that comes back.
  EXPECT_EQ(r.index, 2);

  ObGroup* other = t.group("win_other");
  uint16_t o = t.declare(other, "win_other");
  EXPECT_EQ(OB_GET_FUNC_ACCESS_TYPE(t.ctx, g, main, g, main), 1);
  // The class asking is the first pair, and a null group there gives 0. Being a descendant does
  // not count here: win_main asking about its own ancestor gets 3, as a stranger does.
  EXPECT_EQ(OB_GET_FUNC_ACCESS_TYPE(t.ctx, g, main, g, base), 3);
  EXPECT_EQ(OB_GET_FUNC_ACCESS_TYPE(t.ctx, g, main, other, o), 3);
  EXPECT_EQ(OB_GET_FUNC_ACCESS_TYPE(t.ctx, nullptr, main, g, main), 0);
  uint16_t cb = t.declare(g, "btn_ok", OB_TYPE_KIND_CLASS, OB_NO_CLASS, main);
  EXPECT_EQ(OB_GET_FUNC_ACCESS_TYPE(t.ctx, g, main, g, cb), 3);  // the primary of main is main itself
  EXPECT_EQ(OB_GET_FUNC_ACCESS_TYPE(t.ctx, g, cb, g, main), 1);  // btn_ok's primary class is win_main
}

// An ancestor's declaration of the same name decides only when it has the
// same argument kinds and types.
TEST(ObFuncs, OverrideConflictsAndLegitimateOverloads) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t base = t.declare(g, "win_base");
  uint16_t main = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, base);
  t.funcs(g, base, {{"f", {arg(OT_TYPE_INT)}, OT_TYPE_STRING}, {"g", {arg(OT_TYPE_STRING)}, OT_TYPE_STRING},
                    {"h", {arg(OT_TYPE_INT, 1)}}, {"k", {arg(OT_TYPE_INT, 3)}}, {"m", {arg(OT_TYPE_INT, 3)}},
                    {"n", {arg(OT_TYPE_INT)}}});
  // Each name differs from the parent's in one point: f in the return type, g in the argument
  // type, h, k and m in the pass mode. n is the same throughout and so a plain override.
  t.funcs(g, main, {{"f", {arg(OT_TYPE_INT)}, OT_TYPE_INT},
                    {"g", {arg(OT_TYPE_INT)}, OT_TYPE_INT},
                    {"h", {arg(OT_TYPE_INT, 0)}},
                    {"k", {arg(OT_TYPE_INT, 0)}},
                    {"m", {arg(OT_TYPE_INT, 1)}},
                    {"n", {arg(OT_TYPE_INT)}}});
  // win_main's own f(int) fits the call, but the ancestor's string return type turns the result
  // into a conflict, and neither symbol nor index is given.
  Ref r = ref(t, g, main, "f", {actual(OT_TYPE_INT)});
  EXPECT_EQ(r.error, OB_FREF_CONFLICT);
  EXPECT_EQ(r.index, OB_NO_INDEX);
  EXPECT_EQ(r.symbol, OB_NO_INDEX);
  // g(int) overloads the parent's g(string): both are found.
  EXPECT_EQ(ref(t, g, main, "g", {actual(OT_TYPE_INT)}).error, OB_FREF_FOUND);
  r = ref(t, g, main, "g", {actual(OT_TYPE_STRING)});
  EXPECT_EQ(r.error, OB_FREF_FOUND);
  EXPECT_EQ(r.class_id, base);
  // Pass modes: by value against by reference conflicts; the second
  // reference mode pairs with by value but not with by reference.
  EXPECT_EQ(ref(t, g, main, "h", {actual(OT_TYPE_INT)}).error, OB_FREF_CONFLICT);
  EXPECT_EQ(ref(t, g, main, "k", {actual(OT_TYPE_INT)}).error, OB_FREF_FOUND);
  EXPECT_EQ(ref(t, g, main, "m", {actual(OT_TYPE_INT)}).error, OB_FREF_CONFLICT);
  EXPECT_EQ(ref(t, g, main, "n", {actual(OT_TYPE_INT)}).error, OB_FREF_FOUND);
  ObFormalArg a[] = {arg(OT_TYPE_INT)};
  // This check takes a declaration rather than a call: 2 reports the conflict with the parent's
  // return type, and 0 means none. With win_base as the class there is no ancestor to conflict
  // with, so the same f(int) gives 0.
  EXPECT_EQ(OB_FUNC_OVERLOAD_SEARCH(t.ctx, g, main, "f", OT_TYPE_INT, a, 1), 2);
  EXPECT_EQ(OB_FUNC_OVERLOAD_SEARCH(t.ctx, g, main, "f", OT_TYPE_STRING, a, 1), 0);
  EXPECT_EQ(OB_FUNC_OVERLOAD_SEARCH(t.ctx, g, base, "f", OT_TYPE_INT, a, 1), 0);
}

TEST(ObFuncs, NonOverloadedReferenceAndTheNameList) {
  Members t;
  ObGroup* a = t.group("win_base");
  uint16_t base = t.declare(a, "win_base");
  t.publish(a, "win_base", base);
  t.funcs(a, base, {{"f", {arg(OT_TYPE_STRING)}}, {"x", {}, OT_TYPE_INT, 0, 5}});
  ObGroup* b = t.group("win_main");
  uint16_t ext = t.external(b, "win_base", a);
  uint16_t main = t.declare(b, "win_main", OB_TYPE_KIND_CLASS, ext);
  t.funcs(b, main, {{"f", {arg(OT_TYPE_INT)}}, {"g", {arg(OT_TYPE_INT), arg(OT_TYPE_LONG)}}});
  uint16_t count = 0, error = 0;
  ObFuncNameEntry* names = ob_type_func_names(t.ctx, b, main, &count, &error);
  // The ancestor's functions come first, then the class's own: 2 + 2 = 4. The two f stay separate
  // entries, since their arguments differ.
  ASSERT_EQ(count, 4);
  EXPECT_EQ(error, 0);
  const char* expect[] = {"f", "x", "f", "g"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(v(names[i].name), expect[i]);
  EXPECT_STREQ(v(names[0].class_name), "win_base");
  // The group is the one that declares the function, not the one asked.
  EXPECT_EQ(v(names[0].group), a->id);
  EXPECT_EQ(v(names[1].external), 1);
  EXPECT_EQ(v(names[3].count), 2);
  EXPECT_EQ(v(names[3].args)[1].type, OT_TYPE_LONG);
  EXPECT_STREQ(v(names[3].class_name), "win_main");
  KVSTG_FREE(t.storage, names);

  ObGroup* g = b;
  uint16_t c = main, rt = 0, n = 0;
  ObFormalArg* args = nullptr;
  // The results agree with the positions in the list above: x is at 1 and win_main's own f at 2,
  // found before the parent's f at 0.
  EXPECT_EQ(ob_type_nonov_func_ref(t.ctx, &g, &c, "x", &rt, &args, &n), 1);
  EXPECT_EQ(g, a);
  EXPECT_EQ(c, base);
  // The call has replaced g and c with the declaring class, so they must be set again; otherwise
  // the next search would start at win_base.
  g = b;
  c = main;
  EXPECT_EQ(ob_type_nonov_func_ref(t.ctx, &g, &c, "f", &rt, &args, &n), 2);
  EXPECT_EQ(n, 1);
  g = b;
  c = main;
  EXPECT_EQ(ob_type_nonov_func_ref(t.ctx, &g, &c, "zz", &rt, &args, &n), OB_NO_INDEX);

  error = 0;
  count = 0;
  // The id names no class in the group; the result is null with error 1, unlike a class without
  // functions.
  EXPECT_EQ(ob_type_func_names(t.ctx, b, 0x8000 | 60, &count, &error), nullptr);
  EXPECT_EQ(error, 1);
}

TEST(ObFuncs, DeletingAndReprocessing) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  t.funcs(g, c, {{"f", {}}, {"g", {}, OT_TYPE_INT, 0, 0, 0, 1}, {"h", {}}});
  // The remaining declarations close up, so g moves to position 0 and h from 2 to 1. Indexes taken
  // before a delete no longer hold.
  EXPECT_EQ(ob_type_func_delete(t.ctx, g, c, "f"), 1);
  ASSERT_EQ(t.word(g, c, OB_BODY_OWN_FUNCS), 2);
  EXPECT_STREQ(ob_const_name(g->typedef_rec->pool_rec, v(t.entry(g, c)->funcs[0].name) & 0xFFFF), "g");
  EXPECT_EQ(ref(t, g, c, "f", {}).error, OB_FREF_NOT_FOUND);
  EXPECT_EQ(ref(t, g, c, "h", {}).index, 1);
  // The skip flag leaves out declarations whose origin bits are 1.
  EXPECT_EQ(OB_TYPE_REPROCESS_FUNCS(t.ctx, g, c, nullptr, 1), 0);
  EXPECT_EQ(OB_TYPE_PROCESS_FUNCS(t.ctx, g, c), 1);
  ASSERT_EQ(t.word(g, c, OB_BODY_OWN_FUNCS), 1);
  EXPECT_EQ(ref(t, g, c, "h", {}).error, OB_FREF_FOUND);
  EXPECT_EQ(ref(t, g, c, "g", {}).error, OB_FREF_NOT_FOUND);
}

TEST(ObFuncs, ListedFunctionsSkipExternalOnes) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  t.funcs(g, c, {{"a", {}}, {"b", {}, OT_TYPE_INT, 0, 2}, {"c", {}}});
  ObClassEntry* e = t.entry(g, c);
  EXPECT_EQ(ob_listed_func_id(e, 0), 0);
  // b has kind 2 and is passed over, so listed function 1 is c, whose own number is 2.
  EXPECT_EQ(ob_listed_func_id(e, 1), 2);
  EXPECT_EQ(ob_listed_func_id(e, 2), OB_NO_INDEX);
  EXPECT_EQ(ob_listed_func_pos(e, 0), 0);
  // The way back counts the listed functions before the given own number: before 2 there is just
  // a, hence 1. A number past the end, such as 5, gives the full count 2 and no error value.
  EXPECT_EQ(ob_listed_func_pos(e, 2), 1);
  EXPECT_EQ(ob_listed_func_pos(e, 5), 2);
  ObGroup* h = t.group("win_empty");
  uint16_t d = t.declare(h, "win_empty");
  EXPECT_EQ(ob_listed_func_id(t.entry(h, d), 0), OB_NO_INDEX);
  EXPECT_EQ(ob_listed_func_pos(t.entry(h, d), 3), 0);
}

TEST(ObFuncs, DebuggerSearchFindsBuiltInObjectFunctions) {
  Members t;
  ObGroup* sys = t.system_group();
  for (int i = 0; i < 10; ++i) t.declare(sys, ("c" + std::to_string(i)).c_str());
  uint16_t builtins = OB_NO_CLASS;
  // Class id 16509 is slot 125 of the system types.
  for (int i = 10; builtins != 16509 && i < 200; ++i) builtins = t.declare(sys, ("c" + std::to_string(i)).c_str());
  // 16509 is 0x4000 + 125. Filler classes are declared until that id comes up; the bound of 200
  // ends the loop if it never does, and this check then stops the test.
  ASSERT_EQ(builtins, 16509);
  // The search's argument types are exact: a by-value argument of the named
  // type matches, one of another type does not.
  t.funcs(sys, builtins, {{"messagebox", {arg(OT_TYPE_STRING, 1), arg(OT_TYPE_STRING, 1)}, OT_TYPE_INT, 0, 3, 14},
                          {"beep", {arg(OT_TYPE_INT)}, OT_TYPE_INT, 0, 3, 15}});
  uint16_t types[] = {OT_TYPE_STRING, OT_TYPE_STRING};
  uint16_t rt = 0, error = 9;
  // No group or class is passed: the search reaches the system class by itself and reports where
  // it found the function in group and class_id. The formals are by reference here, and the plain
  // types still match.
  ObFuncCallInfo* info = OB_FUNC_SEARCH(t.ctx, "messagebox", types, 2, &rt, &error);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(rt, OT_TYPE_INT);
  EXPECT_STREQ(v(info->name), "messagebox");
  EXPECT_EQ(v(info->arg_types)[1], OT_TYPE_STRING);
  EXPECT_EQ(v(info->count), 2);
  EXPECT_EQ(v(info->symbol), 14);
  EXPECT_EQ(v(info->where), 0);
  EXPECT_EQ(v(info->group), sys->id);
  EXPECT_EQ(v(info->class_id), 16509);
  EXPECT_EQ(v(info->library), nullptr);
  // The caller owns the record and gives it back through OB_DEL_FUNCCALL_INFO. Failed searches
  // return null, so there is nothing to release after them.
  OB_DEL_FUNCCALL_INFO(t.ctx, info);
  EXPECT_EQ(OB_FUNC_SEARCH(t.ctx, "messagebox", types, 1, &rt, &error), nullptr);
  EXPECT_EQ(error, OB_FREF_ARGCOUNT);
  uint16_t one[] = {OT_TYPE_INT};
  info = OB_FUNC_SEARCH(t.ctx, "beep", one, 1, &rt, &error);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(v(info->symbol), 15);
  OB_DEL_FUNCCALL_INFO(t.ctx, info);
  uint16_t text[] = {OT_TYPE_STRING};
  EXPECT_EQ(OB_FUNC_SEARCH(t.ctx, "beep", text, 1, &rt, &error), nullptr);
  EXPECT_EQ(error, OB_FREF_NO_CONVERT);
  EXPECT_EQ(OB_FUNC_SEARCH(t.ctx, "nothing", nullptr, 0, &rt, &error), nullptr);
  EXPECT_EQ(error, OB_FREF_NOT_FOUND);
}

TEST(ObFuncs, StoredDeclarationsReadBackEqual) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  t.funcs(g, c, {{"f", {arg(OT_TYPE_INT)}, OT_TYPE_STRING, 2, 0, 3},
                 {"ext", {}, OT_TYPE_LONG, 0, 2, 4},
                 {"bi", {}, OT_TYPE_INT, 0, 3, 5, 2}});
  ObClassEntry* e = t.entry(g, c);
  // The copy is needed because the write changes the byte order of the records in place; it serves
  // to check both the class's records afterwards and those read back.
  std::vector<ObFuncDecl> before(e->funcs, e->funcs + 3);
  EXPECT_EQ(v(before[2].kind_value), 7u);
  symtest::Library lib;
  ASSERT_EQ(lib.write(t.ctx, [&] { return ob_func_decls_write(t.ctx, e, 3); }), 0);
  // The records are back in native order after the write.
  EXPECT_EQ(memcmp(e->funcs, before.data(), 3 * sizeof(ObFuncDecl)), 0);
  std::vector<uint8_t> bytes = lib.bytes(t.ctx);
  // Three records of 24 bytes and no count among them: the reader has to be told the same 3.
  ASSERT_EQ(bytes.size(), 72u);
  EXPECT_EQ(bytes[4], 3);  // routine symbol, little-endian
  EXPECT_EQ(bytes[5], 0);

  ObClassEntry back;
  memset(&back, 0, sizeof back);
  {
    // The reader gets no stream argument and takes its bytes from the open entry, so in must live
    // across the call. The braces close it before the next one is opened.
    symtest::EntryBytes in(bytes);
    ASSERT_EQ(ob_func_decls_read(t.ctx, &back, 3, g->pool), 0);
    EXPECT_EQ(in.position(), 72u);
  }
  ASSERT_NE(v(back.funcs), nullptr);
  EXPECT_EQ(memcmp(back.funcs, before.data(), 3 * sizeof(ObFuncDecl)), 0);
  // The list is built anew for the array just read and must not point into the funcs of e.
  EXPECT_EQ(v(back.func_list[2].decl), &back.funcs[2]);
  EXPECT_EQ(v(back.func_list[2].zero), 0u);
  KVSTG_FREE(t.storage, back.funcs);
  KVSTG_FREE(t.storage, back.func_list);
  {
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + 50);
    // 50 bytes hold two records and 2 bytes of the third. The read fails with 1 and leaves funcs
    // null rather than partly filled, which also replaces the pointer freed above.
    symtest::EntryBytes in(shorter);
    EXPECT_EQ(ob_func_decls_read(t.ctx, &back, 3, g->pool), 1);
    EXPECT_EQ(v(back.funcs), nullptr);
  }
  // No declarations: no bytes, and null arrays read back.
  ASSERT_EQ(lib.write(t.ctx, [&] { return ob_func_decls_write(t.ctx, e, 0); }), 0);
  EXPECT_TRUE(lib.bytes(t.ctx).empty());
  // funcs is null both here and after the failed read; the return value, 0 or 1, tells an empty
  // class from a broken entry.
  EXPECT_EQ(ob_func_decls_read(t.ctx, &back, 0, g->pool), 0);
  EXPECT_EQ(v(back.funcs), nullptr);
  EXPECT_EQ(v(back.func_list), nullptr);
}

}  // namespace
