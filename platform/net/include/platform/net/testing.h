// Test seams of the internet stand-in; production code never includes this.
#pragma once

#include <string>

namespace net::testing {

// Certificates are verified against this file instead of the system's store ("" restores it).
void set_ca_file(const std::string& path);
// While set, bind() behaves as if libcurl could not be loaded.
void hide_library(bool hidden);

}  // namespace net::testing
