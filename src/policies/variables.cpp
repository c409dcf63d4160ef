/*
 * Holds a descriptive table of the concept variables that each policy and shared lookup reads, and
 * answers questions from it. The table is built once, on first use, and then only read, so the
 * pointers handed out to its entries stay valid. Small builder functions fill in the columns
 * common to one sort of variable, and queries find a reader by code, gather everything that bears
 * on a policy, or render the whole table as Markdown. The policies do not take their settings from
 * here: they look variables up by their own literal names, so an entry has to be changed together
 * with the code it describes.
 */
#include "policies/variables.hpp"

#include <fmt/format.h>

#include "finiquito/text.hpp"

namespace finiquito {

namespace {

using K = VariableKind;
using R = VariableRefers;

// A one-letter setting at the concept's own level. The accepted letters are given separated by
// blanks, as in "C J", and a reader compares the stored text with one of them, so the default text
// has to say what any other value does.
VariableUse sw(const char* name, const char* letters, const char* byDefault, const char* meaning) {
  return {name, "No", K::Switch, 1, letters, R::Nothing, false, "", byDefault, meaning};
}
// A whole number at the concept's own level, for settings a policy converts with longValue.
// Settings converted with byteValue, or with numericValue into a seven-digit decimal, are written
// out in full below as Byte or Amount, because their ranges differ.
VariableUse whole(const char* name, const char* unit, const char* byDefault, const char* meaning) {
  return {name, "No", K::Whole, 0, "", R::Nothing, false, unit, byDefault, meaning};
}
// A concept group, the counterpart of Policy::groupVariable: the lookup is made at level "Ag", not
// at "No", so an entry built with another helper would show the wrong level.
VariableUse group(const char* name, const char* byDefault, const char* meaning,
                  bool required = false) {
  // The width of 4 matches the FixedText<4> fields in which the policies keep a group code.
  return {name, "Ag", K::Code, 4, "", R::Group, required, "", byDefault, meaning};
}
// A date held as a day number. The kind matters beyond the display: isDayNumberVariable searches
// for it, so a date entered with whole() would not be recognised as one.
VariableUse day(const char* name, const char* byDefault, const char* meaning,
                bool required = false) {
  return {name, "No", K::DayNumber, 0, "", R::Nothing, required, "", byDefault, meaning};
}

// The averaging window and the recent salary change, as every policy that
// asks for the concept salary reads them.
VariableUse salaryWindow(const char* byDefault) {
  // The default is a parameter because each policy treats an unset window in its own way: LD017
  // replaces 0 or less by the days of its year, 360 or 365, while other policies have their own
  // rule.
  return whole("Ldf:Dias_Sal_Pro", "days", byDefault,
               "length of the salary-averaging window before the termination date (see the concept "
               "salary)");
}
// The number of days is subtracted from the termination date to give the limit handed to the
// salary lookup. With 5 days and a termination on day 1000 the limit is day 995; with 0 it is the
// termination date itself.
VariableUse salaryChange() {
  return whole(
      "Ldf:Dias_CH_Sal", "days", "0: only a change on the termination date itself",
      "a salary change (EMP.F_UltAumento) this many days or fewer before the termination date "
      "makes the concept salary the hourly average of the window (see the concept salary)");
}
// The same letter has different effects by policy: LD016 only changes the length of the year with
// it, LD017 also changes how the days are counted. The meaning is therefore left to the caller.
VariableUse calendarDays(const char* meaning) {
  return sw("Ldf:Pm1Ps1", "J", "30 days a month, 360 days a year", meaning);
}
// What an absence does also depends on the policy: it can shorten the service, move the start of a
// count, or move the hire date for later concepts too. Only the letter and the default are shared.
VariableUse absences(const char* meaning) {
  return sw("Ldf:Pm1Ps2", "A", "absences not deducted", meaning);
}
// Always optional: a policy such as LD016 tests the group for blank and then leaves the salary as
// it was.
VariableUse addedGroup(const char* meaning) {
  return group("Ldf:Agrup_Cpt_AC", "nothing added", meaning);
}

// Entries are pushed in the order in which the catalogue prints them. The shared lookups have to
// come before the policies, since the catalogue refers to them as being "above".
std::vector<VariableReader> buildReaders() {
  // Each reader gives its code, its title, whether it is a policy, the shared lookups it uses and
  // its own variables. The queue reader is named in no policy's lookups, because policyVariables
  // adds it to every policy by itself.
  std::vector<VariableReader> r;

  // --- the shared lookups ----------------------------------------------------
  r.push_back({kQueueReader,
               "every concept of the queue, before its policy",
               false,
               {},
               {
                   {"Ldf:Origen", "No", K::Marker, 0, "", R::Nothing, false, "",
                    "settled for every employee",
                    "any text (such as the concept the value comes from): the concept is then "
                    "settled only for "
                    "the payroll types and classes where Ldf:Condicion is set"},
                   {"Ldf:Condicion", "NM", K::Marker, 0, "", R::Nothing, false, "", "not set",
                    "at level NM, with the payroll type followed by the class as key (\"0101\"): "
                    "with Ldf:Origen "
                    "set, the concept is settled for that payroll only when this is set. The value "
                    "P also makes "
                    "every variable of the concept be looked up at level NM alone (and at the "
                    "level its reader "
                    "asks last), for that payroll"},
               }});
  // Some names here are also read by the policies, with another meaning or more letters, so a
  // policy using this lookup can list a name twice. Ldf:Pm1Ps1 is an example: LD016 and LD017 pass
  // their own value on to the salary lookup. For the salary types, a basic salary of 1,000,000 and
  // an average of 1,200,000 give 1,000,000 with B, 1,200,000 with M or P and 2,200,000 with U,
  // before any transport allowance.
  r.push_back(
      {kSalaryReader,
       "the concept salary: the salary a concept is paid on (used by LD001, LD003, LD004, LD005, "
       "LD016, LD017)",
       false,
       {},
       {
           {"LdfDfs:Tipo_Sal", "RS", K::Switch, 1, "B M P U", R::Nothing, false, "",
            "B, the basic salary",
            "which salary (its first letter): B the basic salary from the salary history, with the "
            "transport allowance when it applies; M the greater of the basic salary and the "
            "average "
            "of what was paid in the averaging window (group Ldf:Agrup_Cpt_BA); P that average, or "
            "the "
            "basic salary when Ldf:Agrup_Cpt_AH is set and nothing of it was paid; U the basic "
            "salary "
            "plus that average (for a group of variable pay only)"},
           group("Ldf:Agrup_Cpt_BA", "no average: the basic salary",
                 "the concepts paid by the payroll (PAGOS) whose amounts are averaged over the "
                 "averaging "
                 "window, per day or, with Ldf:Agrup_Cpt_BH, per hour"),
           group("Ldf:Agrup_Cpt_BH", "the average is per day",
                 "the concepts whose hours (PAGOS.Horas) divide the amounts averaged: the average "
                 "is an "
                 "hourly wage times the hours of a day (TNM.HorasDia)"),
           group("Ldf:Agrup_Cpt_AH", "not looked at",
                 "an extra pay: when something of it was paid in the last Ldf:Dias_Min days, a "
                 "concept of "
                 "salary type B or P is paid on the average instead of the basic salary"),
           whole(
               "Ldf:Dias_Min", "days", "0: the whole averaging window",
               "with Ldf:Agrup_Cpt_AH: how many days before the termination date its payments are "
               "looked for"),
           whole("Ldf:DiasMenos", "", "0: off",
                 "above 0: for an employee hired within the averaging window, the days of the "
                 "termination month are left out of the days the average is divided by"),
           sw("Ldf:Pm1Ps1", "C J", "the window starts that many calendar days back",
              "as the policy reads it, and also for the window: C the window starts that many days "
              "back counted 30 days a month; J the average is divided by the calendar days of the "
              "window"),
           sw("Ldf:AuxRSI", "S", "Ldf:N_Var_Sys gives the ceiling",
              "S: the system variable of the transport allowance ceiling is LdfDfs:N_Var_Sys, set "
              "per "
              "RS code, instead of Ldf:N_Var_Sys"),
           {"Ldf:N_Var_Sys", "No", K::Byte, 0, "", R::SystemVariable, false, "",
            "0: no transport allowance",
            "number of the system variable (VRBSYS) holding the salary ceiling: an employee whose "
            "salary "
            "base is below it gets Ldf:Vlr_1 added to the salary"},
           {"LdfDfs:N_Var_Sys", "RS", K::Byte, 0, "", R::SystemVariable, false, "",
            "0: no transport allowance", "the same, per RS code, when Ldf:AuxRSI is S"},
           {"Ldf:Vlr_1", "No", K::Amount, 0, "", R::Nothing, false, "money", "0",
            "the transport allowance added to the salary below the ceiling"},
       }});
  // A marker is tested for being filled, not for its content, which is why even N marks a reason.
  // The effect is opposite between policies: LD017 with M goes on only when the reason is marked,
  // LD004 with M is cancelled by it.
  r.push_back({kReasonReader,
               "the termination reason of the concept (used by LD003, LD004, LD005, LD017)",
               false,
               {},
               {
                   {"LdfDfr:Mot_Retiro", "MT", K::Marker, 0, "", R::Nothing, false, "",
                    "the reason does not apply to the concept",
                    "set (S) at level MT with a termination reason as key (LQE.MotRetiro, such as "
                    "DSJ): the "
                    "concept applies to that reason. LD005 pays its indemnity only for these "
                    "reasons (contracts "
                    "that are not fixed-term), LD017 with Ldf:Pm1Ps3 = M only for these, LD004 "
                    "with Ldf:Pm1Ps3 "
                    "= M is cancelled by them, and LD003 counts vacation years in proportion for "
                    "them. Any value "
                    "that is not blank sets it, N too"},
               }});

  // --- the policies ------------------------------------------------------------
  r.push_back(
      {"LD001",
       "severance: one month of salary per 360 days served, net of what was paid before",
       true,
       {kSalaryReader},
       {
           calendarDays("J: days counted as calendar days in years of 365 days"),
           day("Ldf:Fecha", "no floor",
               "the earliest hire date counted: an employee hired before this day counts from it, "
               "for "
               "this concept and every later one"),
           salaryWindow("360 (365 with J); then Ldf:DiaInt too"),
           whole(
               "Ldf:DiaInt", "days", "360 (365 with J)",
               "the year of the interest: interest = net severance x 12 % x interest days / this"),
           salaryChange(),
           addedGroup("concepts whose payments over the averaging window are added to the salary, "
                      "divided by Ldf:MesAgn"),
           {"Ldf:MesAgn", "No", K::Byte, 0, "", R::Nothing, false, "months", "0: not divided",
            "the months that the payments of Ldf:Agrup_Cpt_AC are divided by"},
       }});
  // An entry without variables is still needed: it makes the code known to findVariableReader, and
  // policyVariables then returns the two variables of the queue reader for it.
  r.push_back({"LD002", "interest on the severance that LD001 left in the header", true, {}, {}});
  // Ldf:Vlr_2 is in hundredths of a year: with 150, a service of 1.3 years lies below 1.5 and its
  // fraction of 0.3 is dropped, leaving 1 year. The same name is a salary ceiling in LD005 and a
  // rate divisor in LD007, so its entry is written out for each policy.
  r.push_back(
      {"LD003",
       "vacation days earned and not taken",
       true,
       {kSalaryReader, kReasonReader},
       {
           calendarDays("J: calendar days and years of 365 days"),
           absences(
               "A: the absences of the averaging window that reduce the time served (APT.Descuenta "
               "= S) are deducted from the service"),
           sw("Ldf:Pm1Ps4", "F", "years by calendar year (termination year - hire year + 1)",
              "F: the years of service are the days served / 360 (365 with J), with their "
              "fraction"),
           {"Ldf:Vlr_2", "No", K::Amount, 0, "", R::Nothing, false, "hundredths of a year",
            "0: off",
            "with F, for a contract that is not fixed-term and a reason not marked: below this "
            "many "
            "hundredths of a year of service, a fraction of a year under one half is dropped"},
           salaryWindow("360 (365 with J); also how far back absences are looked for"),
           salaryChange(),
           whole("LdfDfs:Dias_Minimos", "days", "0",
                 "no vacation is paid until the service exceeds this"),
       }});
  // Both dates are required because they belong to the semester being settled and have no lasting
  // default. Dias_Pag is in hundredths: 1500 is 15 days for the full 180, so 90 days served earn
  // 7.5 days of pay.
  r.push_back(
      {"LD004",
       "the semester bonus for the days served in the semester",
       true,
       {kSalaryReader, kReasonReader},
       {
           day("Ldf:Fecha",
               "the semester starts on no day: every day since the hire date is counted",
               "the first day of the semester being settled (1 January or 1 July): change it every "
               "semester",
               true),
           day("Ldf:Fecha_2", "every day since the hire date is counted",
               "no day before this one is counted: usually the same day as Ldf:Fecha", true),
           {"LdfDfs:Dias_Pag", "RS", K::Number, 0, "", R::Nothing, true, "hundredths of a day",
            "nothing is paid",
            "the days of pay of a full semester, in hundredths: 1500 = 15 days (read by the "
            "concept "
            "relation, per RS code)"},
           whole("Ldf:Dias_Semestre", "days", "180", "the days of a full semester"),
           whole("LdfDfs:Dias_Minimos", "days", "0", "counted days needed for a line"),
           calendarDays("J: calendar days"),
           absences("A: absences since the count start are deducted from the days counted"),
           sw("Ldf:Pm1Ps3", "M", "the reason does not matter",
              "M: a termination reason marked for the concept (LdfDfr:Mot_Retiro) cancels it"),
           sw("Ldf:Pm1Ps4", "F", "whole months only",
              "F: days as they fall; otherwise whole months only (a hire after the 1st counts from "
              "the "
              "next month, a termination before the month's last day up to the month before)"),
           salaryWindow(
               "180 (the semester's calendar days with J), never more than the days served in "
               "the semester"),
           salaryChange(),
           addedGroup("concepts whose payments since the count start are added to the salary"),
       }});
  // Two kinds of range table meet here, and the reference kind keeps them apart: Ldf:Pm2Ps12 names
  // one searched by years of service, Ldf:Tbl_Adic one searched by months. Exchanging the two
  // kinds would describe the ranges in the wrong unit.
  r.push_back(
      {"LD005",
       "indemnity: the days left of a fixed-term contract, or days of salary by length of service "
       "from "
       "a range table (TAB_C.Tabla)",
       true,
       {kSalaryReader, kReasonReader},
       {
           calendarDays(
               "J: calendar days and years of 365 days; a fixed-term contract ending on the "
               "termination date then pays nothing (otherwise 1 day)"),
           absences("A: the absences of the averaging window are deducted from the service"),
           sw("Ldf:Pm1Ps3", "I", "service from the hire date",
              "I: service counted from the second start date (EMP.F_Referencia)"),
           {"Ldf:Vlr_2", "No", K::Amount, 0, "", R::Nothing, false, "salary units", "0: no ceiling",
            "the ceiling, in salary units (VSY.ValorUnidad): a salary above it is paid by the "
            "table of "
            "Ldf:Pm2Ps12"},
           {"Ldf:Pm2Ps12", "No", K::Code, 2, "", R::TagTable, false, "", "no other table",
            "the range table of TAG (days by years of service) for salaries above the ceiling"},
           salaryWindow("360 (365 with J); also the length of a year of service"),
           salaryChange(),
           whole("LdfDfc:Dias_pag", "days", "0",
                 "the least quantity shown on the line of a fixed-term contract (the amount still "
                 "pays "
                 "the days left)"),
           {"Ldf:Tbl_Cond", "No", K::Marker, 0, "", R::Nothing, false, "", "no additional days",
            "set: the additional table Ldf:Tbl_Adic is used"},
           {"Ldf:Tbl_Adic", "No", K::Code, 2, "", R::TagTableMonths, false, "", "none",
            "a range table of TAG giving additional days by months of service, paid on the header "
            "salary"},
       }});
  r.push_back(
      {"LD006", "salary owed since the last payroll payment (LQE.Fecha_Ult_Pago)", true, {}, {}});
  // The salary lookup is not listed because LD007 sums the recent payments directly. That window
  // is Ldf:Vlr_1 times TNM.DiasPeriodo: 2 periods of 15 days reach 30 days back from the last
  // payment. The table value is divided by Ldf:Vlr_2 and by 100, so 850 with the default of 100 is
  // 8.5 %, or 85 on a base of 1,000; with Ldf:Vlr_2 at 1 the table would hold 8.5 for the same
  // result.
  r.push_back(
      {"LD007",
       "a rate of other concepts' settlement (range table of TIM in TAB_C.Tabla), for members of a "
       "group",
       true,
       {},
       {
           group("Ldf:Agrup_Cpt_BA", "no base: nothing is paid",
                 "the concepts whose settled lines form the base the rate is paid on", true),
           {"Ldf:N_Var_Sys", "No", K::Byte, 0, "", R::SystemVariable, false, "", "0: no cap",
            "number of the system variable (VRBSYS) that caps the base"},
           sw("Ldf:Pm1Ps1", "C", "off",
              "C: what was paid in the group over the last Ldf:Vlr_1 payroll periods is added to "
              "the "
              "base (unless the period condition Ldf:N_Con_Per holds)"),
           {"Ldf:Vlr_1", "No", K::Amount, 0, "", R::Nothing, false, "payroll periods", "0",
            "with C: the periods (TNM.DiasPeriodo days each) before the last payment that are "
            "added"},
           {"Ldf:Vlr_2", "No", K::Amount, 0, "", R::Nothing, false, "", "100",
            "the table's value is divided by this and by 100: with 1 the table holds percentages; "
            "not "
            "set, hundredths of a percent"},
           {"Ldf:N_Con_Per", "No", K::Byte, 0, "", R::Nothing, false, "", "0: none",
            "number of a period condition (CNDPRD): when it holds, the recent payments are not "
            "added"},
           {"Ldf:EssEpr", "No", K::Code, 2, "", R::Nothing, false, "", "membership by TAB_C.CodOGR",
            "an entity: the employee is a member when affiliated to it (ESE) for the service "
            "Ldf:EssSrv; not set, a member is an employee whose OGR row of TAB_C.CodOGR has the "
            "value "
            "TAB_C.ValorOGR"},
           {"Ldf:EssSrv", "No", K::Code, 2, "", R::Nothing, false, "", "no member",
            "the service of that affiliation"},
       }});
  // A loan counts for a concept when any of the three concepts of its class equals the one being
  // summed, so one loan can count under more than one member of the group.
  r.push_back({"LD008",
               "the unpaid part of loans and advances (a deduction)",
               true,
               {},
               {group("Ldf:Agrup_Cpt_BA", "the concept itself",
                      "concepts settled in turn: the loans whose class (CMP) feeds each member")}});
  // Unlike a loan, a savings row carries its concept itself and is matched on it directly, with no
  // class in between.
  r.push_back({"LD009",
               "savings balances paid back",
               true,
               {},
               {group("Ldf:Agrup_Cpt_BA", "the concept itself",
                      "concepts settled in turn: the savings (AHE) of each member concept")}});
  // Not marked as required, because only type D reads the settled base: a base of 2,000,000 with a
  // value of 5 gives 100,000. The other types work from the fixed value or the header salary and
  // never use the group.
  r.push_back(
      {"LD015",
       "standing deductions (EBE): fixed values, or a percentage of the salary or of a group of "
       "settled concepts",
       true,
       {},
       {group("Ldf:Agrup_Cpt_BA", "needed by deductions of type D",
              "the settled concepts that deductions of type D take their percentage of")}});
  // The averaging window is written out instead of using salaryWindow, so that the name matches
  // the spelling LD016 passes to its lookup. LdfDfs:Dias_Pag is here a plain factor at the
  // concept's own level, not hundredths of a day per RS code as in LD017: 5 years of service, 3
  // days granted and a factor of 1 leave 2 days to pay. With F, 4.4 years become 4, but 4.6 stay
  // 4.6.
  r.push_back(
      {"LD016",
       "days of salary by years of service, or the pending vacation days",
       true,
       {kSalaryReader},
       {
           calendarDays("J: years of 365 days"),
           absences(
               "A: the absence days move the hire date forward, for this concept and every later "
               "one"),
           sw("Ldf:Pm1Ps4", "F", "years with their fraction",
              "F: for a contract that is not fixed-term, a fraction of a year under one half is "
              "dropped"),
           whole("Ldf:Dias_sal_pro", "days", "0: no window",
                 "length of the salary-averaging window (written with small letters for this "
                 "policy)"),
           salaryChange(),
           sw("Ldf:DiasVac", "S",
              "years of service less the vacation days granted x LdfDfs:Dias_Pag",
              "S: pay the pending vacation days that the vacation concept (LD003, earlier in the "
              "queue) "
              "left"),
           whole(
               "LdfDfs:Dias_Pag", "", "0",
               "the factor on the vacation days already granted, taken from the years of service"),
           addedGroup("concepts whose payments over the averaging window are added to the salary"),
       }});
  // Days of pay over the year, times the days counted, give the days earned: 3000 is 30 days, and
  // 180 days counted of 360 earn 15 daily salaries. Ldf:Dias_Min serves twice, as the minimum of
  // days for a line and as a window of the salary lookup, so changing it for one purpose affects
  // the other.
  r.push_back(
      {"LD017",
       "a bonus in proportion to the days served since a date",
       true,
       {kSalaryReader, kReasonReader},
       {
           calendarDays("J: calendar days, 365 a year"),
           absences("A: the absence days move the start of the count forward"),
           sw("Ldf:Pm1Ps3", "M", "every reason",
              "M: only for the termination reasons marked for the concept (LdfDfr:Mot_Retiro)"),
           day("Ldf:Fecha", "from the hire date", "nothing is counted before this day"),
           {"LdfDfs:Dias_Pag", "RS", K::Number, 0, "", R::Nothing, true, "hundredths of a day",
            "nothing is paid",
            "the days of pay of a full year, in hundredths: 3000 = 30 days (read by the concept "
            "relation, per RS code)"},
           salaryWindow("360 (365 with J)"),
           salaryChange(),
           whole(
               "Ldf:Dias_Min", "days", "0",
               "days to count for a line (also the short window of Ldf:Agrup_Cpt_AH of the concept "
               "salary)"),
       }});
  return r;
}

// Gives the wording for a kind. The switch has no default, so a compiler that warns about
// unhandled enumerators can point to a kind added without a text; the empty string after it is
// returned only for a value that matches no case.
const char* kindText(const VariableUse& u) {
  switch (u.kind) {
    case K::Switch:
      return "switch";
    case K::Marker:
      return "on when set";
    case K::Code:
      return "code";
    case K::Number:
      return "number";
    case K::Whole:
      return "whole number";
    case K::Byte:
      return "whole number 0 to 255";
    case K::Amount:
      return "whole number up to 9,999,999";
    case K::DayNumber:
      return "day number (a date)";
  }
  return "";
}

// Builds the "Read as" cell from left to right: kind, then letters or width, then what the value
// refers to, then the unit. A group gives "code of 4 characters, a concept group (CAD)".
std::string readAs(const VariableUse& u) {
  std::string s = kindText(u);
  if (u.kind == K::Switch) {
    std::string letters;
    // Turns the blank-separated letters into a list with commas: "B M P U" becomes "B, M, P, U".
    for (char c : std::string_view(u.letters))
      if (c != ' ') letters += (letters.empty() ? "" : ", ") + std::string(1, c);
    s += ": " + letters;
  }
  // The width is shown for codes alone; the other kinds carry 0 or, for a switch, a 1 that its
  // letters already imply.
  if (u.kind == K::Code) s += fmt::format(" of {} characters", u.width);
  switch (u.refers) {
    case R::Group:
      s += ", a concept group (CAD)";
      break;
    case R::TagTable:
      s += ", a TAG table (years of service)";
      break;
    case R::TagTableMonths:
      s += ", a TAG table (months of service)";
      break;
    case R::SystemVariable:
      s += ", a system variable (VRBSYS)";
      break;
    case R::Nothing:
      break;
  }
  // Tests the first character, so an entry without a unit has to hold an empty string and not a
  // null pointer.
  if (*u.unit) s += fmt::format(", {}", u.unit);
  return s;
}

// Escapes the column separator, since a bare one inside a text would split the Markdown row into
// an extra cell: "a|b" becomes "a\|b".
std::string cell(std::string_view s) {
  std::string r;
  for (char c : s) r += c == '|' ? std::string("\\|") : std::string(1, c);
  return r;
}

}  // namespace

// The local static is initialised on the first call, once even with several threads, and the
// vector is never changed afterwards. Callers keep pointers into it, so it must stay constant and
// be returned by reference.
const std::vector<VariableReader>& variableReaders() {
  static const std::vector<VariableReader> readers = buildReaders();
  return readers;
}

// Ignores upper and lower case but does not trim, so a code padded with blanks has to be trimmed
// by the caller. Returns null for an unknown code; otherwise the pointer lasts as long as the
// table.
const VariableReader* findVariableReader(std::string_view code) {
  for (const VariableReader& r : variableReaders())
    if (upper(code) == upper(r.code)) return &r;
  return nullptr;
}

// Lists the policy's own variables first, then those of its lookups in their order, then those of
// the queue. Names are not merged, since the same name can mean something different to each
// reader. LD017 gives 8 + 11 + 1 + 2 = 22 entries, with Ldf:Pm1Ps1 and Ldf:Dias_Min each present
// twice.
std::vector<PolicyVariable> policyVariables(std::string_view policy) {
  std::vector<PolicyVariable> out;
  const VariableReader* p = findVariableReader(rtrim(policy));
  // The code of a shared lookup is found too, but it is not a policy, so it gives the same empty
  // list as an unknown code.
  if (!p || !p->isPolicy) return out;
  // The loop variable has to be a reference: its address is kept in the result, and the address of
  // a copy would dangle after the iteration.
  for (const VariableUse& u : p->uses) out.push_back({p, &u});
  for (const char* lookup : p->lookups) {
    // The result is used without a test, so every code in a reader's lookups must have its own
    // entry in buildReaders. The same holds for the queue reader below.
    const VariableReader* l = findVariableReader(lookup);
    for (const VariableUse& u : l->uses) out.push_back({l, &u});
  }
  const VariableReader* q = findVariableReader(kQueueReader);
  for (const VariableUse& u : q->uses) out.push_back({q, &u});
  return out;
}

// Answers by name alone, over all readers: one entry of this kind is enough, whichever policy is
// being settled. A name should therefore not be a date for one policy and a plain number for
// another.
bool isDayNumberVariable(std::string_view name) {
  for (const VariableReader& r : variableReaders())
    for (const VariableUse& u : r.uses)
      if (u.kind == K::DayNumber && same(u.name, name)) return true;
  return false;
}

std::string variableCatalogueMarkdown() {
  std::string md;
  for (const VariableReader& r : variableReaders()) {
    md += fmt::format("### {} — {}\n\n", r.code, r.title);
    if (!r.lookups.empty()) {
      std::string names;
      // Joins the names as in a sentence: two give "`a` and `b`", three give "`a`, `b` and `c`".
      for (size_t i = 0; i < r.lookups.size(); ++i)
        names += fmt::format("{}`{}`", i == 0 ? "" : (i + 1 == r.lookups.size() ? " and " : ", "),
                             r.lookups[i]);
      md += fmt::format("Also uses the variables of {} (above).\n\n", names);
    }
    // Skips the table, which would otherwise be a header without rows, as for LD002 and LD006.
    if (r.uses.empty()) {
      md += "Reads no concept variable.\n\n";
      continue;
    }
    md += "| Variable | Level | Read as | Not set | Meaning |\n|---|---|---|---|---|\n";
    // The cells follow the order of the header's five columns. Name and level are written without
    // escaping, so they must not contain the separator. For LD017's days of pay the fourth cell
    // reads "**required**; without it: nothing is paid".
    for (const VariableUse& u : r.uses)
      md += fmt::format("| `{}` | {} | {} | {}{} | {} |\n", u.name, u.level, cell(readAs(u)),
                        u.required ? "**required**; without it: " : "", cell(u.byDefault),
                        cell(u.meaning));
    // The blank line ends the Markdown table before the next reader's heading.
    md += "\n";
  }
  return md;
}

}  // namespace finiquito
