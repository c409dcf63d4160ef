// The journal and the approvals where they can break: a run killed midway
// leaves no entry without its settlement and no settlement without its
// entry; an approved header survives every run byte for byte; a journal row
// edited by hand is found by verify.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

#include "reliability/support.hpp"
#include "support/cli.hpp"

namespace finiquito::reliability {
namespace {

using finiquito::testing::CliResult;
using finiquito::testing::runCli;

using Header = std::pair<std::string, std::string>;

std::set<Header> settledHeaders(const std::string& db) {
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  SQLite::Statement q(d, "SELECT Empleado, F_Retiro FROM LQE WHERE F_Ingreso <> ''");
  std::set<Header> found;
  while (q.executeStep()) found.emplace(q.getColumn(0).getString(), q.getColumn(1).getString());
  return found;
}

std::set<Header> journaledHeaders(const std::string& db) {
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  std::set<Header> found;
  if (!d.tableExists("JOURNAL")) return found;
  SQLite::Statement q(d, "SELECT Empleado, Fecha FROM JOURNAL WHERE Accion = 'settle'");
  while (q.executeStep()) found.emplace(q.getColumn(0).getString(), q.getColumn(1).getString());
  return found;
}

// One header's row and lines exactly as stored (types included).
std::string storedSettlement(const std::string& db, const std::string& employee) {
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  std::string all;
  for (const char* sql : {"SELECT *, rowid FROM LQE WHERE Empleado = ?",
                          "SELECT *, rowid FROM LQD WHERE Empleado = ? ORDER BY rowid"}) {
    SQLite::Statement q(d, sql);
    q.bind(1, employee);
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i)
        all += std::to_string(q.getColumn(i).getType()) + ":" + cellText(q.getColumn(i)) + "|";
      all += "\n";
    }
  }
  return all;
}

void exec(const std::string& db, const std::string& sql) {
  SQLite::Database d(db, SQLite::OPEN_READWRITE);
  d.exec(sql);
}

TEST(Journal, KilledRunLeavesEveryEntryWithItsSettlement) {
  TempDir dir;
  const std::string db = dir.file("kill.db");
  buildPayroll(db, smallScale() ? 200 : 600, 20261224);
  exec(db, "UPDATE LQE SET F_Ingreso = ''");
  for (const auto& [target, batch] : {std::pair<long, size_t>{37, 7}, {150, 64}}) {
    const std::string what = fmt::format("killed after header {} (batches of {})", target, batch);
    RunHold hold(dir.file("hold"), {target}, batch);
    Child child = startCli({"settle", db, "--global", "--quiet"}, db,
                           {.stdoutToNull = true, .env = hold.env()});
    Finished f;
    bool ended = false;
    ASSERT_TRUE(hold.waitHeld(child, target, f, ended)) << what << "\n" << f.err;
    ::kill(child.pid, SIGKILL);
    f = waitCli(child);
    ASSERT_EQ(f.signal, SIGKILL) << what;
    EXPECT_EQ(integrity(db), "ok") << what;
    const std::set<Header> settled = settledHeaders(db), journaled = journaledHeaders(db);
    EXPECT_FALSE(settled.empty()) << what << ": the committed batches survive";
    EXPECT_EQ(settled, journaled) << what;
    // What survived is a whole chain.
    CliResult v = runCli({"verify", db});
    EXPECT_EQ(v.exitCode, 0) << what << "\n" << v.out << v.err;
    exec(db, "UPDATE LQE SET F_Ingreso = ''");
  }
}

class Approval : public ::testing::Test {
 protected:
  void SetUp() override {
    db = dir.file("p.db");
    ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
    CliResult s = runCli({"settle", db, "--global", "--user", "ana"});
    ASSERT_EQ(s.exitCode, 0) << s.err;
  }
  TempDir dir;
  std::string db;
};

