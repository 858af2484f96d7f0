// Catalog services of the storage engine.
#include "engine/catalog/catalog.h"

#include "engine/server/conn.h"

extern "C" int16_t cat_unload_unused_tables(void) { return 0; }

extern "C" void sqlca_count_io(void) {
  if (conn_current && conn_current != conn_system) conn_current->io_count++;
}
