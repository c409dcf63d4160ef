// A lock held for the length of a settlement run, so that runs of different
// processes on the same database follow one another instead of interleaving.
// It is an advisory lock (flock) on a file beside the database, DB + ".lock";
// the second run waits for the first.
#pragma once

#include <string>

namespace finiquito {

class RunLock {
 public:
  explicit RunLock(const std::string& databasePath);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace finiquito
