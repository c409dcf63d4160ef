#include "run/journal.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// JSON written into a text through a cursor: room is made once per value
// (a number, a text) instead of at every character, and the text is cut to
// what was written at the end. The same characters as appendJsonText and
// appendJsonValue write.
class JsonOut {
 public:
  // Writes after what `out` holds.
  explicit JsonOut(std::string& out) : out_(out), used_(out.size()) {
    if (out_.size() < out_.capacity()) out_.resize(out_.capacity());
    p_ = out_.data() + used_;
    end_ = out_.data() + out_.size();
  }
  ~JsonOut() { out_.resize(static_cast<size_t>(p_ - out_.data())); }
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;

  void raw(std::string_view s) {
    room(s.size());
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  void put(char c) {
    room(1);
    *p_++ = c;
  }
  void text(std::string_view s) {
    // At most 6 characters for one (\u00XX) and the quotes.
    room(6 * s.size() + 2);
    *p_++ = '"';
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      std::memcpy(p_, s.data() + from, i - from);
      p_ += i - from;
      from = i + 1;
      *p_++ = '\\';
      switch (c) {
        case '"':
          *p_++ = '"';
          break;
        case '\\':
          *p_++ = '\\';
          break;
        case '\n':
          *p_++ = 'n';
          break;
        case '\r':
          *p_++ = 'r';
          break;
        case '\t':
          *p_++ = 't';
          break;
        default: {
          static const char* kDigits = "0123456789abcdef";
          const char escape[5] = {'u', '0', '0', kDigits[c >> 4], kDigits[c & 15]};
          std::memcpy(p_, escape, sizeof escape);
          p_ += sizeof escape;
        }
      }
    }
    std::memcpy(p_, s.data() + from, s.size() - from);
    p_ += s.size() - from;
    *p_++ = '"';
  }
  void number(double v) {
    room(32);
    if (!std::isfinite(v)) {
      std::memcpy(p_, "null", 4);
      p_ += 4;
    } else if (v == std::trunc(v) && std::fabs(v) < 9e15) {
      // Whole numbers (most amounts) as integers: the same text, made faster.
      p_ = std::to_chars(p_, end_, static_cast<int64_t>(v)).ptr;
    } else if (const double a = std::fabs(v); a >= 1e-3 && a < 1e15) {
      // The shortest text that reads back as the same number, in fixed
      // notation as std::to_chars writes it in this range (fmt's algorithm
      // finds the same digits in fewer steps).
      p_ = fmt::format_to(p_, FMT_COMPILE("{}"), v);
    } else {
      p_ = std::to_chars(p_, end_, v).ptr;
    }
  }
  void number(int32_t v) {
    room(12);
    p_ = std::to_chars(p_, end_, v).ptr;
  }
  void value(const std::string& v) { text(rtrim(v)); }
  void value(DayNumber v) {
    if (!v.isSet()) return raw("\"\"");
    room(12);
    *p_++ = '"';
    const std::string iso = v.iso();
    std::memcpy(p_, iso.data(), iso.size());
    p_ += iso.size();
    *p_++ = '"';
  }
  void value(double v) { number(v); }
  void value(int32_t v) { number(v); }

 private:
  void room(size_t n) {
    if (static_cast<size_t>(end_ - p_) >= n) return;
    const size_t used = static_cast<size_t>(p_ - out_.data());
    out_.resize(std::max(2 * out_.size(), used + n + 256));
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  std::string& out_;
  size_t used_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

void appendLine(JsonOut& out, const WrittenLine& l) {
  out.put('[');
  out.text(rtrim(l.conceptCode));
  for (double v : {l.base, l.amount, l.rate, l.quantity}) {
    out.put(',');
    out.number(v);
  }
  // The note and the mark only when there is one (most lines have neither).
  const std::string_view note = rtrim(l.note), mark = rtrim(l.mark);
  if (!note.empty() || !mark.empty()) {
    out.put(',');
    out.text(note);
  }
  if (!mark.empty()) {
    out.put(',');
    out.text(mark);
  }
  out.put(']');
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
void appendSettlement(std::string& text, const LqeRecord& header,
                      std::initializer_list<const std::vector<WrittenLine>*> lineGroups) {
  JsonOut out(text);
  out.raw("{\"header\":[");
  // forEachField only reads the fields given to a callback that takes them
  // as const.
  const_cast<LqeRecord&>(header).forEachField([&](int i, const auto& field) {
    if (i < kFirstFigure || i > kLastFigure) return;
    if (i > kFirstFigure) out.put(',');
    out.value(field);
  });
  out.raw("],\"lines\":[");
  bool first = true;
  for (const std::vector<WrittenLine>* lines : lineGroups)
    for (const WrittenLine& l : *lines) {
      if (!first) out.put(',');
      first = false;
      appendLine(out, l);
    }
  out.raw("]}");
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
  // A shared chain's head is read when a batch's entries are numbered.
  if (options_.write && !options_.sharedChain) journal_.head(sequence_, hash_);
  if (options_.fingerprints && !observing_) {
    setThreadRowObserver(this);
    observing_ = true;
  }
}

void RunJournal::batchBegun(bool othersChanged) {
  // The chain's head stays known from the start: a unit undone puts it
  // back (headerUndone), and a batch lost whole stops the run. A shared
  // chain's entries kept from a batch that was not committed went with it.
  if (options_.sharedChain) unchained_.clear();
  pending_ = savedPending_ = 0;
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
  savedUnchained_ = unchained_.size();
  savedPending_ = pending_;
}

void RunJournal::beforeCommit() {
  if (pending_ == 0) return;
  journal_.append(entries_.data(), pending_, identityAt_ < pending_ ? identityAt_ : pending_);
  pending_ = savedPending_ = 0;
  identityAt_ = SIZE_MAX;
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
      {
        JsonOut out(own);
        for (const WrittenLine& l : kept) appendLine(out, l);
      }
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

  // The entries keep their texts' room from one batch to the next.
  if (entries_.size() <= pending_) entries_.resize(pending_ + 1);
  JournalRow& r = entries_[pending_];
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
  if (options_.sharedChain) {
    // Numbered and linked when the batch is committed.
    r.sequence = 0;
    unchained_.push_back(r);
  } else {
    r.previous.swap(hash_);
    r.hash = journalHash(r);
    if (!identityWritten_) identityAt_ = pending_;
    ++pending_;
    identityWritten_ = true;
    sequence_ = r.sequence;
    hash_ = r.hash;
  }
  savedTables_ = std::move(configurationTables_);
  configurationTables_.clear();
}

void RunJournal::headerUndone() {
  if (unchained_.size() > savedUnchained_) unchained_.resize(savedUnchained_);
  pending_ = savedPending_;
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
