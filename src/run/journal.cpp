#include "run/journal.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <type_traits>

#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"
#include "finiquito/version.h"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/store.hpp"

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
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return fmt::format("uid {}", geteuid());
}

// A text as a JSON string: the runs that need no escape appended whole.
void appendJsonText(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + from, i - from);
    from = i + 1;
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
        out += fmt::format("\\u{:04x}", c);
    }
  }
  out.append(s.data() + from, s.size() - from);
  out.push_back('"');
}

void appendJsonValue(std::string& out, const std::string& v) {
  appendJsonText(out, rtrim(v));
}
void appendJsonValue(std::string& out, DayNumber v) {
  appendJsonText(out, v.isSet() ? v.iso() : std::string());
}
void appendJsonValue(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
  } else if (v == std::trunc(v) && std::fabs(v) < 9e15) {
    // Whole numbers (most amounts) as integers: the same text, made faster.
    char buffer[24];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(v));
    out.append(buffer, r.ptr);
  } else {
    // The shortest text that reads back as the same number.
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
  }
}
void appendJsonValue(std::string& out, int32_t v) {
  fmt::format_to(std::back_inserter(out), "{}", v);
}

// The header's columns the run writes, from F_Ingreso to ValorInteres.
constexpr int kFirstFigure = 2, kLastFigure = 13;

void appendLine(std::string& out, const WrittenLine& l) {
  out.push_back('[');
  appendJsonText(out, rtrim(l.conceptCode));
  for (double v : {l.base, l.amount, l.rate, l.quantity}) {
    out.push_back(',');
    appendJsonValue(out, v);
  }
  // The note and the mark only when there is one (most lines have neither).
  const std::string_view note = rtrim(l.note), mark = rtrim(l.mark);
  if (!note.empty() || !mark.empty()) {
    out.push_back(',');
    appendJsonText(out, note);
  }
  if (!mark.empty()) {
    out.push_back(',');
    appendJsonText(out, mark);
  }
  out.push_back(']');
}

std::string hex64(uint64_t h) {
  return fmt::format("{:016x}", h);
}

// An employee's input as the entry keeps it: 32 bits of its fingerprint,
// 8 hexadecimal digits (enough to tell that it changed; an entry stays
// small enough for four to a page).
std::string print32(uint64_t h) {
  return fmt::format("{:08x}", static_cast<uint32_t>(h >> 32));
}

// ':"' then the 8 hexadecimal digits of print32(h) and '"'.
void appendHex(std::string& out, uint64_t h) {
  static const char* kDigits = "0123456789abcdef";
  char text[11] = {':', '"'};
  for (int i = 0; i < 8; ++i) text[2 + i] = kDigits[(h >> (60 - 4 * i)) & 15];
  text[10] = '"';
  out.append(text, sizeof text);
}

}  // namespace

