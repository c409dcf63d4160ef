// The service tables that answer the settlement services, and the table list.
#include "finiquito/records.hpp"
#include "finiquito/text.hpp"
#include "records/table_list.hpp"
#include "records/tables.hpp"

namespace finiquito {

// The service tables, each described once: its columns (as in records.hpp),
// then in FINIQUITO_SERVICE_TABLES its table name, key, whether rows may
// share the key, and whether it is an optional table (true: read only by
// the printed documents and `check`, so a database without it keeps
// working).
#define FINIQUITO_VARCPT_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Concepto, Text, 0)                        \
  COLUMN(Nivel, Text, 0)                           \
  COLUMN(Clave, Text, 0)                           \
  COLUMN(Variable, Text, 0)                        \
  COLUMN(Valor, Text, 0)
// A text size counts one more than the characters it admits (see textFault): Empleado, of size 21,
// holds at most 20 characters and Concepto, of size 5, at most 4. Dates and numbers must be given
// size 0, or validColumns stops the compilation.
#define FINIQUITO_PAGOS_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Empleado, Text, 21)                      \
  COLUMN(Concepto, Text, 5)                       \
  COLUMN(Fecha, Date, 0)                          \
  COLUMN(Valor, Real, 0)                          \
  COLUMN(Horas, Real, 0)
// Each name is turned into the column's string by the preprocessor, so renaming a token here
// renames the column that is looked for in the database.
#define FINIQUITO_FACTOR_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Codigo, Text, 0)                          \
  COLUMN(Valor, Real, 0)
// Valor is a text here, while in FACTOR it is a Real and in VRBSYS a Long: the same column name
// does not imply the same type from one table to the next.
#define FINIQUITO_VSV_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Nombre, Text, 0)                       \
  COLUMN(Valor, Text, 0)
// A Long column holds a whole number of 32 bits (see longFault).
#define FINIQUITO_VRBSYS_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Numero, Long, 0)                          \
  COLUMN(Valor, Long, 0)
// Keyed by number like VRBSYS, but its Valor is a text, so the two lists cannot be merged.
#define FINIQUITO_CNDPRD_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Numero, Long, 0)                          \
  COLUMN(Valor, Text, 0)
// Concepto has the same size, 5, as in PAGOS, so a code of up to 4 characters fits in both tables.
#define FINIQUITO_CONCEPTO_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Concepto, Text, 5)                          \
  COLUMN(Descripcion, Text, 0)
// Size 0 leaves a text without a limit of its own; kUnsizedTextLimit applies instead.
#define FINIQUITO_EMPRESA_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Nombre, Text, 0)                           \
  COLUMN(NIT, Text, 0)                              \
  COLUMN(Direccion, Text, 0)                        \
  COLUMN(Ciudad, Text, 0)                           \
  COLUMN(Moneda, Text, 0)
// Motivo, the key, holds at most 11 characters; Descripcion has no size of its own.
#define FINIQUITO_MOTIVO_COLUMNS(COLUMN, OPTIONAL) \
  COLUMN(Motivo, Text, 12)                         \
  COLUMN(Descripcion, Text, 0)
// Size 2 leaves room for a single character.
#define FINIQUITO_AJUSTES_COLUMNS(COLUMN, OPTIONAL) COLUMN(DosPersonas, Text, 2)

// The order of the lines is the order in which allTables() lists the service tables. The key text
// is resolved to column indexes at compile time: "Empleado, Fecha" in PAGOS becomes 0 and 2, since
// Concepto stands between them. PAGOS is the one table here whose rows may share a key, so a
// lookup by employee and date has to expect several rows. None of these column lists uses
// OPTIONAL, so the last argument concerns the table as a whole and not its columns.
#define FINIQUITO_SERVICE_TABLES(TABLE)                                                        \
  TABLE("VARCPT", FINIQUITO_VARCPT_COLUMNS, "Concepto, Nivel, Clave, Variable", Unique, false) \
  TABLE("PAGOS", FINIQUITO_PAGOS_COLUMNS, "Empleado, Fecha", Shared, false)                    \
  TABLE("FACTOR", FINIQUITO_FACTOR_COLUMNS, "Codigo", Unique, false)                           \
  TABLE("VSV", FINIQUITO_VSV_COLUMNS, "Nombre", Unique, false)                                 \
  TABLE("VRBSYS", FINIQUITO_VRBSYS_COLUMNS, "Numero", Unique, false)                           \
  TABLE("CNDPRD", FINIQUITO_CNDPRD_COLUMNS, "Numero", Unique, false)                           \
  TABLE("CONCEPTO", FINIQUITO_CONCEPTO_COLUMNS, "Concepto", Unique, true)                      \
  TABLE("EMPRESA", FINIQUITO_EMPRESA_COLUMNS, "", Unique, true)                                \
  TABLE("MOTIVO", FINIQUITO_MOTIVO_COLUMNS, "Motivo", Unique, true)                            \
  TABLE("AJUSTES", FINIQUITO_AJUSTES_COLUMNS, "", Unique, true)

// The comparison is exact, including case, unlike findTable(): "valor" does not find "Valor".
int TableInfo::columnIndex(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == column) return static_cast<int>(i);
  // Callers must test for -1 before they use the result as an index, because converting it to
  // size_t gives a huge number.
  return -1;
}

