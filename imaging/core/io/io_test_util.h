// Helpers of the I/O tests: a private temporary folder, the error records of the calling thread,
// and a context over a memory block or a file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io_context.h"
#include "runtime/kr_err.h"

namespace io_test {

// Owns its folder: created in the constructor and removed with all its contents in the destructor.
// Copying is disabled because two owners would delete the same folder.
class temp_dir {
public:
    temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pxio.XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so the pattern must be
        // writable and holds the real path afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_dir() {
        // The error_code form of remove_all reports failure without a filesystem exception, which
        // matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The shell's exit status is 0 when it finds the command; the output is discarded.
inline bool tool_available(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// One error record of the calling thread's stack.
struct record {
    int64_t code = 0;
    int32_t level = 0;
    int64_t value1 = 0;
    int64_t value2 = 0;
    std::string text;
};

// Copies the records out, so the result stays usable after the stack is cleared.
inline std::vector<record> records() {
    std::vector<record> out;
    const int32_t n = KR_err_count_get();
    for (int32_t i = 0; i < n; ++i) {
        record r;
        // The source file and line are fetched because the call returns them, but they are not
        // kept.
        char file[256];
        char text[1100];
        int32_t line = 0;
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof(file), &line, &r.code, &r.level, &r.value1,
                          &r.value2, text, sizeof(text));
        r.text = text;
        out.push_back(r);
    }
    return out;
}

// A repeatable pattern: 3, 10, 17 and so on, wrapping at 256, so index 36 gives 255 and index 37
// gives 6. It repeats only after 256 bytes, which makes shifted data visible.
inline std::vector<uint8_t> ramp(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// A fresh context from the instance's defaults, clean error stack.
class io_fixture : public ::testing::Test {
protected:
    // Drops records left by earlier work on this thread, so a test sees only its own.
    void SetUp() override { KR_error_clear(); }
    void TearDown() override { KR_error_clear(); }
};

}  // namespace io_test
