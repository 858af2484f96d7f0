// The database record, its files and single-page transfer (contract in
// dbfile.h).
#include "engine/storage/dbfile.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/storage/cache.h"
#include "engine/storage/compress.h"
#include "engine/storage/diskio.h"
#include "engine/storage/freepage.h"
#include "engine/base/memheap.h"
#include "engine/base/msgwin.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/replay.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "win16/dosrt.h"

extern "C" {
// Keeps the table of databases and, for the current one, its file slots, and moves single pages
// between a file and a buffer. Most functions work on db_current, so a database must be selected
// first. dbfile_open_database reads the header and sets the stamp that later opens compare; the
// slot files then open through dbfile_attach_slot_file and dbfile_open_slot_file. Failed opens
// leave their reason in the descriptor's status, while failed page transfers go to
// engine_io_failure. Pages change to and from their stored form in the two conversion functions,
// apart from the pages of compressed files.
void (*dbfile_count_io_hook)(void) = nullptr;
// Fills in a new database record; a negative result, or no hook at all, makes
// dbfile_start_database fail.
int16_t (*dbfile_init_database_hook)(Database* db, uint8_t number, const char* file_name, const char* db_name,
                                     void* start_args) = nullptr;
// Entries may be null; dbfile_free_slot hands such a number out again before it lengthens the
// table.
Database** db_table = nullptr;
uint8_t db_table_count = 0;
Database* db_current = nullptr;
}

namespace {

constexpr uint16_t kPermReadWrite = DOS_S_IREAD | DOS_S_IWRITE;
constexpr uint16_t kSwapBytes = 6;

// The size is narrowed to 16 bits, so a request must stay below 64 KB. Callers set only some
// fields of a new record and read others, such as slot_count, without setting them, so they count
// on zeroed memory.
void* dbfile_alloc(size_t size) {
  return mem_alloc(nullptr, MEM_TAG_BYTES, static_cast<uint16_t>(size));
}

char* dbfile_copy(const char* s) {
  size_t n = strlen(s) + 1;
  char* p = static_cast<char*>(dbfile_alloc(n));
  memcpy(p, s, n);
  return p;
}

bool dbfile_is_log(const DbFile* f) { return f->base == PAGE_ID_LOG_BASE; }

// Transfers are counted for client connections only, not for the system connection or when there
// is no connection.
void dbfile_count_io() {
  if (conn_current && conn_current != conn_system && dbfile_count_io_hook) dbfile_count_io_hook();
}

// Exchanges the first and last six bytes of a page. Doing it twice restores the page, so reading
// and writing share it.
void dbfile_swap_ends(uint8_t* p, uint16_t size) {
  uint8_t t[kSwapBytes];
  memcpy(t, p, kSwapBytes);
  memcpy(p, p + size - kSwapBytes, kSwapBytes);
  memcpy(p + size - kSwapBytes, t, kSwapBytes);
}

// The file table entry of a slot in the database header.
uint32_t dbfile_header_entry(const void* own_header, uint16_t slot) {
  Database* db = db_current;
  const auto* h = static_cast<const DbFileHeader*>(own_header);
  // While the header file itself is being attached, its entry comes from the header just read; for
  // other slots the header page is fetched through the page access layer.
  if (PAGE_SLOT(db->header_page_id) == slot && h) return h->file_table[slot];
  uint8_t* page = page_fix_read(db->header_page_id);
  uint32_t e = reinterpret_cast<DbFileHeader*>(page)->file_table[slot];
  page_release(page);
  return e;
}

void dbfile_free_descriptor(DbFile* f) {
  mem_free(f->name);
  mem_free(f);
}

// What the base floor asks of the current database: the limit of a client
// connection's message arguments, an assertion's box and fatal handler, a
// log I/O failure's closing of the log and checkpoint.
constexpr uint8_t kStateRunning = 2;  // Database.state of a running database

uint16_t dbfile_argument_limit() {
  return db_current ? mem_block_limit_for(db_current->page_size) : mem_default_block_limit;
}

// The box appears only while the database is not in its running state, and its text is cut to 47
// characters. The fatal handler is called in either case.
void dbfile_on_assert(const char* text) {
  Database* db = db_current;
  if (db && db->state != kStateRunning) {
    char box[48];
    snprintf(box, sizeof box, "%s\n", text);
    shell_show_box(box);
  }
  if (db && db->fatal_handler) db->fatal_handler(100);
}

void dbfile_on_log_failure() {
  if (!db_current) return;
  // The bit is cleared first, so that the hook and the checkpoint already find the log marked as
  // not open.
  db_current->options[1] &= (uint8_t)~DBO2_LOG_OPEN;
  replay_log_hook();
  txn_checkpoint();
}

// The value itself has no use; its initializer installs the hooks while static objects are set up,
// before main runs.
const bool dbfile_hooks_installed = [] {
  err_block_limit_hook = dbfile_argument_limit;
  engine_assert_hook = dbfile_on_assert;
  engine_log_failure_hook = dbfile_on_log_failure;
  return true;
}();

}  // namespace

