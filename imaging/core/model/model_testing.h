// Helpers of the image-model tests: a private temporary folder and the peer tools (ImageMagick,
// netpbm) run on files inside it.
#pragma once

#include "runtime/file_testing.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/px_exception.h"

namespace model_test {

using pxcore_testing::read_file;
using pxcore_testing::tool_available;
using pxcore_testing::write_file;

// A private temporary folder named after these tests.
class temp_dir : public pxcore_testing::temp_dir {
public:
    temp_dir() : pxcore_testing::temp_dir("pxmodel") {}
};

// Runs a command line made only of our own temporary file names; true on exit status 0.
inline bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

inline void write_text(const std::string& path, const std::string& text) { write_file(path, text.data(), text.size()); }

// Plain (ASCII) PGM of width x height samples with that maxval: a form the peer tools read
// without any help from our packers.
inline std::string plain_pgm(int64_t width, int64_t height, uint32_t maxval, const std::vector<uint32_t>& values) {
    std::ostringstream s;
    s << "P2\n" << width << ' ' << height << '\n' << maxval << '\n';
    for (std::size_t i = 0; i < values.size(); ++i) s << values[i] << ((i + 1) % 16 ? ' ' : '\n');
    s << '\n';
    return s.str();
}

// Samples of a plain PNM text (after the header of maxval-bearing formats).
inline std::vector<uint32_t> plain_samples(const std::string& text, bool has_maxval) {
    std::istringstream in(text);
    std::string magic;
    int64_t w = 0, h = 0;
    uint32_t maxval = 0;
    in >> magic >> w >> h;
    if (has_maxval) in >> maxval;
    std::vector<uint32_t> out;
    uint32_t v = 0;
    while (in >> v) out.push_back(v);
    return out;
}

inline std::string read_text(const std::string& path) {
    const auto bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The code of the PXException the routine raised, 0 when it raised none.
template <class Routine>
int32_t px_code_of(Routine&& routine) {
    try {
        routine();
    } catch (const PXException& e) {
        return e.code_get();
    }
    return 0;
}

#define EXPECT_PX_CODE(statement, expected) \
    EXPECT_EQ(::model_test::px_code_of([&] { (void)(statement); }), (expected)) << #statement

}  // namespace model_test
