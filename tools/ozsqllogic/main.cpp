// ozsqllogic: runs SQL logic test files through ozsqlcli against a fresh
// database from ozsqlmk (or through sqlite3 with --sqlite3) and reports
// passes, failures with their file and line, and skips.
//
//   ozsqllogic [--sqlite3] [--temporary] [--known FILE] [--complete OUT]
//              [--verbose] [--cli PATH] [--mk PATH] FILE.test...
//
// Exit status: 0 every record that ran passed, 1 some failed, 2 a file or a
// tool could not be run.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runner.h"

namespace {

std::string own_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p = buf;
  return p.substr(0, p.rfind('/'));
}

int usage() {
  fprintf(stderr,
          "Usage: ozsqllogic [--sqlite3] [--temporary] [--known FILE] [--complete OUT] [--verbose]\n"
          "                  [--cli PATH] [--mk PATH] FILE.test...\n");
  return 2;
}

// The work folder holds only files of the run.
void remove_tree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  slt::Options o;
  std::vector<std::string> files;
  std::string folder = own_folder();
  o.cli = folder + "/ozsqlcli";
  o.mk = folder + "/ozsqlmk";
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](std::string* to) {
      if (i + 1 >= argc) return false;
      *to = argv[++i];
      return true;
    };
    if (a == "--sqlite3") {
      o.use_sqlite3 = true;
    } else if (a == "--temporary") {
      o.temporary = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--known") {
      if (!value(&o.known)) return usage();
    } else if (a == "--complete") {
      if (!value(&o.complete)) return usage();
    } else if (a == "--cli") {
      if (!value(&o.cli)) return usage();
    } else if (a == "--mk") {
      if (!value(&o.mk)) return usage();
    } else if (a.size() > 1 && a[0] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || (!o.complete.empty() && files.size() != 1)) return usage();
  const char* tmp = getenv("TMPDIR");
  std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/ozsqllogic.XXXXXX";
  if (!mkdtemp(&work[0])) {
    perror("ozsqllogic: a work folder");
    return 2;
  }
  o.work = work;
  int status = 0;
  slt::Report total;
  for (const std::string& f : files) {
    slt::Report r;
    bool ran = slt::run_file(f, o, &r);
    for (const std::string& line : r.lines) printf("%s\n", line.c_str());
    printf("%s: %d passed, %d failed, %d skipped", f.c_str(), r.passed, r.failed, r.skipped);
    if (r.known || r.unsupported)
      printf(" (%d known differences, %d statements the dialect lacks)", r.known, r.unsupported);
    if (r.rewritten) printf(", %d CREATE statements built into the schema", r.rewritten);
    if (r.respelled)
      printf(", %d rewritten in the dialect's spelling (CASE and IN items as IF, FROM slt_one_row%s)", r.respelled,
             o.temporary ? ", CREATE TABLE as DECLARE LOCAL TEMPORARY TABLE" : "");
    if (r.halted) printf(", halted");
    printf("\n");
    if (!ran) status = 2;
    else if (r.failed && status == 0) status = 1;
    total.passed += r.passed;
    total.failed += r.failed;
    total.skipped += r.skipped;
  }
  if (files.size() > 1)
    printf("total: %d passed, %d failed, %d skipped\n", total.passed, total.failed, total.skipped);
  remove_tree(work);
  return status;
}
