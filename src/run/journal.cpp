#include "run/journal.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <type_traits>

#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"
#include "finiquito/version.h"
#include "i18n/translate.hpp"
#include "services/store.hpp"

namespace finiquito {

namespace {

thread_local RunJournal* tlsJournal = nullptr;

std::string utc(std::time_t t, const char* format) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

std::string systemUser() {
  struct passwd pw{};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return fmt::format("uid {}", geteuid());
}

// A text as a JSON string.
void appendJsonText(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

void appendJsonValue(std::string& out, const std::string& v) { appendJsonText(out, rtrim(v)); }
void appendJsonValue(std::string& out, DayNumber v) {
  appendJsonText(out, v.isSet() ? v.iso() : std::string());
}
void appendJsonValue(std::string& out, double v) {
  if (std::isfinite(v)) fmt::format_to(std::back_inserter(out), "{}", v);
  else out += "null";
}
void appendJsonValue(std::string& out, int32_t v) {
  fmt::format_to(std::back_inserter(out), "{}", v);
}

void appendLine(std::string& out, const WrittenLine& l) {
  out.push_back('[');
  appendJsonText(out, rtrim(l.conceptCode));
  for (double v : {l.base, l.amount, l.rate, l.quantity}) {
    out.push_back(',');
    appendJsonValue(out, v);
  }
  out.push_back(',');
  appendJsonText(out, rtrim(l.note));
  out.push_back(',');
  appendJsonText(out, rtrim(l.mark));
  out.push_back(']');
}

std::string hex64(uint64_t h) { return fmt::format("{:016x}", h); }

}  // namespace

std::string journalTime() {
  return utc(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ");
}

RunIdentity RunIdentity::fresh(std::string command, std::string user) {
  RunIdentity r;
  const std::time_t now = std::time(nullptr);
  std::random_device random;
  r.id = fmt::format("{}-{:06x}", utc(now, "%Y%m%dT%H%M%SZ"), random() & 0xffffff);
  r.time = utc(now, "%Y-%m-%dT%H:%M:%SZ");
  r.user = user.empty() ? systemUser() : std::move(user);
  r.command = std::move(command);
  r.version = FINIQUITO_VERSION;
  return r;
}

const std::vector<const TableInfo*>& configurationTables() {
  static const std::vector<const TableInfo*> tables = [] {
    std::vector<const TableInfo*> t;
    for (const char* name : {"TNM", "CNM", "CTB", "VSY", "VLD", "PCE", "APT", "CMP", "CAD", "ESE",
                             "TAG", "TIM", "TAB_C", "VARCPT", "FACTOR", "VSV", "VRBSYS", "CNDPRD"})
      if (const TableInfo* info = findTable(name)) t.push_back(info);
    return t;
  }();
  return tables;
}

Fingerprints configurationFingerprints(JournalStore& store) {
  Fingerprints f;
  for (const TableInfo* t : configurationTables()) f[t->name] = store.tableFingerprint(*t);
  return f;
}

std::string settlementJson(const LqeRecord& header, const std::vector<WrittenLine>& lines) {
  std::string out;
  out.reserve(256 + 64 * lines.size());
  out += "{\"header\":{";
  LqeRecord h = header;
  h.forEachField([&](int i, const auto& field) {
    if (i > 0) out.push_back(',');
    appendJsonText(out, LqeRecord::table().columns[i].name);
    out.push_back(':');
    appendJsonValue(out, field);
  });
  out += "},\"lines\":[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back(',');
    appendLine(out, lines[i]);
  }
  out += "]}";
  return out;
}

RunJournal::RunJournal(Store& store, RunIdentity identity, Options options)
    : store_(store),
      journal_(store),
      identity_(std::move(identity)),
      options_(std::move(options)) {
  if (store_.sandboxed()) options_.write = false;
}

RunJournal::~RunJournal() {
  if (observing_) setThreadRowObserver(nullptr);
}

void RunJournal::start() {
  if (options_.write && !journal_.exists()) {
    if (store_.inTransaction()) {
      journal_.ensure();
    } else {
      if (!store_.begin()) return;
      try {
        journal_.ensure();
        store_.commit();
      } catch (...) {
        store_.rollback();
        throw;
      }
    }
  }
  approvals_.clear();
  approvedKeys_.clear();
  if (!options_.ignoreApprovals) {
    approvals_ = journal_.approvals();
    for (const ApprovalRow& a : approvals_) approvedKeys_.emplace(a.employee, a.date);
  }
  if (options_.fingerprints)
    configuration_ = options_.configuration ? options_.configuration
                                            : std::make_shared<const Fingerprints>(
                                                  configurationFingerprints(journal_));
  if (options_.write) journal_.head(sequence_, hash_);
  if (options_.fingerprints && !observing_) {
    setThreadRowObserver(this);
    observing_ = true;
  }
}

void RunJournal::batchBegun(bool othersChanged) {
  if (options_.write) journal_.head(sequence_, hash_);
  if (othersChanged && options_.fingerprints && !options_.configuration)
    configuration_ = std::make_shared<const Fingerprints>(configurationFingerprints(journal_));
}

const ApprovalRow* RunJournal::approvalOf(std::string_view employee, DayNumber date) const {
  if (approvedKeys_.empty()) return nullptr;
  const std::string code(rtrim(employee));
  if (!approvedKeys_.count({code, date})) return nullptr;
  for (const ApprovalRow& a : approvals_)
    if (a.employee == code && a.date == date) return &a;
  return nullptr;
}

void RunJournal::headerBegins(const LqeRecord& header) {
  employee_.assign(rtrim(header.Empleado));
  for (auto& [table, rows] : rows_) rows.clear();
  savedSequence_ = sequence_;
  savedHash_ = hash_;
}

void RunJournal::rowRead(const TableInfo& t, int64_t rowid, std::string_view lead,
                         std::string_view bytes) {
  if (lead != employee_) return;
  rows_[t.name].emplace_back(rowid, XXH3_64bits(bytes.data(), bytes.size()));
}

Fingerprints RunJournal::employeeFingerprints() {
  Fingerprints f;
  for (auto& [table, rows] : rows_) {
    if (rows.empty()) continue;
    // Which rows were read, whatever the order and however often.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    f[table] = hex64(XXH3_64bits(rows.data(), rows.size() * sizeof rows[0]));
  }
  return f;
}

void RunJournal::headerSettled(const LqeRecord& before, const LqeRecord& after,
                               const std::vector<WrittenLine>& removed,
                               const std::vector<WrittenLine>& kept,
                               const std::vector<WrittenLine>& written) {
  if (!options_.fingerprints && !options_.write) return;
  Fingerprints inputs = employeeFingerprints();
  {
    // The header's own inputs and the lines entered by hand that it keeps.
    std::string bytes;
    LqeRecord h = before;
    h.forEachField([&](int i, const auto& field) {
      using T = std::decay_t<decltype(field)>;
      if (i > 1 && i < 14) return;  // the figures the run writes
      if constexpr (std::is_same_v<T, std::string>) bytes.append(rtrim(field)).push_back('\0');
      else if constexpr (std::is_same_v<T, DayNumber>) bytes += fmt::format("{};", field.value());
      else bytes += fmt::format("{};", field);
    });
    inputs["LQE"] = hex64(XXH3_64bits(bytes.data(), bytes.size()));
    if (!kept.empty()) {
      std::string lines;
      for (const WrittenLine& l : kept) appendLine(lines, l);
      inputs["LQD"] = hex64(XXH3_64bits(lines.data(), lines.size()));
    }
  }
  if (configuration_)
    for (const auto& [table, print] : *configuration_) inputs[table] = print;
  lastInputs_ = inputs;
  if (!options_.write) return;

  JournalRow r;
  r.sequence = sequence_ + 1;
  r.run = identity_.id;
  r.time = journalTime();
  r.user = identity_.user;
  r.command = identity_.command;
  r.version = identity_.version;
  r.action = "settle";
  r.employee = employee_;
  r.date = before.F_Retiro;
  r.inputs = "{";
  for (const auto& [table, print] : inputs) {
    if (r.inputs.size() > 1) r.inputs.push_back(',');
    appendJsonText(r.inputs, table);
    r.inputs.push_back(':');
    appendJsonText(r.inputs, print);
  }
  r.inputs.push_back('}');
  std::vector<WrittenLine> lines = removed;
  lines.insert(lines.end(), kept.begin(), kept.end());
  r.before = settlementJson(before, lines);
  lines = written;
  lines.insert(lines.end(), kept.begin(), kept.end());
  r.after = settlementJson(after, lines);
  if (options_.explanation) r.explanation = options_.explanation();
  r.previous = hash_;
  r.hash = journalHash(r);
  journal_.append(r);
  sequence_ = r.sequence;
  hash_ = r.hash;
}

void RunJournal::headerUndone() {
  sequence_ = savedSequence_;
  hash_ = savedHash_;
}

RunJournal* currentRunJournal() { return tlsJournal; }

RunJournalScope::RunJournalScope(RunJournal* j) : previous_(tlsJournal) { tlsJournal = j; }
RunJournalScope::~RunJournalScope() { tlsJournal = previous_; }

}  // namespace finiquito
