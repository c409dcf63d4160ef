// Approval and the audit trail: approve and reopen a settled header, an
// employee's history from the journal, and verify (the journal's chain, and
// every approved header recomputed from today's data in a dry run).
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/app.hpp"
#include "app/render.hpp"
#include "app/session.hpp"
#include "finiquito/data_library.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "run/journal.hpp"
#include "store/journal_store.hpp"
#include "store/run_lock.hpp"
#include "store/store.hpp"

namespace finiquito::app {

// An approval wins over the run number. Without one, a statement that has a run is marked as a
// draft, and one that has no run gets an empty text.
std::string Statement::approvalText() const {
  if (approval) return trf("Run {}; approved by {} on {}", run, approval->by, approval->time);
  if (run.empty()) return {};
  return trf("DRAFT, not approved (run {})", run);
}

namespace {

// The figures of a settlement as the journal keeps them, with its lines in
// one order, so that the same figures compare equal however they were read.
std::string canonical(const std::string& figures) {
  // Parsing without exceptions gives a discarded value for text that is not JSON. Such text is
  // returned as it stands, so it equals only the very same text.
  nlohmann::json j = nlohmann::json::parse(figures, nullptr, false);
  if (j.is_discarded()) return figures;
  if (j.contains("lines") && j["lines"].is_array()) {
    std::vector<std::string> lines;
    // The lines are sorted by their dumped text, which gives a total order without knowing what
    // their fields mean. Lines read as B, A and lines read as A, B both end as A, B, and a line
    // that occurs twice stays twice.
    for (const auto& l : j["lines"]) lines.push_back(l.dump());
    std::sort(lines.begin(), lines.end());
    nlohmann::json sorted = nlohmann::json::array();
    for (const std::string& l : lines) sorted.push_back(nlohmann::json::parse(l));
    j["lines"] = sorted;
  }
  // The dump also evens out spacing and the order of object keys, because nlohmann::json keeps the
  // keys of its objects sorted.
  return j.dump();
}

// The stored header in the LQE buffer, and its lines.
struct StoredSettlement {
  LqeRecord header;
  // Lines with a blank mark go to lines, the marked ones to kept. Both belong to the figures, but
  // they are handed on separately to the statements.
  std::vector<WrittenLine> lines, kept;
  // The kept lines follow the others whatever order the table had, so this text should be compared
  // through canonical and not directly.
  std::string figures() const {
    std::vector<WrittenLine> all = lines;
    all.insert(all.end(), kept.begin(), kept.end());
    return settlementJson(header, all);
  }
};

// The LQE buffer must already hold the wanted header, since nothing is looked up here. The record
// is copied first, and its employee and date then select the lines in LQD.
StoredSettlement readStored(DataLibrary& d) {
  StoredSettlement s;
  s.header = d.LQE.record();
  d.LQD.clearLow();
  d.LQD.Empleado = s.header.Empleado;
  d.LQD.Fecha = s.header.F_Retiro;
  d.LQD.set(2);
  while (d.LQD.next()) {
    // The walk has no upper bound of its own, so it ends at the first line of another employee or
    // date. This relies on key 2 keeping the lines of one header together.
    if (!same(d.LQD.Empleado, s.header.Empleado) || d.LQD.Fecha != s.header.F_Retiro) break;
    // Text fields lose their trailing blanks here, so that the padding of the table's columns does
    // not count as a difference from the figures in the journal.
    WrittenLine l{std::string(rtrim(d.LQD.Empleado)),
                  d.LQD.Fecha,
                  std::string(rtrim(d.LQD.Concepto)),
                  d.LQD.Base,
                  d.LQD.Valor1,
                  d.LQD.Tasa,
                  d.LQD.Cantidad,
                  std::string(rtrim(d.LQD.Nota)),
                  d.LQD.Marca};
    (isBlank(l.mark) ? s.lines : s.kept).push_back(std::move(l));
  }
  d.LQD.endWalk();
  return s;
}

// The last entry of each header of the journal, by action.
struct HeaderEntries {
  std::optional<JournalRow> settle, approve;
};
// A null employee walks the whole journal. Later rows overwrite earlier ones, so the result is the
// last entry only as long as forEach delivers the rows in ascending sequence, an order that the
// chain check in verify counts on too.
std::map<std::pair<std::string, DayNumber>, HeaderEntries> lastEntries(
    JournalStore& j, const std::string* employee) {
  std::map<std::pair<std::string, DayNumber>, HeaderEntries> found;
  j.forEach(employee, [&](const JournalRow& r) {
    // The key is trimmed so that it can be looked up with trimmed codes. A row with another
    // action, such as a reopen, still creates the header's element but leaves both members as they
    // were.
    HeaderEntries& e = found[{std::string(rtrim(r.employee)), r.date}];
    if (r.action == "settle")
      e.settle = r;
    else if (r.action == "approve")
      e.approve = r;
  });
  return found;
}

// Links the row to the end of the chain. With the head at entry 41, the row becomes entry 42 and
// carries the hash of 41 as its previous. Both callers hold the run lock and an open transaction,
// which keeps two writers from taking the same number.
void appendEntry(JournalStore& j, JournalRow r) {
  int64_t sequence = 0;
  std::string hash;
  j.head(sequence, hash);
  r.sequence = sequence + 1;
  r.previous = hash;
  // The hash comes last, once the row is complete with its sequence and previous. A field set
  // after this point would no longer agree with it, and verify would report the entry as changed.
  r.hash = journalHash(r);
  j.append(r);
}

ApprovalMark markOf(const ApprovalRow& a) {
  return ApprovalMark{a.employee, a.date, a.by, a.time, a.run};
}

// A name given with --by: not blank.
std::string nameOf(const std::string& by, const char* option) {
  const std::string name(rtrim(by));
  if (isBlank(name)) throw Error(trf("{} names nobody: give the name of whoever does it", option));
  return name;
}

}  // namespace

// Takes the lock, then the session, then the transaction, and commits once at the end. For a
// single header a refusal is thrown and nothing is committed. With global set, a refused header is
// noted in skipped and the others go on.
ApproveResult approve(const ApproveOptions& o) {
  const std::string by = nameOf(o.by, "--by");
  RunLock lock(o.database);
  ThreadSession session(o.database, StoreAccess::ReadWrite);
  DataLibrary& d = DataLibrary::current();
  Store& store = d.store();
  Transaction tx(store);
  if (!tx.started()) throw Error(tr("stopped while waiting for another run; nothing was approved"));
  ApproveResult result;
  {
    requireConnectedRole(store, by, "--by");
    JournalStore journal(store);
    journal.ensure();
    // One identity serves the whole command, so the approve entries of a global approval share one
    // run number.
    const RunIdentity identity = RunIdentity::fresh(store, o.command, o.user);
    const bool twoPeople = journal.twoPeopleRequired();
    // On a server the names are roles it authenticated, compared as they
    // stand; on a file, names typed by hand, compared without case.
    const bool roles = !store.authenticatedRole().empty();
    // On a file "ana " and "ANA" are the same person. On a server they are two roles, and only the
    // trailing blank is ignored.
    auto samePerson = [roles](std::string_view a, std::string_view b) {
      return roles ? rtrim(a) == rtrim(b) : upper(rtrim(a)) == upper(rtrim(b));
    };
    std::vector<std::pair<std::string, DayNumber>> headers;
    // A global approval has to find the headers of a run, so it reads the entries of all
    // employees. A single one needs just its own employee's.
    auto entries = lastEntries(journal, o.global ? nullptr : &o.employee);
    if (o.global) {
      std::string run = o.run;
      // Without a run number the latest settlement decides. If the last settle entries are number
      // 10 of run A and number 12 of run B, run B is taken.
      if (run.empty()) {
        int64_t last = 0;
        for (const auto& [key, e] : entries)
          if (e.settle && e.settle->sequence > last) {
            last = e.settle->sequence;
            run = e.settle->run;
          }
        if (run.empty()) throw Error(tr("the journal holds no settlement to approve"));
      }
      // Only the last settlement of a header counts. A header that a later run settled again is
      // therefore not picked up under the earlier run.
      for (const auto& [key, e] : entries)
        if (e.settle && e.settle->run == run) headers.push_back(key);
      if (headers.empty())
        throw Error(trf("run {} settled no header that is still on record", run));
    } else {
      requireHeader(d, o.employee, o.date);
      // The key is taken from the buffer that requireHeader left filled, trimmed like the keys of
      // entries and approvals, so that the lookups below find it.
      headers.emplace_back(std::string(rtrim(d.LQE.Empleado)), d.LQE.F_Retiro);
    }
    std::vector<ApprovalRow> approvals = journal.approvals();
    // The pointer leads into approvals, and the push_back further down may move that vector's
    // elements. Use it only before that point in the same turn of the loop.
    auto approvalOf = [&](const std::pair<std::string, DayNumber>& key) -> const ApprovalRow* {
      for (const ApprovalRow& a : approvals)
        if (a.employee == key.first && a.date == key.second) return &a;
      return nullptr;
    };
    for (const auto& key : headers) {
      const std::string what = trf("employee {} terminated {}", key.first, key.second.iso());
      std::string refusal;
      // A single header that was never settled has no element yet. The subscript creates an empty
      // one, which leads to the refusal for a missing settlement.
      const HeaderEntries& e = entries[key];
      // The order of these tests matters: the settle entry is read for the second person rule only
      // after it is known to exist.
      if (const ApprovalRow* a = approvalOf(key))
        refusal = trf("{}: already approved by {} on {}", what, a->by, a->time);
      else if (!e.settle)
        refusal = trf("{}: no settlement of it is on record; settle it first", what);
      else if (twoPeople && samePerson(e.settle->user, by))
        refusal =
            trf("{}: {} ran its settlement (run {}), and this database asks for a second person to "
                "approve it",
                what, by, e.settle->run);
      StoredSettlement stored;
      if (refusal.empty()) {
        // The header is read afresh for each key, because in a global approval the keys come from
        // the journal and the buffer may hold another header.
        d.LQE.clear();
        d.LQE.Empleado = key.first;
        d.LQE.F_Retiro = key.second;
        if (!d.LQE.get(2)) {
          refusal = trf("{}: the header is no longer in table LQE", what);
        } else {
          stored = readStored(d);
          // Only figures that still match what the settlement recorded can be approved. If one
          // line's amount was edited in the table since then, the texts differ and the header has
          // to be settled again.
          if (canonical(stored.figures()) != canonical(e.settle->after))
            refusal =
                trf("{}: its header or lines were changed after its settlement (journal entry {}); "
                    "settle it again before approving it",
                    what, e.settle->sequence);
        }
      }
      // Nothing has been written for this header yet, so it can be passed over without undoing
      // anything.
      if (!refusal.empty()) {
        if (!o.global) throw Error(refusal);
        result.skipped.push_back(refusal);
        continue;
      }
      JournalRow r;
      r.run = identity.id;
      r.time = journalTime();
      r.user = identity.user;
      r.command = identity.command;
      r.version = identity.version;
      r.action = "approve";
      r.employee = key.first;
      r.date = key.second;
      // The inputs are those of the settlement, not of this command. They are what verify later
      // sets against today's tables to name the ones that changed.
      r.inputs = inputsWithConfiguration(*e.settle);
      // An approval changes no figures, so before and after are the same. The after text is what
      // verify compares a new settlement with.
      r.before = r.after = stored.figures();
      r.by = by;
      // The note carries the run that settled the header, while the entry's own run is the
      // approving one. The history prints both kinds from these fields.
      r.note = e.settle->run;
      appendEntry(journal, r);
      // appendEntry works on a copy, so r does not know its sequence. It is read back from the
      // head, and the approval must carry it because verify finds the journal entry by that
      // number.
      int64_t sequence = 0;
      std::string hash;
      journal.head(sequence, hash);
      ApprovalRow a{key.first, key.second, by, r.time, e.settle->run, sequence};
      journal.putApproval(a);
      // Keeps the list read at the start in step with the table, so that approvalOf also knows the
      // approvals made in this command.
      approvals.push_back(a);
      result.approved.push_back(markOf(a));
      result.statements.headers.push_back(stored.header);
      result.statements.lines.insert(result.statements.lines.end(), stored.lines.begin(),
                                     stored.lines.end());
      result.statements.kept.insert(result.statements.kept.end(), stored.kept.begin(),
                                    stored.kept.end());
      result.statements.approvals.push_back(markOf(a));
    }
    // One commit covers the journal entries and approvals of all headers, so an error at any of
    // them leaves none approved. It also runs when a global approval skipped every header.
    tx.commit();
  }
  return result;
}

// Undoes an approval but leaves a trace: the journal gets a reopen entry with the name and the
// reason, and the approval row is removed in the same transaction. The settlement's lines stay
// untouched.
ApprovalMark reopen(const ReopenOptions& o) {
  const std::string by = nameOf(o.by, "--by");
  if (isBlank(o.reason)) throw Error(tr("--reason is blank: say why the approval is undone"));
  RunLock lock(o.database);
  ThreadSession session(o.database, StoreAccess::ReadWrite);
  DataLibrary& d = DataLibrary::current();
  Store& store = d.store();
  Transaction tx(store);
  if (!tx.started()) throw Error(tr("stopped while waiting for another run; nothing was reopened"));
  {
    requireConnectedRole(store, by, "--by");
    JournalStore journal(store);
    journal.ensure();
    requireHeader(d, o.employee, o.date);
    const std::string employee(rtrim(d.LQE.Empleado));
    const DayNumber date = d.LQE.F_Retiro;
    // The approval is copied out, since the list it comes from ends with the loop and the row
    // itself is removed before the function returns.
    std::optional<ApprovalRow> approval;
    for (const ApprovalRow& a : journal.approvals(&employee))
      if (a.date == date) approval = a;
    if (!approval)
      throw Error(
          trf("employee {} terminated {}: the settlement is not approved", employee, date.iso()));
    const RunIdentity identity = RunIdentity::fresh(store, o.command, o.user);
    JournalRow r;
    r.run = identity.id;
    r.time = journalTime();
    r.user = identity.user;
    r.command = identity.command;
    r.version = identity.version;
    r.action = "reopen";
    r.employee = employee;
    r.date = date;
    // The figures are recorded as they stand in the tables at this moment. Both sides are equal
    // because reopening changes no amount.
    r.before = r.after = readStored(d).figures();
    r.by = by;
    r.note = o.reason;
    appendEntry(journal, r);
    journal.removeApproval(employee, date);
    tx.commit();
    // The mark returned is that of the approval just undone, with its approver and time, not the
    // name given for reopening.
    return markOf(*approval);
  }
}

// --- history ---------------------------------------------------------------

namespace {
struct Figures {
  // Lines with the same concept and note are added up, so amounts of 100 and 50 become one entry
  // of 150.
  std::map<std::pair<std::string, std::string>, double> amounts;  // (concept, note) -> amount
  double net = 0;
};
// Text that is not JSON or has no lines gives no amounts and a net of 0. A header without earlier
// figures thus shows all its lines as added.
Figures figuresOf(const std::string& text, const PayrollNames& names) {
  Figures f;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("lines")) return f;
  for (const auto& l : j["lines"]) {
    // Each line is an array read by position: concept at 0, amount at 2 and note at 5. The note
    // may be absent and then counts as empty, while a line of fewer than five fields is passed
    // over.
    if (!l.is_array() || l.size() < 5) continue;
    const std::string concept_ = l[0].get<std::string>();
    const double amount = l[2].is_number() ? l[2].get<double>() : 0;
    f.amounts[{concept_, l.size() > 5 && l[5].is_string() ? l[5].get<std::string>() : ""}] +=
        amount;
    // The net follows from the lines: an earning of 1000 and a deduction of 80 give 920. Whether a
    // concept is a deduction comes from the names read today, not from the journal.
    f.net += names.deduction(concept_) ? -amount : amount;
  }
  return f;
}
}  // namespace

