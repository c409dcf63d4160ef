// Every value the store can hold in any column of any table, as another
// program may write it (NULLs, blanks, overlong texts, non-numbers, binary
// data ...): `export` then `import` gives the row back exactly, or import
// refuses it naming its line and column, and then a settlement run refuses
// the same stored row naming its table, column and row when it reads it.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app/app.hpp"
#include "finiquito/characters.hpp"
#include "finiquito/error.hpp"
#include "records/tables.hpp"
#include "services/file.hpp"
#include "services/services.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// A stored value: the SQL that writes it, and whether it must come back
// from export and import (else both import and the run refuse it).
struct Kind {
  std::string label, sql;
  bool survives;
};

std::string repeated(char c, size_t n) {
  return "'" + std::string(n, c) + "'";
}

// A text as SQL, given by its bytes (so that any byte can be written).
std::string textSql(std::string bytes) {
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return bytes.empty() ? "''" : "CAST(x'" + hex + "' AS TEXT)";
}

std::vector<Kind> kindsOf(const ColumnInfo& c) {
  std::vector<Kind> k{{"NULL", "NULL", true}, {"binary data", "x'0102'", false}};
  switch (c.type) {
    case ColumnType::Text: {
      const size_t limit = c.size > 0 ? static_cast<size_t>(c.size - 1) : kUnsizedTextLimit;
      // Texts that fit the field (cut to its size).
      for (const auto& [label, bytes] : std::vector<std::pair<const char*, std::string>>{
               {"empty", ""},
               {"blanks", "  "},
               {"quote, line breaks, comma", "\"\n,\r"},
               {"\\N as a text", "\\N"},
               {"blanks around", " a "},
               {"digits", "007"},
               {"accents", "Peña Núñez"}})
        k.push_back({label, textSql(std::string(leftCharacters(bytes, limit))), true});
      std::string accented;
      for (size_t n = 0; n < limit; ++n) accented += "ñ";
      k.insert(k.end(), {{"full size", repeated('x', limit), true},
                         {"full size, accented", textSql(accented), true},
                         {"overlong", repeated('x', limit + 1), false},
                         {"a NUL inside", "CAST(x'0061' AS TEXT)", false},
                         {"not UTF-8", textSql("\xc3("), false}});
      break;
    }
    case ColumnType::Date:
      k.insert(k.end(), {{"empty", "''", true},
                         {"blanks", "'  '", true},
                         {"a date", "'2024-02-29'", true},
                         {"a date and a blank", "'2024-01-31 '", true},
                         {"the first date", "'1800-12-29'", true},
                         {"not a date", "'2024-02-30'", false},
                         {"before the first date", "'1800-12-28'", false},
                         {"a number", "20240131", false},
                         {"a text", "'soon'", false}});
      break;
    case ColumnType::Real:
      k.insert(k.end(), {{"zero", "0", true},
                         {"a fraction", "-1234.5678", true},
                         {"huge", "1.7976931348623157e308", true},
                         {"tiny", "4.9406564584124654e-324", true},
                         {"an integer", "12", true},
                         {"empty text", "''", true},
                         {"blank text", "'  '", true},
                         {"not a number", "'abc'", false},
                         {"a decimal comma", "'1,5'", false},
                         {"infinite", "9e999", false}});
      break;
    case ColumnType::Long:
      k.insert(k.end(), {{"zero", "0", true},
                         {"largest", "2147483647", true},
                         {"smallest", "-2147483648", true},
                         {"empty text", "''", true},
                         {"too large", "2147483648", false},
                         {"a fraction", "1.5", false},
                         {"not a number", "'abc'", false}});
      break;
  }
  return k;
}

// The values of the service tables that a lookup finds a row by: the run
// never reads a row whose key no lookup names, and no table outside the run
// (the concept descriptions) is read by it.
bool readByTheRun(const TableInfo& t, const ColumnInfo& c) {
  const std::string table = t.name, column = c.name;
  // What only the printed documents read: the concept descriptions, the
  // optional tables and columns.
  if (table == "CONCEPTO" || t.optional || c.optional) return false;
  return !((table == "VSV" && column == "Nombre") || (table == "VRBSYS" && column == "Numero") ||
           (table == "CNDPRD" && column == "Numero") || (table == "FACTOR" && column == "Codigo") ||
           (table == "PAGOS" && column == "Empleado"));
}

