// Hostile payroll and service tables, and the checks on what a settlement
// run over them wrote: shared by the bad-input test and the fuzzer.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "finiquito/records.hpp"
#include "records/tables.hpp"
#include "reliability/support.hpp"
#include "store/sqlite/sqlite_store.hpp"

namespace finiquito::reliability::hostile {

// --- values ----------------------------------------------------------------

struct Val {
  // kind says which field counts: i for Int, d for Real, s for both Text and Blob, none for Null.
  // A default Val is Null, which is why null() can return {}.
  enum Kind { Null, Int, Real, Text, Blob } kind = Null;
  int64_t i = 0;
  double d = 0;
  std::string s;
  static Val null() { return {}; }
  static Val integer(int64_t v) { return {Int, v, 0, {}}; }
  static Val real(double v) { return {Real, 0, v, {}}; }
  static Val text(std::string v) { return {Text, 0, 0, std::move(v)}; }
  static Val blob(std::string v) { return {Blob, 0, 0, std::move(v)}; }
};

// Binds the value under its own SQLite type, so the same bytes can arrive as text or as a blob.
// Parameter numbers start at 1, as in SQLite.
inline void bindVal(SQLite::Statement& st, int i, const Val& v) {
  switch (v.kind) {
    case Val::Null:
      st.bind(i);
      break;
    case Val::Int:
      st.bind(i, static_cast<int64_t>(v.i));
      break;
    case Val::Real:
      st.bind(i, v.d);
      break;
    case Val::Text:
      st.bind(i, v.s);
      break;
    case Val::Blob:
      st.bind(i, v.s.data(), static_cast<int>(v.s.size()));
      break;
  }
}

// Hostile values, drawn from a seeded generator, or (for the fuzzer) from
// the bytes of an input.
class Hostile {
 public:
  // With a seed data_ stays null, and that null is what makes next() draw from rng_.
  explicit Hostile(uint64_t seed) : rng_(seed) {}
  // Keeps the pointer without copying the bytes, so the buffer must outlive this object. A null
  // data pointer makes next() fall back to the default-seeded generator.
  Hostile(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // From an input each draw eats two bytes, high byte first: 01 02 gives 258, so a draw stays
  // within 0 to 65535. Past the end the missing bytes read as 0, so drawing never fails, however
  // short the input. From a seed a draw has the full 64 bits.
  uint64_t next() {
    if (!data_) return rng_();
    uint64_t v = 0;
    for (int i = 0; i < 2; ++i) v = (v << 8) | (pos_ < size_ ? data_[pos_++] : 0);
    return v;
  }
  // Works in thousandths: chance(0.3) holds when the draw modulo 1000 is below 300. A used-up
  // input draws 0, so each chance with p above 0 then holds, while below() gives 0 and the counted
  // loops in mutate() run their fewest rounds.
  bool chance(double p) { return static_cast<double>(next() % 1000) < p * 1000; }
  // Gives 0 to n - 1, and 0 for n = 0 instead of dividing by zero. Callers that index with the
  // result must still make sure there is something to index.
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // v must not be empty, since below(0) is 0 and v[0] would not exist. The result is a reference
    // into v, so v has to live as long as it is used.
    return v[below(v.size())];
  }

  // Employee codes, some of them SQL.
  const std::vector<std::string> codes{"E1",
                                       "E2",
                                       "E3",
                                       "X'; DROP TABLE HSL; --",
                                       "'; DROP TABLE HSL;--",
                                       "a' OR '1'='1",
                                       "E1'--",
                                       ";",
                                       "\"E2\"",
                                       "E 1",
                                       "E1 ",
                                       "",
                                       "'",
                                       "''",
                                       "\\'",
                                       "%",
                                       "_",
                                       "\xc3\xb1"
                                       "and"
                                       "\xc3\xba",
                                       "\xff\xfe",
                                       std::string("N\0UL", 4),
                                       "E1;SELECT 1",
                                       "0000000000000000000"};

  // Only values that the data library takes (texts that fit, finite
  // numbers, real dates): such runs reach the policies with extreme values.
  bool legal = false;

