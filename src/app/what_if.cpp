// What-if comparisons: an employee's settlement for assumed headers (other
// termination dates, other reasons), side by side, worked out in a sandbox.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/app.hpp"
#include "app/render.hpp"
#include "app/rows.hpp"
#include "app/session.hpp"
#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "i18n/translate.hpp"
#include "services/file.hpp"
#include "store/store.hpp"

namespace finiquito::app {

namespace {
// The employee's pending header (status blank, "0" or "1", as a "Global"
// run settles), the one with the latest termination date; none when the
// employee has no pending header.
std::optional<LqeRecord> pendingHeader(DataLibrary& d, const std::string& employee) {
  // Stages copies of the employee's headers in the sandbox for this walk alone; they are taken out
  // again before returning, so that none of them is there when the assumed ones are settled.
  d.store().stageHeaders(&employee);
  std::optional<LqeRecord> pending;
  // The walk starts from the employee put in the cleared buffer, and the break below relies on one
  // employee's headers following one another.
  d.LQE.clear();
  d.LQE.Empleado = employee;
  d.LQE.set(1);
  while (d.LQE.next()) {
    if (!same(d.LQE.Empleado, employee)) break;
    // Blank, "0" and "1" do not sort after "1" and stay; a higher status is skipped, not a reason
    // to stop, since a pending header may follow it.
    if (compareText(d.LQE.Estado, "1") > 0) continue;
    if (!pending || d.LQE.F_Retiro >= pending->F_Retiro) pending = d.LQE.record();
  }
  d.LQE.endWalk();
  d.store().clearStagedHeaders();
  return pending;
}
}  // namespace

void assumeHeader(DataLibrary& d, const std::string& employee, DayNumber date,
                  const std::string& reason, DayNumber lastPayroll) {
  // Clearing first leaves no field of the header before in the new one; compare calls this once
  // per scenario on the same buffer.
  d.LQE.clear();
  d.LQE.Empleado = employee;
  d.LQE.F_Retiro = date;
  d.LQE.MotRetiro = reason;
  d.LQE.Fecha_Ult_Pago = lastPayroll;
  d.LQE.Estado = "";
  d.LQE.insert();
}

DayNumber lastPayrollFor(const std::optional<LqeRecord>& pending, DayNumber date) {
  // The pending header's date serves whatever `date` is, so the scenarios of a comparison share
  // it. Without one each date gives its own: 15 March 2025 gives 28 February 2025.
  if (pending && pending->Fecha_Ult_Pago.isSet()) return pending->Fecha_Ult_Pago;
  return date.firstOfMonth() - 1;  // the last day of the month before
}

// Runs the settlement once per date and reason, in one sandbox session. Parameters and queue are
// loaded once; what changes between runs is the assumed header and the runtime that collects the
// outcome. The scenarios go by date, then by reason: two dates and three reasons make six, and the
// first of them is the one writeComparison and writeComparisonJson measure the others against.
Comparison compare(const CompareOptions& o) {
  if (o.dates.empty()) throw Error(tr("compare: give at least one --date"));
  Comparison c;
  c.employee = o.employee;
  // Must come before DataLibrary::current(), which then gives this session's library: its binding
  // makes it the thread's.
  ThreadSession session(o.database, StoreAccess::Sandbox);
  DataLibrary& d = DataLibrary::current();
  d.store().requireUniqueKeys();
  d.loadParameters();
  d.loadConceptQueue();
  d.EMP.clear();
  d.EMP.Empleado = o.employee;
  if (!d.EMP.get()) throw Error(trf("employee {} is not on file", o.employee));
  const std::optional<LqeRecord> pending = pendingHeader(d, o.employee);
  std::vector<std::string> reasons = o.reasons;
  // There must be at least one reason or the inner loop runs no scenario: the pending header's is
  // the default, or else a blank one.
  if (reasons.empty())
    reasons.push_back(pending ? std::string(rtrim(pending->MotRetiro)) : std::string());
  for (DayNumber date : o.dates)
    for (const std::string& reason : reasons) {
      Scenario s;
      s.date = date;
      s.reason = reason;
      s.lastPayroll = lastPayrollFor(pending, date);
      s.outcome.dryRun = true;
      // Each scenario is the only header of the sandbox.
      d.store().clearStagedHeaders();
      assumeHeader(d, o.employee, date, reason, s.lastPayroll);
      d.GLO.STRING = "Particular";
      // No runtime to forward to, and goOn false: an employee's error ends this run and is kept
      // below as the scenario's failure. Declared before `scope`, so the thread's old runtime is
      // back before `collect` goes.
      CollectingRuntime collect(s.outcome, nullptr, false);
      RuntimeScope scope(&collect);
      try {
        O_DEF();
      } catch (const Error& e) {
        // Bad data of the employee: this scenario says so, the others go on.
        s.outcome.failure = e.what();
      }
      c.scenarios.push_back(std::move(s));
    }
  return c;
}

namespace {
// The rows of a comparison: per concept (queue order, then any other), the
// amount of each scenario.
struct Row {
  std::string concept_;
  bool byHand = false;
  std::vector<double> amounts;
  // Whether the scenario has a line for the concept at all, which an amount of 0 cannot tell.
  std::vector<bool> present;
};

// The concept codes by Posicion. An error is swallowed because the order is only for display:
// rowsOf then adds the concepts as the scenarios bring them.
std::vector<std::string> queueOrder(const std::string& database) {
  std::vector<std::string> order;
  try {
    const std::unique_ptr<Store> store = openToRead(database);
    Rows q(*store, "TAB_C", {"Concepto"}, RowQuery::Order::Columns, {"Posicion"});
    while (q.next()) order.emplace_back(rtrim(q.text(0)));
  } catch (const std::exception&) {
  }
  return order;
}

std::vector<Row> rowsOf(const std::string& database, const Comparison& c) {
  std::vector<Row> rows;
  // Positions, not pointers: `rows` moves its elements when it grows. Calculated lines and those
  // entered by hand have separate rows for the same concept.
  std::map<std::pair<std::string, bool>, size_t> index;
  const size_t n = c.scenarios.size();
  auto rowFor = [&](const std::string& cpt, bool byHand) -> Row& {
    auto key = std::make_pair(cpt, byHand);
    auto it = index.find(key);
    if (it == index.end()) {
      Row r;
      r.concept_ = cpt;
      r.byHand = byHand;
      r.amounts.assign(n, 0.0);
      r.present.assign(n, false);
      it = index.emplace(key, rows.size()).first;
      rows.push_back(std::move(r));
    }
    return rows[it->second];
  };
  // Fills in the queue's concepts first to fix their order; any other concept and the rows entered
  // by hand follow as they are met.
  for (const std::string& cpt : queueOrder(database)) rowFor(cpt, false);
  for (size_t k = 0; k < n; ++k) {
    for (const WrittenLine& l : c.scenarios[k].outcome.lines) {
      // Trimmed as queueOrder trims, or a padded code would open a second row. Several lines of
      // one concept add up: 100 and 250 give 350.
      Row& r = rowFor(std::string(rtrim(l.conceptCode)), false);
      r.amounts[k] += l.amount;
      r.present[k] = true;
    }
    for (const WrittenLine& l : c.scenarios[k].outcome.kept) {
      Row& r = rowFor(std::string(rtrim(l.conceptCode)), true);
      r.amounts[k] += l.amount;
      r.present[k] = true;
    }
  }
  // Concepts of the queue that no scenario paid are left out.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const Row& r) {
                              // Goes by presence, not amount, so a concept whose lines cancel out
                              // to 0 keeps its row.
                              return std::find(r.present.begin(), r.present.end(), true) ==
                                     r.present.end();
                            }),
             rows.end());
  return rows;
}

