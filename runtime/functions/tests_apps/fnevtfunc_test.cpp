// Posted script events on an opened window: where a request is queued, and
// which 0x805 messages run one (only a live request of a live run of the
// receiving task whose target still exists).
#include <gtest/gtest.h>

#include <string.h>

#include "fn/fnevtfunc.h"
#include "fn/fnrunctl.h"
#include "window_support.h"
#include "win16/desktop_testhooks.h"
#include "win16/module.h"
#include "win16/task.h"

namespace {

using wintest::AsmRun;

const char* kApp = R"(object window mainwin
  set title "Orders"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 800
  set height 400
  event custom01 kvm_custom01
  control commandbutton okbutton
    set text "OK"
    set x 40
    set y 40
    set width 320
    set height 64
    set visible 1
    set enabled 1
    event pressed kvm_bnclicked
  end control
end
)";

struct Posted : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  HWND w = 0;
  ObInstId button = OB_INST_ID(OB_NO_GROUP, -1);
  void SetUp() override {
    ObInstId o = r->create("mainwin");
    ASSERT_EQ(fn_window_create(r->engine, o, 0), 1);
    w = r->window_of(o);
    auto c = r->controls(w);
    ASSERT_EQ(c.size(), 1u);
    button = c[0]->object;
    r->calls.clear();
  }
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  // A request for the target's event by name, resolved and posted: the
  // message's window and lParam.
  bool post(ObInstId target, const char* name, HWND* window, uint32_t* lparam) {
    auto* q = static_cast<FnEventRequest*>(KVSTG_ALLOC(r->engine->storage, sizeof(FnEventRequest), 0));
    memset(q, 0, sizeof *q);
    q->engine = r->engine;
    q->target = target;
    q->name = static_cast<char*>(KVSTG_ALLOC(r->engine->storage, static_cast<uint32_t>(strlen(name) + 1), 0));
    strcpy(q->name, name);
    if (!fn_event_request_resolve(r->engine, q)) return false;
    if (!fn_event_request_post(r->engine, q)) {
      fn_event_request_free(q);
      return false;
    }
    MSG m;
    if (!PeekMessage(&m, 0, FN_MSG_POSTED_EVENT, FN_MSG_POSTED_EVENT, PM_REMOVE)) return false;
    *window = m.hwnd;
    *lparam = static_cast<uint32_t>(m.lParam);
    return true;
  }
};

TEST_F(Posted, AControlsEventQueuesForItsWindowOrAsAThreadMessage) {
  HWND to = 0;
  uint32_t lp = 0;
  ASSERT_TRUE(post(button, "PRESSED", &to, &lp));
  EXPECT_EQ(to, w) << "queued for the control's window";
  EXPECT_EQ(HIWORD(lp), fn_run_id(r->fn)) << "the lParam names the run and the request, no address";
  SendMessage(w, FN_MSG_POSTED_EVENT, 0, lp);
  EXPECT_EQ(r->names(), std::vector<std::string>{"okbutton.bnclicked"});
  // The same message again finds nothing: the request ran and is gone.
  SendMessage(w, FN_MSG_POSTED_EVENT, 0, lp);
  EXPECT_EQ(r->calls.size(), 1u);
  // While a response window is open the request is a thread message.
  r->fn->responseCount = 1;
  ASSERT_TRUE(post(button, "pressed", &to, &lp));
  r->fn->responseCount = 0;
  EXPECT_EQ(to, 0);
  EXPECT_EQ(fn_event_request_run_posted(lp), 1);
  EXPECT_EQ(r->calls.size(), 2u);
  // An event the class lacks is not posted.
  EXPECT_FALSE(post(button, "nothing", &to, &lp));
}

// A 0x805 from another task runs nothing, whatever its lParam; nor does one
// whose request's target died before its turn, nor one of a run that ended.
TEST_F(Posted, OnlyALiveRequestOfThisTasksRunRuns) {
  HWND to = 0;
  uint32_t lp = 0;
  ASSERT_TRUE(post(button, "pressed", &to, &lp));
  uint16_t run = fn_run_id(r->fn);
  HTASK other = w16::task_start([&] {
    int ran = fn_event_request_run_posted(lp);
    for (uint32_t forged : {lp + 1, static_cast<uint32_t>(MAKELONG(LOWORD(lp), run + 1)),
                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->fn)), 0u, 0xFFFFFFFFu})
      ran += fn_event_request_run_posted(forged);
    return ran;
  });
  EXPECT_EQ(w16::task_join(other), 0);
  EXPECT_TRUE(r->calls.empty());
  // The forged ids named nothing here either; the real one still runs.
  for (uint32_t forged : {lp + 1, static_cast<uint32_t>(MAKELONG(LOWORD(lp), run + 1)), 0u})
    EXPECT_EQ(fn_event_request_run_posted(forged), 0);
  EXPECT_EQ(fn_event_request_run_posted(lp), 1);
  EXPECT_EQ(r->calls.size(), 1u);
  // The target dies before its turn.
  ASSERT_TRUE(post(button, "pressed", &to, &lp));
  OB_DESTROY_OBINST(r->ob, button);
  r->calls.clear();
  EXPECT_EQ(fn_event_request_run_posted(lp), 0);
  EXPECT_TRUE(r->calls.empty());
  EXPECT_EQ(fn_event_requests_pending(run), 0);
}

TEST_F(Posted, TheEndOfARunFreesWhatItLeftPending) {
  HWND to = 0;
  uint32_t lp1 = 0, lp2 = 0;
  ObInstId window = fn_ctl_find_by_hwnd(r->engine, w)->object;
  ASSERT_TRUE(post(window, "custom01", &to, &lp1));
  ASSERT_TRUE(post(button, "pressed", &to, &lp2));
  uint16_t run = fn_run_id(r->fn);
  EXPECT_EQ(fn_event_requests_pending(run), 2);
  fn_run_id_release(r->fn);
  EXPECT_EQ(fn_event_requests_pending(run), 0);
  EXPECT_EQ(fn_event_request_run_posted(lp1), 0);
  EXPECT_EQ(fn_event_request_run_posted(lp2), 0);
  EXPECT_TRUE(r->calls.empty());
  EXPECT_NE(fn_run_id(r->fn), run) << "the next run of the same context has an id of its own";
}

}  // namespace
