// The thread-local last error that the `win::` stand-ins set, with the Windows codes the
// system's code compares.
#pragma once

#include <cstdint>

namespace win {

inline thread_local std::uint32_t last_error_value = 0;

inline std::uint32_t GetLastError() { return last_error_value; }
inline void SetLastError(std::uint32_t code) { last_error_value = code; }

}  // namespace win