  // Size 0 means no limit. Otherwise a code must be shorter than size, the same rule by which
  // text() calls size - 1 characters exactly full: for size 4, E1 fits and E1'-- does not. Codes
  // holding a NUL character are left out.
  Val legalText(int size) {
    std::vector<std::string> fits{"", "   ", "S", "N", "3", "+", "C", "D", "A", "J", "P"};
    for (const std::string& c : codes)
      if ((size == 0 || c.size() < static_cast<size_t>(size)) && c.find('\0') == std::string::npos)
        fits.push_back(c);
    // Adds the longest text that fits: three W for size 4. At size 1 that would be the empty text,
    // which the list already has.
    if (size > 1) fits.push_back(std::string(static_cast<size_t>(size - 1), 'W'));
    if (chance(0.1)) return Val::null();
    return Val::text(pick(fits));
  }
  // Whole numbers stay within the signed 32-bit range, both ends included. Reals run from the
  // smallest subnormal, 5e-324, to the largest finite double, with negative zero among them. About
  // one value in ten is NULL.
  Val legalNumber(bool whole) {
    static const std::vector<double> reals{0,      -0.0,
                                           -5,     1e300,
                                           -1e300, 1e12,
                                           -1e12,  1.5,
                                           5e-324, 1e15,
                                           1e-300, 1.7976931348623157e308,
                                           0.005,  99999999999999.99};
    // The lowest 32-bit value is written as a difference because 2147483648, the number behind the
    // minus sign, does not itself fit a 32-bit int.
    static const std::vector<int64_t> ints{0,   -1,  -5,     1, 2147483647, -2147483647 - 1,
                                           365, 360, 1000000};
    if (chance(0.1)) return Val::null();
    return whole ? Val::integer(ints[below(ints.size())]) : Val::real(reals[below(reals.size())]);
  }
  // The empty text counts as a legal date here, next to the first and last four-digit years and a
  // 29 February of a leap year.
  Val legalDate() {
    static const std::vector<std::string> dates{
        "",           "0001-01-01", "9999-12-31", "2020-02-29", "1801-01-01",
        "1800-12-28", "2024-06-30", "9999-12-30", "2024-12-31", "1900-03-01"};
    if (chance(0.1)) return Val::null();
    return Val::text(dates[below(dates.size())]);
  }

  // With legal set the work goes to legalText(). Otherwise the fourteen equally weighted cases
  // include values of the wrong type (integer, real, blob) and lengths around the limit: for size
  // 21, case 3 gives 20 characters and case 4 gives 24. Size 0 means no limit, so 30 and 300 stand
  // in. Case 13 falls to the default, so a change in the number of cases must change below(14)
  // too.
  Val text(int size) {
    if (legal) return legalText(size);
    switch (below(14)) {
      case 0:
        return Val::null();
      case 1:
        return Val::text("");
      case 2:
        return Val::text("   ");
      case 3:
        return Val::text(std::string(size > 0 ? size - 1 : 30, 'W'));  // exactly full
      case 4:
        return Val::text(std::string(size > 0 ? size + 3 : 300, 'L'));  // overlong
      case 5:
        return Val::text(std::string(5000, 'Z'));
      case 6:
        return Val::text(pick(codes));
      case 7:
        return Val::integer(42);
      case 8:
        return Val::real(1e300);
      case 9:
        return Val::blob(std::string("\x01\x02\x00\x03", 4));
      case 10:
        return Val::text("S");
      case 11:
        return Val::text("N");
      case 12:
        return Val::text("3");
      default:
        return Val::text("+");
    }
  }

  // whole matters only when legal is set. In hostile mode it is ignored, so a whole-number column
  // can get 1.5, a text or a blob as well.
  Val number(bool whole = false) {
    if (legal) return legalNumber(whole);
    switch (below(26)) {
      case 0:
        return Val::null();
      case 1:
        return Val::real(0);
      case 2:
        return Val::real(-0.0);
      case 3:
        return Val::real(-5);
      case 4:
        return Val::real(1e300);
      case 5:
        return Val::real(-1e300);
      case 6:
        return Val::real(1.7976931348623157e308);
      case 7:
        return Val::real(5e-324);
      case 8:
        // Cases 8 to 10 lie at or near the ends of the 64-bit range, where adding to them or
        // negating the lowest one overflows. Cases 21 and 22 lie one step outside the signed
        // 32-bit range on either side.
        return Val::integer(INT64_MAX);
      case 9:
        return Val::integer(INT64_MIN);
      case 10:
        return Val::integer(9'200'000'000'000'000'000LL);
      case 11:
        return Val::text("abc");
      case 12:
        return Val::text("");
      case 13:
        // 1e400 is well-formed as a number but too large for a double. The texts after it test
        // what a reader does with inf, nan, hexadecimal, a decimal comma and surrounding blanks.
        return Val::text("1e400");
      case 14:
        return Val::text("inf");
      case 15:
        return Val::text("nan");
      case 16:
        return Val::text("0x10");
      case 17:
        return Val::text("1,5");
      case 18:
        return Val::text(" 12 ");
      case 19:
        return Val::blob("\x7f\x00\x01");
      case 20:
        return Val::real(1e12);
      case 21:
        return Val::integer(2147483648LL);
      case 22:
        return Val::integer(-2147483649LL);
      case 23:
        return Val::real(1.5);
      case 24:
        return Val::real(1e15);
      default:
        return Val::real(-1e12);
    }
  }

