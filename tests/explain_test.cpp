// Explanations: every line of the demo payroll and of a generated payroll is
// explained, each explanation ends in its line's amount, the explained lines
// are the lines a settlement writes, and the figures recorded are the ones
// the engine used (the amount rounded from the value before rounding, the
// header as rewritten).
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "finiquito/decimal.hpp"
#include "finiquito/error.hpp"
#include "finiquito/settlement.hpp"
#include "procedure/derivation.hpp"
#include "services/services.hpp"
#include "support/cli.hpp"
#include "support/fixture.hpp"

namespace finiquito::testing {
namespace {

class ExplainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("finiquito-explain-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string copyOf(const std::string& from, const std::string& name) {
    std::filesystem::copy_file(from, path(name));
    return path(name);
  }

  // The lines a real "Global" run writes, by employee, in writing order.
  std::map<std::string, std::vector<WrittenLine>> settledLines(const std::string& db) {
    app::SettleOptions o;
    o.database = db;
    o.global = true;
    app::SettleOutcome r = app::settle(o, nullptr);
    std::map<std::string, std::vector<WrittenLine>> by;
    for (const WrittenLine& l : r.lines) by[l.employee].push_back(l);
    return by;
  }

  std::vector<std::pair<std::string, DayNumber>> headers(const std::string& db) {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    SQLite::Statement q(d, "SELECT Empleado, F_Retiro FROM LQE ORDER BY rowid");
    std::vector<std::pair<std::string, DayNumber>> r;
    while (q.executeStep())
      r.emplace_back(q.getColumn(0).getString(), *DayNumber::parseIso(q.getColumn(1).getString()));
    return r;
  }

  std::filesystem::path dir;
};

// Checks one explanation in the recorder: its lines are `expected`, each
// ends in a "line written" step whose result is the line's amount, and
// every rounding step rounds its value before rounding by the conversion
// rule to the amount it shows.
void checkDerivation(const Derivation& d, const std::vector<WrittenLine>& expected,
                     const std::string& who) {
  std::vector<const Derivation::Line*> lines;
  std::vector<const Derivation::Section*> owners;
  for (const Derivation::Section& s : d.sections())
    for (const Derivation::Line& l : s.lines) {
      lines.push_back(&l);
      owners.push_back(&s);
    }
  ASSERT_EQ(lines.size(), expected.size()) << who;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Derivation::Line& l = *lines[i];
    const WrittenLine& w = expected[i];
    EXPECT_EQ(l.line.conceptCode, w.conceptCode) << who << " line " << i;
    EXPECT_EQ(l.line.amount, w.amount) << who << " " << w.conceptCode;
    EXPECT_EQ(l.line.base, w.base) << who << " " << w.conceptCode;
    EXPECT_EQ(l.line.quantity, w.quantity) << who << " " << w.conceptCode;
    EXPECT_EQ(l.line.rate, w.rate) << who << " " << w.conceptCode;
    EXPECT_EQ(l.line.note, w.note) << who << " " << w.conceptCode;
    const Derivation::Section& s = *owners[i];
    ASSERT_GT(l.stepsEnd, 0u);
    const Step& last = s.steps[l.stepsEnd - 1];
    EXPECT_EQ(last.term, Term::LineWritten) << who << " " << w.conceptCode;
    ASSERT_TRUE(last.hasResult);
    EXPECT_EQ(last.result.number, w.amount)
        << who << " " << w.conceptCode << ": the explanation ends in the amount";
    // The line's own steps: a policy that rounds shows the value it rounded.
    bool rounded = false;
    std::vector<size_t> own;
    for (size_t k = 0; k < l.commonEnd; ++k) own.push_back(k);
    for (size_t k = l.itemBegin; k < l.stepsEnd; ++k) own.push_back(k);
    for (size_t k : own) {
      const Step& st = s.steps[k];
      if (st.term != Term::RoundedAmount) continue;
      rounded = true;
      ASSERT_FALSE(st.inputs.empty());
      EXPECT_EQ(static_cast<double>(roundWhole(st.inputs[0].number)), st.result.number)
          << who << " " << w.conceptCode;
    }
    // The balance policies add whole amounts; every other policy rounds once.
    if (s.policy != "LD008" && s.policy != "LD009") {
      EXPECT_TRUE(rounded) << who << " " << w.conceptCode;
    }
  }
}

