// Test fixture: a real SQLite database in a temporary folder, opened as the
// thread's data library, with a recording runtime and helpers to fill tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "finiquito/runtime.hpp"
#include "finiquito/settlement.hpp"
#include "services/file.hpp"
#include "support/files.hpp"

namespace finiquito::testing {

using Value = std::variant<std::nullptr_t, std::string, const char*, double, int, long long>;

// Concept variables of one concept at the general level: name, value.
using Vars = std::vector<std::pair<std::string, std::string>>;

DayNumber day(const char* iso);

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  DataLibrary& lib() { return DataLibrary::current(); }
  void sql(const std::string& statement);
  void row(const std::string& table, std::initializer_list<std::pair<const char*, Value>> values);
  // A concept variable at one level and key.
  void var(const std::string& cpt, const std::string& level, const std::string& key,
           const std::string& variable, const std::string& value);
  // A general-level concept variable ("No", "No").
  void var(const std::string& cpt, const std::string& variable, const std::string& value) {
    var(cpt, "No", "No", variable, value);
  }
  void queue(int position, const std::string& cpt, const std::string& policy,
             const std::string& tabla = "", const std::string& codOgr = "",
             const std::string& valorOgr = "");

  // A small payroll: payroll type "01" (240 hours a month, 8 a day, 30 days a
  // period), class "01" (15 vacation days a year), contract "IND", parameters,
  // and employee "E1" hired 2020-01-01 on 3,000 a month with a header
  // terminating on 2024-06-30.
  void basicPayroll();

  // Settles the header of `employee` as "Particular", or every header ("Global").
  void settleParticular(const std::string& employee);
  void settleGlobal();

  struct Line {
    std::string conceptCode;
    double base, amount, rate, quantity;
    std::string note, marca;
    DayNumber date;
  };
  std::vector<Line> lines(const std::string& employee);

  // The figures expected of a line: base and amount exactly, rate and
  // quantity to a millionth (write them as numbers worked out by hand).
  struct Figures {
    double base = 0, amount = 0, quantity = 0, rate = 0;
    std::string note{};
  };
  // `got` is a line of concept `cpt` with these figures.
  static void expectFigures(const Line& got, const std::string& cpt, const Figures& want);
  // `employee` has exactly one line of concept `cpt`, with these figures.
  void expectOneLine(const std::string& cpt, const Figures& want,
                     const std::string& employee = "E1");
  // `employee` has no line of concept `cpt` (no line at all when `cpt` is "").
  void expectNoLine(const std::string& cpt = "", const std::string& employee = "E1");

  // A new empty database for the next case of a table, as the fixture's
  // SetUp leaves it.
  void restart() {
    TearDown();
    SetUp();
  }
  LqeRecord header(const std::string& employee);
  std::vector<std::string> messageTexts() const;

  std::filesystem::path dir;
  std::string path;
  RecordingRuntime rt;

 private:
  std::unique_ptr<TempDir> tmp_;
};

}  // namespace finiquito::testing
