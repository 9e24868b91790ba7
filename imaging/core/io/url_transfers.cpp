/*
 * Transfers images over HTTP, FTP and gopher through a WinINet-style interface that is bound at
 * run time. Operations that need a file download the object to a temporary one, run the ordinary
 * file function on its path and remove it afterwards; one download goes straight to memory, and
 * uploads send a memory block or a local file. A URL is first split into buffers that the
 * connection record points into, so those buffers must outlive the transfer. Handles are opened in
 * the order session, connection, object and are closed by one destructor. Failures are recorded on
 * the thread, and the public functions return its error count.
 */
#include "url_transfers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "load_roads.h"
#include "page_queries.h"
#include "platform/net/wininet.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"

namespace {

constexpr char kAgent[] = "Pixorra7.0";
// The most that is asked for in one read; both download loops size their buffer by it.
constexpr win::DWORD kPiece = 65536;

const win::InternetApi* bind_or_record() {
    const win::InternetApi* api = net::bind();
    if (!api) KR_ERR(-900, 0, 1);
    return api;
}

bool plain_credentials_allowed() {
    // Off unless the setting can be read and is not 0, so an absent setting keeps the refusal in
    // `connect`.
    int32_t value = 0;
    return iPX_gctrl_item_get("NET.ALLOW_PLAIN_CREDENTIALS", nullptr, &value, sizeof value, nullptr, nullptr, 0,
                              nullptr) &&
           value != 0;
}

bool has_text(const char* s) { return s && *s; }

// The handles of one operation, closed in the reverse order of opening on every path.
struct internet {
    const win::InternetApi* api = nullptr;
    win::HINTERNET session = nullptr, connection = nullptr, object = nullptr;
    // Each handle is opened within the one before it, so the object goes first and the session
    // last. Handles that were never opened are null and skipped, which lets callers return at any
    // step.
    ~internet() {
        if (!api) return;
        if (object) api->InternetCloseHandle(object);
        if (connection) api->InternetCloseHandle(connection);
        if (session) api->InternetCloseHandle(session);
    }
};

// Session and connection (steps shared by downloads and uploads); false with the failure recorded.
bool connect(internet& n, const url_connection& c) {
    n.api = bind_or_record();
    if (!n.api) return false;
    // Tested before the session is opened, so a refused request makes no contact with the server.
    // A user name or a password alone is enough to refuse; an empty string counts as none.
    if (c.service == URL_SERVICE_HTTP && !c.secure && (has_text(c.user) || has_text(c.password)) &&
        !plain_credentials_allowed()) {
        KR_ERR_TEXT(-2560, 0, 2, "A user name or password is not sent over plain HTTP");
        return false;
    }
    n.session = n.api->InternetOpenA(kAgent, c.access_type, c.proxy, c.proxy_bypass, c.open_flags);
    if (!n.session) {
        KR_ERR(-2600, 0, c.service);
        return false;
    }
    n.connection = n.api->InternetConnectA(n.session, c.server, c.port, c.user, c.password,
                                           static_cast<win::DWORD>(c.service), 0, 0);
    if (!n.connection) {
        KR_ERR(-2590, 0, c.service);
        return false;
    }
    return true;
}

// Opens (and so transfers) the object for reading; false with the failure recorded, or false with
// nothing recorded for a service that has nothing to open.
bool open_for_reading(internet& n, const url_connection& c, bool with_flags) {
    // On failure `n` may already hold a session. The caller's object closes it, so nothing is
    // closed here.
    if (!connect(n, c)) return false;
    switch (c.service) {
        case URL_SERVICE_FTP:
            n.object = n.api->FtpOpenFileA(n.connection, c.object, win::GENERIC_READ, win::FTP_TRANSFER_TYPE_BINARY, 0);
            if (!n.object) KR_ERR(-2550, 0, 1);
            return n.object != nullptr;
        case URL_SERVICE_GOPHER:
            n.object = n.api->GopherOpenFileA(n.connection, c.object, nullptr, win::INTERNET_FLAG_RELOAD, 0);
            if (!n.object) KR_ERR(-2570, 0, 1);
            return n.object != nullptr;
        case URL_SERVICE_HTTP: {
            win::DWORD flags = win::INTERNET_FLAG_RELOAD;
            if (c.secure) flags |= win::INTERNET_FLAG_SECURE;
            // The caller chooses whether its open flags also apply to the request: the download to
            // a file passes true, the download to memory passes false.
            if (with_flags) flags |= c.open_flags;
            n.object = n.api->HttpOpenRequestA(n.connection, "GET", c.object, nullptr, nullptr, nullptr, flags, 0);
            // When the request was opened but could not be sent, its handle stays in `n` and is
            // closed there with the others.
            if (!n.object || !n.api->HttpSendRequestA(n.object, nullptr, 0, nullptr, 0)) {
                KR_ERR(-2560, 0, 1);
                return false;
            }
            return true;
        }
        default: return false;
    }
}

// A file beside the others in the temporary folder, made exclusively (mode 0600).
int temporary_file(char name[260]) {
    const char* dir = std::getenv("TMPDIR");
    // Only an absolute path is accepted from the environment. A relative one would depend on the
    // current directory, so /tmp is used instead.
    if (!dir || *dir != '/') dir = "/tmp";
    const std::string pattern = std::string(dir) + "/PXXXXXXX";
    // The path and its ending zero must fit the caller's 260 bytes, so a pattern of 259 characters
    // is the longest allowed.
    if (pattern.size() >= 260) {
        KR_ERR(-2580, 0, 1);
        return -1;
    }
    std::memcpy(name, pattern.c_str(), pattern.size() + 1);
    // Replaces the last six X's in place, so `name` then holds the path of the file that was
    // really made.
    const int fd = ::mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        // An empty name tells `with_download` that there is no file to remove.
        name[0] = '\0';
        KR_ERR(-2580, 0, 3);
    }
    return fd;
}

