// The audit trail's tables in the payroll's own store: the journal of what
// the commands that write did (one entry per header settled, approved or
// reopened, each chained to the one before by a hash) and the approvals in
// force. They are not payroll files: import and export do not take them,
// and no command changes or removes a journal entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "finiquito/day_number.hpp"
#include "finiquito/table_info.hpp"

namespace finiquito {

class Store;

// JOURNAL: the entries, in the order they were written (Secuencia 1, 2 ...).
const TableInfo& journalTableInfo();
// APROBADO: the headers approved and not reopened since.
const TableInfo& approvalTableInfo();

struct JournalRow {
  int64_t sequence = 0;
  std::string run;      // the run's id
  std::string time;     // UTC, 2026-12-24T10:15:00Z
  std::string user;     // who ran the command
  std::string command;  // the command and its options
  std::string version;  // the program's version
  std::string action;   // "settle", "approve", "reopen"
  std::string employee;
  DayNumber date;           // the header's termination date
  std::string inputs;       // JSON: per table, the fingerprint of the rows read
  std::string before;       // JSON: the header figures and lines before
  std::string after;        // JSON: the same after
  std::string by;           // approve, reopen: the name given with --by
  std::string note;         // reopen: the reason
  std::string explanation;  // JSON: the derivation, when recorded
  std::string previous;     // the hash of the entry before ("" for the first; not stored:
                            // read from the entry before)
  std::string hash;         // the hash of this entry (see journalHash)
  // The hash of the configuration the entry was settled with: its own
  // (`configuration` in `inputs`), else the last one of its run before it
  // (not stored: read from that entry; not part of the entry's hash).
  std::string configuration;
};

// The configuration's hash an entry's inputs hold ("" when none).
std::string configurationOf(const std::string& inputs);

// The hash that chains an entry: SHA-256, in base64 (44 characters), of
// every column of the entry but its own hash (the previous entry's hash
// included, as that entry holds it).
std::string journalHash(const JournalRow& r);
// The entry's hash is its content's: in base64, or in hexadecimal as the
// entries written by earlier versions hold it.
bool journalHashMatches(const JournalRow& r);

// Numbers `entries` after the chain's head (its last entry's sequence and
// hash), each linked to the one before and hashed.
void chainEntries(std::vector<JournalRow>& entries, int64_t headSequence,
                  const std::string& headHash);

struct ApprovalRow {
  std::string employee;
  DayNumber date;
  std::string by, time, run;  // who approved, when, the run of the settlement approved
  int64_t sequence = 0;       // the journal entry of the approval
};

// The journal's access to one store. Reads and writes go through the
// store's transaction in progress; the tables are created, when missing, by
// ensure() (inside the caller's transaction).
class JournalStore {
 public:
  explicit JournalStore(Store& store);
  ~JournalStore();
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;

  // Both tables are there.
  bool exists();
  // Creates the tables that are missing.
  void ensure();
  // The last entry's sequence and hash (0 and "" when the journal is empty
  // or missing).
  void head(int64_t& sequence, std::string& hash);
  // `withIdentity`: the entry is its run's first one written, and holds
  // the run's user, command and version (the others hold them blank, and
  // are read with their run's).
  void append(const JournalRow& r, bool withIdentity = true);
  // Appends `n` entries, in order, as append() does each, in as few
  // statements as the store can; the one at `withIdentity` (none when `n` or
  // more) holds its run's identity.
  void append(const JournalRow* rows, size_t n, size_t withIdentity);
  // The entries in sequence order: all, or one employee's, each with the
  // hash of the entry before it and its run's identity.
  void forEach(const std::string* employee, const std::function<void(const JournalRow&)>& f);
  std::optional<JournalRow> entry(int64_t sequence);
  // The approvals in force: all, or one employee's (none when the table is
  // missing).
  std::vector<ApprovalRow> approvals(const std::string* employee = nullptr);
  void putApproval(const ApprovalRow& a);
  // False when the header had no approval.
  bool removeApproval(const std::string& employee, DayNumber date);
  // The fingerprint of every row of a table, in hexadecimal ("" when the
  // database has no such table).
  std::string tableFingerprint(const TableInfo& t);
  // The optional one-row AJUSTES table asks for two people: the approval
  // of a settlement by another user than the one who ran it.
  bool twoPeopleRequired();

 private:
  struct Statements;
  Store& store_;
  std::unique_ptr<Statements> st_;
};

}  // namespace finiquito
