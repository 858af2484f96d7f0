// LOAD TABLE and UNLOAD TABLE of 10^5 rows (int, a quoted text holding a
// comma and a doubled quote, int) beside sqlite3 (its C library, in process, at our ABI) reading the
// same text file into a table in one transaction through a prepared insert,
// and writing its table back out in the same form, in alternating rounds (the
// table harness: min / median / max of the ratio).  Both sides commit to disk
// with their default durability.  Results: the rows loaded, and the length
// and a hash of the file written, which must agree.
// Build in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogdb.h"
#include "benchtable.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/loadunload.h"
#include "engine/catalog/systables.h"
#include "engine/catalog/users.h"
#include "engine/values/collation.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/sql/reqparse.h"
#include "engine/server/startup.h"
#include "engine/base/task.h"
#include "engine/sql/ptree.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "engine/base/valvec.h"
#include "mkdb.h"
#if KV_PEER_SQLITE3
#include <sqlite3.h>
// Lets ordinary code branch on the peer; calls into sqlite3 still need the preprocessor test,
// because its header is not included without it.
constexpr bool kPeer = true;
#else
constexpr bool kPeer = false;
#endif

namespace {
using namespace benchdb;

constexpr int kRows = 100000;

std::string file_text() {
  std::string s;
  char line[96];
  for (int i = 1; i <= kRows; i++) {
    // Row 1 is 1,'name 7919, it''s',7 and loads as the text name 7919, it's. The longest line is
    // 36 characters, and i * 7919 stays below 8 * 10^8, within an int.
    snprintf(line, sizeof line, "%d,'name %d, it''s',%d\r\n", i, (i * 7919) % 100003, i * 7);
    s += line;
  }
  return s;
}

// A table (int, varchar(30), int) of creator 3 through the catalog's writers.
void add_table(uint16_t id, const char* name) {
  // The catalog rows are written as the system connection, which stays current on return; run sets
  // its own connection afterwards.
  conn_set_current(system_connection());
  TableRowImage image = {};
  image.table_id = id;
  image.creator = 3;
  cat_storage_first_page(&image);
  RowId row;
  cat_systable_insert_row(&row, 1, &image, name, "BASE", nullptr);
  const char* names[] = {"a", "b", "c"};
  for (uint16_t c = 1; c <= 3; c++) {
    ColumnRowImage r = {};
    r.table_id = id;
    r.column_id = c;
    // Each flag holds 1 in its first byte and its letter in the second.
    r.primary_key[0] = r.nullable[0] = 1;
    r.primary_key[1] = 'N';
    r.nullable[1] = 'Y';
    // Column 2 is the varchar(30); columns 1 and 3 are the 4-byte ints.
    r.domain = c == 2 ? 9 : 2;
    r.width = c == 2 ? 30 : 4;
    cat_systable_insert_row(nullptr, 2, &r, names[c - 1], nullptr, nullptr);
  }
  if (CatalogState* st = cat_state())
    if (st->highest_table_id < id) st->highest_table_id = id;
  txn_commit();
}

// Parses and runs one statement on c, giving 0 on success. c stays the current connection
// afterwards.
Status run(Connection* c, const std::string& text) {
  conn_set_current(c);
  // Clears an error left by earlier work, so that err_pending at the end speaks for this statement
  // only.
  err_set(0);
  StatementRecord* root = req_parse_text(text.c_str(), REQ_START_STATEMENT);
  // A failed parse with no error pending still returns 1, so it cannot pass for success.
  if (!root) return err_pending() ? err_pending() : 1;
  // Only these two kinds are carried out; a statement of another kind is parsed and freed without
  // running.
  if (root->kind == 63) load_table_statement(static_cast<LoadRecord*>(root->node));
  else if (root->kind == 64) unload_table_statement(static_cast<LoadRecord*>(root->node));
  ptree_destroy_statement(root);
  return err_pending();
}

struct Sums {
  long long rows = 0;
};
Status add_row(const RowId*, void* context) {
  static_cast<Sums*>(context)->rows++;
  return 0;
}

// The file's length and a hash of its bytes (FNV-1a), as a result text.
std::string file_digest(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "no file";
  long long n = 0;
  uint32_t h = 2166136261u;
  // fgetc yields a byte as 0 to 255, so a byte of 255 is not mistaken for EOF. Each step depends
  // on the hash so far, so the order of rows in the file matters too.
  for (int c; (c = fgetc(f)) != EOF; n++) h = (h ^ (uint32_t)c) * 16777619u;
  fclose(f);
  char text[64];
  snprintf(text, sizeof text, "%lld bytes, hash %08x", n, h);
  return text;
}

#if KV_PEER_SQLITE3
// The peer reads the same format: fields by commas, a quoted field to its
// closing quote, a doubled quote one quote.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string f;
  size_t i = 0;
  // The test includes the end of the line so that a trailing comma yields a last empty field: "1,"
  // gives "1" and "". An empty line gives one empty field.
  while (i <= line.size()) {
    f.clear();
    if (i < line.size() && line[i] == '\'') {
      for (i++; i < line.size(); i++) {
        if (line[i] == '\'') {
          // Of a doubled quote one is kept, and both are passed over: i++ here skips the first,
          // the loop's own i++ the second. A single quote ends the field, and text between it and
          // the next comma is dropped.
          if (i + 1 < line.size() && line[i + 1] == '\'') {
            f.push_back('\'');
            i++;
            continue;
          }
          i++;
          break;
        }
        f.push_back(line[i]);
      }
      while (i < line.size() && line[i] != ',') i++;
    } else {
      while (i < line.size() && line[i] != ',') f.push_back(line[i++]);
    }
    out.push_back(f);
    i++;
  }
  return out;
}
#endif

}  // namespace

