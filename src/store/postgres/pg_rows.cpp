// The generic row operations of the PostgreSQL store: prepared queries of
// one table, read a page at a time in file order, and prepared writes of
// chosen columns (kept for COPY while a new database is filled).
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/journal_store.hpp"
#include "store/postgres/postgres_store.hpp"
#include "store/postgres/schema.hpp"
#include "store/postgres/values.hpp"

namespace finiquito::pg {

namespace {
// Gives null both for a table without a description and for a name the description lacks, so
// callers test one pointer for both. The result points into t->columns itself, which lets the
// cursor below recognise a key column by comparing addresses.
const ColumnInfo* describedColumn(const TableInfo* t, const std::string& name) {
  if (!t) return nullptr;
  const int i = t->columnIndex(name);
  return i < 0 ? nullptr : &t->columns[static_cast<size_t>(i)];
}

// A column as a condition or an order compares it: as a file compares it
// (texts without trailing blanks, byte for byte; dates as stored).
std::string compared(const TableInfo* t, const std::string& column) {
  const ColumnInfo* c = describedColumn(t, column);
  // Without a description the type is unknown, so the bare column is compared under the database's
  // own rules.
  if (!c) return ident(column);
  switch (c->type) {
    case ColumnType::Text:
      return fmt::format("rtrim({}) COLLATE \"C\"", ident(column));
    case ColumnType::Date:
      return fmt::format("{} COLLATE \"C\"", ident(column));
    case ColumnType::Real:
    case ColumnType::Long:
      break;
  }
  return ident(column);
}

// The placeholder must be shaped like the side compared() builds. A text is trimmed on both sides,
// so a stored "A" and a bound "A  " are equal, while a date is taken as it is. The rowid is tested
// first and gets its integer cast with or without a table description.
std::string parameter(const TableInfo* t, const std::string& column, int n) {
  const ColumnInfo* c = describedColumn(t, column);
  if (column == kRowid) return fmt::format("${}::int8", n);
  if (!c) return fmt::format("${}", n);
  switch (c->type) {
    case ColumnType::Text:
      return fmt::format("rtrim(${}::text)", n);
    case ColumnType::Date:
      return fmt::format("${}::text", n);
    case ColumnType::Real:
      return fmt::format("${}::float8", n);
    case ColumnType::Long:
      return fmt::format("${}::int8", n);
  }
  return fmt::format("${}", n);
}

// The rows of a query in file order come a page at a time (an export of a
// large table holds one page in memory).
constexpr int kPage = 5000;

// The constructor builds and prepares one statement, bind() stores values, and the first step()
// runs it or turns to rows the store has already read. The rowid is selected ahead of the
// requested columns, so requested column 0 is result column 1. The store is held by reference and
// must outlive the cursor.
class PgRowCursor final : public RowCursor {
 public:
  PgRowCursor(PostgresStore& store, const RowQuery& q) : store_(store), q_(q) {
    const TableInfo* t = findTable(q.table);
    if (!store.hasTable(q.table))
      throw Error(trf("{}: there is no table {}", store.path(), q.table));
    for (const std::string& c : q.columns)
      if (c != kRowid && !store.hasColumn(q.table, c))
        throw Error(trf("{}: table {} has no column {}", store.path(), q.table, c));
    columnCount_ = q.columns.size();
    std::string sql = "SELECT \"rowid\"";
    for (const std::string& c : q.columns) sql += ", " + ident(c);
    // Beneath a sandbox's shadow: the database's own table.
    sql += " FROM " +
           (q.beneathSandbox && store.sandboxed() ? ident(store.schema()) + "." : std::string()) +
           ident(q.table);
    std::string where;
    // Counts placeholders, not conditions: IsNull and NotBlank take no value and so use up no
    // number. With the conditions "A is null" and "B equals", B gets $1 and is bound as parameter
    // 0.
    int n = 0;
    for (const RowQuery::Condition& c : q.where) {
      where += where.empty() ? " WHERE " : " AND ";
      const ColumnInfo* info = describedColumn(t, c.column);
      switch (c.compare) {
        case RowQuery::Compare::IsNull:
          where += ident(c.column) + " IS NULL";
          // This continues the loop over the conditions, not just the switch, so the operator part
          // below is skipped.
          continue;
        case RowQuery::Compare::NotBlank:
          where += fmt::format("trim(coalesce({}::text, '')) <> ''", ident(c.column));
          continue;
        default:
          break;
      }
      // Equal has no case of its own below and keeps this operator.
      const char* op = "=";
      switch (c.compare) {
        case RowQuery::Compare::NotEqual:
          op = "<>";
          break;
        case RowQuery::Compare::Less:
          op = "<";
          break;
        case RowQuery::Compare::LessOrEqual:
          op = "<=";
          break;
        case RowQuery::Compare::Greater:
          op = ">";
          break;
        case RowQuery::Compare::GreaterOrEqual:
          op = ">=";
          break;
        default:
          break;
      }
      // Equality on the first key field is found through the key index.
      if (c.compare == RowQuery::Compare::Equal && t && !t->key.empty() && info &&
          info == &t->columns[static_cast<size_t>(t->key[0])])
        where += fmt::format("{} = {} AND {} IS NOT NULL", keyTerm(*t, 0),
                             parameter(t, c.column, ++n), ident(c.column));
      else
        where += fmt::format("{} {} {}", compared(t, c.column), op, parameter(t, c.column, ++n));
    }
    parameters_ = static_cast<size_t>(n);
    // A parameter never bound is sent as NULL, and an SQL comparison with NULL matches no row.
    values_.assign(parameters_, std::nullopt);
    std::string order;
    switch (q.order) {
      case RowQuery::Order::File:
        order = "\"rowid\"";
        break;
      case RowQuery::Order::Key:
        order = t ? keyOrder(*t) : std::string("\"rowid\"");
        if (t && t->uniqueKey && !t->key.empty()) order += ", \"rowid\"";
        break;
      case RowQuery::Order::Columns:
        // PostgreSQL sorts NULL last in ascending order, so NULLS FIRST has to be asked for. Each
        // term ends in a comma because the rowid always follows; it settles ties and keeps the
        // order repeatable.
        for (const std::string& c : q.orderBy) order += compared(t, c) + " NULLS FIRST, ";
        order += "\"rowid\"";
        break;
      // The order stays empty and no ORDER BY is written.
      case RowQuery::Order::Any:
        break;
    }
    // In file order without a limit the rows come a page at a time, each
    // after the last rowid read.
    paged_ = q.order == RowQuery::Order::File && q.limit == 0;
    // The page start takes the number after the caller's parameters: with two bound conditions it
    // is $3. fetch() must therefore add it last.
    if (paged_) {
      where += fmt::format("{}\"rowid\" > ${}", where.empty() ? " WHERE " : " AND ", n + 1);
      sql += where + " ORDER BY \"rowid\"" + fmt::format(" LIMIT {}", kPage);
    } else {
      sql += where;
      if (!order.empty()) sql += " ORDER BY " + order;
      if (q.limit > 0) sql += fmt::format(" LIMIT {}", q.limit);
    }
    kept_ = !paged_ &&
            (q.table == "VSV" || q.table == "VRBSYS" || q.table == "CNDPRD" || q.table == "FACTOR");
    // An employee's rows in the order of one date column (the payments), as
    // the rows read ahead of the employee answer it.
    if (t && !t->key.empty() && q.where.size() == 1 &&
        q.where[0].compare == RowQuery::Compare::Equal &&
        describedColumn(t, q.where[0].column) == &t->columns[static_cast<size_t>(t->key[0])] &&
        q.order == RowQuery::Order::Columns && q.orderBy.size() == 1 && q.limit == 0 &&
        !q.beneathSandbox) {
      // Only the first requiredColumns() columns are looked up. Any other name, the rowid
      // included, gives -1 and rules out the rows read ahead.
      auto columnOf = [&](const std::string& name) {
        for (size_t i = 0; i < t->requiredColumns(); ++i)
          if (name == t->columns[i].name) return static_cast<int>(i);
        return -1;
      };
      // Serves as both the sort column's index and a flag. Once it is -1, table_ stays null and
      // fromAhead() declines at once. Only a date column qualifies, since fromAhead() compares its
      // text byte for byte, as the statement does with COLLATE "C".
      aheadOrder_ = columnOf(q.orderBy[0]);
      if (aheadOrder_ >= 0 && t->columns[static_cast<size_t>(aheadOrder_)].type != ColumnType::Date)
        aheadOrder_ = -1;
      for (const std::string& c : q.columns) {
        aheadColumns_.push_back(columnOf(c));
        if (aheadColumns_.back() < 0) aheadOrder_ = -1;
      }
      if (aheadOrder_ >= 0) table_ = t;
    }
    name_ = store.statementName();
    // Rows kept for COPY are sent before the connection is used, here as before each prepare and
    // run below.
    store.flushCopies();
    try {
      store.connection().prepare(name_, sql);
    } catch (const Error& e) {
      throw Error(trf("reading table {}: {}", q.table, e.what()));
    }
  }

