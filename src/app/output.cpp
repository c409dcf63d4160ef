// Settlement outputs: the statements shown on a terminal, JSON and CSV, the
// summary of a run, and the grouping of the lines by employee that the
// statements share.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <set>

#include "app/app.hpp"
#include "app/render.hpp"
#include "finiquito/decimal.hpp"
#include "finiquito/text.hpp"
#include "services/store.hpp"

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

std::string lineKey(std::string_view employee, DayNumber date) {
  return std::string(rtrim(employee)) + '\x1f' + date.iso();
}
}  // namespace

std::string PayrollNames::description(const std::string& cpt) const {
  const std::string code(rtrim(cpt));
  auto d = descriptions.find(code);
  return d != descriptions.end() && !d->second.empty() ? d->second : code;
}

std::string PayrollNames::name(const std::string& employee) const {
  auto e = employees.find(std::string(rtrim(employee)));
  return e == employees.end() ? std::string() : e->second;
}

const char* kindName(bool deduction) {
  return deduction ? "deduction" : "earning";
}

PayrollNames readNames(const std::string& database) {
  PayrollNames n;
  try {
    SQLite::Database db = Store::openReadOnly(database);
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
      if (policy == "LD008" || policy == "LD015")
        n.deductionConcepts.insert(std::string(rtrim(p.getColumn(0).getString())));
    }
    SQLite::Statement e(db, "SELECT Empleado, Nombre FROM EMP");
    while (e.executeStep())
      n.employees[std::string(rtrim(e.getColumn(0).getString()))] =
          std::string(rtrim(e.getColumn(1).getString()));
  } catch (const std::exception&) {
    // The statements fall back to the codes.
  }
  return n;
}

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
  return buildStatements(readNames(database), r);
}

std::vector<Statement> buildStatements(const PayrollNames& names, const SettleOutcome& r) {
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
  auto add = [&](const WrittenLine& l, bool byHand) {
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
    sl.description = names.description(l.conceptCode);
    sl.deduction = names.deduction(std::string(rtrim(l.conceptCode)));
    sl.byHand = byHand;
    (sl.deduction ? s.deductions : s.earnings) += l.amount;
    s.lines.push_back(std::move(sl));
  };
  for (const WrittenLine& l : r.lines) add(l, false);
  // The lines entered by hand are part of what the employee is paid: on the
  // statement, in its totals, after the lines written.
  for (const WrittenLine& l : r.kept) add(l, true);
  for (Statement& s : out) s.name = names.name(s.header.Empleado);
  return out;
}

Summary summarize(const std::vector<Statement>& statements, const SettleOutcome& r) {
  Summary s;
  s.settled = static_cast<long>(r.headers.size());
  s.refused = r.refused;
  s.linesWritten = static_cast<long>(r.lines.size());
  s.linesKept = static_cast<long>(r.kept.size());
  s.dryRun = r.dryRun;
  for (const Statement& st : statements) {
    s.earnings += st.earnings;
    s.deductions += st.deductions;
  }
  return s;
}

void writeSummary(std::ostream& out, const Summary& s) {
  out << (s.dryRun ? "Summary (dry run: nothing was written)\n" : "Summary\n");
  out << fmt::format("  {:<28} {:>16}\n", "Headers settled", s.settled);
  out << fmt::format("  {:<28} {:>16}\n", "Headers refused", s.refused.size());
  for (const Refusal& r : s.refused) {
    std::string why;
    for (const std::string& t : r.reasons)
      why += (why.empty() ? "" : "; ") + messageLine(Message{t, "", Icon::None, ""});
    out << fmt::format("    {} {}  {}\n", rtrim(r.header.Empleado),
                       r.header.F_Retiro.isSet() ? r.header.F_Retiro.iso() : "-",
                       why.empty() ? "refused" : why);
  }
  out << fmt::format("  {:<28} {:>16}\n",
                     s.dryRun ? "Lines that would be written" : "Lines written", s.linesWritten);
  if (s.linesKept > 0)
    out << fmt::format("  {:<28} {:>16}\n", "Lines entered by hand", s.linesKept);
  out << fmt::format("  {:<28} {:>16}\n", "Earnings", formatAmount(s.earnings, 0));
  out << fmt::format("  {:<28} {:>16}\n", "Deductions", formatAmount(s.deductions, 0));
  out << fmt::format("  {:<28} {:>16}\n", "Net pay", formatAmount(s.earnings - s.deductions, 0));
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
    bool byHand = false;
    for (const StatementLine& sl : s.lines) {
      const WrittenLine& l = sl.line;
      std::string description = sl.description;
      if (!l.note.empty()) description += " (" + l.note + ")";
      if (sl.byHand) description = "* " + description;
      byHand = byHand || sl.byHand;
      out << fmt::format("  {:<4}  {:<40} {:>16} {:>10} {:>8} {:>16}{}\n", rtrim(l.conceptCode),
                         left(description, 40), formatAmount(l.base, 2), formatAmount(l.quantity, 2),
                         formatAmount(l.rate, 2), formatAmount(l.amount, 0), sl.deduction ? " -" : "");
    }
    if (s.lines.empty()) out << "  (no lines)\n";
    if (byHand) out << "  * entered by hand, kept by the settlement\n";
    out << fmt::format("  {:>77} {:>16}\n", "Earnings", formatAmount(s.earnings, 0));
    out << fmt::format("  {:>77} {:>16}\n", "Deductions", formatAmount(s.deductions, 0));
    out << fmt::format("  {:>77} {:>16}\n\n", "Total to pay", formatAmount(s.earnings - s.deductions, 0));
  }
  if (r.global) writeSummary(out, summarize(statements, r));
  out << fmt::format("{} header(s) settled, {} line(s) {}\n", r.headers.size(), r.lines.size(),
                     r.dryRun ? "would be written (dry run: nothing was written)" : "written");
}

