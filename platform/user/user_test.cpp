/*
 * Exercises the window, message and module calls of namespace win against a live message loop on a
 * second thread. The fixture registers one window class whose procedure writes what it receives
 * into a record reached through the window's extra memory. Tests then post or send from the gtest
 * thread and compare the recorded order, the replies and the loop's end values. Those end values
 * are written by the window thread without a lock, so they are read after it is joined.
 */
#include "platform/user/user.h"

#include <dlfcn.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace win;

namespace {

// What a window procedure saw, shared through the window's extra memory the way the console
// notification window keeps its record there.
struct record {
    std::mutex mutex;
    std::vector<UINT> seen;
    std::thread::id procedure_thread;
    // Set before the window's thread starts, because the procedure reads it without taking the
    // mutex.
    HWND nested_target = nullptr;  // WM_USER sends WM_USER + 5 here
};

LRESULT record_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_CREATE carries the record's address, and storing it before the lookup below is what lets
    // WM_CREATE itself be recorded. While slot 0 is still null, messages are handled but not
    // recorded.
    if (message == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* r = reinterpret_cast<record*>(GetWindowLongPtrA(hwnd, 0));
    if (r) {
        // The lock covers just the update. DefWindowProcA answers WM_CLOSE by destroying the
        // window, which re-enters this procedure with WM_DESTROY on the same thread, and a mutex
        // still held there would deadlock.
        std::lock_guard lock(r->mutex);
        r->seen.push_back(message);
        r->procedure_thread = std::this_thread::get_id();
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    // The added 1 shows that the reply travelled through both procedures: 41 from the nested
    // target becomes 42 for the first sender.
    if (message == WM_USER && r && r->nested_target) return SendMessageA(r->nested_target, WM_USER + 5, 0, 0) + 1;
    if (message == WM_USER + 5) return 41;
    if (message == WM_USER + 9) return static_cast<LRESULT>(wparam * 2);
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Arbitrary, distinct handles that serve here to tell apart the owners of equally named classes.
HINSTANCE module_a() { return reinterpret_cast<HINSTANCE>(0x1000); }
HINSTANCE module_b() { return reinterpret_cast<HINSTANCE>(0x2000); }

class UserWindows : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = record_procedure;
        wc.cbWndExtra = sizeof(void*);
        wc.hInstance = module_a();
        wc.lpszClassName = "QVXServiceNotificationWindow";
        atom_ = RegisterClassA(&wc);
        ASSERT_NE(atom_, 0) << GetLastError();
    }
    void TearDown() override {
        // The join comes first because a class with a living window can't be unregistered. A test
        // must have ended the loop by now, or this waits forever.
        if (window_thread_.joinable()) window_thread_.join();
        EXPECT_TRUE(UnregisterClassA("QVXServiceNotificationWindow", module_a())) << GetLastError();
    }

    // Starts a thread that makes a message-only window and pumps until WM_QUIT; `gate` holds it
    // back from its loop until the test opens it.
    HWND start_window_thread(std::shared_future<void> gate = {}) {
        std::promise<HWND> made;
        auto made_future = made.get_future();
        // A window belongs to the thread that creates it, so creation and pumping have to happen
        // on the same thread.
        window_thread_ = std::thread([this, &made, gate] {
            HWND hwnd = CreateWindowExA(0, "QVXServiceNotificationWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, module_a(), &record_);
            // Handed over before the gate, so that a test can queue messages for a window whose
            // loop has not started. A default gate has no shared state and is skipped.
            made.set_value(hwnd);
            if (gate.valid()) gate.wait();
            MSG msg;
            BOOL got;
            // GetMessageA gives 0 for WM_QUIT and -1 for an error, and both end the loop; a plain
            // nonzero test would spin on -1.
            while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            quit_result_ = got;
            quit_code_ = msg.wParam;
        });
        return made_future.get();
    }

    std::vector<UINT> seen() {
        // Returns a copy made under the lock, so a test may look while the window thread is still
        // running.
        std::lock_guard lock(record_.mutex);
        return record_.seen;
    }

    ATOM atom_ = 0;
    record record_;
    std::thread window_thread_;
    // Starts at a value GetMessageA doesn't return, so a loop that never finished can't pass for
    // one that ended with 0.
    BOOL quit_result_ = -2;
    WPARAM quit_code_ = 99;
};

TEST_F(UserWindows, CloseFromAnotherThreadDestroysWindowAndEndsLoop) {
    HWND hwnd = start_window_thread();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, "qvxservicenotificationwindow", nullptr), hwnd)
        << "class names compare without regard to case";
    EXPECT_EQ(FindWindowA("QVXServiceNotificationWindow", nullptr), nullptr)
        << "message-only windows are not top-level windows";

