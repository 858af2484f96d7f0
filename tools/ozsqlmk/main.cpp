// ozsqlmk: writes a new database file (see mkdb.h and README.md).
#include "mkdb.h"

int main(int argc, char** argv) { return ozsqlmk::run(argc, argv); }
