// A connection to a PostgreSQL server (libpq): how a database is named, the
// connection with errors a person can act on and that never show a password,
// statements with parameters, prepared statements, COPY, transactions and
// the server's advisory locks.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finiquito/error.hpp"

namespace finiquito::pg {

// True when `target` names a PostgreSQL database rather than a file: a URI
// ("postgresql://..." or "postgres://..."; "postgresql://" alone takes
// everything from the PG* environment variables) or libpq's keyword form
// ("host=/run/db dbname=payroll user=clerk", beginning with a keyword and "=").
bool isTarget(std::string_view target);

// The target as messages show it: without its password (in the URI's user
// part, a "password" parameter or a "password=" keyword).
std::string describe(std::string_view target);

// The result of one statement; owns it.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r, PQclear) {}

  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  int columns() const { return r_ ? PQnfields(r_.get()) : 0; }
  bool isNull(int row, int column) const { return PQgetisnull(r_.get(), row, column) != 0; }
  std::string_view text(int row, int column) const {
    return {PQgetvalue(r_.get(), row, column),
            static_cast<size_t>(PQgetlength(r_.get(), row, column))};
  }
  std::string str(int row, int column) const { return std::string(text(row, column)); }
  int64_t int64(int row, int column) const;
  double real(int row, int column) const;
  // Rows changed by an INSERT, UPDATE or DELETE.
  int64_t changed() const;
  PGresult* get() const { return r_.get(); }

 private:
  std::shared_ptr<PGresult> r_;
};

// Parameters of a statement, in text form; std::nullopt is NULL.
class Params {
 public:
  Params& add(std::string v) {
    values_.emplace_back(std::move(v));
    return *this;
  }
  Params& add(const char* v) { return add(std::string(v)); }
  Params& add(std::string_view v) { return add(std::string(v)); }
  Params& add(int64_t v) { return add(std::to_string(v)); }
  Params& add(int v) { return add(std::to_string(v)); }
  Params& add(double v);
  Params& addNull() {
    values_.emplace_back(std::nullopt);
    return *this;
  }
  void clear() { values_.clear(); }
  size_t size() const { return values_.size(); }
  const std::vector<std::optional<std::string>>& values() const { return values_; }

 private:
  std::vector<std::optional<std::string>> values_;
};

// A double as a text that reads back as the same number (the shortest such).
std::string realText(double v);

// A statement the server refused for the data it was given (a constraint, a
// value its column cannot hold): SQLSTATE classes 22 and 23.
bool isDataFault(const char* sqlstate);

class Connection {
 public:
  // Connects to `target` (see isTarget; libpq's defaults and PG* variables
  // fill in what it leaves out). Error, naming the target without its
  // password, when the target is malformed, the server cannot be reached,
  // refuses the login or the database does not exist, and when the database
  // does not hold UTF-8 (texts are compared byte for byte, as in a file).
  explicit Connection(const std::string& target);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The target as messages show it (no password).
  const std::string& name() const { return name_; }
  PGconn* handle() const { return conn_; }

  // Runs one or more statements without parameters; Error when one fails.
  Result exec(const std::string& sql);
  // One statement with parameters (text form).
  Result exec(const std::string& sql, const Params& params);
  // Prepares `sql` under `name` once per connection; runs it.
  void prepare(const std::string& name, const std::string& sql);
  bool prepared(const std::string& name) const;
  Result run(const std::string& name, const Params& params);
  // Runs prepared statements in one request (a pipeline): `take` is given
  // each one's result, in order, as it comes; Error at the first that fails
  // (those after it are not run).
  void runEach(const std::vector<std::pair<std::string, Params>>& statements,
               const std::function<void(size_t, const Result&)>& take);
  // Statements without parameters or rows (a savepoint) that are sent ahead
  // of the next statement, in the same request: they cost no round trip of
  // their own. An error of theirs is that statement's error.
  void queue(std::string sql) { queued_.push_back(std::move(sql)); }
  // Takes `sql` back when it is the last one queued and not yet sent.
  bool unqueue(const std::string& sql);

  // A transaction; units inside it are savepoints.
  void begin();
  void commit();
  void rollback();
  bool inTransaction() const;

  // COPY table (columns) FROM STDIN in text form: each row a vector of
  // values (nullopt is NULL). finish() ends it; Error naming the row and the
  // server's reason when it is refused.
  class CopyIn {
   public:
    CopyIn(Connection& c, const std::string& table, const std::vector<std::string>& columns);
    ~CopyIn();
    void row(const std::vector<std::optional<std::string>>& values);
    // Rows sent so far.
    int64_t rows() const { return rows_; }
    void finish();

   private:
    void flush();
    Connection& c_;
    std::string table_;
    std::string buffer_;
    int64_t rows_ = 0;
    bool open_ = true;
  };

  // The server's advisory lock `key` for this session: true when taken at
  // once; lock() waits for it.
  bool tryLock(int64_t key);
  bool tryLockShared(int64_t key);
  void lock(int64_t key);
  void unlock(int64_t key);

  // The connection's text in an error: the server's message without the
  // password of the target.
  std::string message(const PGresult* r = nullptr) const;
  // An Error for a failed statement: "what: the server's message", a
  // DataError when the server refused the data.
  [[noreturn]] void fail(const std::string& what, const PGresult* r) const;

 private:
  Result check(PGresult* r, const std::string& what);
  // Sends what is queued, then the statement `send` sends, in one pipeline;
  // the statement's result (or the first error).
  template <class Send>
  Result pipelined(Send send);
  // Sends what is queued, then n statements (send(i) sends statement i),
  // in one pipeline; take(i, result) for each, until the first error.
  template <class Send, class Take>
  void pipeline(size_t n, Send send, Take take);
  // Runs what is queued on its own (before a COPY).
  void sendQueued();
  std::vector<std::string> queued_;
  PGconn* conn_ = nullptr;
  std::string name_;
  std::vector<std::string> secrets_;  // texts never to show (the password)
  std::vector<std::string> prepared_;
};

}  // namespace finiquito::pg
