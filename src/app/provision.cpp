// Provisions: what the employer would owe if every contract ended on a date.
// Each employee hired by then gets an assumed header in a sandbox, and one
// "Global" run settles them all; only the totals are kept.
#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <unordered_map>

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
// Totals of concepts in first-seen order.
class ConceptTotals {
 public:
  // Adds the concept on first sight, taking the current size as its index, so index_, totals_ and
  // lastHeader_ must grow together. The reference points into a vector and is good only until the
  // next call that adds a concept.
  ConceptTotal& of(const std::string& cpt) {
    auto it = index_.find(cpt);
    if (it == index_.end()) {
      it = index_.emplace(cpt, totals_.size()).first;
      totals_.push_back(ConceptTotal{cpt, 0, 0, 0});
      // 0 means no header yet: the caller's numbers start at 1, so the first line of a concept
      // counts its employee.
      lastHeader_.push_back(0);
    }
    return totals_[it->second];
  }
  // Adds a line of the header numbered `header` (employees count once).
  void add(const std::string& cpt, double amount, long header) {
    ConceptTotal& t = of(cpt);
    // of() has just made the entry, so this lookup finds it and inserts nothing.
    const size_t i = index_[cpt];
    if (lastHeader_[i] != header) {
      lastHeader_[i] = header;
      ++t.employees;
    }
    ++t.lines;
    t.amount += amount;
  }
  // Leaves out the concepts that were only placed in order by of() and never got a line; the rest
  // keep their order.
  std::vector<ConceptTotal> used() const {
    std::vector<ConceptTotal> r;
    for (const ConceptTotal& t : totals_)
      if (t.lines > 0) r.push_back(t);
    return r;
  }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<ConceptTotal> totals_;
  // For each index of totals_, the number of the last header that added a line to it.
  std::vector<long> lastHeader_;
};

// total.concepts stays empty while the run goes on; ProvisionRuntime::finish() fills it from
// concepts.
struct Group {
  GroupTotal total;
  ConceptTotals concepts;
};

// The database's pending headers (status blank, "0" or "1"), read in
// employee order as the employees are: of(code) gives the latest pending
// header of that employee (its reason and last payroll), passing over the
// headers of employees before it.
class PendingHeaders {
 public:
  explicit PendingHeaders(Store& store) {
    RowQuery q;
    q.table = "LQE";
    q.columns = {"Empleado", "F_Retiro", "MotRetiro", "Fecha_Ult_Pago", "Estado"};
    q.order = RowQuery::Order::Columns;
    // Dates in order within an employee let of() keep the last pending row it meets as the latest.
    q.orderBy = {"Empleado", "F_Retiro"};
    q.beneathSandbox = true;  // the database's headers, not the assumed ones
    q_ = store.query(q);
    // The cursor stands on a row not yet used whenever more_ is true; of() relies on this and
    // looks before it steps.
    more_ = q_->step();
  }

  // A merge of two ordered lists, so calls must come in ascending employee order. With headers of
  // A, B and D, of(B) passes over A, takes B and stops at D; of(C) gives nothing and leaves D in
  // place; of(D) takes it. A code already passed cannot be asked for again.
  std::optional<LqeRecord> of(const std::string& employee) {
    std::optional<LqeRecord> latest;
    while (more_) {
      const std::string code = textOf(q_->value(0));
      const int order = compareText(code, employee);
      // Leaves without stepping: the row belongs to a later employee and must still be there for
      // that call.
      if (order > 0) break;
      // A row of an earlier employee, or one with another status, is not kept but is still stepped
      // over below.
      if (order == 0 && compareText(textOf(q_->value(4)), "1") <= 0) {
        LqeRecord h;
        h.Empleado = code;
        h.F_Retiro = dateOf(1);
        h.MotRetiro = textOf(q_->value(2));
        h.Fecha_Ult_Pago = dateOf(3);
        latest = h;
      }
      more_ = q_->step();
    }
    return latest;
  }

