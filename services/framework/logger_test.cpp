/*
 * Drives the process-wide logger against real files and compares what lands on disk with the exact
 * JSON lines expected. A typical test opens the log, creates task_logger objects, which write a
 * begin record when built and an end record when destroyed, and reads the file back once their
 * scope has closed. The logger is a singleton and ignores a second open, so the fixture resets it
 * around each test; otherwise a test would go on writing to the previous one's file. The rotation
 * test also swaps the logger's clock for a variable it sets itself.
 */
#include "framework/logger.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "framework/testing.h"
#include "test_support.h"

namespace qvx_service {
namespace {

using test_support::read_lines;
using test_support::temp_folder;
using namespace std::chrono;

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_logger(); }
    void TearDown() override { testing::reset_logger(); }

    // Level 10 is the lowest threshold open accepts, so by default none of the levels used here is
    // filtered out. The logs subfolder is not made here, so open has to create it.
    std::string open_log(int level = 10, const std::string& name = "TEST") {
        const std::string path = folder_.file("logs/service.log");
        logger::instance().open(path, level, name);
        return path;
    }

    // Destroyed only after TearDown has run, so the logger is reset before its folder object goes
    // away.
    temp_folder folder_;
};

// A parse error is recorded as a failure but does not stop the test. The document is returned
// either way, so callers that read members rely on the line being an object.
rapidjson::Document parse(const std::string& line) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    EXPECT_FALSE(d.HasParseError()) << line;
    return d;
}

// Writes the value again with rapidjson's plain Writer, which adds no blanks and keeps member
// order. Text equal to the original line therefore shows that the logger used no extra blanks and
// the same escape forms.
std::string compact(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// rapidjson keeps members in document order, repeated names included, so the result can be
// compared with an expected order.
std::vector<std::string> member_names(const rapidjson::Value& object) {
    std::vector<std::string> names;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) names.emplace_back(it->name.GetString());
    return names;
}

// A clock the tests move by hand.
system_clock::time_point fake_now;
system_clock::time_point fake_clock() { return fake_now; }

// std::tm counts years from 1900 and months from 0, so February 2016 is stored as 116 and 1.
// timegm reads the fields as UTC whatever the machine's time zone, and the microseconds are added
// afterwards because time_t here carries whole seconds.
system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s, int micros = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return system_clock::from_time_t(timegm(&t)) + microseconds(micros);
}