// Copies the employee's rows out first and closes the session, then reads the names and turns each
// row into an entry with its changes and net pay.
std::vector<HistoryEntry> history(const std::string& database, const std::string& employee) {
  std::vector<JournalRow> rows;
  {
    ThreadSession session(database, StoreAccess::Sandbox);
    JournalStore journal(DataLibrary::current().store());
    const std::string code(rtrim(employee));
    journal.forEach(&code, [&](const JournalRow& r) { rows.push_back(r); });
  }
  const PayrollNames names = readNames(database, {std::string(rtrim(employee))});
  std::vector<HistoryEntry> out;
  for (const JournalRow& r : rows) {
    HistoryEntry h;
    h.sequence = r.sequence;
    h.action = r.action;
    h.run = r.run;
    h.time = r.time;
    h.user = r.user;
    h.command = r.command;
    h.version = r.version;
    h.by = r.by;
    h.note = r.note;
    h.date = r.date;
    h.explanation = r.explanation;
    const Figures before = figuresOf(r.before, names), after = figuresOf(r.after, names);
    h.netBefore = before.net;
    h.netAfter = after.net;
    if (r.action == "settle") {
      // The first pass finds added and changed lines, the second the removed ones. From {A: 100,
      // B: 50} to {A: 120, C: 30} it gives A 100 to 120, C added and B removed. Equal amounts
      // leave no change.
      for (const auto& [key, amount] : after.amounts) {
        auto it = before.amounts.find(key);
        if (it == before.amounts.end())
          h.changes.push_back({key.first, key.second, std::nullopt, amount});
        else if (it->second != amount)
          h.changes.push_back({key.first, key.second, it->second, amount});
      }
      for (const auto& [key, amount] : before.amounts)
        if (!after.amounts.count(key))
          h.changes.push_back({key.first, key.second, amount, std::nullopt});
    }
    out.push_back(std::move(h));
  }
  return out;
}

