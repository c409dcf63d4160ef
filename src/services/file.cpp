// The untyped payroll file: reads by key, key walks, file order, the
// statement property, and typed transfer of column values with the checks
// that keep bad stored data from reaching the settlement. The store's cursor
// does the reading and writing.
#include "services/file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/store.hpp"

namespace finiquito {

namespace {
bool named(const TableInfo& t, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strcmp(t.name, name) == 0) return true;
  return false;
}

// The configuration tables: read with the same keys for many employees of a
// run, and never written by a settlement run.
bool isConfiguration(const TableInfo& t) {
  return named(t, {"TNM", "CNM", "CTB", "APT", "CMP", "CAD", "TAG", "TIM", "VSY", "VLD", "PCE"});
}
// Files of the employee that a settlement walks several times from the same
// key (the absences once per concept that deducts them, the savings once per
// concept of the balance sums), and never writes.
bool isWalkedAgain(const TableInfo& t) {
  return named(t, {"APE", "AHE"});
}
}  // namespace

FileBase::FileBase(Store& store, const TableInfo& info)
    : store_(store),
      info_(info),
      cursor_(store.cursor(info)),
      keepsReads_(isConfiguration(info)),
      keepsWalks_(isConfiguration(info) || isWalkedAgain(info)) {}

uint64_t FileBase::keptReadsEpoch() const {
  return keepsReads_ ? store_.keptReadsEpoch() : 0;
}
uint64_t FileBase::keptWalksEpoch() const {
  return keepsWalks_ ? store_.keptReadsEpoch() : 0;
}

void FileBase::abandonRead() {
  if (mode_ != Mode::None) cursor_->endRead();
  mode_ = Mode::None;
  ++walkSerial_;
  replaying_ = false;
}

bool FileBase::aboveLowest(const std::string& v) {
  return !isBlank(v);
}
bool FileBase::aboveLowest(double v) {
  return v > 0;
}
bool FileBase::aboveLowest(int32_t v) {
  return v > 0;
}
bool FileBase::aboveLowest(DayNumber v) {
  return v.isSet();
}

