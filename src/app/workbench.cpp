#include "app/workbench.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "store/sqlite/sqlite_store.hpp"

namespace finiquito::app {

namespace {

// The state of a header as SQL: 0 pending, 1 settled, 2 closed. The run
// writes the hire date into every header it settles.
constexpr const char* kStateSql =
    "CASE WHEN coalesce(l.F_Ingreso, '') <> '' THEN 1 "
    "WHEN rtrim(coalesce(l.Estado, '')) <= '1' THEN 0 ELSE 2 END";

HeaderState stateOf(int v) {
  return v == 1 ? HeaderState::Settled : v == 2 ? HeaderState::Closed : HeaderState::Pending;
}

std::string textAt(const SQLite::Column& c) {
  return c.isNull() ? std::string() : std::string(rtrim(c.getString()));
}
DayNumber dateAt(const SQLite::Column& c) {
  if (c.isNull()) return DayNumber{};
  const std::optional<DayNumber> d = DayNumber::parseIso(c.getString());
  return d ? *d : DayNumber{};
}

// A LIKE pattern that finds `text` anywhere, its own % _ and \ taken as they are.
std::string containsPattern(const std::string& text) {
  std::string p = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') p.push_back('\\');
    p.push_back(c);
  }
  return p + "%";
}

template <class F>
auto reading(const std::string& database, F&& f) {
  try {
    SqliteStore store(database, Store::Access::Read);
    SQLite::Database& db = store.db();
    // One snapshot for everything read.
    SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
    return f(db);
  } catch (const SQLite::Exception& e) {
    throw Error(trf("cannot read database {}: {}", database, e.what()));
  } catch (const StoreError& e) {
    throw Error(trf("cannot read database {}: {}", database, e.fault()));
  }
}

bool hasDocument(SQLite::Database& db) {
  SQLite::Statement c(db, "SELECT 1 FROM pragma_table_info('EMP') WHERE name = 'Documento'");
  return c.executeStep();
}

constexpr const char* kHeaderColumns =
    "Empleado, F_Retiro, F_Ingreso, DiasServicio, DiasReferencia, SalarioBase, ValorCes, PagosCes, "
    "DiasCes, F_InicioCes, F_InicioInt, PorInteres, CesNeto, ValorInteres, Estado, MotRetiro, "
    "Fecha_Ult_Pago";

LqeRecord headerAt(SQLite::Statement& q) {
  LqeRecord h;
  h.Empleado = textAt(q.getColumn(0));
  h.F_Retiro = dateAt(q.getColumn(1));
  h.F_Ingreso = dateAt(q.getColumn(2));
  h.DiasServicio = q.getColumn(3).getDouble();
  h.DiasReferencia = q.getColumn(4).getDouble();
  h.SalarioBase = q.getColumn(5).getDouble();
  h.ValorCes = q.getColumn(6).getDouble();
  h.PagosCes = q.getColumn(7).getDouble();
  h.DiasCes = q.getColumn(8).getInt();
  h.F_InicioCes = dateAt(q.getColumn(9));
  h.F_InicioInt = dateAt(q.getColumn(10));
  h.PorInteres = q.getColumn(11).getDouble();
  h.CesNeto = q.getColumn(12).getDouble();
  h.ValorInteres = q.getColumn(13).getDouble();
  h.Estado = textAt(q.getColumn(14));
  h.MotRetiro = textAt(q.getColumn(15));
  h.Fecha_Ult_Pago = dateAt(q.getColumn(16));
  return h;
}

HeaderState stateOfHeader(const LqeRecord& h) {
  if (h.F_Ingreso.isSet()) return HeaderState::Settled;
  return compareText(h.Estado, "1") <= 0 ? HeaderState::Pending : HeaderState::Closed;
}

// The stored settlement of one header: the lines the run wrote and those
// entered by hand, each in writing order.
SettleOutcome storedOf(SQLite::Database& db, const LqeRecord& h) {
  SettleOutcome out;
  if (stateOfHeader(h) != HeaderState::Settled) return out;
  out.headers.push_back(h);
  SQLite::Statement q(
      db,
      "SELECT Empleado, Fecha, Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca FROM LQD "
      "WHERE Empleado = ? AND Fecha = ? ORDER BY rowid");
  q.bind(1, h.Empleado);
  q.bind(2, h.F_Retiro.iso());
  while (q.executeStep()) {
    WrittenLine l;
    l.employee = textAt(q.getColumn(0));
    l.date = dateAt(q.getColumn(1));
    l.conceptCode = textAt(q.getColumn(2));
    l.base = q.getColumn(3).getDouble();
    l.amount = q.getColumn(4).getDouble();
    l.rate = q.getColumn(5).getDouble();
    l.quantity = q.getColumn(6).getDouble();
    l.note = textAt(q.getColumn(7));
    l.mark = textAt(q.getColumn(8));
    (l.mark.empty() ? out.lines : out.kept).push_back(std::move(l));
  }
  return out;
}

std::vector<LqeRecord> headersOf(SQLite::Database& db, const std::string& employee) {
  SQLite::Statement q(db,
                      fmt::format("SELECT {} FROM LQE WHERE Empleado = ? ORDER BY F_Retiro, rowid",
                                  kHeaderColumns));
  q.bind(1, employee);
  std::vector<LqeRecord> r;
  while (q.executeStep()) r.push_back(headerAt(q));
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

HeaderPage listHeaders(const std::string& database, const HeaderQuery& query) {
  if (query.limit < 1 || query.limit > kMaxHeaderPage || query.offset < 0)
    throw Error(trf("a page holds 1 to {} headers, from offset 0", kMaxHeaderPage));
  return reading(database, [&](SQLite::Database& db) {
    HeaderPage page;
    const std::string from = " FROM LQE l LEFT JOIN EMP e ON e.Empleado = l.Empleado";
    const std::string where =
        query.search.empty()
            ? std::string()
            : " WHERE l.Empleado LIKE ?1 ESCAPE '\\' OR e.Nombre LIKE ?1 ESCAPE '\\'";
    const char* dir = query.descending ? " DESC" : "";
    std::string order;
    switch (query.sort) {
      case HeaderQuery::Sort::Employee:
        order = fmt::format("l.Empleado{0}, l.F_Retiro{0}", dir);
        break;
      case HeaderQuery::Sort::Name:
        order = fmt::format("e.Nombre{0}, l.Empleado{0}, l.F_Retiro{0}", dir);
        break;
      case HeaderQuery::Sort::Date:
        order = fmt::format("l.F_Retiro{0}, l.Empleado{0}", dir);
        break;
      case HeaderQuery::Sort::State:
        order = fmt::format("{1}{0}, l.Empleado{0}, l.F_Retiro{0}", dir, kStateSql);
        break;
    }
    const std::string pattern = containsPattern(query.search);
    {
      // Without a search every header counts: no need of the names.
      SQLite::Statement c(db, query.search.empty() ? std::string("SELECT count(*) FROM LQE l")
                                                   : "SELECT count(*)" + from + where);
      if (!query.search.empty()) c.bind(1, pattern);
      c.executeStep();
      page.total = c.getColumn(0).getInt64();
    }
    SQLite::Statement q(
        db, fmt::format("SELECT l.Empleado, e.Nombre, l.F_Retiro, l.MotRetiro, l.Estado, {}{}{} "
                        "ORDER BY {}, l.rowid{} LIMIT ?2 OFFSET ?3",
                        kStateSql, from, where, order, dir));
    if (!query.search.empty()) q.bind(1, pattern);
    q.bind(2, static_cast<int64_t>(query.limit));
    q.bind(3, static_cast<int64_t>(query.offset));
    while (q.executeStep()) {
      HeaderRow r;
      r.employee = textAt(q.getColumn(0));
      r.name = textAt(q.getColumn(1));
      r.date = dateAt(q.getColumn(2));
      r.reason = textAt(q.getColumn(3));
      r.status = textAt(q.getColumn(4));
      r.state = stateOf(q.getColumn(5).getInt());
      page.rows.push_back(std::move(r));
    }
    return page;
  });
}

PayrollCounts countPayroll(const std::string& database) {
  return reading(database, [&](SQLite::Database& db) {
    PayrollCounts c;
    SQLite::Statement e(db, "SELECT count(*) FROM EMP");
    e.executeStep();
    c.employees = e.getColumn(0).getInt64();
    SQLite::Statement h(db, fmt::format("SELECT {}, count(*) FROM LQE l GROUP BY 1", kStateSql));
    while (h.executeStep()) {
      const long n = static_cast<long>(h.getColumn(1).getInt64());
      c.headers += n;
      switch (stateOf(h.getColumn(0).getInt())) {
        case HeaderState::Pending:
          c.pending += n;
          break;
        case HeaderState::Settled:
          c.settled += n;
          break;
        case HeaderState::Closed:
          c.closed += n;
          break;
      }
    }
    return c;
  });
}

EmployeeFile readEmployee(const std::string& database, const std::string& code) {
  return reading(database, [&](SQLite::Database& db) {
    EmployeeFile f;
    f.code = code;
    SQLite::Statement q(
        db, fmt::format("SELECT Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, CodCtb, {} "
                        "FROM EMP WHERE Empleado = ?",
                        hasDocument(db) ? "Documento" : "''"));
    q.bind(1, code);
    if (q.executeStep()) {
      f.found = true;
      f.code = textAt(q.getColumn(0));
      f.name = textAt(q.getColumn(1));
      f.hired = dateAt(q.getColumn(2));
      f.payrollType = textAt(q.getColumn(3));
      f.payrollClass = textAt(q.getColumn(4));
      f.contractType = textAt(q.getColumn(5));
      f.document = textAt(q.getColumn(6));
    }
    for (const LqeRecord& h : headersOf(db, code)) {
      f.headers.push_back(rowOf(h, f.name));
      f.stored.push_back(storedOf(db, h));
    }
    return f;
  });
}

SettleOutcome storedSettlement(const std::string& database, const std::string& employee,
                               const std::optional<DayNumber>& date) {
  return reading(database, [&](SQLite::Database& db) {
    std::vector<LqeRecord> found;
    for (const LqeRecord& h : headersOf(db, employee))
      if (!date || h.F_Retiro == *date) found.push_back(h);
    if (found.empty())
      throw Error(date ? trf("employee {} has no settlement header dated {}", employee, date->iso())
                       : trf("employee {} has no settlement header", employee));
    if (found.size() > 1)
      throw Error(trf("employee {} has {} settlement headers: say which with --date", employee,
                      found.size()));
    if (stateOfHeader(found.front()) != HeaderState::Settled)
      throw Error(trf("the header of employee {} dated {} is not settled", employee,
                      found.front().F_Retiro.iso()));
    return storedOf(db, found.front());
  });
}

}  // namespace finiquito::app
