/*
 * Collects configuration rows in memory and later replays them into a row sink. The helpers that
 * name a table all go through row(), so the order of calls is the order of writing. Table and
 * column names are kept as bare pointers and must stay valid until write() has run; text values
 * are copied into their cells. StoreRows is the sink that turns each row into one insert in the
 * store.
 */
#include "app/configuration.hpp"

#include <memory>

namespace finiquito::app {

void Configuration::row(const char* table, std::vector<Cell> cells) {
  rows_.emplace_back(table, std::move(cells));
}

void Configuration::queueConcept(const Concept& c) {
  // The increment comes first, so the first concept queued gets position 1, the second 2; the
  // count belongs to this Configuration.
  row("TAB_C", {{"Posicion", ++position_},
                {"Concepto", c.code},
                {"Politica", c.policy},
                {"CodOGR", c.groupCode},
                {"ValorOGR", c.groupValue},
                {"Tabla", c.table}});
  conceptName(c.code, c.description);
}

void Configuration::conceptName(const char* code, const char* description) {
  row("CONCEPTO", {{"Concepto", code}, {"Descripcion", description}});
}

void Configuration::groupMember(const char* group, const char* conceptCode, const char* sign) {
  row("CAD", {{"Grupo", group}, {"Concepto", conceptCode}, {"Signo", sign}});
}

void Configuration::range(const char* rangeTable, const char* table, double from, double to,
                          double value) {
  row(rangeTable, {{"Tabla", table}, {"Desde", from}, {"Hasta", to}, {"Valor", value}});
}

void Configuration::variable(const char* conceptCode, const char* variable,
                             const std::string& value, const char* level, const char* key) {
  row("VARCPT", {{"Concepto", conceptCode},
                 {"Nivel", level},
                 {"Clave", key},
                 {"Variable", variable},
                 {"Valor", value}});
}

// Leaves the rows in place, so a second call sends them all again.
void Configuration::write(RowSink& sink) const {
  for (const auto& [table, cells] : rows_) sink.put(table, cells);
}

void StoreRows::put(std::string_view table, const std::vector<Cell>& cells) {
  // Columns are gathered in cell order, so index i below names the same column and value.
  std::vector<std::string> columns;
  for (const Cell& c : cells) columns.emplace_back(c.column);
  const std::unique_ptr<RowWriter> w = store_.writer(std::string(table), columns);
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell::Value& v = cells[i].value;
    if (const auto* text = std::get_if<std::string>(&v))
      w->set(i, std::string_view(*text));
    else if (const auto* real = std::get_if<double>(&v))
      w->setReal(i, *real);
    else
      w->setInteger(i, std::get<int64_t>(v));
  }
  w->insert();
}

}  // namespace finiquito::app
