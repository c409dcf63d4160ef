// The PostgreSQL store's access of one payroll file: reads by key, walks by
// key a page at a time (continued after the last row read, so nothing is
// held open on the server between rows), file order, the salary-history
// statement, and the writes of the record.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "store/postgres/postgres_store.hpp"
#include "store/postgres/schema.hpp"
#include "store/postgres/values.hpp"
#include "store/statement.hpp"

namespace finiquito::pg {

namespace {
// The parameter cast of a column's values.
const char* castOf(ColumnType t) {
  switch (t) {
    case ColumnType::Text:
    case ColumnType::Date:
      return "::text";
    case ColumnType::Real:
      return "::float8";
    case ColumnType::Long:
      return "::int8";
  }
  return "";
}

// Rows per page of a walk: the first page small (most walks stop within an
// employee), then larger.
constexpr int kFirstPage = 16;
constexpr int kLargestPage = 1024;

// A column compared as a file compares it: texts without trailing blanks,
// byte for byte; dates as stored.
std::string comparedAsInAFile(const ColumnInfo& c) {
  switch (c.type) {
    case ColumnType::Text:
      return fmt::format("rtrim({}) COLLATE \"C\"", ident(c.name));
    case ColumnType::Date:
      return fmt::format("{} COLLATE \"C\"", ident(c.name));
    case ColumnType::Real:
    case ColumnType::Long:
      break;
  }
  return ident(c.name);
}

class PgTableCursor final : public TableCursor {
 public:
  PgTableCursor(PostgresStore& store, const TableInfo& t) : store_(store), info_(t) {
    select_ = selectList(t);
    keyCount_ = t.key.size();
    for (size_t k = 0; k < keyCount_; ++k) select_ += ", " + keyTerm(t, k);
  }

  void startRead(Read read, size_t n) override {
    endAll();
    read_ = read;
    components_ = std::min(n, keyCount_);
    keys_.assign(components_, std::string());
    started_ = false;
    aheadOnce_ = false;
    mode_ = read == Read::FileOrder ? Mode::FileOrder : read == Read::Get ? Mode::Get : Mode::Walk;
    if (mode_ == Mode::FileOrder) lastRowid_ = 0;
  }
  void bindKey(size_t k, const std::string& v) override {
    if (k < keys_.size())
      keys_[k] = info_.columns[info_.key[k]].type == ColumnType::Text ? std::string(rtrim(v)) : v;
  }
  void bindKey(size_t k, double v) override {
    if (k < keys_.size()) keys_[k] = realText(v);
  }
  void bindKey(size_t k, int32_t v) override {
    if (k < keys_.size()) keys_[k] = std::to_string(v);
  }
  void bindKey(size_t k, DayNumber v) override {
    if (k < keys_.size()) keys_[k] = v.iso();
  }

  bool startStatement(std::string_view text, int& code, std::string& message) override {
    endAll();
    std::string why;
    const std::optional<FileStatement> st = parseFileStatement(text, info_, why);
    if (!st) {
      code = 1;
      message = why;
      return false;
    }
    // The salary-history statement of an employee read ahead (every column,
    // the employee's code alone, in date order) is answered from the rows
    // read, which are in that order.
    if (st->columns.empty() && st->where.size() == 1 && st->where[0].text && !info_.key.empty() &&
        st->where[0].column == info_.key[0] && st->orderBy.size() == 1 && info_.key.size() > 1 &&
        st->orderBy[0].column == info_.key[1] && !st->orderBy[0].descending && info_.uniqueKey) {
      if (const AheadRowsPtr rows = store_.ahead(info_, std::string(rtrim(st->where[0].literal)))) {
        aheadRows_ = rows;
        aheadPos_ = static_cast<size_t>(-1);
        aheadWrites_ = store_.writes(info_.name);
        mode_ = Mode::Ahead;
        read_ = Read::Walk;
        components_ = 0;
        aheadStatement_ = true;
        return true;
      }
    }
    std::vector<int> columns = st->columns;
    if (columns.empty())
      for (size_t i = 0; i < info_.requiredColumns(); ++i) columns.push_back(static_cast<int>(i));
    std::string sql = "SELECT ";
    statementColumns_.assign(info_.columns.size(), -1);
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", " : "") + ident(info_.columns[static_cast<size_t>(columns[i])].name);
      if (statementColumns_[static_cast<size_t>(columns[i])] < 0)
        statementColumns_[static_cast<size_t>(columns[i])] = static_cast<int>(i);
    }
    sql += " FROM " + ident(info_.name);
    Params params;
    for (size_t i = 0; i < st->where.size(); ++i) {
      const ColumnInfo& c = info_.columns[static_cast<size_t>(st->where[i].column)];
      const bool isText = c.type == ColumnType::Text;
      sql += fmt::format("{}{} = {}${}{}", i ? " AND " : " WHERE ", comparedAsInAFile(c),
                         isText ? "rtrim(" : "", i + 1, isText ? "::text)" : castOf(c.type));
      params.add(st->where[i].literal);
    }
    std::string order;
    for (const FileStatement::Order& o : st->orderBy)
      order += comparedAsInAFile(info_.columns[static_cast<size_t>(o.column)]) +
               (o.descending ? " DESC NULLS LAST, " : " NULLS FIRST, ");
    sql += " ORDER BY " + order + "\"rowid\"";
    // The same statement for another employee is the same shape: prepared once.
    auto it = shapes_.find(sql);
    if (it == shapes_.end()) {
      if (shapes_.size() >= 8) shapes_.clear();
      const std::string name = store_.statementName();
      try {
        store_.flushCopies();
        store_.flushInserts(info_.name);
        store_.connection().prepare(name, sql);
      } catch (const Error& e) {
        code = 1;
        message = e.what();
        return false;
      }
      it = shapes_.emplace(sql, name).first;
    }
    try {
      store_.flushInserts(info_.name);
      page_ = store_.connection().run(it->second, params);
    } catch (const Error& e) {
      code = 1;
      message = e.what();
      return false;
    }
    mode_ = Mode::Statement;
    row_ = -1;
    more_ = false;
    return true;
  }

