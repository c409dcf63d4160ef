// Settlement outputs: the statements shown on a terminal, JSON and CSV, and
// the grouping of the lines by employee that the statements share.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>

#include "app/app.hpp"
#include "finiquito/decimal.hpp"
#include "finiquito/text.hpp"

namespace finiquito::app {

namespace {
const char* iconName(Icon i) {
  switch (i) {
    case Icon::Information: return "information";
    case Icon::Question: return "question";
    case Icon::None: break;
  }
  return "none";
}

// What the database says about the concepts and employees of the lines. A
// database that cannot be read leaves the codes alone.
struct Names {
  std::map<std::string, std::string> descriptions;  // concept -> description
  std::set<std::string> deductionConcepts;          // concepts settled by a deduction policy
  std::map<std::string, std::string> employees;     // employee -> name
  std::map<std::string, std::string> hired;         // employee -> hire date (ISO)
};

Names readNames(const std::string& database) {
  Names n;
  try {
    SQLite::Database db(database, SQLite::OPEN_READONLY);
    if (db.tableExists("CONCEPTO")) {
      SQLite::Statement q(db, "SELECT Concepto, Descripcion FROM CONCEPTO ORDER BY rowid");
      while (q.executeStep()) {
        std::string code(rtrim(q.getColumn(0).getString()));
        if (!n.descriptions.count(code)) n.descriptions[code] = std::string(rtrim(q.getColumn(1).getString()));
      }
    }
    // Loans and standing deductions are what the employee owes: they are
    // taken from the amount to pay.
    SQLite::Statement p(db, "SELECT Concepto, Politica FROM TAB_C");
    while (p.executeStep()) {
      std::string policy = upper(rtrim(p.getColumn(1).getString()));
      if (policy == "LD008" || policy == "LD015") n.deductionConcepts.insert(std::string(rtrim(p.getColumn(0).getString())));
    }
    SQLite::Statement e(db, "SELECT Empleado, Nombre, F_Ingreso FROM EMP");
    while (e.executeStep()) {
      std::string code(rtrim(e.getColumn(0).getString()));
      n.employees[code] = std::string(rtrim(e.getColumn(1).getString()));
      n.hired[code] = e.getColumn(2).getString();
    }
  } catch (const std::exception&) {
    // The statements fall back to the codes.
  }
  return n;
}

std::string lineKey(std::string_view employee, DayNumber date) {
  return std::string(rtrim(employee)) + '\x1f' + date.iso();
}
}  // namespace

std::string formatAmount(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  decimals = std::clamp(decimals, 0, 6);
  // Every figure shown is rounded by the conversion rule, as a value stored
  // into a decimal of that many places is: a figure shown never differs from
  // the same value written as a line.
  std::string digits;
  bool negative = false;
  if (std::fabs(v) < 9e17 / std::pow(10.0, decimals)) {
    const int64_t units = toDecimalUnits(v, 18, decimals);
    negative = units < 0;
    digits = std::to_string(units < 0 ? -units : units);
    if (decimals > 0) {
      if (digits.size() <= static_cast<size_t>(decimals))
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
      digits.insert(digits.size() - static_cast<size_t>(decimals), ".");
    }
  } else {
    // Beyond 18 digits no decimal holds the value: shown as the double is.
    digits = fmt::format("{:.{}f}", std::fabs(v), decimals);
    negative = v < 0;
  }
  size_t point = digits.find('.');
  std::string whole = digits.substr(0, point == std::string::npos ? digits.size() : point);
  std::string frac = point == std::string::npos ? "" : digits.substr(point);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[i]);
  }
  return (negative ? "-" : "") + grouped + frac;
}

std::vector<Statement> buildStatements(const std::string& database, const SettleOutcome& r) {
  const Names names = readNames(database);
  std::vector<Statement> out;
  std::map<std::string, size_t> byKey;
  for (const LqeRecord& h : r.headers) {
    const std::string key = lineKey(h.Empleado, h.F_Retiro);
    if (byKey.count(key)) continue;
    Statement s;
    s.header = h;
    s.hasHeader = true;
    byKey[key] = out.size();
    out.push_back(std::move(s));
  }
  for (const WrittenLine& l : r.lines) {
    const std::string key = lineKey(l.employee, l.date);
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      Statement s;
      s.header.Empleado = l.employee;
      s.header.F_Retiro = l.date;
      it = byKey.emplace(key, out.size()).first;
      out.push_back(std::move(s));
    }
    Statement& s = out[it->second];
    StatementLine sl;
    sl.line = l;
    const std::string code(rtrim(l.conceptCode));
    auto d = names.descriptions.find(code);
    sl.description = d != names.descriptions.end() && !d->second.empty() ? d->second : code;
    sl.deduction = names.deductionConcepts.count(code) > 0;
    (sl.deduction ? s.deductions : s.earnings) += l.amount;
    s.lines.push_back(std::move(sl));
  }
  for (Statement& s : out) {
    const std::string code(rtrim(s.header.Empleado));
    auto e = names.employees.find(code);
    if (e != names.employees.end()) s.name = e->second;
  }
  return out;
}

