// The tables of a finiquito database on a PostgreSQL server, made from the
// same table descriptions as the file's: the same names and columns, texts
// stored as given, and the comparisons of the file's keys.
//
// A file compares its text keys without their trailing blanks, byte for
// byte, with a NULL after the first key field read as a blank, and walks
// rows of one key in file order (the rowid). On the server a key text is
// compared as rtrim(coalesce(col, '')) COLLATE "C" (a date, which the file
// compares as stored, as coalesce(col, '') COLLATE "C"; a number as
// coalesce(col, 0)); every table has an identity column "rowid" that stands
// for file order; the key index is built on those same expressions (and the
// rowid, for the histories), so a walk is read from the index in key order.
#pragma once

#include <string>
#include <vector>

#include "finiquito/table_info.hpp"
#include "store/postgres/connection.hpp"

namespace finiquito::pg {

std::string ident(const std::string& name);

// A column's type on the server: text, double precision, bigint; a date is
// a text YYYY-MM-DD as in the file ('' or NULL: no date).
const char* columnType(ColumnType t);

std::string createTableSql(const TableInfo& t);
std::string addColumnSql(const TableInfo& t, const ColumnInfo& c);
// The key index: unique when the key identifies one row.
std::string keyIndexSql(const TableInfo& t);

// Key component k of `t` as compared and indexed.
std::string keyTerm(const TableInfo& t, size_t k);
// The order of a key walk: the key terms, then the rowid for a history.
std::string keyOrder(const TableInfo& t);

// The columns that every finiquito database has, in order, after "rowid".
std::string selectList(const TableInfo& t);

// Creates every table and index, in a transaction of its own unless told
// otherwise (Error when one of the tables exists already).
void createSchema(Connection& c, bool ownTransaction = true);
// The counter of the changes of the tables other than the settlement
// headers and lines (a sequence that statement triggers advance): another
// connection's change of the configuration is seen by its value.
std::string changeCounterSql();
// Error naming the first table or column of a finiquito database that the
// database lacks.
void checkSchema(Connection& c);
// True when the database holds none of our tables (a new one).
bool isEmpty(Connection& c);

}  // namespace finiquito::pg
