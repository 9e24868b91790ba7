/*
 * Drives the component manager with shared libraries from the build's testcomponents folder:
 * attaching, look-up, calls by name, refusals and shutdown order. The fixture points COMM.PATH at
 * that folder and clears the error stack before a test, and two helpers copy the error stack and
 * the component list into plain structs for comparison. Nothing detaches components between tests,
 * so within one process they stay attached until the last test shuts the library down and starts
 * it again.
 */
#include "comm_manager.h"

#include <gtest/gtest.h>

#include <pxcore/pxcomponent.h>
#include <pxcore/pxsettings.h>

#include <cstring>
#include <string>
#include <vector>

#include "gctrl.h"
#include "kr_err.h"
#include "lib_startup.h"

namespace {

const std::string kComponentDir = std::string(QVX_BINARY_DIR) + "/testcomponents";

// An error-stack entry cut down to the fields the tests compare.
struct record {
    int64_t code;
    int64_t value1;
    std::string text;
};

// Reads the stack without clearing it, so a test calls KR_error_clear before the step whose
// records it wants to count.
std::vector<record> stack_records() {
    std::vector<record> out;
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        record r{};
        char text[300] = {};
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &r.code, nullptr, &r.value1, nullptr, text,
                          sizeof(text));
        r.text = text;
        out.push_back(r);
    }
    return out;
}

class Components : public ::testing::Test {
protected:
    void SetUp() override {
        // Set again for each test, because ExistenceCheckLoadsWithoutAttaching leaves a relative
        // folder behind. The size includes the terminating zero.
        ASSERT_EQ(iPX_gctrl_item_set("COMM.PATH", GCTRL_TYPE_TEXT, kComponentDir.c_str(),
                                     static_cast<int32_t>(kComponentDir.size() + 1), nullptr),
                  0);
        KR_error_clear();
    }
};

struct listed {
    std::string name;
    int32_t major, minor, build;
    std::string date, description;
};

// The first call asks for the count alone, with the other outputs absent; then there is one call
// per index. The result is in the order of attaching.
std::vector<listed> component_list() {
    int32_t count = 0;
    iPX_comm_comp_list(&count, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
    std::vector<listed> out;
    for (int32_t i = 0; i < count; ++i) {
        char name[100], date[40], description[100];
        listed l{};
        iPX_comm_comp_list(nullptr, i, name, sizeof(name), &l.major, &l.minor, &l.build, date, sizeof(date),
                           description, sizeof(description));
        l.name = name;
        l.date = date;
        l.description = description;
        out.push_back(l);
    }
    return out;
}

TEST_F(Components, AttachesByNameOnceAndCallsItsFunctions) {
    // The first request attaches the component; either spelling reaches the same function.
    comm_direct_fn lower = nullptr;
    comm_direct_fn upper = nullptr;
    // The message is evaluated when the assertion fails and not otherwise, so at(0) is not reached
    // on the empty stack of a successful request.
    ASSERT_EQ(iPX_comm_entry_request("tst.TST_add", &lower), 0) << stack_records().at(0).text;
    ASSERT_EQ(iPX_comm_entry_request("TST.TST_add", &upper), 0);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(iPX_comm_comp_check("Tst"), 1);
    // The look-up yields an untyped function pointer, so the test has to cast it to the function's
    // real signature before calling.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int64_t, int64_t)>(upper)(40, 2), 42);

    // Called by name, with the arguments as 8-byte slots.
    const uint64_t slots[] = {static_cast<uint64_t>(-5), 12};
    // The first slot carries -5 in two's complement, so the sum is -5 + 12 = 7.
    EXPECT_EQ(PX_comm_function_call("TST.TST_add", slots), 7);

    // The component bound the core's own error function by name at init.
    comm_direct_fn core_error = nullptr;
    ASSERT_EQ(iPX_comm_entry_request("TST.TST_core_error", &core_error), 0);
    KR_error_clear();
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int64_t)>(core_error)(-4751), -4751);
    ASSERT_EQ(stack_records().size(), 1u);
    EXPECT_EQ(stack_records()[0].value1, 7);

    // Attached once: init ran once, and it is listed once with what its info query answered.
    comm_direct_fn init_count = nullptr;
    ASSERT_EQ(PX_comm_comp_attach("tst"), 0);
    ASSERT_EQ(iPX_comm_entry_request("TST.TST_init_count", &init_count), 0);
    // Still 1 after requests in two spellings and an explicit attach.
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(init_count)(), 1);
    const std::vector<listed> list = component_list();
    // CORE and TST alone: this expects that no other component was attached earlier in the
    // process.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "CORE");
    EXPECT_EQ(list[1].name, "TST");
    // Packs the three parts into one number: 18 * 10000 + 1 * 100 + 7 = 180107.
    EXPECT_EQ(list[1].major * 10000 + list[1].minor * 100 + list[1].build, 180107);
    EXPECT_EQ(list[1].date, "Dec 17 2026");
    EXPECT_EQ(list[1].description, "Test component TST");
}

