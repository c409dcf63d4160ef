/*
 * Turns a connection target into a display name plus the password texts to hide, and runs SQL over
 * one libpq connection. Statements can be queued and then travel ahead of the next one: joined
 * into one text for plain SQL, or as a pipeline when the next has parameters or is prepared.
 * Replies pass through check() or pipeline(), and failures go to fail(), which builds its text
 * with message(), where the collected secrets are masked. The queue, the prepared names and the
 * connection handle are shared by these methods, so a path that calls libpq directly has to deal
 * with the queue first.
 */
#include "store/postgres/connection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "i18n/translate.hpp"

namespace finiquito::pg {

namespace {
// substr clamps to the length of s, so a text shorter than the prefix compares unequal rather than
// reading past its end.
bool startsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

bool isUri(std::string_view t) {
  return startsWith(t, "postgresql://") || startsWith(t, "postgres://");
}

// The keyword form: "keyword = value" pairs, values bare or in single quotes
// (a backslash escapes the next character).
struct Pair {
  std::string keyword, value;
  size_t begin = 0, end = 0;  // the pair's place in the text
};
// Returns no pairs at all when a word is not followed by "=", which is how an ordinary file path
// drops out. For password='a b\'c' host=x the first pair has the value a b'c, begin 0 and end 17,
// quotes included in the range. An unterminated quote runs to the end of the text.
std::vector<Pair> keywordPairs(std::string_view t) {
  std::vector<Pair> pairs;
  size_t i = 0;
  const size_t n = t.size();
  auto blank = [&](size_t k) { return std::isspace(static_cast<unsigned char>(t[k])) != 0; };
  for (;;) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    Pair p;
    p.begin = i;
    while (i < n && t[i] != '=' && !blank(i)) p.keyword.push_back(t[i++]);
    while (i < n && blank(i)) ++i;
    if (i >= n || t[i] != '=') return {};
    ++i;
    while (i < n && blank(i)) ++i;
    if (i < n && t[i] == '\'') {
      ++i;
      while (i < n && t[i] != '\'') {
        if (t[i] == '\\' && i + 1 < n) ++i;
        p.value.push_back(t[i++]);
      }
      if (i < n) ++i;
    } else {
      while (i < n && !blank(i)) {
        if (t[i] == '\\' && i + 1 < n) ++i;
        p.value.push_back(t[i++]);
      }
    }
    p.end = i;
    pairs.push_back(std::move(p));
  }
  return pairs;
}

// The match is exact and case-sensitive. isTarget() relies on it to tell a connection string from
// a file name containing "=": data=1.db parses as a pair, but "data" is not listed, so it stays a
// file.
bool isKeyword(const std::string& k) {
  static const char* const known[] = {"host",
                                      "hostaddr",
                                      "port",
                                      "dbname",
                                      "user",
                                      "password",
                                      "passfile",
                                      "service",
                                      "connect_timeout",
                                      "options",
                                      "application_name",
                                      "sslmode",
                                      "sslcert",
                                      "sslkey",
                                      "sslrootcert",
                                      "sslpassword",
                                      "target_session_attrs",
                                      "client_encoding",
                                      "keepalives",
                                      "channel_binding",
                                      "gssencmode",
                                      "krbsrvname",
                                      "requirepeer",
                                      "load_balance_hosts"};
  return std::any_of(std::begin(known), std::end(known), [&](const char* w) { return k == w; });
}

// Percent-decoding, as libpq reads the parts of a URI (a malformed escape
// is kept as it is: the text is only ever compared or hidden).
std::string decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits are checked before std::stoi, which would throw on anything else. "%41b" becomes
    // "Ab", while "%4" and "%zz" are copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() + 0 &&
        std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The URI's password (user part and "password" parameter), raw and decoded,
// and the URI without them.
struct UriParts {
  std::string shown;
  std::vector<std::string> secrets;
};
UriParts uriParts(std::string_view t) {
  UriParts r;
  const size_t scheme = t.find("://") + 3;
  size_t authorityEnd = t.find_first_of("/?", scheme);
  if (authorityEnd == std::string_view::npos) authorityEnd = t.size();
  std::string_view authority = t.substr(scheme, authorityEnd - scheme);
  std::string shown(t.substr(0, scheme));
  // The last "@" splits user from host, so an unescaped "@" inside the password still falls on the
  // user's side and is cut with it.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    const size_t colon = user.find(':');
    if (colon != std::string_view::npos) {
      // Both spellings are kept because an error may quote the text as typed or as libpq decoded
      // it.
      r.secrets.emplace_back(user.substr(colon + 1));
      r.secrets.push_back(decoded(user.substr(colon + 1)));
      user = user.substr(0, colon);
    }
    shown += std::string(user) + "@" + std::string(authority.substr(at + 1));
  } else {
    shown += std::string(authority);
  }
  std::string_view rest = t.substr(authorityEnd);
  const size_t q = rest.find('?');
  shown += std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view query = rest.substr(q + 1);
    // The query is rebuilt from the parameters that stay, so removing the password leaves neither
    // a stray "&" nor, when it was the sole parameter, a trailing "?".
    std::string kept;
    while (!query.empty()) {
      const size_t amp = query.find('&');
      std::string_view param = query.substr(0, amp);
      if (startsWith(param, "password=")) {
        r.secrets.emplace_back(param.substr(9));
        r.secrets.push_back(decoded(param.substr(9)));
      } else {
        kept += (kept.empty() ? "" : "&") + std::string(param);
      }
      if (amp == std::string_view::npos) break;
      query = query.substr(amp + 1);
    }
    if (!kept.empty()) shown += "?" + kept;
  }
  r.shown = std::move(shown);
  return r;
}

