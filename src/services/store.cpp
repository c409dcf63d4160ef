#include "services/store.hpp"

#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <sqlite3.h>

#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

std::string ident(const std::string& name) { return "\"" + name + "\""; }

namespace {
const char* sqlType(ColumnType t) {
  switch (t) {
    case ColumnType::Text: return "TEXT COLLATE RTRIM DEFAULT ''";
    case ColumnType::Real: return "REAL DEFAULT 0";
    case ColumnType::Long: return "INTEGER DEFAULT 0";
    case ColumnType::Date: return "TEXT DEFAULT ''";
  }
  return "";
}

// Opens the file for writing; a file that cannot be opened or written is an
// Error that says so (SQLite itself would open a read-only file read-only and
// fail at the first write, deep in a run).
SQLite::Database openForWriting(const std::string& path) {
  if (!std::filesystem::exists(path)) throw Error(trf("database {} does not exist", path));
  try {
    // One connection per thread's data library, never shared between
    // threads: SQLite need not lock it at every call.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
      throw Error(trf("database {} cannot be written: the file is read-only", path));
    return db;
  } catch (const SQLite::Exception& e) {
    throw Error(trf("cannot open database {}: {}", path, e.what()));
  }
}
}  // namespace

std::string createTableSql(const TableInfo& t) {
  std::string sql = "CREATE TABLE " + ident(t.name) + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += ident(t.columns[i].name) + " " + sqlType(t.columns[i].type);
  }
  return sql + ")";
}

std::string addColumnSql(const TableInfo& t, const ColumnInfo& c) {
  return "ALTER TABLE " + ident(t.name) + " ADD COLUMN " + ident(c.name) + " " + sqlType(c.type);
}

namespace {
// Any row changed by this connection in a table other than the settlement
// headers and lines ends the reads kept of the configuration.
void onChange(void* store, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "LQD") != 0 && std::strcmp(table, "LQE") != 0) static_cast<Store*>(store)->configurationChanged();
}
}  // namespace

Store::Store(const std::string& path) : db_(openForWriting(path)) {
  sqlite3_update_hook(db_.getHandle(), &onChange, this);
  db_.setBusyTimeout(60000);
  checkSchema(db_, path);
  try {
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=OFF");
  } catch (const SQLite::Exception& e) {
    throw Error(trf("cannot open database {}: {}", path, e.what()));
  }
}

namespace {
// The CREATE INDEX of a table's key: unique when the key identifies one row.
// Texts compare without their trailing blanks, as the columns do, also in a
// database whose columns were declared without that rule.
std::string keyIndexSql(const TableInfo& t, const std::string& name) {
  std::string cols;
  for (int k : t.key) {
    cols += (cols.empty() ? "" : ", ") + ident(t.columns[k].name);
    if (t.uniqueKey && t.columns[k].type == ColumnType::Text) cols += " COLLATE RTRIM";
  }
  return fmt::format("CREATE {}INDEX {} ON {} ({})", t.uniqueKey ? "UNIQUE " : "", ident(name),
                     ident(t.name), cols);
}

std::string keyIndexName(const TableInfo& t) {
  return std::string(t.name) + "_key";
}

// The key columns of an index, in its order, with their comparison rules;
// an expression counts as a column named "".
std::vector<std::pair<std::string, std::string>> indexColumns(SQLite::Database& db,
                                                              const std::string& index) {
  std::vector<std::pair<std::string, std::string>> cols;
  SQLite::Statement q(db,
                      "SELECT name, coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno");
  q.bind(1, index);
  while (q.executeStep()) cols.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
  return cols;
}

// True when an index keeps the table's key unique as the run compares it:
// on exactly the key columns, texts without their trailing blanks, no
// condition.
bool hasUniqueKey(SQLite::Database& db, const TableInfo& t) {
  SQLite::Statement list(db, "SELECT name, \"unique\", partial FROM pragma_index_list(?)");
  list.bind(1, t.name);
  while (list.executeStep()) {
    if (list.getColumn(1).getInt() != 1 || list.getColumn(2).getInt() != 0) continue;
    const auto cols = indexColumns(db, list.getColumn(0).getString());
    if (cols.size() != t.key.size()) continue;
    bool covers = true;
    for (int k : t.key) {
      const ColumnInfo& c = t.columns[k];
      bool found = false;
      for (const auto& [name, coll] : cols)
        found = found || (upper(name) == upper(c.name) &&
                          (c.type != ColumnType::Text || upper(coll) == "RTRIM"));
      covers = covers && found;
    }
    if (covers) return true;
  }
  return false;
}

// The index to create for a table's unique key: the usual name, freed when
// it is held by the plain (not unique) index of the same key.
std::string freeKeyIndexName(SQLite::Database& db, const TableInfo& t) {
  const std::string name = keyIndexName(t);
  SQLite::Statement q(db, "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?");
  q.bind(1, name);
  if (!q.executeStep()) return name;
  bool plainKey = upper(q.getColumn(0).getString()) == upper(t.name);
  q.reset();
  if (plainKey) {
    const auto cols = indexColumns(db, name);
    plainKey = cols.size() == t.key.size();
    for (size_t k = 0; plainKey && k < cols.size(); ++k)
      plainKey = upper(cols[k].first) == upper(t.columns[t.key[k]].name);
  }
  if (plainKey) {
    db.exec("DROP INDEX " + ident(name));
    return name;
  }
  return std::string(t.name) + "_unique_key";
}

std::string keyValue(const ColumnInfo& c, const SQLite::Column& v) {
  if (v.isNull()) return "NULL";
  switch (c.type) {
    case ColumnType::Text:
      return "'" + std::string(rtrim(v.getString())) + "'";
    case ColumnType::Date:
      return isBlank(v.getString()) ? std::string(tr("(no date)")) : v.getString();
    case ColumnType::Real:
    case ColumnType::Long:
      break;
  }
  return v.isText() ? "'" + v.getString() + "'" : fmt::format("{}", v.getDouble());
}
}  // namespace

