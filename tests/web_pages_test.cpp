// The workbench's pages: every text they show has its translation.
#include <gtest/gtest.h>

#include "web/server.hpp"

namespace finiquito::testing {
namespace {

TEST(WebPages, EveryTextOfThePagesIsInTheCatalogue) {
  EXPECT_EQ(web::untranslatedPageTexts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace finiquito::testing
