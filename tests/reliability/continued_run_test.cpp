// A "Global" run goes on past an employee whose data is bad: that employee is
// rolled back and reported, every other employee is settled exactly as in a
// clean run. A run that stops (at the first bad employee when asked to, or on
// a fault of the store) still reports, on every output, exactly what it
// committed, and says from which employee on nothing was settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "reliability/support.hpp"
#include "support/cases.hpp"

namespace finiquito::reliability {
namespace {

using nlohmann::json;

// The built binary with stdout read through a pipe (a pipe is not limited by
// RLIMIT_FSIZE, so a child whose files are limited still prints everything).
Finished runThroughPipe(const std::vector<std::string>& args, const std::string& errPath,
                        rlim_t fileSizeLimit) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  ChildCommand command(FINIQUITO_CLI_PATH, args, {}, false);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(in, 0);
    ::dup2(fds[1], 1);
    ::dup2(err, 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {
      fileSizeLimit, fileSizeLimit
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
    command.exec();
    ::_exit(127);
  }
  ::close(fds[1]);
  Finished f;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    f.out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) f.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
  f.err = readFile(errPath);
  return f;
}

// Kinds of bad data, each planted in one employee's rows.
struct Kind {
  const char* what;
  const char* sql;    // ?1 is the employee, ?2 the header's rowid
  const char* table;  // the table the error names ("" for a computed amount)
  const char* rowOf;  // SQL giving the row the error names (?1, ?2 as above), or ""
  const char* text;   // a part of the error's text
};
const Kind kKinds[] = {
    {"a salary that is not a number", "UPDATE HSL SET Salario = 'not a number' WHERE Empleado = ?1",
     "HSL", "", "'not a number' is not a number"},
    {"a name longer than its field",
     "UPDATE EMP SET Nombre = printf('%.70c', 'N') WHERE Empleado = ?1", "EMP",
     "SELECT rowid FROM EMP WHERE Empleado = ?1", "longer than the field"},
    {"a salary whose amounts are not finite", "UPDATE HSL SET Salario = 1e308 WHERE Empleado = ?1",
     "", "", "not a finite number"},
    {"a header whose last payment is not a date",
     "UPDATE LQE SET Fecha_Ult_Pago = '2024-02-30' WHERE rowid = ?2", "LQE", "SELECT ?2",
     "'2024-02-30' is not a date"},
    {"vacation days that are not a number",
     "UPDATE VAC SET Dias = 'x' WHERE rowid = (SELECT min(rowid) FROM VAC WHERE Empleado = ?1)",
     "VAC", "SELECT min(rowid) FROM VAC WHERE Empleado = ?1", "'x' is not a number"},
    {"a salary that is not finite", "UPDATE HSL SET Salario = '1e400' WHERE Empleado = ?1", "HSL",
     "", "the value inf is not a finite number"},
};

struct Planted {
  size_t index = 0;  // position of the header in file order
  int64_t header = 0;
  std::string employee;
  const Kind* kind = nullptr;
  int64_t row = 0;  // the row the error must name (0: not checked)
};

class ContinuedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    original = dir.file("original.db");
    // More employees than one batch of the run holds (64).
    buildPayroll(original, 300, 7);
    before = snapshot(original);
    const std::string clean = dir.file("clean.db");
    copyDb(original, clean);
    Finished f = runCliToEnd({"settle", clean, "--global", "--json", "--quiet"}, dir.file("clean"));
    ASSERT_EQ(f.exitCode, 0) << f.err;
    referenceJson = json::parse(f.out);
    reference = snapshot(clean);
    for (const auto& [row, h] : before.headers) rows.push_back(row);
    SQLite::Database d(original, SQLite::OPEN_READONLY);
    SQLite::Statement q(
        d, "SELECT count(*) FROM LQE WHERE Empleado = (SELECT Empleado FROM LQE WHERE rowid = ?)");
    for (size_t i = 0; i < rows.size(); ++i) {
      q.reset();
      q.bind(1, rows[i]);
      q.executeStep();
      // Headers the clean run settles, of employees with no other header.
      if (reference.state(rows[i]) != before.state(rows[i]) && q.getColumn(0).getInt() == 1)
        settles.push_back(i);
    }
    ASSERT_GT(settles.size(), 200u);
  }

  // Plants kind k at the first header settled by a clean run at or after
  // each position, into a copy of the payroll.
  std::vector<Planted> plant(const std::string& db,
                             const std::vector<std::pair<size_t, size_t>>& where) {
    copyDb(original, db);
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    std::vector<Planted> planted;
    for (const auto& [wanted, k] : where) {
      Planted p;
      p.index = *std::lower_bound(settles.begin(), settles.end(), wanted);
      p.header = rows[p.index];
      p.kind = &kKinds[k];
      p.employee =
          d.execAndGet(fmt::format("SELECT rtrim(Empleado) FROM LQE WHERE rowid = {}", p.header))
              .getString();
      auto bindBoth = [&](SQLite::Statement& s) {
        s.bind(1, p.employee);
        if (s.getBindParameterCount() > 1) s.bind(2, p.header);
      };
      SQLite::Statement change(d, p.kind->sql);
      bindBoth(change);
      EXPECT_GT(change.exec(), 0) << p.kind->what;
      if (*p.kind->rowOf) {
        SQLite::Statement row(d, p.kind->rowOf);
        bindBoth(row);
        row.executeStep();
        p.row = row.getColumn(0).getInt64();
      }
      planted.push_back(p);
    }
    std::sort(planted.begin(), planted.end(),
              [](const Planted& a, const Planted& b) { return a.index < b.index; });
    return planted;
  }

  // The clean run's lines of the headers ("employee|date") that `keep`
  // accepts, in writing order.
  template <class Keep>
  json referenceLines(Keep keep) const {
    json out = json::array();
    for (const json& l : referenceJson["lines"])
      if (keep(l["employee"].get<std::string>() + "|" + l["date"].get<std::string>()))
        out.push_back(l);
    return out;
  }
  // The headers at positions [0, end).
  std::set<std::string> headersBefore(size_t end) const {
    std::set<std::string> out;
    for (size_t i = 0; i < end; ++i) out.insert(before.keyOf.at(rows[i]));
    return out;
  }
  // Headers before position `end` that the clean run settles.
  long settledBefore(size_t end) const {
    long n = 0;
    for (size_t i = 0; i < end; ++i) n += reference.state(rows[i]) != before.state(rows[i]);
    return n;
  }

  TempDir dir;
  std::string original;
  Snapshot before, reference;
  json referenceJson;
  std::vector<int64_t> rows;    // header rowids in file order
  std::vector<size_t> settles;  // positions the clean run settles
};

