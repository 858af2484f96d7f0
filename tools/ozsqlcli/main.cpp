// ozsqlcli: runs SQL statements from a script or standard input against a
// database, through the request window of an engine it starts in its own
// desktop.
//
//   ozsqlcli [--user NAME] [--password-file FILE] [--switches "ENGINE SWITCHES"]
//            [--engine NAME] [--format table|machine] [--stop-on-error]
//            [--one-transaction] [--warnings] DATABASE.db [SCRIPT.sql]
//
// The password is the first line of --password-file, else the environment
// variable OZSQL_PASSWORD; never a word of the command line.  The program
// registers the engine's entry as ozsqlrun does, starts it as a task of its
// desktop (WinExec "OZSQLRUN -q -ga -N <its window> SWITCHES DATABASE.db") and
// waits for its START_DB; with --engine it uses a running engine of that
// name instead.  At the end it disconnects; the engine it started stops the
// database with a checkpoint and ends, then the program exits.
//
// SIGINT and SIGTERM end the script after the statement in progress (with
// --one-transaction its work is rolled back); the client disconnects and
// the engine stops cleanly.
//
// A statement's warning (SQLCODE above 0, such as 102 for a plan that uses a
// work table of the engine's own) is shown only with --warnings.
//
// Exit status: 0 every statement succeeded; 1 a statement (or the connect)
// failed; 2 bad arguments, or the engine did not start; 130 interrupted.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "program/stopsignals.h"
#include "cli.h"
#include "engine/base/msgwin.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/timer.h"
#include "win16/window.h"
#include "win16/winexec.h"