 private:
  // A date of the header, no date when it is none or not a date (the
  // assumed header then takes its own last payroll).
  DayNumber dateOf(size_t column) {
    const std::optional<DayNumber> d = DayNumber::parseIso(textOf(q_->value(column)));
    return d ? *d : DayNumber{};
  }
  std::unique_ptr<RowCursor> q_;
  bool more_ = false;
};

// Gathers the callbacks of the run into the Provision. Messages and kept lines are held for the
// header at hand, used when it is settled or refused, and dropped in headerDone(). The provision,
// the deduction set and the queue are held by reference and must outlive this object; ui may be
// null, and then nothing is passed on.
class ProvisionRuntime : public Runtime {
 public:
  ProvisionRuntime(Provision& p, const std::set<std::string>& deductions,
                   const std::vector<std::string>& queue, Runtime* ui)
      : p_(p), deductions_(deductions), queue_(queue), ui_(ui) {
    // Placing the queue's concepts first makes the totals follow the queue's order, not the order
    // in which lines turn up. A concept outside the queue goes after them.
    for (const std::string& c : queue_) concepts_.of(c);
  }
  void message(const Message& m) override {
    // Kept twice: whole for the JSON output, and as text in current_, to be the reason if this
    // header is refused.
    p_.messages.push_back(m);
    current_.push_back(m.text);
  }
  bool fatalError(const std::string& text) override { return ui_ ? ui_->fatalError(text) : false; }
  bool stopRequested() override { return ui_ && ui_->stopRequested(); }
  void runStarted(long headers) override {
    if (ui_) ui_->runStarted(headers);
  }
  void linesKept(const LqeRecord&, const std::vector<WrittenLine>& kept) override { kept_ = kept; }
  void headerSettled(const LqeRecord&, const std::vector<WrittenLine>& lines) override {
    ++p_.settled;
    ++header_;
    // The data library still holds the employee.
    const EmpRecord& e = DataLibrary::current().EMP.record();
    // Trimmed, so that trailing blanks don't split a group. The map sorts by type and then class,
    // which is the order of the groups in the outputs.
    const auto key =
        std::make_pair(std::string(rtrim(e.TipoNomina)), std::string(rtrim(e.ClaseNomina)));
    auto it = groups_.find(key);
    if (it == groups_.end()) {
      it = groups_.emplace(key, Group{}).first;
      it->second.total.payrollType = key.first;
      it->second.total.payrollClass = key.second;
      // The same order of concepts as in the overall totals.
      for (const std::string& c : queue_) it->second.concepts.of(c);
    }
    Group& g = it->second;
    ++g.total.employees;
    // Each line counts in four places: the concept overall, the concept in its group, and the
    // earnings or deductions of both. Amounts are added with the sign they have; the outputs take
    // the net as earnings less deductions, so earnings of 1000 and deductions of 300 give 700.
    auto add = [&](const WrittenLine& l) {
      const std::string cpt(rtrim(l.conceptCode));
      concepts_.add(cpt, l.amount, header_);
      g.concepts.add(cpt, l.amount, header_);
      const bool deduction = deductions_.count(cpt) > 0;
      (deduction ? p_.deductions : p_.earnings) += l.amount;
      (deduction ? g.total.deductions : g.total.earnings) += l.amount;
    };
    for (const WrittenLine& l : lines) add(l);
    // Lines entered by hand are owed as well. They carry the same header number, so a concept with
    // both a settled and a kept line counts the employee once.
    for (const WrittenLine& l : kept_) add(l);
    p_.keptLines += static_cast<long>(kept_.size());
  }
  void headerRefused(const LqeRecord& h) override {
    p_.notSettled.push_back(NotSettled{std::string(rtrim(h.Empleado)), current_});
  }
  // An employee whose data is bad is left out, with the error, and the
  // provision goes on.
  bool employeeFailed(const EmployeeError& e) override {
    // The reason is the error's own text, not the messages gathered in current_.
    p_.notSettled.push_back(NotSettled{e.employee, {e.text}});
    return true;
  }
  void headerDone() override {
    // Without this the next refused header would also list the reasons of this one, and kept lines
    // could be counted for another employee.
    current_.clear();
    kept_.clear();
    if (ui_) ui_->headerDone();
  }

