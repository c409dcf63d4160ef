// The C interface's rules that a C program cannot easily show: a store
// belongs to its thread, a newer store on the thread retires the older
// handle, and every failure comes back as a status with its text.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "finiquito/finiquito.h"

namespace finiquito::testing {
namespace {

class CApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("finiquito-capi-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = (dir / "p.db").string();
    app::createDemo(db);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string db;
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
  for (int goOn : {1, 0}) {
    SCOPED_TRACE(goOn ? "going on" : "stopping");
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
  }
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