// Copies the text between password pairs and skips the pairs themselves, using their begin and
// end. "host=db password=x dbname=pay" is shown as "host=db dbname=pay". Runs of spaces collapse
// everywhere, even within quoted values, so the shown form is for display and not for connecting.
UriParts keywordParts(std::string_view t) {
  UriParts r;
  const auto pairs = keywordPairs(t);
  size_t from = 0;
  for (const Pair& p : pairs) {
    if (p.keyword != "password") continue;
    r.shown += std::string(t.substr(from, p.begin - from));
    r.secrets.push_back(p.value);
    from = p.end;
  }
  r.shown += std::string(t.substr(from));
  // The blanks left where a password was.
  std::string tidy;
  for (char c : r.shown)
    if (!(c == ' ' && (tidy.empty() || tidy.back() == ' '))) tidy.push_back(c);
  while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  r.shown = tidy;
  return r;
}

UriParts partsOf(std::string_view t) {
  return isUri(t) ? uriParts(t) : keywordParts(t);
}

// Replaces each occurrence of each secret by three asterisks.
std::string hide(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    // An empty secret, as from "user:@host", would match at every position and the loop would
    // never end.
    if (s.empty()) continue;
    // The search resumes after the three asterisks just written, so a secret that itself consists
    // of asterisks is not found again in its own replacement.
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
      text.replace(at, s.size(), "***");
  }
  return text;
}

// libpq's messages end with a line break, and may hold several lines.
std::string tidyMessage(std::string m) {
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  for (char& c : m)
    if (c == '\n') c = ' ';
  return m;
}

// Notices (a table that already exists ...) are not for the person running
// the command.
void quiet(void*, const PGresult*) {}
}  // namespace

// Only the first keyword is looked up, but the whole text must parse as pairs. An empty text gives
// no pairs and therefore counts as a file.
bool isTarget(std::string_view target) {
  if (isUri(target)) return true;
  const auto pairs = keywordPairs(target);
  return !pairs.empty() && isKeyword(pairs.front().keyword);
}

std::string describe(std::string_view target) {
  return partsOf(target).shown;
}

// from_chars leaves v alone when it cannot convert, so a NULL, an empty text or a number outside
// the int64 range reads as 0. Callers that must tell NULL from 0 check isNull() first.
int64_t Result::int64(int row, int column) const {
  const std::string_view t = text(row, column);
  int64_t v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

// The value is copied into a string because strtod needs a terminated text; it also reads the NaN
// and Infinity spellings that realText() writes.
double Result::real(int row, int column) const {
  const std::string s = str(row, column);
  return std::strtod(s.c_str(), nullptr);
}

// PQcmdTuples gives an empty text for commands that affect no rows by nature, such as BEGIN; that,
// like a missing result, counts as 0.
int64_t Result::changed() const {
  const char* n = r_ ? PQcmdTuples(r_.get()) : "";
  return *n ? std::strtoll(n, nullptr, 10) : 0;
}

// NaN and the infinities are spelled the way PostgreSQL writes them, where fmt would give nan and
// inf. For other values fmt's default is the shortest text that reads back exactly, so 0.1 is sent
// as "0.1".
std::string realText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", v);
}

