#pragma once
// The two halves of making a staged file's temporary file, apart so that a test can plant a link
// or a FIFO at a name before the file is made there.

#include <string>
#include <string_view>

#include "platform/common/result.h"
#include "platform/common/unique_fd.h"

namespace platform::fs::detail {

// A fresh temporary name in the folder of `target`: ".<name>.<tag>-<pid>-<counter>-<random>".
std::string staged_name(const std::string& target, std::string_view tag);

// Creates `path` as a new file open for reading and writing; EEXIST for anything already there,
// a symbolic link (even a dangling one) and a FIFO included, none of them opened.
result<unique_fd> create_exclusive(const std::string& path, unsigned mode);

}  // namespace platform::fs::detail
