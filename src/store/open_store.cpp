// Which store a database is: a PostgreSQL connection string names a
// database on a server, anything else a file.
#include "store/postgres/connection.hpp"
#include "store/postgres/postgres_store.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "store/store.hpp"

namespace finiquito {

std::unique_ptr<Store> openStore(const std::string& path, Store::Access access) {
  if (pg::isTarget(path)) return std::make_unique<pg::PostgresStore>(path, access);
  return std::make_unique<SqliteStore>(path, access);
}

void createStore(const std::string& path, const std::function<void(Store&)>& fill,
                 CreateOptions options) {
  if (pg::isTarget(path)) return pg::PostgresStore::create(path, fill);
  SqliteStore::createNew(
      path,
      [&](SqliteStore& s) {
        if (fill) fill(s);
      },
      options.bulk);
}

std::string databaseName(const std::string& path) {
  return pg::isTarget(path) ? pg::describe(path) : path;
}

}  // namespace finiquito
