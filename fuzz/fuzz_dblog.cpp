// A damaged transaction log replayed by a start: the reference database
// (made by the engine at start-up) with a log attached at its checkpoint,
// the log holding inserts (long texts among them), updates, deletes and
// commits written by the storage tests' log writer; the log's file changed
// at the places the input names, then the database as it stood at the
// checkpoint started (the log replayed), walked and stopped.  Input: (offset
// u16, byte) triples applied in turn to the log file's bytes (modulo its
// size).  The engine's statuses, assertions and I/O failures are clean
// results; a walk that does not end, a sanitizer report or a time-out is a
// finding.
#include "dbfuzz.h"
#include "logwriter.h"

namespace {

std::vector<uint8_t> g_db, g_log;
damage::Layout g_layout;
std::string g_dir, g_host, g_log_host;
logtest::LogWriter g_writer;

// Opens the reference database, attaches the log at its checkpoint, keeps
// the database's bytes, and writes the log's records.
void write_log() {
  using damage::g_run;
  DbFileHeader header;
  if (!damage::open_as_start(&header)) abort();
  g_run.t.make(g_layout.first, g_layout.unique_root, g_layout.plain_root, g_layout.first);
  g_run.t.table->replay_index = g_run.t.unique;
  g_writer.create("FUZZ.LOG", 0x00A1B200);
  txn_checkpoint();
  g_db = dbfuzz::read_file(g_host);
  TableDef* t = g_run.t.table;
  g_writer.connect(1, "alpha");
  for (int i = 200; i < 212; ++i) {
    ValueVector* v = damage::row_values(i, i % 3);
    g_writer.insert(t, 1, v);
    vec_free(v);
  }
  g_writer.simple(LOG_COMMIT, 1);
  for (int i = 0; i < 40; i += 4) {
    ValueVector* old = damage::row_values(i, i % 7);
    ValueVector* now = damage::row_values(i, 70 + i);
    vec_get(now, 1)->node |= NODE_CHANGED;
    g_writer.update(t, 1, old, now);
    vec_free(now);
    vec_free(old);
  }
  g_writer.simple(LOG_COMMIT, 1);
  for (int i = 41; i < 60; i += 6) {
    ValueVector* old = damage::row_values(i, i % 7);
    g_writer.remove(t, 1, old);
    vec_free(old);
  }
  g_writer.simple(LOG_COMMIT, 1);
  g_writer.flush();
  damage::free_values();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = dbfuzz::make_folder("kvfuzzlg");
  g_host = g_dir + "/FUZZ.DB";
  g_log_host = g_dir + "/FUZZ.LOG";
  g_layout = damage::build_reference(g_host, g_dir, false);
  damage::g_run.name = w16::dos_name(g_host);
  damage::engine_up(4, 64, w16::dos_name(g_dir));
  if (task_run_protected([] { write_log(); })) abort();
  damage::engine_down();
  g_log = dbfuzz::read_file(g_log_host);
  // The undamaged log replays and the walks run through.
  dbfuzz::write_file(g_host, g_db);
  damage::Outcome o = damage::start_database(g_host, g_dir, 8, 8, 0, g_layout);
  if (o.code || o.recover || o.rows == 0) {
    fprintf(stderr, "fuzz: the undamaged log does not replay (%d %d): %s\n", o.code, o.recover,
            o.last_line.c_str());
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > dbfuzz::kMaxInput) return 0;
  dbfuzz::write_file(g_host, g_db);
  dbfuzz::write_file(g_log_host, dbfuzz::edited(g_log, data, size));
  dbfuzz::check(damage::start_database(g_host, g_dir, 8, 8, 0, g_layout));
  return 0;
}
