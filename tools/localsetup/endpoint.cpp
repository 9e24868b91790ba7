/*
 * Translates between the stored service URL and the dialog's three choices: local, remote host and
 * custom URL. ShowEndpoint reads the URL and sets the controls from it; ComposeEndpoint builds a
 * URL back from the controls, and ConfirmEndpoint stores that one. Between showing and confirming
 * the choice lives in the controls alone. Install mode moves the stored copy from the current user
 * to the machine.
 */
#include "endpoint.h"

#include <arpa/inet.h>

#include "main_dialog.h"
#include "platform/ini/ini.h"
#include "registry_routines.h"

using namespace win;

namespace localsetup {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The length test comes first and keeps n at 99999 or less, so the sum cannot overflow. "65536"
// passes the length test and fails the range; "00080" is accepted as 80.
bool valid_port(const std::string& digits) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n >= 1 && n <= 65535;
}

bool valid_host_name(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    // The <= lets a closing dot be seen as an empty last label: for "host." start becomes 5, equal
    // to the size, and the name is refused. After a normal last label start is size + 1 and the
    // loop ends.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('.', start), name.size());
        const std::string label = name.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        start = end + 1;
    }
    return true;
}

// True for an empty string as well, which sends an empty host to inet_pton, where it is refused.
bool all_digits_and_dots(const std::string& s) { return s.find_first_not_of("0123456789.") == std::string::npos; }

}  // namespace

bool IsValidRemoteHost(const std::string& host) {
    std::string name = host;
    std::string port;
    // Brackets are handled before the search for a colon, because an IPv6 address contains colons
    // of its own.
    if (!name.empty() && name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close == std::string::npos) return false;
        const std::string rest = name.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':' || !valid_port(rest.substr(1))) return false;
        }
        in6_addr address{};
        // Takes the text between the brackets: in "[::1]:80" close is 4, so three characters from
        // position 1 give "::1".
        return inet_pton(AF_INET6, name.substr(1, close - 1).c_str(), &address) == 1;
    }
    // The split is at the first colon, so "host:80:80" leaves "80:80" as the port, which is
    // refused for its colon. An IPv6 address without brackets fails in the same way.
    if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
        port = name.substr(colon + 1);
        name.resize(colon);
        if (!valid_port(port)) return false;
    }
    // Something that looks like an address must be one; anything else must be a host name.
    if (all_digits_and_dots(name)) {
        in_addr address{};
        return inet_pton(AF_INET, name.c_str(), &address) == 1;
    }
    return valid_host_name(name);
}

// Cuts the text to 1023 characters, the room a buffer of kEditBuffer has beside its closing zero.
std::string CMainDlg::EditText(int id) { return Item(id).text.substr(0, kEditBuffer - 1); }

// The user's copy hides the machine's, even when it is empty. With neither present, out keeps what
// the caller put in it.
void CMainDlg::LoadEndpoint(std::string& out) {
    if (ValueExists(HKEY_CURRENT_USER, kEndpointKey, "")) {
        ReadStringValue(HKEY_CURRENT_USER, kEndpointKey, "", out);
    } else if (ValueExists(HKEY_LOCAL_MACHINE, kEndpointKey, "")) {
        ReadStringValue(HKEY_LOCAL_MACHINE, kEndpointKey, "", out);
    }
}

void CMainDlg::SaveEndpoint(const std::string& url) {
    const HKEY root = install_mode_ ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (!ValueExists(root, kEndpointKey, "")) CreateKeyIfMissing(root, "", kEndpointKey);
    SetStringValue(root, kEndpointKey, "", url);
}

// Clears the choices and disables both edits but leaves their texts alone.
void CMainDlg::ClearEndpointChoices() {
    for (int id : {IDC_ENDPOINT_LOCAL, IDC_ENDPOINT_REMOTE, IDC_ENDPOINT_CUSTOM}) Item(id).checked = false;
    Item(IDC_REMOTE_HOST).enabled = false;
    Item(IDC_CUSTOM_URL).enabled = false;
}

// With nothing checked out is not touched, so callers start from an empty string and get an empty
// URL.
void CMainDlg::ComposeEndpoint(std::string& out) {
    if (Item(IDC_ENDPOINT_LOCAL).checked) {
        out = kLocalEndpoint;
    } else if (Item(IDC_ENDPOINT_REMOTE).checked) {
        out = std::string(kEndpointScheme) + EditText(IDC_REMOTE_HOST) + kRemotePath;
    } else if (Item(IDC_ENDPOINT_CUSTOM).checked) {
        out = EditText(IDC_CUSTOM_URL);
    }
}

// With the custom choice checked this reads the edit and writes it back, which shortens an
// overlong text to what will be stored.
void CMainDlg::RefreshCustomEndpoint() {
    std::string url;
    ComposeEndpoint(url);
    Item(IDC_CUSTOM_URL).text = url;
}

void CMainDlg::ShowEndpoint(const std::string& ini_path) {
    ClearEndpointChoices();
    std::string url;
    if (install_mode_ && !ini_path.empty()) {
        url = platform::ini::get_string(ini_path, "service", "endPoint", "", kIniEndpointBuffer);
    }
    // A missing or empty INI entry falls through to the registry.
    if (url.empty()) LoadEndpoint(url);
    if (url == kLocalSampleEndpoint) {
        // An earlier form: no choice.
    } else if (url == kLocalEndpoint || url.empty()) {
        // The local URL also contains kRemotePath, so it must be recognised before the remote
        // form; otherwise it would appear as the remote host "localhost:18681".
        Item(IDC_ENDPOINT_LOCAL).checked = true;
    } else if (starts_with(url, kEndpointScheme) && url.find(kSamplePath) != std::string::npos) {
        // An earlier form: no choice.
    } else if (starts_with(url, kEndpointScheme) && url.find(kRemotePath) != std::string::npos) {
        const std::size_t host_start = std::char_traits<char>::length(kEndpointScheme);
        Item(IDC_REMOTE_HOST).text = url.substr(host_start, url.find(kRemotePath) - host_start);
        Item(IDC_REMOTE_HOST).enabled = true;
        Item(IDC_ENDPOINT_REMOTE).checked = true;
    } else {
        Item(IDC_CUSTOM_URL).text = url;
        Item(IDC_CUSTOM_URL).enabled = true;
        Item(IDC_ENDPOINT_CUSTOM).checked = true;
    }
    // Must come last, since it composes from the choice and the host set above.
    RefreshCustomEndpoint();
}

bool CMainDlg::ConfirmEndpoint() {
    // Returns before anything is written, so a refused host leaves the stored URL as it was.
    if (Item(IDC_ENDPOINT_REMOTE).checked && !IsValidRemoteHost(EditText(IDC_REMOTE_HOST))) return false;
    std::string url;
    ComposeEndpoint(url);
    SaveEndpoint(url);
    return true;
}

}  // namespace localsetup
