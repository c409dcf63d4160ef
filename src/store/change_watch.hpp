// Tells a program that keeps what it read of a database (the workbench's
// headers) when the database changed, whoever changed it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace finiquito {

class Store;

class ChangeWatch {
 public:
  explicit ChangeWatch(std::string path);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // A text that differs from the one before whenever a change of the
  // database was committed in between, on any connection. A file's is its
  // size and times and its log's (the file is not opened); a server's is
  // asked on a connection of the watch's own, opened again after a failure.
  // Error when the server cannot be asked.
  std::string stamp();

 private:
  std::string path_;
  std::mutex mutex_;
  std::unique_ptr<Store> server_;
  unsigned long unknown_ = 0;
};

}  // namespace finiquito
