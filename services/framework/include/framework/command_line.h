#pragma once
// The command line of every service: -h; -c <configuration file>; -r console|service|register|
// unregister|daemon; -s auto|demand|disabled. Option letters and values are case-insensitive.

#include "framework/application_context.h"

namespace qvx_service {

// True when the arguments were accepted (or -h was met); false after a reported error or when
// there were no arguments (after printing the usage).
bool parse_command_line(int argc, const char* const* argv, option_table& options);

// Reports the usage text.
void print_usage();

}  // namespace qvx_service