  bool step() override {
    switch (mode_) {
      case Mode::None:
        return false;
      case Mode::Statement:
        if (++row_ < page_.rows()) return true;
        endAll();
        return false;
      case Mode::Ahead: {
        if (read_ == Read::Get && aheadOnce_) {
          endAll();
          return false;
        }
        if (aheadWrites_ != store_.writes(info_.name)) {
          // Rows were added since the last step (the lines the settlement
          // writes): on after the row read last, wherever it is now.
          aheadWrites_ = store_.writes(info_.name);
          if (aheadPos_ != static_cast<size_t>(-1))
            for (size_t i = 0; i < aheadRows_->rowids.size(); ++i)
              if (aheadRows_->rowids[i] == aheadLast_) aheadPos_ = i;
        }
        while (++aheadPos_ < aheadRows_->rows.size()) {
          if (aheadRows_->isGone(aheadPos_)) continue;
          if (read_ == Read::Get ? aheadEqual(aheadPos_) : aheadNotLower(aheadPos_)) {
            aheadOnce_ = true;
            aheadLast_ = aheadRows_->rowids[aheadPos_];
            return true;
          }
        }
        endAll();
        return false;
      }
      case Mode::Get:
      case Mode::Walk:
      case Mode::FileOrder:
        break;
    }
    if (!started_) {
      started_ = true;
      if (mode_ != Mode::FileOrder && components_ > 0 && fromAhead()) return step();
      fetch(true);
    } else if (++row_ >= page_.rows() ||
               (mode_ != Mode::FileOrder && store_.writes(info_.name) != pageWrites_) ||
               (mode_ == Mode::FileOrder && inRun() && store_.claims() != claimsSeen_)) {
      // The page is read, or this connection wrote the table since it was
      // read: the rows after the last one read come from the server. (A walk
      // in file order is a run's walk of its headers, which rewrites the
      // header it read last, behind the walk.)
      if (!more_ && row_ >= page_.rows()) return finish();
      if (mode_ == Mode::Get) return finish();
      // Read again after a write: the rows the page had left, not a larger
      // page (a walk that deletes the rows it meets, as a settlement does
      // with its lines, would otherwise read ever more rows past its own).
      const int left = row_ < page_.rows() ? page_.rows() - row_ : 0;
      continueAfter(row_ - 1);
      fetch(false, left);
    }
    if (row_ >= page_.rows()) return finish();
    rowid_ = page_.int64(row_, 0);
    if (mode_ == Mode::FileOrder) lastRowid_ = rowid_;
    if (mode_ == Mode::FileOrder && inRun()) store_.handed(rowid_);
    return true;
  }

  int64_t rowid() const override {
    if (mode_ == Mode::Statement) return 0;
    if (mode_ == Mode::Ahead) return aheadStatement_ ? 0 : aheadRows_->rowids[aheadPos_];
    return rowid_;
  }