  // Mixes real dates at the edges of the calendar with near misses: days and months that do not
  // exist, a five-digit year, missing leading zeros, blanks before or after, slashes, and numbers
  // or a blob where text is expected. The default is case 23, a plain valid date.
  Val date() {
    if (legal) return legalDate();
    switch (below(24)) {
      case 0:
        return Val::null();
      case 1:
        return Val::text("");
      case 2:
        return Val::text("0000-01-01");
      case 3:
        return Val::text("0001-01-01");
      case 4:
        return Val::text("9999-12-31");
      case 5:
        return Val::text("10000-01-01");
      case 6:
        return Val::text("2024-02-30");
      case 7:
        return Val::text("2024-13-01");
      case 8:
        return Val::text("2024-00-10");
      case 9:
        return Val::text("2024-1-1");
      case 10:
        return Val::text(" 2024-01-01");
      case 11:
        return Val::text("2024-01-01 ");
      case 12:
        return Val::text("yesterday");
      case 13:
        return Val::integer(20240101);
      case 14:
        return Val::real(45000.5);
      case 15:
        return Val::text("2024/01/01");
      case 16:
        return Val::text("1800-12-28");
      case 17:
        return Val::text("1801-01-01");
      case 18:
        return Val::text("-001-01-01");
      case 19:
        return Val::blob("2024");
      case 20:
        return Val::text("2024-06-30");
      case 21:
        return Val::text("2020-02-29");
      case 22:
        return Val::text("9999-12-30");
      default:
        return Val::text("2024-12-31");
    }
  }

  // A concept variable's text: numbers, day numbers, switches and junk.
  Val variable() {
    // This list does not depend on legal: a case of legal values still gets junk such as abc or
    // inf in its concept variables. The numbers sit on both sides of limits, such as 2147483647
    // and 2147483648.
    static const std::vector<std::string> values{"0",
                                                 "-5",
                                                 "1e12",
                                                 "1e300",
                                                 "-1e300",
                                                 "abc",
                                                 "",
                                                 "   ",
                                                 "inf",
                                                 "nan",
                                                 "99999999999999999999",
                                                 "2147483647",
                                                 "2147483648",
                                                 "-2147483648",
                                                 "3000000",
                                                 "-1",
                                                 "1",
                                                 "30",
                                                 "360",
                                                 "365",
                                                 "J",
                                                 "S",
                                                 "N",
                                                 "P",
                                                 "p",
                                                 "C",
                                                 "D",
                                                 "V",
                                                 "B",
                                                 "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
                                                 "0.0000001",
                                                 "1e-300",
                                                 "7e15",
                                                 "SBAS",
                                                 "PROM",
                                                 "HORA",
                                                 "X'; DROP TABLE HSL; --"};
    if (chance(0.05)) return Val::null();
    // A real integer instead of text, from -500 to 499.
    if (chance(0.05)) return Val::integer(static_cast<int64_t>(below(1000)) - 500);
    return Val::text(pick(values));
  }

  // Picks the generator by the declared type of the column. Since those generators look at legal
  // themselves, the caller need not know which mode is on.
  Val forColumn(const ColumnInfo& c) {
    switch (c.type) {
      case ColumnType::Text:
        return text(c.size);
      case ColumnType::Real:
        return number(false);
      case ColumnType::Long:
        return number(true);
      case ColumnType::Date:
        return date();
    }
    // Reached only by a type value outside the four enumerators.
    return Val::null();
  }

