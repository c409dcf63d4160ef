#include "run/header_workers.hpp"

#include <chrono>

#include "store/store.hpp"

namespace finiquito {

namespace {
// The runtime of a thread that settles elsewhere: it keeps the messages for
// the run's thread to show. A settlement that asks the fatal-error prompt is
// given up there (the run's thread settles it and asks).
class ElsewhereRuntime : public Runtime {
 public:
  struct Asked {};
  void message(const Message& m) override { messages.push_back(m); }
  bool fatalError(const std::string&) override {
    asked = true;
    throw Asked{};
  }
  std::vector<Message> messages;
  bool asked = false;
};

// A thread reads in one transaction (one snapshot) at most this many
// headers, or for this long: the reads kept within a transaction serve
// several employees, and no snapshot stays open long enough to hold back
// the checkpoints of the log.
constexpr int kHeadersPerSnapshot = 32;
constexpr std::chrono::milliseconds kSnapshotTime{50};
}  // namespace

HeaderWorkers::HeaderWorkers(const std::string& path, unsigned jobs, DataLibrary& from,
                             const SettlementRun& run, int64_t after, size_t ahead)
    : path_(path), ahead_(ahead), loc_(run.LOC), claimed_(after) {
  copied_.vsy = from.VSY.record();
  copied_.vld = from.VLD.record();
  copied_.pce = from.PCE.record();
  copied_.queue = from.TAB_C.entries();
  copied_.glo = from.GLO;
  copied_.mod = from.MOD;
  threads_.reserve(jobs);
  try {
    for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this] { work(); });
  } catch (...) {
    // Fewer threads: the run's thread settles what none takes.
  }
}

HeaderWorkers::~HeaderWorkers() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  space_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool HeaderWorkers::hasSpace() const {
  return ready_.size() + busy_.size() < ahead_;
}

bool HeaderWorkers::roomToResume() const {
  return ready_.size() + busy_.size() <= resumeAt();
}

bool HeaderWorkers::claim(Store& store, int64_t& row, const std::function<void()>& beforeWaiting) {
  for (;;) {
    {
      // No snapshot is kept open while waiting.
      std::unique_lock<std::mutex> lock(m_);
      if (!stop_ && !exhausted_ && (!hasSpace() || pausing_)) {
        lock.unlock();
        beforeWaiting();
        lock.lock();
        // Woken once a quarter of the room is free again, not for every
        // header taken.
        space_.wait(lock, [&] { return stop_ || exhausted_ || (roomToResume() && !pausing_); });
      }
      if (stop_ || exhausted_) return false;
    }
    // One thread at a time looks for the next header, without holding up
    // the run's thread meanwhile; it never waits while it looks.
    std::lock_guard<std::mutex> claiming(claiming_);
    int64_t after = 0;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stop_ || exhausted_) return false;
      if (!hasSpace() || pausing_) continue;
      after = claimed_;
    }
    const bool found = store.headerAfter(after, row);
    std::lock_guard<std::mutex> lock(m_);
    if (stop_) return false;
    if (!found) {
      exhausted_ = true;
      return false;
    }
    // The run's thread went past it meanwhile: the next one.
    if (row <= claimed_) continue;
    claimed_ = row;
    busy_.insert(row);
    return true;
  }
}

void HeaderWorkers::work() noexcept {
  int64_t row = 0;
  bool holding = false;
  try {
    DataLibrary& d = DataLibrary::open(path_, StoreAccess::Sandbox);
    struct Close {
      ~Close() { DataLibrary::close(); }
    } close;
    d.VSY.record() = copied_.vsy;
    d.VLD.record() = copied_.vld;
    d.PCE.record() = copied_.pce;
    d.TAB_C.clearQueue();
    for (const TabCEntry& e : copied_.queue) d.TAB_C.add(e);
    d.GLO = copied_.glo;
    d.MOD = copied_.mod;
    ElsewhereRuntime rt;
    setRuntime(&rt);
    struct Restore {
      ~Restore() { setRuntime(nullptr); }
    } restore;
    SettlementRun run;
    run.beginElsewhere(loc_);
    Store& store = d.store();
    // The snapshot of the thread, counted while it is open.
    struct Snapshot {
      HeaderWorkers& w;
      std::optional<Transaction> tx;
      void begin(Store& store) {
        {
          std::lock_guard<std::mutex> lock(w.m_);
          ++w.snapshots_;
        }
        tx.emplace(store);
        if (!tx->started()) end();
      }
      void end() {
        if (!counted()) return;
        tx.reset();
        {
          std::lock_guard<std::mutex> lock(w.m_);
          --w.snapshots_;
        }
        w.idle_.notify_all();
      }
      bool counted() const { return tx.has_value(); }
      ~Snapshot() { end(); }
    } snapshot{*this, {}};
    int headers = 0;
    int64_t committedAt = 0;
    auto snapshotStart = std::chrono::steady_clock::now();
    while (claim(store, row, [&] { snapshot.end(); })) {
      holding = true;
      if (snapshot.counted() && (!store.inTransaction() || headers >= kHeadersPerSnapshot ||
                                 std::chrono::steady_clock::now() - snapshotStart >= kSnapshotTime))
        snapshot.end();
      if (!snapshot.counted()) {
        // Everything committed up to here is in the snapshot begun after it.
        committedAt = committed_.load();
        snapshot.begin(store);
        headers = 0;
        snapshotStart = std::chrono::steady_clock::now();
      }
      SettledHeader h;
      h.committedAt = committedAt;
      rt.messages.clear();
      rt.asked = false;
      if (snapshot.counted()) run.settleElsewhere(row, h);
      ++headers;
      if (rt.asked) h.outcome = SettledHeader::Outcome::Writer;
      h.messages.swap(rt.messages);
      bool wanted = false;
      {
        std::lock_guard<std::mutex> lock(m_);
        busy_.erase(row);
        ready_.emplace(row, std::move(h));
        holding = false;
        wanted = waitedFor_ == row;
      }
      if (wanted) taken_.notify_one();
    }
  } catch (...) {
    // A thread that cannot settle ends: the run's thread settles what it
    // would have.
  }
  std::lock_guard<std::mutex> lock(m_);
  if (holding) busy_.erase(row);
  taken_.notify_one();
}

void HeaderWorkers::whilePaused(const std::function<void()>& f) {
  std::unique_lock<std::mutex> lock(m_);
  pausing_ = true;
  idle_.wait(lock, [&] { return snapshots_ == 0; });
  lock.unlock();
  try {
    f();
  } catch (...) {
    lock.lock();
    pausing_ = false;
    lock.unlock();
    space_.notify_all();
    throw;
  }
  lock.lock();
  pausing_ = false;
  lock.unlock();
  space_.notify_all();
}

std::optional<SettledHeader> HeaderWorkers::take(int64_t rowid) {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    while (!ready_.empty() && ready_.begin()->first < rowid) ready_.erase(ready_.begin());
    auto it = ready_.find(rowid);
    if (it != ready_.end()) {
      std::optional<SettledHeader> h(std::move(it->second));
      ready_.erase(it);
      waitedFor_ = 0;
      const bool resume = roomToResume();
      lock.unlock();
      if (resume) space_.notify_all();
      return h;
    }
    if (busy_.count(rowid)) {
      waitedFor_ = rowid;
      taken_.wait(lock);
      continue;
    }
    waitedFor_ = 0;
    if (rowid > claimed_) claimed_ = rowid;
    lock.unlock();
    space_.notify_all();
    return std::nullopt;
  }
}

}  // namespace finiquito
