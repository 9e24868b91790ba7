/*
 * Wraps the dynamic linker and keeps a process-wide table of resources compiled into modules.
 * Registration objects add an entry when constructed and remove it when destroyed, and
 * find_resource scans the table under the same lock. Entries are keyed by the mapping base that
 * module_of gives, not by the handle load returns, so lookups must pass the former. load_string
 * builds on find_resource and parses the table text anew on each call.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::dynlib {

result<void*> load(std::string_view absolute_path, std::string* detail) {
    // An embedded NUL is refused because dlopen takes a C string and would see only the part
    // before it.
    if (absolute_path.empty() || absolute_path.front() != '/' || absolute_path.find('\0') != std::string_view::npos) {
        return posix_error(EINVAL);
    }
    const std::string path(absolute_path);
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (detail) {
            const char* text = dlerror();
            *detail = text ? text : "";
        }
        return posix_error(ENOENT);
    }
    return library;
}

bool unload(void* library) { return !library || dlclose(library) == 0; }

void* symbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void* module_of(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

namespace {

std::string folder_part(const std::string& path) {
    // "/lib/a.so" gives "/lib"; "/a.so" has its slash at 0 and gives "/", not an empty string.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string program_folder() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return folder_part(std::string(buffer, static_cast<std::size_t>(n)));
}

std::string folder_of(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return {};
    // The linker names the main program by its start name (often bare, found through PATH) and a
    // library loaded by a relative name relatively; resolve both to absolute folders.
    const char* name = info.dli_fname;
    if (name[0] == '/') return folder_part(name);
    if (!std::strchr(name, '/')) return program_folder();
    char resolved[PATH_MAX];
    if (!realpath(name, resolved)) return {};
    return folder_part(resolved);
}

namespace {

struct resource_entry {
    // Serves only as the key for removal; it is never dereferenced.
    const resource_registration* owner;
    void* module;
    std::string type;
    std::string name;
    const void* data;
    std::size_t size;
};

// Function-local statics, so the lock and the table exist as soon as the first registration runs,
// even during static initialization.
std::mutex& registry_lock() {
    static std::mutex lock;
    return lock;
}
std::vector<resource_entry>& registry() {
    static std::vector<resource_entry> entries;
    return entries;
}

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

resource_registration::resource_registration(const char* type, const char* name, const void* data, std::size_t size) {
    std::lock_guard lock(registry_lock());
    registry().push_back({this, module_of(data), type, name, data, size});
}

resource_registration::~resource_registration() {
    std::lock_guard lock(registry_lock());
    auto& entries = registry();
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [this](const resource_entry& e) { return e.owner == this; }),
        entries.end());
}

// The first registered entry wins among duplicates. The lock covers the search only: the span
// points at the module's own bytes and must not be used after the module is unloaded.
std::span<const std::uint8_t> find_resource(void* module, std::string_view type, std::string_view name) {
    if (!module) return {};
    std::lock_guard lock(registry_lock());
    for (const auto& e : registry()) {
        if (e.module == module && same_text(e.type, type) && same_text(e.name, name)) {
            return {static_cast<const std::uint8_t*>(e.data), e.size};
        }
    }
    return {};
}

std::optional<std::string> load_string(void* module, std::uint32_t id) {
    const auto table = find_resource(module, "STRINGTABLE", "strings");
    const std::string_view text(reinterpret_cast<const char*>(table.data()), table.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For a last line without a line end this passes the text size, which ends the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::uint64_t n = 0;
        // Digits stop being read once n exceeds 32 bits, so n cannot overflow, and such a value
        // matches no id.
        std::size_t i = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n <= 0xFFFFFFFFu) n = n * 10 + (line[i++] - '0');
        // "14x" stops at i = 2 on 'x' and is skipped, even for id 14.
        if (i == 0 || n != id || (i < line.size() && line[i] != ' ' && line[i] != '\t')) continue;
        std::string out;
        // Only one blank is dropped, so further blanks belong to the text; a line "13" alone gives
        // an empty string.
        for (std::size_t k = i + (i < line.size() ? 1 : 0); k < line.size(); ++k) {
            // Any other backslash, such as the one in "\t" or at the line end, is kept as it
            // stands.
            if (line[k] == '\\' && k + 1 < line.size() && (line[k + 1] == 'n' || line[k + 1] == '\\')) {
                out += line[++k] == 'n' ? '\n' : '\\';
            } else {
                out += line[k];
            }
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace platform::dynlib
