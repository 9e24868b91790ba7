/*
 * Implements environment expansion, the program path, random bytes and the thread id on Linux
 * calls. The one-argument expansion hands a getenv lookup to the general one, which does the
 * scanning. The functions that take an error code clear it first and set it from errno on failure.
 */
#include "platform/system/system.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform::system {

std::string expand_environment(std::string_view text) {
    return expand_environment(text, [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        // Undefined and empty differ: nullopt keeps the reference as written, an empty value
        // replaces it with nothing.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

std::string expand_environment(std::string_view text,
                               const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::string name(text.substr(open + 1, close - open - 1));
        const std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
        if (value) {
            out.append(*value);
        } else {
            out.append(text.substr(open, close - open + 1));
        }
        // Goes past the closing '%' even when the name was unknown, so in %X%A% with X undefined
        // the rest is A%, not %A%.
        pos = close + 1;
    }
    return out;
}

std::string program_path(std::error_code& ec) {
    ec.clear();
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            ec.assign(errno, std::generic_category());
            return {};
        }
        // readlink cuts a long path without an error and adds no terminator, so a completely full
        // buffer counts as cut and is retried at 512, 1024 and so on.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

bool random_bytes(void* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = ::getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec.assign(errno, std::generic_category());
            return false;
        }
        // getrandom may deliver fewer bytes than asked, so the loop goes on behind those already
        // filled.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t thread_id() {
    // Asked of the kernel once per thread, then reused.
    thread_local const std::uint64_t id = static_cast<std::uint64_t>(::gettid());
    return id;
}

}  // namespace platform::system
