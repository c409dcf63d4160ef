// The settlement services over the service tables (VARCPT, PAGOS, CAD,
// FACTOR, VSV, VRBSYS, CNDPRD) and the LQD table.
#include "finiquito/services.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>

#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"
#include "services/resolution_memo.hpp"
#include "services/store.hpp"
#include "i18n/translate.hpp"
#include "records/day_count.hpp"

namespace finiquito {

namespace {
// Lookups by a string_view into a map keyed by std::string, without a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};


// O_SALPRO from memory. The services' query sums, in the order of the PAGOS
// key (Fecha, rowid within the employee), the signed amounts of the
// employee's rows dated in the window whose concept is a member of the group.
// A run asks it several times per employee over the same few rows, so the
// employee's rows and the group's members are read once (per transaction)
// and the sum is made here, in the same order and with the same arithmetic
// as SQLite's sum() — which is checked once against SQLite itself. Anything
// this path does not reproduce exactly (a value that is not a real number, a
// date or code that is not a text) goes to the query.
struct Payment {
  std::string concept_;  // trailing blanks removed
  std::string date;
  double value[2];       // Valor, Horas
  int type[2];           // their SQLite types
};

struct Member {
  std::string concept_;  // trailing blanks removed
  bool plus;
};

struct Group {
  bool exact = true;  // every member a text
  std::vector<Member> members;
  // For the payments loaded last (`signsOf` their load): each payment's
  // member sign, +1 or -1, or 0 for a concept outside the group.
  uint64_t signsOf = 0;
  std::vector<int8_t> signs;
};

// True when SQLite's sum() over real numbers is the plain left-to-right
// addition in doubles that O_SALPRO's memory path does.
bool sqliteSumIsPlainAddition(SQLite::Database& db) {
  static const std::vector<double> kProbe{1e16, 1.0, 1.0, 0.1, -0.3, 1e-5, 123456.789, -1e16, 2.5e-3, 7.0};
  std::string sql = "SELECT SUM(column1) FROM (VALUES ";
  for (size_t i = 0; i < kProbe.size(); ++i) sql += fmt::format("{}(?{})", i ? ", " : "", i + 1);
  sql += ")";
  try {
    SQLite::Statement q(db, sql);
    double plain = 0;
    for (size_t i = 0; i < kProbe.size(); ++i) {
      q.bind(static_cast<int>(i) + 1, kProbe[i]);
      plain += kProbe[i];
    }
    if (!q.executeStep()) return false;
    const double viaSqlite = q.getColumn(0).getDouble();
    return std::memcmp(&viaSqlite, &plain, sizeof plain) == 0;
  } catch (const SQLite::Exception&) {
    return false;
  }
}
}  // namespace

struct SettlementServices::Impl {
  explicit Impl(Store& s) : store(s), out(s) {}
  Store& store;
  File<LqdRecord> out;  // buffer for the lines written, apart from the LQD walks
  bool varcptLoaded = false;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> varcpt;
  // The same, by concept and variable, then by level and key: a resolution
  // asks one concept's variable at level after level. Used when no text
  // holds the separator of the joined keys, so both give the same answers.
  struct LevelValue {
    std::string level, key, value;
  };
  using Levels = std::vector<LevelValue>;
  std::unordered_map<std::string, Levels, TextHash, std::equal_to<>> varcptPairs;
  bool varcptByPair = false;
  struct PairSlot {
    bool valid = false;
    std::string cpt, variable;
    const Levels* levels = nullptr;
  } pairSlot[2];
  int lastSlot = 0;
  const Levels* levelsOf(std::string_view cpt, std::string_view variable);
  // VARCPTDEF's answers (see keptResolution).
  ResolutionMemo resolutions;
  void forgetResolutions() { resolutions.clear(); }
  std::unique_ptr<SQLite::Statement> salpro[2], factor, vsv, vrbsys, cndprd;
  std::vector<WrittenLine> lines;
  std::vector<int64_t> lineRows;  // the rowid of each line
  std::function<void(const WrittenLine&)> lineObserver;
  long lastPayments = 0;  // the payments that the last O_SALPRO summed