Params& Params::add(double v) {
  return add(realText(v));
}

// The first two characters of an SQLSTATE are its class: 23505, a duplicate key, is a data fault,
// while 42P01, an unknown table, is not. The state is null when the failure arose in libpq rather
// than on the server, and then the answer is false.
bool isDataFault(const char* sqlstate) {
  return sqlstate && (startsWith(sqlstate, "22") || startsWith(sqlstate, "23"));
}

Connection::Connection(const std::string& target) {
  const UriParts parts = partsOf(target);
  // A target such as "password=x" has nothing left to show, so messages fall back to the bare URI
  // form.
  name_ = parts.shown.empty() ? std::string("postgresql://") : parts.shown;
  secrets_ = parts.secrets;
  char* parseError = nullptr;
  // Parsing first separates a malformed target from a failed connection, giving each its own
  // message. The parsed options are then discarded, as PQconnectdb parses the target again.
  PQconninfoOption* options = PQconninfoParse(target.c_str(), &parseError);
  if (!options) {
    const std::string why = parseError ? tidyMessage(parseError) : std::string("out of memory");
    PQfreemem(parseError);
    throw Error(
        trf("{} is not a valid PostgreSQL connection string: {}", name_, hide(why, secrets_)));
  }
  PQconninfoFree(options);
  conn_ = PQconnectdb(target.c_str());
  if (!conn_) throw Error(trf("cannot connect to {}: out of memory", name_));
  // The password in use may come from the environment or a password file rather than the target.
  // It joins the secrets before the status check, so the text of a failed login is masked too.
  if (const char* pass = PQpass(conn_); pass && *pass) secrets_.emplace_back(pass);
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message is taken before PQfinish because it is stored in the connection. A constructor
    // that throws gets no destructor call, so the connection is closed here.
    const std::string why = message();
    PQfinish(conn_);
    conn_ = nullptr;
    throw Error(trf("cannot connect to {}: {}", name_, why));
  }
  PQsetNoticeReceiver(conn_, quiet, nullptr);
  const char* encoding = PQparameterStatus(conn_, "server_encoding");
  if (!encoding || std::strcmp(encoding, "UTF8") != 0) {
    // Copied because the encoding text belongs to the connection, which is closed before the error
    // is built.
    const std::string found = encoding ? encoding : "?";
    PQfinish(conn_);
    conn_ = nullptr;
    throw Error(
        trf("{}: the database holds its texts in {}; finiquito needs a database in UTF8 "
            "(CREATE DATABASE ... ENCODING 'UTF8')",
            name_, found));
  }
  if (PQsetClientEncoding(conn_, "UTF8") != 0) fail(tr("setting the client encoding"), nullptr);
  // Every number as its shortest exact text, whatever the server's settings.
  exec("SET extra_float_digits = 1; SET datestyle = 'ISO'; SET standard_conforming_strings = on");
}

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

// Prefers the result's own message and falls back to the connection's last one, then to a fixed
// sentence, so the text is never empty. Masking comes last, after line breaks and prefixes are
// gone.
std::string Connection::message(const PGresult* r) const {
  const char* m = r ? PQresultErrorMessage(r) : nullptr;
  if (!m || !*m) m = conn_ ? PQerrorMessage(conn_) : "";
  std::string text = tidyMessage(m);
  // libpq prefixes some messages with "ERROR:  "; the context says it already.
  for (const char* prefix : {"ERROR:  ", "FATAL:  "})
    if (startsWith(text, prefix)) text.erase(0, std::strlen(prefix));
  if (text.empty()) text = tr("the server gave no reason");
  return hide(text, secrets_);
}

