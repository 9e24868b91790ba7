/*
 * Passes loading, unloading and symbol lookup to platform::dynlib, and finds the library's own
 * folder and handle from the address of a function inside it, so neither needs a name.
 */
#include "os_module.h"

#include <cstring>
#include <string>

#include "platform/dynlib/dynlib.h"

OS_module OS_module_load(const char* path) {
    if (!path) return nullptr;
    auto library = platform::dynlib::load(path);
    return library.ok() ? *library : nullptr;
}

int32_t OS_module_free(OS_module module) { return platform::dynlib::unload(module) ? 1 : 0; }

void* OS_module_symbol_get(OS_module module, const char* name) { return platform::dynlib::symbol(module, name); }

uint32_t OS_module_own_folder_get(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    const std::string folder = platform::dynlib::folder_of(reinterpret_cast<const void*>(&OS_module_own_folder_get));
    // The length must stay below size to leave room for the terminator: 10 characters need 11
    // bytes.
    if (folder.empty() || folder.size() >= size) return 0;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<uint32_t>(folder.size());
}

OS_module OS_module_own_handle_get() {
    return platform::dynlib::module_of(reinterpret_cast<const void*>(&OS_module_own_handle_get));
}
