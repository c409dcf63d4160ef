// The store: where the payroll's tables are kept. Everything above it (the
// data library, the settlement services, the run, the commands) reads and
// writes through this interface; which database holds the tables (a SQLite
// file today) is known only to its implementation in src/store/<kind>/.
//
// No statement text, database type or handle crosses the interface: tables
// and columns are named by their descriptions (TableInfo, ColumnInfo) or by
// name, values cross as StoredValue (what the store holds, before the rules
// of records/tables.hpp check it) or as the record field types.
//
// A store is used by one thread at a time (each thread that settles opens
// its own). Each store may be a network away: the operations that read many
// rows (walks, scans, readEmployees) read them at once where it can.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "finiquito/day_number.hpp"
#include "finiquito/table_info.hpp"

namespace finiquito {

class DatabaseFile;

// ---------------------------------------------------------------------------
// Values

// A value as the store holds it. A store that types its columns strictly
// (PostgreSQL) holds only Null and the kind of the column; a SQLite file may
// hold any kind in any column (a database written by another program), which
// the readers check by the rules of records/tables.hpp.
struct StoredValue {
  enum class Kind : uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  int64_t integer = 0;    // Integer
  double real = 0;        // Real
  std::string_view text;  // Text, Blob: the bytes, valid until the row read changes

  bool isNull() const { return kind == Kind::Null; }
  bool isText() const { return kind == Kind::Text; }
  bool isNumber() const { return kind == Kind::Integer || kind == Kind::Real; }
  // Integer or Real as a double (0 for the other kinds).
  double number() const {
    return kind == Kind::Integer ? static_cast<double>(integer) : kind == Kind::Real ? real : 0.0;
  }
  static StoredValue null() { return {}; }
  static StoredValue ofInteger(int64_t v) { return {Kind::Integer, v, 0, {}}; }
  static StoredValue ofReal(double v) { return {Kind::Real, 0, v, {}}; }
  // The text is not copied: it must outlive the use of the value.
  static StoredValue ofText(std::string_view v) { return {Kind::Text, 0, 0, v}; }
};

// A value owned (a row kept, a parameter kept bound).
struct OwnedValue {
  StoredValue::Kind kind = StoredValue::Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string text;

  OwnedValue() = default;
  explicit OwnedValue(const StoredValue& v)
      : kind(v.kind), integer(v.integer), real(v.real), text(v.text) {}
  StoredValue view() const { return {kind, integer, real, text}; }
};

// ---------------------------------------------------------------------------
// Errors

// A failure of the store itself (the disk, the file, the server), as opposed
// to a fault of the data (DataError) or of the caller (Error). what() is the
// store's own words; fault() the same in the terms of the person running the
// command (a full disk, the file size limit, a folder that cannot be written
// ...) with the store's own words after it.
class StoreError : public std::runtime_error {
 public:
  enum class Kind { Other, OutOfMemory, Busy, Constraint };
  StoreError(const std::string& what, std::string fault, Kind kind = Kind::Other, int code = 0)
      : std::runtime_error(what), fault_(std::move(fault)), kind_(kind), code_(code) {}
  const std::string& fault() const { return fault_; }
  Kind kind() const { return kind_; }
  bool outOfMemory() const { return kind_ == Kind::OutOfMemory; }
  // The store's own error code (for messages that show it), 0 when none.
  int code() const { return code_; }

 private:
  std::string fault_;
  Kind kind_;
  int code_;
};

// ---------------------------------------------------------------------------
// Reading and writing one table for the data library

// One payroll file's access to its table: one read at a time (a read by key,
// a walk by key, a walk in file order, the rows of a statement) and the
// writes of its record. The data library's File<R> transfers its fields
// through it; the store prepares what it needs once and reuses it.
//
// Key components are numbered 0.. in the order of TableInfo::key; columns by
// their index in TableInfo::columns. Only the columns every database has
// (TableInfo::requiredColumns) are read and written.
class TableCursor {
 public:
  virtual ~TableCursor() = default;

