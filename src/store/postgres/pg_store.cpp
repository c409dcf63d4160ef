// The PostgreSQL store: opening and creating a database, transactions and
// units (savepoints), the sandbox's shadows, the schema and its unique keys,
// the services' sums and the employees read ahead.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "finiquito/records.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/postgres/postgres_store.hpp"
#include "store/postgres/schema.hpp"
#include "store/postgres/server_lock.hpp"
#include "store/postgres/values.hpp"

namespace finiquito::pg {

namespace {
// The tables a settlement run writes: a write there leaves what was read of
// the others as it was (the journal is written by the run, and read by no
// settlement).
bool isSettlementTable(const std::string& t) {
  return t == "LQD" || t == "LQE" || t == "JOURNAL";
}

// The employee's tables that a settlement reads by key and never writes:
// read ahead for the employees about to be settled.
const std::vector<const TableInfo*>& aheadTables(bool lines) {
  static const std::vector<const TableInfo*> tables = {
      &EmpRecord::table(), &CesRecord::table(), &VacRecord::table(), &ApeRecord::table(),
      &AheRecord::table(), &MspRecord::table(), &EbeRecord::table(), &OgrRecord::table(),
      &HslRecord::table(), findTable("PAGOS")};
  // And the settlement lines, which the store keeps as it changes them (see
  // PostgresStore::mirrors).
  static const std::vector<const TableInfo*> withLines = [] {
    std::vector<const TableInfo*> t = tables;
    t.push_back(&LqdRecord::table());
    return t;
  }();
  return lines ? withLines : tables;
}

// A text array parameter: {"a","b"} with quotes and backslashes escaped.
std::string textArray(const std::vector<std::string>& values) {
  std::string s = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s += ',';
    s += '"';
    for (char c : values[i]) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    s += '"';
  }
  return s + "}";
}

StoreError storeError(const Error& e, const std::string& name) {
  return StoreError(e.what(), trf("{}: {}", name, e.what()));
}
}  // namespace

PostgresStore::PostgresStore(const std::string& target, Access access)
    : PostgresStore(target, access, false) {}

PostgresStore::PostgresStore(const std::string& target, Access access, bool creating) : c_(target) {
  access_ = access;
  Result who = c_.exec("SELECT current_schema(), session_user");
  schema_ = who.str(0, 0);
  role_ = who.str(0, 1);
  if (creating) return;
  open();
}

PostgresStore::~PostgresStore() = default;

void PostgresStore::open() {
  checkSchema();
  // A database that may store something else than what is written: triggers
  // of its own on the settlement tables, or a column of theirs of another type
  // than ours. The run then reads back what each settlement wrote.
  Result r = c_.exec(
      "SELECT (SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid IN "
      "(to_regclass(quote_ident(current_schema()) || '.\"LQE\"'), "
      "to_regclass(quote_ident(current_schema()) || '.\"LQD\"'))), "
      "(SELECT to_regclass(quote_ident(current_schema()) || '.finiquito_changes') IS NOT NULL)");
  checksWrites_ = r.int64(0, 0) > 0;
  hasChangeCounter_ = r.text(0, 1) == "t";
  if (!checksWrites_) {
    Result types = c_.exec(
        "SELECT table_name, column_name, data_type FROM information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name IN ('LQE', 'LQD')");
    for (int i = 0; i < types.rows(); ++i) {
      const TableInfo* t = findTable(types.str(i, 0));
      const int c = t ? t->columnIndex(types.str(i, 1)) : -1;
      if (c < 0) continue;
      const std::string type = types.str(i, 2);
      const char* expected = "text";
      switch (t->columns[static_cast<size_t>(c)].type) {
        case ColumnType::Real:
          expected = "double precision";
          break;
        case ColumnType::Long:
          expected = "bigint";
          break;
        default:
          break;
      }
      if (type != expected) checksWrites_ = true;
    }
  }
  if (hasChangeCounter_) lastVersion_ = readVersion();
  if (access_ == Access::Sandbox) {
    // The shadows of the settlement headers and lines, which the settlement
    // reads and writes (a temporary table comes first in the search path);
    // then nothing else can be written in this session.
    for (const char* t : {"LQE", "LQD"})
      c_.exec(fmt::format("CREATE TEMP TABLE {0} (LIKE {1}.{0} INCLUDING ALL)", ident(t),
                          ident(schema_)));
    c_.exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  } else if (access_ == Access::Read) {
    c_.exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  }
}

void PostgresStore::create(const std::string& target, const std::function<void(Store&)>& fill) {
  PostgresStore s(target, Access::Write, true);
  if (!isEmpty(s.c_))
    throw Error(trf("{} holds the tables of a finiquito database already", s.c_.name()));
  try {
    s.c_.begin();
    s.inTransaction_ = true;
    createSchema(s.c_, false);
    if (fill) {
      s.copying_ = true;
      fill(s);
      s.flushCopies();
      s.copying_ = false;
      // Identity values after the rowids given.
      for (const auto& [table, last] : s.rowids_)
        s.c_.exec(fmt::format("SELECT setval(pg_get_serial_sequence({}, 'rowid'), {})",
                              "'" + ident(table) + "'", last));
    }
    s.c_.commit();
    s.inTransaction_ = false;
  } catch (...) {
    s.pending_.clear();
    try {
      s.c_.rollback();
    } catch (...) {
    }
    throw;
  }
  // The statistics of the tables just filled, for the server's plans of the
  // first run (the server's own analysis comes later). A failure here
  // leaves the database whole: the plans are only slower.
  try {
    if (fill) s.c_.exec("ANALYZE");
  } catch (const Error&) {
  }
}

// --- COPY of a new database's rows ------------------------------------------

int64_t PostgresStore::nextRowid(const std::string& table) {
  return ++rowids_[table];
}

