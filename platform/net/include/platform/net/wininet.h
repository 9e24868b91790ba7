// The internet transfer calls the image I/O code makes (open a session, connect, open an HTTP,
// FTP or gopher object, read it in pieces, upload, split a URL), served by libcurl. libcurl is
// loaded by its soname from the system's library folders when bind() is first called; without it
// bind() answers null and the caller reports the facility as missing. Nothing links against it.
//
// A session's HTTP request or FTP/gopher file is transferred in full when it is sent (or opened);
// InternetReadFile then reads the received body in pieces. Certificates and host names are always
// verified; only http, https, ftp and gopher are spoken, and redirects never change the scheme.
// An HTTP status of 400 or above fails the send. Connecting has 30 s; a transfer slower than one
// byte a second for 60 s fails.
#pragma once

#include <cstdint>

namespace win {

using HINTERNET = void*;
using BOOL = int32_t;
using DWORD = uint32_t;
using INTERNET_PORT = uint16_t;

constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr DWORD INTERNET_SERVICE_GOPHER = 2;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the proxy of the environment
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 2;
constexpr DWORD ICU_ESCAPE = 0x80000000u;

enum INTERNET_SCHEME : int32_t {
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_FTP = 1,
    INTERNET_SCHEME_GOPHER = 2,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
};

// The parts InternetCrackUrlA fills: each text into its caller buffer of the given length
// (characters, terminator included); a part that does not fit fails the call.
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    char* lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    char* lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    char* lpszUserName;
    DWORD dwUserNameLength;
    char* lpszPassword;
    DWORD dwPasswordLength;
    char* lpszUrlPath;
    DWORD dwUrlPathLength;
    char* lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

// The formatter breaks pointers to functions that return a macro-named type.
// clang-format off
struct InternetApi {
    HINTERNET (*InternetOpenA)(const char* agent, DWORD access_type, const char* proxy, const char* bypass,
                               DWORD flags);
    HINTERNET (*InternetConnectA)(HINTERNET session, const char* server, INTERNET_PORT port, const char* user,
                                  const char* password, DWORD service, DWORD flags, uintptr_t context);
    HINTERNET (*HttpOpenRequestA)(HINTERNET connection, const char* verb, const char* object, const char* version,
                                  const char* referrer, const char** accept_types, DWORD flags, uintptr_t context);
    BOOL (*HttpSendRequestA)(HINTERNET request, const char* headers, DWORD headers_length, const void* body,
                             DWORD body_length);
    HINTERNET (*FtpOpenFileA)(HINTERNET connection, const char* file, DWORD access, DWORD flags, uintptr_t context);
    HINTERNET (*GopherOpenFileA)(HINTERNET connection, const char* locator, const char* view, DWORD flags,
                                 uintptr_t context);
    BOOL (*InternetReadFile)(HINTERNET file, void* buffer, DWORD size, DWORD* read);
    BOOL (*InternetCloseHandle)(HINTERNET handle);
    BOOL (*FtpPutFileA)(HINTERNET connection, const char* local_file, const char* remote_file, DWORD flags,
                        uintptr_t context);
    BOOL (*InternetCrackUrlA)(const char* url, DWORD length, DWORD flags, URL_COMPONENTSA* parts);
};
// clang-format on

}  // namespace win

namespace net {

// The transfer functions, or null when libcurl cannot be loaded.
const win::InternetApi* bind();

}  // namespace net