TEST_F(Components, CoreIsAttachedFirstWithItsNameTable) {
    const std::vector<listed> list = component_list();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].name, "CORE");
    EXPECT_EQ(list[0].major, 18);
    EXPECT_EQ(list[0].minor, 1);
    EXPECT_EQ(list[0].build, 0);
    EXPECT_EQ(list[0].date, "Feb  5 2014");
    EXPECT_EQ(list[0].description, "Zentrova Pixorra18 CORE component");

    comm_direct_fn fn = nullptr;
    ASSERT_EQ(iPX_comm_entry_request("CORE.KR_err_record_set", &fn), 0);
    // The table hands out the address of the core's function itself, not of a wrapper.
    EXPECT_EQ(fn, reinterpret_cast<comm_direct_fn>(&KR_err_record_set));
    // Interface rows are arrays of entry points.
    ASSERT_EQ(iPX_comm_entry_request("CORE.errors", &fn), 0);
    // A look-up returns a function pointer type even when the name stands for a table, so the
    // result is cast back before it is indexed.
    const auto* errors = reinterpret_cast<const comm_direct_fn*>(fn);
    EXPECT_EQ(errors[0], reinterpret_cast<comm_direct_fn>(&KR_err_record_set));
    EXPECT_EQ(errors[11], reinterpret_cast<comm_direct_fn>(&KR_err_record_remove));
    ASSERT_EQ(iPX_comm_entry_request("CORE.gctrl", &fn), 0);
    EXPECT_EQ(reinterpret_cast<const comm_direct_fn*>(fn)[1], reinterpret_cast<comm_direct_fn>(&iPX_gctrl_item_set));

    // Core rows have no argument-record form, so they cannot be called by name.
    KR_error_clear();
    EXPECT_EQ(PX_comm_function_call("CORE.KR_error_check", nullptr), -3702);
    // One record, not two: the look-up succeeds with a null argument form, so
    // iPX_comm_function_call alone reports.
    ASSERT_EQ(stack_records().size(), 1u);
    EXPECT_EQ(stack_records()[0].text, "The function KR_error_check does not exist in component CORE");
}

TEST_F(Components, FailedAttachesRecordTheirCodeAndLeaveNothing) {
    // value1 is the first value of the expected record. An empty text means that the text is not
    // compared.
    struct row {
        const char* name;
        int32_t status;
        std::vector<int64_t> codes;
        int64_t value1;
        std::string text;
    };
    // The -552 rows fail before the attach export is called. ATTFAIL gets as far as that export,
    // whose code 5 becomes value1 under -553. INITFAIL gets as far as init, whose -4751 is passed
    // on unchanged.
    const row rows[] = {
        {"MISSING", -552, {-552}, 0, "Can't load component module: libpxmissing.so."},
        {"BADVER", -552, {-552}, 0, "The module is not component or has wrong interface"},
        {"NOTCOMP", -552, {-552}, 0, "The module is not component or has wrong interface"},
        {"ATTFAIL", -553, {-553}, 5, "Failure to attach component"},
        {"INITFAIL", -4751, {-4751}, 0, ""},
        // Names become file names: anything but letters, digits and underscores is refused.
        {"../tst", -552, {-552}, 0, "Can't load component module: libpx../tst.so."},
    };
    // Compared before and after instead of with a fixed number, since earlier tests may have left
    // components attached.
    const std::size_t listed_before = component_list().size();
    for (const row& r : rows) {
        KR_error_clear();
        EXPECT_EQ(iPX_comm_comp_attach(r.name), r.status) << r.name;
        const std::vector<record> records = stack_records();
        ASSERT_EQ(records.size(), r.codes.size()) << r.name;
        EXPECT_EQ(records[0].code, r.codes[0]) << r.name;
        EXPECT_EQ(records[0].value1, r.value1) << r.name;
        if (!r.text.empty()) {
            EXPECT_EQ(records[0].text, r.text) << r.name;
        }
        // This matters most for INITFAIL, which is already listed when its init fails and has to
        // be taken off again.
        EXPECT_EQ(iPX_comm_comp_check(r.name), 0) << r.name;
    }
    EXPECT_EQ(component_list().size(), listed_before);
}

TEST_F(Components, VersionRuleAcceptsTheCoresVersionAndTheOnePdfException) {
    ASSERT_EQ(iPX_comm_comp_attach("PDF"), 0);
    const std::vector<listed> list = component_list();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.back().name, "PDF");
    // 18 * 10000 + 1 * 100 + 0. The list shows PDF under the core's version with build 0, so this
    // number does not reveal what the library itself reported.
    EXPECT_EQ(list.back().major * 10000 + list.back().minor * 100 + list.back().build, 180100);  // as the core's
}