// Writes one heading per entry, then its changes, net pay and explanation. An action other than
// approve or reopen is worded as a settlement.
void writeHistory(std::ostream& out, const std::string& employee,
                  const std::vector<HistoryEntry>& h) {
  if (h.empty()) {
    out << trf("The journal holds nothing about employee {}.", rtrim(employee)) << "\n";
    return;
  }
  for (const HistoryEntry& e : h) {
    const std::string date = formatDate(e.date);
    if (e.action == "approve")
      out << trf("{}  {}: approved by {} (run {} settled it); {} ran {}", e.time, date, e.by,
                 e.note, e.user, e.command)
          << "\n";
    else if (e.action == "reopen")
      out << trf("{}  {}: reopened by {}: {}; {} ran {}", e.time, date, e.by, e.note, e.user,
                 e.command)
          << "\n";
    else
      out << trf("{}  {}: settled by {} (run {}, {}, version {})", e.time, date, e.user, e.run,
                 e.command, e.version)
          << "\n";
    for (const HistoryEntry::Change& c : e.changes) {
      const std::string line = c.note.empty() ? c.concept_ : c.concept_ + " " + c.note;
      // A change lacks at most one side: no before means an added line, no after a removed one.
      // The last branch can therefore read both.
      if (!c.before)
        out << "    " << trf("line added: {} {}", line, formatAmount(*c.after, 0)) << "\n";
      else if (!c.after)
        out << "    " << trf("line removed: {} {}", line, formatAmount(*c.before, 0)) << "\n";
      else
        out << "    "
            << trf("amount changed: {} {} -> {}", line, formatAmount(*c.before, 0),
                   formatAmount(*c.after, 0))
            << "\n";
    }
    if (e.action == "settle") {
      if (e.changes.empty()) out << "    " << tr("no line changed") << "\n";
      out << "    "
          << trf("net pay {} -> {}", formatAmount(e.netBefore, 0), formatAmount(e.netAfter, 0))
          << "\n";
    }
    if (!e.explanation.empty()) {
      nlohmann::json x = nlohmann::json::parse(e.explanation, nullptr, false);
      // This goes on to the next entry, so anything added to the loop after the explanation would
      // be missed for such entries.
      if (x.is_discarded() || !x.contains("lines")) continue;
      out << "    " << tr("explanation recorded with the run:") << "\n";
      for (const auto& l : x["lines"]) {
        out << "      "
            << fmt::format("{}  {} {}  {}", l.value("concept", ""), l.value("policy", ""),
                           l.value("policy_name", ""), formatAmount(l.value("amount", 0.0), 0))
            << "\n";
        for (const auto& s : l.value("steps", nlohmann::json::array())) {
          std::string result;
          // Results and inputs without a value are left out. Strings are printed bare, since dump
          // would put them in quotes. A step with inputs 1000 and 30 and the result 33 prints as
          // its name followed by (1000, 30): 33.
          if (s.contains("result") && s["result"].is_object() && s["result"].contains("value")) {
            const auto& v = s["result"]["value"];
            result = v.is_string() ? v.get<std::string>() : v.dump();
          }
          std::string inputs;
          for (const auto& in : s.value("inputs", nlohmann::json::array())) {
            if (!in.contains("value")) continue;
            const auto& v = in["value"];
            inputs +=
                (inputs.empty() ? "" : ", ") + (v.is_string() ? v.get<std::string>() : v.dump());
          }
          out << "        " << s.value("name", "") << (inputs.empty() ? "" : " (" + inputs + ")")
              << (result.empty() ? "" : ": " + result) << "\n";
        }
      }
    }
  }
}

