// What the workbench shows of a payroll besides the commands' own results:
// the counts of the payroll, the settlement headers searched, sorted and
// paged, an employee's file and the settlements stored for it. Everything
// here only reads.
#pragma once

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
// One page of the settlement headers that match the search, in the order
// asked for (then by employee, date and file order). Error when the
// database cannot be read.
HeaderPage listHeaders(const std::string& database, const HeaderQuery& query);

struct PayrollCounts {
  long employees = 0, headers = 0, pending = 0, settled = 0, closed = 0;
};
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
