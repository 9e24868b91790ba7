/*
 * Runs outside programs for the renderer tests and hands back their output as strings. runProgram
 * sends the child's stdout and stderr to temporary files, polls until the child ends or the
 * deadline passes, then reads both files through readFile and removes them. differingPixels builds
 * on it and takes its pixel count from the captured stderr. Failures come back as values, such as
 * an exit of -1, so callers must check them before using a result.
 */
#include "render_test_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process/process.h"

namespace cadkit::render::testing {

bool have(const char* program) { return std::filesystem::exists(program); }

long differingPixels(const std::string& a, const std::string& b) {
    const ProgramRun r = runProgram("/usr/bin/compare", {"-metric", "AE", "-fuzz", "10%", a, b, "null:"});
    // compare exits with 0 for images that match and 1 for images that differ, so both carry a
    // count on stderr.
    if (r.exit != 0 && r.exit != 1) return -1;
    try {
        return std::stol(r.err);
    } catch (...) {
        return -1;
    }
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, std::chrono::seconds deadline,
                      std::uint64_t addressSpace) {
    ProgramRun run;
    auto outFile = platform::process::make_temp_file("/tmp", "cadkit-render-out-");
    auto errFile = platform::process::make_temp_file("/tmp", "cadkit-render-err-");
    if (!outFile || !errFile) {
        run.err = "cannot make the capture files";
        return run;
    }
    platform::process::spawn_options o;
    o.program = program;
    o.args = args;
    o.stdout_file = *outFile;
    o.stderr_file = *errFile;
    o.address_space_limit = addressSpace;
    // RUSAGE_CHILDREN adds up the children already waited for, so the program's share is the
    // difference of two readings, the second taken after the wait loop.
    auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBefore = cpu();
    const auto start = std::chrono::steady_clock::now();
    auto child = platform::process::spawn(o);
    if (child) {
        for (;;) {
            auto done = child->try_wait();
            if (!done || *done) break;
            if (std::chrono::steady_clock::now() - start > deadline) {
                (void)child->end_tree();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A program ended at the deadline keeps the exit of -1.
        if (child->finished() && !child->killed_by_us()) run.exit = child->exit_code().value_or(-1);
        run.cpuSeconds = cpu() - cpuBefore;
    }
    run.out = readFile(*outFile);
    run.err = child ? readFile(*errFile) : "cannot start " + program;
    ::unlink(outFile->c_str());
    ::unlink(errFile->c_str());
    return run;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace cadkit::render::testing
