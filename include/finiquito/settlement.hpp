// The library's exported procedures: the settlement run, the four policies
// that may be called on their own, and the shared lookups.
//
// Every procedure works on the data library of the calling thread
// (DataLibrary::open on that thread; DataLibrary::current) and its runtime
// (setRuntime): it reads the record buffers, the globals (GLO) and the
// module globals (MOD) as they stand, and leaves its results in them.
// Thread rule: a data library, with its buffers, globals and module
// globals, belongs to the thread that opened it; call these only on that
// thread, which sees nothing of another thread's data library. Runs (O_DEF)
// of the same database wait for each other; runs of different databases go
// side by side. The policies and lookups work on the
// buffers as a run or the caller left them (an employee's EMP, TNM, CNM,
// CTB, its LQE header, the parameters VSY, VLD, PCE and the current TAB_C
// entry).
//
// Errors: a procedure throws finiquito::DataError (an Error) for a fault of
// the payroll's data (a stored value that breaks its column's rules, a
// figure that does not fit its decimal), naming the table and row where it
// has them, and Error for a failure of the store or of the runtime.
// Messages for the user (a missing configuration, a concept without a
// salary type) go to the runtime's message box and are not errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "finiquito/day_number.hpp"
#include "finiquito/export.h"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

// Puts the settlement header of `employee` (of termination date `date`,
// when given) in the LQE buffer, read from LQE as a "Particular" run
// settles it, and the employee's records in EMP, TNM, CNM and CTB (each
// cleared when it has no row), for a run or for direct calls of the
// policies and lookups. False when the employee has no such header; the
// buffers are then as they were. Error when the employee has several (give
// the date), or several of that date (a table holding its key twice), or
// when the store fails. Reads LQE, EMP, TNM, CNM, CTB; writes nothing.
bool setHeader(std::string_view employee, std::optional<DayNumber> date = std::nullopt);

// The settlement run. Reads GLO.STRING: "Particular" settles the header in
// the LQE buffer, "Global" every header of LQE in file order whose Estado is
// blank, "0" or "1"; any other value shows "Tipo de Liquidacion no Definido"
// and does nothing. Reads the parameters (VSY, VLD, PCE), the concept queue,
// every payroll file and service table of the employees it settles; writes
// for each settled employee its LQD lines (deleting its unmarked lines of
// the same termination date first) and the computed columns of its LQE
// header. Each employee is settled all or nothing (a unit within its batch's
// transaction); batches are committed as the runtime's batch policy says and
// at the end. Holds the database's run lock for the whole run: another run
// on the same database, in this process or another, waits for it; runs of
// different databases on different threads, each on its own data library,
// go side by side. A "Global" run settles BatchPolicy::jobs employees at once
// (the runtime's batchPolicy; 1 by default), each on a thread with a sandbox
// of its own, and writes what they settled on the calling thread, in header
// order: the database and what the runtime is told are those of a run on
// one thread.
// Throws Error when the run cannot go on (the employee being settled is then
// rolled back, those settled before are kept), and Error before settling
// anyone when VSY, VLD or PCE holds no row or when a table holds a key twice.
// A fault of one employee's data in a "Global" run goes to
// Runtime::employeeFailed, which says whether the run goes on.
void O_DEF();

// The policies, on the employee in the buffers and the concept in the TAB_C
// buffer, after the run has prepared the header (LQE.F_Ingreso, the salary
// globals). Each writes its settlement lines (an LQD line of the header's
// employee and real termination date per concept paid, through the
// settlement services) and leaves its figures in the buffers:
// LD001, severance: the severance figures of the LQE buffer (ValorCes,
// DiasCes, F_InicioCes, F_InicioInt, CesNeto, PorInteres, ValorInteres) and
// MOD.SAL_CPT; may move EMP.F_Ingreso in the buffer (never in the file).
// LD002, interest on severance: reads the LQE buffer's interest figures that
// LD001 left. LD003, vacation: GLO.DIAS_VAC, the pending days. LD004,
// semester bonus.
void LD001();
void LD002();
void LD003();
void LD004();

// The shared lookups. None writes a file.

// The value of concept variable `variableName` for concept `cpt`: the
// first non-blank value of the configuration levels from the most specific
// (NM: the payroll type and class of the EMP buffer; RS, CT, MT, RL, HO from
// the EMP and LQE buffers; "No") to the general one, then at `levelCode`,
// `levelKey`; blank when no level holds one. Reads VARCPT (kept for the run).
// The flag does not change the answer.
std::string VARCPTDEF(std::string_view cpt, std::string_view levelCode, std::string_view levelKey,
                      std::string_view variableName, uint8_t flag);
// The concept salary of concept `cpt` for the employee in the buffers:
// the salary base of the header replaced or completed, as the concept's
// salary type says (CPTO_REL, called first), by the average of what was
// paid (PAGOS) in the `windowLength` days before termination (`mode`), by
// the transport allowance below a ceiling, or by the hourly average when
// the salary changed (EMP.F_UltAumento) on or after day number
// `changeLimit`, before termination. Leaves
// MOD.SAL_CPT, MOD.SAL_BAS and MOD.SAL_PRO; returns the salary type.
std::string HALLARSLRCPT(std::string_view cpt, int32_t windowLength, std::string_view mode,
                         int32_t changeLimit);
// The salary type and days of pay per full period of concept `cpt` at the
// employee's RS level, into MOD.TIPO_SAL and MOD.REL_2; without a salary
// type the basic salary ("B"), after a message when `warn` is not 0.
// Returns 0.
uint8_t CPTO_REL(std::string_view cpt, int32_t warn);
// The settlement base of concept group `groupCode`: the signed sum (CAD's
// signs) of the amounts of the LQD lines of the group's members for the
// header's employee and real termination date, into MOD.BASE_B; a message
// when the group has no member.
void BASELQD(std::string_view cpt, std::string_view groupCode);
// 1 when a range of TIM table `tableCode` holds `value` (the row stays in
// the TIM buffer), else 0. The caller opens TIM.
uint8_t TABLAIMP(int32_t value, std::string_view tableCode);
// The days of the employee's absences (APE, of a type of APT that
// reduces the time served) from day number `firstDay` to the header's
// termination date, their hours divided by TNM.HorasDia times `factor`.
double TOMARAPE(int32_t firstDay, double factor);
// 1 when the header's termination reason (LQE.MotRetiro) entitles the
// concept in the TAB_C buffer to be paid (its MT level variable
// "LdfDfr:Mot_Retiro" is set), else 0.
int32_t TOMARMTVRET();
// The vacation days already granted to the employee since the hire date
// (VAC rows of type 3; a row of fewer days than its dates span counts a
// year's vacation, CNM.DiasVacAno).
int32_t VEAULTPAG();

}  // namespace finiquito

FINIQUITO_CXX_API_END
