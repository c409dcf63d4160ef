/*
 * Builds a payroll database file for a test, fills it, runs a settlement on it and checks the
 * lines it wrote. Set-up creates the file, opens it as the data library and installs the recording
 * runtime; tear-down undoes these steps in reverse. The helpers that write rows and read lines
 * open SQLite connections of their own on the same path, so they work on the stored data and not
 * on the library's record buffers. Tests fill the tables first, then settle, then read.
 */
#include "support/fixture.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

#include "finiquito/module_globals.hpp"

namespace finiquito::testing {

// A malformed literal ends the test with its text in the message, instead of an empty optional
// being dereferenced.
DayNumber day(const char* iso) {
  auto d = DayNumber::parseIso(iso);
  if (!d) throw std::runtime_error(std::string("bad date in test: ") + iso);
  return *d;
}

void DbTest::SetUp() {
  tmp_ = std::make_unique<TempDir>();
  dir = tmp_->path;
  path = tmp_->file("payroll.db");
  DataLibrary::create(path);
  DataLibrary::open(path);
  setRuntime(&rt);
}

void DbTest::TearDown() {
  setRuntime(nullptr);
  // The library must let go of the database file before the temporary folder that holds it goes.
  DataLibrary::close();
  tmp_.reset();
}

void DbTest::sql(const std::string& statement) {
  // Opened without the create flag, so a wrong path throws instead of making a new empty database.
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  db.exec(statement);
}

// Table and column names are pasted in as quoted identifiers, the values are bound: {"Codigo",
// "01"}, {"DiasVacAno", 15.0} gives ("Codigo", "DiasVacAno") VALUES (?, ?). Columns left out take
// their defaults.
void DbTest::row(const std::string& table,
                 std::initializer_list<std::pair<const char*, Value>> values) {
  std::string cols, params;
  for (const auto& [name, v] : values) {
    cols += (cols.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    params += params.empty() ? "?" : ", ?";
  }
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  SQLite::Statement st(db, "INSERT INTO \"" + table + "\" (" + cols + ") VALUES (" + params + ")");
  // SQLite numbers its parameters from 1. The list is walked in the same order as above, so each
  // value meets its column.
  int i = 1;
  for (const auto& [name, v] : values) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // A bind without a value stores NULL. The cast of long long is needed where int64_t is
          // another type, since the call would then fit several overloads equally well.
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            st.bind(i);
          else if constexpr (std::is_same_v<T, const char*>)
            st.bind(i, std::string(x));
          else if constexpr (std::is_same_v<T, long long>)
            st.bind(i, static_cast<int64_t>(x));
          else
            st.bind(i, x);
        },
        v);
    ++i;
  }
  st.exec();
}

void DbTest::var(const std::string& cpt, const std::string& level, const std::string& key,
                 const std::string& variable, const std::string& value) {
  row("VARCPT", {{"Concepto", cpt},
                 {"Nivel", level},
                 {"Clave", key},
                 {"Variable", variable},
                 {"Valor", value}});
}

void DbTest::queue(int position, const std::string& cpt, const std::string& policy,
                   const std::string& tabla, const std::string& codOgr,
                   const std::string& valorOgr) {
  row("TAB_C", {{"Posicion", position},
                {"Concepto", cpt},
                {"Politica", policy},
                {"Tabla", tabla},
                {"CodOGR", codOgr},
                {"ValorOGR", valorOgr}});
}

// At 3,000 for 240 hours an hour is worth 12.5, and a day of 8 hours 100: the tests' expected
// figures rest on this.
void DbTest::basicPayroll() {
  row("TNM", {{"Codigo", "01"}, {"HorasMes", 240.0}, {"HorasDia", 8.0}, {"DiasPeriodo", 30.0}});
  row("CNM", {{"Codigo", "01"}, {"DiasVacAno", 15.0}});
  row("CTB", {{"Codigo", "IND"}, {"TerminoFijo", "N"}});
  row("VSY", {{"ValorUnidad", 1000.0}, {"TipoSalCorte", "CORTE"}, {"TipoSalIntegral", "INTEG"}});
  row("VLD", {{"DiaAdicional", "N"}});
  row("PCE", {{"AvanzaF_ID", "S"}, {"F_Corte", "2023-12-31"}, {"DiasAno", 360}});
  // TipoNomina, ClaseNomina and CodCtb repeat the codes of the TNM, CNM and CTB rows above; change
  // both sides together.
  row("EMP", {{"Empleado", "E1"},
              {"Nombre", "Ana Ruiz"},
              {"F_Ingreso", "2020-01-01"},
              {"TipoNomina", "01"},
              {"ClaseNomina", "01"},
              {"TipoSalario", "BASICO"},
              {"CodCtb", "IND"},
              {"F_UltAumento", "2020-01-01"}});
  row("HSL", {{"Empleado", "E1"}, {"F_AUMENTO", "2020-01-01"}, {"Salario", 3000.0}});
  row("LQE", {{"Empleado", "E1"},
              {"F_Retiro", "2024-06-30"},
              {"Estado", "0"},
              {"Fecha_Ult_Pago", "2024-06-15"}});
}

