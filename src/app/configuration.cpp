#include "app/configuration.hpp"

#include <fmt/format.h>

namespace finiquito::app {

void Configuration::row(const char* table, std::vector<Cell> cells) {
  rows_.emplace_back(table, std::move(cells));
}

void Configuration::queueConcept(const Concept& c) {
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

void Configuration::write(RowSink& sink) const {
  for (const auto& [table, cells] : rows_) sink.put(table, cells);
}

void DatabaseRows::put(std::string_view table, const std::vector<Cell>& cells) {
  std::string cols, params;
  for (const Cell& c : cells) {
    cols += (cols.empty() ? "\"" : ", \"") + std::string(c.column) + "\"";
    params += params.empty() ? "?" : ", ?";
  }
  SQLite::Statement st(db_,
                       fmt::format("INSERT INTO \"{}\" ({}) VALUES ({})", table, cols, params));
  int i = 1;
  for (const Cell& c : cells) std::visit([&](const auto& x) { st.bind(i++, x); }, c.value);
  st.exec();
}

}  // namespace finiquito::app
