#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_testing.h"
#include "imaging/engine/kxm.h"
#include "imaging/engine/testing.h"
#include "platform/fiber/testing.h"

using namespace engine_test;

namespace {

struct trace_capture {
    std::vector<std::string> lines;
    trace_capture() {
        kxm::testing::set_trace_sink([this](const char* t) { lines.emplace_back(t); });
    }
    ~trace_capture() { kxm::testing::set_trace_sink(nullptr); }
    bool saw(const std::string& text) const {
        for (const auto& l : lines) {
            if (l == text) return true;
        }
        return false;
    }
};

TEST(Dispatcher, RequestOrderAndVersionChecks) {
    struct row {
        const char* what;
        int version;
        std::vector<int> requests;
        int answer;
        int32_t status;
    };
    const row rows[] = {
        {"version 19", 19, {1}, 2, -2105},
        {"version 21", 21, {1}, 2, -2105},
        {"execute before initialise", 20, {2}, 2, -1501},
        {"end before initialise", 20, {4}, 2, -1501},
        {"initialise twice", 20, {1, 1}, 2, -1502},
        {"request type 5", 20, {1, 5}, 2, -1301},
    };
    for (const row& r : rows) {
        auto b = make_block();
        b->version = static_cast<uint8_t>(r.version);
        const std::size_t images_before = kxm::testing::loaded_images();
        int answer = 0;
        for (int request : r.requests) answer = KxmRequest(b.get(), request);
        EXPECT_EQ(answer, r.answer) << r.what;
        EXPECT_EQ(b->status, r.status) << r.what;
        if (r.requests.front() == 1) {
            EXPECT_EQ(b->dispatcher_build, 216) << r.what;
            EXPECT_EQ(b->services_count, 1) << r.what;
            EXPECT_EQ(reinterpret_cast<const KxmServices*>(uint64_t(b->services))->size, 120u) << r.what;
        }
        if (r.version != 20) {
            EXPECT_EQ(kxm::testing::loaded_images(), images_before) << r.what << ": nothing is loaded";
        }
        if (b->opcode_instance) KxmRequest(b.get(), 4);
    }
    EXPECT_EQ(KxmRequest(nullptr, 1), 9);
}

TEST(Dispatcher, DirectModeHandsResponsesToTheClient) {
    auto b = make_block();
    set<int32_t>(*b, script::action, script::respond_n);
    set<int32_t>(*b, script::count, 3);
    set<int32_t>(*b, script::response, 7);
    ASSERT_EQ(KxmRequest(b.get(), 1), 1) << b->status;
    EXPECT_EQ(KxmRequest(b.get(), 2), 7);
    EXPECT_EQ(KxmRequest(b.get(), 3), 7);
    EXPECT_EQ(KxmRequest(b.get(), 3), 7);
    EXPECT_EQ(KxmRequest(b.get(), 3), 1);
    EXPECT_EQ(KxmRequest(b.get(), 4), 1);
    EXPECT_EQ(get<int32_t>(*b, script::responses), 3);
    EXPECT_EQ(get<int32_t>(*b, script::ended), 1);
    EXPECT_EQ(uint64_t(b->opcode_instance), 0u);
}

struct client {
    std::vector<int> seen;
    int stop_after = -1;  // answer 1 at this response
    bool reenter = false;
    bool nested_end = false;
    int reentry_answer = 0;
    int32_t reentry_status = 0;
};
client* active_client = nullptr;

int client_callback(KxmRequestBlock* block, int response) {
    client& c = *active_client;
    c.seen.push_back(response);
    if (c.reenter) {
        c.reentry_answer = KxmRequest(block, c.nested_end ? 4 : 2);
        c.reentry_status = block->status;
        block->status = 0;
        return 0;
    }
    if (c.nested_end) {
        c.reentry_answer = KxmOp32(block, 4);
        return 0;
    }
    return static_cast<int>(c.seen.size()) == c.stop_after ? 1 : 0;
}

std::unique_ptr<KxmRequestBlock> callback_block(int style, int count) {
    auto b = make_block();
    set<int32_t>(*b, script::action, script::respond_n);
    set<int32_t>(*b, script::count, count);
    set<int32_t>(*b, script::response, 8);
    set<int32_t>(*b, script::style, style);
    b->flags |= kxm::kFlagCallbackMode;
    b->callback = reinterpret_cast<uint64_t>(&client_callback);
    return b;
}

TEST(Dispatcher, CallbackModeRelaysResponsesEitherWay) {
    for (int style : {script::return_response, script::call_callback}) {
        client c;
        active_client = &c;
        auto b = callback_block(style, 3);
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        EXPECT_EQ(KxmRequest(b.get(), 2), 1) << style;
        EXPECT_EQ(c.seen, (std::vector<int>{8, 8, 8})) << style;
        EXPECT_EQ(uint64_t(b->callback), reinterpret_cast<uint64_t>(&client_callback))
            << "the client's callback is back";
        EXPECT_EQ(uint64_t(b->saved_callback), 0u);
        EXPECT_EQ(KxmRequest(b.get(), 4), 1);
    }
    // A client that stops: the opcode is ended (request 4) and the request fails.
    client c;
    c.stop_after = 2;
    active_client = &c;
    auto b = callback_block(script::return_response, 5);
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    EXPECT_EQ(KxmRequest(b.get(), 2), 2);
    EXPECT_EQ(c.seen.size(), 2u);
    EXPECT_EQ(get<int32_t>(*b, script::ended), 1);
    EXPECT_EQ(get<int32_t>(*b, script::last_request), 4);
}

TEST(Dispatcher, RequestsFromInsideACallback) {
    // KxmRequest on the same block from the callback is refused, and the callback's "continue"
    // becomes "stop" with -2209.
    for (int style : {script::return_response, script::call_callback}) {
        client c;
        c.reenter = true;
        active_client = &c;
        auto b = callback_block(style, 3);
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        EXPECT_EQ(KxmRequest(b.get(), 2), 2) << style;
        EXPECT_EQ(c.reentry_answer, 2);
        EXPECT_EQ(c.reentry_status, -2209);
        EXPECT_EQ(b->status, -2209) << style;
        EXPECT_EQ(c.seen.size(), 1u);
        EXPECT_EQ(b->flags & (kxm::kFlagInCallback | kxm::kFlagRefusedInCallback), 0u);
        if (b->opcode_instance) KxmRequest(b.get(), 4);
    }
    // KxmRequest(4) is refused there too; the modules' KxmOp32(4) is accepted.
    client c;
    c.nested_end = true;
    c.reenter = true;
    active_client = &c;
    auto refused = callback_block(script::return_response, 1);
    ASSERT_EQ(KxmRequest(refused.get(), 1), 1);
    KxmRequest(refused.get(), 2);
    EXPECT_EQ(c.reentry_status, -2209);
    if (refused->opcode_instance) KxmRequest(refused.get(), 4);

    client nested;
    nested.nested_end = true;
    active_client = &nested;
    auto b = callback_block(script::call_callback, 1);
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    KxmRequest(b.get(), 2);
    EXPECT_EQ(nested.reentry_answer, 1) << b->status;
    EXPECT_EQ(get<int32_t>(*b, script::ended), 1);
    EXPECT_EQ(b->nested_marker, 0) << "the marker is put back";
}

TEST(Dispatcher, CoroutineModeParksTheOpcodeOnAFiber) {
    trace_capture trace;
    auto b = make_block();
    set<int32_t>(*b, script::action, script::respond_n);
    set<int32_t>(*b, script::count, 2);
    set<int32_t>(*b, script::response, 7);
    set<int32_t>(*b, script::style, script::call_callback);  // the opcode calls the yield routine
    b->flags |= kxm::kFlagCoroutine;
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    EXPECT_TRUE(trace.saw("coroutine fiber created"));
    EXPECT_EQ(KxmRequest(b.get(), 2), 7);
    EXPECT_EQ(get<int32_t>(*b, script::responses), 1);
    EXPECT_EQ(KxmRequest(b.get(), 3), 7);
    EXPECT_EQ(get<int32_t>(*b, script::last_answer), 0) << "the yield answered continue";
    EXPECT_EQ(KxmRequest(b.get(), 3), 1);
    // Request 3 after the opcode completed: -1301, and the coroutine is ended.
    EXPECT_EQ(KxmRequest(b.get(), 3), 2);
    EXPECT_EQ(b->status, -1301);
    EXPECT_EQ(uint64_t(b->coroutine), 0u);

    // Request 4 while parked: the opcode is resumed once, its yield answers stop.
    auto parked = make_block();
    set<int32_t>(*parked, script::action, script::respond_n);
    set<int32_t>(*parked, script::count, 5);
    set<int32_t>(*parked, script::response, 8);
    set<int32_t>(*parked, script::style, script::call_callback);
    parked->flags |= kxm::kFlagCoroutine;
    ASSERT_EQ(KxmRequest(parked.get(), 1), 1);
    ASSERT_EQ(KxmRequest(parked.get(), 2), 8);
    KxmRequest(parked.get(), 4);
    EXPECT_EQ(get<int32_t>(*parked, script::last_answer), 1);
    EXPECT_EQ(uint64_t(parked->coroutine), 0u);
    EXPECT_TRUE(trace.saw("coroutine fiber exited"));
}

TEST(Dispatcher, RequestsFromAnotherThreadAreRefused) {
    auto b = make_block();
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    int answer = 0;
    std::thread([&] { answer = KxmRequest(b.get(), 2); }).join();
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(b->status, -2110);
    // With bit 9 and a permit the other thread may go on.
    b->status = 0;
    b->flags |= kxm::kFlagCrossThread;
    b->cross_thread_2 = 1;
    std::thread([&] { answer = KxmRequest(b.get(), 2); }).join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(KxmRequest(b.get(), 4), 1);
}

TEST(Dispatcher, OpcodeExceptionOnAFiberReachesTheCallerMarked) {
    auto b = make_block();
    set<int32_t>(*b, script::action, script::raise);
    set<int32_t>(*b, script::status, static_cast<int32_t>(0xC0000005u));
    b->flags |= kxm::kFlagCoroutine;
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    try {
        KxmRequest(b.get(), 2);
        ADD_FAILURE() << "no exception";
    } catch (const kxm::opcode_exception& e) {
        EXPECT_EQ(e.code, 0xEB000005u);
    }
    EXPECT_EQ(uint64_t(b->coroutine), 0u);
}

TEST(Dispatcher, OpcodeThreadsStillRunningAnswer23) {
    for (int join : {0, 1}) {
        auto b = make_block();
        set<int32_t>(*b, script::action, script::threads);
        set<int32_t>(*b, script::sleep_ms, 300);
        set<int32_t>(*b, script::join, join);
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        EXPECT_EQ(KxmRequest(b.get(), 2), 1);
        EXPECT_EQ(KxmRequest(b.get(), 4), join ? 1 : 23) << "join " << join;
        EXPECT_EQ(uint64_t(b->opcode_threads), 0u);
    }
}

// A request that ends while a thread its opcode started still runs the module's code leaves the
// image mapped, through a process detach too, so that the thread goes on and ends in it.
TEST(Dispatcher, AnImageStaysMappedWhileItsOpcodeThreadsRun) {
    {
        trace_capture trace;
        auto b = make_block();
        set<int32_t>(*b, script::action, script::threads);
        set<int32_t>(*b, script::sleep_ms, 200);
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        EXPECT_EQ(KxmRequest(b.get(), 2), 1);
        EXPECT_EQ(KxmRequest(b.get(), 4), 23);
        KxmProcessDetach();
        EXPECT_TRUE(trace.saw("opcode threads still running: their module image stays mapped"));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // it wakes and returns through the image
    }
    ASSERT_EQ(KxmProcessAttach(nullptr), 1);
    auto again = make_block();
    ASSERT_EQ(KxmRequest(again.get(), 1), 1);
    EXPECT_EQ(KxmRequest(again.get(), 4), 1);
}

TEST(Dispatcher, FailedRequestWith2104DropsTheThreadsImage) {
    auto b = make_block();
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    const auto first = kxm::testing::module_of(b.get());
    ASSERT_NE(first.image, nullptr);
    EXPECT_EQ(KxmRequest(b.get(), 4), 1);
    // The thread keeps its image after a request ...
    auto again = make_block();
    set<int32_t>(*again, script::action, script::fail_status);
    set<int32_t>(*again, script::status, -2104);
    ASSERT_EQ(KxmRequest(again.get(), 1), 1);
    EXPECT_EQ(kxm::testing::module_of(again.get()).image, first.image);
    EXPECT_EQ(KxmRequest(again.get(), 2), 2);
    EXPECT_EQ(again->status, -2104);
    // ... but not after one that failed with -2104: the next request maps a fresh copy.
    auto fresh = make_block();
    ASSERT_EQ(KxmRequest(fresh.get(), 1), 1);
    EXPECT_EQ(get<int32_t>(*fresh, script::inits_in_image), 1);
    KxmRequest(fresh.get(), 4);
}

TEST(Dispatcher, FibersUnavailableFallsBackToDirectMode) {
    KxmProcessDetach();
    platform::fiber::testing::set_unavailable(true);
    ASSERT_EQ(KxmProcessAttach(nullptr), 1);
    {
        trace_capture trace;
        auto b = make_block();
        set<int32_t>(*b, script::action, script::respond_n);
        set<int32_t>(*b, script::count, 1);
        set<int32_t>(*b, script::response, 7);
        b->flags |= kxm::kFlagCoroutine;
        ASSERT_EQ(KxmRequest(b.get(), 1), 1);
        EXPECT_EQ(KxmRequest(b.get(), 2), 7);
        EXPECT_EQ(KxmRequest(b.get(), 3), 1);
        EXPECT_EQ(KxmRequest(b.get(), 4), 1);
        EXPECT_FALSE(trace.saw("coroutine fiber created"));
    }
    KxmProcessDetach();
    platform::fiber::testing::set_unavailable(false);
    ASSERT_EQ(KxmProcessAttach(nullptr), 1);
}

TEST(DispatcherDeathTest, ReturnOnTheWrongThreadEndsTheProcessWith173) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint32_t mode : {0u, kxm::kFlagCoroutine}) {
        EXPECT_EXIT(
            {
                auto b = make_block();
                set<int32_t>(*b, script::action, script::wrong_thread);
                b->flags |= mode;
                KxmRequest(b.get(), 1);
                KxmRequest(b.get(), 2);
                std::exit(0);
            },
            ::testing::ExitedWithCode(173), "Opcode returned to dispatcher in wrong thread");
    }
}

}  // namespace
