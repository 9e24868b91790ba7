// What the ready-made windows ask of the window manager: subclassing, properties, registered
// messages, timers on the scripted clock, capture with scripted mouse input (buttons swapped or
// not), key state, cursors, sizes, window regions, the colour chooser's script and failing class
// registration.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/testing.h"
#include "platform/user/user.h"

using namespace win;

namespace {

// One message as a window procedure received it. The tests compare whole vectors of these, so the
// defaulted equality makes the number, both parameters and the order of arrival count, and one
// message too many fails a comparison just as a missing one does.
struct seen_message {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    friend bool operator==(const seen_message&, const seen_message&) = default;
};
// Shared by every window that uses recording_procedure, and nothing empties it between tests. A
// test therefore clears it after creating its windows, which drops the creation messages, and
// again before each step it measures.
std::vector<seen_message> g_seen;

// Recording comes before the default handling, so a message is in the list even while
// DefWindowProcA is still working on it. The two skipped messages would otherwise turn up in the
// exact comparisons.
LRESULT recording_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_SETCURSOR && message != WM_ERASEBKGND) g_seen.push_back({message, wparam, lparam});
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Holds what SetWindowLongPtrA returned when the replacement went in. It has to be set before the
// replacement forwards its first message.
WNDPROC g_replaced = nullptr;
int g_replacement_calls = 0;
// Answers WM_USER + 1 itself, so that message never gets to the recorder, and forwards the rest.
// Counting happens before the choice, which lets the test tell "reached the replacement" from
// "reached the old procedure".
LRESULT replacement_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    ++g_replacement_calls;
    if (message == WM_USER + 1) return 77;
    return CallWindowProcA(g_replaced, hwnd, message, wparam, lparam);
}

// Each caller passes a class name of its own, so a window never picks up a class left by another
// test. The default style lacks WS_VISIBLE, so the windows start hidden.
HWND make_window(const char* name, int x, int y, int w, int h, HWND parent = nullptr, DWORD style = 0) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recording_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    return CreateWindowExA(0, name, "", style, x, y, w, h, parent, nullptr, wc.hInstance, nullptr);
}

}  // namespace

TEST(UserInput, SubclassingPropertiesAndRegisteredMessages) {
    HWND hwnd = make_window("QVXUserSubclass", 0, 0, 20, 20);
    ASSERT_TRUE(hwnd);
    g_replaced = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replacement_procedure)));
    EXPECT_EQ(g_replaced, recording_procedure);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(replacement_procedure));
    g_seen.clear();
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 77);
    // The sent message ran inside SendMessageA; this one waits in the queue until pump dispatches
    // it. Together they make the two calls counted below, and only this one is forwarded to the
    // recorder.
    PostMessageA(hwnd, WM_USER + 2, 3, 4);
    win::testing::pump();
    EXPECT_EQ(g_replacement_calls, 2) << "sent and posted messages both reach the replacement";
    EXPECT_EQ(g_seen, (std::vector<seen_message>{{WM_USER + 2, 3, 4}})) << "the old procedure gets what is passed on";

    int value = 5;
    EXPECT_TRUE(SetPropA(hwnd, "ORRA1", &value));
    EXPECT_EQ(GetPropA(hwnd, "orra1"), &value) << "names are matched without regard to case";
    EXPECT_EQ(RemovePropA(hwnd, "ORRA1"), &value);
    EXPECT_EQ(GetPropA(hwnd, "ORRA1"), nullptr);
    EXPECT_EQ(RemovePropA(hwnd, "ORRA1"), nullptr);

    const UINT a = RegisterWindowMessageA("QVXPaintMessage");
    // Registered messages are numbered from 0xC000 up, clear of the WM_USER numbers used above.
    // The same name must give the same number again, and 0 is kept for failure, here an empty
    // name.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA("qvxpaintmessage"), a);
    EXPECT_NE(RegisterWindowMessageA("QVXOtherMessage"), a);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    DestroyWindow(hwnd);
}

