// The reply step, the status-to-SQLCODE table and the statement layer's
// status routines (see sqlca.h).
#include "engine/catalog/sqlca.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/users.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "engine/sql/unparse.h"
#include "engine/storage/dbfile.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"

namespace {

// Turns the status kept on a connection into the reply its client reads, and gives statement code
// short routines for raising errors and counting rows and I/O. The status table is built at
// compile time from readable SQLSTATE text and searched from the front by sqlcode_from_status. The
// raising routines leave a pending error alone, so a statement reports its first one, except
// stmt_status_with_user and stmt_database_fatal, which do not test for one. Texts and counters
// gather on the current connection, or on the system connection when there is none, until
// sqlca_fill_reply copies them out and empties the message arguments.
struct Row {
  const char* sqlstate;
  int16_t sqlcode;
};

// In the order the lookup takes them (the first match wins).
constexpr Row kRows[] = {
    {"01004", 101}, {"01W02", 102}, {"01W03", 103}, {"01W04", 104}, {"01W06", 105}, {"01000", 200},
    {"01W05", 400}, {"02000", 100}, {"07W02", -130}, {"07W03", -133}, {"07005", -160}, {"07W01", -161},
    {"07003", -171}, {"07002", -182}, {"07001", -188}, {"08W07", -80}, {"08W08", -81}, {"08W30", -74},
    {"08W29", -75}, {"08W28", -76}, {"08W27", -77}, {"08W25", -79}, {"08W09", -82}, {"08W10", -83},
    {"08W11", -84}, {"08W12", -85}, {"08W31", -73}, {"08W26", -78}, {"08W13", -86}, {"08W14", -87},
    {"08W15", -88}, {"08W23", -96}, {"08W16", -89}, {"08W24", -95}, {"08W22", -97}, {"08W21", -98},
    {"08W04", -99}, {"08W01", -100}, {"08003", -101}, {"08W03", -102}, {"08001", -105}, {"08W05", -106},
    {"08W17", -107}, {"08W02", -108}, {"08W06", -109}, {"08004", -140}, {"08W18", -230}, {"08W19", -231},
    {"08W20", -232}, {"09W01", -184}, {"09W02", -187}, {"09W03", -197}, {"09W04", -199}, {"09X02", -255},
    {"0A000", -134}, {"0AW01", -135}, {"0AW02", -275}, {"21000", -185}, {"21W01", -186}, {"21502", -252},
    {"21501", -256}, {"22003", -158}, {"22002", -181}, {"22W02", -208}, {"22W01", -407}, {"23W01", -193},
    {"23503", -194}, {"23502", -195}, {"23505", -196}, {"23W05", -198}, {"23506", -209}, {"24W01", -170},
    {"24502", -172}, {"24501", -180}, {"26501", -132}, {"26W01", -402}, {"28000", -103}, {"28000", -103},
    {"28W01", -104}, {"2D501", -273}, {"34W01", -401}, {"37505", -154}, {"3B001", -220}, {"3B002", -221},
    {"3BW02", -222}, {"3BW01", -213}, {"40000", -300}, {"40W01", -301}, {"40W02", -302}, {"40W03", -304},
    {"40W04", -305}, {"40001", -306}, {"40W06", -307}, {"42W01", -120}, {"42501", -121}, {"42W02", -122},
    {"42W03", -123}, {"42W04", -131}, {"42W05", -148}, {"42W06", -150}, {"42W07", -155}, {"42W08", -156},
    {"42W13", -159}, {"42W14", -260}, {"42W15", -261}, {"42W24", -262}, {"42W25", -263}, {"42W26", -264},
    {"42W27", -266}, {"42W28", -267}, {"42W29", -274}, {"42W16", -200}, {"42W17", -201}, {"42W18", -210},
    {"42W19", -211}, {"42W20", -212}, {"42W21", -214}, {"42W23", -215}, {"42W22", -298}, {"42W11", -400},
    {"42W09", -403}, {"42W10", -404}, {"42W12", -405}, {"52010", -110}, {"52W04", -111}, {"52W99", -117},
    {"52009", -119}, {"52W05", -126}, {"52W06", -251}, {"52W03", -183}, {"52W13", -138}, {"52012", -139},
    {"52W01", -141}, {"52W02", -142}, {"52003", -143}, {"52002", -144}, {"52W07", -145}, {"52W08", -147},
    {"52W14", -136}, {"52W15", -137}, {"52W09", -265}, {"52W10", -268}, {"52W11", -271}, {"52W12", -272},
    {"53030", -113}, {"53011", -114}, {"53W01", -125}, {"53W05", -127}, {"53W04", -146}, {"53003", -149},
    {"53023", -151}, {"53005", -152}, {"53026", -153}, {"53018", -157}, {"53W02", -190}, {"53008", -191},
    {"53W03", -192}, {"53002", -207}, {"53W06", -269}, {"54003", -250}, {"55013", -112}, {"55W01", -115},
    {"55W02", -116}, {"55008", -118}, {"55W03", -128}, {"55W04", -270}, {"56013", -253}, {"56014", -254},
    {"57014", -299}, {"5RW01", -280}, {"99999", -297}, {"WB001", -240}, {"WB002", -241}, {"WB003", -242},
    {"WB004", -243}, {"WI005", -189}, {"WI007", -406}, {"WI001", -500}, {"WI002", -501}, {"WI003", -502},
    {"WI004", -503}, {"WL001", -601}, {"WL002", -602}, {"WL003", -603},
    // The engine's own statuses.
    {"40W07", -308},  // the row-lock table has no room for another lock
    {"40W08", -309},  // a table page went away while a scan stood on it
    {"54W01", -408},  // no statement number is free
    {"54W02", -409},  // a search condition needs more than 65536 condition items
    {"42W50", -310},  // the stored check or view text of a table does not parse
    {"01W50", 150},   // UNLOAD wrote a value its options cannot carry back
    {"08W50", -311},  // a request whose reply window is not a window of the task that posted it
};
constexpr uint16_t kProtocolRows = 184;
constexpr uint16_t kRowCount = sizeof kRows / sizeof kRows[0];
// A row added or removed without changing the number here stops the build, so the table cannot
// drift from its stated size unnoticed.
static_assert(kRowCount == kProtocolRows + 7, "status table rows");

constexpr Status pack(const char* s) { return SQLSTATE5(s[0], s[1], s[2], s[3], s[4]); }

struct Table {
  StatusCode rows[kRowCount];
};
// Splits each five-character state into the number and class that lookups compare, so {"02000",
// 100} becomes a row whose SQLCODE is 100 and no text is compared at run time.
constexpr Table make_table() {
  Table t{};
  for (uint16_t i = 0; i < kRowCount; ++i) {
    Status s = pack(kRows[i].sqlstate);
    t.rows[i] = StatusCode{STATUS_NUMBER(s), STATUS_CLASS(s), kRows[i].sqlcode};
  }
  return t;
}
constexpr Table kTable = make_table();

Connection* sqlca_conn() { return conn_current ? conn_current : system_connection(); }

// A pending status that is no error, such as a warning, does not count, so the raising routines
// below may replace it.
bool error_pending() { return status_is_error(err_pending()) != 0; }

}  // namespace

