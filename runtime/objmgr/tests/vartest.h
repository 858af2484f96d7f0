// The base of the tests of arrays, variables and assignment: the complex
// table context with one entered group that is current, whose record owns a
// constant pool and a set of group variables.
#pragma once
#include <gtest/gtest.h>

#include "complextest.h"
#include "ob/obconst.h"
#include "ob/oblksym.h"

namespace vartest {

class GroupTest : public ::testing::Test {
 protected:
  complextest::Context c;
  ObContext* ctx = c.ctx;
  int16_t id = c.group();
  ObGroup* g = c.rec(id);
  void SetUp() override {
    g->pool_rec = ob_init_conpool(ctx, 100, g->pool);
    ob_init_looksym(ctx, &g->symbols, 8, 16, 100, g->pool);
    ctx->current_group = g;
  }
};

}  // namespace vartest