TEST(UserInput, TimersFireOnlyAsTheScriptedClockMoves) {
    HWND hwnd = make_window("QVXUserTimers", 0, 0, 10, 10);
    g_seen.clear();
    // With a window given, the timer keeps the caller's id, which is why 7 and 8 can be expected
    // as the wparam of WM_TIMER further down.
    EXPECT_EQ(SetTimer(hwnd, 7, 100, nullptr), 7u);
    EXPECT_EQ(SetTimer(hwnd, 8, 0, nullptr), 8u);  // 10 ms
    // No scripted time has passed yet, so not even the timer asked for with a period of 0 may be
    // due.
    win::testing::pump();
    EXPECT_TRUE(g_seen.empty());
    // 50 ms is five periods of timer 8 but only half of one for timer 7, so a single message from
    // timer 8 is expected.
    win::testing::advance_clock(50);
    win::testing::pump();
    EXPECT_EQ(g_seen, (std::vector<seen_message>{{WM_TIMER, 8, 0}}));
    g_seen.clear();
    win::testing::advance_clock(1000);  // many periods, one message each
    win::testing::pump();
    // Ten periods of timer 7 and a hundred of timer 8 have gone by. The comparison also fixes the
    // order, 7 before 8.
    EXPECT_EQ(g_seen, (std::vector<seen_message>{{WM_TIMER, 7, 0}, {WM_TIMER, 8, 0}}));
    g_seen.clear();
    EXPECT_TRUE(KillTimer(hwnd, 8));
    EXPECT_FALSE(KillTimer(hwnd, 8));
    win::testing::advance_clock(100);
    win::testing::pump();
    EXPECT_EQ(g_seen, (std::vector<seen_message>{{WM_TIMER, 7, 0}}));
    DestroyWindow(hwnd);
    // Timer 7 was never killed and would be due again after this step. No expectation follows: the
    // pump just has to cope with the window being gone.
    win::testing::advance_clock(100);
    win::testing::pump();  // a destroyed window's timers are gone
}

TEST(UserInput, CaptureTakesScriptedMouseInputInItsOwnCoordinates) {
    HWND a = make_window("QVXUserCaptureA", 100, 50, 40, 30);
    HWND b = make_window("QVXUserCaptureB", 300, 200, 40, 30);
    g_seen.clear();
    // The point is in the client coordinates of a, whose frameless window starts at 100, 50, so
    // the pointer ends up at 105, 56 on the screen.
    win::testing::send_mouse(a, WM_MOUSEMOVE, 5, 6);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 105);
    EXPECT_EQ(p.y, 56);
    EXPECT_EQ(SetCapture(b), nullptr);
    EXPECT_EQ(GetCapture(), b);
    win::testing::send_mouse(a, WM_LBUTTONDOWN, 10, 20);  // goes to b, at a's point in b's client area
    ASSERT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    // Point 10, 20 in a is 110, 70 on the screen; b starts at 300, 200, so it is told -190, -130.
    // MAKELPARAM keeps 16 bits of each, so the x must be read back as signed: taken as unsigned it
    // would be 65346. The last entry comes from ReleaseCapture, with no window taking over.
    const std::vector<seen_message> want{{WM_MOUSEMOVE, 0, MAKELPARAM(5, 6)},
                                         {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(110 - 300, 70 - 200)},
                                         {WM_CAPTURECHANGED, 0, 0}};
    EXPECT_EQ(g_seen, want);
    EXPECT_EQ(GET_X_LPARAM(g_seen[1].lparam), -190) << "coordinates are signed";
    // Moving the pointer under capture posts a move to the capture window.
    SetCapture(a);
    g_seen.clear();
    // These are screen coordinates: less a's origin they give 20, 10. The left button pressed
    // above is still down, hence MK_LBUTTON in the expected move.
    SetCursorPos(120, 60);
    win::testing::pump();
    ReleaseCapture();
    ASSERT_FALSE(g_seen.empty());
    // Only the first entry is compared, because releasing the capture may add messages behind the
    // move.
    EXPECT_EQ(g_seen[0], (seen_message{WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 10)}));
    // Lets the button up again, so that the pressed state does not leak into a later test.
    win::testing::send_mouse(a, WM_LBUTTONUP, 0, 0);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(UserInput, KeyStateKnowsPressedSinceAndSwappedButtons) {
    HWND hwnd = make_window("QVXUserKeys", 0, 0, 10, 10);
    // Pairs the button messages a window sees with the physical button whose key state must
    // change. With the buttons swapped, WM_LBUTTONDOWN belongs to VK_RBUTTON.
    struct button_case {
        bool swapped;
        UINT down, up;
        int physical;
    };
    const button_case cases[] = {{false, WM_LBUTTONDOWN, WM_LBUTTONUP, VK_LBUTTON},
                                 {true, WM_LBUTTONDOWN, WM_LBUTTONUP, VK_RBUTTON},
                                 {true, WM_RBUTTONDOWN, WM_RBUTTONUP, VK_LBUTTON},
                                 {false, WM_MBUTTONDOWN, WM_MBUTTONUP, VK_MBUTTON}};
    for (const auto& c : cases) {
        win::testing::set_swap_buttons(c.swapped);
        EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), c.swapped ? 1 : 0);
        // The result is dropped on purpose: reading clears a pressed-since bit left by earlier
        // input, so the bit seen below can only come from this press.
        GetAsyncKeyState(c.physical);
        win::testing::send_mouse(hwnd, c.down, 1, 1);
        // The result is a signed 16-bit value, negative while the key is down; the mask undoes the
        // sign extension before the comparison. Bit 15 means down now, bit 0 pressed since the
        // last read.
        EXPECT_EQ(GetAsyncKeyState(c.physical) & 0xFFFF, 0x8001) << c.physical << " down and pressed since";
        EXPECT_EQ(GetAsyncKeyState(c.physical) & 0xFFFF, 0x8000) << "pressed-since is read once";
        EXPECT_NE(GetKeyState(c.physical) & 0x8000, 0);
        win::testing::send_mouse(hwnd, c.up, 1, 1);
        EXPECT_EQ(GetAsyncKeyState(c.physical), 0);
    }
    // The swap setting is not tied to a window, so it has to be put back for the tests that
    // follow.
    win::testing::set_swap_buttons(false);
    g_seen.clear();
    // Three repeats give three WM_KEYDOWN but one WM_KEYUP, and a character of 0 gives no WM_CHAR.
    // The '+' key below shows where WM_CHAR belongs, between down and up.
    win::testing::press_key(hwnd, VK_LEFT, 0, 3);
    win::testing::press_key(hwnd, '+', '+');
    // An lparam of 1 is a repeat count of one. In the key-up value, bits 30 and 31 add that the
    // key was down before and is now being released.
    const std::vector<seen_message> want{{WM_KEYDOWN, VK_LEFT, 1},
                                         {WM_KEYDOWN, VK_LEFT, 1},
                                         {WM_KEYDOWN, VK_LEFT, 1},
                                         {WM_KEYUP, VK_LEFT, LPARAM{0xC0000001}},
                                         {WM_KEYDOWN, '+', 1},
                                         {WM_CHAR, '+', 1},
                                         {WM_KEYUP, '+', LPARAM{0xC0000001}}};
    EXPECT_EQ(g_seen, want);
    DestroyWindow(hwnd);
}

