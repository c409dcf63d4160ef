#include "store/sqlite/log_checkpointer.hpp"

#include <chrono>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

LogCheckpointer::LogCheckpointer(const std::string& path, int pages) : pages_(pages) {
  // The connection opens the log through a first read; it never writes rows.
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK)
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL; SELECT count(*) FROM sqlite_master", nullptr,
                 nullptr, nullptr);
  if (rc != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    throw Error(trf("cannot open database {}: {}", path, why));
  }
  try {
    thread_ = std::thread([this] { work(); });
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

LogCheckpointer::~LogCheckpointer() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  due_.notify_all();
  thread_.join();
  sqlite3_close(db_);
}

void LogCheckpointer::committed(int frames) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // A log shorter than before started again from its start.
    if (frames < frames_) {
      ++generation_;
      flushed_ = 0;
    }
    frames_ = frames;
    wake = frames_ - flushed_ >= pages_;
  }
  if (wake) due_.notify_one();
}

int LogCheckpointer::unflushed() {
  std::lock_guard<std::mutex> lock(m_);
  return frames_ - flushed_;
}

int LogCheckpointer::frames() {
  std::lock_guard<std::mutex> lock(m_);
  return frames_;
}

void LogCheckpointer::work() noexcept {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    due_.wait(lock, [&] { return stop_ || frames_ - flushed_ >= pages_; });
    if (stop_) return;
    const uint64_t generation = generation_;
    lock.unlock();
    int log = 0, copied = 0, rc = SQLITE_BUSY;
    {
      std::lock_guard<std::mutex> passing(passing_);
      rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    }
    lock.lock();
    // A pass that copied flushed the log as it was when the pass began;
    // one that could not (a reader on the database file itself) is tried
    // again shortly, once that reader's snapshot ended.
    const bool progressed = rc == SQLITE_OK && copied > 0 && copied != copied_;
    copied_ = copied;
    if (progressed && generation == generation_ && log > flushed_) {
      flushed_ = log;
    } else if (!progressed && !stop_) {
      due_.wait_for(lock, std::chrono::milliseconds(2), [&] { return stop_; });
    }
  }
}

}  // namespace finiquito