  // To be called once, after the run: groups are appended, so a second call would list them twice.
  void finish() {
    p_.concepts = concepts_.used();
    for (auto& [key, g] : groups_) {
      g.total.concepts = g.concepts.used();
      p_.groups.push_back(g.total);
    }
  }

 private:
  Provision& p_;
  const std::set<std::string>& deductions_;
  const std::vector<std::string>& queue_;
  Runtime* ui_;
  ConceptTotals concepts_;
  std::map<std::pair<std::string, std::string>, Group> groups_;
  std::vector<std::string> current_;  // the messages of the header being settled
  std::vector<WrittenLine> kept_;     // the lines entered by hand of the header being settled
  // Counts settled headers only, and is raised before their lines are added, so 0 is never the
  // number of a line's header.
  long header_ = 0;
};
}  // namespace

// Works in a fixed order: load parameters and queue, assume the headers, then run and collect.
// Throws when no date is given; an employee without a hire date is reported in notSettled and does
// not stop the rest.
Provision provision(const ProvisionOptions& o, Runtime* ui) {
  if (!o.asOf.isSet()) throw Error(tr("provision: give the date with --as-of"));
  Provision p;
  p.asOf = o.asOf;
  p.reason = o.reason;
  ThreadSession session(o.database, StoreAccess::Sandbox);
  DataLibrary& d = DataLibrary::current();
  d.store().requireUniqueKeys();
  d.loadParameters();
  d.loadConceptQueue();
  Store& store = d.store();

  // One assumed header per employee hired on or before the date, in
  // employee order, with the reason and last payroll of the employee's
  // latest pending header: the headers are read alongside the employees, both
  // in employee order, so nothing of them is kept.
  PendingHeaders pending(store);
  d.EMP.clearLow();
  d.EMP.set(0);
  // Employees must come in the order PendingHeaders reads, or of() would pass over headers still
  // needed.
  while (d.EMP.next()) {
    ++p.employees;
    const std::string code(rtrim(d.EMP.Empleado));
    const std::optional<LqeRecord> header = pending.of(code);
    if (!d.EMP.F_Ingreso.isSet()) {
      p.notSettled.push_back(NotSettled{code, {tr("no hire date (EMP.F_Ingreso)")}});
      continue;
    }
    // The date itself is included: as of 30 June, someone hired on 30 June gets a header and
    // someone hired on 1 July is only counted in hiredAfter.
    if (d.EMP.F_Ingreso > o.asOf) {
      ++p.hiredAfter;
      continue;
    }
    // A reason given in the options wins even when it is empty, which forces a blank one on
    // everybody. Only when none is given does the pending header's reason count, and blank when
    // there is no such header.
    const std::string reason = o.reason ? *o.reason
                               : header ? std::string(rtrim(header->MotRetiro))
                                        : std::string();
    assumeHeader(d, d.EMP.Empleado, o.asOf, reason, lastPayrollFor(header, o.asOf));
  }
  d.EMP.endWalk();

  std::set<std::string> deductions;
  std::vector<std::string> queue;
  for (const TabCEntry& e : d.TAB_C.entries()) {
    const std::string cpt(rtrim(e.Concepto.view()));
    queue.push_back(cpt);
    // These two policies mark a deduction, whatever their case or trailing blanks; a concept with
    // any other policy counts as earnings.
    const std::string policy = upper(rtrim(e.Politica));
    if (policy == "LD008" || policy == "LD015") deductions.insert(cpt);
  }
  ProvisionRuntime collect(p, deductions, queue, ui);
  {
    // The collector is in place just for the run; the inner block ends the scope before finish()
    // builds the lists.
    RuntimeScope scope(&collect);
    d.GLO.STRING = "Global";
    O_DEF();
  }
  collect.finish();
  return p;
}