void PostgresStore::keepForCopy(const std::string& table, std::vector<std::string> columns,
                                std::vector<std::optional<std::string>> row) {
  if (pending_.empty() || pending_.back().first != table ||
      pending_.back().second.columns != columns)
    pending_.push_back({table, PendingCopy{std::move(columns), {}}});
  for (const auto& v : row) pendingBytes_ += v ? v->size() + 1 : 3;
  // A rowid given keeps the identity after it.
  auto& last = rowids_[table];
  auto& kept = pending_.back().second;
  const auto at = std::find(kept.columns.begin(), kept.columns.end(), std::string(kRowid));
  if (at != kept.columns.end()) {
    const auto& v = row[static_cast<size_t>(at - kept.columns.begin())];
    if (v) last = std::max<int64_t>(last, std::strtoll(v->c_str(), nullptr, 10));
  }
  kept.rows.push_back(std::move(row));
  wrote(table);
  if (pendingBytes_ >= (16u << 20)) flushCopies();
}

void PostgresStore::flushCopies() {
  if (pending_.empty()) return;
  auto pending = std::move(pending_);
  pending_.clear();
  pendingBytes_ = 0;
  for (auto& [table, copy] : pending) {
    Connection::CopyIn in(c_, table, copy.columns);
    for (const auto& row : copy.rows) in.row(row);
    in.finish();
  }
}

// --- transactions -----------------------------------------------------------

int64_t PostgresStore::othersVersion() {
  if (!hasChangeCounter_) return 0;
  // Within a transaction, the version its beginning saw: the commands that
  // write wait for each other's run lock, so that another's change is seen
  // at the next transaction, without a request to the server per question.
  if (inTransaction_) return lastVersion_;
  return readVersion();
}

int64_t PostgresStore::readVersion() {
  flushCopies();
  return c_.exec("SELECT last_value FROM finiquito_changes").int64(0, 0);
}

std::string PostgresStore::changeStamp() {
  try {
    flushCopies();
    // The server's snapshot names the transactions in progress and the next
    // one to be numbered: any commit since the last call changes it (one of
    // another database of the server too).
    return c_.exec("SELECT pg_current_snapshot()::text").str(0, 0);
  } catch (const Error& e) {
    throw storeError(e, c_.name());
  }
}

// A reader's transaction sees the database as it stood at one moment; a
// writer's each statement sees what others committed before it (as a file's
// writer, which holds the database's lock meanwhile).
std::string PostgresStore::beginSql() const {
  return access_ == Access::Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ";
}

bool PostgresStore::begin() {
  try {
    flushCopies();
    if (hasChangeCounter_) {
      const int64_t v =
          c_.exec(beginSql() + "; SELECT last_value FROM finiquito_changes").int64(0, 0);
      if (v != lastVersion_) {
        // What was read ahead or kept may be out of date.
        ++othersChanges_;
        ahead_.clear();
        ++cacheEpoch_;
      }
      lastVersion_ = v;
    } else {
      c_.exec(beginSql());
    }
  } catch (const Error& e) {
    throw storeError(e, c_.name());
  }
  inTransaction_ = true;
  inUnit_ = false;
  ++transactions_;
  ++epoch_;
  return true;
}

void PostgresStore::joinRun(int64_t run, const std::string& worker, int chunk) {
  run_ = run;
  worker_ = worker;
  chunk_ = chunk;
}

void PostgresStore::appendChained(std::vector<JournalRow>& entries) {
  if (entries.empty()) return;
  flushCopies();
  flushInserts();
  // The chain's lock until the commit; its head and whether the run has an
  // entry already (which holds the run's identity), in one request.
  // (The last entry is found at the end of the sequence's unique index.)
  const Result head = c_.exec(fmt::format(
      "SELECT pg_advisory_xact_lock({}); SELECT j.\"Secuencia\", j.\"Hash\", (SELECT journaled "
      "FROM finiquito_runs WHERE run = {}) FROM (SELECT 1) AS one LEFT JOIN LATERAL (SELECT "
      "\"Secuencia\", \"Hash\" FROM \"JOURNAL\" ORDER BY {} DESC LIMIT 1) AS j ON true",
      kChainLockKey, run_, keyTerm(journalTableInfo(), 0)));
  const int64_t sequence = head.isNull(0, 0) ? 0 : head.int64(0, 0);
  const std::string hash = head.isNull(0, 1) ? std::string() : head.str(0, 1);
  const bool journaled = !head.isNull(0, 2) && head.text(0, 2) == "t";
  chainEntries(entries, sequence, hash);
  // One statement for every entry; the run's identity with its first entry
  // only (the others are read with it).
  const TableInfo& t = journalTableInfo();
  std::string cols, values;
  for (const ColumnInfo& col : t.columns) cols += (cols.empty() ? "" : ", ") + ident(col.name);
  Params p;
  int n = 0;
  for (size_t e = 0; e < entries.size(); ++e) {
    const JournalRow& r = entries[e];
    const bool identity = e == 0 && !journaled;
    const std::string none;
    const std::string date = r.date.isSet() ? r.date.iso() : std::string();
    values += values.empty() ? "(" : ", (";
    values += fmt::format("${}::int8", ++n);
    p.add(r.sequence);
    for (const std::string* f :
         {&r.run, &r.time, identity ? &r.user : &none, identity ? &r.command : &none,
          identity ? &r.version : &none, &r.action, &r.employee, &date, &r.inputs, &r.before,
          &r.after, &r.by, &r.note, &r.explanation, &r.hash}) {
      values += fmt::format(", ${}::text", ++n);
      p.add(*f);
    }
    values += ")";
  }
  std::string sql = fmt::format("INSERT INTO \"JOURNAL\" ({}) VALUES {}", cols, values);
  if (!journaled)
    sql = fmt::format("WITH run AS (UPDATE finiquito_runs SET journaled = true WHERE run = {}) {}",
                      run_, sql);
  Result r;
  try {
    r = runShaped(sql, p);
  } catch (const Error& e) {
    failWrite(trf("writing table {}", "JOURNAL"), e, "JOURNAL", 0);
  }
  if (r.changed() != static_cast<int64_t>(entries.size()))
    throw Error(
        trf("table {}: adding {} rows changed {} rows (a trigger or the table's definition in this "
            "database)",
            "JOURNAL", entries.size(), r.changed()));
}