  enum class Read {
    // The first row in key order (then rowid) whose first `components` key
    // fields equal those bound; at most one row.
    Get,
    // The rows in key order (then rowid) from the first whose first
    // `components` key fields are not lower than those bound. After the
    // first, a key field that is NULL compares as the blank or zero it reads
    // as; texts compare without their trailing blanks.
    Walk,
    // The same, for key values after the first that are all above the
    // lowest (not blank, a date, a number above 0): the store may then use
    // the columns as they stand.
    WalkAbove,
    // Every row in rowid order, one row found at a time after the one read
    // last (so nothing is held open between rows).
    FileOrder,
  };
  // Starts a read (ending the one in progress); the key values are then
  // bound with bindKey and the rows read with step(). FileOrder starts
  // before the first row.
  virtual void startRead(Read read, size_t components) = 0;
  virtual void bindKey(size_t component, const std::string& v) = 0;
  virtual void bindKey(size_t component, double v) = 0;
  virtual void bindKey(size_t component, int32_t v) = 0;
  virtual void bindKey(size_t component, DayNumber v) = 0;

  // Starts reading the rows of a statement given to the file as text (the
  // salary-history statement): the store parses and checks it. It takes one
  // query of this table that changes nothing: SELECT * or a list of the
  // table's columns, FROM the table, optional WHERE conditions
  // "[table.]column = 'literal'" joined by AND, optional ORDER BY of columns.
  // False with the store's error code and message when it is refused.
  virtual bool startStatement(std::string_view text, int& code, std::string& message) = 0;

  // The next row of the read; false at its end (the read is then over, but
  // a FileOrder read keeps its place and goes on from it when stepped).
  virtual bool step() = 0;
  // The row just read: its rowid (0 for a row of a statement) and the value
  // of record column `column` (Null when a statement does not read it).
  virtual int64_t rowid() const = 0;
  virtual StoredValue value(int column) const = 0;
  // The value of record column `column` read as a text: a number as the
  // store writes it as a text (a text column of a SQLite file may hold one).
  virtual std::string_view valueText(int column) const = 0;
  // Lets go of what the store holds for the read in progress, keeping the
  // row's values readable until the next step (FileOrder between rows).
  virtual void release() = 0;
  // Ends the read in progress; a FileOrder read keeps its place.
  virtual void endRead() = 0;
  // For a row of a statement: the rowid of the table's first row that holds
  // the values read, 0 when none is found.
  virtual int64_t findStatementRow() = 0;

  // Reads row `rowid`, calls `load` while value() reads it, and leaves the
  // read in progress as it was. False when there is no such row.
  virtual bool readRow(int64_t rowid, const std::function<void()>& load) = 0;

  enum class Write {
    Insert,
    // Every column of row `rowid`.
    Update,
    // The columns outside the key of row `rowid`, on the condition that its
    // key columns are stored exactly as bound. Only offered (startWrite
    // returns false otherwise) when the table's key is all texts and dates
    // and the store stores what is written (see Store::checksWrites).
    UpdateValues,
  };
  // Starts a write; the values are then bound with bindValue (every
  // required column) and the write run with finishWrite.
  virtual bool startWrite(Write write) = 0;
  virtual void bindValue(int column, const std::string& v) = 0;
  virtual void bindValue(int column, double v) = 0;
  virtual void bindValue(int column, int32_t v) = 0;
  virtual void bindValue(int column, DayNumber v) = 0;
  // Runs the write: the number of rows it changed; `rowid` is the row
  // written (Update, UpdateValues) and receives the new row's (Insert).
  // DataError when the schema refuses the row (a constraint, a value too
  // big), Error naming the table and the fault otherwise.
  virtual int finishWrite(int64_t& rowid) = 0;
  // Deletes row `rowid`: the number of rows it changed. DataError or Error
  // as finishWrite.
  virtual int erase(int64_t rowid) = 0;
};

// ---------------------------------------------------------------------------
// Generic row operations (the commands, the services)

// The name by which a query reads and compares the rowid, the number that
// identifies each row of a table (and orders the rows in file order).
inline constexpr const char* kRowid = "rowid";

// Which rows of a table a query reads, and in which order. Every condition
// compares a column with a parameter (bound by its position among the
// conditions that take one, from 0) or tests it alone; the conditions hold
// together (AND). Texts compare as their columns do: without their trailing
// blanks for the text columns of our tables.
struct RowQuery {
  enum class Compare {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    IsNull,
    NotBlank
  };
  struct Condition {
    std::string column;
    Compare compare = Compare::Equal;
    bool takesParameter() const {
      return compare != Compare::IsNull && compare != Compare::NotBlank;
    }
  };
  enum class Order {
    File,     // rowid order
    Key,      // the table's key (TableInfo::key), then rowid
    Columns,  // `orderBy`, then rowid
    Any,      // as the store finds them
  };