TEST(UserInput, CursorsSizesRegionsDialogsAndFailedRegistration) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW), cross = LoadCursorA(nullptr, IDC_CROSS);
    HCURSOR mine = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100));
    EXPECT_EQ(win::testing::cursor_name(arrow), "arrow");
    EXPECT_EQ(win::testing::cursor_name(cross), "cross");
    EXPECT_EQ(win::testing::cursor_name(mine), "resource 100");
    // SetCursor returns the cursor it replaces, so a known one goes in first to give the next line
    // something to compare with.
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(mine), arrow);
    EXPECT_TRUE(DestroyCursor(mine));
    EXPECT_EQ(GetCursor(), nullptr) << "a destroyed cursor is no longer shown";
    EXPECT_EQ(win::testing::cursor_name(mine), "");
    EXPECT_TRUE(DestroyCursor(cross)) << "system cursors stay";
    EXPECT_EQ(win::testing::cursor_name(cross), "cross");
    // The starting count is read, not assumed. ShowCursor returns the new count, and the two calls
    // cancel out.
    const int shown = win::testing::cursor_show_count();
    EXPECT_EQ(ShowCursor(0), shown - 1);
    EXPECT_EQ(ShowCursor(1), shown);

    // A new size keeps the pixels that fit and says so with WM_SIZE.
    HWND hwnd = make_window("QVXUserSizes", 10, 10, 20, 20);
    HDC dc = GetDC(hwnd);
    // Point 3, 3 lies inside both the old and the new size, so this pixel shows whether the
    // content survives. Point 28, 23, read later, exists only in the enlarged part and must be
    // white.
    SetPixel(dc, 3, 3, RGB(255, 0, 0));
    ReleaseDC(hwnd, dc);
    g_seen.clear();
    // SWP_NOMOVE makes the two zeros meaningless; the window must still start at 10 afterwards.
    EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 30, 25, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_EQ(g_seen, (std::vector<seen_message>{{WM_SIZE, 0, MAKELPARAM(30, 25)}}));
    RECT r;
    GetClientRect(hwnd, &r);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 25);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 10);
    dc = GetDC(hwnd);
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 28, 23), RGB(255, 255, 255));
    ReleaseDC(hwnd, dc);
    RECT adjusted{0, 0, 300, 200};
    EXPECT_TRUE(AdjustWindowRect(&adjusted, WS_OVERLAPPEDWINDOW, 0));
    EXPECT_EQ(adjusted.right, 300) << "no frame: the outer size is the client size";
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // A successful call hands the region over to the window, so it is not deleted here. The region
    // called copy stays the test's own and is.
    EXPECT_TRUE(SetWindowRgn(hwnd, CreateRectRgn(0, 0, 5, 5), 0));
    // GetWindowRgn writes into an existing region, so an empty one has to be made first.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(GetWindowRgn(hwnd, copy), ERROR);
    EXPECT_TRUE(PtInRegion(copy, 4, 4));
    // The right and bottom edges of a region are exclusive: 4, 4 is the last point inside.
    EXPECT_FALSE(PtInRegion(copy, 5, 5));
    DeleteObject(copy);

    // Two answers are queued: one accepts with a colour, the default-made one cancels. The third
    // call below finds the queue empty.
    win::testing::answer_dialogs({{win::testing::dialog::choose_color, true, RGB(1, 2, 3)}, {}});
    CHOOSECOLORA cc{};
    cc.hwndOwner = hwnd;
    cc.rgbResult = RGB(9, 9, 9);
    // This flag makes rgbResult the starting colour. The first call overwrites the field, so the
    // dialog log has to have kept RGB(9, 9, 9) by itself.
    cc.Flags = CC_RGBINIT;
    EXPECT_TRUE(ChooseColorA(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
    EXPECT_FALSE(ChooseColorA(&cc)) << "a cancelled dialog";
    EXPECT_FALSE(ChooseColorA(&cc)) << "nothing scripted: cancelled";
    const auto shown_dialogs = win::testing::dialogs_shown();
    ASSERT_EQ(shown_dialogs.size(), 3u);
    EXPECT_EQ(shown_dialogs[0].owner, hwnd);
    EXPECT_EQ(shown_dialogs[0].initial, RGB(9, 9, 9));
    DestroyWindow(hwnd);

    // The second registration from here on fails: A succeeds, B fails, and B succeeds on the
    // retry, which also shows that the failed attempt did not occupy the name.
    win::testing::fail_class_registration(2);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QVXUserFailA";
    EXPECT_TRUE(RegisterClassA(&wc));
    wc.lpszClassName = "QVXUserFailB";
    EXPECT_FALSE(RegisterClassA(&wc));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(RegisterClassA(&wc)) << "the failure happens once";
    UnregisterClassA("QVXUserFailA", wc.hInstance);
    UnregisterClassA("QVXUserFailB", wc.hInstance);
    // Holds only if every context was released, the region copy deleted and the window destroyed
    // together with the region it took over.
    EXPECT_EQ(platform::gdi::testing::live_object_count(), 0u);
}

namespace {

std::vector<std::string> g_dropped;
// Index 0xFFFFFFFF asks for the number of files instead of a name. Each file is logged as the text
// that fitted, a slash and the full length.
LRESULT drop_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_DROPFILES) return DefWindowProcA(hwnd, message, wparam, lparam);
    const auto drop = reinterpret_cast<HDROP>(wparam);
    const UINT n = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
        // Room for seven characters and the terminator, so "/tmp/a.jpg" comes out as "/tmp/a."
        // while the query without a buffer still reports 10.
        char name[8];
        const UINT copied = DragQueryFileA(drop, i, name, sizeof name);
        g_dropped.push_back(std::string(name, copied) + "/" + std::to_string(DragQueryFileA(drop, i, nullptr, 0)));
    }
    // Ends the life of the drop handle, so all queries must come before it. The test's check that
    // no drops are pending depends on this call.
    DragFinish(drop);
    return 0;
}

}  // namespace

