// Maintenance statements (see maintstmt.h).
#include "engine/catalog/maintstmt.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/lookup.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/users.h"
#include "engine/query/estimate.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/tablecheck.h"
#include "engine/storage/txn.h"

extern "C" {

// Runs the maintenance statements, each leaving its outcome in the pending statement status
// instead of returning it. The checkpoint needs a current database whose undo flag is set, and a
// nonzero result from it becomes the inconsistent-table status. The other statements test the
// user's authority before they do their work.
void stmt_checkpoint(void*) {
  if (!db_current || !(db_current->options[0] & DBO1_UNDO)) {
    stmt_set_status(MAINT_STATUS_NO_UNDO_LOG);
    return;
  }
  if (txn_checkpoint()) stmt_set_status(TABLE_STATUS_INCONSISTENT);
}

void stmt_validate_table(void* body) {
  TableRefNode* ref = body ? static_cast<ValidateRecord*>(body)->table : nullptr;
  if (!ref) return;
  TableDef* t = table_lookup_checked(ref->owner, ref->table, PERM_SELECT);
  if (!t) return;
  // The lookup has registered a use of the table, so each exit from here on has to release it.
  if (!user_has_authority(USER_RESOURCE)) {
    cat_table_release(t);
    stmt_set_permission_error("validate", ref->table);
    return;
  }
  Status s = table_validate(t->id);
  // An error the check itself left pending is kept; the bare status only fills in when there is
  // none.
  if (s && !err_pending()) stmt_set_status(s);
  cat_table_release(t);
}

void stats_drop_statement(void*) {
  if (!user_has_authority(0)) {
    stmt_set_permission_error("drop statistics", "");
    return;
  }
  estimate_drop_all();
}

void cache_drop_statement(void*) {
  if (!user_has_authority(0)) {
    stmt_set_permission_error("drop cache", "");
    return;
  }
  stmt_set_status_text(SQLSTATE5('0', '1', '0', '0', '0'), "not supported");
}

}  // extern "C"
