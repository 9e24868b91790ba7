#pragma once
// Shared libraries by absolute path and resources compiled into a library.
//
// Only absolute paths are loaded, so the dynamic linker never searches the current folder,
// LD_LIBRARY_PATH or the system folders for a bare name; the current folder is never switched.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/common/result.h"

namespace platform::dynlib {

// dlopen(path, RTLD_NOW | RTLD_LOCAL). EINVAL for a path that is not absolute; ENOENT with the
// linker's message in `detail` (when given) for a load that fails.
result<void*> load(std::string_view absolute_path, std::string* detail = nullptr);
// dlclose; true on success. A null handle counts as success.
bool unload(void* library);
// An exported symbol of a loaded library, or null.
void* symbol(void* library, const char* name);

// The module handle of the library (or program) holding `address`: the base it is mapped at.
void* module_of(const void* address);
// The absolute folder of the library (or program) holding `address`, without a trailing '/' ("/"
// for the root); empty when it cannot be told.
std::string folder_of(const void* address);
// The absolute folder of the running program (/proc/self/exe); empty when it cannot be read.
std::string program_folder();

// Resources: byte blocks compiled into a library (or program) with qvx_add_resource (CMake), each
// under a type and a name; types and names compare without regard to case.
std::span<const std::uint8_t> find_resource(void* module, std::string_view type, std::string_view name);

// String `id` of the module's string table, the resource "STRINGTABLE"/"strings" that
// qvx_add_string_table compiles in; nullopt when the module has no table or the table no such id.
// The table is a UTF-8 text of lines "<id> <text>" (the first blank ends the id); "\n" in a text
// stands for a line end and "\\" for a backslash; empty lines and lines beginning with '#' are
// skipped.
std::optional<std::string> load_string(void* module, std::uint32_t id);

// One compiled-in resource; the generated source of qvx_add_resource makes one static object of
// this type per resource. The owning module is the one holding `data`.
class resource_registration {
public:
    resource_registration(const char* type, const char* name, const void* data, std::size_t size);
    ~resource_registration();
    resource_registration(const resource_registration&) = delete;
    resource_registration& operator=(const resource_registration&) = delete;
};

}  // namespace platform::dynlib