// Bad data of every kind at the first header, inside the first batch, at its
// 64th and 65th header, further on, and at the last header settled: each of
// those employees is rolled back and reported (stderr, the JSON's "errors",
// exit status 3), every other employee is settled as in a clean run.
TEST_F(ContinuedRun, BadDataAtSeveralEmployeesLeavesEveryOtherSettledAsInACleanRun) {
  const std::vector<std::pair<size_t, size_t>> where{{0, 0},  {5, 1},   {63, 2},
                                                     {64, 3}, {130, 4}, {settles.back(), 5}};
  const std::string db = dir.file("bad.db");
  const std::vector<Planted> planted = plant(db, where);
  ASSERT_EQ(planted.size(), where.size());
  const Snapshot plantedState = snapshot(db);
  std::vector<int64_t> plantedRows;
  std::set<std::string> bad;
  for (const Planted& p : planted) {
    plantedRows.push_back(p.header);
    bad.insert(before.keyOf.at(p.header));
  }
  const Snapshot expected = mixed(reference, plantedState, plantedRows);

  // The library, told to go on.
  const std::string lib = dir.file("library.db");
  copyDb(db, lib);
  {
    InProcessRun r(lib);
    r.rt.goOnAfterError = true;
    EXPECT_EQ(r.run(), "");
    std::string told;
    for (const EmployeeError& e : r.rt.errors) told += e.employee + ": " + e.text + "\n";
    ASSERT_EQ(r.rt.errors.size(), planted.size()) << told;
    for (size_t i = 0; i < planted.size(); ++i)
      EXPECT_EQ(r.rt.errors[i].employee, planted[i].employee);
  }
  EXPECT_EQ(differences(expected, snapshot(lib)), "");

  // The command line.
  Finished f = runCliToEnd({"settle", db, "--global", "--json", "--quiet"}, dir.file("bad"));
  EXPECT_EQ(f.exitCode, 3) << f.err;
  EXPECT_NE(f.err.find("completed; 6 employee(s) not settled, see the errors"), std::string::npos)
      << f.err;
  EXPECT_EQ(integrity(db), "ok");
  EXPECT_EQ(differences(expected, snapshot(db)), "");
  const json out = json::parse(f.out);
  EXPECT_EQ(out["lines"], referenceLines([&](const std::string& e) { return !bad.count(e); }))
      << "the lines of every other employee, as in a clean run";
  EXPECT_TRUE(out["stopped"].is_null());
  ASSERT_EQ(out["errors"].size(), planted.size()) << out["errors"].dump(1);
  for (size_t i = 0; i < planted.size(); ++i) {
    const Planted& p = planted[i];
    const json& e = out["errors"][i];
    SCOPED_TRACE(
        fmt::format("{} at header {} (employee {})", p.kind->what, p.index + 1, p.employee));
    EXPECT_EQ(e["employee"], p.employee);
    EXPECT_EQ(e["table"], *p.kind->table ? json(p.kind->table) : json());
    if (p.row) {
      EXPECT_EQ(e["row"], p.row);
    }
    EXPECT_NE(e["text"].get<std::string>().find(p.kind->text), std::string::npos) << e.dump();
    EXPECT_NE(f.err.find("not settled: employee " + p.employee), std::string::npos) << f.err;
  }
  std::string at;
  for (const Planted& p : planted) at += (at.empty() ? "" : ", ") + std::to_string(p.index + 1);
  std::cout << fmt::format(
      "[reliability] bad data planted at headers {} of {}: {} employees reported and rolled back, "
      "{} "
      "lines of the others as in a clean run, exit status {}\n",
      at, rows.size(), out["errors"].size(), out["lines"].size(), f.exitCode);
}

