// What the workbench shows of a payroll besides the commands' own results:
// the counts of the payroll, the settlement headers searched, sorted and
// paged, an employee's file and the settlements stored for it. Everything
// here only reads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "finiquito/day_number.hpp"

namespace finiquito::app {

// Where a header stands: settled (the run wrote its figures), pending (a
// "Global" run settles it: status blank, "0" or "1"), or closed (any other
// status, which a "Global" run passes over).
enum class HeaderState { Pending, Settled, Closed };
// "pending", "settled" or "closed".
const char* stateName(HeaderState state);

struct HeaderRow {
  std::string employee, name;
  DayNumber date;
  std::string reason, status;
  HeaderState state = HeaderState::Pending;
};

struct HeaderQuery {
  // Part of the employee's code or name, any case; "" for every header.
  std::string search;
  enum class Sort { Employee, Name, Date, State };
  Sort sort = Sort::Employee;
  bool descending = false;
  long offset = 0;
  long limit = 50;  // 1 to kMaxHeaderPage
};
constexpr long kMaxHeaderPage = 500;
// "employee", "name", "date" or "state"; nullopt for anything else.
std::optional<HeaderQuery::Sort> parseHeaderSort(const std::string& name);

struct HeaderPage {
  long total = 0;  // headers that match the search
  std::vector<HeaderRow> rows;
};

struct PayrollCounts {
  long employees = 0, headers = 0, pending = 0, settled = 0, closed = 0;
  long approved = 0;  // settled headers whose approval is in force (among `settled`)
};

// Every settlement header with its employee's name, read at once: searched,
// sorted and paged in memory (each order sorted once, when first asked for).
class HeaderIndex {
 public:
  // Reads the database's headers. Error when it cannot be read.
  static std::shared_ptr<const HeaderIndex> read(const std::string& database);
  // One page of the headers that match the search, in the order asked for
  // (then by employee, date and file order; descending: all of it reversed).
  // Error for a page size or offset out of range.
  HeaderPage page(const HeaderQuery& query) const;
  PayrollCounts counts() const { return counts_; }

 private:
  const std::vector<uint32_t>& order(HeaderQuery::Sort sort) const;
  std::vector<HeaderRow> rows_;        // in file order
  std::vector<std::string> searched_;  // per row: its code and name in lower case
  PayrollCounts counts_;
  mutable std::mutex mutex_;
  mutable std::map<HeaderQuery::Sort, std::vector<uint32_t>> orders_;
};

// The same, read for one answer.
HeaderPage listHeaders(const std::string& database, const HeaderQuery& query);
PayrollCounts countPayroll(const std::string& database);

// An employee as the payroll files hold them, with every settlement header
// and, for each, the settlement stored (its lines, those entered by hand
// among them).
struct EmployeeFile {
  bool found = false;
  std::string code, name, document, payrollType, payrollClass, contractType;
  DayNumber hired;
  std::vector<HeaderRow> headers;  // by termination date
  // One per header, in the same order: the header as stored in `headers`,
  // the lines the settlement wrote in `lines`, the lines entered by hand in
  // `kept` (empty for a header never settled).
  std::vector<SettleOutcome> stored;
};
EmployeeFile readEmployee(const std::string& database, const std::string& code);

// The settlement stored for the employee's header (by date when given):
// what `settle` would report of it, for the statements. Error when there is
// no such header, or several and no date.
SettleOutcome storedSettlement(const std::string& database, const std::string& employee,
                               const std::optional<DayNumber>& date);

}  // namespace finiquito::app
