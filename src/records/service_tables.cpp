// The service tables that answer the settlement services, and the table list.
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"

namespace finiquito {

namespace {
const TableInfo kVarcpt{"VARCPT",
                        {{"Concepto", ColumnType::Text, 0},
                         {"Nivel", ColumnType::Text, 0},
                         {"Clave", ColumnType::Text, 0},
                         {"Variable", ColumnType::Text, 0},
                         {"Valor", ColumnType::Text, 0}},
                        {0, 1, 2, 3}};
const TableInfo kPagos{"PAGOS",
                       {{"Empleado", ColumnType::Text, 21},
                        {"Concepto", ColumnType::Text, 5},
                        {"Fecha", ColumnType::Date, 0},
                        {"Valor", ColumnType::Real, 0},
                        {"Horas", ColumnType::Real, 0}},
                       {0, 2},
                       /*optional=*/false,
                       /*uniqueKey=*/false};
const TableInfo kFactor{"FACTOR", {{"Codigo", ColumnType::Text, 0}, {"Valor", ColumnType::Real, 0}}, {0}};
const TableInfo kVsv{"VSV", {{"Nombre", ColumnType::Text, 0}, {"Valor", ColumnType::Text, 0}}, {0}};
const TableInfo kVrbsys{"VRBSYS", {{"Numero", ColumnType::Long, 0}, {"Valor", ColumnType::Long, 0}}, {0}};
const TableInfo kCndprd{"CNDPRD", {{"Numero", ColumnType::Long, 0}, {"Valor", ColumnType::Text, 0}}, {0}};
const TableInfo kConcepto{"CONCEPTO",
                          {{"Concepto", ColumnType::Text, 5}, {"Descripcion", ColumnType::Text, 0}},
                          {0},
                          true};
const TableInfo kEmpresa{"EMPRESA",
                         {{"Nombre", ColumnType::Text, 0},
                          {"NIT", ColumnType::Text, 0},
                          {"Direccion", ColumnType::Text, 0},
                          {"Ciudad", ColumnType::Text, 0},
                          {"Moneda", ColumnType::Text, 0}},
                         {},
                         true};
const TableInfo kMotivo{"MOTIVO",
                        {{"Motivo", ColumnType::Text, 12}, {"Descripcion", ColumnType::Text, 0}},
                        {0},
                        true};
const TableInfo kAjustes{"AJUSTES", {{"DosPersonas", ColumnType::Text, 2}}, {}, true};
}  // namespace

int TableInfo::columnIndex(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == column) return static_cast<int>(i);
  return -1;
}

size_t TableInfo::requiredColumns() const {
  size_t n = 0;
  while (n < columns.size() && !columns[n].optional) ++n;
  return n;
}

const std::vector<const TableInfo*>& allTables() {
  static const std::vector<const TableInfo*> tables{
      &EmpRecord::table(), &LqeRecord::table(), &LqdRecord::table(), &TnmRecord::table(),
      &CnmRecord::table(), &CtbRecord::table(), &VsyRecord::table(), &VldRecord::table(),
      &PceRecord::table(), &HslRecord::table(), &CesRecord::table(), &VacRecord::table(),
      &ApeRecord::table(), &AptRecord::table(), &AheRecord::table(), &MspRecord::table(),
      &EbeRecord::table(), &OgrRecord::table(), &EseRecord::table(), &CmpRecord::table(),
      &CadRecord::table(), &TagRecord::table(), &TimRecord::table(), &TabCRecord::table(),
      &kVarcpt, &kPagos, &kFactor, &kVsv, &kVrbsys, &kCndprd, &kConcepto, &kEmpresa, &kMotivo, &kAjustes};
  return tables;
}

const TableInfo* findTable(std::string_view name) {
  for (const TableInfo* t : allTables())
    if (upper(t->name) == upper(name)) return t;
  return nullptr;
}

}  // namespace finiquito
