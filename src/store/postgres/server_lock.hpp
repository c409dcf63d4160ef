// The run lock of a database on a server: the server's advisory lock, held
// by a connection of its own while the lock lives, so that the commands that
// write (on this machine or any other) follow one another. Within a process
// a thread may take it again (it counts), and another thread waits.
#pragma once

#include <memory>
#include <string>

#include "finiquito/runtime.hpp"

namespace finiquito::pg {

// The advisory lock's key: the same for every finiquito program, one lock
// per database.
inline constexpr int64_t kRunLockKey = 0x66696e6971756974;  // "finiquit"
// The journal's chain, held by a worker of a run while it appends its entries.
inline constexpr int64_t kChainLockKey = kRunLockKey + 2;

class ServerLock {
 public:
  // Takes the lock of the database `target` names, waiting while another
  // holds it: `rt` is told so once and asked between tries whether to stop.
  // Error when the server cannot be reached and when the wait is stopped;
  // nothing is locked then.
  ServerLock(const std::string& target, Runtime& rt);
  ~ServerLock();
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

  // For the processes of a run split among workers: their locks are shared
  // (they settle together, and a command that writes waits for all of them).
  static void shareWithRuns(bool shared);

  struct Entry;

 private:
  Entry* entry_ = nullptr;
};

}  // namespace finiquito::pg
