// The threads of a "Global" run on several threads: each settles the next
// headers in file order in a sandbox of its own, and the run's thread takes
// what they settled, header by header, to write it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "finiquito/data_library.hpp"
#include "run/settlement_run.hpp"

namespace finiquito {

class HeaderWorkers {
 public:
  // Starts `jobs` threads on the database at `path` for the headers after
  // `after` (rowid), each with a data library holding what `from` holds
  // (parameters, concept queue, globals, module globals) and a run like
  // `run`. At most `ahead` headers are settled and not yet taken.
  HeaderWorkers(const std::string& path, unsigned jobs, DataLibrary& from, const SettlementRun& run,
                int64_t after, size_t ahead);
  // Stops the threads (a header being settled is finished first).
  ~HeaderWorkers();
  HeaderWorkers(const HeaderWorkers&) = delete;
  HeaderWorkers& operator=(const HeaderWorkers&) = delete;

  // What a thread settled of header `rowid`, waiting while one settles it;
  // nothing when none did (the headers before it are no longer wanted).
  std::optional<SettledHeader> take(int64_t rowid);
  // The run committed every header up to `rowid`.
  void committedUpTo(int64_t rowid) { committed_.store(rowid); }
  // Runs `f` once no thread reads the database (each ends its snapshot
  // after the header it is settling), the threads waiting meanwhile.
  void whilePaused(const std::function<void()>& f);

 private:
  struct Copied {
    VsyRecord vsy;
    VldRecord vld;
    PceRecord pce;
    std::vector<TabCEntry> queue;
    Globals glo;
    ModuleGlobals mod;
  };
  void work() noexcept;
  // The next header for a thread, or false when there is none (or the
  // threads stop); `beforeWaiting` is called before it waits for the run's
  // thread to take what was settled.
  bool claim(Store& store, int64_t& row, const std::function<void()>& beforeWaiting);
  bool hasSpace() const;
  size_t resumeAt() const { return ahead_ - ahead_ / 4; }
  bool roomToResume() const;

  const std::string path_;
  const size_t ahead_;
  Copied copied_;
  RunLocals loc_;
  std::atomic<int64_t> committed_{0};

  std::mutex claiming_;  // one thread looks for the next header at a time
  std::mutex m_;
  std::condition_variable space_;  // the threads wait for room ahead
  std::condition_variable taken_;  // the run's thread waits for a header
  int64_t waitedFor_ = 0;          // the header it waits for
  std::condition_variable idle_;   // whilePaused waits for the snapshots to end
  bool pausing_ = false;
  int snapshots_ = 0;  // threads with a snapshot open
  bool stop_ = false, exhausted_ = false;
  int64_t claimed_ = 0;  // the last header handed to a thread (or taken past)
  std::set<int64_t> busy_;
  std::map<int64_t, SettledHeader> ready_;
  std::vector<std::thread> threads_;
};

}  // namespace finiquito
