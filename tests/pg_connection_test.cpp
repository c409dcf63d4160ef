// The PostgreSQL connection: the ways a database is named, the errors of a
// connection that fails (never showing a password), and the tables made from
// the table descriptions, whose keys order rows as a database file does.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "finiquito/records.hpp"
#include "store/postgres/connection.hpp"
#include "store/postgres/schema.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "support/files.hpp"
#include "support/pg_cluster.hpp"

namespace finiquito::testing {
namespace {

TEST(PgTargetTest, TellsADatabaseOnAServerFromAFile) {
  struct Case {
    const char* target;
    bool server;
  };
  const Case cases[] = {
      {"postgresql://clerk@db.example/payroll", true},
      {"postgres://db.example/payroll", true},
      {"postgresql://", true},
      {"host=/run/postgresql dbname=payroll", true},
      {"  dbname = payroll user=clerk", true},
      {"payroll.db", false},
      {"/var/data/host=1.db", false},
      {"dbname", false},
      {"size=3 payroll.db", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pg::isTarget(c.target), c.server) << c.target;
}

TEST(PgTargetTest, DescribesATargetWithoutItsPassword) {
  struct Case {
    const char* target;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://clerk:s3cr%40t@db.example:5433/payroll",
       "postgresql://clerk@db.example:5433/payroll"},
      {"postgresql://clerk@db.example/payroll?password=s3cret&sslmode=require",
       "postgresql://clerk@db.example/payroll?sslmode=require"},
      {"postgresql:///payroll?host=/tmp/x", "postgresql:///payroll?host=/tmp/x"},
      {"host=db dbname=payroll password='s3 cret' user=clerk", "host=db dbname=payroll user=clerk"},
      {"password=s3cret dbname=payroll", "dbname=payroll"},
  };
  for (const Case& c : cases) EXPECT_EQ(pg::describe(c.target), c.shown) << c.target;
}

class PgConnectionTest : public PgTest {};

TEST_F(PgConnectionTest, ConnectsByUriKeywordsAndEnvironment) {
  EXPECT_EQ(pg::Connection(uri()).exec("SELECT current_database()").str(0, 0), database());
  pg::Connection keywords("host=" + cluster().folder() + " dbname=" + database() +
                          " user=postgres");
  EXPECT_EQ(keywords.exec("SELECT current_database()").str(0, 0), database());
  setenv("PGHOST", cluster().folder().c_str(), 1);
  setenv("PGDATABASE", database().c_str(), 1);
  setenv("PGUSER", "postgres", 1);
  pg::Connection environment("postgresql://");
  unsetenv("PGHOST");
  unsetenv("PGDATABASE");
  unsetenv("PGUSER");
  EXPECT_EQ(environment.exec("SELECT current_database()").str(0, 0), database());
}

// Each failure names what is wrong and never the password.
TEST_F(PgConnectionTest, FailuresSayWhyWithoutThePassword) {
  cluster().createClerk("right-horse");
  const std::string host = cluster().folder();
  struct Case {
    std::string target;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"postgresql://clerk:w%72ong-horse@/" + database() + "?host=" + host + "&bogus=1",
       "is not a valid PostgreSQL connection string"},
      {"postgresql://clerk:wrong-horse@/" + database() + "?host=" + host + "&port=xyzzy",
       "invalid integer value \"xyzzy\" for connection option \"port\""},
      {"postgresql://clerk:wrong-horse@/" + database() + "?host=" + host,
       "password authentication failed"},
      {"host=" + host + " dbname=" + database() + " user=clerk password=wrong-horse",
       "password authentication failed"},
      {"postgresql://clerk:right-horse@/nosuchdb?host=" + host, "\"nosuchdb\" does not exist"},
      {"postgresql://clerk:right-horse@/" + database() + "?host=/nonexistent", "cannot connect"},
  };
  for (const Case& c : cases) {
    try {
      pg::Connection conn(c.target);
      ADD_FAILURE() << "connected: " << c.target;
    } catch (const Error& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_EQ(text.find("horse"), std::string::npos) << text;
      EXPECT_EQ(text.find("%72"), std::string::npos) << text;
    }
  }
  EXPECT_NO_THROW(
      pg::Connection("postgresql://clerk:right-horse@/" + database() + "?host=" + host));
}

TEST_F(PgConnectionTest, AServerThatIsDownIsNamed) {
  cluster().halt();
  try {
    pg::Connection conn(uri());
    ADD_FAILURE() << "connected";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("cannot connect to postgresql:///" + database()), std::string::npos)
        << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  }
  cluster().launch();
  EXPECT_NO_THROW(pg::Connection conn(uri()));
}

TEST_F(PgConnectionTest, ADatabaseNotInUtf8IsRefused) {
  sql("CREATE DATABASE latin TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'");
  try {
    pg::Connection conn(cluster().uri("latin"));
    ADD_FAILURE() << "connected";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("LATIN1"), std::string::npos) << e.what();
  }
}

