// Runs a fuzz target's entry point over saved inputs without libFuzzer, so that compilers without
// libFuzzer (g++) still replay the seed corpora under the sanitizers. The first argument names the
// target (every target is linked into this one program); each further argument is an input file
// or a folder whose regular files are fed one by one in name order (sub-folders are not entered).
// Arguments starting with '-' are libFuzzer options and are ignored, so one command line serves
// both kinds of build.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <cstring>

// The entry points of every target linked into this program: the first argument names the one run.
#define QVX_FUZZ_TARGET(name)                                                             \
    extern "C" int qvx_fuzz_one_input_##name(const std::uint8_t* data, std::size_t size); \
    extern "C" __attribute__((weak)) int qvx_fuzz_initialize_##name(int* argc, char*** argv);
#include QVX_FUZZ_REPLAY_TARGETS
#undef QVX_FUZZ_TARGET

namespace {

struct target {
    const char* name;
    int (*one_input)(const std::uint8_t*, std::size_t);
    int (*initialize)(int*, char***);
};

constexpr target kTargets[] = {
#define QVX_FUZZ_TARGET(name) {#name, qvx_fuzz_one_input_##name, qvx_fuzz_initialize_##name},
#include QVX_FUZZ_REPLAY_TARGETS
#undef QVX_FUZZ_TARGET
};

}  // namespace

namespace {

namespace fs = std::filesystem;

bool collect(const std::string& argument, std::vector<fs::path>& inputs) {
    std::error_code ec;
    const fs::path path(argument);
    if (fs::is_regular_file(path, ec)) {
        inputs.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, ec)) {
        std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", argument.c_str());
        return false;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
    }
    if (ec) {
        std::fprintf(stderr, "replay: cannot list %s: %s\n", argument.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const target* chosen = nullptr;
    for (const target& t : kTargets) {
        if (argc > 1 && std::strcmp(argv[1], t.name) == 0) chosen = &t;
    }
    if (!chosen) {
        std::fprintf(stderr, "replay: usage: %s target file-or-folder...; the targets:\n", argv[0]);
        for (const target& t : kTargets) std::fprintf(stderr, "  %s\n", t.name);
        return 1;
    }
    // The target sees the command line without its name, as its own program would.
    argv[1] = argv[0];
    --argc;
    ++argv;
    if (chosen->initialize) chosen->initialize(&argc, &argv);

    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        if (!argument.empty() && argument.front() == '-') continue;
        if (!collect(argument, inputs)) return 1;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs (usage: %s %s file-or-folder...)\n", argv[0], chosen->name);
        return 1;
    }

    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        // A heap block of exactly the input's size, as libFuzzer passes it, so that the address
        // sanitizer reports any read past the end.
        const std::size_t size = bytes.size();
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), size);
        chosen->one_input(data.get(), size);
    }
    std::fprintf(stderr, "replay: %zu inputs ran\n", inputs.size());
    return 0;
}
