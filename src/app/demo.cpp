// The demo payroll: a handful of employees, each a typical case of a final
// settlement, and a concept configuration that uses every settlement policy.
//
//   1001 Lucia Mendez     indefinite contract, dismissed without just cause;
//                         severance from the hire date, average salary with
//                         overtime, earlier severance advance, union member
//   1002 Carlos Rojas     fixed-term contract ended early; loan, cooperative
//                         deduction, transport allowance
//   1003 Sofia Herrera    resignation: no indemnity; savings, fund deduction
//   1004 Jorge Castillo   inactive, settled all the same (Lqe:LiqRet = S);
//                         salary advance to recover
//   1005 Maria Gomez      pensioner: refused
//   1006 Andres Lopez     integral salary: refused
//   1007 Valentina Ruiz   hired within the averaging window
//   1008 Diego Torres     unpaid leave that shortens the time served;
//                         savings, garnishment of the settlement
//   1009 Ricardo Pardo    salary above the indemnity ceiling, more than ten
//                         years of service, union member
#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/configuration.hpp"
#include "finiquito/error.hpp"
#include "i18n/translate.hpp"
#include "services/file.hpp"
#include "store/store.hpp"

namespace finiquito::app {

namespace {

DayNumber day(const char* iso) {
  auto d = DayNumber::parseIso(iso);
  if (!d) throw Error(trf("bad date in the demo: {}", iso));
  return *d;
}

// Date-valued concept variables hold day numbers as text.
std::string dayText(const char* iso) {
  return std::to_string(day(iso).value());
}

struct Raise {
  const char* from;
  double salary;
};

struct Employee {
  const char* code = "";
  const char* name = "";
  const char* hired = "";
  const char* contract = "IND";
  const char* salaryType = "BASICO";
  std::vector<Raise> salaries;
  const char* terminated = "";
  const char* reason = "";
  const char* lastPaid = "";
  double overtime = 0;  // paid every month besides the salary
  const char* inactive = "";
  const char* inactiveSince = "";
  const char* pensionedOn = "";
  const char* contractEnds = "";
  const char* document = "";  // identity document
};

Employee person(const char* code, const char* name, const char* hired, const char* contract = "IND",
                const char* salaryType = "BASICO") {
  Employee e;
  e.code = code;
  e.name = name;
  e.hired = hired;
  e.contract = contract;
  e.salaryType = salaryType;
  return e;
}

double salaryOn(const Employee& e, DayNumber d) {
  double s = 0;
  for (const Raise& r : e.salaries)
    if (day(r.from) <= d) s = r.salary;
  return s;
}

void addEmployee(StoreRows& w, const Employee& e) {
  w.put("EMP", {{"Empleado", e.code},
                {"Nombre", e.name},
                {"F_Ingreso", e.hired},
                {"TipoNomina", "01"},
                {"ClaseNomina", "01"},
                {"TipoSalario", e.salaryType},
                {"CodRS", "GEN"},
                {"IdAfiliacion", std::string("CC") + e.code},
                {"Inactivo", e.inactive},
                {"F_Inactivo", e.inactiveSince},
                {"F_UltAumento", e.salaries.back().from},
                {"F_Jubilacion", e.pensionedOn},
                {"CodCtb", e.contract},
                {"F_FinContrato", e.contractEnds},
                {"Documento", e.document}});
  for (const Raise& r : e.salaries)
    w.put("HSL", {{"Empleado", e.code}, {"F_AUMENTO", r.from}, {"Salario", r.salary}});
  w.put("LQE", {{"Empleado", e.code},
                {"F_Retiro", e.terminated},
                {"Estado", "0"},
                {"MotRetiro", e.reason},
                {"Fecha_Ult_Pago", e.lastPaid}});

  // What the payroll paid over the last thirteen months: half the salary on
  // the 15th and at the end of each month, the overtime with the second half.
  const DayNumber hired = day(e.hired), lastPaid = day(e.lastPaid);
  DayNumber month = (day(e.terminated) - 400).firstOfMonth();
  if (month < hired.firstOfMonth()) month = hired.firstOfMonth();
  for (; month <= lastPaid; month = month + month.daysInMonth()) {
    const DayNumber mid = month + 14, end = month + (month.daysInMonth() - 1);
    for (DayNumber paid : {mid, end}) {
      if (paid < hired || paid > lastPaid) continue;
      w.put("PAGOS", {{"Empleado", e.code},
                      {"Concepto", "SUE"},
                      {"Fecha", paid.iso()},
                      {"Valor", salaryOn(e, paid) / 2},
                      {"Horas", 120.0}});
      if (paid == end && e.overtime > 0)
        w.put("PAGOS", {{"Empleado", e.code},
                        {"Concepto", "HEX"},
                        {"Fecha", paid.iso()},
                        {"Valor", e.overtime},
                        {"Horas", 12.0}});
    }
  }
}

// Vacations taken: 15 days a year, each from `firstYear` to `lastYear`.
void vacationsTaken(StoreRows& w, const char* employee, int firstYear, int lastYear,
                    int month = 9) {
  int seq = 1;
  for (int y = firstYear; y <= lastYear; ++y, ++seq) {
    DayNumber from = DayNumber::fromMdy(month, 1, y);
    w.put("VAC", {{"Empleado", employee},
                  {"Secuencia", seq},
                  {"F_Desde", from.iso()},
                  {"F_Hasta", (from + 15).iso()},
                  {"Dias", 15.0},
                  {"Tipo", "3"}});
  }
}

Configuration configuration() {
  Configuration config;
  // Payroll type, class, contract types, parameters, settlement values.
  config.row("TNM",
             {{"Codigo", "01"}, {"HorasMes", 240.0}, {"HorasDia", 8.0}, {"DiasPeriodo", 30.0}});
  config.row("CNM", {{"Codigo", "01"}, {"DiasVacAno", 15.0}});
  config.row("CTB", {{"Codigo", "IND"}, {"TerminoFijo", "N"}});
  config.row("CTB", {{"Codigo", "FIJ"}, {"TerminoFijo", "S"}});
  config.row("VSY",
             {{"ValorUnidad", 1300000.0}, {"TipoSalCorte", "CORTE"}, {"TipoSalIntegral", "INTEG"}});
  config.row("VLD", {{"DiaAdicional", "N"}});
  config.row("PCE", {{"AvanzaF_ID", "S"}, {"F_Corte", "2023-12-31"}, {"DiasAno", 360}});
  config.row("VSV", {{"Nombre", "Lqe:LiqRet"}, {"Valor", "S"}});
  // 1: salary ceiling of the transport allowance; 2: cap of the retirement bonus base.
  config.row("VRBSYS", {{"Numero", 1}, {"Valor", 2600000}});
  config.row("VRBSYS", {{"Numero", 2}, {"Valor", 20000000}});
  // The termination reasons of the headers.
  config.row("MOTIVO", {{"Motivo", "DSJ"}, {"Descripcion", "Despido sin justa causa"}});
  config.row("MOTIVO", {{"Motivo", "TAN"},
                        {"Descripcion", "Terminacion anticipada del contrato a termino fijo"}});
  config.row("MOTIVO", {{"Motivo", "REN"}, {"Descripcion", "Renuncia voluntaria"}});
  config.row("MOTIVO", {{"Motivo", "JUB"}, {"Descripcion", "Pension de jubilacion"}});
  config.row("APT", {{"Codigo", "LN"}, {"Descuenta", "S"}});  // unpaid leave
  config.row("APT", {{"Codigo", "IN"}, {"Descuenta", "N"}});  // sick leave
  // Loan classes: payroll loans feed PRE through their first concept,
  // salary advances through their third.
  config.row("CMP", {{"Codigo", "LB"}, {"Concepto1", "PRE"}});
  config.row("CMP", {{"Codigo", "AN"}, {"Concepto3", "PRE"}});

  // Concept groups: SB the salary averaged, BR the base of the retirement
  // bonus, EM the settlement a garnishment is taken from.
  for (const char* c : {"SUE", "HEX"}) config.groupMember("SB", c);
  for (const char* c : {"CES", "PRI", "VAC"}) config.groupMember("BR", c);
  for (const char* c : {"CES", "PRI", "VAC", "IND", "SAL"}) config.groupMember("EM", c);

  // Indemnity days by years of service: IN up to the ceiling, IA above it,
  // AD the additional days by months of service.
  struct Range {
    const char* table;
    double from, to, value;
  };
  for (const Range& r : {Range{"IN", 0, 1, 30}, Range{"IN", 1, 99, 20}, Range{"IA", 0, 1, 20},
                         Range{"IA", 1, 99, 15}, Range{"AD", 120, 9999, 10}})
    config.range("TAG", r.table, r.from, r.to, r.value);
  // Retirement bonus rate by base.
  config.range("TIM", "BR", 0.0, 10000000.0, 10.0);
  config.range("TIM", "BR", 10000000.01, 999999999999.0, 5.0);

  // The concept queue, in settling order: the concepts that others read
  // (severance before interest, vacation before its indemnity, the members
  // of a group before the concept paid on it) come first.
  for (const Configuration::Concept& c : {
           Configuration::Concept{"CES", "LD001", "Cesantías"},
           Configuration::Concept{"INT", "LD002", "Intereses sobre cesantías"},
           Configuration::Concept{"VAC", "LD003", "Vacaciones pendientes"},
           Configuration::Concept{"PRI", "LD004", "Prima de servicios"},
           Configuration::Concept{"IND", "LD005", "Indemnización por terminación", "IN"},
           Configuration::Concept{"SAL", "LD006", "Salario pendiente"},
           Configuration::Concept{"VCI", "LD016", "Compensación vacaciones por antigüedad"},
           Configuration::Concept{"PRO", "LD017", "Bonificación anual proporcional"},
           Configuration::Concept{"BRE", "LD007", "Bonificación de retiro (convención)", "BR",
                                  "SIN", "S"},
           Configuration::Concept{"AHO", "LD009", "Devolución de ahorros"},
           Configuration::Concept{"PRE", "LD008", "Préstamos y anticipos"},
           Configuration::Concept{"DED", "LD015", "Descuentos y embargos"},
       })
    config.queueConcept(c);
  config.conceptName("SUE", "Sueldo");
  config.conceptName("HEX", "Horas extra");

  const std::string semester = dayText("2024-01-01");

  // Severance: 30/360 count, salary averaged over the year with the overtime
  // (the greater of the average and the basic salary), transport allowance
  // below the ceiling of system variable 1.
  config.variable("CES", "Ldf:Pm1Ps1", "C");
  config.variable("CES", "Ldf:Dias_Sal_Pro", "360");
  config.variable("CES", "Ldf:DiaInt", "360");
  config.variable("CES", "Ldf:Dias_CH_Sal", "90");
  config.variable("CES", "Ldf:N_Var_Sys", "1");
  config.variable("CES", "Ldf:Vlr_1", "162000");
  config.variable("CES", "Ldf:Agrup_Cpt_BA", "SB", "Ag", "Ag");
  config.variable("CES", "LdfDfs:Tipo_Sal", "M", "RS", "GEN");

  // Vacation: fractional years, unpaid leave deducted, basic salary.
  config.variable("VAC", "Ldf:Pm1Ps1", "C");
  config.variable("VAC", "Ldf:Pm1Ps2", "A");
  config.variable("VAC", "Ldf:Pm1Ps4", "F");
  config.variable("VAC", "Ldf:Dias_Sal_Pro", "360");
  config.variable("VAC", "Ldf:Dias_CH_Sal", "90");
  config.variable("VAC", "LdfDfs:Tipo_Sal", "B", "RS", "GEN");

  // Semester bonus: the first semester of 2024, 15 days of pay per full
  // semester, days as they fall, unpaid leave deducted.
  config.variable("PRI", "Ldf:Pm1Ps1", "C");
  config.variable("PRI", "Ldf:Pm1Ps2", "A");
  config.variable("PRI", "Ldf:Pm1Ps4", "F");
  config.variable("PRI", "Ldf:Dias_Sal_Pro", "180");
  config.variable("PRI", "Ldf:Dias_CH_Sal", "90");
  config.variable("PRI", "Ldf:Fecha", semester);
  config.variable("PRI", "Ldf:Fecha_2", semester);
  config.variable("PRI", "Ldf:N_Var_Sys", "1");
  config.variable("PRI", "Ldf:Vlr_1", "162000");
  config.variable("PRI", "Ldf:Agrup_Cpt_BA", "SB", "Ag", "Ag");
  config.variable("PRI", "LdfDfs:Tipo_Sal", "M", "RS", "GEN");
  config.variable("PRI", "LdfDfs:Dias_Pag", "1500", "RS", "GEN");

  // Indemnity: for dismissal without just cause (DSJ) by the service tables,
  // for a fixed-term contract the days left to its end.
  config.variable("IND", "Ldf:Pm1Ps1", "C");
  config.variable("IND", "Ldf:Pm1Ps2", "A");
  config.variable("IND", "Ldf:Dias_Sal_Pro", "360");
  config.variable("IND", "Ldf:Dias_CH_Sal", "90");
  config.variable("IND", "Ldf:Vlr_2", "10");
  config.variable("IND", "Ldf:Pm2Ps12", "IA");
  config.variable("IND", "LdfDfc:Dias_pag", "15");
  config.variable("IND", "Ldf:Tbl_Cond", "S");
  config.variable("IND", "Ldf:Tbl_Adic", "AD");
  config.variable("IND", "LdfDfr:Mot_Retiro", "S", "MT", "DSJ");

  // Vacation compensation: one day of salary per year of service.
  config.variable("VCI", "Ldf:Pm1Ps1", "C");
  config.variable("VCI", "Ldf:Pm1Ps4", "F");
  config.variable("VCI", "Ldf:Dias_sal_pro", "360");
  config.variable("VCI", "Ldf:Dias_CH_Sal", "90");
  config.variable("VCI", "LdfDfs:Dias_Pag", "0");

  // Yearly bonus in proportion to the days served in 2024 (30 days a year),
  // at least 30 days, only when the employer ended the contract.
  config.variable("PRO", "Ldf:Pm1Ps1", "C");
  config.variable("PRO", "Ldf:Pm1Ps2", "A");
  config.variable("PRO", "Ldf:Pm1Ps3", "M");
  config.variable("PRO", "Ldf:Fecha", semester);
  config.variable("PRO", "Ldf:Dias_Sal_Pro", "360");
  config.variable("PRO", "Ldf:Dias_CH_Sal", "90");
  config.variable("PRO", "Ldf:Dias_Min", "30");
  config.variable("PRO", "LdfDfs:Dias_Pag", "3000", "RS", "GEN");
  config.variable("PRO", "LdfDfr:Mot_Retiro", "S", "MT", "DSJ");
  config.variable("PRO", "LdfDfr:Mot_Retiro", "S", "MT", "TAN");

  // Retirement bonus of the collective agreement, for union members of
  // payroll 01/01: a rate of the severance, bonus and vacation settled, the
  // base capped by system variable 2.
  config.variable("BRE", "Ldf:Origen", "CONVENCION");
  config.variable("BRE", "Ldf:Condicion", "S", "NM", "0101");
  config.variable("BRE", "Ldf:Agrup_Cpt_BA", "BR", "Ag", "Ag");
  config.variable("BRE", "Ldf:N_Var_Sys", "2");
  config.variable("BRE", "Ldf:Vlr_2", "1");

  // Deductions of type D are taken from the settlement of group EM.
  config.variable("DED", "Ldf:Agrup_Cpt_BA", "EM", "Ag", "Ag");
  return config;
}

// The company that issues the statements.
void company(StoreRows& w) {
  w.put("EMPRESA", {{"Nombre", "Textiles del Valle S.A.S."},
                    {"NIT", "900.482.117-3"},
                    {"Direccion", "Carrera 8 # 12-45"},
                    {"Ciudad", "Cali"},
                    {"Moneda", "pesos"}});
}

void employees(StoreRows& w) {
  Employee lucia = person("1001", "Lucia Mendez", "2016-03-01");
  lucia.document = "CC 52.418.903";
  lucia.salaries = {{"2016-03-01", 2000000}, {"2020-01-01", 2500000}, {"2023-07-01", 3000000}};
  lucia.terminated = "2024-06-30";
  lucia.reason = "DSJ";
  lucia.lastPaid = "2024-06-15";
  lucia.overtime = 400000;
  addEmployee(w, lucia);
  vacationsTaken(w, "1001", 2017, 2023);
  w.put("CES", {{"Empleado", "1001"},
                {"Fecha", "2021-02-10"},
                {"Valor", 2500000.0},
                {"Tipo", "3"},
                {"Clase", "A"}});
  w.put("AHE",
        {{"Empleado", "1001"}, {"Concepto", "AHO"}, {"Numero", "AH-1001-01"}, {"Saldo", 850000.0}});
  w.put("OGR", {{"Empleado", "1001"}, {"Codigo", "SIN"}, {"Valor", "S"}});
  w.put("MSP", {{"Empleado", "1001"},
                {"Numero", "L-2022-031"},
                {"Fecha", "2022-03-01"},
                {"Clase", "LB"},
                {"Valor", 2000000.0},
                {"Pagado", 2000000.0}});
  w.put("EBE", {{"Empleado", "1001"},
                {"Numero", "COOP-02"},
                {"Concepto", "DED"},
                {"Fecha", "2020-05-01"},
                {"Valor", 80000.0},
                {"Tipo", "V"},
                {"Estado", "I"}});

  Employee carlos = person("1002", "Carlos Rojas", "2023-08-01", "FIJ", "CORTE");
  carlos.document = "CC 80.264.517";
  carlos.salaries = {{"2023-08-01", 2200000}};
  carlos.terminated = "2024-05-15";
  carlos.reason = "TAN";
  carlos.lastPaid = "2024-04-30";
  carlos.contractEnds = "2024-07-31";
  addEmployee(w, carlos);
  w.put("MSP", {{"Empleado", "1002"},
                {"Numero", "L-2023-114"},
                {"Fecha", "2023-11-01"},
                {"Clase", "LB"},
                {"Valor", 1200000.0},
                {"Pagado", 700000.0}});
  w.put("EBE", {{"Empleado", "1002"},
                {"Numero", "COOP-17"},
                {"Concepto", "DED"},
                {"Fecha", "2023-10-01"},
                {"Valor", 150000.0},
                {"Tipo", "V"},
                {"Total", 600000.0},
                {"Pagado", 500000.0},
                {"Estado", "A"}});

  Employee sofia = person("1003", "Sofia Herrera", "2021-09-15", "IND", "CORTE");
  sofia.document = "CC 1.020.734.118";
  sofia.salaries = {{"2021-09-15", 4000000}, {"2023-02-01", 4500000}};
  sofia.terminated = "2024-04-30";
  sofia.reason = "REN";
  sofia.lastPaid = "2024-04-15";
  addEmployee(w, sofia);
  vacationsTaken(w, "1003", 2022, 2023, 10);
  w.put("AHE",
        {{"Empleado", "1003"}, {"Concepto", "AHO"}, {"Numero", "AH-1003-01"}, {"Saldo", 400000.0}});
  w.put("EBE", {{"Empleado", "1003"},
                {"Numero", "FONDO-3"},
                {"Concepto", "DED"},
                {"Fecha", "2022-01-01"},
                {"Valor", 5.0},
                {"Tipo", "S"},
                {"Estado", "A"}});

  Employee jorge = person("1004", "Jorge Castillo", "2019-06-01", "IND", "CORTE");
  jorge.document = "CC 79.553.260";
  jorge.salaries = {{"2019-06-01", 1500000}, {"2023-01-01", 1800000}};
  jorge.terminated = "2024-03-31";
  jorge.reason = "DSJ";
  jorge.lastPaid = "2024-03-15";
  jorge.inactive = "S";
  jorge.inactiveSince = "2024-03-31";
  addEmployee(w, jorge);
  vacationsTaken(w, "1004", 2020, 2023, 7);
  w.put("MSP", {{"Empleado", "1004"},
                {"Numero", "A-2024-007"},
                {"Fecha", "2024-02-20"},
                {"Clase", "AN"},
                {"Valor", 300000.0},
                {"Pagado", 0.0}});

  Employee maria = person("1005", "Maria Gomez", "2005-02-01");
  maria.document = "CC 41.675.092";
  maria.salaries = {{"2005-02-01", 1800000}, {"2023-01-01", 3200000}};
  maria.terminated = "2024-01-31";
  maria.reason = "JUB";
  maria.lastPaid = "2024-01-31";
  maria.pensionedOn = "2024-01-15";
  addEmployee(w, maria);

  Employee andres = person("1006", "Andres Lopez", "2020-10-01", "IND", "INTEG");
  andres.document = "CC 1.014.203.876";
  andres.salaries = {{"2020-10-01", 18000000}};
  andres.terminated = "2024-06-30";
  andres.reason = "DSJ";
  andres.lastPaid = "2024-06-15";
  addEmployee(w, andres);

  Employee valentina = person("1007", "Valentina Ruiz", "2024-02-01", "IND", "CORTE");
  valentina.document = "CC 1.032.491.665";
  valentina.salaries = {{"2024-02-01", 2800000}};
  valentina.terminated = "2024-06-30";
  valentina.reason = "DSJ";
  valentina.lastPaid = "2024-06-15";
  valentina.overtime = 150000;
  addEmployee(w, valentina);

  Employee diego = person("1008", "Diego Torres", "2018-01-10", "IND", "CORTE");
  diego.document = "CC 1.098.620.341";
  diego.salaries = {{"2018-01-10", 1600000}, {"2022-01-01", 2400000}};
  diego.terminated = "2024-06-30";
  diego.reason = "DSJ";
  diego.lastPaid = "2024-06-15";
  addEmployee(w, diego);
  vacationsTaken(w, "1008", 2019, 2023, 12);
  w.put("APE", {{"Empleado", "1008"},
                {"TipoAusencia", "LN"},
                {"F_Inicio", "2023-11-20"},
                {"Horas", 40.0},
                {"HorasLiq", 40.0}});
  w.put("APE", {{"Empleado", "1008"},
                {"TipoAusencia", "LN"},
                {"F_Inicio", "2024-03-04"},
                {"Horas", 80.0},
                {"HorasLiq", 80.0}});
  w.put("APE", {{"Empleado", "1008"},
                {"TipoAusencia", "IN"},
                {"F_Inicio", "2024-04-08"},
                {"Horas", 24.0},
                {"HorasLiq", 24.0}});
  w.put(
      "AHE",
      {{"Empleado", "1008"}, {"Concepto", "AHO"}, {"Numero", "AH-1008-01"}, {"Saldo", 1240000.0}});
  w.put("AHE",
        {{"Empleado", "1008"}, {"Concepto", "AHO"}, {"Numero", "AH-1008-02"}, {"Saldo", -50000.0}});
  w.put("OGR", {{"Empleado", "1008"}, {"Codigo", "SIN"}, {"Valor", "S"}});
  w.put("EBE", {{"Empleado", "1008"},
                {"Numero", "EMB-2023-55"},
                {"Concepto", "DED"},
                {"Fecha", "2023-05-01"},
                {"Valor", 20.0},
                {"Tipo", "D"},
                {"Estado", "A"}});

  Employee ricardo = person("1009", "Ricardo Pardo", "2012-05-02");
  ricardo.document = "CC 19.384.772";
  ricardo.salaries = {{"2012-05-02", 9000000}, {"2021-01-01", 15000000}};
  ricardo.terminated = "2024-06-30";
  ricardo.reason = "DSJ";
  ricardo.lastPaid = "2024-06-15";
  addEmployee(w, ricardo);
  vacationsTaken(w, "1009", 2013, 2023, 1);
  w.put("CES", {{"Empleado", "1009"},
                {"Fecha", "2019-03-01"},
                {"Valor", 10000000.0},
                {"Tipo", "3"},
                {"Clase", "A"}});
  w.put("OGR", {{"Empleado", "1009"}, {"Codigo", "SIN"}, {"Valor", "S"}});
}

}  // namespace

void createDemo(const std::string& database) {
  createStore(database, [](Store& store) {
    Transaction tx(store);
    StoreRows w(store);
    configuration().write(w);
    company(w);
    employees(w);
    tx.commit();
  });
}

}  // namespace finiquito::app
