// The C interface's rules that a C program cannot easily show: a store
// belongs to its thread, a newer store on the thread retires the older
// handle, and every failure comes back as a status with its text.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "finiquito/finiquito.h"
#include "support/cli_db.hpp"
#include "support/cases.hpp"

namespace finiquito::testing {
namespace {

class CApiTest : public TempDirTest {
 protected:
  void SetUp() override { app::createDemo(db); }
};

TEST_F(CApiTest, AStoreIsUsedOnlyOnItsThread) {
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK) << finiquito_last_error();
  int status = -1;
  std::string text;
  std::thread other([&] {
    status = finiquito_load_queue(s);
    text = finiquito_last_error();
  });
  other.join();
  EXPECT_EQ(status, FINIQUITO_WRONG_THREAD);
  EXPECT_NE(text.find("another thread"), std::string::npos) << text;
  EXPECT_EQ(finiquito_load_queue(s), FINIQUITO_OK) << "the error of the other thread is not this thread's";
  EXPECT_STREQ(finiquito_last_error(), "");
  finiquito_close(s);
}

TEST_F(CApiTest, OpeningAnotherStoreRetiresTheFirstHandle) {
  finiquito_store* first = nullptr;
  finiquito_store* second = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &first), FINIQUITO_OK);
  ASSERT_EQ(finiquito_open(db.c_str(), &second), FINIQUITO_OK);
  EXPECT_EQ(finiquito_load_queue(first), FINIQUITO_CLOSED);
  EXPECT_EQ(finiquito_load_queue(second), FINIQUITO_OK);
  finiquito_close(first);  // must not close the second
  EXPECT_EQ(finiquito_load_queue(second), FINIQUITO_OK);
  finiquito_close(second);
  finiquito_close(nullptr);
}

TEST_F(CApiTest, ARunThatFailsComesBackAsAnErrorWithItsText) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("UPDATE HSL SET Salario = 'lots' WHERE Empleado = '1001'");
  }
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_settlement_type(s, "Particular"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "1001", "2024-06-30"), FINIQUITO_OK);
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_ERROR);
  std::string text = finiquito_last_error();
  EXPECT_NE(text.find("employee 1001"), std::string::npos) << text;
  EXPECT_NE(text.find("'lots' is not a number"), std::string::npos) << text;
  // The store stays usable.
  ASSERT_EQ(finiquito_set_header(s, "1002", nullptr), FINIQUITO_OK);
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  finiquito_close(s);
}

// A "Global" run with the error callback goes on past an employee with bad
// data when the callback says so, and stops there when it does not.
TEST_F(CApiTest, ErrorCallbackDecidesWhetherAGlobalRunGoesOn) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("UPDATE HSL SET Salario = 'lots' WHERE Empleado = '1001'");
  }
  struct Told {
    std::vector<std::string> errors;
    std::vector<std::string> employees;  // of the lines
    int goOn = 1;
  };
  forEachCase(std::vector<int>{1, 0}, [&](int goOn) {
    Told told;
    told.goOn = goOn;
    finiquito_store* s = nullptr;
    ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
    finiquito_set_error_callback(
        s,
        [](void* user, const char* employee, const char* date, const char* table, int64_t, const char* text) {
          auto* t = static_cast<Told*>(user);
          t->errors.push_back(std::string(employee) + " " + date + " " + table + ": " + text);
          return t->goOn;
        },
        &told);
    finiquito_set_line_callback(
        s,
        [](void* user, const char* employee, const char*, const char*, double, double, double, double, const char*) {
          static_cast<Told*>(user)->employees.push_back(employee);
        },
        &told);
    ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
    ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
    ASSERT_EQ(finiquito_set_settlement_type(s, "Global"), FINIQUITO_OK);
    const int status = finiquito_O_DEF(s);
    ASSERT_EQ(told.errors.size(), 1u);
    EXPECT_EQ(told.errors[0].rfind("1001 2024-06-30 HSL: table HSL, column Salario, row ", 0), 0u) << told.errors[0];
    EXPECT_NE(told.errors[0].find("'lots' is not a number"), std::string::npos) << told.errors[0];
    if (goOn) {
      EXPECT_EQ(status, FINIQUITO_OK) << finiquito_last_error();
      EXPECT_FALSE(told.employees.empty());
    } else {
      EXPECT_EQ(status, FINIQUITO_ERROR);
      EXPECT_NE(std::string(finiquito_last_error()).find("nothing was settled from employee 1001"), std::string::npos)
          << finiquito_last_error();
      EXPECT_TRUE(told.employees.empty()) << "1001 is the first header";
    }
    for (const std::string& e : told.employees) EXPECT_NE(e, "1001");
    finiquito_close(s);
  });
}

