// Checkpoints of a database's write-ahead log on a thread of their own.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace finiquito {

// Copies the write-ahead log of the database at `path` into the database
// and flushes it to disk, on a thread and a connection of its own, while the
// writer's connection goes on committing: the writer tells it the length of
// the log after each commit (committed), and it checkpoints once `pages`
// of the log are not yet flushed. Readers on other connections only hold
// back how much of the log each pass copies; every pass that copies flushes
// the whole log first. The writer itself checkpoints (and empties the log)
// when unflushed() says the passes fell behind, or the log is long.
class LogCheckpointer {
 public:
  // Error when the connection cannot be opened.
  LogCheckpointer(const std::string& path, int pages);
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // After a commit of the writer's connection: `frames` pages in the log.
  void committed(int frames);
  // Pages of the log committed and not yet known to be flushed.
  int unflushed();
  // Pages in the log.
  int frames();
  // Runs `f`, the writer's connection checkpointing the log itself, while no
  // pass runs; `f` returns true when it emptied the log.
  template <class F>
  void whileHeld(F&& f) {
    std::lock_guard<std::mutex> passing(passing_);
    if (!f()) return;
    std::lock_guard<std::mutex> lock(m_);
    ++generation_;
    frames_ = flushed_ = 0;
  }

 private:
  void work() noexcept;

  const int pages_;
  sqlite3* db_ = nullptr;
  std::mutex passing_;  // held by a pass, and while the writer checkpoints
  std::mutex m_;
  std::condition_variable due_;
  bool stop_ = false;
  // The log's pages as last committed, and how many of them are flushed;
  // the generation counts the times the log started again from its start.
  int frames_ = 0, flushed_ = 0;
  int copied_ = 0;  // of the log, by the last pass
  uint64_t generation_ = 0;
  std::thread thread_;
};

}  // namespace finiquito
