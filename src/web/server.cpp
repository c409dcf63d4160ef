/*
 * Serves the payroll workbench over HTTP or HTTPS: pages for a browser and a JSON API that calls
 * the app functions on one database. A request first passes screen, which checks where it comes
 * from and who sends it, and then reaches a handler registered by routes, whose exceptions become
 * JSON errors. Work that writes to the database goes through the one RunSlot: takeSlot, the work,
 * releaseSlot, while other requests read its progress. The header index and the background check
 * are kept in memory and renewed when the database's stamp differs. The constructor binds the port
 * before run listens, because the Host check and the cookie's name depend on it.
 */
#include "web/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "app/workbench.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"
#include "store/change_watch.hpp"
#include "store/store.hpp"
#include "web/assets.hpp"
#include "web/pages.hpp"

namespace finiquito::web {

namespace {

using Clock = std::chrono::steady_clock;

// The largest request body taken: a CSV file to import, at most.
constexpr size_t kMaxBody = size_t{10} << 20;

// An error answered as {"error": text} with its status.
struct HttpError {
  // Thrown by handlers and helpers. It does not derive from std::exception, so answering needs a
  // catch clause of its own for it.
  int status;
  std::string text;
};

// Draws the given number of bytes from the kernel and writes them as twice as many hex digits: 24
// bytes give a text of 48. A failure throws, so no token is made from a partly filled buffer.
std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from the bytes already drawn.
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(trf("cannot draw a random token: {}", std::strerror(errno)));
    }
    got += static_cast<size_t>(n);
  }
  std::string hex;
  // The unsigned char keeps a high byte from being widened to a negative number, and 02x keeps the
  // leading zero: 10 becomes 0a, 255 becomes ff.
  for (unsigned char c : raw) hex += fmt::format("{:02x}", c);
  return hex;
}

// Compares two secrets in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b) {
  // An empty text matches nothing, not even another empty one, so a request without a cookie or a
  // header cannot pass by comparing blank with blank.
  if (a.size() != b.size() || a.empty()) return false;
  // The differences of all positions are gathered in diff with no early return; one differing bit
  // anywhere leaves it nonzero.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads the first line of the file as the token; later lines are ignored. A token that breaks the
// rules stops the start of the server with an Error.
std::string readToken(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(trf("cannot read the token file {}", file));
  std::string token;
  std::getline(in, token);
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  // The blanks at the end, such as the carriage return of a Windows line end, are gone by now, so
  // the length counts the token alone. The characters allowed are 33 to 126, which also rules out
  // blanks inside it, so the token fits on one header line.
  if (token.size() < 16 || token.size() > 256 ||
      !std::all_of(token.begin(), token.end(), [](unsigned char c) { return c > 32 && c < 127; }))
    throw Error(trf("the token in {} must be 16 to 256 printable characters without blanks", file));
  return token;
}

// Tells whether an address can be reached from this machine alone, which is what lets the
// constructor serve without TLS. A host name other than localhost counts as not loopback, because
// names are not resolved here.
bool isLoopback(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  // The whole 127 block is loopback, not just its first address. ntohl puts the first of the four
  // numbers into the top byte, and the shift by 24 leaves that number to compare.
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Lowers ASCII letters for comparing host names and origins, where case does not matter. The cast
// to unsigned char is needed because tolower is undefined for negative values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A change of the database file or its write-ahead log since the last look.
template <class F>
std::string captured(F&& write) {
  // Runs a function that writes to a stream and returns what it wrote. The app's writers take a
  // stream while httplib wants a text, so the answers of the routes pass through here. If the
  // writer throws, nothing has been put into the response yet.
  std::ostringstream out;
  write(out);
  return out.str();
}

// Reads a date parameter. One that is absent or empty gives nullopt, or a 400 when it is required,
// so a caller that passes required as true may dereference the result without a test.
std::optional<DayNumber> dateParam(const httplib::Request& req, const char* name, bool required) {
  if (!req.has_param(name) || req.get_param_value(name).empty()) {
    if (required)
      throw HttpError{400, trf("the parameter {} (a date YYYY-MM-DD) is missing", name)};
    return std::nullopt;
  }
  const std::string text = req.get_param_value(name);
  const std::optional<DayNumber> d = DayNumber::parseIso(text);
  // A text that parses to an unset date is refused like one that does not parse, so a date
  // returned from here is a set one.
  if (!d || !d->isSet())
    throw HttpError{400, trf("{}: expected a date YYYY-MM-DD: {}", name, text)};
  return d;
}

// An empty value counts as missing, so callers get a text of at least one character.
std::string requiredParam(const httplib::Request& req, const char* name) {
  if (!req.has_param(name) || req.get_param_value(name).empty())
    throw HttpError{400, trf("the parameter {} is missing", name)};
  return req.get_param_value(name);
}

// Reads a whole number within lo and hi, both included. The fallback stands in for an absent
// parameter alone and is not checked against the range; a parameter that is present but empty is
// refused.
long wholeParam(const httplib::Request& req, const char* name, long fallback, long lo, long hi) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  // Digits only, so a sign, a blank or a decimal point is refused. Nine digits at most keep stol
  // from overflowing even where long has 32 bits: the largest is 999999999.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw HttpError{400, trf("{}: expected a whole number from {} to {}: {}", name, lo, hi, text)};
  const long v = std::stol(text);
  if (v < lo || v > hi)
    throw HttpError{400, trf("{}: expected a whole number from {} to {}: {}", name, lo, hi, text)};
  return v;
}

// Sets the status as well as the body, so a handler that ends here needs no other call to answer.
void sendJson(httplib::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}
void sendError(httplib::Response& res, int status, const std::string& text) {
  sendJson(res, nlohmann::json{{"error", text}}.dump(), status);
}

// The employee files whose findings of `check` concern one employee, keyed
// by the employee's code (alone or followed by a blank).
const std::set<std::string>& employeeTables() {
  // Built on the first call and shared afterwards. A finding on a table outside this set is left
  // out of the headers page by latestCheck, though /api/check still reports it.
  static const std::set<std::string> kTables{"EMP", "LQE", "LQD", "HSL", "CES", "VAC",
                                             "APE", "AHE", "MSP", "EBE", "OGR"};
  return kTables;
}
std::string employeeOfKey(const std::string& key) {
  // Without a blank, find gives npos and substr returns the whole key. A key made of E7, a blank
  // and a date gives E7.
  return key.substr(0, key.find(' '));
}

}  // namespace

// --- the runs the server starts ---------------------------------------------

// The one run of the server at a time (a settlement that writes, or an
// import): its progress for the pages, and its result.
struct RunSlot {
  // Guards the fields below. Request threads and the worker share them, so both sides hold it for
  // every read or write, but not while they join a thread.
  std::mutex m;
  // Set by takeSlot and cleared by releaseSlot; while it is true, another takeSlot is refused with
  // 409.
  bool busy = false;
  // Goes up by one with each run taken, so a page can tell the run it started from a later one.
  long id = 0;
  std::string kind;  // "global", "employee" or "import"
  std::string employee;
  bool dryRun = false;
  // Headers settled so far and headers in all. Both are 0 until the run reports its start through
  // runStarted.
  long done = 0, total = 0;
  Clock::time_point started{};
  std::string waiting;  // what the run waits for, "" when it does not
  // A request to stop, not a stop: WebRuntime hands it on when the settlement next asks.
  bool cancel = false;
  bool finished = false;
  // Status and result hold the answer of the last run, kept until the next takeSlot clears them,
  // so a page that asks late still finds it.
  int status = 200;
  std::string result;  // the JSON the run answered
  // The thread of a run started by /api/runs. Work done on the request's own thread leaves it
  // empty. It must be joined before it is assigned again or destroyed, or the program terminates.
  std::thread worker;
};

