// Reads of the configuration tables kept within a run's transaction: a
// change of the configuration is seen by the next read, whoever makes it.
#include <fmt/format.h>

#include "store/sqlite/sqlite_store.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class KeptReadsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    basicPayroll();
    for (const char* e : {"E2", "E3"}) {
      row("EMP", {{"Empleado", e},
                  {"Nombre", e},
                  {"F_Ingreso", "2021-01-01"},
                  {"TipoNomina", "01"},
                  {"ClaseNomina", "01"},
                  {"TipoSalario", "BASICO"}});
      row("HSL", {{"Empleado", e}, {"F_AUMENTO", "2021-01-01"}, {"Salario", 2000.0}});
      row("LQE", {{"Empleado", e}, {"F_Retiro", "2024-06-30"}, {"Estado", "0"}});
    }
  }
};

// The runtime changes the payroll type through the run's own connection
// after the first header: the headers after it are settled with the change,
// as a run that had it from the start settles them.
TEST_F(KeptReadsTest, ChangeMadeDuringTheRunIsSeen) {
  struct Changing : RecordingRuntime {
    int told = 0;
    void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& l) override {
      RecordingRuntime::headerSettled(h, l);
      if (++told == 1)
        sqliteStore(DataLibrary::current().store())
            .db()
            .exec("UPDATE TNM SET HorasDia = 4, DiasPeriodo = 15 WHERE Codigo = '01'");
    }
  } changing;
  setRuntime(&changing);
  settleGlobal();
  setRuntime(&rt);
  ASSERT_EQ(changing.headers.size(), 3u);
  const double first = header("E1").SalarioBase;
  const double during[] = {header("E2").SalarioBase, header("E3").SalarioBase};

  // The same payroll settled with the change from the start.
  settleGlobal();
  EXPECT_DOUBLE_EQ(header("E2").SalarioBase, during[0]);
  EXPECT_DOUBLE_EQ(header("E3").SalarioBase, during[1]);
  EXPECT_NE(header("E1").SalarioBase, first) << "the change must matter to the salary base";
}

// Between two runs another connection changes a class and a contract type:
// the second run reads the new rows, and a key that had no row now finds it.
TEST_F(KeptReadsTest, ChangeBetweenRunsIsSeen) {
  settleGlobal();
  const double before = header("E2").SalarioBase;
  sql("UPDATE TNM SET HorasDia = 6 WHERE Codigo = '01'");
  settleGlobal();
  EXPECT_NE(header("E2").SalarioBase, before);

  // A read by key that found nothing is not remembered past its run either.
  sql("UPDATE EMP SET TipoNomina = '02' WHERE Empleado = 'E3'");
  settleGlobal();
  const double without = header("E3").SalarioBase;
  row("TNM", {{"Codigo", "02"}, {"HorasMes", 240.0}, {"HorasDia", 8.0}, {"DiasPeriodo", 30.0}});
  settleGlobal();
  EXPECT_NE(header("E3").SalarioBase, without);
}

// Within a transaction, reads of a configuration table give the buffer and
// rowid of the store's row, found or not, the same the second time; a walk of
// that file in progress ends as with any read by key.
TEST_F(KeptReadsTest, KeptReadGivesWhatTheStoreGives) {
  row("TNM", {{"Codigo", "02"}, {"HorasMes", 200.0}, {"HorasDia", 10.0}, {"DiasPeriodo", 20.0}});
  SqliteStore& store = sqliteStore(lib().store());
  store.begin();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    lib().TNM.clear();
    lib().TNM.Codigo = "02";
    ASSERT_TRUE(lib().TNM.get());
    EXPECT_DOUBLE_EQ(lib().TNM.HorasDia, 10.0);
    const int64_t rowid = lib().TNM.rowid();
    EXPECT_GT(rowid, 0);

    // Not found: the buffer and rowid stay as they were.
    lib().TNM.Codigo = "99";
    EXPECT_FALSE(lib().TNM.get());
    EXPECT_EQ(lib().TNM.Codigo, "99");
    EXPECT_DOUBLE_EQ(lib().TNM.HorasDia, 10.0);
    EXPECT_EQ(lib().TNM.rowid(), rowid);

    // A walk, then a read by key: the walk is over.
    lib().TNM.clear();
    lib().TNM.set(1);
    ASSERT_TRUE(lib().TNM.next());
    lib().TNM.Codigo = "01";
    ASSERT_TRUE(lib().TNM.get());
    EXPECT_FALSE(lib().TNM.next());
  }
  store.rollback();
}

// Walks of a file whose walks are kept (the absences) give, a second time
// from the same key, the rows the store gives: the same records and rowids,
// the same end, and the rows past where the first walk stopped.
TEST_F(KeptReadsTest, KeptWalkGivesWhatTheStoreGives) {
  for (int i = 0; i < 5; ++i)
    row("APE", {{"Empleado", "E2"},
                {"TipoAusencia", "01"},
                {"F_Inicio", fmt::format("2024-0{}-01", i + 1)},
                {"Horas", 8.0 * (i + 1)}});
  row("APE",
      {{"Empleado", "E3"}, {"TipoAusencia", "02"}, {"F_Inicio", "2024-01-15"}, {"Horas", 4.0}});
  auto& APE = lib().APE;
  struct Read {
    std::string employee;
    DayNumber start;
    double hours;
    int64_t rowid;
    bool operator==(const Read&) const = default;
  };
  // Walks from E2 at a date, reading at most `limit` rows.
  auto walk = [&](const char* from, size_t limit) {
    std::vector<Read> r;
    APE.clearLow();
    APE.Empleado = "E2";
    APE.F_Inicio = day(from);
    APE.set(2);
    while (r.size() < limit && APE.next())
      r.push_back({APE.Empleado, APE.F_Inicio, APE.Horas, APE.rowid()});
    return r;
  };
  // What the store gives, outside a transaction (nothing is kept there).
  const auto all = walk("2024-02-01", 100), two = walk("2024-02-01", 2);
  ASSERT_EQ(all.size(), 5u);  // four of E2, then E3's row
  SqliteStore& store = sqliteStore(lib().store());
  store.begin();
  EXPECT_EQ(walk("2024-02-01", 2), two);
  EXPECT_EQ(walk("2024-02-01", 100), all) << "past where the first walk stopped";
  EXPECT_EQ(walk("2024-02-01", 100), all);
  EXPECT_FALSE(APE.next()) << "the walk stays at its end";
  EXPECT_EQ(walk("2024-02-01", 1), std::vector<Read>(all.begin(), all.begin() + 1));
  // A read by key of the same file ends the walk being handed again.
  walk("2024-02-01", 1);
  lib().APE.clear();
  lib().APE.Empleado = "E3";
  lib().APE.F_Inicio = day("2024-01-15");
  ASSERT_TRUE(lib().APE.get());
  EXPECT_FALSE(APE.next());
  // A change of the file ends what was kept.
  store.db().exec("UPDATE APE SET Horas = 99 WHERE Empleado = 'E2' AND F_Inicio = '2024-03-01'");
  const auto changed = walk("2024-02-01", 100);
  ASSERT_EQ(changed.size(), 5u);
  EXPECT_DOUBLE_EQ(changed[1].hours, 99.0);
  store.rollback();
  EXPECT_EQ(walk("2024-02-01", 100), all);
}

}  // namespace
}  // namespace finiquito::testing