extern "C" {

const StatusCode* const sqlca_status_table = kTable.rows;
const uint16_t sqlca_status_count = kRowCount;

uint8_t* client_memory(uint32_t address, uint32_t length) {
  // The length is compared with the room left, not added to the address, because the sum could
  // wrap. Address 0xFFFFFFF0 leaves 0xF, so a length of 0x10 gives null.
  if (address == 0 || length > 0xFFFFFFFFu - address) return nullptr;
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

int16_t sqlcode_from_status(Status status) {
  // Status 0 must be caught before the search, since a status that no row matches comes back as
  // -300, the same code as 40000.
  if (status == 0) return 0;
  for (const StatusCode& r : kTable.rows)
    if (r.number == STATUS_NUMBER(status) && r.cls == STATUS_CLASS(status)) return r.sqlcode;
  return -300;
}

int16_t status_is_valid_sqlstate(Status status) {
  // Anything above the low 30 bits rules the status out before its five characters are unpacked
  // and checked.
  if (status >> 30) return 0;
  char text[6];
  status_sqlstate(status, text);
  for (int i = 0; i < 5; ++i) {
    char ch = text[i];
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'))) return 0;
  }
  return 1;
}

void sqlca_fill_reply(uint32_t sqlca_address, Connection* conn) {
  uint8_t* p = client_memory(sqlca_address, sizeof(Sqlca));
  if (!p || !conn) return;
  Sqlca* ca = reinterpret_cast<Sqlca*>(p);
  Status s = conn->status;
  ca->sqlcode = sqlcode_from_status(s);
  status_sqlstate(s, ca->sqlstate);  // five characters and the NUL after them
  uint16_t n = conn->message_args_length;
  // Longer arguments are cut to the size of sqlerrmc, and sqlerrml then gives the cut length.
  // Bytes of sqlerrmc past that length keep what the client had there.
  if (n > SQLCA_ARGUMENTS_MAX) n = SQLCA_ARGUMENTS_MAX;
  if (conn->message_args && n) memcpy(ca->sqlerrmc, conn->message_args, n);
  ca->sqlerrml = n;
  // The system connection keeps its argument buffer for reuse and only has the length set to 0.
  // Any other connection gives the buffer back, and pointer and capacity are cleared with it so
  // that nothing uses the freed memory.
  if (conn != conn_system) {
    mem_free(conn->message_args);
    conn->message_args = nullptr;
    conn->message_args_capacity = 0;
  }
  conn->message_args_length = 0;
  ca->sqlerrd[SQLCA_ERRD_IO] = static_cast<int32_t>(conn->io_count);
  ca->sqlerrd[SQLCA_ERRD_ROWS] = static_cast<int32_t>(conn->row_count);
  ca->sqlerrd[SQLCA_ERRD_ESTIMATE] = static_cast<int32_t>(conn->count2);
  // Without a current database the client's old stamp value stays as it was.
  if (db_current) ca->sqlerrd[SQLCA_ERRD_STAMP] = static_cast<int32_t>(db_current->db_stamp);
  ca->sqlerrd[SQLCA_ERRD_URGENCY] = static_cast<int32_t>(sched_checkpoint_urgency());
}

int16_t sqlca_error_pending(void) { return error_pending() ? 1 : 0; }

Status stmt_get_status(void) { return err_pending(); }

void stmt_set_permission_error(const char* verb, const char* object) {
  if (error_pending()) return;
  // Builds one argument in three steps: "insert into", a blank and "orders" give "insert into
  // orders". Null parts count as empty text.
  err_set_text(SQLCA_STATUS_PERMISSION, verb ? verb : "");
  err_append_argument(" ");
  err_append_argument(object ? object : "");
}

void stmt_status_with_user(Status s, const TableDef* table) {
  UserRecord* u = sched_take_blocker_user();
  const char* table_name = table && table->name ? table->name->text : "";
  stmt_set_status_texts(s, u ? u->name : "", table_name);
  // The name is read out of the user record, so the reference may go only after the texts have
  // been set.
  if (u) user_release(u);
}

int16_t stmt_drop_context_on_error(void* context) {
  // A return of 1 tells the caller that the context is gone and must not be touched again. It is
  // also 1 for a null context, as it reports the error and not the freeing.
  if (!error_pending()) return 0;
  if (context) {
    MemHeap* heap = mem_heap_of(context);
    // The default heap is shared by other allocations, so a context that lies in it is left in
    // place.
    if (heap && heap != mem_default_heap) mem_heap_destroy(&heap);
  }
  return 1;
}

void stmt_set_expression_error(void* expression) {
  // Tested before the unparse, so no text is made for an error that would not be reported.
  if (error_pending()) return;
  uint8_t* image = unparse_expression(expression);
  ValueReader r;
  longval_reader_open(&r, image);
  char text[SQLCA_ARGUMENTS_MAX + 1] = "";
  // The text is cut to what a reply can carry, and the buffer has one more byte for the NUL. It is
  // copied out before the reader is closed and the image released.
  uint32_t n = r.length < SQLCA_ARGUMENTS_MAX ? r.length : SQLCA_ARGUMENTS_MAX;
  longval_read_bytes(&r, text, static_cast<uint16_t>(n));
  longval_reader_close(&r);
  unparse_release_text(image);
  text[n] = '\0';
  err_set_text(SQLCA_STATUS_EXPRESSION, text);
}

void stmt_database_fatal(int16_t) {
  err_set_text(SQLCA_STATUS_DATABASE_FATAL, err_argument(0));
  task_abort(-1);
}

// Points into the connection's own buffer and may be null. On a client connection it is valid only
// until sqlca_fill_reply frees that buffer.
const char* sqlca_error_text(void) { return sqlca_conn()->message_args; }

void sqlca_set_row_count(uint32_t count) { sqlca_conn()->row_count = count; }
void sqlca_set_estimate(uint32_t value) { sqlca_conn()->count2 = value; }
// Adds to the running count, while the two setters above replace their values.
void sqlca_add_io(uint32_t count) { sqlca_conn()->io_count += count; }

int16_t sqlca_get_pointer_pair(uint32_t block, uint32_t* first, uint32_t* second) {
  uint8_t* p = client_memory(block, 8);
  if (!p) return 0;
  // Copied bytewise, since a client block need not be aligned for a 32-bit read. On a null block
  // both outputs keep their values.
  memcpy(first, p, 4);
  memcpy(second, p + 4, 4);
  return 1;
}

}  // extern "C"