void DbTest::settleParticular(const std::string& employee) {
  DataLibrary& d = lib();
  // Parameters and queue are loaded again at each settlement, so rows changed since set-up count.
  d.loadParameters();
  d.loadConceptQueue();
  d.LQE.clear();
  d.LQE.Empleado = employee;
  // A failed assertion leaves only this helper: nothing is settled, but the calling test runs on.
  ASSERT_TRUE(d.LQE.get(1)) << "no header for " << employee;
  // O_DEF() takes no arguments; the mode and the chosen header reach it through the library's
  // buffers.
  d.GLO.STRING = "Particular";
  O_DEF();
}

void DbTest::settleGlobal() {
  DataLibrary& d = lib();
  d.loadParameters();
  d.loadConceptQueue();
  d.GLO.STRING = "Global";
  O_DEF();
}

std::vector<DbTest::Line> DbTest::lines(const std::string& employee) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  // The order by rowid is the order of insertion, on which tests rely when they take a line by its
  // index.
  SQLite::Statement q(db,
                      "SELECT Concepto, Base, Valor1, Tasa, Cantidad, Nota, Marca, Fecha FROM LQD "
                      "WHERE Empleado = ? ORDER BY rowid");
  q.bind(1, employee);
  std::vector<Line> r;
  // The column numbers follow the SELECT list, which has the order of the fields of Line; change
  // all three together.
  while (q.executeStep())
    r.push_back(Line{q.getColumn(0).getString(), q.getColumn(1).getDouble(),
                     q.getColumn(2).getDouble(), q.getColumn(3).getDouble(),
                     q.getColumn(4).getDouble(), q.getColumn(5).getString(),
                     q.getColumn(6).getString(), *DayNumber::parseIso(q.getColumn(7).getString())});
  return r;
}

// Figures left out are checked too, as 0 or an empty note. The tolerance lets a test write
// 7.561644 for 15 x 184 / 365 = 7.56164384.
void DbTest::expectFigures(const Line& got, const std::string& cpt, const Figures& want) {
  EXPECT_EQ(got.conceptCode, cpt);
  EXPECT_DOUBLE_EQ(got.base, want.base) << "base of " << cpt;
  EXPECT_DOUBLE_EQ(got.amount, want.amount) << "amount of " << cpt;
  EXPECT_NEAR(got.rate, want.rate, 1e-6) << "rate of " << cpt;
  EXPECT_NEAR(got.quantity, want.quantity, 1e-6) << "quantity of " << cpt;
  EXPECT_EQ(got.note, want.note) << "note of " << cpt;
}

void DbTest::expectOneLine(const std::string& cpt, const Figures& want,
                           const std::string& employee) {
  std::vector<Line> of;
  for (const Line& l : lines(employee))
    if (l.conceptCode == cpt) of.push_back(l);
  // Stops before of[0] is read when there is no line; the recorded messages may tell why.
  ASSERT_EQ(of.size(), 1u) << "lines of " << cpt << " for " << employee
                           << "; messages: " << ::testing::PrintToString(messageTexts());
  expectFigures(of[0], cpt, want);
}

void DbTest::expectNoLine(const std::string& cpt, const std::string& employee) {
  for (const Line& l : lines(employee))
    if (cpt.empty() || l.conceptCode == cpt)
      ADD_FAILURE() << "unexpected line of " << l.conceptCode << " for " << employee << ": amount "
                    << l.amount << ", quantity " << l.quantity;
}

LqeRecord DbTest::header(const std::string& employee) {
  // A file object of its own, so the lookup leaves the library's LQE buffer as the settlement left
  // it.
  File<LqeRecord> f(lib().store());
  f.clear();
  f.Empleado = employee;
  // Throws because gtest's fatal assertions can only be used in functions that return void.
  if (!f.get(1)) throw std::runtime_error("no header for " + employee);
  return f.record();
}

std::vector<std::string> DbTest::messageTexts() const {
  std::vector<std::string> r;
  for (const auto& m : rt.messages) r.push_back(m.text);
  return r;
}

}  // namespace finiquito::testing
