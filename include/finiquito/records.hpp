// Payroll records: the fields of each payroll file that the settlement reads
// or writes. Generated once from the table list; edit by hand.
#pragma once

#include <cstdint>
#include <string>

#include "finiquito/export.h"
#include "finiquito/day_number.hpp"
#include "finiquito/table_info.hpp"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

// EMP: employees.
struct EmpRecord {
  std::string Empleado;
  std::string Nombre;
  DayNumber F_Referencia;
  DayNumber F_Ingreso;
  std::string TipoNomina;
  std::string ClaseNomina;
  std::string CodHO;
  std::string TipoSalario;
  std::string CodRS;
  std::string IdAfiliacion;
  std::string Inactivo;
  DayNumber F_Inactivo;
  DayNumber F_UltAumento;
  DayNumber F_Jubilacion;
  std::string CodCtb;
  DayNumber F_FinContrato;
  std::string CodFactor;
  DayNumber F_CorteCes;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Nombre);
    f(2, F_Referencia);
    f(3, F_Ingreso);
    f(4, TipoNomina);
    f(5, ClaseNomina);
    f(6, CodHO);
    f(7, TipoSalario);
    f(8, CodRS);
    f(9, IdAfiliacion);
    f(10, Inactivo);
    f(11, F_Inactivo);
    f(12, F_UltAumento);
    f(13, F_Jubilacion);
    f(14, CodCtb);
    f(15, F_FinContrato);
    f(16, CodFactor);
    f(17, F_CorteCes);
  }
};

// LQE: settlement headers, read in file order.
struct LqeRecord {
  std::string Empleado;
  DayNumber F_Retiro;
  DayNumber F_Ingreso;
  double DiasServicio{};
  double DiasReferencia{};
  double SalarioBase{};
  double ValorCes{};
  double PagosCes{};
  int32_t DiasCes{};
  DayNumber F_InicioCes;
  DayNumber F_InicioInt;
  double PorInteres{};
  double CesNeto{};
  double ValorInteres{};
  std::string Estado;
  std::string MotRetiro;
  DayNumber Fecha_Ult_Pago;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, F_Retiro);
    f(2, F_Ingreso);
    f(3, DiasServicio);
    f(4, DiasReferencia);
    f(5, SalarioBase);
    f(6, ValorCes);
    f(7, PagosCes);
    f(8, DiasCes);
    f(9, F_InicioCes);
    f(10, F_InicioInt);
    f(11, PorInteres);
    f(12, CesNeto);
    f(13, ValorInteres);
    f(14, Estado);
    f(15, MotRetiro);
    f(16, Fecha_Ult_Pago);
  }
};

// LQD: settlement detail lines.
struct LqdRecord {
  std::string Empleado;
  DayNumber Fecha;
  std::string Concepto;
  double Base{};
  double Valor1{};
  double Tasa{};
  double Cantidad{};
  std::string Nota;
  std::string Marca;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Fecha);
    f(2, Concepto);
    f(3, Base);
    f(4, Valor1);
    f(5, Tasa);
    f(6, Cantidad);
    f(7, Nota);
    f(8, Marca);
  }
};

// TNM: payroll types.
struct TnmRecord {
  std::string Codigo;
  double HorasMes{};
  double HorasDia{};
  double DiasPeriodo{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Codigo);
    f(1, HorasMes);
    f(2, HorasDia);
    f(3, DiasPeriodo);
  }
};

// CNM: payroll classes.
struct CnmRecord {
  std::string Codigo;
  double DiasVacAno{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Codigo);
    f(1, DiasVacAno);
  }
};

// CTB: contract types.
struct CtbRecord {
  std::string Codigo;
  std::string TerminoFijo;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Codigo);
    f(1, TerminoFijo);
  }
};

// VSY: system values (one row).
struct VsyRecord {
  double ValorUnidad{};
  std::string TipoSalCorte;
  std::string TipoSalIntegral;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, ValorUnidad);
    f(1, TipoSalCorte);
    f(2, TipoSalIntegral);
  }
};

// VLD: settlement options (one row).
struct VldRecord {
  std::string DiaAdicional;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, DiaAdicional);
  }
};

// PCE: period parameters (one row).
struct PceRecord {
  std::string AvanzaF_ID;
  DayNumber F_Corte;
  int32_t DiasAno{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, AvanzaF_ID);
    f(1, F_Corte);
    f(2, DiasAno);
  }
};

