// Modal dialogs over message-only windows: the dialog procedure runs as the window's procedure,
// the items are texts with a check state, and a test's player acts as the user.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/user/user.h"

namespace win {
namespace {

struct dialog_item {
    std::string text;
    UINT check = BST_UNCHECKED;
};

// State of one open dialog, from its first message until DialogBoxParamA erases it. ended is kept
// apart from result because EndDialog may be given 0, which is also the answer of a dialog that
// never ended.
struct dialog_record {
    DLGPROC procedure = nullptr;
    std::map<int, dialog_item> items;
    bool ended = false;
    LRESULT result = 0;
};

thread_local std::map<HWND, dialog_record> t_dialogs;
// Set only while CreateWindowExA runs, so that dialog_procedure can tie a window it has no record
// of to its DLGPROC; DialogBoxParamA does not know the handle until that call returns.
thread_local DLGPROC t_creating = nullptr;
thread_local std::deque<std::pair<testing::dialog_box_player, void*>> t_players;

constexpr const char* kDialogClass = "QVXModalDialog";

dialog_record* record(HWND dialog) {
    auto it = t_dialogs.find(dialog);
    return it == t_dialogs.end() ? nullptr : &it->second;
}

LRESULT dialog_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    dialog_record* r = record(hwnd);
    if (!r && t_creating) {
        r = &t_dialogs[hwnd];
        r->procedure = t_creating;
    }
    if (r && r->procedure && message != WM_DESTROY) {
        const LRESULT answer = r->procedure(hwnd, message, wparam, lparam);
        // A zero answer falls through to DefWindowProcA, except for WM_INITDIALOG and WM_COMMAND,
        // whose zero goes back to the sender.
        if (answer || message == WM_INITDIALOG || message == WM_COMMAND) return answer;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

LRESULT DialogBoxParamA(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure, LPARAM param) {
    (void)owner;
    if (!procedure) return -1;
    HINSTANCE own = GetModuleHandleA(nullptr);
    if (!GetClassInfoA(own, kDialogClass, nullptr)) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = dialog_procedure;
        wc.hInstance = own;
        wc.lpszClassName = kDialogClass;
        if (!RegisterClassA(&wc)) return -1;
    }
    t_creating = procedure;
    HWND dialog = CreateWindowExA(0, kDialogClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, own, nullptr);
    t_creating = nullptr;
    if (!dialog) return -1;
    t_dialogs[dialog].procedure = procedure;
    const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(template_name));
    (void)instance;
    SendMessageA(dialog, WM_INITDIALOG, 0, param);
    // A dialog that ended itself in WM_INITDIALOG leaves the player queued for the next one. The
    // player is popped before it runs, so a dialog opened from inside it gets the following
    // player.
    if (!t_players.empty() && !record(dialog)->ended) {
        const auto player = t_players.front();
        t_players.pop_front();
        player.first(dialog, id, player.second);
    }
    // Cancels when there was no player or it did not end the dialog. A DLGPROC that ignores
    // IDCANCEL leaves ended false, and the answer is 0.
    if (!record(dialog)->ended) testing::press_dialog_button(dialog, IDCANCEL);
    const LRESULT result = record(dialog)->ended ? record(dialog)->result : 0;
    DestroyWindow(dialog);
    t_dialogs.erase(dialog);
    return result;
}

// Only marks the record; the window stays until DialogBoxParamA, still running, has read the
// result and destroys it.
BOOL EndDialog(HWND dialog, LRESULT result) {
    dialog_record* r = record(dialog);
    if (!r) return 0;
    r->ended = true;
    r->result = result;
    return 1;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    dialog_record* r = record(dialog);
    if (!r) return 0;
    r->items[id].text = text ? text : "";
    return 1;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
    dialog_record* r = record(dialog);
    if (!r || !buffer || size <= 0) return 0;
    const std::string& text = r->items[id].text;
    // Leaves room for the terminator: with size 4, "hello" is copied as "hel" and the answer is 3.
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    // 0xFFFFFFFF becomes "-1" when signed and "4294967295" when not.
    const std::string text = is_signed ? std::to_string(static_cast<std::int32_t>(value))
                                       : std::to_string(static_cast<std::uint32_t>(value));
    return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    if (translated) *translated = 0;
    dialog_record* r = record(dialog);
    if (!r) return 0;
    const std::string& text = r->items[id].text;
    if (text.empty()) return 0;
    char* end = nullptr;
    const long long v = is_signed ? std::strtoll(text.c_str(), &end, 10)
                                  : static_cast<long long>(std::strtoull(text.c_str(), &end, 10));
    // Text left over after the digits, as in "12x", fails the whole conversion. A leading minus
    // needs its own test because strtoull accepts it and wraps the value.
    if (!end || *end != '\0' || (!is_signed && text[0] == '-')) return 0;
    if (translated) *translated = 1;
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    dialog_record* r = record(dialog);
    if (!r) return 0;
    r->items[id].check = check;
    return 1;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    dialog_record* r = record(dialog);
    if (!r) return BST_UNCHECKED;
    // find, unlike the operator[] in the other item functions, does not add an item for an unknown
    // id.
    auto it = r->items.find(id);
    return it == r->items.end() ? BST_UNCHECKED : it->second.check;
}

namespace testing {

void play_dialog_boxes(const std::vector<std::pair<dialog_box_player, void*>>& players) {
    // Replaces any players left over from an earlier script.
    t_players.assign(players.begin(), players.end());
}

void press_dialog_button(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0); }

}  // namespace testing
}  // namespace win