  // Parameters count from 0, and one out of range is ignored. Binding also drops the current
  // result, so the next step() starts again from the first row with the new value.
  void bind(size_t parameter, const StoredValue& v) override {
    if (parameter < values_.size()) values_[parameter] = parameterOf(v);
    reset();
  }

  // The first call runs the query, later ones move through its rows. After returning false the
  // cursor is back at its start, so a further call runs the query again with the same values.
  bool step() override {
    if (!started_) {
      started_ = true;
      // A page takes rowids greater than this one, so starting at the lowest value lets the first
      // page include zero and negative rowids.
      lastRowid_ = std::numeric_limits<int64_t>::min();
      if (fromAhead()) {
        row_ = -1;
      } else {
        ahead_ = nullptr;
        fetch();
        row_ = -1;
      }
    }
    if (ahead_) {
      if (++row_ < static_cast<int>(aheadRows_.size())) return true;
      started_ = false;
      ahead_ = nullptr;
      return false;
    }
    if (++row_ < result_.rows()) {
      // Kept up to date row by row, so that at the end of a page it holds the rowid after which
      // the next page begins.
      if (paged_) lastRowid_ = result_.int64(row_, 0);
      return true;
    }
    // A full page means more rows may follow; a shorter one was the last. 12000 rows come as 5000,
    // 5000 and 2000. With exactly 10000 the third fetch is empty, and control falls through to the
    // end below.
    if (paged_ && result_.rows() == kPage) {
      fetch();
      row_ = 0;
      if (row_ < result_.rows()) {
        lastRowid_ = result_.int64(row_, 0);
        return true;
      }
    }
    started_ = false;
    result_ = Result();
    return false;
  }
  // Valid only after step() has returned true, as are value() and valueText(), since all three
  // read at row_.
  int64_t rowid() const override {
    if (ahead_) return ahead_->rowids[aheadRows_[static_cast<size_t>(row_)]];
    return result_.int64(row_, 0);
  }
  StoredValue value(size_t column) const override {
    if (ahead_)
      return ahead_
          ->rows[aheadRows_[static_cast<size_t>(row_)]][static_cast<size_t>(aheadColumns_[column])]
          .view();
    return valueOf(result_, row_, static_cast<int>(column) + 1);
  }
  // NULL gives an empty text from either source, so a caller that must tell the two apart has to
  // use value().
  std::string valueText(size_t column) const override {
    if (ahead_) {
      const StoredValue v = value(column);
      if (v.isNull()) return {};
      if (v.kind == StoredValue::Kind::Integer) return std::to_string(v.integer);
      if (v.kind == StoredValue::Kind::Real) return realText(v.real);
      return std::string(v.text);
    }
    return result_.isNull(row_, static_cast<int>(column) + 1)
               ? std::string()
               : result_.str(row_, static_cast<int>(column) + 1);
  }
  // The bound values and the kept answers survive; only the position and the current rows are
  // dropped.
  void reset() override {
    started_ = false;
    result_ = Result();
    ahead_ = nullptr;
    row_ = -1;
  }

