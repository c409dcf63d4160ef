// Payroll records: the fields of each payroll file that the settlement reads
// or writes, and the description of its table, both from one list.
//
// Each payroll file is described once, below: its columns in order, each as
// COLUMN(name, type, size) (a field of the record, of the column's type:
// Text -> std::string, Real -> double, Long -> int32_t, Date -> DayNumber;
// the size of a text is that of its field, holding at most size - 1
// characters, 0 for no limit) or OPTIONAL(name, type, size) (a column that
// only the printed documents read, added after the first databases: no
// field of the record, after the others); then, in FINIQUITO_RECORD_TABLES,
// its record, table name, key (its columns in key order; the rowid follows)
// and whether the key identifies one row. The record structs come from the
// list here, their table descriptions (TableInfo) in src/records/records.cpp;
// docs/tables.md documents the same tables, and a test holds the three
// together.
#pragma once

#include <cstdint>
#include <string>

#include "finiquito/day_number.hpp"
#include "finiquito/export.h"
#include "finiquito/table_info.hpp"

// EMP: employees.
// Documento, read only by the statements, is optional.
#define FINIQUITO_EMP_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Nombre, Text, 61)                      \
  COLUMN(F_Referencia, Date, 0)                 \
  COLUMN(F_Ingreso, Date, 0)                    \
  COLUMN(TipoNomina, Text, 5)                   \
  COLUMN(ClaseNomina, Text, 10)                 \
  COLUMN(CodHO, Text, 5)                        \
  COLUMN(TipoSalario, Text, 21)                 \
  COLUMN(CodRS, Text, 11)                       \
  COLUMN(IdAfiliacion, Text, 21)                \
  COLUMN(Inactivo, Text, 10)                    \
  COLUMN(F_Inactivo, Date, 0)                   \
  COLUMN(F_UltAumento, Date, 0)                 \
  COLUMN(F_Jubilacion, Date, 0)                 \
  COLUMN(CodCtb, Text, 5)                       \
  COLUMN(F_FinContrato, Date, 0)                \
  COLUMN(CodFactor, Text, 11)                   \
  COLUMN(F_CorteCes, Date, 0)                   \
  OPTIONAL(Documento, Text, 21)

// LQE: settlement headers, read in file order.
#define FINIQUITO_LQE_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(F_Retiro, Date, 0)                     \
  COLUMN(F_Ingreso, Date, 0)                    \
  COLUMN(DiasServicio, Real, 0)                 \
  COLUMN(DiasReferencia, Real, 0)               \
  COLUMN(SalarioBase, Real, 0)                  \
  COLUMN(ValorCes, Real, 0)                     \
  COLUMN(PagosCes, Real, 0)                     \
  COLUMN(DiasCes, Long, 0)                      \
  COLUMN(F_InicioCes, Date, 0)                  \
  COLUMN(F_InicioInt, Date, 0)                  \
  COLUMN(PorInteres, Real, 0)                   \
  COLUMN(CesNeto, Real, 0)                      \
  COLUMN(ValorInteres, Real, 0)                 \
  COLUMN(Estado, Text, 2)                       \
  COLUMN(MotRetiro, Text, 12)                   \
  COLUMN(Fecha_Ult_Pago, Date, 0)

// LQD: settlement detail lines.
#define FINIQUITO_LQD_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Fecha, Date, 0)                        \
  COLUMN(Concepto, Text, 5)                     \
  COLUMN(Base, Real, 0)                         \
  COLUMN(Valor1, Real, 0)                       \
  COLUMN(Tasa, Real, 0)                         \
  COLUMN(Cantidad, Real, 0)                     \
  COLUMN(Nota, Text, 41)                        \
  COLUMN(Marca, Text, 11)

// TNM: payroll types.
#define FINIQUITO_TNM_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Codigo, Text, 5)                       \
  COLUMN(HorasMes, Real, 0)                     \
  COLUMN(HorasDia, Real, 0)                     \
  COLUMN(DiasPeriodo, Real, 0)

// CNM: payroll classes.
#define FINIQUITO_CNM_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Codigo, Text, 5)                       \
  COLUMN(DiasVacAno, Real, 0)

// CTB: contract types.
#define FINIQUITO_CTB_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Codigo, Text, 5)                       \
  COLUMN(TerminoFijo, Text, 2)

// VSY: system values (one row).
#define FINIQUITO_VSY_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(ValorUnidad, Real, 0)                  \
  COLUMN(TipoSalCorte, Text, 21)                \
  COLUMN(TipoSalIntegral, Text, 21)

// VLD: settlement options (one row).
#define FINIQUITO_VLD_COLUMNS(COLUMN, OPTIONAL) COLUMN(DiaAdicional, Text, 2)

// PCE: period parameters (one row).
#define FINIQUITO_PCE_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(AvanzaF_ID, Text, 2)                   \
  COLUMN(F_Corte, Date, 0)                      \
  COLUMN(DiasAno, Long, 0)