TEST_F(Approval, ApprovedHeaderSurvivesEveryRunByteForByte) {
  CliResult a = runCli({"approve", db, "--employee", "1002", "--by", "luis"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_NE(a.out.find("approved by luis"), std::string::npos) << a.out;
  const std::string approved = storedSettlement(db, "1002");
  // The data changes afterwards: a run would settle it otherwise.
  exec(db, "UPDATE HSL SET Salario = Salario * 2 WHERE Empleado = '1002'");

  CliResult g = runCli({"settle", db, "--global", "--json"});
  EXPECT_EQ(g.exitCode, 0) << g.err;
  EXPECT_NE(g.err.find("employee 1002 terminated 2024-05-15: approved by luis"), std::string::npos)
      << g.err;
  CliResult p = runCli({"settle", db, "--employee", "1002"});
  EXPECT_EQ(p.exitCode, 1);
  EXPECT_NE(p.err.find("approved by luis"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("reopen"), std::string::npos) << p.err;
  EXPECT_EQ(storedSettlement(db, "1002"), approved);

  // verify: the figures no longer follow from the salary history.
  CliResult v = runCli({"verify", db, "--json"});
  EXPECT_EQ(v.exitCode, 1) << v.out;
  const nlohmann::json j = nlohmann::json::parse(v.out);
  ASSERT_EQ(j["differing"].size(), 1u) << v.out;
  EXPECT_EQ(j["differing"][0]["employee"], "1002");
  EXPECT_EQ(j["differing"][0]["inputs"], nlohmann::json::array({"HSL"})) << v.out;

  // Reopened on the record, it is settled again.
  EXPECT_EQ(
      runCli({"reopen", db, "--employee", "1002", "--reason", "salary corrected", "--by", "luis"})
          .exitCode,
      0);
  CliResult again = runCli({"settle", db, "--employee", "1002", "--user", "ana"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(storedSettlement(db, "1002"), approved);
  CliResult h = runCli({"history", db, "--employee", "1002"});
  EXPECT_EQ(h.exitCode, 0) << h.err;
  for (const char* said : {"settled by ana", "approved by luis",
                           "reopened by luis: salary corrected", "amount changed: CES"})
    EXPECT_NE(h.out.find(said), std::string::npos) << said << "\n" << h.out;
}

TEST_F(Approval, RefusedApprovals) {
  // Two people: whoever ran the settlement may not approve it.
  exec(db, "INSERT INTO AJUSTES (DosPersonas) VALUES ('S')");
  CliResult same = runCli({"approve", db, "--employee", "1001", "--by", "ana"});
  EXPECT_EQ(same.exitCode, 1);
  EXPECT_NE(same.err.find("second person"), std::string::npos) << same.err;
  // Lines changed by hand after the settlement.
  exec(db, "UPDATE LQD SET Valor1 = Valor1 + 1 WHERE Empleado = '1003' AND Concepto = 'CES'");
  CliResult changed = runCli({"approve", db, "--employee", "1003", "--by", "luis"});
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("changed after its settlement"), std::string::npos) << changed.err;
  // The rest of the run at once, with the count.
  CliResult all = runCli({"approve", db, "--global", "--by", "luis"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.err.find("approved 6 header(s) of the run, 1 not approved"), std::string::npos)
      << all.err;
  CliResult twice = runCli({"approve", db, "--employee", "1001", "--by", "luis"});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("already approved"), std::string::npos) << twice.err;
  EXPECT_EQ(runCli({"verify", db}).exitCode, 0);
}

TEST_F(Approval, StatementsShowTheApprovalOrADraft) {
  const std::string draft = dir.file("draft.html"), dry = dir.file("dry.html");
  CliResult s = runCli({"settle", db, "--employee", "1001", "--html", draft});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_EQ(s.out.find("DRAFT"), std::string::npos) << "the run's report stays as it was";
  EXPECT_NE(readFile(draft).find("DRAFT, not approved (run "), std::string::npos);
  ASSERT_EQ(runCli({"settle", db, "--employee", "1001", "--dry-run", "--html", dry}).exitCode, 0);
  EXPECT_EQ(readFile(dry).find("DRAFT"), std::string::npos)
      << "a dry run is no settlement on record";
  const std::string html = dir.file("approved.html"), pdf = dir.file("approved.pdf");
  CliResult a =
      runCli({"approve", db, "--employee", "1001", "--by", "luis", "--html", html, "--pdf", pdf});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  const std::string page = readFile(html);
  EXPECT_NE(page.find("; approved by luis on "), std::string::npos);
  EXPECT_EQ(page.find("DRAFT"), std::string::npos);
  CliResult text = finiquito::testing::runProgram("pdftotext", {"-layout", pdf, "-"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("approved by luis"), std::string::npos) << text.out;
  EXPECT_NE(a.out.find("; approved by luis on "), std::string::npos) << a.out;
  // In Spanish too.
  const std::string es = dir.file("es.html");
  ASSERT_EQ(runCli({"settle", db, "--employee", "1002", "--lang", "es", "--html", es}).exitCode, 0);
  EXPECT_NE(readFile(es).find("BORRADOR, sin aprobar (corrida "), std::string::npos);
}

TEST_F(Approval, HistoryKeepsTheExplanationRecordedWithTheRun) {
  ASSERT_EQ(runCli({"settle", db, "--employee", "1001", "--record-explain"}).exitCode, 0);
  CliResult h = runCli({"history", db, "--employee", "1001", "--json"});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  const nlohmann::json j = nlohmann::json::parse(h.out);
  ASSERT_EQ(j["entries"].size(), 2u) << h.out;
  EXPECT_TRUE(j["entries"][0]["explanation"].is_null()) << "the Global run recorded none";
  const nlohmann::json& x = j["entries"][1]["explanation"];
  ASSERT_TRUE(x.is_object()) << h.out;
  ASSERT_FALSE(x["lines"].empty());
  EXPECT_FALSE(x["lines"][0]["steps"].empty());
  EXPECT_TRUE(j["entries"][1]["changes"].empty()) << "settled again on the same data";
  CliResult text = runCli({"history", db, "--employee", "1001"});
  EXPECT_NE(text.out.find("explanation recorded with the run:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("no line changed"), std::string::npos) << text.out;
}

TEST_F(Approval, HandEditOfTheJournalIsFound) {
  ASSERT_EQ(runCli({"verify", db}).exitCode, 0);
  const struct {
    const char* what;
    const char* sql;
    const char* said;
  } kEdits[] = {
      {"an amount", "UPDATE JOURNAL SET Despues = replace(Despues, '1', '2') WHERE Secuencia = 2",
       "journal entry 2 (employee"},
      {"the user", "UPDATE JOURNAL SET Usuario = 'nobody' WHERE Secuencia = 3", "journal entry 3"},
      {"an entry removed", "DELETE FROM JOURNAL WHERE Secuencia = 4", "journal entry 4 is missing"},
  };
  for (const auto& e : kEdits) {
    const std::string copy = dir.file("edited.db");
    copyDb(db, copy);
    exec(copy, e.sql);
    CliResult v = runCli({"verify", copy});
    EXPECT_EQ(v.exitCode, 1) << e.what << "\n" << v.out;
    EXPECT_NE(v.out.find(e.said), std::string::npos) << e.what << "\n" << v.out;
  }
  // No command takes the journal's tables.
  for (const char* table : {"JOURNAL", "APROBADO"}) {
    CliResult i = runCli({"import", db, table, dir.file("none.csv")});
    EXPECT_NE(i.exitCode, 0) << table;
  }
}

}  // namespace
}  // namespace finiquito::reliability
