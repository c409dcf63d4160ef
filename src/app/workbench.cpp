/*
 * Answers read-only questions about the settlement headers of a payroll database and the lines
 * stored under them. Each read goes through one helper that opens the store, holds a snapshot and
 * turns store failures into the application's Error. Lists and counts come from an in-memory index
 * built in one pass, which sorts an order when it is first asked for and then serves pages from
 * it. Employee files and single settlements skip the index: they query the employee's headers by
 * key and, for the settled ones, rebuild the outcome from the stored lines.
 */
#include "app/workbench.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <numeric>

#include "app/rows.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "store/journal_store.hpp"
#include "store/store.hpp"

namespace finiquito::app {

namespace {

std::string trimmed(const StoredValue& v) {
  return std::string(rtrim(textOf(v)));
}

// Text that is not an ISO date gives a default DayNumber instead of an error, so one blank or
// malformed date does not stop a whole listing.
DayNumber dateOf(const StoredValue& v) {
  const std::optional<DayNumber> d = DayNumber::parseIso(textOf(v));
  return d ? *d : DayNumber{};
}

std::string lowerAscii(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
  // hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Where a header stands: the run writes the hire date into every header it
// settles; a "Global" run settles the status blank, "0" and "1".
HeaderState stateOf(const std::string& hired, const std::string& status) {
  // The hire date is tested first and outweighs the status: a header that has one is settled even
  // if its status would otherwise make it pending or closed.
  if (!isBlank(hired)) return HeaderState::Settled;
  return compareText(status, "1") <= 0 ? HeaderState::Pending : HeaderState::Closed;
}

template <class F>
auto reading(const std::string& database, F&& f) {
  try {
    // Declared before the snapshot so that it is destroyed after it: the transaction ends while
    // the store is still open. What `f` returns outlives both, so it must not refer to the store
    // or a cursor.
    std::unique_ptr<Store> store = openStore(database, Store::Access::Read);
    // One snapshot for everything read.
    Transaction snapshot(*store);
    return f(*store);
  } catch (const StoreError& e) {
    throw Error(trf("cannot read database {}: {}", database, e.fault()));
  }
}

// headerAt reads these by position, 0 to 16. A column added or moved here needs the same change
// there, or values land in the wrong fields.
const std::vector<std::string> kHeaderColumns{
    "Empleado", "F_Retiro",     "F_Ingreso", "DiasServicio", "DiasReferencia", "SalarioBase",
    "ValorCes", "PagosCes",     "DiasCes",   "F_InicioCes",  "F_InicioInt",    "PorInteres",
    "CesNeto",  "ValorInteres", "Estado",    "MotRetiro",    "Fecha_Ult_Pago"};

LqeRecord headerAt(const RowCursor& q) {
  LqeRecord h;
  h.Empleado = trimmed(q.value(0));
  h.F_Retiro = dateOf(q.value(1));
  h.F_Ingreso = dateOf(q.value(2));
  h.DiasServicio = q.value(3).number();
  h.DiasReferencia = q.value(4).number();
  h.SalarioBase = q.value(5).number();
  h.ValorCes = q.value(6).number();
  h.PagosCes = q.value(7).number();
  h.DiasCes = static_cast<int32_t>(q.value(8).number());
  h.F_InicioCes = dateOf(q.value(9));
  h.F_InicioInt = dateOf(q.value(10));
  h.PorInteres = q.value(11).number();
  h.CesNeto = q.value(12).number();
  h.ValorInteres = q.value(13).number();
  h.Estado = trimmed(q.value(14));
  h.MotRetiro = trimmed(q.value(15));
  h.Fecha_Ult_Pago = dateOf(q.value(16));
  return h;
}

HeaderState stateOfHeader(const LqeRecord& h) {
  // Only whether the date text is blank matters to stateOf; an unset date is passed as an empty
  // string.
  return stateOf(h.F_Ingreso.isSet() ? h.F_Ingreso.iso() : std::string(), h.Estado);
}

// The stored settlement of one header: the lines the run wrote and those
// entered by hand, each in writing order.
SettleOutcome storedOf(Store& store, const LqeRecord& h) {
  SettleOutcome out;
  // An unsettled header gives an empty outcome, without even the header, but still an outcome:
  // readEmployee relies on getting one per header.
  if (stateOfHeader(h) != HeaderState::Settled) return out;
  out.headers.push_back(h);
  RowQuery q;
  q.table = "LQD";
  q.columns = {"Empleado", "Fecha",    "Concepto", "Base", "Valor1",
               "Tasa",     "Cantidad", "Nota",     "Marca"};
  // The order of these conditions fixes the bind positions below: 0 is the employee, 1 the
  // termination date as ISO text.
  q.where = {{"Empleado"}, {"Fecha"}};
  std::unique_ptr<RowCursor> c = store.query(q);
  c->bind(0, h.Empleado);
  const std::string date = h.F_Retiro.iso();
  c->bind(1, date);
  while (c->step()) {
    WrittenLine l;
    l.employee = trimmed(c->value(0));
    l.date = dateOf(c->value(1));
    l.conceptCode = trimmed(c->value(2));
    l.base = c->value(3).number();
    l.amount = c->value(4).number();
    l.rate = c->value(5).number();
    l.quantity = c->value(6).number();
    l.note = trimmed(c->value(7));
    // The mark decides the list: blank for a line the run wrote, anything else for one entered by
    // hand. Trimming makes a mark of spaces count as blank.
    l.mark = trimmed(c->value(8));
    (l.mark.empty() ? out.lines : out.kept).push_back(std::move(l));
  }
  return out;
}

std::vector<LqeRecord> headersOf(Store& store, const std::string& employee) {
  RowQuery q;
  q.table = "LQE";
  q.columns = kHeaderColumns;
  q.where = {{"Empleado"}};
  q.order = RowQuery::Order::Key;
  std::unique_ptr<RowCursor> c = store.query(q);
  c->bind(0, employee);
  std::vector<LqeRecord> r;
  while (c->step()) r.push_back(headerAt(*c));
  return r;
}

HeaderRow rowOf(const LqeRecord& h, const std::string& name) {
  HeaderRow r;
  r.employee = h.Empleado;
  r.name = name;
  r.date = h.F_Retiro;
  r.reason = h.MotRetiro;
  r.status = h.Estado;
  r.state = stateOfHeader(h);
  return r;
}

}  // namespace

const char* stateName(HeaderState state) {
  switch (state) {
    case HeaderState::Settled:
      return "settled";
    case HeaderState::Closed:
      return "closed";
    case HeaderState::Pending:
      // Leaves the switch for the final return, so the function returns a name on every path.
      break;
  }
  return "pending";
}

std::optional<HeaderQuery::Sort> parseHeaderSort(const std::string& name) {
  if (name == "employee") return HeaderQuery::Sort::Employee;
  if (name == "name") return HeaderQuery::Sort::Name;
  if (name == "date") return HeaderQuery::Sort::Date;
  if (name == "state") return HeaderQuery::Sort::State;
  return std::nullopt;
}

std::shared_ptr<const HeaderIndex> HeaderIndex::read(const std::string& database) {
  // Filled here while still mutable, then handed out as const; after that only the cached orders
  // change, under the mutex.
  auto index = std::make_shared<HeaderIndex>();
  reading(database, [&](Store& store) {
    // The employees' names by code, then the headers in file order.
    std::vector<std::pair<std::string, std::string>> names;
    for (Rows e(store, "EMP", {"Empleado", "Nombre"}, RowQuery::Order::Key); e.next();)
      names.emplace_back(std::string(rtrim(e.text(0))), std::string(rtrim(e.text(1))));
    index->counts_.employees = static_cast<long>(names.size());
    // The lookup below needs the order of std::pair, which the store's key order, taken before
    // trimming, need not match.
    std::sort(names.begin(), names.end());
    for (Rows h(store, "LQE", {"Empleado", "F_Retiro", "MotRetiro", "Estado", "F_Ingreso"});
         h.next();) {
      HeaderRow r;
      r.employee = std::string(rtrim(h.text(0)));
      // The empty name sorts before any other, so the search lands on the first entry with this
      // code, if there is one. A header whose employee is not in EMP keeps an empty name.
      auto it = std::lower_bound(names.begin(), names.end(), std::pair{r.employee, std::string()});
      if (it != names.end() && it->first == r.employee) r.name = it->second;
      r.date = dateOf(h.value(1));
      r.reason = std::string(rtrim(h.text(2)));
      r.status = std::string(rtrim(h.text(3)));
      r.state = stateOf(h.text(4), r.status);
      PayrollCounts& c = index->counts_;
      ++c.headers;
      (r.state == HeaderState::Pending   ? c.pending
       : r.state == HeaderState::Settled ? c.settled
                                         : c.closed)++;
      // The newline keeps a search from matching across the two parts: code "12" with name "3 Ana"
      // is not found by "123". This must come before the move below empties `r`, and both vectors
      // must grow together, since page() uses one index for both.
      index->searched_.push_back(lowerAscii(r.employee) + '\n' + lowerAscii(r.name));
      index->rows_.push_back(std::move(r));
    }
    // The approvals in force that name a settled header (a database without
    // the audit tables has none).
    std::vector<std::pair<std::string, DayNumber>> approved;
    for (const ApprovalRow& a : JournalStore(store).approvals())
      approved.emplace_back(std::string(rtrim(a.employee)), a.date);
    // Sorted for the binary search. The count runs over headers, so several approvals of the same
    // employee and date count once for a header.
    std::sort(approved.begin(), approved.end());
    approved.erase(std::unique(approved.begin(), approved.end()), approved.end());
    for (const HeaderRow& r : index->rows_)
      if (r.state == HeaderState::Settled &&
          std::binary_search(approved.begin(), approved.end(), std::pair{r.employee, r.date}))
        ++index->counts_.approved;
    return 0;
  });
  return index;
}

const std::vector<uint32_t>& HeaderIndex::order(HeaderQuery::Sort sort) const {
  // Held through the sort, so a second caller wanting the same order waits and then finds it done.
  // The returned reference stays valid after unlocking because map entries do not move and none is
  // changed or erased.
  std::lock_guard<std::mutex> g(mutex_);
  auto found = orders_.find(sort);
  if (found != orders_.end()) return found->second;
  std::vector<uint32_t> o(rows_.size());
  std::iota(o.begin(), o.end(), 0u);
  // Ending on the row index leaves no ties, so std::sort, which is not stable, still gives the
  // same order each time and pages do not overlap.
  auto byEmployee = [&](uint32_t a, uint32_t b) {
    const HeaderRow &x = rows_[a], &y = rows_[b];
    if (int c = x.employee.compare(y.employee)) return c < 0;
    if (x.date != y.date) return x.date < y.date;
    return a < b;
  };
  auto byDate = [&](uint32_t a, uint32_t b) {
    const HeaderRow &x = rows_[a], &y = rows_[b];
    if (x.date != y.date) return x.date < y.date;
    if (int c = x.employee.compare(y.employee)) return c < 0;
    return a < b;
  };
  switch (sort) {
    case HeaderQuery::Sort::Employee:
      std::sort(o.begin(), o.end(), byEmployee);
      break;
    case HeaderQuery::Sort::Date:
      std::sort(o.begin(), o.end(), byDate);
      break;
    case HeaderQuery::Sort::Name:
      std::sort(o.begin(), o.end(), [&](uint32_t a, uint32_t b) {
        if (int c = rows_[a].name.compare(rows_[b].name)) return c < 0;
        return byEmployee(a, b);
      });
      break;
    case HeaderQuery::Sort::State:
      std::sort(o.begin(), o.end(), [&](uint32_t a, uint32_t b) {
        // States sort in the order the enum declares them: pending, settled, closed.
        if (rows_[a].state != rows_[b].state) return rows_[a].state < rows_[b].state;
        return byEmployee(a, b);
      });
      break;
  }
  return orders_.emplace(sort, std::move(o)).first->second;
}

HeaderPage HeaderIndex::page(const HeaderQuery& query) const {
  if (query.limit < 1 || query.limit > kMaxHeaderPage || query.offset < 0)
    throw Error(trf("a page holds 1 to {} headers, from offset 0", kMaxHeaderPage));
  const std::vector<uint32_t>& o = order(query.sort);
  const std::string search = lowerAscii(query.search);
  HeaderPage page;
  const size_t n = o.size();
  if (search.empty()) {
    page.total = static_cast<long>(n);
    // Without a search the page is cut straight from the order. Descending reads it from the end:
    // with 5 rows, offset 1 starts at index 3. An offset past the end gives no rows but the full
    // total.
    for (size_t i = static_cast<size_t>(query.offset);
         i < n && page.rows.size() < static_cast<size_t>(query.limit); ++i)
      page.rows.push_back(rows_[o[query.descending ? n - 1 - i : i]]);
    return page;
  }
  // Here `total` doubles as the position of the current match: with offset 50 and limit 50,
  // matches 50 to 99 are copied. The loop runs on after the page is full because the total must
  // count every match.
  for (size_t i = 0; i < n; ++i) {
    const uint32_t row = o[query.descending ? n - 1 - i : i];
    if (!search.empty() && searched_[row].find(search) == std::string::npos) continue;
    if (page.total >= query.offset && page.total < query.offset + query.limit)
      page.rows.push_back(rows_[row]);
    ++page.total;
  }
  return page;
}

HeaderPage listHeaders(const std::string& database, const HeaderQuery& query) {
  // Builds the whole index for one page; a caller with several questions does better to keep the
  // result of HeaderIndex::read.
  return HeaderIndex::read(database)->page(query);
}

PayrollCounts countPayroll(const std::string& database) {
  return HeaderIndex::read(database)->counts();
}

EmployeeFile readEmployee(const std::string& database, const std::string& code) {
  return reading(database, [&](Store& store) {
    EmployeeFile f;
    // Kept when the employee is not in EMP. The headers are looked up either way, so a file with
    // `found` false can still hold settlements.
    f.code = code;
    RowQuery q;
    q.table = "EMP";
    q.columns = {"Empleado", "Nombre", "F_Ingreso", "TipoNomina", "ClaseNomina", "CodCtb"};
    // This column is optional, so it is asked for only where it exists, and last, which leaves
    // positions 0 to 5 the same in both cases.
    const bool documents = store.hasColumn("EMP", "Documento");
    if (documents) q.columns.push_back("Documento");
    q.where = {{"Empleado"}};
    q.limit = 1;
    std::unique_ptr<RowCursor> e = store.query(q);
    e->bind(0, code);
    if (e->step()) {
      f.found = true;
      f.code = trimmed(e->value(0));
      f.name = trimmed(e->value(1));
      f.hired = dateOf(e->value(2));
      f.payrollType = trimmed(e->value(3));
      f.payrollClass = trimmed(e->value(4));
      f.contractType = trimmed(e->value(5));
      if (documents) f.document = trimmed(e->value(6));
    }
    // Both lists grow in the same step, which keeps `stored[i]` the settlement of `headers[i]`.
    for (const LqeRecord& h : headersOf(store, code)) {
      f.headers.push_back(rowOf(h, f.name));
      f.stored.push_back(storedOf(store, h));
    }
    return f;
  });
}

SettleOutcome storedSettlement(const std::string& database, const std::string& employee,
                               const std::optional<DayNumber>& date) {
  return reading(database, [&](Store& store) {
    std::vector<LqeRecord> found;
    for (const LqeRecord& h : headersOf(store, employee))
      if (!date || h.F_Retiro == *date) found.push_back(h);
    if (found.empty())
      throw Error(date ? trf("employee {} has no settlement header dated {}", employee, date->iso())
                       : trf("employee {} has no settlement header", employee));
    // Without a date the employee must have exactly one header; the code does not pick the latest
    // by itself.
    if (found.size() > 1)
      throw Error(trf("employee {} has {} settlement headers: say which with --date", employee,
                      found.size()));
    // Checked here because storedOf would answer an unsettled header with an empty outcome, which
    // a statement could not tell from a real one.
    if (stateOfHeader(found.front()) != HeaderState::Settled)
      throw Error(trf("the header of employee {} dated {} is not settled", employee,
                      found.front().F_Retiro.iso()));
    return storedOf(store, found.front());
  });
}

}  // namespace finiquito::app
