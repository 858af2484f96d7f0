// The start-up manifest "ob.exe" of an executable: every image is checked;
// an image that passes has every name inside it, and applying it to a new
// context (library list, group table, the search for the system types and
// the application) ends in a class or a reported failure, never a fault,
// and leaves no block behind once the context ends.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/objapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ObManifestParts parts;
  if (size > 0xFFFFFFu) return 0;
  if (!ob_check_exe_manifest(data, (uint32_t)size, &parts)) return 0;
  if (parts.library_names > size || parts.group_names > size) {
    fprintf(stderr, "fuzz: parts past the image\n");
    abort();
  }
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  ctx->mode = OB_MODE_RUN_EXE;
  (void)ob_apply_exe_manifest(ctx, "/nonexistent/fuzz.exe", data, (uint32_t)size);
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return 0;
}