extern "C" {

// ---- Scrambling and the on-disk form ------------------------------------------

void page_scramble(void* buf, uint32_t n, uint32_t key, int reading) {
  // A key of zero leaves the page as it is.
  if (key == 0) return;
  // A key with the top bit set means the inverse of the transformation for its negated value, and
  // reading turns the direction round once more. Writing and reading with the same key therefore
  // cancel out.
  bool inverse = (key & 0x80000000u) != 0;
  uint32_t A = inverse ? 0u - key : key;
  if (reading) inverse = !inverse;
  auto* p = static_cast<uint8_t*>(buf);
  // The step is odd and n must be a power of two, so the walk visits each byte once before it
  // returns to 0. For key 0x00010203 the step is 5, d is 3 and a starts at 3: p[0] becomes p[5] +
  // 3, then p[5] becomes p[10] + 6.
  uint16_t s = static_cast<uint16_t>(((A >> 16) + (A & 0xFF)) | 1);
  uint8_t d = static_cast<uint8_t>(((A >> 8) & 0xFF) | 1);
  uint8_t a = static_cast<uint8_t>(A & 0xFF);
  if (inverse) {
    // The inverse walks the same cycle backwards. Its start value makes both additions sum to n *
    // d, which vanishes in a byte only when n is a multiple of 256.
    s = static_cast<uint16_t>(0u - s);
    a = static_cast<uint8_t>(d - (A & 0xFF));
  }
  // The first step overwrites p[0], but the last position of the cycle still needs its old value.
  uint8_t b0 = p[0];
  uint32_t mask = n - 1, i = 0;
  for (;;) {
    uint32_t j = (i + s) & mask;
    if (j == 0) break;
    p[i] = static_cast<uint8_t>(p[j] + a);
    a = static_cast<uint8_t>(a + d);
    i = j;
  }
  p[i] = static_cast<uint8_t>(b0 + a);
}

void dbfile_page_to_disk(void* page, uint32_t number) {
  Database* db = db_current;
  auto* p = static_cast<uint8_t*>(page);
  // Page 0 is neither scrambled nor swapped, because it holds the stamp that the key is made from.
  if (number == 0) {
    page_convert(page, 0);
    return;
  }
  bool scrambled = (db->db_stamp & 1) != 0;
  // Unscrambled pages get spaces in their free gap, so leftovers of deleted data are not written
  // out. The gap is looked up while the page still has its layout in memory.
  if (!scrambled) {
    uint16_t start, end;
    page_free_gap(page, &start, &end);
    memset(p + start, 0x20, end - start);
  }
  page_convert(page, 0);
  // The page number is part of the key, so pages with equal contents are scrambled differently.
  // Scrambling comes before the swap, and dbfile_page_from_disk undoes the two in reverse order.
  if (scrambled) page_scramble(p, db->page_size, db->db_stamp + number, 0);
  dbfile_swap_ends(p, db->page_size);
}

void dbfile_page_from_disk(void* page, uint32_t number) {
  Database* db = db_current;
  auto* p = static_cast<uint8_t*>(page);
  if (number != 0) {
    dbfile_swap_ends(p, db->page_size);
    if (db->db_stamp & 1) page_scramble(p, db->page_size, db->db_stamp + number, 1);
  }
  page_convert(page, 1);
}

// ---- The table of databases -------------------------------------------------------

Database* dbfile_new_database(const char* file_name, const char* db_name) {
  if (!db_name) engine_assert_fail(50250);
  if (!file_name) engine_assert_fail(50251);
  auto* db = static_cast<Database*>(dbfile_alloc(sizeof(Database)));
  db->name = dbfile_copy(db_name);
  db->file_name = dbfile_copy(file_name);
  // The array has room for every slot from the start, so dbfile_slot never has to move it.
  db->files = static_cast<DbFile**>(dbfile_alloc(SLOT_COUNT * sizeof(DbFile*)));
  db->name_pool = static_cast<NameEntry**>(dbfile_alloc(MEM_NAME_BUCKETS * sizeof(NameEntry*)));
  db->sort_order = static_cast<uint8_t*>(dbfile_alloc(256));
  db->case_fold = static_cast<uint8_t*>(dbfile_alloc(256));
  db->bulk_holder = -1;
  // No number belongs to the record until dbfile_start_database has found one.
  db->number = DB_NONE;
  return db;
}

// Closes no files and leaves db_table alone, so the caller must clear the table entry itself, as
// dbfile_start_database does. Null is accepted.
void dbfile_free_database(Database* db) {
  if (!db) return;
  undo_forget_system_stream(db->number);
  for (uint16_t i = 0; i < db->slot_count; ++i)
    if (db->files[i]) dbfile_free_descriptor(db->files[i]);
  mem_free(db->files);
  mem_free(db->name_pool);
  mem_free(db->sort_order);
  mem_free(db->case_fold);
  mem_free(db->name);
  mem_free(db->file_name);
  // Cleared before the record goes, so that db_current never points to freed memory.
  if (db_current == db) db_current = nullptr;
  mem_free(db);
}

// Returns the lowest unused number, or -1 when the table is at its limit. The number is not
// reserved: it stays free until the caller stores a record there.
int16_t dbfile_free_slot(void) {
  for (uint16_t i = 0; i < db_table_count; ++i)
    if (!db_table[i]) return static_cast<int16_t>(i);
  if (db_table_count >= DB_MAX_DATABASES) return -1;
  db_table = static_cast<Database**>(
      mem_realloc(db_table, static_cast<uint16_t>((db_table_count + 1) * sizeof(Database*))));
  db_table[db_table_count] = nullptr;
  return static_cast<int16_t>(db_table_count++);
}

Database* dbfile_start_database(const char* file_name, const char* db_name, void* start_args) {
  int16_t n = dbfile_free_slot();
  if (n < 0) return nullptr;
  Database* db = dbfile_new_database(file_name, db_name);
  db->starting = 1;
  db->number = static_cast<uint8_t>(n);
  // The record is entered before the hook runs, so that the hook can make it current by its
  // number. Until starting is cleared, dbfile_select and the two searches pass over it.
  db_table[n] = db;
  if (!dbfile_init_database_hook ||
      dbfile_init_database_hook(db, static_cast<uint8_t>(n), file_name, db_name, start_args) < 0) {
    db_table[n] = nullptr;
    dbfile_free_database(db);
    return nullptr;
  }
  db->starting = 0;
  return db;
}

void dbfile_set_current(uint8_t n) {
  if (n == DB_NONE) engine_assert_fail(50240);
  // A number beyond the table or an empty entry leaves no current database instead of failing.
  // Unlike dbfile_select, this also accepts a database that is still starting.
  db_current = n < db_table_count ? db_table[n] : nullptr;
  if (db_current)
    mem_names_use(db_current->name_pool, db_current->case_fold,
                  (db_current->options[2] & DBO3_HEADER_OPT1) ? 1 : 0);
}

void dbfile_set_fatal_handler(DbFatalHandler routine) { db_current->fatal_handler = routine; }

int16_t dbfile_select(uint8_t n) {
  if (n == DB_NONE) engine_assert_fail(50241);
  if (n >= db_table_count || !db_table[n] || db_table[n]->starting) return 0;
  dbfile_set_current(n);
  return 1;
}

Database* dbfile_first_running(void) {
  for (uint16_t i = 0; i < db_table_count; ++i)
    if (db_table[i] && !db_table[i]->starting) return db_table[i];
  return nullptr;
}

// Compares names without regard to case and finds only databases that have finished starting.
Database* dbfile_find_database(const char* file_name) {
  for (uint16_t i = 0; i < db_table_count; ++i) {
    Database* db = db_table[i];
    if (db && !db->starting && strcasecmp(db->file_name, file_name) == 0) return db;
  }
  return nullptr;
}

uint8_t* dbfile_sort_order_table(void) { return db_current->sort_order; }
uint8_t* dbfile_case_fold_table(void) { return db_current->case_fold; }

int16_t dbfile_name_from_path(const char* path, char** out) {
  char buf[FILE_PATH_SIZE];
  if (strlen(path) >= sizeof buf) return 0;
  // The extension is cut off in place, so the work is done on a copy. The result is a new
  // allocation that the caller owns; when the path is too long, out is not set.
  strcpy(buf, path);
  char* name = file_name_part(buf);
  file_strip_extension(name);
  *out = dbfile_copy(name);
  return 1;
}

// With which equal to 1 the size belongs to the current database, otherwise to the cache. The
// exponent must stay below 16, since 1 << 16 would become 0 in the 16-bit size.
void page_set_size(uint8_t exponent, int16_t which) {
  uint16_t size = static_cast<uint16_t>(1u << exponent);
  if (which == 1) {
    Database* db = db_current;
    db->page_exponent = exponent;
    db->page_size = size;
    db->body_length = static_cast<uint16_t>(size - PAGE_HEADER_SIZE);
    db->page_mask = 0u - size;
    db->largest_row_piece = static_cast<uint16_t>(size - 29);
    // For exponent 12 the size is 4096 and q is 339, which gives the limits 1018, 339, 152 and 33,
    // all rounded down.
    uint16_t q = static_cast<uint16_t>((size - 28) / 12);
    db->entry_limits[0] = static_cast<uint16_t>((size - 24) / 4);
    db->entry_limits[1] = q;
    db->entry_limits[2] = static_cast<uint16_t>(q * 45 / 100);
    db->entry_limits[3] = static_cast<uint16_t>(q * 10 / 100);
  } else {
    cache_state.page_size = size;
    cache_state.page_exponent = exponent;
    cache_state.page_mask = 0u - size;
  }
  mem_set_block_limit(which, size);
}

// ---- File slots -------------------------------------------------------------

DbFile* dbfile_slot(uint16_t n) {
  Database* db = db_current;
  if (n >= SLOT_COUNT) engine_assert_fail(50243);
  // All slots up to n are created, so below slot_count every entry has a descriptor and the other
  // functions need no null check. A new one has handle -1, which means closed, and end is the
  // first page id past its range.
  while (db->slot_count <= n) {
    uint16_t s = db->slot_count;
    auto* f = static_cast<DbFile*>(dbfile_alloc(sizeof(DbFile)));
    f->handle = -1;
    f->base = PAGE_SLOT_BASE(s);
    f->end = f->base + (1u << PAGE_SLOT_SHIFT);
    f->slot = s;
    db->files[s] = f;
    db->slot_count = static_cast<uint16_t>(s + 1);
  }
  return db->files[n];
}

DbFile* dbfile_log_slot(void) { return dbfile_slot(SLOT_LOG); }

PageId dbfile_slot_base_page(uint16_t n) { return PAGE_SLOT_BASE(n); }

int16_t dbfile_slot_open(uint16_t n) {
  return n < db_current->slot_count && db_current->files[n]->handle >= 0 ? 1 : 0;
}

// A slot that does not exist counts as good here, whereas dbfile_slot_status reports
// FILE_ERR_NO_SLOT for it.
int16_t dbfile_slot_ok(uint16_t n) {
  return n >= db_current->slot_count || db_current->files[n]->status == 0 ? 1 : 0;
}

uint16_t dbfile_slot_status(uint16_t n) {
  return n >= db_current->slot_count ? FILE_ERR_NO_SLOT : db_current->files[n]->status;
}

int16_t dbfile_slot_named(int16_t n) {
  if (n < 0 || n > SLOT_WRITE || n >= db_current->slot_count) return 0;
  const char* name = db_current->files[n]->name;
  return name && *name ? 1 : 0;
}

// Answers only whether some slot has the name, not which one; the case of letters is ignored.
int16_t dbfile_find_slot_by_name(const char* name) {
  for (uint16_t i = 0; i < db_current->slot_count; ++i) {
    const char* s = db_current->files[i]->name;
    if (s && strcasecmp(s, name) == 0) return 1;
  }
  return 0;
}

int16_t dbfile_slot_info(uint16_t n, const char** name, uint32_t* pages, DosStat* st) {
  if (!dbfile_slot_named(static_cast<int16_t>(n)) || !dbfile_slot_open(n)) return 0;
  DbFile* f = db_current->files[n];
  *name = f->name;
  // The log, and the files read beneath a write file, are measured by their real length; the
  // others report the checkpoint limit. Under a write file, a mapped file's page counts follow the
  // write file's view instead of its length.
  bool length = n == SLOT_LOG || (db_current->header_page_id == PAGE_ID_WRITE_BASE && n != SLOT_WRITE);
  if (length) {
    int32_t end = dos_lseek(f->handle, 0, DOS_SEEK_END);
    // Seeking to the end moved the file position, so the next page transfer has to seek again.
    f->next_seq_page = -1;
    *pages = end < 0 ? 0 : static_cast<uint32_t>(end) >> db_current->page_exponent;
  } else {
    *pages = f->checkpoint_limit;
  }
  dos_fstat(f->handle, st);
  return 1;
}

// ---- Opening and closing ---------------------------------------------------------

void dbfile_open_slot_file(DbFile* file, const char* directory, void* header) {
  Database* db = db_current;
  auto* h = static_cast<DbFileHeader*>(header);
  int16_t handle = -1;
  bool is_new = false;
  file->status = 0;
  // Without a name a temporary file is made, and it comes back already open. The handle then skips
  // the whole opening part below.
  if (!file->name) {
    file->name = file_temp_name(&handle);
    is_new = handle >= 0;
  } else if (directory) {
    char* joined = file_build_path(directory, file->name, nullptr);
    mem_free(file->name);
    file->name = joined;
  }
  if (!file->name) {
    file->status = FILE_ERR_NO_NAME;
    return;
  }
  file->next_seq_page = -1;
  file->reserved = 0;
  file->free_head = 0;
  file->last_checkpoint_page = 0;
  file->last_pushable_page = 0;
  uint16_t mode = static_cast<uint16_t>(file->open_mode | DOS_O_BINARY);
  file->flags &= ~(DBF_CHANGED | DBF_COMPRESSED | DBF_COMMIT_PENDING);
  // Only the read-write bits are kept. The create and truncate bits serve this one opening and do
  // not linger in the descriptor.
  file->open_mode = mode & DOS_O_RDWR;
  if (handle < 0) {
    if (mode & DOS_O_RDWR) {
      // The attributes are saved before the file is made writable, and dbfile_close_slot_file
      // hands them back at close.
      file_keep_attributes(file->name, &file->saved_attributes);
      dos_chmod(file->name, kPermReadWrite);
    }
    if (mode & DOS_O_CREAT) {
      // The probe tells whether the file exists. An existing file asked for with truncation gives
      // FILE_ERR_EXISTS instead of being overwritten, and a failed probe marks the file as new, so
      // no header is read from it.
      int16_t probe = dos_sopen(file->name, DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYNO, 0);
      if (probe >= 0) {
        dos_close(probe);
        if (mode & DOS_O_TRUNC) file->status = FILE_ERR_EXISTS;
      } else {
        is_new = true;
      }
    }
    if (!file->status) {
      // A file opened only for reading still lets others read it; every other mode shuts them out.
      uint16_t share = (mode & (DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC)) ? DOS_SH_DENYRW : DOS_SH_DENYWR;
      handle = file_open_retry(file->name, mode, share, kPermReadWrite);
      if (handle < 0) {
        file->status = static_cast<uint16_t>(dos_errno());
      } else if (!is_new) {
        file->status = dbfile_header_read(h, handle, file->base, file->base);
        // A stamp that differs means the file belongs to another database.
        if (!file->status && h->db_stamp != db->db_stamp) file->status = FILE_ERR_STAMP;
        if (!file->status && (h->version & DB_VERSION_COMPRESSED)) {
          if (mode & DOS_O_RDWR) file->status = FILE_ERR_COMPRESSED;
          else file->flags |= DBF_COMPRESSED;
        }
      }
    }
  }
  file->handle = handle;
  // A failed open leaves no handle and no name, only the status. dbfile_open_dbspaces later skips
  // such a slot because it has no name.
  if (file->status) {
    if (handle >= 0) dos_close(handle);
    file->handle = -1;
    mem_free(file->name);
    file->name = nullptr;
    return;
  }
  if (is_new) {
    dbfile_header_write(file);
    if (dbfile_is_log(file))
      h->version = static_cast<uint16_t>((h->version & DB_VERSION_COMPRESSED) | DB_FORMAT_VERSION);
  } else {
    file->checkpoint_limit = h->checkpoint_pages;
    int32_t end = dos_lseek(handle, 0, DOS_SEEK_END);
    // Only whole pages count: 10000 bytes at exponent 12 give 2 pages.
    file->page_count = end < 0 ? 0 : static_cast<uint32_t>(end) >> db->page_exponent;
  }
  disk_map_file(file);
}

int16_t dbfile_attach_slot_file(DbFile* file, const char* name, uint16_t slot, void* header) {
  Database* db = db_current;
  // The pointers are compared because the caller may pass the descriptor's own name, which would
  // otherwise be freed before it is copied.
  if (name && name != file->name) {
    mem_free(file->name);
    file->name = dbfile_copy(name);
  }
  // The names of the header file and the temporary file are used as they stand; other names are
  // joined to the path of the database file.
  bool own_folder = slot == PAGE_SLOT(db->header_page_id) || slot == SLOT_TEMP;
  dbfile_open_slot_file(file, own_folder ? nullptr : db->file_name, header);
  if (file->status) return 0;
  file->flags &= ~DBF_IN_USE;
  // A file with no page beyond its header has no free chain to look up, and its in-use mark stays
  // clear.
  if (file->page_count <= 1) {
    file->free_head = file->base + 1;
  } else {
    uint32_t entry = dbfile_header_entry(header, slot);
    // A write file that has recorded nothing for a file of its database
    // yet: the file's own header holds its free chain head.
    if (file->page_map_root && (entry & ~DB_FILE_IN_USE) == 0)
      entry = static_cast<DbFileHeader*>(header)->file_table[slot] & ~DB_FILE_IN_USE;
    // The entry packs two things: the in-use bit and the number of the first free page, counted
    // from the file's base.
    file->free_head = file->base + (entry & ~DB_FILE_IN_USE);
    if (entry & DB_FILE_IN_USE) file->flags |= DBF_IN_USE;
  }
  free_lists_create(file);
  if (slot != SLOT_TEMP) free_bitmap_create(file);
  // A mark still set at opening means the last close did not clear it, so the file is recovered.
  if (file->flags & DBF_IN_USE) {
    free_recover_file(file, file->base + file->page_count);
  } else if (file->page_map_root) {
    // The file's pages as its database sees them, through the write file.
    uint8_t* own = page_fix_read(file->base);
    file->page_count = file->checkpoint_limit = reinterpret_cast<DbFileHeader*>(own)->checkpoint_pages;
    page_release(own);
  }
  return 1;
}

DbFile* dbfile_open_file(const char* name, uint16_t slot, uint16_t mode, uint32_t date_time) {
  Database* db = db_current;
  DbFile* file = dbfile_slot(slot);
  // A file that is already open is returned as it is, with name, mode and date ignored.
  if (file->handle >= 0) return file;
  // The map root must be known before attaching, which already reads pages of this file through
  // it.
  if (db->header_page_id == PAGE_ID_WRITE_BASE && slot < SLOT_WRITE)
    file->page_map_root = chain_write_map_root(slot, 1);
  file->open_mode = mode;
  DbFileHeader header;
  int16_t ok = dbfile_attach_slot_file(file, name, slot, &header);
  // A nonzero value is the stamp the write file recorded for its database, with the date in the
  // low and the time in the high 16 bits. A mismatch closes the file again, and a failed open is
  // reported as FILE_ERR_WRITE_BASE whatever its own cause.
  if (date_time) {
    if (!ok) {
      file->status = FILE_ERR_WRITE_BASE;
    } else if ((static_cast<uint32_t>(header.stamp.date) | (static_cast<uint32_t>(header.stamp.time) << 16)) !=
               date_time) {
      dbfile_close_slot(file, 0);
      file->status = FILE_ERR_WRITE_DATE;
    }
  }
  return file;
}

DbFile* dbfile_open_dbspace(const char* name, uint16_t slot) {
  uint16_t mode = db_current->header_page_id == PAGE_ID_WRITE_BASE ? DOS_O_RDONLY : DOS_O_RDWR;
  return dbfile_open_file(name, slot, mode, 0);
}

// The temporary file of the current database: slot 15, made new.
static uint16_t dbfile_open_temp(void* header) {
  DbFile* temp = dbfile_slot(SLOT_TEMP);
  if (temp->handle >= 0) return 0;
  // The slot has no name, so dbfile_open_slot_file makes one up; dbfile_close_all deletes the file
  // and clears the name again.
  temp->open_mode = DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC;
  dbfile_attach_slot_file(temp, nullptr, SLOT_TEMP, header);
  return temp->status;
}

uint16_t dbfile_open_main_files(const char* name, void* header) {
  Database* db = db_current;
  auto* h = static_cast<DbFileHeader*>(header);
  // The header must already be filled in by dbfile_open_database. Its own page id tells whether
  // the named file is the database file or a write file over it.
  db->header_page_id = h->own_page_id;
  DbFile* file = dbfile_slot(PAGE_SLOT(db->header_page_id));
  file->open_mode = DOS_O_RDWR;
  uint16_t status = 0;
  if (!dbfile_attach_slot_file(file, name, file->slot, header)) status = file->status;
  if (!status && db->header_page_id == PAGE_ID_WRITE_BASE) {
    // Started through its write file: the database file opens read-only and
    // every page change goes to the write file.
    char main_name[sizeof h->file_name + 1];
    // The name may fill the whole header field without a closing zero, so it is copied into a
    // buffer one byte longer.
    memcpy(main_name, h->file_name, sizeof h->file_name);
    main_name[sizeof h->file_name] = 0;
    uint32_t made = static_cast<uint32_t>(h->stamp.date) | (static_cast<uint32_t>(h->stamp.time) << 16);
    DbFile* main = dbfile_open_file(main_name, SLOT_DATABASE, DOS_O_RDONLY, made);
    if (main->status) {
      status = main->status;
      dbfile_close_slot(main, 0);
      dbfile_close_slot(file, 0);
    } else {
      uint8_t* page0 = page_fix_read(main->base);
      // Until here the field held the name of the database file; the caller now gets the name
      // recorded in that file's own header.
      memcpy(h->file_name, reinterpret_cast<DbFileHeader*>(page0)->file_name, sizeof h->file_name);
      page_release(page0);
      free_checkpoint();
    }
  }
  if (status) {
    // Cached pages and disk maps go first, while the descriptors they belong to still exist.
    cache_drop_database_pages();
    for (uint16_t i = 0; i < db->slot_count; ++i) disk_free_file_map(db->files[i]);
    dbfile_free_slots();
    return status;
  }
  return dbfile_open_temp(header);
}

uint16_t dbfile_open_dbspaces(void) {
  Database* db = db_current;
  uint16_t first = 0;
  DbFileHeader header;
  // The header file comes first, because attaching the other files reads their table entries from
  // its header page.
  uint16_t own = PAGE_SLOT(db->header_page_id);
  DbFile* main = dbfile_slot(own);
  if (main->handle < 0) {
    main->open_mode = DOS_O_RDWR;
    if (!dbfile_attach_slot_file(main, nullptr, own, &header)) first = main->status;
  }
  for (uint16_t s = 0; s < db->slot_count; ++s) {
    DbFile* f = db->files[s];
    if (s == own || s == SLOT_LOG || s == SLOT_TEMP || f->handle >= 0 || !f->name || !*f->name)
      continue;
    dbfile_open_dbspace(nullptr, s);
    // The loop goes on after a failure, so each file gets its own status, but the first one is
    // returned and no temporary file is opened.
    if (f->status && !first) first = f->status;
  }
  if (first) return first;
  return dbfile_open_temp(&header);
}

void dbfile_close_slot_file(DbFile* file, int16_t del) {
  disk_free_file_map(file);
  dos_close(file->handle);
  file_note_change();
  file->handle = -1;
  file->next_seq_page = -1;
  if (del) {
    // The file is deleted only after its handle is closed. The name is dropped even if deleting
    // fails, and the error stays in the status.
    if (!file_delete(file->name)) file->status = static_cast<uint16_t>(dos_errno());
    mem_free(file->name);
    file->name = nullptr;
  } else if (file->open_mode & DOS_O_RDWR) {
    file_make_read_only(file->name, file->saved_attributes);
  } else {
    file_set_time(file->name, 0);
  }
}

void dbfile_close_slot(DbFile* file, int16_t del) {
  // Closing a closed slot does nothing, so error paths may call this without checking.
  if (file->handle < 0) return;
  free_lists_free(file);
  if (file->slot != SLOT_TEMP) free_bitmap_free(file);
  // A file changed since its checkpoint keeps its in-use mark, so that the
  // next start takes it back to its checkpoint.
  if ((file->flags & DBF_IN_USE) && !(file->flags & DBF_CHANGED)) dbfile_set_in_use(file, 0);
  dbfile_close_slot_file(file, del);
}

// The temporary file goes first and is deleted. The other descriptors keep their names, so
// dbfile_open_dbspaces can open the files again.
void dbfile_close_all(void) {
  Database* db = db_current;
  if (db->slot_count > SLOT_TEMP) dbfile_close_slot(db->files[SLOT_TEMP], 1);
  for (int s = db->slot_count - 1; s >= 0; --s)
    if (s != SLOT_TEMP) dbfile_close_slot(db->files[s], 0);
}

// One value carries three results: -1 when the file cannot be opened, an error code when the
// header is refused or the file is compressed, and otherwise the exponent, such as 12 for
// 4096-byte pages.
int16_t dbfile_probe_page_size(const char* file_name) {
  int16_t h = dos_sopen(file_name, DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYWR, 0);
  if (h < 0) return -1;
  DbFileHeader header;
  uint16_t r = dbfile_header_read(&header, h, 0, PAGE_ID_WRITE_BASE);
  dos_close(h);
  if (!r && (header.version & DB_VERSION_COMPRESSED)) r = FILE_ERR_COMPRESSED;
  return static_cast<int16_t>(r ? r : header.page_exponent);
}

uint16_t dbfile_open_database(const char* file_name, void* header) {
  Database* db = db_current;
  auto* h = static_cast<DbFileHeader*>(header);
  int16_t handle = dos_sopen(file_name, DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYWR, 0);
  if (handle < 0) return static_cast<uint16_t>(dos_errno());
  uint16_t r = dbfile_header_read(h, handle, 0, PAGE_ID_WRITE_BASE);
  // The file is opened only to read its header; dbfile_open_main_files opens it again for use.
  dos_close(handle);
  if (r) return r;
  if (h->version & DB_VERSION_COMPRESSED) return FILE_ERR_COMPRESSED;
  // Later opens compare their files with this stamp, and its lowest bit decides whether pages are
  // scrambled.
  db->db_stamp = h->db_stamp;
  db->format_version = h->version & DB_VERSION_MASK;
  db->header_parameter = db->format_version >= 8 ? h->parameter : 0;
  // Option bits are taken over only from format 7 on, and the parameter only from format 8 on.
  // Bits are set here but never cleared.
  if (db->format_version >= 7) {
    if (h->options & 0x01) db->options[2] |= DBO3_HEADER_OPT0;
    if (h->options & 0x02) db->options[2] |= DBO3_HEADER_OPT1;
    if (h->options & 0x04) db->options[3] |= DBO4_HEADER_OPT2;
  }
  disk_forget_drives();
  return 0;
}

// Closes nothing: open handles would be lost with their descriptors, so the files must be closed
// first.
void dbfile_free_slots(void) {
  Database* db = db_current;
  for (uint16_t i = 0; i < db->slot_count; ++i) {
    dbfile_free_descriptor(db->files[i]);
    db->files[i] = nullptr;
  }
  db->slot_count = 0;
}

// ---- Page transfer ----------------------------------------------------------------

void dbfile_commit(DbFile* file) {
  // The engine's I/O wait hooks around the commit are empty in this build.
  file_commit(file);
}

int16_t dbfile_read_page(void* buffer, DbFile* file, uint32_t page) {
  Database* db = db_current;
  // Page 0 of a compressed file is stored as it is and takes the normal way.
  if ((file->flags & DBF_COMPRESSED) && page != 0) return dbfile_read_compressed(buffer, file, page);
  ++StatisticCounters[STAT_DISK_SYNC_READ];
  dbfile_count_io();
  if (disk_read_page(file, page, buffer)) {
    dbfile_page_from_disk(buffer, page);
    return 1;
  }
  // The last argument asks for a seek, which is left out when this page follows the one
  // transferred before.
  int32_t n = file_read_page(file->handle, buffer, page,
                             file->next_seq_page != static_cast<int32_t>(page));
  // After a failed or short transfer the file position is unknown, so the next one must seek.
  file->next_seq_page = n == db->page_size ? static_cast<int32_t>(page + 1) : -1;
  if (n == db->page_size) {
    dbfile_page_from_disk(buffer, page);
    return 1;
  }
  if (n < 0) {
    file->status = static_cast<uint16_t>(dos_errno());
    engine_io_failure(dbfile_is_log(file) ? STATUS(28743, 34) : STATUS(28676, 1026));
  }
  engine_io_failure(STATUS(28673, 1026));
}

int16_t dbfile_write_page(void* buffer, DbFile* file, uint32_t page, int16_t commit) {
  Database* db = db_current;
  // The caller's buffer itself is turned into the stored form, so it cannot be used as a page
  // until it is turned back below.
  dbfile_page_to_disk(buffer, page);
  // A write with commit set only leaves a mark. The next write without it commits the file first,
  // so the marked pages are committed before this page is written.
  if (commit) file->flags |= DBF_COMMIT_PENDING;
  else if (file->flags & DBF_COMMIT_PENDING) dbfile_commit(file);
  dbfile_count_io();
  int32_t n = db->page_size;
  // Only pages already inside the file may take the direct way; a page that extends the file goes
  // through the file system.
  if (!(page < file->page_count && disk_write_page(file, page, buffer))) {
    n = file_write_page(file->handle, buffer, page, file->next_seq_page != static_cast<int32_t>(page));
    file->next_seq_page = n == db->page_size ? static_cast<int32_t>(page + 1) : -1;
  }
  file_note_change();
  // Restored before the result is checked, so the buffer is a usable page again even when the
  // write failed.
  dbfile_page_from_disk(buffer, page);
  if (n == db->page_size) return 1;
  if (n < 0) {
    file->status = static_cast<uint16_t>(dos_errno());
    engine_io_failure(dbfile_is_log(file) ? STATUS(28743, 34) : STATUS(28676, 1026));
  }
  engine_io_failure(STATUS(28675, 1026));
}

}  // extern "C"

// The name pool reads the current database's pool through a hook.
static const int dbfile_name_hooks = [] {
  // Without a current database the pool is empty. The case flag comes from the same option bit
  // that dbfile_set_current passes on.
  mem_name_pool_hook = []() -> MemNamePool {
    if (!db_current) return {nullptr, nullptr, 0};
    int16_t respect_case = (db_current->options[2] & DBO3_HEADER_OPT1) ? 1 : 0;
    return {db_current->name_pool, db_current->case_fold, respect_case};
  };
  return 0;
}();