namespace {
// The employees a provision names: those it could not settle.
std::set<std::string> notSettledOf(const Provision& p) {
  // A set, so an employee with several entries is named once in the lookup.
  std::set<std::string> employees;
  for (const NotSettled& n : p.notSettled) employees.insert(n.employee);
  return employees;
}

// Tells apart no reason given, where each header's own was used, from an empty one given on
// purpose.
std::string reasonText(const Provision& p) {
  if (!p.reason) return tr("each employee's pending header's, or blank");
  return p.reason->empty() ? std::string(tr("(blank)")) : *p.reason;
}

std::string reasonsText(const std::vector<std::string>& reasons) {
  std::string why;
  // The separator is chosen before the text is appended, so the first reason gets none: two
  // reasons a and b give "a; b".
  for (const std::string& t : reasons) why += (why.empty() ? "" : "; ") + t;
  return why;
}
}  // namespace

void writeProvision(std::ostream& out, const std::string& database, const Provision& p) {
  const PayrollNames names = readNames(database, notSettledOf(p));
  out << trf("Provision as of {}: what each employee hired by then would be owed if the contract "
             "ended that day "
             "(worked out in a sandbox: nothing was written)",
             formatDate(p.asOf))
      << "\n";
  out << "  " << trf("Termination reason: {}", reasonText(p)) << "\n";
  out << "  "
      << trf("Employees on file {}   settled {}   not settled {}   hired after the date {}",
             p.employees, p.settled, p.notSettled.size(), p.hiredAfter)
      << "\n\n";
  out << tr("Totals per concept") << "\n";
  out << fmt::format("  {:<4}  {:<40} {:<9} {:>9} {:>7} {:>18}\n", tr("Cpt"), tr("Description"),
                     tr("Kind"), tr("Employees"), tr("Lines"), tr("Amount"));
  // A width in the format pads but does not cut, so left() shortens the description to keep the
  // columns in line.
  for (const ConceptTotal& t : p.concepts)
    out << fmt::format("  {:<4}  {:<40} {:<9} {:>9} {:>7} {:>18}\n", t.concept_,
                       left(names.description(t.concept_), 40),
                       tr(kindName(names.deduction(t.concept_))), t.employees, t.lines,
                       formatAmount(t.amount, 0));
  out << fmt::format("  {:>72} {:>18}\n", tr("Earnings"), formatAmount(p.earnings, 0));
  out << fmt::format("  {:>72} {:>18}\n", tr("Deductions"), formatAmount(p.deductions, 0));
  out << fmt::format("  {:>72} {:>18}\n", tr("Net"), formatAmount(p.earnings - p.deductions, 0));
  if (p.keptLines > 0)
    out << "  " << trf("({} line(s) entered by hand on the date are counted)", p.keptLines) << "\n";
  out << "\n" << tr("Totals per payroll type and class") << "\n";
  out << fmt::format("  {:<6} {:<10} {:>9} {:>18} {:>18} {:>18}\n", tr("Type"), tr("Class"),
                     tr("Employees"), tr("Earnings"), tr("Deductions"), tr("Net"));
  for (const GroupTotal& g : p.groups)
    out << fmt::format("  {:<6} {:<10} {:>9} {:>18} {:>18} {:>18}\n", g.payrollType, g.payrollClass,
                       g.employees, formatAmount(g.earnings, 0), formatAmount(g.deductions, 0),
                       formatAmount(g.earnings - g.deductions, 0));
  if (!p.notSettled.empty()) {
    out << "\n" << tr("Not settled") << "\n";
    for (const NotSettled& n : p.notSettled)
      out << fmt::format("  {:<10} {:<30} {}\n", n.employee, left(names.name(n.employee), 30),
                         reasonsText(n.reasons));
  }
}