std::vector<int64_t> PostgresStore::claimHeaders() {
  flushCopies();
  flushInserts();
  // Claimed by this worker within its transaction: another worker's claim
  // skips them, and should this worker die, they are pending again. The
  // search starts after the last header this worker claimed (the run's
  // table holds the dead versions of every row claimed before, which a
  // search from the start would pass over each time), and goes back to the
  // start once, for the headers another worker gave back.
  for (int pass = 0; pass < 2; ++pass) {
    // The chunk found and locked, then marked by its key.
    Result r = c_.exec(
        "SELECT header, ordinal FROM finiquito_run WHERE run = $1 AND state = 'pending' AND "
        "ordinal > $3 "
        "ORDER BY ordinal LIMIT $2 FOR UPDATE SKIP LOCKED",
        Params().add(run_).add(chunk_).add(pass == 0 ? frontier_ : int64_t{0}));
    std::vector<int64_t> ids;
    std::string array = "{";
    for (int i = 0; i < r.rows(); ++i) {
      ids.push_back(r.int64(i, 0));
      array += (i ? "," : "") + std::to_string(ids.back());
      frontier_ = std::max(frontier_, r.int64(i, 1));
    }
    if (!ids.empty())
      c_.exec(
          "UPDATE finiquito_run SET state = 'claimed', worker = $3 WHERE run = $1 AND header = "
          "ANY($2::int8[])",
          Params().add(run_).add(array + "}").add(worker_));
    if (!ids.empty()) {
      std::sort(ids.begin(), ids.end());
      claimed_.insert(claimed_.end(), ids.begin(), ids.end());
      return ids;
    }
    if (frontier_ == 0) break;
  }
  return {};
}

void PostgresStore::endTransaction() {
  ++claimEpoch_;
  claimed_.clear();
  inTransaction_ = false;
  inUnit_ = false;
  pendingRelease_ = false;
  ownChanges_ = false;
  retired_.clear();
  // Without a counter of the others' changes, nothing read is kept past the
  // transaction.
  if (!hasChangeCounter_) {
    ahead_.clear();
    ++cacheEpoch_;
  }
  ++epoch_;
}

void PostgresStore::commit() {
  try {
    flushCopies();
    flushInserts();
    if (run_ != 0 && access_ == Access::Write) {
      // The headers done, with what the run said of them; those claimed and
      // not reached go back to the others.
      std::vector<RunHeader> done = beforeCommit_ ? beforeCommit_() : std::vector<RunHeader>{};
      std::string headers = "{", states = "{", outputs = "{";
      auto quoted = [](const std::string& v) {
        std::string q = "\"";
        for (char ch : v) {
          if (ch == '"' || ch == '\\') q += '\\';
          q += ch;
        }
        return q + "\"";
      };
      for (size_t i = 0; i < done.size(); ++i) {
        headers += (i ? "," : "") + std::to_string(done[i].header);
        states += (i ? "," : "") + quoted(done[i].state);
        outputs += (i ? "," : "") + quoted(done[i].output);
      }
      c_.exec(
          "UPDATE finiquito_run r SET state = x.state, output = x.output FROM unnest($2::int8[], "
          "$3::text[], "
          "$4::text[]) AS x(header, state, output) WHERE r.run = $1 AND r.header = x.header AND "
          "r.header = ANY($2::int8[])",
          Params().add(run_).add(headers + "}").add(states + "}").add(outputs + "}"));
      // By their key: a search by state would pass over the dead versions
      // of every row claimed before.
      std::string back = "{";
      for (int64_t h : claimed_) {
        const bool isDone = std::any_of(done.begin(), done.end(),
                                        [&](const RunHeader& d) { return d.header == h; });
        if (!isDone) back += (back.size() > 1 ? "," : "") + std::to_string(h);
      }
      if (back.size() > 1)
        c_.exec(
            "UPDATE finiquito_run SET state = 'pending', worker = '' WHERE run = $1 AND header = "
            "ANY($2::int8[])",
            Params().add(run_).add(back + "}"));
      // Last, the journal's entries of the batch: the chain is held from
      // their numbering to the commit, which follows at once.
      if (beforeChain_) beforeChain_();
    }
    // The sandbox's changes to its shadows are undone at the end.
    c_.exec(access_ == Access::Sandbox ? "ROLLBACK" : "COMMIT");
    // This connection's own changes are not another's.
    if (hasChangeCounter_ && ownChanges_) lastVersion_ = readVersion();
  } catch (const Error& e) {
    endTransaction();
    throw storeError(e, c_.name());
  }
  endTransaction();
}

void PostgresStore::rollback() {
  // The lines kept as this connection changed them are undone too.
  forgetAhead(LqdRecord::table().name);
  pending_.clear();
  pendingBytes_ = 0;
  deferred_.clear();
  updates_.clear();
  try {
    c_.rollback();
  } catch (const Error& e) {
    endTransaction();
    throw storeError(e, c_.name());
  }
  endTransaction();
}

void PostgresStore::beginUnit() {
  try {
    flushCopies();
    flushInserts();
    // The unit released before is released with this one's beginning, and
    // both go with the unit's first statement (its first write, as a rule):
    // no request of their own. What runs in the unit runs after them.
    if (pendingRelease_) c_.queue("RELEASE SAVEPOINT finiquito_unit");
    c_.queue("SAVEPOINT finiquito_unit");
  } catch (const Error& e) {
    throw storeError(e, c_.name());
  }
  pendingRelease_ = false;
  inUnit_ = true;
  ++transactions_;
}

void PostgresStore::releaseUnit() {
  flushCopies();
  // A row refused now is the unit's: it stays open, for the caller to undo.
  flushInserts();
  if (access_ == Access::Sandbox) {
    forgetAhead(LqdRecord::table().name);
    try {
      c_.exec("ROLLBACK TO SAVEPOINT finiquito_unit; RELEASE SAVEPOINT finiquito_unit");
    } catch (const Error& e) {
      throw storeError(e, c_.name());
    }
    for (auto& [table, n] : writes_) ++n;
  } else {
    // Released with the next unit's beginning, or by the commit.
    pendingRelease_ = true;
  }
  inUnit_ = false;
}