TEST_F(LoggerTest, RecordsAreCompactJsonLinesWithHeaderFirst) {
    const std::string path = open_log(10, "ECHO");
    {
        logger::task_logger root("", "Root", "", 0, 0);
        // viewer, 4242 and 17 describe the parent and come out as the nested parent object. The
        // JSON text is spliced into the begin record: its outer braces go and its members follow
        // parent.
        logger::task_logger task("g-1", "Request", "viewer", 4242, 17,
                                 R"({"reqAccepted":true,"req":{"method":"POST"}})");
        task.log_message(20, "hello");
        // The blanks must disappear while b stays ahead of a: members are neither sorted nor
        // regrouped.
        task.log_json(30, R"({ "b" : 1, "a" : {"c":[1,2]} })");
        EXPECT_EQ(root.task_id(), 1u);
        EXPECT_EQ(task.task_id(), 2u);
    }
    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<std::string> header = {"gid", "name", "time", "pid", "level", "tid", "taskid"};
    const std::regex time_form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const auto& line : lines) {
        auto d = parse(line);
        auto names = member_names(d);
        // Has to be an ASSERT: std::equal below reads seven names and would run past the end of a
        // shorter list.
        ASSERT_GE(names.size(), header.size()) << line;
        EXPECT_TRUE(std::equal(header.begin(), header.end(), names.begin())) << line;
        EXPECT_EQ(std::string(d["name"].GetString()), "ECHO");
        EXPECT_TRUE(std::regex_match(std::string(d["time"].GetString()), time_form)) << line;
        EXPECT_EQ(d["pid"].GetUint64(), static_cast<std::uint64_t>(::getpid()));
        EXPECT_EQ(compact(d), line);  // no blanks or line breaks between tokens
    }
    // The task's own members follow the header in the writer's order.
    EXPECT_EQ(member_names(parse(lines[1])),
              (std::vector<std::string>{"gid", "name", "time", "pid", "level", "tid", "taskid", "taskBegin", "taskName",
                                        "parent", "reqAccepted", "req"}));
    EXPECT_EQ(lines[1].substr(lines[1].find("\"taskBegin\"")),
              R"("taskBegin":true,"taskName":"Request","parent":{"name":"viewer","pid":4242,"taskid":17},)"
              R"("reqAccepted":true,"req":{"method":"POST"}})");
    // The thread id differs from run to run, so the expected tail is cut from the line itself.
    // What is really checked is that level is 20 and that tid follows it directly.
    EXPECT_EQ(lines[2].substr(lines[2].find("\"level\"")),
              R"("level":20,)" + lines[2].substr(lines[2].find("\"tid\"")));
    // The closing brace in the searched text shows that msg is the last member.
    EXPECT_NE(lines[2].find(R"("taskid":2,"msg":"hello"})"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(R"("taskid":2,"b":1,"a":{"c":[1,2]}})"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find(R"("taskid":2,"taskEnd":true})"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find(R"("gid":"","name":"ECHO")"), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find(R"("taskid":1,"taskEnd":true})"), std::string::npos) << lines[5];
}

TEST_F(LoggerTest, StringsAreEscapedAsJsonRequires) {
    // The service's name and the task's gid, which start every record, as well as a message.
    const std::string path = open_log(10, "E\"C\\O\t");
    static const char text[] = "q\"b\\/ \b\t\n\f\r\x01\x1f\x7f \xC3\xA9 \xFF";
    // A byte that is not UTF-8 becomes U+FFFD: the line stays valid JSON text.
    const std::string escaped = "q\\\"b\\\\/ \\b\\t\\n\\f\\r\\u0001\\u001F\x7f \xC3\xA9 \xEF\xBF\xBD";
    {
        logger::task_logger task(std::string(text, sizeof text - 1), "Root", "", 0, 0);
        task.log_message(30, std::string(text, sizeof text - 1));
    }
    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        // rfind with position 0 is a starts-with test. Running it on the begin, message and end
        // lines shows that the escaped gid and name are the same in each.
        EXPECT_EQ(line.rfind("{\"gid\":\"" + escaped + R"(","name":"E\"C\\O\t","time":")", 0), 0u) << line;
        EXPECT_EQ(compact(parse(line)), line);
    }
    EXPECT_NE(lines[1].find("\"msg\":\"" + escaped + "\"}"), std::string::npos) << lines[1];
}

// Each offending byte gets its own replacement character, not one per broken sequence: ED A0 80
// gives three, and E2 82 before a quote gives two followed by the escaped quote.
TEST_F(LoggerTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string path = open_log();
    const std::string fffd = "\xEF\xBF\xBD";
    // The literal with 0x80 is split in two because a hex escape takes every hex digit that
    // follows, and the b would become part of it.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // kept
        {"a\x80"
         "b",
         "a" + fffd + "b"},                               // lone continuation
        {"\xC0\xAF", fffd + fffd},                        // overlong '/'
        {"\xE0\x80\xAF", fffd + fffd + fffd},             // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xE2\x82", fffd + fffd},                        // cut at the end
        {"\xE2\x82\"", fffd + fffd + "\\\""},             // cut before a quote
    };
    // Records written one by one, and records held and posted together in one write.
    for (const bool hold : {false, true}) {
        using write_failure = logger::task_logger::write_failure;
        // The task ends with each pass, so its held records must have reached the file by the time
        // it is read after the loop.
        logger::task_logger task("\xFFgid", "Root", "", 0, 0, std::nullopt,
                                 hold ? write_failure::ignore : write_failure::raise, hold);
        for (const auto& c : cases) task.log_message(30, c.in);
    }
    const auto lines = read_lines(path);
    // Each pass gives a begin record, eight cases and an end record, ten lines in all. The second
    // pass thus starts at index 10, and case i is at first + i + 1.
    ASSERT_EQ(lines.size(), 2 * (std::size(cases) + 2));
    for (std::size_t first : {std::size_t{0}, std::size(cases) + 2}) {
        EXPECT_EQ(lines[first].rfind("{\"gid\":\"" + fffd + "gid\"", 0), 0u) << lines[first];
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_NE(lines[first + i + 1].find("\"msg\":\"" + cases[i].out + "\"}"), std::string::npos)
                << first << "+" << i << ": " << lines[first + i + 1];
        }
        EXPECT_NE(lines[first + std::size(cases) + 1].find("\"taskEnd\":true"), std::string::npos);
    }
}