    // The posted WM_CLOSE leads to WM_DESTROY, whose PostQuitMessage makes GetMessageA return 0
    // and lets the join finish.
    ASSERT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
    window_thread_.join();
    EXPECT_EQ(seen(), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
    EXPECT_NE(record_.procedure_thread, std::this_thread::get_id());
    EXPECT_EQ(quit_result_, 0);
    EXPECT_EQ(quit_code_, 0u);
    EXPECT_FALSE(IsWindow(hwnd));

    // The later teardown finds the window gone and returns at once.
    SetLastError(0);
    EXPECT_EQ(SendMessageA(hwnd, WM_DESTROY, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(seen().size(), 3u);
}

TEST_F(UserWindows, TeardownSendWaitsForTheOwnerAndLogsOneDestroy) {
    HWND hwnd = start_window_thread();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 9, 21, 0), 42) << "a cross-thread send returns the answer";
    // Sending WM_DESTROY merely runs the procedure. The quit message it posts goes to the window's
    // own thread and ends that loop while the window still exists.
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    EXPECT_EQ(seen(), (std::vector<UINT>{WM_CREATE, WM_USER + 9, WM_DESTROY}))
        << "the send returned only after the owner handled it";
    window_thread_.join();
    EXPECT_EQ(quit_result_, 0);
    // The window outlived its procedure's WM_DESTROY (nobody called DestroyWindow); the thread's
    // end removed it without calling the procedure again, so the class can go.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(seen().size(), 3u);
}

TEST_F(UserWindows, SentMessagesAreServedBeforePostedOnes) {
    std::promise<void> open;
    HWND hwnd = start_window_thread(open.get_future().share());
    // Queued first, while the gate is closed, yet expected after the sent message in the final
    // order.
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 0, 0));
    auto sender = std::async(std::launch::async, [&] { return SendMessageA(hwnd, WM_USER + 9, 4, 0); });
    // The wait also gives the async thread time to place its send before the gate opens; otherwise
    // the posted message could be handled first.
    EXPECT_EQ(sender.wait_for(100ms), std::future_status::timeout) << "a send waits until the owner pumps";
    open.set_value();
    EXPECT_EQ(sender.get(), 8);
    ASSERT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
    window_thread_.join();
    EXPECT_EQ(seen(), (std::vector<UINT>{WM_CREATE, WM_USER + 9, WM_USER + 1, WM_CLOSE, WM_DESTROY}));
}

TEST_F(UserWindows, NestedSendBackToAWaitingSenderDoesNotDeadlock) {
    // This thread owns a window too; the other window's procedure sends to it while this thread is
    // blocked in its own send, which must serve the nested one.
    record mine;
    HWND local = CreateWindowExA(0, "QVXServiceNotificationWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 module_a(), &mine);
    ASSERT_NE(local, nullptr);
    record_.nested_target = local;
    HWND remote = start_window_thread();
    // WM_USER makes the remote procedure send WM_USER + 5 back to this blocked thread, which
    // answers 41, and the outer reply is 42.
    EXPECT_EQ(SendMessageA(remote, WM_USER, 0, 0), 42);
    EXPECT_EQ(mine.procedure_thread, std::this_thread::get_id());
    PostMessageA(remote, WM_CLOSE, 0, 0);
    window_thread_.join();

    // The window points at a record on this stack, so it must go before the test returns. The
    // GetMessageA below also takes the WM_QUIT out of this thread's queue, where a later test
    // could otherwise meet it.
    EXPECT_EQ(DestroyWindow(local), 1);
    MSG msg;
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0) << "our own WM_DESTROY posted the quit message";
    EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(UserWindows, ErrorCases) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = record_procedure;
    wc.hInstance = module_a();
    wc.lpszClassName = "qvxSERVICEnotificationwindow";
    // The same name in other letter case, under the same module, counts as a duplicate.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    wc.hInstance = module_b();
    ATOM other = RegisterClassA(&wc);
    EXPECT_NE(other, 0) << "classes are per module";
    EXPECT_NE(other, atom_);

    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module_a(), nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    record r;
    HWND hwnd = start_window_thread();
    EXPECT_EQ(UnregisterClassA("QVXServiceNotificationWindow", module_a()), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_EQ(DestroyWindow(hwnd), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "only the owning thread destroys a window";
    EXPECT_EQ(GetWindowLongPtrA(hwnd, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << "8 extra bytes hold one pointer at index 0 only";
    MSG msg;
    EXPECT_EQ(GetMessageA(&msg, hwnd, 0, 0), -1) << "another thread's window is no filter";

    // The window has to be gone before the fixture unregisters the class of module_a.
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    window_thread_.join();
    EXPECT_EQ(PostMessageA(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(UnregisterClassA("QVXServiceNotificationWindow", module_b()));
    // The first call removed the registration under module_b, so the repeat finds nothing.
    EXPECT_EQ(UnregisterClassA("QVXServiceNotificationWindow", module_b()), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(UserModule, ProgramModuleIsItsLoadAddress) {
    Dl_info info{};
    // dladdr supplies the load address independently, from a function compiled into this program.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&record_procedure), &info), 0);
    EXPECT_EQ(GetModuleHandleA(nullptr), reinterpret_cast<HMODULE>(info.dli_fbase));
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
