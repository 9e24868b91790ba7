// One page to PNG (and JPEG) two ways in the same run: a "convert" request over HTTP to Pagepress
// (in the build tree, beside its modules) on 127.0.0.1, and pdftocairo started directly with the
// same options. The difference is what the service adds: HTTP, request checks, the request's own
// folder, the launcher's capture files, polling and the child's cgroup (or subreaper sweep), the
// rename.
// Run: pdf_convert_bench [--benchmark_repetitions=5]; needs poppler-utils and librsvg2-bin.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/loopback.h"

// Times whole conversions through a running service against direct runs of the converter on the
// same PDF. Both benchmarks go through setup(), which on first use makes a private folder, finds
// or draws the page, starts the service and waits until its port accepts connections. Its
// destructor stops the service and then deletes the folder at exit. The benchmark argument picks
// the output format in the same way for both sides, so their results pair up.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts a program without waiting for it and returns its pid, or -1. The first argument must be a
// full path, as posix_spawn does not search PATH, and the caller has to reap the child with
// waitpid.
pid_t start(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The child carries these actions out in the order added: stderr is copied from stdout only
    // after stdout has been opened, or it would go to the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which must stay alive until the spawn call returns;
    // the list has to end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The result is the error number itself, and pid means something only when it is 0.
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Returns the exit code, or -1 when the program did not start or was ended by a signal, so
// comparing with 0 covers every failure.
int run(const std::vector<std::string>& argv) {
    const pid_t pid = start(argv);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using bench_loopback::free_port;

// One POST; returns the HTTP status (0 when nothing came back).
int post(int port, const std::string& path, const std::string& body) {
    const int fd = bench_loopback::connect(port);
    if (fd < 0) return 0;
    // HTTP/1.0 without keep-alive has the server close the connection after its answer, which is
    // what ends the read loop below.
    const std::string request = "POST " + path +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nZentrova-Parent-Name: bench\r\n"
                                "Zentrova-Parent-Pid: 1\r\nZentrova-Parent-Taskid: 1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // A write may take only part of the request, so it goes on from where the last one stopped.
    for (std::size_t done = 0; done < request.size();) {
        const ssize_t n = ::write(fd, request.data() + done, request.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // In "HTTP/1.1 200 OK" the code starts at offset 9, and atoi stops at the space after it. A
    // reply too short to hold a code counts as 0.
    return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

// The service and the page, set up once per process in a private folder removed at exit.
struct Setup {
    fs::path dir;
    std::string pdf;
    int port = 0;
    // Stays -1 until the service is started; the destructor's test matters, since kill(-1) would
    // signal every process it may reach.
    pid_t service = -1;
    // Set only once the port has accepted a connection; every early return leaves it false, and
    // both benchmarks then skip.
    bool ok = false;

    Setup() {
        std::string pattern = (fs::temp_directory_path() / "pdf-convert-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        dir = pattern;
        // A real document when Debian's documentation has one, else a page drawn by librsvg.
        pdf = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
        if (!fs::exists(pdf)) {
            pdf = (dir / "page.pdf").string();
            // The temporary stream closes at the end of this statement, so the drawing is on disk
            // before rsvg-convert opens it. The configuration below relies on the same.
            std::ofstream((dir / "page.svg").string())
                << "<svg xmlns='http://www.w3.org/2000/svg' width='612' height='792'><rect x='50' y='50' "
                   "width='300' height='200' fill='#c03020'/><text x='60' y='400' font-size='24'>Benchmark "
                   "page</text></svg>";
            if (run({"/usr/bin/rsvg-convert", "-f", "pdf", "-o", pdf, (dir / "page.svg").string()}) != 0) return;
        }
        port = free_port();
        const std::string config = (dir / "Pagepress.json").string();
        std::ofstream(config) << "{\"address\":\"127.0.0.1\",\"port\":" << port
                              << ",\"threadCount\":4,\"logFileLocation\":\"log/Pagepress.log\",\"logLevel\":30,"
                                 "\"tempFileLocation\":\"tmp\",\"processingTimeout\":60}";
        service = start({std::string(PAGEPRESS_TREE) + "/bin/Pagepress", "-r", "console", "-c", config},
                        (dir / "service.out").string());
        // Up to 500 tries 10 ms apart, some five seconds. The trial connection is closed without a
        // request, and the loop is passed over when the service could not be spawned.
        for (int i = 0; i < 500 && service > 0; ++i) {
            const int fd = bench_loopback::connect(port);
            if (fd >= 0) {
                ::close(fd);
                ok = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Waits for the service to end before deleting, so that it no longer writes into the folder;
    // the error code keeps remove_all from throwing in a destructor.
    ~Setup() {
        if (service > 0) {
            ::kill(service, SIGTERM);
            ::waitpid(service, nullptr, 0);
        }
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The same word serves as destFormat in the request and, after a dash, as pdftocairo's option.
const char* format_name(int64_t i) { return i == 0 ? "png" : "jpeg"; }

void BM_PagepressConvert(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("the service did not start");
        return;
    }
    const std::string format = format_name(state.range(0));
    const std::string dest = (s.dir / ("service." + format)).string();
    // The paths go into the JSON unescaped, so they must hold no quotes or backslashes.
    const std::string body = "{\"data\":{\"src\":\"" + s.pdf + "\",\"destFormat\":\"" + format + "\",\"dest\":\"" +
                             dest + "\",\"pageNumber\":0,\"password\":null}}";
    for (auto _ : state) {
        if (post(s.port, "/RERAV/convert", body) != 200) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    state.SetLabel(format);
}

void BM_DirectPdftocairo(benchmark::State& state) {
    Setup& s = setup();
    // The page alone would do here, but ok covers the service too, so either both sides are
    // measured or neither.
    if (!s.ok) {
        state.SkipWithError("no page");
        return;
    }
    const std::string format = format_name(state.range(0));
    const std::string out = (s.dir / "direct").string();
    for (auto _ : state) {
        if (run({"/usr/bin/pdftocairo", "-" + format, "-scale-to", "0", "-f", "1", "-singlefile", s.pdf, out}) != 0) {
            state.SkipWithError("pdftocairo failed");
            break;
        }
    }
    state.SetLabel(format);
}

// Wall-clock time, since the work is done in other processes. The service is already running,
// though idle, during the direct runs.
BENCHMARK(BM_DirectPdftocairo)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PagepressConvert)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