namespace {

int engine_entry(HINSTANCE instance, const char* command_line, int16_t show) {
  return shell_main(instance, command_line, show);
}

std::atomic<bool> interrupted{false};

// SIGINT and SIGTERM end the script after the statement in progress; the
// client then disconnects and the engine stops the database cleanly.
void note_interrupt() { interrupted = true; }

int usage() {
  fprintf(stderr,
          "Usage: ozsqlcli [--user NAME] [--password-file FILE] [--switches \"ENGINE SWITCHES\"]\n"
          "                [--engine NAME] [--format table|machine] [--stop-on-error]\n"
          "                [--one-transaction] [--warnings] DATABASE.db [SCRIPT.sql]\n"
          "The password is read from --password-file or OZSQL_PASSWORD.\n");
  return 2;
}

// One argument as the engine's command-line split reads it back.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\r\n\"\\") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Waits for the engine's START_DB (its start-up result), at most a minute.
int wait_for_start(HWND window) {
  UINT start_db = RegisterWindowMessage(REQ_MESSAGE_STARTED);
  SetTimer(window, 2, 1000, nullptr);
  int seconds = 0, result = -1;
  MSG m;
  while (result < 0 && GetMessage(&m, 0, 0, 0)) {
    if (m.message == start_db && m.hwnd == window) {
      result = (int)(int16_t)m.wParam;
    } else if (m.message == WM_TIMER && m.hwnd == window) {
      if (++seconds >= 60) break;
    } else {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  KillTimer(window, 2);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  stopsig::watch_stop_signals(note_interrupt);
  std::string user, password_file, switches, engine, database, script;
  bool have_user = false;
  ozc::RunOptions options;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](std::string* to) {
      if (i + 1 >= argc) return false;
      *to = argv[++i];
      return true;
    };
    std::string format;
    if (a == "--user") {
      if (!value(&user)) return usage();
      have_user = true;
    } else if (a == "--password-file") {
      if (!value(&password_file)) return usage();
    } else if (a == "--switches") {
      if (!value(&switches)) return usage();
    } else if (a == "--engine") {
      if (!value(&engine)) return usage();
    } else if (a == "--format") {
      if (!value(&format) || (format != "table" && format != "machine")) return usage();
      options.machine = format == "machine";
    } else if (a == "--stop-on-error") {
      options.stop_on_error = true;
    } else if (a == "--one-transaction") {
      options.one_transaction = true;
    } else if (a == "--warnings") {
      options.warnings = true;
    } else if (a == "--password") {
      fprintf(stderr, "ozsqlcli: a password is not taken from the command line; use --password-file or "
                      "OZSQL_PASSWORD\n");
      return 2;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage();
    } else if (database.empty()) {
      database = a;
    } else if (script.empty()) {
      script = a;
    } else {
      return usage();
    }
  }
  if (database.empty()) return usage();
  if (engine.empty() && access(database.c_str(), F_OK) != 0) {
    fprintf(stderr, "ozsqlcli: cannot find the database file %s\n", database.c_str());
    return 2;
  }
  std::string password;
  if (!password_file.empty()) {
    std::ifstream in(password_file);
    if (!in) {
      fprintf(stderr, "ozsqlcli: cannot read the password file %s\n", password_file.c_str());
      return 2;
    }
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else if (const char* p = getenv("OZSQL_PASSWORD")) {
    password = p;
  }
  int input = 0;
  if (!script.empty()) {
    input = open(script.c_str(), O_RDONLY);
    if (input < 0) {
      fprintf(stderr, "ozsqlcli: cannot read the script %s\n", script.c_str());
      return 2;
    }
  }
  const char* tmp = getenv("TMPDIR");
  setenv("TMP", tmp && *tmp ? tmp : "/tmp", 0);

  ozc::Client client;
  if (!client.make_window()) {
    fprintf(stderr, "ozsqlcli: the desktop gives no window\n");
    return 2;
  }
  HTASK engine_task = 0;
  std::string engine_name = engine.empty() ? ozc::engine_name_of_file(database) : engine;
  if (engine.empty()) {
    w16::program_register("OZSQLRUN", engine_entry);
    std::string command = "OZSQLRUN -q -ga -N " + std::to_string((unsigned)client.reply_window());
    if (!switches.empty()) command += " " + switches;
    command += " " + quoted(database);
    if (WinExec(command.c_str(), SW_SHOWMINNOACTIVE) < 32) {
      fprintf(stderr, "ozsqlcli: the engine could not be started\n");
      return 2;
    }
    engine_task = w16::winexec_last_task();
    int started = wait_for_start(client.reply_window());
    if (started != 0) {
      fprintf(stderr, "ozsqlcli: the engine did not start (code %d)\n", started);
      if (started > 0) w16::task_join(engine_task);
      return 2;
    }
  }
  if (!client.attach(engine_name.c_str())) {
    fprintf(stderr, "ozsqlcli: no engine named %s is running\n", engine_name.c_str());
    return 2;
  }
  // Without a password the login is tried with an empty one (a database
  // without users, served with -gu, takes any).
  ozc::Reply r = client.connect(have_user ? user.c_str() : nullptr, password.c_str(),
                                ozc::engine_name_of_file(database).c_str());
  std::fill(password.begin(), password.end(), '\0');
  int status = 0;
  if (r.error()) {
    fprintf(stderr, "ozsqlcli: connect: %s\n", r.describe().c_str());
    status = 1;
  } else {
    ozc::ScriptRunner runner(&client, options, stdout, stderr);
    ozc::StatementSplitter splitter;
    char buf[65536];
    bool more = true;
    while (!runner.stopped() && !interrupted) {
      ozc::ScriptStatement s;
      if (splitter.next(&s)) {
        runner.run(s);
        continue;
      }
      if (!more) break;
      // Input is awaited in steps, so that an interrupt is seen and the
      // engine's tasks get their turns meanwhile.
      struct pollfd wait_for = {input, POLLIN, 0};
      if (poll(&wait_for, 1, 100) == 0) {
        Yield();
        continue;
      }
      ssize_t n = read(input, buf, sizeof buf);
      if (n > 0) {
        splitter.feed(std::string(buf, (size_t)n));
      } else {
        more = false;
        splitter.finish();
      }
    }
    if (interrupted) {
      // The statements that ran stand (each committed), one transaction
      // does not.
      fprintf(stderr, "ozsqlcli: interrupted: the rest of the script is not run\n");
      if (options.one_transaction) client.rollback();
      status = 130;
    } else {
      runner.finish();
      if (splitter.unterminated())
        fprintf(stderr, "ozsqlcli: the script ends inside a quoted text or a comment\n");
      status = runner.failed() ? 1 : 0;
    }
    client.disconnect();
  }
  if (input > 0) close(input);
  if (engine_task) {
    // With -ga the engine ends with its last database; one that stays up
    // is closed as a user would close it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool closed = false;
    for (;;) {
      Yield();
      if (!IsWindow(client.engine_window())) break;
      if (!closed && std::chrono::steady_clock::now() > until) {
        if (shell_main_window) PostMessage(shell_main_window, WM_CLOSE, 0, 0);
        closed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    w16::task_join(engine_task);
  }
  return status;
}