int main() {
  char folder_template[] = "/tmp/loadbenchXXXXXX";
  std::string folder;
  std::vector<void*> chunks;
  if (!start_engine(folder_template, chunks, 24, &folder)) return 1;
  std::string db_path = folder + "/load.db";
  ozsqlmk::Options options;
  options.dba = "ADMIN";
  options.password = "bench words";
  std::string error;
  if (ozsqlmk::write_database(db_path, options, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!open_catalog_database(db_path)) return 1;
  // The statements name their files without a path, and this is the folder they are found in.
  // strdup is needed because the converted name is a temporary that dies at the end of the line.
  engine_data_folder = strdup(w16::dos_name(folder).c_str());
  {
    // Binary mode keeps each \r\n as written, and the enclosing block closes the stream, so the
    // file is complete before the first load.
    std::ofstream f(folder + "/rows.txt", std::ios::binary);
    f << file_text();
  }
  // The connection is set up by hand instead of through a login, with ADMIN, the dba named in the
  // options, as both login and effective user.
  Connection* admin = conn_construct(1, nullptr);
  admin->db_number = db_current->number;
  admin->client_word1 = 1;
  admin->login_user = user_find_by_name("ADMIN");
  admin->effective_user = user_find_by_name("ADMIN");

  std::string peer = kPeer ? "sqlite3 prepared inserts" : "peer missing: sqlite3 (libsqlite3-dev:i386)";
  std::string peer_out = kPeer ? "sqlite3 select + write" : peer;
  printf("LOAD TABLE and UNLOAD TABLE of %d rows\n", kRows);
  benchtable::head();
  benchtable::Row load_row("LOAD TABLE, per row", kRows, peer), unload_row("UNLOAD TABLE, per row", kRows, peer_out);
  int round = 0;
  uint16_t next_id = 100;
  for (int i = 0, n = benchtable::rounds(); i < n; i++) {
    round++;
    std::string ours_table = "ours" + std::to_string(round);
    // Each round loads into a new, empty table. next_id has moved on after this call, so the
    // round's table is next_id - 1.
    add_table(next_id++, ours_table.c_str());
    std::string theirs_path = folder + "/peer" + std::to_string(round) + ".sqlite";
    struct Result {
      // A time of -1 marks a side that failed or did not run.
      double load = -1, unload = -1;
      std::string loaded, written;
    } a, b;
    auto ours = [&] {
      Result r;
      // The clock covers parsing the statement as well as the load; counting the rows comes after
      // it stops.
      auto t0 = Clock::now();
      Status s = run(admin, "LOAD TABLE " + ours_table + " FROM 'rows.txt'");
      r.load = s ? -1 : seconds_since(t0);
      // run left admin current, so the system connection is put back before the table is looked up
      // and scanned.
      conn_set_current(system_connection());
      Sums sums;
      Status us;
      TableDef* t = cat_table_use(next_id - 1, &us);
      if (t) tscan_each_row(t, 0, add_row, &sums);
      if (t) cat_table_release(t);
      r.loaded = s ? "status " + std::to_string(s) : std::to_string(sums.rows) + " rows";
      std::string out = "out" + std::to_string(round) + ".txt";
      // Removes any older output, so the digest cannot come from a file this UNLOAD did not write.
      unlink((folder + "/" + out).c_str());
      t0 = Clock::now();
      // ORDER OFF asks for no sorting, yet the hash depends on row order, so the results agree
      // only if both sides write the rows in the order they were loaded.
      s = run(admin, "UNLOAD TABLE " + ours_table + " TO '" + out + "' ORDER OFF");
      r.unload = s ? -1 : seconds_since(t0);
      r.written = file_digest(folder + "/" + out);
      return r;
    };
    auto theirs = [&] {
      Result r;
#if KV_PEER_SQLITE3
      sqlite3* q = nullptr;
      sqlite3_open(theirs_path.c_str(), &q);
      sqlite3_exec(q, "create table rows(a int, b varchar(30), c int)", nullptr, nullptr, nullptr);
      // Creating the database and table is left out of the time; reading the file, splitting it
      // and the commit are in it.
      auto t0 = Clock::now();
      std::ifstream in(folder + "/rows.txt", std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::string all = text.str();
      sqlite3_exec(q, "begin", nullptr, nullptr, nullptr);
      sqlite3_stmt* ins = nullptr;
      sqlite3_prepare_v2(q, "insert into rows values(?, ?, ?)", -1, &ins, nullptr);
      long long rows = 0;
      for (size_t at = 0; at < all.size();) {
        size_t end = all.find_first_of("\r\n", at);
        // A last line without an ending runs to the end of the text.
        if (end == std::string::npos) end = all.size();
        if (end > at) {
          // The binds below index three fields without a check, so each line must hold at least
          // three, as file_text writes them.
          std::vector<std::string> f = split(all.substr(at, end - at));
          sqlite3_bind_int(ins, 1, atoi(f[0].c_str()));
          // The binding outlasts sqlite3_reset, while f dies at the end of this pass, so sqlite3
          // is told to take its own copy.
          sqlite3_bind_text(ins, 2, f[1].c_str(), (int)f[1].size(), SQLITE_TRANSIENT);
          sqlite3_bind_int(ins, 3, atoi(f[2].c_str()));
          sqlite3_step(ins);
          sqlite3_reset(ins);
          rows++;
        }
        // Skipping a whole run of \r and \n makes \r\n one line ending and passes over blank
        // lines.
        at = end;
        while (at < all.size() && (all[at] == '\r' || all[at] == '\n')) at++;
      }
      sqlite3_finalize(ins);
      sqlite3_exec(q, "commit", nullptr, nullptr, nullptr);
      r.load = seconds_since(t0);
      r.loaded = std::to_string(rows) + " rows";
      std::string out = folder + "/peerout" + std::to_string(round) + ".txt";
      t0 = Clock::now();
      FILE* f = fopen(out.c_str(), "wb");
      // The stream uses this buffer until fclose, so it must outlive f; setvbuf has to come before
      // the first write.
      std::vector<char> buffer(1 << 16);
      setvbuf(f, buffer.data(), _IOFBF, buffer.size());
      sqlite3_stmt* sel = nullptr;
      sqlite3_prepare_v2(q, "select a, b, c from rows", -1, &sel, nullptr);
      while (sqlite3_step(sel) == SQLITE_ROW) {
        fprintf(f, "%d,'", sqlite3_column_int(sel, 0));
        for (const unsigned char* s = sqlite3_column_text(sel, 1); s && *s; s++) {
          // Doubles each quote, so it's goes out as it''s, the form the input file has.
          if (*s == '\'') fputc('\'', f);
          fputc(*s, f);
        }
        fprintf(f, "',%d\r\n", sqlite3_column_int(sel, 2));
      }
      sqlite3_finalize(sel);
      // Closing inside the clock counts the final flush, and the digest below needs the complete
      // file.
      fclose(f);
      r.unload = seconds_since(t0);
      r.written = file_digest(out);
      sqlite3_close(q);
#endif
      return r;
    };
    benchtable::alternate(i, a, b, ours, theirs);
    if (kPeer) {
      load_row.add(a.load, a.loaded, b.load, b.loaded);
      unload_row.add(a.unload, a.written, b.unload, b.written);
    } else {
      // With no peer our own figures fill both places, so the results match.
      load_row.add(a.load, a.loaded, a.load, a.loaded);
      unload_row.add(a.unload, a.written, a.unload, a.written);
    }
  }
  load_row.print();
  unload_row.print();
  std::error_code ec;
  // The error_code form does not throw, so a failed cleanup leaves the benchmark's exit status
  // unchanged.
  std::filesystem::remove_all(folder, ec);
  return benchtable::status();
}
