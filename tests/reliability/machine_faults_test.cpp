// Faults of the machine, from outside: a file size limit (ulimit -f, as a
// full disk), memory that runs out, a folder or a file that cannot be
// written. Each ends in a clear error in the user's terms, never a signal or a
// bare "disk I/O error", and nothing is half-written or left in the way.
#include <gtest/gtest.h>

#include <iostream>
#include <new>

#include "finiquito/error.hpp"
#include "reliability/support.hpp"
#include "support/cases.hpp"

namespace finiquito::reliability {
namespace {

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

long count(const std::string& db, const std::string& sql) {
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  return static_cast<long>(d.execAndGet(sql).getInt64());
}

std::string exportOf(const std::string& db, const std::string& table) {
  std::ostringstream out;
  app::exportCsv(out, db, table);
  return out.str();
}

class MachineFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    payroll = dir.file("payroll.db");
    app::generatePayroll(payroll, 60, 7);
    pagos = dir.file("pagos.csv");
    std::ofstream(pagos) << exportOf(payroll, "PAGOS");
  }
  TempDir dir;
  std::string payroll, pagos;
};

// Every command under a file size limit: the limit is reached while it writes
// (or, at 1 KiB, when SQLite creates the database's shared-memory file as it
// opens it), and the command says so and exits 1.
TEST_F(MachineFaults, FileSizeLimitIsAClearErrorForEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    rlim_t limit;
    const char* expected;
    std::string creates;  // a database the command creates, left nowhere
  };
  const std::string db = dir.file("copy.db"), fresh = dir.file("fresh.db");
  const std::vector<Case> cases{
      {{"init", fresh},
       4 << 10,
       "the file size limit of this process (ulimit -f) is reached",
       fresh},
      {{"demo", fresh},
       32 << 10,
       "the file size limit of this process (ulimit -f) is reached",
       fresh},
      {{"gen", fresh, "--employees", "300"},
       256 << 10,
       "the file size limit of this process (ulimit -f) is reached",
       fresh},
      {{"import", db, "PAGOS", pagos},
       40 << 10,
       "the file size limit of this process (ulimit -f) is reached",
       ""},
      {{"settle", db, "--global", "--quiet"}, 40 << 10, "rolled back", ""},
      {{"export", db, "PAGOS"}, 48 << 10, "cannot write stdout", ""},
      {{"export", db, "EMP"}, 1 << 10, "SQLite cannot write its shared-memory file", ""},
      {{"settle", db, "--employee", "E0000001"},
       1 << 10,
       "SQLite cannot write its shared-memory file",
       ""},
      {{"import", db, "PAGOS", pagos}, 1 << 10, "SQLite cannot write its shared-memory file", ""},
  };
  forEachCase(cases, [&](const Case& c) {
    copyDb(payroll, db);
    const Snapshot before = snapshot(db);
    const long payments = count(db, "SELECT count(*) FROM PAGOS");
    std::string what = c.args[0];
    for (size_t i = 1; i < c.args.size(); ++i) what += " " + c.args[i];
    what += fmt::format(" (files limited to {} bytes)", c.limit);
    Finished f = runCliToEnd(c.args, dir.file("out"), {.fileSizeLimit = c.limit});
    EXPECT_EQ(f.signal, 0) << what << ": ended by a signal";
    EXPECT_TRUE(cleanError(f)) << what;
    EXPECT_NE(f.err.find(c.expected), std::string::npos) << what << ":\n" << f.err;
    EXPECT_EQ(f.err.find("disk I/O error\n"), std::string::npos)
        << what << ": SQLite's words alone\n"
        << f.err;
    if (!c.creates.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.creates)) << what << ": a half-made database is left";
      for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find("incomplete"), std::string::npos)
            << what << ": " << e.path() << " is left";
    } else {
      EXPECT_EQ(integrity(db), "ok") << what;
      EXPECT_EQ(count(db, "SELECT count(*) FROM PAGOS"), payments)
          << what << ": import is all rows or none";
      if (c.args[0] != "settle") {
        EXPECT_EQ(differences(before, snapshot(db)), "") << what;
      }
    }
  });
  // Nothing blocks the same command without the limit.
  Finished f = runCliToEnd({"gen", fresh, "--employees", "300"}, dir.file("out"));
  EXPECT_EQ(f.exitCode, 0) << f.err;
  std::cout << fmt::format(
      "[reliability] file size limit: {} commands stopped with a clear error\n", cases.size());
}

