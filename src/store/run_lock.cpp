#include "store/run_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "store/postgres/connection.hpp"
#include "store/postgres/server_lock.hpp"

namespace finiquito {

struct DatabaseFile::Entry {
  std::pair<dev_t, ino_t> id;
  int fd = -1;
  std::vector<int> spare;  // descriptors of the same file opened meanwhile, closed with fd
  int holders = 0;
  int depth = 0;  // run locks held by `owner` (nested calls of one thread)
  std::thread::id owner;
};

namespace {
struct Registry {
  std::mutex m;
  std::condition_variable released;
  std::map<std::pair<dev_t, ino_t>, DatabaseFile::Entry*> entries;
};
// Never destroyed: a store may still be closed while the process exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::string lastError() {
  return std::strerror(errno);
}

// Takes the descriptor into the registry: shared with the entry of its file
// when there is one (the descriptor then stays open as long as that entry).
DatabaseFile::Entry* adopt(int fd, const struct stat& st) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  auto it = r.entries.find(id);
  if (it != r.entries.end()) {
    it->second->spare.push_back(fd);
    ++it->second->holders;
    return it->second;
  }
  auto* e = new DatabaseFile::Entry;
  e->id = id;
  e->fd = fd;
  e->holders = 1;
  r.entries.emplace(id, e);
  return e;
}

void release(DatabaseFile::Entry* e) {
  if (!e) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  if (--e->holders > 0) return;
  r.entries.erase(e->id);
  ::close(e->fd);
  for (int fd : e->spare) ::close(fd);
  delete e;
}
}  // namespace

DatabaseFile::~DatabaseFile() {
  release(entry_);
}

DatabaseFile::DatabaseFile(DatabaseFile&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr)) {}

DatabaseFile& DatabaseFile::operator=(DatabaseFile&& other) noexcept {
  if (this != &other) {
    release(entry_);
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

DatabaseFile DatabaseFile::share() const {
  if (!entry_) return DatabaseFile();
  std::lock_guard<std::mutex> g(registry().m);
  ++entry_->holders;
  return DatabaseFile(entry_);
}

DatabaseFile DatabaseFile::open(const std::string& path, Purpose purpose) {
  auto cannot = [&](const std::string& why) {
    return Error(purpose == Purpose::Lock
                     ? trf("cannot lock database {}: {} (nothing was changed)", path, why)
                     : trf("cannot open database {}: {}", path, why));
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw Error(trf("database {} does not exist", path));
    throw cannot(lastError());
  }
  if (!S_ISREG(st.st_mode)) throw cannot(tr("it is not a file"));
  {
    // A file the process holds already is shared, not opened again.
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.m);
    auto it = r.entries.find({st.st_dev, st.st_ino});
    if (it != r.entries.end()) {
      ++it->second->holders;
      return DatabaseFile(it->second);
    }
  }
  // Reading is enough to lock, whoever made the file. O_NONBLOCK: a FIFO
  // put in the database's place must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw cannot(lastError());
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw cannot(tr("it is not a file"));
  }
  return DatabaseFile(adopt(fd, st));
}

RunLock::RunLock(const std::string& path, Runtime& rt) {
  if (pg::isTarget(path)) {
    server_ = std::make_unique<pg::ServerLock>(path, rt);
    return;
  }
  file_ = DatabaseFile::open(path, DatabaseFile::Purpose::Lock);
  acquire(path, rt);
}

RunLock::RunLock(DatabaseFile file, const std::string& path, Runtime& rt) : file_(std::move(file)) {
  if (!file_.isOpen()) throw Error(trf("cannot lock database {}: it is not open", path));
  acquire(path, rt);
}

void RunLock::acquire(const std::string& path, Runtime& rt) {
  Registry& r = registry();
  DatabaseFile::Entry& e = *file_.entry_;
  const std::thread::id self = std::this_thread::get_id();
  bool told = false;
  // Told once, asked at every try; what the runtime throws ends the wait.
  auto stopWaiting = [&] {
    if (!told) {
      told = true;
      rt.waiting(trf("waiting for another run on {} ...", path));
    }
    return rt.stopRequested();
  };
  auto stopped = [&] {
    return Error(trf(
        "stopped at your request while waiting for another run on {}; nothing was changed", path));
  };
  {
    // Within the process: a nested lock of the same thread counts; another
    // thread's lock is waited for.
    std::unique_lock<std::mutex> g(r.m);
    if (e.depth > 0 && e.owner == self) {
      ++e.depth;
      return;
    }
    while (e.depth > 0) {
      g.unlock();
      const bool stop = stopWaiting();
      g.lock();
      if (stop) throw stopped();
      r.released.wait_for(g, std::chrono::milliseconds(20), [&] { return e.depth == 0; });
    }
    e.owner = self;
    e.depth = 1;
  }
  auto giveUp = [&] {
    std::lock_guard<std::mutex> g(r.m);
    e.depth = 0;
    e.owner = std::thread::id();
    r.released.notify_all();
  };
  // Between processes: the flock, tried until it is free (a blocking flock
  // could not be stopped from the runtime).
  try {
    std::chrono::milliseconds pause(2);
    for (;;) {
      if (::flock(e.fd, LOCK_EX | LOCK_NB) == 0) return;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK)
        throw Error(trf("cannot lock database {}: {} (nothing was changed)", path, lastError()));
      if (stopWaiting()) throw stopped();
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  } catch (...) {
    giveUp();
    throw;
  }
}

RunLock::~RunLock() {
  if (server_) return;  // its own connection ends its lock
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  DatabaseFile::Entry& e = *file_.entry_;
  if (--e.depth > 0) return;
  ::flock(e.fd, LOCK_UN);
  e.owner = std::thread::id();
  r.released.notify_all();
}

}  // namespace finiquito