  StoredValue value(int column) const override {
    if (mode_ == Mode::Ahead)
      return aheadRows_->rows[aheadPos_][static_cast<size_t>(column)].view();
    int c = column + 1;
    if (mode_ == Mode::Statement) {
      c = column < static_cast<int>(statementColumns_.size()) ? statementColumns_[column] : -1;
      if (c < 0) return StoredValue::null();
    }
    if (row_ < 0 || row_ >= page_.rows()) return StoredValue::null();
    return valueOf(page_, row_, c);
  }

  std::string_view valueText(int column) const override {
    const StoredValue v = value(column);
    if (mode_ == Mode::Ahead || v.isNull()) return v.text;
    const int c =
        mode_ == Mode::Statement ? statementColumns_[static_cast<size_t>(column)] : column + 1;
    return page_.text(row_, c);
  }

  void release() override {}
  void endRead() override {
    // A walk in file order keeps its place: the next step reads on after
    // the last row (from the page, which holds nothing open on the server).
    if (mode_ == Mode::FileOrder) return;
    endAll();
  }

  int64_t findStatementRow() override {
    if (mode_ == Mode::Ahead && aheadStatement_) return aheadRows_->rowids[aheadPos_];
    if (mode_ != Mode::Statement || row_ < 0 || row_ >= page_.rows()) return 0;
    std::string sql = "SELECT \"rowid\" FROM " + ident(info_.name);
    Params params;
    int n = 0;
    for (size_t c = 0; c < statementColumns_.size(); ++c) {
      const int sc = statementColumns_[c];
      if (sc < 0) continue;
      sql += fmt::format("{}{} IS NOT DISTINCT FROM ${}{}", n ? " AND " : " WHERE ",
                         ident(info_.columns[c].name), n + 1, castOf(info_.columns[c].type));
      if (page_.isNull(row_, sc))
        params.addNull();
      else
        params.add(page_.text(row_, sc));
      ++n;
    }
    sql += " ORDER BY \"rowid\" LIMIT 1";
    try {
      Result r = store_.connection().exec(sql, params);
      return r.rows() ? r.int64(0, 0) : 0;
    } catch (const Error&) {
      return 0;
    }
  }

  bool readRow(int64_t rowid, const std::function<void()>& load) override {
    store_.flushCopies();
    store_.flushInserts(info_.name);
    const std::string name = statement("byRowid", [&] {
      return fmt::format("SELECT {} FROM {} WHERE \"rowid\" = $1", select_, ident(info_.name));
    });
    Result r;
    try {
      r = store_.connection().run(name, Params().add(rowid));
    } catch (const Error& e) {
      throw Error(trf("reading table {}: {}", info_.name, e.what()));
    }
    if (r.rows() == 0) return false;
    // The read in progress goes on afterwards as if nothing had been read.
    const Mode mode = mode_;
    Result page = page_;
    const int row = row_;
    const int64_t current = rowid_;
    auto restore = [&] {
      mode_ = mode;
      page_ = page;
      row_ = row;
      rowid_ = current;
    };
    mode_ = Mode::Get;
    page_ = r;
    row_ = 0;
    rowid_ = rowid;
    try {
      load();
    } catch (...) {
      restore();
      throw;
    }
    restore();
    return true;
  }

  bool startWrite(Write write) override {
    if (write == Write::UpdateValues)
      return false;  // an update leaves the key's index alone when it can
    write_ = write;
    values_.clear();
    values_.resize(info_.requiredColumns());
    return true;
  }
  void bindValue(int column, const std::string& v) override {
    values_[static_cast<size_t>(column)] = v;
  }
  void bindValue(int column, double v) override {
    values_[static_cast<size_t>(column)] = realText(v);
  }
  void bindValue(int column, int32_t v) override {
    values_[static_cast<size_t>(column)] = std::to_string(v);
  }
  void bindValue(int column, DayNumber v) override {
    values_[static_cast<size_t>(column)] = v.iso();
  }

