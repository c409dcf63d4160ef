// `finiquito check`: reads the whole database, as a run would, and lists
// what would make a settlement wrong or refused, each finding with its table,
// the key of its row and what to do. It writes nothing.
//
// The concept variables are checked against the one table of the variables
// each policy uses (policies/variables.hpp), the stored values against the
// rules of the data library (store/stored_values.hpp).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <unordered_map>

#include "app/app.hpp"
#include "app/rows.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "lookups/variable_levels.hpp"
#include "policies/variables.hpp"
#include "records/tables.hpp"
#include "run/policy_codes.hpp"
#include "store/store.hpp"
#include "store/stored_values.hpp"

namespace finiquito::app {

// The total is counted from the findings on each call, so it stays right however many are added
// and in whatever order they stand. notes() is derived from it.
size_t CheckReport::problems() const {
  return static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                           [](const CheckFinding& f) { return f.problem; }));
}
// A finding is either a problem or a note, so the rest are notes. The subtraction cannot go below
// 0, because problems() counts a subset of the same list.
size_t CheckReport::notes() const {
  return findings.size() - problems();
}

namespace {

// --- the texts of the findings ------------------------------------------------
//
// Every text a finding shows is written here, in plain words, so that it can
// be translated in one place.

CheckFinding problem(std::string check, std::string table, std::string key, std::string text,
                     std::string fix) {
  // The values fill CheckFinding by position: the problem flag, then check, table, key, text and
  // fix. The five texts have one type, so a swapped pair would compile and show in the wrong
  // place.
  return {true,           std::move(check), std::move(table),
          std::move(key), std::move(text),  std::move(fix)};
}
CheckFinding note(std::string check, std::string table, std::string key, std::string text,
                  std::string fix = "") {
  // The false flag keeps the finding out of problems() and makes checkDatabase sort it behind
  // them. A note may have an empty fix; writeCheckText then leaves out its "what to do" line.
  return {false,          std::move(check), std::move(table),
          std::move(key), std::move(text),  std::move(fix)};
}

// The constant holds the untranslated text. Each finding that uses it passes it through tr() while
// the message is built, so a new use has to do the same.
constexpr const char* kStarterHint =
    N_("`finiquito init DB --starter` writes a working configuration to start from");
constexpr const char* kVariablesDoc = "docs/concept-variables.md";

namespace say {

// `why` comes from storedValueProblem, which judges one value by the rule of its column.
// scanValues calls this once per bad value, so a row with two bad columns gives two findings with
// the same key.
CheckFinding badValue(const std::string& table, const std::string& key, const std::string& column,
                      const std::string& why) {
  return problem("bad-value", table, key,
                 trf("column {}: {}; the run cannot read the row, and what needs it is not settled",
                     column, why),
                 trf("correct the value (docs/tables.md gives the type of {}.{})", table, column));
}
CheckFinding duplicateKey(const std::string& table, const std::string& key, long rows) {
  return problem(
      "duplicate-key", table, key,
      trf("{} rows hold this key: the run refuses the database until one is left", rows),
      tr("keep one row for the key and delete the others (or load the table again with import "
         "--replace)"));
}
CheckFinding noRow(const std::string& table, const std::string& holds) {
  return problem("missing-row", table, "",
                 trf("the table has no row: it holds {}, which every settlement reads", holds),
                 trf("load its one row (finiquito import DB {} FILE.csv; docs/tables.md lists its "
                     "columns); {}",
                     table, tr(kStarterHint)));
}
CheckFinding severalRows(const std::string& table, long rows) {
  return problem(
      "several-rows", table, "",
      trf("the table holds {} rows: it holds one, and the run refuses the database", rows),
      tr("keep the one row that is right"));
}
// The callers pass `what`, `effect` and `fix` already translated; only the frame of the sentence
// is translated here. The value shown may also be negative, since the callers test for 0 or less.
CheckFinding zeroDivisor(const std::string& table, const std::string& key,
                         const std::string& column, const std::string& what, double value,
                         const std::string& effect, const std::string& fix) {
  return problem("zero-divisor", table, key, trf("{} ({}) is {}: {}", what, column, value, effect),
                 fix);
}
// `range` ends the sentence "it must be ...", so callers put the allowed values first and may add
// the reason after a colon, as in "360 or 365: the daily salary ...".
CheckFinding implausible(const std::string& table, const std::string& key,
                         const std::string& column, const std::string& what, double value,
                         const std::string& range, const std::string& fix) {
  return problem("implausible-value", table, key,
                 trf("{} ({}) is {}; it must be {}", what, column, value, range), fix);
}
CheckFinding emptyQueue() {
  return problem("empty-queue", "TAB_C", "",
                 tr("the concept queue is empty: every settlement writes no line and pays nothing"),
                 trf("load the concepts to settle into TAB_C; {}", tr(kStarterHint)));
}
// The suggestion comes from closest() and is empty when no policy code is near enough. The fix
// then lists the codes alone instead of asking "did you mean".
CheckFinding unknownPolicy(const std::string& key, const std::string& policy,
                           const std::string& suggestion) {
  std::string codes;
  for (std::string_view c : policyCodes()) codes += (codes.empty() ? "" : ", ") + std::string(c);
  return problem("unknown-policy", "TAB_C", key,
                 trf("policy code '{}' is not a policy: the concept is not settled (the run shows "
                     "\"Politica de Liquidacion Definitiva {} No encontrada\")",
                     policy, policy),
                 suggestion.empty()
                     ? trf("write one of {}", codes)
                     : trf("did you mean {}? The policy codes are {}", suggestion, codes));
}
CheckFinding twiceInQueue(const std::string& key, const std::string& first) {
  return problem("concept-twice", "TAB_C", key,
                 trf("the concept is also at {} of the queue: it is settled twice", first),
                 tr("keep one queue entry for the concept"));
}
CheckFinding blankConcept(const std::string& key) {
  return problem("blank-concept", "TAB_C", key, tr("the queue entry has no concept code"),
                 tr("write the concept code or delete the entry"));
}
CheckFinding settledBefore(const std::string& key, const std::string& cpt,
                           const std::string& policy, const std::string& needs,
                           const std::string& needsPolicy) {
  return problem(
      "queue-order", "TAB_C", key,
      trf("{} ({}) reads what {} ({}) settles, but comes before it in the queue: it reads "
          "nothing of this run",
          cpt, policy, needs, needsPolicy),
      trf("give {} a queue position (Posicion) after {}", cpt, needs));
}
CheckFinding groupMemberAfter(const std::string& key, const std::string& cpt,
                              const std::string& group, const std::string& member) {
  return problem(
      "queue-order", "TAB_C", key,
      trf("{} is paid on the settled lines of group {}, but its member {} comes after it in the "
          "queue: that member adds nothing",
          cpt, group, member),
      trf("give {} a queue position after {}, or take {} out of group {}", cpt, member, member,
          group));
}
CheckFinding unknownLevel(const std::string& key, const std::string& level) {
  return problem("unknown-level", "VARCPT", key,
                 trf("'{}' is not a configuration level: the row is never read", level),
                 tr("write one of NM, RS, CT, MT, RL, HO, No (general) or Ag (groups), with the "
                    "letters as shown"));
}
CheckFinding levelKey(const std::string& key, const std::string& level) {
  return problem("level-key", "VARCPT", key,
                 trf("at level {} the key must be {}: the row is never read", level, level),
                 trf("write {} as the key (Clave)", level));
}
CheckFinding notReadAtAg(const std::string& key, const std::string& variable) {
  return problem(
      "level-not-read", "VARCPT", key,
      trf("{} is never looked up at level Ag (only group codes are): the row is never read",
          variable),
      tr("set it at level No, key No (or a more specific level)"));
}
// The suggestion may differ from the row's variable in letter case alone, because closest()
// ignores case while variableRows() compares names exactly. That is why the fix mentions case.
CheckFinding unusedVariable(const std::string& key, const std::string& variable,
                            const std::string& policy, const std::string& suggestion) {
  return problem(
      "unused-variable", "VARCPT", key,
      trf("policy {} does not use {}: the value has no effect", policy, variable),
      suggestion.empty()
          ? trf("delete the row, or see {} for the variables of {}", kVariablesDoc, policy)
          : trf("did you mean {}? (names are compared letter by letter, case too)", suggestion));
}
CheckFinding notInQueue(const std::string& cpt, long rows) {
  return note(
      "concept-not-in-queue", "VARCPT", cpt,
      trf("{} concept variable row(s) of a concept that is not in the queue: they are not read",
          rows));
}
CheckFinding switchValue(const std::string& key, const std::string& variable,
                         const std::string& value, const std::string& letters) {
  return problem(
      "switch-value", "VARCPT", key,
      trf("{} = '{}': only {} act (the first letter, as written); this value leaves it off",
          variable, value, letters),
      trf("write {} to switch it on, or leave it blank (or N) for off", letters));
}
CheckFinding notANumber(const std::string& key, const std::string& variable,
                        const std::string& value, const std::string& kind) {
  return problem("not-a-number", "VARCPT", key,
                 trf("{} = '{}' is not a number: it reads as 0", variable, value),
                 trf("write {} (see {})", kind, kVariablesDoc));
}
// `asDayNumber` is empty when the value looks like a date but gives no day number. The fix can
// then only advise a new import, without naming the number to write.
CheckFinding dateForDayNumber(const std::string& key, const std::string& variable,
                              const std::string& value, const std::string& asDayNumber) {
  return problem(
      "date-not-day-number", "VARCPT", key,
      trf("{} = '{}' is a date, but the variable holds a day number: it reads as 0", variable,
          value),
      asDayNumber.empty()
          ? tr("load the row again with `finiquito import` (a date of a day-number variable is "
               "stored "
               "as its day number)")
          : trf("write the day number {}, or load the row again with `finiquito import`, which "
                "turns the date into its day number",
                asDayNumber));
}
CheckFinding notADayNumber(const std::string& key, const std::string& variable,
                           const std::string& value) {
  return problem(
      "not-a-day-number", "VARCPT", key,
      trf("{} = '{}' is not a day number of a date from 1801 to 9999", variable, value),
      tr("write the date's day number, or the date (YYYY-MM-DD or dd/mm/yyyy) through `finiquito "
         "import`"));
}
CheckFinding fraction(const std::string& key, const std::string& variable, const std::string& value,
                      double read) {
  return problem(
      "fraction", "VARCPT", key,
      trf("{} = '{}' has a fraction, but is read as the whole number {}", variable, value, read),
      tr("write a whole number"));
}
CheckFinding outOfRange(const std::string& key, const std::string& variable,
                        const std::string& value, const std::string& range,
                        const std::string& effect) {
  return problem("out-of-range", "VARCPT", key,
                 trf("{} = '{}' is outside {}: {}", variable, value, range, effect),
                 trf("write a number within {}", range));
}
// The message quotes both the whole value and the part that is read. With a width of 4, the value
// ABCDE is shown as being read as ABCD.
CheckFinding codeTooLong(const std::string& key, const std::string& variable,
                         const std::string& value, int width) {
  return problem("code-too-long", "VARCPT", key,
                 trf("{} = '{}': only its first {} characters are read ('{}')", variable, value,
                     width, left(value, static_cast<size_t>(width))),
                 trf("write a code of at most {} characters", width));
}
CheckFinding requiredNotSet(const std::string& cpt, const std::string& policy,
                            const std::string& variable, const std::string& without) {
  return problem("required-variable", "VARCPT", cpt,
                 trf("{} ({}) needs {}, which is not set: {}", cpt, policy, variable, without),
                 trf("set {} for concept {} (see {})", variable, cpt, kVariablesDoc));
}
// `employees` has one entry per header, not per person, so an employee with two headers can appear
// twice. This matches `headers`, which is the number of header rows the list is measured against.
CheckFinding requiredNotReached(const std::string& cpt, const std::string& policy,
                                const std::string& variable,
                                const std::vector<std::string>& employees, size_t headers) {
  // At most ten codes are listed, to keep the message short, while the count in the text stays
  // complete. With 12 entries the text says 12, names ten and ends in ", ...".
  std::string shown;
  for (size_t i = 0; i < employees.size() && i < 10; ++i) shown += (i ? ", " : "") + employees[i];
  if (employees.size() > 10) shown += ", ...";
  return problem(
      "required-variable", "VARCPT", cpt,
      trf("{} ({}) needs {}, which is set at no level of {} of the {} employee(s) with a header: "
          "{}",
          cpt, policy, variable, employees.size(), headers, shown),
      trf("set {} at level No for everyone, or at a level that these employees have (their RS "
          "code, payroll type and class ...)",
          variable));
}
CheckFinding noReason(const std::string& cpt, const std::string& policy,
                      const std::string& effect) {
  return problem(
      "no-termination-reason", "VARCPT", cpt,
      trf("no termination reason is marked for {} ({}): {}", cpt, policy, effect),
      trf("set LdfDfr:Mot_Retiro = S for {} at level MT, with each termination reason that "
          "entitles to it as key (such as DSJ)",
          cpt));
}
CheckFinding noMembership(const std::string& key, const std::string& cpt) {
  return problem(
      "no-membership", "TAB_C", key,
      trf("{} (LD007) names no group (CodOGR) and no entity (Ldf:EssEpr): nobody is a member, "
          "nothing is paid",
          cpt),
      tr("write the group code and value of the members in CodOGR and ValorOGR"));
}
CheckFinding emptyGroup(const std::string& group, const std::string& usedBy) {
  return problem(
      "empty-group", "CAD", group,
      trf("group {} is used by {} but has no member concept: it adds nothing", group, usedBy),
      trf("add the member concepts of {} to CAD (Grupo {}, Concepto, Signo +)", group, group));
}
CheckFinding memberSign(const std::string& key, const std::string& sign) {
  return problem(
      "group-sign", "CAD", key,
      trf("Signo '{}': a member is added only with +; with anything else it is subtracted", sign),
      tr("write + to add the member, or - to subtract it"));
}
CheckFinding systemVariable(const std::string& number, const std::string& usedBy) {
  return problem(
      "missing-system-variable", "VRBSYS", number,
      trf("system variable {} is used by {} but has no row with a value above 0: what it "
          "limits does not apply",
          number, usedBy),
      trf("add VRBSYS row {} with its value", number));
}
CheckFinding emptyRangeTable(const std::string& table, const std::string& code,
                             const std::string& usedBy) {
  return problem(
      "empty-range-table", table, code,
      trf("range table {} is used by {} but has no row: nothing is paid by it", code, usedBy),
      trf("add the rows of table {} to {} (Tabla, Desde, Hasta, Valor)", code, table));
}
CheckFinding rangeCodeTooLong(const std::string& table, const std::string& code,
                              const std::string& usedBy) {
  return problem(
      "range-code", table, code,
      trf("range table code '{}' (used by {}) is longer than 2 characters: no row is ever found",
          code, usedBy),
      tr("use a code of at most 2 characters"));
}
CheckFinding emptyRange(const std::string& table, const std::string& key, double from, double to) {
  return problem("range-reversed", table, key,
                 trf("Desde {} is above Hasta {}: the row holds no value", from, to),
                 tr("swap the bounds"));
}
// `other` is a ready phrase such as "the ranges up to 10", not the key of one row, because the
// overlap is measured against the furthest bound reached by the rows before it.
CheckFinding rangeOverlap(const std::string& table, const std::string& key,
                          const std::string& other) {
  return problem(
      "range-overlap", table, key,
      trf("the range overlaps {}: a value in both is paid by the row that comes first", other),
      tr("make the ranges meet without overlapping (one row's Hasta is the next row's Desde, or "
         "just "
         "below it)"));
}
CheckFinding rangeGap(const std::string& table, const std::string& key, double after, double before,
                      const std::string& example) {
  return problem(
      "range-gap", table, key,
      trf("no row holds the values between {} and {} (such as {}): they are paid nothing", after,
          before, example),
      tr("make the ranges meet: the next row's Desde at this Hasta, or just above it"));
}
CheckFinding unknownEmployee(const std::string& key) {
  return problem(
      "unknown-employee", "LQE", key,
      tr("the header's employee is not in EMP: the run refuses it (\"Empleado no ubicado\")"),
      tr("correct the employee code of the header, or add the employee to EMP"));
}
CheckFinding noTerminationDate(const std::string& key) {
  return problem("no-termination-date", "LQE", key,
                 tr("the header has no termination date (F_Retiro)"),
                 tr("write the termination date"));
}
CheckFinding noHireDate(const std::string& key) {
  return problem("no-hire-date", "EMP", key,
                 tr("the employee has no hire date (F_Ingreso): every count of service is wrong"),
                 tr("write the hire date"));
}
CheckFinding endsBeforeHire(const std::string& key, const std::string& hired) {
  return problem("ends-before-hire", "LQE", key,
                 trf("the termination date is before the hire date ({})", hired),
                 tr("correct the termination date or the hire date"));
}
// An empty code gets the wording "no payroll type: ..." instead of showing a pair of empty quotes.
// `check` is the caller's, so each kind of code is grouped and capped under its own name in the
// text report.
CheckFinding unknownCode(const std::string& check, const std::string& table, const std::string& key,
                         const std::string& what, const std::string& code,
                         const std::string& inTable, const std::string& effect) {
  return problem(check, table, key,
                 code.empty() ? trf("no {}: {}", what, effect)
                              : trf("{} '{}' is not in {}: {}", what, code, inTable, effect),
                 trf("write a {} of {}, or add it there", what, inTable));
}
CheckFinding unknownReason(const std::string& key, const std::string& reason) {
  return problem(
      "unknown-termination-reason", "LQE", key,
      reason.empty()
          ? std::string(tr(
                "the header has no termination reason (MotRetiro): no concept that depends on the "
                "reason is paid"))
          : trf("termination reason '{}' is neither in MOTIVO nor named by any concept variable at "
                "level MT: no concept that depends on the reason is paid for it",
                reason),
      tr("write the right reason; a reason that entitles to nothing is listed in MOTIVO (Motivo, "
         "Descripcion)"));
}
CheckFinding noContractEnd(const std::string& key) {
  return problem(
      "no-contract-end", "EMP", key,
      tr("a fixed-term contract without its end date (F_FinContrato): the days left are not paid"),
      tr("write the contract's end date"));
}
CheckFinding noLastPayment(const std::string& key) {
  return problem(
      "no-last-payment", "LQE", key,
      tr("the header has no date of the last payroll payment (Fecha_Ult_Pago): the salary "
         "owed is not paid "
         "(the run shows \"Indique ultimo pago de nomina\")"),
      tr("write the date up to which the payroll paid the employee"));
}
CheckFinding noSalary(const std::string& key, const std::string& date) {
  return problem(
      "no-salary", "HSL", key,
      trf("no salary history row on or before the termination date {}: the salary is 0 and every "
          "amount with it",
          date),
      tr("add the employee's salary to HSL (Empleado, F_AUMENTO, Salario)"));
}
CheckFinding salaryAfter(const std::string& key, const std::string& date) {
  return note("salary-after-termination", "HSL", key,
              trf("a salary history row dated after the termination date {}: the "
                  "settlement does not use it",
                  date),
              tr("if its date is wrong, correct it"));
}
CheckFinding salaryNotPositive(const std::string& key, double salary) {
  return problem("salary-not-positive", "HSL", key,
                 trf("the salary is {}: every amount paid on it is 0 or less", salary),
                 tr("write the salary of the period"));
}
CheckFinding salaryTooLarge(const std::string& key, double salary) {
  return problem(
      "salary-too-large", "HSL", key,
      trf("the salary is {}: the amounts figured on it do not fit those of a settlement", salary),
      tr("write the salary of the period (a monthly salary, without extra digits)"));
}
CheckFinding amountTooLarge(const std::string& table, const std::string& key,
                            const std::string& column, double value) {
  return problem("amount-too-large", table, key,
                 trf("column {}: {} is beyond the amounts a settlement holds", column, value),
                 tr("correct the amount (without extra digits)"));
}
CheckFinding salaryWithoutDate(const std::string& key) {
  return problem(
      "salary-without-date", "HSL", key,
      tr("the salary history row has no date (F_AUMENTO): it is read as the earliest salary"),
      tr("write the date from which the salary applies"));
}
// This is a note, not a problem: the refusal follows from the employee's own data, so it does not
// count in problems(). It carries no fix.
CheckFinding refused(const std::string& key, const std::string& why) {
  return note("refused", "EMP", key, trf("the run refuses this employee: {}", why));
}
// This passes its texts through unchanged, for findings whose wording is needed in one place only.
// The callers translate the text and the fix themselves.
CheckFinding notCounted(const std::string& check, const std::string& table, const std::string& key,
                        const std::string& text, const std::string& fix) {
  return problem(check, table, key, text, fix);
}

}  // namespace say

// --- reading leniently ----------------------------------------------------------
//
// Bad stored values are found by the scan of every value; the other checks
// read what they can (a bad number as 0, a bad date as no date).

std::string codeOf(const StoredValue& c) {
  // Trailing blanks are dropped so that a padded code and a plain one become the same map key.
  // Codes that are looked up in the maps filled by load() must be trimmed in the same way, or they
  // are not found.
  return std::string(rtrim(textOf(c)));
}
// The number a cell holds, when it holds one that reads.
bool numberIn(const StoredValue& c, double& out) {
  // A null cell succeeds with 0, so "no value" and "unreadable" stay apart: the second returns
  // false. After false, `out` may still hold a value: an infinite real is stored in it before the
  // test for finiteness fails.
  out = 0;
  switch (c.kind) {
    case StoredValue::Kind::Null:
      return true;
    case StoredValue::Kind::Integer:
      out = static_cast<double>(c.integer);
      return true;
    case StoredValue::Kind::Real:
      out = c.real;
      return std::isfinite(out);
    case StoredValue::Kind::Text:
      return !numberFault(textOf(c), out);
    default:
      return false;
  }
}
// Whatever numberIn() refuses counts as 0 here, including an infinite real. Callers that must tell
// a true 0 from an unreadable value call numberIn() themselves.
double numberOf(const StoredValue& c) {
  double d = 0;
  return numberIn(c, d) ? d : 0;
}
// Only text can hold a date, so null and numeric cells give an unset date. After a fault a fresh
// DayNumber is returned instead of `d`, so nothing a failed parse may have left in it is used.
DayNumber dateOf(const StoredValue& c) {
  DayNumber d;
  if (!c.isText() || dateFault(textOf(c), d)) return DayNumber{};
  return d;
}

// A value as the store compares it in a key: texts of text columns without
// their trailing blanks, numbers by their value, whatever their kind (an
// integer and a real of the same value are the same); NULL as itself.
std::string keyPart(const StoredValue& v, bool textColumn) {
  // The leading letter keeps the kinds apart: the number 5 and the text "5" become different keys,
  // D5 and T5. Integers go through double first, so integer 5 and real 5.0 are formatted alike.
  switch (v.kind) {
    case StoredValue::Kind::Null:
      return "N";
    case StoredValue::Kind::Integer:
      return "D" + fmt::format("{}", static_cast<double>(v.integer));
    case StoredValue::Kind::Real:
      return "D" + fmt::format("{}", v.real);
    case StoredValue::Kind::Text:
      return "T" + std::string(textColumn ? rtrim(v.text) : v.text);
    case StoredValue::Kind::Blob:
      return "B" + std::string(v.text);
  }
  return "N";
}
std::string num(double v) {
  return fmt::format("{}", v);
}

// The best distance starts one above `most`, so a candidate counts only when it is within `most`
// edits, and on a tie the earlier one stays. Case is ignored, but the candidate is returned as it
// is written in the list. The result is empty when nothing is near enough.
std::string closest(std::string_view word, const std::vector<std::string>& candidates,
                    size_t most) {
  std::string best;
  size_t bestDistance = most + 1;
  for (const std::string& c : candidates) {
    size_t d = editDistance(upper(word), upper(c));
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

// One row of TAB_C. `codOgr` and `table` are its CodOGR and Tabla columns. `policy` keeps the
// letter case of the row, so the checks put it in upper case before comparing it with a code.
struct QueueEntry {
  int64_t rowid = 0;
  int64_t position = 0;
  std::string cpt, policy, codOgr, table;
  std::string key() const { return fmt::format("{} (position {})", cpt, position); }
};

// One row of VARCPT. The four key texts are trimmed, but `value` is kept as stored, and its
// readers cut it to 20 characters or trim it as they need.
struct VariableRow {
  int64_t rowid = 0;
  std::string cpt, level, key, variable, value;
  std::string where() const { return fmt::format("{} {}/{} {}", cpt, level, key, variable); }
};

// What the checks need of one EMP row. The codes after `payrollType` and that field itself are
// kept untrimmed, so a lookup in a map with trimmed keys has to trim them first.
struct Employee {
  std::string name;
  DayNumber hired, pensioned, contractEnd;
  std::string payrollType, payrollClass, codHO, salaryType, codRS, inactive, contract;
};

// One settlement header, a row of LQE. `reason` is untrimmed, and either date may be unset. An
// employee can have several headers, and each of them is checked on its own.
struct Header {
  int64_t rowid = 0;
  std::string employee, reason;
  DayNumber terminated, lastPaid;
  std::string key() const { return fmt::format("{} {}", employee, terminated.iso()); }
};

// One row of a range table, with both bounds as numbers. The rowid is kept only to name the row in
// a finding, since several rows share a table code.
struct RangeRow {
  int64_t rowid;
  double from, to;
};

// Reads the database through store_ and appends to report_; both are references that must outlive
// the checker. The first two checks stream the tables directly. load() then fills the members at
// the end of the class, and the checks after it compare those with each other, going back to the
// store where they need further tables or a search by date.
class Checker {
 public:
  Checker(Store& store, CheckReport& report) : store_(store), report_(report) {}

  // The order matters. load() must come before the checks that use its members, and queueEntries()
  // must come before variableRows(): it fills index_, without which each concept-variable row
  // would be reported as belonging to a concept outside the queue. The order of the calls is also
  // the order of the findings within each severity.
  void run() {
    scanValues();
    duplicateKeys();
    load();
    parameters();
    payrollTypes();
    queueEntries();
    variableRows();
    requiredVariables();
    references();
    headers();
    employeeRecords();
    largeAmounts();
  }

 private:
  void add(CheckFinding f) { report_.findings.push_back(std::move(f)); }
  bool hasTable(const char* name) { return store_.hasTable(name); }

  // The rows of `columns` of a table in rowid order, or in the order of the
  // columns `orderBy` (then rowid).
  Rows rows(const std::string& table, std::vector<std::string> columns,
            std::vector<std::string> orderBy = {}) {
    const RowQuery::Order order =
        orderBy.empty() ? RowQuery::Order::File : RowQuery::Order::Columns;
    return Rows(store_, table, std::move(columns), order, std::move(orderBy));
  }
  // The first row in rowid order.
  Rows firstRow(const std::string& table, std::vector<std::string> columns) {
    RowQuery q;
    q.table = table;
    q.columns = std::move(columns);
    q.limit = 1;
    return Rows(store_, q);
  }

  // The key columns are indexes into the table's own column list and are used here as indexes into
  // the query. So `q` must select all the columns of the table in their declared order, as
  // scanValues() does. A key with nothing to show falls back to the row number alone.
  std::string rowKey(const TableInfo& t, const Rows& q) {
    std::string key;
    for (int k : t.key) key += (key.empty() ? "" : " ") + codeOf(q.value(static_cast<size_t>(k)));
    if (key.empty() || isBlank(key)) return fmt::format("row {}", q.rowid());
    return fmt::format("{} (row {})", key, q.rowid());
  }

  // Every stored value of every table, by the rule the data library reads it with.
  void scanValues() {
    for (const TableInfo* t : allTables()) {
      // A table that the database does not have is passed over here, so it yields no finding.
      if (!hasTable(t->name)) continue;
      std::vector<std::string> cols;
      for (const ColumnInfo& c : t->columns) cols.emplace_back(c.name);
      Rows q = rows(t->name, cols);
      while (q.next()) {
        for (size_t k = 0; k < t->columns.size(); ++k) {
          // The columns were selected in declared order, so index k names the same column in the
          // query and in the table description. The check goes on after a bad value, so one row
          // can give several findings.
          if (auto why = storedValueProblem(t->columns[k], q.value(k)))
            add(say::badValue(t->name, rowKey(*t, q), t->columns[k].name, *why));
        }
      }
    }
  }

  // The tables whose key identifies one row: a key held by several rows makes
  // the run refuse the database.
  void duplicateKeys() {
    for (const TableInfo* t : allTables()) {
      // Only tables whose key must identify one row take part. In the others, such as a history
      // with many rows for one key, repetition is normal.
      if (!t->uniqueKey || t->key.empty() || !hasTable(t->name)) continue;
      // In key order the rows of one key follow each other: each key held
      // by several rows, in the order of its first row.
      std::vector<std::string> cols;
      for (int k : t->key) cols.emplace_back(t->columns[k].name);
      Rows q(store_, t->name, cols, RowQuery::Order::Key);
      // A key together with its number of rows and the lowest rowid among them. The rowid is used
      // to sort the findings, not shown.
      struct Shared {
        int64_t firstRow;
        std::string key;
        long rows;
      };
      std::vector<Shared> shared;
      std::string last;
      // A count of 0 means that no group is open yet. It keeps the first row from being compared
      // with `last`, and makes the first close() add nothing.
      Shared current{0, {}, 0};
      auto close = [&] {
        if (current.rows > 1) shared.push_back(current);
      };
      while (q.next()) {
        std::string group;
        for (size_t k = 0; k < t->key.size(); ++k) {
          const std::string part =
              keyPart(q.value(k), t->columns[t->key[k]].type == ColumnType::Text);
          // The length before each part keeps neighbouring parts from running together. Without it
          // the text keys (aT, b) and (a, Tb) would both give TaTTb; with it they give 3:TaT2:Tb
          // and 2:Ta3:TTb.
          group += std::to_string(part.size()) + ":" + part;
        }
        if (current.rows > 0 && group == last) {
          ++current.rows;
          // The query orders by key, so the rows of one key need not arrive in rowid order. The
          // minimum finds the first row in any case.
          current.firstRow = std::min(current.firstRow, q.rowid());
          continue;
        }
        close();
        std::string key;
        for (size_t k = 0; k < t->key.size(); ++k) key += (k ? " " : "") + codeOf(q.value(k));
        current = {q.rowid(), key, 1};
        last = std::move(group);
      }
      // A group is closed when the next key differs, which never happens for the last one, so it
      // is closed here. Without this call a duplicate at the end of the table would be missed.
      close();
      // The groups were found in key order. Sorting by first row puts the findings in the order in
      // which the rows stand in the table.
      std::stable_sort(shared.begin(), shared.end(),
                       [](const Shared& a, const Shared& b) { return a.firstRow < b.firstRow; });
      for (const Shared& d : shared) add(say::duplicateKey(t->name, d.key, d.rows));
    }
  }

  // --- what the other checks read ---------------------------------------------

  void load() {
    {
      // Rows come by position and then by rowid, so an index into queue_ is a place in the order
      // of settlement. The later checks compare these indexes, not the positions, which two rows
      // may share.
      Rows q = rows("TAB_C", {"Posicion", "Concepto", "Politica", "CodOGR", "Tabla"}, {"Posicion"});
      while (q.next())
        queue_.push_back({q.rowid(), toLong(numberOf(q.value(0))), codeOf(q.value(1)),
                          codeOf(q.value(2)), codeOf(q.value(3)), codeOf(q.value(4))});
    }
    {
      Rows q = rows("VARCPT", {"Concepto", "Nivel", "Clave", "Variable", "Valor"});
      while (q.next()) {
        VariableRow r{q.rowid(),          codeOf(q.value(0)), codeOf(q.value(1)),
                      codeOf(q.value(2)), codeOf(q.value(3)), textOf(q.value(4))};
        // emplace() leaves an existing entry alone, so of several rows with the same four texts
        // the first in rowid order is the one lookup() answers. It must run before `r` is moved
        // into varRows_ on the next step.
        varValue_.emplace(varKey(r.cpt, r.level, r.key, r.variable), r.value);
        varRows_.push_back(std::move(r));
      }
    }
    // Loads a table of codes as code -> numbers, with the numbers in the order of the names
    // passed. For APT and CMP no number is asked for, so each vector is empty and the map serves
    // only to tell whether a code exists.
    auto codes = [&](const char* table, std::vector<std::string> numbers,
                     std::map<std::string, std::vector<double>>& into) {
      std::vector<std::string> cols{"Codigo"};
      cols.insert(cols.end(), numbers.begin(), numbers.end());
      Rows q = rows(table, cols, {"Codigo"});
      while (q.next()) {
        std::string code = codeOf(q.value(0));
        if (into.count(code)) continue;  // the first in key order is read
        std::vector<double> v;
        for (size_t i = 1; i <= numbers.size(); ++i) v.push_back(numberOf(q.value(i)));
        into.emplace(code, v);
      }
    };
    codes("TNM", {"HorasMes", "HorasDia", "DiasPeriodo"}, tnm_);
    codes("CNM", {"DiasVacAno"}, cnm_);
    codes("APT", {}, apt_);
    codes("CMP", {}, cmp_);
    {
      // The flag is true when TerminoFijo equals S. As with the other code tables, emplace() keeps
      // the first row of a repeated code.
      Rows q = rows("CTB", {"Codigo", "TerminoFijo"}, {"Codigo"});
      while (q.next()) ctb_.emplace(codeOf(q.value(0)), same(textOf(q.value(1)), "S"));
    }
    {
      Rows q = rows("CAD", {"Grupo", "Concepto", "Signo"}, {"Grupo", "Concepto"});
      while (q.next()) {
        std::string group = codeOf(q.value(0)), member = codeOf(q.value(1)),
                    sign = codeOf(q.value(2));
        // A row without a member concept adds nothing to its group. A group with only such rows
        // therefore counts as empty in references().
        if (member.empty()) continue;
        groups_[group].push_back(member);
        // The member is listed whatever its sign, because a subtracted member also has to be
        // settled before the group is read. An odd sign is reported during loading, so this
        // finding comes ahead of those of parameters().
        if (sign != "+" && sign != "-")
          add(say::memberSign(fmt::format("{} {} (row {})", group, member, q.rowid()), sign));
      }
    }
    for (const char* table : {"TAG", "TIM"}) {
      // The rows of one table code arrive by ascending Desde and then Hasta. rangeChecks in
      // references() compares each row only with the bound reached so far and depends on this
      // order.
      Rows q = rows(table, {"Tabla", "Desde", "Hasta"}, {"Tabla", "Desde", "Hasta"});
      while (q.next())
        ranges_[table][codeOf(q.value(0))].push_back(
            {q.rowid(), numberOf(q.value(1)), numberOf(q.value(2))});
    }
    {
      Rows q = rows("VRBSYS", {"Numero", "Valor"}, {"Numero"});
      while (q.next()) {
        const int64_t n = toLong(numberOf(q.value(0)));
        // The first row of a number wins, as in the code tables. The test is needed because the
        // assignment would otherwise overwrite it with a later row.
        if (!systemVariables_.count(n)) systemVariables_[n] = numberOf(q.value(1));
      }
    }
    // MOTIVO may be absent from the database. The reasons then come only from the keys of the
    // concept variables at level MT, which are added next in either case.
    if (hasTable("MOTIVO")) {
      Rows q(store_, "MOTIVO", {"Motivo"}, RowQuery::Order::Any);
      while (q.next()) reasons_.insert(codeOf(q.value(0)));
    }
    for (const VariableRow& r : varRows_)
      if (r.level == "MT") reasons_.insert(r.key);
    {
      // Only the first row named Lqe:LiqRet is read, and only the first letter of its value
      // counts. Without such a row the flag stays false, and inactive employees are reported as
      // refused by headers().
      RowQuery first;
      first.table = "VSV";
      first.columns = {"Valor"};
      first.where = {{"Nombre", RowQuery::Compare::Equal}};
      first.limit = 1;
      Rows q(store_, first);
      q.cursor().bind(0, std::string_view("Lqe:LiqRet"));
      settleInactive_ = q.next() && left(textOf(q.value(0)), 1) == "S";
    }
    {
      // The type stays empty when VSY has no row or the column is blank. headers() then skips its
      // test for an integral salary, so that a blank salary type does not match a blank setting.
      Rows q = firstRow("VSY", {"TipoSalIntegral"});
      if (q.next()) integralType_ = codeOf(q.value(0));
    }
    {
      Rows q = rows("EMP",
                    {"Empleado", "Nombre", "F_Ingreso", "TipoNomina", "ClaseNomina", "CodHO",
                     "TipoSalario", "CodRS", "Inactivo", "F_Jubilacion", "CodCtb", "F_FinContrato"},
                    {"Empleado"});
      while (q.next()) {
        std::string code = codeOf(q.value(0));
        // Of several EMP rows with one code only the first is kept. The repetition itself is not
        // reported here; duplicateKeys() reports it for tables whose key must be unique.
        if (employees_.count(code)) continue;
        Employee e;
        e.name = codeOf(q.value(1));
        e.hired = dateOf(q.value(2));
        e.payrollType = textOf(q.value(3));
        e.payrollClass = textOf(q.value(4));
        e.codHO = textOf(q.value(5));
        e.salaryType = textOf(q.value(6));
        e.codRS = textOf(q.value(7));
        e.inactive = textOf(q.value(8));
        e.pensioned = dateOf(q.value(9));
        e.contract = textOf(q.value(10));
        e.contractEnd = dateOf(q.value(11));
        employees_.emplace(code, std::move(e));
      }
    }
    {
      // The columns and the fields of Header stand in different orders: the reason is column 2 but
      // the second field, and the termination date is column 1 but the third. The initializer
      // picks them by index, so a change in either list needs a look at both.
      Rows q = rows("LQE", {"Empleado", "F_Retiro", "MotRetiro", "Fecha_Ult_Pago"});
      while (q.next())
        headers_.push_back({q.rowid(), codeOf(q.value(0)), textOf(q.value(2)), dateOf(q.value(1)),
                            dateOf(q.value(3))});
    }
    // Only valid codes enter the set, in upper case. inQueue() looks its argument up as given, so
    // callers have to pass the code in capitals.
    for (size_t i = 0; i < queue_.size(); ++i) {
      const std::string policy = upper(queue_[i].policy);
      if (isPolicyCode(policy)) policies_.insert(policy);
    }
  }

  static std::string varKey(std::string_view c, std::string_view l, std::string_view k,
                            std::string_view v) {
    // Each part is trimmed and followed by a separator byte, so that neighbours cannot run
    // together: concept AB with level C differs from concept A with level BC. The maps are filled
    // and searched through this one function, which keeps both sides alike.
    std::string s;
    for (std::string_view part : {c, l, k, v}) {
      s.append(rtrim(part));
      s.push_back('\x1f');
    }
    return s;
  }
  // The value O_VARCPT answers: the first row of the four texts, blank when none.
  const std::string& lookup(std::string_view c, std::string_view l, std::string_view k,
                            std::string_view v) const {
    // The function returns a reference, so the blank answer has to be an object that outlives the
    // call. A temporary string would leave the caller with a dangling reference.
    static const std::string kNone;
    auto it = varValue_.find(varKey(c, l, k, v));
    return it == varValue_.end() ? kNone : it->second;
  }
  // Answers whether the concept has a value for the variable at whatever level and key. A value
  // that is blank in its first 20 characters counts as not set.
  bool anyRow(const std::string& cpt, std::string_view variable) const {
    for (const VariableRow& r : varRows_)
      if (r.cpt == cpt && r.variable == variable && !isBlank(left(r.value, 20))) return true;
    return false;
  }
  // Compares only the first character, as switches are read. `value` must not be empty, since its
  // first character is taken without a test; the callers pass one letter.
  bool anyRowWithValue(const std::string& cpt, std::string_view variable,
                       std::string_view value) const {
    for (const VariableRow& r : varRows_)
      if (r.cpt == cpt && r.variable == variable && firstChar(r.value) == value[0]) return true;
    return false;
  }
  bool inQueue(const std::string& policy) const { return policies_.count(policy) > 0; }

  // --- the checks -------------------------------------------------------------

  void parameters() {
    // A table that must hold exactly one row, with the words that say what the row is for. The
    // words are kept untranslated and pass through tr() when the finding is made.
    struct OneRow {
      const char* table;
      const char* holds;
    };
    for (const OneRow& t :
         {OneRow{"VSY",
                 N_("the salary unit and the salary types of the cut-off and the integral salary")},
          OneRow{"VLD", N_("whether the termination date counts one day more")},
          OneRow{"PCE", N_("the severance cut-off date and the days of a year")}}) {
      // The two tests cover the two ways to miss exactly one row. After either finding the checks
      // below still run: with no row they find nothing to read, and with several they look at the
      // first.
      const long count = static_cast<long>(store_.count(t.table));
      if (count == 0) add(say::noRow(t.table, tr(t.holds)));
      if (count > 1) add(say::severalRows(t.table, count));
    }
    Rows pce = firstRow("PCE", {"F_Corte", "DiasAno"});
    if (pce.next()) {
      // A null or unreadable DiasAno counts as 0 and is reported as a divisor of 0. Any positive
      // number other than 360 and 365 gets the softer wording: 364 can be divided by, but gives a
      // wrong daily salary.
      const double days = numberOf(pce.value(1));
      if (days <= 0)
        add(say::zeroDivisor(
            "PCE", "", "DiasAno", tr("the days of a year"), days,
            tr("the daily salary of the severance is 0 and the severance is not paid"),
            tr("write 360 (or 365)")));
      else if (days != 360 && days != 365)
        add(say::implausible("PCE", "", "DiasAno", tr("the days of a year"), days,
                             tr("360 or 365: the daily salary of the severance is the salary of a "
                                "year divided by it"),
                             tr("write 360 (or 365)")));
      // The cut-off date matters here only to LD001, so its absence is not reported when no
      // concept of the queue has that policy.
      if (!dateOf(pce.value(0)).isSet() && inQueue("LD001"))
        add(say::notCounted(
            "no-cut-off", "PCE", "",
            tr("no severance cut-off date (F_Corte): the interest on the "
               "severance is counted from the hire date"),
            tr("write the cut-off date: the last day of the year whose severance was "
               "paid to the fund")));
    }
    // The salary unit is reported only through the concepts that depend on it: those of policy
    // LD005 with Ldf:Vlr_2 above 0 at level No. Each of them gives its own finding, and a queue
    // without one gives none.
    Rows vsy = firstRow("VSY", {"ValorUnidad"});
    if (vsy.next() && numberOf(vsy.value(0)) <= 0) {
      for (const QueueEntry& e : queue_)
        if (upper(e.policy) == "LD005" && numericValue(anyValue(e.cpt, "Ldf:Vlr_2")) > 0)
          add(say::zeroDivisor(
              "VSY", "", "ValorUnidad", tr("the salary unit"), numberOf(vsy.value(0)),
              trf("the salary ceiling of {} is 0, every salary is above it", e.cpt),
              tr("write the salary unit (the minimum wage)")));
    }
  }
  // The value a concept's variable has at level No (the general value).
  std::string anyValue(const std::string& cpt, std::string_view variable) const {
    return lookup(cpt, "No", "No", variable);
  }

  void payrollTypes() {
    // Hours and days a payroll type may have: a wage is the salary divided by
    // them, so a zero makes it 0 and a tiny value makes it too large.
    struct Field {
      // One number of a payroll type with its texts and its largest plausible value. The texts are
      // stored untranslated and are translated at each finding.
      const char* column;
      const char* what;
      const char* fix;
      double most;
    };
    // The order must be that of the columns load() reads into tnm_ (HorasMes, HorasDia,
    // DiasPeriodo), because field i is compared with v[i]. A reordering in one place alone would
    // judge hours by the limit for days.
    static const Field kFields[] = {
        {"HorasMes", N_("the hours of a month"), N_("write the hours of a month, such as 240"),
         744},
        {"HorasDia", N_("the hours of a day"), N_("write the hours of a working day, such as 8"),
         24},
        {"DiasPeriodo", N_("the days of a period"),
         N_("write the days that one salary of the history covers, such as 30"), 31}};
    for (const auto& [code, v] : tnm_) {
      for (size_t i = 0; i < 3; ++i) {
        const Field& f = kFields[i];
        // Values of 0 or less are reported as divisors. What remains is checked against 1 and the
        // field's maximum, so 0.5 hours is implausible although it can be divided by: the wage
        // would come out twice the salary.
        if (v[i] <= 0)
          add(say::zeroDivisor(
              "TNM", code, f.column, tr(f.what), v[i],
              tr("the wages of this payroll type become 0 and their lines disappear"), tr(f.fix)));
        else if (v[i] < 1 || v[i] > f.most)
          add(say::implausible(
              "TNM", code, f.column, tr(f.what), v[i],
              trf("1 to {}: the wages of this payroll type come out wrong", f.most), tr(f.fix)));
      }
    }
    if (inQueue("LD003"))
      for (const auto& [code, v] : cnm_)
        if (v[0] <= 0 || v[0] > 366)
          add(say::zeroDivisor("CNM", code, "DiasVacAno", tr("the vacation days of a year"), v[0],
                               tr("the vacation of this payroll class is not paid as it should"),
                               tr("write the vacation days of a year, such as 15")));
    // The salary factors of the employees with a header.
    // The codes of the employees who have a header, and the salary factor
    // codes of those employees.
    std::set<std::string> withHeader, used;
    {
      Rows q = rows("LQE", {"Empleado"});
      while (q.next())
        if (!q.value(0).isNull()) withHeader.insert(keyPart(q.value(0), true));
    }
    {
      Rows q = rows("EMP", {"Empleado", "CodFactor"});
      while (q.next())
        if (!q.value(0).isNull() && !q.value(1).isNull() &&
            withHeader.count(keyPart(q.value(0), true)))
          used.insert(keyPart(q.value(1), true));
    }
    // The first row of each factor code (not blank) that one of them has.
    std::set<std::string> seen;
    Rows q = rows("FACTOR", {"Codigo", "Valor"});
    while (q.next()) {
      const StoredValue code = q.value(0);
      // The code is marked as seen before the other tests, so only its first row can be judged. A
      // later row with the same code is passed over even when its value is out of range.
      if (!seen.insert(keyPart(code, true)).second) continue;
      // A blank code, or one that no employee with a header has, cannot affect a settlement. Its
      // value is not judged.
      if (code.isNull() || isBlank(textOf(code)) || !used.count(keyPart(code, true))) continue;
      const double factor = numberOf(q.value(1));
      if (factor <= 0 || factor > 100)
        add(say::implausible("FACTOR", codeOf(code), "Valor", tr("the salary factor"), factor,
                             tr("above 0 and up to 100: the salary base is multiplied by it"),
                             tr("write the factor, such as 1 or 1.3")));
    }
  }

  void queueEntries() {
    if (queue_.empty()) add(say::emptyQueue());
    std::map<std::string, size_t> firstAt;
    std::vector<std::string> codes;
    for (std::string_view c : policyCodes()) codes.emplace_back(c);
    for (size_t i = 0; i < queue_.size(); ++i) {
      const QueueEntry& e = queue_[i];
      if (e.cpt.empty()) add(say::blankConcept(fmt::format("position {}", e.position)));
      if (!isPolicyCode(e.policy))
        add(say::unknownPolicy(e.key(), e.policy, closest(e.policy, codes, 2)));
      // `it` points to the first entry of the concept whether or not the insertion took place, so
      // the finding can name it. Blank concepts all share one empty key and are kept out of this
      // check; each is already reported as blank.
      auto [it, fresh] = firstAt.emplace(e.cpt, i);
      if (!fresh && !e.cpt.empty()) add(say::twiceInQueue(e.key(), queue_[it->second].key()));
      // index_ keeps the first entry of a concept that is queued twice. variableRows() therefore
      // judges the concept's variables by the policy of that entry.
      index_.emplace(e.cpt, i);
    }
    // What a concept reads from another settled in the same run.
    for (size_t i = 0; i < queue_.size(); ++i) {
      const QueueEntry& e = queue_[i];
      const std::string policy = upper(e.policy);
      // Reports each entry of policy `other` that stands after entry i. With LD002 at index 0 and
      // two LD001 entries at 1 and 2, two findings result; an LD001 entry before it gives none.
      auto needs = [&](const char* other, bool when) {
        if (!when) return;
        for (size_t j = 0; j < queue_.size(); ++j)
          if (upper(queue_[j].policy) == other && j > i)
            add(say::settledBefore(e.key(), e.cpt, policy, queue_[j].cpt, other));
      };
      // LD002 always needs what LD001 settles. LD016 needs LD003 only when a row of its own sets
      // Ldf:DiasVac to S, at whatever level.
      needs("LD001", policy == "LD002");
      needs("LD003", policy == "LD016" && anyRowWithValue(e.cpt, "Ldf:DiasVac", "S"));
      // These two policies work on the settled lines of a group. Its code is read from level Ag
      // with key Ag and cut to 4 characters, so it has to be cut here in the same way to match the
      // groups of CAD.
      if (policy == "LD007" || policy == "LD015") {
        const std::string group =
            std::string(rtrim(left(lookup(e.cpt, "Ag", "Ag", "Ldf:Agrup_Cpt_BA"), 4)));
        // Indexing with a group that CAD does not have adds an empty member list, and the loop
        // does nothing. For this reason later code tests whether a group is empty, not whether it
        // is present in groups_.
        for (const std::string& member : groups_[group]) {
          auto m = index_.find(member);
          // Members outside the queue are passed over. For the others the place of their first
          // entry counts, so a member queued both before and after the group's concept is not
          // reported.
          if (m != index_.end() && m->second > i)
            add(say::groupMemberAfter(e.key(), e.cpt, group, member));
        }
      }
      if (policy == "LD007" && e.codOgr.empty() && isBlank(anyValue(e.cpt, "Ldf:EssEpr")) &&
          !anyRow(e.cpt, "Ldf:EssEpr"))
        add(say::noMembership(e.key(), e.cpt));
    }
  }

  // Each concept-variable row of the queue's concepts against what its policy uses.
  void variableRows() {
    // The levels a variable is looked up at. Ag is left out because only group codes are read
    // there, which needs a test of its own further down.
    static const std::set<std::string> kCascade{"NM", "RS", "CT", "MT", "RL", "HO", "No"};
    std::map<std::string, long> outside;
    for (const VariableRow& r : varRows_) {
      auto q = index_.find(r.cpt);
      if (q == index_.end()) {
        // The rows of a concept outside the queue are only counted, and give one note per concept
        // after the loop. Otherwise a configuration with many unused concepts would bury the
        // problems.
        ++outside[r.cpt];
        continue;
      }
      const std::string policy = upper(queue_[q->second].policy);
      if (!isPolicyCode(policy)) continue;  // reported with the queue
      const std::string where = r.where();
      // From here each test ends with `continue`, so a row gets the first finding that explains
      // why it has no effect. Its value is checked only when the row can be read at all.
      if (!kCascade.count(r.level) && r.level != "Ag") {
        add(say::unknownLevel(where, r.level));
        continue;
      }
      // Levels No and Ag are general and have no code of their own: the key has to repeat the
      // level. A row No/DSJ, for instance, is reported here because the lookup asks for No/No.
      if ((r.level == "No" || r.level == "Ag") && r.key != r.level) {
        add(say::levelKey(where, r.level));
        continue;
      }
      const std::vector<PolicyVariable> uses = policyVariables(policy);
      // A policy may list one variable more than once, with different uses. All of them are
      // collected, because a switch accepts the letters of each use and level Ag is enough for one
      // of them.
      std::vector<const VariableUse*> mine;
      std::vector<std::string> names;
      for (const PolicyVariable& p : uses) {
        names.emplace_back(p.use->name);
        if (r.variable == p.use->name) mine.push_back(p.use);
      }
      if (mine.empty()) {
        // Three edits are allowed for a variable name, against two for a policy code, since the
        // names are longer. The candidates are the variables of this policy only.
        add(say::unusedVariable(where, r.variable, policy, closest(r.variable, names, 3)));
        continue;
      }
      if (r.level == "Ag" && std::none_of(mine.begin(), mine.end(), [](const VariableUse* u) {
            return std::string(u->level) == "Ag";
          })) {
        add(say::notReadAtAg(where, r.variable));
        continue;
      }
      checkValue(where, r, mine);
    }
    for (const auto& [cpt, rows] : outside) add(say::notInQueue(cpt, rows));
  }

  // Judges one value by the kind of its variable. `uses` must not be empty, because its first
  // element is read; variableRows() makes sure of this by reporting unused variables first.
  void checkValue(const std::string& where, const VariableRow& r,
                  const std::vector<const VariableUse*>& uses) {
    // The checks judge only the first 20 characters, the same part that resolve() and anyRow()
    // look at. A value that is blank there counts as not set and is not reported.
    const std::string value(left(r.value, 20));
    if (isBlank(value)) return;
    const std::string shown(rtrim(value));
    // Switches: the union of the letters that act for this policy.
    std::string letters;
    bool isSwitch = false;
    for (const VariableUse* u : uses) {
      if (u->kind == VariableKind::Switch) {
        isSwitch = true;
        // Each use contributes its letters once. A letter that acts in any of the uses is
        // accepted, since the row serves all of them.
        for (char c : std::string_view(u->letters))
          if (c != ' ' && letters.find(c) == std::string::npos) letters.push_back(c);
      }
    }
    if (isSwitch) {
      const char c = firstChar(value);
      // N is accepted as a deliberate "off" although it is not among the letters. Anything else
      // that does not act is reported, because whoever wrote it probably meant to switch something
      // on, as with a small s for S.
      if (letters.find(c) == std::string::npos && c != 'N') {
        std::string list;
        // Joins the letters for the message: S alone stays S, two become "S or M", and three
        // become "A, B or C". The word "or" stands before the last one only.
        for (size_t i = 0; i < letters.size(); ++i)
          list += (i == 0 ? "" : (i + 1 == letters.size() ? " or " : ", ")) +
                  std::string(1, letters[i]);
        add(say::switchValue(where, r.variable, shown, list));
      }
      return;
    }
    // Only switches combine their uses. For the other kinds the first use decides about kind,
    // width and unit.
    const VariableUse* u = uses.front();
    switch (u->kind) {
      case VariableKind::Switch:
      case VariableKind::Marker:
        return;
      case VariableKind::Code:
        // The length is taken without trailing blanks, so a padded code is not reported as too
        // long.
        if (rtrim(value).size() > static_cast<size_t>(u->width))
          add(say::codeTooLong(where, r.variable, shown, u->width));
        return;
      case VariableKind::DayNumber: {
        // A number is tried first, because that is the stored form. If it fails, both date forms
        // are tried to tell a date from other text. A value with a hyphen or slash that neither
        // form reads is still reported as a date, but without a day number to suggest.
        auto n = parseNumber(value);
        if (!n) {
          auto d = DayNumber::parseIso(rtrim(value));
          if (!d) d = DayNumber::parseDayMonthYear(rtrim(value));
          if (d || shown.find_first_of("-/") != std::string::npos)
            add(say::dateForDayNumber(where, r.variable, shown,
                                      d && d->isSet() ? std::to_string(d->value()) : ""));
          else
            add(say::notANumber(where, r.variable, shown, tr("the day number of the date")));
          return;
        }
        // 0 is accepted. Any other value must be whole and lie between 1 and the largest day
        // number, so 1.5 and -3 are both reported.
        if (*n != 0 && (*n != std::trunc(*n) || *n < 1 || *n > DayNumber::kMax))
          add(say::notADayNumber(where, r.variable, shown));
        return;
      }
      case VariableKind::Number:
      case VariableKind::Whole:
      case VariableKind::Byte:
      case VariableKind::Amount:
        break;
    }
    auto n = parseNumber(value);
    if (!n) {
      add(say::notANumber(
          where, r.variable, shown,
          std::string(u->unit).empty() ? tr("a number") : trf("a number of {}", u->unit)));
      return;
    }
    // The message shows the number without its fraction, cut towards 0: 2.7 is read as 2 and -2.7
    // as -2.
    if (u->kind == VariableKind::Whole && *n != std::trunc(*n))
      add(say::fraction(where, r.variable, shown, std::trunc(*n)));
    // The message shows what is left when only the last 8 bits count. For 300 that is 300 - 256 =
    // 44.
    if (u->kind == VariableKind::Byte && (*n < 0 || *n > 255))
      add(say::outOfRange(
          where, r.variable, shown, tr("0 to 255"),
          trf("only its last 8 bits are read ({})", static_cast<int>(byteValue(value)))));
    // The limit applies to the rounded amount: 9,999,999.4 rounds to 9,999,999 and passes, while
    // 9,999,999.5 rounds to 10,000,000 and is reported. The return keeps the same value from also
    // being judged by the limits on counts.
    if (u->kind == VariableKind::Amount && std::fabs(std::round(*n)) > 9999999) {
      add(say::outOfRange(where, r.variable, shown, tr("-9,999,999 to 9,999,999"),
                          tr("every settlement of the concept stops")));
      return;
    }
    // Counts of days, months or periods that no employment reaches.
    struct Range {
      const char* unit;
      double most;
    };
    // The unit must match one of these texts exactly, so renaming a unit in the table of variables
    // would silently drop its limit here. A variable with another unit, or none, is not limited.
    for (const Range& range : {Range{"days", 36600}, Range{"hundredths of a day", 36600},
                               Range{"months", 1200}, Range{"payroll periods", 1200},
                               Range{"salary units", 1000}, Range{"hundredths of a year", 10000}})
      if (std::string(u->unit) == range.unit && (*n < 0 || *n > range.most))
        add(say::outOfRange(
            where, r.variable, shown, trf("0 to {}", range.most),
            tr("the figures of the concept come out wrong or do not fit an amount")));
  }

  // The variables a policy cannot do without.
  void requiredVariables() {
    // Each queue entry is checked in two steps: first whether a required variable is set anywhere,
    // then whether each employee with a header is reached by it. Entries without a valid policy or
    // concept are already reported by queueEntries().
    for (const QueueEntry& e : queue_) {
      const std::string policy = upper(e.policy);
      if (!isPolicyCode(policy) || e.cpt.empty()) continue;
      std::vector<const VariableUse*> needed;
      for (const PolicyVariable& p : policyVariables(policy))
        if (p.use->required) needed.push_back(p.use);
      for (const VariableUse* u : needed) {
        // When no row sets the variable, one finding covers everyone. Going on would add a second
        // one that lists all the employees.
        if (!anyRow(e.cpt, u->name)) {
          add(say::requiredNotSet(e.cpt, policy, u->name, u->byDefault));
          continue;
        }
        std::vector<std::string> missing;
        for (const Header& h : headers_) {
          auto emp = employees_.find(h.employee);
          // A header whose employee is not in EMP has no levels to search. It is reported by
          // headers() and must not be counted as missing the variable too.
          if (emp == employees_.end()) continue;
          if (!resolves(e.cpt, *u, emp->second, h)) missing.push_back(h.employee);
        }
        if (!missing.empty())
          add(say::requiredNotReached(e.cpt, policy, u->name, missing, headers_.size()));
      }
      // LD015 needs its group only for deductions of a settled group (type D).
      if (policy == "LD015" && !anyRow(e.cpt, "Ldf:Agrup_Cpt_BA") && hasTypeDDeductions(e.cpt))
        add(say::requiredNotSet(
            e.cpt, policy, "Ldf:Agrup_Cpt_BA",
            tr("its deductions of type D (a percentage of settled concepts) take 0")));
      if (policy == "LD005" && !anyRow(e.cpt, "LdfDfr:Mot_Retiro"))
        add(say::noReason(e.cpt, policy,
                          tr("only fixed-term contracts are ever paid the indemnity")));
      if (policy == "LD017" && anyRowWithValue(e.cpt, "Ldf:Pm1Ps3", "M") &&
          !anyRow(e.cpt, "LdfDfr:Mot_Retiro"))
        add(say::noReason(e.cpt, policy, tr("with Ldf:Pm1Ps3 = M the concept is never paid")));
    }
  }
  bool hasTypeDDeductions(const std::string& cpt) {
    // Only the existence of a matching row matters, so the read stops at the first. The two values
    // are bound in the order of the conditions, concept first and type second.
    RowQuery typeD;
    typeD.table = "EBE";
    typeD.where = {{"Concepto", RowQuery::Compare::Equal}, {"Tipo", RowQuery::Compare::Equal}};
    typeD.limit = 1;
    Rows q(store_, typeD);
    q.cursor().bind(0, std::string_view(cpt));
    q.cursor().bind(1, std::string_view("D"));
    return q.next();
  }

  // Whether the resolution of a variable finds a value for this employee,
  // asking the levels as VARCPTDEF asks them.
  bool resolves(const std::string& cpt, const VariableUse& u, const Employee& e,
                const Header& h) const {
    // An origin without a condition at the employee's payroll level means that the concept is not
    // settled for this employee. The function then answers true, so that a variable nobody will
    // read is not reported as missing.
    const std::string payrollKey = payrollLevelKey(e.payrollType, e.payrollClass);
    // A concept with an origin is settled only where its condition is set.
    if (!isBlank(resolve(cpt, "Ldf:Origen", "No", "No", e, h)) &&
        isBlank(resolve(cpt, "Ldf:Condicion", "NM", payrollKey, e, h)))
      return true;
    // The key starts as the name of the level itself, which is right for the general levels, where
    // key No goes with level No. RS, MT and NM take their key from the employee or the header
    // instead.
    std::string key = u.level;
    if (key == "RS") key = e.codRS;
    if (key == "MT") key = h.reason;
    if (key == "NM") key = payrollKey;
    return !isBlank(resolve(cpt, u.name, u.level, key, e, h));
  }
  // Returns the first value that is not blank along the levels of the cascade, and only then the
  // one at the level and key asked for. The result is blank when none of them is set.
  std::string resolve(const std::string& cpt, std::string_view variable, std::string_view level,
                      std::string_view key, const Employee& e, const Header& h) const {
    const std::string payrollKey = payrollLevelKey(e.payrollType, e.payrollClass);
    // A condition of P at the employee's payroll level, in either case, is passed on to
    // cascadeLevels(), which builds the list of levels to search. It is looked up directly,
    // without the cascade, because the cascade depends on it.
    const bool payrollOnly = same(upper(lookup(cpt, "NM", payrollKey, "Ldf:Condicion")), "P");
    // The seven texts are passed by position and have the same type: payroll type and class, RS
    // code, contract, termination reason, salary type and HO code. The reason comes from the
    // header and the others from the employee.
    const CascadeLevels levels = cascadeLevels(
        {e.payrollType, e.payrollClass, e.codRS, e.contract, h.reason, e.salaryType, e.codHO},
        payrollOnly);
    for (size_t i = 0; i < levels.size; ++i) {
      std::string v(left(lookup(cpt, levels.pairs[i].level, levels.pairs[i].key, variable), 20));
      if (!isBlank(v)) return v;
    }
    return std::string(left(lookup(cpt, level, key, variable), 20));
  }

  // Groups, range tables and system variables that the queue's concepts name.
  void references() {
    // Collects who uses what before checking anything, so that a group or table named by three
    // concepts gives one finding that lists all three. The sets also drop a concept that names the
    // same code at several levels.
    std::map<std::string, std::set<std::string>> groupUsers, tagYears, tagMonths, timUsers;
    std::map<int64_t, std::set<std::string>> systemUsers;
    std::map<std::string, std::set<double>> yearLengths;
    for (const QueueEntry& e : queue_) {
      const std::string policy = upper(e.policy);
      if (!isPolicyCode(policy)) continue;
      if (policy == "LD005") {
        // The code of the queue entry itself is taken even when it is blank. rangeChecks then
        // looks for a blank code and shows it as "(blank)" if there are no rows.
        tagYears[e.table].insert(e.cpt);
        // A concept's own length of the year, from Ldf:Dias_Sal_Pro at whatever level, adds a step
        // size to the search for gaps. Only the whole part is used, so 360.5 counts as 360.
        for (const VariableRow& r : varRows_)
          if (r.cpt == e.cpt && r.variable == "Ldf:Dias_Sal_Pro" && numericValue(r.value) > 0)
            yearLengths[e.cpt].insert(std::trunc(numericValue(r.value)));
      }
      if (policy == "LD007") timUsers[e.table].insert(e.cpt);
      const std::vector<PolicyVariable> uses = policyVariables(policy);
      for (const VariableRow& r : varRows_) {
        if (r.cpt != e.cpt || isBlank(r.value)) continue;
        for (const PolicyVariable& p : uses) {
          if (r.variable != p.use->name) continue;
          // The value is cut first to 20 characters and then, for codes, to the variable's width,
          // so the group looked for is the one that is read.
          const std::string code(rtrim(
              left(left(r.value, 20), p.use->kind == VariableKind::Code ? p.use->width : 20)));
          switch (p.use->refers) {
            case VariableRefers::Group:
              groupUsers[code].insert(e.cpt);
              break;
            case VariableRefers::TagTable:
              // Ldf:Pm2Ps12 names a table that matters only when Ldf:Vlr_2 is above 0 at level No;
              // another variable that refers to a TAG table always counts. The whole trimmed value
              // is passed on, not the cut `code`, so rangeChecks can see that it is too long.
              if (numericValue(anyValue(e.cpt, "Ldf:Vlr_2")) > 0 ||
                  r.variable != std::string("Ldf:Pm2Ps12"))
                tagYears[std::string(rtrim(r.value))].insert(e.cpt);
              break;
            case VariableRefers::TagTableMonths:
              // A table searched by months counts only when the concept also sets Ldf:Tbl_Cond
              // somewhere. Without that, an empty table would be reported although no finding is
              // due.
              if (anyRow(e.cpt, "Ldf:Tbl_Cond"))
                tagMonths[std::string(rtrim(r.value))].insert(e.cpt);
              break;
            case VariableRefers::SystemVariable: {
              // A value that reads as 0 names no system variable and is skipped. Otherwise the
              // check would ask for a row with the number 0.
              const int64_t n = byteValue(r.value);
              if (n > 0) systemUsers[n].insert(e.cpt);
              break;
            }
            case VariableRefers::Nothing:
              break;
          }
        }
      }
    }
    auto users = [](const std::set<std::string>& s) {
      std::string t;
      for (const std::string& c : s) t += (t.empty() ? "" : ", ") + c;
      return t;
    };
    for (const auto& [group, by] : groupUsers)
      if (groups_[group].empty()) add(say::emptyGroup(group, users(by)));
    // A missing row and a value of 0 or less get the same finding, because the limit does not
    // apply in either case.
    for (const auto& [n, by] : systemUsers) {
      auto it = systemVariables_.find(n);
      if (it == systemVariables_.end() || it->second <= 0)
        add(say::systemVariable(std::to_string(n), users(by)));
    }
    // Values searched: years of service in whole days (a 360- or 365-day
    // year, or the concept's own), months of service, amounts in cents.
    auto rangeChecks = [&](const char* table, const std::string& code,
                           const std::set<std::string>& by, const std::vector<double>& grid) {
      // No row is found for a longer code, so checking its ranges would only add findings that do
      // not matter.
      if (code.size() > 2) {
        add(say::rangeCodeTooLong(table, code, users(by)));
        return;
      }
      const std::vector<RangeRow>& rows = ranges_[table][code];
      if (rows.empty()) {
        add(say::emptyRangeTable(table, code.empty() ? "(blank)" : code, users(by)));
        return;
      }
      // The highest Hasta met so far, not that of the row before. For 0 to 10, 2 to 3 and 5 to 12
      // it stays 10 after the second row, so the third is an overlap; with the previous Hasta, 3,
      // it would wrongly be a gap.
      double reach = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        const RangeRow& r = rows[i];
        const std::string key =
            fmt::format("{} {} to {} (row {})", code, num(r.from), num(r.to), r.rowid);
        // A reversed row holds no value, so it must not move `reach` or be compared with it. It is
        // reported and left out.
        if (r.from > r.to) {
          add(say::emptyRange(table, key, r.from, r.to));
          continue;
        }
        // A Desde equal to `reach` is neither an overlap nor a gap: ranges may share a bound. The
        // first row has nothing before it and is not compared.
        if (i > 0 && r.from < reach)
          add(say::rangeOverlap(table, key, trf("the ranges up to {}", num(reach))));
        if (i > 0 && r.from > reach) {
          if (auto example = valueBetween(reach, r.from, grid))
            add(say::rangeGap(table, key, reach, r.from, *example));
        }
        reach = i == 0 ? r.to : std::max(reach, r.to);
      }
    };
    for (const auto& [code, by] : tagYears) {
      // Years of service are whole days divided by the days of a year. Both common lengths are
      // tried, and then those the concepts set themselves.
      std::vector<double> grid{360, 365};
      for (const std::string& c : by)
        for (double d : yearLengths[c]) grid.push_back(d);
      rangeChecks("TAG", code, by, grid);
    }
    // Months of service are tried in steps of 1/30 and of one day in a twelfth of a 365-day year.
    // The amounts of TIM are tried in hundredths.
    for (const auto& [code, by] : tagMonths) rangeChecks("TAG", code, by, {30, 365.0 / 12});
    for (const auto& [code, by] : timUsers) rangeChecks("TIM", code, by, {100});
  }

  // A value on one of the grids (multiples of 1/d) strictly between a and b.
  static std::optional<std::string> valueBetween(double a, double b,
                                                 const std::vector<double>& grid) {
    if (!(b > a)) return std::nullopt;
    for (double d : grid) {
      if (!(d > 0)) continue;
      // The next multiple of 1/d above `a`. With a = 1, b = 1.5 and d = 360 this is (360 + 1) /
      // 360, shown as 1.0028. With a = 1.25, b = 1.26 and d = 100 it is 1.26, which is `b` itself,
      // so there is no gap.
      double v = (std::floor(a * d) + 1) / d;
      // Wider than a step of the grid, a point of it lies between (far from
      // 0 the division may not show it exactly: the middle stands for it).
      if ((b - a) * d > 1 + 1e-9) {
        if (!(v > a && v < b)) v = a / 2 + b / 2;
      } else if (!(v > a + 1e-12 && v < b - 1e-12)) {
        // The small margin keeps a point that equals a bound, apart from rounding, from counting
        // as lying between. The next grid is then tried.
        continue;
      }
      // Four decimals are written and the trailing zeros removed, then the point if nothing
      // follows it: 2.5000 becomes 2.5 and 2.0000 becomes 2. The loop cannot run past the point,
      // which is always there.
      std::string text = fmt::format("{:.4f}", v);
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      return text;
    }
    return std::nullopt;
  }

  // A monthly salary beyond any payroll's: the amounts figured on it do not
  // fit the settlement's amounts (15 digits).
  static constexpr double kLargestSalary = 1e10;

  void headers() {
    // A missing contract end matters only to LD005 and a missing last payment only to LD006.
    // Without those policies in the queue neither is reported.
    const bool indemnity = inQueue("LD005"), owed = inQueue("LD006");
    for (const Header& h : headers_) {
      const std::string key = h.key();
      if (!h.terminated.isSet()) add(say::noTerminationDate(key));
      auto it = employees_.find(h.employee);
      // The checks that follow read the employee's record, so the header is left after this
      // finding. Its missing termination date, if any, has already been reported.
      if (it == employees_.end()) {
        add(say::unknownEmployee(key));
        continue;
      }
      const Employee& e = it->second;
      if (!e.hired.isSet())
        add(say::noHireDate(h.employee));
      else if (h.terminated.isSet() && h.terminated < e.hired)
        add(say::endsBeforeHire(key, e.hired.iso()));
      if (!tnm_.count(std::string(rtrim(e.payrollType))))
        add(say::unknownCode(
            "unknown-payroll-type", "EMP", h.employee, tr("payroll type"),
            std::string(rtrim(e.payrollType)), "TNM",
            tr("the run refuses the employee (\"Empleado Sin Nomina Definida\")")));
      // Only the first 4 characters of the class are looked up, but the finding shows the whole
      // value, so that the row can be recognised.
      if (!cnm_.count(std::string(rtrim(left(e.payrollClass, 4)))))
        add(say::unknownCode("unknown-payroll-class", "EMP", h.employee, tr("payroll class"),
                             std::string(rtrim(e.payrollClass)), "CNM",
                             tr("the run refuses the employee (\"Empleado Sin Clase Definida\")")));
      // The iterator is kept because the last branch reads its flag. The order of the branches
      // matters: `contract->second` may only be read once the end of the map is ruled out.
      auto contract = ctb_.find(std::string(rtrim(e.contract)));
      if (contract == ctb_.end())
        add(say::unknownCode("unknown-contract-type", "EMP", h.employee, tr("contract type"),
                             std::string(rtrim(e.contract)), "CTB",
                             tr("it is settled as a contract that is not fixed-term")));
      else if (contract->second && indemnity && !e.contractEnd.isSet())
        add(say::noContractEnd(h.employee));
      const std::string reason(rtrim(h.reason));
      if (reason.empty() || !reasons_.count(reason)) add(say::unknownReason(key, reason));
      if (owed && !h.lastPaid.isSet()) add(say::noLastPayment(key));
      if (e.pensioned.isSet())
        add(say::refused(h.employee, tr("a pensioner (EMP.F_Jubilacion is set)")));
      if (!integralType_.empty() && same(e.salaryType, integralType_))
        add(say::refused(h.employee, trf("an integral salary (TipoSalario {})", integralType_)));
      if (!isBlank(e.inactive) && !settleInactive_)
        add(say::refused(
            h.employee,
            tr("not active (EMP.Inactivo is set and settlement value Lqe:LiqRet is not S)")));
    }
    // The salary history of each header.
    RowQuery before, after;
    // Both searches differ only in the comparison of the date: one asks for a salary on or before
    // it, the other for one after it. One row is enough to answer, so neither needs an order.
    before.table = after.table = "HSL";
    before.where = {{"Empleado", RowQuery::Compare::Equal},
                    {"F_AUMENTO", RowQuery::Compare::LessOrEqual}};
    after.where = {{"Empleado", RowQuery::Compare::Equal},
                   {"F_AUMENTO", RowQuery::Compare::Greater}};
    before.order = after.order = RowQuery::Order::Any;
    before.limit = after.limit = 1;
    Rows raisedBefore(store_, before), raisedAfter(store_, after);
    // Runs one of the two prepared searches for an employee and a date. The indexes follow the
    // order of the conditions, and the reset after each search makes the cursor ready for the next
    // header.
    auto any = [](Rows& r, const StoredValue& employee, const StoredValue& date) {
      r.cursor().bind(0, employee);
      r.cursor().bind(1, date);
      const bool found = r.next();
      r.cursor().reset();
      return found;
    };
    // LQE is read again because the searches bind the employee and the date as they are stored.
    // headers_ holds only a trimmed code and a parsed date, which an unreadable date would have
    // lost.
    Rows q = rows("LQE", {"Empleado", "F_Retiro"});
    while (q.next()) {
      const StoredValue retiro = q.value(1);
      // Without a termination date there is nothing to compare the history with; the loop above
      // has already reported the header.
      if (retiro.isNull() || (retiro.isText() && retiro.text.empty())) continue;
      const std::string employee = codeOf(q.value(0)), date = textOf(retiro);
      if (!employees_.count(employee)) continue;
      const OwnedValue code(q.value(0)), day(retiro);
      if (!any(raisedBefore, code.view(), day.view()))
        add(say::noSalary(fmt::format("{} {}", employee, date), date));
      if (any(raisedAfter, code.view(), day.view()))
        add(say::salaryAfter(fmt::format("{} {}", employee, date), date));
    }
    Rows h = rows("HSL", {"Empleado", "F_AUMENTO", "Salario"});
    while (h.next()) {
      const std::string key =
          fmt::format("{} {} (row {})", codeOf(h.value(0)), textOf(h.value(1)), h.rowid());
      // A null salary reads as 0 and is reported as not positive, while unreadable text is left to
      // scanValues(). The second test also looks at a value that numberIn() refused, so an
      // infinite salary is reported as too large.
      double salary = 0;
      if (numberIn(h.value(2), salary) && salary <= 0) add(say::salaryNotPositive(key, salary));
      if (salary > kLargestSalary) add(say::salaryTooLarge(key, salary));
      if (isBlank(textOf(h.value(1)))) add(say::salaryWithoutDate(key));
    }
  }

  // Amounts of the employees' records that no settlement holds: what is
  // figured on them does not fit an amount of the settlement.
  void largeAmounts() {
    // A column that holds amounts. A table with several such columns is read once for each of
    // them, so its findings are grouped by column.
    struct Money {
      const char* table;
      const char* column;
    };
    for (const Money& m : {Money{"PAGOS", "Valor"}, Money{"CES", "Valor"}, Money{"MSP", "Valor"},
                           Money{"MSP", "Pagado"}, Money{"AHE", "Saldo"}, Money{"EBE", "Valor"},
                           Money{"EBE", "Total"}, Money{"EBE", "Pagado"}}) {
      // Above the largest amount, or below its opposite (a text is above
      // every number): two reads in rowid order, merged.
      RowQuery above, below;
      above.table = below.table = m.table;
      above.columns = below.columns = {"Empleado", m.column};
      above.where = {{m.column, RowQuery::Compare::Greater}};
      below.where = {{m.column, RowQuery::Compare::Less}};
      // The store does the filtering, so ordinary amounts are not read into the program at all.
      // The bounds are bound as reals, and an amount equal to the limit is not selected.
      Rows high(store_, above), low(store_, below);
      high.cursor().bindReal(0, kLargestAmount);
      low.cursor().bindReal(0, -kLargestAmount);
      bool moreHigh = high.next(), moreLow = low.next();
      while (moreHigh || moreLow) {
        // Takes the row with the lower rowid from the two reads, or the remaining one when the
        // other has ended. The findings so come out in table order.
        const bool fromHigh = moreHigh && (!moreLow || high.rowid() <= low.rowid());
        Rows& r = fromHigh ? high : low;
        double value = 0;
        // Text is selected by the first search whatever it says, since it sorts above numbers. The
        // value is therefore read and compared again, so a stored text "12" gives no finding.
        if (numberIn(r.value(1), value) && std::fabs(value) > kLargestAmount)
          add(say::amountTooLarge(
              m.table, fmt::format("{} (row {})", codeOf(r.value(0)), r.rowid()), m.column, value));
        if (fromHigh) {
          // If both reads stand on the same row, both move on. Otherwise the row would come up a
          // second time from the other read and be reported twice.
          if (moreLow && low.rowid() == high.rowid()) moreLow = low.next();
          moreHigh = high.next();
        } else {
          moreLow = low.next();
        }
      }
    }
  }
  static constexpr double kLargestAmount = 1e12;

  // The employees' records that name a code of the configuration.
  void employeeRecords() {
    // Only records of employees who have a header are judged below. Those of other employees do
    // not enter a settlement of this run.
    std::set<std::string> withHeader;
    for (const Header& h : headers_) withHeader.insert(h.employee);
    {
      Rows q = rows("APE", {"Empleado", "F_Inicio", "TipoAusencia"});
      while (q.next()) {
        const std::string employee = codeOf(q.value(0)), type = codeOf(q.value(2));
        if (withHeader.count(employee) && !apt_.count(type))
          add(say::unknownCode(
              "unknown-absence-type", "APE",
              fmt::format("{} {} (row {})", employee, textOf(q.value(1)), q.rowid()),
              tr("absence type"), type, "APT", tr("the absence does not reduce the time served")));
      }
    }
    // Loans matter only when LD008 is in the queue. Without it no concept deducts them, and their
    // class makes no difference.
    if (inQueue("LD008")) {
      Rows q = rows("MSP", {"Empleado", "Numero", "Clase"});
      while (q.next()) {
        const std::string employee = codeOf(q.value(0)), cls = codeOf(q.value(2));
        if (withHeader.count(employee) && !cmp_.count(cls))
          add(say::unknownCode("unknown-loan-class", "MSP",
                               fmt::format("{} {}", employee, codeOf(q.value(1))), tr("loan class"),
                               cls, "CMP", tr("the loan is not deducted")));
      }
    }
    // Deductions and savings that no concept of the queue settles.
    std::set<std::string> deducted, paidBack;
    for (const QueueEntry& e : queue_) {
      const std::string policy = upper(e.policy);
      if (policy == "LD015") deducted.insert(e.cpt);
      if (policy == "LD009") {
        const std::string group =
            std::string(rtrim(left(lookup(e.cpt, "Ag", "Ag", "Ldf:Agrup_Cpt_BA"), 4)));
        // An LD009 concept without a group pays back its own savings. With a group it pays back
        // those of the members, and its own concept counts only if it is one of them.
        if (group.empty()) paidBack.insert(e.cpt);
        for (const std::string& m : groups_[group]) paidBack.insert(m);
      }
    }
    {
      // Only active deductions are judged, those with Estado equal to A. A deduction that has
      // ended can safely name a concept that is no longer in the queue.
      Rows q = rows("EBE", {"Empleado", "Numero", "Concepto", "Estado"});
      while (q.next()) {
        const std::string employee = codeOf(q.value(0)), cpt = codeOf(q.value(2));
        if (withHeader.count(employee) && same(textOf(q.value(3)), "A") && !deducted.count(cpt))
          add(say::notCounted(
              "deduction-not-settled", "EBE", fmt::format("{} {}", employee, codeOf(q.value(1))),
              trf("an active deduction of concept '{}', which no LD015 concept of the queue "
                  "settles: it is not deducted",
                  cpt),
              tr("write the concept of an LD015 queue entry")));
      }
    }
    {
      // A balance of 0 or less leaves nothing to pay back, so only savings above 0 are reported.
      Rows q = rows("AHE", {"Empleado", "Concepto", "Numero", "Saldo"});
      while (q.next()) {
        const std::string employee = codeOf(q.value(0)), cpt = codeOf(q.value(1));
        if (withHeader.count(employee) && numberOf(q.value(3)) > 0 && !paidBack.count(cpt))
          add(say::notCounted(
              "saving-not-settled", "AHE",
              fmt::format("{} {} {}", employee, cpt, codeOf(q.value(2))),
              trf("a savings balance of concept '{}', which no LD009 concept of the queue "
                  "pays back (itself or a member of its group): it is not paid",
                  cpt),
              tr("write the concept of an LD009 queue entry, or add it to its group")));
      }
    }
  }

  Store& store_;
  CheckReport& report_;
  std::vector<QueueEntry> queue_;
  std::map<std::string, size_t> index_;  // concept -> its first queue entry
  std::set<std::string> policies_;       // the policy codes of the queue
  std::vector<VariableRow> varRows_;
  std::unordered_map<std::string, std::string> varValue_;
  // Code -> numbers, in the order load() asked for them: three for tnm_ and one for cnm_, which
  // payrollTypes() reads by index. The vectors of apt_ and cmp_ are empty.
  std::map<std::string, std::vector<double>> tnm_, cnm_, apt_, cmp_;
  std::map<std::string, bool> ctb_;  // code -> fixed-term
  std::map<std::string, std::vector<std::string>> groups_;
  // The outer key is the name of the table, TAG or TIM, and the inner one the table code.
  std::map<std::string, std::map<std::string, std::vector<RangeRow>>> ranges_;
  std::map<int64_t, double> systemVariables_;
  std::set<std::string> reasons_;
  bool settleInactive_ = false;
  std::string integralType_;
  std::map<std::string, Employee> employees_;
  std::vector<Header> headers_;
};

}  // namespace

// Opens the database for reading, runs the checks and returns the findings. The store is declared
// before the transaction, so the snapshot ends before the store closes. A StoreError becomes an
// Error that names the database, and no partial report is returned.
CheckReport checkDatabase(const std::string& database) {
  CheckReport report;
  report.database = databaseName(database);
  try {
    // Error when the database is not ours (a missing table or column).
    const std::unique_ptr<Store> store = openStore(database, Store::Access::Read);
    // One snapshot of the whole database for every check.
    Transaction snapshot(*store);
    Checker(*store, report).run();
  } catch (const StoreError& e) {
    throw Error(trf("cannot read database {}: {}", database, e.what()));
  }
  // Problems first, each group in the order found.
  std::stable_sort(
      report.findings.begin(), report.findings.end(),
      [](const CheckFinding& a, const CheckFinding& b) { return a.problem && !b.problem; });
  return report;
}

// Writes each finding as one line, with its advice indented below it, and ends with a summary. The
// summary uses the full totals, including the findings that were held back.
void writeCheckText(std::ostream& out, const CheckReport& r) {
  constexpr size_t kShownPerCheck = 20;
  // Both counts are kept per kind of check. Of 23 findings of one kind, 20 are written and 3 are
  // counted as hidden, so one frequent fault cannot crowd out the others.
  std::map<std::string, size_t> shown, hidden;
  for (const CheckFinding& f : r.findings) {
    // The prefix keeps problems and notes apart even if they share a check name, so notes do not
    // use up the places of problems. It is cut off again with substr(2) before the name is shown.
    const std::string group = (f.problem ? "p:" : "n:") + f.check;
    if (++shown[group] > kShownPerCheck) {
      ++hidden[group];
      continue;
    }
    std::string where = f.table;
    if (!f.key.empty()) where += " " + f.key;
    if (f.problem)
      out << trf("{}: {}", where, f.text) << "\n";
    else
      out << trf("note: {}: {}", where, f.text) << "\n";
    if (!f.fix.empty()) out << "    " << trf("what to do: {}", f.fix) << "\n";
  }
  for (const auto& [group, n] : hidden)
    out << trf("... and {} more of the kind '{}' (finiquito check --json lists every one)", n,
               group.substr(2))
        << "\n";
  const size_t problems = r.problems(), notes = r.notes();
  if (problems == 0 && notes == 0)
    out << trf("check: no problems in {}", r.database) << "\n";
  else if (problems == 0)
    out << trf("check: no problems in {} ({} note(s))", r.database, notes) << "\n";
  else if (notes == 0)
    out << trf("check: {} problem(s) in {}", problems, r.database) << "\n";
  else
    out << trf("check: {} problem(s) and {} note(s) in {}", problems, notes, r.database) << "\n";
}

// Writes all the findings, without the limit of the text report. The ordered type keeps the fields
// in the order in which they are added here, instead of sorting them by name.
void writeCheckJson(std::ostream& out, const CheckReport& r) {
  nlohmann::ordered_json j;
  j["database"] = r.database;
  j["problems"] = r.problems();
  j["notes"] = r.notes();
  j["findings"] = nlohmann::ordered_json::array();
  for (const CheckFinding& f : r.findings)
    j["findings"].push_back({{"severity", f.problem ? "problem" : "note"},
                             {"check", f.check},
                             {"table", f.table},
                             {"key", f.key},
                             {"text", f.text},
                             {"fix", f.fix}});
  // The texts quote values from the database, which may not be valid UTF-8. With the replace
  // handler a bad byte becomes a replacement character; the default handler would throw, and no
  // report would be written.
  out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// The Levenshtein distance: the fewest single-character insertions, deletions and replacements
// that turn `a` into `b`. It compares bytes and heeds case, so closest() passes both words in
// upper case. LD05 and LD005 are 1 apart.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  // Row 0: building the first j characters of `b` from nothing takes j insertions. If `a` is empty
  // the loop below does not run, and the result is the length of `b`.
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    // Each cell takes the cheapest of a deletion, an insertion and a replacement, which is free
    // when the characters match. For NM and NO the rows are 0 1 2, then 1 0 1, then 2 1 1, so the
    // distance is 1.
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] =
          std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // The finished row becomes the previous one, so two rows are enough instead of a whole table.
    // After the last swap the result is in `prev`, not in `cur`.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

}  // namespace finiquito::app