// The runtime of a run of the server: progress and waits into the slot, a
// stop when the run is cancelled or the server stops.
class WebRuntime : public Runtime {
 public:
  // The slot may be null, for work that shows no progress, such as a dry run or an explanation;
  // then only the server's stop ends it. The flag and the options are held by reference, so their
  // owner must outlive this object.
  WebRuntime(RunSlot* slot, const std::atomic<bool>& stopping, const ServeOptions& o)
      : slot_(slot), stopping_(stopping), options_(o) {}
  void message(const Message&) override {}
  bool fatalError(const std::string&) override { return false; }
  // The server's stop is an atomic and is asked first, without a lock; the cancel flag belongs to
  // the slot and is read under its mutex.
  bool stopRequested() override {
    if (stopping_) return true;
    if (!slot_) return false;
    std::lock_guard<std::mutex> g(slot_->m);
    return slot_->cancel;
  }
  // These two counts are the runtime's own, kept even without a slot; settleNow compares them to
  // see whether a stop left headers unsettled.
  long done() const { return done_; }
  long total() const { return total_; }
  // Restarts the clock and clears the waiting text: the time spent waiting before the first header
  // would otherwise lower the rate, and the page would go on showing the run as waiting.
  void runStarted(long headers) override {
    total_ = headers;
    if (!slot_) return;
    std::lock_guard<std::mutex> g(slot_->m);
    slot_->total = headers;
    slot_->done = 0;
    slot_->waiting.clear();
    slot_->started = Clock::now();
  }
  void headerDone() override {
    ++done_;
    long done = 0;
    if (slot_) {
      std::lock_guard<std::mutex> g(slot_->m);
      done = ++slot_->done;
    }
    // The callback gets a copy of the count after the lock is released, so it may take its time,
    // or ask for the progress, without blocking the slot.
    if (options_.headerDone) options_.headerDone(done);
  }
  bool employeeFailed(const EmployeeError&) override { return true; }
  void waiting(const std::string& what) override {
    // The progress says it before the log does: whoever read the log finds
    // the run waiting.
    if (slot_) {
      // The text stays in the slot until runStarted or the next takeSlot clears it; as long as it
      // is there, progressJson reports the state as waiting.
      std::lock_guard<std::mutex> g(slot_->m);
      slot_->waiting = what;
    }
    std::cerr << "finiquito: " << what << "\n";
  }
  BatchPolicy batchPolicy() override { return options_.batch.value_or(BatchPolicy{}); }

 private:
  RunSlot* slot_;
  const std::atomic<bool>& stopping_;
  const ServeOptions& options_;
  long done_ = 0, total_ = 0;
};

// Everything the handlers share. They hold a plain pointer or reference to it, so it lives on the
// heap behind a unique_ptr and its address stays the same.
struct Server::Impl {
  ServeOptions options;
  // Three separate secrets: the token is what the user is given, the session is what the cookie
  // carries after the exchange, and csrf is put into the pages for their changes. Thus the token
  // itself is not stored in the cookie.
  std::string token, session, csrf;
  std::string cookieName;
  bool tls = false;
  int port = 0;
  std::unique_ptr<httplib::Server> http;
  // Atomic because it is read by request threads and runs without a lock. Nothing sets it back to
  // false: a stopped server is not started again.
  std::atomic<bool> stopping{false};
  RunSlot slot;

  // What `check` found, for the headers page: worked out in the background
  // (at the start, and again once the database changed and no run of the
  // server is changing it), so that no page waits for it.
  struct Checked {
    // The database's stamp taken before the check began. latestCheck compares it with the present
    // one to see whether the findings are out of date.
    std::string stamp;
    std::map<std::string, std::vector<std::string>> byEmployee;
  };
  // Guards checked, checkRunning and checkWorker. latestCheck takes the slot's mutex while it
  // holds this one, so nothing may take them in the opposite order.
  std::mutex checkMutex;
  // Replaced as a whole and not changed in place, so a request can go on reading its copy of the
  // pointer while a newer result comes in.
  std::shared_ptr<const Checked> checked;
  bool checkRunning = false;
  std::thread checkWorker;

  // When the database changed (what is kept of it is then read again).
  ChangeWatch changes;

  // changes is built from the member options, which is declared earlier and so already filled; the
  // parameter o has been moved from by then.
  explicit Impl(ServeOptions o) : options(std::move(o)), changes(options.database) {}

  // --- security ---

  std::set<std::string> allowedHosts() const {
    std::set<std::string> hosts{"localhost", "127.0.0.1", "::1"};
    std::string bind = lower(options.bind);
    // The wildcard addresses mean every interface and are not names to reach the server by, so the
    // machine's host name is added in their place. A definite address is added as it is.
    if (bind != "0.0.0.0" && bind != "::")
      hosts.insert(bind);
    else {
      // The buffer starts as zeros and its last byte is not offered to gethostname, so the name
      // ends with a zero even when it was cut.
      char name[256] = {};
      if (::gethostname(name, sizeof name - 1) == 0) hosts.insert(lower(name));
    }
    return hosts;
  }

  // The Host header names this server: a name it is reached by and its port.
  bool hostAllowed(const std::string& host) const {
    std::string name, portText;
    // An IPv6 address stands in brackets because it holds colons itself: [::1]:8080 gives the name
    // ::1 and the port 8080. Anything but a colon after the bracket is refused.
    if (!host.empty() && host[0] == '[') {
      const size_t close = host.find(']');
      if (close == std::string::npos) return false;
      name = host.substr(1, close - 1);
      if (close + 1 < host.size()) {
        if (host[close + 1] != ':') return false;
        portText = host.substr(close + 2);
      }
    } else {
      const size_t colon = host.rfind(':');
      name = host.substr(0, colon);
      if (colon != std::string::npos) portText = host.substr(colon + 1);
    }
    // Both parts must match. A foreign name that was made to resolve to this machine carries its
    // own name in the Host header and fails on the list of names.
    if (portText != std::to_string(port)) return false;
    return allowedHosts().count(lower(name)) > 0;
  }

