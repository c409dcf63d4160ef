// End to end: the spreadsheets of a Spanish-speaking payroll office (values
// separated by ';', Windows-1252, dates dd/mm/yyyy, decimal commas) load as
// the same data as the UTF-8 comma ISO files; bytes that are not valid in
// the file's encoding are refused by line and byte; field sizes count
// characters; and the terminal table keeps its columns with accented and
// wide texts.
#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "finiquito/characters.hpp"
#include "records/tables.hpp"
#include "support/cli_db.hpp"

namespace finiquito::testing {
namespace {

// Writes CSV files in several dialects, imports them through the command line and compares what
// comes out with the same data loaded from plain UTF-8 files. The free functions turn an export
// into an office spreadsheet: values are rewritten column by column, quoted where needed, and the
// finished text is converted to Windows-1252 last. The other tests cover quoting under each
// delimiter, bytes refused with their position, sizes counted in characters, and the alignment of
// the terminal table. Each test starts with the empty database of the base class, and some add a
// demo database beside it.
class SpreadsheetImportTest : public CliDbTest {
 protected:
  // Binary mode keeps the bytes as given, so CRLF and Windows-1252 text reach the importer
  // unchanged on every platform.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Each call opens its own connection, so it sees what the last import left in the file.
  long count(const std::string& table) {
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    return d.execAndGet("SELECT count(*) FROM \"" + table + "\"").getInt();
  }
};

// The buffer is as long as the UTF-8 input, which is always enough: a Windows-1252 character takes
// one byte and a UTF-8 character at least one. For "é", C3 A9 becomes E9, one of the two bytes
// stays unused, and the final resize cuts it off.
std::string toWindows1252(const std::string& utf8) {
  iconv_t cd = ::iconv_open("WINDOWS-1252", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8, out(utf8.size(), '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  // iconv moves the pointers and lowers the sizes as it works, so ol ends as the number of unused
  // output bytes. The checks here do not stop the function, since a fatal assertion cannot be used
  // in one that returns a value.
  EXPECT_NE(::iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1))
      << "not representable: " << utf8;
  ::iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// 2500000.5 as an office writes it: 2.500.000,5.
std::string withDecimalComma(const std::string& v, bool thousands) {
  // A number in exponent form has no plain run of digits to group, so it is reported instead of
  // being rewritten wrongly.
  EXPECT_EQ(v.find_first_of("eE"), std::string::npos) << v;
  std::string sign, whole = v, decimals;
  // The sign has to go before grouping. Left in place, "-250" would have three characters after
  // the sign and come out as "-.250".
  if (!whole.empty() && whole[0] == '-') sign = "-", whole.erase(0, 1);
  // The decimals are copied before the whole part is shortened; the other order would lose them.
  if (size_t dot = whole.find('.'); dot != std::string::npos)
    decimals = "," + whole.substr(dot + 1), whole.resize(dot);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A dot goes in wherever a multiple of three digits remains. In 2500000 that is before index
    // 1, with 6 left, and before index 4, with 3 left, giving 2.500.000.
    if (thousands && i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back('.');
    grouped.push_back(whole[i]);
  }
  return sign + grouped + decimals;
}

// Tells numbers from other words in a text column. "1500" and "-0.5" pass; an empty text, a lone
// "-", "S" and "1.2.3" do not.
bool isPlainNumber(const std::string& v) {
  if (v.empty()) return false;
  size_t i = v[0] == '-' ? 1 : 0, digits = 0, dots = 0;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9')
      ++digits;
    else if (v[i] == '.')
      ++dots;
    else
      return false;
  }
  return digits > 0 && dots <= 1;
}

// A table exported by finiquito rewritten as the office's spreadsheet saves
// it: ';' between values, CRLF, dates dd/mm/yyyy, numbers with a decimal
// comma (and dots between thousands in the number columns), Windows-1252.
std::string asOfficeSpreadsheet(const TableInfo& t, const std::string& exported) {
  std::vector<app::CsvRecord> records = app::parseCsv(exported);
  std::string out;
  for (size_t r = 0; r < records.size(); ++r) {
    for (size_t k = 0; k < records[r].fields.size(); ++k) {
      std::string v = records[r].fields[k];
      // Columns are matched by position, so this relies on the export writing them in the order of
      // the table's description.
      const ColumnInfo& c = t.columns[k];
      // Row 0 is the header and stays as it is. Empty values are skipped too, because taking the
      // day out of an empty date would throw.
      if (r > 0 && !v.empty()) {
        if (c.type == ColumnType::Date)
          v = v.substr(8, 2) + "/" + v.substr(5, 2) + "/" + v.substr(0, 4);
        if (c.type == ColumnType::Real || c.type == ColumnType::Long) v = withDecimalComma(v, true);
        // Valor is a text column that can hold numbers beside words. Its numbers get the decimal
        // comma but no thousands dots, so "1500" stays and "0.5" becomes "0,5".
        if (c.type == ColumnType::Text && std::string(c.name) == "Valor" && isPlainNumber(v))
          v = withDecimalComma(v, false);
      }
      // Quoting follows the new delimiter and comes after the rewriting: a decimal comma needs no
      // quotes here, but a ';' inside a name does.
      if (v.find_first_of(";\"\r\n") != std::string::npos) {
        std::string q = "\"";
        for (char ch : v) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        v = q + "\"";
      }
      out += (k ? ";" : "") + v;
    }
    out += "\r\n";
  }
  return toWindows1252(out);
}

TEST_F(SpreadsheetImportTest, TheOfficeSpreadsheetLoadsAsTheSameDataAsTheUtf8File) {
  // The demo payroll with accented names, one of 58 characters, and
  // fractions in its figures, as UTF-8 comma ISO files.
  const std::string demo = (dir / "demo.db").string();
  ASSERT_EQ(runCli({"demo", demo}).exitCode, 0);
  {
    SQLite::Database d(demo, SQLite::OPEN_READWRITE);
    // The second name holds quotes and a ';', which forces the quoting path in the office file.
    // The 0.75 gives every other salary row a fraction, so the decimal comma is exercised.
    d.exec(
        "UPDATE EMP SET Nombre = 'María José Peña Núñez de Castañeda y Muñoz Ibáñez Ortúzar' WHERE "
        "Empleado = "
        "'1001';"
        "UPDATE EMP SET Nombre = 'José \"Pepe\" Peña; Ñandú' WHERE Empleado = '1002';"
        "UPDATE HSL SET Salario = Salario + 0.75 WHERE rowid % 2 = 0;");
  }
  const std::string fromUtf8 = (dir / "utf8.db").string(),
                    fromOffice = (dir / "office.db").string();
  ASSERT_EQ(runCli({"init", fromUtf8}).exitCode, 0);
  ASSERT_EQ(runCli({"init", fromOffice}).exitCode, 0);
  // Each table goes from the demo to both databases, once as exported and once through the office
  // form.
  for (const TableInfo* t : allTables()) {
    CliResult exported = runCli({"export", demo, t->name});
    ASSERT_EQ(exported.exitCode, 0) << t->name << ": " << exported.err;
    const std::string utf8 = file(std::string(t->name) + ".csv", exported.out);
    const std::string office =
        file(std::string(t->name) + "-office.csv", asOfficeSpreadsheet(*t, exported.out));
    CliResult a = runCli({"import", fromUtf8, t->name, utf8});
    ASSERT_EQ(a.exitCode, 0) << t->name << ": " << a.err;
    CliResult b = runCli({"import", fromOffice, t->name, office, "--delimiter", ";", "--encoding",
                          "Windows-1252", "--date-format", "dd/mm/yyyy", "--decimal-comma"});
    ASSERT_EQ(b.exitCode, 0) << t->name << ": " << b.err;
  }
  for (const TableInfo* t : allTables()) {
    CliResult a = runCli({"export", fromUtf8, t->name}),
              b = runCli({"export", fromOffice, t->name});
    EXPECT_EQ(b.out, a.out) << t->name;
    // Comparing the two imports is not enough, since both could lose the same value; the demo's
    // own export is the reference.
    EXPECT_EQ(a.out, runCli({"export", demo, t->name}).out) << t->name;
  }
  // Looks for the literal name, so accents lost before the first export would be noticed as well.
  EXPECT_NE(runCli({"export", fromOffice, "EMP"})
                .out.find("María José Peña Núñez de Castañeda y Muñoz Ibáñez Ortúzar"),
            std::string::npos);
  // And they settle alike.
  CliResult a = runCli({"settle", fromUtf8, "--global", "--json"});
  CliResult b = runCli({"settle", fromOffice, "--global", "--json"});
  EXPECT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(b.out, a.out);
}

TEST_F(SpreadsheetImportTest, QuotesLineBreaksAndByteOrderMarksWithEveryDelimiter) {
  for (const std::string d : {",", ";", "\t"}) {
    const std::string name = d == "\t" ? "tab" : d;
    // The file packs several edge cases: a byte order mark, a value with the delimiter, doubled
    // quotes and a line break inside, an empty line, and a quoted date with one-digit day and
    // month. The literal is split after the mark because the E of "Empleado" would otherwise be
    // read as part of the last hex escape.
    const std::string csv = file("emp.csv",
                                 "\xEF\xBB\xBF"
                                 "Empleado" +
                                     d + "Nombre" + d +
                                     "F_Ingreso\r\n"
                                     "E1" +
                                     d + "\"Peña" + d + " \"\"la\"\"\r\nNúñez\"" + d +
                                     "31/01/2020\r\n"
                                     "\r\n"
                                     "E2" +
                                     d + "Ana" + d + "\"1/2/2021\"\r\n");
    // All three rounds load E1 and E2 into the same database, so each one replaces the rows of the
    // round before.
    CliResult r = runCli({"import", db, "EMP", csv, "--replace", "--delimiter", name,
                          "--date-format", "dd/mm/yyyy"});
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    // The export uses commas whatever the import used, and the name keeps its delimiter, quotes
    // and line break. The empty value after it is a column the file did not have.
    EXPECT_NE(runCli({"export", db, "EMP"})
                  .out.find("\nE1,\"Peña" + d + " \"\"la\"\"\r\nNúñez\",,2020-01-31,"),
              std::string::npos)
        << name;
    // A bad row after a value over two lines is named by its own line.
    const std::string bad = file("bad.csv", "Empleado" + d + "Nombre" + d +
                                                "F_Ingreso\n"
                                                "E1" +
                                                d + "\"two\nlines\"" + d +
                                                "31/01/2020\n"
                                                "E2" +
                                                d + "Ana" + d + "31/02/2021\n");
    r = runCli({"import", db, "EMP", bad, "--delimiter", name, "--date-format", "dd/mm/yyyy"});
    EXPECT_NE(r.err.find("line 4: column F_Ingreso (date): '31/02/2021' is not a date dd/mm/yyyy"),
              std::string::npos)
        << name << ": " << r.err;
  }
}

TEST_F(SpreadsheetImportTest, AByteNotValidInTheFileEncodingIsRefusedByLineAndByte) {
  const std::string header = "Empleado;Nombre;F_Ingreso;TipoNomina\r\n";
  const std::string cp1252 =
      file("emp.csv", toWindows1252(header + "E1;Ana;01/02/2020;01\r\n"
                                             "E2;José Peña;01/02/2020;01\r\n"));
  const std::vector<std::string> spanish = {"--delimiter", ";", "--date-format", "dd/mm/yyyy"};
  // Read as UTF-8, the default: é (E9) is not UTF-8.
  std::vector<std::string> args = {"import", db, "EMP", cp1252};
  args.insert(args.end(), spanish.begin(), spanish.end());
  CliResult r = runCli(args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("emp.csv line 3, byte 7 (byte 67 of the file): E9 is not valid UTF-8"),
            std::string::npos)
      << r.err;
  // The row of E1 was fine, yet it is not loaded either: a file with a bad byte leaves the table
  // untouched.
  EXPECT_EQ(count("EMP"), 0);
  // Said to be Windows-1252, it loads with its accents.
  args.insert(args.end(), {"--encoding", "windows-1252"});
  r = runCli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(runCli({"export", db, "EMP"}).out.find("E2,José Peña,,2020-02-01,01"),
            std::string::npos);
  // 81 is no character of Windows-1252.
  const std::string undefined = file("bad.csv", header + "E3;Eva\x81;01/02/2020;01\r\n");
  // Position 3 is the file; the options after it stay the same. In this file the bad byte is 38 +
  // 7 = 45.
  args[3] = undefined;
  r = runCli(args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.err.find("bad.csv line 2, byte 7 (byte 45 of the file): 81 is not valid Windows-1252"),
      std::string::npos)
      << r.err;
  // The two employees of the earlier import are still there and nothing was added.
  EXPECT_EQ(count("EMP"), 2);
  // Bad names of the options are errors of the command line.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--delimiter", "|"},
                                              {"--encoding", "utf-16"},
                                              {"--date-format", "mm/dd/yyyy"}}) {
    std::vector<std::string> a = {"import", db, "EMP", cp1252};
    a.insert(a.end(), bad.begin(), bad.end());
    // Exit code 2 marks a wrong command line, while a file with bad contents ends with 1.
    EXPECT_EQ(runCli(a).exitCode, 2) << bad[0];
  }
}

TEST_F(SpreadsheetImportTest, FieldSizesCountCharactersNotBytes) {
  // Empleado is a text(21): 20 characters, whatever their UTF-8 length.
  const std::string twenty = "ÑÁÉÍÓÚÜñáéíóúüÇçÀÈÌÒ",
                    name58 = "María José Peña Núñez de Castañeda y Muñoz Ibáñez Ortúzar";
  // These three checks guard the test's own data: twenty characters that take two bytes each would
  // break a limit counted in bytes.
  ASSERT_EQ(characterCount(twenty), 20u);
  ASSERT_EQ(twenty.size(), 40u);
  ASSERT_EQ(characterCount(name58), 57u);
  // The first row fits both fields exactly or with room to spare, so only the second is bad: 57 +
  // 4 = 61 characters where 60 are allowed.
  CliResult r = runCli(
      {"import", db, "EMP",
       file("emp.csv", "Empleado,Nombre\n" + twenty + "," + name58 + "\nE2," + name58 + "ÑÑÑÑ\n")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("1 bad row(s)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3: column Nombre (text(61)): text of 61 characters is longer than the "
                       "field (60 at most)"),
            std::string::npos)
      << r.err;
  r = runCli(
      {"import", db, "EMP", file("emp.csv", "Empleado,Nombre\n" + twenty + "," + name58 + "\n")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One more character makes 21, just over the limit of Empleado.
  r = runCli({"import", db, "EMP", file("emp2.csv", "Empleado,Nombre\n" + twenty + "Ñ,x\n")});
  EXPECT_NE(r.err.find("text of 21 characters is longer than the field (20 at most)"),
            std::string::npos)
      << r.err;

  // The run reads the same sizes: an accented name of 57 characters (67
  // bytes) in a field of 60 is settled and shown.
  const std::string demo = (dir / "demo.db").string();
  ASSERT_EQ(runCli({"demo", demo}).exitCode, 0);
  {
    SQLite::Database d(demo, SQLite::OPEN_READWRITE);
    d.exec("UPDATE EMP SET Nombre = '" + name58 + "' WHERE Empleado = '1001'");
  }
  r = runCli({"settle", demo, "--employee", "1001"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Employee 1001  " + name58), std::string::npos) << r.out;
}

// The display column where each line of the statements' tables ends.
std::vector<size_t> lineEnds(const std::string& out) {
  std::vector<size_t> ends;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    std::string line = out.substr(at, nl - at);
    at = nl == std::string::npos ? out.size() : nl + 1;
    // Some amounts are followed by " -". It is cut off so that these rows end in the same column
    // as the others.
    if (line.size() > 2 && line.compare(line.size() - 2, 2, " -") == 0)
      line.resize(line.size() - 2);
    // The rows of lines and totals end with an amount; the headings of the
    // columns start with the heading of the concept code.
    const bool amount =
        !line.empty() && line.back() >= '0' && line.back() <= '9' && displayWidth(line) > 80;
    // Other lines can end in a digit as well, such as the one with the base salary, but they are
    // short; the width over 80 keeps them out.
    if (amount || line.rfind("  Cpt", 0) == 0) ends.push_back(displayWidth(line));
  }
  return ends;
}

TEST_F(SpreadsheetImportTest, TheTableKeepsItsColumnsWithAccentedAndWideTexts) {
  const std::string demo = (dir / "demo.db").string();
  ASSERT_EQ(runCli({"demo", demo}).exitCode, 0);
  // It has 60 characters. The first 40 take 42 bytes because of two accented letters, so a cut at
  // 40 bytes would end two characters early.
  const std::string longDescription =
      "Indemnización por terminación sin justa causa según contrato";
  {
    SQLite::Database d(demo, SQLite::OPEN_READWRITE);
    // The texts differ in bytes, characters and columns: 東 and 京 take two columns each, and the
    // combining accent after the e takes none.
    d.exec(
        "UPDATE EMP SET Nombre = 'José Peña Núñez' WHERE Empleado = '1001';"
        "UPDATE CONCEPTO SET Descripcion = '" +
        longDescription +
        "' WHERE Concepto = 'IND';"
        "UPDATE CONCEPTO SET Descripcion = 'Cesantías 東京 ÷ año' WHERE Concepto = 'CES';"
        "UPDATE CONCEPTO SET Descripcion = 'Prima de servicios (e\xCC\x81poca)' WHERE Concepto = "
        "'PRI';");
  }
  for (const char* lang : {"en", "es"}) {
    CliResult r = runCli({"settle", demo, "--global", "--lang", lang});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(invalidUtf8At(r.out), std::string::npos) << "no character cut in half";
    const std::vector<size_t> ends = lineEnds(r.out);
    // A lower bound on the rows found, without which the comparison below would pass on an empty
    // list.
    ASSERT_GT(ends.size(), 20u) << r.out;
    // No fixed width is expected, only that each row ends where the first one does.
    for (size_t e : ends) EXPECT_EQ(e, ends.front()) << lang << ":\n" << r.out;
    // The description is cut at 40 columns, not 40 bytes.
    EXPECT_NE(r.out.find("  IND   " + std::string(leftCharacters(longDescription, 40)) + " "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("José Peña Núñez"), std::string::npos);
  }
}

}  // namespace
}  // namespace finiquito::testing