bool PostgresStore::rollbackUnit() {
  forgetAhead(LqdRecord::table().name);
  pending_.clear();
  pendingBytes_ = 0;
  deferred_.clear();
  updates_.clear();
  const bool released = pendingRelease_ || !inUnit_;
  inUnit_ = false;
  ++epoch_;
  if (!c_.inTransaction()) {
    endTransaction();
    return false;
  }
  // A unit released already has nothing of its own left to undo, nor has a
  // unit that sent nothing yet (its savepoint is still queued).
  if (released && pendingRelease_) return true;
  if (!released && c_.unqueue("SAVEPOINT finiquito_unit")) return true;
  try {
    c_.exec("ROLLBACK TO SAVEPOINT finiquito_unit; RELEASE SAVEPOINT finiquito_unit");
  } catch (const Error& e) {
    throw storeError(e, c_.name());
  }
  for (auto& [table, n] : writes_) ++n;
  return true;
}

// --- inserts sent together ----------------------------------------------------

bool PostgresStore::defersInserts() const {
  return inUnit_ && !checksWrites_ && !copying_;
}

int64_t PostgresStore::reserveRowid(const std::string& table) {
  auto& block = rowidBlocks_[table];
  if (block.next >= block.end) {
    constexpr int kBlock = 256;
    // The sequence named once, as a constant of the statement: the server
    // then looks it up once per request rather than once per value.
    if (block.sequence.empty()) {
      const Result name = c_.exec(
          fmt::format("SELECT quote_literal(pg_get_serial_sequence('{}', 'rowid'))", ident(table)));
      block.sequence = name.rows() == 1 && !name.isNull(0, 0)
                           ? name.str(0, 0)
                           : fmt::format("pg_get_serial_sequence('{}', 'rowid')", ident(table));
    }
    Result r = c_.exec(fmt::format("SELECT nextval({}::regclass) FROM generate_series(1, {})",
                                   block.sequence, kBlock));
    // The values of one call may not follow each other (another connection
    // takes its own): kept as given.
    block.ids.clear();
    for (int i = 0; i < r.rows(); ++i) block.ids.push_back(r.int64(i, 0));
    block.next = 0;
    block.end = block.ids.size();
  }
  return block.ids[block.next++];
}

void PostgresStore::deferInsert(const std::string& table, const std::vector<std::string>& columns,
                                const std::vector<const char*>& casts,
                                std::vector<std::optional<std::string>> row) {
  // Rows of other columns (another writer's) go first.
  if (auto it = deferred_.find(table); it != deferred_.end() && it->second.columns != columns)
    flushInserts(table);
  Deferred& d = deferred_[table];
  if (d.columns.empty()) {
    d.columns = columns;
    d.casts = casts;
  }
  d.rows.push_back(std::move(row));
  wrote(table);
  if (d.rows.size() >= 256) flushInserts(table);
}

namespace {
// ", $n::cast": a parameter's place (built by hand: a settlement's writes
// name hundreds of them).
void addPlace(std::string& sql, bool first, size_t n, const char* cast) {
  if (!first) sql += ", ";
  sql += '$';
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  sql.append(digits, end);
  sql += cast;
}

void addValue(Params& p, const std::optional<std::string>& v) {
  if (v)
    p.add(*v);
  else
    p.addNull();
}

// An INSERT of deferred rows; their parameters added to `p`.
std::string insertSql(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<const char*>& casts,
                      const std::vector<std::vector<std::optional<std::string>>>& rows, Params& p) {
  std::string sql = "INSERT INTO " + ident(table) + " (";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + ident(columns[i]);
  sql += ") OVERRIDING SYSTEM VALUE VALUES ";
  sql.reserve(sql.size() + rows.size() * (columns.size() * 12 + 4));
  for (size_t r = 0; r < rows.size(); ++r) {
    sql += r ? ", (" : "(";
    for (size_t i = 0; i < rows[r].size(); ++i) {
      addPlace(sql, i == 0, p.size() + 1, casts[i]);
      addValue(p, rows[r][i]);
    }
    sql += ')';
  }
  return sql;
}
}  // namespace

Result PostgresStore::runShaped(const std::string& sql, const Params& p) {
  // The writes of a settlement take a few shapes (its number of lines): each
  // prepared once, so that the server plans it once.
  auto it = shapes_.find(sql);
  if (it == shapes_.end()) {
    if (shapes_.size() >= 256) return c_.exec(sql, p);
    const std::string name = statementName();
    c_.prepare(name, sql);
    it = shapes_.emplace(sql, name).first;
  }
  return c_.run(it->second, p);
}

void PostgresStore::deferUpdate(const std::string& table, const std::vector<std::string>& columns,
                                const std::vector<const char*>& casts,
                                std::vector<std::optional<std::string>> values, int64_t rowid) {
  updates_.push_back({table, columns, casts, std::move(values), rowid});
  wrote(table);
}

void PostgresStore::flushInserts(const std::string& table) {
  // A row rewritten goes with every other deferred write (in one request).
  for (const DeferredUpdate& u : updates_)
    if (u.table == table) return flushInserts();
  auto it = deferred_.find(table);
  if (it == deferred_.end()) return;
  Deferred d = std::move(it->second);
  deferred_.erase(it);
  if (d.rows.empty()) return;
  Params p;
  const std::string sql = insertSql(table, d.columns, d.casts, d.rows, p);
  Result r;
  try {
    r = runShaped(sql, p);
  } catch (const Error& e) {
    failWrite(trf("writing table {}", table), e, table, 0);
  }
  if (r.changed() != static_cast<int64_t>(d.rows.size()))
    throw Error(
        trf("table {}: adding {} rows changed {} rows (a trigger or the table's definition in this "
            "database)",
            table, d.rows.size(), r.changed()));
}