TEST_F(CApiTest, BadArgumentsAreRefused) {
  finiquito_store* s = nullptr;
  EXPECT_EQ(finiquito_open(nullptr, &s), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_open(db.c_str(), nullptr), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_create(db.c_str()), FINIQUITO_ERROR) << "the file exists";
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  EXPECT_EQ(finiquito_header_field(s, "F_Retiro", nullptr, 0), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_set_settlement_type(s, nullptr), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_TOMARAPE(s, 0, 1.0, nullptr), FINIQUITO_BAD_ARGUMENT);
  EXPECT_EQ(finiquito_day_number("1801-01-01", nullptr), FINIQUITO_BAD_ARGUMENT);
  int32_t n = 0;
  EXPECT_EQ(finiquito_day_number("1801-01-01", &n), FINIQUITO_OK);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(finiquito_day_number("01/01/1801", &n), FINIQUITO_BAD_ARGUMENT);
  // Building the queue by hand.
  size_t size = 0;
  ASSERT_EQ(finiquito_queue_clear(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_queue_add(s, "SAL", "LD006", nullptr, nullptr, nullptr), FINIQUITO_OK);
  ASSERT_EQ(finiquito_queue_size(s, &size), FINIQUITO_OK);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(finiquito_queue_fetch(s, 0), FINIQUITO_NOT_FOUND);
  EXPECT_EQ(finiquito_queue_fetch(s, 1), FINIQUITO_OK);
  finiquito_close(s);
}

TEST_F(CApiTest, AQueueBuiltByTheApplicationIsSettled) {
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  std::vector<std::string> concepts;
  finiquito_set_line_callback(
      s,
      [](void* user, const char*, const char*, const char* cpt, double, double, double, double, const char*) {
        static_cast<std::vector<std::string>*>(user)->push_back(cpt);
      },
      &concepts);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_queue_add(s, "SAL", "LD006", "", "", ""), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_settlement_type(s, "Particular"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "1004", nullptr), FINIQUITO_OK);
  ASSERT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(concepts, std::vector<std::string>{"SAL"});
  finiquito_close(s);
}

// Every entry point of the C interface once, on a small payroll whose figures
// are worked out by hand: E1 hired 2020-01-01 on 3,000 a month (240 hours,
// 8 a day: 100 a day), terminated 2024-06-30 for reason "R1".
class CApiEveryEntryTest : public TempDirTest {
 protected:
  struct Seen {
    std::vector<std::string> messages;
    std::vector<std::string> lines;  // "concept base amount rate quantity note"
    std::vector<std::string> fatal;
    int goOn = 0;  // what the fatal prompt answers
  };
  static void onMessage(void* user, const char* text, const char*, int) {
    static_cast<Seen*>(user)->messages.push_back(text);
  }
  static void onLine(void* user, const char*, const char*, const char* cpt, double base, double amount, double rate,
                     double quantity, const char* note) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s %.2f %.2f %.2f %.6f %s", cpt, base, amount, rate, quantity, note);
    static_cast<Seen*>(user)->lines.push_back(buf);
  }
  static int onFatal(void* user, const char* text) {
    auto* seen = static_cast<Seen*>(user);
    seen->fatal.push_back(text);
    return seen->goOn;
  }
  void exec(const std::string& statements) {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec(statements);
  }
  // Runs one policy on the buffers of E1's header, as the current queue entry.
  int policy(finiquito_store* s, const char* cpt, const char* code, int (*fn)(finiquito_store*)) {
    EXPECT_EQ(finiquito_set_header(s, "E1", "2024-06-30"), FINIQUITO_OK) << finiquito_last_error();
    EXPECT_EQ(finiquito_queue_clear(s), FINIQUITO_OK);
    EXPECT_EQ(finiquito_queue_add(s, cpt, code, "", "", ""), FINIQUITO_OK);
    EXPECT_EQ(finiquito_queue_fetch(s, 1), FINIQUITO_OK);
    return fn(s);
  }
};

