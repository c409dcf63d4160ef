// The journal of a settlement run: who ran it and how, the approvals it must
// respect, and per header settled an entry written inside the employee's
// unit (so the journal and the payroll are committed or undone together):
// the fingerprint of the inputs the settlement read, the header figures and
// lines before and after, chained to the entry before by a hash.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finiquito/data_library.hpp"
#include "finiquito/runtime.hpp"
#include "services/file.hpp"
#include "store/journal_store.hpp"

namespace finiquito {

class Store;

// Who runs a command that writes, and how.
struct RunIdentity {
  std::string id;       // unique: the time and a random part, "20261224T101500Z-3f9a1c"
  std::string time;     // when it started, UTC: 2026-12-24T10:15:00Z
  std::string user;     // see journalUser
  std::string command;  // the command and its options
  std::string version;  // the program's version

  // A new run's identity on `store`, its user by journalUser(store, user).
  static RunIdentity fresh(const Store& store, std::string command, std::string user = {});
};

// Who the journal records as the user of a command on `store`. On a
// database server, the role it authenticated: `given` (--user), when not
// blank, must name that role (Error naming the role connected otherwise).
// On a file, `given`, else the operating system's user.
std::string journalUser(const Store& store, const std::string& given);
// On a database server, a name given with `option` (approve --by, reopen
// --by) must be the role connected: Error saying which role is, otherwise.
// On a file any name is taken.
void requireConnectedRole(const Store& store, const std::string& name, const char* option);

// The time now, UTC, as the journal writes it.
std::string journalTime();

// Fingerprints by table name (hexadecimal).
using Fingerprints = std::map<std::string, std::string>;

// The configuration tables a settlement reads, fingerprinted whole.
const std::vector<const TableInfo*>& configurationTables();
Fingerprints configurationFingerprints(JournalStore& store);

// A header's figures and lines as the journal records them (JSON text):
// {"header": [the LQE columns the run writes, F_Ingreso to ValorInteres, in
// table order], "lines": [[concept, base, amount, rate, quantity, and the
// note and mark when there are any] ...]}.
std::string settlementJson(const LqeRecord& header, const std::vector<WrittenLine>& lines);
// The inputs of a journal entry as fingerprints by table: the employee's
// files, and the configuration's tables (from `tables`, the runs' JSON of
// them by their combined hash, when the entry holds only that hash).
Fingerprints inputsOf(const std::string& inputs, const std::map<std::string, std::string>& tables);
// An entry's inputs with the hash of the configuration it was settled with
// (JournalRow::configuration) when they do not hold it themselves.
std::string inputsWithConfiguration(const JournalRow& r);
// The combined hash and the JSON of every table of a configuration's
// fingerprints.
std::pair<std::string, std::string> configurationJson(const Fingerprints& f);

class RunJournal : public RowObserver {
 public:
  struct Options {
    bool write = true;             // entries are written (a run that writes)
    bool fingerprints = true;      // the inputs are fingerprinted
    bool ignoreApprovals = false;  // approved headers are settled too (verify, in a sandbox)
    // Other processes append to the chain at the same time (the workers of
    // settle --jobs): a batch's entries are kept unnumbered until its commit
    // takes them (takeUnchained), to be numbered after the chain's head and
    // linked to it then.
    bool sharedChain = false;
    // The explanation of the header just settled, as JSON text (when set).
    std::function<std::string()> explanation;
    // The configuration's fingerprints when the caller has them already.
    std::shared_ptr<const Fingerprints> configuration;
  };
  RunJournal(Store& store, RunIdentity identity, Options options);
  ~RunJournal() override;

  const RunIdentity& identity() const { return identity_; }
  // At the start of a run: the journal's tables made when missing (a run
  // that writes), the approvals read, the configuration fingerprinted.
  void start();
  // At each batch: the configuration fingerprinted again when another
  // program changed the database.
  void batchBegun(bool othersChanged);
  // The approval of a header, when it has one (none when approvals are
  // ignored).
  const ApprovalRow* approvalOf(std::string_view employee, DayNumber date) const;