// HSL: salary history, read through an SQL statement.
#define FINIQUITO_HSL_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(F_AUMENTO, Date, 0)                    \
  COLUMN(Salario, Real, 0)

// CES: severance records.
#define FINIQUITO_CES_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Fecha, Date, 0)                        \
  COLUMN(Valor, Real, 0)                        \
  COLUMN(Tipo, Text, 2)                         \
  COLUMN(Clase, Text, 2)

// VAC: vacation records.
#define FINIQUITO_VAC_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Secuencia, Long, 0)                    \
  COLUMN(F_Desde, Date, 0)                      \
  COLUMN(F_Hasta, Date, 0)                      \
  COLUMN(Dias, Real, 0)                         \
  COLUMN(Tipo, Text, 5)

// APE: absences.
#define FINIQUITO_APE_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(TipoAusencia, Text, 4)                 \
  COLUMN(F_Inicio, Date, 0)                     \
  COLUMN(Horas, Real, 0)                        \
  COLUMN(HorasLiq, Real, 0)

// APT: absence types.
#define FINIQUITO_APT_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Codigo, Text, 4)                       \
  COLUMN(Descuenta, Text, 2)

// AHE: savings balances.
#define FINIQUITO_AHE_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Concepto, Text, 5)                     \
  COLUMN(Numero, Text, 21)                      \
  COLUMN(Saldo, Real, 0)

// MSP: loans and advances.
#define FINIQUITO_MSP_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Numero, Text, 21)                      \
  COLUMN(Fecha, Date, 0)                        \
  COLUMN(Clase, Text, 5)                        \
  COLUMN(Valor, Real, 0)                        \
  COLUMN(Pagado, Real, 0)

// EBE: standing deductions.
#define FINIQUITO_EBE_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Numero, Text, 13)                      \
  COLUMN(Concepto, Text, 5)                     \
  COLUMN(Fecha, Date, 0)                        \
  COLUMN(Valor, Real, 0)                        \
  COLUMN(Tipo, Text, 2)                         \
  COLUMN(Total, Real, 0)                        \
  COLUMN(Pagado, Real, 0)                       \
  COLUMN(Estado, Text, 2)

// OGR: group memberships.
#define FINIQUITO_OGR_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                    \
  COLUMN(Codigo, Text, 21)                      \
  COLUMN(Valor, Text, 21)

// ESE: affiliations.
#define FINIQUITO_ESE_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Entidad, Text, 21)                     \
  COLUMN(TipoServicio, Text, 3)                 \
  COLUMN(IdAfiliacion, Text, 21)

// CMP: loan classes.
#define FINIQUITO_CMP_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Codigo, Text, 5)                       \
  COLUMN(Concepto1, Text, 5)                    \
  COLUMN(Concepto2, Text, 5)                    \
  COLUMN(Concepto3, Text, 5)

// CAD: concept groups.
#define FINIQUITO_CAD_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Grupo, Text, 5)                        \
  COLUMN(Concepto, Text, 5)                     \
  COLUMN(Signo, Text, 2)

// TAG: range table of days by service.
#define FINIQUITO_TAG_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Tabla, Text, 3)                        \
  COLUMN(Desde, Real, 0)                        \
  COLUMN(Hasta, Real, 0)                        \
  COLUMN(Valor, Real, 0)

// TIM: range table of rates by base.
#define FINIQUITO_TIM_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Tabla, Text, 3)                        \
  COLUMN(Desde, Real, 0)                        \
  COLUMN(Hasta, Real, 0)                        \
  COLUMN(Valor, Real, 0)

// TAB_C: the concept queue.
#define FINIQUITO_TABC_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Posicion, Long, 0)                      \
  COLUMN(Concepto, Text, 5)                      \
  COLUMN(Politica, Text, 11)                     \
  COLUMN(CodOGR, Text, 21)                       \
  COLUMN(ValorOGR, Text, 21)                     \
  COLUMN(Tabla, Text, 11)