 private:
  // The rows read ahead of the employee bound, when there are: in the
  // statement's order (the date column byte for byte, NULL first, then the
  // rowid).
  bool fromAhead() {
    // With no table_ the query's shape does not qualify, and with no bound value there is no
    // employee to look up. Either way step() goes to the database.
    if (!table_ || values_.empty() || !values_[0]) return false;
    const PostgresStore::AheadRows* rows = store_.ahead(*table_, std::string(rtrim(*values_[0])));
    // Null means nothing was read ahead for this key, so the query must run. A set whose rows are
    // all gone is still an answer: no rows, without a query.
    if (!rows) return false;
    ahead_ = rows;
    aheadRows_.clear();
    // Positions are collected and sorted instead of the rows, which belong to the store and stay
    // as they are. One position serves both rows->rows and rows->rowids.
    for (size_t i = 0; i < rows->rows.size(); ++i)
      if (!rows->isGone(i)) aheadRows_.push_back(i);
    const size_t c = static_cast<size_t>(aheadOrder_);
    // Must agree with the ORDER BY in the constructor, or the order would depend on where the rows
    // came from. With rowid 7 NULL, 5 "A", and 9 and 3 both "B", the result is 7, 5, 3, 9.
    std::stable_sort(aheadRows_.begin(), aheadRows_.end(), [&](size_t a, size_t b) {
      const StoredValue x = rows->rows[a][c].view(), y = rows->rows[b][c].view();
      if (x.isNull() != y.isNull()) return x.isNull();
      if (!x.isNull()) {
        const int r = x.text.compare(y.text);
        if (r != 0) return r < 0;
      }
      return rows->rowids[a] < rows->rowids[b];
    });
    return true;
  }