// CollectingRuntime fills the headers only on commit, so a scenario whose run committed nothing
// has none. headers.front() may be read only where this is true.
bool settledIn(const Scenario& s) {
  return !s.outcome.headers.empty();
}

std::string scenarioTitle(const Scenario& s) {
  return formatDate(s.date) + (s.reason.empty() ? "" : " " + s.reason);
}

std::string signedAmount(double v) {
  if (v == 0) return "0";
  return (v > 0 ? "+" : "") + formatAmount(v, 0);
}

struct ScenarioTotals {
  double earnings = 0, deductions = 0;
};
ScenarioTotals totalsOf(const PayrollNames& names, const Scenario& s) {
  ScenarioTotals t;
  for (const Statement& st : buildStatements(names, s.outcome)) {
    t.earnings += st.earnings;
    t.deductions += st.deductions;
  }
  return t;
}
}  // namespace

void writeComparison(std::ostream& out, const std::string& database, const Comparison& c) {
  const PayrollNames names = readNames(database, {c.employee});
  const std::string name = names.name(c.employee);
  out << trf("What if: employee {} (worked out in a sandbox: nothing was written)",
             name.empty() ? c.employee : c.employee + "  " + name)
      << "\n\n";
  const size_t n = c.scenarios.size();
  // Columns: each scenario, and from the second on its difference from the first.
  auto cells = [&](const std::vector<std::string>& values, const std::vector<std::string>& diffs) {
    std::string line;
    for (size_t k = 0; k < n; ++k) {
      line += fmt::format(" {:>16}", values[k]);
      if (k > 0) line += fmt::format(" {:>14}", diffs[k]);
    }
    return line;
  };
  auto label = [](std::string_view text) { return fmt::format("  {:<46}", text); };
  std::vector<std::string> head(n), headDiff(n), reasons(n), payroll(n), none(n);
  for (size_t k = 0; k < n; ++k) {
    head[k] = formatDate(c.scenarios[k].date);
    reasons[k] = c.scenarios[k].reason.empty() ? tr("(no reason)") : c.scenarios[k].reason;
    payroll[k] = c.scenarios[k].lastPayroll.isSet() ? formatDate(c.scenarios[k].lastPayroll) : "-";
    headDiff[k] = tr("difference");
  }
  out << label(tr("Termination date")) << cells(head, headDiff) << "\n";
  out << label(tr("Termination reason")) << cells(reasons, none) << "\n";
  out << label(tr("Last payroll paid")) << cells(payroll, none) << "\n";
  // Header figures.
  struct Figure {
    // Marked with N_ for translation and translated by tr only when printed, because the table is
    // built once.
    const char* label;
    double (*get)(const LqeRecord&);
    int decimals;
  };
  static const Figure kFigures[] = {
      {N_("Days of service"), [](const LqeRecord& h) { return h.DiasServicio; }, 0},
      {N_("Salary base"), [](const LqeRecord& h) { return h.SalarioBase; }, 2},
      {N_("Net severance"), [](const LqeRecord& h) { return h.CesNeto; }, 0},
      {N_("Interest on severance"), [](const LqeRecord& h) { return h.ValorInteres; }, 0},
  };
  for (const Figure& f : kFigures) {
    std::vector<std::string> v(n), dv(n);
    for (size_t k = 0; k < n; ++k) {
      const Scenario& s = c.scenarios[k];
      v[k] = settledIn(s) ? formatAmount(f.get(s.outcome.headers.front()), f.decimals) : "-";
      if (k > 0 && settledIn(s) && settledIn(c.scenarios[0]))
        dv[k] = signedAmount(f.get(s.outcome.headers.front()) -
                             f.get(c.scenarios[0].outcome.headers.front()));
    }
    out << label(tr(f.label)) << cells(v, dv) << "\n";
  }
  out << "\n";
  for (const Row& r : rowsOf(database, c)) {
    std::vector<std::string> v(n), dv(n);
    for (size_t k = 0; k < n; ++k) {
      v[k] = !settledIn(c.scenarios[k]) ? "-" : formatAmount(r.amounts[k], 0);
      if (k > 0) dv[k] = signedAmount(r.amounts[k] - r.amounts[0]);
    }
    std::string text = fmt::format("{:<4}  {}", r.concept_, names.description(r.concept_));
    if (r.byHand) text += fmt::format(" ({})", tr("entered by hand"));
    if (names.deduction(r.concept_)) text += " -";
    // Cut to the label's width, or a long description would push the amounts out of their columns.
    out << label(left(text, 46)) << cells(v, dv) << "\n";
  }
  std::vector<ScenarioTotals> totals;
  for (const Scenario& s : c.scenarios) totals.push_back(totalsOf(names, s));
  auto totalRow = [&](const char* title, double (*get)(const ScenarioTotals&)) {
    std::vector<std::string> v(n), dv(n);
    for (size_t k = 0; k < n; ++k) {
      v[k] = settledIn(c.scenarios[k]) ? formatAmount(get(totals[k]), 0) : "-";
      if (k > 0) dv[k] = signedAmount(get(totals[k]) - get(totals[0]));
    }
    out << fmt::format("  {:>46}", tr(title)) << cells(v, dv) << "\n";
  };
  out << "\n";
  totalRow(N_("Earnings"), [](const ScenarioTotals& t) { return t.earnings; });
  totalRow(N_("Deductions"), [](const ScenarioTotals& t) { return t.deductions; });
  totalRow(N_("Total to pay"), [](const ScenarioTotals& t) { return t.earnings - t.deductions; });
  // Puts one blank line before the first note and none when there are no notes.
  bool first = true;
  for (const Scenario& s : c.scenarios) {
    // Joins the reasons of each refusal and then the failure with "; "; when the run gave none,
    // the line says only that it was refused.
    std::string why;
    for (const Refusal& r : s.outcome.refused)
      for (const std::string& t : r.reasons) why += (why.empty() ? "" : "; ") + t;
    if (!s.outcome.failure.empty()) why += (why.empty() ? "" : "; ") + s.outcome.failure;
    if (!settledIn(s)) {
      out << (first ? "\n" : "") << "  "
          << trf("{}: not settled: {}", scenarioTitle(s), why.empty() ? tr("refused") : why)
          << "\n";
      first = false;
    }
    // The messages of a settled scenario (a refused one's are its reasons).
    if (!settledIn(s)) continue;
    for (const Message& m : s.outcome.messages) {
      out << (first ? "\n" : "") << "  " << scenarioTitle(s) << ": " << messageLine(m) << "\n";
      first = false;
    }
  }
}