// Gives the same entries as writeHistory for programs to read: amounts stay numbers and dates are
// in ISO form. Changes and net pay are present only for settle entries.
void writeHistoryJson(std::ostream& out, const std::string& employee,
                      const std::vector<HistoryEntry>& h) {
  nlohmann::json j;
  j["employee"] = std::string(rtrim(employee));
  j["entries"] = nlohmann::json::array();
  for (const HistoryEntry& e : h) {
    nlohmann::json x{{"sequence", e.sequence}, {"action", e.action},   {"run", e.run},
                     {"time", e.time},         {"user", e.user},       {"command", e.command},
                     {"version", e.version},   {"date", e.date.iso()}, {"by", e.by},
                     {"note", e.note}};
    if (e.action == "settle") {
      x["changes"] = nlohmann::json::array();
      // A missing side becomes null, which tells an added or removed line apart from an amount of
      // 0.
      for (const HistoryEntry::Change& c : e.changes)
        x["changes"].push_back({{"concept", c.concept_},
                                {"note", c.note},
                                {"before", c.before ? nlohmann::json(*c.before) : nullptr},
                                {"after", c.after ? nlohmann::json(*c.after) : nullptr}});
      x["net_before"] = e.netBefore;
      x["net_after"] = e.netAfter;
    }
    // An empty or unreadable explanation becomes null, so the key is present in each entry and a
    // discarded value never reaches the output.
    nlohmann::json explanation = e.explanation.empty()
                                     ? nlohmann::json(nullptr)
                                     : nlohmann::json::parse(e.explanation, nullptr, false);
    x["explanation"] = explanation.is_discarded() ? nlohmann::json(nullptr) : explanation;
    j["entries"].push_back(std::move(x));
  }
  out << dumpJson(j) << "\n";
}

