#include "run/header_workers.hpp"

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
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool HeaderWorkers::claim(Store& store, int64_t& row) {
  std::unique_lock<std::mutex> lock(m_);
  changed_.wait(lock, [&] { return stop_ || exhausted_ || ready_.size() + busy_.size() < ahead_; });
  if (stop_ || exhausted_) return false;
  if (!store.headerAfter(claimed_, row)) {
    exhausted_ = true;
    changed_.notify_all();
    return false;
  }
  claimed_ = row;
  busy_.insert(row);
  return true;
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
    while (claim(d.store(), row)) {
      holding = true;
      SettledHeader h;
      h.committedAt = committed_.load();
      rt.messages.clear();
      rt.asked = false;
      run.settleElsewhere(row, h);
      if (rt.asked) h.outcome = SettledHeader::Outcome::Writer;
      h.messages.swap(rt.messages);
      {
        std::lock_guard<std::mutex> lock(m_);
        busy_.erase(row);
        ready_.emplace(row, std::move(h));
        holding = false;
      }
      changed_.notify_all();
    }
  } catch (...) {
    // A thread that cannot settle ends: the run's thread settles what it
    // would have.
  }
  if (holding) {
    std::lock_guard<std::mutex> lock(m_);
    busy_.erase(row);
  }
  changed_.notify_all();
}

std::optional<SettledHeader> HeaderWorkers::take(int64_t rowid) {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    while (!ready_.empty() && ready_.begin()->first < rowid) ready_.erase(ready_.begin());
    auto it = ready_.find(rowid);
    if (it != ready_.end()) {
      std::optional<SettledHeader> h(std::move(it->second));
      ready_.erase(it);
      lock.unlock();
      changed_.notify_all();
      return h;
    }
    if (busy_.count(rowid)) {
      changed_.wait(lock);
      continue;
    }
    if (rowid > claimed_) claimed_ = rowid;
    lock.unlock();
    changed_.notify_all();
    return std::nullopt;
  }
}

}  // namespace finiquito
