// Picture, metafile, icon and cursor files as kvutil reads them: selector
// byte (0: a bitmap file from memory, 1: a placeable metafile from a file,
// 2: an icon file, 3: a cursor file), then the file's bytes.  Whatever the
// bytes, a picture that loads is drawn into a memory DC and destroyed; then
// no block of the storage context and no GDI object may be left behind.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvutil/kvstg.h"
#include "kvutil/osicon.h"
#include "kvutil/osimage.h"
#include "win16/gdi.h"
#include "win16/icon.h"
#include "win16/screenshot.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

std::string scratch(const char* name) {
  static std::string folder = [] {
    const char* t = getenv("TMPDIR");
    std::string f = std::string(t && *t ? t : "/tmp") + "/fuzz_pictures." + std::to_string(getpid());
    mkdir(f.c_str(), 0700);
    return f;
  }();
  return folder + "/" + name;
}

bool spit(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  int kind = data[0] % 4;
  ++data;
  --size;
  unsigned live = w16::gdi_live_objects();
  StgContext* ctx = KVSTG_BEGIN(0);
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 48, 48);
  ReleaseDC(0, screen);
  HGDIOBJ old = SelectObject(dc, canvas);
  if (kind <= 1) {
    std::string path = scratch("picture.wmf");
    OsPictureInfo info{path.c_str(), nullptr, 0, 0, 0, nullptr};
    OsImageDesc desc{ctx, 1, dc, &info, 40, 30, 0, 0};
    OsImage* image = nullptr;
    if (kind == 0) {
      info.name = "";
      image = OSIMAGECREATEMEMORY(&desc, data, static_cast<DWORD>(size));
    } else if (spit(path, data, size)) {
      image = OSIMAGECREATE(&desc);
    }
    if (image) {
      OSIMAGEDRAW(image, dc, 2, 3);
      OSIMAGEDESTROY(image);
    }
  } else {
    std::string path = scratch(kind == 2 ? "picture.ico" : "picture.cur");
    if (spit(path, data, size)) {
      if (kind == 2) {
        HICON icon = OSLOADICON(ctx, 1, 0, path.c_str(), 0, nullptr);
        if (icon) {
          DrawIcon(dc, 1, 1, icon);
          DestroyIcon(icon);
        }
      } else if (HCURSOR cursor = OSLOADCURSOR(ctx, 1, 0, path.c_str(), 0, nullptr)) {
        DestroyCursor(cursor);
      }
    }
  }
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  if (ctx->live_blocks != 0) fail("a block of the storage context was left behind");
  KVSTG_END(ctx);
  if (w16::gdi_live_objects() != live) fail("a GDI object was left behind");
  return 0;
}