  std::string table;
  // The columns read, by name; value(i) reads columns[i]. The rowid is
  // always read (RowCursor::rowid).
  std::vector<std::string> columns;
  std::vector<Condition> where;
  Order order = Order::File;
  std::vector<std::string> orderBy;
  int64_t limit = 0;  // 0: every row
  // In a sandbox: the database's own rows of a table the sandbox shadows
  // (the settlement headers and lines), not the shadow's.
  bool beneathSandbox = false;

  // For reads of a table described by TableInfo: its columns (all, or the
  // required ones), in order.
  static RowQuery of(const TableInfo& t, bool requiredOnly = true);
};

// A prepared query: bound and run as often as wanted (the store prepares it
// once). Parameters stay bound until bound again.
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  virtual void bind(size_t parameter, const StoredValue& v) = 0;
  void bind(size_t parameter, std::string_view text) { bind(parameter, StoredValue::ofText(text)); }
  void bind(size_t parameter, int64_t v) { bind(parameter, StoredValue::ofInteger(v)); }
  void bindReal(size_t parameter, double v) { bind(parameter, StoredValue::ofReal(v)); }
  // The next row (the first after a bind or a reset); false at the end,
  // which ends the read.
  virtual bool step() = 0;
  virtual int64_t rowid() const = 0;
  virtual StoredValue value(size_t column) const = 0;
  // The value read as a text: a number as the store writes it as a text.
  virtual std::string valueText(size_t column) const = 0;
  size_t columns() const { return columnCount_; }
  // Ends the read in progress (the next step starts again from the first row).
  virtual void reset() = 0;

 protected:
  size_t columnCount_ = 0;
};

// Rows written to one table by the columns named (import, the demo, the
// generator, the starter): prepared once, run for every row.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void set(size_t column, const StoredValue& v) = 0;
  void set(size_t column, std::string_view text) { set(column, StoredValue::ofText(text)); }
  void setInteger(size_t column, int64_t v) { set(column, StoredValue::ofInteger(v)); }
  void setReal(size_t column, double v) { set(column, StoredValue::ofReal(v)); }
  void setNull(size_t column) { set(column, StoredValue::null()); }
  // Adds a row of the values set: its rowid; 0 when the database added none
  // (a trigger that ignores the row).
  virtual int64_t insert() = 0;
  // Writes the values set over row `rowid`: the number of rows changed.
  virtual int update(int64_t rowid) = 0;
  // Deletes row `rowid`: the number of rows changed.
  virtual int erase(int64_t rowid) = 0;
  // Adds `rows` rows at once, their values one row after the other in
  // `values` (as many per row as the writer has columns), as that many
  // insert() add them, in as few statements as the store can: the number of
  // rows the database added. Nothing, and no row added, when the store does
  // not add rows so or a row is refused (insert() then says which and why);
  // a failure of the store itself goes up as insert()'s would.
  virtual std::optional<size_t> insertRows(const StoredValue* values, size_t rows) {
    (void)values;
    (void)rows;
    return std::nullopt;
  }
};

// One employee's rows of the tables asked for, each table's in key order
// (then rowid), every column of TableInfo's required columns.
struct EmployeeRows {
  std::string employee;
  struct Table {
    const TableInfo* table = nullptr;
    std::vector<int64_t> rowids;
    std::vector<std::vector<OwnedValue>> rows;  // each: TableInfo::requiredColumns() values
  };
  std::vector<Table> tables;  // in the order asked
};

// ---------------------------------------------------------------------------
// The store