TEST_F(CApiEveryEntryTest, EachEntryPointGivesItsFigures) {
  EXPECT_STREQ(finiquito_version(), "0.1.0");
  EXPECT_EQ(std::string(finiquito_version()).rfind(std::to_string(FINIQUITO_VERSION_MAJOR) + "." +
                                                       std::to_string(FINIQUITO_VERSION_MINOR) + ".",
                                                   0),
            0u);
  ASSERT_EQ(finiquito_create(db.c_str()), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(finiquito_create(db.c_str()), FINIQUITO_ERROR) << "the file exists now";
  int32_t termination = 0, yearStart = 0;
  ASSERT_EQ(finiquito_day_number("2024-06-30", &termination), FINIQUITO_OK);
  ASSERT_EQ(finiquito_day_number("2024-01-01", &yearStart), FINIQUITO_OK);
  // 1801-01-01 is day 4; 2024-01-01 is 81,449 days later, 2024-06-30 another 181.
  EXPECT_EQ(yearStart, 81453);
  EXPECT_EQ(termination, 81634);
  exec(kPayrollConfigurationSql);
  exec(R"sql(
    INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, CodRS, CodCtb, F_UltAumento)
      VALUES ('E1', 'Ana', '2020-01-01', '01', '01', 'BASICO', 'R1', 'IND', '2020-01-01');
    INSERT INTO HSL (Empleado, F_AUMENTO, Salario) VALUES ('E1', '2020-01-01', 3000);
    INSERT INTO LQE (Empleado, F_Retiro, Estado, Fecha_Ult_Pago, MotRetiro) VALUES ('E1', '2024-06-30', '0',
      '2024-06-15', 'R1');
    INSERT INTO TAB_C (Posicion, Concepto, Politica) VALUES (1, 'CES', 'LD001'), (2, 'INT', 'LD002');
    INSERT INTO TIM (Tabla, Desde, Hasta, Valor) VALUES ('R1', 10, 20, 3);
    INSERT INTO APT (Codigo, Descuenta) VALUES ('EN', 'S');
    INSERT INTO APE (Empleado, TipoAusencia, F_Inicio, Horas, HorasLiq) VALUES ('E1', 'EN', '2024-03-01', 16, 16);
    INSERT INTO VAC (Empleado, Secuencia, Tipo, F_Desde, F_Hasta, Dias) VALUES ('E1', 1, '3', '2021-07-01',
      '2021-07-16', 15);
    INSERT INTO CAD (Grupo, Concepto, Signo) VALUES ('G1', 'C1', '+');
    INSERT INTO VARCPT (Concepto, Nivel, Clave, Variable, Valor) VALUES
      ('PRI', 'RS', 'R1', 'LdfDfs:Dias_Pag', '1500'),
      ('PRI', 'No', 'No', 'Ldf:Fecha', '81453'),
      ('PRI', 'No', 'No', 'Ldf:Fecha_2', '81453'),
      ('VAC', 'MT', 'R1', 'LdfDfr:Mot_Retiro', 'S');
  )sql");

  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK) << finiquito_last_error();
  Seen seen;
  finiquito_set_message_callback(s, onMessage, &seen);
  finiquito_set_line_callback(s, onLine, &seen);
  finiquito_set_fatal_callback(s, onFatal, &seen);
  long progressCalls = 0;
  finiquito_set_progress_callback(
      s, [](void* user, long, long) { ++*static_cast<long*>(user); }, &progressCalls);
  finiquito_set_stop_callback(s, [](void*) { return 0; }, nullptr);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
  size_t entries = 0;
  ASSERT_EQ(finiquito_queue_size(s, &entries), FINIQUITO_OK);
  EXPECT_EQ(entries, 2u);

  // The run: severance of 1,619 commercial days (4 x 360 + 5 x 30 + 29) at
  // 100 a day / 12 = 13,491.67, and its interest of 12 % a year for the 179
  // days from the cut-off 2023-12-31: 5.966667 %, 805.00.
  ASSERT_EQ(finiquito_set_settlement_type(s, "Global"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"CES 3000.00 13492.00 0.00 134.916667 ",
                                                  "INT 13491.67 805.00 0.00 5.966667 "}));
  EXPECT_EQ(progressCalls, 2) << "before the first header and after it";
  char field[64];
  ASSERT_EQ(finiquito_set_header(s, "E1", nullptr), FINIQUITO_OK);
  ASSERT_EQ(finiquito_header_field(s, "DiasCes", field, sizeof field), FINIQUITO_OK);
  EXPECT_STREQ(field, "1619");
  ASSERT_EQ(finiquito_header_field(s, "SalarioBase", field, sizeof field), FINIQUITO_OK);
  EXPECT_STREQ(field, "3000");

  // The policies called one by one on the settled header.
  seen.lines.clear();
  EXPECT_EQ(policy(s, "CES", "LD001", finiquito_LD001), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(policy(s, "INT", "LD002", finiquito_LD002), FINIQUITO_OK) << finiquito_last_error();
  // Vacation: the termination reason R1 is marked for VAC, so the days are
  // proportional: 1,642 days from 2020-01-01 to 2024-06-30 earn
  // 15 x 1,642 / 360 = 68.416667, less the 15 granted in July 2021: 53.416667
  // days at 100.
  EXPECT_EQ(policy(s, "VAC", "LD003", finiquito_LD003), FINIQUITO_OK) << finiquito_last_error();
  // Semester bonus: 1 January to 30 June 2024, 179 commercial days, pay 15
  // days per 180: 14.916667 days at 100.
  EXPECT_EQ(policy(s, "PRI", "LD004", finiquito_LD004), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(seen.lines, (std::vector<std::string>{
                            "CES 3000.00 13492.00 0.00 134.916667 ", "INT 13491.67 805.00 0.00 5.966667 ",
                            "VAC 3000.00 5342.00 0.00 53.416667 ", "PRI 3000.00 1492.00 0.00 14.916667 "}));

  // The lookups, with the header of E1 and concept VAC current.
  ASSERT_EQ(policy(s, "VAC", "LD003", [](finiquito_store*) { return int{FINIQUITO_OK}; }), FINIQUITO_OK);
  char value[32];
  ASSERT_EQ(finiquito_VARCPTDEF(s, "PRI", "RS", "R1", "LdfDfs:Dias_Pag", 0, value, sizeof value), FINIQUITO_OK);
  EXPECT_STREQ(value, "1500");
  ASSERT_EQ(finiquito_HALLARSLRCPT(s, "CES", 360, "", termination, value, sizeof value), FINIQUITO_OK);
  EXPECT_STREQ(value, "B") << "no salary type configured: the basic salary";
  uint8_t flag = 9;
  seen.messages.clear();
  ASSERT_EQ(finiquito_CPTO_REL(s, "VAC", 1, &flag), FINIQUITO_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(seen.messages, std::vector<std::string>{"Concepto Sin Salario Definido VAC |Relacion E1 no Matriculada en VAC "});
  seen.messages.clear();
  ASSERT_EQ(finiquito_BASELQD(s, "C7", "G1"), FINIQUITO_OK);
  EXPECT_TRUE(seen.messages.empty()) << "a group with a member concept";
  ASSERT_EQ(finiquito_BASELQD(s, "C7", "G9"), FINIQUITO_OK);
  EXPECT_EQ(seen.messages, std::vector<std::string>{"Agrupacion G9 del C7 Sin Conceptos - Revise"});
  ASSERT_EQ(finiquito_TABLAIMP(s, 15, "R1", &flag), FINIQUITO_OK);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(finiquito_TABLAIMP(s, 30, "R1", &flag), FINIQUITO_OK);
  EXPECT_EQ(flag, 0);
  double days = -1;
  ASSERT_EQ(finiquito_TOMARAPE(s, yearStart, 1.0, &days), FINIQUITO_OK);
  EXPECT_EQ(days, 2) << "16 hours of 8";
  ASSERT_EQ(finiquito_TOMARAPE(s, termination, 1.0, &days), FINIQUITO_OK);
  EXPECT_EQ(days, 0) << "no absence from the termination date on";
  int32_t n = -1;
  ASSERT_EQ(finiquito_TOMARMTVRET(s, &n), FINIQUITO_OK);
  EXPECT_EQ(n, 1) << "reason R1 is marked for VAC";
  ASSERT_EQ(finiquito_VEAULTPAG(s, &n), FINIQUITO_OK);
  EXPECT_EQ(n, 15);

  // The fatal prompt: a statement that cannot be prepared (the salary
  // history is gone before a new store first reads it).
  finiquito_close(s);
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK) << finiquito_last_error();
  finiquito_set_fatal_callback(s, onFatal, &seen);
  ASSERT_EQ(finiquito_load_parameters(s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_load_queue(s), FINIQUITO_OK);
  exec("DROP TABLE HSL");
  ASSERT_EQ(finiquito_set_settlement_type(s, "Particular"), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "E1", nullptr), FINIQUITO_OK);
  seen.goOn = 1;
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_OK) << finiquito_last_error();
  EXPECT_EQ(seen.fatal, std::vector<std::string>{"1 no such table: HSL"});
  seen.goOn = 0;
  seen.fatal.clear();
  ASSERT_EQ(finiquito_set_header(s, "E1", nullptr), FINIQUITO_OK);
  EXPECT_EQ(finiquito_O_DEF(s), FINIQUITO_ERROR);
  EXPECT_EQ(seen.fatal, std::vector<std::string>{"1 no such table: HSL"});
  EXPECT_NE(std::string(finiquito_last_error()).find("no such table: HSL"), std::string::npos)
      << finiquito_last_error();
  finiquito_close(s);
}

}  // namespace
TEST_F(CApiTest, ATextCutToItsBufferNeverEndsInHalfACharacter) {
  {
    SQLite::Database d(db, SQLite::OPEN_READWRITE);
    d.exec("UPDATE LQE SET MotRetiro = 'DSÑ' WHERE Empleado = '1001'");
  }
  finiquito_store* s = nullptr;
  ASSERT_EQ(finiquito_open(db.c_str(), &s), FINIQUITO_OK);
  ASSERT_EQ(finiquito_set_header(s, "1001", "2024-06-30"), FINIQUITO_OK) << finiquito_last_error();
  char out[8];
  EXPECT_EQ(finiquito_header_field(s, "MotRetiro", out, 4), FINIQUITO_TRUNCATED);
  EXPECT_STREQ(out, "DS") << "Ñ takes two bytes, and only one is left";
  EXPECT_EQ(finiquito_header_field(s, "MotRetiro", out, 5), FINIQUITO_OK);
  EXPECT_STREQ(out, "DSÑ");
  finiquito_close(s);
}

}  // namespace finiquito::testing