std::string describeKey(const TableInfo& t, const std::vector<std::string>& values) {
  std::string s;
  for (size_t k = 0; k < t.key.size() && k < values.size(); ++k)
    s += fmt::format("{}{} {}", k ? ", " : "", t.columns[t.key[k]].name, values[k]);
  return s;
}

void Store::createSchema(SQLite::Database& db) {
  SQLite::Transaction tx(db);
  for (const TableInfo* t : allTables()) {
    db.exec(createTableSql(*t));
    if (!t->key.empty()) db.exec(keyIndexSql(*t, keyIndexName(*t)));
  }
  db.exec("CREATE TABLE finiquito_meta (name TEXT PRIMARY KEY, value TEXT)");
  db.exec("INSERT INTO finiquito_meta VALUES ('schema', '1')");
  tx.commit();
}

std::vector<std::string> Store::duplicateKeys(SQLite::Database& db, const TableInfo& t,
                                              size_t limit) {
  std::string cols, groups;
  for (int k : t.key) {
    const ColumnInfo& c = t.columns[k];
    cols += ident(c.name) + ", ";
    groups += (groups.empty() ? "" : ", ") + ident(c.name) +
              (c.type == ColumnType::Text ? " COLLATE RTRIM" : "");
  }
  SQLite::Statement q(
      db, fmt::format(
              "SELECT {}count(*), min(rowid), max(rowid) FROM {} GROUP BY {} HAVING count(*) > 1 "
              "ORDER BY min(rowid)",
              cols, ident(t.name), groups));
  std::vector<std::string> found;
  size_t more = 0;
  const int n = static_cast<int>(t.key.size());
  while (q.executeStep()) {
    if (found.size() >= limit) {
      ++more;
      continue;
    }
    std::vector<std::string> values;
    for (int k = 0; k < n; ++k) values.push_back(keyValue(t.columns[t.key[k]], q.getColumn(k)));
    const int64_t count = q.getColumn(n).getInt64(), first = q.getColumn(n + 1).getInt64(),
                  last = q.getColumn(n + 2).getInt64();
    found.push_back(count == 2 ? trf("table {}: {} rows hold the key {} (rows {} and {})", t.name,
                                     count, describeKey(t, values), first, last)
                               : trf("table {}: {} rows hold the key {} (rows {} to {})", t.name,
                                     count, describeKey(t, values), first, last));
  }
  if (more) found.push_back(trf("table {}: {} more keys held by more than one row", t.name, more));
  return found;
}

std::vector<Store::KeyProblem> Store::addUniqueKeys() {
  auto missing = [this] {
    std::vector<const TableInfo*> r;
    for (const TableInfo* t : allTables())
      if (t->uniqueKey && !t->key.empty() && db_.tableExists(t->name) && !hasUniqueKey(db_, *t))
        r.push_back(t);
    return r;
  };
  if (missing().empty()) return {};
  const bool own = !inTransaction_;
  if (own) begin();
  std::vector<KeyProblem> duplicates;
  try {
    // Again under the write lock: another process may have added them meanwhile.
    for (const TableInfo* t : missing()) {
      db_.exec("SAVEPOINT unique_key");
      try {
        db_.exec(keyIndexSql(*t, freeKeyIndexName(db_, *t)));
        db_.exec("RELEASE unique_key");
      } catch (const SQLite::Exception& e) {
        db_.exec("ROLLBACK TO unique_key");
        db_.exec("RELEASE unique_key");
        if (e.getErrorCode() != SQLITE_CONSTRAINT) throw;
        for (std::string& d : duplicateKeys(db_, *t))
          duplicates.push_back(KeyProblem{t, std::move(d)});
      }
    }
    if (own) commit();
  } catch (...) {
    if (own) rollback();
    throw;
  }
  return duplicates;
}

