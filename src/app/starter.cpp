// The starter configuration: a working standard configuration of a
// settlement for a new office (`finiquito init DB --starter`): payroll type
// and class, contract types, parameters, termination reasons, the ordinary
// concepts in their queue, their groups, range tables and concept variables.
// Every row carries the reason it is there; docs/starter.md shows them.
//
// The concepts are paid on the basic salary (the salary history on the
// termination date), so that every figure can be checked by hand; the
// dated values (the severance cut-off date, the semester of the bonus) are
// those of the day the configuration is written for.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/configuration.hpp"
#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "services/file.hpp"
#include "store/store.hpp"

namespace finiquito::app {

namespace {

using Value = std::variant<std::string, double>;

// One row to write, with the reason it is there. The rows of a table must name the same columns in
// the same order, because starterMarkdown takes a table's heading from its first row and then
// prints each row's values by position.
struct Row {
  const char* table;
  std::vector<std::pair<const char*, Value>> values;
  std::string why;
};

std::string text(const Value& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return fmt::format("{}", std::get<double>(v));
}

}  // namespace

namespace {

// The first day of the semester of `d` and the last day of the year before.
DayNumber semesterStart(DayNumber d) {
  // January to June start on 1 January, July to December on 1 July: 30 June 2025 gives 1 January
  // 2025, and 20 August 2025 gives 1 July 2025.
  return DayNumber::fromMdy(d.month() <= 6 ? 1 : 7, 1, d.year());
}
DayNumber cutOff(DayNumber d) {
  return DayNumber::fromMdy(12, 31, d.year() - 1);
}

// Builds the rows in the order createStarter writes them and starterMarkdown first meets their
// tables. The date reaches three values: PCE.F_Corte, and Ldf:Fecha and Ldf:Fecha_2 of PRI. The
// codes tie rows together, so a changed code has to change everywhere: PRE, for one, is in the
// queue and in both CMP rows.
std::vector<Row> starterRows(DayNumber asOf) {
  const std::string semester = std::to_string(semesterStart(asOf).value());
  // Makes a VARCPT row. With the default level and key "No" the value belongs to the concept as a
  // whole; CT with FIJ or MT with DSJ ties it to one contract type or one termination reason.
  auto v = [](const char* concept_, const char* variable, std::string value, std::string why,
              const char* level = "No", const char* key = "No") {
    return Row{"VARCPT",
               {{"Concepto", std::string(concept_)},
                {"Nivel", std::string(level)},
                {"Clave", std::string(key)},
                {"Variable", std::string(variable)},
                {"Valor", std::move(value)}},
               std::move(why)};
  };
  auto s = [](const char* x) { return Value(std::string(x)); };
  std::vector<Row> rows{
      // The payroll.
      {"TNM",
       {{"Codigo", s("01")}, {"HorasMes", 240.0}, {"HorasDia", 8.0}, {"DiasPeriodo", 30.0}},
       "payroll type 01: a month of 240 hours, days of 8 hours, and each salary of the history "
       "covers 30 days "
       "(a monthly salary); a day's salary is then the monthly salary / 30"},
      {"CNM",
       {{"Codigo", s("01")}, {"DiasVacAno", 15.0}},
       "payroll class 01: 15 days of vacation a year"},
      {"CTB",
       {{"Codigo", s("IND")}, {"TerminoFijo", s("N")}},
       "contract type IND: a contract without a fixed term"},
      {"CTB",
       {{"Codigo", s("FIJ")}, {"TerminoFijo", s("S")}},
       "contract type FIJ: a fixed-term contract; its end date is EMP.F_FinContrato"},
      {"VSY",
       {{"ValorUnidad", 1300000.0},
        {"TipoSalCorte", s("CORTE")},
        {"TipoSalIntegral", s("INTEGRAL")}},
       "the salary unit, the monthly minimum wage in which ceilings are counted (change it every "
       "year); "
       "employees of salary type CORTE have their severance counted from the cut-off date; "
       "employees of type "
       "INTEGRAL are not settled (their salary includes the benefits); any other type, such as "
       "BASICO, has its "
       "severance counted from the hire date"},
      {"VLD",
       {{"DiaAdicional", s("N")}},
       "the termination date is the last day worked: no day is added to it"},
      {"PCE",
       {{"AvanzaF_ID", s("S")}, {"F_Corte", cutOff(asOf).iso()}, {"DiasAno", 360.0}},
       "the severance cut-off date, the last day of the year before (the severance up to it was "
       "paid to the "
       "fund): the interest on the severance counts from it, or from a later severance payment of "
       "CES; a year "
       "of 360 days"},
      {"VSV",
       {{"Nombre", s("Lqe:LiqRet")}, {"Valor", s("N")}},
       "an employee marked inactive (EMP.Inactivo) is not settled: keep employees active until "
       "they are "
       "settled"},
      {"APT",
       {{"Codigo", s("LN")}, {"Descuenta", s("S")}},
       "absence type LN, unpaid leave: it reduces the time served"},
      {"APT",
       {{"Codigo", s("IN")}, {"Descuenta", s("N")}},
       "absence type IN, sick leave: it does not"},
      {"CMP",
       {{"Codigo", s("LB")}, {"Concepto1", s("PRE")}},
       "loan class LB, payroll loans: deducted by concept PRE"},
      {"CMP",
       {{"Codigo", s("AN")}, {"Concepto1", s("PRE")}},
       "loan class AN, salary advances: deducted by PRE"},
      // The termination reasons.
      {"MOTIVO",
       {{"Motivo", s("DSJ")}, {"Descripcion", s("Despido sin justa causa")}},
       "dismissal without just cause: the reason for which IND pays the indemnity of a contract "
       "without a "
       "fixed term (a fixed-term contract is paid the days left whatever the reason)"},
      {"MOTIVO",
       {{"Motivo", s("DJC")}, {"Descripcion", s("Despido con justa causa")}},
       "dismissal with just cause"},
      {"MOTIVO", {{"Motivo", s("REN")}, {"Descripcion", s("Renuncia voluntaria")}}, "resignation"},
      {"MOTIVO",
       {{"Motivo", s("TER")}, {"Descripcion", s("Terminacion del plazo pactado")}},
       "the end of a fixed-term contract at its term"},
      {"MOTIVO", {{"Motivo", s("MUT")}, {"Descripcion", s("Mutuo acuerdo")}}, "mutual agreement"},
      {"MOTIVO",
       {{"Motivo", s("JUB")}, {"Descripcion", s("Pension de jubilacion")}},
       "retirement on a pension"},
  };
  // The concept queue, in settling order: severance before its interest;
  // the concepts of the garnishment base before the deductions.
  struct Entry {
    // An empty `table` is stored as an empty Tabla; only IND names one, the IN rows of TAG below.
    const char *code, *policy, *table, *description, *why;
  };
  const Entry queue[] = {
      {"CES", "LD001", "", "Cesantias", "severance: a month of salary per 360 days served"},
      {"INT", "LD002", "", "Intereses sobre cesantias",
       "interest on the severance: 12 % a year since the cut-off"},
      {"VAC", "LD003", "", "Vacaciones", "the vacation days earned and not taken"},
      {"PRI", "LD004", "", "Prima de servicios",
       "the semester bonus: 15 days of salary per full semester"},
      {"IND", "LD005", "IN", "Indemnizacion",
       "the indemnity: the days left of a fixed-term contract, or range "
       "table IN for a dismissal without just cause"},
      {"SAL", "LD006", "", "Salario pendiente", "the salary owed since the last payroll payment"},
      {"PRE", "LD008", "", "Prestamos", "the unpaid part of loans and advances (a deduction)"},
      {"AHO", "LD009", "", "Ahorros", "the savings balances paid back"},
      {"DED", "LD015", "", "Descuentos",
       "standing deductions (EBE) such as garnishments (a deduction)"},
  };
  // Counts up in the order of the list above, so CES gets 1, INT 2 and DED 9; moving an entry is
  // all it takes to settle its concept earlier or later.
  int position = 1;
  for (const Entry& e : queue) {
    rows.push_back({"TAB_C",
                    {{"Posicion", static_cast<double>(position++)},
                     {"Concepto", s(e.code)},
                     {"Politica", s(e.policy)},
                     {"Tabla", s(e.table)}},
                    fmt::format("{} ({}): {}", e.code, e.policy, e.why)});
    rows.push_back({"CONCEPTO",
                    {{"Concepto", s(e.code)}, {"Descripcion", s(e.description)}},
                    fmt::format("the description of {} on the statements", e.code)});
  }
  // SUE and HEX are paid by the payroll, not settled, so they have a description but no place in
  // the queue; group SB below names them.
  rows.push_back({"CONCEPTO",
                  {{"Concepto", s("SUE")}, {"Descripcion", s("Sueldo")}},
                  "the basic salary as the payroll pays it (PAGOS)"});
  rows.push_back({"CONCEPTO",
                  {{"Concepto", s("HEX")}, {"Descripcion", s("Horas extra")}},
                  "overtime as the payroll pays it (PAGOS)"});
  // Groups.
  for (const char* member : {"SUE", "HEX"})
    rows.push_back(
        {"CAD",
         {{"Grupo", s("SB")}, {"Concepto", s(member)}, {"Signo", s("+")}},
         fmt::format(
             "group SB, the pay an averaged salary is made of: {} (used once a concept's salary "
             "type is M, see docs/concept-variables.md)",
             member)});
  // The same codes as in the queue. CES, INT and AHO are not listed, so what they pay is not part
  // of the base; DED finds the group through its Ldf:Agrup_Cpt_BA row at the end.
  for (const char* member : {"SAL", "VAC", "PRI", "IND"})
    rows.push_back(
        {"CAD",
         {{"Grupo", s("EM")}, {"Concepto", s(member)}, {"Signo", s("+")}},
         fmt::format(
             "group EM, the settlement a garnishment (a deduction of type D) is a percentage "
             "of: {}",
             member)});
  // Range tables of the indemnity.
  struct Range {
    const char* table;
    double from, to, days;
    const char* why;
  };
  // The second range of a table starts where the first ends, so no length of service falls between
  // them. By the rates given, 3.5 years come to 30 + 2.5 x 20 = 80 days in IN and 20 + 2.5 x 15 =
  // 57.5 in IA.
  for (const Range& r :
       {Range{"IN", 0, 1, 30, "table IN, salaries up to the ceiling: 30 days for the first year"},
        Range{"IN", 1, 99, 20, "20 days for each further year, in proportion"},
        Range{"IA", 0, 1, 20, "table IA, salaries above the ceiling: 20 days for the first year"},
        Range{"IA", 1, 99, 15, "15 days for each further year, in proportion"}})
    rows.push_back({"TAG",
                    {{"Tabla", s(r.table)}, {"Desde", r.from}, {"Hasta", r.to}, {"Valor", r.days}},
                    r.why});
  // Concept variables.
  const char* basic = "paid on the basic salary (the salary history on the termination date)";
  const char* commercial = "days counted 30 to a month, 360 to a year";
  // A variable belongs to one concept, so a setting shared by four takes four rows; changing it
  // for the whole configuration means changing each of them.
  for (const char* c : {"CES", "VAC", "PRI", "IND"}) {
    rows.push_back(v(c, "Ldf:Pm1Ps1", "C", commercial));
    rows.push_back(v(c, "LdfDfs:Tipo_Sal", "B", basic));
  }
  rows.push_back(v("CES", "Ldf:Dias_Sal_Pro", "360",
                   "a year of 360 days (and the averaging window, once averaged)"));
  rows.push_back(v("CES", "Ldf:DiaInt", "360", "the interest year: 360 days"));
  rows.push_back(v("VAC", "Ldf:Pm1Ps2", "A",
                   "absences that reduce the time served (APT.Descuenta = S) are deducted"));
  // With the 15 days of CNM.DiasVacAno, 7 months earn 7/12 x 15 = 8.75 days.
  rows.push_back(v("VAC", "Ldf:Pm1Ps4", "F",
                   "years of service with their fraction: 7 months earn 7/12 of 15 days"));
  rows.push_back(
      v("VAC", "Ldf:Dias_Sal_Pro", "360", "absences of the last 360 days are looked at"));
  // Both dates of PRI hold the same day number and have to move together at each new semester:
  // with only this one changed, the limit below would still be the old semester's first day.
  rows.push_back(
      v("PRI", "Ldf:Fecha", semester,
        "the first day of the semester (a day number: set by --as-of, change it every semester)"));
  rows.push_back(
      v("PRI", "Ldf:Fecha_2", semester, "no day before the semester's first is counted"));
  rows.push_back(
      v("PRI", "LdfDfs:Dias_Pag", "1500", "15 days of salary for a full semester (in hundredths)"));
  rows.push_back(v("PRI", "Ldf:Pm1Ps2", "A", "absences that reduce the time served are deducted"));
  rows.push_back(v("PRI", "Ldf:Pm1Ps4", "F", "days as they fall, not whole months only"));
  rows.push_back(v("PRI", "Ldf:Dias_Sal_Pro", "180", "a semester of 180 days"));
  // IND already has Ldf:Pm1Ps1 with C at level No from the loop above; this second row holds J for
  // contract type FIJ alone, so the two differ in Nivel and Clave.
  rows.push_back(v("IND", "Ldf:Pm1Ps1", "J",
                   "for a fixed-term contract, the days left are calendar days (a contract ending "
                   "on its term pays "
                   "none)",
                   "CT", "FIJ"));
  rows.push_back(v("IND", "Ldf:Dias_Sal_Pro", "360", "a year of service: 360 days"));
  // With the VSY.ValorUnidad above, the ceiling is 10 x 1,300,000 = 13,000,000; it moves with the
  // unit, so a new minimum wage needs no change here.
  rows.push_back(v("IND", "Ldf:Vlr_2", "10", "the ceiling: 10 salary units (VSY.ValorUnidad)"));
  rows.push_back(v("IND", "Ldf:Pm2Ps12", "IA", "above the ceiling, range table IA"));
  // Written for DSJ only: no row gives the other five reasons this value.
  rows.push_back(v("IND", "LdfDfr:Mot_Retiro", "S",
                   "the indemnity is paid for a dismissal without just cause", "MT", "DSJ"));
  rows.push_back(v("DED", "Ldf:Agrup_Cpt_BA", "EM",
                   "deductions of type D are a percentage of group EM", "Ag", "Ag"));
  return rows;
}

std::string cell(const std::string& s) {
  std::string r;
  // A bare bar would end the cell and push the rest of the row one column along: "a|b" becomes
  // "a\|b".
  for (char c : s) r += c == '|' ? std::string("\\|") : std::string(1, c);
  return r;
}

}  // namespace

void createStarter(const std::string& database, DayNumber asOf) {
  // Checked before the rows are built, since cutOff and semesterStart both need a real date, and
  // before createStore, so an unset date creates no database.
  if (!asOf.isSet()) throw Error(tr("the starter configuration needs the date it is for"));
  const std::vector<Row> rows = starterRows(asOf);
  // All rows go in through one transaction, committed after the last of them, so the configuration
  // is stored as a whole.
  createStore(database, [&rows](Store& store) {
    Transaction tx(store);
    StoreRows w(store);
    for (const Row& r : rows) {
      std::vector<Cell> cells;
      for (const auto& [name, value] : r.values) {
        // The type held by the variant decides the type of the cell, so codes such as "01" are
        // handed over as text, with their leading zero.
        if (const std::string* t = std::get_if<std::string>(&value))
          cells.emplace_back(name, *t);
        else
          cells.emplace_back(name, std::get<double>(value));
      }
      w.put(r.table, cells);
    }
    tx.commit();
  });
}

// Prints the same rows that createStarter writes, one Markdown table per database table, so the
// text and the stored configuration cannot drift apart.
std::string starterMarkdown(DayNumber asOf) {
  const std::vector<Row> rows = starterRows(asOf);
  // Table names in the order they first appear. They are gathered first because a table's rows are
  // not adjacent: the queue loop alternates between TAB_C and CONCEPTO.
  std::vector<std::string> tables;
  for (const Row& r : rows)
    if (std::find(tables.begin(), tables.end(), r.table) == tables.end())
      tables.emplace_back(r.table);
  std::string md;
  for (const std::string& table : tables) {
    bool first = true;
    for (const Row& r : rows) {
      if (table != r.table) continue;
      if (first) {
        md += fmt::format("#### {}\n\n|", table);
        for (const auto& [name, value] : r.values) md += fmt::format(" {} |", name);
        md += " Why |\n|";
        // One more than the columns, for Why: APT has Codigo and Descuenta, so three separators.
        for (size_t i = 0; i <= r.values.size(); ++i) md += "---|";
        md += "\n";
        first = false;
      }
      md += "|";
      for (const auto& [name, value] : r.values) md += fmt::format(" {} |", cell(text(value)));
      md += fmt::format(" {} |\n", cell(r.why));
    }
    md += "\n";
  }
  return md;
}

}  // namespace finiquito::app
