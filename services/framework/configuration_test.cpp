#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "framework/configuration_internal.h"
#include "framework/server_settings.h"
#include "framework/testing.h"
#include "test_support.h"

namespace qvx_service {
namespace {

using test_support::temp_folder;
using test_support::write_file;

std::string load_error(const std::string& file_name) {
    try {
        configuration_internal config(file_name);
    } catch (const configuration_exception& e) {
        return e.what();
    }
    return "(loaded)";
}

TEST(Configuration, LoadFailures) {
    temp_folder folder;
    write_file(folder.file("bom.json"), "\xEF\xBB\xBF{\"port\":1}");
    write_file(folder.file("trailing.json"), "{\"port\":1} x");
    write_file(folder.file("comment.json"), "{\"port\":1 /* no */}");
    write_file(folder.file("empty.json"), "");
    write_file(folder.file("ok.json"), " \n{\"port\":1}\n ");
    const std::string invalid = "Configuration file is not a valid json file.";
    EXPECT_EQ(load_error(folder.file("bom.json")), invalid);
    EXPECT_EQ(load_error(folder.file("trailing.json")), invalid);
    EXPECT_EQ(load_error(folder.file("comment.json")), invalid);
    EXPECT_EQ(load_error(folder.file("empty.json")), invalid);
    EXPECT_EQ(load_error(folder.file("ok.json")), "(loaded)");
    EXPECT_EQ(load_error(folder.file("missing.json")), "Can't open configuration file: " + folder.file("missing.json"));
    EXPECT_EQ(load_error(folder.path()), "Can't open configuration file: " + folder.path());
}

TEST(Configuration, FileNameIsExpandedAndMadeAbsolute) {
    temp_folder folder;
    write_file(folder.file("svc.json"), "{}");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    ::setenv("QVX_CFG_NAME", "svc", 1);
    configuration_internal relative("%QVX_CFG_NAME%.json");
    configuration_internal dotted("./svc.json");
    std::filesystem::current_path(previous);
    EXPECT_EQ(relative.get_file_name(), folder.file("svc.json"));
    EXPECT_EQ(dotted.get_file_name(), folder.path() + "/./svc.json");  // dot segments stay
    EXPECT_EQ(make_absolute("/x/../y"), "/x/../y");
}

TEST(Configuration, TypedAccess) {
    temp_folder folder;
    write_file(folder.file("c.json"),
               R"({"b":true,"i":5,"neg":-7,"big":5000000000,"d":5.0,"e":1e3,"s":"text","n":null,)"
               R"("nul":"a\u0000b","o":{"i":1},"dup":1,"dup":2})");
    configuration_internal config(folder.file("c.json"));
    struct {
        const char* name;
        bool has, null, boolean, integer, real, string;
    } cases[] = {
        {"b", true, false, true, false, false, false},   {"i", true, false, false, true, false, false},
        {"neg", true, false, false, true, false, false}, {"big", true, false, false, false, false, false},
        {"d", true, false, false, false, true, false},   {"e", true, false, false, false, true, false},
        {"s", true, false, false, false, false, true},   {"n", true, true, false, false, false, false},
        {"o", true, false, false, false, false, false},  {"missing", false, false, false, false, false, false},
        {"I", false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config.has(c.name), c.has) << c.name;
        EXPECT_EQ(config.is_null(c.name), c.null) << c.name;
        EXPECT_EQ(config.is_bool(c.name), c.boolean) << c.name;
        EXPECT_EQ(config.is_int(c.name), c.integer) << c.name;
        EXPECT_EQ(config.is_double(c.name), c.real) << c.name;
        EXPECT_EQ(config.is_string(c.name), c.string) << c.name;
    }
    EXPECT_TRUE(config.get_bool("b"));
    EXPECT_EQ(config.get_int("neg"), -7);
    EXPECT_EQ(config.get_double("e"), 1000.0);
    EXPECT_EQ(config.get_string("s"), "text");
    EXPECT_EQ(config.get_string("nul"), "a");  // up to the first NUL
    EXPECT_EQ(config.get_int("dup"), 1);       // the first occurrence counts

    struct {
        std::function<void()> get;
        const char* message;
    } failures[] = {
        {[&] { config.get_bool("i"); }, "Bool value for requested'i' is not found in configuration"},
        {[&] { config.get_int("d"); }, "Int value for requested'd' is not found in configuration"},
        {[&] { config.get_int("big"); }, "Int value for requested'big' is not found in configuration"},
        {[&] { config.get_double("i"); }, "Double value for requested'i' is not found in configuration"},
        {[&] { config.get_string("missing"); }, "String value for requested'missing' is not found in configuration"},
        {[&] { config.get_path("i"); }, "String value for requested'i' is not found in configuration"},
    };
    for (const auto& f : failures) {
        try {
            f.get();
            ADD_FAILURE() << f.message;
        } catch (const configuration_exception& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}

TEST(Configuration, RootArrayHasNoMembers) {
    temp_folder folder;
    write_file(folder.file("a.json"), R"([{"port":1}])");
    configuration_internal config(folder.file("a.json"));
    EXPECT_FALSE(config.has("port"));
    try {
        validate_server_settings(config);
        ADD_FAILURE();
    } catch (const configuration_exception& e) {
        EXPECT_STREQ(e.what(), "Missing parameter: 'port'");
    }
}

TEST(Configuration, PathsResolveAgainstTheFileFolder) {
    temp_folder folder;
    std::filesystem::create_directories(folder.file("svc/cfg"));
    const std::string cfg = folder.file("svc/cfg");
    ::setenv("QVX_CFG_LOGS", "/var/tmp/logs", 1);
    ::setenv("QVX_CFG_REL", "rel", 1);
    ::unsetenv("QVX_CFG_UNSET");
    struct {
        const char* value;
        std::string expected;
    } cases[] = {
        {"../logs/pdf.log", cfg + "/../logs/pdf.log"},
        {"pdf.log", cfg + "/pdf.log"},
        {"/logs/pdf.log", "/logs/pdf.log"},
        {"  /logs/pdf.log", "  /logs/pdf.log"},  // absolute: kept as written, blanks included
        {"  logs/pdf.log", cfg + "/logs/pdf.log"},
        {"%QVX_CFG_LOGS%/pdf.log", "/var/tmp/logs/pdf.log"},
        {"%QVX_CFG_REL%/pdf.log", cfg + "/rel/pdf.log"},
        {"%QVX_CFG_UNSET%/pdf.log", cfg + "/%QVX_CFG_UNSET%/pdf.log"},
        {"\\logs\\pdf.log", cfg + "/\\logs\\pdf.log"},  // a backslash is an ordinary character
        {"C:\\logs\\pdf.log", cfg + "/C:\\logs\\pdf.log"},
    };
    std::string text = "{";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string escaped;
        for (const char* p = cases[i].value; *p; ++p) {
            if (*p == '\\') escaped += '\\';
            escaped += *p;
        }
        text += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":\"" + escaped + "\"";
    }
    text += "}";
    write_file(cfg + "/svc.json", text);
    configuration_internal config(cfg + "/svc.json");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(config.get_path("p" + std::to_string(i)), cases[i].expected) << cases[i].value;
    }
}

TEST(ServerSettings, ValidationOrderAndMessages) {
    temp_folder folder;
    const std::string good = R"("port":8085,"threadCount":4,"logLevel":30,"logFileLocation":"x.log")";
    struct {
        std::string json;
        const char* message;  // null: valid
    } cases[] = {
        {"{" + good + "}", nullptr},
        {R"({"threadCount":4,"logLevel":30,"logFileLocation":"x.log"})", "Missing parameter: 'port'"},
        {R"({"port":"8085","threadCount":4,"logLevel":30,"logFileLocation":"x.log"})",
         "Invalid 'port' parameter value Format."},
        {R"({"port":8085.0,"threadCount":4,"logLevel":30,"logFileLocation":"x.log"})",
         "Invalid 'port' parameter value Format."},
        {R"({"port":-1,"threadCount":4,"logLevel":30,"logFileLocation":"x.log"})", nullptr},
        {R"({"address":1,)" + good + "}", "Invalid 'address' parameter value format."},
        {R"({"address":"anything",)" + good + "}", nullptr},
        {R"({"port":1,"logLevel":30,"logFileLocation":"x.log"})", "Missing 'threadCount' parameter."},
        {R"({"port":1,"threadCount":0,"logLevel":30,"logFileLocation":"x.log"})",
         "Invalid threadCount parameter value."},
        {R"({"port":1,"threadCount":10001,"logLevel":30,"logFileLocation":"x.log"})",
         "Invalid threadCount parameter value."},
        {R"({"port":1,"threadCount":-1,"logLevel":30,"logFileLocation":"x.log"})",
         "Invalid threadCount parameter value."},
        {R"({"port":1,"threadCount":1,"logLevel":30,"logFileLocation":"x.log"})", nullptr},
        {R"({"port":1,"threadCount":10000,"logLevel":30,"logFileLocation":"x.log"})", nullptr},
        {R"({"port":1,"threadCount":4.0,"logLevel":30,"logFileLocation":"x.log"})",
         "Invalid 'threadCount' parameter value type."},
        {R"({"port":1,"threadCount":"","logLevel":30,"logFileLocation":"x.log"})",
         "Invalid threadCount parameter value."},
        {R"({"port":1,"threadCount":"auto","logLevel":30,"logFileLocation":"x.log"})", nullptr},
        {"{" + good + R"(,"requestTimeout":1})", nullptr},
        {"{" + good + R"(,"requestTimeout":86400})", nullptr},
        {"{" + good + R"(,"requestTimeout":0})", "Invalid requestTimeout parameter value."},
        {"{" + good + R"(,"requestTimeout":86401})", "Invalid requestTimeout parameter value."},
        {"{" + good + R"(,"requestTimeout":"60"})", "Invalid 'requestTimeout' parameter value format."},
        {R"({"port":1,"threadCount":4,"logFileLocation":"x.log"})", "Missing 'logLevel' parameter."},
        {R"({"port":1,"threadCount":4,"logLevel":"30","logFileLocation":"x.log"})",
         "Invalid 'logLevel' parameter value format."},
        {R"({"port":1,"threadCount":4,"logLevel":99,"logFileLocation":"x.log"})", nullptr},  // range: when opened
        {R"({"port":1,"threadCount":4,"logLevel":30})", "Missing 'logFileLocation' parameter."},
        {R"({"port":1,"threadCount":4,"logLevel":30,"logFileLocation":null})",
         "Invalid 'logFileLocation' parameter value format."},
        // The first failing check wins.
        {R"({"port":"x","threadCount":0})", "Invalid 'port' parameter value Format."},
    };
    for (const auto& c : cases) {
        write_file(folder.file("s.json"), c.json);
        configuration_internal config(folder.file("s.json"));
        try {
            validate_server_settings(config);
            EXPECT_EQ(c.message, nullptr) << c.json;
        } catch (const configuration_exception& e) {
            ASSERT_NE(c.message, nullptr) << c.json << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message) << c.json;
        }
    }
}

TEST(ServerSettings, DefaultsAndTheSettingsRecord) {
    testing::reset_logger();
    temp_folder folder;
    write_file(folder.file("s.json"),
               R"({"port":8085,"threadCount":"auto","logLevel":30,"logFileLocation":"l/x.log"})");
    configuration_internal config(folder.file("s.json"));
    EXPECT_EQ(get_server_address(config), "0.0.0.0");
    EXPECT_EQ(get_server_port(config), "8085");
    EXPECT_EQ(get_log_file_location(config), folder.file("l/x.log"));
    EXPECT_EQ(get_request_timeout(config), std::chrono::seconds(60));

    logger::instance().open(get_log_file_location(config), 30, "S");
    {
        logger::task_logger root("", "Root", "", 0, 0);
        log_server_settings(config, root);
    }
    const auto lines = test_support::read_lines(folder.file("l/x.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(R"("taskid":1,"address":"0.0.0.0","port":"8085","threadCount":"auto","logFileLocation":")" +
                            folder.file("l/x.log") + R"(","logLevel":30})"),
              std::string::npos)
        << lines[1];
    testing::reset_logger();
}

}  // namespace
}  // namespace qvx_service
