#include "os_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

OS_module OS_module_load(const char* path) {
    if (!path || path[0] != '/') return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

int32_t OS_module_free(OS_module module) {
    if (!module) return 1;
    return dlclose(module) == 0 ? 1 : 0;
}

void* OS_module_symbol_get(OS_module module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

uint32_t OS_module_own_folder_get(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OS_module_own_folder_get), &info) || !info.dli_fname) return 0;
    // The loader may know the file by a relative name (a relative load, or the program as it was
    // started); resolve it now, before anything changes the current folder.
    char resolved[PATH_MAX];
    const char* path = info.dli_fname;
    if (!std::strchr(path, '/')) {
        const ssize_t n = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
        if (n <= 0) return 0;
        resolved[n] = '\0';
        path = resolved;
    } else if (path[0] != '/') {
        if (!realpath(path, resolved)) return 0;
        path = resolved;
    }
    const char* slash = std::strrchr(path, '/');
    std::size_t n = static_cast<std::size_t>(slash - path);
    if (n == 0) n = 1;  // the root folder
    if (n >= size) return 0;
    std::memcpy(buffer, path, n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

OS_module OS_module_own_handle_get() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OS_module_own_handle_get), &info)) return nullptr;
    return info.dli_fbase;
}
