// Import through the command line against files no payroll office means to
// load: a million bad rows, rows a constraint of the table refuses, rows
// longer than 1 MiB, devices and pipes that never end. Each ends in a clear
// error that names the lines, reads no more than it must, and loads nothing.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/cases.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

class ImportLimits : public CliDbTest {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  long count(const std::string& table) {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    return static_cast<long>(d.execAndGet("SELECT count(*) FROM \"" + table + "\"").getInt64());
  }
  static long linesOf(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    long n = 0;
    for (std::string l; std::getline(in, l);) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(ImportLimits, BadRowsAreCountedAndTheFirstHundredShown) {
  const long rows = underSanitizer() ? 100000 : 1000000;
  const std::string csv = (dir / "bad.csv").string();
  {
    std::ofstream out(csv);
    out << "Empleado,F_AUMENTO,Salario\n";
    for (long i = 0; i < rows; ++i) {
      if (i % 1000 == 7) out << "E" << i << ",2024-01-01,1000\n";  // a good row now and then
      out << "E" << i << ",2024-13-01,abc\n";
    }
  }
  CliResult r = runCli({"import", db, "HSL", csv});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(
      r.err.rfind(
          fmt::format("finiquito: {}: {} bad row(s), nothing was loaded into HSL; the first 100:\n",
                      csv, rows),
          0),
      0u)
      << r.err.substr(0, 300);
  EXPECT_EQ(linesOf(r.err, "  line "), 100) << "the first hundred bad rows, no more";
  EXPECT_NE(r.err.find("\n  line 2: column F_AUMENTO (date): '2024-13-01' is not a date"),
            std::string::npos);
  EXPECT_NE(r.err.find(fmt::format("\n  ... and {} more bad row(s)\n", rows - 100)),
            std::string::npos)
      << r.err.substr(r.err.size() - 200);
  EXPECT_LT(r.err.size(), 20000u);
  EXPECT_EQ(count("HSL"), 0);

  // A few bad rows: each shown, no count of more.
  const std::string few = file("few.csv", "Empleado,Salario\nE1,1\nE2,x\nE3,2\nE4,y\n");
  r = runCli({"import", db, "HSL", few});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("2 bad row(s), nothing was loaded into HSL:\n  line 3: column Salario "
                       "(real): 'x' is not a "
                       "number\n  line 5: column Salario (real): 'y' is not a number\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("more bad row"), std::string::npos);
  std::cout << fmt::format("[import] {} bad rows: 100 shown and the count, nothing loaded\n", rows);
}

// A constraint another program gave the table (here, no affiliation twice):
// a row it refuses is a bad row named by its line, like any other.
TEST_F(ImportLimits, AConstraintOfTheTableNamesTheLine) {
  exec(
      "CREATE UNIQUE INDEX emp_affiliation ON EMP (IdAfiliacion); INSERT INTO EMP (Empleado, "
      "IdAfiliacion) "
      "VALUES ('E9', 'A9')");
  const std::string csv =
      file("emp.csv", "Empleado,IdAfiliacion\nE8,A9\nE1,A1\nE2,A2\nE3,A1\nE4,A4\n");
  CliResult r = runCli({"import", db, "EMP", csv});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.err.find("2 bad row(s), nothing was loaded into EMP:\n  line 2: UNIQUE constraint failed: "
                 "EMP.IdAfiliacion\n  line 5: UNIQUE constraint failed: EMP.IdAfiliacion"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(count("EMP"), 1);
}

// A trigger another program gave the table that ignores the write: the count
// of loaded rows would be a lie, so the load stops and loads nothing.
TEST_F(ImportLimits, AWriteTheDatabaseIgnoresStopsTheLoad) {
  struct Case {
    const char* trigger;
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      // The second new row, after one that was added.
      {"CREATE TRIGGER t BEFORE INSERT ON EMP WHEN NEW.Empleado = 'E3' BEGIN SELECT RAISE(IGNORE); "
       "END",
       {},
       "line 3"},
      // With --update, E1 replaces the row the table holds.
      {"CREATE TRIGGER t BEFORE UPDATE ON EMP BEGIN SELECT RAISE(IGNORE); END",
       {"--update"},
       "line 4"},
  };
  exec("INSERT INTO EMP (Empleado, Nombre) VALUES ('E1', 'Ana')");
  const std::string csv = file("emp.csv", "Empleado,Nombre\nE2,Luis\nE3,Eva\nE1,Ana Maria\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    exec("DROP TRIGGER IF EXISTS t");
    exec(c.trigger);
    std::vector<std::string> args{"import", db, "EMP", csv};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::string(c.line) +
                         ": writing the row changed 0 rows of table EMP instead of one"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(count("EMP"), 1);
  }
}

// Input that is no CSV file: refused before it is read, or at the first
// row over 1 MiB; never read until memory runs out.
TEST_F(ImportLimits, EndlessAndOverlongInputIsRefused) {
  const std::string big(2 << 20, 'a');
  struct Case {
    std::string label, file, expected;
  };
  std::filesystem::create_directories(dir / "folder");
  const std::vector<Case> cases{
      {"/dev/zero", "/dev/zero", "/dev/zero is a device, not a CSV file"},
      {"/dev/urandom", "/dev/urandom", "/dev/urandom is a device, not a CSV file"},
      {"a folder", (dir / "folder").string(), "is a folder, not a CSV file"},
      {"a long header", file("h.csv", big + "\n"), "line 1: the row is longer than 1 MiB"},
      {"a long row", file("r.csv", "Empleado,Nombre\nE1," + big + "\n"),
       "line 2: the row is longer than 1 MiB"},
      {"a long quoted value over lines",
       file("q.csv", "Empleado,Nombre\nE1,E1\nE2,\"" + std::string(300000, 'b') + "\n" +
                         std::string(800000, 'c') + "\n" + big + "\"\n"),
       "line 3: the row is longer than 1 MiB"},
      {"no line end at all", file("z.csv", std::string(3 << 20, '\0')),
       "line 1: the row is longer than 1 MiB"},
  };
  forEachCase(cases, [&](const Case& c) {
    CliResult r = runCli({"import", db, "EMP", c.file});
    EXPECT_EQ(r.exitCode, 1) << c.label << ": " << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.label << ": " << r.err;
  });
  // A pipe that never ends (zeros, as `cat /dev/zero |` gives), and one that
  // does: the first is refused at its first MiB, the second loaded.
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  long written = 0;
  std::thread endless([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string zeros(64 << 10, '\0');
    while (::write(fd, zeros.data(), zeros.size()) > 0) written += static_cast<long>(zeros.size());
    ::close(fd);
  });
  CliResult r = runCli({"import", db, "EMP", fifo});
  endless.join();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("line 1: the row is longer than 1 MiB"), std::string::npos) << r.err;
  EXPECT_LT(written, 64L << 20) << "the reader stopped early";
  std::thread finite([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string rows = "Empleado,Nombre\nP1,Piped\nP2,Piped too\n";
    ssize_t ignored = ::write(fd, rows.data(), rows.size());
    (void)ignored;
    ::close(fd);
  });
  r = runCli({"import", db, "EMP", fifo});
  finite.join();
  ::signal(SIGPIPE, previous);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(count("EMP"), 2) << "only the rows of the pipe that ends";
}

}  // namespace
}  // namespace finiquito::testing
