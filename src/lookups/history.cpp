// Employee history lookups: the absence days that reduce the time served, the
// termination-reason switch of the current concept, and the vacation days
// already granted. They read the buffers the run left loaded (EMP, LQE, TNM,
// CNM, the current TAB_C entry) and write no file.
#include "finiquito/decimal.hpp"
#include "lookups/lookups.hpp"
#include "procedure/procedure.hpp"

namespace finiquito {

namespace {

class AbsenceDays : public Procedure {
 public:
  double run(int32_t firstDay, double factor) {
    LOC = Loc{};
    int counted = 0;
    APT.clear();
    APE.clearLow();
    APE.Empleado = EMP.Empleado;
    APE.set(1);
    while (APE.next()) {
      if (!same(APE.Empleado, EMP.Empleado)) break;
      const DayNumber s = APE.F_Inicio;
      if (s > LQE.F_Retiro) continue;
      LOC.FCHFNL = toLong(s.value() + div0(APE.Horas, TNM.HorasDia));
      if (LOC.FCHFNL < firstDay) continue;
      // An absence that began before the period counts from its first day
      // (the buffer only; nothing is written back).
      if (s.value() < firstDay)
        APE.Horas = (static_cast<double>(LOC.FCHFNL) - firstDay + 1) * TNM.HorasDia;
      // A run of absences of one type reads its type once.
      if (!same(APT.Codigo, APE.TipoAusencia)) {
        APT.clear();
        APT.Codigo = APE.TipoAusencia;
        if (!APT.get()) continue;
      }
      if (!same(APT.Descuenta, "S")) continue;
      LOC.HRSAUS = APE.HorasLiq;
      if (APE.Horas < APE.HorasLiq) LOC.HRSAUS = APE.Horas;
      // The count is 16 bits: past 65,535 hours it stays at 65,535 instead of
      // wrapping round to a small number, and it never goes below 0.
      LOC.DIAAUS = toUShort(static_cast<double>(roundWhole(LOC.DIAAUS + LOC.HRSAUS)));
      ++counted;
      if (REC)
        REC->step(Term::Absence,
                  {rec::text(Term::AbsenceType, APE.TipoAusencia), rec::date(Term::From, s),
                   rec::date(Term::To, DayNumber(LOC.FCHFNL)), rec::number(Term::Hours, APE.Horas),
                   rec::number(Term::HoursToSettle, APE.HorasLiq)},
                  rec::number(Term::HoursCounted, LOC.HRSAUS));
    }
    APE.endWalk();
    // Hours to days; no hours per day or no factor gives 0 days.
    const uint16_t hours = LOC.DIAAUS;
    LOC.DIAAUS = toUShort(div0(LOC.DIAAUS, TNM.HorasDia * factor));
    if (REC)
      REC->step(
          Term::AbsenceDays,
          {rec::date(Term::From, DayNumber(firstDay)), rec::date(Term::To, LQE.F_Retiro),
           rec::number(Term::AbsencesCounted, counted), rec::number(Term::HoursCounted, hours),
           rec::number(Term::HoursPerDay, TNM.HorasDia), rec::number(Term::Factor, factor)},
          rec::number(Term::AbsenceDays, LOC.DIAAUS), Term::RuleAbsenceDays);
    return LOC.DIAAUS;
  }

 private:
  struct Loc {
    int32_t FCHFNL = 0;   // day on which the current absence ends
    uint16_t DIAAUS = 0;  // counted hours, then the result in days
    Decimal15_2 HRSAUS;   // hours of the current absence that count
  } LOC;
};

class TerminationReason : public Procedure {
 public:
  int32_t run() {
    DFR = Dfr{};
    DFR.MOT_RETIRO = VARCPTDEF(TAB_C.Concepto, "MT", LQE.MotRetiro, "LdfDfr:Mot_Retiro", 0);
    if (REC)
      REC->step(Term::ReasonEntitles, {rec::text(Term::TerminationReason, LQE.MotRetiro)},
                rec::flag(Term::ReasonEntitles, !DFR.MOT_RETIRO.blank()));
    return DFR.MOT_RETIRO.blank() ? 0 : 1;
  }

 private:
  struct Dfr {
    FixedText<1> MOT_RETIRO;
  } DFR;
};

class GrantedVacation : public Procedure {
 public:
  int32_t run() {
    double sum = 0.0;
    int counted = 0;
    VAC.clearLow();
    VAC.Empleado = EMP.Empleado;
    VAC.Secuencia = 0;
    VAC.set(2);
    while (VAC.next()) {
      if (!same(VAC.Empleado, EMP.Empleado)) break;
      if (numericValue(VAC.Tipo) != 3) continue;  // only vacation taken ("3", "03")
      if (VAC.F_Desde < EMP.F_Ingreso) continue;  // before the current hire date
      double days = static_cast<double>(VAC.F_Hasta - VAC.F_Desde);
      const bool fullYear = VAC.Dias < days;
      if (fullYear) days = CNM.DiasVacAno;
      sum += days;
      ++counted;
      if (REC)
        REC->step(Term::VacationTaken,
                  {rec::date(Term::From, VAC.F_Desde), rec::date(Term::To, VAC.F_Hasta),
                   rec::number(Term::DaysRecorded, VAC.Dias),
                   rec::flag(Term::CountedAsYearOfVacation, fullYear)},
                  rec::number(Term::DaysCounted, days));
    }
    VAC.endWalk();
    if (REC)
      REC->step(Term::VacationGranted, {rec::number(Term::VacationsCounted, counted)},
                rec::number(Term::VacationGranted, toLong(sum)));
    return toLong(sum);
  }
};

}  // namespace

double TOMARAPE(int32_t firstDay, double factor) {
  return AbsenceDays().run(firstDay, factor);
}
int32_t TOMARMTVRET() {
  return TerminationReason().run();
}
int32_t VEAULTPAG() {
  return GrantedVacation().run();
}

}  // namespace finiquito
