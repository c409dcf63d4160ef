// A synthetic payroll for benchmarks and load tests: a concept configuration
// that uses every policy code and, per employee, a realistic history (salary
// history, a year of payments, severance, vacation and absence records,
// loans, savings, deductions) with one pending settlement header. Concept
// conditions leave the vacation concept out for one payroll class while the
// indemnity of the pending vacation days still runs for it, so a run settles
// employees that have no pending days of their own next to ones that have.
//
// The payroll is deterministic for a seed, and employee i is the same whatever
// the number of employees: each employee draws from its own generator, seeded
// from the seed and i. The generator is std::mt19937_64, whose sequence the
// C++ standard fixes; the distributions are written here because those of
// the standard library differ between implementations.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/configuration.hpp"
#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "services/file.hpp"
#include "store/store.hpp"

namespace finiquito::app {

namespace {

// --- random numbers ----------------------------------------------------------

uint64_t splitmix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

class Random {
 public:
  Random(uint64_t seed, uint64_t stream) : g_(splitmix64(seed ^ splitmix64(stream))) {}

  // Uniform whole number in [lo, hi] (rejection sampling: no modulo bias).
  int64_t between(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t x;
    do x = g_();
    while (x >= limit);
    return lo + static_cast<int64_t>(x % span);
  }
  // Uniform in [0, 1): the top 53 bits.
  double unit() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }
  double real(double lo, double hi) { return lo + (hi - lo) * unit(); }
  bool chance(double p) { return unit() < p; }
  // A whole amount in [lo, hi], rounded to a multiple of `step`.
  double amount(double lo, double hi, double step = 1000) {
    return static_cast<double>(
               between(static_cast<int64_t>(lo / step), static_cast<int64_t>(hi / step))) *
           step;
  }
  template <class T, size_t N>
  const T& pick(const std::array<T, N>& a) {
    return a[static_cast<size_t>(between(0, N - 1))];
  }

 private:
  std::mt19937_64 g_;
};

// --- inserting rows ----------------------------------------------------------

// One prepared write for the life of the generation.
class Inserter {
 public:
  Inserter(Store& store, const char* table, std::initializer_list<const char*> columns)
      : w_(store.writer(table, std::vector<std::string>(columns.begin(), columns.end()))) {}

  template <class... V>
  void operator()(const V&... values) {
    size_t i = 0;
    (setOne(i++, values), ...);
    w_->insert();
  }

 private:
  void setOne(size_t i, const std::string& v) { w_->set(i, std::string_view(v)); }
  void setOne(size_t i, const char* v) { w_->set(i, std::string_view(v)); }
  void setOne(size_t i, double v) { w_->setReal(i, v); }
  void setOne(size_t i, int v) { w_->setInteger(i, v); }
  void setOne(size_t i, int64_t v) { w_->setInteger(i, v); }
  void setOne(size_t i, DayNumber v) {
    if (v.isSet())
      w_->set(i, std::string_view(v.iso()));
    else
      w_->set(i, std::string_view());
  }

