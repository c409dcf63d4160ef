// The settlement services over the service tables (VARCPT, PAGOS, CAD,
// FACTOR, VSV, VRBSYS, CNDPRD) and the LQD table.
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "records/day_count.hpp"
#include "records/tables.hpp"
#include "services/file.hpp"
#include "services/resolution_memo.hpp"
#include "services/services.hpp"
#include "store/store.hpp"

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
// as the store's sum — which is checked once against the store itself. Anything
// this path does not reproduce exactly (a value that is not a real number, a
// date or code that is not a text) goes to the query.
struct Payment {
  size_t concept_;  // in the load's concepts
  std::string date;
  // A date written as YYYY-MM-DD compares with a window's bounds (written
  // so too) as its day does; any other text is compared as a text.
  bool isoDate;
  int32_t day;
  double value[2];            // Valor, Horas
  StoredValue::Kind type[2];  // their kinds as stored
};

struct Member {
  std::string concept_;  // trailing blanks removed
  bool plus;
};

struct Group {
  bool exact = true;  // every member a text
  std::vector<Member> members;
  // For the payments loaded last (`signsOf` their load): the member sign of
  // each concept of theirs, +1 or -1, or 0 for a concept outside the group.
  uint64_t signsOf = 0;
  std::vector<int8_t> signs;
};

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
  std::unique_ptr<RowCursor> factor, vsv, vrbsys, cndprd;
  std::vector<WrittenLine> lines;
  std::vector<int64_t> lineRows;  // the rowid of each line
  // replayLines: its writer, and the values of the lines being added.
  std::unique_ptr<RowWriter> lineWriter;
  std::vector<StoredValue> lineValues;
  std::vector<std::string> lineDates;
  // GRABARLQD's lines held (see holdLines): the last `held` of `lines`.
  bool holding = false;
  size_t held = 0;
  // Adds lines[first, first + n) in multi-row statements: how many, from the
  // first, were added (fewer when the store cannot add them so or the
  // database refuses a statement, which adds none of its rows).
  size_t insertTogether(size_t first, size_t n);
  // Adds one line through `out`, as GRABARLQD writes it (the errors are its
  // own): its rowid.
  int64_t insertOne(const WrittenLine& line);
  std::function<void(const WrittenLine&)> lineObserver;
  long lastPayments = 0;  // the payments that the last O_SALPRO summed

  // O_SALPRO's memory path (see Payment above).
  int sumIsPlain = -1;  // -1 not checked yet
  uint64_t paymentsTransaction = 0;
  uint64_t paymentsLoad = 0;  // counts the loads
  std::string paymentsEmployee;
  bool paymentsExact = false;
  std::vector<Payment> payments;
  std::vector<std::string> paymentConcepts;  // the payments' concepts, trailing blanks removed
  uint64_t groupsTransaction = 0;
  int64_t groupsDataVersion = -1;
  std::unordered_map<std::string, Group, TextHash, std::equal_to<>> groups;
  std::unique_ptr<RowCursor> paymentRows, groupMembers;

  void loadPayments(std::string_view employee);
  Group& group(std::string_view code);
  // The memory path's answer; false when the query must answer.
  bool salproFromMemory(std::string_view group, std::string_view employee, int32_t first,
                        int32_t last, int kind, double& result);

  // The first row (in file order) of `table` whose `key` is the value bound,
  // reading `column`.
  RowCursor& firstBy(std::unique_ptr<RowCursor>& q, const char* table, const char* column,
                     const char* key) {
    if (!q) {
      RowQuery query;
      query.table = table;
      query.columns = {column};
      query.where = {{key, RowQuery::Compare::Equal}};
      query.limit = 1;
      q = store.query(query);
    }
    q->reset();
    return *q;
  }
};