  // O_SALPRO's memory path (see Payment above).
  int sumIsPlain = -1;  // -1 not checked yet
  uint64_t paymentsTransaction = 0;
  uint64_t paymentsLoad = 0;  // counts the loads
  std::string paymentsEmployee;
  bool paymentsExact = false;
  std::vector<Payment> payments;
  uint64_t groupsTransaction = 0;
  int64_t groupsDataVersion = -1;
  std::unordered_map<std::string, Group, TextHash, std::equal_to<>> groups;
  // Finding the group's member of each payment is done once per load.
  struct RawStatement {
    sqlite3_stmt* p = nullptr;
    ~RawStatement() { sqlite3_finalize(p); }
    explicit operator bool() const { return p != nullptr; }
  } paymentRows;
  std::unique_ptr<SQLite::Statement> groupMembers, dataVersion;

  void loadPayments(std::string_view employee);
  Group& group(std::string_view code);
  // The memory path's answer; false when the query must answer.
  bool salproFromMemory(std::string_view group, std::string_view employee, int32_t first, int32_t last,
                        int kind, double& result);

  SQLite::Statement& prepared(std::unique_ptr<SQLite::Statement>& s, const char* sql) {
    if (!s) s = std::make_unique<SQLite::Statement>(store.db(), sql);
    s->reset();
    s->clearBindings();
    return *s;
  }
};

namespace {
std::string varcptKey(std::string_view c, std::string_view l, std::string_view k, std::string_view v) {
  std::string key;
  key.append(rtrim(c)).push_back('\x1f');
  key.append(rtrim(l)).push_back('\x1f');
  key.append(rtrim(k)).push_back('\x1f');
  key.append(rtrim(v));
  return key;
}

// rtrim, inline for the lookups of concept variables.
inline std::string_view trailingBlanksOff(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// The values of the service tables pass the rules of the store, as those of
// the payroll files do: a value that breaks them is an error naming the
// table, column and row, never taken as blank or 0.
[[noreturn]] void badValue(const char* table, const char* column, int64_t rowid, const std::string& why) {
  throw DataError(trf("table {}, column {}, row {}: {}", table, column, rowid, why), table, rowid);
}

const ColumnInfo& columnInfo(const char* table, const char* column) {
  const TableInfo& t = *findTable(table);
  return t.columns[static_cast<size_t>(t.columnIndex(column))];
}

// A text column's value (NULL is blank).
std::string checkedText(SQLite::Column c, const char* table, const char* column, int64_t rowid) {
  if (c.isNull()) return std::string();
  if (c.isBlob()) badValue(table, column, rowid, tr("binary data where a text is expected"));
  std::string v = c.getString();
  if (auto why = textFault(columnInfo(table, column), v)) badValue(table, column, rowid, *why);
  return v;
}

// A long column's value (NULL and a blank text are 0).
int32_t checkedLong(SQLite::Column c, const char* table, const char* column, int64_t rowid) {
  double v = 0;
  if (c.isInteger() || c.isFloat()) {
    v = c.getDouble();
  } else if (c.isText()) {
    if (auto why = numberFault(c.getString(), v)) badValue(table, column, rowid, *why);
  } else if (c.isBlob()) {
    badValue(table, column, rowid, tr("binary data where a number is expected"));
  }
  if (auto why = longFault(v)) badValue(table, column, rowid, *why);
  return static_cast<int32_t>(v);
}
}  // namespace

SettlementServices::SettlementServices(DataLibrary& d)
    : d_(d), impl_(std::make_unique<Impl>(d.store())) {}
SettlementServices::~SettlementServices() = default;

void SettlementServices::beginRun() {
  storeChanged();
  impl_->lines.clear();
  impl_->lineRows.clear();
}

void SettlementServices::storeChanged() {
  impl_->varcptLoaded = false;
  impl_->varcpt.clear();
  impl_->varcptPairs.clear();
  impl_->pairSlot[0].valid = impl_->pairSlot[1].valid = false;
  impl_->forgetResolutions();
  impl_->groups.clear();
  impl_->groupsDataVersion = -1;
  impl_->paymentsEmployee.clear();
  impl_->paymentsTransaction = 0;
}

void SettlementServices::endReads() {
  for (auto* s : {&impl_->salpro[0], &impl_->salpro[1], &impl_->factor, &impl_->vsv, &impl_->vrbsys,
                  &impl_->cndprd, &impl_->groupMembers, &impl_->dataVersion})
    if (*s) (*s)->tryReset();
  if (impl_->paymentRows) sqlite3_reset(impl_->paymentRows.p);
}

std::string SettlementServices::O_VARCPT(std::string_view cpt, std::string_view level,
                                         std::string_view key, std::string_view variable, uint8_t) {
  if (!impl_->varcptLoaded) {
    impl_->varcpt.clear();
    impl_->varcptPairs.clear();
    impl_->forgetResolutions();
    impl_->pairSlot[0].valid = impl_->pairSlot[1].valid = false;
    impl_->varcptByPair = true;
    SQLite::Statement q(impl_->store.db(),
                        "SELECT Concepto, Nivel, Clave, Variable, Valor, rowid FROM VARCPT ORDER BY rowid");
    while (q.executeStep()) {
      const int64_t row = q.getColumn(5).getInt64();
      const std::string c = checkedText(q.getColumn(0), "VARCPT", "Concepto", row),
                        l = checkedText(q.getColumn(1), "VARCPT", "Nivel", row),
                        k = checkedText(q.getColumn(2), "VARCPT", "Clave", row),
                        v = checkedText(q.getColumn(3), "VARCPT", "Variable", row),
                        value = checkedText(q.getColumn(4), "VARCPT", "Valor", row);
      // The first row of a key is the one that answers.
      if (!impl_->varcpt.emplace(varcptKey(c, l, k, v), value).second) continue;
      for (const std::string* part : {&c, &l, &k, &v})
        if (part->find('\x1f') != std::string::npos) impl_->varcptByPair = false;
      std::string pair(rtrim(c));
      pair.push_back('\x1f');
      pair.append(rtrim(v));
      impl_->varcptPairs[pair].push_back(Impl::LevelValue{std::string(rtrim(l)), std::string(rtrim(k)), value});
    }
    impl_->varcptLoaded = true;
  }
  if (impl_->varcptByPair) {
    const Impl::Levels* levels = impl_->levelsOf(trailingBlanksOff(cpt), trailingBlanksOff(variable));
    if (!levels) return std::string();
    const std::string_view l = trailingBlanksOff(level), k = trailingBlanksOff(key);
    for (const Impl::LevelValue& e : *levels)
      if (e.level == l && e.key == k) return e.value;
    return std::string();
  }
  // The key joined on the stack (the lookup is the run's most frequent call).
  const std::string_view parts[4] = {rtrim(cpt), rtrim(level), rtrim(key), rtrim(variable)};
  char buffer[256];
  size_t size = 3;
  for (const auto& part : parts) size += part.size();
  std::string heap;
  char* at = size <= sizeof buffer ? buffer : (heap.resize(size), heap.data());
  char* const joined = at;
  for (int i = 0; i < 4; ++i) {
    if (i) *at++ = '\x1f';
    if (!parts[i].empty()) std::memcpy(at, parts[i].data(), parts[i].size());
    at += parts[i].size();
  }
  auto it = impl_->varcpt.find(std::string_view(joined, size));
  return it == impl_->varcpt.end() ? std::string() : it->second;
}

const SettlementServices::Resolution* SettlementServices::keptResolution(
    const ResolutionInputs& in) {
  if (!impl_->varcptLoaded) return nullptr;
  return impl_->resolutions.find(in);
}

void SettlementServices::keepResolution(const ResolutionInputs& in, const Resolution& answer) {
  // Only an answer of the index as loaded now is kept.
  if (!impl_->varcptLoaded) return;
  impl_->resolutions.keep(in, answer);
}

const SettlementServices::Impl::Levels* SettlementServices::Impl::levelsOf(std::string_view cpt,
                                                                         std::string_view variable) {
  for (int i = 0; i < 2; ++i) {
    PairSlot& slot = pairSlot[i];
    if (slot.valid && slot.cpt == cpt && slot.variable == variable) {
      lastSlot = i;
      return slot.levels;
    }
  }
  PairSlot& slot = pairSlot[1 - lastSlot];
  lastSlot = 1 - lastSlot;
  slot.cpt.assign(cpt);
  slot.variable.assign(variable);
  char buffer[256];
  std::string heap;
  const size_t size = cpt.size() + 1 + variable.size();
  char* joined = size <= sizeof buffer ? buffer : (heap.resize(size), heap.data());
  if (!cpt.empty()) std::memcpy(joined, cpt.data(), cpt.size());
  joined[cpt.size()] = '\x1f';
  if (!variable.empty()) std::memcpy(joined + cpt.size() + 1, variable.data(), variable.size());
  auto it = varcptPairs.find(std::string_view(joined, size));
  slot.levels = it == varcptPairs.end() ? nullptr : &it->second;
  slot.valid = true;
  return slot.levels;
}

namespace {
// A payment row (Concepto, Fecha, Valor, Horas, rowid) by the rules of the
// store: the sums would otherwise take a text that is not a number as 0 and
// compare a text that is not a date as if it were one.
void checkPayment(sqlite3_stmt* st) {
  static const char* const kColumns[] = {"Concepto", "Fecha", "Valor", "Horas"};
  const int64_t row = sqlite3_column_int64(st, 4);
  for (int k = 0; k < 4; ++k) {
    const int type = sqlite3_column_type(st, k);
    if (type == SQLITE_NULL) continue;
    if (type == SQLITE_BLOB) badValue("PAGOS", kColumns[k], row, tr("binary data in a payment"));
    if (type != SQLITE_TEXT) {
      if (k == 1) badValue("PAGOS", "Fecha", row, tr("a date must be a text YYYY-MM-DD"));
      if (k >= 2 && !std::isfinite(sqlite3_column_double(st, k)))
        badValue("PAGOS", kColumns[k], row, tr("the value is not a finite number"));
      continue;  // a number (Concepto is a text column, so it holds none)
    }
    const std::string_view v(reinterpret_cast<const char*>(sqlite3_column_text(st, k)),
                             static_cast<size_t>(sqlite3_column_bytes(st, k)));
    std::optional<std::string> why;
    if (k == 0) {
      why = textFault(columnInfo("PAGOS", "Concepto"), v);
    } else if (k == 1) {
      DayNumber d;
      why = dateFault(v, d);
    } else {
      double x;
      why = numberFault(v, x);
    }
    if (why) badValue("PAGOS", kColumns[k], row, *why);
  }
}
}  // namespace

void SettlementServices::Impl::loadPayments(std::string_view employee) {
  paymentsEmployee.assign(employee);
  paymentsTransaction = store.transactions();
  ++paymentsLoad;
  paymentsExact = true;
  // The rows come straight from the statement: this is the run's widest read.
  if (!paymentRows) {
    if (sqlite3_prepare_v2(store.db().getHandle(),
                           "SELECT Concepto, Fecha, Valor, Horas, rowid FROM PAGOS WHERE Empleado = ?1 ORDER BY Fecha, rowid",
                           -1, &paymentRows.p, nullptr) != SQLITE_OK) {
      paymentsExact = false;  // the query reports it
      return;
    }
  }
  sqlite3_stmt* st = paymentRows.p;
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, paymentsEmployee.data(), static_cast<int>(paymentsEmployee.size()), SQLITE_STATIC);
  size_t n = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    try {
      checkPayment(st);
    } catch (...) {
      sqlite3_reset(st);
      paymentsEmployee.clear();
      payments.clear();
      throw;
    }
    if (sqlite3_column_type(st, 0) != SQLITE_TEXT || sqlite3_column_type(st, 1) != SQLITE_TEXT) {
      paymentsExact = false;
      break;
    }
    if (n == payments.size()) payments.emplace_back();
    Payment& p = payments[n++];
    const char* c = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    p.concept_.assign(rtrim(std::string_view(c, static_cast<size_t>(sqlite3_column_bytes(st, 0)))));
    const char* f = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    p.date.assign(f, static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    for (int k = 0; k < 2; ++k) {
      p.type[k] = sqlite3_column_type(st, 2 + k);
      p.value[k] = p.type[k] == SQLITE_FLOAT ? sqlite3_column_double(st, 2 + k) : 0.0;
    }
  }
  sqlite3_reset(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) paymentsExact = false;  // the query reports it
  payments.resize(n);
}

Group& SettlementServices::Impl::group(std::string_view code) {
  // The members change only when another connection changes the database.
  if (groupsTransaction != store.transactions()) {
    groupsTransaction = store.transactions();
    auto& v = prepared(dataVersion, "PRAGMA data_version");
    const int64_t version = v.executeStep() ? v.getColumn(0).getInt64() : -1;
    v.reset();
    if (version != groupsDataVersion || version < 0) groups.clear();
    groupsDataVersion = version;
  }
  auto it = groups.find(code);
  if (it != groups.end()) return it->second;
  // The members as the query finds them: per concept, the group's first row.
  Group g;
  auto& q = prepared(groupMembers,
                     "SELECT c.Concepto, c.Signo FROM CAD c WHERE c.Grupo = ?1 AND c.Concepto <> '' AND c.rowid = "
                     "(SELECT d.rowid FROM CAD d WHERE d.Grupo = ?1 AND d.Concepto = c.Concepto AND d.Concepto <> '' "
                     "ORDER BY d.rowid LIMIT 1)");
  q.bind(1, std::string(code));
  while (q.executeStep()) {
    SQLite::Column c = q.getColumn(0), sign = q.getColumn(1);
    if (!c.isText() || !(sign.isText() || sign.isNull())) g.exact = false;
    if (!g.exact) continue;
    g.members.push_back(Member{std::string(rtrim(c.getText())), sign.isText() && rtrim(sign.getText()) == "+"});
  }
  q.reset();
  return groups.emplace(std::string(code), std::move(g)).first->second;
}

bool SettlementServices::Impl::salproFromMemory(std::string_view groupCode, std::string_view employee,
                                                int32_t first, int32_t last, int kind, double& result) {
  if (sumIsPlain < 0) sumIsPlain = sqliteSumIsPlainAddition(store.db()) ? 1 : 0;
  // Loading the rows checks them, for the query too. Only inside a
  // transaction do they stay as they were read.
  if (paymentsTransaction != store.transactions() || paymentsEmployee != employee || !store.inTransaction())
    loadPayments(employee);
  if (sumIsPlain == 0 || !store.inTransaction()) return false;
  Group& g = group(groupCode);
  if (!paymentsExact || !g.exact) return false;
  if (g.signsOf != paymentsLoad) {
    // A concept is in the group at most once (its first row).
    g.signs.assign(payments.size(), 0);
    for (size_t i = 0; i < payments.size(); ++i)
      for (const Member& m : g.members)
        if (m.concept_ == payments[i].concept_) {
          g.signs[i] = m.plus ? 1 : -1;
          break;
        }
    g.signsOf = paymentsLoad;
  }
  const std::string from = DayNumber(first).iso(), to = DayNumber(last).iso();
  double sum = 0;
  bool any = false;
  long count = 0;
  for (size_t i = 0; i < payments.size(); ++i) {
    const Payment& p = payments[i];
    if (g.signs[i] == 0 || p.date.empty() || p.date < from || p.date > to) continue;
    if (p.type[kind] == SQLITE_NULL) continue;  // sum() passes over a NULL
    if (p.type[kind] != SQLITE_FLOAT) return false;
    sum += g.signs[i] > 0 ? p.value[kind] : -p.value[kind];
    any = true;
    ++count;
  }
  result = any ? sum : 0.0;
  lastPayments = count;
  return true;
}

double SettlementServices::O_SALPRO(std::string_view group, std::string_view employee,
                                    std::string_view, std::string_view, int32_t first, int32_t last,
                                    uint8_t kind) {
  // Members with a blank concept (a group's own row) are not members. A
  // concept written twice in the group counts once, with the sign of its
  // first row (as the former GROUP BY of the members gave). Each payment finds its member through the CAD key, so the codes are
  // compared without their trailing blanks (a join on a materialized list of
  // members, through SQLite's automatic index, missed a payment whose code
  // had trailing blanks).
  static const char* kSql[2] = {
      "SELECT COALESCE(SUM(CASE WHEN m.Signo = '+' THEN p.Valor ELSE -p.Valor END), 0), "
      "COUNT(p.Valor) "
      "FROM PAGOS p JOIN CAD m ON m.rowid = (SELECT c.rowid FROM CAD c WHERE c.Grupo = ?1 "
      "AND c.Concepto = p.Concepto AND c.Concepto <> '' ORDER BY c.rowid LIMIT 1) "
      "WHERE p.Empleado = ?2 AND p.Fecha >= ?3 AND p.Fecha <= ?4 AND p.Fecha <> ''",
      "SELECT COALESCE(SUM(CASE WHEN m.Signo = '+' THEN p.Horas ELSE -p.Horas END), 0), "
      "COUNT(p.Horas) "
      "FROM PAGOS p JOIN CAD m ON m.rowid = (SELECT c.rowid FROM CAD c WHERE c.Grupo = ?1 "
      "AND c.Concepto = p.Concepto AND c.Concepto <> '' ORDER BY c.rowid LIMIT 1) "
      "WHERE p.Empleado = ?2 AND p.Fecha >= ?3 AND p.Fecha <= ?4 AND p.Fecha <> ''"};
  impl_->lastPayments = 0;
  if (isBlank(group)) return 0;
  double v = 0;
  if (!impl_->salproFromMemory(rtrim(group), rtrim(employee), first, last, kind ? 1 : 0, v)) {
    auto& q = impl_->prepared(impl_->salpro[kind ? 1 : 0], kSql[kind ? 1 : 0]);
    q.bind(1, std::string(rtrim(group)));
    q.bind(2, std::string(rtrim(employee)));
    q.bind(3, DayNumber(first).iso());
    q.bind(4, DayNumber(last).iso());
    if (q.executeStep()) {
      v = q.getColumn(0).getDouble();
      impl_->lastPayments = static_cast<long>(q.getColumn(1).getInt64());
    }
    q.reset();
  }
  if (!std::isfinite(v))
    throw DataError(trf("PAGOS: the payments of employee {} do not add up to a finite number", rtrim(employee)),
                    "PAGOS");
  return v;
}

int32_t SettlementServices::O_FCHCOMERCIAL(int32_t day, int32_t count, std::string_view direction) {
  int64_t c = same(direction, "+") ? -int64_t{count} : int64_t{count};
  return commercialDaysBefore(DayNumber(day), c).value();
}

double SettlementServices::O_FACTOR(std::string_view code) {
  if (isBlank(code)) return 1.0;
  auto& q = impl_->prepared(impl_->factor,
                            "SELECT Valor, rowid FROM FACTOR WHERE Codigo = ? ORDER BY rowid LIMIT 1");
  q.bind(1, std::string(rtrim(code)));
  double v = 1.0;
  std::string bad;
  int64_t row = 0;
  if (q.executeStep()) {
    SQLite::Column c = q.getColumn(0);
    row = q.getColumn(1).getInt64();
    if (c.isInteger() || c.isFloat()) {
      v = c.getDouble();
    } else if (c.isText()) {
      auto n = parseNumber(c.getString());
      if (n) v = *n;
      else bad = trf("table FACTOR, column Valor, row {}: '{}' is not a number", row, c.getString());
    } else if (c.isBlob()) {
      bad = trf("table FACTOR, column Valor, row {}: binary data where a number is expected", row);
    } else {
      v = 0;
    }
  }
  q.reset();
  if (bad.empty() && !std::isfinite(v))
    bad = trf("table FACTOR, column Valor, row {}: the value is not a finite number", row);
  if (!bad.empty()) throw DataError(bad, "FACTOR", row);
  return v;
}

std::string SettlementServices::LEERVSV(std::string_view name, uint8_t, std::string_view,
                                        std::string_view, std::string_view defaultValue) {
  auto& q = impl_->prepared(impl_->vsv, "SELECT Valor, rowid FROM VSV WHERE Nombre = ? ORDER BY rowid LIMIT 1");
  q.bind(1, std::string(rtrim(name)));
  std::string v = q.executeStep() ? checkedText(q.getColumn(0), "VSV", "Valor", q.getColumn(1).getInt64())
                                  : std::string(defaultValue);
  q.reset();
  return v;
}

int32_t SettlementServices::LEERVRBSYS(uint8_t number) {
  auto& q = impl_->prepared(impl_->vrbsys,
                            "SELECT Valor, rowid FROM VRBSYS WHERE Numero = ? ORDER BY rowid LIMIT 1");
  q.bind(1, number);
  int32_t v = 0;
  if (q.executeStep()) v = checkedLong(q.getColumn(0), "VRBSYS", "Valor", q.getColumn(1).getInt64());
  q.reset();
  return v;
}

std::string SettlementServices::LEERCNDPRD(uint8_t number) {
  auto& q = impl_->prepared(impl_->cndprd,
                            "SELECT Valor, rowid FROM CNDPRD WHERE Numero = ? ORDER BY rowid LIMIT 1");
  q.bind(1, number);
  std::string v =
      q.executeStep() ? checkedText(q.getColumn(0), "CNDPRD", "Valor", q.getColumn(1).getInt64()) : std::string();
  q.reset();
  return v;
}

std::string SettlementServices::FNSQLFMT(std::string_view value) {
  std::string r = "'";
  for (char c : value) {
    r.push_back(c);
    if (c == '\'') r.push_back('\'');
  }
  r.push_back('\'');
  return r;
}

void SettlementServices::GRABARLQD(std::string_view cpt, double base, double amount, double rate,
                                   double quantity, std::optional<std::string_view> note) {
  File<LqdRecord>& out = impl_->out;
  out.clear();
  out.Empleado = std::string(rtrim(d_.LQE.Empleado));
  out.Fecha = realTerminationDate(d_.LQE, d_.VLD);
  out.Concepto = std::string(rtrim(cpt));
  out.Base = base;
  out.Valor1 = amount;
  out.Tasa = rate;
  out.Cantidad = quantity;
  out.Nota = note ? std::string(rtrim(*note)) : std::string();
  out.insert();
  impl_->lines.push_back(WrittenLine{
      out.Empleado, out.Fecha, out.Concepto, base, amount, rate, quantity, out.Nota, {}});
  impl_->lineRows.push_back(out.rowid());
  if (impl_->lineObserver) impl_->lineObserver(impl_->lines.back());
}

long SettlementServices::paymentsSummed() const {
  return impl_->lastPayments;
}

void SettlementServices::setLineObserver(std::function<void(const WrittenLine&)> observer) {
  impl_->lineObserver = std::move(observer);
}

std::vector<WrittenLine> SettlementServices::takeLines() {
  std::vector<WrittenLine> r;
  r.swap(impl_->lines);
  impl_->lineRows.clear();
  return r;
}

void SettlementServices::discardLines() {
  impl_->lines.clear();
  impl_->lineRows.clear();
}

const std::vector<WrittenLine>& SettlementServices::writtenLines() const {
  return impl_->lines;
}
const std::vector<int64_t>& SettlementServices::writtenRows() const {
  return impl_->lineRows;
}

}  // namespace finiquito
