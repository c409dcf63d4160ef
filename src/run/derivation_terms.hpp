// Every phrase of the explanations (`finiquito explain`), in one place: the
// steps, their values, the rules they follow, the levels of the concept
// variables and the labels of the worksheet. Each phrase has a stable key
// (the JSON's "key") and its English text; a translation replaces the texts.
#pragma once

#include <string_view>

namespace finiquito {

// Each line gives an identifier for the code, a key and an English text, and the macro passed as X
// decides which of them to use, so the three cannot drift apart. Every line but the last must end
// in a backslash, and a // comment cannot be put between them, since it would swallow the lines
// that follow. Long texts are written as adjacent literals that the compiler joins without adding
// anything, so the blank at the end of the first piece is needed: "is set " and "and nothing"
// would otherwise run together.
#define FINIQUITO_TERMS(X)                                                                           \
  X(None, "none", "")                                                                                \
  X(Yes, "yes", "yes")                                                                               \
  X(No, "no", "no")                                                                                  \
  X(Blank, "blank", "(blank)")                                                                       \
  X(NoDate, "no_date", "no date")                                                                    \
  X(WorksheetTitle, "worksheet_title", "Settlement worksheet")                                       \
  X(EmployeeLabel, "employee_label", "Employee")                                                     \
  X(HeaderDated, "header_dated", "header dated")                                                     \
  X(NotSettled, "not_settled", "Not settled")                                                        \
  X(SettledVerdict, "settled_verdict", "Settled")                                                    \
  X(EligibilitySection, "eligibility_section", "Eligibility")                                        \
  X(HeaderSection, "header_section", "Preparing the header")                                         \
  X(LineLabel, "line_label", "Line")                                                                 \
  X(ConceptVariables, "concept_variables", "Concept variables")                                      \
  X(Calculation, "calculation", "Calculation")                                                       \
  X(HeaderFiguresSection, "header_figures_section", "Header figures")                                \
  X(ConceptsWithoutLine, "concepts_without_line", "Concepts without a line")                         \
  X(KeptSection, "kept_section", "Lines entered by hand (kept, shown on the statement)")             \
  X(MessagesSection, "messages_section", "Messages")                                                 \
  X(FromConcept, "from_concept", "from concept")                                                     \
  X(Earning, "earning", "earning")                                                                   \
  X(DeductionKind, "deduction_kind", "deduction")                                                    \
  X(PolicyLabel, "policy_label", "policy")                                                           \
  X(AmountOfLine, "amount_of_line", "amount of the line")                                            \
  X(Rule, "rule", "rule")                                                                            \
  X(Result, "result", "result")                                                                      \
  X(NothingWritten, "nothing_written",                                                               \
    "Worked out in a transaction that was rolled back: nothing was written.")                        \
  X(ReasonsLabel, "reasons_label", "why")                                                            \
  X(EarningsTotal, "earnings_total", "Earnings")                                                     \
  X(DeductionsTotal, "deductions_total", "Deductions")                                               \
  X(TotalToPay, "total_to_pay", "Total to pay")                                                      \
  X(Printed, "printed", "Printed")                                                                   \
  X(ByFiniquito, "by_finiquito", "by finiquito.")                                                    \
  X(PolicyLD001, "policy_ld001", "severance")                                                        \
  X(PolicyLD002, "policy_ld002", "interest on severance")                                            \
  X(PolicyLD003, "policy_ld003", "vacation")                                                         \
  X(PolicyLD004, "policy_ld004", "semester bonus")                                                   \
  X(PolicyLD005, "policy_ld005", "days of salary on termination (indemnity)")                        \
  X(PolicyLD006, "policy_ld006", "salary owed since the last payroll")                               \
  X(PolicyLD007, "policy_ld007", "a rate of a group's settled concepts")                             \
  X(PolicyLD008, "policy_ld008", "unpaid loans and advances")                                        \
  X(PolicyLD009, "policy_ld009", "savings paid back")                                                \
  X(PolicyLD015, "policy_ld015", "standing deductions")                                              \
  X(PolicyLD016, "policy_ld016", "vacation indemnity")                                               \
  X(PolicyLD017, "policy_ld017", "a bonus in proportion to the days served")                         \
  X(PolicyUnknown, "policy_unknown", "no such policy")                                               \
  X(LevelNM, "level_n_m", "payroll type and class")                                                  \
  X(LevelRS, "level_r_s", "salary relation")                                                         \
  X(LevelCT, "level_c_t", "contract type")                                                           \
  X(LevelMT, "level_m_t", "termination reason")                                                      \
  X(LevelRL, "level_r_l", "salary type")                                                             \
  X(LevelHO, "level_h_o", "group")                                                                   \
  X(LevelNo, "level_no", "general level")                                                            \
  X(LevelAg, "level_ag", "grouping level")                                                           \
  X(LevelOther, "level_other", "level")                                                              \
  X(LevelNone, "level_none", "not configured: the policy's default applies")                         \
  X(Absence, "absence", "absence counted")                                                           \
  X(AbsenceDays, "absence_days", "absence days")                                                     \
  X(AbsenceType, "absence_type", "absence type")                                                     \
  X(AbsencesCounted, "absences_counted", "absences counted")                                         \
  X(AbsencesNotDeducted, "absences_not_deducted", "absences are not deducted")                       \
  X(AdditionalDays, "additional_days", "additional days by months of service")                       \
  X(Adds, "adds", "adds")                                                                            \
  X(AdvancesInterestStart, "advances_interest_start",                                                \
    "later severance payments move the interest start (AvanzaF_ID)")                                 \
  X(Allowance, "allowance", "transport allowance")                                                   \
  X(AllowanceAmount, "allowance_amount", "allowance")                                                \
  X(AllowanceCeiling, "allowance_ceiling", "allowance ceiling")                                      \
  X(AlreadyPaid, "already_paid", "already paid")                                                     \
  X(AlternativeSalary, "alternative_salary", "alternative salary")                                   \
  X(WholeAmount, "whole_amount", "amount")                                                           \
  X(AmountsPaid, "amounts_paid", "amounts paid")                                                     \
  X(AverageSalary, "average_salary", "average salary")                                               \
  X(AveragingWindow, "averaging_window", "averaging window")                                         \
  X(Balance, "balance", "balance")                                                                   \
  X(BalancesOf, "balances_of", "balances of concept")                                                \
  X(BaseCap, "base_cap", "cap on the base")                                                          \
  X(BeforeCutOff, "before_cut_off", "before the cut-off date")                                       \
  X(BeforeHire, "before_hire", "before the hire date")                                               \
  X(BelowCeiling, "below_ceiling", "salary base below the ceiling")                                  \
  X(BonusValue, "bonus_value", "bonus")                                                              \
  X(CalendarDays, "calendar_days", "calendar days")                                                  \
  X(Cap, "cap", "cap")                                                                               \
  X(Caption, "caption", "caption")                                                                   \
  X(ChangeLimit, "change_limit", "change limit")                                                     \
  X(CheckActive, "check_active", "employee active")                                                  \
  X(CheckEmployee, "check_employee", "employee on file")                                             \
  X(CheckIntegralSalary, "check_integral_salary", "not on an integral salary")                       \
  X(CheckPayrollClass, "check_payroll_class", "payroll class on file")                               \
  X(CheckPayrollType, "check_payroll_type", "payroll type on file")                                  \
  X(CheckPensioner, "check_pensioner", "not a pensioner")                                            \
  X(ClassFeedsOtherConcepts, "class_feeds_other_concepts", "its class feeds other concepts")         \
  X(CommercialDates, "commercial_dates", "commercial dates (30/360)")                                \
  X(CommercialDays, "commercial_days", "30/360 days")                                                \
  X(Concept, "concept", "concept")                                                                   \
  X(ConceptGroup, "concept_group", "concept group")                                                  \
  X(ConceptSalary, "concept_salary", "concept salary")                                               \
  X(ConceptVariable, "concept_variable", "concept variable")                                         \
  X(ConditionNumber, "condition_number", "period condition number")                                  \
  X(ConfiguredHundredths, "configured_hundredths", "configured, in hundredths")                      \
  X(ContractType, "contract_type", "contract type")                                                  \
  X(CountStart, "count_start", "count start")                                                        \
  X(Counted, "counted", "counted")                                                                   \
  X(CountedAsYearOfVacation, "counted_as_year_of_vacation", "counted as a year's vacation")          \
  X(CountedDays, "counted_days", "days counted")                                                     \
  X(CountingMode, "counting_mode", "counting mode")                                                  \
  X(CountsEndOn, "counts_end_on", "counts end on")                                                   \
  X(CutOffDate, "cut_off_date", "cut-off date")                                                      \
  X(DailyAverage, "daily_average", "daily average")                                                  \
  X(DailySalary, "daily_salary", "daily salary")                                                     \
  X(Date, "date", "date")                                                                            \
  X(DaysAtEarlierWage, "days_at_earlier_wage", "days at the earlier wage")                           \
  X(DaysBetweenStartDates, "days_between_start_dates", "days between the two start dates")           \
  X(DaysCounted, "days_counted", "days counted")                                                     \
  X(DaysDivisor, "days_divisor", "days divided by")                                                  \
  X(DaysInWindow, "days_in_window", "days in the window")                                            \
  X(DaysInYear, "days_in_year", "days in the year")                                                  \
  X(DaysOfPay, "days_of_pay", "days of pay per full period")                                         \
  X(DaysOfService, "days_of_service", "days of service")                                             \
  X(DaysOwed, "days_owed", "days owed")                                                              \
  X(DaysPerPeriod, "days_per_period", "days a period")                                               \
  X(DaysRecorded, "days_recorded", "days recorded")                                                  \
  X(DaysSinceSemesterStart, "days_since_semester_start", "30/360 days since the semester start")     \
  X(DaysToContractEnd, "days_to_contract_end", "days to the contract end")                           \
  X(DaysToPay, "days_to_pay", "days to pay")                                                         \
  X(Deduction, "deduction", "deduction")                                                             \
  X(DeductionNumber, "deduction_number", "deduction number")                                         \
  X(DeductionType, "deduction_type", "deduction type")                                               \
  X(DeductionValue, "deduction_value", "deduction value")                                            \
  X(Divisor, "divisor", "divisor")                                                                   \
  X(EarlierLines, "earlier_lines", "lines of an earlier run")                                        \
  X(Employee, "employee", "employee")                                                                \
  X(EnteredByHand, "entered_by_hand", "entered by hand")                                             \
  X(EntitledDays, "entitled_days", "vacation days earned")                                           \
  X(Entity, "entity", "entity")                                                                      \
  X(ExtraAmount, "extra_amount", "extra amount")                                                     \
  X(ExtraDay, "extra_day", "extra day")                                                              \
  X(ExtraDayOn, "extra_day_on", "extra day added to the termination date")                           \
  X(Factor, "factor", "factor")                                                                      \
  X(FactorCode, "factor_code", "factor code")                                                        \
  X(FirstDayCounted, "first_day_counted", "first day counted too")                                   \
  X(FirstRowDays, "first_row_days", "days of the table's first row")                                 \
  X(FixedTerm, "fixed_term", "fixed-term contract")                                                  \
  X(Flag, "flag", "flag")                                                                            \
  X(FractionDropped, "fraction_dropped", "fraction dropped")                                         \
  X(From, "from", "from")                                                                            \
  X(FromCutOff, "from_cut_off", "counted from the cut-off (cut-off salary type)")                    \
  X(FromReferenceDate, "from_reference_date", "counted from the reference date")                     \
  X(GrantedFactor, "granted_factor", "factor on the days granted")                                   \
  X(GrantedNotLookedUp, "granted_not_looked_up",                                                     \
    "granted vacation not looked up: no calendar year ended")                                        \
  X(GrossSeverance, "gross_severance", "gross severance")                                            \
  X(GroupAverage, "group_average", "group average")                                                  \
  X(GroupBase, "group_base", "settlement base of the group")                                         \
  X(GroupMemberLine, "group_member_line", "line of a group member")                                  \
  X(GroupMemberWithoutLine, "group_member_without_line", "group member without a line")              \
  X(HeaderFigure, "header_figure", "header figure")                                                  \
  X(HireDate, "hire_date", "hire date")                                                              \
  X(HireDateFloor, "hire_date_floor", "hire date raised to the earliest date counted")               \
  X(HireDateMoved, "hire_date_moved", "hire date moved by the absences")                             \
  X(HiredInWindow, "hired_in_window", "hired within the window")                                     \
  X(HistorySalary, "history_salary", "salary in force")                                              \
  X(HourlyAverageSalary, "hourly_average_salary", "hourly average salary")                           \
  X(HourlyWageBefore, "hourly_wage_before", "hourly wage before the latest raise")                   \
  X(HourlyWageNow, "hourly_wage_now", "hourly wage in force")                                        \
  X(HourlyWages, "hourly_wages", "hourly wages")                                                     \
  X(Hours, "hours", "hours")                                                                         \
  X(HoursCounted, "hours_counted", "hours counted")                                                  \
  X(HoursOwed, "hours_owed", "hours owed")                                                           \
  X(HoursPaid, "hours_paid", "hours paid")                                                           \
  X(HoursPerDay, "hours_per_day", "hours a day")                                                     \
  X(HoursPerMonth, "hours_per_month", "hours a month")                                               \
  X(HoursPerPeriod, "hours_per_period", "hours a period")                                            \
  X(HoursToSettle, "hours_to_settle", "hours to settle")                                             \
  X(InactiveMark, "inactive_mark", "inactive mark")                                                  \
  X(InactiveSettledAllTheSame, "inactive_settled_all_the_same",                                      \
    "inactive, settled all the same (Lqe:LiqRet is S)")                                              \
  X(IndemnityValue, "indemnity_value", "value")                                                      \
  X(IntegralSalaryType, "integral_salary_type", "integral salary type")                              \
  X(Interest, "interest", "interest on severance")                                                   \
  X(InterestDays, "interest_days", "interest days")                                                  \
  X(InterestFraction, "interest_fraction", "interest fraction")                                      \
  X(InterestPercent, "interest_percent", "interest percentage")                                      \
  X(InterestStart, "interest_start", "interest start")                                               \
  X(InterestYear, "interest_year", "days of the interest year")                                      \
  X(LastPayrollPaid, "last_payroll_paid", "last payroll paid")                                       \
  X(LatestRaise, "latest_raise", "latest raise")                                                     \
  X(Level, "level", "level")                                                                         \
  X(LevelKey, "level_key", "key")                                                                    \
  X(Limited, "limited", "limited")                                                                   \
  X(LineAmount, "line_amount", "amount")                                                             \
  X(LineBase, "line_base", "base")                                                                   \
  X(LineDate, "line_date", "date")                                                                   \
  X(LineNote, "line_note", "note")                                                                   \
  X(LineQuantity, "line_quantity", "quantity")                                                       \
  X(LineRate, "line_rate", "rate")                                                                   \
  X(LineWritten, "line_written", "line written")                                                     \
  X(LinesKeptByHand, "lines_kept_by_hand", "lines entered by hand kept")                             \
  X(LinesRemoved, "lines_removed", "automatic lines removed")                                        \
  X(Loan, "loan", "loan")                                                                            \
  X(LoanClass, "loan_class", "class")                                                                \
  X(LoanNumber, "loan_number", "loan")                                                               \
  X(LoanPassedOver, "loan_passed_over", "loan passed over")                                          \
  X(Members, "members", "members")                                                                   \
  X(Membership, "membership", "member of the concept's group")                                       \
  X(MembershipCode, "membership_code", "membership code")                                            \
  X(MembershipValue, "membership_value", "value required")                                           \
  X(MessageShown, "message_shown", "message shown")                                                  \
  X(MinimumDays, "minimum_days", "minimum")                                                          \
  X(MinimumExceeded, "minimum_exceeded", "more than the minimum")                                    \
  X(MinimumReached, "minimum_reached", "the minimum reached")                                        \
  X(MinimumService, "minimum_service", "minimum service")                                            \
  X(MonthlyAverage, "monthly_average", "monthly average")                                            \
  X(Months, "months", "months")                                                                      \
  X(NetSeverance, "net_severance", "net severance")                                                  \
  X(NoAllowance, "no_allowance", "no allowance configured")                                          \
  X(NoAverageForBasicSalary, "no_average_for_basic_salary",                                          \
    "basic salary without an extra amount: no average")                                              \
  X(NoGroupToAverage, "no_group_to_average", "no concept group to average: the salary base stays")   \
  X(NoLoanDate, "no_loan_date", "it has no date")                                                    \
  X(NotBefore, "not_before", "not before")                                                           \
  X(NotForThisPayroll, "not_for_this_payroll",                                                       \
    "not configured for this payroll type and class: passed over")                                   \
  X(NotSeverancePaid, "not_severance_paid", "not a severance payment (type 3)")                      \
  X(NothingPending, "nothing_pending", "nothing pending")                                            \
  X(NothingToPay, "nothing_to_pay", "nothing to pay: no line")                                       \
  X(Origin, "origin", "origin")                                                                      \
  X(Passed, "passed", "passed")                                                                      \
  X(PaymentsCount, "payments_count", "payments summed")                                              \
  X(PayrollClass, "payroll_class", "payroll class")                                                  \
  X(PayrollType, "payroll_type", "payroll type")                                                     \
  X(Pending, "pending", "pending")                                                                   \
  X(PendingOfTotal, "pending_of_total", "limit of the total")                                        \
  X(PendingVacationDays, "pending_vacation_days", "pending vacation days")                           \
  X(PensionDate, "pension_date", "pension date")                                                     \
  X(Percent, "percent", "percent")                                                                   \
  X(PeriodCondition, "period_condition", "period condition met")                                     \
  X(Proportional, "proportional", "settled in proportion")                                           \
  X(ProportionalValue, "proportional_value", "value")                                                \
  X(RangeFrom, "range_from", "range from")                                                           \
  X(RangeRow, "range_row", "range table row")                                                        \
  X(RangeTable, "range_table", "range table")                                                        \
  X(RangeTo, "range_to", "range to")                                                                 \
  X(RateDivisor, "rate_divisor", "rate divisor")                                                     \
  X(RateValue, "rate_value", "value")                                                                \
  X(Reason, "reason", "reason")                                                                      \
  X(ReasonCancelsConcept, "reason_cancels_concept", "the termination reason cancels the concept")    \
  X(ReasonEntitles, "reason_entitles", "termination reason entitles to the concept")                 \
  X(ReasonNotEntitled, "reason_not_entitled",                                                        \
    "the termination reason does not entitle to the concept")                                        \
  X(RecentRaise, "recent_raise", "recent raise")                                                     \
  X(RecordClass, "record_class", "class")                                                            \
  X(RecordType, "record_type", "type")                                                               \
  X(ReferenceDate, "reference_date", "reference date")                                               \
  X(RoundedAmount, "rounded_amount", "amount rounded")                                               \
  X(RowDays, "row_days", "days of the row")                                                          \
  X(RowFound, "row_found", "row found")                                                              \
  X(RowInForce, "row_in_force", "row in force, dated")                                               \
  X(RowRate, "row_rate", "rate of the row")                                                          \
  X(RowsRead, "rows_read", "rows read")                                                              \
  X(RunningTotal, "running_total", "running total")                                                  \
  X(SalaryBase, "salary_base", "salary base")                                                        \
  X(SalaryCeiling, "salary_ceiling", "salary ceiling")                                               \
  X(SalaryFactor, "salary_factor", "salary factor")                                                  \
  X(SalaryHistoryRow, "salary_history_row", "salary history")                                        \
  X(SalaryOwed, "salary_owed", "salary owed")                                                        \
  X(SalaryPeriods, "salary_periods", "salary periods")                                               \
  X(SalaryStart, "salary_start", "the concept salary starts from")                                   \
  X(SalaryType, "salary_type", "salary type")                                                        \
  X(SalaryTypeDefault, "salary_type_default", "no salary type configured: basic salary (B)")         \
  X(SalaryUnits, "salary_units", "salary units")                                                     \
  X(SalaryWithGroup, "salary_with_group", "concept salary with the group added")                     \
  X(Savings, "savings", "savings")                                                                   \
  X(SavingsNumber, "savings_number", "savings account")                                              \
  X(Semester, "semester", "semester")                                                                \
  X(SemesterDays, "semester_days", "days of a full semester")                                        \
  X(SemesterEnd, "semester_end", "semester end")                                                     \
  X(SemesterStart, "semester_start", "semester start")                                               \
  X(Service, "service", "service")                                                                   \
  X(ServiceDays, "service_days", "service days")                                                     \
  X(SettleInactive, "settle_inactive", "settle inactive employees (Lqe:LiqRet)")                     \
  X(Settled, "settled", "settled")                                                                   \
  X(SettlementBase, "settlement_base", "settlement base")                                            \
  X(SettlementValue, "settlement_value", "value")                                                    \
  X(SeveranceDays, "severance_days", "severance days")                                               \
  X(SeverancePaid, "severance_paid", "severance already paid")                                       \
  X(SeveranceRecord, "severance_record", "severance record")                                         \
  X(SeveranceStart, "severance_start", "severance start")                                            \
  X(Sign, "sign", "sign")                                                                            \
  X(SmallestQuantity, "smallest_quantity", "smallest quantity")                                      \
  X(StopsOnSalaryAnswer, "stops_on_salary_answer",                                                   \
    "the salary lookup answered a number: the policy stops")                                         \
  X(Subtracts, "subtracts", "subtracts")                                                             \
  X(SystemVariable, "system_variable", "system variable")                                            \
  X(TerminationDate, "termination_date", "termination date")                                         \
  X(TerminationMonthLeftOut, "termination_month_left_out",                                           \
    "days of the termination month left out")                                                        \
  X(TerminationReason, "termination_reason", "termination reason")                                   \
  X(Text, "text", "text")                                                                            \
  X(Threshold, "threshold", "threshold, hundredths of a year")                                       \
  X(To, "to", "to")                                                                                  \
  X(Total, "total", "total")                                                                         \
  X(UnitValue, "unit_value", "unit value")                                                           \
  X(UnknownLoanClass, "unknown_loan_class", "its class is not on file")                              \
  X(Unrounded, "unrounded", "before rounding")                                                       \
  X(VacationDaysPerYear, "vacation_days_per_year", "vacation days a year")                           \
  X(VacationGranted, "vacation_granted", "vacation days already granted")                            \
  X(VacationTaken, "vacation_taken", "vacation taken")                                               \
  X(VacationValue, "vacation_value", "value")                                                        \
  X(VacationsCounted, "vacations_counted", "vacations counted")                                      \
  X(Value, "value", "value")                                                                         \
  X(ValueSought, "value_sought", "value sought")                                                     \
  X(Variable, "variable", "variable")                                                                \
  X(Verdict, "verdict", "verdict")                                                                   \
  X(WageAverage, "wage_average", "average of the hourly wages")                                      \
  X(WagesOfWindow, "wages_of_window", "wages of the window")                                         \
  X(WholeMonthsOnly, "whole_months_only", "whole months only")                                       \
  X(WholeWindow, "whole_window", "the whole window")                                                 \
  X(WindowDays, "window_days", "days of the averaging window")                                       \
  X(YearLength, "year_length", "days of a year")                                                     \
  X(YearOfCount, "year_of_count", "year of the count")                                               \
  X(YearsOfService, "years_of_service", "years of service")                                          \
  X(RuleAbsenceDays, "rule_absence_days", "hours counted ÷ (hours a day × factor)")                  \
  X(RuleAdditionalDays, "rule_additional_days",                                                      \
    "amount + days of the row × (salary base ÷ hours a month × hours a day)")                        \
  X(RuleAllowance, "rule_allowance",                                                                 \
    "a salary base below the ceiling adds the allowance to the salary base")                         \
  X(RuleAtLeast, "rule_at_least", "the days, or the smallest quantity when that is more")            \
  X(RuleAverage, "rule_average",                                                                     \
    "salary type P: the average salary (the alternative salary when an extra-amount group is set "   \
    "and nothing extra was paid)")                                                                   \
  X(RuleAverageAsIs, "rule_average_as_is", "any other salary type: the average salary")              \
  X(RuleBasicAlternative, "rule_basic_alternative", "salary type B: the alternative salary")         \
  X(RuleBasicAverage, "rule_basic_average",                                                          \
    "salary type B after a recent raise or with an extra amount: the average salary")                \
  X(RuleBasicPlusAverage, "rule_basic_plus_average",                                                 \
    "salary type U: the average salary plus the alternative salary")                                 \
  X(RuleCalendarYears, "rule_calendar_years", "termination year − hire year + 1")                    \
  X(RuleCap, "rule_cap", "a cap below the settlement base is what the rate is paid on")              \
  X(RuleCeilingTable, "rule_ceiling_table",                                                          \
    "a concept salary above the ceiling (salary units × unit value) searches the other table")       \
  X(RuleConversion, "rule_conversion", "rounded half away from zero to a whole number")              \
  X(RuleCutOffDays, "rule_cut_off_days",                                                             \
    "from the day after the cut-off date (not before the hire date), at most the averaging "         \
    "window")                                                                                        \
  X(RuleDailyByHours, "rule_daily_by_hours", "concept salary ÷ hours a month × hours a day")         \
  X(RuleDailyByYear, "rule_daily_by_year", "concept salary × 12 ÷ days in the year")                 \
  X(RuleDaysTimesDaily, "rule_days_times_daily", "days × daily salary")                              \
  X(RuleEntitledByDays, "rule_entitled_by_days",                                                     \
    "vacation days a year × service days ÷ days of a year")                                          \
  X(RuleEntitledByYears, "rule_entitled_by_years", "years of service × vacation days a year")        \
  X(RuleFirstRow, "rule_first_row", "within the first row's range its days are paid")                \
  X(RuleFixedTermSalary, "rule_fixed_term_salary",                                                   \
    "a fixed-term contract is paid on the alternative salary")                                       \
  X(RuleFixedValue, "rule_fixed_value", "the deduction's fixed value")                               \
  X(RuleFractionalYears, "rule_fractional_years",                                                    \
    "(service days − absence days) ÷ days of a year; a fraction under one half is dropped below " \
    "the threshold unless settled in proportion")                                                    \
  X(RuleGrossSeverance, "rule_gross_severance", "severance days × daily salary ÷ 12")                \
  X(RuleHigher, "rule_higher",                                                                       \
    "salary type M: the higher of the average and the alternative salary")                           \
  X(RuleHireMoved, "rule_hire_moved",                                                                \
    "hire date + absence days (for this and the later concepts)")                                    \
  X(RuleHourlyAverage, "rule_hourly_average", "amounts paid ÷ hours paid × hours a month")           \
  X(RuleHoursOwed, "rule_hours_owed", "days owed × hours a day × factor")                            \
  X(RuleInterest, "rule_interest", "net severance × interest fraction")                              \
  X(RuleInterestFraction, "rule_interest_fraction",                                                  \
    "interest days ÷ days of the interest year × 12 %")                                              \
  X(RuleLessAbsences, "rule_less_absences", "days counted − absence days")                           \
  X(RuleLimitedToPending, "rule_limited_to_pending",                                                 \
    "at most what the deduction has pending: total − already paid")                                  \
  X(RuleMonthly, "rule_monthly", "daily average ÷ hours a day × hours a month")                      \
  X(RuleMonthsOfService, "rule_months_of_service", "severance days ÷ 12")                            \
  X(RuleNetSeverance, "rule_net_severance", "gross severance − severance already paid")              \
  X(RulePendingDays, "rule_pending_days", "vacation days earned − days already granted")             \
  X(RulePerHour, "rule_per_hour", "amounts paid ÷ hours paid × hours a day")                         \
  X(RulePercent, "rule_percent", "interest fraction × 100")                                          \
  X(RulePercentOf, "rule_percent_of", "base × percent ÷ 100")                                        \
  X(RuleProportional, "rule_proportional",                                                           \
    "days of pay ÷ days of a year × days counted × daily salary")                                    \
  X(RuleRateOfBase, "rule_rate_of_base", "rate of the row ÷ rate divisor × base ÷ 100")              \
  X(RuleRecentRaise, "rule_recent_raise",                                                            \
    "a raise from the change limit to the termination date is recent")                               \
  X(RuleSalaryBase, "rule_salary_base",                                                              \
    "salary in force × hours a month ÷ (hours a day × days a period) × factor")                      \
  X(RuleSalaryOwed, "rule_salary_owed", "salary base × days owed ÷ (hours a month ÷ hours a day)")   \
  X(RuleSemesterEnd, "rule_semester_end",                                                            \
    "the 30th (from November the 31st) of the month 180 days after the start")                       \
  X(RuleSemesterShare, "rule_semester_share",                                                        \
    "days counted × days of pay ÷ days of a full semester")                                          \
  X(RuleSemesterWindow, "rule_semester_window",                                                      \
    "the averaging window, at most the days since the semester start")                               \
  X(RuleServiceYears, "rule_service_years", "service days ÷ days of the averaging window")           \
  X(RuleStartMoved, "rule_start_moved", "count start + absence days")                                \
  X(RuleTableDays, "rule_table_days",                                                                \
    "first row's days + (service days − days of a year) × days of the row ÷ days of a year")         \
  X(RuleThirtieth, "rule_thirtieth", "concept salary ÷ 30 × days to pay")                            \
  X(RuleUnpaid, "rule_unpaid", "value − already paid, added to the balance")                         \
  X(RuleVacationValue, "rule_vacation_value",                                                        \
    "pending days × concept salary × hours a day ÷ hours a month")                                   \
  X(RuleWages, "rule_wages",                                                                         \
    "the hourly wages of the window's days × hours a day ÷ days in the window ÷ hours a day × "  \
    "hours a month")                                                                                 \
  X(RuleYearsByDays, "rule_years_by_days",                                                           \
    "days from the hire date to termination ÷ days of a year")                                       \
  X(RuleYearsLessGranted, "rule_years_less_granted", "years of service − days granted × factor")

// The values follow the order of the list from 0: None is 0, Yes is 1 and No is 2, so a
// value-initialized Term is None. A phrase inserted in the middle shifts the number of each one
// after it; anything kept outside the program should therefore use the key and not the number. Two
// lines with the same identifier do not compile, but a repeated key is not noticed here.
enum class Term : unsigned short {
// Takes only the identifier and drops the key and the text. The comma left after the last
// enumerator is allowed in an enum.
#define FINIQUITO_TERM_ID(id, key, text) id,
  FINIQUITO_TERMS(FINIQUITO_TERM_ID)
#undef FINIQUITO_TERM_ID
};

// The phrase's stable key ("daily_salary") and its text ("daily salary").
std::string_view termKey(Term t);
// The text is for reading and does not identify a term: CountedDays and DaysCounted both read
// "days counted", and RateValue and IndemnityValue both read "value". Some texts contain
// characters outside ASCII, such as ÷ and −, so their length in bytes is greater than the number
// of characters, which matters when columns are aligned.
std::string_view termText(Term t);

}  // namespace finiquito