  void fetch() {
    store_.flushCopies();
    // Inserts still held back for this table are sent first, so that the query sees them.
    store_.flushInserts(q_.table);
    Params p;
    for (const auto& v : values_) {
      if (v)
        p.add(*v);
      else
        p.addNull();
    }
    // Last, to match the highest placeholder number given in the constructor.
    if (paged_) p.add(lastRowid_);
    // The service tables that a settlement reads for every employee with the
    // same few keys: each answer kept while nothing may have changed them.
    std::string key;
    if (kept_) {
      // A changed epoch makes every kept answer stale. The limit of 4096 answers bounds the
      // memory, and reaching it empties the whole map.
      if (keptEpoch_ != store_.cacheEpoch() || answers_.size() >= 4096) {
        answers_.clear();
        keptEpoch_ = store_.cacheEpoch();
      }
      // The leading letter tells NULL from an empty text ("n" against "v"), and the separator
      // keeps neighbouring values apart: "A" followed by NULL becomes vA, separator, n, separator.
      for (const auto& v : p.values()) key += v ? "v" + *v + '\x1f' : std::string("n\x1f");
      auto it = answers_.find(key);
      if (it != answers_.end()) {
        result_ = it->second;
        return;
      }
    }
    try {
      result_ = store_.connection().run(name_, p);
    } catch (const Error& e) {
      throw Error(trf("reading table {}: {}", q_.table, e.what()));
    }
    // Reached only when the query succeeded, so a failure is never kept as an answer.
    if (kept_) answers_.emplace(std::move(key), result_);
  }

