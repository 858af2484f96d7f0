// kvtypesgen <path>: writes the system type library (default "kvtypes.dll"
// in the current folder).
#include "kvtypesgen.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : kvtypes::kLibrary;
  char error[200] = "";
  if (kvtypesgen::generate(path, error, sizeof error) != 0) {
    fprintf(stderr, "kvtypesgen: %s: %s\n", path, error);
    return 1;
  }
  return 0;
}