// A runtime whose n-th message, or n-th settled header, meets memory that has
// run out, as pushing it onto the messages kept may.
class OutOfMemoryRuntime : public RecordingRuntime {
 public:
  OutOfMemoryRuntime(long atMessage, long atHeader) : atMessage_(atMessage), atHeader_(atHeader) {}
  void message(const Message& m) override {
    if (++messages_ == atMessage_) {
      employee = std::string(rtrim(DataLibrary::current().LQE.Empleado));
      throw std::bad_alloc();
    }
    RecordingRuntime::message(m);
  }
  void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& l) override {
    if (++headers_ == atHeader_) {
      employee = std::string(rtrim(h.Empleado));
      throw std::bad_alloc();
    }
    RecordingRuntime::headerSettled(h, l);
  }
  std::string employee;  // the one being settled when memory ran out

 private:
  long atMessage_, atHeader_, messages_ = 0, headers_ = 0;
};

TEST_F(MachineFaults, OutOfMemoryNamesTheEmployeeAndWhatWasCommitted) {
  struct Case {
    long atMessage, atHeader;
    const char* expected;  // {} is the employee
    bool employeeSettled;  // its own settlement was done and is committed
  } cases[] = {
      {3, 0,
       "employee {0}: out of memory (the employee's settlement was rolled back); the run stopped: "
       "nothing was "
       "settled from employee {0} (header ",
       false},
      {1, 0,
       "employee {0}: out of memory (the employee's settlement was rolled back); the run stopped:",
       false},
      {0, 40, "out of memory; the run stopped: nothing was settled from header ", true},
  };
  forEachCase(cases, [&](const Case& c) {
    const std::string db = dir.file("oom.db");
    copyDb(payroll, db);
    OutOfMemoryRuntime ui(c.atMessage, c.atHeader);
    app::SettleOptions o;
    o.database = db;
    o.global = true;
    const std::string error = app::settle(o, &ui).failure;
    const std::string what =
        fmt::format("out of memory at message {} / header {}", c.atMessage, c.atHeader);
    ASSERT_FALSE(ui.employee.empty()) << what << ": memory never ran out";
    EXPECT_NE(error.find(fmt::format(fmt::runtime(c.expected), ui.employee)), std::string::npos)
        << what << ": " << error;
    EXPECT_EQ(error.find("std::bad_alloc"), std::string::npos) << error;
    // What the error says was committed is what the database holds: every
    // header before the one it names (and that one, when it was settled
    // before memory ran out).
    const long settled = count(db, "SELECT count(*) FROM LQE WHERE F_Ingreso <> ''");
    const long reported = static_cast<long>(ui.headers.size()) + (c.employeeSettled ? 1 : 0);
    EXPECT_EQ(settled, reported) << what;
    EXPECT_EQ(count(db, "SELECT count(*) FROM LQE WHERE F_Ingreso <> '' AND rtrim(Empleado) = '" +
                            ui.employee + "'"),
              c.employeeSettled ? 1 : 0)
        << what;
    EXPECT_EQ(count(db,
                    "SELECT count(*) FROM LQE WHERE F_Ingreso <> '' AND rowid > (SELECT rowid FROM "
                    "LQE WHERE "
                    "rtrim(Empleado) = '" +
                        ui.employee + "')"),
              0)
        << what << ": nothing after the employee named";
    EXPECT_EQ(integrity(db), "ok");
  });
}

// The binary under an address-space limit (RLIMIT_AS), from a limit where
// the run cannot even start up to one where it completes: every run ends with
// exit 0 or with an out-of-memory error of its own, and the headers it says it
// committed are settled, the others untouched. (Not under the sanitizers,
// whose shadow memory needs more address space than any such limit.)
TEST_F(MachineFaults, OutOfMemoryInTheBinary) {
  if (underSanitizer()) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  const std::string big = dir.file("big.db");
  app::generatePayroll(big, 3000, 11);
  const std::string reference = dir.file("reference.db");
  copyDb(big, reference);
  ASSERT_EQ(runCliToEnd({"settle", reference, "--global", "--quiet"}, dir.file("ref"),
                        {.stdoutToNull = true})
                .exitCode,
            0);
  const Snapshot ref = snapshot(reference), original = snapshot(big);
  int outOfMemory = 0, completed = 0;
  for (rlim_t mib = 8; mib <= 96 && completed < 2; mib += 4) {
    const std::string db = dir.file("limited.db");
    copyDb(big, db);
    Finished f = runCliToEnd({"settle", db, "--global", "--quiet", "--json"}, dir.file("out"),
                             {.addressSpaceLimit = mib << 20});
    const std::string what = fmt::format("address space limited to {} MiB", mib);
    EXPECT_EQ(f.signal, 0) << what << ": ended by a signal\n" << f.err;
    if (f.exitCode == 127) continue;  // the program itself could not be loaded
    if (f.exitCode == 0) {
      ++completed;
      continue;
    }
    EXPECT_TRUE(cleanError(f)) << what;
    EXPECT_NE(f.err.find("finiquito: "), std::string::npos) << what;
    const bool memory = f.err.find("out of memory") != std::string::npos;
    EXPECT_TRUE(memory) << what << ":\n" << f.err;
    EXPECT_EQ(f.err.find("std::bad_alloc"), std::string::npos) << what << ":\n" << f.err;
    if (!memory) continue;
    ++outOfMemory;
    EXPECT_EQ(integrity(db), "ok") << what;
    Comparison c = compareStates(original, snapshot(db), ref);
    EXPECT_TRUE(c.halfWritten.empty()) << what << ": " << c.halfWritten.front();
  }
  std::cout << fmt::format(
      "[reliability] out of memory: {} runs stopped with a clear error, {} completed\n",
      outOfMemory, completed);
  EXPECT_GE(outOfMemory, 1) << "no limit made the run run out of memory";
}

