// Window events whose scripts are assembled p-code, run from a built
// executable: the scripts set the Message object's processed and returnvalue
// fields themselves (through the application's global "message"), and the
// window core and the control procedures act on them.
#include "run_support.h"
#include "ob/obglobal.h"
#include "win16/controls.h"
#include "win16/input.h"
#include "win16/timer.h"

namespace {

using namespace runtest;

const char* kShop = R"(object application shop
  uses main
  global message message new
  global asked int
  script open
        push_shared_globref_lv global main     ; Open(main)
        sysfunccall builtin open 1
        pop_n_times 1
        pop
        return 0 0
  end script
end
object window main
  global main main
  set title "Shop"
  set visible 1
  set enabled 1
  set titlebar 1
  set controlmenu 1
  set width 1200
  set height 640
  event closequery kvm_closequery
  script closequery
        push_shared_globref_lv global asked     ; asked = asked + 1
        push_shared_globref global asked
        push_const_int 1
        add_int
        assign_int
        push_shared_globref global asked        ; the first close is refused:
        push_const_int 1                        ; message.returnvalue = 1
        eq_int
        jumpfalse done
        push_shared_globref global message
        push_const_ref member message.returnvalue
        dot_lv
        push_const_long long 1
        assign_long
done:   return 0 0
  end script
  control commandbutton okbutton
    set text "OK"
    set x 80
    set y 80
    set width 320
    set height 72
    set visible 1
    set enabled 1
    event ldown kvm_lbuttondown
    script ldown
        push_shared_globref global message      ; message.processed = true
        push_const_ref member message.processed
        dot_lv
        push_const_bool 1
        assign_int
        push_shared_globref global message      ; message.returnvalue = 5
        push_const_ref member message.returnvalue
        dot_lv
        push_const_long long 5
        assign_long
        return 0 0
    end script
  end control
end
)";

// The main window of the run, once Open made it.
HWND main_window(RtEngineContext* engine) {
  FnContext* fn = fn_context(engine);
  return fn ? fn->activeWindow : 0;
}