  PostgresStore& store_;
  RowQuery q_;
  std::string name_;
  size_t parameters_ = 0;
  std::vector<std::optional<std::string>> values_;
  bool paged_ = false, started_ = false;
  bool kept_ = false;
  uint64_t keptEpoch_ = 0;
  std::unordered_map<std::string, Result> answers_;
  int64_t lastRowid_ = 0;
  Result result_;
  int row_ = -1;
  // Answered from the rows read ahead (see fromAhead).
  const TableInfo* table_ = nullptr;
  int aheadOrder_ = -1;
  std::vector<int> aheadColumns_;
  const PostgresStore::AheadRows* ahead_ = nullptr;
  std::vector<size_t> aheadRows_;
};

// set() fills one row of values, which insert() and update() then write. The values stay after a
// write, so a column not set again is written with its previous value, and one never set is
// written as NULL. Each statement is prepared on first use.
class PgRowWriter final : public RowWriter {
 public:
  PgRowWriter(PostgresStore& store, const std::string& table,
              const std::vector<std::string>& columns)
      : store_(store), table_(table), columns_(columns) {
    if (!store.hasTable(table)) throw Error(trf("{}: there is no table {}", store.path(), table));
    for (const std::string& c : columns)
      if (c != kRowid && !store.hasColumn(table, c))
        throw Error(trf("{}: table {} has no column {}", store.path(), table, c));
    values_.assign(columns.size(), std::nullopt);
    const TableInfo* t = findTable(table);
    for (const std::string& c : columns) {
      const ColumnInfo* info = describedColumn(t, c);
      // Values travel as text, so each placeholder names its type. Dates are cast to text like
      // texts, and a column without a description gets no cast.
      casts_.push_back(c == kRowid                      ? "::int8"
                       : !info                          ? ""
                       : info->type == ColumnType::Real ? "::float8"
                       : info->type == ColumnType::Long ? "::int8"
                                                        : "::text");
    }
  }

  void set(size_t column, const StoredValue& v) override {
    if (column < values_.size()) values_[column] = parameterOf(v);
  }

  // The row takes one of three ways: kept for COPY, deferred with the unit's other new rows, or
  // inserted at once. The caller gets the rowid in each case, even when the row has not yet been
  // sent.
  int64_t insert() override {
    if (store_.copying()) {
      // A new database being filled: the rows go by COPY, with their rowids.
      int64_t rowid = 0;
      // Copies, because a rowid may be put in front below and the writer's own columns and values
      // must stay unchanged for the next row.
      std::vector<std::string> cols = columns_;
      std::vector<std::optional<std::string>> row = values_;
      auto given = std::find(cols.begin(), cols.end(), std::string(kRowid));
      if (given != cols.end()) {
        rowid = std::strtoll(row[static_cast<size_t>(given - cols.begin())].value_or("0").c_str(),
                             nullptr, 10);
      } else {
        rowid = store_.nextRowid(table_);
        // The column and its value both go in front, so names and values stay aligned.
        cols.insert(cols.begin(), kRowid);
        row.insert(row.begin(), std::to_string(rowid));
      }
      store_.keepForCopy(table_, std::move(cols), std::move(row));
      return rowid;
    }
    if (table_ == journalTableInfo().name && store_.defersInserts() &&
        std::find(columns_.begin(), columns_.end(), std::string(kRowid)) == columns_.end()) {
      // A settlement's journal entry, within its unit: sent with the unit's
      // other new rows (its lines), under the rowid it is given now.
      if (deferredColumns_.empty()) {
        // Built once, as the columns never change for a writer. The rowid comes first here and
        // must come first in the row below too.
        deferredColumns_.push_back(kRowid);
        deferredCasts_.push_back("::int8");
        deferredColumns_.insert(deferredColumns_.end(), columns_.begin(), columns_.end());
        deferredCasts_.insert(deferredCasts_.end(), casts_.begin(), casts_.end());
      }
      const int64_t rowid = store_.reserveRowid(table_);
      std::vector<std::optional<std::string>> row;
      row.reserve(values_.size() + 1);
      row.emplace_back(std::to_string(rowid));
      row.insert(row.end(), values_.begin(), values_.end());
      store_.deferInsert(table_, deferredColumns_, deferredCasts_, std::move(row));
      return rowid;
    }
    // For a real column A and a text column B this gives VALUES ($1::float8, $2::text). RETURNING
    // brings back the rowid the database assigned.
    const std::string& name = statement(insert_, [&] {
      std::string cols, values;
      for (size_t i = 0; i < columns_.size(); ++i) {
        cols += (i ? ", " : "") + ident(columns_[i]);
        values += fmt::format("{}${}{}", i ? ", " : "", i + 1, casts_[i]);
      }
      return fmt::format("INSERT INTO {} ({}) VALUES ({}) RETURNING \"rowid\"", ident(table_), cols,
                         values);
    });
    // The last argument is the rowid to name in an error; a new row has none yet, hence 0.
    Result r = run(name, std::nullopt, trf("writing table {}", table_), 0);
    return r.rows() ? r.int64(0, 0) : 0;
  }