// Does not return. A data fault is recognised before the connection is examined, so it keeps its
// own error type. Without a result there is no SQLSTATE, and the outcome is a plain Error.
void Connection::fail(const std::string& what, const PGresult* r) const {
  const std::string text = fmt::format("{}: {}", what, message(r));
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (isDataFault(state)) throw DataError(text);
  if (PQstatus(conn_) != CONNECTION_OK)
    throw Error(trf("{} (the connection to {} was lost)", text, name_));
  throw Error(text);
}

// Takes ownership of raw at once, so it is freed on the throwing path as well; fail() copies what
// it needs from it first. PGRES_COPY_IN and an empty query count as success.
Result Connection::check(PGresult* raw, const std::string& what) {
  Result r(raw);
  if (!raw) fail(what, nullptr);
  const ExecStatusType s = PQresultStatus(raw);
  if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN || s == PGRES_EMPTY_QUERY)
    return r;
  fail(what, raw);
}

// With "SAVEPOINT a" queued, exec("SELECT 1") sends "SAVEPOINT a; SELECT 1" and returns the row of
// the SELECT.
Result Connection::exec(const std::string& sql) {
  if (queued_.empty()) return check(PQexec(conn_, sql.c_str()), name_);
  // Several statements in one simple query: the result is the last one's,
  // or the first error.
  std::string all;
  for (const std::string& q : queued_) all += q + "; ";
  // Emptied before sending, so statements that fail are not sent a second time with the next call.
  queued_.clear();
  return check(PQexec(conn_, (all + sql).c_str()), name_);
}

// Lets a caller cancel a queued statement instead of sending its counterpart. False means it was
// already sent, or something else was queued after it and may depend on it.
bool Connection::unqueue(const std::string& sql) {
  if (queued_.empty() || queued_.back() != sql) return false;
  queued_.pop_back();
  return true;
}

// Needed before calls that bypass exec() and run(), such as PQprepare and COPY; otherwise a queued
// savepoint would reach the server after the work it should precede.
void Connection::sendQueued() {
  if (queued_.empty()) return;
  std::string all;
  for (const std::string& q : queued_) all += (all.empty() ? "" : "; ") + q;
  queued_.clear();
  check(PQexec(conn_, all.c_str()), name_);
}

template <class Send, class Take>
void Connection::pipeline(size_t n, Send send, Take take) {
  // The queue is moved out first, so it is empty whether the pipeline succeeds or throws.
  std::vector<std::string> queued = std::move(queued_);
  queued_.clear();
  if (PQenterPipelineMode(conn_) != 1) fail(name_, nullptr);
  bool sent = true;
  for (const std::string& q : queued)
    sent =
        sent && PQsendQueryParams(conn_, q.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
  for (size_t i = 0; i < n && sent; ++i) sent = send(i) == 1;
  // The sync marks the end of the batch. After an error the server skips what remains up to this
  // point, and the read loop below stops on it.
  sent = sent && PQpipelineSync(conn_) == 1;
  // Every result up to the end of the pipeline: each statement's is taken
  // as it comes (while the server runs the next), until the first error.
  Result error;
  std::exception_ptr thrown;
  const size_t statements = queued.size() + n;
  // Counts finished statements, so it is also the position of the one whose result is arriving.
  // With two queued statements, positions 0 and 1 are theirs and position 2 is passed to take as
  // statement 0.
  size_t done = 0;
  bool synced = false;
  while (sent && !synced) {
    PGresult* raw = PQgetResult(conn_);
    if (!raw) {
      // The end of one statement's results.
      if (++done > statements + 1 || PQstatus(conn_) != CONNECTION_OK) break;
      continue;
    }
    Result r(raw);
    switch (PQresultStatus(raw)) {
      case PGRES_PIPELINE_SYNC:
        synced = true;
        break;
      case PGRES_FATAL_ERROR:
      case PGRES_BAD_RESPONSE:
      case PGRES_NONFATAL_ERROR:
        // Only the first error is kept, since it is the cause; the statements after it report
        // themselves as aborted.
        if (!error.get()) error = r;
        break;
      case PGRES_PIPELINE_ABORTED:
        break;
      default:
        // Results of queued statements are dropped. An exception from take is held back until the
        // remaining results are read, because leaving now would strand the connection in pipeline
        // mode.
        if (done >= queued.size() && !error.get() && !thrown) try {
            take(done - queued.size(), std::move(r));
          } catch (...) {
            thrown = std::current_exception();
          }
        break;
    }
  }
  // Leaving pipeline mode requires all results to have been read; the synchronous calls used
  // elsewhere, such as PQexec, are refused until then. A server error, if one was seen, explains
  // the failure better than the connection's message.
  if (!synced || PQexitPipelineMode(conn_) != 1) {
    if (error.get()) fail(name_, error.get());
    fail(name_, nullptr);
  }
  // A server error takes precedence over an exception from take.
  if (error.get()) fail(name_, error.get());
  if (thrown) std::rethrow_exception(thrown);
}

template <class Send>
Result Connection::pipelined(Send send) {
  // The pipeline runs one statement besides the queue, so take is called at most once, and failure
  // throws before this is returned.
  Result last;
  pipeline(
      1, [&](size_t) { return send(); }, [&](size_t, Result r) { last = std::move(r); });
  return last;
}

void Connection::runEach(const std::vector<std::pair<std::string, Params>>& statements,
                         const std::function<void(size_t, const Result&)>& take) {
  pipeline(
      statements.size(),
      [&](size_t i) {
        const Params& p = statements[i].second;
        // These pointers refer to strings inside statements and are needed just for the send call,
        // as libpq copies the values into its own buffer.
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const auto& v : p.values()) {
          values.push_back(v ? v->c_str() : nullptr);
          lengths.push_back(v ? static_cast<int>(v->size()) : 0);
        }
        return PQsendQueryPrepared(conn_, statements[i].first.c_str(),
                                   static_cast<int>(values.size()), values.data(), lengths.data(),
                                   nullptr, 0);
      },
      [&](size_t i, Result r) { take(i, r); });
}

