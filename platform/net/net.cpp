#include "platform/net/wininet.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/net/testing.h"

namespace {

// ---- libcurl, bound by soname from the system's folders ------------------------------------------

struct curl_api {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

std::mutex g_mutex;
std::string g_ca_file;
std::atomic<bool> g_hidden{false};

// Only absolute paths: the dynamic linker never searches the current folder or a caller's path.
const char* const kCandidates[] = {
    "/usr/lib/x86_64-linux-gnu/libcurl.so.4",
    "/usr/lib/aarch64-linux-gnu/libcurl.so.4",
    "/lib/x86_64-linux-gnu/libcurl.so.4",
    "/usr/lib64/libcurl.so.4",
    "/usr/lib/libcurl.so.4",
};

const curl_api* curl() {
    static curl_api api{};
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = nullptr;
        for (const char* path : kCandidates) {
            if ((lib = dlopen(path, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
        }
        if (!lib) return;
        auto get = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
            return slot != nullptr;
        };
        ok = get(api.global_init, "curl_global_init") && get(api.easy_init, "curl_easy_init") &&
             get(api.easy_setopt, "curl_easy_setopt") && get(api.easy_perform, "curl_easy_perform") &&
             get(api.easy_getinfo, "curl_easy_getinfo") && get(api.easy_cleanup, "curl_easy_cleanup") &&
             get(api.slist_append, "curl_slist_append") && get(api.slist_free_all, "curl_slist_free_all");
        // Initialised once and never unloaded: libcurl's global state outlives every transfer.
        if (ok) ok = api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ok ? &api : nullptr;
}

// ---- received bodies: memory first, a private temporary file past 8 MiB ---------------------------

class spool {
public:
    ~spool() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool append(const char* data, std::size_t n) {
        if (fd_ < 0 && memory_.size() + n <= kMemoryLimit) {
            memory_.insert(memory_.end(), data, data + n);
            size_ += n;
            return true;
        }
        if (fd_ < 0) {
            const char* dir = std::getenv("TMPDIR");
            fd_ = ::open(dir && *dir == '/' ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd_ < 0) return false;
            if (!write_all(memory_.data(), memory_.size())) return false;
            std::vector<uint8_t>().swap(memory_);
        }
        if (!write_all(data, n)) return false;
        size_ += n;
        return true;
    }
    std::size_t read(std::size_t at, void* out, std::size_t n) const {
        if (at >= size_) return 0;
        n = std::min(n, size_ - at);
        if (fd_ < 0) {
            std::memcpy(out, memory_.data() + at, n);
            return n;
        }
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    static constexpr std::size_t kMemoryLimit = 8u << 20;
    bool write_all(const void* data, std::size_t n) {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    std::vector<uint8_t> memory_;
    int fd_ = -1;
    std::size_t size_ = 0;
};

// ---- handles --------------------------------------------------------------------------------------

struct handle_base {
    virtual ~handle_base() = default;
};

struct session : handle_base {
    win::DWORD access = 0;
    std::string proxy, bypass;
};

struct connection : handle_base {
    const session* owner = nullptr;
    std::string server, user, password;
    win::INTERNET_PORT port = 0;
    win::DWORD service = 0;
};

struct object : handle_base {
    const connection* owner = nullptr;
    std::string verb, path;
    bool secure = false;
    spool body;
    std::size_t position = 0;
};

// Every handle handed out; a pointer not in the set is refused rather than followed.
std::set<const handle_base*>& live() {
    static std::set<const handle_base*> handles;
    return handles;
}

template <class T>
T* track(T* h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    live().insert(h);
    return h;
}

template <class T>
T* as(win::HINTERNET h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* base = static_cast<handle_base*>(h);
    if (!h || !live().count(base)) return nullptr;
    return dynamic_cast<T*>(base);
}

std::string text(const char* s) { return s ? s : ""; }

// ---- one transfer --------------------------------------------------------------------------------

struct upload_source {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    FILE* file = nullptr;
};

size_t on_receive(char* data, size_t size, size_t count, void* user) {
    return static_cast<spool*>(user)->append(data, size * count) ? size * count : 0;
}

size_t on_send(char* out, size_t size, size_t count, void* user) {
    auto* u = static_cast<upload_source*>(user);
    const std::size_t room = size * count;
    if (u->file) return std::fread(out, 1, room, u->file);
    const std::size_t n = std::min(room, u->size - u->position);
    std::memcpy(out, u->data + u->position, n);
    u->position += n;
    return n;
}

const char* scheme_of(win::DWORD service, bool secure) {
    switch (service) {
        case win::INTERNET_SERVICE_FTP: return "ftp";
        case win::INTERNET_SERVICE_GOPHER: return "gopher";
        default: return secure ? "https" : "http";
    }
}

std::string url_of(const connection& c, const std::string& path, bool secure) {
    std::string host = c.server;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string url = std::string(scheme_of(c.service, secure)) + "://" + host;
    if (c.port != 0) url += ":" + std::to_string(c.port);
    if (path.empty() || path.front() != '/') url += "/";
    return url + path;
}

// Runs the transfer; true when it completed and (for HTTP) the status is below 400.
bool transfer(const connection& c, const std::string& url, const char* verb, upload_source* upload, spool* out,
              bool secure) {
    const curl_api* api = curl();
    if (!api) return false;
    CURL* h = api->easy_init();
    if (!h) return false;
    const std::string scheme = scheme_of(c.service, secure);
    std::string ca;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ca = g_ca_file;
    }
    auto set = api->easy_setopt;
    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp,gopher");
    // Redirects are followed, but never to another scheme (https never falls back to http).
    set(h, CURLOPT_FOLLOWLOCATION, 1L);
    set(h, CURLOPT_MAXREDIRS, 10L);
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
    set(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) set(h, CURLOPT_CAINFO, ca.c_str());
    set(h, CURLOPT_CONNECTTIMEOUT, 30L);
    set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(h, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!c.user.empty()) set(h, CURLOPT_USERNAME, c.user.c_str());
    if (!c.password.empty()) set(h, CURLOPT_PASSWORD, c.password.c_str());
    const session* s = c.owner;
    std::string bypass;
    if (s && s->access == win::INTERNET_OPEN_TYPE_DIRECT) {
        set(h, CURLOPT_PROXY, "");
    } else if (s && s->access == win::INTERNET_OPEN_TYPE_PROXY) {
        set(h, CURLOPT_PROXY, s->proxy.c_str());
        bypass = s->bypass;
        std::replace(bypass.begin(), bypass.end(), ';', ',');
        set(h, CURLOPT_NOPROXY, bypass.c_str());
    }
    if (out) {
        set(h, CURLOPT_WRITEFUNCTION, on_receive);
        set(h, CURLOPT_WRITEDATA, out);
    }
    if (upload) {
        set(h, CURLOPT_READFUNCTION, on_send);
        set(h, CURLOPT_READDATA, upload);
        if (std::strcmp(verb, "POST") == 0) {
            set(h, CURLOPT_POST, 1L);
            set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload->size));
        } else {
            set(h, CURLOPT_UPLOAD, 1L);
            if (!upload->file) set(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload->size));
        }
    }
    const CURLcode rc = api->easy_perform(h);
    long status = 0;
    api->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    api->easy_cleanup(h);
    if (rc != CURLE_OK) return false;
    if ((scheme == "http" || scheme == "https") && status >= 400) return false;
    return true;
}

// ---- the calls ------------------------------------------------------------------------------------

win::HINTERNET open_session(const char*, win::DWORD access, const char* proxy, const char* bypass, win::DWORD) {
    auto* s = new session;
    s->access = access;
    s->proxy = text(proxy);
    s->bypass = text(bypass);
    return track(s);
}

win::HINTERNET connect(win::HINTERNET session_handle, const char* server, win::INTERNET_PORT port, const char* user,
                       const char* password, win::DWORD service, win::DWORD, uintptr_t) {
    const session* s = as<session>(session_handle);
    if (!s || !server || !*server) return nullptr;
    auto* c = new connection;
    c->owner = s;
    c->server = server;
    c->port = port;
    c->user = text(user);
    c->password = text(password);
    c->service = service;
    return track(c);
}

win::HINTERNET open_request(win::HINTERNET connection_handle, const char* verb, const char* path, const char*,
                            const char*, const char**, win::DWORD flags, uintptr_t) {
    const connection* c = as<connection>(connection_handle);
    if (!c || c->service != win::INTERNET_SERVICE_HTTP) return nullptr;
    auto* o = new object;
    o->owner = c;
    o->verb = verb ? verb : "GET";
    o->path = text(path);
    o->secure = (flags & win::INTERNET_FLAG_SECURE) != 0;
    return track(o);
}

win::BOOL send_request(win::HINTERNET request, const char*, win::DWORD, const void* body, win::DWORD body_length) {
    object* o = as<object>(request);
    if (!o) return 0;
    upload_source upload;
    upload.data = static_cast<const char*>(body);
    upload.size = body ? body_length : 0;
    const bool sends = o->verb == "POST" || o->verb == "PUT";
    return transfer(*o->owner, url_of(*o->owner, o->path, o->secure), o->verb.c_str(), sends ? &upload : nullptr,
                    &o->body, o->secure)
               ? 1
               : 0;
}

win::HINTERNET open_file(win::HINTERNET connection_handle, const char* path, win::DWORD service) {
    const connection* c = as<connection>(connection_handle);
    if (!c || c->service != service || !path) return nullptr;
    auto* o = new object;
    o->owner = c;
    o->verb = "GET";
    o->path = path;
    if (!transfer(*c, url_of(*c, o->path, false), "GET", nullptr, &o->body, false)) {
        delete o;
        return nullptr;
    }
    return track(o);
}

win::HINTERNET ftp_open(win::HINTERNET connection_handle, const char* path, win::DWORD, win::DWORD, uintptr_t) {
    return open_file(connection_handle, path, win::INTERNET_SERVICE_FTP);
}

win::HINTERNET gopher_open(win::HINTERNET connection_handle, const char* locator, const char*, win::DWORD, uintptr_t) {
    return open_file(connection_handle, locator, win::INTERNET_SERVICE_GOPHER);
}

win::BOOL read_file(win::HINTERNET handle, void* buffer, win::DWORD size, win::DWORD* read) {
    if (read) *read = 0;
    object* o = as<object>(handle);
    if (!o || !buffer || !read) return 0;
    const std::size_t n = o->body.read(o->position, buffer, size);
    o->position += n;
    *read = static_cast<win::DWORD>(n);
    return 1;
}

win::BOOL close_handle(win::HINTERNET handle) {
    handle_base* h = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto* base = static_cast<handle_base*>(handle);
        if (!handle || !live().erase(base)) return 0;
        h = base;
    }
    delete h;
    return 1;
}

win::BOOL ftp_put(win::HINTERNET connection_handle, const char* local_file, const char* remote_file, win::DWORD,
                  uintptr_t) {
    const connection* c = as<connection>(connection_handle);
    if (!c || c->service != win::INTERNET_SERVICE_FTP || !local_file || !remote_file) return 0;
    FILE* f = std::fopen(local_file, "rbe");
    if (!f) return 0;
    upload_source upload;
    upload.file = f;
    const bool ok = transfer(*c, url_of(*c, remote_file, false), "PUT", &upload, nullptr, false);
    std::fclose(f);
    return ok ? 1 : 0;
}

// ---- URL splitting -------------------------------------------------------------------------------

bool put(char* buffer, win::DWORD length, const std::string& value) {
    if (!buffer) return true;  // not asked for
    if (value.size() + 1 > length) return false;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

std::string escaped(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : s) {
        if (ch <= 0x20 || ch >= 0x7F) {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

win::BOOL crack_url(const char* url, win::DWORD length, win::DWORD flags, win::URL_COMPONENTSA* parts) {
    if (!url || !parts) return 0;
    std::string u = length ? std::string(url, strnlen(url, length)) : std::string(url);
    const std::size_t sep = u.find("://");
    if (sep == std::string::npos || sep == 0) return 0;
    std::string scheme = u.substr(0, sep);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    win::INTERNET_SCHEME kind = win::INTERNET_SCHEME_UNKNOWN;
    win::INTERNET_PORT port = 0;
    if (scheme == "http") kind = win::INTERNET_SCHEME_HTTP, port = 80;
    if (scheme == "https") kind = win::INTERNET_SCHEME_HTTPS, port = 443;
    if (scheme == "ftp") kind = win::INTERNET_SCHEME_FTP, port = 21;
    if (scheme == "gopher") kind = win::INTERNET_SCHEME_GOPHER, port = 70;
    std::string rest = u.substr(sep + 3);
    const std::size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (!path.empty() && path.front() != '/') path = "/" + path;
    std::string user, password;
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = credentials.find(':');
        user = credentials.substr(0, colon);
        if (colon != std::string::npos) password = credentials.substr(colon + 1);
    }
    std::string host = authority;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) return 0;
        const std::string after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty()) {
            if (after.front() != ':') return 0;
            authority = after;
        } else {
            authority.clear();
        }
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        authority = host.substr(colon);
        host = host.substr(0, colon);
    } else {
        authority.clear();
    }
    if (!authority.empty()) {
        const std::string digits = authority.substr(1);
        if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
        const unsigned long value = std::stoul(digits);
        if (value == 0 || value > 65535) return 0;
        port = static_cast<win::INTERNET_PORT>(value);
    }
    if (host.empty()) return 0;
    std::string extra;
    if (parts->lpszExtraInfo) {
        if (const std::size_t q = path.find_first_of("?#"); q != std::string::npos) {
            extra = path.substr(q);
            path = path.substr(0, q);
        }
    }
    if (flags & win::ICU_ESCAPE) path = escaped(path), extra = escaped(extra);
    parts->nScheme = kind;
    parts->nPort = port;
    return put(parts->lpszScheme, parts->dwSchemeLength, scheme) &&
                   put(parts->lpszHostName, parts->dwHostNameLength, host) &&
                   put(parts->lpszUserName, parts->dwUserNameLength, user) &&
                   put(parts->lpszPassword, parts->dwPasswordLength, password) &&
                   put(parts->lpszUrlPath, parts->dwUrlPathLength, path) &&
                   put(parts->lpszExtraInfo, parts->dwExtraInfoLength, extra)
               ? 1
               : 0;
}

const win::InternetApi kApi = {
    open_session, connect,   open_request, send_request, ftp_open,
    gopher_open,  read_file, close_handle, ftp_put,      crack_url,
};

}  // namespace

namespace net {

const win::InternetApi* bind() {
    if (g_hidden.load()) return nullptr;
    return curl() ? &kApi : nullptr;
}

namespace testing {

void set_ca_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ca_file = path;
}

void hide_library(bool hidden) { g_hidden.store(hidden); }

}  // namespace testing

}  // namespace net