TEST_F(ExplainTest, EveryLineOfTheDemoIsExplainedAndEndsInItsAmount) {
  const std::string db = path("demo.db");
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  const auto real = settledLines(copyOf(db, "settled.db"));
  // The headers as the real run rewrote them.
  SQLite::Database settled(path("settled.db"), SQLite::OPEN_READONLY);
  size_t explained = 0;
  for (const auto& [employee, date] : headers(db)) {
    CliResult r = runCli({"explain", db, "--employee", employee, "--json"});
    ASSERT_EQ(r.exitCode, 0) << employee << ": " << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["employee"], employee);
    EXPECT_EQ(j["date"], date.iso());
    const auto it = real.find(employee);
    if (it == real.end()) {
      // Refused: the verdict with its reason, and no line.
      EXPECT_FALSE(j["settled"].get<bool>()) << employee;
      EXPECT_FALSE(j["eligibility"]["reasons"].empty()) << employee;
      EXPECT_TRUE(j["lines"].empty()) << employee;
      continue;
    }
    EXPECT_TRUE(j["settled"].get<bool>()) << employee;
    ASSERT_EQ(j["lines"].size(), it->second.size()) << employee;
    for (size_t i = 0; i < it->second.size(); ++i) {
      const nlohmann::json& l = j["lines"][i];
      const WrittenLine& w = it->second[i];
      EXPECT_EQ(l["concept"], w.conceptCode) << employee;
      EXPECT_EQ(l["amount"].get<double>(), w.amount) << employee << " " << w.conceptCode;
      ASSERT_FALSE(l["steps"].empty());
      EXPECT_EQ(l["steps"].back()["key"], "line_written");
      EXPECT_EQ(l["steps"].back()["result"]["value"].get<double>(), w.amount)
          << employee << " " << w.conceptCode;
      for (const auto& s : l["steps"]) {
        EXPECT_TRUE(s.contains("name") && s.contains("inputs") && s.contains("result")) << s.dump();
        if (s["key"] == "concept_variable") {
          EXPECT_TRUE(s["level"].contains("name")) << s.dump();
        }
      }
      ++explained;
    }
    // The header figures are the header the real run wrote.
    SQLite::Statement q(
        settled,
        "SELECT SalarioBase, CesNeto, ValorInteres, DiasServicio FROM LQE WHERE Empleado = ?");
    q.bind(1, employee);
    ASSERT_TRUE(q.executeStep());
    std::map<std::string, double> figures;
    for (const auto& f : j["figures"])
      if (f["value"].is_number()) figures[f["key"].get<std::string>()] = f["value"].get<double>();
    EXPECT_EQ(figures["salary_base"], q.getColumn(0).getDouble()) << employee;
    EXPECT_EQ(figures["net_severance"], q.getColumn(1).getDouble()) << employee;
    EXPECT_EQ(figures["interest"], q.getColumn(2).getDouble()) << employee;
    EXPECT_EQ(figures["days_of_service"], q.getColumn(3).getDouble()) << employee;
  }
  EXPECT_EQ(explained, 64u) << "every line of the demo";
}