namespace {
// libpq's view of a Params: pointers to its strings, with a null pointer standing for SQL NULL. It
// owns no text, so the Params must outlive it and stay unchanged until the statement is sent.
struct Raw {
  std::vector<const char*> values;
  std::vector<int> lengths;
  explicit Raw(const Params& p) {
    for (const auto& v : p.values()) {
      values.push_back(v ? v->c_str() : nullptr);
      lengths.push_back(v ? static_cast<int>(v->size()) : 0);
    }
  }
};
}  // namespace

// Goes through the pipeline only when something is queued. The null type array lets the server
// infer each parameter's type, unless the SQL has a cast.
Result Connection::exec(const std::string& sql, const Params& params) {
  Raw raw(params);
  if (!queued_.empty())
    return pipelined([&] {
      return PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(raw.values.size()), nullptr,
                               raw.values.data(), raw.lengths.data(), nullptr, 0);
    });
  return check(PQexecParams(conn_, sql.c_str(), static_cast<int>(raw.values.size()), nullptr,
                            raw.values.data(), raw.lengths.data(), nullptr, 0),
               name_);
}

bool Connection::prepared(const std::string& name) const {
  return std::find(prepared_.begin(), prepared_.end(), name) != prepared_.end();
}

// A name already prepared is accepted without comparing its SQL, so one name must always stand for
// one statement. It is recorded only after the server accepted it, and a failed prepare can be
// retried.
void Connection::prepare(const std::string& name, const std::string& sql) {
  if (prepared(name)) return;
  sendQueued();
  check(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr), name_);
  prepared_.push_back(name);
}

// The name must have been prepared on this connection; that is not checked here, and an unknown
// name comes back as the server's error.
Result Connection::run(const std::string& name, const Params& params) {
  Raw raw(params);
  if (!queued_.empty())
    return pipelined([&] {
      return PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(raw.values.size()),
                                 raw.values.data(), raw.lengths.data(), nullptr, 0);
    });
  return check(PQexecPrepared(conn_, name.c_str(), static_cast<int>(raw.values.size()),
                              raw.values.data(), raw.lengths.data(), nullptr, 0),
               name_);
}

