// The check of one table that VALIDATE TABLE asks for: its rows counted
// (the count becomes the table's row count), each index's tree checked and
// every row's key looked up in it (forward for one index, backward for the
// next), stopping at the first problem; then the count compared with the
// row count the table had.
//
// A problem is status 40000 (SQLCODE -300) with a language message naming
// the index and the table: 5694 for a foreign key, 5695 for a primary key or
// unique constraint, 5696 for a plain index; a count that differs, 5697 with
// the table, the rows counted and the rows the table said it had.  A row of a
// foreign key with a NULL key part has no entry of its own and is not looked
// up.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TABLE_STATUS_INCONSISTENT STATUS(0, 0x0400)  // 40000

// 0, the status of a failed use of the table, or 40000 as above.
Status table_validate(uint16_t table_id);

#ifdef __cplusplus
}
#endif