void FileBase::appendKeyPart(std::string& key, const std::string& v) {
  const uint32_t n = static_cast<uint32_t>(v.size());
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key.append(v);
}
void FileBase::appendKeyPart(std::string& key, double v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void FileBase::appendKeyPart(std::string& key, int32_t v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void FileBase::appendKeyPart(std::string& key, DayNumber v) {
  const int32_t n = v.value();
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
}

FileBase::~FileBase() = default;

void FileBase::close(int) {
  if (openCount_ > 0) --openCount_;
  endWalk();
}

void FileBase::endWalk() {
  ++walkSerial_;
  replaying_ = false;
  cursor_->endRead();
  // A walk in file order keeps its place (the rowid last read), so it goes on
  // where it stopped.
  if (mode_ == Mode::FileOrder) return;
  mode_ = Mode::None;
}

void FileBase::prepareGet(size_t n) {
  ++walkSerial_;
  replaying_ = false;
  cursor_->startRead(TableCursor::Read::Get, n);
  bindingWrite_ = false;
  mode_ = Mode::Key;
}

void FileBase::preparePosition(size_t n, bool above) {
  ++walkSerial_;
  replaying_ = false;
  cursor_->startRead(above ? TableCursor::Read::WalkAbove : TableCursor::Read::Walk, n);
  bindingWrite_ = false;
  mode_ = Mode::Key;
}

void FileBase::positionStartImpl() {
  ++walkSerial_;
  replaying_ = false;
  cursor_->startRead(TableCursor::Read::FileOrder, 0);
  mode_ = Mode::FileOrder;
}

bool FileBase::setSqlImpl(const std::string& sql, int& code, std::string& message) {
  ++walkSerial_;
  replaying_ = false;
  mode_ = Mode::None;
  if (!cursor_->startStatement(sql, code, message)) return false;
  mode_ = Mode::Sql;
  return true;
}

bool FileBase::step() {
  if (mode_ == Mode::None) return false;
  if (!cursor_->step()) {
    if (mode_ != Mode::FileOrder) mode_ = Mode::None;
    return false;
  }
  rowid_ = cursor_->rowid();
  return true;
}

void FileBase::releaseRow() {
  cursor_->release();
}

void FileBase::prepareWrite(bool insert) {
  if (!insert && rowid_ == 0)
    throw Error(trf("table {}: no record was read to rewrite", info_.name));
  cursor_->startWrite(insert ? TableCursor::Write::Insert : TableCursor::Write::Update);
  bindingWrite_ = true;
  writing_ = insert ? Writing::Insert : Writing::Update;
}

bool FileBase::prepareValuesRewrite() {
  if (rowid_ == 0 || !cursor_->startWrite(TableCursor::Write::UpdateValues)) return false;
  bindingWrite_ = true;
  writing_ = Writing::Values;
  return true;
}

namespace {
// A write of one row that changed another number of rows: a trigger that
// ignores it, or a table whose "rowid" is a column of its own. What the run
// would report would not be what is stored.
enum class Write { Add, Rewrite, Delete };
[[noreturn]] void notOneRow(const TableInfo& t, Write what, int64_t rowid, int changed) {
  switch (what) {
    case Write::Add:
      throw Error(
          trf("table {}: adding a row changed {} rows instead of one (a trigger or the table's "
              "definition in this database)",
              t.name, changed));
    case Write::Rewrite:
      throw Error(
          trf("table {}: rewriting row {} changed {} rows instead of one (a trigger or the "
              "table's definition in this database)",
              t.name, rowid, changed));
    case Write::Delete:
      break;
  }
  throw Error(
      trf("table {}: deleting row {} changed {} rows instead of one (a trigger or the table's "
          "definition in this database)",
          t.name, rowid, changed));
}
}  // namespace

bool FileBase::finishWrite() {
  const bool isInsert = writing_ == Writing::Insert;
  int64_t rowid = isInsert ? 0 : rowid_;
  const int changed = cursor_->finishWrite(rowid);
  // The key columns as stored are not those bound: the full update writes them.
  if (changed == 0 && writing_ == Writing::Values) return false;
  if (changed != 1) notOneRow(info_, isInsert ? Write::Add : Write::Rewrite, rowid_, changed);
  if (isInsert) rowid_ = rowid;
  return true;
}

void FileBase::eraseCurrent() {
  if (rowid_ == 0) throw Error(trf("table {}: no record was read to delete", info_.name));
  const int changed = cursor_->erase(rowid_);
  if (changed != 1) notOneRow(info_, Write::Delete, rowid_, changed);
}

bool FileBase::readRow(int64_t rowid, const std::function<void()>& load) {
  // The read in progress (a walk of the headers in file order, say) goes on
  // afterwards as if nothing had been read.
  const Mode mode = mode_;
  const int64_t current = rowid_;
  struct Restore {
    FileBase& f;
    Mode mode;
    int64_t rowid;
    ~Restore() {
      f.mode_ = mode;
      f.rowid_ = rowid;
    }
  } restore{*this, mode, current};
  return cursor_->readRow(rowid, [&] {
    mode_ = Mode::Key;
    rowid_ = rowid;
    load();
  });
}

// --- values --------------------------------------------------------------

std::string FileBase::rowName(int64_t* found) const {
  if (found) *found = rowid_;
  if (mode_ != Mode::Sql) return trf("row {}", rowid_);
  // A row of a statement given to the file holds no rowid: the table's rows
  // that hold the values of the row read are the row.
  if (const int64_t row = cursor_->findStatementRow()) {
    if (found) *found = row;
    return trf("row {}", row);
  }
  return tr("a row of the statement given to the file");
}

bool FileBase::storedLeadDiffers(const std::string& lead) const {
  if (mode_ == Mode::None || info_.key.empty() ||
      info_.columns[info_.key[0]].type != ColumnType::Text)
    return false;
  const StoredValue v = cursor_->value(info_.key[0]);
  if (v.isNull()) return !lead.empty();
  return rtrim(cursor_->valueText(info_.key[0])) != std::string_view(lead);
}

namespace {
[[noreturn]] void badValue(const TableInfo& t, int column, const FileBase& file,
                           const std::string& what) {
  int64_t rowid = 0;
  const std::string row = file.rowName(&rowid);
  throw DataError(trf("table {}, column {}, {}: {}", t.name, t.columns[column].name, row, what),
                  t.name, rowid);
}
}  // namespace

void FileBase::checkValue(int column, const std::string& v) const {
  if (auto why = textFault(info_.columns[column], v))
    throw DataError(trf("table {}, column {}: {}", info_.name, info_.columns[column].name, *why),
                    info_.name);
}

void FileBase::checkValue(int column, double v) const {
  if (!std::isfinite(v))
    throw DataError(trf("table {}, column {}: the value is not a finite number", info_.name,
                        info_.columns[column].name),
                    info_.name);
}

void FileBase::bindValue(int param, int column, const std::string& v) {
  // Only what is written must fit its field; a longer key simply finds nothing.
  if (!bindingWrite_) return cursor_->bindKey(static_cast<size_t>(param - 1), v);
  checkValue(column, v);
  cursor_->bindValue(column, v);
}

void FileBase::bindValue(int param, int column, double v) {
  checkValue(column, v);
  if (!bindingWrite_) return cursor_->bindKey(static_cast<size_t>(param - 1), v);
  cursor_->bindValue(column, v);
}

void FileBase::bindValue(int param, int column, int32_t v) {
  if (!bindingWrite_) return cursor_->bindKey(static_cast<size_t>(param - 1), v);
  cursor_->bindValue(column, v);
}

void FileBase::bindValue(int param, int column, DayNumber v) {
  if (!bindingWrite_) return cursor_->bindKey(static_cast<size_t>(param - 1), v);
  cursor_->bindValue(column, v);
}

void FileBase::readValue(int column, std::string& out) const {
  const StoredValue v = cursor_->value(column);
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return out.clear();
    case StoredValue::Kind::Text:
      out.assign(v.text);
      break;
    case StoredValue::Kind::Blob:
      out.assign(v.text);
      badValue(info_, column, *this, tr("binary data where a text is expected"));
    case StoredValue::Kind::Integer:
    case StoredValue::Kind::Real:
      out.assign(cursor_->valueText(column));
      break;
  }
  // A field's text ends at its NUL: a stored text that holds one is not a
  // text of the payroll (and would be cut wherever it is passed on as a C
  // string, as in the salary-history statement).
  if (auto why = textFault(info_.columns[column], out)) badValue(info_, column, *this, *why);
}

void FileBase::readValue(int column, double& out) const {
  out = 0;
  const StoredValue v = cursor_->value(column);
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return;
    case StoredValue::Kind::Integer:
      out = static_cast<double>(v.integer);
      return;
    case StoredValue::Kind::Real:
      out = v.real;
      break;
    case StoredValue::Kind::Text:
      if (auto why = numberFault(v.text, out)) badValue(info_, column, *this, *why);
      break;
    default:
      badValue(info_, column, *this, tr("binary data where a number is expected"));
  }
  if (!std::isfinite(out))
    badValue(info_, column, *this, trf("the value {} is not a finite number", out));
}

void FileBase::readValue(int column, int32_t& out) const {
  double d = 0;
  readValue(column, d);
  if (auto why = longFault(d)) badValue(info_, column, *this, *why);
  out = static_cast<int32_t>(d);
}

void FileBase::readValue(int column, DayNumber& out) const {
  out = DayNumber{};
  const StoredValue v = cursor_->value(column);
  if (v.isNull()) return;
  if (!v.isText()) badValue(info_, column, *this, tr("a date must be a text YYYY-MM-DD"));
  if (auto why = dateFault(v.text, out)) badValue(info_, column, *this, *why);
}

bool ConceptQueue::fetch(size_t position) {
  if (position < 1 || position > entries_.size()) return false;
  static_cast<TabCEntry&>(*this) = entries_[position - 1];
  return true;
}

}  // namespace finiquito
