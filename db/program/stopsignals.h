// The stop signals of a program that runs a platform desktop: SIGINT and
// SIGTERM are blocked in every thread and taken by one watcher thread,
// which calls the program's routine once a signal comes (the routine only
// tells the desktop; it must not call into it from that thread beyond
// posting a message or setting a flag).
#pragma once
#include <pthread.h>
#include <signal.h>

namespace stopsig {

typedef void (*OnStop)(void);

inline void* watch(void* routine) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  sigwait(&set, &sig);
  reinterpret_cast<OnStop>(routine)();
  return nullptr;
}

// Blocks the signals and starts the watcher; call before any other thread
// is made.
inline void watch_stop_signals(OnStop on_stop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t watcher;
  if (pthread_create(&watcher, nullptr, watch, reinterpret_cast<void*>(on_stop)) == 0) pthread_detach(watcher);
}

}  // namespace stopsig