TEST_F(ExplainTest, TheWorksheetShowsTheSalaryTheDaysTheTableRowAndTheGroupAsTheEngineFoundThem) {
  const std::string db = path("demo.db");
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  CliResult r = runCli({"explain", db, "--employee", "1002", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  auto lineOf = [&](const std::string& cpt) -> const nlohmann::json& {
    for (const auto& l : j["lines"])
      if (l["concept"] == cpt) return l;
    ADD_FAILURE() << "no line " << cpt;
    return j;
  };
  auto stepOf = [](const nlohmann::json& line, const std::string& key) -> nlohmann::json {
    for (const auto& s : line["steps"])
      if (s["key"] == key) return s;
    return nullptr;
  };
  auto input = [](const nlohmann::json& step, const std::string& key) -> nlohmann::json {
    for (const auto& i : step["inputs"])
      if (i["key"] == key) return i["value"];
    return nullptr;
  };
  // Severance: the payments summed over the averaging window, as many as the
  // PAGOS rows of the group in it.
  const nlohmann::json& ces = lineOf("CES");
  const nlohmann::json paid = stepOf(ces, "amounts_paid");
  ASSERT_FALSE(paid.is_null());
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  SQLite::Statement q(
      d,
      "SELECT count(*), sum(CASE WHEN c.Signo = '+' THEN p.Valor ELSE -p.Valor END) FROM PAGOS p "
      "JOIN CAD c ON c.Grupo = ? AND c.Concepto = p.Concepto WHERE p.Empleado = '1002' AND "
      "p.Fecha >= ? AND p.Fecha <= ?");
  q.bind(1, input(paid, "concept_group").get<std::string>());
  q.bind(2, input(paid, "from").get<std::string>());
  q.bind(3, input(paid, "to").get<std::string>());
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(input(paid, "payments_count").get<double>(), q.getColumn(0).getInt64());
  EXPECT_EQ(paid["result"]["value"].get<double>(), q.getColumn(1).getDouble());
  // The severance days: from and to, the counting mode, the extra day.
  const nlohmann::json days = stepOf(ces, "severance_days");
  EXPECT_EQ(input(days, "counting_mode"), "commercial_days");
  EXPECT_EQ(input(days, "to"), "2024-05-15");
  EXPECT_EQ(input(days, "extra_day_on"), false);
  EXPECT_EQ(days["result"]["value"].get<double>(), 134);
  // The concept variables with the level that gave them.
  bool salaryType = false;
  for (const auto& s : ces["steps"])
    if (s["key"] == "concept_variable" && input(s, "variable") == "LdfDfs:Tipo_Sal") {
      salaryType = true;
      EXPECT_EQ(s["level"]["code"], "RS");
      EXPECT_EQ(s["level"]["key"], "GEN");
      EXPECT_EQ(s["result"]["value"], "M");
    }
  EXPECT_TRUE(salaryType);
  // Interest: the steps of the severance concept that found it.
  const nlohmann::json interest = stepOf(lineOf("INT"), "interest");
  ASSERT_FALSE(interest.is_null());
  EXPECT_EQ(interest["from_concept"], "CES");
  // A deduction limited to what it has pending.
  const nlohmann::json limit = stepOf(lineOf("DED"), "pending_of_total");
  EXPECT_EQ(input(limit, "pending").get<double>(), 100000);

  // Employee 1001's indemnity reads its days from a range table row.
  r = runCli({"explain", db, "--employee", "1001", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json k = nlohmann::json::parse(r.out);
  bool row = false;
  for (const auto& l : k["lines"])
    if (l["concept"] == "IND")
      for (const auto& s : l["steps"])
        if (s["key"] == "range_row" && !input(s, "range_from").is_null()) row = true;
  EXPECT_TRUE(row) << "the range-table row chosen";
  // And its settlement-base concept (BRE) sums the members of its group.
  bool members = false;
  for (const auto& l : k["lines"])
    if (l["concept"] == "BRE")
      for (const auto& s : l["steps"]) members = members || s["key"] == "group_member_line";
  EXPECT_TRUE(members);

  // The text worksheet and the printable one.
  const std::string html = path("w.html");
  r = runCli({"explain", db, "--employee", "1002", "--html", html});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Line 1  CES"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("nothing was written"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Header figures"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(html));
}

TEST_F(ExplainTest, ARefusedEmployeeGetsTheVerdictAndItsReason) {
  const std::string db = path("demo.db");
  ASSERT_EQ(runCli({"demo", db}).exitCode, 0);
  CliResult r = runCli({"explain", db, "--employee", "1005"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Not settled"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Empleado JUBILADO - No se Liquida"), std::string::npos) << r.out;
  EXPECT_EQ(runCli({"explain", db, "--employee", "NOBODY"}).exitCode, 1);
  EXPECT_EQ(runCli({"explain", db}).exitCode, 2) << "--employee is required";
}

TEST_F(ExplainTest, EveryLineOfAGeneratedPayrollIsExplainedAndEndsInItsAmount) {
  const std::string db = path("gen.db");
  app::generatePayroll(db, 300, 18);
  const auto real = settledLines(copyOf(db, "settled.db"));
  size_t lines = 0;
  for (const auto& [employee, date] : headers(db)) {
    app::ExplainOptions o;
    o.database = db;
    o.employee = employee;
    o.date = date;
    const app::Explanation e = app::explain(o, nullptr);
    const auto it = real.find(employee);
    const std::vector<WrittenLine> expected =
        it == real.end() ? std::vector<WrittenLine>{} : it->second;
    checkDerivation(*e.derivation, expected, employee);
    EXPECT_EQ(e.outcome.lines.size(), expected.size()) << employee;
    lines += expected.size();
  }
  EXPECT_GT(lines, 2000u);
}

// The answers kept for the run keep the level that gave them: a variable
// asked again is shown with its level.
class ExplainLevelTest : public DbTest {};

TEST_F(ExplainLevelTest, AKeptAnswerKeepsItsLevel) {
  var("CES", "RS", "R1", "Ldf:DiaInt", "365");
  lib().EMP.clear();
  lib().EMP.CodRS = "R1";
  lib().LQE.clear();
  lib().services().beginRun();
  Derivation d;
  {
    DerivationScope scope(d);
    d.beginSection(Derivation::SectionKind::Concept, 1, "CES", "LD001");
    EXPECT_EQ(VARCPTDEF("CES", "No", "No", "Ldf:DiaInt", 0), "365");
    d.beginSection(Derivation::SectionKind::Concept, 2, "CES", "LD001");
    EXPECT_EQ(VARCPTDEF("CES", "No", "No", "Ldf:DiaInt", 0),
              "365");  // kept from the first question
    EXPECT_EQ(VARCPTDEF("CES", "No", "No", "Ldf:Nada", 0), "");
  }
  ASSERT_EQ(d.sections().size(), 2u);
  for (const Derivation::Section& s : d.sections()) {
    ASSERT_FALSE(s.steps.empty());
    EXPECT_EQ(s.steps[0].inputs[2].text, "RS");
    EXPECT_EQ(s.steps[0].inputs[3].text, "R1");
  }
  ASSERT_EQ(d.sections()[1].steps.size(), 2u);
  EXPECT_EQ(d.sections()[1].steps[1].inputs[2].text, "") << "not configured: no level";
}

}  // namespace
}  // namespace finiquito::testing
