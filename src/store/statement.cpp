/*
 * Turns the text of a query into the column indexes, comparisons and sort order of a
 * FileStatement. A small scanner walks the text once, left to right, and the parser asks it for
 * the next keyword, symbol, name or literal it would accept. Columns are held as names until the
 * table after FROM is known, then resolved to indexes. The first thing that does not fit ends the
 * parse with its reason in `error`.
 */
#include "store/statement.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstring>

#include "finiquito/text.hpp"
#include "i18n/translate.hpp"
#include "records/tables.hpp"

namespace finiquito {

namespace {
// Reads tokens from the front of the text. Each attempt skips blanks first; one that fails leaves
// the position at the token, so the caller can try another or quote it in a message.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void blanks() {
    for (;;) {
      while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
      if (s_.substr(i_, 2) == "--") {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_, 2) == "/*") {
        const size_t end = s_.find("*/", i_ + 2);
        // An unclosed block comment runs to the end of the text.
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  bool atEnd() {
    blanks();
    return i_ >= s_.size();
  }
  // The keyword `word` (any case) as a whole word.
  bool keyword(const char* word) {
    blanks();
    const size_t n = std::strlen(word);
    if (i_ + n > s_.size()) return false;
    // Only the input is put in upper case, so `word` must be given in capitals.
    for (size_t k = 0; k < n; ++k)
      if (std::toupper(static_cast<unsigned char>(s_[i_ + k])) != word[k]) return false;
    // Refuses a longer word that merely starts with the keyword: "FROMAGE" is not FROM.
    if (i_ + n < s_.size() && identChar(s_[i_ + n])) return false;
    i_ += n;
    return true;
  }
  bool symbol(char c) {
    blanks();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A name, bare or quoted.
  std::optional<std::string> name() {
    blanks();
    if (i_ < s_.size() && s_[i_] == '"') {
      std::string n;
      for (size_t j = i_ + 1; j < s_.size(); ++j) {
        if (s_[j] == '"') {
          // A doubled quote stands for one quote inside the name: "a""b" reads as a"b.
          if (j + 1 < s_.size() && s_[j + 1] == '"') {
            n.push_back('"');
            ++j;
            continue;
          }
          // The position moves only once the closing quote is found, so an unclosed name is
          // reported from its opening quote.
          i_ = j + 1;
          return n;
        }
        n.push_back(s_[j]);
      }
      return std::nullopt;
    }
    const size_t start = i_;
    while (i_ < s_.size() && identChar(s_[i_])) ++i_;
    // A bare name may not start with a digit. Keywords are not excluded: in "SELECT a, FROM t" the
    // second column read is FROM, and the parse stops near "t".
    if (i_ == start || std::isdigit(static_cast<unsigned char>(s_[start]))) {
      i_ = start;
      return std::nullopt;
    }
    return std::string(s_.substr(start, i_ - start));
  }
  // A quoted text or a number; `text` tells which.
  std::optional<std::string> literal(bool& text) {
    blanks();
    if (i_ < s_.size() && s_[i_] == '\'') {
      std::string v;
      for (size_t j = i_ + 1; j < s_.size(); ++j) {
        if (s_[j] == '\'') {
          if (j + 1 < s_.size() && s_[j + 1] == '\'') {
            v.push_back('\'');
            ++j;
            continue;
          }
          i_ = j + 1;
          text = true;
          return v;
        }
        v.push_back(s_[j]);
      }
      return std::nullopt;
    }
    const size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
    size_t digits = 0, points = 0;
    for (; i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.');
         ++i_)
      ++(s_[i_] == '.' ? points : digits);
    // "-1.50", ".5" and "5." pass; "1.2.3", a lone sign, "1e5" (a letter follows the digits) and
    // more than 15 digits do not. Leading zeros count as digits. The number is returned as
    // written, sign included.
    if (digits == 0 || points > 1 || digits > 15 || (i_ < s_.size() && identChar(s_[i_]))) {
      i_ = start;
      return std::nullopt;
    }
    text = false;
    return std::string(s_.substr(start, i_ - start));
  }
  std::string_view rest() {
    blanks();
    return s_.substr(i_, 20);
  }

 private:
  static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  std::string_view s_;
  // Never goes beyond s_.size(), which keeps the substr calls from throwing.
  size_t i_ = 0;
};

// A table's column by name, exactly or without regard to case; -1 when none.
int columnNamed(const TableInfo& t, const std::string& name) {
  // An exact match wins over one that differs in case.
  const int i = t.columnIndex(name);
  if (i >= 0) return i;
  const std::string wanted = upper(name);
  for (size_t j = 0; j < t.columns.size(); ++j)
    if (upper(t.columns[j].name) == wanted) return static_cast<int>(j);
  return -1;
}

bool sameName(const std::string& a, const char* b) {
  return upper(a) == upper(b);
}
}  // namespace

// For example, every column of HSL where column 1 equals a text, by column 2 descending, gives
// "HSL||1t,|2d,". The compared value is left out, but whether it is a text or a number is kept.
std::string FileStatement::shape() const {
  std::string s = table ? table->name : "";
  s += "|";
  for (int c : columns) s += fmt::format("{},", c);
  s += "|";
  for (const Equals& e : where) s += fmt::format("{}{},", e.column, e.text ? "t" : "n");
  s += "|";
  for (const Order& o : orderBy) s += fmt::format("{}{},", o.column, o.descending ? "d" : "a");
  return s;
}

std::optional<FileStatement> parseFileStatement(std::string_view text, const TableInfo& file,
                                                std::string& error) {
  Scanner in(text);
  auto fail = [&](std::string why) {
    error = std::move(why);
    return std::nullopt;
  };
  // Quotes up to 20 bytes from where the scanner stopped.
  auto nearWhat = [&] {
    const std::string_view r = in.rest();
    return r.empty() ? std::string(tr("incomplete input")) : trf("near \"{}\": syntax error", r);
  };
  if (!in.keyword("SELECT")) {
    if (in.atEnd()) return fail(tr("the statement is empty"));
    return fail(tr("only one query can be given to a file"));
  }
  // The columns, each maybe table.column, resolved once the table is known.
  struct Named {
    std::string qualifier, column;
  };
  auto columnName = [&](Named& out) {
    auto first = in.name();
    if (!first) return false;
    if (in.symbol('.')) {
      auto second = in.name();
      if (!second) return false;
      out = {*first, *second};
    } else {
      out = {"", *first};
    }
    return true;
  };
  bool all = false;
  std::vector<Named> list;
  if (in.symbol('*')) {
    all = true;
  } else {
    do {
      Named n;
      if (!columnName(n)) return fail(nearWhat());
      list.push_back(n);
    } while (in.symbol(','));
  }
  if (!in.keyword("FROM")) return fail(nearWhat());
  auto tableName = in.name();
  if (!tableName) return fail(nearWhat());
  const TableInfo* table = findTable(*tableName);
  if (!table)
    for (const TableInfo* t : allTables())
      if (sameName(*tableName, t->name)) table = t;
  if (!table) return fail(trf("no such table: {}", *tableName));
  // Compared by address: `file` must be the very description the lookup returns, since a copy with
  // the same content would be refused.
  if (table != &file)
    return fail(trf("only a query of table {} can be given to its file", file.name));
  FileStatement st;
  st.table = table;
  // Sets `error` itself, so its callers return nullopt directly instead of going through fail.
  auto resolve = [&](const Named& n, int& column) {
    if (!n.qualifier.empty() && !sameName(n.qualifier, table->name)) {
      error = trf("no such column: {}.{}", n.qualifier, n.column);
      return false;
    }
    column = columnNamed(*table, n.column);
    if (column < 0) {
      error = trf("no such column: {}", n.column);
      return false;
    }
    return true;
  };
  if (!all)
    for (const Named& n : list) {
      int c = -1;
      if (!resolve(n, c)) return std::nullopt;
      st.columns.push_back(c);
    }
  if (in.keyword("WHERE")) {
    do {
      Named n;
      if (!columnName(n)) return fail(nearWhat());
      int c = -1;
      if (!resolve(n, c)) return std::nullopt;
      if (!in.symbol('='))
        return fail(tr("only comparisons column = value joined by AND can select the rows"));
      bool isText = false;
      auto value = in.literal(isText);
      if (!value) return fail(nearWhat());
      st.where.push_back({c, *value, isText});
    } while (in.keyword("AND"));
  }
  if (in.keyword("ORDER")) {
    if (!in.keyword("BY")) return fail(nearWhat());
    do {
      Named n;
      if (!columnName(n)) return fail(nearWhat());
      int c = -1;
      if (!resolve(n, c)) return std::nullopt;
      bool descending = false;
      if (in.keyword("DESC"))
        descending = true;
      else
        in.keyword("ASC");
      st.orderBy.push_back({c, descending});
    } while (in.symbol(','));
  }
  while (in.symbol(';')) {
  }
  // Trailing comments are skipped here too. "; DELETE ..." gets the one-query message, while
  // "LIMIT 5" gets the syntax error.
  if (!in.atEnd()) {
    // A second statement, or words this query does not take.
    if (in.keyword("SELECT") || in.keyword("DELETE") || in.keyword("UPDATE") ||
        in.keyword("INSERT") || in.keyword("DROP") || in.keyword("CREATE") || in.keyword("ALTER") ||
        in.keyword("REPLACE"))
      return fail(tr("only one query can be given to a file"));
    return fail(nearWhat());
  }
  return st;
}

}  // namespace finiquito