// The key values a service-table row is planted with, so that a lookup
// finds it.
std::map<std::string, std::string> lookupKey(const std::string& table) {
  if (table == "VSV" || table == "FACTOR") return {{table == "VSV" ? "Nombre" : "Codigo", "'K'"}};
  if (table == "VRBSYS" || table == "CNDPRD") return {{"Numero", "1"}};
  if (table == "PAGOS")
    return {{"Empleado", "'K'"}, {"Concepto", "'A'"}, {"Fecha", "'2024-01-15'"}};
  return {};
}

// Reads every row of `table` as a settlement run reads it; the run's Error
// text, or "" when nothing was refused.
std::string readAsTheRun(const std::string& db, const std::string& table) {
  DataLibrary& d = DataLibrary::open(db);
  std::string error;
  auto walk = [](auto& f) {
    f.setStart();
    while (f.next()) {
    }
    f.endWalk();
  };
  try {
    SettlementServices& svc = d.services();
    svc.beginRun();
    // clang-format off
    if (table == "EMP") walk(d.EMP); else if (table == "LQE") walk(d.LQE); else if (table == "LQD") walk(d.LQD);
    else if (table == "TNM") walk(d.TNM); else if (table == "CNM") walk(d.CNM); else if (table == "CTB") walk(d.CTB);
    else if (table == "VSY") walk(d.VSY); else if (table == "VLD") walk(d.VLD); else if (table == "PCE") walk(d.PCE);
    else if (table == "HSL") walk(d.HSL); else if (table == "CES") walk(d.CES); else if (table == "VAC") walk(d.VAC);
    else if (table == "APE") walk(d.APE); else if (table == "APT") walk(d.APT); else if (table == "AHE") walk(d.AHE);
    else if (table == "MSP") walk(d.MSP); else if (table == "EBE") walk(d.EBE); else if (table == "OGR") walk(d.OGR);
    else if (table == "ESE") walk(d.ESE); else if (table == "CMP") walk(d.CMP); else if (table == "CAD") walk(d.CAD);
    else if (table == "TAG") walk(d.TAG); else if (table == "TIM") walk(d.TIM);
    // clang-format on
    else if (table == "TAB_C")
      d.loadConceptQueue();
    else if (table == "VARCPT")
      svc.O_VARCPT("A", "No", "No", "V", 0);
    else if (table == "VSV")
      svc.LEERVSV("K");
    else if (table == "VRBSYS")
      svc.LEERVRBSYS(1);
    else if (table == "CNDPRD")
      svc.LEERCNDPRD(1);
    else if (table == "FACTOR")
      svc.O_FACTOR("K");
    else if (table == "PAGOS") {
      d.store().begin();
      svc.O_SALPRO("G", "K", "", "", 1, 100000, 0);
      d.store().rollback();
    }
  } catch (const Error& e) {
    error = e.what();
  }
  DataLibrary::close();
  return error;
}

std::string exported(const std::string& db, const std::string& table) {
  std::ostringstream out;
  app::exportCsv(out, db, table);
  return out.str();
}

// Every row of a table, each value with its type, exactly.
std::string rowsOf(const std::string& db, const TableInfo& t) {
  SQLite::Database d(db, SQLite::OPEN_READONLY);
  std::string cols;
  for (const ColumnInfo& c : t.columns)
    cols +=
        fmt::format("{}typeof({}), quote({}), hex(CAST({} AS BLOB)), {}", cols.empty() ? "" : ", ",
                    ident(c.name), ident(c.name), ident(c.name), ident(c.name));
  SQLite::Statement q(d, fmt::format("SELECT {} FROM {} ORDER BY rowid", cols, ident(t.name)));
  std::string r;
  while (q.executeStep()) {
    for (int i = 0; i < q.getColumnCount(); i += 4) {
      r += q.getColumn(i).getString() + ":" + q.getColumn(i + 2).getString();
      // A real number to the last bit.
      if (q.getColumn(i + 3).isFloat()) r += fmt::format("={}", q.getColumn(i + 3).getDouble());
      r += "|";
    }
    r += "\n";
  }
  return r;
}

