/*
 * Takes the run lock in two stages: first among the threads of this process, through a registry
 * entry per target, then among processes, through an advisory lock on a connection the entry owns.
 * A failure in the second stage undoes the first and wakes the waiting threads. The destructor
 * counts nested locks down and gives up both stages with the last one.
 */
#include "store/postgres/server_lock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "i18n/translate.hpp"
#include "store/postgres/connection.hpp"

namespace finiquito::pg {

struct ServerLock::Entry {
  std::unique_ptr<Connection> connection;  // holds the server's lock
  std::thread::id owner;
  int depth = 0;
};

namespace {
struct Registry {
  std::mutex m;
  std::condition_variable released;
  std::map<std::string, ServerLock::Entry> entries;  // by the target as shown
};
Registry& registry() {
  static Registry r;
  return r;
}
std::atomic<bool> shared{false};
}  // namespace

ServerLock::ServerLock(const std::string& target, Runtime& rt) {
  const std::string name = describe(target);
  Registry& r = registry();
  const std::thread::id self = std::this_thread::get_id();
  bool told = false;
  auto stopWaiting = [&] {
    if (!told) {
      told = true;
      rt.waiting(trf("waiting for another run on {} ...", name));
    }
    return rt.stopRequested();
  };
  auto stopped = [&] {
    return Error(trf(
        "stopped at your request while waiting for another run on {}; nothing was changed", name));
  };
  std::unique_lock<std::mutex> g(r.m);
  // Entries are never erased and a map does not move them, so this reference holds while the mutex
  // is released below.
  Entry& e = r.entries[name];
  if (e.depth > 0 && e.owner == self) {
    ++e.depth;
    entry_ = &e;
    return;
  }
  while (e.depth > 0) {
    g.unlock();
    const bool stop = stopWaiting();
    g.lock();
    if (stop) throw stopped();
    // The 20 ms limit has the runtime asked again even when no release comes.
    r.released.wait_for(g, std::chrono::milliseconds(20), [&] { return e.depth == 0; });
  }
  // Claimed before the server is tried, so that other threads wait on the depth while this one
  // works without the mutex.
  e.owner = self;
  e.depth = 1;
  g.unlock();
  auto giveUp = [&] {
    std::lock_guard<std::mutex> l(r.m);
    e.connection.reset();
    e.depth = 0;
    e.owner = std::thread::id();
    r.released.notify_all();
  };
  try {
    e.connection = std::make_unique<Connection>(target);
    std::chrono::milliseconds pause(2);
    // Tried until it is free: a wait on the server could not be stopped from
    // the runtime.
    while (
        !(shared ? e.connection->tryLockShared(kRunLockKey) : e.connection->tryLock(kRunLockKey))) {
      if (stopWaiting()) throw stopped();
      std::this_thread::sleep_for(pause);
      // Tries come 2, 4, 8, 16, 32 and then 50 ms apart.
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  } catch (...) {
    giveUp();
    throw;
  }
  entry_ = &e;
}

void ServerLock::shareWithRuns(bool s) {
  shared = s;
}

ServerLock::~ServerLock() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  if (--entry_->depth > 0) return;
  // Closing the connection ends its session and with it the lock.
  entry_->connection.reset();
  entry_->owner = std::thread::id();
  r.released.notify_all();
}

}  // namespace finiquito::pg