// HSL: salary history, read through an SQL statement.
struct HslRecord {
  std::string Empleado;
  DayNumber F_AUMENTO;
  double Salario{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, F_AUMENTO);
    f(2, Salario);
  }
};

// CES: severance records.
struct CesRecord {
  std::string Empleado;
  DayNumber Fecha;
  double Valor{};
  std::string Tipo;
  std::string Clase;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Fecha);
    f(2, Valor);
    f(3, Tipo);
    f(4, Clase);
  }
};

// VAC: vacation records.
struct VacRecord {
  std::string Empleado;
  int32_t Secuencia{};
  DayNumber F_Desde;
  DayNumber F_Hasta;
  double Dias{};
  std::string Tipo;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Secuencia);
    f(2, F_Desde);
    f(3, F_Hasta);
    f(4, Dias);
    f(5, Tipo);
  }
};

// APE: absences.
struct ApeRecord {
  std::string Empleado;
  std::string TipoAusencia;
  DayNumber F_Inicio;
  double Horas{};
  double HorasLiq{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, TipoAusencia);
    f(2, F_Inicio);
    f(3, Horas);
    f(4, HorasLiq);
  }
};

// APT: absence types.
struct AptRecord {
  std::string Codigo;
  std::string Descuenta;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Codigo);
    f(1, Descuenta);
  }
};

// AHE: savings balances.
struct AheRecord {
  std::string Empleado;
  std::string Concepto;
  std::string Numero;
  double Saldo{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Concepto);
    f(2, Numero);
    f(3, Saldo);
  }
};

// MSP: loans and advances.
struct MspRecord {
  std::string Empleado;
  std::string Numero;
  DayNumber Fecha;
  std::string Clase;
  double Valor{};
  double Pagado{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Numero);
    f(2, Fecha);
    f(3, Clase);
    f(4, Valor);
    f(5, Pagado);
  }
};

// EBE: standing deductions.
struct EbeRecord {
  std::string Empleado;
  std::string Numero;
  std::string Concepto;
  DayNumber Fecha;
  double Valor{};
  std::string Tipo;
  double Total{};
  double Pagado{};
  std::string Estado;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Numero);
    f(2, Concepto);
    f(3, Fecha);
    f(4, Valor);
    f(5, Tipo);
    f(6, Total);
    f(7, Pagado);
    f(8, Estado);
  }
};

// OGR: group memberships.
struct OgrRecord {
  std::string Empleado;
  std::string Codigo;
  std::string Valor;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Empleado);
    f(1, Codigo);
    f(2, Valor);
  }
};

// ESE: affiliations.
struct EseRecord {
  std::string Entidad;
  std::string TipoServicio;
  std::string IdAfiliacion;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Entidad);
    f(1, TipoServicio);
    f(2, IdAfiliacion);
  }
};

// CMP: loan classes.
struct CmpRecord {
  std::string Codigo;
  std::string Concepto1;
  std::string Concepto2;
  std::string Concepto3;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Codigo);
    f(1, Concepto1);
    f(2, Concepto2);
    f(3, Concepto3);
  }
};

// CAD: concept groups.
struct CadRecord {
  std::string Grupo;
  std::string Concepto;
  std::string Signo;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Grupo);
    f(1, Concepto);
    f(2, Signo);
  }
};

// TAG: range table of days by service.
struct TagRecord {
  std::string Tabla;
  double Desde{};
  double Hasta{};
  double Valor{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Tabla);
    f(1, Desde);
    f(2, Hasta);
    f(3, Valor);
  }
};

// TIM: range table of rates by base.
struct TimRecord {
  std::string Tabla;
  double Desde{};
  double Hasta{};
  double Valor{};
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Tabla);
    f(1, Desde);
    f(2, Hasta);
    f(3, Valor);
  }
};

// TAB_C: the concept queue.
struct TabCRecord {
  int32_t Posicion{};
  std::string Concepto;
  std::string Politica;
  std::string CodOGR;
  std::string ValorOGR;
  std::string Tabla;
  static const TableInfo& table();
  template <class F>
  void forEachField(F&& f) {
    f(0, Posicion);
    f(1, Concepto);
    f(2, Politica);
    f(3, CodOGR);
    f(4, ValorOGR);
    f(5, Tabla);
  }
};

}  // namespace finiquito

FINIQUITO_CXX_API_END