  // Finds the session in the Cookie header, which holds pairs parted by semicolons. Gives an empty
  // text when the cookie is absent, and sameSecret then refuses it.
  std::string cookieOf(const httplib::Request& req) const {
    const std::string header = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
      size_t end = header.find(';', at);
      if (end == std::string::npos) end = header.size();
      std::string part = header.substr(at, end - at);
      // Removes the blank that follows a semicolon. For a part of nothing but blanks
      // find_first_not_of gives npos, and the whole part is erased.
      part.erase(0, part.find_first_not_of(' '));
      // The equals sign belongs to the comparison: without it, finiquito_80 would also match the
      // cookie of a server on port 8080.
      if (part.rfind(cookieName + "=", 0) == 0) return part.substr(cookieName.size() + 1);
      at = end + 1;
    }
    return "";
  }

  bool bearer(const httplib::Request& req) const {
    const std::string a = req.get_header_value("Authorization");
    // The seven characters cut off are the word Bearer and its blank. The word is compared with
    // its case as written here.
    return a.rfind("Bearer ", 0) == 0 && sameSecret(a.substr(7), token);
  }

  static bool isApi(const httplib::Request& req) { return req.path.rfind("/api/", 0) == 0; }

  void refuse(const httplib::Request& req, httplib::Response& res, int status,
              const std::string& text) {
    // Programs and the script of the pages read JSON, so an API path or a POST gets an error
    // object; someone opening a page gets a page to read.
    if (isApi(req) || req.method == "POST") {
      sendError(res, status, text);
      return;
    }
    res.status = status;
    res.set_content(messagePage(status, text), "text/html; charset=utf-8");
  }

  // Every request: the Host, the token, and for a change the CSRF token and
  // the Origin. Handled: the request was answered here.
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    // Comes first: the redirect and the Origin check further down rely on the Host having been
    // accepted.
    if (!hostAllowed(req.get_header_value("Host"))) {
      refuse(req, res, 403, tr("this server answers only to its own address"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Content-Length")) {
      const std::string length = req.get_header_value("Content-Length");
      // More than 12 characters is refused before the number is read, so the conversion cannot
      // overflow. The limit is 10 times 1048576, or 10485760 bytes: a body of exactly that size
      // passes, one byte more does not.
      if (length.size() > 12 || std::strtoull(length.c_str(), nullptr, 10) > kMaxBody) {
        refuse(req, res, 413, trf("the request is larger than {} MiB", kMaxBody >> 20));
        // The body has not been read at this point. On a connection kept open, its bytes would be
        // taken for the next request.
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      refuse(req, res, 405, tr("only GET and POST are answered"));
      return httplib::Server::HandlerResponse::Handled;
    }
    // The address's token: exchanged for the cookie, and taken out of the
    // address bar by sending the browser to the same page without it.
    if (req.has_param("token") && req.method == "GET" && !isApi(req)) {
      // A wrong token is refused even when the browser also holds a good cookie, because this test
      // comes before the one of the cookie.
      if (!sameSecret(req.get_param_value("token"), token)) {
        refuse(req, res, 401, tr("the token of this address is not the server's"));
        return httplib::Server::HandlerResponse::Handled;
      }
      res.status = 303;
      res.set_header("Location", req.path);
      // HttpOnly keeps scripts from reading the cookie, and SameSite=Strict keeps the browser from
      // sending it with requests that other sites start. Secure is added under TLS alone, as a
      // browser may not send such a cookie back over plain HTTP.
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict{}",
                                               cookieName, session, tls ? "; Secure" : ""));
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool byBearer = bearer(req);
    // The cookie counts only when no valid bearer token came along. The checks for a change below
    // depend on which of the two let the request in.
    const bool byCookie = !byBearer && sameSecret(cookieOf(req), session);
    if (!byBearer && !byCookie) {
      refuse(
          req, res, 401,
          tr("open the address that finiquito serve printed (with its token), or send the header "
             "Authorization: Bearer TOKEN"));
      res.set_header("WWW-Authenticate", "Bearer");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST") {
      const std::string origin = req.get_header_value("Origin");
      const std::string own =
          std::string(tls ? "https://" : "http://") + req.get_header_value("Host");
      // A program with the bearer token may send no Origin; a browser always does.
      if ((byCookie || !origin.empty()) && lower(origin) != lower(own)) {
        refuse(req, res, 403, tr("a change must come from the workbench's own pages (Origin)"));
        return httplib::Server::HandlerResponse::Handled;
      }
      // Asked of the cookie alone, because a browser attaches a cookie by itself. A program must
      // add the Authorization header on purpose, which already shows the intent.
      if (byCookie && !sameSecret(req.get_header_value("X-CSRF-Token"), csrf)) {
        refuse(req, res, 403, tr("a change needs the page's CSRF token"));
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // Unhandled lets httplib go on to the routes; Handled, returned above, sends the answer
    // already written.
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // --- what the pages show ---

  std::string messagePage(int status, const std::string& text) const {
    return renderMessagePage(status, text);
  }

  // The headers for the headers page and the counts, read again when the
  // database changed.
  std::mutex indexMutex;
  // Kept with the stamp it was read under, both guarded by indexMutex. Callers share the index, so
  // an older one stays alive until the last request using it is done.
  std::shared_ptr<const app::HeaderIndex> index;
  std::string indexStamp;
  std::shared_ptr<const app::HeaderIndex> headerIndex() {
    // Held during the read too, so requests arriving together wait for one read and do not start
    // one each.
    std::lock_guard<std::mutex> g(indexMutex);
    // The stamp before the read: a change made while it reads is read again.
    const std::string stamp = changes.stamp();
    if (!index || stamp != indexStamp) {
      // If the read throws, the old index and the old stamp both stay, and the next call tries
      // again.
      index = app::HeaderIndex::read(options.database);
      indexStamp = stamp;
    }
    return index;
  }

  // Takes the slot's mutex itself, so it must not be called by code that already holds it.
  bool runInProgress() {
    std::lock_guard<std::mutex> g(slot.m);
    return slot.busy;
  }

  // The findings of `check` that concern each employee, as last worked out
  // (null before the first is done); a newer one is started when the
  // database changed.
  std::shared_ptr<const Checked> latestCheck() {
    std::lock_guard<std::mutex> g(checkMutex);
    const std::string stamp = changes.stamp();
    // Starts a check when none is under way, the server is not stopping, and there is either no
    // result yet or an outdated one. The first check starts even during a run; a repeated one
    // waits for the run to end, since a run that writes would soon make its findings old.
    if (!checkRunning && !stopping && (!checked || (checked->stamp != stamp && !runInProgress()))) {
      // The thread of the last check has ended its work but is still joinable, and assigning over
      // a joinable thread terminates the program. The wait is short: checkRunning is already
      // false, so the worker has nothing left to do.
      if (checkWorker.joinable()) checkWorker.join();
      checkRunning = true;
      checkWorker = std::thread([this, stamp] {
        std::shared_ptr<Checked> c;
        try {
          const app::CheckReport report = app::checkDatabase(options.database);
          c = std::make_shared<Checked>();
          // The stamp from before the check: a change made while it ran gives a different stamp,
          // and the check is done again.
          c->stamp = stamp;
          for (const app::CheckFinding& f : report.findings) {
            if (!employeeTables().count(f.table)) continue;
            // Keeps the problems, and of the other findings those of the check named refused.
            if (!f.problem && f.check != "refused") continue;
            c->byEmployee[employeeOfKey(f.key)].push_back(f.text);
          }
        } catch (const std::exception&) {
          // A database check cannot read is said by /api/check itself.
        }
        std::lock_guard<std::mutex> done(checkMutex);
        // After a failed check c is null and the former result stays. Its stamp still differs, or
        // there is no result at all, so a later request starts another check.
        if (c) checked = std::move(c);
        checkRunning = false;
      });
    }
    // Returns at once with what is known now, not with the outcome of the check just started. It
    // may be null or describe an earlier state of the database.
    return checked;
  }
  // Takes the thread out under the lock but joins it outside: the worker needs checkMutex to store
  // its result, and a join that held it would wait forever.
  void joinCheck() {
    std::thread worker;
    {
      std::lock_guard<std::mutex> g(checkMutex);
      worker = std::move(checkWorker);
    }
    if (worker.joinable()) worker.join();
  }

  // --- runs ---

  // Takes the slot for a run, or refuses it with 409.
  void takeSlot(const std::string& kind, const std::string& employee, bool dryRun) {
    if (options.readOnly && !(dryRun && kind != "import"))
      throw HttpError{403, tr("the workbench is read-only (--read-only): nothing can be changed")};
    std::unique_lock<std::mutex> g(slot.m);
    // The counts in the message are read under the lock. Only a Global run gets the message with
    // numbers; other kinds of work get the general one.
    if (slot.busy)
      throw HttpError{409, slot.kind == "global"
                               ? trf("a Global run is in progress ({} of {} headers): wait for it "
                                     "to end or cancel it",
                                     slot.done, slot.total)
                               : tr("another change is in progress: wait for it to end")};
    if (stopping) throw HttpError{409, tr("the server is stopping")};
    // A finished background run leaves its thread behind to be joined. It is taken out of the slot
    // so that the slot can hold a new one.
    std::thread previous = std::move(slot.worker);
    g.unlock();
    if (previous.joinable()) previous.join();
    g.lock();
    slot.busy = true;
    ++slot.id;
    slot.kind = kind;
    slot.employee = employee;
    slot.dryRun = dryRun;
    // What the last run left is cleared, so the progress of the new one does not show old counts
    // or an old result.
    slot.done = slot.total = 0;
    slot.started = Clock::now();
    slot.waiting.clear();
    slot.cancel = false;
    slot.finished = false;
    slot.result.clear();
    slot.status = 200;
  }
  void releaseSlot(int status, std::string result) {
    // The flags and the answer change under one lock, so a page that sees finished also finds the
    // status and the result that belong to it.
    std::lock_guard<std::mutex> g(slot.m);
    slot.busy = false;
    slot.finished = true;
    slot.status = status;
    slot.result = std::move(result);
  }

  struct SettleRequest {
    app::SettleOptions options;
  };
  // Turns the body of a request into options and refuses what is contradictory, before the slot is
  // taken or the database touched. The database and the user come from the server's options and
  // not from the request.
  SettleRequest settleRequest(const nlohmann::json& body) {
    if (!body.is_object()) throw HttpError{400, tr("the body must be a JSON object")};
    SettleRequest r;
    r.options.database = options.database;
    // An absent flag is false. One that is present must be a JSON boolean, so null, 1 or the text
    // true is refused.
    auto flag = [&](const char* name) {
      if (!body.contains(name)) return false;
      if (!body[name].is_boolean()) throw HttpError{400, trf("{} must be true or false", name)};
      return body[name].get<bool>();
    };
    r.options.global = flag("global");
    r.options.dryRun = flag("dry_run");
    r.options.stopOnError = flag("stop_on_error");
    r.options.user = options.user;
    if (body.contains("employee")) {
      if (!body["employee"].is_string() || body["employee"].get<std::string>().empty())
        throw HttpError{400, tr("employee must be an employee's code")};
      r.options.employee = body["employee"].get<std::string>();
    }
    // Both sides are equal in the two wrong cases: global with an employee (true and true), and
    // neither of them (false and false). Exactly one of the two passes.
    if (r.options.global == !r.options.employee.empty())
      throw HttpError{400, tr("say \"global\": true or \"employee\": CODE")};
    // A null date counts as absent, so a page may send the field empty.
    if (body.contains("date") && !body["date"].is_null()) {
      const std::optional<DayNumber> d = body["date"].is_string()
                                             ? DayNumber::parseIso(body["date"].get<std::string>())
                                             : std::nullopt;
      if (!d || !d->isSet()) throw HttpError{400, tr("date: expected a date YYYY-MM-DD")};
      if (r.options.global) throw HttpError{400, tr("a Global run takes no date")};
      r.options.date = *d;
    }
    // The journal's command: what the workbench was asked.
    r.options.command =
        "serve: settle " +
        (r.options.global ? std::string("--global") : "--employee " + r.options.employee) +
        (r.options.date ? " --date " + r.options.date->iso() : "") +
        (r.options.stopOnError ? " --stop-on-error" : "");
    // For employee E7 with stop_on_error the command reads: serve: settle --employee E7
    // --stop-on-error. The flag dry_run leaves no trace in it.
    return r;
  }

  // Settles as asked, on this thread: the JSON of settle --json and its status.
  std::pair<int, std::string> settleNow(const app::SettleOptions& s, RunSlot* progress) {
    // Without a progress slot nothing can cancel this work but the server's stop. The runtime
    // still counts the headers for the message below.
    WebRuntime rt(progress, stopping, options);
    try {
      // Exceptions become a status and a body here instead of leaving the method. The caller must
      // still release the slot, and on a background thread an exception that got out would end the
      // program.
      app::SettleOutcome r = app::settle(s, &rt);
      // Stopped by a cancel or the server's stop before the last header: said
      // as the command line says it.
      if (r.failure.empty() && r.stopped && rt.done() < rt.total())
        r.failure =
            trf("stopped at your request after {} of {} headers; the headers settled so far are "
                "complete, "
                "the others were not touched",
                rt.done(), rt.total());
      // A failure told in the outcome, the stop message included, is still answered with 200 and
      // stands in the JSON; 400 and 500 are for exceptions. A stop that came after the last header
      // is not a failure: 120 of 120 done leaves it empty.
      return {200, captured([&](std::ostream& out) { app::writeJson(out, options.database, r); })};
    } catch (const Error& e) {
      return {400, nlohmann::json{{"error", e.what()}}.dump()};
    } catch (const std::bad_alloc&) {
      return {500, nlohmann::json{{"error", tr("out of memory")}}.dump()};
    } catch (const std::exception& e) {
      return {500, nlohmann::json{{"error", e.what()}}.dump()};
    }
  }

  // A picture of the slot under one lock, so that the counts, the state and the result fit
  // together. Callers must not hold the slot's mutex.
  nlohmann::json progressJson() {
    std::lock_guard<std::mutex> g(slot.m);
    nlohmann::json j;
    j["id"] = slot.id;
    j["state"] = slot.busy       ? (slot.waiting.empty() ? "running" : "waiting")
                 : slot.finished ? "finished"
                                 : "idle";
    j["kind"] = slot.kind;
    j["employee"] = slot.employee;
    j["dry_run"] = slot.dryRun;
    j["done"] = slot.done;
    j["total"] = slot.total;
    j["waiting"] = slot.waiting;
    j["cancelled"] = slot.cancel;
    const double seconds = std::chrono::duration<double>(Clock::now() - slot.started).count();
    // The average since the run started: 30 headers in 15 seconds give a rate of 2, and with 120
    // in all 90 remain, so seconds_left is 45. Before the first header is done the rate is 0 and
    // seconds_left is null, which avoids a division by zero.
    const double rate = seconds > 0 && slot.done > 0 ? slot.done / seconds : 0;
    j["seconds"] = seconds;
    j["rate"] = rate;
    j["seconds_left"] =
        rate > 0 ? nlohmann::json((slot.total - slot.done) / rate) : nlohmann::json(nullptr);
    if (slot.finished) {
      j["status"] = slot.status;
      // The stored text is parsed back so that it sits in the answer as an object and not as a
      // quoted text. The false makes the parser report bad input by its return value, not by an
      // exception.
      j["result"] = nlohmann::json::parse(slot.result, nullptr, false);
    }
    return j;
  }

  // --- the routes ---

  void routes();
  void page(const char* pattern, const char* name);
};

namespace {

// Answers with what the handler writes; an HttpError or an Error as JSON.
template <class F>
httplib::Server::Handler answering(F handler) {
  // The handler is captured by value, because the function returned here is kept by httplib long
  // after routes has ended.
  return [handler](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const HttpError& e) {
      sendError(res, e.status, e.text);
    } catch (const Error& e) {
      sendError(res, 400, e.what());
    } catch (const std::bad_alloc&) {
      // Stands before the clause for std::exception, from which bad_alloc derives; the other way
      // round it would not be reached.
      sendError(res, 500, tr("out of memory"));
    } catch (const std::exception& e) {
      sendError(res, 500, e.what());
    }
  };
}

// Accepts any JSON value. Callers that need an object must test for it before they look up fields.
nlohmann::json bodyJson(const httplib::Request& req) {
  nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
  if (j.is_discarded()) throw HttpError{400, tr("the body is not JSON")};
  return j;
}

}  // namespace

void Server::Impl::page(const char* pattern, const char* name) {
  // The name is captured as a pointer, which holds because routes passes string literals. The page
  // is rendered anew for each request and carries the CSRF token that screen expects back with a
  // change.
  http->Get(pattern, [this, name](const httplib::Request&, httplib::Response& res) {
    res.set_content(renderPage(name, csrf, options.readOnly), "text/html; charset=utf-8");
  });
}

void Server::Impl::routes() {
  httplib::Server& s = *http;
  page("/", "payroll");
  page("/headers", "headers");
  // One and the same page for every employee: the code in the path only has to be present and is
  // not looked at here.
  page(R"(/employee/[^/]+)", "employee");
  page("/run", "run");
  page("/liabilities", "liabilities");
  page("/import", "import");
  // The pattern admits small letters and underscores, then a dot and css or js, so a slash cannot
  // be part of the name. The first match is the whole file name, the second its ending.
  s.Get(R"(/static/([a-z_]+\.(css|js)))", [](const httplib::Request& req, httplib::Response& res) {
    bool found = false;
    const std::string name = req.matches[1];
    const std::string_view bytes = embeddedAsset(name, found);
    if (!found) {
      sendError(res, 404, tr("no such page"));
      return;
    }
    res.set_content(std::string(bytes), name.size() > 3 && name.substr(name.size() - 3) == ".js"
                                            ? "text/javascript; charset=utf-8"
                                            : "text/css; charset=utf-8");
  });

  s.Get("/api/openapi.json", [](const httplib::Request&, httplib::Response& res) {
    bool found = false;
    sendJson(res, std::string(embeddedAsset("openapi.json", found)));
  });
  s.Get("/api/texts",
        [](const httplib::Request&, httplib::Response& res) { sendJson(res, pageTextsJson()); });

  s.Get("/api/overview", answering([this](const httplib::Request&, httplib::Response& res) {
          // The counts come from the index kept in memory, while the company is read from the
          // database for each request.
          const app::PayrollCounts c = headerIndex()->counts();
          const app::Company company = app::readCompany(options.database);
          nlohmann::json j;
          j["database"] = databaseName(options.database);  // without a password
          j["read_only"] = options.readOnly;
          j["language"] = languageCode(currentLanguage());
          j["company"] = {{"name", company.name},
                          {"tax_id", company.taxId},
                          {"address", company.address},
                          {"city", company.city}};
          j["employees"] = c.employees;
          j["headers"] = c.headers;
          j["pending"] = c.pending;
          j["settled"] = c.settled;
          j["closed"] = c.closed;
          j["approved"] = c.approved;
          j["tables"] = nlohmann::json::array();
          for (const TableInfo* t : allTables()) j["tables"].push_back(t->name);
          sendJson(res, j.dump());
        }));

  s.Get("/api/check", answering([this](const httplib::Request&, httplib::Response& res) {
          // Checks on this request's thread and answers with all findings as of now, unlike the
          // headers page, which takes the last result of the background check.
          const app::CheckReport report = app::checkDatabase(options.database);
          sendJson(res, captured([&](std::ostream& out) { app::writeCheckJson(out, report); }));
        }));

  s.Get("/api/headers", answering([this](const httplib::Request& req, httplib::Response& res) {
          app::HeaderQuery q;
          q.search = req.get_param_value("q");
          if (req.has_param("sort")) {
            const auto sort = app::parseHeaderSort(req.get_param_value("sort"));
            if (!sort) throw HttpError{400, tr("sort is employee, name, date or state")};
            q.sort = *sort;
          }
          if (req.has_param("order")) {
            const std::string order = req.get_param_value("order");
            if (order != "asc" && order != "desc") throw HttpError{400, tr("order is asc or desc")};
            q.descending = order == "desc";
          }
          // Both ranges end within the nine digits that wholeParam takes. The limit must be at
          // least 1 and is 50 when not given.
          q.offset = wholeParam(req, "offset", 0, 0, 100'000'000);
          q.limit = wholeParam(req, "limit", 50, 1, app::kMaxHeaderPage);
          const app::HeaderPage page = headerIndex()->page(q);
          // May be null or slightly old, so the page does not wait for a check.
          const std::shared_ptr<const Checked> check = latestCheck();
          nlohmann::json j;
          j["total"] = page.total;
          j["offset"] = q.offset;
          j["limit"] = q.limit;
          j["headers"] = nlohmann::json::array();
          for (const app::HeaderRow& r : page.rows) {
            nlohmann::json h{{"employee", r.employee},
                             {"name", r.name},
                             {"date", r.date.isSet() ? r.date.iso() : ""},
                             {"reason", r.reason},
                             {"status", r.status},
                             {"state", app::stateName(r.state)}};
            // For a pending header: whether check finds anything that refuses or
            // stops the employee (null while the first check is being worked out).
            if (r.state == app::HeaderState::Pending) {
              // When check is null the iterator is a mere placeholder. The next line tests check
              // first and so does not compare it.
              auto it =
                  check ? check->byEmployee.find(r.employee) : decltype(check->byEmployee.end()){};
              const bool found = check && it != check->byEmployee.end();
              // Three answers: true when the last check found nothing against the employee, false
              // when it did, and null while no check has finished. In the last case why_not is an
              // empty list, which does not mean that nothing was found.
              h["would_settle"] = check ? nlohmann::json(!found) : nlohmann::json(nullptr);
              h["why_not"] = found ? nlohmann::json(it->second) : nlohmann::json::array();
            }
            j["headers"].push_back(std::move(h));
          }
          sendJson(res, j.dump());
        }));

  s.Get("/api/employee", answering([this](const httplib::Request& req, httplib::Response& res) {
          const std::string code = requiredParam(req, "employee");
          const app::EmployeeFile f = app::readEmployee(options.database, code);
          // An employee without a record of their own but with headers is still shown, with found
          // false; 404 needs both to be missing.
          if (!f.found && f.headers.empty())
            throw HttpError{404, trf("there is no employee {}", code)};
          nlohmann::json j;
          j["employee"] = f.code;
          j["found"] = f.found;
          j["name"] = f.name;
          j["document"] = f.document;
          j["hired"] = f.hired.isSet() ? f.hired.iso() : "";
          j["payroll_type"] = f.payrollType;
          j["payroll_class"] = f.payrollClass;
          j["contract_type"] = f.contractType;
          j["read_only"] = options.readOnly;
          j["headers"] = nlohmann::json::array();
          const app::PayrollNames names = app::readNames(options.database, {f.code});
          for (size_t i = 0; i < f.headers.size(); ++i) {
            const app::HeaderRow& r = f.headers[i];
            nlohmann::json h{{"date", r.date.isSet() ? r.date.iso() : ""},
                             {"reason", r.reason},
                             {"status", r.status},
                             {"state", app::stateName(r.state)}};
            nlohmann::json lines = nlohmann::json::array();
            // stored runs parallel to headers: the entry at i holds the lines of header i, so the
            // two must keep the same order and length.
            const app::SettleOutcome& st = f.stored[i];
            // Both groups go into one list, lines first and then kept. What tells them apart for
            // the page is the mark: a line with one is given as by_hand.
            for (const auto* group : {&st.lines, &st.kept})
              for (const WrittenLine& l : *group)
                lines.push_back({{"concept", l.conceptCode},
                                 {"description", names.description(l.conceptCode)},
                                 {"kind", app::kindName(names.deduction(l.conceptCode))},
                                 {"base", l.base},
                                 {"amount", l.amount},
                                 {"rate", l.rate},
                                 {"quantity", l.quantity},
                                 {"note", l.note},
                                 {"mark", l.mark},
                                 {"by_hand", !l.mark.empty()}});
            h["lines"] = std::move(lines);
            j["headers"].push_back(std::move(h));
          }
          sendJson(res, j.dump());
        }));

  s.Get("/api/explain", answering([this](const httplib::Request& req, httplib::Response& res) {
          app::ExplainOptions e;
          e.database = options.database;
          e.employee = requiredParam(req, "employee");
          e.date = dateParam(req, "date", false);
          // No slot: an explanation neither shows progress nor blocks a run, and only the server's
          // stop ends it early.
          WebRuntime rt(nullptr, stopping, options);
          const app::Explanation x = app::explain(e, &rt);
          // A failure told in the outcome becomes a 400 here, whereas /api/settle leaves it inside
          // a 200 answer.
          if (!x.outcome.failure.empty()) throw HttpError{400, x.outcome.failure};
          sendJson(res, captured([&](std::ostream& out) {
                     app::writeExplanationJson(out, options.database, x);
                   }));
        }));

  s.Get("/api/compare", answering([this](const httplib::Request& req, httplib::Response& res) {
          app::CompareOptions c;
          c.database = options.database;
          c.employee = requiredParam(req, "employee");
          // The parameter may be repeated, once for each date to compare; the dates keep the order
          // of the request.
          const size_t dates = req.get_param_value_count("date");
          if (dates == 0)
            throw HttpError{400, tr("the parameter date (a date YYYY-MM-DD) is missing")};
          // Dates and reasons are counted together: 20 dates with 4 reasons pass, 20 with 5 do
          // not. This bounds the work one request can ask for.
          if (dates + req.get_param_value_count("reason") > 24)
            throw HttpError{400, tr("at most 24 dates and reasons")};
          for (size_t i = 0; i < dates; ++i) {
            const std::string text = req.get_param_value("date", i);
            const std::optional<DayNumber> d = DayNumber::parseIso(text);
            if (!d || !d->isSet())
              throw HttpError{400, trf("date: expected a date YYYY-MM-DD: {}", text)};
            c.dates.push_back(*d);
          }
          for (size_t i = 0; i < req.get_param_value_count("reason"); ++i)
            c.reasons.push_back(req.get_param_value("reason", i));
          const app::Comparison r = app::compare(c);
          sendJson(res, captured([&](std::ostream& out) {
                     app::writeComparisonJson(out, options.database, r);
                   }));
        }));

  // Shared by the JSON and the CSV route, so both compute the same provision from the same
  // parameters. It captures this alone and is copied into both handlers.
  auto provisionOf = [this](const httplib::Request& req) {
    app::ProvisionOptions p;
    p.database = options.database;
    // The dereference relies on required being true: dateParam then throws instead of returning an
    // empty date.
    p.asOf = *dateParam(req, "as_of", true);
    if (req.has_param("reason")) p.reason = req.get_param_value("reason");
    WebRuntime rt(nullptr, stopping, options);
    return app::provision(p, &rt);
  };
  s.Get("/api/provision",
        answering([this, provisionOf](const httplib::Request& req, httplib::Response& res) {
          const app::Provision p = provisionOf(req);
          sendJson(res, captured([&](std::ostream& out) {
                     app::writeProvisionJson(out, options.database, p);
                   }));
        }));
  s.Get("/api/provision.csv",
        answering([this, provisionOf](const httplib::Request& req, httplib::Response& res) {
          const app::Provision p = provisionOf(req);
          res.set_header("Content-Disposition",
                         fmt::format("attachment; filename=\"provision-{}.csv\"", p.asOf.iso()));
          res.set_content(captured([&](std::ostream& out) {
                            app::writeProvisionCsv(out, options.database, p);
                          }),
                          "text/csv; charset=utf-8");
        }));

  // The statement the company issues: the stored settlement of a settled
  // header, else what the settlement would be (a dry run).
  s.Get(
      "/api/statement", answering([this](const httplib::Request& req, httplib::Response& res) {
        const std::string employee = requiredParam(req, "employee");
        const std::optional<DayNumber> date = dateParam(req, "date", false);
        const std::string format = req.has_param("format") ? req.get_param_value("format") : "html";
        if (format != "html" && format != "pdf") throw HttpError{400, tr("format is html or pdf")};
        app::SettleOutcome r;
        bool settled = false;
        // Without a date, one settled header of the employee is enough to show what is stored;
        // with a date, the settled header must be of that date.
        for (const app::HeaderRow& h : app::readEmployee(options.database, employee).headers)
          if ((!date || h.date == *date) && h.state == app::HeaderState::Settled) settled = true;
        if (settled) {
          r = app::storedSettlement(options.database, employee, date);
        } else {
          app::SettleOptions dry;
          dry.database = options.database;
          dry.employee = employee;
          dry.date = date;
          // Nothing is written, so a statement can be had for a pending header, on a read-only
          // server too, and without taking the slot.
          dry.dryRun = true;
          WebRuntime rt(nullptr, stopping, options);
          r = app::settle(dry, &rt);
          if (!r.failure.empty()) throw HttpError{400, r.failure};
        }
        if (format == "pdf") {
          // The employee's code goes into the file name only when it has at most 21 characters and
          // none that would end the quoted name or the header line, such as a quote or a line
          // break. Otherwise the name is statement-employee.pdf.
          res.set_header("Content-Disposition",
                         fmt::format("inline; filename=\"statement-{}.pdf\"",
                                     employee.size() <= 21 && employee.find_first_of("\"\\\r\n;") ==
                                                                  std::string::npos
                                         ? employee
                                         : "employee"));
          res.set_content(captured([&](std::ostream& out) {
                            app::writePdf(out, "statement.pdf", options.database, r);
                          }),
                          "application/pdf");
        } else {
          // The statement's own styles are in the page; it runs no script at all.
          res.set_header("Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                         "frame-ancestors 'self'");
          res.set_content(
              captured([&](std::ostream& out) { app::writeHtml(out, options.database, r); }),
              "text/html; charset=utf-8");
        }
      }));

  s.Post("/api/settle", answering([this](const httplib::Request& req, httplib::Response& res) {
           const SettleRequest r = settleRequest(bodyJson(req));
           // A dry run takes no slot, so it can go on beside a run that writes and is allowed when
           // the server is read-only.
           if (r.options.dryRun) {
             auto [status, body] = settleNow(r.options, nullptr);
             sendJson(res, body, status);
             return;
           }
           // From here the request waits for the whole settlement, while other requests can follow
           // it at /api/runs/current or cancel it.
           takeSlot(r.options.global ? "global" : "employee", r.options.employee, false);
           auto [status, body] = settleNow(r.options, &slot);
           releaseSlot(status, body);
           sendJson(res, body, status);
         }));

  // A run in the background, for the pages: its progress at /api/runs/current.
  s.Post("/api/runs", answering([this](const httplib::Request& req, httplib::Response& res) {
           const SettleRequest r = settleRequest(bodyJson(req));
           // Here a dry run takes the slot as well, because its progress and its result are told
           // through it.
           takeSlot(r.options.global ? "global" : "employee", r.options.employee, r.options.dryRun);
           // Held until the thread is stored and the id read. The worker needs this mutex to
           // report anything, so it cannot finish the run before the answer is put together.
           std::lock_guard<std::mutex> g(slot.m);
           // The options are copied into the thread, since the request and its locals are gone
           // once the 202 is sent.
           slot.worker = std::thread([this, o = r.options] {
             auto [status, body] = settleNow(o, &slot);
             releaseSlot(status, body);
           });
           res.set_header("Location", "/api/runs/current");
           sendJson(res, nlohmann::json{{"id", slot.id}, {"state", "running"}}.dump(), 202);
         }));
  s.Get("/api/runs/current", answering([this](const httplib::Request&, httplib::Response& res) {
          sendJson(res, progressJson().dump());
        }));
  s.Post("/api/runs/current/cancel",
         answering([this](const httplib::Request&, httplib::Response& res) {
           {
             // The lock ends with this block, because progressJson below locks the same mutex and
             // a second lock by the same thread would hang.
             std::lock_guard<std::mutex> g(slot.m);
             if (!slot.busy) throw HttpError{409, tr("no run is in progress")};
             slot.cancel = true;
           }
           sendJson(res, progressJson().dump());
         }));

  // The journal: an employee's history, verify, approve and reopen.
  s.Get("/api/history", answering([this](const httplib::Request& req, httplib::Response& res) {
          const std::string employee = requiredParam(req, "employee");
          const std::vector<app::HistoryEntry> h = app::history(options.database, employee);
          sendJson(res,
                   captured([&](std::ostream& out) { app::writeHistoryJson(out, employee, h); }));
        }));
  s.Get("/api/verify", answering([this](const httplib::Request& req, httplib::Response& res) {
          // A missing parameter reads as an empty text, and both are handed on as a null pointer,
          // not as a pointer to an empty code.
          const std::string employee = req.get_param_value("employee");
          const app::VerifyReport r =
              app::verify(options.database, employee.empty() ? nullptr : &employee);
          sendJson(res, captured([&](std::ostream& out) { app::writeVerifyJson(out, r); }));
        }));
  // Reads a text from the body. A missing or null field is an empty text when it is optional and a
  // 400 when it is required; a required one must not be empty either.
  auto textField = [](const nlohmann::json& body, const char* name, bool required) {
    if (!body.contains(name) || body[name].is_null()) {
      if (required) throw HttpError{400, trf("the body's {} is missing", name)};
      return std::string();
    }
    if (!body[name].is_string() || (required && body[name].get<std::string>().empty()))
      throw HttpError{400, trf("{} must be a text", name)};
    return body[name].get<std::string>();
  };
  // The counterpart of dateParam for a JSON body: absent or null means no date, anything else must
  // be a text that gives a set date.
  auto dateField = [](const nlohmann::json& body) -> std::optional<DayNumber> {
    if (!body.contains("date") || body["date"].is_null()) return std::nullopt;
    const std::optional<DayNumber> d = body["date"].is_string()
                                           ? DayNumber::parseIso(body["date"].get<std::string>())
                                           : std::nullopt;
    if (!d || !d->isSet()) throw HttpError{400, tr("date: expected a date YYYY-MM-DD")};
    return d;
  };
  s.Post("/api/approve", answering([this, textField, dateField](const httplib::Request& req,
                                                                httplib::Response& res) {
           const nlohmann::json body = bodyJson(req);
           if (!body.is_object()) throw HttpError{400, tr("the body must be a JSON object")};
           app::ApproveOptions a;
           a.database = options.database;
           // Anything but the boolean true counts as false, and the employee is then required by
           // the next line.
           a.global =
               body.contains("global") && body["global"].is_boolean() && body["global"].get<bool>();
           a.employee = textField(body, "employee", !a.global);
           a.date = dateField(body);
           a.run = textField(body, "run", false);
           a.by = textField(body, "by", true);
           a.user = options.user;
           a.command =
               a.global ? "serve: approve --global" : "serve: approve --employee " + a.employee;
           // The body is fully checked by now, so a bad request does not occupy the slot. With
           // dryRun false, this call is also what refuses an approval on a read-only server.
           takeSlot("approve", a.employee, false);
           int status = 200;
           std::string answer;
           try {
             const app::ApproveResult r = app::approve(a);
             nlohmann::json j{{"approved", nlohmann::json::array()}, {"skipped", r.skipped}};
             for (const app::ApprovalMark& m : r.approved)
               j["approved"].push_back({{"employee", m.employee},
                                        {"date", m.date.isSet() ? m.date.iso() : ""},
                                        {"by", m.by},
                                        {"time", m.time},
                                        {"run", m.run}});
             answer = j.dump();
           } catch (const Error& e) {
             // Turned into an answer here and not left to answering, so that releaseSlot below
             // still runs after a refusal by the app.
             status = 400;
             answer = nlohmann::json{{"error", e.what()}}.dump();
           }
           releaseSlot(status, answer);
           sendJson(res, answer, status);
         }));
  s.Post("/api/reopen", answering([this, textField, dateField](const httplib::Request& req,
                                                               httplib::Response& res) {
           const nlohmann::json body = bodyJson(req);
           if (!body.is_object()) throw HttpError{400, tr("the body must be a JSON object")};
           app::ReopenOptions o;
           o.database = options.database;
           o.employee = textField(body, "employee", true);
           o.date = dateField(body);
           // Both the reason and the name of who reopens are required and may not be empty,
           // whereas the date may be left out.
           o.reason = textField(body, "reason", true);
           o.by = textField(body, "by", true);
           o.user = options.user;
           o.command = "serve: reopen --employee " + o.employee;
           // Reopening changes the database, so it shares the slot with runs, imports and
           // approvals and is refused with 409 while one of them is going on.
           takeSlot("reopen", o.employee, false);
           int status = 200;
           std::string answer;
           try {
             const app::ApprovalMark m = app::reopen(o);
             answer = nlohmann::json{{"reopened",
                                      {{"employee", m.employee},
                                       {"date", m.date.isSet() ? m.date.iso() : ""},
                                       {"by", m.by},
                                       {"time", m.time},
                                       {"run", m.run}}}}
                          .dump();
           } catch (const Error& e) {
             status = 400;
             answer = nlohmann::json{{"error", e.what()}}.dump();
           }
           releaseSlot(status, answer);
           sendJson(res, answer, status);
         }));

  // An import: the body is the CSV file, the options are parameters.
  s.Post(
      "/api/import", answering([this](const httplib::Request& req, httplib::Response& res) {
        const std::string table = requiredParam(req, "table");
        const TableInfo* info = findTable(table);
        if (!info) throw HttpError{400, trf("there is no table {}", table)};
        app::ImportOptions o;
        // Parameters are texts, so unlike the JSON flags these must be spelled true or false; an
        // empty value is refused.
        auto flag = [&](const char* name) {
          if (!req.has_param(name)) return false;
          const std::string v = req.get_param_value(name);
          if (v != "true" && v != "false") throw HttpError{400, trf("{} is true or false", name)};
          return v == "true";
        };
        o.replace = flag("replace");
        o.update = flag("update");
        o.format.decimalComma = flag("decimal_comma");
        if (o.replace && o.update)
          throw HttpError{400, tr("replace and update exclude each other")};
        if (o.update && !info->uniqueKey)
          throw HttpError{
              400, trf("the rows of table {} may share a key, so a row of the file names no row to "
                       "replace; load it without update (its rows are added) or with replace",
                       info->name)};
        // Reads one option with the parser given for it. The default goes through the same parser
        // as a value from the request. The message is only marked with N_ where it is passed and
        // translated here when it is needed.
        auto option = [&](const char* name, const char* fallback, auto parse, const char* what) {
          const std::string v = req.has_param(name) ? req.get_param_value(name) : fallback;
          auto parsed = parse(v);
          if (!parsed) throw HttpError{400, fmt::format("{}: {}", tr(what), v)};
          return *parsed;
        };
        o.format.delimiter =
            option("delimiter", ",", app::parseDelimiter, N_("the delimiter is , ; or tab"));
        o.format.encoding = option("encoding", "UTF-8", app::parseEncoding,
                                   N_("the encoding is UTF-8, Windows-1252 or ISO-8859-1"));
        o.format.dates = option("date_format", "iso", app::parseDateForm,
                                N_("the date format is iso or dd/mm/yyyy"));
        // Taken after all parameters have been checked and before the upload is written, so a
        // wrong request leaves no file and does not hold up others.
        takeSlot("import", "", false);
        // The upload goes to a file of its own, which the import reads and which
        // is removed at once.
        char path[] = "/tmp/finiquito-import-XXXXXX";
        // mkstemp replaces the six X in path with characters that make the name unique and creates
        // the file, so path must be a writable array and holds the real name afterwards.
        const int fd = ::mkstemp(path);
        if (fd < 0) {
          // Must come before the throw: answering only writes the error, and a slot left busy
          // would refuse all later changes.
          releaseSlot(500, "");
          throw HttpError{500, trf("cannot keep the uploaded file: {}", std::strerror(errno))};
        }
        int status = 200;
        std::string body;
        try {
          size_t written = 0;
          while (written < req.body.size()) {
            // write may take fewer bytes than offered or be interrupted, so it goes on from what
            // was written. An empty body skips the loop and gives an empty file.
            const ssize_t n = ::write(fd, req.body.data() + written, req.body.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Error(trf("cannot keep the uploaded file: {}", std::strerror(errno)));
            written += static_cast<size_t>(n);
          }
          const std::string name =
              req.has_param("file") ? req.get_param_value("file") : "upload.csv";
          // Reads the file by its name while fd is still open. write keeps no buffer in the
          // program, so the whole upload is visible without closing it first.
          const app::ImportResult r = app::importCsv(options.database, info->name, path, o);
          body =
              nlohmann::json{
                  {"table", info->name}, {"file", name}, {"rows", r.rows}, {"replaced", r.replaced}}
                  .dump();
        } catch (const Error& e) {
          // The import names the temporary file; the clerk knows the file by its name.
          std::string text = e.what();
          const std::string name =
              req.has_param("file") ? req.get_param_value("file") : "upload.csv";
          for (size_t at; (at = text.find(path)) != std::string::npos;)
            text.replace(at, std::strlen(path), name);
          status = 400;
          body = nlohmann::json{{"error", text}}.dump();
        }
        ::close(fd);
        ::unlink(path);
        // The temporary file is removed before this, after a success as after an Error, and only
        // then can the next change begin.
        releaseSlot(status, body);
        sendJson(res, body, status);
      }));
}

// Checks the options, makes the secrets, sets up httplib and binds the port; requests are answered
// once run is called. Any setting that cannot work throws, so a Server that exists is bound and
// ready to listen.
Server::Server(ServeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& m = *impl_;
  const ServeOptions& o = m.options;
  // The two are unequal exactly when one is given without the other. After this test the
  // certificate alone tells whether TLS is on.
  if (o.tlsCert.empty() != o.tlsKey.empty())
    throw Error(tr("--tls-cert and --tls-key go together"));
  m.tls = !o.tlsCert.empty();
  // The token and the cookie travel with the requests, so beyond this machine they must be
  // encrypted.
  if (!isLoopback(o.bind) && !m.tls)
    throw Error(
        trf("serving on {}, which is not the loopback, needs TLS: give --tls-cert and --tls-key",
            o.bind));
  if (o.port < 0 || o.port > 65535) throw Error(tr("the port is from 0 to 65535"));
  // The database must be ours and readable before anything is served.
  app::countPayroll(o.database);
  // A token from a file stays the same over restarts, while a drawn one is new each time. The
  // session and the CSRF token are drawn anew in either case, so a browser must exchange the token
  // again after a restart.
  m.token = o.tokenFile.empty() ? randomHex(24) : readToken(o.tokenFile);
  m.session = randomHex(32);
  m.csrf = randomHex(24);
  if (m.tls) {
    // Tested apart from the SSL server, which would tell only that something is wrong; this names
    // the file that cannot be read.
    for (const std::string& f : {o.tlsCert, o.tlsKey})
      if (::access(f.c_str(), R_OK) != 0) throw Error(trf("cannot read {}", f));
    auto ssl = std::make_unique<httplib::SSLServer>(o.tlsCert.c_str(), o.tlsKey.c_str());
    if (!ssl->is_valid()) throw Error(tr("the TLS certificate or key cannot be used"));
    m.http = std::move(ssl);
  } else {
    m.http = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *m.http;
  // Enough workers that readers waiting for a run do not hold up the others.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The same limit as in screen; a 413 set by httplib gets the same wording through the error
  // handler below.
  s.set_payload_max_length(kMaxBody);
  // httplib keeps a worker on a connection for as long as it stays open, so an idle one is given
  // up after 2 seconds and the worker is free for others.
  s.set_keep_alive_timeout(2);
  // A page's answers are small: sent at once, not held for the next one.
  s.set_tcp_nodelay(true);
  s.set_read_timeout(30);
  s.set_write_timeout(30);
  s.set_pre_routing_handler(
      [&m](const httplib::Request& req, httplib::Response& res) { return m.screen(req, res); });
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    // A policy set by the handler wins, as for a statement; all other answers get this one, which
    // allows scripts and styles from this server alone and none written into the page.
    if (!res.has_header("Content-Security-Policy"))
      res.set_header(
          "Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
          "connect-src 'self'; frame-src 'self'; form-action 'self'; base-uri 'none'; "
          "frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    // The answers hold payroll data, and the pages hold the CSRF token, so browsers are told to
    // keep no copy.
    res.set_header("Cache-Control", "no-store");
    if (!res.has_header("X-Frame-Options")) res.set_header("X-Frame-Options", "SAMEORIGIN");
  });
  s.set_error_handler([&m](const httplib::Request& req, httplib::Response& res) {
    // An answer that already has a body, such as the JSON of sendError, is kept; this fills in the
    // errors httplib raises itself, such as an unknown path.
    if (!res.body.empty()) return;
    const std::string text = res.status == 413
                                 ? trf("the request is larger than {} MiB", kMaxBody >> 20)
                             : res.status == 404 ? std::string(tr("no such page"))
                                                 : fmt::format("HTTP {}", res.status);
    // Goes through refuse so that an unknown API path gets JSON and an unknown page gets a page.
    m.refuse(req, res, res.status, text);
  });
  // One line per request on stderr: the method, the path (never the
  // address's parameters, which may hold the token) and the status.
  s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::cerr << fmt::format("{} {} {}\n", req.method, req.path, res.status);
  });
  m.routes();
  // Port 0 lets the system choose a free one, and the number it chose is returned. A negative
  // result stands for failure in both cases.
  const int bound =
      o.port == 0 ? s.bind_to_any_port(o.bind) : (s.bind_to_port(o.bind, o.port) ? o.port : -1);
  if (bound < 0) throw Error(trf("cannot listen on {} port {}", o.bind, o.port));
  m.port = bound;
  // Browsers do not keep cookies apart by port, so the port is part of the name: two servers on
  // one machine would otherwise overwrite each other's session.
  m.cookieName = fmt::format("finiquito_{}", bound);
  // Starts the first check early, so its findings may be there when the headers page is opened. It
  // is the last step because it starts a thread: after a later throw the destructor, which joins
  // that thread, would not run.
  m.latestCheck();
}

// stop comes first, so a settlement under way ends early and latestCheck starts no further check.
// Then both threads are joined, since they use the Impl that is destroyed next. A check is not
// told to stop, so this may wait for it to end.
Server::~Server() {
  stop();
  impl_->joinCheck();
  std::thread worker;
  {
    std::lock_guard<std::mutex> g(impl_->slot.m);
    worker = std::move(impl_->slot.worker);
  }
  if (worker.joinable()) worker.join();
}

// The address to open in a browser, with the token in it: whoever has this text can use the
// workbench. An IPv6 address gets brackets, so that its colons are not taken for the one before
// the port.
std::string Server::address() const {
  const std::string host = impl_->options.bind.find(':') != std::string::npos
                               ? "[" + impl_->options.bind + "]"
                               : impl_->options.bind;
  return fmt::format("{}://{}:{}/?token={}", impl_->tls ? "https" : "http", host, impl_->port,
                     impl_->token);
}

// Listens on the port bound by the constructor and returns once stop was called; after an earlier
// stop it does not listen at all. The worker is moved out under the lock and joined outside it,
// because the run needs the slot's mutex to finish. The destructor then finds nothing left to
// join.
void Server::run() {
  if (!impl_->stopping) impl_->http->listen_after_bind();
  // A run of the server in progress ends after the employee being settled.
  std::thread worker;
  {
    std::lock_guard<std::mutex> g(impl_->slot.m);
    worker = std::move(impl_->slot.worker);
  }
  if (worker.joinable()) worker.join();
}

// The flag is set before the listening ends, so a run asking stopRequested sees it while run waits
// for the worker. Calling it again does no harm, which the destructor relies on. It joins nothing
// itself.
void Server::stop() {
  impl_->stopping = true;
  impl_->http->stop();
}

}  // namespace finiquito::web
