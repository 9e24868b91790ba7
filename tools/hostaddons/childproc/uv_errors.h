// The add-on reports failures with the libuv error numbers of the 0.10 series, made from the
// Windows error codes its steps keep (the numbers the add-on's callers have always compared).
#pragma once

#include <cstdint>

#include "platform/common/result.h"

namespace childproc {

struct uv_error {
    std::int32_t code;  // -1 for a code the table does not list
    const char* name;   // "UNKNOWN" then
};

// The libuv number and name for a Windows error code.
uv_error translateSysError(std::uint32_t windows_code);

// The Windows code for a platform error: Windows codes pass as they are; the errno values the
// steps can meet become the codes Windows gives for the same failure, any other one becomes a code
// the table does not list.
std::uint32_t windows_code_of(const platform::error& e);

}  // namespace childproc
