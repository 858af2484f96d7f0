// The run's resource cache against std::unordered_map on the same keys, in
// the same process: 1,000 controls each take a font (of 100 LOGFONTs) and a
// background brush (of 100 colours), then all release them; both sides make
// the GDI object on a miss and delete it at the last release.  Gets and
// releases timed per operation in alternating rounds (benchtable.h); both
// sides must have made and freed the same number of GDI objects (200).
#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "benchtable.h"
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

constexpr int kOperations = 4 * kControls;  // a get and a release of each resource

// Each side answers its seconds and the GDI objects freed at the last releases.
double ours(RtEngineContext* e, const Keys& k, uint32_t* check) {
  std::vector<uint16_t> fonts(kControls), brushes(kControls);
  auto t0 = benchtable::Clock::now();
  for (int i = 0; i < kControls; ++i) {
    fonts[i] = fn_rescache_get_font(e, &k.fonts[i % kKinds]);
    brushes[i] = fn_rescache_get_brush(e, k.colours[i % kKinds]);
  }
  uint32_t live = w16::gdi_live_objects();
  for (int i = 0; i < kControls; ++i) {
    fn_rescache_release(e, fonts[i]);
    fn_rescache_release(e, brushes[i]);
  }
  double s = benchtable::seconds_since(t0);
  *check = live - w16::gdi_live_objects();
  return s;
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
  auto t0 = benchtable::Clock::now();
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
  double s = benchtable::seconds_since(t0);
  *check = live - w16::gdi_live_objects();
  return s;
}

}  // namespace

int main() {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* e = RT_INIT(ob, storage);
  FN_INIT(e, storage, fn_library_instance());
  Keys k;
  auto freed = [](uint32_t n) { return "GDI objects freed " + std::to_string(n); };
  printf("resource cache: %d controls take a font (of %d) and a brush (of %d), then release them\n", kControls,
         kKinds, kKinds);
  benchtable::head();
  benchtable::compare(
      "resource cache, font and brush get or release", kOperations,
      [&](std::string& r) {
        uint32_t n = 0;
        double s = ours(e, k, &n);
        r = freed(n);
        return n == 2 * kKinds ? s : -1;
      },
      "std::unordered_map",
      [&](std::string& r) {
        uint32_t n = 0;
        double s = peer(k, &n);
        r = freed(n);
        return n == 2 * kKinds ? s : -1;
      });
  FN_UNINIT(e);
  RT_TERMINATE(e);
  OB_MGR_TERMINATE(ob);
  KVSTG_END(storage);
  return benchtable::status();
}
