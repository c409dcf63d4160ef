// The commands' reads and writes of whole rows, through the store's generic
// row operations: a query read once from its first row, values read as the
// commands show them, and rows written by the columns named.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace finiquito::app {

// A value as a text: a NULL as the empty text, a number as a text column
// hands it (a whole number in digits, a real number with its point), a text
// or a blob as its bytes.
std::string textOf(const StoredValue& v);

// The database opened to read the names and settings that outputs show: as a
// sandbox opens it, read-only, and readable also where the index of its
// write-ahead log cannot be made (an auditor's copy in a folder that cannot
// be written). Error when it cannot be opened.
std::unique_ptr<Store> openToRead(const std::string& database);

// The rows of one query, read from the first.
class Rows {
 public:
  Rows(Store& store, const RowQuery& q) : cursor_(store.query(q)) {}
  // Reads the rows of `columns` of `table` in rowid order.
  Rows(Store& store, const std::string& table, std::vector<std::string> columns,
       RowQuery::Order order = RowQuery::Order::File, std::vector<std::string> orderBy = {});
  RowCursor& cursor() { return *cursor_; }
  bool next() { return cursor_->step(); }
  int64_t rowid() const { return cursor_->rowid(); }
  StoredValue value(size_t column) const { return cursor_->value(column); }
  std::string text(size_t column) const { return textOf(cursor_->value(column)); }

 private:
  std::unique_ptr<RowCursor> cursor_;
};

}  // namespace finiquito::app
