#include "platform/eventlog/eventlog.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include "platform/eventlog/testing.h"

namespace platform::eventlog {
namespace {

TEST(Eventlog, MessageCarriesIdAndTextAsData) {
    testing::capture cap;
    report("Quorvex Echo Service", kind::error, 0x0C000001, "100% done %s %n");
    report("Quorvex Echo Service", kind::information, 1, "The service is started.");
    report("Other Source", kind::warning, 7, "line one\nline two");

    auto records = cap.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "[0x0C000001] 100% done %s %n");
    EXPECT_EQ(records[0].priority, LOG_DAEMON | LOG_ERR);
    EXPECT_EQ(records[1].message, "[0x00000001] The service is started.");
    EXPECT_EQ(records[1].priority, LOG_DAEMON | LOG_INFO);
    // The ident is fixed by the first report of the process; a later source is named in the text.
    EXPECT_EQ(records[2].ident, "Quorvex Echo Service");
    EXPECT_EQ(records[2].message, "[0x00000007] Other Source: line one\nline two");
    EXPECT_EQ(records[2].priority, LOG_DAEMON | LOG_WARNING);
}

}  // namespace
}  // namespace platform::eventlog