// A closequery script that sets returnvalue 1 keeps the window open; the
// next close, not refused, ends the run.
TEST(WindowScripts, AClosequeryScriptKeepsTheWindowOpen) {
  Exe e(kShop);
  Observer o;
  HWND w = 0;
  bool open_after_refusal = false;
  int32_t asked = 0;
  o.at = [&](RtEngineContext* engine, ObInstId inst, const std::string& cls, uint16_t index) {
    if (cls == "shop" && index == kClose) asked = global_int(engine, "asked");
    // The second query: the first one's refusal kept the window.
    if (cls == "main" && w && index == event_index(engine, inst, "closequery") && global_int(engine, "asked") == 1)
      open_after_refusal = IsWindow(w);
  };
  o.after = [&](RtEngineContext* engine, ObInstId inst, const std::string& cls, uint16_t index) {
    if (cls == "shop" && index == kOpen) {
      w = main_window(engine);
      PostMessage(w, WM_CLOSE, 0, 0);
    }
    if (cls == "main" && index == event_index(engine, inst, "closequery") && global_int(engine, "asked") == 1)
      PostMessage(w, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_NE(w, 0);
  EXPECT_TRUE(open_after_refusal);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(IsWindow(w));
}

// A kvm_lbuttondown script that sets processed and returnvalue 5 makes the
// button's procedure answer 5 and skip the button's own processing.
TEST(WindowScripts, AProcessedMouseScriptAnswersForTheButton) {
  Exe e(kShop);
  Observer o;
  LRESULT answer = -1;
  UINT state = 0xFFFF;
  HWND button = 0;
  o.after = [&](RtEngineContext* engine, ObInstId, const std::string& cls, uint16_t index) {
    if (cls != "shop" || index != kOpen) return;
    HWND w = main_window(engine);
    button = GetWindow(w, GW_CHILD);
    answer = SendMessage(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5));
    state = static_cast<UINT>(SendMessage(button, BM_GETSTATE, 0, 0));
    // Closed twice: the first close is refused.
    PostMessage(w, WM_CLOSE, 0, 0);
    PostMessage(w, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_NE(button, 0);
  EXPECT_EQ(answer, 5);
  EXPECT_EQ(state & 0x0004u, 0u) << "the button was not pushed";
}

}  // namespace

namespace {

// Open from the application's open event: a child window with no runtime
// window active gives -1; a response window's Open returns only after the
// window closed (the user closes it while it is open).
const char* kResponse = R"(object application shop
  uses askwin
  uses childwin
  global message message new
  global childresult int
  global askresult int
  script open
        push_shared_var_lv 1                        ; childresult = Open(childwin)
        push_shared_globref_lv global childwin
        sysfunccall builtin open 1
        pop_n_times 1
        assign_int
        push_shared_var_lv 2                        ; askresult = Open(askwin)
        push_shared_globref_lv global askwin
        sysfunccall builtin open 1
        pop_n_times 1
        assign_int
        return 0 0
  end script
end
object window askwin
  global askwin askwin
  set windowtype 3
  set title "Sure?"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 800
  set height 400
end
object window childwin
  global childwin childwin
  set windowtype 1
  set visible 1
  set width 400
  set height 300
end
)";

TEST(WindowScripts, OpenOfAResponseWindowReturnsAfterItClosed) {
  Exe e(kResponse);
  Observer o;
  static RtEngineContext* run;
  static int32_t during, child;
  static int16_t responses;
  static HWND ask;
  run = nullptr;
  during = child = -99;
  responses = -1;
  ask = 0;
  int32_t after = -99;
  o.at = [&](RtEngineContext* engine, ObInstId, const std::string& cls, uint16_t index) {
    if (cls == "shop" && index == kOpen) {
      run = engine;
      // The user closes the response window once it is up.
      SetTimer(0, 0, 10, [](HWND, UINT, UINT id, DWORD) {
        HWND w = GetActiveWindow();
        char title[16] = "";
        if (w) GetWindowText(w, title, sizeof title);
        if (strcmp(title, "Sure?") != 0 || ask) return;
        ask = w;
        KillTimer(0, id);
        during = global_int(run, "askresult");
        child = global_int(run, "childresult");
        responses = static_cast<int16_t>(fn_context(run)->responseCount);
        PostMessage(w, WM_CLOSE, 0, 0);
      });
    }
    if (cls == "shop" && index == kClose) after = global_int(engine, "askresult");
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_NE(ask, 0);
  EXPECT_EQ(child, -1) << "a child window needs an active runtime window";
  EXPECT_EQ(during, 0) << "Open had not returned while the window was open";
  EXPECT_EQ(responses, 1);
  EXPECT_EQ(after, 1);
}

}  // namespace

namespace {

// A window's user messages and WM_SYSKEYDOWN with scripts in p-code: +74 runs
// kvm_custom75, +75 (no event of its own) kvm_other with the same Message
// fields; WM_SYSKEYDOWN runs kvm_syskeydown twice, the second time with the
// Message fields.  The scripts copy the Message object's number and wordparm
// into the application's globals, where the observer reads them after each.
const char* kUser = R"(object application shop
  uses main
  global message message new
  global number long
  global word long
  script open
        push_shared_globref_lv global main     ; Open(main)
        sysfunccall builtin open 1
        pop_n_times 1
        pop
        return 0 0
  end script
end
object window main
  global main main
  set title "Shop"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 800
  set height 400
  event custom75 kvm_custom75
  script custom75
        return 0 0
  end script
  event other kvm_other
  script other
        push_shared_globref_lv global number    ; number = message.number
        push_shared_globref global message
        push_const_ref member message.number
        dot
        assign_long
        push_shared_globref_lv global word      ; word = message.wordparm
        push_shared_globref global message
        push_const_ref member message.wordparm
        dot
        assign_long
        return 0 0
  end script
  event syskeydown kvm_syskeydown
  script syskeydown
        push_shared_globref_lv global number    ; number = message.number
        push_shared_globref global message
        push_const_ref member message.number
        dot
        assign_long
        return 0 0
  end script
end
)";

int32_t global_long(RtEngineContext* engine, const char* name) {
  OtValue* v = OB_GET_GLOBAL_VAR_DATA(engine->ob, name);
  return v ? v->data.i32 : -999;
}

TEST(WindowScripts, UserMessagesAndSystemKeysRunTheirEvents) {
  Exe e(kUser);
  Observer o;
  std::vector<std::string> seen;
  std::vector<int32_t> numbers;
  int32_t other_word = -1;
  std::string custom75, other, syskeydown;
  bool sending = false;
  o.at = [&](RtEngineContext* engine, ObInstId inst, const std::string& cls, uint16_t index) {
    if (cls == "main" && custom75.empty()) {
      custom75 = "main:" + std::to_string(event_index(engine, inst, "custom75"));
      other = "main:" + std::to_string(event_index(engine, inst, "other"));
      syskeydown = "main:" + std::to_string(event_index(engine, inst, "syskeydown"));
    }
  };
  o.after = [&](RtEngineContext* engine, ObInstId, const std::string& cls, uint16_t index) {
    std::string ev = cls + ":" + std::to_string(index);
    if (sending && cls == "main" && (ev == custom75 || ev == other || ev == syskeydown)) {
      seen.push_back(ev == custom75 ? "custom75" : ev == other ? "other" : "syskeydown");
      numbers.push_back(global_long(engine, "number"));
      if (ev == other) other_word = global_long(engine, "word");
      OB_GET_GLOBAL_VAR_DATA(engine->ob, "number")->data.i32 = 0;
    }
    if (cls != "shop" || index != kOpen) return;
    HWND w = fn_context(engine)->activeWindow;
    sending = true;
    SendMessage(w, WM_USER + 74, 0, 0);
    SendMessage(w, WM_USER + 75, 9, 0);
    SendMessage(w, WM_SYSKEYDOWN, 'X', 0x20000000);
    sending = false;
    PostMessage(w, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"custom75", "other", "syskeydown", "syskeydown"}));
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[1], WM_USER + 75) << "kvm_other sees the message";
  EXPECT_EQ(other_word, 9);
  EXPECT_EQ(numbers[3], WM_SYSKEYDOWN) << "the second kvm_syskeydown has the Message fields";
}

}  // namespace
