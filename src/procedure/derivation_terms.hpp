// Every phrase of the explanations (`finiquito explain`), in one place: the
// steps, their values, the rules they follow, the levels of the concept
// variables and the labels of the worksheet. Each phrase has a stable key
// (the JSON's "key") and its English text, which is also its key in the
// catalogues of the translations (po/*.po).
#pragma once

#include <string_view>

#include "i18n/translate.hpp"

namespace finiquito {

// Each entry gives an enumerator, a key and an English text. The list is expanded twice, into the
// Term enumerators and into the table behind termKey and termText, so a phrase is added or moved
// here alone and both stay in step. An id used twice does not compile, but a repeated key does, so
// check new keys by hand. Texts may repeat: WholeAmount and LineAmount both read "amount" and so
// share one translation, while their keys differ. Every line but the last needs its backslash, and
// a // comment inside would swallow the entries after it, since lines are joined before comments
// are removed.
#define FINIQUITO_TERMS(X)                                                                             \
  X(None, "none", "")                                                                                  \
  X(Yes, "yes", N_("yes"))                                                                             \
  X(No, "no", N_("no"))                                                                                \
  X(Blank, "blank", N_("(blank)"))                                                                     \
  X(NoDate, "no_date", N_("no date"))                                                                  \
  X(WorksheetTitle, "worksheet_title", N_("Settlement worksheet"))                                     \
  X(EmployeeLabel, "employee_label", N_("Employee"))                                                   \
  X(HeaderDated, "header_dated", N_("header dated"))                                                   \
  X(NotSettled, "not_settled", N_("Not settled"))                                                      \
  X(SettledVerdict, "settled_verdict", N_("Settled"))                                                  \
  X(EligibilitySection, "eligibility_section", N_("Eligibility"))                                      \
  X(HeaderSection, "header_section", N_("Preparing the header"))                                       \
  X(LineLabel, "line_label", N_("Line"))                                                               \
  X(ConceptVariables, "concept_variables", N_("Concept variables"))                                    \
  X(Calculation, "calculation", N_("Calculation"))                                                     \
  X(HeaderFiguresSection, "header_figures_section", N_("Header figures"))                              \
  X(ConceptsWithoutLine, "concepts_without_line", N_("Concepts without a line"))                       \
  X(KeptSection, "kept_section", N_("Lines entered by hand (kept, shown on the statement)"))           \
  X(MessagesSection, "messages_section", N_("Messages"))                                               \
  X(FromConcept, "from_concept", N_("from concept"))                                                   \
  X(Earning, "earning", N_("earning"))                                                                 \
  X(DeductionKind, "deduction_kind", N_("deduction"))                                                  \
  X(PolicyLabel, "policy_label", N_("policy"))                                                         \
  X(AmountOfLine, "amount_of_line", N_("amount of the line"))                                          \
  X(Rule, "rule", N_("rule"))                                                                          \
  X(Result, "result", N_("result"))                                                                    \
  X(NothingWritten, "nothing_written",                                                                 \
    N_("Worked out in a transaction that was rolled back: nothing was written."))                      \
  X(ReasonsLabel, "reasons_label", N_("why"))                                                          \
  X(EarningsTotal, "earnings_total", N_("Earnings"))                                                   \
  X(DeductionsTotal, "deductions_total", N_("Deductions"))                                             \
  X(TotalToPay, "total_to_pay", N_("Total to pay"))                                                    \
  X(Printed, "printed", N_("Printed"))                                                                 \
  X(ByFiniquito, "by_finiquito", N_("by finiquito."))                                                  \
  X(PolicyLD001, "policy_ld001", N_("severance"))                                                      \
  X(PolicyLD002, "policy_ld002", N_("interest on severance"))                                          \
  X(PolicyLD003, "policy_ld003", N_("vacation"))                                                       \
  X(PolicyLD004, "policy_ld004", N_("semester bonus"))                                                 \
  X(PolicyLD005, "policy_ld005", N_("days of salary on termination (indemnity)"))                      \
  X(PolicyLD006, "policy_ld006", N_("salary owed since the last payroll"))                             \
  X(PolicyLD007, "policy_ld007", N_("a rate of a group's settled concepts"))                           \
  X(PolicyLD008, "policy_ld008", N_("unpaid loans and advances"))                                      \
  X(PolicyLD009, "policy_ld009", N_("savings paid back"))                                              \
  X(PolicyLD015, "policy_ld015", N_("standing deductions"))                                            \
  X(PolicyLD016, "policy_ld016", N_("vacation indemnity"))                                             \
  X(PolicyLD017, "policy_ld017", N_("a bonus in proportion to the days served"))                       \
  X(PolicyUnknown, "policy_unknown", N_("no such policy"))                                             \
  X(LevelNM, "level_n_m", N_("payroll type and class"))                                                \
  X(LevelRS, "level_r_s", N_("salary relation"))                                                       \
  X(LevelCT, "level_c_t", N_("contract type"))                                                         \
  X(LevelMT, "level_m_t", N_("termination reason"))                                                    \
  X(LevelRL, "level_r_l", N_("salary type"))                                                           \
  X(LevelHO, "level_h_o", N_("group"))                                                                 \
  X(LevelNo, "level_no", N_("general level"))                                                          \
  X(LevelAg, "level_ag", N_("grouping level"))                                                         \
  X(LevelOther, "level_other", N_("level"))                                                            \
  X(LevelNone, "level_none", N_("not configured: the policy's default applies"))                       \
  X(Absence, "absence", N_("absence counted"))                                                         \
  X(AbsenceDays, "absence_days", N_("absence days"))                                                   \
  X(AbsenceType, "absence_type", N_("absence type"))                                                   \
  X(AbsencesCounted, "absences_counted", N_("absences counted"))                                       \
  X(AbsencesNotDeducted, "absences_not_deducted", N_("absences are not deducted"))                     \
  X(AdditionalDays, "additional_days", N_("additional days by months of service"))                     \
  X(Adds, "adds", N_("adds"))                                                                          \
  X(AdvancesInterestStart, "advances_interest_start",                                                  \
    N_("later severance payments move the interest start (AvanzaF_ID)"))                               \
  X(Allowance, "allowance", N_("transport allowance"))                                                 \
  X(AllowanceAmount, "allowance_amount", N_("allowance"))                                              \
  X(AllowanceCeiling, "allowance_ceiling", N_("allowance ceiling"))                                    \
  X(AlreadyPaid, "already_paid", N_("already paid"))                                                   \
  X(AlternativeSalary, "alternative_salary", N_("alternative salary"))                                 \
  X(WholeAmount, "whole_amount", N_("amount"))                                                         \
  X(AmountsPaid, "amounts_paid", N_("amounts paid"))                                                   \
  X(AverageSalary, "average_salary", N_("average salary"))                                             \
  X(AveragingWindow, "averaging_window", N_("averaging window"))                                       \
  X(Balance, "balance", N_("balance"))                                                                 \
  X(BalancesOf, "balances_of", N_("balances of concept"))                                              \
  X(BaseCap, "base_cap", N_("cap on the base"))                                                        \
  X(BeforeCutOff, "before_cut_off", N_("before the cut-off date"))                                     \
  X(BeforeHire, "before_hire", N_("before the hire date"))                                             \
  X(BelowCeiling, "below_ceiling", N_("salary base below the ceiling"))                                \
  X(BonusValue, "bonus_value", N_("bonus"))                                                            \
  X(CalendarDays, "calendar_days", N_("calendar days"))                                                \
  X(Cap, "cap", N_("cap"))                                                                             \
  X(Caption, "caption", N_("caption"))                                                                 \
  X(ChangeLimit, "change_limit", N_("change limit"))                                                   \
  X(CheckActive, "check_active", N_("employee active"))                                                \
  X(CheckEmployee, "check_employee", N_("employee on file"))                                           \
  X(CheckDates, "check_dates", N_("termination date given, not before the hire date"))                 \
  X(CheckIntegralSalary, "check_integral_salary", N_("not on an integral salary"))                     \
  X(CheckPayrollClass, "check_payroll_class", N_("payroll class on file"))                             \
  X(CheckPayrollType, "check_payroll_type", N_("payroll type on file"))                                \
  X(CheckPensioner, "check_pensioner", N_("not a pensioner"))                                          \
  X(ClassFeedsOtherConcepts, "class_feeds_other_concepts", N_("its class feeds other concepts"))       \
  X(CommercialDates, "commercial_dates", N_("commercial dates (30/360)"))                              \
  X(CommercialDays, "commercial_days", N_("30/360 days"))                                              \
  X(Concept, "concept", N_("concept"))                                                                 \
  X(ConceptGroup, "concept_group", N_("concept group"))                                                \
  X(ConceptSalary, "concept_salary", N_("concept salary"))                                             \
  X(ConceptVariable, "concept_variable", N_("concept variable"))                                       \
  X(ConditionNumber, "condition_number", N_("period condition number"))                                \
  X(ConfiguredHundredths, "configured_hundredths", N_("configured, in hundredths"))                    \
  X(ContractType, "contract_type", N_("contract type"))                                                \
  X(CountStart, "count_start", N_("count start"))                                                      \
  X(Counted, "counted", N_("counted"))                                                                 \
  X(CountedAsYearOfVacation, "counted_as_year_of_vacation", N_("counted as a year's vacation"))        \
  X(CountedDays, "counted_days", N_("days counted"))                                                   \
  X(CountingMode, "counting_mode", N_("counting mode"))                                                \
  X(CountsEndOn, "counts_end_on", N_("counts end on"))                                                 \
  X(CutOffDate, "cut_off_date", N_("cut-off date"))                                                    \
  X(DailyAverage, "daily_average", N_("daily average"))                                                \
  X(DailySalary, "daily_salary", N_("daily salary"))                                                   \
  X(Date, "date", N_("date"))                                                                          \
  X(DaysAtEarlierWage, "days_at_earlier_wage", N_("days at the earlier wage"))                         \
  X(DaysBetweenStartDates, "days_between_start_dates", N_("days between the two start dates"))         \
  X(DaysCounted, "days_counted", N_("days counted"))                                                   \
  X(DaysDivisor, "days_divisor", N_("days divided by"))                                                \
  X(DaysInWindow, "days_in_window", N_("days in the window"))                                          \
  X(DaysInYear, "days_in_year", N_("days in the year"))                                                \
  X(DaysOfPay, "days_of_pay", N_("days of pay per full period"))                                       \
  X(DaysOfService, "days_of_service", N_("days of service"))                                           \
  X(DaysOwed, "days_owed", N_("days owed"))                                                            \
  X(DaysPerPeriod, "days_per_period", N_("days a period"))                                             \
  X(DaysRecorded, "days_recorded", N_("days recorded"))                                                \
  X(DaysSinceSemesterStart, "days_since_semester_start",                                               \
    N_("30/360 days since the semester start"))                                                        \
  X(DaysToContractEnd, "days_to_contract_end", N_("days to the contract end"))                         \
  X(DaysToPay, "days_to_pay", N_("days to pay"))                                                       \
  X(Deduction, "deduction", N_("deduction"))                                                           \
  X(DeductionNumber, "deduction_number", N_("deduction number"))                                       \
  X(DeductionType, "deduction_type", N_("deduction type"))                                             \
  X(DeductionValue, "deduction_value", N_("deduction value"))                                          \
  X(Divisor, "divisor", N_("divisor"))                                                                 \
  X(EarlierLines, "earlier_lines", N_("lines of an earlier run"))                                      \
  X(Employee, "employee", N_("employee"))                                                              \
  X(EnteredByHand, "entered_by_hand", N_("entered by hand"))                                           \
  X(EntitledDays, "entitled_days", N_("vacation days earned"))                                         \
  X(Entity, "entity", N_("entity"))                                                                    \
  X(ExtraAmount, "extra_amount", N_("extra amount"))                                                   \
  X(ExtraDay, "extra_day", N_("extra day"))                                                            \
  X(ExtraDayOn, "extra_day_on", N_("extra day added to the termination date"))                         \
  X(Factor, "factor", N_("factor"))                                                                    \
  X(FactorCode, "factor_code", N_("factor code"))                                                      \
  X(FirstDayCounted, "first_day_counted", N_("first day counted too"))                                 \
  X(FirstRowDays, "first_row_days", N_("days of the table's first row"))                               \
  X(FixedTerm, "fixed_term", N_("fixed-term contract"))                                                \
  X(Flag, "flag", N_("flag"))                                                                          \
  X(FractionDropped, "fraction_dropped", N_("fraction dropped"))                                       \
  X(From, "from", N_("from"))                                                                          \
  X(FromCutOff, "from_cut_off", N_("counted from the cut-off (cut-off salary type)"))                  \
  X(FromReferenceDate, "from_reference_date", N_("counted from the reference date"))                   \
  X(GrantedFactor, "granted_factor", N_("factor on the days granted"))                                 \
  X(GrantedNotLookedUp, "granted_not_looked_up",                                                       \
    N_("granted vacation not looked up: no calendar year ended"))                                      \
  X(GrossSeverance, "gross_severance", N_("gross severance"))                                          \
  X(GroupAverage, "group_average", N_("group average"))                                                \
  X(GroupBase, "group_base", N_("settlement base of the group"))                                       \
  X(GroupMemberLine, "group_member_line", N_("line of a group member"))                                \
  X(GroupMemberWithoutLine, "group_member_without_line", N_("group member without a line"))            \
  X(HeaderFigure, "header_figure", N_("header figure"))                                                \
  X(HireDate, "hire_date", N_("hire date"))                                                            \
  X(HireDateFloor, "hire_date_floor", N_("hire date raised to the earliest date counted"))             \
  X(HireDateMoved, "hire_date_moved", N_("hire date moved by the absences"))                           \
  X(HiredInWindow, "hired_in_window", N_("hired within the window"))                                   \
  X(HistorySalary, "history_salary", N_("salary in force"))                                            \
  X(HourlyAverageSalary, "hourly_average_salary", N_("hourly average salary"))                         \
  X(HourlyWageBefore, "hourly_wage_before", N_("hourly wage before the latest raise"))                 \
  X(HourlyWageNow, "hourly_wage_now", N_("hourly wage in force"))                                      \
  X(HourlyWages, "hourly_wages", N_("hourly wages"))                                                   \
  X(Hours, "hours", N_("hours"))                                                                       \
  X(HoursCounted, "hours_counted", N_("hours counted"))                                                \
  X(HoursOwed, "hours_owed", N_("hours owed"))                                                         \
  X(HoursPaid, "hours_paid", N_("hours paid"))                                                         \
  X(HoursPerDay, "hours_per_day", N_("hours a day"))                                                   \
  X(HoursPerMonth, "hours_per_month", N_("hours a month"))                                             \
  X(HoursPerPeriod, "hours_per_period", N_("hours a period"))                                          \
  X(HoursToSettle, "hours_to_settle", N_("hours to settle"))                                           \
  X(InactiveMark, "inactive_mark", N_("inactive mark"))                                                \
  X(InactiveSettledAllTheSame, "inactive_settled_all_the_same",                                        \
    N_("inactive, settled all the same (Lqe:LiqRet is S)"))                                            \
  X(IndemnityValue, "indemnity_value", N_("value"))                                                    \
  X(IntegralSalaryType, "integral_salary_type", N_("integral salary type"))                            \
  X(Interest, "interest", N_("interest on severance"))                                                 \
  X(InterestDays, "interest_days", N_("interest days"))                                                \
  X(InterestFraction, "interest_fraction", N_("interest fraction"))                                    \
  X(InterestPercent, "interest_percent", N_("interest percentage"))                                    \
  X(InterestStart, "interest_start", N_("interest start"))                                             \
  X(InterestYear, "interest_year", N_("days of the interest year"))                                    \
  X(LastPayrollPaid, "last_payroll_paid", N_("last payroll paid"))                                     \
  X(LatestRaise, "latest_raise", N_("latest raise"))                                                   \
  X(Level, "level", N_("level"))                                                                       \
  X(LevelKey, "level_key", N_("key"))                                                                  \
  X(Limited, "limited", N_("limited"))                                                                 \
  X(LineAmount, "line_amount", N_("amount"))                                                           \
  X(LineBase, "line_base", N_("base"))                                                                 \
  X(LineDate, "line_date", N_("date"))                                                                 \
  X(LineNote, "line_note", N_("note"))                                                                 \
  X(LineQuantity, "line_quantity", N_("quantity"))                                                     \
  X(LineRate, "line_rate", N_("rate"))                                                                 \
  X(LineWritten, "line_written", N_("line written"))                                                   \
  X(LinesKeptByHand, "lines_kept_by_hand", N_("lines entered by hand kept"))                           \
  X(LinesRemoved, "lines_removed", N_("automatic lines removed"))                                      \
  X(Loan, "loan", N_("loan"))                                                                          \
  X(LoanClass, "loan_class", N_("class"))                                                              \
  X(LoanNumber, "loan_number", N_("loan"))                                                             \
  X(LoanPassedOver, "loan_passed_over", N_("loan passed over"))                                        \
  X(Members, "members", N_("members"))                                                                 \
  X(Membership, "membership", N_("member of the concept's group"))                                     \
  X(MembershipCode, "membership_code", N_("membership code"))                                          \
  X(MembershipValue, "membership_value", N_("value required"))                                         \
  X(MessageShown, "message_shown", N_("message shown"))                                                \
  X(MinimumDays, "minimum_days", N_("minimum"))                                                        \
  X(MinimumExceeded, "minimum_exceeded", N_("more than the minimum"))                                  \
  X(MinimumReached, "minimum_reached", N_("the minimum reached"))                                      \
  X(MinimumService, "minimum_service", N_("minimum service"))                                          \
  X(MonthlyAverage, "monthly_average", N_("monthly average"))                                          \
  X(Months, "months", N_("months"))                                                                    \
  X(NetSeverance, "net_severance", N_("net severance"))                                                \
  X(NoAllowance, "no_allowance", N_("no allowance configured"))                                        \
  X(NoAverageForBasicSalary, "no_average_for_basic_salary",                                            \
    N_("basic salary without an extra amount: no average"))                                            \
  X(NoGroupToAverage, "no_group_to_average",                                                           \
    N_("no concept group to average: the salary base stays"))                                          \
  X(NoLoanDate, "no_loan_date", N_("it has no date"))                                                  \
  X(NotBefore, "not_before", N_("not before"))                                                         \
  X(NotForThisPayroll, "not_for_this_payroll",                                                         \
    N_("not configured for this payroll type and class: passed over"))                                 \
  X(NotSeverancePaid, "not_severance_paid", N_("not a severance payment (type 3)"))                    \
  X(NothingPending, "nothing_pending", N_("nothing pending"))                                          \
  X(NothingToPay, "nothing_to_pay", N_("nothing to pay: no line"))                                     \
  X(Origin, "origin", N_("origin"))                                                                    \
  X(Passed, "passed", N_("passed"))                                                                    \
  X(PaymentsCount, "payments_count", N_("payments summed"))                                            \
  X(PayrollClass, "payroll_class", N_("payroll class"))                                                \
  X(PayrollType, "payroll_type", N_("payroll type"))                                                   \
  X(Pending, "pending", N_("pending"))                                                                 \
  X(PendingOfTotal, "pending_of_total", N_("limit of the total"))                                      \
  X(PendingVacationDays, "pending_vacation_days", N_("pending vacation days"))                         \
  X(PensionDate, "pension_date", N_("pension date"))                                                   \
  X(Percent, "percent", N_("percent"))                                                                 \
  X(PeriodCondition, "period_condition", N_("period condition met"))                                   \
  X(Proportional, "proportional", N_("settled in proportion"))                                         \
  X(ProportionalValue, "proportional_value", N_("value"))                                              \
  X(RangeFrom, "range_from", N_("range from"))                                                         \
  X(RangeRow, "range_row", N_("range table row"))                                                      \
  X(RangeTable, "range_table", N_("range table"))                                                      \
  X(RangeTo, "range_to", N_("range to"))                                                               \
  X(RateDivisor, "rate_divisor", N_("rate divisor"))                                                   \
  X(RateValue, "rate_value", N_("value"))                                                              \
  X(Reason, "reason", N_("reason"))                                                                    \
  X(ReasonCancelsConcept, "reason_cancels_concept",                                                    \
    N_("the termination reason cancels the concept"))                                                  \
  X(ReasonEntitles, "reason_entitles", N_("termination reason entitles to the concept"))               \
  X(ReasonNotEntitled, "reason_not_entitled",                                                          \
    N_("the termination reason does not entitle to the concept"))                                      \
  X(RecentRaise, "recent_raise", N_("recent raise"))                                                   \
  X(RecordClass, "record_class", N_("class"))                                                          \
  X(RecordType, "record_type", N_("type"))                                                             \
  X(ReferenceDate, "reference_date", N_("reference date"))                                             \
  X(RoundedAmount, "rounded_amount", N_("amount rounded"))                                             \
  X(RowDays, "row_days", N_("days of the row"))                                                        \
  X(RowFound, "row_found", N_("row found"))                                                            \
  X(RowInForce, "row_in_force", N_("row in force, dated"))                                             \
  X(RowRate, "row_rate", N_("rate of the row"))                                                        \
  X(RowsRead, "rows_read", N_("rows read"))                                                            \
  X(RunningTotal, "running_total", N_("running total"))                                                \
  X(SalaryBase, "salary_base", N_("salary base"))                                                      \
  X(SalaryCeiling, "salary_ceiling", N_("salary ceiling"))                                             \
  X(SalaryFactor, "salary_factor", N_("salary factor"))                                                \
  X(SalaryHistoryRow, "salary_history_row", N_("salary history"))                                      \
  X(SalaryOwed, "salary_owed", N_("salary owed"))                                                      \
  X(SalaryPeriods, "salary_periods", N_("salary periods"))                                             \
  X(SalaryStart, "salary_start", N_("the concept salary starts from"))                                 \
  X(SalaryType, "salary_type", N_("salary type"))                                                      \
  X(SalaryTypeDefault, "salary_type_default", N_("no salary type configured: basic salary (B)"))       \
  X(SalaryUnits, "salary_units", N_("salary units"))                                                   \
  X(SalaryWithGroup, "salary_with_group", N_("concept salary with the group added"))                   \
  X(Savings, "savings", N_("savings"))                                                                 \
  X(SavingsNumber, "savings_number", N_("savings account"))                                            \
  X(Semester, "semester", N_("semester"))                                                              \
  X(SemesterDays, "semester_days", N_("days of a full semester"))                                      \
  X(SemesterEnd, "semester_end", N_("semester end"))                                                   \
  X(SemesterStart, "semester_start", N_("semester start"))                                             \
  X(Service, "service", N_("service"))                                                                 \
  X(ServiceDays, "service_days", N_("service days"))                                                   \
  X(SettleInactive, "settle_inactive", N_("settle inactive employees (Lqe:LiqRet)"))                   \
  X(Settled, "settled", N_("settled"))                                                                 \
  X(SettlementBase, "settlement_base", N_("settlement base"))                                          \
  X(SettlementValue, "settlement_value", N_("value"))                                                  \
  X(SeveranceDays, "severance_days", N_("severance days"))                                             \
  X(SeverancePaid, "severance_paid", N_("severance already paid"))                                     \
  X(SeveranceRecord, "severance_record", N_("severance record"))                                       \
  X(SeveranceStart, "severance_start", N_("severance start"))                                          \
  X(Sign, "sign", N_("sign"))                                                                          \
  X(SmallestQuantity, "smallest_quantity", N_("smallest quantity"))                                    \
  X(StopsOnSalaryAnswer, "stops_on_salary_answer",                                                     \
    N_("the salary lookup answered a number: the policy stops"))                                       \
  X(Subtracts, "subtracts", N_("subtracts"))                                                           \
  X(SystemVariable, "system_variable", N_("system variable"))                                          \
  X(TerminationDate, "termination_date", N_("termination date"))                                       \
  X(TerminationMonthLeftOut, "termination_month_left_out",                                             \
    N_("days of the termination month left out"))                                                      \
  X(TerminationReason, "termination_reason", N_("termination reason"))                                 \
  X(Text, "text", N_("text"))                                                                          \
  X(Threshold, "threshold", N_("threshold, hundredths of a year"))                                     \
  X(To, "to", N_("to"))                                                                                \
  X(Total, "total", N_("total"))                                                                       \
  X(UnitValue, "unit_value", N_("unit value"))                                                         \
  X(UnknownLoanClass, "unknown_loan_class", N_("its class is not on file"))                            \
  X(Unrounded, "unrounded", N_("before rounding"))                                                     \
  X(VacationDaysPerYear, "vacation_days_per_year", N_("vacation days a year"))                         \
  X(VacationGranted, "vacation_granted", N_("vacation days already granted"))                          \
  X(VacationTaken, "vacation_taken", N_("vacation taken"))                                             \
  X(VacationValue, "vacation_value", N_("value"))                                                      \
  X(VacationsCounted, "vacations_counted", N_("vacations counted"))                                    \
  X(Value, "value", N_("value"))                                                                       \
  X(ValueSought, "value_sought", N_("value sought"))                                                   \
  X(Variable, "variable", N_("variable"))                                                              \
  X(Verdict, "verdict", N_("verdict"))                                                                 \
  X(WageAverage, "wage_average", N_("average of the hourly wages"))                                    \
  X(WagesOfWindow, "wages_of_window", N_("wages of the window"))                                       \
  X(WholeMonthsOnly, "whole_months_only", N_("whole months only"))                                     \
  X(WholeWindow, "whole_window", N_("the whole window"))                                               \
  X(WindowDays, "window_days", N_("days of the averaging window"))                                     \
  X(YearLength, "year_length", N_("days of a year"))                                                   \
  X(YearOfCount, "year_of_count", N_("year of the count"))                                             \
  X(YearsOfService, "years_of_service", N_("years of service"))                                        \
  X(RuleAbsenceDays, "rule_absence_days", N_("hours counted ÷ (hours a day × factor)"))                \
  X(RuleAdditionalDays, "rule_additional_days",                                                        \
    N_("amount + days of the row × (salary base ÷ hours a month × hours a day)"))                      \
  X(RuleAllowance, "rule_allowance",                                                                   \
    N_("a salary base below the ceiling adds the allowance to the salary base"))                       \
  X(RuleAtLeast, "rule_at_least", N_("the days, or the smallest quantity when that is more"))          \
  X(RuleAverage, "rule_average",                                                                       \
    N_("salary type P: the average salary (the alternative salary when an extra-amount group is "      \
       "set and nothing extra was paid)"))                                                             \
  X(RuleAverageAsIs, "rule_average_as_is", N_("any other salary type: the average salary"))            \
  X(RuleBasicAlternative, "rule_basic_alternative", N_("salary type B: the alternative salary"))       \
  X(RuleBasicAverage, "rule_basic_average",                                                            \
    N_("salary type B after a recent raise or with an extra amount: the average salary"))              \
  X(RuleBasicPlusAverage, "rule_basic_plus_average",                                                   \
    N_("salary type U: the average salary plus the alternative salary"))                               \
  X(RuleCalendarYears, "rule_calendar_years", N_("termination year − hire year + 1"))                  \
  X(RuleCap, "rule_cap", N_("a cap below the settlement base is what the rate is paid on"))            \
  X(RuleCeilingTable, "rule_ceiling_table",                                                            \
    N_("a concept salary above the ceiling (salary units × unit value) searches the other table"))     \
  X(RuleConversion, "rule_conversion", N_("rounded half away from zero to a whole number"))            \
  X(RuleCutOffDays, "rule_cut_off_days",                                                               \
    N_("from the day after the cut-off date (not before the hire date), at most the averaging "        \
       "window"))                                                                                      \
  X(RuleDailyByHours, "rule_daily_by_hours", N_("concept salary ÷ hours a month × hours a day"))       \
  X(RuleDailyByYear, "rule_daily_by_year", N_("concept salary × 12 ÷ days in the year"))               \
  X(RuleDaysTimesDaily, "rule_days_times_daily", N_("days × daily salary"))                            \
  X(RuleEntitledByDays, "rule_entitled_by_days",                                                       \
    N_("vacation days a year × service days ÷ days of a year"))                                        \
  X(RuleEntitledByYears, "rule_entitled_by_years", N_("years of service × vacation days a year"))      \
  X(RuleFirstRow, "rule_first_row", N_("within the first row's range its days are paid"))              \
  X(RuleFixedTermSalary, "rule_fixed_term_salary",                                                     \
    N_("a fixed-term contract is paid on the alternative salary"))                                     \
  X(RuleFixedValue, "rule_fixed_value", N_("the deduction's fixed value"))                             \
  X(RuleFractionalYears, "rule_fractional_years",                                                      \
    N_("(service days − absence days) ÷ days of a year; a fraction under one half is dropped "      \
       "below the threshold unless settled in proportion"))                                            \
  X(RuleGrossSeverance, "rule_gross_severance", N_("severance days × daily salary ÷ 12"))              \
  X(RuleHigher, "rule_higher",                                                                         \
    N_("salary type M: the higher of the average and the alternative salary"))                         \
  X(RuleHireMoved, "rule_hire_moved",                                                                  \
    N_("hire date + absence days (for this and the later concepts)"))                                  \
  X(RuleHourlyAverage, "rule_hourly_average", N_("amounts paid ÷ hours paid × hours a month"))         \
  X(RuleHoursOwed, "rule_hours_owed", N_("days owed × hours a day × factor"))                          \
  X(RuleInterest, "rule_interest", N_("net severance × interest fraction"))                            \
  X(RuleInterestFraction, "rule_interest_fraction",                                                    \
    N_("interest days ÷ days of the interest year × 12 %"))                                            \
  X(RuleLessAbsences, "rule_less_absences", N_("days counted − absence days"))                         \
  X(RuleLimitedToPending, "rule_limited_to_pending",                                                   \
    N_("at most what the deduction has pending: total − already paid"))                                \
  X(RuleMonthly, "rule_monthly", N_("daily average ÷ hours a day × hours a month"))                    \
  X(RuleMonthsOfService, "rule_months_of_service", N_("severance days ÷ 12"))                          \
  X(RuleNetSeverance, "rule_net_severance", N_("gross severance − severance already paid"))            \
  X(RulePendingDays, "rule_pending_days", N_("vacation days earned − days already granted"))           \
  X(RulePerHour, "rule_per_hour", N_("amounts paid ÷ hours paid × hours a day"))                       \
  X(RulePercent, "rule_percent", N_("interest fraction × 100"))                                        \
  X(RulePercentOf, "rule_percent_of", N_("base × percent ÷ 100"))                                      \
  X(RuleProportional, "rule_proportional",                                                             \
    N_("days of pay ÷ days of a year × days counted × daily salary"))                                  \
  X(RuleRateOfBase, "rule_rate_of_base", N_("rate of the row ÷ rate divisor × base ÷ 100"))            \
  X(RuleRecentRaise, "rule_recent_raise",                                                              \
    N_("a raise from the change limit to the termination date is recent"))                             \
  X(RuleSalaryBase, "rule_salary_base",                                                                \
    N_("salary in force × hours a month ÷ (hours a day × days a period) × factor"))                    \
  X(RuleSalaryOwed, "rule_salary_owed",                                                                \
    N_("salary base × days owed ÷ (hours a month ÷ hours a day)"))                                     \
  X(RuleSemesterEnd, "rule_semester_end",                                                              \
    N_("the 30th (from November the 31st) of the month 180 days after the start"))                     \
  X(RuleSemesterShare, "rule_semester_share",                                                          \
    N_("days counted × days of pay ÷ days of a full semester"))                                        \
  X(RuleSemesterWindow, "rule_semester_window",                                                        \
    N_("the averaging window, at most the days since the semester start"))                             \
  X(RuleServiceYears, "rule_service_years", N_("service days ÷ days of the averaging window"))         \
  X(RuleStartMoved, "rule_start_moved", N_("count start + absence days"))                              \
  X(RuleTableDays, "rule_table_days",                                                                  \
    N_("first row's days + (service days − days of a year) × days of the row ÷ days of a year"))       \
  X(RuleThirtieth, "rule_thirtieth", N_("concept salary ÷ 30 × days to pay"))                          \
  X(RuleUnpaid, "rule_unpaid", N_("value − already paid, added to the balance"))                       \
  X(RuleVacationValue, "rule_vacation_value",                                                          \
    N_("pending days × concept salary × hours a day ÷ hours a month"))                                 \
  X(RuleWages, "rule_wages",                                                                           \
    N_("the hourly wages of the window's days × hours a day ÷ days in the window ÷ hours a day × " \
       "hours a month"))                                                                               \
  X(RuleYearsByDays, "rule_years_by_days",                                                             \
    N_("days from the hire date to termination ÷ days of a year"))                                     \
  X(RuleYearsLessGranted, "rule_years_less_granted", N_("years of service − days granted × factor"))

// The enumerators number the entries from 0 in list order: None is 0, Yes 1, No 2, Blank 3. That
// number is the index the lookups use, without a range check, so a Term has to be one of the
// enumerators and not a cast from an arbitrary number. An entry inserted after No would turn Blank
// from 3 into 4 and shift all that follow, so anything stored or exchanged should carry the key
// and not the number. The lookups cast to unsigned short, the underlying type here, so a change of
// this type has to be made there too.
enum class Term : unsigned short {
// Takes the id and drops the key and the text, so the enumeration needs neither the strings nor
// N_. The comma after the last id is allowed in an enumerator list. The helper is undefined right
// after its use, which keeps it from leaking into the files that include this header.
#define FINIQUITO_TERM_ID(id, key, text) id,
  // Expands to None, Yes, No, Blank and so on, with no explicit values. Giving one enumerator a
  // value of its own would break the match with the table positions, which are filled in the same
  // order.
  FINIQUITO_TERMS(FINIQUITO_TERM_ID)
#undef FINIQUITO_TERM_ID
};

// The phrase's stable key ("daily_salary") and its text in the current
// language ("daily salary").
std::string_view termKey(Term t);
// The text is for display and is not an identifier: it changes with the language, and two terms
// can share it, as DaysCounted and CountedDays both give "days counted" while their keys are
// "days_counted" and "counted_days". Compare the Term or its key instead. A term with an empty
// text gives an empty view in any language. size() counts bytes and not characters, so in UTF-8 a
// rule with ÷, × or − is longer than it looks, which matters when columns are padded: "days ×
// daily salary" has 19 characters but 20 bytes.
std::string_view termText(Term t);

}  // namespace finiquito
