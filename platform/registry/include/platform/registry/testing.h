#pragma once
// Test seams of the registry stand-in; production code never includes this.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform::registry::testing {

// Holds (true) or lacks (false) the backup and restore privileges whatever the effective user;
// nullopt goes back to "held when the effective user is root".
void grant_privileges(std::optional<bool> held);

// Called with the bytes of each store about to be written and the temporary file's descriptor
// before they are written; it may write part of them itself and answer false to make the write
// fail there (a short write), or end the process (killed mid-write). Null removes it.
void set_write_hook(std::function<bool(int fd, const std::string& bytes)> hook);

}  // namespace platform::registry::testing
