// Database format upgrade (see upgrade.h).
#include "engine/catalog/upgrade.h"

#include <initializer_list>

#include "engine/catalog/catrows.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/users.h"
#include "engine/base/conn.h"
#include "engine/base/status.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbheader.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/txn.h"

namespace {

// Raises the database format in two stages. A statement that needs a newer format records the
// target on its connection, adding catalog rows at once if the step crosses version 7. The version
// itself changes only when that statement ends committed: the header is rewritten and a checkpoint
// follows. If the statement does not commit, the request is dropped and the version stays as it
// was.
constexpr uint16_t kDomainsVersion = 7;

// Domains 13 and 14 into system table 8 unless 13 is there (a catalog that
// has 13 is taken to have 14 as well).
void add_date_time_domains() {
  cat_update_begin();
  StatementContext* c = tcur_systable_open(8);
  if (c) {
    uint16_t timestamp = 13, time = 14;
    tcur_key_equals(cat_system_column(51), &timestamp);
    tcur_fetch_column(cat_system_column(52));
    if (tcur_fetch_next(c)) {
      // Domain 13 is present, so nothing is inserted; the fetch is reset before the table is
      // closed.
      tcur_context_reset(c);
    } else {
      for (uint16_t id : {timestamp, time}) {
        tcur_column_assign_int(cat_system_column(51), (int16_t)id);
        tcur_column_assign_text(cat_system_column(52), id == 13 ? "timestamp" : "time");
        if (!cat_row_insert(c)) break;
      }
    }
    tcur_systable_close(c);
  }
  cat_update_end();
}

void write_version_word(PageId page, uint16_t version, bool clear_option_words) {
  uint8_t* p = page_fix_write(page);
  if (!p) return;
  auto* h = reinterpret_cast<DbFileHeader*>(p);
  // The top bit of the stored word survives: 0x8006 raised to version 7 becomes 0x8007.
  h->version = (uint16_t)((h->version & 0x8000) | (version & DB_VERSION_MASK));
  if (clear_option_words) h->options = 0;
  page_release_changed(p);
}

}  // namespace

extern "C" {

// Returns 1 when the format is high enough or the request is recorded, 0 without a database, a
// connection or the authority. Authority is checked only if the version must rise.
int16_t upgrade_database_format(uint16_t target) {
  if (!db_current || !conn_current) return 0;
  if (db_current->format_version >= target) return 1;
  if (conn_current != conn_system && !user_has_authority(USER_RESOURCE)) return 0;
  uint16_t asked = conn_current->format_request;
  // An earlier request counts as reached: at format 6 with 7 already asked, a target of 10 raises
  // the request without adding the domains again.
  uint16_t before = asked > db_current->format_version ? asked : db_current->format_version;
  if (before >= target) return 1;
  conn_current->format_request = target;
  if (before < kDomainsVersion && target >= kDomainsVersion) add_date_time_domains();
  return 1;
}

int16_t upgrade_to_version_7(void) { return upgrade_database_format(kDomainsVersion); }

int16_t upgrade_ensure_format_10(void) {
  // Once a trigger id has been given out, no upgrade is requested, whatever the version.
  if (cat_state()->highest_trigger_id != 0) return 1;
  return upgrade_database_format(10);
}

void upgrade_write_version(uint16_t version) {
  uint16_t old = db_current->format_version;
  if (version <= old) return;
  // Taken from the old version, before the next line overwrites it.
  bool from_6 = old <= 6;
  db_current->format_version = version;
  write_version_word(db_current->header_page_id, version, from_6);
  if (db_current->header_page_id == PAGE_ID_WRITE_BASE) write_version_word(0, version, from_6);
}

void upgrade_statement_end(int16_t committed) {
  if (!conn_current) return;
  uint16_t asked = conn_current->format_request;
  // Cleared before the checks below, so that no outcome carries the request into the connection's
  // next statement.
  conn_current->format_request = 0;
  if (!committed || !asked || !db_current || asked <= db_current->format_version) return;
  upgrade_write_version(asked);
  // Durable before the statement reports success (a failed checkpoint is
  // reported as 40000).
  if (txn_checkpoint()) err_set_status_only(STATUS(0, 0x0400));
}

}  // extern "C"