// --- verify ----------------------------------------------------------------

VerifyReport verify(const std::string& database, const std::string* employee) {
  // Works in two halves. The first checks the chain and copies out what is needed under the lock.
  // The second settles each approved header again and compares it with its approve entry.
  VerifyReport report;
  std::vector<ApprovalRow> approvals;
  std::map<int64_t, JournalRow> approveEntries;
  // Computed once and shared by the settlements below, so that the configuration is not
  // fingerprinted again for each approval.
  std::shared_ptr<const Fingerprints> configuration;
  std::map<std::string, std::string> configurations;  // by their combined hash
  {
    // The lock and the session end with this block, before settle is called with the database's
    // path.
    RunLock lock(database);
    ThreadSession session(database, StoreAccess::Sandbox);
    JournalStore journal(DataLibrary::current().store());
    // The chain: each entry holds the hash of the one before and its own.
    int64_t expected = 1;
    // The first entry must have number 1 and an empty previous, which is where the walk starts.
    std::string previous;
    // The walk covers all employees even when one is given, because each entry is linked to the
    // one before it, whoever that concerns.
    journal.forEach(nullptr, [&](const JournalRow& r) {
      ++report.entries;
      // With entries 1, 2 and 4 on record, entry 4 reports that 3 is missing. A longer gap gives
      // one message too, naming its first missing number.
      if (r.sequence != expected)
        report.journal.push_back(trf("journal entry {} is missing (the next one on record is {})",
                                     expected, r.sequence));
      if (r.previous != previous)
        report.journal.push_back(
            trf("journal entry {} does not follow the entry before it (an entry was changed, "
                "removed or added)",
                r.sequence));
      if (!journalHashMatches(r))
        report.journal.push_back(
            trf("journal entry {} (employee {}, {}) was changed after it was written", r.sequence,
                rtrim(r.employee), r.action));
      // The check goes on from what is on record, so a single break is not reported again for the
      // entries that follow it.
      expected = r.sequence + 1;
      // The stored hash is carried on, not a recomputed one. An entry whose content changed but
      // whose hash did not is reported by its own check, and the link after it still holds.
      previous = r.hash;
      if (r.action == "approve") approveEntries[r.sequence] = r;
      // The configuration's tables, as the first entry of each run holds them.
      if (r.inputs.find("\"configuration_tables\"") != std::string::npos) {
        // The text search before this spares parsing the inputs of entries that do not hold the
        // tables.
        nlohmann::json j = nlohmann::json::parse(r.inputs, nullptr, false);
        if (j.is_object() && j.contains("configuration") && j["configuration"].is_string() &&
            j.contains("configuration_tables"))
          configurations[j["configuration"].get<std::string>()] = j["configuration_tables"].dump();
      }
    });
    // The trimmed code needs a variable of its own, since approvals takes a pointer to it. Without
    // an employee a null pointer asks for the approvals of all.
    const std::string code = employee ? std::string(rtrim(*employee)) : std::string();
    approvals = journal.approvals(employee ? &code : nullptr);
    configuration = std::make_shared<const Fingerprints>(configurationFingerprints(journal));
  }
  report.approvals = static_cast<long>(approvals.size());
  for (const ApprovalRow& a : approvals) {
    auto it = approveEntries.find(a.sequence);
    if (it == approveEntries.end() || rtrim(it->second.employee) != a.employee ||
        it->second.date != a.date) {
      // An approval with no approve entry of the same number, employee and date has no approved
      // figures to compare with, so it is reported and not settled again.
      report.differing.push_back(
          {a.employee,
           a.date,
           trf("its approval (by {}) is not the journal's entry {}", a.by, a.sequence),
           {}});
      continue;
    }
    const JournalRow& approved = it->second;
    // The header settled again from today's data, in a sandbox.
    SettleOptions s;
    s.database = database;
    s.employee = a.employee;
    s.date = a.date;
    s.dryRun = true;
    s.verifying = true;
    s.configuration = configuration;
    Fingerprints inputs;
    s.inputs = &inputs;
    SettleOutcome outcome;
    // An Error becomes a finding for this header, so that one header that cannot be settled does
    // not end the check of the others.
    try {
      outcome = settle(s, nullptr);
    } catch (const Error& e) {
      outcome.failure = e.what();  // the header is gone, the database cannot be read ...
    }
    std::string differs;
    if (!outcome.failure.empty()) {
      differs = trf("it cannot be settled today: {}", outcome.failure);
    } else if (outcome.headers.empty()) {
      differs = tr("it would not be settled today (the employee is refused)");
    } else {
      // Joins lines and kept lines as StoredSettlement::figures does, so both sides of the
      // comparison cover the same lines. The header is known to exist because the branch before
      // deals with an empty outcome.
      std::vector<WrittenLine> lines = outcome.lines;
      lines.insert(lines.end(), outcome.kept.begin(), outcome.kept.end());
      if (canonical(settlementJson(outcome.headers.front(), lines)) != canonical(approved.after))
        differs = tr("its figures would differ from the approved ones");
    }
    // Equal figures end the matter here. Tables that changed without affecting the result are not
    // reported.
    if (differs.empty()) continue;
    VerifyFinding f{a.employee, a.date, differs, {}};
    const Fingerprints was = inputsOf(approved.inputs, configurations);
    // Tables that are new or have another fingerprint come first, then those no longer used. From
    // {A: 1, B: 2} to {B: 3, C: 4} the list is B, C, A.
    for (const auto& [table, print] : inputs) {
      auto had = was.find(table);
      if (had == was.end() || had->second != print) f.inputs.push_back(table);
    }
    for (const auto& [table, print] : was)
      if (!inputs.count(table)) f.inputs.push_back(table);
    report.differing.push_back(std::move(f));
  }
  return report;
}

