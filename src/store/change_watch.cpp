#include "store/change_watch.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "store/store.hpp"

namespace finiquito {

ChangeWatch::ChangeWatch(std::string path) : path_(std::move(path)) {}
ChangeWatch::~ChangeWatch() = default;

std::string ChangeWatch::stamp() {
  const std::vector<std::string> files = databaseFileNames(path_);
  if (!files.empty()) {
    // The file and its write-ahead log: a commit changes one of them.
    std::string stamp;
    for (const std::string& p : {files[0], files[1]}) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0)
        stamp += fmt::format("{}.{}:{};", st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size);
      else
        stamp += "-;";
    }
    return stamp;
  }
  std::lock_guard<std::mutex> g(mutex_);
  for (int attempt = 0;; ++attempt) {
    try {
      if (!server_) server_ = openStore(path_, Store::Access::Read);
      std::string stamp = server_->changeStamp();
      // A store that cannot tell: a change at every call.
      if (stamp.empty()) stamp = fmt::format("?{}", ++unknown_);
      return stamp;
    } catch (const StoreError& e) {
      // A connection the server dropped (a restart) is opened again once.
      server_.reset();
      if (attempt > 0)
        throw Error(trf("cannot read database {}: {}", databaseName(path_), e.fault()));
    } catch (const Error&) {
      server_.reset();
      if (attempt > 0) throw;
    }
  }
}

}  // namespace finiquito
