// The settlement services the library calls: concept variables, paid amounts,
// commercial dates, factors, settlement values, system variables, period
// conditions, SQL quoting, and the writing of settlement lines. They are
// answered from the service tables of the same database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finiquito/runtime.hpp"

namespace finiquito {

class DataLibrary;

class SettlementServices {
 public:
  explicit SettlementServices(DataLibrary& d);
  ~SettlementServices();

  // The value of a concept variable at one level and key; blank when the
  // level holds none. Answered from an index of VARCPT loaded at the first
  // call after beginRun(). The flag does not change the answer.
  std::string O_VARCPT(std::string_view cpt, std::string_view level, std::string_view key,
                       std::string_view variable, uint8_t flag = 0);
  // What the employee was paid (kind 0: amounts, kind 1: hours) in the
  // concepts of a group from `first` to `last`, both included.
  double O_SALPRO(std::string_view group, std::string_view employee, std::string_view payrollType,
                  std::string_view payrollClass, int32_t first, int32_t last, uint8_t kind);
  // How many payments the last O_SALPRO summed.
  long paymentsSummed() const;
  // The day number `count` commercial days before `day` (direction "-").
  int32_t O_FCHCOMERCIAL(int32_t day, int32_t count, std::string_view direction = "-");
  // Salary factor of a factor code; 1.0 for a blank code or one without a row.
  double O_FACTOR(std::string_view code);
  // A settlement value by name; `defaultValue` when there is none.
  std::string LEERVSV(std::string_view name, uint8_t flag = 0, std::string_view variable = "",
                      std::string_view kind = "", std::string_view defaultValue = "");
  int32_t LEERVRBSYS(uint8_t number);
  std::string LEERCNDPRD(uint8_t number);
  // The text as an SQL string literal.
  std::string FNSQLFMT(std::string_view value);
  // Writes one settlement line for the employee of the current header, dated
  // with the real termination date (without the extra day).
  void GRABARLQD(std::string_view cpt, double base, double amount, double rate, double quantity,
                 std::optional<std::string_view> note = std::nullopt);

  // Starts a run: the concept variables are read afresh at the next lookup.
  void beginRun();
  // After another connection changed the database: nothing kept of the
  // tables (concept variables, their resolutions, groups, payments) is
  // handed again; it is read afresh.
  void storeChanged();
  // Ends the services' reads in progress (none holds the database after it).
  void endReads();

  // Every input of a concept-variable resolution (VARCPTDEF): its arguments
  // and the payroll fields that the cascade reads.
  struct ResolutionInputs {
    static constexpr size_t kFields = 7;
    std::string_view cpt, levelCode, levelKey, variable;
    uint8_t flag = 0;
    std::string_view fields[kFields];
  };
  // A resolved concept variable: its value and which level of the cascade
  // gave it (numbered by VARCPTDEF), kept so that an explanation can name
  // the level of an answer found again.
  struct Resolution {
    std::string value;
    uint8_t level = 0;
  };
  // Resolved concept variables, kept under all their inputs. Answers come
  // from the concept-variable index, so they are kept exactly as long as the
  // index: both are emptied together (beginRun, the index loaded again).
  // Null when no answer is kept for these inputs.
  const Resolution* keptResolution(const ResolutionInputs& in);
  void keepResolution(const ResolutionInputs& in, const Resolution& answer);
  // Told of each line as GRABARLQD writes it (an explanation records the
  // lines so); none by default.
  void setLineObserver(std::function<void(const WrittenLine&)> observer);
  // Lines written since the last takeLines().
  std::vector<WrittenLine> takeLines();
  void discardLines();
  // From here on, while the store says lines can wait (Store::linesCanWait),
  // GRABARLQD checks each line and holds it; writeHeldLines() writes the
  // lines held in as few statements as the store can, with the rowids they
  // would have had (their rowids then not asked: 0 in writtenRows()). Every
  // read of the lines must come after it. stopHoldingLines() drops the
  // lines still held (a failed employee, whose unit is rolled back) and
  // writes each line at once again.
  void holdLines();
  void writeHeldLines();
  void stopHoldingLines();
  // Writes a line that GRABARLQD wrote on another connection (settled there
  // in a sandbox) as GRABARLQD writes it, and counts it among the lines
  // written.
  void replayLine(const WrittenLine& line);
  // The same for every line of an employee, in as few statements as the
  // store can (their rowids then not asked: 0 in writtenRows()).
  void replayLines(std::vector<WrittenLine>&& lines);
  // The lines written since the last takeLines(), and the rowid of each in
  // LQD (0 for those replayed together).
  const std::vector<WrittenLine>& writtenLines() const;
  const std::vector<int64_t>& writtenRows() const;

 private:
  struct Impl;
  DataLibrary& d_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace finiquito
