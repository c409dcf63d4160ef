// The files of a SQLite database: the file, the journals SQLite writes beside
// it, and the lock file beside it.
#include <string>
#include <vector>

#include "store/postgres/connection.hpp"
#include "store/store.hpp"

namespace finiquito {

std::vector<std::string> databaseFileNames(const std::string& path) {
  // A database on a server has no files here.
  if (pg::isTarget(path)) return {};
  std::vector<std::string> files;
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lock"})
    files.push_back(path + suffix);
  return files;
}

}  // namespace finiquito