void Connection::begin() {
  exec("BEGIN");
}
void Connection::commit() {
  exec("COMMIT");
}
void Connection::rollback() {
  // What was queued belonged to the transaction.
  queued_.clear();
  // Outside a transaction nothing is sent, so a rollback is harmless after a commit or once the
  // connection is lost.
  if (inTransaction()) exec("ROLLBACK");
}
// A transaction that has failed still counts, since it must be rolled back before the session can
// run anything else.
bool Connection::inTransaction() const {
  const PGTransactionStatusType s = PQtransactionStatus(conn_);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

// Advisory locks taken this way belong to the session, so a rollback does not release them, and a
// lock taken twice must be released twice. The text view points into the temporary result, so it
// is compared within the same expression.
bool Connection::tryLock(int64_t key) {
  return exec("SELECT pg_try_advisory_lock($1)", Params().add(key)).text(0, 0) == "t";
}
bool Connection::tryLockShared(int64_t key) {
  return exec("SELECT pg_try_advisory_lock_shared($1)", Params().add(key)).text(0, 0) == "t";
}
void Connection::lock(int64_t key) {
  exec("SELECT pg_advisory_lock($1)", Params().add(key));
}
void Connection::unlock(int64_t key) {
  exec("SELECT pg_advisory_unlock($1)", Params().add(key));
}

// --- COPY ----------------------------------------------------------------

Connection::CopyIn::CopyIn(Connection& c, const std::string& table,
                           const std::vector<std::string>& columns)
    : c_(c), table_(table) {
  c_.sendQueued();
  std::string cols;
  for (const std::string& col : columns) cols += (cols.empty() ? "" : ", ") + ("\"" + col + "\"");
  const std::string sql = fmt::format("COPY \"{}\" ({}) FROM STDIN", table, cols);
  // Sent directly rather than through exec(), so that an error names the table being loaded.
  Result r(PQexec(c_.conn_, sql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_COPY_IN) {
    open_ = false;
    c_.fail(trf("loading table {}", table_), r.get());
  }
}

Connection::CopyIn::~CopyIn() {
  if (!open_) return;
  // Abandoned (an error of the caller): the copy is refused as a whole.
  PQputCopyEnd(c_.conn_, "abandoned");
  while (PGresult* r = PQgetResult(c_.conn_)) PQclear(r);
}

// Appends one line in COPY's text format. The values a, NULL and an empty text become a, a tab,
// \N, a tab and a line break. Doubling backslashes keeps a value that really reads \N apart from
// NULL, and escaped tabs and line breaks cannot be taken for separators.
void Connection::CopyIn::row(const std::vector<std::optional<std::string>>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) buffer_.push_back('\t');
    if (!values[i]) {
      buffer_ += "\\N";
      continue;
    }
    for (char ch : *values[i]) {
      switch (ch) {
        case '\\':
          buffer_ += "\\\\";
          break;
        case '\t':
          buffer_ += "\\t";
          break;
        case '\n':
          buffer_ += "\\n";
          break;
        case '\r':
          buffer_ += "\\r";
          break;
        default:
          buffer_.push_back(ch);
      }
    }
  }
  buffer_.push_back('\n');
  ++rows_;
  // Sends once 1,048,576 bytes have gathered, so memory stays bounded by that plus one row. An
  // error in a row may therefore surface well after the call that added it.
  if (buffer_.size() >= (1u << 20)) flush();
}

void Connection::CopyIn::flush() {
  if (buffer_.empty()) return;
  if (PQputCopyData(c_.conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1)
    c_.fail(trf("loading table {}", table_), nullptr);
  buffer_.clear();
}

// Has to be called for the rows to be kept; a CopyIn destroyed without it abandons the load. If
// the last flush throws, open_ is still true and the destructor ends the COPY.
void Connection::CopyIn::finish() {
  flush();
  open_ = false;
  if (PQputCopyEnd(c_.conn_, nullptr) != 1) c_.fail(trf("loading table {}", table_), nullptr);
  Result last;
  bool failed = false;
  // Results are read until null even after a failure, because the connection accepts no new
  // command before that. The first failure is the one reported.
  while (PGresult* r = PQgetResult(c_.conn_)) {
    Result held(r);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed) {
      failed = true;
      last = held;
    }
  }
  if (failed) c_.fail(trf("loading table {}", table_), last.get());
}

}  // namespace finiquito::pg