// The payroll files: record, table, columns, key, whether rows may share the
// key (Shared: the histories and the range tables) or not (Unique). VSY, VLD
// and PCE hold one row and have no key.
#define FINIQUITO_RECORD_TABLES(TABLE)                                                          \
  TABLE(EmpRecord, "EMP", FINIQUITO_EMP_COLUMNS, "Empleado", Unique)                            \
  TABLE(LqeRecord, "LQE", FINIQUITO_LQE_COLUMNS, "Empleado, F_Retiro", Unique)                  \
  TABLE(LqdRecord, "LQD", FINIQUITO_LQD_COLUMNS, "Empleado, Fecha, Concepto", Shared)           \
  TABLE(TnmRecord, "TNM", FINIQUITO_TNM_COLUMNS, "Codigo", Unique)                              \
  TABLE(CnmRecord, "CNM", FINIQUITO_CNM_COLUMNS, "Codigo", Unique)                              \
  TABLE(CtbRecord, "CTB", FINIQUITO_CTB_COLUMNS, "Codigo", Unique)                              \
  TABLE(VsyRecord, "VSY", FINIQUITO_VSY_COLUMNS, "", Unique)                                    \
  TABLE(VldRecord, "VLD", FINIQUITO_VLD_COLUMNS, "", Unique)                                    \
  TABLE(PceRecord, "PCE", FINIQUITO_PCE_COLUMNS, "", Unique)                                    \
  TABLE(HslRecord, "HSL", FINIQUITO_HSL_COLUMNS, "Empleado, F_AUMENTO", Unique)                 \
  TABLE(CesRecord, "CES", FINIQUITO_CES_COLUMNS, "Empleado, Fecha", Shared)                     \
  TABLE(VacRecord, "VAC", FINIQUITO_VAC_COLUMNS, "Empleado, Secuencia", Unique)                 \
  TABLE(ApeRecord, "APE", FINIQUITO_APE_COLUMNS, "Empleado, F_Inicio", Shared)                  \
  TABLE(AptRecord, "APT", FINIQUITO_APT_COLUMNS, "Codigo", Unique)                              \
  TABLE(AheRecord, "AHE", FINIQUITO_AHE_COLUMNS, "Empleado, Concepto, Numero", Unique)          \
  TABLE(MspRecord, "MSP", FINIQUITO_MSP_COLUMNS, "Empleado, Numero", Unique)                    \
  TABLE(EbeRecord, "EBE", FINIQUITO_EBE_COLUMNS, "Empleado, Numero", Unique)                    \
  TABLE(OgrRecord, "OGR", FINIQUITO_OGR_COLUMNS, "Empleado, Codigo", Unique)                    \
  TABLE(EseRecord, "ESE", FINIQUITO_ESE_COLUMNS, "IdAfiliacion, TipoServicio, Entidad", Unique) \
  TABLE(CmpRecord, "CMP", FINIQUITO_CMP_COLUMNS, "Codigo", Unique)                              \
  TABLE(CadRecord, "CAD", FINIQUITO_CAD_COLUMNS, "Grupo, Concepto", Unique)                     \
  TABLE(TagRecord, "TAG", FINIQUITO_TAG_COLUMNS, "Tabla, Desde, Hasta", Shared)                 \
  TABLE(TimRecord, "TIM", FINIQUITO_TIM_COLUMNS, "Tabla, Desde, Hasta", Shared)                 \
  TABLE(TabCRecord, "TAB_C", FINIQUITO_TABC_COLUMNS, "Posicion", Unique)

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

// The field type of a column type.
template <ColumnType>
struct FieldOfColumn;
template <>
struct FieldOfColumn<ColumnType::Text> {
  using type = std::string;
};
template <>
struct FieldOfColumn<ColumnType::Real> {
  using type = double;
};
template <>
struct FieldOfColumn<ColumnType::Long> {
  using type = int32_t;
};
template <>
struct FieldOfColumn<ColumnType::Date> {
  using type = DayNumber;
};
template <ColumnType T>
using FieldType = typename FieldOfColumn<T>::type;

// Each record: a field per column (not the optional ones), the column
// numbers (EmpRecord::Column::F_Ingreso is the index of F_Ingreso in the
// table's columns), its table's description, and forEachField, which calls
// f(column index, field) for every field in column order.
#define FINIQUITO_RECORD_FIELD(name, type, size) FieldType<ColumnType::type> name{};
#define FINIQUITO_RECORD_NO_FIELD(name, type, size)
#define FINIQUITO_RECORD_COLUMN_NUMBER(name, type, size) name,
#define FINIQUITO_RECORD_VISIT(name, type, size) f(static_cast<int>(Column::name), name);
#define FINIQUITO_RECORD_STRUCT(Record, tableName, COLUMNS, key, rule)        \
  struct Record {                                                             \
    COLUMNS(FINIQUITO_RECORD_FIELD, FINIQUITO_RECORD_NO_FIELD)                \
    enum class Column : int {                                                 \
      COLUMNS(FINIQUITO_RECORD_COLUMN_NUMBER, FINIQUITO_RECORD_COLUMN_NUMBER) \
    };                                                                        \
    static const TableInfo& table();                                          \
    template <class F>                                                        \
    void forEachField(F&& f) {                                                \
      COLUMNS(FINIQUITO_RECORD_VISIT, FINIQUITO_RECORD_NO_FIELD)              \
    }                                                                         \
    template <class F>                                                        \
    void forEachField(F&& f) const {                                          \
      COLUMNS(FINIQUITO_RECORD_VISIT, FINIQUITO_RECORD_NO_FIELD)              \
    }                                                                         \
  };

FINIQUITO_RECORD_TABLES(FINIQUITO_RECORD_STRUCT)

#undef FINIQUITO_RECORD_STRUCT
#undef FINIQUITO_RECORD_VISIT
#undef FINIQUITO_RECORD_COLUMN_NUMBER
#undef FINIQUITO_RECORD_NO_FIELD
#undef FINIQUITO_RECORD_FIELD

}  // namespace finiquito

FINIQUITO_CXX_API_END