// One row per concept of each group, so a group without lines gives no row, and employees not
// settled do not appear. Headings and kinds stay untranslated and amounts unformatted, so that a
// program reads the same in any language.
void writeProvisionCsv(std::ostream& out, const std::string& database, const Provision& p) {
  const PayrollNames names = readNames(database, notSettledOf(p));
  out << "as_of,payroll_type,payroll_class,concept,description,kind,employees,lines,amount\n";
  for (const GroupTotal& g : p.groups)
    for (const ConceptTotal& t : g.concepts)
      out << fmt::format("{},{},{},{},{},{},{},{},{}\n", p.asOf.iso(),
                         spreadsheetText(g.payrollType), spreadsheetText(g.payrollClass),
                         spreadsheetText(t.concept_),
                         spreadsheetText(names.description(t.concept_)),
                         kindName(names.deduction(t.concept_)), t.employees, t.lines, t.amount);
}

namespace {
// Used for the overall totals and for each group. Kinds are untranslated and amounts are plain
// numbers, unlike in the text and HTML.
nlohmann::json conceptsJson(const PayrollNames& names, const std::vector<ConceptTotal>& concepts) {
  nlohmann::json a = nlohmann::json::array();
  for (const ConceptTotal& t : concepts)
    a.push_back({{"concept", t.concept_},
                 {"description", names.description(t.concept_)},
                 {"kind", kindName(names.deduction(t.concept_))},
                 {"employees", t.employees},
                 {"lines", t.lines},
                 {"amount", t.amount}});
  return a;
}
}  // namespace

void writeProvisionJson(std::ostream& out, const std::string& database, const Provision& p) {
  const PayrollNames names = readNames(database, notSettledOf(p));
  nlohmann::json j;
  j["as_of"] = p.asOf.iso();
  // null means each pending header's reason was used; an empty string means a blank reason was
  // asked for.
  j["reason"] = p.reason ? nlohmann::json(*p.reason) : nlohmann::json(nullptr);
  j["dry_run"] = true;
  j["employees"] = p.employees;
  j["hired_after"] = p.hiredAfter;
  j["settled"] = p.settled;
  j["lines_kept"] = p.keptLines;
  j["concepts"] = conceptsJson(names, p.concepts);
  // Made an array first: with no groups the output is then an empty list, not null. The two lists
  // below do the same.
  j["groups"] = nlohmann::json::array();
  for (const GroupTotal& g : p.groups)
    j["groups"].push_back({{"payroll_type", g.payrollType},
                           {"payroll_class", g.payrollClass},
                           {"employees", g.employees},
                           {"earnings", g.earnings},
                           {"deductions", g.deductions},
                           {"net", g.earnings - g.deductions},
                           {"concepts", conceptsJson(names, g.concepts)}});
  j["totals"] = {
      {"earnings", p.earnings}, {"deductions", p.deductions}, {"net", p.earnings - p.deductions}};
  j["not_settled"] = nlohmann::json::array();
  for (const NotSettled& n : p.notSettled)
    j["not_settled"].push_back(
        {{"employee", n.employee}, {"name", names.name(n.employee)}, {"reasons", n.reasons}});
  j["messages"] = nlohmann::json::array();
  for (const Message& m : p.messages) j["messages"].push_back(messageJson(m));
  out << dumpJson(j) << "\n";
}