TEST_F(Components, FunctionPathsThatFindNothing) {
    // No '.': an empty component name, which no library answers.
    EXPECT_EQ(iPX_comm_entry_request("KR_error_check", nullptr), -552);
    ASSERT_EQ(stack_records().size(), 1u);
    EXPECT_EQ(stack_records()[0].text, "Can't load component module: libpx.so.");

    // An unknown function of an attached component: the look-up's record and the call's own.
    KR_error_clear();
    // TST need not be attached beforehand; the look-up does that before it searches for the
    // function.
    EXPECT_EQ(PX_comm_function_call("TST.TST_nothing", nullptr), -3702);
    const std::vector<record> records = stack_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].code, -3702);
    EXPECT_EQ(records[1].code, -3702);
    EXPECT_EQ(records[1].text, "The function TST_nothing does not exist in component TST");

    // A function with only its direct form cannot be called by name.
    KR_error_clear();
    EXPECT_EQ(PX_comm_function_call("TST.TST_init_count", nullptr), -3702);
    // The look-up finds the entry and records nothing, so the single record is the call's own.
    EXPECT_EQ(stack_records().size(), 1u);
}

TEST_F(Components, ExistenceCheckLoadsWithoutAttaching) {
    // The same library is refused by iPX_comm_comp_attach in the table of failures; here it is
    // enough that it loads.
    EXPECT_EQ(iPX_comm_is_comp_exist("notcomp"), 1);
    EXPECT_EQ(iPX_comm_is_comp_exist("missing"), 0);
    EXPECT_EQ(iPX_comm_comp_check("NOTCOMP"), 0);
    // Folders are not limited to the short paths of old.
    std::string long_folder = kComponentDir;
    while (long_folder.size() < 600) long_folder += "/.";
    // Each added "/." makes the path longer but still names the same folder, so the library must
    // be found as before.
    ASSERT_EQ(iPX_gctrl_item_set("COMM.PATH", GCTRL_TYPE_TEXT, long_folder.c_str(),
                                 static_cast<int32_t>(long_folder.size() + 1), nullptr),
              0);
    EXPECT_EQ(iPX_comm_is_comp_exist("tst"), 1);
    // Only absolute folders are searched.
    ASSERT_EQ(iPX_gctrl_item_set("COMM.PATH", GCTRL_TYPE_TEXT, "testcomponents", 15, nullptr), 0);
    // TST may still be attached from an earlier test, but this check goes by the library file and
    // ignores the list.
    EXPECT_EQ(iPX_comm_is_comp_exist("tst"), 0);
    // ATTFAIL would give -553 if its library were loaded, so -552 shows that loading already
    // failed.
    EXPECT_EQ(iPX_comm_comp_attach("ATTFAIL"), -552);
}

TEST_F(Components, RegisterCallbackRefusesIncompleteEntries) {
    int dummy = 0;
    // The address of an int will do as a component, because the refusals below return before the
    // record is read.
    auto* record = reinterpret_cast<comm_component*>(&dummy);
    const auto fn = reinterpret_cast<comm_direct_fn>(&KR_error_check);
    EXPECT_EQ(comm_function_register(nullptr, "f", fn, nullptr), -3330);
    EXPECT_EQ(comm_function_register(record, nullptr, fn, nullptr), -550);
    EXPECT_EQ(comm_function_register(record, "f", nullptr, nullptr), -551);
}

// Filled by note_done in the order in which the components are shut down.
std::vector<std::string> g_done;
void note_done(void* /*user_data*/, const char* component) { g_done.emplace_back(component); }

TEST_F(Components, ShutdownFreesComponentsLastAttachedFirst) {
    ASSERT_EQ(iPX_comm_comp_attach("TST"), 0);
    ASSERT_EQ(iPX_comm_comp_attach("PDF"), 0);
    for (const char* path : {"TST.TST_on_done", "PDF.TST_on_done"}) {
        // The callback's address travels as an 8-byte slot, since a call by name has no typed
        // arguments.
        const uint64_t slots[] = {reinterpret_cast<uintptr_t>(&note_done), 0};
        ASSERT_EQ(PX_comm_function_call(path, slots), 0);
    }
    g_done.clear();
    iPX_library_shutdown();
    // TST was attached before PDF, so PDF's done has to run first.
    EXPECT_EQ(g_done, (std::vector<std::string>{"PDF", "TST"}));
    // Without a manager the check answers 0 instead of failing.
    EXPECT_EQ(iPX_comm_comp_check("TST"), 0);
    // The process goes on with a fresh library.
    ASSERT_EQ(iPX_library_startup(), 0);
    // CORE alone: a restart does not bring back the components attached before it.
    EXPECT_EQ(component_list().size(), 1u);
}

}  // namespace