// --stop-on-error stops at the first bad employee (exit 1); every output
// holds exactly what was committed before it, complete, and the error says
// from which employee on nothing was settled.
TEST_F(ContinuedRun, StopOnErrorStopsThereAndEveryOutputHoldsWhatWasCommitted) {
  forEachCase(std::vector<const char*>{"--json", "--csv", "--table"}, [&](const char* form) {
    const std::string db = dir.file(fmt::format("stop{}.db", form));
    const std::vector<Planted> planted = plant(db, {{130, 0}, {200, 1}});
    const Planted& first = planted.front();
    const Snapshot plantedState = snapshot(db);
    const std::string html = db + ".html";
    std::vector<std::string> args{"settle",          db,       "--global", "--quiet",
                                  "--stop-on-error", "--html", html};
    if (std::string(form) != "--table") args.push_back(form);
    Finished f = runCliToEnd(args, db);
    EXPECT_TRUE(cleanError(f));
    EXPECT_NE(f.err.find(fmt::format(
                  "the run stopped: nothing was settled from employee {} (header {} of {}) on",
                  first.employee, first.index + 1, rows.size())),
              std::string::npos)
        << f.err;
    const std::vector<int64_t> committedRows(rows.begin(),
                                             rows.begin() + static_cast<long>(first.index));
    EXPECT_EQ(differences(mixed(plantedState, reference, committedRows), snapshot(db)), "");

    const std::set<std::string> committed = headersBefore(first.index);
    const json lines = referenceLines([&](const std::string& e) { return committed.count(e) > 0; });
    const long headers = settledBefore(first.index);
    ASSERT_GT(lines.size(), 500u);
    if (std::string(form) == "--json") {
      const json out = json::parse(f.out);
      EXPECT_EQ(out["lines"], lines);
      ASSERT_EQ(out["errors"].size(), 1u);
      EXPECT_EQ(out["errors"][0]["employee"], first.employee);
      EXPECT_NE(out["stopped"].get<std::string>().find("nothing was settled from employee " +
                                                       first.employee),
                std::string::npos);
    } else if (std::string(form) == "--csv") {
      std::vector<std::string> csv;
      std::istringstream in(f.out);
      for (std::string line; std::getline(in, line);) csv.push_back(line);
      ASSERT_FALSE(csv.empty());
      EXPECT_EQ(csv.front(),
                "employee,date,concept,base,amount,rate,quantity,note,description,kind");
      EXPECT_EQ(csv.size(), lines.size() + 1);
      for (size_t i = 0; i + 1 < csv.size() && i < lines.size(); ++i)
        ASSERT_EQ(csv[i + 1].substr(0, csv[i + 1].find(',')),
                  lines[i]["employee"].get<std::string>())
            << i;
    } else {
      EXPECT_NE(f.out.find(fmt::format("\n{} header(s) settled, {} line(s) written", headers,
                                       lines.size())),
                std::string::npos)
          << f.out.substr(f.out.size() > 400 ? f.out.size() - 400 : 0);
      EXPECT_NE(f.out.find("Stopped: employee " + first.employee), std::string::npos);
    }
    const std::string page = readFile(html);
    EXPECT_TRUE(page.size() > 7 && page.compare(page.size() - 8, 8, "</html>\n") == 0)
        << "the page is complete";
    long sheets = 0;
    for (size_t at = page.find("<section class=\"sheet\">"); at != std::string::npos;
         at = page.find("<section class=\"sheet\">", at + 1))
      ++sheets;
    EXPECT_EQ(sheets, headers);
  });
}

