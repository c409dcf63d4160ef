/*
 * Copies a payroll database table by table, checking each value against the declared type of its
 * column before it is written. copyDatabase locks and opens the source, then has createStore run
 * copyTables on the new store. copyTables streams the rows from a query into a writer, and a value
 * that fault gives a reason for ends the whole copy with an Error.
 */
#include "app/copy.hpp"

#include <cmath>

#include "finiquito/characters.hpp"
#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/run_lock.hpp"

namespace finiquito::app {

namespace {
// Why `v` cannot be copied into column `c` as it stands, or "" when it can.
std::string fault(const ColumnInfo& c, const StoredValue& v) {
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return {};
    case StoredValue::Kind::Blob:
      return tr("binary data cannot be copied");
    case StoredValue::Kind::Text:
      // Date columns pass here, since their values are text; only Real and Long columns refuse it.
      if (c.type == ColumnType::Real || c.type == ColumnType::Long)
        return trf("the text \"{}\" in a number column cannot be copied", v.text);
      if (v.text.find('\0') != std::string_view::npos)
        return tr("a text holding a NUL character cannot be copied");
      if (invalidUtf8At(v.text) != std::string_view::npos)
        return tr("a text that is not valid UTF-8 cannot be copied");
      return {};
    case StoredValue::Kind::Real:
      // 3.0 equals its truncation and passes into a Long column, while 3.5 truncates to 3 and is
      // refused.
      if (c.type == ColumnType::Long && v.real != std::trunc(v.real))
        return trf("the number {} in a whole-number column cannot be copied", v.real);
      if (c.type == ColumnType::Text || c.type == ColumnType::Date)
        return trf("the number {} in a text column cannot be copied", v.real);
      return {};
    case StoredValue::Kind::Integer:
      if (c.type == ColumnType::Text || c.type == ColumnType::Date)
        return trf("the number {} in a text column cannot be copied", v.integer);
      return {};
  }
  return {};
}
}  // namespace

CopyResult copyTables(Store& from, Store& to) {
  CopyResult result;
  for (const TableInfo* t : allTables()) {
    // A table the source lacks gets no entry in the result, whereas an empty one is listed with 0
    // rows.
    if (!from.hasTable(t->name)) continue;
    // The columns the source has (an older database may lack an optional one,
    // which the new one then holds blank, as the source reads).
    std::vector<const ColumnInfo*> columns;
    RowQuery q;
    q.table = t->name;
    q.order = RowQuery::Order::File;
    for (const ColumnInfo& c : t->columns)
      if (from.hasColumn(t->name, c.name)) {
        // Both lists grow together, so index i means the same column in the check, the query and
        // the error.
        columns.push_back(&c);
        q.columns.push_back(c.name);
      }
    // The rowid takes writer position 0, which shifts query column i to position i + 1.
    std::vector<std::string> written = {kRowid};
    written.insert(written.end(), q.columns.begin(), q.columns.end());
    auto rows = from.query(q);
    auto writer = to.writer(t->name, written);
    int64_t n = 0;
    while (rows->step()) {
      writer->setInteger(0, rows->rowid());
      for (size_t i = 0; i < columns.size(); ++i) {
        const StoredValue v = rows->value(i);
        if (const std::string why = fault(*columns[i], v); !why.empty())
          throw Error(trf("table {}, column {}, row {}: {}; nothing was copied", t->name,
                          columns[i]->name, rows->rowid(), why));
        writer->set(i + 1, v);
      }
      writer->insert();
      ++n;
    }
    result.tables.emplace_back(t->name, n);
    result.rows += n;
  }
  return result;
}

CopyResult copyDatabase(const std::string& from, const std::string& to) {
  if (databaseName(from) == databaseName(to))
    throw Error(trf("cannot copy {} onto itself", databaseName(from)));
  // No run writes the source while it is read.
  RunLock lock(from);
  std::unique_ptr<Store> source = openStore(from, Store::Access::Read);
  CopyResult result;
  // Declared after source, so it ends before the store it refers to is closed.
  Transaction snapshot(*source);
  createStore(
      to, [&](Store& dest) { result = copyTables(*source, dest); }, CreateOptions{true});
  return result;
}

}  // namespace finiquito::app