class Store {
 public:
  // Write: a command that may change the database (Error when the file
  // cannot be written). Read: one that only reads it (export), which works
  // on a read-only file and in a folder that cannot be written. Sandbox: a
  // settlement that writes nothing (dry runs, explanations, what-ifs,
  // provisions): the database opened read-only, the settlement headers and
  // lines shadowed by temporary tables of the same name, which the
  // settlement reads and writes; each employee's work in them is undone when
  // the employee is done.
  enum class Access { Write, Read, Sandbox };

  virtual ~Store() = default;
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // What the database is, as messages name it (a file's path).
  virtual const std::string& path() const = 0;
  Access access() const { return access_; }
  bool sandboxed() const { return access_ == Access::Sandbox; }
  // The role a database server authenticated this connection as: who the
  // journal records as the user. Blank for a file, which authenticates
  // nobody (its access rights do).
  virtual const std::string& authenticatedRole() const {
    static const std::string none;
    return none;
  }
  // The process's descriptor of the database file, which the run lock locks
  // (see store/run_lock.hpp); null for a store that is not a file.
  virtual const DatabaseFile* file() const = 0;

  // --- the data library's files
  virtual std::unique_ptr<TableCursor> cursor(const TableInfo& t) = 0;
  // A store a network away reads these employees' rows of the employee
  // tables at once and serves their reads by key from them until the
  // transaction ends; a local store may do nothing. A hint only.
  virtual void readAhead(const std::vector<std::string>& employees) { (void)employees; }
  // The rows of `employees` (codes without trailing blanks) in `tables`,
  // read in as few requests as the store can.
  virtual std::vector<EmployeeRows> readEmployees(const std::vector<std::string>& employees,
                                                  const std::vector<const TableInfo*>& tables) = 0;

  // --- generic rows
  // Error naming the table or column that the database does not have.
  virtual std::unique_ptr<RowCursor> query(const RowQuery& q) = 0;
  virtual std::unique_ptr<RowWriter> writer(const std::string& table,
                                            const std::vector<std::string>& columns) = 0;
  virtual int64_t count(const std::string& table) = 0;
  virtual bool hasRows(const std::string& table) = 0;
  // Deletes every row of the table.
  virtual void clear(const std::string& table) = 0;

  // --- transactions (see Transaction and Unit below for the guards)
  // A transaction that takes the write lock at once, waiting while another
  // connection writes (a minute at most; the thread's runtime is told when
  // the wait lasts, and asked whether to stop). False when the wait was
  // stopped at the runtime's request: no transaction is open then. In a
  // sandbox a read transaction whose changes to the shadow are undone at
  // the commit; in a store opened to read, a read transaction (one
  // snapshot of the database). StoreError when the store fails.
  virtual bool begin() = 0;
  virtual void commit() = 0;
  // Ends the transaction, undoing it (nothing to undo when the store already
  // rolled it back itself, as after a full disk).
  virtual void rollback() = 0;
  virtual bool inTransaction() const = 0;
  // One unit of work inside the open transaction: released into the
  // transaction, or undone alone. In a sandbox releasing undoes it.
  virtual void beginUnit() = 0;
  virtual void releaseUnit() = 0;
  // Undoes the unit's work and ends the unit. False when the whole
  // transaction is gone (the store rolled back everything after a failure
  // such as a full disk): the earlier units are undone too.
  virtual bool rollbackUnit() = 0;

  // --- what may be kept of what was read
  // Transactions and units begun so far: what was read in one of them is
  // known to be unchanged while the count stays the same and one is open.
  virtual uint64_t transactions() const = 0;
  // Counts the transactions begun after another connection had committed a
  // change of the database: what was read before is then out of date.
  virtual uint64_t othersChanges() const = 0;
  // A number that changes when another connection commits a change (read
  // afresh at each call).
  virtual int64_t othersVersion() = 0;
  // A text that differs whenever a change of the database was committed
  // since it was last read, on any connection, this one's included; "" for
  // a store that cannot tell (see store/change_watch.hpp, which watches a
  // file without opening it).
  virtual std::string changeStamp() { return {}; }
  // Reads of the configuration tables (which a settlement run does not
  // write) may be kept while this number stays the same; 0 when they may
  // not be kept (outside a transaction). It changes with every transaction,
  // with any change of this connection to a table other than the settlement
  // headers and lines, and with every rollback.
  virtual uint64_t keptReadsEpoch() const = 0;
  // True when this database may store something else than what is written
  // (triggers, a column whose type converts the values): the run then reads
  // back what each employee's settlement wrote. Known from the start of the
  // transaction on.
  virtual bool checksWrites() const = 0;
  // True when a settlement line written to this database can only fail for
  // the store's own reasons (a full disk, say), never be refused for its
  // values (no trigger, converting column, constraint or index that could
  // refuse it): a run may then hold an employee's lines and write them
  // together, before anything reads them. Known from the start of the
  // transaction on; false outside one.
  virtual bool linesCanWait() const { return false; }