TEST_F(LoggerTest, PostedLinesAreNumberedOneByOneAndEachEndsWithItsLineEnd) {
    const std::string path = open_log();
    logger& log = logger::instance();
    const std::uint64_t before = log.post_line(R"({"a":0})");
    // The empty line counts and takes a number of its own, so this call advances the count by
    // three. The number returned belongs to the last line posted.
    const std::uint64_t three = log.post_lines("{\"a\":1}\n\n{\"b\":\"\xFF\"}\n");
    const std::uint64_t one = log.post_lines(R"({"c":3})");  // its line end is added
    EXPECT_EQ(three - before, 3u);
    EXPECT_EQ(one - three, 1u);
    // Posting does not wait for the file. Waiting for the highest number covers the earlier lines
    // too, so the whole content can be compared next.
    log.wait_written(one);
    EXPECT_EQ(test_support::read_file(path), "{\"a\":0}\n{\"a\":1}\n\n{\"b\":\"\xEF\xBF\xBD\"}\n{\"c\":3}\n");
}

TEST_F(LoggerTest, PostedRecordsFromManyThreadsAreAllWrittenInTheirOrder) {
    const std::string path = open_log();
    constexpr int threads = 8, records = 2000;
    std::vector<std::thread> writers;
    // The threads only count misses; the expectation is checked once on the main thread after the
    // join.
    std::atomic<int> missing_after_wait{0};
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, &path, &missing_after_wait] {
            // The gid carries the thread's number, which is read back below to tell the writers
            // apart.
            logger::task_logger task("g" + std::to_string(t), "Request", "p", 1, 1, std::nullopt,
                                     logger::task_logger::write_failure::ignore);
            for (int i = 0; i < records; ++i) task.log_message(30, std::to_string(i));
            task.wait_until_written();
            // Once waited for, the task's last record is in the file.
            const std::string text = test_support::read_file(path);
            if (text.find("\"gid\":\"g" + std::to_string(t) + "\"") == std::string::npos ||
                text.find("\"msg\":\"" + std::to_string(records - 1) + "\"") == std::string::npos)
                ++missing_after_wait;
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(missing_after_wait.load(), 0);
    const auto lines = read_lines(path);
    // 8 threads with 2000 messages plus begin and end each give 16016 lines. The join comes first,
    // so the end records are already written.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * (records + 2)));
    // next[t] is the number expected from thread t's next message. Lines of different threads may
    // interleave freely, but a lost, doubled or swapped record within one thread breaks its count.
    std::vector<int> next(threads, 0);
    for (const auto& line : lines) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        ASSERT_TRUE(d.IsObject()) << line;
        // Begin and end records carry no msg and take no part in the count.
        if (!d.HasMember("msg")) continue;
        const int t = std::stoi(std::string(d["gid"].GetString()).substr(1));
        EXPECT_EQ(std::stoi(d["msg"].GetString()), next[t]++) << line;
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], records);
}