TEST_F(PgConnectionTest, TheSchemaIsCheckedTableByTableAndColumnByColumn) {
  pg::Connection c(uri());
  EXPECT_TRUE(pg::isEmpty(c));
  auto refusal = [&] {
    try {
      pg::checkSchema(c);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_NE(refusal().find("is not a finiquito database: table EMP is missing"), std::string::npos);
  pg::createSchema(c);
  EXPECT_FALSE(pg::isEmpty(c));
  EXPECT_EQ(refusal(), "");
  EXPECT_THROW(pg::createSchema(c), Error);  // not over tables of ours
  c.exec("ALTER TABLE \"HSL\" DROP COLUMN \"Salario\"");
  EXPECT_NE(refusal().find("table HSL has no column Salario"), std::string::npos) << refusal();
  c.exec("DROP TABLE \"VSY\"");
  EXPECT_NE(refusal().find("table VSY is missing"), std::string::npos) << refusal();
  // The optional tables and columns may be missing.
  pg::Connection other(cluster().uri(cluster().newDatabase()));
  pg::createSchema(other);
  other.exec("DROP TABLE \"EMPRESA\"; ALTER TABLE \"EMP\" DROP COLUMN \"Documento\"");
  EXPECT_NO_THROW(pg::checkSchema(other));
}

// The same rows, loaded by COPY into the server and inserted into a file,
// are met in the same order by a walk of the key, and compare equal to the
// same keys: texts without their trailing blanks, byte for byte, a NULL
// after the first key field as a blank, a date as stored, then file order.
TEST_F(PgConnectionTest, KeysOrderAndMatchRowsAsInAFile) {
  const TableInfo& lqd = LqdRecord::table();
  using Row = std::vector<std::optional<std::string>>;
  const std::vector<Row> rows = {
      {"E2", "2024-01-31", "C1"},
      {"E1 ", "2024-01-31", "C2"},
      {"E1", "2024-01-31", "C1 "},
      {"E1", std::nullopt, "C1"},
      {"E1", "", "C1"},
      {"E1", "2024-01-31 ", "C1"},
      {"E1", "2024-01-31", std::nullopt},
      {"E1", "2024-01-31", ""},
      {"e1", "2024-01-31", "C1"},
      {"É1", "2024-01-31", "C1"},
      {"E1", "2024-01-31", "C1"},
      {"E10", "2024-01-31", "C1"},
      {"E1\t", "2024-01-31", "C1"},
      {"", "2024-01-31", "C1"},
      {"E1", "2023-12-31", "Z"},
  };
  pg::Connection c(uri());
  pg::createSchema(c);
  {
    c.begin();
    pg::Connection::CopyIn copy(c, "LQD", {"Empleado", "Fecha", "Concepto"});
    for (const Row& r : rows) copy.row(r);
    copy.finish();
    c.commit();
  }
  TempDir dir;
  const std::string file = (dir.path / "keys.db").string();
  SqliteStore::createFile(file);
  SQLite::Database db(file, SQLite::OPEN_READWRITE);
  for (const Row& r : rows) {
    SQLite::Statement insert(db, "INSERT INTO LQD (Empleado, Fecha, Concepto) VALUES (?, ?, ?)");
    for (int k = 0; k < 3; ++k) {
      if (r[k])
        insert.bind(k + 1, *r[k]);
      else
        insert.bind(k + 1);
    }
    insert.exec();
  }
  auto fileOrder = [&](const std::string& where) {
    std::vector<int64_t> ids;
    SQLite::Statement q(
        db,
        "SELECT rowid FROM LQD " + where +
            " ORDER BY Empleado, COALESCE(Fecha, ''), COALESCE(Concepto, '') COLLATE RTRIM, rowid");
    while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
    return ids;
  };
  auto serverOrder = [&](const std::string& where) {
    std::vector<int64_t> ids;
    pg::Result r = c.exec("SELECT rowid FROM \"LQD\" " + where + " ORDER BY " + pg::keyOrder(lqd));
    for (int i = 0; i < r.rows(); ++i) ids.push_back(r.int64(i, 0));
    return ids;
  };
  EXPECT_EQ(serverOrder(""), fileOrder(""));
  EXPECT_EQ(serverOrder("WHERE " + pg::keyTerm(lqd, 0) + " = 'E1'"),
            fileOrder("WHERE Empleado = 'E1'"));
  EXPECT_EQ(serverOrder("WHERE " + pg::keyTerm(lqd, 0) + " = 'E1' AND " + pg::keyTerm(lqd, 1) +
                        " = '2024-01-31' AND " + pg::keyTerm(lqd, 2) + " = 'C1'"),
            fileOrder("WHERE Empleado = 'E1' AND COALESCE(Fecha, '') = '2024-01-31' AND "
                      "COALESCE(Concepto, '') COLLATE RTRIM = 'C1'"));
}

}  // namespace
}  // namespace finiquito::testing