// The first row that differs, both ways ("" when none).
std::string firstDifference(const std::string& found, const std::string& expected) {
  std::istringstream a(found), b(expected);
  std::string x, y;
  for (long row = 1;; ++row) {
    const bool more = static_cast<bool>(std::getline(a, x)),
               moreExpected = static_cast<bool>(std::getline(b, y));
    if (!more && !moreExpected) return "";
    if (!more || !moreExpected || x != y)
      return fmt::format("row {}: found {}\n expected {}", row, more ? x : "nothing",
                         moreExpected ? y : "nothing");
  }
}

class RoundTrip : public TempDirTest {
 protected:
  std::string fresh(const std::string& name) {
    const std::string p = (dir / name).string();
    std::filesystem::remove(p);
    DataLibrary::create(p);
    return p;
  }
};

TEST_F(RoundTrip, EveryStoredValueComesBackOrIsRefusedByImportAndTheRun) {
  long survived = 0, refused = 0, refusedByExport = 0, neverRead = 0;
  const std::string csv = (dir / "t.csv").string();
  for (const TableInfo* t : allTables()) {
    const std::string source = fresh("source.db"), target = fresh("target.db");
    SQLite::Database src(source, SQLite::OPEN_READWRITE);
    long serial = 0;
    // Key values no other row holds, for a table whose key identifies one
    // row: the widest key column other than `c` takes a value of its own,
    // the others a constant.
    auto distinctKey = [&](const ColumnInfo& c, std::map<std::string, std::string>& values) {
      const ColumnInfo* widest = nullptr;
      for (int key : t->key) {
        const ColumnInfo& kc = t->columns[key];
        if (&kc == &c) continue;
        values[kc.name] = kc.type == ColumnType::Text || kc.type == ColumnType::Date ? "''" : "0";
        auto width = [](const ColumnInfo& x) {
          return x.type == ColumnType::Text && x.size > 0 ? x.size : 1000;
        };
        if (!widest || width(kc) > width(*widest)) widest = &kc;
      }
      if (!widest) return;
      ++serial;
      switch (widest->type) {
        case ColumnType::Text: {
          std::string code;
          for (long n = serial; n > 0; n /= 36)
            code.insert(code.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
          values[widest->name] = "'" + code + "'";
          break;
        }
        case ColumnType::Date:
          values[widest->name] = "'" + DayNumber(1000 + serial).iso() + "'";
          break;
        case ColumnType::Real:
        case ColumnType::Long:
          values[widest->name] = std::to_string(serial);
          break;
      }
    };
    // `lookup`: the key a lookup of the run finds the row by; else keys
    // that no other row holds.
    auto insert = [&](const ColumnInfo& c, const Kind& k, bool lookup) {
      std::map<std::string, std::string> values;
      if (lookup)
        values = lookupKey(t->name);
      else if (t->uniqueKey)
        distinctKey(c, values);
      values[c.name] = k.sql;
      std::string cols, vals;
      for (const auto& [name, sql] : values) {
        cols += (cols.empty() ? "" : ", ") + ident(name);
        vals += (vals.empty() ? "" : ", ") + sql;
      }
      src.exec(fmt::format("INSERT INTO {} ({}) VALUES ({})", ident(t->name), cols, vals));
    };
    auto roundTrip = [&](const std::string& what) {
      std::ofstream(csv) << exported(source, t->name);
      {
        SQLite::Database d(target, SQLite::OPEN_READWRITE);
        d.exec("DELETE FROM " + ident(t->name));
      }
      try {
        app::importCsv(target, t->name, csv);
      } catch (const Error& e) {
        ADD_FAILURE() << what << ": " << e.what();
      }
      EXPECT_EQ(firstDifference(rowsOf(target, *t), rowsOf(source, *t)), "") << what;
    };
    // The values that must come back: all in one load, but one at a time in
    // the tables that hold one row and in the key of a table whose key
    // identifies one row (two blank texts are one key).
    const bool oneRow = t->key.empty() && std::string(t->name) != "CONCEPTO";
    auto alone = [&](int column) {
      return oneRow ||
             (t->uniqueKey && std::find(t->key.begin(), t->key.end(), column) != t->key.end());
    };
    src.exec("DELETE FROM " + ident(t->name));
    for (size_t i = 0; i < t->columns.size(); ++i)
      for (const Kind& k : kindsOf(t->columns[i]))
        if (k.survives && !alone(static_cast<int>(i))) insert(t->columns[i], k, false);
    roundTrip(t->name);
    for (size_t i = 0; i < t->columns.size(); ++i) {
      const ColumnInfo& c = t->columns[i];
      std::vector<Kind> pending;
      for (const Kind& k : kindsOf(c)) {
        if (!k.survives) continue;
        ++survived;
        if (alone(static_cast<int>(i))) pending.push_back(k);
      }
      // As many kinds at once as the key lets be told apart (one in a
      // table of one row).
      while (!pending.empty()) {
        src.exec("DELETE FROM " + ident(t->name));
        std::vector<Kind> later;
        std::string labels;
        for (const Kind& k : pending) {
          if (oneRow && !labels.empty()) {
            later.push_back(k);
            continue;
          }
          try {
            insert(c, k, false);
            labels += (labels.empty() ? "" : ", ") + k.label;
          } catch (const SQLite::Exception&) {
            later.push_back(k);  // the same key as a value of this round
          }
        }
        ASSERT_FALSE(labels.empty()) << t->name << "." << c.name;
        roundTrip(fmt::format("{}.{} {}", t->name, c.name, labels));
        pending = std::move(later);
      }
    }
    // The values that are refused, one at a time.
    for (const ColumnInfo& c : t->columns) {
      for (const Kind& k : kindsOf(c)) {
        if (k.survives) continue;
        src.exec("DELETE FROM " + ident(t->name));
        insert(c, k, true);
        const std::string what = fmt::format("{}.{} {}", t->name, c.name, k.label);
        std::string text;
        try {
          std::ofstream(csv) << exported(source, t->name);
        } catch (const Error& e) {
          text = e.what();
        }
        if (!text.empty()) {
          // Binary data has no CSV form.
          EXPECT_EQ(k.label, "binary data") << what << ": " << text;
          EXPECT_NE(text.find(fmt::format("table {}, column {}, row 1", t->name, c.name)),
                    std::string::npos)
              << text;
          ++refusedByExport;
        } else {
          try {
            app::importCsv(target, t->name, csv);
            ADD_FAILURE() << what << ": imported";
          } catch (const Error& e) {
            text = e.what();
          }
          // A byte that is not UTF-8 stops the reading of the file at its place.
          const std::string said = k.label == std::string("not UTF-8")
                                       ? "line 2, byte "
                                       : fmt::format("line 2: column {} (", c.name);
          EXPECT_NE(text.find(said), std::string::npos) << what << ": " << text;
          ++refused;
        }
        if (!readByTheRun(*t, c)) {
          ++neverRead;
          continue;
        }
        const std::string run = readAsTheRun(source, t->name);
        EXPECT_NE(run.find(fmt::format("table {}, column {}, row 1: ", t->name, c.name)),
                  std::string::npos)
            << what << ": the run " << (run.empty() ? "took it" : "said: " + run);
      }
    }
  }
  std::cout << fmt::format(
      "[round trip] {} values came back exactly; {} refused by import and {} by export, each "
      "refused by the run too but {} in rows the run never reads\n",
      survived, refused, refusedByExport, neverRead);
}

}  // namespace
}  // namespace finiquito::testing