  // --- the sandbox
  // Copies the settlement headers into the shadow (every header, or those
  // of one employee), rowids kept.
  virtual void stageHeaders(const std::string* employee = nullptr) = 0;
  // Copies the settlement lines of one employee and termination date into
  // the shadow, rowids kept; they are undone with the unit.
  virtual void stageLines(const std::string& employee, DayNumber date) = 0;
  // Empties the shadow of the headers.
  virtual void clearStagedHeaders() = 0;

  // --- employees settled on other connections (a "Global" run on several
  // threads: each settles employees in a sandbox of its own, and the run's
  // own connection writes what they settled)
  // True when sandboxes on other connections see this database as this
  // connection does and settle its employees as it would: a local file
  // whose settlement headers and lines have the tables a finiquito database
  // is created with.
  virtual bool settlesElsewhere() { return false; }
  // In a sandbox: the rowid of the database's first header after `rowid`
  // in file order; false when there is none.
  virtual bool headerAfter(int64_t rowid, int64_t& next) {
    (void)rowid;
    (void)next;
    return false;
  }
  // In a sandbox: copies header `rowid` and every settlement line of its
  // employee (the code compared without its trailing blanks, as the walks
  // by key compare it) into the shadow, rowids kept; undone with the
  // transaction.
  virtual void stageEmployee(int64_t headerRow) { (void)headerRow; }
  // The store's own checkpoints of its log run in the commit that finds the
  // log long, and while readers on other connections keep snapshots (a run
  // on several threads) copy only part of it each time: with `byCaller` a
  // long run's store copies and flushes the log beside it (a file store on
  // a thread of its own) as often as its own checkpoints would, and leaves
  // to the caller the checkpoints that must empty the log: the caller
  // checkpoints (checkpointLog) when logOverdue says so (the copies fell
  // behind, or the log is long), at a moment when no one else reads.
  virtual void checkpointsByCaller(bool byCaller) { (void)byCaller; }
  virtual bool logOverdue() { return false; }
  virtual void checkpointLog() {}

  // --- schema
  // Error naming the first table or column of a finiquito database that is
  // missing ("not a finiquito database").
  virtual void checkSchema() = 0;
  virtual bool hasTable(const std::string& table) = 0;
  virtual bool hasColumn(const std::string& table, const std::string& column) = 0;
  // Creates the table when the database lacks it (with the index of its
  // key, unique when the key identifies one row), and adds the optional
  // columns it lacks (import into an older database).
  virtual void ensureTable(const TableInfo& t) = 0;

  // --- unique keys
  // For the commands that write: gives each table whose key identifies one
  // row (TableInfo::uniqueKey) the unique index of its key where it has none
  // yet. A table that already holds a key more than once is left as it is;
  // the return value describes each such key. Inside the open transaction
  // when there is one, else in a transaction of its own.
  struct KeyProblem {
    const TableInfo* table;
    std::string text;  // "table EMP: 2 rows hold the key Empleado '1002' (rows 3 and 9)"
  };
  virtual std::vector<KeyProblem> addUniqueKeys() = 0;
  // addUniqueKeys, then an Error naming every key held by more than one row
  // and every one-row table (VSY, VLD, PCE) that holds several.
  virtual void requireUniqueKeys() = 0;
  // Describes the keys of `t` held by more than one row; at most `limit`
  // keys, and a last line telling how many more there are.
  virtual std::vector<std::string> duplicateKeys(const TableInfo& t, size_t limit = 10) = 0;