void PostgresStore::flushInserts() {
  for (auto it = deferred_.begin(); it != deferred_.end();)
    it = it->second.rows.empty() ? deferred_.erase(it) : std::next(it);
  if (deferred_.size() == 1 && updates_.empty()) {
    const std::string table = deferred_.begin()->first;  // the entry goes
    flushInserts(table);
  }
  if (deferred_.empty() && updates_.empty()) return;
  // The rows of several tables (a settlement's lines, its header rewritten
  // and its journal entry) in one statement: one request to the server.
  std::map<std::string, Deferred> all = std::move(deferred_);
  deferred_.clear();
  std::vector<DeferredUpdate> updates = std::move(updates_);
  updates_.clear();
  Params p;
  std::string with, counts, names;
  int n = 0;
  auto named = [&](const std::string& table) {
    if (names.find(table) == std::string::npos) names += (names.empty() ? "" : ", ") + table;
  };
  for (const auto& [table, d] : all) {
    const std::string sql = insertSql(table, d.columns, d.casts, d.rows, p);
    with += fmt::format("{}w{} AS ({} RETURNING 1)", n ? ", " : "WITH ", n, sql);
    counts += fmt::format("{}(SELECT count(*) FROM w{})", n ? ", " : "", n);
    named(table);
    ++n;
  }
  for (const DeferredUpdate& u : updates) {
    std::string sets;
    for (size_t i = 0; i < u.columns.size(); ++i) {
      if (i) sets += ", ";
      sets += ident(u.columns[i]) + " = ";
      addPlace(sets, true, p.size() + 1, u.casts[i]);
      addValue(p, u.values[i]);
    }
    with += fmt::format("{}w{} AS (UPDATE {} SET {} WHERE \"rowid\" = ${}::int8 RETURNING 1)",
                        n ? ", " : "WITH ", n, ident(u.table), sets, p.size() + 1);
    p.add(u.rowid);
    counts += fmt::format("{}(SELECT count(*) FROM w{})", n ? ", " : "", n);
    named(u.table);
    ++n;
  }
  Result r;
  try {
    r = runShaped(with + " SELECT " + counts, p);
  } catch (const Error& e) {
    if (names.find(',') == std::string::npos)
      failWrite(trf("writing table {}", names), e, names, 0);
    failWrite(trf("writing tables {}", names), e,
              all.empty() ? updates[0].table : all.begin()->first, 0);
  }
  n = 0;
  for (const auto& [table, d] : all) {
    const int64_t added = r.rows() == 1 ? r.int64(0, n++) : -1;
    if (added != static_cast<int64_t>(d.rows.size()))
      throw Error(
          trf("table {}: adding {} rows changed {} rows (a trigger or the table's definition in "
              "this database)",
              table, d.rows.size(), added));
  }
  for (const DeferredUpdate& u : updates) {
    const int64_t changed = r.rows() == 1 ? r.int64(0, n++) : -1;
    if (changed != 1)
      throw Error(
          trf("table {}: rewriting row {} changed {} rows instead of one (a trigger or the "
              "table's definition in this database)",
              u.table, u.rowid, changed));
  }
}

void PostgresStore::wrote(const std::string& table) {
  ++writes_[table];
  if (!isSettlementTable(table)) {
    ++epoch_;
    ++cacheEpoch_;
    ownChanges_ = true;
  }
  if (!mirrorWrite) forgetAhead(table);
}

void PostgresStore::forgetAhead(const std::string& table) {
  for (auto it = ahead_.begin(); it != ahead_.end();) {
    if (it->first->name != table) {
      ++it;
      continue;
    }
    // Kept until the next page of headers: a walk may be reading them.
    retired_.push_back(std::move(it->second));
    it = ahead_.erase(it);
  }
}

bool PostgresStore::mirrors(const TableInfo& t) const {
  return &t == &LqdRecord::table() && !checksWrites_;
}

