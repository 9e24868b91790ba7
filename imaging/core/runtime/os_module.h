// Shared-library loading for the component manager: absolute paths only, so the dynamic linker
// never searches the current folder or the library path, and no change of the current folder.
#pragma once

#include <cstddef>
#include <cstdint>

using OS_module = void*;

// The loaded library, or absent when path is not absolute or the load failed.
OS_module OS_module_load(const char* path);
// 1 on success; an absent module returns 1.
int32_t OS_module_free(OS_module module);
// The address of an exported symbol, or absent.
void* OS_module_symbol_get(OS_module module, const char* name);
// The folder of the library (or program) holding this code, without a trailing '/': its length,
// or 0 (and an empty buffer) when it cannot be determined or does not fit in size bytes.
uint32_t OS_module_own_folder_get(char* buffer, uint32_t size);
// The base address of the library holding this code (its module handle), or absent.
OS_module OS_module_own_handle_get();
