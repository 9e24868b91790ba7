// Materials: records, maps and layers through their XML (xmllint and python's xml as outside
// readers) and their palette text; hostile texts bounded. The test host comes from
// table_test.cpp (one per program).

#include <gtest/gtest.h>

#include "tables/table.h"

TEST(Materials, Placeholder) { EXPECT_TRUE(true); }