// Runs the file operation on the downloaded object; the file is removed whatever it returned.
template <class Operation>
int32_t with_download(const url_connection& c, Operation&& operation) {
    char name[260] = {};
    // The operation runs only after a download without errors. The name is tested separately below
    // because a download that failed half way has already made its file.
    if (OS_url_download_file(c, name) == 0) operation(name);
    if (name[0]) ::unlink(name);
    return KR_error_check();
}

// Splits a URL into the connection; false when it cannot be split (-2560 recorded).
struct split_url {
    // The connection record keeps pointers into these buffers and no copies, so this object has to
    // live as long as the connection built from it.
    char host[260] = {}, user[260] = {}, password[260] = {}, path[260] = {};
    win::INTERNET_SCHEME scheme = win::INTERNET_SCHEME_UNKNOWN;
    uint16_t port = 0;
};

bool crack(const char* url, split_url* out) {
    const win::InternetApi* api = bind_or_record();
    if (!api) return false;
    win::URL_COMPONENTSA parts{};
    // WinINet checks the structure's size, and on input each length gives the room in the buffer
    // beside it. A part that does not fit makes the split fail.
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = out->host, parts.dwHostNameLength = sizeof out->host;
    parts.lpszUserName = out->user, parts.dwUserNameLength = sizeof out->user;
    parts.lpszPassword = out->password, parts.dwPasswordLength = sizeof out->password;
    parts.lpszUrlPath = out->path, parts.dwUrlPathLength = sizeof out->path;
    if (!url || !api->InternetCrackUrlA(url, 0, win::ICU_ESCAPE, &parts)) {
        KR_ERR_TEXT(-2560, 0, 3, "The URL cannot be split into its parts");
        return false;
    }
    out->scheme = parts.nScheme;
    out->port = parts.nPort;
    return true;
}

bool connection_for(const split_url& u, int32_t type, url_connection* c) {
    c->server = u.host;
    c->object = u.path;
    c->user = u.user;
    c->password = u.password;
    c->port = u.port;
    // The caller's type picks the service, not the URL's scheme. The scheme matters only for type
    // 0, where https sets the secure flag. A type of 3 is recorded as -1005.
    switch (type) {
        case 0:
            c->service = URL_SERVICE_HTTP;
            c->secure = u.scheme == win::INTERNET_SCHEME_HTTPS ? 1 : 0;
            return true;
        case 1: c->service = URL_SERVICE_FTP; return true;
        case 2: c->service = URL_SERVICE_GOPHER; return true;
        default: KR_ERR(-1005, type, 1); return false;
    }
}

}  // namespace

