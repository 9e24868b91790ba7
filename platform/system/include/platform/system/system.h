#pragma once
// Small process and system facilities the system's code asks of the platform.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::system {

// Expands references of the form %NAME% with the process environment, as the Windows expansion
// does: a reference to a variable that is not defined stays as written ("%NAME%"), as does an
// empty name ("%%") and a '%' without a closing one. Names are case-sensitive here.
std::string expand_environment(std::string_view text);
// The same expansion with the variables `lookup` gives (nullopt: not defined), so that a caller can
// expand text for another user's folders without changing the process environment.
std::string expand_environment(std::string_view text,
                               const std::function<std::optional<std::string>(const std::string&)>& lookup);

// The absolute path of the running program (/proc/self/exe; argv[0] is no program path). Empty
// with `ec` set when it cannot be read.
std::string program_path(std::error_code& ec);

// Fills the buffer from the kernel's cryptographic random source (getrandom). False with `ec` set
// when it fails.
bool random_bytes(void* buffer, std::size_t size, std::error_code& ec);

// The kernel's id of the calling thread (gettid), as the log's "tid" shows it.
std::uint64_t thread_id();

}  // namespace platform::system
