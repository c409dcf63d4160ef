// Settlement outputs: the statements shown on a terminal, JSON and CSV, and
// the grouping of the lines by employee that the statements share.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <map>
#include <ostream>
#include <set>

#include "app/app.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "app/words.hpp"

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
  std::map<std::string, std::string> documents;     // employee -> identity document
};

// The names of the employees whose codes (without trailing blanks) are in
// `employees`: each read by its key, so that settling one employee does not
// read the whole payroll.
Names readNames(const std::string& database, const std::set<std::string>& employees) {
  Names n;
  try {
    SQLite::Database db(database, SQLite::OPEN_READONLY);
    // One read transaction: names of one moment, whatever is committed meanwhile.
    SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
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
    // The identity document is an optional column: older databases lack it.
    bool documents = false;
    {
      SQLite::Statement c(db, "SELECT 1 FROM pragma_table_info('EMP') WHERE name = 'Documento'");
      documents = c.executeStep();
    }
    // Of several rows of one code, the last one.
    SQLite::Statement e(db,
                        fmt::format("SELECT Nombre, {} FROM EMP WHERE Empleado = ? COLLATE RTRIM "
                                    "ORDER BY rowid DESC LIMIT 1",
                                    documents ? "Documento" : "''"));
    for (const std::string& code : employees) {
      e.reset();
      e.bind(1, code);
      if (!e.executeStep()) continue;
      n.employees[code] = std::string(rtrim(e.getColumn(0).getString()));
      n.documents[code] = std::string(rtrim(e.getColumn(1).getString()));
    }
  } catch (const std::exception&) {
    // The statements fall back to the codes.
  }
  return n;
}

// The columns of the lines of a statement on a terminal, by display width:
// an accented or a wide character never shifts the columns after it.
std::string tableRow(std::string_view code, std::string_view description, std::string_view base,
                     std::string_view quantity, std::string_view rate, std::string_view amount) {
  return "  " + padRight(code, 4) + "  " + padRight(fitColumns(description, 40), 40) + " " + padLeft(base, 16) + " " +
         padLeft(quantity, 10) + " " + padLeft(rate, 8) + " " + padLeft(amount, 16);
}
// A total under the column of the amounts.
std::string totalRow(std::string_view label, std::string_view amount) {
  return "  " + padLeft(label, 83) + " " + padLeft(amount, 16);
}

std::string lineKey(std::string_view employee, DayNumber date) {
  return std::string(rtrim(employee)) + '\x1f' + date.iso();
}
}  // namespace

