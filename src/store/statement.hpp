// The statement a payroll file may be given as text (the salary-history
// statement): one query of the file's own table, which every store reads
// from its parts.
//
//   SELECT * | column [, column ...] FROM table
//     [WHERE column = literal [AND column = literal ...]]
//     [ORDER BY column [ASC | DESC] [, ...]] [;]
//
// Keywords in any case; a column may be written table.column; names may be
// quoted "like this"; a literal is a quoted text ('O''Brien') or a number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finiquito/table_info.hpp"

namespace finiquito {

struct FileStatement {
  const TableInfo* table = nullptr;
  // The record columns read, in the statement's order; empty for "*" (every
  // column).
  std::vector<int> columns;
  struct Equals {
    int column;
    std::string literal;  // the value, quotes and escapes removed
    bool text;            // a quoted text (else a number as written)
  };
  std::vector<Equals> where;
  struct Order {
    int column;
    bool descending;
  };
  std::vector<Order> orderBy;

  // The shape of the statement without its literals: statements of the
  // same shape differ only in the values compared.
  std::string shape() const;
};

// Parses `text` as a statement for the file of table `file`. The reason
// ("no such table: X", "only one query of table HSL can be given to its
// file" ...) in `error` when it is not one.
std::optional<FileStatement> parseFileStatement(std::string_view text, const TableInfo& file,
                                                std::string& error);

}  // namespace finiquito