void Store::requireUniqueKeys() {
  std::vector<std::string> problems;
  for (KeyProblem& p : addUniqueKeys()) problems.push_back(std::move(p.text));
  // The parameter rows (an optional one-row table, read by the documents
  // alone, is not the run's to refuse).
  for (const TableInfo* t : allTables()) {
    if (!t->key.empty() || t->optional) continue;
    const int64_t n = db_.execAndGet("SELECT count(*) FROM " + ident(t->name)).getInt64();
    if (n > 1) problems.push_back(trf("table {} holds {} rows; it holds one", t->name, n));
  }
  if (problems.empty()) return;
  std::string text =
      tr("the database holds rows that the run cannot tell apart, so nothing was settled (remove "
         "the extra rows, or load the table again with import --replace):");
  for (const std::string& p : problems) text += "\n  " + p;
  throw Error(text);
}

void Store::checkSchema(SQLite::Database& db, const std::string& path) {
  try {
    for (const TableInfo* t : allTables()) {
      if (t->optional) continue;
      if (!db.tableExists(t->name))
        throw Error(trf("{} is not a finiquito database: table {} is missing", path, t->name));
      SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
      q.bind(1, t->name);
      std::vector<std::string> have;
      while (q.executeStep()) have.push_back(q.getColumn(0).getString());
      for (const ColumnInfo& c : t->columns) {
        if (c.optional) continue;
        bool found = false;
        for (const auto& h : have) found = found || h == c.name;
        if (!found)
          throw Error(trf("{} is not a finiquito database: table {} has no column {}", path,
                                  t->name, c.name));
      }
    }
  } catch (const SQLite::Exception& e) {
    // Only a file that is not a database at all is "not ours"; a database that
    // cannot be read (locked, unreadable, damaged) says why.
    if (e.getErrorCode() == SQLITE_NOTADB)
      throw Error(trf("{} is not a finiquito database: {}", path, e.what()));
    throw Error(trf("cannot read database {}: {}", path, e.what()));
  }
}

namespace {
// SQLite's type affinity of a declared column type.
enum class Affinity { Integer, Text, Blob, Real, Numeric };
Affinity affinityOf(const std::string& declared) {
  const std::string t = upper(declared);
  if (t.find("INT") != std::string::npos) return Affinity::Integer;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos)
    return Affinity::Text;
  if (t.empty() || t.find("BLOB") != std::string::npos) return Affinity::Blob;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos)
    return Affinity::Real;
  return Affinity::Numeric;
}

// See Store::checksWrites.
bool writesMayChange(SQLite::Database& db) {
  if (db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'").getInt64() > 0)
    return true;
  for (const TableInfo* t : {&LqeRecord::table(), &LqdRecord::table()}) {
    SQLite::Statement q(db, "SELECT name, type FROM pragma_table_info(?)");
    q.bind(1, t->name);
    while (q.executeStep()) {
      const int c = t->columnIndex(q.getColumn(0).getString());
      if (c < 0) continue;
      const Affinity a = affinityOf(q.getColumn(1).getString());
      const bool number =
          t->columns[c].type == ColumnType::Real || t->columns[c].type == ColumnType::Long;
      // A number keeps its value under any affinity but that of a text (which
      // stores it as text, in 15 digits); a text or a date only as a text.
      if (number ? a == Affinity::Text : a != Affinity::Text && a != Affinity::Blob) return true;
    }
  }
  return false;
}
}  // namespace

void Store::begin() {
  db_.exec("BEGIN IMMEDIATE");
  inTransaction_ = true;
  ++transactions_;
  ++epoch_;
  try {
    const int64_t version = db_.execAndGet("PRAGMA schema_version").getInt64();
    if (version != schemaVersion_) {
      checksWrites_ = writesMayChange(db_);
      schemaVersion_ = version;
    }
  } catch (...) {
    rollback();
    throw;
  }
}

void Store::commit() {
  db_.exec("COMMIT");
  inTransaction_ = false;
}

void Store::rollback() {
  inTransaction_ = false;
  ++epoch_;
  if (sqlite3_get_autocommit(db_.getHandle())) return;  // already rolled back by SQLite itself
  try {
    db_.exec("ROLLBACK");
  } catch (const SQLite::Exception&) {
    // Rolled back by SQLite itself meanwhile.
  }
}

namespace {
void execPrepared(std::unique_ptr<SQLite::Statement>& s, SQLite::Database& db, const char* sql) {
  if (!s) s = std::make_unique<SQLite::Statement>(db, sql);
  s->reset();
  s->exec();
}
}  // namespace

void Store::beginUnit() {
  execPrepared(savepoint_, db_, "SAVEPOINT unit");
  ++transactions_;
}

void Store::releaseUnit() { execPrepared(release_, db_, "RELEASE unit"); }

bool Store::rollbackUnit() {
  ++epoch_;  // the unit's changes, if any, are undone without the hook
  if (sqlite3_get_autocommit(db_.getHandle())) {
    inTransaction_ = false;
    return false;
  }
  try {
    execPrepared(rollbackTo_, db_, "ROLLBACK TO unit");
    execPrepared(release_, db_, "RELEASE unit");
    return true;
  } catch (const SQLite::Exception&) {
    rollback();
    return false;
  }
}

}  // namespace finiquito