  std::unique_ptr<RowWriter> w_;
};

DayNumber ymd(int y, int m, int d) {
  return DayNumber::fromMdy(m, d, y);
}
std::string dayText(DayNumber d) {
  return std::to_string(d.value());
}

// --- the concept configuration -----------------------------------------------
//
// The one place that says which concepts the synthetic payroll settles and
// how each is configured. Settlement dates fall in the second half of 2024.

constexpr int kSettlementYear = 2024;

// Paid concepts of the monthly payroll (PAGOS), five a month.
constexpr std::array<const char*, 5> kPaidConcepts{"SBAS", "HEXT", "RNOC", "COMI", "BONA"};

Configuration configuration() {
  const std::string semester = dayText(ymd(kSettlementYear, 7, 1));
  const std::string year = dayText(ymd(kSettlementYear, 1, 1));
  Configuration config;
  config.row("TNM",
             {{"Codigo", "01"}, {"HorasMes", 240.0}, {"HorasDia", 8.0}, {"DiasPeriodo", 30.0}});
  config.row("CNM", {{"Codigo", "01"}, {"DiasVacAno", 15.0}});
  config.row("CNM", {{"Codigo", "02"}, {"DiasVacAno", 15.0}});
  config.row("CNM", {{"Codigo", "03"}, {"DiasVacAno", 15.0}});
  config.row("CTB", {{"Codigo", "IND"}, {"TerminoFijo", "N"}});
  config.row("CTB", {{"Codigo", "FIJ"}, {"TerminoFijo", "S"}});
  config.row("VSY",
             {{"ValorUnidad", 1300000.0}, {"TipoSalCorte", "CORTE"}, {"TipoSalIntegral", "INTEG"}});
  config.row("VLD", {{"DiaAdicional", "N"}});
  config.row("PCE", {{"AvanzaF_ID", "S"}, {"F_Corte", "2023-12-31"}, {"DiasAno", 360}});
  config.row("VSV", {{"Nombre", "Lqe:LiqRet"}, {"Valor", "S"}});
  config.row("VRBSYS", {{"Numero", 1}, {"Valor", 2600000}});
  config.row("VRBSYS", {{"Numero", 2}, {"Valor", 40000000}});
  config.row("CNDPRD", {{"Numero", 1}, {"Valor", ""}});
  config.row("FACTOR", {{"Codigo", "F1"}, {"Valor", 1.0}});
  config.row("APT", {{"Codigo", "EN"}, {"Descuenta", "N"}});
  config.row("APT", {{"Codigo", "LN"}, {"Descuenta", "S"}});
  config.row("APT", {{"Codigo", "SU"}, {"Descuenta", "S"}});
  config.row("APT", {{"Codigo", "LI"}, {"Descuenta", "N"}});
  config.row("CMP", {{"Codigo", "PL"}, {"Concepto1", "PRE"}, {"Concepto2", ""}, {"Concepto3", ""}});
  config.row("CMP", {{"Codigo", "AN"}, {"Concepto1", ""}, {"Concepto2", "PRE"}, {"Concepto3", ""}});
  config.row("CMP", {{"Codigo", "VI"}, {"Concepto1", "VIV"}, {"Concepto2", ""}, {"Concepto3", ""}});
  config.groupMember("PROM", "", "");
  config.groupMember("PROM", "SBAS");
  config.groupMember("PROM", "HEXT");
  config.groupMember("PROM", "RNOC");
  config.groupMember("PROM", "COMI");
  config.groupMember("PROM", "BONA");
  config.groupMember("HORA", "SBAS");
  config.groupMember("HORA", "HEXT");
  config.groupMember("VARI", "", "");
  config.groupMember("VARI", "HEXT");
  config.groupMember("VARI", "RNOC");
  config.groupMember("VARI", "COMI");
  config.groupMember("EXTR", "COMI");
  config.groupMember("BFSO", "CES");
  config.groupMember("BFSO", "VAC");
  config.groupMember("BFSO", "PRI");
  config.groupMember("BFSO", "IND");
  config.groupMember("BFSO", "SAL");
  config.groupMember("BDED", "SAL");
  config.groupMember("BDED", "VAC");
  config.groupMember("AHOR", "AHVO");
  config.groupMember("AHOR", "AHCE");
  config.range("TAG", "IN", 0.0, 1.0, 30.0);
  config.range("TAG", "IN", 1.000001, 5.0, 20.0);
  config.range("TAG", "IN", 5.000001, 10.0, 15.0);
  config.range("TAG", "IN", 10.000001, 99.0, 13.0);
  config.range("TAG", "IA", 0.0, 1.0, 20.0);
  config.range("TAG", "IA", 1.000001, 99.0, 15.0);
  config.range("TAG", "AD", 0.0, 119.99, 0.0);
  config.range("TAG", "AD", 120.0, 9999.0, 5.0);
  config.range("TIM", "FS", 0.0, 50000000.0, 2.0);
  config.range("TIM", "FS", 50000000.01, 1e12, 1.5);
  config.queueConcept({"CES", "LD001", "Cesantías"});
  config.queueConcept({"INT", "LD002", "Intereses sobre cesantías"});
  config.queueConcept({"VAC", "LD003", "Vacaciones"});
  config.queueConcept({"PRI", "LD004", "Prima de servicios"});
  config.queueConcept({"IND", "LD005", "Indemnización", "IN"});
  config.queueConcept({"SAL", "LD006", "Salario pendiente"});
  config.queueConcept({"BON", "LD017", "Bonificación proporcional"});
  config.queueConcept({"IVA", "LD016", "Vacaciones compensadas"});
  config.queueConcept({"FSO", "LD007", "Fondo de solidaridad", "FS", "SIND", "S"});
  config.queueConcept({"PRE", "LD008", "Préstamos"});
  config.queueConcept({"AHO", "LD009", "Ahorros"});
  config.queueConcept({"DED", "LD015", "Descuentos"});
  config.conceptName("SBAS", "Salario básico");
  config.conceptName("HEXT", "Horas extra");
  config.conceptName("RNOC", "Recargo nocturno");
  config.conceptName("COMI", "Comisiones");
  config.conceptName("BONA", "Bonificación asistencia");
  config.variable("CES", "Ldf:Pm1Ps1", "C");
  config.variable("CES", "Ldf:Dias_Sal_Pro", "360");
  config.variable("CES", "Ldf:Dias_CH_Sal", "90");
  config.variable("CES", "Ldf:DiaInt", "360");
  config.variable("CES", "Ldf:MesAgn", "12");
  config.variable("CES", "Ldf:Dias_Min", "90");
  config.variable("CES", "Ldf:N_Var_Sys", "1");
  config.variable("CES", "Ldf:Vlr_1", "162000");
  config.variable("CES", "Ldf:Agrup_Cpt_AC", "VARI", "Ag", "Ag");
  config.variable("CES", "Ldf:Agrup_Cpt_BA", "PROM", "Ag", "Ag");
  config.variable("CES", "Ldf:Agrup_Cpt_BH", "HORA", "Ag", "Ag");
  config.variable("CES", "LdfDfs:Tipo_Sal", "M", "RS", "RS1");
  config.variable("CES", "LdfDfs:Tipo_Sal", "B", "RS", "RS2");
  config.variable("VAC", "Ldf:Origen", "VAC");
  config.variable("VAC", "Ldf:Condicion", "S", "NM", "0101");
  config.variable("VAC", "Ldf:Condicion", "S", "NM", "0102");
  config.variable("VAC", "Ldf:Pm1Ps1", "C");
  config.variable("VAC", "Ldf:Pm1Ps2", "A");
  config.variable("VAC", "Ldf:Pm1Ps4", "F");
  config.variable("VAC", "Ldf:Vlr_2", "25");
  config.variable("VAC", "Ldf:Dias_Sal_Pro", "360");
  config.variable("VAC", "Ldf:Dias_CH_Sal", "90");
  config.variable("VAC", "LdfDfs:Dias_Minimos", "180");
  config.variable("VAC", "Ldf:Agrup_Cpt_BA", "PROM", "Ag", "Ag");
  config.variable("VAC", "LdfDfs:Tipo_Sal", "B", "RS", "RS1");
  config.variable("VAC", "LdfDfs:Tipo_Sal", "B", "RS", "RS2");
  config.variable("PRI", "Ldf:Pm1Ps1", "C");
  config.variable("PRI", "Ldf:Pm1Ps2", "A");
  config.variable("PRI", "Ldf:Pm1Ps3", "M");
  config.variable("PRI", "Ldf:Pm1Ps4", "F");
  config.variable("PRI", "Ldf:Dias_Sal_Pro", "180");
  config.variable("PRI", "Ldf:Dias_CH_Sal", "90");
  config.variable("PRI", "Ldf:Fecha", semester);
  config.variable("PRI", "Ldf:Fecha_2", semester);
  config.variable("PRI", "LdfDfs:Dias_Minimos", "30");
  config.variable("PRI", "Ldf:Dias_Semestre", "180");
  config.variable("PRI", "Ldf:Dias_Min", "60");
  config.variable("PRI", "Ldf:Agrup_Cpt_AC", "VARI", "Ag", "Ag");
  config.variable("PRI", "Ldf:Agrup_Cpt_AH", "EXTR", "Ag", "Ag");
  config.variable("PRI", "Ldf:Agrup_Cpt_BA", "PROM", "Ag", "Ag");
  config.variable("PRI", "LdfDfs:Tipo_Sal", "P", "RS", "RS1");
  config.variable("PRI", "LdfDfs:Tipo_Sal", "P", "RS", "RS2");
  config.variable("PRI", "LdfDfs:Dias_Pag", "1500", "RS", "RS1");
  config.variable("PRI", "LdfDfs:Dias_Pag", "1500", "RS", "RS2");
  config.variable("PRI", "LdfDfr:Mot_Retiro", "S", "MT", "JUS");
  config.variable("IND", "Ldf:Pm1Ps1", "C");
  config.variable("IND", "Ldf:Pm1Ps2", "A");
  config.variable("IND", "Ldf:Pm2Ps12", "IA");
  config.variable("IND", "Ldf:Vlr_2", "10");
  config.variable("IND", "Ldf:Dias_Sal_Pro", "360");
  config.variable("IND", "Ldf:Dias_CH_Sal", "90");
  config.variable("IND", "LdfDfc:Dias_pag", "45");
  config.variable("IND", "Ldf:Tbl_Cond", "S");
  config.variable("IND", "Ldf:Tbl_Adic", "AD");
  config.variable("IND", "LdfDfs:Tipo_Sal", "B", "RS", "RS1");
  config.variable("IND", "LdfDfs:Tipo_Sal", "B", "RS", "RS2");
  config.variable("IND", "LdfDfr:Mot_Retiro", "S", "MT", "DSJ");
  config.variable("BON", "Ldf:Pm1Ps1", "J");
  config.variable("BON", "Ldf:Pm1Ps3", "M");
  config.variable("BON", "Ldf:Fecha", year);
  config.variable("BON", "Ldf:Dias_Sal_Pro", "365");
  config.variable("BON", "Ldf:Dias_CH_Sal", "30");
  config.variable("BON", "Ldf:Dias_Min", "30");
  config.variable("BON", "LdfDfs:Tipo_Sal", "B", "RS", "RS1");
  config.variable("BON", "LdfDfs:Tipo_Sal", "B", "RS", "RS2");
  config.variable("BON", "LdfDfs:Dias_Pag", "3000", "RS", "RS1");
  config.variable("BON", "LdfDfs:Dias_Pag", "1500", "RS", "RS2");
  config.variable("BON", "LdfDfr:Mot_Retiro", "S", "MT", "DSJ");
  config.variable("BON", "LdfDfr:Mot_Retiro", "S", "MT", "REN");
  config.variable("BON", "LdfDfr:Mot_Retiro", "S", "MT", "MUT");
  config.variable("IVA", "Ldf:Origen", "VAC");
  config.variable("IVA", "Ldf:Condicion", "S", "NM", "0102");
  config.variable("IVA", "Ldf:Condicion", "S", "NM", "0103");
  config.variable("IVA", "Ldf:Pm1Ps1", "C");
  config.variable("IVA", "Ldf:Pm1Ps2", "A");
  config.variable("IVA", "Ldf:DiasVac", "S");
  config.variable("IVA", "Ldf:Dias_sal_pro", "360");
  config.variable("IVA", "Ldf:Dias_CH_Sal", "90");
  config.variable("IVA", "LdfDfs:Dias_Pag", "1");
  config.variable("IVA", "LdfDfs:Tipo_Sal", "B", "RS", "RS1");
  config.variable("IVA", "LdfDfs:Tipo_Sal", "B", "RS", "RS2");
  config.variable("FSO", "Ldf:N_Var_Sys", "2");
  config.variable("FSO", "Ldf:Vlr_2", "1");
  config.variable("FSO", "Ldf:N_Con_Per", "1");
  config.variable("FSO", "Ldf:Agrup_Cpt_BA", "BFSO", "Ag", "Ag");
  config.variable("AHO", "Ldf:Agrup_Cpt_BA", "AHOR", "Ag", "Ag");
  config.variable("DED", "Ldf:Agrup_Cpt_BA", "BDED", "Ag", "Ag");
  return config;
}

// --- employees -----------------------------------------------------------------

constexpr std::array<const char*, 16> kFirstNames{
    "Lucia",   "Mateo",  "Valentina", "Santiago", "Camila",   "Sebastian", "Isabella", "Nicolas",
    "Mariana", "Andres", "Daniela",   "Felipe",   "Gabriela", "Julian",    "Sofia",    "Tomas"};
constexpr std::array<const char*, 16> kLastNames{
    "Mendez",  "Rojas",   "Garcia", "Lopez",   "Martinez", "Castro", "Vargas", "Moreno",
    "Herrera", "Jimenez", "Ortiz",  "Salazar", "Ramirez",  "Torres", "Suarez", "Cardenas"};
constexpr std::array<const char*, 4> kAbsenceTypes{"EN", "LN", "SU", "LI"};
constexpr std::array<const char*, 3> kLoanClasses{"PL", "AN", "VI"};

struct Tables {
  explicit Tables(Store& db)
      : emp(db, "EMP",
            {"Empleado", "Nombre", "F_Referencia", "F_Ingreso", "TipoNomina", "ClaseNomina",
             "CodHO", "TipoSalario", "CodRS", "IdAfiliacion", "Inactivo", "F_Inactivo",
             "F_UltAumento", "F_Jubilacion", "CodCtb", "F_FinContrato", "CodFactor", "F_CorteCes"}),
        lqe(db, "LQE", {"Empleado", "F_Retiro", "Estado", "MotRetiro", "Fecha_Ult_Pago"}),
        hsl(db, "HSL", {"Empleado", "F_AUMENTO", "Salario"}),
        pagos(db, "PAGOS", {"Empleado", "Concepto", "Fecha", "Valor", "Horas"}),
        ces(db, "CES", {"Empleado", "Fecha", "Valor", "Tipo", "Clase"}),
        vac(db, "VAC", {"Empleado", "Secuencia", "F_Desde", "F_Hasta", "Dias", "Tipo"}),
        ape(db, "APE", {"Empleado", "TipoAusencia", "F_Inicio", "Horas", "HorasLiq"}),
        msp(db, "MSP", {"Empleado", "Numero", "Fecha", "Clase", "Valor", "Pagado"}),
        ahe(db, "AHE", {"Empleado", "Concepto", "Numero", "Saldo"}),
        ebe(db, "EBE",
            {"Empleado", "Numero", "Concepto", "Fecha", "Valor", "Tipo", "Total", "Pagado",
             "Estado"}),
        ogr(db, "OGR", {"Empleado", "Codigo", "Valor"}) {}
  Inserter emp, lqe, hsl, pagos, ces, vac, ape, msp, ahe, ebe, ogr;
};

struct Raise {
  DayNumber date;
  double salary;
};

// The salary in force on day d (the last raise on or before it).
double salaryOn(const std::vector<Raise>& history, DayNumber d) {
  double s = history.front().salary;
  for (const Raise& r : history)
    if (r.date <= d) s = r.salary;
  return s;
}

// Every draw is a statement of its own: the order in which function arguments
// are evaluated is unspecified, and the payroll must not depend on the compiler.
void writeEmployee(Tables& t, uint64_t seed, long index) {
  Random rnd(seed, static_cast<uint64_t>(index));
  const std::string code = fmt::format("E{:07d}", index);

  // Dates: terminated in the second half of the year, hired at least 400 days before.
  const DayNumber termination = ymd(kSettlementYear, 7, 1) + rnd.between(0, 183);
  const DayNumber earliestHire = ymd(1995, 1, 1);
  const DayNumber hire = earliestHire + rnd.between(0, (termination - 400) - earliestHire);
  DayNumber reference = hire;
  if (rnd.chance(0.1)) reference = hire - rnd.between(200, 3000);

  // Salary history: 3 to 6 rows from the hire date, the last one sometimes
  // after the termination date (a raise that the settlement does not see).
  const int raises = static_cast<int>(rnd.between(3, 6));
  const bool futureRaise = rnd.chance(0.1);
  const int64_t slot = ((futureRaise ? termination + 60 : termination) - hire) / raises;
  std::vector<Raise> history;
  double salary = rnd.amount(1300000, 9000000);
  history.push_back({hire, salary});
  for (int j = 1; j < raises; ++j) {
    const DayNumber d = hire + slot * j + rnd.between(0, slot / 2);
    salary = std::round(salary * rnd.real(1.03, 1.12) / 1000) * 1000;
    history.push_back({d, salary});
  }
  DayNumber lastRaise = hire;
  for (const Raise& r : history)
    if (r.date <= termination) lastRaise = r.date;

  // Employee.
  const double kind = rnd.unit();
  const char* salaryType = kind < 0.01 ? "INTEG" : kind < 0.11 ? "CORTE" : "BASICO";
  const bool pensioner = rnd.chance(0.005);
  const bool inactive = rnd.chance(0.02);
  const bool fixedTerm = rnd.chance(0.15);
  // Payroll class: 01, 02 (vacation and the indemnity of the pending days)
  // or, for one in twenty, 03 (the indemnity without the vacation concept:
  // nothing pending of its own to pay).
  const double classDraw = rnd.unit();
  const char* payrollClass = classDraw < 0.05 ? "03" : classDraw < 0.2 ? "02" : "01";
  const bool ho = rnd.chance(0.3);
  const bool rs2 = rnd.chance(0.3);
  const bool factor = rnd.chance(0.1);
  std::string name = rnd.pick(kFirstNames);
  name += " ";
  name += rnd.pick(kLastNames);
  name += " ";
  name += rnd.pick(kLastNames);
  DayNumber inactiveSince, pensionedOn, contractEnd;
  if (inactive) inactiveSince = termination - rnd.between(1, 30);
  if (pensioner) pensionedOn = termination - rnd.between(1, 60);
  if (fixedTerm) contractEnd = termination + rnd.between(15, 300);
  t.emp(code, name, reference, hire, "01", payrollClass, ho ? "HO1" : "", salaryType,
        rs2 ? "RS2" : "RS1", "ID" + code, inactive ? "R" : "", inactiveSince, lastRaise,
        pensionedOn, fixedTerm ? "FIJ" : "IND", contractEnd, factor ? "F1" : "", DayNumber{});

  for (const Raise& r : history) t.hsl(code, r.date, r.salary);

  // Twelve months of payments, dated the last day of each month before the
  // termination month, five concepts a month.
  const DayNumber firstOfTermination = termination.firstOfMonth();
  for (int m = 12; m >= 1; --m) {
    const DayNumber paid =
        ymd(firstOfTermination.year(), firstOfTermination.month() - m + 1, 1) - 1;
    const double monthly = salaryOn(history, paid);
    const double hourly = monthly / 240;
    const double overtime = static_cast<double>(rnd.between(0, 24));
    const double night = static_cast<double>(rnd.between(0, 16));
    const double commission = rnd.amount(0, monthly * 0.3);
    const double bonus = rnd.amount(50000, 200000);
    t.pagos(code, kPaidConcepts[0], paid, monthly, 240.0);
    t.pagos(code, kPaidConcepts[1], paid, std::round(overtime * hourly * 1.25), overtime);
    t.pagos(code, kPaidConcepts[2], paid, std::round(night * hourly * 0.35), night);
    t.pagos(code, kPaidConcepts[3], paid, commission, 0.0);
    t.pagos(code, kPaidConcepts[4], paid, bonus, 0.0);
  }

  // Severance records: the yearly amounts of the last years, some of other
  // types or classes, some before the hire date (an earlier contract).
  const int severance = static_cast<int>(rnd.between(2, 4));
  for (int j = severance; j >= 1; --j) {
    const DayNumber d = ymd(kSettlementYear - j + 1, 2, 14);
    const double value = std::round(salaryOn(history, d) * rnd.real(0.8, 1.1));
    const bool counted = rnd.chance(0.85);
    const bool consigned = rnd.chance(0.2);
    t.ces(code, d, value, counted ? "3" : "1", consigned ? "C" : "");
  }

  // Vacations taken: 15 days each.
  const int vacations = static_cast<int>(rnd.between(1, 4));
  for (int j = 1; j <= vacations; ++j) {
    const DayNumber from = hire + rnd.between(0, termination - hire - 20);
    const bool taken = rnd.chance(0.9);
    t.vac(code, j, from, from + 15, 15.0, taken ? "3" : "4");
  }

  // Absences in the last two years.
  const int absences = static_cast<int>(rnd.between(0, 3));
  for (int j = 0; j < absences; ++j) {
    const char* type = rnd.pick(kAbsenceTypes);
    const DayNumber from = termination - rnd.between(0, 730);
    const double hours = 8.0 * static_cast<double>(rnd.between(1, 5));
    const bool whole = rnd.chance(0.8);
    t.ape(code, type, from, hours, whole ? hours : hours - 4);
  }

  // Loans and advances.
  const int loans = static_cast<int>(rnd.between(0, 2));
  for (int j = 1; j <= loans; ++j) {
    const double value = rnd.amount(500000, 10000000);
    const double paidPart = std::round(value * rnd.unit() / 1000) * 1000;
    const DayNumber on = termination - rnd.between(30, 900);
    const char* cls = rnd.pick(kLoanClasses);
    t.msp(code, fmt::format("P{}", j), on, cls, value, paidPart);
  }

  // Savings: voluntary and severance savings accounts.
  const int savings = static_cast<int>(rnd.between(1, 2));
  for (int j = 1; j <= savings; ++j) {
    const bool overdrawn = rnd.chance(0.05);
    const double balance = overdrawn ? -rnd.amount(1000, 50000) : rnd.amount(10000, 3000000);
    t.ahe(code, j == 1 ? "AHVO" : "AHCE", fmt::format("{}", j), balance);
  }

  // Standing deductions: a fixed value with a total, a percentage of a
  // settlement base, or a percentage of the salary.
  const int deductions = static_cast<int>(rnd.between(1, 2));
  for (int j = 1; j <= deductions; ++j) {
    const int64_t type = rnd.between(0, 2);
    const DayNumber from = termination - rnd.between(-10, 700);
    const char* state = rnd.chance(0.9) ? "A" : "I";
    if (type == 0) {
      const double total = rnd.amount(500000, 5000000);
      const double deducted = std::round(total * rnd.unit() / 1000) * 1000;
      const double value = rnd.amount(50000, 500000);
      t.ebe(code, fmt::format("E{}", j), "DED", from, value, "V", total, deducted, state);
    } else {
      const double percent = static_cast<double>(rnd.between(1, 10));
      t.ebe(code, fmt::format("E{}", j), "DED", from, percent, type == 1 ? "D" : "P", 0.0, 0.0,
            state);
    }
  }

  // Union membership (the group test of the fund concept).
  const double member = rnd.unit();
  if (member < 0.35) t.ogr(code, "SIND", member < 0.3 ? "S" : "N");

  // The pending settlement header.
  const double reason = rnd.unit();
  const char* motive = reason < 0.4 ? "DSJ" : reason < 0.8 ? "REN" : reason < 0.9 ? "JUS" : "MUT";
  DayNumber lastPayment = firstOfTermination - 1;
  if (rnd.chance(0.5)) lastPayment = termination - rnd.between(0, 14);
  t.lqe(code, termination, "0", motive, lastPayment);
}

}  // namespace

void generatePayroll(const std::string& database, long employees, uint64_t seed) {
  if (employees < 0 || employees > kMaxGeneratedEmployees)
    throw Error(
        trf("the number of employees must be from 0 to {}: {}", kMaxGeneratedEmployees, employees));
  // A new file that nobody else sees yet, filled at once.
  createStore(
      database,
      [&](Store& store) {
        Transaction tx(store);
        {
          StoreRows rows(store);
          configuration().write(rows);
        }
        {
          Tables tables(store);
          for (long i = 1; i <= employees; ++i) writeEmployee(tables, seed, i);
        }
        tx.commit();
      },
      CreateOptions{true});
}

}  // namespace finiquito::app