std::string formatAmount(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  const bool spanish = currentLanguage() == Language::Spanish;
  const char group = spanish ? '.' : ',';
  const char point = spanish ? ',' : '.';
  std::string s = fmt::format("{:.{}f}", std::fabs(v), decimals);
  size_t dot = s.find('.');
  std::string whole = s.substr(0, dot == std::string::npos ? s.size() : dot);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(group);
    grouped.push_back(whole[i]);
  }
  if (dot != std::string::npos) grouped += point + s.substr(dot + 1);
  // No "-0": a value that shows as zero has no sign.
  bool negative = v < 0 && s.find_first_not_of("0.") != std::string::npos;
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
    SQLite::Database db(database, SQLite::OPEN_READONLY);
    if (!db.tableExists("EMPRESA")) return c;
    SQLite::Statement q(db, "SELECT * FROM EMPRESA ORDER BY rowid LIMIT 1");
    if (!q.executeStep()) return c;
    auto text = [&q](const char* column) {
      for (int i = 0; i < q.getColumnCount(); ++i)
        if (upper(q.getColumnName(i)) == upper(column)) {
          const std::string value = q.getColumn(i).getString();
          std::string_view v = rtrim(value);
          while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
          return std::string(v);
        }
      return std::string();
    };
    c.name = text("Nombre");
    c.taxId = text("NIT");
    c.address = text("Direccion");
    c.city = text("Ciudad");
    c.currency = text("Moneda");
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
  std::set<std::string> employees;
  for (const LqeRecord& h : r.headers) employees.emplace(rtrim(h.Empleado));
  for (const WrittenLine& l : r.lines) employees.emplace(rtrim(l.employee));
  const Names names = readNames(database, employees);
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
    auto d = names.documents.find(code);
    if (d != names.documents.end()) s.document = d->second;
  }
  return out;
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
    if (s.hasHeader) {
      out << "  "
          << trf("Days of service {}   salary base {}", formatAmount(h.DiasServicio, 0),
                 formatAmount(h.SalarioBase, 2))
          << "\n";
      out << "  "
          << trf("Severance {} for {} days (already paid {}, net {})   interest {} ({}%)",
                 formatAmount(h.ValorCes, 0), h.DiasCes, formatAmount(h.PagosCes, 0), formatAmount(h.CesNeto, 0),
                 formatAmount(h.ValorInteres, 0), formatAmount(h.PorInteres, 2))
          << "\n";
    }
    out << tableRow(tr("Cpt"), tr("Description"), tr("Base"), tr("Quantity"), tr("Rate"), tr("Amount")) << "\n";
    for (const StatementLine& sl : s.lines) {
      const WrittenLine& l = sl.line;
      std::string description = sl.description;
      if (!l.note.empty()) description += " (" + l.note + ")";
      out << tableRow(rtrim(l.conceptCode), description, formatAmount(l.base, 2), formatAmount(l.quantity, 2),
                      formatAmount(l.rate, 2), formatAmount(l.amount, 0))
          << (sl.deduction ? " -" : "") << "\n";
    }
    if (s.lines.empty()) out << "  " << tr("(no lines)") << "\n";
    out << totalRow(tr("Earnings"), formatAmount(s.earnings, 0)) << "\n";
    out << totalRow(tr("Deductions"), formatAmount(s.deductions, 0)) << "\n";
    out << totalRow(tr("Total to pay"), formatAmount(s.earnings - s.deductions, 0)) << "\n\n";
  }
  for (const EmployeeError& e : r.errors) out << trf("Not settled: {}", errorLine(e)) << "\n";
  if (!r.failure.empty()) out << trf("Stopped: {}", r.failure) << "\n";
  out << trf("{} header(s) settled, {} line(s) written", r.headers.size(), r.lines.size());
  if (!r.errors.empty()) out << trf(", {} employee(s) not settled (see the errors)", r.errors.size());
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

namespace {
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
    const std::string text = element(items[i]).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    out << (i ? ",\n    " : "\n    ");
    for (char c : text) {
      out << c;
      if (c == '\n') out << "    ";
    }
  }
  out << "\n  ]";
}
}  // namespace

void writeJson(std::ostream& out, const SettleOutcome& r) {
  // The members in the order of their names, as the JSON library writes them.
  out << "{\n";
  writeJsonArray(out, "errors", r.errors, [](const EmployeeError& e) {
    auto orNull = [](const std::string& v) { return v.empty() ? nlohmann::json() : nlohmann::json(v); };
    return nlohmann::json{{"employee", orNull(e.employee)},
                          {"date", e.date.isSet() ? nlohmann::json(e.date.iso()) : nlohmann::json()},
                          {"table", orNull(e.table)},
                          {"row", e.row > 0 ? nlohmann::json(e.row) : nlohmann::json()},
                          {"text", e.text}};
  });
  out << ",\n";
  writeJsonArray(out, "lines", r.lines, [](const WrittenLine& l) {
    return nlohmann::json{{"employee", l.employee}, {"date", l.date.iso()}, {"concept", l.conceptCode},
                          {"base", l.base},         {"amount", l.amount},    {"rate", l.rate},
                          {"quantity", l.quantity}, {"note", l.note}};
  });
  out << ",\n";
  writeJsonArray(out, "messages", r.messages, [](const Message& m) {
    return nlohmann::json{{"text", m.text}, {"caption", m.caption}, {"icon", iconName(m.icon)}};
  });
  const nlohmann::json stopped = r.failure.empty() ? nlohmann::json() : nlohmann::json(r.failure);
  out << ",\n  \"stopped\": " << stopped.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n}\n";
}

void writeCsv(std::ostream& out, const std::string&, const SettleOutcome& r) {
  out << "employee,date,concept,base,amount,rate,quantity,note\n";
  for (const WrittenLine& l : r.lines)
    out << fmt::format("{},{},{},{},{},{},{},{}\n", csvQuote(l.employee), l.date.iso(), csvQuote(l.conceptCode),
                       l.base, l.amount, l.rate, l.quantity, csvQuote(l.note));
}

}  // namespace finiquito::app