TEST(UserInput, DroppedFilesAndClassCursors) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = drop_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QVXUserDrops";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    HWND a = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 20, 20, nullptr, nullptr, wc.hInstance, nullptr);
    HWND b = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 20, 20, nullptr, nullptr, wc.hInstance, nullptr);
    EXPECT_FALSE(win::testing::drop_files(a, {"x"})) << "a window that has not asked for files gets none";
    DragAcceptFiles(a, 1);
    g_dropped.clear();
    ASSERT_TRUE(win::testing::drop_files(a, {"/tmp/a.jpg", "b"}));
    // Names cut to the buffer less its terminator; the length without a buffer.
    EXPECT_EQ(g_dropped, (std::vector<std::string>{"/tmp/a./10", "b/1"}));
    EXPECT_EQ(win::testing::drops_pending(), 0u);
    EXPECT_EQ(DragQueryFileA(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);

    // The class cursor is shared by the class's windows and shown over them.
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    // Set through a and read back through b, which shows that the value belongs to the class. The
    // call returns the previous cursor.
    EXPECT_EQ(SetClassLongPtrA(a, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(wait)),
              reinterpret_cast<LONG_PTR>(wc.hCursor));
    EXPECT_EQ(GetClassLongPtrA(b, GCLP_HCURSOR), reinterpret_cast<LONG_PTR>(wait));
    // The move over b is what puts the class cursor on show; changing the class value alone is not
    // expected to do it here.
    win::testing::send_mouse(b, WM_MOUSEMOVE, 5, 5);
    EXPECT_EQ(win::testing::cursor_name(GetCursor()), "wait");
    // A class value may itself be 0, so only the last error tells a bad index from an empty slot.
    EXPECT_EQ(GetClassLongPtrA(a, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    DestroyWindow(a);
    DestroyWindow(b);
    UnregisterClassA(wc.lpszClassName, wc.hInstance);
}

namespace {

// Filled from two sides: the player gets it as its context and the dialog procedure as the
// creation parameter. It must outlive the dialogs that point to it.
struct dialog_seen {
    int template_id = 0;
    LPARAM param = 0;
    UINT last_command = 0;
};

// WM_INITDIALOG brings the pointer to the dialog_seen and stores it as user data. Messages that
// arrive earlier find null there, which is why WM_COMMAND checks it. Returning 1 means handled, 0
// leaves the message to the dialog's default handling.
LRESULT counting_dialog(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lparam);
        // The value travels as unsigned; the final 1 has it written as signed, so the control
        // shows "-5".
        SetDlgItemInt(dialog, 10, static_cast<UINT>(-5), 1);
        return 1;
    }
    auto* seen = reinterpret_cast<dialog_seen*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    if (message == WM_COMMAND && seen) {
        seen->last_command = LOWORD(wparam);
        // The second argument becomes the result of DialogBoxParamA: 7 for OK, 0 for any other
        // command.
        EndDialog(dialog, LOWORD(wparam) == IDOK ? 7 : 0);
        return 1;
    }
    return 0;
}

// Plays the user. It relies on WM_INITDIALOG having been handled, since control 10 must already
// hold -5, and it ends by pressing OK, which makes the procedure close the dialog.
void typing_player(HWND dialog, int id, void* context) {
    auto* seen = static_cast<dialog_seen*>(context);
    seen->template_id = id;
    BOOL ok = 0;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, 10, &ok, 1)), -5);
    EXPECT_TRUE(ok);
    GetDlgItemInt(dialog, 10, &ok, 0);  // unsigned: a minus sign is no number
    EXPECT_FALSE(ok);
    SetDlgItemTextA(dialog, 11, "12x");
    // Digits followed by a letter are refused as a whole; ok is what reports it, as 0 would also
    // be a valid number.
    GetDlgItemInt(dialog, 11, &ok, 0);
    EXPECT_FALSE(ok);
    SetDlgItemTextA(dialog, 12, "abcdef");
    char cut[4] = {};
    EXPECT_EQ(GetDlgItemTextA(dialog, 12, cut, sizeof cut), 3u);
    EXPECT_STREQ(cut, "abc");
    CheckDlgButton(dialog, 20, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 20), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 21), BST_UNCHECKED);
    win::testing::press_dialog_button(dialog, IDOK);
}

}  // namespace