// Journal findings come first, then the headers that differ, then one line of totals that is
// printed even when nothing was found.
void writeVerify(std::ostream& out, const VerifyReport& r) {
  for (const std::string& j : r.journal) out << tr("Journal:") << " " << j << "\n";
  for (const VerifyFinding& f : r.differing) {
    out << trf("Employee {} terminated {}: {}", f.employee, formatDate(f.date), f.text) << "\n";
    if (!f.inputs.empty()) {
      std::string tables;
      for (const std::string& t : f.inputs) tables += (tables.empty() ? "" : ", ") + t;
      out << "    " << trf("inputs changed since the approval: {}", tables) << "\n";
    }
  }
  out << trf("{} approved header(s) verified, {} differ; {} journal entries, {} not as written",
             r.approvals, r.differing.size(), r.entries, r.journal.size())
      << "\n";
}

// Carries the same findings as writeVerify, with the overall result in ok. The inputs are an empty
// array where no table is named.
void writeVerifyJson(std::ostream& out, const VerifyReport& r) {
  nlohmann::json j;
  j["approvals"] = r.approvals;
  j["entries"] = r.entries;
  j["journal"] = r.journal;
  j["differing"] = nlohmann::json::array();
  for (const VerifyFinding& f : r.differing)
    j["differing"].push_back(
        {{"employee", f.employee}, {"date", f.date.iso()}, {"text", f.text}, {"inputs", f.inputs}});
  j["ok"] = r.ok();
  out << dumpJson(j) << "\n";
}

}  // namespace finiquito::app
