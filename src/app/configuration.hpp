// A payroll's configuration as the demo and the generator write it: the
// settings tables, the concept queue with the names of its concepts, the
// concept groups, the range tables and the concept variables, held as the
// rows they become, in the order they were given, and written by one writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "store/store.hpp"

namespace finiquito::app {

// One column's value of a row written: a text, a number or a whole number.
struct Cell {
  using Value = std::variant<std::string, double, int64_t>;
  Cell(const char* c, const char* v) : column(c), value(std::string(v)) {}
  Cell(const char* c, std::string v) : column(c), value(std::move(v)) {}
  Cell(const char* c, double v) : column(c), value(v) {}
  Cell(const char* c, int v) : column(c), value(static_cast<int64_t>(v)) {}
  Cell(const char* c, long v) : column(c), value(static_cast<int64_t>(v)) {}
  Cell(const char* c, long long v) : column(c), value(static_cast<int64_t>(v)) {}
  const char* column;
  Value value;
};

// Where rows are written: a table and the values of the columns named (the
// columns left out take their defaults).
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void put(std::string_view table, const std::vector<Cell>& cells) = 0;
};

class Configuration {
 public:
  // A concept of the queue: its row of TAB_C at the next position, and its
  // name in CONCEPTO.
  struct Concept {
    const char* code;
    const char* policy;
    const char* description;
    const char* table = "";  // the range table the policy reads
    const char* groupCode = "";
    const char* groupValue = "";
  };

  // A row of a settings table (payroll types, classes, parameters ...).
  void row(const char* table, std::vector<Cell> cells);
  void queueConcept(const Concept& c);
  // The name of a concept that is not settled (a paid concept).
  void conceptName(const char* code, const char* description);
  // A member of a concept group (CAD).
  void groupMember(const char* group, const char* conceptCode, const char* sign = "+");
  // A row of a range table: TAG (by service) or TIM (by amount).
  void range(const char* rangeTable, const char* table, double from, double to, double value);
  // A concept variable at one level and key; the general level by default.
  void variable(const char* conceptCode, const char* variable, const std::string& value,
                const char* level = "No", const char* key = "No");

  // Writes every row, in the order given.
  void write(RowSink& sink) const;

 private:
  std::vector<std::pair<const char*, std::vector<Cell>>> rows_;
  int position_ = 0;
};

// Writes rows through the store, one prepared write a row.
class StoreRows : public RowSink {
 public:
  explicit StoreRows(Store& store) : store_(store) {}
  void put(std::string_view table, const std::vector<Cell>& cells) override;
  void put(const char* table, std::initializer_list<Cell> cells) {
    put(std::string_view(table), std::vector<Cell>(cells));
  }

 private:
  Store& store_;
};

}  // namespace finiquito::app