nlohmann::json lineJson(const WrittenLine& l, const PayrollNames& names) {
  nlohmann::json j{{"employee", l.employee},
                   {"date", l.date.iso()},
                   {"concept", l.conceptCode},
                   {"base", l.base},
                   {"amount", l.amount},
                   {"rate", l.rate},
                   {"quantity", l.quantity},
                   {"note", l.note},
                   {"description", names.description(l.conceptCode)},
                   {"kind", kindName(names.deduction(std::string(rtrim(l.conceptCode))))}};
  if (!l.mark.empty()) j["mark"] = std::string(rtrim(l.mark));
  return j;
}

nlohmann::json messageJson(const Message& m) {
  nlohmann::json j{{"text", m.text}, {"caption", m.caption}, {"icon", iconName(m.icon)}};
  if (!m.employee.empty()) j["employee"] = m.employee;
  return j;
}

std::string dumpJson(const nlohmann::json& j) {
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeJson(std::ostream& out, const std::string& database, const SettleOutcome& r) {
  const PayrollNames names = readNames(database);
  nlohmann::json j;
  j["messages"] = nlohmann::json::array();
  for (const Message& m : r.messages) j["messages"].push_back(messageJson(m));
  j["lines"] = nlohmann::json::array();
  for (const WrittenLine& l : r.lines) j["lines"].push_back(lineJson(l, names));
  j["kept"] = nlohmann::json::array();
  for (const WrittenLine& l : r.kept) j["kept"].push_back(lineJson(l, names));
  const Summary s = summarize(buildStatements(names, r), r);
  nlohmann::json refused = nlohmann::json::array();
  for (const Refusal& f : s.refused)
    refused.push_back({{"employee", std::string(rtrim(f.header.Empleado))},
                       {"date", f.header.F_Retiro.isSet() ? f.header.F_Retiro.iso() : ""},
                       {"reasons", f.reasons}});
  j["summary"] = {
      {"headers_settled", s.settled}, {"headers_refused", static_cast<long>(s.refused.size())},
      {"refused", refused},           {"lines_written", s.linesWritten},
      {"lines_kept", s.linesKept},    {"earnings", s.earnings},
      {"deductions", s.deductions},   {"net_pay", s.earnings - s.deductions}};
  j["dry_run"] = r.dryRun;
  out << dumpJson(j) << "\n";
}

std::string spreadsheetText(const std::string& value) {
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
    return csvQuote("'" + value);
  return csvQuote(value);
}

void writeCsv(std::ostream& out, const std::string& database, const SettleOutcome& r) {
  const PayrollNames names = readNames(database);
  out << "employee,date,concept,base,amount,rate,quantity,note,description,kind,entry\n";
  // Statement by statement: the lines written (in writing order), then the
  // lines entered by hand that the statement shows too.
  for (const Statement& s : buildStatements(names, r))
    for (const StatementLine& sl : s.lines) {
      const WrittenLine& l = sl.line;
      out << fmt::format("{},{},{},{},{},{},{},{},{},{},{}\n", spreadsheetText(l.employee),
                         l.date.iso(), spreadsheetText(l.conceptCode), l.base, l.amount, l.rate,
                         l.quantity, spreadsheetText(l.note), spreadsheetText(sl.description),
                         kindName(sl.deduction), sl.byHand ? "by hand" : "settled");
    }
}

}  // namespace finiquito::app