std::string journalTime() {
  return utc(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ");
}

std::string journalUser(const Store& store, const std::string& given) {
  const std::string& role = store.authenticatedRole();
  if (role.empty()) return isBlank(given) ? systemUser() : std::string(rtrim(given));
  if (!isBlank(given) && std::string_view(rtrim(given)) != role)
    throw Error(
        trf("--user {}: the server authenticated this connection as role {}, and the journal "
            "records that role; leave --user out, or connect as {}",
            rtrim(given), role, rtrim(given)));
  return role;
}

void requireConnectedRole(const Store& store, const std::string& name, const char* option) {
  const std::string& role = store.authenticatedRole();
  if (role.empty() || std::string_view(rtrim(name)) == role) return;
  throw Error(
      trf("{} {}: the server authenticated this connection as role {}, and only the role "
          "connected may sign on a server; give {} {}, or connect as {}",
          option, rtrim(name), role, option, role, rtrim(name)));
}

RunIdentity RunIdentity::fresh(const Store& store, std::string command, std::string user) {
  RunIdentity r;
  const std::time_t now = std::time(nullptr);
  std::random_device random;
  r.id = fmt::format("{}-{:06x}", utc(now, "%Y%m%dT%H%M%SZ"), random() & 0xffffff);
  r.time = utc(now, "%Y-%m-%dT%H:%M:%SZ");
  r.user = journalUser(store, user);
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

std::pair<std::string, std::string> configurationJson(const Fingerprints& f) {
  std::string json = "{";
  for (const auto& [table, print] : f) {
    if (json.size() > 1) json.push_back(',');
    appendJsonText(json, table);
    json.push_back(':');
    appendJsonText(json, print);
  }
  json.push_back('}');
  return {hex64(XXH3_64bits(json.data(), json.size())), json};
}

Fingerprints inputsOf(const std::string& inputs, const std::map<std::string, std::string>& tables) {
  Fingerprints f;
  nlohmann::json j = nlohmann::json::parse(inputs, nullptr, false);
  if (!j.is_object()) return f;
  for (const auto& [key, value] : j.items()) {
    if (key == "configuration" && value.is_string()) {
      auto it = tables.find(value.get<std::string>());
      nlohmann::json c =
          it == tables.end() ? nlohmann::json() : nlohmann::json::parse(it->second, nullptr, false);
      if (c.is_object()) {
        for (const auto& [table, print] : c.items())
          if (print.is_string()) f[table] = print.get<std::string>();
      } else {
        f["configuration"] = value.get<std::string>();
      }
    } else if (key != "configuration_tables" && value.is_string()) {
      f[key] = value.get<std::string>();
    }
  }
  return f;
}

std::string inputsWithConfiguration(const JournalRow& r) {
  if (r.configuration.empty() || !configurationOf(r.inputs).empty()) return r.inputs;
  std::string inputs = r.inputs;
  const size_t end = inputs.rfind('}');
  if (end == std::string::npos) return inputs;
  std::string key = inputs.find(':') == std::string::npos ? "" : ",";
  key += "\"configuration\":";
  appendJsonText(key, r.configuration);
  inputs.insert(end, key);
  return inputs;
}

namespace {
void appendSettlement(std::string& out, const LqeRecord& header,
                      std::initializer_list<const std::vector<WrittenLine>*> lineGroups) {
  out += "{\"header\":[";
  // forEachField only reads the fields given to a callback that takes them
  // as const.
  const_cast<LqeRecord&>(header).forEachField([&](int i, const auto& field) {
    if (i < kFirstFigure || i > kLastFigure) return;
    if (i > kFirstFigure) out.push_back(',');
    appendJsonValue(out, field);
  });
  out += "],\"lines\":[";
  bool first = true;
  for (const std::vector<WrittenLine>* lines : lineGroups)
    for (const WrittenLine& l : *lines) {
      if (!first) out.push_back(',');
      first = false;
      appendLine(out, l);
    }
  out += "]}";
}

// The header holds none of the figures a run writes (as a header never
// settled).
bool noFigures(const LqeRecord& header) {
  static const LqeRecord empty{};
  bool none = true;
  // forEachField only reads the fields given to a callback that takes them
  // as const.
  const_cast<LqeRecord&>(header).forEachField([&](int i, const auto& field) {
    if (!none || i < kFirstFigure || i > kLastFigure) return;
    using T = std::decay_t<decltype(field)>;
    const_cast<LqeRecord&>(empty).forEachField([&](int j, const auto& blank) {
      if constexpr (std::is_same_v<std::decay_t<decltype(blank)>, T>) {
        if (j != i) return;
        if constexpr (std::is_same_v<T, std::string>)
          none = rtrim(field) == rtrim(blank);
        else
          none = field == blank;
      }
    });
  });
  return none;
}
}  // namespace

std::string settlementJson(const LqeRecord& header, const std::vector<WrittenLine>& lines) {
  std::string out;
  out.reserve(256 + 64 * lines.size());
  appendSettlement(out, header, {&lines});
  return out;
}

RunJournal::RunJournal(Store& store, RunIdentity identity, Options options)
    : store_(store), journal_(store), identity_(std::move(identity)), options_(std::move(options)) {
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
      Transaction tx(store_);
      if (!tx.started()) return;
      journal_.ensure();
      tx.commit();
    }
  }
  approvals_.clear();
  approvedKeys_.clear();
  if (!options_.ignoreApprovals) {
    approvals_ = journal_.approvals();
    for (const ApprovalRow& a : approvals_) approvedKeys_.emplace(a.employee, a.date);
  }
  if (options_.fingerprints) {
    configuration_ =
        options_.configuration
            ? options_.configuration
            : std::make_shared<const Fingerprints>(configurationFingerprints(journal_));
    configurationRead();
  }
  if (options_.write) journal_.head(sequence_, hash_);
  if (options_.fingerprints && !observing_) {
    setThreadRowObserver(this);
    observing_ = true;
  }
}

void RunJournal::batchBegun(bool othersChanged) {
  // The chain's head stays known from the start: a unit undone puts it
  // back (headerUndone), and a batch lost whole stops the run. Another
  // process of the same run (a worker of settle --jobs, whose batches follow
  // one another) may have appended since the last batch: read again.
  if (options_.write && options_.sharedChain) journal_.head(sequence_, hash_);
  if (othersChanged && options_.fingerprints && !options_.configuration) {
    configuration_ = std::make_shared<const Fingerprints>(configurationFingerprints(journal_));
    const std::string was = configurationHash_;
    configurationRead();
    if (configurationHash_ == was) configurationTables_.clear();
  }
}

void RunJournal::configurationRead() {
  auto [hash, tables] = configurationJson(*configuration_);
  configurationHash_ = std::move(hash);
  configurationTables_ = std::move(tables);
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
  for (TableRows& t : rows_) t.rows.clear();
  savedTables_.clear();
  savedSequence_ = sequence_;
  savedHash_ = hash_;
  savedIdentity_ = identityWritten_;
}

void RunJournal::rowRead(const TableInfo& t, int64_t rowid, std::string_view lead, uint64_t hash) {
  if (lead != employee_) return;
  TableRows* found = nullptr;
  for (TableRows& r : rows_)
    if (r.table == &t) {
      found = &r;
      break;
    }
  if (!found) found = &rows_.emplace_back(TableRows{&t, {}});
  found->rows.emplace_back(rowid, hash);
}