int32_t OS_url_download_file(const url_connection& c, char name[260]) {
    // Cleared before anything can fail, because the caller decides by this name whether there is a
    // file to remove.
    name[0] = '\0';
    internet n;
    if (!open_for_reading(n, c, true)) return KR_error_check();
    // Made only once the object is open, so a failed connection leaves no file behind.
    const int fd = temporary_file(name);
    if (fd < 0) return KR_error_check();
    std::string piece(kPiece, '\0');
    bool written = true;
    for (;;) {
        win::DWORD got = 0;
        if (!n.api->InternetReadFile(n.object, piece.data(), kPiece, &got) || got == 0) break;
        const char* p = piece.data();
        // A write may take less than it was given. If 40000 of 65536 bytes are taken, the pointer
        // moves on by 40000 and the loop writes the remaining 25536.
        for (win::DWORD left = got; left > 0;) {
            const ssize_t w = ::write(fd, p, left);
            if (w <= 0) {
                written = false;
                break;
            }
            p += w;
            left -= static_cast<win::DWORD>(w);
        }
        if (!written) break;
    }
    ::close(fd);
    // A file that could not be written in full is no download; nothing is left behind.
    if (!written) KR_ERR(-2580, 0, 3);
    return KR_error_check();
}

int32_t iPX_load_internet(const url_connection& c, HIORRA* out, int32_t page, uint32_t* page_count) {
    if (!out) return KR_FAIL_TEXT(-3380, 0, 0, "Pointer to output image handle is NULL");
    *out = nullptr;
    return with_download(c, [&](const char* file) {
        // The count is optional. When it is wanted and fails, the image is not loaded, and the
        // error already recorded is what the caller gets.
        if (page_count && iPX_page_count_get(0, file, page_count, nullptr) != 0) return;
        iPX_load_file_param(0, file, page, out, nullptr, nullptr);
    });
}

int32_t iPX_page_count_get_internet(const url_connection& c, uint32_t* count) {
    if (!count) return KR_FAIL(-3380, 0, 0);
    *count = 0;
    return with_download(c, [&](const char* file) { iPX_page_count_get(0, file, count, nullptr); });
}

int32_t iPX_fltr_detect_internet(const url_connection& c, uint32_t* format) {
    if (!format) return KR_FAIL(-3380, 0, 0);
    *format = 0;
    // Asks for the description of page 1 but takes only the format from it.
    return with_download(
        c, [&](const char* file) { iPX_info_get_param(0, file, 1, nullptr, format, nullptr, nullptr, nullptr); });
}

int32_t iPX_info_get_internet(const url_connection& c, int32_t page, uint32_t* format, int32_t* compression,
                              PXDIB** info) {
    return with_download(
        c, [&](const char* file) { iPX_info_get_param(0, file, page, nullptr, format, compression, info, nullptr); });
}

int32_t iPX_load_file_url_ext(const char* url, int32_t type, uint32_t access_type, const char* proxy,
                              const char* bypass, uint32_t open_flags, HIORRA* out, int32_t page) {
    if (!out) return KR_FAIL_TEXT(-3380, 0, 0, "Pointer to output image handle is NULL");
    *out = nullptr;
    split_url u;
    url_connection c;
    // `u` stays in this scope until the load returns, as `c` points at its host, path and
    // credentials.
    if (!crack(url, &u) || !connection_for(u, type, &c)) return KR_error_check();
    c.access_type = access_type;
    c.proxy = proxy;
    c.proxy_bypass = bypass;
    c.open_flags = open_flags;
    return iPX_load_internet(c, out, page, nullptr);
}

int32_t iPX_load_file_url(const char* url, int32_t type, HIORRA* out, int32_t page) {
    // The short form: access type 0, no proxy and no open flags.
    return iPX_load_file_url_ext(url, type, 0, nullptr, nullptr, 0, out, page);
}

