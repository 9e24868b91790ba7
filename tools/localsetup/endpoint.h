#pragma once
// The service endpoint the local viewer talks to: where it is stored, its fixed parts and the
// dialog controls that choose it (CMainDlg, main_dialog.h, holds the endpoint operations).

#include <cstddef>
#include <string>

namespace localsetup {

inline constexpr const char* kEndpointKey = "SOFTWARE\\Zentrova\\QVX Local Viewer v3.00\\ServiceEndpoint";
// The local service names the machine as "localhost"; stored text is compared with the whole URL.
inline constexpr const char* kLocalEndpoint = "http://localhost:18681/QVXIS/V1/";
inline constexpr const char* kEndpointScheme = "http://";
inline constexpr const char* kRemotePath = "/QVXIS/V1";
// Earlier forms the dialog no longer offers.
inline constexpr const char* kLocalSampleEndpoint = "http://localhost/Vantrel_Samples_Flash_CS";
inline constexpr const char* kSamplePath = "/Vantrel_Samples_Flash_CS";

inline constexpr int IDC_ENDPOINT_LOCAL = 1002;
inline constexpr int IDC_ENDPOINT_REMOTE = 1004;
inline constexpr int IDC_ENDPOINT_CUSTOM = 1005;
inline constexpr int IDC_REMOTE_HOST = 1007;
inline constexpr int IDC_CUSTOM_URL = 1010;

// Edit texts are read into buffers of this many characters with their zero.
inline constexpr std::size_t kEditBuffer = 1024;
// The INI file's "service"/"endPoint" buffer.
inline constexpr std::size_t kIniEndpointBuffer = 522;

struct Control {
    std::string text;
    bool enabled = true;
    bool checked = false;
    bool visible = true;
};

// A host name, a dotted IPv4 address or a bracketed IPv6 address, with an optional port 1-65535.
bool IsValidRemoteHost(const std::string& host);

}  // namespace localsetup