void RunJournal::headerSettled(const LqeRecord& before, const LqeRecord& after,
                               const std::vector<WrittenLine>& removed,
                               const std::vector<WrittenLine>& kept,
                               const std::vector<WrittenLine>& written) {
  if (!options_.fingerprints && !options_.write) return;
  // The employee's files read, the header's own inputs and the lines
  // entered by hand that it keeps, by table name.
  std::vector<std::pair<std::string_view, uint64_t>>& inputs = inputs_;
  inputs.clear();
  for (TableRows& t : rows_) {
    if (t.rows.empty()) continue;
    // Which rows were read, whatever the order and however often.
    std::sort(t.rows.begin(), t.rows.end());
    t.rows.erase(std::unique(t.rows.begin(), t.rows.end()), t.rows.end());
    inputs.emplace_back(t.table->name,
                        XXH3_64bits(t.rows.data(), t.rows.size() * sizeof t.rows[0]));
  }
  {
    std::string& own = scratch_;
    own.clear();
    const_cast<LqeRecord&>(before).forEachField([&](int i, const auto& field) {
      using T = std::decay_t<decltype(field)>;
      if (i >= kFirstFigure && i <= kLastFigure) return;  // the figures the run writes
      if constexpr (std::is_same_v<T, std::string>)
        own.append(rtrim(field)).push_back('\0');
      else if constexpr (std::is_same_v<T, DayNumber>)
        appendJsonValue(own, field.value());
      else
        appendJsonValue(own, field);
      own.push_back(';');
    });
    inputs.emplace_back("LQE", XXH3_64bits(own.data(), own.size()));
    if (!kept.empty()) {
      own.clear();
      for (const WrittenLine& l : kept) appendLine(own, l);
      inputs.emplace_back("LQD", XXH3_64bits(own.data(), own.size()));
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (!options_.write) {
    lastInputs_.clear();
    for (const auto& [table, print] : inputs) lastInputs_[std::string(table)] = print32(print);
    if (configuration_)
      for (const auto& [table, print] : *configuration_) lastInputs_[table] = print;
    return;
  }

  // One entry object for the run: its texts keep their room from one
  // header to the next.
  JournalRow& r = entry_;
  if (r.run.empty()) {
    r.run = identity_.id;
    r.user = identity_.user;
    r.command = identity_.command;
    r.version = identity_.version;
    r.action = "settle";
  }
  r.sequence = sequence_ + 1;
  const std::time_t now = std::time(nullptr);
  if (now != entryTime_) {
    entryTime_ = now;
    r.time = journalTime();
  }
  r.employee = employee_;
  r.date = before.F_Retiro;
  r.inputs.assign(1, '{');
  for (const auto& [table, print] : inputs) {
    if (r.inputs.size() > 1) r.inputs.push_back(',');
    appendJsonText(r.inputs, table);
    appendHex(r.inputs, print);
  }
  // The configuration's hash and every table's fingerprint with the run's
  // first entry (and after the configuration changed); the run's other
  // entries hold neither and are read with the last one their run wrote
  // (JournalRow::configuration). When other processes write entries of the
  // same run, each entry holds the hash.
  if (!configurationHash_.empty() && (!configurationTables_.empty() || options_.sharedChain)) {
    r.inputs += r.inputs.size() > 1 ? ",\"configuration\":" : "\"configuration\":";
    appendJsonText(r.inputs, configurationHash_);
    if (!configurationTables_.empty()) {
      r.inputs += ",\"configuration_tables\":";
      r.inputs += configurationTables_;
    }
  }
  r.inputs.push_back('}');
  // A header never settled (no figures, no lines) as "{}".
  r.before.clear();
  if (removed.empty() && kept.empty() && noFigures(before))
    r.before = "{}";
  else
    appendSettlement(r.before, before, {&removed, &kept});
  r.after.clear();
  appendSettlement(r.after, after, {&written, &kept});
  r.explanation.clear();
  if (options_.explanation) r.explanation = options_.explanation();
  r.previous.swap(hash_);
  r.hash = journalHash(r);
  journal_.append(r, !identityWritten_);
  identityWritten_ = true;
  sequence_ = r.sequence;
  hash_ = r.hash;
  savedTables_ = std::move(configurationTables_);
  configurationTables_.clear();
}

void RunJournal::headerUndone() {
  sequence_ = savedSequence_;
  hash_ = savedHash_;
  // The entry that carried the run's identity is undone with it.
  identityWritten_ = savedIdentity_;
  // The entry that carried the configuration's tables is undone with it.
  if (!savedTables_.empty() && configurationTables_.empty())
    configurationTables_ = std::move(savedTables_);
}

RunJournal* currentRunJournal() {
  return tlsJournal;
}

RunJournalScope::RunJournalScope(RunJournal* j) : previous_(tlsJournal) {
  tlsJournal = j;
}
RunJournalScope::~RunJournalScope() {
  tlsJournal = previous_;
}

}  // namespace finiquito