// Counts the columns up to the first optional one. That equals the number of required columns only
// because validColumns refuses a required column after an optional one; a description built
// without that check could be counted short.
size_t TableInfo::requiredColumns() const {
  size_t n = 0;
  while (n < columns.size() && !columns[n].optional) ++n;
  // When no column is optional the loop stops at the end of the list and the result is
  // columns.size(). With columns A, B and an optional C it is 2, which is also the index of the
  // first optional column.
  return n;
}

// Builds the list once, on the first call, and returns the same vector afterwards. The payroll
// tables come first and the service tables follow, so a change to either list also changes the
// creation order.
const std::vector<const TableInfo*>& allTables() {
// The comma at the end separates the array elements when the list is expanded into the initializer
// of `services`.
#define FINIQUITO_SERVICE_TABLE(tableName, COLUMNS, key, rule, optional) \
  FINIQUITO_TABLE_INFO(tableName, COLUMNS, key, rule, optional),
// table() returns a reference to a static object, so its address can be kept for the life of the
// program. The key and the rule are ignored here because Record::table() has already applied them.
#define FINIQUITO_RECORD_TABLE(Record, tableName, COLUMNS, key, rule) &Record::table(),
  // Must be static and must come before `tables`: the vector keeps pointers to these elements, and
  // they have to exist before their addresses are taken and remain after the function returns.
  static const TableInfo services[] = {FINIQUITO_SERVICE_TABLES(FINIQUITO_SERVICE_TABLE)};
  // The lambda runs once, when the static is initialized, which lets the vector be filled step by
  // step and still be const. It needs no capture because `services` is static.
  static const std::vector<const TableInfo*> tables = [] {
    std::vector<const TableInfo*> all{FINIQUITO_RECORD_TABLES(FINIQUITO_RECORD_TABLE)};
    // The loop variable has to be a reference. With a copy, the address pushed would be that of a
    // local object that ends with each pass.
    for (const TableInfo& t : services) all.push_back(&t);
    return all;
  }();
#undef FINIQUITO_RECORD_TABLE
#undef FINIQUITO_SERVICE_TABLE
  return tables;
}

// Ignores the case of ASCII letters, so "pagos" finds "PAGOS", but does not trim: "PAGOS " with a
// trailing blank finds nothing. The pointer refers to a static description, so the caller must not
// delete it.
const TableInfo* findTable(std::string_view name) {
  for (const TableInfo* t : allTables())
    if (upper(t->name) == upper(name)) return t;
  // An unknown name is an ordinary answer and not an error, so callers have to test for null.
  return nullptr;
}

}  // namespace finiquito