  // --- the services' sums
  // O_SALPRO's sum: the signed `Valor` (kind 0) or `Horas` (kind 1) of the
  // employee's PAGOS rows dated from `from` to `to` whose concept's first
  // row in group `group` of CAD (a non-blank concept) gives the sign, and
  // how many values were summed.
  struct PaymentSum {
    double sum = 0;
    int64_t count = 0;
  };
  virtual PaymentSum sumPayments(std::string_view group, std::string_view employee, DayNumber from,
                                 DayNumber to, int kind) = 0;
  // True when the store's sum of real numbers is the plain left-to-right
  // addition in doubles (so a sum made in memory gives the same figure).
  virtual bool sumIsPlainAddition() = 0;

 protected:
  Access access_ = Access::Write;
};

// Opens an existing database (Error when it is missing or not ours).
std::unique_ptr<Store> openStore(const std::string& path,
                                 Store::Access access = Store::Access::Write);

// How a new database is made.
struct CreateOptions {
  // A database nobody else sees while it is made, filled at once (the
  // generator): the store may write it without its journal and syncs.
  bool bulk = false;
};
// Creates a new database at `path` with every table; `fill`, when given,
// then writes its rows through the store. The database appears at `path`
// complete or not at all (a creation that fails or is killed leaves nothing
// at `path`). Error when `path` exists or cannot be created.
void createStore(const std::string& path, const std::function<void(Store&)>& fill = {},
                 CreateOptions options = {});

// The files that make up the database at `path` (for a SQLite file: the
// file, its journals and the lock file beside it), as named: what no
// output of a command may overwrite. None for a database that is not a file.
std::vector<std::string> databaseFileNames(const std::string& path);

// The database at `path` as messages name it: a file's path, a server's
// connection string without its password.
std::string databaseName(const std::string& path);

// For a program that owns its process (the command line, the benchmark):
// the store's library settings that speed up a run (SQLite keeps no memory
// statistics). Takes effect only when called before anything in the process
// has used the store; false otherwise.
bool configureStoreProcess();

// A key's values as messages show them: "Empleado '1002', F_Retiro 2024-05-15".
std::string describeKey(const TableInfo& t, const std::vector<std::string>& values);

// ---------------------------------------------------------------------------
// Guards

// A transaction for the life of the guard: begun by the constructor (see
// Store::begin; started() is false when the wait for another writer was
// stopped), rolled back by the destructor unless committed.
class Transaction {
 public:
  explicit Transaction(Store& store) : store_(store), open_(store.begin()) {}
  // Takes charge of the transaction the store has open (one begun by a
  // caller who handed it over); started() is false when none is open.
  enum AdoptOpen { adoptOpen };
  Transaction(Store& store, AdoptOpen) : store_(store), open_(store.inTransaction()) {}
  ~Transaction() {
    if (open_ && store_.inTransaction()) try {
        store_.rollback();
      } catch (...) {
      }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool started() const { return open_; }
  // Commits; when the commit fails the transaction is rolled back and the
  // StoreError goes up.
  void commit() {
    open_ = false;
    try {
      store_.commit();
    } catch (...) {
      try {
        store_.rollback();
      } catch (...) {
      }
      throw;
    }
  }
  void rollback() {
    open_ = false;
    store_.rollback();
  }
  // Leaves the transaction open for the one who adopts it (see AdoptOpen).
  void handOver() { open_ = false; }

 private:
  Store& store_;
  bool open_;
};

// A unit of the open transaction for the life of the guard: undone by the
// destructor unless released.
class Unit {
 public:
  explicit Unit(Store& store) : store_(store) {
    store.beginUnit();
    open_ = true;
  }
  ~Unit() {
    if (open_) try {
        store_.rollbackUnit();
      } catch (...) {
      }
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  void release() {
    open_ = false;
    store_.releaseUnit();
  }
  // Undoes the unit now: false when the whole transaction is gone (see
  // Store::rollbackUnit).
  bool rollback() {
    open_ = false;
    return store_.rollbackUnit();
  }
  bool open() const { return open_; }

 private:
  Store& store_;
  bool open_ = false;
};

}  // namespace finiquito
