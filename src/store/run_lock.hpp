// The run lock: every command that writes a database holds it while it
// writes, so that writers of different processes and threads follow one
// another instead of interleaving.
//
// It is an advisory lock (flock) on the database file itself: whatever path
// reaches the file (a symlink, a hard link, another spelling) reaches the
// same lock, no other file is made or followed, and anyone who can read the
// database can lock it. Within the process, one descriptor per file (by
// device and inode) is shared by every store and run lock on it, and it is
// closed only when the last of them lets go: closing any descriptor of a
// file drops the process's POSIX locks on it, SQLite's included, so it must
// stay open until every connection of the library to the file is closed.
#pragma once

#include <memory>
#include <string>

#include "finiquito/runtime.hpp"

namespace finiquito {

// The process's descriptor of a database file; empty when none was opened.
class DatabaseFile {
 public:
  DatabaseFile() = default;
  ~DatabaseFile();
  DatabaseFile(DatabaseFile&& other) noexcept;
  DatabaseFile& operator=(DatabaseFile&& other) noexcept;
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;

  // The existing file at `path`, shared when the process has it open
  // already. Error when it is missing, not a file, or cannot be opened; for
  // a lock, the error says that it cannot lock.
  enum class Purpose { Open, Lock };
  static DatabaseFile open(const std::string& path, Purpose purpose = Purpose::Open);

  bool isOpen() const { return entry_ != nullptr; }
  // Another holder of the same file.
  DatabaseFile share() const;
  bool sameFile(const DatabaseFile& other) const { return entry_ && entry_ == other.entry_; }

  struct Entry;

 private:
  explicit DatabaseFile(Entry* e) : entry_(e) {}
  Entry* entry_ = nullptr;
  friend class RunLock;
};

namespace pg {
class ServerLock;
}

class RunLock {
 public:
  // Takes the run lock of the database file at `path` (for a database on a
  // PostgreSQL server, its advisory lock: see store/postgres/server_lock.hpp),
  // waiting while
  // another run of this or another process holds it. While it waits, `rt` is
  // told so once and asked between tries whether to stop. Error when the
  // file cannot be locked, and when the wait is stopped; nothing is locked
  // then.
  explicit RunLock(const std::string& path, Runtime& rt = runtime());
  // The same for a file already open (a store's).
  RunLock(DatabaseFile file, const std::string& path, Runtime& rt = runtime());
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  const DatabaseFile& file() const { return file_; }

 private:
  void acquire(const std::string& path, Runtime& rt);
  DatabaseFile file_;
  std::unique_ptr<pg::ServerLock> server_;
};

}  // namespace finiquito
