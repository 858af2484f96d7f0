// kvengine's calls of the event registry, resolved by kvfuncs when both are
// loaded: the system event names of a class's event info list.
#include <gtest/gtest.h>

#include "../../objmgr/tests/typedefs_fixture.h"
#include "fn/fnregist.h"
#include "ob/obevents.h"

namespace {

TEST(FnEventsInEngine, EventInfoNamesTheSystemEventsOfTheRegistry) {
  typedefs_fixture::Types t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  OB_TYPE_INIT_PROCESS(t.ctx, g, c, 0);
  int16_t close = FN_SYSEVTSRCH("kvm_close");
  ASSERT_EQ(close, 67);
  ASSERT_EQ(OB_TYPE_EVENT_DECL(t.ctx, g, "close", close), 1);
  ASSERT_EQ(OB_TYPE_EVENT_DECL(t.ctx, g, "ev_mine", -1), 1);
  OB_TYPE_DECL_PROCESS(t.ctx, g, c);
  uint16_t count = 0, error = 9;
  ObEventInfo* info = OB_GET_TYPE_EVENT_INFO(t.ctx, g, c, &count, &error);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(info[0].system_name, "kvm_close");
  EXPECT_EQ(info[1].system_name, nullptr);
  KVSTG_FREE(t.storage, info);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, close), 2);
}

}  // namespace