// A modal dialog: the player acts as the user and the answer is what EndDialog got; without a
// player the dialog is cancelled; either way no window is left.
TEST(UserInput, ModalDialogsArePlayedOrCancelled) {
    // Taken as a baseline, so that windows left by other tests do not matter to the last check.
    const size_t windows = win::testing::live_window_count();
    dialog_seen seen;
    // One player for several dialogs: the first call uses it up, and the second gets IDCANCEL,
    // which counting_dialog turns into 0.
    win::testing::play_dialog_boxes({{typing_player, &seen}});
    EXPECT_EQ(
        DialogBoxParamA(nullptr, MAKEINTRESOURCEA(106), nullptr, counting_dialog, reinterpret_cast<LPARAM>(&seen)), 7);
    EXPECT_EQ(seen.template_id, 106);
    EXPECT_EQ(seen.last_command, static_cast<UINT>(IDOK));
    EXPECT_EQ(
        DialogBoxParamA(nullptr, MAKEINTRESOURCEA(107), nullptr, counting_dialog, reinterpret_cast<LPARAM>(&seen)), 0);
    EXPECT_EQ(seen.last_command, static_cast<UINT>(IDCANCEL));
    // Without a dialog procedure the call fails, and -1 keeps that apart from the 0 of a cancelled
    // dialog.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(107), nullptr, nullptr, 0), -1);
    EXPECT_EQ(win::testing::live_window_count(), windows);
}