  // A header's settlement starts: the rows read from here on are its inputs.
  void headerBegins(const LqeRecord& header);
  // It is settled, inside its unit: its entry is written (when writing).
  // `removed`: the lines the settlement deleted; `kept`: those entered by
  // hand and kept; `written`: the lines written.
  void headerSettled(const LqeRecord& before, const LqeRecord& after,
                     const std::vector<WrittenLine>& removed, const std::vector<WrittenLine>& kept,
                     const std::vector<WrittenLine>& written);
  // Its unit was undone: the entry with it.
  void headerUndone();
  // The batch's transaction is about to be committed: the entries of its
  // settlements are written into it (all at once, at the end of the batch,
  // so that a kill leaves none without its settlement and no settlement
  // without its entry).
  void beforeCommit();
  // The inputs of the header settled last.
  const Fingerprints& lastInputs() const { return lastInputs_; }
  // A shared chain: the entries of the batch's settlements not undone, in
  // the order they were settled, without their sequence and links (see
  // chainEntries); the journal keeps none of them after.
  std::vector<JournalRow> takeUnchained() { return std::exchange(unchained_, {}); }

  void rowRead(const TableInfo& t, int64_t rowid, std::string_view lead, uint64_t hash) override;
  bool observes(std::string_view lead) const override { return lead == employee_; }

 private:
  Store& store_;
  JournalStore journal_;
  RunIdentity identity_;
  Options options_;
  std::set<std::pair<std::string, DayNumber>> approvedKeys_;
  std::vector<ApprovalRow> approvals_;
  std::shared_ptr<const Fingerprints> configuration_;
  int64_t sequence_ = 0, savedSequence_ = 0;
  std::string hash_, savedHash_;
  std::string employee_;  // the header's employee, without trailing blanks
  // The rows read of each employee's file: (rowid, hash of the values).
  struct TableRows {
    const TableInfo* table;
    std::vector<std::pair<int64_t, uint64_t>> rows;
  };
  std::vector<TableRows> rows_;
  // The configuration's fingerprints as the entries write them: one hash of
  // them all, and every table's once per run (again after a change).
  std::string configurationHash_;
  std::string configurationTables_;  // JSON, "" once written in the run
  std::string savedTables_;          // those of the entry written last
  void configurationRead();
  Fingerprints lastInputs_;
  // The entries of the batch's settlements not undone, to be written at its
  // commit (the first `pending_` of `entries_`, whose texts keep their room
  // from one batch to the next), and how many there were before the header
  // being settled; the one that holds the run's identity (none: `pending_`
  // or more).
  std::vector<JournalRow> entries_;
  size_t pending_ = 0, savedPending_ = 0, identityAt_ = SIZE_MAX;
  // A shared chain: the batch's entries, and how many there were before the
  // header being settled.
  std::vector<JournalRow> unchained_;
  size_t savedUnchained_ = 0;
  std::vector<std::pair<std::string_view, uint64_t>> inputs_;
  std::string scratch_;
  std::time_t entryTime_ = 0;  // the second its time was written for
  // The run's identity is in an entry written (the run's first), and was
  // before the header being settled.
  bool identityWritten_ = false, savedIdentity_ = false;
  bool observing_ = false;
};

// The thread's journal for the run it starts (a command installs one with
// its identity; a run finds none otherwise and journals as "O_DEF" on its
// own).
RunJournal* currentRunJournal();

class RunJournalScope {
 public:
  explicit RunJournalScope(RunJournal* j);
  ~RunJournalScope();
  RunJournalScope(const RunJournalScope&) = delete;
  RunJournalScope& operator=(const RunJournalScope&) = delete;

 private:
  RunJournal* previous_;
};

}  // namespace finiquito
