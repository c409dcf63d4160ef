// Base of the library's procedures: names the calling thread's payroll files,
// concept queue, globals, module globals, services and runtime as the
// procedures refer to them (EMP.F_Ingreso, GLO.F_ID, MOD.SAL_CPT ...), all of
// them the data library's own.
#pragma once

#include <string>

#include "finiquito/runtime.hpp"
#include "procedure/derivation.hpp"
#include "records/day_count.hpp"
#include "services/file.hpp"
#include "services/services.hpp"

namespace finiquito {

// A zero divisor gives 0 instead of a non-finite value: the settlement never
// stops on a divisor and never writes a number that is not finite.
inline double div0(double a, double b) {
  return b == 0 ? 0.0 : a / b;
}

class Procedure {
 protected:
  Procedure() : Procedure(DataLibrary::current()) {}
  explicit Procedure(DataLibrary& d)
      : D(d),
        EMP(d.EMP),
        LQE(d.LQE),
        LQD(d.LQD),
        TNM(d.TNM),
        CNM(d.CNM),
        CTB(d.CTB),
        VSY(d.VSY),
        VLD(d.VLD),
        PCE(d.PCE),
        HSL(d.HSL),
        CES(d.CES),
        VAC(d.VAC),
        APE(d.APE),
        APT(d.APT),
        AHE(d.AHE),
        MSP(d.MSP),
        EBE(d.EBE),
        OGR(d.OGR),
        ESE(d.ESE),
        CMP(d.CMP),
        CAD(d.CAD),
        TAG(d.TAG),
        TIM(d.TIM),
        TAB_C(d.TAB_C),
        GLO(d.GLO),
        MOD(d.MOD),
        SVC(d.services()),
        RT(runtime()),
        REC(derivation()) {}

  // A modal message box with one OK button.
  void message(std::string text, std::string caption = "", Icon icon = Icon::None) {
    Message m{std::move(text), std::move(caption), icon, settlingEmployee};
    if (REC) REC->message(m);
    RT.message(m);
  }

  // True when the settlement adds the extra day (VLD.DiaAdicional "S").
  bool extraDayOn() const { return finiquito::extraDayOn(VLD); }
  // The real termination date of the header being settled: LQE.F_Retiro less
  // the extra day the settlement pass added, when it adds one.
  DayNumber realTerminationDate() const { return finiquito::realTerminationDate(LQE, VLD); }

  // The concept salary of one day: MOD.SAL_CPT over the hours of a month,
  // times the hours of a day (0 when a month has no hours: nothing is paid).
  double dailySalaryByHours() {
    const double daily = div0(MOD.SAL_CPT, TNM.HorasMes) * TNM.HorasDia;
    if (REC)
      REC->step(Term::DailySalary,
                {rec::money(Term::ConceptSalary, MOD.SAL_CPT),
                 rec::number(Term::HoursPerMonth, TNM.HorasMes),
                 rec::number(Term::HoursPerDay, TNM.HorasDia)},
                rec::money(Term::DailySalary, daily), Term::RuleDailyByHours);
    return daily;
  }

 public:
  // The code of the employee whose header is being settled on this thread;
  // "" between headers.
  static inline thread_local std::string settlingEmployee;

 protected:
  DataLibrary& D;
  File<EmpRecord>& EMP;
  File<LqeRecord>& LQE;
  File<LqdRecord>& LQD;
  File<TnmRecord>& TNM;
  File<CnmRecord>& CNM;
  File<CtbRecord>& CTB;
  File<VsyRecord>& VSY;
  File<VldRecord>& VLD;
  File<PceRecord>& PCE;
  File<HslRecord>& HSL;
  File<CesRecord>& CES;
  File<VacRecord>& VAC;
  File<ApeRecord>& APE;
  File<AptRecord>& APT;
  File<AheRecord>& AHE;
  File<MspRecord>& MSP;
  File<EbeRecord>& EBE;
  File<OgrRecord>& OGR;
  File<EseRecord>& ESE;
  File<CmpRecord>& CMP;
  File<CadRecord>& CAD;
  File<TagRecord>& TAG;
  File<TimRecord>& TIM;
  ConceptQueue& TAB_C;
  Globals& GLO;
  ModuleGlobals& MOD;
  SettlementServices& SVC;
  Runtime& RT;
  // The recorder of an explanation; null (nothing recorded) otherwise.
  Derivation* const REC;
};

}  // namespace finiquito