int32_t iPX_load_internet_to_mem(const url_connection& c, void** block, int64_t* length) {
    if (!block || !length) return KR_FAIL(-3380, 0, 0);
    *block = nullptr;
    *length = 0;
    internet n;
    if (!open_for_reading(n, c, false)) return KR_error_check();
    std::string piece(kPiece, '\0');
    uint8_t* data = nullptr;
    int64_t size = 0;
    for (;;) {
        win::DWORD got = 0;
        if (!n.api->InternetReadFile(n.object, piece.data(), kPiece, &got) || got == 0) break;
        // Grows by just what arrived, starting from a null block. The result goes to a separate
        // pointer, so the old block can still be freed when growing fails.
        auto* grown = static_cast<uint8_t*>(OS_realloc(data, static_cast<uint64_t>(size + got)));
        if (!grown) {
            // What arrived so far goes; the caller gets no half block.
            OS_free(data);
            KR_ERR(-1000, size + got, 0);
            return KR_error_check();
        }
        data = grown;
        std::memcpy(data + size, piece.data(), got);
        // An object with no bytes leaves a null block and length 0 without an error. Otherwise the
        // block belongs to the caller on return.
        size += got;
    }
    *block = data;
    *length = size;
    return KR_error_check();
}

int32_t iPX_save_internet(const url_connection& c, int32_t method, const void* data, int64_t length,
                          const char* local_file) {
    // The method matters only to HTTP. For FTP it is not looked at, so the value passed there has
    // no effect.
    if (c.service == URL_SERVICE_HTTP && method != URL_METHOD_POST && method != URL_METHOD_PUT) {
        KR_ERR(-2560, method, 1);
        return KR_error_check();
    }
    if (c.service != URL_SERVICE_HTTP && c.service != URL_SERVICE_FTP) {
        // Nothing can be uploaded over gopher; there is nothing to report either.
        return KR_error_check();
    }
    // The length is sent as a 32-bit number, so 4294967295 is the largest allowed and one more is
    // refused. A null block is accepted with length 0, which sends an empty body.
    if (c.service == URL_SERVICE_HTTP && (length < 0 || length > UINT32_MAX || (length > 0 && !data))) {
        KR_ERR(-3320, length, 0);
        return KR_error_check();
    }
    internet n;
    if (!connect(n, c)) return KR_error_check();
    if (c.service == URL_SERVICE_FTP) {
        // FTP sends the named local file and ignores `data` and `length`. A null file name is
        // recorded with the same error as a failed transfer.
        if (!local_file || !n.api->FtpPutFileA(n.connection, local_file, c.object, win::FTP_TRANSFER_TYPE_BINARY, 0)) {
            KR_ERR(-2393, 0, 1);
        }
        return KR_error_check();
    }
    win::DWORD flags = win::INTERNET_FLAG_NO_CACHE_WRITE;
    if (c.secure) flags |= win::INTERNET_FLAG_SECURE;
    n.object = n.api->HttpOpenRequestA(n.connection, method == URL_METHOD_POST ? "POST" : "PUT", c.object, nullptr,
                                       nullptr, nullptr, flags, 0);
    // The whole body goes out in this one call, so the caller's block has to stay valid only until
    // it returns.
    if (!n.object || !n.api->HttpSendRequestA(n.object, nullptr, 0, data, static_cast<win::DWORD>(length))) {
        KR_ERR(-2560, 0, 1);
    }
    return KR_error_check();
}

int32_t iPX_save_file_url(const char* url, int32_t type, const void* data, int64_t length, const char* local_file) {
    // Only HTTP (0) and FTP (1) can take an upload. Gopher's type 2, which `connection_for` would
    // accept, is turned away here with an error.
    if (type != 0 && type != 1) {
        KR_ERR(-1005, type, 1);
        return KR_error_check();
    }
    split_url u;
    url_connection c;
    if (!crack(url, &u) || !connection_for(u, type, &c)) return KR_error_check();
    // HTTP uploads by URL use PUT. For FTP the transfer uses `local_file` instead of the block.
    return iPX_save_internet(c, URL_METHOD_PUT, data, length, local_file);
}
