// The run's resource cache against std::unordered_map on the same keys, in
// the same process: 1,000 controls each take a font (of 100 LOGFONTs) and a
// background brush (of 100 colours), then all release them; both sides make
// the GDI object on a miss and delete it at the last release.  Gets and
// releases per second, min / median / max over alternating rounds.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "../kvengine/benchclock.h"
#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "fn/fnrescache.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "rt/rtengine.h"
#include "win16/gdi.h"
#include "win16/screenshot.h"

namespace {

constexpr int kControls = 1000, kKinds = 100;

struct Keys {
  std::vector<LOGFONT> fonts;
  std::vector<uint32_t> colours;
  Keys() {
    for (int i = 0; i < kKinds; ++i) {
      LOGFONT lf;
      memset(&lf, 0, sizeof lf);
      lf.lfHeight = static_cast<int16_t>(-(6 + i));
      lf.lfWeight = static_cast<int16_t>(i < 50 ? 400 : 700);
      strcpy(lf.lfFaceName, "System");
      fonts.push_back(lf);
      colours.push_back(RGB(i, 255 - i, (i * 7) & 0xFF));
    }
  }
};

// Ours: answers the operations per second and the handles' checksum.
double ours(RtEngineContext* e, const Keys& k, uint32_t* check) {
  std::vector<uint16_t> fonts(kControls), brushes(kControls);
  auto t0 = benchclock::Clock::now();
  for (int i = 0; i < kControls; ++i) {
    fonts[i] = fn_rescache_get_font(e, &k.fonts[i % kKinds]);
    brushes[i] = fn_rescache_get_brush(e, k.colours[i % kKinds]);
  }
  uint32_t live = w16::gdi_live_objects();
  for (int i = 0; i < kControls; ++i) {
    fn_rescache_release(e, fonts[i]);
    fn_rescache_release(e, brushes[i]);
  }
  double ns = benchclock::ns_per(t0, 4 * kControls);
  *check = live - w16::gdi_live_objects();
  return 1e9 / ns;
}

struct Entry {
  uint16_t handle;
  uint16_t uses;
};

double peer(const Keys& k, uint32_t* check) {
  std::unordered_map<std::string, Entry> fonts;
  std::unordered_map<uint32_t, Entry> brushes;
  std::vector<std::string> font_keys(kControls);
  std::vector<uint32_t> brush_keys(kControls);
  auto t0 = benchclock::Clock::now();
  for (int i = 0; i < kControls; ++i) {
    const LOGFONT& lf = k.fonts[i % kKinds];
    std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
    auto f = fonts.find(key);
    if (f == fonts.end()) {
      LOGFONT copy = lf;
      HWND desk = GetDesktopWindow();
      HDC dc = GetDC(desk);
      int16_t dpi = GetDeviceCaps(dc, LOGPIXELSY);
      ReleaseDC(desk, dc);
      copy.lfHeight = static_cast<int16_t>(-MulDiv(static_cast<int16_t>(-copy.lfHeight), dpi, 72));
      f = fonts.emplace(key, Entry{CreateFontIndirect(&copy), 0}).first;
    }
    ++f->second.uses;
    font_keys[i] = key;
    uint32_t c = k.colours[i % kKinds];
    auto b = brushes.find(c);
    if (b == brushes.end()) b = brushes.emplace(c, Entry{CreateSolidBrush(c), 0}).first;
    ++b->second.uses;
    brush_keys[i] = c;
  }
  uint32_t live = w16::gdi_live_objects();
  for (int i = 0; i < kControls; ++i) {
    auto f = fonts.find(font_keys[i]);
    if (--f->second.uses == 0) {
      DeleteObject(f->second.handle);
      fonts.erase(f);
    }
    auto b = brushes.find(brush_keys[i]);
    if (--b->second.uses == 0) {
      DeleteObject(b->second.handle);
      brushes.erase(b);
    }
  }
  double ns = benchclock::ns_per(t0, 4 * kControls);
  *check = live - w16::gdi_live_objects();
  return 1e9 / ns;
}

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  printf("%-34s %12.0f %12.0f %12.0f\n", what, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int main() {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* e = RT_INIT(ob, storage);
  FN_INIT(e, storage, fn_library_instance());
  Keys k;
  std::vector<double> a, b;
  uint32_t check_a = 0, check_b = 0;
  for (int round = 0; round < 9; ++round) {
    a.push_back(ours(e, k, &check_a));
    b.push_back(peer(k, &check_b));
  }
  printf("objects freed at the end: ours %u, std::unordered_map %u (both 200 expected)\n", check_a, check_b);
  printf("%-34s %12s %12s %12s\n", "operations per second", "min", "median", "max");
  report("resource cache", a);
  report("std::unordered_map", b);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  printf("ratio (our time / peer's, medians) %.2f\n", b[b.size() / 2] / a[a.size() / 2]);
  FN_UNINIT(e);
  RT_TERMINATE(e);
  OB_MGR_TERMINATE(ob);
  KVSTG_END(storage);
  return check_a == check_b && check_a == 200 ? 0 : 1;
}