// The body is built apart because htmlPage() takes it whole and adds it as it is; texts are
// therefore escaped here, piece by piece.
void writeProvisionHtml(std::ostream& out, const std::string& database, const Provision& p) {
  const PayrollNames names = readNames(database, notSettledOf(p));
  const std::string title = trf("Provision as of {}", formatDate(p.asOf));
  std::ostringstream b;
  b << "<section class=\"sheet\">\n";
  b << "<h1>" << htmlEscape(title) << "</h1>\n";
  b << "<div class=\"sub\">"
    << htmlEscape(tr("What each employee hired by then would be owed if the contract ended that "
                     "day. Worked out in "
                     "a sandbox: nothing was written."))
    << "</div>\n";
  b << "<p>" << htmlEscape(trf("Termination reason: {}", reasonText(p))) << ". "
    << htmlEscape(
           trf("Employees on file {}   settled {}   not settled {}   hired after the date {}",
               p.employees, p.settled, p.notSettled.size(), p.hiredAfter))
    << "</p>\n";
  // Labels come in marked with N_ and are translated here, then escaped; number sets the class
  // that aligns the heading with its figures.
  auto th = [](const char* label, bool number = false) {
    return fmt::format("<th{}>{}</th>", number ? " class=\"n\"" : "", htmlEscape(tr(label)));
  };
  b << "<h2>" << htmlEscape(tr("Totals per concept")) << "</h2>\n<table>\n<thead><tr>"
    << th(N_("Concept")) << th(N_("Description")) << th(N_("Kind")) << th(N_("Employees"), true)
    << th(N_("Lines"), true) << th(N_("Amount"), true) << "</tr></thead>\n<tbody>\n";
  for (const ConceptTotal& t : p.concepts)
    b << fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td>"
        "<td class=\"n\">{}</td></tr>\n",
        htmlEscape(t.concept_), htmlEscape(names.description(t.concept_)),
        htmlEscape(tr(kindName(names.deduction(t.concept_)))), t.employees, t.lines,
        formatAmount(t.amount, 0));
  // The label spans the first five of the six columns, which puts the figure under Amount.
  auto total = [&](const char* label, double v) {
    b << fmt::format("<tr><td colspan=\"5\"><b>{}</b></td><td class=\"n\"><b>{}</b></td></tr>\n",
                     htmlEscape(tr(label)), formatAmount(v, 0));
  };
  total(N_("Earnings"), p.earnings);
  total(N_("Deductions"), p.deductions);
  total(N_("Net"), p.earnings - p.deductions);
  b << "</tbody>\n</table>\n";
  b << "<h2>" << htmlEscape(tr("Totals per payroll type and class"))
    << "</h2>\n<table>\n<thead><tr>" << th(N_("Type")) << th(N_("Class"))
    << th(N_("Employees"), true) << th(N_("Earnings"), true) << th(N_("Deductions"), true)
    << th(N_("Net"), true) << "</tr></thead>\n<tbody>\n";
  for (const GroupTotal& g : p.groups)
    b << fmt::format(
        "<tr><td>{}</td><td>{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td><td "
        "class=\"n\">{}</td>"
        "<td class=\"n\">{}</td></tr>\n",
        htmlEscape(g.payrollType), htmlEscape(g.payrollClass), g.employees,
        formatAmount(g.earnings, 0), formatAmount(g.deductions, 0),
        formatAmount(g.earnings - g.deductions, 0));
  b << "</tbody>\n</table>\n";
  if (!p.notSettled.empty()) {
    b << "<h2>" << htmlEscape(tr("Not settled")) << "</h2>\n<table>\n<thead><tr>"
      << th(N_("Employee")) << th(N_("Name")) << th(N_("Why")) << "</tr></thead>\n<tbody>\n";
    for (const NotSettled& n : p.notSettled)
      b << fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n", htmlEscape(n.employee),
                       htmlEscape(names.name(n.employee)), htmlEscape(reasonsText(n.reasons)));
    b << "</tbody>\n</table>\n";
  }
  b << "<div class=\"foot\">" << htmlEscape(trf("Printed {} by finiquito.", printedNow()))
    << "</div>\n";
  b << "</section>\n";
  out << htmlPage(title, "", b.str());
}

}  // namespace finiquito::app