 private:
  std::mt19937_64 rng_;
  const uint8_t* data_ = nullptr;
  // pos_ only moves forward, so one input feeds all draws of a case in the order they are made.
  // Adding or moving a draw gives a different case for the same bytes or seed.
  size_t size_ = 0, pos_ = 0;
};

// --- the hostile payroll -----------------------------------------------------

inline const std::vector<std::string> kWindowVariables{
    "Ldf:Dias_Sal_Pro", "Ldf:Dias_sal_pro",  "Ldf:Dias_CH_Sal",   "Ldf:Dias_Semestre",
    "Ldf:Dias_Min",     "Ldf:DiasMenos",     "Ldf:Vlr_1",         "Ldf:Vlr_2",
    "Ldf:Fecha",        "Ldf:Fecha_2",       "Ldf:DiaInt",        "Ldf:MesAgn",
    "Ldf:N_Var_Sys",    "Ldf:N_Con_Per",     "LdfDfs:Dias_Pag",   "LdfDfs:Dias_Minimos",
    "LdfDfc:Dias_pag",  "LdfDfs:N_Var_Sys",  "Ldf:Pm1Ps1",        "Ldf:Pm1Ps2",
    "Ldf:Pm1Ps3",       "Ldf:Pm1Ps4",        "Ldf:Pm2Ps12",       "Ldf:Agrup_Cpt_AH",
    "Ldf:Agrup_Cpt_BA", "Ldf:Agrup_Cpt_BH",  "Ldf:Agrup_Cpt_AC",  "Ldf:AuxRSI",
    "Ldf:DiasVac",      "Ldf:Tbl_Cond",      "Ldf:Tbl_Adic",      "Ldf:EssEpr",
    "Ldf:EssSrv",       "LdfDfs:Tipo_Sal",   "LdfDfr:Mot_Retiro", "Ldf:Condicion",
    "Ldf:Origen",       "LdfDfs:Por_Exceso", "LdfDfs:Vlr_Pag"};

// No stands three times among the ten entries, so it comes up in about three draws out of ten and
// each other level in about one.
inline const std::vector<std::string> kLevels{"No", "No", "No", "Ag", "NM",
                                              "RS", "CT", "MT", "RL", "HO"};

// The tables a mutation may touch, with their columns.
inline std::vector<const TableInfo*> mutableTables() {
  // CONCEPTO stays out, so mutate() never alters, copies or deletes its rows. The name is compared
  // as a std::string, so that the characters are compared and not two addresses.
  std::vector<const TableInfo*> r;
  for (const TableInfo* t : allTables())
    if (std::string(t->name) != "CONCEPTO") r.push_back(t);
  return r;
}

inline int64_t rowCount(SQLite::Database& db, const std::string& table) {
  return db.execAndGet("SELECT count(*) FROM " + ident(table)).getInt64();
}

// A random existing rowid of a table (0 when empty).
inline int64_t someRow(SQLite::Database& db, const std::string& table, Hostile& h) {
  // Chooses by position and not by number, because rowids can have gaps: with rowids 1, 5 and 9,
  // offset 2 gives 9. Callers test the result and skip their change on 0, so an empty table is no
  // error.
  const int64_t n = rowCount(db, table);
  if (n == 0) return 0;
  SQLite::Statement q(db, "SELECT rowid FROM " + ident(table) + " LIMIT 1 OFFSET ?");
  q.bind(1, static_cast<int64_t>(h.below(static_cast<size_t>(n))));
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

// OR REPLACE also settles clashes of unique keys: if the new value gives the row the key of
// another row, SQLite deletes that other row. A single cell change can therefore cost the table a
// row.
inline void setCell(SQLite::Database& db, const std::string& table, const std::string& column,
                    int64_t rowid, const Val& v) {
  // OR REPLACE: a NULL in a NOT NULL column of the typed schema takes the default.
  SQLite::Statement st(
      db, "UPDATE OR REPLACE " + ident(table) + " SET " + ident(column) + " = ? WHERE rowid = ?");
  bindVal(st, 1, v);
  st.bind(2, static_cast<int64_t>(rowid));
  st.exec();
}

inline void addVariable(SQLite::Database& db, Hostile& h, const std::string& cpt) {
  const std::string& level = h.pick(kLevels);
  // The key follows the level: No and Ag repeat the level as the key, NM takes 0101, and the
  // remaining levels get RS1 or the empty text with even chances.
  std::string key = level == "No"   ? "No"
                    : level == "Ag" ? "Ag"
                    : level == "NM" ? "0101"
                    : h.chance(0.5) ? "RS1"
                                    : "";
  // Level and variable are drawn separately, so a variable may land on any level, whether or not
  // that pair makes sense.
  const std::string& variable = h.pick(kWindowVariables);
  // The variable's row takes the place of the one of the same four texts,
  // also in the loose schema, which has no unique key to replace it by.
  SQLite::Statement del(
      db, "DELETE FROM VARCPT WHERE Concepto = ? AND Nivel = ? AND Clave = ? AND Variable = ?");
  del.bind(1, cpt);
  del.bind(2, level);
  del.bind(3, key);
  del.bind(4, variable);
  del.exec();
  SQLite::Statement st(
      db, "INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES (?, ?, ?, ?, ?)");
  // The four key texts bound here are those of the DELETE above, so a variable drawn twice leaves
  // one row, with the later value.
  st.bind(1, cpt);
  st.bind(2, level);
  st.bind(3, key);
  st.bind(4, variable);
  bindVal(st, 5, h.variable());
  st.exec();
}

// Changes a few things of a sound payroll into hostile ones.
inline void mutate(SQLite::Database& db, Hostile& h) {
  // All changes stand or fall together: if a statement throws, the transaction is rolled back when
  // tx is destroyed and the database keeps its earlier rows.
  SQLite::Transaction tx(db);
  static const std::vector<const TableInfo*> tables = mutableTables();
  std::vector<std::string> concepts;
  {
    // The names are copied out and the query closed at the end of this block, before the changes
    // to the tables begin.
    SQLite::Statement q(db, "SELECT Concepto FROM TAB_C");
    while (q.executeStep()) concepts.push_back(q.getColumn(0).getString());
  }
  // Keeps the list from being empty, as pick() needs at least one element.
  if (concepts.empty()) concepts.push_back("CES");
  // Divisors and parameters.
  if (h.chance(0.3)) {
    // The draw below(3) has to match the number of names here.
    static const char* divisors[] = {"HorasMes", "HorasDia", "DiasPeriodo"};
    static const std::vector<Val> zeroish{Val::real(0),      Val::real(-5), Val::real(1e300),
                                          Val::real(1e-300), Val::null(),   Val::text("abc"),
                                          Val::real(-0.0)};
    // someRow() gives 0 for an empty table, and the change is then left out. The other changes in
    // this function use the same test.
    if (int64_t r = someRow(db, "TNM", h))
      setCell(db, "TNM", divisors[h.below(3)], r, h.pick(zeroish));
  }
  if (h.chance(0.15)) {
    static const std::vector<Val> days{
        Val::integer(0), Val::integer(-1), Val::integer(365),          Val::integer(2147483647),
        Val::real(1e12), Val::text("x"),   Val::integer(-2147483648LL)};
    if (int64_t r = someRow(db, "PCE", h)) setCell(db, "PCE", "DiasAno", r, h.pick(days));
  }
  if (h.chance(0.2)) {
    static const std::vector<Val> factors{Val::real(0),     Val::real(-1), Val::real(1e300),
                                          Val::text("x"),   Val::null(),   Val::real(1e-300),
                                          Val::real(-1e300)};
    // Gives all employees the same factor code first, then spoils the value of one row of FACTOR.
    // The update happens even when FACTOR has no row to spoil.
    db.exec("UPDATE EMP SET CodFactor = 'F1'");
    if (int64_t r = someRow(db, "FACTOR", h)) setCell(db, "FACTOR", "Valor", r, h.pick(factors));
  }
  // Concept variables: window lengths, divisors, switches, dates.
  for (int i = 0, n = static_cast<int>(h.below(12)); i < n; ++i)
    addVariable(db, h, h.pick(concepts));
  // An employee code made of SQL (in every table that names the employee).
  if (h.chance(0.25)) {
    SQLite::Statement q(db, "SELECT Empleado FROM EMP ORDER BY rowid LIMIT 1");
    if (q.executeStep()) {
      // Copied out before the loop below, which changes the very row it was read from and needs
      // the old code for each table.
      const std::string old = q.getColumn(0).getString();
      std::string code = h.pick(h.codes);
      // Keeps a legal case legal: a code longer than 20 characters or holding a NUL gives way to
      // one that is still SQL but has exactly 20 characters. For example, the code that starts
      // with X has 22 and is replaced.
      if (h.legal && (code.size() > 20 || code.find('\0') != std::string::npos))
        code = "'; DROP TABLE HSL;--";
      for (const char* t :
           {"EMP", "LQE", "LQD", "HSL", "CES", "VAC", "APE", "AHE", "MSP", "EBE", "OGR", "PAGOS"}) {
        // The same old and new code go to each table, so the employee's rows still belong
        // together. The code is bound as a parameter, so its SQL is stored and not run. If it is
        // already another employee's, as when E1 becomes E2, OR REPLACE drops rows whose unique
        // key clashes. Without such keys both sets of rows stay under one code.
        SQLite::Statement st(
            db, std::string("UPDATE OR REPLACE ") + t + " SET Empleado = ? WHERE Empleado = ?");
        st.bind(1, code);
        st.bind(2, old);
        st.exec();
      }
    }
  }
  // Duplicate rows (duplicate keys) and vanished rows. The typed schema
  // refuses a second row with the key of a table whose key identifies one row
  // (and a run refuses the loose one that holds it, settling nothing): most
  // copies go to the histories, whose keys may repeat.
  static const std::vector<const TableInfo*> histories = [] {
    // Tables whose key does not identify a single row, gathered once for the whole process.
    std::vector<const TableInfo*> r;
    for (const TableInfo* t : mutableTables())
      if (!t->uniqueKey) r.push_back(t);
    return r;
  }();
  for (int i = 0, n = static_cast<int>(h.below(3)); i < n; ++i) {
    const TableInfo* t = h.chance(0.75) ? h.pick(histories) : h.pick(tables);
    if (int64_t r = someRow(db, t->name, h)) {
      // OR IGNORE lets the typed schema drop a copy that breaks a unique key without ending the
      // case. In the loose schema the copy goes in.
      SQLite::Statement st(db, "INSERT OR IGNORE INTO " + ident(t->name) + " SELECT * FROM " +
                                   ident(t->name) + " WHERE rowid = ?");
      st.bind(1, static_cast<int64_t>(r));
      st.exec();
    }
  }
  if (h.chance(0.15)) {
    const TableInfo* t = h.pick(tables);
    if (int64_t r = someRow(db, t->name, h)) {
      // The rows of other tables that refer to the deleted one are not removed by this statement,
      // so they may be left pointing at nothing.
      SQLite::Statement st(db, "DELETE FROM " + ident(t->name) + " WHERE rowid = ?");
      st.bind(1, static_cast<int64_t>(r));
      st.exec();
    }
  }
  // Any cell of any table.
  for (int i = 0, n = 1 + static_cast<int>(h.below(10)); i < n; ++i) {
    // One to ten cells are tried, so a case attempts at least one such change. Table, column and
    // row are drawn anew each time, and a draw that lands on an empty table changes nothing.
    const TableInfo* t = h.pick(tables);
    const ColumnInfo& c = t->columns[h.below(t->columns.size())];
    if (int64_t r = someRow(db, t->name, h)) setCell(db, t->name, c.name, r, h.forColumn(c));
  }
  tx.commit();
}

// The same tables and columns without types or constraints, so that any
// value of any type can be stored (as in a database made by another program).
inline void makeLoose(const std::string& typed, const std::string& loose) {
  // Starts from no file, as CREATE TABLE would fail on the tables of an earlier copy. Removing a
  // file that does not exist is no error.
  std::filesystem::remove(loose);
  SQLite::Database db(loose, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // The path goes into the SQL text as it is, so it must not contain a single quote.
  db.exec("ATTACH DATABASE '" + typed + "' AS typed");
  SQLite::Transaction tx(db);
  for (const TableInfo* t : allTables()) {
    std::string cols;
    // Names only, without types: SQLite then applies no conversion, and the text 12 stays text
    // instead of becoming a number. The same list serves the CREATE and the SELECT, which keeps
    // the columns in step.
    for (const ColumnInfo& c : t->columns) cols += (cols.empty() ? "" : ", ") + ident(c.name);
    db.exec("CREATE TABLE main." + ident(t->name) + " (" + cols + ")");
    db.exec("INSERT INTO main." + ident(t->name) + " SELECT " + cols + " FROM typed." +
            ident(t->name));
  }
  // This table is made by hand, with a schema mark of its own, and not copied from the typed
  // database.
  db.exec("CREATE TABLE main.finiquito_meta (name TEXT PRIMARY KEY, value TEXT)");
  db.exec("INSERT INTO main.finiquito_meta VALUES ('schema', '1')");
  tx.commit();
  // Must come after the commit, since SQLite does not detach a database while a transaction is
  // open on it.
  db.exec("DETACH DATABASE typed");
}

// --- what a run must leave --------------------------------------------------

struct Before {
  // Whole dumps, compared as one text, because nothing in them may change.
  std::string hsl, tables;
  // Kept row by row under the rowid, because a run may add or rewrite lines and headers and
  // checkWritten() has to tell those from the untouched ones.
  std::map<int64_t, std::string> lqd, lqe;
};

// Each cell is followed by a bar and each row by a line break, so a row of 7 and E1 becomes 7|E1|.
// With the rowid in the query, a row deleted and put back under another number shows as a change
// too.
inline std::string dump(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, sql);
  std::string r;
  while (q.executeStep()) {
    for (int c = 0; c < q.getColumnCount(); ++c) r += cellText(q.getColumn(c)) + "|";
    r += "\n";
  }
  return r;
}

// Column 0 is the rowid and becomes the map key, so the text starts at column 1.
inline std::map<int64_t, std::string> rows(SQLite::Database& db, const std::string& table) {
  std::map<int64_t, std::string> r;
  SQLite::Statement q(db, "SELECT rowid, * FROM " + table);
  while (q.executeStep()) {
    std::string s;
    for (int c = 1; c < q.getColumnCount(); ++c) s += cellText(q.getColumn(c)) + "|";
    r[q.getColumn(0).getInt64()] = s;
  }
  return r;
}

// The tables and indexes, but for the unique key indexes that the first
// command that writes a database gives it where they are missing.
// The tables but for the key indexes and the journal's tables, which the
// first command that writes gives a database lacking them.
inline const char* const kSchemaQuery =
    "SELECT type, name, sql FROM sqlite_master WHERE NOT (type = 'index' AND name LIKE '%\\_key' "
    "ESCAPE '\\') AND tbl_name NOT IN ('JOURNAL', 'APROBADO') "
    "ORDER BY name";

// Has to be called after the hostile changes and before the run, or those changes would be blamed
// on the run. The values are given in the order of the fields of Before.
inline Before capture(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  return Before{dump(db, "SELECT rowid, * FROM HSL"), dump(db, kSchemaQuery), rows(db, "LQD"),
                rows(db, "LQE")};
}

// Goes by the stored type, so NULL and a text such as 12 both fail, though SQLite would convert
// the text. v is written only for an integer or a float, and may hold an infinity when the result
// is false.
inline bool finiteNumber(const SQLite::Column& c, double& v) {
  if (!c.isInteger() && !c.isFloat()) return false;
  v = c.getDouble();
  return std::isfinite(v);
}

// Every line and header the run wrote holds finite numbers that fit their
// fields; the salary history and the tables are as they were.
inline void checkWritten(const std::string& path, const Before& before, const std::string& what) {
  // Opened read-only, so the checks cannot change what they look at.
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(dump(db, "SELECT rowid, * FROM HSL"), before.hsl)
      << what << ": the salary history changed";
  EXPECT_EQ(dump(db, kSchemaQuery), before.tables) << what << ": the tables changed";
  {
    SQLite::Statement q(db, "SELECT rowid, Base, Valor1, Tasa, Cantidad, Marca FROM LQD");
    // A second reading with all columns, so that a line counts as untouched only if no column
    // differs, not just the ones selected above.
    const auto now = rows(db, "LQD");
    while (q.executeStep()) {
      const int64_t row = q.getColumn(0).getInt64();
      auto it = before.lqd.find(row);
      // Hostile values that mutate() put into old lines are not the run's doing and must not fail
      // here. A new rowid or any changed cell brings the line under the checks.
      if (it != before.lqd.end() && it->second == now.at(row)) continue;  // there before the run
      double base = 0, amount = 0, rate = 0, quantity = 0;
      const std::string line = fmt::format("{}: line {}", what, row);
      EXPECT_TRUE(finiteNumber(q.getColumn(1), base))
          << line << ": base " << cellText(q.getColumn(1));
      EXPECT_TRUE(finiteNumber(q.getColumn(4), quantity))
          << line << ": quantity " << cellText(q.getColumn(4));
      // ASSERT and not EXPECT, because the limits below mean nothing without a number. It leaves
      // the function, so after such a failure the remaining lines and the headers are not looked
      // at.
      ASSERT_TRUE(finiteNumber(q.getColumn(2), amount))
          << line << ": amount " << cellText(q.getColumn(2));
      EXPECT_GT(amount, 0) << line;
      // Fifteen digits without decimals: 999999999999999 is the largest amount that passes.
      EXPECT_LT(amount, 1e15) << line << ": the amount does not fit DECIMAL(15,0)";
      EXPECT_EQ(amount, std::trunc(amount)) << line << ": the amount is not whole";
      ASSERT_TRUE(finiteNumber(q.getColumn(3), rate))
          << line << ": rate " << cellText(q.getColumn(3));
      // Nine digits, two of them decimals, leave seven before the point: 9999999.99 still passes.
      EXPECT_LT(std::fabs(rate), 1e7) << line << ": the rate does not fit DECIMAL(9,2)";
      // Checks for at most two decimals with some room for binary rounding: 4.17 gives 417 and
      // passes, while 4.175 gives 417.5, half a unit from the nearest whole number, and fails.
      EXPECT_NEAR(rate * 100, std::round(rate * 100), 1e-6 * std::max(1.0, std::fabs(rate * 100)))
          << line;
    }
  }
  {
    static const std::vector<std::string> numbers{"DiasServicio", "DiasReferencia", "SalarioBase",
                                                  "ValorCes",     "PagosCes",       "DiasCes",
                                                  "PorInteres",   "CesNeto",        "ValorInteres"};
    std::string cols;
    for (const auto& c : numbers) cols += ", " + c;
    SQLite::Statement q(db, "SELECT rowid" + cols + " FROM LQE");
    const auto now = rows(db, "LQE");
    while (q.executeStep()) {
      const int64_t row = q.getColumn(0).getInt64();
      auto it = before.lqe.find(row);
      if (it != before.lqe.end() && it->second == now.at(row)) continue;  // not rewritten
      // The query has the rowid in column 0, so the name at index c belongs to column c + 1.
      // Headers are checked for finite numbers only, not for size or decimals.
      for (size_t c = 0; c < numbers.size(); ++c) {
        double v;
        EXPECT_TRUE(finiteNumber(q.getColumn(static_cast<int>(c) + 1), v))
            << what << ": header " << row << " " << numbers[c] << " = "
            << cellText(q.getColumn(static_cast<int>(c) + 1));
      }
    }
  }
}

// The salary-history statement of every settled employee holds the code only
// inside one quoted literal, whatever the code is.
class CheckingRuntime : public RecordingRuntime {
 public:
  // Runs the recording of the base class first, then takes the statement and the employee's code
  // from the current data library. Problems are collected in failures and not reported here;
  // runCase() turns them into test failures after the run.
  void headerSettled(const LqeRecord& h, const std::vector<WrittenLine>& l) override {
    RecordingRuntime::headerSettled(h, l);
    DataLibrary& d = DataLibrary::current();
    const std::string& sql = d.GLO.FILTRADO;
    const std::string prefix = " SELECT * FROM HSL  WHERE  HSL.Empleado = ",
                      suffix = " ORDER BY HSL.F_AUMENTO ";
    ++checked;
    // The length comes first: it keeps the subtractions from wrapping below zero and makes sure
    // that prefix and suffix do not overlap. What is left between them is the literal.
    if (sql.size() < prefix.size() + suffix.size() || sql.compare(0, prefix.size(), prefix) != 0 ||
        sql.compare(sql.size() - suffix.size(), suffix.size(), suffix) != 0) {
      failures.push_back("statement changed: " + sql);
      return;
    }
    const std::string literal =
        sql.substr(prefix.size(), sql.size() - prefix.size() - suffix.size());
    // The literal alone, evaluated, must be the code, and nothing may follow it.
    sqlite3* mem = nullptr;
    // An empty database in memory is enough, since a literal needs no table, and nothing in the
    // probe can reach the payroll.
    sqlite3_open(":memory:", &mem);
    const std::string probe = "SELECT " + literal;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    // Compiles only the first statement and points tail at what follows it. Had the code X'; DROP
    // TABLE HSL; -- gone in without its quote doubled, the first statement would be SELECT 'X' and
    // tail would hold the DROP.
    int rc = sqlite3_prepare_v2(mem, probe.data(), static_cast<int>(probe.size()), &st, &tail);
    // The order matters: the text of the column is read only once the statement has compiled and
    // given a row. The comparison catches what tail may miss: an undoubled E1'-- would turn the
    // rest into a comment and yield E1, which is not the code. Length and bytes are used, so no
    // terminator is relied on.
    if (rc != SQLITE_OK || !st || sqlite3_column_count(st) != 1 ||
        std::string_view(tail, probe.data() + probe.size() - tail).find_first_not_of(" ") !=
            std::string_view::npos ||
        sqlite3_step(st) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                    static_cast<size_t>(sqlite3_column_bytes(st, 0))) != d.EMP.Empleado)
      failures.push_back("the code is not one literal: " + sql);
    // Before the close, because SQLite refuses to close a connection that still has statements.
    // Finalizing a null statement does nothing, so this also holds when the compile failed.
    sqlite3_finalize(st);
    sqlite3_close(mem);
  }
  // Keeps the text and answers with the choice runCase() drew for this case, so that both answers
  // get exercised.
  bool fatalError(const std::string& text) override {
    fatalErrors.push_back(text);
    return goOnAfterFatal;
  }
  // Counts the statements looked at, including those that then fail.
  long checked = 0;
  std::vector<std::string> failures;
};

inline bool verbose() {
  // Only the presence of the variable counts: set to 0 or to nothing, it still turns the output
  // on.
  return std::getenv("FINIQUITO_RELIABILITY_VERBOSE") != nullptr;
}

struct Tally {
  // Adds up over all cases that share the tally. A case goes into one of completed, partial and
  // errors, except when an exception other than finiquito::Error ends it. The cli count overlaps
  // with these.
  long cases = 0, completed = 0, errors = 0, cli = 0, statements = 0;
  long partial = 0;  // completed with some employees not settled for their data
};

// One hostile case: a copy of the template payroll changed by `h`, settled
// in the library (or through the command line), then checked.
inline void runCase(const std::string& templ, const std::string& db, Hostile& h,
                    const std::string& label, bool viaCli, Tally& tally) {
  copyDb(templ, db);
  // Set before mutate(), because the generators read it on each draw. About four cases in ten use
  // legal values.
  h.legal = h.chance(0.4);
  {
    // The block closes this connection before the state is captured and the settlement opens the
    // file.
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    mutate(d, h);
  }
  const Before before = capture(db);
  const bool global = h.chance(0.75);
  std::string employee;
  {
    // Read after the changes, so the code may be one made of SQL. If LQE has no rows the code
    // stays empty, and a run for one employee is then asked for with an empty code.
    SQLite::Database d(db, SQLite::OPEN_READONLY);
    SQLite::Statement q(d, "SELECT Empleado FROM LQE ORDER BY rowid LIMIT 1");
    if (q.executeStep()) employee = q.getColumn(0).getString();
  }
  const std::string what = fmt::format("case {} ({}{}{})", label, global ? "global" : "particular ",
                                       global ? "" : employee, h.legal ? ", legal values" : "");
  ++tally.cases;
  if (viaCli) {
    ++tally.cli;
    // The code travels as an argument of its own, for example settle, the database, --employee,
    // E1, --csv.
    std::vector<std::string> args{"settle", db};
    if (global)
      args.push_back("--global");
    else
      args.insert(args.end(), {"--employee", employee});
    const bool json = h.chance(0.5);
    args.push_back(json ? "--json" : "--csv");
    if (h.chance(0.3)) args.insert(args.end(), {"--html", db + ".html"});
    Finished f = runCliToEnd(args, db);
    EXPECT_TRUE(cleanRun(f)) << what;
    (f.exitCode == 0 ? tally.completed : f.exitCode == 3 ? tally.partial : tally.errors)++;
    // Whatever ended the run, what it printed is whole.
    if (json && !f.out.empty()) {
      // Parsed only when something was printed, so a run that ends with an error and no output
      // passes.
      nlohmann::json j;
      EXPECT_NO_THROW(j = nlohmann::json::parse(f.out)) << what << ": the JSON is cut";
      // Exit code 3 is counted as partial, so the output must name at least one error. A missing
      // errors entry reads as null, which counts as empty and fails as well.
      if (f.exitCode == 3) {
        EXPECT_FALSE(j["errors"].empty()) << what;
      }
    }
  } else {
    CheckingRuntime ui;
    ui.goOnAfterFatal = h.chance(0.5);
    app::SettleOptions o;
    o.database = db;
    o.global = global;
    o.employee = employee;
    try {
      // A refusal can come back in r.failure or as a thrown Error, and both are counted as errors.
      // Employees listed in r.errors make the run partial, not failed.
      const app::SettleOutcome r = app::settle(o, &ui);
      if (!r.failure.empty()) {
        ++tally.errors;
        if (verbose()) std::cout << what << ": " << r.failure << "\n";
      } else {
        (r.errors.empty() ? tally.completed : tally.partial)++;
      }
      if (verbose())
        for (const EmployeeError& e : r.errors)
          std::cout << what << ": not settled: " << e.text << "\n";
    } catch (const Error& e) {
      ++tally.errors;
      // An Error is an acceptable end of a hostile case, but it has to say something.
      EXPECT_STRNE(e.what(), "") << what;
      if (verbose()) std::cout << what << ": " << e.what() << "\n";
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": an error that is not a finiquito::Error: " << e.what();
    }
    // After the try block, so statements checked before an exception are counted and their
    // failures reported too.
    tally.statements += ui.checked;
    for (const auto& f : ui.failures) ADD_FAILURE() << what << ": " << f;
  }
  // Checked however the run ended: a refused or broken-off settlement must also leave a sound
  // database and no bad line.
  EXPECT_EQ(integrity(db), "ok") << what;
  checkWritten(db, before, what);
}

}  // namespace finiquito::reliability::hostile