  // Writes all the writer's columns, not just those set since the last write. With three columns
  // the rowid is $4, which run() adds after the values. The result is the number of rows changed,
  // 0 when no row has this rowid.
  int update(int64_t rowid) override {
    const std::string& name = statement(update_, [&] {
      std::string sets;
      for (size_t i = 0; i < columns_.size(); ++i)
        sets += fmt::format("{}{} = ${}{}", i ? ", " : "", ident(columns_[i]), i + 1, casts_[i]);
      return fmt::format("UPDATE {} SET {} WHERE \"rowid\" = ${}", ident(table_), sets,
                         columns_.size() + 1);
    });
    return static_cast<int>(run(name, rowid, trf("writing table {}", table_), rowid).changed());
  }

  // Does not use run(), which would send the column values too, while this statement takes the
  // rowid alone. Deferred inserts go out first, so that a row still waiting can be deleted.
  int erase(int64_t rowid) override {
    const std::string& name = statement(
        erase_, [&] { return fmt::format("DELETE FROM {} WHERE \"rowid\" = $1", ident(table_)); });
    store_.flushCopies();
    store_.flushInserts(table_);
    Result r;
    try {
      r = store_.connection().run(name, Params().add(rowid));
    } catch (const Error& e) {
      store_.failWrite(trf("deleting from table {}", table_), e, table_, rowid);
    }
    store_.wrote(table_);
    return static_cast<int>(r.changed());
  }

 private:
  // Calls make only while the name is empty. The name is stored after prepare() succeeds, so a
  // failed attempt leaves it empty and the next call tries again.
  template <class Make>
  const std::string& statement(std::string& name, Make make) {
    if (name.empty()) {
      store_.flushCopies();
      const std::string n = store_.statementName();
      store_.connection().prepare(n, make());
      name = n;
    }
    return name;
  }
  // rowid, when given, becomes the final parameter; row only tells failWrite() which row was
  // concerned. The store is told of the write once the statement has run.
  Result run(const std::string& name, std::optional<int64_t> rowid, const std::string& what,
             int64_t row) {
    store_.flushCopies();
    Params p;
    for (const auto& v : values_) {
      if (v)
        p.add(*v);
      else
        p.addNull();
    }
    if (rowid) p.add(*rowid);
    Result r;
    try {
      r = store_.connection().run(name, p);
    } catch (const Error& e) {
      store_.failWrite(what, e, table_, row);
    }
    store_.wrote(table_);
    return r;
  }

  PostgresStore& store_;
  std::string table_;
  std::vector<std::string> columns_;
  std::vector<const char*> casts_;
  std::vector<std::optional<std::string>> values_;
  // Names of the prepared statements; empty means not prepared yet.
  std::string insert_, update_, erase_;
  std::vector<std::string> deferredColumns_;
  std::vector<const char*> deferredCasts_;
};
}  // namespace

// The query is prepared here, so an unknown table or selected column throws now and not at the
// first step().
std::unique_ptr<RowCursor> PostgresStore::query(const RowQuery& q) {
  return std::make_unique<PgRowCursor>(*this, q);
}

// Unknown tables and columns throw here, but no statement is prepared until the first write that
// needs one. The writer refers to this store and must not outlive it.
std::unique_ptr<RowWriter> PostgresStore::writer(const std::string& table,
                                                 const std::vector<std::string>& columns) {
  return std::make_unique<PgRowWriter>(*this, table, columns);
}

}  // namespace finiquito::pg
