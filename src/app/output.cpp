// Settlement outputs: the statements shown on a terminal, JSON and CSV, the
// summary of a run, and the grouping of the lines by employee that the
// statements share.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>

#include "app/app.hpp"
#include "app/render.hpp"
#include "app/rows.hpp"
#include "app/words.hpp"
#include "finiquito/decimal.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "store/store.hpp"

namespace finiquito::app {

namespace {
const char* iconName(Icon i) {
  switch (i) {
    case Icon::Information:
      return "information";
    case Icon::Question:
      return "question";
    case Icon::None:
      break;
  }
  return "none";
}

// The columns of the lines of a statement on a terminal, by display width:
// an accented or a wide character never shifts the columns after it.
std::string tableRow(std::string_view code, std::string_view description, std::string_view base,
                     std::string_view quantity, std::string_view rate, std::string_view amount) {
  return "  " + padRight(code, 4) + "  " + padRight(fitColumns(description, 40), 40) + " " +
         padLeft(base, 16) + " " + padLeft(quantity, 10) + " " + padLeft(rate, 8) + " " +
         padLeft(amount, 16);
}
// A total under the column of the amounts.
std::string totalRow(std::string_view label, std::string_view amount) {
  return "  " + padLeft(label, 83) + " " + padLeft(amount, 16);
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

// The machine form of the JSON and CSV; tr() gives a person's.
const char* kindName(bool deduction) {
  return deduction ? N_("deduction") : N_("earning");
}

PayrollNames readNames(const std::string& database, const std::set<std::string>& employees) {
  PayrollNames n;
  try {
    const std::unique_ptr<Store> store = openToRead(database);
    // One read transaction: names of one moment, whatever is committed meanwhile.
    Transaction snapshot(*store);
    if (store->hasTable("CONCEPTO")) {
      Rows q(*store, "CONCEPTO", {"Concepto", "Descripcion"});
      while (q.next()) {
        std::string code(rtrim(q.text(0)));
        if (!n.descriptions.count(code)) n.descriptions[code] = std::string(rtrim(q.text(1)));
      }
    }
    // Loans and standing deductions are what the employee owes: they are
    // taken from the amount to pay.
    Rows p(*store, "TAB_C", {"Concepto", "Politica"}, RowQuery::Order::Any);
    while (p.next()) {
      std::string policy = upper(rtrim(p.text(1)));
      if (policy == "LD008" || policy == "LD015")
        n.deductionConcepts.insert(std::string(rtrim(p.text(0))));
    }
    if (employees.empty()) return n;
    // The identity document is an optional column: older databases lack it.
    const bool documents = store->hasColumn("EMP", "Documento");
    // Of several rows of one code, the last one.
    auto found = [&](const std::string& code, std::string name, std::string document) {
      n.employees[code] = std::string(rtrim(name));
      n.documents[code] = std::string(rtrim(document));
    };
    if (employees.size() > 256) {
      // Many employees (a "Global" run): the table read once, which costs a
      // server one request instead of one per employee.
      std::vector<std::string> columns = {"Empleado", "Nombre"};
      if (documents) columns.push_back("Documento");
      Rows all(*store, "EMP", columns);
      while (all.next()) {
        std::string code(rtrim(all.text(0)));
        if (employees.count(code)) found(code, all.text(1), documents ? all.text(2) : "");
      }
      return n;
    }
    // Each employee read by its key, so that settling one employee does not
    // read the whole payroll.
    RowQuery byCode;
    byCode.table = "EMP";
    byCode.columns = {"Nombre"};
    if (documents) byCode.columns.push_back("Documento");
    byCode.where = {{"Empleado", RowQuery::Compare::Equal}};
    const std::unique_ptr<RowCursor> e = store->query(byCode);
    for (const std::string& code : employees) {
      e->bind(0, std::string_view(code));
      while (e->step())
        found(code, textOf(e->value(0)), documents ? textOf(e->value(1)) : std::string());
    }
  } catch (const std::exception&) {
    // The statements fall back to the codes.
  }
  return n;
}

std::string formatAmount(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  decimals = std::clamp(decimals, 0, 6);
  const bool spanish = currentLanguage() == Language::Spanish;
  const char group = spanish ? '.' : ',';
  const char point = spanish ? ',' : '.';
  // Every figure shown is rounded by the conversion rule, as a value stored
  // into a decimal of that many places is: a figure shown never differs from
  // the same value written as a line.
  std::string whole, frac;
  bool negative = false;
  if (std::fabs(v) < 9e17 / std::pow(10.0, decimals)) {
    const int64_t units = toDecimalUnits(v, 18, decimals);
    negative = units < 0;
    std::string digits = std::to_string(units < 0 ? -units : units);
    if (digits.size() <= static_cast<size_t>(decimals))
      digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
    frac = digits.substr(digits.size() - static_cast<size_t>(decimals));
  } else {
    // Beyond 18 digits no decimal holds the value: shown as the double is.
    const std::string s = fmt::format("{:.{}f}", std::fabs(v), decimals);
    const size_t dot = s.find('.');
    whole = s.substr(0, dot);
    frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    negative = v < 0;
  }
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(group);
    grouped.push_back(whole[i]);
  }
  if (!frac.empty()) grouped += point + frac;
  // No "-0": a value that shows as zero has no sign (units of 0 are not negative).
  return (negative ? "-" : "") + grouped;
}

std::string formatDate(DayNumber d) {
  if (!d.isSet()) return "";
  if (currentLanguage() != Language::Spanish) return d.iso();
  return fmt::format("{:02}/{:02}/{:04}", d.day(), d.month(), d.year());
}

Company readCompany(const std::string& database) {
  Company c;
  try {
    const std::unique_ptr<Store> store = openToRead(database);
    if (!store->hasTable("EMPRESA")) return c;
    // The columns the table has, by any case of their names.
    std::vector<std::string> columns;
    for (const char* column : {"Nombre", "NIT", "Direccion", "Ciudad", "Moneda"})
      columns.push_back(store->hasColumn("EMPRESA", column) ? column : kRowid);
    RowQuery first;
    first.table = "EMPRESA";
    first.columns = columns;
    first.limit = 1;
    Rows q(*store, first);
    if (!q.next()) return c;
    auto text = [&](size_t column) {
      if (columns[column] == kRowid) return std::string();
      const std::string value = q.text(column);
      std::string_view v = rtrim(value);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      return std::string(v);
    };
    c.name = text(0);
    c.taxId = text(1);
    c.address = text(2);
    c.city = text(3);
    c.currency = text(4);
  } catch (const std::exception&) {
    // The statements go without the company's details.
  }
  return c;
}

std::string printedNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return "";
  DayNumber today = DayNumber::fromMdy(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return fmt::format("{} {:02}:{:02}", formatDate(today), tm.tm_hour, tm.tm_min);
}

std::string netInWords(const Statement& s, const Company& company) {
  auto words = amountInWords(s.earnings - s.deductions, currentLanguage(), company.currency);
  return words ? trf("In words: {}", *words) : std::string();
}

std::vector<Statement> buildStatements(const std::string& database, const SettleOutcome& r) {
  return buildStatements(readNames(database, employeesOf(r)), r);
}

std::set<std::string> employeesOf(const SettleOutcome& r) {
  std::set<std::string> employees;
  for (const LqeRecord& h : r.headers) employees.emplace(rtrim(h.Empleado));
  for (const WrittenLine& l : r.lines) employees.emplace(rtrim(l.employee));
  for (const WrittenLine& l : r.kept) employees.emplace(rtrim(l.employee));
  return employees;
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
    s.run = r.run;
    for (const ApprovalMark& a : r.approvals)
      if (same(a.employee, h.Empleado) && a.date == h.F_Retiro) {
        s.approval = a;
        s.run = a.run;
      }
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
  for (Statement& s : out) {
    s.name = names.name(s.header.Empleado);
    auto d = names.documents.find(std::string(rtrim(s.header.Empleado)));
    if (d != names.documents.end()) s.document = d->second;
  }
  return out;
}

Summary summarize(const std::vector<Statement>& statements, const SettleOutcome& r) {
  Summary s;
  s.settled = static_cast<long>(r.headers.size());
  s.refused = r.refused;
  s.errors = r.errors;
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
  out << (s.dryRun ? tr("Summary (dry run: nothing was written)") : tr("Summary")) << "\n";
  auto row = [&](const std::string& label, const std::string& value) {
    out << fmt::format("  {:<40} {:>16}\n", label, value);
  };
  row(tr("Headers settled"), std::to_string(s.settled));
  row(tr("Headers refused"), std::to_string(s.refused.size()));
  for (const Refusal& r : s.refused) {
    std::string why;
    for (const std::string& t : r.reasons)
      why += (why.empty() ? "" : "; ") + messageLine(Message{t, "", Icon::None, ""});
    out << fmt::format("    {} {}  {}\n", rtrim(r.header.Empleado),
                       r.header.F_Retiro.isSet() ? formatDate(r.header.F_Retiro) : "-",
                       why.empty() ? tr("refused") : why);
  }
  // The employees whose data is bad: rolled back, each with what is wrong.
  row(tr("Headers not settled for their data"), std::to_string(s.errors.size()));
  for (const EmployeeError& e : s.errors) out << "    " << errorLine(e) << "\n";
  row(s.dryRun ? tr("Lines that would be written") : tr("Lines written"),
      std::to_string(s.linesWritten));
  if (s.linesKept > 0) row(tr("Lines entered by hand"), std::to_string(s.linesKept));
  row(tr("Earnings"), formatAmount(s.earnings, 0));
  row(tr("Deductions"), formatAmount(s.deductions, 0));
  row(tr("Net pay"), formatAmount(s.earnings - s.deductions, 0));
}

void writeTable(std::ostream& out, const std::string& database, const SettleOutcome& r) {
  const std::vector<Statement> statements = buildStatements(database, r);
  for (const Statement& s : statements) {
    const LqeRecord& h = s.header;
    out << trf("Employee {}", rtrim(h.Empleado)) << (s.name.empty() ? "" : "  ") << s.name << "\n";
    out << "  "
        << trf("Hired {}   terminated {}", h.F_Ingreso.isSet() ? formatDate(h.F_Ingreso) : "-",
               formatDate(h.F_Retiro))
        << (isBlank(h.MotRetiro) ? "" : trf("   reason {}", rtrim(h.MotRetiro))) << "\n";
    // The run's report shows an approval (approve's statements); the
    // printed documents also mark a draft.
    if (s.approval) out << "  " << s.approvalText() << "\n";
    if (s.hasHeader) {
      out << "  "
          << trf("Days of service {}   salary base {}", formatAmount(h.DiasServicio, 0),
                 formatAmount(h.SalarioBase, 2))
          << "\n";
      out << "  "
          << trf("Severance {} for {} days (already paid {}, net {})   interest {} ({}%)",
                 formatAmount(h.ValorCes, 0), h.DiasCes, formatAmount(h.PagosCes, 0),
                 formatAmount(h.CesNeto, 0), formatAmount(h.ValorInteres, 0),
                 formatAmount(h.PorInteres, 2))
          << "\n";
    }
    out << tableRow(tr("Cpt"), tr("Description"), tr("Base"), tr("Quantity"), tr("Rate"),
                    tr("Amount"))
        << "\n";
    bool byHand = false;
    for (const StatementLine& sl : s.lines) {
      const WrittenLine& l = sl.line;
      std::string description = sl.description;
      if (!l.note.empty()) description += " (" + l.note + ")";
      if (sl.byHand) description = "* " + description;
      byHand = byHand || sl.byHand;
      out << tableRow(rtrim(l.conceptCode), description, formatAmount(l.base, 2),
                      formatAmount(l.quantity, 2), formatAmount(l.rate, 2),
                      formatAmount(l.amount, 0))
          << (sl.deduction ? " -" : "") << "\n";
    }
    if (s.lines.empty()) out << "  " << tr("(no lines)") << "\n";
    if (byHand) out << "  " << tr("* entered by hand, kept by the settlement") << "\n";
    out << totalRow(tr("Earnings"), formatAmount(s.earnings, 0)) << "\n";
    out << totalRow(tr("Deductions"), formatAmount(s.deductions, 0)) << "\n";
    out << totalRow(tr("Total to pay"), formatAmount(s.earnings - s.deductions, 0)) << "\n\n";
  }
  for (const EmployeeError& e : r.errors) out << trf("Not settled: {}", errorLine(e)) << "\n";
  if (!r.failure.empty()) out << trf("Stopped: {}", r.failure) << "\n";
  if (r.global) writeSummary(out, summarize(statements, r));
  if (r.dryRun)
    out << trf("{} header(s) settled, {} line(s) would be written (dry run: nothing was written)",
               r.headers.size(), r.lines.size());
  else
    out << trf("{} header(s) settled, {} line(s) written", r.headers.size(), r.lines.size());
  if (!r.errors.empty())
    out << trf(", {} employee(s) not settled (see the errors)", r.errors.size());
  out << "\n";
}

std::string errorLine(const EmployeeError& e) {
  std::string who;
  if (!e.employee.empty())
    who = e.date.isSet() ? trf("employee {} terminated {}", e.employee, formatDate(e.date))
                         : trf("employee {}", e.employee);
  else if (e.row > 0 && e.table == "LQE")
    who = trf("the header of row {}", e.row);
  else
    who = tr("a header");
  return who + ": " + e.text;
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

namespace {
// `text` with `indent` after each line break, as `dump(2)` writes a value
// nested that deep.
void writeIndented(std::ostream& out, const std::string& text, const char* indent) {
  for (char c : text) {
    out << c;
    if (c == '\n') out << indent;
  }
}

// One member of the JSON output: an array whose elements are written one by
// one, as `dump(2)` would write them inside the whole document. No document
// of every line is built: it would double the memory of a large run, and
// freeing it needs memory of its own, which fails when memory runs out.
template <class T, class F>
void writeJsonArray(std::ostream& out, const char* name, const std::vector<T>& items, F&& element) {
  out << "  \"" << name << "\": [";
  if (items.empty()) {
    out << "]";
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    out << (i ? ",\n    " : "\n    ");
    writeIndented(out, dumpJson(element(items[i])), "    ");
  }
  out << "\n  ]";
}

// A member whose value is small: written as dump(2) would write it.
void writeJsonMember(std::ostream& out, const char* name, const nlohmann::json& value) {
  out << "  \"" << name << "\": ";
  writeIndented(out, dumpJson(value), "  ");
}
}  // namespace

void writeJson(std::ostream& out, const std::string& database, const SettleOutcome& r) {
  const PayrollNames names = readNames(database);
  const Summary s = summarize(buildStatements(names, r), r);
  nlohmann::json refused = nlohmann::json::array();
  for (const Refusal& f : s.refused)
    refused.push_back({{"employee", std::string(rtrim(f.header.Empleado))},
                       {"date", f.header.F_Retiro.isSet() ? f.header.F_Retiro.iso() : ""},
                       {"reasons", f.reasons}});
  const nlohmann::json summary = {
      {"headers_settled", s.settled},
      {"headers_refused", static_cast<long>(s.refused.size())},
      {"refused", refused},
      {"headers_not_settled_for_errors", static_cast<long>(s.errors.size())},
      {"lines_written", s.linesWritten},
      {"lines_kept", s.linesKept},
      {"earnings", s.earnings},
      {"deductions", s.deductions},
      {"net_pay", s.earnings - s.deductions}};
  // The members in the order of their names, as the JSON library writes them.
  out << "{\n";
  writeJsonMember(out, "dry_run", r.dryRun);
  out << ",\n";
  writeJsonArray(out, "errors", r.errors, [](const EmployeeError& e) {
    auto orNull = [](const std::string& v) {
      return v.empty() ? nlohmann::json() : nlohmann::json(v);
    };
    return nlohmann::json{
        {"employee", orNull(e.employee)},
        {"date", e.date.isSet() ? nlohmann::json(e.date.iso()) : nlohmann::json()},
        {"table", orNull(e.table)},
        {"row", e.row > 0 ? nlohmann::json(e.row) : nlohmann::json()},
        {"text", e.text}};
  });
  out << ",\n";
  writeJsonArray(out, "kept", r.kept,
                 [&names](const WrittenLine& l) { return lineJson(l, names); });
  out << ",\n";
  writeJsonArray(out, "lines", r.lines,
                 [&names](const WrittenLine& l) { return lineJson(l, names); });
  out << ",\n";
  writeJsonArray(out, "messages", r.messages, [](const Message& m) { return messageJson(m); });
  out << ",\n";
  writeJsonMember(out, "stopped", r.failure.empty() ? nlohmann::json() : nlohmann::json(r.failure));
  out << ",\n";
  writeJsonMember(out, "summary", summary);
  out << "\n}\n";
}

std::string spreadsheetText(const std::string& value) {
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
    return csvQuote("'" + value);
  return csvQuote(value);
}

void writeCsv(std::ostream& out, const std::string& database, const SettleOutcome& r) {
  const PayrollNames names = readNames(database);
  out << "employee,date,concept,base,amount,rate,quantity,note,description,kind\n";
  for (const WrittenLine& l : r.lines) {
    const std::string code(rtrim(l.conceptCode));
    out << fmt::format("{},{},{},{},{},{},{},{},{},{}\n", spreadsheetText(l.employee), l.date.iso(),
                       spreadsheetText(l.conceptCode), l.base, l.amount, l.rate, l.quantity,
                       spreadsheetText(l.note), spreadsheetText(names.description(code)),
                       kindName(names.deduction(code)));
  }
}

}  // namespace finiquito::app