namespace {
// Key component k of two rows of `t` as the key index orders them: < 0, 0,
// > 0.
int compareKey(const TableInfo& t, size_t k, const std::vector<OwnedValue>& a,
               const std::vector<OwnedValue>& b) {
  const size_t c = static_cast<size_t>(t.key[k]);
  const StoredValue x = a[c].view(), y = b[c].view();
  switch (t.columns[c].type) {
    case ColumnType::Text:
    case ColumnType::Date: {
      std::string_view u = x.isNull() ? std::string_view() : x.text;
      std::string_view v = y.isNull() ? std::string_view() : y.text;
      if (t.columns[c].type == ColumnType::Text) {
        u = rtrim(u);
        v = rtrim(v);
      }
      const int r = u.compare(v);
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    case ColumnType::Real:
    case ColumnType::Long:
      break;
  }
  const double u = x.number(), v = y.number();
  return u < v ? -1 : u > v ? 1 : 0;
}
}  // namespace

void PostgresStore::aheadInserted(const TableInfo& t, int64_t rowid,
                                  const std::vector<std::optional<std::string>>& values) {
  auto table = ahead_.find(&t);
  if (table == ahead_.end() || t.key.empty()) return;
  const auto& code = values[static_cast<size_t>(t.key[0])];
  auto e = table->second.find(std::string(code ? rtrim(*code) : std::string_view()));
  if (e == table->second.end()) return;
  // The row as the server hands it back (the columns are of our types).
  std::vector<OwnedValue> row(values.size());
  for (size_t c = 0; c < values.size(); ++c) {
    if (!values[c]) continue;
    const std::string& v = *values[c];
    switch (t.columns[c].type) {
      case ColumnType::Text:
      case ColumnType::Date:
        row[c].kind = StoredValue::Kind::Text;
        row[c].text = v;
        break;
      case ColumnType::Real:
        row[c].kind = StoredValue::Kind::Real;
        row[c].real = std::strtod(v.c_str(), nullptr);
        break;
      case ColumnType::Long:
        row[c].kind = StoredValue::Kind::Integer;
        row[c].integer = std::strtoll(v.c_str(), nullptr, 10);
        break;
    }
  }
  // In key order, then rowid order.
  AheadRows& a = e->second;
  size_t at = a.rows.size();
  for (size_t i = 0; i < a.rows.size() && at == a.rows.size(); ++i) {
    int r = 0;
    for (size_t k = 0; k < t.key.size() && r == 0; ++k) r = compareKey(t, k, row, a.rows[i]);
    if (r < 0 || (r == 0 && rowid < a.rowids[i])) at = i;
  }
  a.rowids.insert(a.rowids.begin() + static_cast<std::ptrdiff_t>(at), rowid);
  a.rows.insert(a.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  if (!a.gone.empty()) a.gone.insert(a.gone.begin() + static_cast<std::ptrdiff_t>(at), 0);
}

void PostgresStore::aheadErased(const AheadRows* rows, size_t i) {
  // The store's own rows, handed to the cursor as constant.
  AheadRows& a = const_cast<AheadRows&>(*rows);
  a.gone.resize(a.rows.size(), 0);
  a.gone[i] = 1;
}

uint64_t PostgresStore::writes(const std::string& table) const {
  auto it = writes_.find(table);
  return it == writes_.end() ? 0 : it->second;
}

void PostgresStore::failWrite(const std::string& what, const Error& e, const std::string& table,
                              int64_t rowid) {
  if (const auto* d = dynamic_cast<const DataError*>(&e))
    throw DataError(fmt::format("{}: {}", what, d->what()), table, rowid);
  throw Error(fmt::format("{}: {}", what, e.what()));
}

// --- counts -------------------------------------------------------------------

int64_t PostgresStore::count(const std::string& table) {
  flushCopies();
  flushInserts();
  return c_.exec("SELECT count(*) FROM " + ident(table)).int64(0, 0);
}

bool PostgresStore::hasRows(const std::string& table) {
  flushCopies();
  flushInserts();
  return c_.exec("SELECT EXISTS (SELECT 1 FROM " + ident(table) + ")").text(0, 0) == "t";
}

void PostgresStore::clear(const std::string& table) {
  flushCopies();
  flushInserts();
  try {
    c_.exec("DELETE FROM " + ident(table));
  } catch (const Error& e) {
    failWrite(trf("deleting from table {}", table), e, table, 0);
  }
  wrote(table);
}

// --- the sandbox ------------------------------------------------------------

void PostgresStore::stageHeaders(const std::string* employee) {
  const TableInfo& t = LqeRecord::table();
  std::string sql =
      fmt::format("INSERT INTO pg_temp.{0} OVERRIDING SYSTEM VALUE SELECT * FROM {1}.{0}",
                  ident(t.name), ident(schema_));
  Params p;
  if (employee) {
    sql += fmt::format(" WHERE {} = rtrim($1::text) AND {} IS NOT NULL", keyTerm(t, 0),
                       ident(t.columns[0].name));
    p.add(*employee);
  }
  sql += " ORDER BY \"rowid\"";
  rowidBlocks_.clear();
  try {
    flushCopies();
    flushInserts();
    c_.exec(sql, p);
    for (const char* table : {"LQE", "LQD"})
      c_.exec(
          fmt::format("SELECT setval(pg_get_serial_sequence('pg_temp.{0}', 'rowid'), "
                      "greatest((SELECT max(\"rowid\") FROM {1}.{0}), 1))",
                      ident(table), ident(schema_)));
  } catch (const Error& e) {
    throw storeError(e, c_.name());
  }
  wrote(t.name);
}

void PostgresStore::stageLines(const std::string& employee, DayNumber date) {
  const TableInfo& t = LqdRecord::table();
  const std::string name = "stage_lines";
  if (!c_.prepared(name))
    c_.prepare(
        name,
        fmt::format(
            "INSERT INTO pg_temp.{0} OVERRIDING SYSTEM VALUE SELECT * FROM {1}.{0} WHERE "
            "{2} = rtrim($1::text) AND {3} IS NOT NULL AND {4} = $2::text ORDER BY \"rowid\"",
            ident(t.name), ident(schema_), keyTerm(t, 0), ident(t.columns[0].name), keyTerm(t, 1)));
  try {
    flushCopies();
    flushInserts();
    c_.run(name, Params().add(employee).add(date.iso()));
  } catch (const Error& e) {
    throw storeError(e, c_.name());
  }
  wrote(t.name);
}

void PostgresStore::clearStagedHeaders() {
  flushCopies();
  flushInserts();
  c_.exec("DELETE FROM pg_temp.\"LQE\"");
  wrote("LQE");
}

// --- schema -------------------------------------------------------------------

const std::vector<std::string>& PostgresStore::columnsOf(const std::string& table) {
  auto it = columns_.find(table);
  if (it != columns_.end()) return it->second;
  flushCopies();
  Result r = c_.exec(
      "SELECT column_name FROM information_schema.columns WHERE table_schema = $1 AND table_name = "
      "$2 "
      "ORDER BY ordinal_position",
      Params().add(schema_).add(table));
  std::vector<std::string> cols;
  for (int i = 0; i < r.rows(); ++i) cols.push_back(r.str(i, 0));
  return columns_.emplace(table, std::move(cols)).first->second;
}

void PostgresStore::checkSchema() {
  pg::checkSchema(c_);
}

bool PostgresStore::hasTable(const std::string& table) {
  return !columnsOf(table).empty();
}

bool PostgresStore::hasColumn(const std::string& table, const std::string& column) {
  const auto& cols = columnsOf(table);
  return std::find(cols.begin(), cols.end(), column) != cols.end();
}

void PostgresStore::ensureTable(const TableInfo& t) {
  flushCopies();
  if (!hasTable(t.name)) {
    c_.exec(createTableSql(t));
    if (!t.key.empty()) c_.exec(keyIndexSql(t));
  } else {
    for (const ColumnInfo& c : t.columns)
      if (!hasColumn(t.name, c.name)) c_.exec(addColumnSql(t, c));
  }
  columns_.erase(t.name);
}

// --- unique keys ------------------------------------------------------------

namespace {
std::string shownKeyValue(const ColumnInfo& c, const Result& r, int row, int column) {
  if (r.isNull(row, column)) return "NULL";
  const std::string v = r.str(row, column);
  switch (c.type) {
    case ColumnType::Text:
      return "'" + std::string(rtrim(v)) + "'";
    case ColumnType::Date:
      return isBlank(v) ? std::string(tr("(no date)")) : v;
    case ColumnType::Real:
    case ColumnType::Long:
      break;
  }
  return fmt::format("{}", std::strtod(v.c_str(), nullptr));
}
}  // namespace

std::vector<std::string> PostgresStore::duplicateKeys(const TableInfo& t, size_t limit) {
  flushCopies();
  flushInserts();
  std::string terms;
  for (size_t k = 0; k < t.key.size(); ++k) terms += keyTerm(t, k) + ", ";
  std::string groups = terms.substr(0, terms.size() - 2);
  Result r =
      c_.exec(fmt::format("SELECT {}count(*), min(\"rowid\"), max(\"rowid\") FROM {} GROUP BY {} "
                          "HAVING count(*) > 1 ORDER BY min(\"rowid\")",
                          terms, ident(t.name), groups));
  std::vector<std::string> found;
  const int n = static_cast<int>(t.key.size());
  for (int i = 0; i < r.rows() && found.size() < limit; ++i) {
    std::vector<std::string> values;
    for (int k = 0; k < n; ++k)
      values.push_back(shownKeyValue(t.columns[static_cast<size_t>(t.key[k])], r, i, k));
    const int64_t count = r.int64(i, n), first = r.int64(i, n + 1), last = r.int64(i, n + 2);
    found.push_back(count == 2 ? trf("table {}: {} rows hold the key {} (rows {} and {})", t.name,
                                     count, describeKey(t, values), first, last)
                               : trf("table {}: {} rows hold the key {} (rows {} to {})", t.name,
                                     count, describeKey(t, values), first, last));
  }
  if (static_cast<size_t>(r.rows()) > limit)
    found.push_back(trf("table {}: {} more keys held by more than one row", t.name,
                        r.rows() - static_cast<int>(limit)));
  return found;
}

std::vector<Store::KeyProblem> PostgresStore::addUniqueKeys() {
  flushCopies();
  flushInserts();
  std::vector<KeyProblem> problems;
  Result have = c_.exec("SELECT tablename, indexname FROM pg_indexes WHERE schemaname = $1",
                        Params().add(schema_));
  auto hasIndex = [&](const std::string& table, const std::string& index) {
    for (int i = 0; i < have.rows(); ++i)
      if (have.text(i, 0) == table && have.text(i, 1) == index) return true;
    return false;
  };
  const bool own = !inTransaction_ && !c_.inTransaction();
  if (own) c_.begin();
  try {
    for (const TableInfo* t : allTables()) {
      if (!t->uniqueKey || t->key.empty() || !hasTable(t->name)) continue;
      if (hasIndex(t->name, std::string(t->name) + "_key")) continue;
      c_.exec("SAVEPOINT finiquito_key");
      try {
        c_.exec(keyIndexSql(*t));
        c_.exec("RELEASE SAVEPOINT finiquito_key");
      } catch (const Error&) {
        c_.exec("ROLLBACK TO SAVEPOINT finiquito_key; RELEASE SAVEPOINT finiquito_key");
        for (std::string& text : duplicateKeys(*t)) problems.push_back({t, std::move(text)});
      }
    }
    if (!hasChangeCounter_ && access_ == Access::Write) {
      c_.exec(changeCounterSql());
      hasChangeCounter_ = true;
    }
    if (own) c_.commit();
  } catch (...) {
    if (own) c_.rollback();
    throw;
  }
  return problems;
}

void PostgresStore::requireUniqueKeys() {
  std::vector<std::string> problems;
  for (KeyProblem& p : addUniqueKeys()) problems.push_back(std::move(p.text));
  for (const TableInfo* t : allTables()) {
    if (!t->key.empty() || t->optional) continue;
    const int64_t n = count(t->name);
    if (n > 1) problems.push_back(trf("table {} holds {} rows; it holds one", t->name, n));
  }
  if (problems.empty()) return;
  std::string text =
      tr("the database holds rows that the run cannot tell apart, so nothing was settled (remove "
         "the extra rows, or load the table again with import --replace):");
  for (const std::string& p : problems) text += "\n  " + p;
  throw Error(text);
}

// --- the services' sums -------------------------------------------------------

Store::PaymentSum PostgresStore::sumPayments(std::string_view group, std::string_view employee,
                                             DayNumber from, DayNumber to, int kind) {
  const TableInfo& pagos = *findTable("PAGOS");
  const std::string name = kind ? "salpro1" : "salpro0";
  if (!c_.prepared(name)) {
    // Each payment finds its member through the group's key, codes compared
    // without their trailing blanks; a concept listed twice in the group
    // counts once, with the sign of its first row. The values are added
    // here, in the order of the payments' key, as a file's sum adds them.
    const char* value = kind ? "\"Horas\"" : "\"Valor\"";
    c_.prepare(
        name,
        fmt::format(
            "SELECT CASE WHEN rtrim(m.\"Signo\") = '+' THEN p.{0} ELSE -p.{0} END FROM \"PAGOS\" p "
            "JOIN LATERAL (SELECT c.\"Signo\" FROM \"CAD\" c WHERE rtrim(coalesce(c.\"Grupo\", "
            "'')) "
            "COLLATE \"C\" = rtrim($1::text) AND c.\"Grupo\" IS NOT NULL AND rtrim(c.\"Concepto\") "
            "COLLATE \"C\" = rtrim(p.\"Concepto\") AND rtrim(c.\"Concepto\") <> '' ORDER BY "
            "c.\"rowid\" "
            "LIMIT 1) m ON true WHERE {1} = rtrim($2::text) AND p.\"Empleado\" IS NOT NULL AND "
            "p.\"Fecha\" COLLATE \"C\" >= $3::text AND p.\"Fecha\" COLLATE \"C\" <= $4::text AND "
            "p.\"Fecha\" <> '' ORDER BY {2}",
            value, keyTerm(pagos, 0), keyOrder(pagos)));
  }
  flushCopies();
  Result r;
  try {
    r = c_.run(name, Params().add(group).add(employee).add(from.iso()).add(to.iso()));
  } catch (const Error& e) {
    throw storeError(e, c_.name());
  }
  PaymentSum s;
  for (int i = 0; i < r.rows(); ++i) {
    if (r.isNull(i, 0)) continue;
    s.sum += r.real(i, 0);
    ++s.count;
  }
  return s;
}

// --- employees read at once ---------------------------------------------------

std::vector<EmployeeRows> PostgresStore::readEmployees(
    const std::vector<std::string>& employees, const std::vector<const TableInfo*>& tables) {
  flushCopies();
  std::vector<EmployeeRows> out(employees.size());
  std::unordered_map<std::string, size_t> at;
  std::vector<size_t> firstOf;  // the entry that holds each employee's rows
  std::vector<std::string> codes;
  for (size_t e = 0; e < employees.size(); ++e) {
    out[e].employee = employees[e];
    out[e].tables.resize(tables.size());
    const std::string code(rtrim(employees[e]));
    // Each code asked once: an employee named twice (two headers of one
    // page) has its rows read into its first entry, and copied to the other.
    const auto [first, added] = at.emplace(code, e);
    if (added) codes.push_back(code);
    firstOf.push_back(first->second);
  }
  const std::string array = textArray(codes);
  // Every table's statement in one request: the rows of one are taken
  // while the server reads the next.
  std::vector<std::pair<std::string, Params>> statements;
  std::vector<size_t> tableOf;
  for (size_t ti = 0; ti < tables.size(); ++ti) {
    const TableInfo& t = *tables[ti];
    for (auto& e : out) e.tables[ti].table = &t;
    if (t.key.empty()) continue;
    const std::string name = std::string("employees_") + t.name;
    // Each employee's rows through the key index, whatever the server's
    // statistics say (a table filled since they were taken, as the lines a
    // run writes, has none of the codes: a match of many codes at once
    // would be guessed at a large part of the table, and read whole). OFFSET
    // 0 keeps the per-employee read from being merged into one join. Each
    // employee's rows are put in key order on their own, as the index hands
    // them (the loop over the codes hands each code's rows together, in that
    // order): one sort of all the page's rows would cost more, and spill to
    // disk past the server's work_mem.
    if (!c_.prepared(name))
      c_.prepare(name,
                 fmt::format("SELECT e.* FROM unnest($1::text[]) AS k(code) CROSS JOIN "
                             "LATERAL (SELECT {0}, {1} AS employee_key FROM {2} WHERE {1} = "
                             "k.code AND {3} IS NOT NULL ORDER BY {4} OFFSET 0) AS e",
                             selectList(t), keyTerm(t, 0), ident(t.name),
                             ident(t.columns[static_cast<size_t>(t.key[0])].name), keyOrder(t)));
    statements.emplace_back(name, Params().add(array));
    tableOf.push_back(ti);
  }
  if (statements.empty()) return out;
  size_t taken = 0;  // the statements whose rows were taken
  try {
    c_.runEach(statements, [&](size_t s, const Result& r) {
      const size_t ti = tableOf[s];
      const TableInfo& t = *tables[ti];
      const int n = static_cast<int>(t.requiredColumns());
      for (int i = 0; i < r.rows(); ++i) {
        auto e = at.find(r.str(i, n + 1));
        if (e == at.end()) continue;
        EmployeeRows::Table& table = out[e->second].tables[ti];
        table.rowids.push_back(r.int64(i, 0));
        std::vector<OwnedValue> row;
        row.reserve(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) row.emplace_back(valueOf(r, i, c + 1));
        table.rows.push_back(std::move(row));
      }
      ++taken;
    });
  } catch (const Error& e) {
    // The first statement whose rows were not taken is the one that failed.
    const std::string& failed = tables[tableOf[std::min(taken, tableOf.size() - 1)]]->name;
    throw Error(trf("reading table {}: {}", failed, e.what()));
  }
  for (size_t e = 0; e < out.size(); ++e)
    if (firstOf[e] != e) out[e].tables = out[firstOf[e]].tables;
  return out;
}

void PostgresStore::readAhead(const std::vector<std::string>& employees) {
  // Those not read already (the run names each employee before settling
  // it; a run's walk of its headers reads a page of them at once).
  std::vector<std::string> missing;
  for (const std::string& e : employees)
    if (!ahead(EmpRecord::table(), std::string(rtrim(e)))) missing.push_back(e);
  if (!missing.empty()) readAheadPage(missing, false);
}

void PostgresStore::readAheadPage(const std::vector<std::string>& employees, bool replace) {
  if (replace) {
    ahead_.clear();
    retired_.clear();
  }
  if (employees.empty()) return;
  const auto& tables = aheadTables(mirrors(LqdRecord::table()));
  std::vector<EmployeeRows> rows = readEmployees(employees, tables);
  for (size_t ti = 0; ti < tables.size(); ++ti) {
    auto& byEmployee = ahead_[tables[ti]];
    for (EmployeeRows& e : rows) {
      AheadRows& a = byEmployee[std::string(rtrim(e.employee))];
      a.rowids = std::move(e.tables[ti].rowids);
      a.rows = std::move(e.tables[ti].rows);
    }
  }
}

const PostgresStore::AheadRows* PostgresStore::ahead(const TableInfo& t,
                                                     const std::string& employee) const {
  auto table = ahead_.find(&t);
  if (table == ahead_.end()) return nullptr;
  auto e = table->second.find(employee);
  return e == table->second.end() ? nullptr : &e->second;
}

}  // namespace finiquito::pg
