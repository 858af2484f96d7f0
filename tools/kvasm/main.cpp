// kvasm <library> <text file>: assembles the text file into the library.
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kvasm.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kvasm <library> <text file>\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    fprintf(stderr, "kvasm: cannot read %s\n", argv[2]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  std::string error;
  bool ok = ctx && kvasm_assemble(ctx, text.str(), argv[1], &error);
  if (!ok) fprintf(stderr, "kvasm: %s: %s\n", argv[2], ctx ? error.c_str() : "no object manager");
  if (ctx && ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
  if (ctx) OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return ok ? 0 : 1;
}