// Gives the figures as numbers, not rounded as in the text, and leaves the reader to tell an
// unsettled scenario by `settled`, its `reasons` and the absence of `header`.
void writeComparisonJson(std::ostream& out, const std::string& database, const Comparison& c) {
  const PayrollNames names = readNames(database, {c.employee});
  nlohmann::json j;
  j["employee"] = c.employee;
  j["name"] = names.name(c.employee);
  j["dry_run"] = true;
  // Set as an array at once, as are the lists below: otherwise a list with no elements would be
  // missing from the output instead of showing as [].
  j["scenarios"] = nlohmann::json::array();
  std::vector<ScenarioTotals> totals;
  for (const Scenario& s : c.scenarios) {
    totals.push_back(totalsOf(names, s));
    nlohmann::json sj{{"date", s.date.iso()},
                      {"reason", s.reason},
                      {"last_payroll", s.lastPayroll.isSet() ? s.lastPayroll.iso() : ""},
                      {"settled", settledIn(s)}};
    std::vector<std::string> reasons;
    for (const Refusal& r : s.outcome.refused)
      reasons.insert(reasons.end(), r.reasons.begin(), r.reasons.end());
    if (!s.outcome.failure.empty()) reasons.push_back(s.outcome.failure);
    sj["reasons"] = reasons;
    if (settledIn(s)) {
      const LqeRecord& h = s.outcome.headers.front();
      sj["header"] = {{"days_of_service", h.DiasServicio}, {"salary_base", h.SalarioBase},
                      {"severance", h.ValorCes},           {"severance_paid", h.PagosCes},
                      {"net_severance", h.CesNeto},        {"severance_days", h.DiasCes},
                      {"interest", h.ValorInteres},        {"interest_percent", h.PorInteres}};
    }
    sj["lines"] = nlohmann::json::array();
    for (const WrittenLine& l : s.outcome.lines) sj["lines"].push_back(lineJson(l, names));
    sj["kept"] = nlohmann::json::array();
    for (const WrittenLine& l : s.outcome.kept) sj["kept"].push_back(lineJson(l, names));
    sj["messages"] = nlohmann::json::array();
    for (const Message& m : s.outcome.messages) sj["messages"].push_back(messageJson(m));
    const ScenarioTotals& t = totals.back();
    sj["totals"] = {{"earnings", t.earnings},
                    {"deductions", t.deductions},
                    {"net_pay", t.earnings - t.deductions}};
    j["scenarios"].push_back(std::move(sj));
  }
  j["concepts"] = nlohmann::json::array();
  for (const Row& r : rowsOf(database, c)) {
    std::vector<double> diffs;
    // The first scenario is included, with 0: amounts 100, 150 and 80 give 0, 50 and -20. front()
    // is there because a row kept by rowsOf has at least one scenario.
    for (double a : r.amounts) diffs.push_back(a - r.amounts.front());
    j["concepts"].push_back({{"concept", r.concept_},
                             {"description", names.description(r.concept_)},
                             {"kind", kindName(names.deduction(r.concept_))},
                             {"by_hand", r.byHand},
                             {"amounts", r.amounts},
                             {"differences", diffs}});
  }
  std::vector<double> earnings, deductions, net;
  for (const ScenarioTotals& t : totals) {
    earnings.push_back(t.earnings);
    deductions.push_back(t.deductions);
    net.push_back(t.earnings - t.deductions);
  }
  j["totals"] = {{"earnings", earnings}, {"deductions", deductions}, {"net_pay", net}};
  out << dumpJson(j) << "\n";
}

}  // namespace finiquito::app
