// What a Python script (psd-tools) prints about a document: the script is written beside the file
// and run; its standard error is part of the answer.
#pragma once

#include <string>

#include "runtime/file_testing.h"

namespace psd_testing {

inline std::string python_output(const std::string& file, const std::string& script) {
    pxcore_testing::write_file(file + ".py", script.data(), script.size());
    return pxcore_testing::output_of("/usr/bin/python3 " + pxcore_testing::shell_quote(file + ".py") + " 2>&1");
}

}  // namespace psd_testing