namespace {
std::string varcptKey(std::string_view c, std::string_view l, std::string_view k,
                      std::string_view v) {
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
[[noreturn]] void badValue(const char* table, const char* column, int64_t rowid,
                           const std::string& why) {
  throw DataError(trf("table {}, column {}, row {}: {}", table, column, rowid, why), table, rowid);
}

const ColumnInfo& columnInfo(const char* table, const char* column) {
  const TableInfo& t = *findTable(table);
  return t.columns[static_cast<size_t>(t.columnIndex(column))];
}

// A text column's value (NULL is blank; a number is read as its text).
std::string checkedText(RowCursor& q, size_t at, const char* table, const char* column) {
  const StoredValue c = q.value(at);
  const int64_t rowid = q.rowid();
  if (c.isNull()) return std::string();
  if (c.kind == StoredValue::Kind::Blob)
    badValue(table, column, rowid, tr("binary data where a text is expected"));
  std::string v = c.isText() ? std::string(c.text) : q.valueText(at);
  if (auto why = textFault(columnInfo(table, column), v)) badValue(table, column, rowid, *why);
  return v;
}

// A long column's value (NULL and a blank text are 0).
int32_t checkedLong(const StoredValue& c, const char* table, const char* column, int64_t rowid) {
  double v = 0;
  if (c.isNumber()) {
    v = c.number();
  } else if (c.isText()) {
    if (auto why = numberFault(c.text, v)) badValue(table, column, rowid, *why);
  } else if (c.kind == StoredValue::Kind::Blob) {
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
  impl_->holding = false;
  impl_->held = 0;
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
  for (auto* s : {&impl_->factor, &impl_->vsv, &impl_->vrbsys, &impl_->cndprd, &impl_->groupMembers,
                  &impl_->paymentRows})
    if (*s) (*s)->reset();
}

std::string SettlementServices::O_VARCPT(std::string_view cpt, std::string_view level,
                                         std::string_view key, std::string_view variable, uint8_t) {
  if (!impl_->varcptLoaded) {
    impl_->varcpt.clear();
    impl_->varcptPairs.clear();
    impl_->forgetResolutions();
    impl_->pairSlot[0].valid = impl_->pairSlot[1].valid = false;
    impl_->varcptByPair = true;
    RowQuery all;
    all.table = "VARCPT";
    all.columns = {"Concepto", "Nivel", "Clave", "Variable", "Valor"};
    auto rows = impl_->store.query(all);
    RowCursor& q = *rows;
    while (q.step()) {
      const std::string c = checkedText(q, 0, "VARCPT", "Concepto"),
                        l = checkedText(q, 1, "VARCPT", "Nivel"),
                        k = checkedText(q, 2, "VARCPT", "Clave"),
                        v = checkedText(q, 3, "VARCPT", "Variable"),
                        value = checkedText(q, 4, "VARCPT", "Valor");
      // The first row of a key is the one that answers.
      if (!impl_->varcpt.emplace(varcptKey(c, l, k, v), value).second) continue;
      for (const std::string* part : {&c, &l, &k, &v})
        if (part->find('\x1f') != std::string::npos) impl_->varcptByPair = false;
      std::string pair(rtrim(c));
      pair.push_back('\x1f');
      pair.append(rtrim(v));
      impl_->varcptPairs[pair].push_back(
          Impl::LevelValue{std::string(rtrim(l)), std::string(rtrim(k)), value});
    }
    impl_->varcptLoaded = true;
  }
  if (impl_->varcptByPair) {
    const Impl::Levels* levels =
        impl_->levelsOf(trailingBlanksOff(cpt), trailingBlanksOff(variable));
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

const SettlementServices::Impl::Levels* SettlementServices::Impl::levelsOf(
    std::string_view cpt, std::string_view variable) {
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
// A payment row (Concepto, Fecha, Valor, Horas) by the rules of the
// store: the sums would otherwise take a text that is not a number as 0 and
// compare a text that is not a date as if it were one.
// `date`: the day of a date written as a text (not set for a blank one).
void checkPayment(const StoredValue (&values)[4], int64_t row, DayNumber& date) {
  static const char* const kColumns[] = {"Concepto", "Fecha", "Valor", "Horas"};
  for (size_t k = 0; k < 4; ++k) {
    const StoredValue& c = values[k];
    if (c.isNull()) continue;
    if (c.kind == StoredValue::Kind::Blob)
      badValue("PAGOS", kColumns[k], row, tr("binary data in a payment"));
    if (!c.isText()) {
      if (k == 1) badValue("PAGOS", "Fecha", row, tr("a date must be a text YYYY-MM-DD"));
      if (k >= 2 && !std::isfinite(c.number()))
        badValue("PAGOS", kColumns[k], row, tr("the value is not a finite number"));
      continue;  // a number (Concepto is a text column, so it holds none)
    }
    const std::string_view v = c.text;
    std::optional<std::string> why;
    if (k == 0) {
      // Found once: the description of the tables never changes.
      static const ColumnInfo& concept_ = columnInfo("PAGOS", "Concepto");
      why = textFault(concept_, v);
    } else if (k == 1) {
      why = dateFault(v, date);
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
  size_t n = 0, concepts = 0;
  try {
    if (!paymentRows) {
      RowQuery q;
      q.table = "PAGOS";
      q.columns = {"Concepto", "Fecha", "Valor", "Horas"};
      q.where = {{"Empleado", RowQuery::Compare::Equal}};
      q.order = RowQuery::Order::Columns;
      q.orderBy = {"Fecha"};
      paymentRows = store.query(q);
    }
    RowCursor& st = *paymentRows;
    st.bind(0, std::string_view(paymentsEmployee));
    while (st.step()) {
      // Each value read once, for the checks and the copy.
      const StoredValue values[4] = {st.value(0), st.value(1), st.value(2), st.value(3)};
      DayNumber date;
      try {
        checkPayment(values, st.rowid(), date);
      } catch (...) {
        st.reset();
        paymentsEmployee.clear();
        payments.clear();
        throw;
      }
      const StoredValue &c = values[0], &f = values[1];
      if (!c.isText() || !f.isText()) {
        st.reset();
        paymentsExact = false;
        break;
      }
      if (n == payments.size()) payments.emplace_back();
      Payment& p = payments[n++];
      const std::string_view concept_ = rtrim(c.text);
      p.concept_ = 0;
      while (p.concept_ < concepts && paymentConcepts[p.concept_] != concept_) ++p.concept_;
      if (p.concept_ == concepts) {
        if (concepts == paymentConcepts.size()) paymentConcepts.emplace_back();
        paymentConcepts[concepts++].assign(concept_);
      }
      p.date.assign(f.text);
      // The date checked is the text's own when it ends in no blank.
      p.isoDate = f.text.size() == 10 && f.text.back() != ' ' && date.isSet();
      p.day = date.value();
      for (size_t k = 0; k < 2; ++k) {
        const StoredValue& v = values[2 + k];
        p.type[k] = v.kind;
        p.value[k] = v.kind == StoredValue::Kind::Real ? v.real : 0.0;
      }
    }
  } catch (const StoreError&) {
    paymentsExact = false;  // the query reports it
  }
  payments.resize(n);
  paymentConcepts.resize(concepts);
}

Group& SettlementServices::Impl::group(std::string_view code) {
  // The members change only when another connection changes the database.
  if (groupsTransaction != store.transactions()) {
    groupsTransaction = store.transactions();
    const int64_t version = store.othersVersion();
    if (version != groupsDataVersion || version < 0) groups.clear();
    groupsDataVersion = version;
  }
  auto it = groups.find(code);
  if (it != groups.end()) return it->second;
  // The members as the query finds them: per concept, the group's first row.
  Group g;
  if (!groupMembers) {
    RowQuery q;
    q.table = "CAD";
    q.columns = {"Concepto", "Signo"};
    q.where = {{"Grupo", RowQuery::Compare::Equal}, {"Concepto", RowQuery::Compare::NotEqual}};
    groupMembers = store.query(q);
    groupMembers->bind(1, std::string_view());
  }
  RowCursor& q = *groupMembers;
  q.bind(0, code);
  std::unordered_set<std::string> seen;
  while (q.step()) {
    const StoredValue c = q.value(0), sign = q.value(1);
    if (!c.isText() || !(sign.isText() || sign.isNull())) g.exact = false;
    if (!g.exact) continue;
    std::string concept_(rtrim(c.text));
    if (!seen.insert(concept_).second) continue;
    g.members.push_back(Member{std::move(concept_), sign.isText() && rtrim(sign.text) == "+"});
  }
  return groups.emplace(std::string(code), std::move(g)).first->second;
}

bool SettlementServices::Impl::salproFromMemory(std::string_view groupCode,
                                                std::string_view employee, int32_t first,
                                                int32_t last, int kind, double& result) {
  if (sumIsPlain < 0) sumIsPlain = store.sumIsPlainAddition() ? 1 : 0;
  // Loading the rows checks them, for the query too. Only inside a
  // transaction do they stay as they were read.
  if (paymentsTransaction != store.transactions() || paymentsEmployee != employee ||
      !store.inTransaction())
    loadPayments(employee);
  if (sumIsPlain == 0 || !store.inTransaction()) return false;
  Group& g = group(groupCode);
  if (!paymentsExact || !g.exact) return false;
  if (g.signsOf != paymentsLoad) {
    // A concept is in the group at most once (its first row).
    g.signs.assign(paymentConcepts.size(), 0);
    for (size_t i = 0; i < paymentConcepts.size(); ++i)
      for (const Member& m : g.members)
        if (m.concept_ == paymentConcepts[i]) {
          g.signs[i] = m.plus ? 1 : -1;
          break;
        }
    g.signsOf = paymentsLoad;
  }
  // The window's bounds as texts (a day 0 is a blank text), and as days.
  const DayNumber fromDay(first), toDay(last);
  const std::string from = fromDay.iso(), to = toDay.iso();
  double sum = 0;
  bool any = false;
  long count = 0;
  for (const Payment& p : payments) {
    const int8_t sign = g.signs[p.concept_];
    if (sign == 0 || p.date.empty()) continue;
    if (p.isoDate) {
      // As the texts compare: after a blank start always, after a blank end never.
      if ((fromDay.value() != 0 && p.day < fromDay.value()) || toDay.value() == 0 ||
          p.day > toDay.value())
        continue;
    } else if (p.date < from || p.date > to) {
      continue;
    }
    if (p.type[kind] == StoredValue::Kind::Null) continue;  // a sum passes over a NULL
    if (p.type[kind] != StoredValue::Kind::Real) return false;
    sum += sign > 0 ? p.value[kind] : -p.value[kind];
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
  // first row. Each payment finds its member through the CAD key, so the
  // codes are compared without their trailing blanks.
  impl_->lastPayments = 0;
  if (isBlank(group)) return 0;
  double v = 0;
  if (!impl_->salproFromMemory(rtrim(group), rtrim(employee), first, last, kind ? 1 : 0, v)) {
    const Store::PaymentSum sum = impl_->store.sumPayments(
        rtrim(group), rtrim(employee), DayNumber(first), DayNumber(last), kind ? 1 : 0);
    v = sum.sum;
    impl_->lastPayments = static_cast<long>(sum.count);
  }
  if (!std::isfinite(v))
    throw DataError(
        trf("PAGOS: the payments of employee {} do not add up to a finite number", rtrim(employee)),
        "PAGOS");
  // The journal's fingerprint of the payments: each sum asked and its answer.
  if (rowObserversActive.load(std::memory_order_relaxed) != 0)
    if (RowObserver* o = threadRowObserver()) {
      std::string bytes(rtrim(group));
      bytes += '\0';
      for (int64_t n : {int64_t{first}, int64_t{last}, int64_t{kind}, int64_t{impl_->lastPayments}})
        bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
      static const TableInfo* pagos = findTable("PAGOS");
      o->rowRead(*pagos, 0, rtrim(employee), rowValueHash(0, bytes.data(), bytes.size()));
    }
  return v;
}

int32_t SettlementServices::O_FCHCOMERCIAL(int32_t day, int32_t count, std::string_view direction) {
  int64_t c = same(direction, "+") ? -int64_t{count} : int64_t{count};
  return commercialDaysBefore(DayNumber(day), c).value();
}

double SettlementServices::O_FACTOR(std::string_view code) {
  if (isBlank(code)) return 1.0;
  auto& q = impl_->firstBy(impl_->factor, "FACTOR", "Valor", "Codigo");
  q.bind(0, rtrim(code));
  double v = 1.0;
  std::string bad;
  int64_t row = 0;
  if (q.step()) {
    const StoredValue c = q.value(0);
    row = q.rowid();
    if (c.isNumber()) {
      v = c.number();
    } else if (c.isText()) {
      auto n = parseNumber(std::string(c.text));
      if (n)
        v = *n;
      else
        bad = trf("table FACTOR, column Valor, row {}: '{}' is not a number", row, c.text);
    } else if (c.kind == StoredValue::Kind::Blob) {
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
  auto& q = impl_->firstBy(impl_->vsv, "VSV", "Valor", "Nombre");
  q.bind(0, rtrim(name));
  std::string v = q.step() ? checkedText(q, 0, "VSV", "Valor") : std::string(defaultValue);
  q.reset();
  return v;
}

int32_t SettlementServices::LEERVRBSYS(uint8_t number) {
  auto& q = impl_->firstBy(impl_->vrbsys, "VRBSYS", "Valor", "Numero");
  q.bind(0, int64_t{number});
  int32_t v = 0;
  if (q.step()) v = checkedLong(q.value(0), "VRBSYS", "Valor", q.rowid());
  q.reset();
  return v;
}

std::string SettlementServices::LEERCNDPRD(uint8_t number) {
  auto& q = impl_->firstBy(impl_->cndprd, "CNDPRD", "Valor", "Numero");
  q.bind(0, int64_t{number});
  std::string v = q.step() ? checkedText(q, 0, "CNDPRD", "Valor") : std::string();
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
  const bool hold = impl_->holding && d_.store().linesCanWait();
  if (hold) {
    // Checked now, as the insert would: its faults are the line's own.
    out.checkWrite();
  } else {
    writeHeldLines();
    out.insert();
  }
  impl_->lines.push_back(WrittenLine{
      out.Empleado, out.Fecha, out.Concepto, base, amount, rate, quantity, out.Nota, {}});
  impl_->lineRows.push_back(hold ? 0 : out.rowid());
  if (hold) ++impl_->held;
  if (impl_->lineObserver) impl_->lineObserver(impl_->lines.back());
}

void SettlementServices::holdLines() {
  writeHeldLines();
  impl_->holding = true;
}

void SettlementServices::stopHoldingLines() {
  impl_->holding = false;
  impl_->held = 0;
}

void SettlementServices::writeHeldLines() {
  const size_t n = impl_->held;
  if (n == 0) return;
  const size_t first = impl_->lines.size() - n;
  const size_t together = impl_->insertTogether(first, n);
  impl_->held = n - together;
  if (impl_->held > 0) {
    // The rest written one by one, as GRABARLQD writes them: the errors are its own.
    for (size_t i = first + together; i < impl_->lines.size(); ++i) {
      impl_->lineRows[i] = impl_->insertOne(impl_->lines[i]);
      --impl_->held;
    }
  }
}

int64_t SettlementServices::Impl::insertOne(const WrittenLine& line) {
  out.clear();
  out.Empleado = line.employee;
  out.Fecha = line.date;
  out.Concepto = line.conceptCode;
  out.Base = line.base;
  out.Valor1 = line.amount;
  out.Tasa = line.rate;
  out.Cantidad = line.quantity;
  out.Nota = line.note;
  out.insert();
  return out.rowid();
}

size_t SettlementServices::Impl::insertTogether(size_t first, size_t n) {
  const TableInfo& t = LqdRecord::table();
  if (!lineWriter) {
    std::vector<std::string> columns;
    for (size_t c = 0; c < t.requiredColumns(); ++c) columns.emplace_back(t.columns[c].name);
    lineWriter = store.writer(t.name, columns);
  }
  // The values as File<LqdRecord> binds them: texts, the date as its ISO
  // text, the amounts as reals, no mark.
  std::vector<StoredValue>& v = lineValues;
  if (lineDates.size() < n) lineDates.resize(n);
  // Statements of at most kTogether rows (the most a writer takes at once).
  constexpr size_t kTogether = 64;
  size_t done = 0;
  while (done < n) {
    const size_t rows = std::min(kTogether, n - done);
    v.clear();
    for (size_t i = done; i < done + rows; ++i) {
      const WrittenLine& l = lines[first + i];
      lineDates[i] = l.date.iso();
      for (const StoredValue& value :
           {StoredValue::ofText(l.employee), StoredValue::ofText(lineDates[i]),
            StoredValue::ofText(l.conceptCode), StoredValue::ofReal(l.base),
            StoredValue::ofReal(l.amount), StoredValue::ofReal(l.rate),
            StoredValue::ofReal(l.quantity), StoredValue::ofText(l.note), StoredValue::ofText({})})
        v.push_back(value);
    }
    if (v.size() != rows * t.requiredColumns()) return done;
    const std::optional<size_t> added = lineWriter->insertRows(v.data(), rows);
    if (!added) return done;
    if (*added != rows)
      throw Error(
          trf("table {}: adding {} rows added {} (a trigger or the table's definition in "
              "this database)",
              t.name, rows, *added));
    done += rows;
  }
  return done;
}

void SettlementServices::replayLine(const WrittenLine& line) {
  writeHeldLines();
  const int64_t rowid = impl_->insertOne(line);
  impl_->lines.push_back(line);
  impl_->lineRows.push_back(rowid);
  if (impl_->lineObserver) impl_->lineObserver(impl_->lines.back());
}

void SettlementServices::replayLines(std::vector<WrittenLine>&& lines) {
  Store& store = d_.store();
  writeHeldLines();
  // A database that changes what is written (a trigger, a converting
  // column) gets each line as GRABARLQD writes it.
  size_t together = 0;
  const size_t first = impl_->lines.size();
  if (!lines.empty() && !store.checksWrites()) {
    for (WrittenLine& line : lines) {
      impl_->lines.push_back(std::move(line));
      impl_->lineRows.push_back(0);
    }
    try {
      together = impl_->insertTogether(first, lines.size());
    } catch (...) {
      impl_->lines.resize(first);
      impl_->lineRows.resize(first);
      throw;
    }
    for (size_t i = together; i < lines.size(); ++i) lines[i] = std::move(impl_->lines[first + i]);
    impl_->lines.resize(first + together);
    impl_->lineRows.resize(first + together);
    if (impl_->lineObserver)
      for (size_t i = first; i < first + together; ++i) impl_->lineObserver(impl_->lines[i]);
  }
  for (size_t i = together; i < lines.size(); ++i) replayLine(lines[i]);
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
  impl_->held = 0;
  return r;
}

void SettlementServices::discardLines() {
  impl_->lines.clear();
  impl_->lineRows.clear();
  impl_->held = 0;
}

const std::vector<WrittenLine>& SettlementServices::writtenLines() const {
  return impl_->lines;
}
const std::vector<int64_t>& SettlementServices::writtenRows() const {
  return impl_->lineRows;
}

}  // namespace finiquito