// Fractions are cut, not rounded: 123999 microseconds give .123, and rounding 999999 would carry
// the 1999 case into the year 2000. The other cases cover a leap day in a century year and the
// first second beyond a signed 32-bit time_t.
TEST(LogTime, TwentyFourCharactersCutToMilliseconds) {
    struct {
        system_clock::time_point time;
        const char* text;
    } cases[] = {
        {utc(2016, 2, 17, 11, 11, 23, 123999), "2016-02-17T11:11:23.123Z"},
        {utc(1999, 12, 31, 23, 59, 59, 999999), "1999-12-31T23:59:59.999Z"},
        {utc(2000, 2, 29, 0, 0, 0, 0), "2000-02-29T00:00:00.000Z"},
        {utc(2038, 1, 19, 3, 14, 8, 1000), "2038-01-19T03:14:08.001Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_log_time(c.time), c.text);
}

TEST_F(LoggerTest, RecordsBelowTheThresholdAreNotWritten) {
    const std::string path = open_log(40);
    {
        logger::task_logger task("", "Root", "", 0, 0);  // begin and end are level 30: not written
        task.log_message(39, "below");
        task.log_message(40, "at");
        task.log_message(50, "above");
        // The level test comes first: a text that is not JSON is not even looked at.
        EXPECT_NO_THROW(task.log_json(20, "not json"));
    }
    const auto lines = read_lines(path);
    // The threshold itself passes, so 40 and 50 remain. The begin and end records are filtered
    // like any other, which is why the usual two extra lines are absent.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"("msg":"at")"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("msg":"above")"), std::string::npos);
}

// The order of the steps matters: the first successful open fixes the file and level until a
// reset, so the refused calls come before it.
TEST_F(LoggerTest, OpenFailures) {
    // 9 and 61 lie just outside the accepted range of 10 to 60.
    struct {
        int level;
        const char* message;
    } levels[] = {{9, "Log level is incorrect."}, {61, "Log level is incorrect."}};
    for (const auto& c : levels) {
        try {
            logger::instance().open(folder_.file("a.log"), c.level, "X");
            ADD_FAILURE() << c.level;
        } catch (const logger::invalid_parameter_exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A folder that cannot be made (a file stands in its way).
    test_support::write_file(folder_.file("plain"), "x");
    try {
        logger::instance().open(folder_.file("plain/sub/a.log"), 30, "X");
        ADD_FAILURE();
    } catch (const logger::io_exception& e) {
        EXPECT_EQ(e.message(), "Can't create or open log file.");
    }
    // Before a successful open every record is refused.
    try {
        // The constructor already writes the begin record, so the refusal shows up there and not
        // at a later message.
        logger::task_logger task("", "Root", "", 0, 0);
        ADD_FAILURE();
    } catch (const logger::not_initialized_exception& e) {
        EXPECT_EQ(e.message(), "Logger is not initialized.");
    }
    // 10 and 60 are accepted, and a second open changes nothing.
    logger::instance().open(folder_.file("first.log"), 60, "FIRST");
    logger::instance().open(folder_.file("second.log"), 10, "SECOND");
    EXPECT_EQ(logger::instance().file_path(), folder_.file("first.log"));
    // Had the second open taken effect, its level 10 would have enabled 59.
    EXPECT_FALSE(logger::instance().enabled(59));
    EXPECT_TRUE(logger::instance().enabled(60));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("second.log")));
}

TEST_F(LoggerTest, InvalidJsonIsRefusedAndTheTaskGoesOn) {
    const std::string path = open_log();
    {
        logger::task_logger task("", "Root", "", 0, 0);
        // The text must be exactly one JSON object, since its members are spliced into the record.
        // An array, text after the object and an empty string are therefore refused.
        for (const char* text : {"not json", "[1,2]", "{\"a\":1} trailing", ""}) {
            try {
                task.log_json(30, text);
                ADD_FAILURE() << text;
            } catch (const logger::invalid_parameter_exception& e) {
                EXPECT_EQ(e.message(), "Incoming JSON string is invalid.");
            }
        }
        try {
            // The constructor throws, so the object never exists, its destructor does not run and
            // no end record for it appears in the file.
            logger::task_logger bad("", "Request", "", 0, 0, "{broken");
            ADD_FAILURE();
        } catch (const logger::invalid_parameter_exception& e) {
            EXPECT_EQ(e.message(), "RequestAccepted JSON string is invalid.");
        }
        task.log_json(30, "{}");
    }
    const auto lines = read_lines(path);
    // The begin record, the {} record and the end record: the refused calls left nothing behind,
    // not even a partial line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(member_names(parse(lines[1])).size(), 7u);  // {} gives the header alone
    EXPECT_NE(lines[2].find("taskEnd"), std::string::npos);
}

TEST_F(LoggerTest, RotatesOnUtcDateChangeKeepingSevenOldFiles) {
    const std::string path = folder_.file("rot.log");
    test_support::write_file(path, "from an earlier day\n");
    testing::set_logger_clock(fake_clock);
    // One millisecond before midnight UTC. Day 1 starts at 00:00:00 on 2 March, so the first
    // rotation shows that the date decides, not the time elapsed.
    fake_now = utc(2024, 3, 1, 23, 59, 59, 999000);
    logger::instance().open(path, 10, "ROT");
    logger::task_logger task("", "Root", "", 0, 0);  // first record of the process: no rotation
    task.log_message(30, "day 0");
    EXPECT_FALSE(std::filesystem::exists(path + ".1"));

    for (int day = 1; day <= 10; ++day) {
        fake_now = utc(2024, 3, 1, 0, 0, 0) + hours(24 * day);
        task.log_message(30, "day " + std::to_string(day) + " first");
        task.log_message(30, "day " + std::to_string(day) + " second");
        const auto current = read_lines(path);
        ASSERT_EQ(current.size(), 2u) << day;  // the first record after the change opens the new file
        EXPECT_NE(current[0].find("first"), std::string::npos);
        const auto previous = read_lines(path + ".1");
        ASSERT_FALSE(previous.empty());
        EXPECT_NE(previous.back().find("day " + std::to_string(day - 1)), std::string::npos);
    }
    // After ten changes the current file holds day 10 and file .n holds day 10 - n, so .1 is day 9
    // and .7 is day 3.
    for (int n = 1; n <= 7; ++n) EXPECT_TRUE(std::filesystem::exists(path + "." + std::to_string(n))) << n;
    EXPECT_FALSE(std::filesystem::exists(path + ".8"));
    // .7 is the oldest kept: day 3 (days 0..2 and the earlier file are gone).
    EXPECT_NE(read_lines(path + ".7").front().find("day 3 first"), std::string::npos);
    // A date change within the same second of the day still rotates; the same date does not.
    fake_now += hours(1);
    task.log_message(30, "same day");
    // Day 10's two records plus this one. The task is still alive, so no end record is counted.
    EXPECT_EQ(read_lines(path).size(), 3u);
}

TEST_F(LoggerTest, AFailedWriteIsRetriedAndEachOutageReportedOnce) {
    const std::string path = open_log();
    std::vector<std::string> outages;
    // The observer holds outages by reference. task is declared after it and so destroyed first,
    // which means the vector still exists when the end record is written.
    logger::instance().set_failure_observer([&](const std::string& m) { outages.push_back(m); });
    logger::task_logger task("", "Root", "", 0, 0);

    testing::break_log_file();
    try {
        task.log_message(30, "lost");
        ADD_FAILURE();
    } catch (const logger::io_exception& e) {
        EXPECT_EQ(e.message(), "Can't write to log file.");
    }
    // While the file cannot be reopened the outage is not reported again.
    std::filesystem::rename(path, path + ".moved");
    // A folder under the log's own name makes reopening fail, which gives the other message. The
    // begin record has moved away with the renamed file.
    std::filesystem::create_directory(path);
    try {
        task.log_message(30, "lost too");
        ADD_FAILURE();
    } catch (const logger::io_exception& e) {
        EXPECT_EQ(e.message(), "Can't create or open log file.");
    }
    std::filesystem::remove(path);
    task.log_message(30, "back");
    testing::break_log_file();
    // A record got through in between, so this failure starts a new outage. Three writes fail in
    // total, but only two reports are expected.
    EXPECT_THROW(task.log_message(30, "lost again"), logger::io_exception);
    task.log_message(30, "back again");

    EXPECT_EQ(outages, (std::vector<std::string>{"Can't write to log file.", "Can't write to log file."}));
    const auto lines = read_lines(path);
    // Records that failed are not written later, the begin record is in the moved file, and the
    // task has not ended yet, so just the two successful records are here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"back\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"back again\""), std::string::npos);
}

TEST_F(LoggerTest, ChildErrorOutputGivesAtMostTenTrimmedLines) {
    const std::string path = open_log();
    {
        logger::task_logger task("", "Root", "", 0, 0);
        // Blank lines give no record and the carriage returns are dropped. Blanks at both ends are
        // trimmed and the inner tab becomes a space, so the last line turns into b and c with two
        // spaces between them.
        task.parse_process_output("a\r\n\r\n\tb\t c \r\n");
        std::string many;
        for (int i = 0; i < 25; ++i) many += "line " + std::to_string(i) + "\n";
        task.parse_process_output(many);
    }
    const auto lines = read_lines(path);
    // Begin and end, two lines from the first call and ten of the 25 from the second. The limit is
    // counted for each call, as the first call's lines do not reduce the second's ten.
    ASSERT_EQ(lines.size(), 2u + 2u + 10u);
    EXPECT_NE(lines[1].find(R"("level":20,)"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("processOutput":"a","processOutputLineLimit":1000,"kind":"stderr"})"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(R"("processOutput":"b  c",)"), std::string::npos) << lines[2];
    EXPECT_NE(lines[12].find(R"("processOutput":"line 9",)"), std::string::npos) << lines[12];
}

}  // namespace
}  // namespace qvx_service