  int finishWrite(int64_t& rowid) override {
    store_.flushCopies();
    const size_t n = info_.requiredColumns();
    if (write_ == Write::Insert && store_.defersInserts()) {
      // Sent with the unit's other new rows; its rowid is the one it gets.
      if (deferredColumns_.empty()) {
        deferredColumns_.push_back(kRowid);
        deferredCasts_.push_back("::int8");
        for (size_t i = 0; i < n; ++i) {
          deferredColumns_.push_back(info_.columns[i].name);
          deferredCasts_.push_back(castOf(info_.columns[i].type));
        }
      }
      rowid = store_.reserveRowid(info_.name);
      std::vector<std::optional<std::string>> row;
      row.reserve(n + 1);
      row.emplace_back(std::to_string(rowid));
      row.insert(row.end(), values_.begin(), values_.end());
      MirrorWrite mirror(store_, info_);
      store_.deferInsert(info_.name, deferredColumns_, deferredCasts_, std::move(row));
      if (mirror.on) store_.aheadInserted(info_, rowid, values_);
      return 1;
    }
    if (write_ == Write::Update && store_.defersInserts()) {
      // The header rewritten at the end of its settlement: sent with the
      // unit's new rows.
      if (updateColumns_.empty())
        for (size_t i = 0; i < n; ++i) {
          updateColumns_.push_back(info_.columns[i].name);
          updateCasts_.push_back(castOf(info_.columns[i].type));
        }
      store_.deferUpdate(info_.name, updateColumns_, updateCasts_, values_, rowid);
      return 1;
    }
    store_.flushInserts(info_.name);
    Params params;
    for (const auto& v : values_) {
      if (v)
        params.add(*v);
      else
        params.addNull();
    }
    std::string name;
    if (write_ == Write::Insert) {
      name = statement("insert", [&] {
        std::string cols, values;
        for (size_t i = 0; i < n; ++i) {
          cols += (i ? ", " : "") + ident(info_.columns[i].name);
          values += fmt::format("{}${}{}", i ? ", " : "", i + 1, castOf(info_.columns[i].type));
        }
        return fmt::format("INSERT INTO {} ({}) VALUES ({}) RETURNING \"rowid\"", ident(info_.name),
                           cols, values);
      });
    } else {
      name = statement("update", [&] {
        std::string sets;
        for (size_t i = 0; i < n; ++i)
          sets += fmt::format("{}{} = ${}{}", i ? ", " : "", ident(info_.columns[i].name), i + 1,
                              castOf(info_.columns[i].type));
        return fmt::format("UPDATE {} SET {} WHERE \"rowid\" = ${}", ident(info_.name), sets,
                           n + 1);
      });
      params.add(rowid);
    }
    Result r;
    try {
      r = store_.connection().run(name, params);
    } catch (const Error& e) {
      store_.failWrite(trf("writing table {}", info_.name), e, info_.name,
                       write_ == Write::Insert ? 0 : rowid);
    }
    if (write_ == Write::Insert && r.rows() == 1) {
      MirrorWrite mirror(store_, info_);
      store_.wrote(info_.name);
      rowid = r.int64(0, 0);
      if (mirror.on) store_.aheadInserted(info_, rowid, values_);
      return 1;
    }
    store_.wrote(info_.name);
    if (write_ == Write::Insert) return r.rows();
    return static_cast<int>(r.changed());
  }

  int erase(int64_t rowid) override {
    store_.flushCopies();
    store_.flushInserts(info_.name);
    const std::string name = statement("erase", [&] {
      return fmt::format("DELETE FROM {} WHERE \"rowid\" = $1", ident(info_.name));
    });
    Result r;
    try {
      r = store_.connection().run(name, Params().add(rowid));
    } catch (const Error& e) {
      store_.failWrite(trf("deleting from table {}", info_.name), e, info_.name, rowid);
    }
    // The row read last, of the rows read ahead: gone from them too (any
    // other row: they are dropped).
    const bool current = mode_ == Mode::Ahead && !aheadStatement_ &&
                         aheadPos_ < aheadRows_->rowids.size() &&
                         aheadRows_->rowids[aheadPos_] == rowid && r.changed() == 1;
    {
      MirrorWrite mirror(store_, info_, current);
      store_.wrote(info_.name);
      if (mirror.on) store_.aheadErased(aheadRows_, aheadPos_);
    }
    return static_cast<int>(r.changed());
  }

 private:
  // A write of this cursor that keeps the rows read ahead of the table as
  // they change (PostgresStore::mirrors); others drop them.
  struct MirrorWrite {
    MirrorWrite(PostgresStore& s, const TableInfo& t, bool keep = true)
        : store(s), on(keep && s.mirrors(t)) {
      store.mirrorWrite = on;
    }
    ~MirrorWrite() { store.mirrorWrite = false; }
    PostgresStore& store;
    bool on;
  };

  enum class Mode { None, Get, Walk, FileOrder, Statement, Ahead };