void writeTable(std::ostream& out, const std::string& database, const SettleOutcome& r) {
  const std::vector<Statement> statements = buildStatements(database, r);
  for (const Statement& s : statements) {
    const LqeRecord& h = s.header;
    out << fmt::format("Employee {}{}{}\n", rtrim(h.Empleado), s.name.empty() ? "" : "  ", s.name);
    out << fmt::format("  Hired {}   terminated {}{}{}\n", h.F_Ingreso.isSet() ? h.F_Ingreso.iso() : "-",
                       h.F_Retiro.iso(), isBlank(h.MotRetiro) ? "" : "   reason ", rtrim(h.MotRetiro));
    if (s.hasHeader) {
      out << fmt::format("  Days of service {}   salary base {}\n", formatAmount(h.DiasServicio, 0),
                         formatAmount(h.SalarioBase, 2));
      out << fmt::format("  Severance {} for {} days (already paid {}, net {})   interest {} ({}%)\n",
                         formatAmount(h.ValorCes, 0), h.DiasCes, formatAmount(h.PagosCes, 0),
                         formatAmount(h.CesNeto, 0), formatAmount(h.ValorInteres, 0),
                         formatAmount(h.PorInteres, 2));
    }
    out << fmt::format("  {:<4}  {:<40} {:>16} {:>10} {:>8} {:>16}\n", "Cpt", "Description", "Base", "Quantity",
                       "Rate", "Amount");
    for (const StatementLine& sl : s.lines) {
      const WrittenLine& l = sl.line;
      std::string description = sl.description;
      if (!l.note.empty()) description += " (" + l.note + ")";
      out << fmt::format("  {:<4}  {:<40} {:>16} {:>10} {:>8} {:>16}{}\n", rtrim(l.conceptCode),
                         left(description, 40), formatAmount(l.base, 2), formatAmount(l.quantity, 2),
                         formatAmount(l.rate, 2), formatAmount(l.amount, 0), sl.deduction ? " -" : "");
    }
    if (s.lines.empty()) out << "  (no lines)\n";
    out << fmt::format("  {:>77} {:>16}\n", "Earnings", formatAmount(s.earnings, 0));
    out << fmt::format("  {:>77} {:>16}\n", "Deductions", formatAmount(s.deductions, 0));
    out << fmt::format("  {:>77} {:>16}\n\n", "Total to pay", formatAmount(s.earnings - s.deductions, 0));
  }
  out << fmt::format("{} header(s) settled, {} line(s) written\n", r.headers.size(), r.lines.size());
}

void writeJson(std::ostream& out, const SettleOutcome& r) {
  nlohmann::json j;
  j["messages"] = nlohmann::json::array();
  for (const Message& m : r.messages)
    j["messages"].push_back({{"text", m.text}, {"caption", m.caption}, {"icon", iconName(m.icon)}});
  j["lines"] = nlohmann::json::array();
  for (const WrittenLine& l : r.lines)
    j["lines"].push_back({{"employee", l.employee},
                          {"date", l.date.iso()},
                          {"concept", l.conceptCode},
                          {"base", l.base},
                          {"amount", l.amount},
                          {"rate", l.rate},
                          {"quantity", l.quantity},
                          {"note", l.note}});
  out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void writeCsv(std::ostream& out, const std::string&, const SettleOutcome& r) {
  out << "employee,date,concept,base,amount,rate,quantity,note\n";
  for (const WrittenLine& l : r.lines)
    out << fmt::format("{},{},{},{},{},{},{},{}\n", csvQuote(l.employee), l.date.iso(), csvQuote(l.conceptCode),
                       l.base, l.amount, l.rate, l.quantity, csvQuote(l.note));
}

}  // namespace finiquito::app