// Read-only folders and files, as another user than the owner would meet
// them (the child runs as nobody when the test runs as root).
class ReadOnlyPlaces : public MachineFaults {
 protected:
  void SetUp() override {
    MachineFaults::SetUp();
    asRoot = ::geteuid() == 0;
    folder = dir.path / "ro";
    std::filesystem::create_directories(folder);
    db = (folder / "p.db").string();
    copyDb(payroll, db);
    expected = exportOf(db, "EMP");
  }
  void TearDown() override {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }

  // The folder cannot be written by the one who runs the command; the
  // database file can, or cannot.
  void lockFolder(bool writableFile) {
    namespace fs = std::filesystem;
    const fs::perms file = writableFile ? fs::perms(0666) : fs::perms(0444);
    fs::permissions(db, file);
    fs::permissions(folder, asRoot ? fs::perms(0755) : fs::perms(0555));
  }
  // The folder can be written, the file cannot.
  void lockFile() {
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
    std::filesystem::permissions(db, std::filesystem::perms(0444));
  }
  Finished run(const std::vector<std::string>& args) {
    return runCliToEnd(args, dir.file("out"), {.dropPrivileges = asRoot});
  }

  bool asRoot = false;
  std::filesystem::path folder;
  std::string db, expected;
};

TEST_F(ReadOnlyPlaces, ClearErrorsAndExportWhereSQLiteCanRead) {
  int tried = 0;
  // A writable database in a folder that cannot be written: no command can
  // write it (SQLite needs its -wal and -shm files there), and a database in
  // WAL mode cannot be read without its -shm file.
  lockFolder(true);
  Finished f = run({"settle", db, "--employee", "E0000001"});
  if (asRoot && (f.exitCode == 126 || f.exitCode == 127))
    GTEST_SKIP() << "cannot run the binary as nobody";
  EXPECT_TRUE(cleanError(f));
  EXPECT_NE(f.err.find("cannot be written: the folder " + folder.string() + " cannot be written"),
            std::string::npos)
      << f.err;
  EXPECT_EQ(f.err.find("attempt to write a readonly database"), std::string::npos) << f.err;
  forEachCase(std::vector<const char*>{"import", "export"}, [&](const char* command) {
    std::vector<std::string> args{command, db, "PAGOS"};
    if (std::string(command) == "import") args.push_back(pagos);
    f = run(args);
    EXPECT_TRUE(cleanError(f)) << command;
    const char* want =
        std::string(command) == "import" ? "cannot be written: the folder" : "it is in WAL mode";
    EXPECT_NE(f.err.find(want), std::string::npos) << command << ":\n" << f.err;
    tried += 2;
  });
  // The same with the -wal and -shm files there (the owner has the database
  // open): export reads it.
  {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    SQLite::Database owner(db, SQLite::OPEN_READONLY);
    owner.execAndGet("SELECT count(*) FROM EMP");
    ASSERT_TRUE(std::filesystem::exists(db + "-shm"));
    lockFolder(true);
    f = run({"export", db, "EMP"});
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(f.out, expected);
    ++tried;
  }
  // A read-only database file: refused by the commands that write, exported.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  for (const char* companion : {"-wal", "-shm"}) std::filesystem::remove(db + companion);
  lockFile();
  f = run({"settle", db, "--global", "--quiet"});
  EXPECT_TRUE(cleanError(f));
  EXPECT_NE(f.err.find("cannot be written: the file is read-only"), std::string::npos) << f.err;
  f = run({"export", db, "EMP"});
  EXPECT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(f.out, expected);
  // And a read-only file in a read-only folder.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  for (const char* companion : {"-wal", "-shm"}) std::filesystem::remove(db + companion);
  lockFolder(false);
  f = run({"export", db, "EMP"});
  EXPECT_TRUE(cleanError(f));
  EXPECT_NE(
      f.err.find("it is in WAL mode, and SQLite cannot read it without creating " + db + "-shm"),
      std::string::npos)
      << f.err;
  tried += 3;
  std::cout << fmt::format(
      "[reliability] read-only folders and files: {} commands, each a clear error or a read\n",
      tried);
}

}  // namespace
}  // namespace finiquito::reliability