  void endAll() {
    mode_ = Mode::None;
    aheadStatement_ = false;
    page_ = Result();
    row_ = -1;
    more_ = false;
    aheadRows_ = nullptr;
  }
  bool finish() {
    if (mode_ == Mode::FileOrder) {
      // At the end for now; a later step looks again after the last row.
      more_ = true;
      row_ = page_.rows();
      return false;
    }
    endAll();
    return false;
  }

  // A statement of this cursor, prepared once.
  template <class Make>
  std::string statement(const std::string& what, Make make) {
    auto it = prepared_.find(what);
    if (it != prepared_.end()) return it->second;
    const std::string name = store_.statementName();
    store_.connection().prepare(name, make());
    prepared_.emplace(what, name);
    return name;
  }

  // Reads the first page of the read (first) or the page after the last row
  // read.
  // `left`: the rows of the page before not yet read, when it is read
  // again for a write (0: the page before was read to its end).
  void fetch(bool first, int left = 0) {
    store_.flushCopies();
    store_.flushInserts(info_.name);
    const int pageSize = mode_ == Mode::Get ? 1
                         : first            ? kFirstPage
                         : left > 0         ? std::max(left, kFirstPage)
                                            : std::min(lastPage_ * 2, kLargestPage);
    lastPage_ = pageSize;
    Params params;
    std::string name;
    const std::string table = ident(info_.name);
    if (mode_ == Mode::FileOrder && inRun()) {
      // A worker's walk of the headers: the next chunk it claims.
      const std::vector<int64_t> ids = store_.claimHeaders();
      claimsSeen_ = store_.claims();
      std::string array = "{";
      for (size_t i = 0; i < ids.size(); ++i) array += (i ? "," : "") + std::to_string(ids[i]);
      name = statement("claimed", [&] {
        return fmt::format(
            "SELECT {} FROM {} WHERE \"rowid\" = ANY($1::int8[]) AND $2::int8 > 0 ORDER BY "
            "\"rowid\"",
            select_, table);
      });
      params.add(array + "}");
    } else if (mode_ == Mode::FileOrder) {
      name = statement("file", [&] {
        return fmt::format("SELECT {} FROM {} WHERE \"rowid\" > $1 ORDER BY \"rowid\" LIMIT $2",
                           select_, table);
      });
      params.add(lastRowid_);
    } else if (first) {
      name = statement(fmt::format("{}{}", mode_ == Mode::Get ? "get" : "walk", components_), [&] {
        std::string where;
        if (components_ > 0) {
          std::string terms, values;
          for (size_t k = 0; k < components_; ++k) {
            terms += (k ? ", " : "") + keyTerm(info_, k);
            values += fmt::format("{}${}{}", k ? ", " : "", k + 1,
                                  castOf(info_.columns[info_.key[k]].type));
          }
          where =
              fmt::format(" WHERE ({}) {} ({})", terms, mode_ == Mode::Get ? "=" : ">=", values);
        }
        return fmt::format("SELECT {} FROM {}{} ORDER BY {} LIMIT ${}", select_, table, where,
                           keyOrder(info_), components_ + 1);
      });
      for (const std::string& k : keys_) params.add(k);
    } else {
      // After the last row read, in key order.
      const bool withRowid = !info_.uniqueKey || keyCount_ == 0;
      name = statement("after", [&] {
        std::string terms, values;
        for (size_t k = 0; k < keyCount_; ++k) {
          terms += (k ? ", " : "") + keyTerm(info_, k);
          values += fmt::format("{}${}{}", k ? ", " : "", k + 1,
                                castOf(info_.columns[info_.key[k]].type));
        }
        if (withRowid) {
          terms += std::string(keyCount_ ? ", " : "") + "\"rowid\"";
          values += fmt::format("{}${}::int8", keyCount_ ? ", " : "", keyCount_ + 1);
        }
        return fmt::format("SELECT {} FROM {} WHERE ({}) > ({}) ORDER BY {} LIMIT ${}", select_,
                           table, terms, values, keyOrder(info_), keyCount_ + (withRowid ? 2 : 1));
      });
      for (const std::string& k : lastKey_) params.add(k);
      if (withRowid) params.add(lastRowid_);
    }
    params.add(pageSize);
    try {
      page_ = store_.connection().run(name, params);
    } catch (const Error& e) {
      throw Error(trf("reading table {}: {}", info_.name, e.what()));
    }
    pageWrites_ = store_.writes(info_.name);
    row_ = 0;
    more_ =
        (page_.rows() == pageSize && mode_ != Mode::Get) || (mode_ == Mode::FileOrder && inRun());
    // The headers of a run in file order: their employees' rows are read at
    // once, for the reads of their settlements.
    if (mode_ == Mode::FileOrder && std::strcmp(info_.name, "LQE") == 0 && page_.rows() > 0) {
      std::vector<std::string> employees;
      for (int i = 0; i < page_.rows(); ++i)
        if (!page_.isNull(i, 1)) employees.push_back(page_.str(i, 1));
      store_.readAheadPage(employees, true);
    }
  }