// A fault of the store (a full disk) still stops the run, bad data or not;
// the JSON printed then holds exactly the lines of the headers the database
// shows settled.
TEST_F(ContinuedRun, FullDiskStopsTheRunAndTheJsonHoldsWhatWasCommitted) {
  int stoppedMidway = 0;
  size_t linesPrinted = 0;
  for (rlim_t limit : {rlim_t{96} << 10, rlim_t{256} << 10, rlim_t{512} << 10}) {
    const std::string what = fmt::format("files limited to {} bytes", limit);
    const std::string db = dir.file(fmt::format("full-{}.db", limit));
    plant(db, {{20, 0}});
    const Snapshot plantedState = snapshot(db);
    Finished f =
        runThroughPipe({"settle", db, "--global", "--json", "--quiet"}, db + ".err", limit);
    if (f.exitCode == 3) continue;  // the whole run fitted
    EXPECT_TRUE(cleanError(f)) << what;
    EXPECT_EQ(integrity(db), "ok") << what;
    const Comparison c = compareStates(plantedState, snapshot(db), reference);
    EXPECT_TRUE(c.halfWritten.empty()) << what;
    std::set<std::string> settled;
    for (int64_t row : c.settledRows) settled.insert(before.keyOf.at(row));
    if (!settled.empty() && c.untouched > 0) ++stoppedMidway;
    json out;
    ASSERT_NO_THROW(out = json::parse(f.out)) << what << ": the JSON must be complete";
    // Headers settled the same by both runs (none here: hire dates were
    // blanked) would not show; every line printed is one that is stored.
    EXPECT_EQ(out["lines"],
              referenceLines([&](const std::string& e) { return settled.count(e) > 0; }))
        << what;
    linesPrinted += out["lines"].size();
    EXPECT_FALSE(out["stopped"].is_null()) << what;
    EXPECT_NE(f.err.find("nothing was settled from"), std::string::npos) << what << "\n" << f.err;
  }
  std::cout << fmt::format(
      "[reliability] full disk with bad data: {} of 3 runs stopped midway, their JSON holding "
      "exactly the {} line(s) committed in all\n",
      stoppedMidway, linesPrinted);
  EXPECT_GE(stoppedMidway, 1) << "a limit must stop the run after some employees";
}

}  // namespace
}  // namespace finiquito::reliability
