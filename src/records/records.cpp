#include "finiquito/records.hpp"

namespace finiquito {

const TableInfo& EmpRecord::table() {
  static const TableInfo info{"EMP",
    {{"Empleado", ColumnType::Text, 21}, {"Nombre", ColumnType::Text, 61}, {"F_Referencia", ColumnType::Date, 0}, {"F_Ingreso", ColumnType::Date, 0}, {"TipoNomina", ColumnType::Text, 5}, {"ClaseNomina", ColumnType::Text, 10}, {"CodHO", ColumnType::Text, 5}, {"TipoSalario", ColumnType::Text, 21}, {"CodRS", ColumnType::Text, 11}, {"IdAfiliacion", ColumnType::Text, 21}, {"Inactivo", ColumnType::Text, 10}, {"F_Inactivo", ColumnType::Date, 0}, {"F_UltAumento", ColumnType::Date, 0}, {"F_Jubilacion", ColumnType::Date, 0}, {"CodCtb", ColumnType::Text, 5}, {"F_FinContrato", ColumnType::Date, 0}, {"CodFactor", ColumnType::Text, 11}, {"F_CorteCes", ColumnType::Date, 0}, {"Documento", ColumnType::Text, 21, true}},
    {0}};
  return info;
}

const TableInfo& LqeRecord::table() {
  static const TableInfo info{"LQE",
    {{"Empleado", ColumnType::Text, 21}, {"F_Retiro", ColumnType::Date, 0}, {"F_Ingreso", ColumnType::Date, 0}, {"DiasServicio", ColumnType::Real, 0}, {"DiasReferencia", ColumnType::Real, 0}, {"SalarioBase", ColumnType::Real, 0}, {"ValorCes", ColumnType::Real, 0}, {"PagosCes", ColumnType::Real, 0}, {"DiasCes", ColumnType::Long, 0}, {"F_InicioCes", ColumnType::Date, 0}, {"F_InicioInt", ColumnType::Date, 0}, {"PorInteres", ColumnType::Real, 0}, {"CesNeto", ColumnType::Real, 0}, {"ValorInteres", ColumnType::Real, 0}, {"Estado", ColumnType::Text, 2}, {"MotRetiro", ColumnType::Text, 12}, {"Fecha_Ult_Pago", ColumnType::Date, 0}},
    {0, 1}};
  return info;
}

const TableInfo& LqdRecord::table() {
  static const TableInfo info{"LQD",
    {{"Empleado", ColumnType::Text, 21}, {"Fecha", ColumnType::Date, 0}, {"Concepto", ColumnType::Text, 5}, {"Base", ColumnType::Real, 0}, {"Valor1", ColumnType::Real, 0}, {"Tasa", ColumnType::Real, 0}, {"Cantidad", ColumnType::Real, 0}, {"Nota", ColumnType::Text, 41}, {"Marca", ColumnType::Text, 11}},
    {0, 1, 2}, /*optional=*/false, /*uniqueKey=*/false};
  return info;
}

const TableInfo& TnmRecord::table() {
  static const TableInfo info{"TNM",
    {{"Codigo", ColumnType::Text, 5}, {"HorasMes", ColumnType::Real, 0}, {"HorasDia", ColumnType::Real, 0}, {"DiasPeriodo", ColumnType::Real, 0}},
    {0}};
  return info;
}

const TableInfo& CnmRecord::table() {
  static const TableInfo info{"CNM",
    {{"Codigo", ColumnType::Text, 5}, {"DiasVacAno", ColumnType::Real, 0}},
    {0}};
  return info;
}

const TableInfo& CtbRecord::table() {
  static const TableInfo info{"CTB",
    {{"Codigo", ColumnType::Text, 5}, {"TerminoFijo", ColumnType::Text, 2}},
    {0}};
  return info;
}

const TableInfo& VsyRecord::table() {
  static const TableInfo info{"VSY",
    {{"ValorUnidad", ColumnType::Real, 0}, {"TipoSalCorte", ColumnType::Text, 21}, {"TipoSalIntegral", ColumnType::Text, 21}},
    {}};
  return info;
}

const TableInfo& VldRecord::table() {
  static const TableInfo info{"VLD",
    {{"DiaAdicional", ColumnType::Text, 2}},
    {}};
  return info;
}

const TableInfo& PceRecord::table() {
  static const TableInfo info{"PCE",
    {{"AvanzaF_ID", ColumnType::Text, 2}, {"F_Corte", ColumnType::Date, 0}, {"DiasAno", ColumnType::Long, 0}},
    {}};
  return info;
}

const TableInfo& HslRecord::table() {
  static const TableInfo info{"HSL",
    {{"Empleado", ColumnType::Text, 21}, {"F_AUMENTO", ColumnType::Date, 0}, {"Salario", ColumnType::Real, 0}},
    {0, 1}};
  return info;
}

const TableInfo& CesRecord::table() {
  static const TableInfo info{"CES",
    {{"Empleado", ColumnType::Text, 21}, {"Fecha", ColumnType::Date, 0}, {"Valor", ColumnType::Real, 0}, {"Tipo", ColumnType::Text, 2}, {"Clase", ColumnType::Text, 2}},
    {0, 1}, /*optional=*/false, /*uniqueKey=*/false};
  return info;
}

const TableInfo& VacRecord::table() {
  static const TableInfo info{"VAC",
    {{"Empleado", ColumnType::Text, 21}, {"Secuencia", ColumnType::Long, 0}, {"F_Desde", ColumnType::Date, 0}, {"F_Hasta", ColumnType::Date, 0}, {"Dias", ColumnType::Real, 0}, {"Tipo", ColumnType::Text, 5}},
    {0, 1}};
  return info;
}

const TableInfo& ApeRecord::table() {
  static const TableInfo info{"APE",
    {{"Empleado", ColumnType::Text, 21}, {"TipoAusencia", ColumnType::Text, 4}, {"F_Inicio", ColumnType::Date, 0}, {"Horas", ColumnType::Real, 0}, {"HorasLiq", ColumnType::Real, 0}},
    {0, 2}, /*optional=*/false, /*uniqueKey=*/false};
  return info;
}

const TableInfo& AptRecord::table() {
  static const TableInfo info{"APT",
    {{"Codigo", ColumnType::Text, 4}, {"Descuenta", ColumnType::Text, 2}},
    {0}};
  return info;
}

const TableInfo& AheRecord::table() {
  static const TableInfo info{"AHE",
    {{"Empleado", ColumnType::Text, 21}, {"Concepto", ColumnType::Text, 5}, {"Numero", ColumnType::Text, 21}, {"Saldo", ColumnType::Real, 0}},
    {0, 1, 2}};
  return info;
}

const TableInfo& MspRecord::table() {
  static const TableInfo info{"MSP",
    {{"Empleado", ColumnType::Text, 21}, {"Numero", ColumnType::Text, 21}, {"Fecha", ColumnType::Date, 0}, {"Clase", ColumnType::Text, 5}, {"Valor", ColumnType::Real, 0}, {"Pagado", ColumnType::Real, 0}},
    {0, 1}};
  return info;
}

const TableInfo& EbeRecord::table() {
  static const TableInfo info{"EBE",
    {{"Empleado", ColumnType::Text, 21}, {"Numero", ColumnType::Text, 13}, {"Concepto", ColumnType::Text, 5}, {"Fecha", ColumnType::Date, 0}, {"Valor", ColumnType::Real, 0}, {"Tipo", ColumnType::Text, 2}, {"Total", ColumnType::Real, 0}, {"Pagado", ColumnType::Real, 0}, {"Estado", ColumnType::Text, 2}},
    {0, 1}};
  return info;
}

const TableInfo& OgrRecord::table() {
  static const TableInfo info{"OGR",
    {{"Empleado", ColumnType::Text, 21}, {"Codigo", ColumnType::Text, 21}, {"Valor", ColumnType::Text, 21}},
    {0, 1}};
  return info;
}

const TableInfo& EseRecord::table() {
  static const TableInfo info{"ESE",
    {{"Entidad", ColumnType::Text, 21}, {"TipoServicio", ColumnType::Text, 3}, {"IdAfiliacion", ColumnType::Text, 21}},
    {2, 1, 0}};
  return info;
}

const TableInfo& CmpRecord::table() {
  static const TableInfo info{"CMP",
    {{"Codigo", ColumnType::Text, 5}, {"Concepto1", ColumnType::Text, 5}, {"Concepto2", ColumnType::Text, 5}, {"Concepto3", ColumnType::Text, 5}},
    {0}};
  return info;
}

const TableInfo& CadRecord::table() {
  static const TableInfo info{"CAD",
    {{"Grupo", ColumnType::Text, 5}, {"Concepto", ColumnType::Text, 5}, {"Signo", ColumnType::Text, 2}},
    {0, 1}};
  return info;
}

const TableInfo& TagRecord::table() {
  static const TableInfo info{"TAG",
    {{"Tabla", ColumnType::Text, 3}, {"Desde", ColumnType::Real, 0}, {"Hasta", ColumnType::Real, 0}, {"Valor", ColumnType::Real, 0}},
    {0, 1, 2}, /*optional=*/false, /*uniqueKey=*/false};
  return info;
}

const TableInfo& TimRecord::table() {
  static const TableInfo info{"TIM",
    {{"Tabla", ColumnType::Text, 3}, {"Desde", ColumnType::Real, 0}, {"Hasta", ColumnType::Real, 0}, {"Valor", ColumnType::Real, 0}},
    {0, 1, 2}, /*optional=*/false, /*uniqueKey=*/false};
  return info;
}

const TableInfo& TabCRecord::table() {
  static const TableInfo info{"TAB_C",
    {{"Posicion", ColumnType::Long, 0}, {"Concepto", ColumnType::Text, 5}, {"Politica", ColumnType::Text, 11}, {"CodOGR", ColumnType::Text, 21}, {"ValorOGR", ColumnType::Text, 21}, {"Tabla", ColumnType::Text, 11}},
    {0}};
  return info;
}

}  // namespace finiquito