  // The next page starts after row `row` of the page (the last one read).
  void continueAfter(int row) {
    if (mode_ == Mode::FileOrder || row < 0 || row >= page_.rows()) return;
    lastRowid_ = page_.int64(row, 0);
    lastKey_.clear();
    const int firstKey = 1 + static_cast<int>(info_.requiredColumns());
    for (size_t k = 0; k < keyCount_; ++k)
      lastKey_.push_back(page_.str(row, firstKey + static_cast<int>(k)));
  }

  // A read of an employee whose rows were read ahead is served from them.
  bool fromAhead() {
    const AheadRowsPtr rows = store_.ahead(info_, keys_[0]);
    if (!rows) return false;
    aheadRows_ = rows;
    aheadPos_ = static_cast<size_t>(-1);
    aheadWrites_ = store_.writes(info_.name);
    mode_ = Mode::Ahead;
    return true;
  }
  // Key component k of ahead row i as compared with the bound value: < 0,
  // 0, > 0.
  int compareAhead(size_t i, size_t k) const {
    const ColumnInfo& c = info_.columns[info_.key[k]];
    const StoredValue v = aheadRows_->rows[i][static_cast<size_t>(info_.key[k])].view();
    switch (c.type) {
      case ColumnType::Text:
      case ColumnType::Date: {
        std::string_view s = v.isNull() ? std::string_view() : v.text;
        if (c.type == ColumnType::Text) s = rtrim(s);
        const int r = s.compare(keys_[k]);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
      }
      case ColumnType::Real:
      case ColumnType::Long:
        break;
    }
    const double a = v.number(), b = std::strtod(keys_[k].c_str(), nullptr);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  bool aheadEqual(size_t i) const {
    for (size_t k = 0; k < components_; ++k)
      if (compareAhead(i, k) != 0) return false;
    return true;
  }
  bool aheadNotLower(size_t i) const {
    for (size_t k = 0; k < components_; ++k) {
      const int r = compareAhead(i, k);
      if (r != 0) return r > 0;
    }
    return true;
  }

  using AheadRowsPtr = const PostgresStore::AheadRows*;
  // The walk of the headers of a worker of a run (see PostgresStore::joinRun).
  bool inRun() const { return store_.inRun() && std::strcmp(info_.name, "LQE") == 0; }
  uint64_t claimsSeen_ = 0;

  PostgresStore& store_;
  const TableInfo& info_;
  std::string select_;
  size_t keyCount_ = 0;
  std::map<std::string, std::string> prepared_;
  std::map<std::string, std::string> shapes_;

  Mode mode_ = Mode::None;
  Read read_ = Read::Get;
  size_t components_ = 0;
  std::vector<std::string> keys_;
  bool started_ = false;
  Result page_;
  int row_ = -1;
  bool more_ = false;
  int lastPage_ = kFirstPage;
  uint64_t pageWrites_ = 0;
  int64_t rowid_ = 0, lastRowid_ = 0;
  std::vector<std::string> lastKey_;
  std::vector<int> statementColumns_;
  AheadRowsPtr aheadRows_ = nullptr;
  size_t aheadPos_ = 0;
  uint64_t aheadWrites_ = 0;  // the table's writes when the position was known
  int64_t aheadLast_ = 0;     // the rowid of the row read last
  bool aheadOnce_ = false;
  bool aheadStatement_ = false;  // the ahead rows answer a statement

  Write write_ = Write::Insert;
  std::vector<std::string> deferredColumns_;
  std::vector<const char*> deferredCasts_;
  std::vector<std::string> updateColumns_;
  std::vector<const char*> updateCasts_;
  std::vector<std::optional<std::string>> values_;
};
}  // namespace

std::unique_ptr<TableCursor> PostgresStore::cursor(const TableInfo& t) {
  return std::make_unique<PgTableCursor>(*this, t);
}

}  // namespace finiquito::pg
