// Hostile clients against the real Echoservice program over raw sockets: each case must leave the
// service answering "info" within a second, its memory back within a bound and every log line a
// JSON text (checked with Python's own strict UTF-8 decoder and JSON parser).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using qvx_service::test_support::child_process;
using qvx_service::test_support::http_response;
using qvx_service::test_support::make_request;
using qvx_service::test_support::send_raw;
using qvx_service::test_support::temp_folder;
using qvx_service::test_support::tracking_headers;
using qvx_service::test_support::write_file;

const std::string program = QVX_ECHOSERVICE;
constexpr int request_timeout_seconds = 2;
constexpr rlim_t service_descriptors = 1024;

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closed the connection within the time (bytes before the close are read and
// dropped).
bool closed_by_peer(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

// Resident memory of a process, in KiB.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// User plus system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

class hostile_run {
public:
    // Without a request time-out the service keeps its default of a minute.
    explicit hostile_run(std::optional<int> request_timeout = request_timeout_seconds) {
        port_ = qvx_service::test_support::free_port();
        write_file(folder_.file("echo.json"),
                   R"({"address":"127.0.0.1","port":)" + std::to_string(port_) +
                       R"(,"threadCount":4,"logLevel":10,"logFileLocation":"echo.log")" +
                       (request_timeout ? R"(,"requestTimeout":)" + std::to_string(*request_timeout) : "") + "}");
        child_ = std::make_unique<child_process>(
            program, std::vector<std::string>{"-r", "console", "-c", folder_.file("echo.json")});
        const rlimit limit{service_descriptors, service_descriptors};
        limited_ = ::prlimit(child_->pid(), RLIMIT_NOFILE, &limit, nullptr) == 0;
        ready_ = qvx_service::test_support::wait_for_port(port_, 20s, [this] { return child_->running(); });
    }
    bool ready() const { return ready_ && limited_; }
    std::uint16_t port() const { return port_; }
    child_process& child() { return *child_; }
    std::string log_path() const { return folder_.file("echo.log"); }

private:
    temp_folder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<child_process> child_;
    bool ready_ = false;
    bool limited_ = false;
};

http_response request(std::uint16_t port, const std::string& path, const std::string& body,
                      std::vector<std::pair<std::string, std::string>> headers = tracking_headers(),
                      std::chrono::milliseconds timeout = 20s) {
    return send_raw(port, make_request("POST", path, headers, body, port), timeout);
}

bool answers_info(std::uint16_t port, std::chrono::milliseconds within) {
    return request(port, "/ECHO/info", R"({"data":{"qvxisVersion":"1.0"}})", tracking_headers(), within).status == 200;
}

// Every line of the file decodes as UTF-8 and parses as JSON, judged by Python.
void expect_json_lines(const std::string& path) {
    static const char script[] =
        "import json, sys\n"
        "bad = 0\n"
        "for number, line in enumerate(open(sys.argv[1], 'rb'), 1):\n"
        "    try:\n"
        "        json.loads(line.decode('utf-8'))\n"
        "    except Exception as e:\n"
        "        bad += 1\n"
        "        print(number, repr(e)[:200], repr(line[:200]))\n"
        "sys.exit(1 if bad else 0)\n";
    child_process python("/usr/bin/python3", {"-c", script, path});
    const auto status = python.wait(60s);
    EXPECT_EQ(status, 0) << python.stdout_text() << python.stderr_text();
}

struct hostile_case {
    const char* name;
    std::function<void(hostile_run&)> run;
};

// The test holds more connections than the service may have descriptors; false when it cannot.
bool raise_own_descriptor_limit() {
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < 4096) {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &own);
    }
    return own.rlim_cur >= 2048;
}

TEST(HostileClients, ServiceKeepsAnswering) {
    if (!raise_own_descriptor_limit()) GTEST_SKIP() << "needs 2048 descriptors";

    hostile_run run;
    ASSERT_TRUE(run.ready()) << run.child().stderr_text();
    const std::uint16_t port = run.port();
    ASSERT_TRUE(answers_info(port, 5s));
    const long baseline_kib = resident_kib(run.child().pid());

    const hostile_case cases[] = {
        {"deep JSON",
         [port](hostile_run&) {
             const http_response r = request(port, "/ECHO/echo", std::string(1000000, '['));
             EXPECT_EQ(r.status, 480);
             EXPECT_NE(r.body.find("480000003"), std::string::npos) << r.body;
             // Deep, but within the bound: the handler still judges it.
             const http_response shallow =
                 request(port, "/ECHO/echo", R"({"data":{"x":)" + std::string(900, '[') + std::string(900, ']') + "}}");
             EXPECT_EQ(shallow.status, 200) << shallow.body.substr(0, 200);
         }},
        {"bytes that are not UTF-8",
         [port](hostile_run&) {
             auto headers = tracking_headers();
             headers[0].second = "gid-\xC0\xAF-\xFF";
             headers[1].second = "viewer-\xED\xA0\x80";
             const http_response r = request(port, "/ECHO/echo?\xFE\xFF",
                                             "{\"data\":{\"s\":\"\xFF\xE2\x82\",\"p\":\"\xF4\x90\x80\x80\"}}", headers);
             EXPECT_EQ(r.status, 404);
             const http_response echoed =
                 request(port, "/ECHO/echo", "{\"data\":{\"s\":\"\xFF\xE2\x82\",\"\xC0\":\"\xF8\"}}", headers);
             EXPECT_EQ(echoed.status, 200);
         }},
        {"64 MiB header line",
         [port](hostile_run&) {
             const std::string head = "POST /ECHO/info HTTP/1.0\r\nX-Long: " + std::string(64u << 20, 'h') + "\r\n\r\n";
             const http_response reply = send_raw(port, head, 20s);
             // Refused at the head limit; the reply may be lost to the reset of the unread rest.
             if (reply.received) {
                 EXPECT_EQ(reply.status, 400);
             }
         }},
        {"1100 slow clients, 1024 descriptors",
         [port](hostile_run& r) {
             std::vector<int> slow;
             for (int i = 0; i < 1100; ++i) {
                 const int fd = connect_loopback(port);  // the backlog takes those not yet accepted
                 if (fd >= 0) slow.push_back(fd);
             }
             ASSERT_GE(slow.size(), 1050u);
             const long ticks_before = cpu_ticks(r.child().pid());
             const auto started = std::chrono::steady_clock::now();
             // One byte per client every 100 ms for longer than the request time-out.
             const std::string head = "POST /ECHO/info HTTP/1.0\r\nX-Slow: ";
             std::size_t sent = 0;
             while (std::chrono::steady_clock::now() - started <
                    std::chrono::seconds(request_timeout_seconds) + 1500ms) {
                 for (int fd : slow) {
                     const char c = sent < head.size() ? head[sent] : 'z';
                     ::send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                 }
                 ++sent;
                 std::this_thread::sleep_for(100ms);
             }
             const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
             const double cpu = static_cast<double>(cpu_ticks(r.child().pid()) - ticks_before) /
                                static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
             // Out of descriptors the accepts pause instead of spinning.
             EXPECT_LT(cpu, 0.5) << "CPU share of the service while flooded";
             // Clients past the time-out have been closed by the service, so descriptors are free
             // and a new client is answered while the slow ones still trickle.
             EXPECT_TRUE(answers_info(port, std::chrono::seconds(request_timeout_seconds) + 2s));
             std::size_t closed = 0;
             for (int fd : slow) closed += closed_by_peer(fd, 10ms) ? 1 : 0;
             EXPECT_GE(closed, 900u);  // all that the service had accepted
             for (int fd : slow) ::close(fd);
         }},
        {"Content-Length larger than the body",
         [port](hostile_run&) {
             const int fd = connect_loopback(port);
             ASSERT_GE(fd, 0);
             const std::string head = "POST /ECHO/info HTTP/1.0\r\nContent-Length: 1000\r\n\r\n{\"data\":{}}";
             ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
             const auto started = std::chrono::steady_clock::now();
             EXPECT_TRUE(closed_by_peer(fd, std::chrono::seconds(request_timeout_seconds) + 2s));
             EXPECT_GE(std::chrono::steady_clock::now() - started,
                       std::chrono::seconds(request_timeout_seconds) - 500ms);
             ::close(fd);
         }},
        {"16 MiB and 16 MiB + 1 bodies",
         [port](hostile_run&) {
             std::string body = R"({"data":{"qvxisVersion":"1.0"}})";
             body.resize(16u << 20, ' ');  // trailing blanks keep it JSON
             const auto started = std::chrono::steady_clock::now();
             const int status = request(port, "/ECHO/info", body).status;
             if (status == 0) {
                 // A loaded machine (sanitizers, parallel tests) may take longer than the short
                 // request time-out these runs use to take in 16 MiB; only then may the service
                 // drop the request, never earlier.
                 EXPECT_GE(std::chrono::steady_clock::now() - started,
                           std::chrono::seconds(request_timeout_seconds) - 100ms);
             } else {
                 EXPECT_EQ(status, 200);
             }
             body.push_back(' ');
             EXPECT_EQ(request(port, "/ECHO/info", body).status, 400);
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(run);
        ASSERT_TRUE(run.child().running());
        EXPECT_TRUE(answers_info(port, 1s));
        const long now_kib = resident_kib(run.child().pid());
        EXPECT_LT(now_kib, baseline_kib + 96 * 1024) << "KiB resident after the case; " << baseline_kib << " before";
    }
    run.child().send_signal(SIGTERM);
    EXPECT_EQ(run.child().wait(30s), 0);
    expect_json_lines(run.log_path());
}

}  // namespace

namespace {

// Connections that each send `at_once` whole, then one byte of `trickled` a second ('z' once it has
// run out), as many as asked for: one the service closed is opened again, as a determined client
// would.
class slow_flood {
public:
    slow_flood(std::uint16_t port, std::size_t count, std::string at_once, std::string trickled)
        : port_(port), at_once_(std::move(at_once)), trickled_(std::move(trickled)) {
        for (std::size_t i = 0; i < count; ++i) {
            clients_.push_back({connect_loopback(port_), 0});  // the backlog takes those not yet accepted
            initial_ += clients_.back().fd >= 0 ? 1 : 0;
        }
        sender_ = std::thread([this] { run(); });
    }
    ~slow_flood() { stop(); }
    // How many of the first connections were made.
    std::size_t initial() const { return initial_; }
    // Closes every connection: the slow clients leave.
    void stop() {
        if (!sender_.joinable()) return;
        stopping_ = true;
        sender_.join();
        for (const auto& c : clients_) {
            if (c.fd >= 0) ::close(c.fd);
        }
        clients_.clear();
    }

private:
    struct client {
        int fd;
        std::size_t at_once_sent;
    };

    void run() {
        std::size_t sent = 0;
        while (!stopping_) {
            for (auto& c : clients_) {
                if (c.fd >= 0 && keeps_sending(c, sent < trickled_.size() ? trickled_[sent] : 'z')) continue;
                if (c.fd >= 0) ::close(c.fd);
                c = {reconnect(), 0};
            }
            ++sent;
            for (int i = 0; i < 10 && !stopping_; ++i) std::this_thread::sleep_for(100ms);
        }
    }
    // Sends what is left of `at_once_`, else the byte; false once the service has closed the
    // connection.
    bool keeps_sending(client& c, char byte) const {
        if (c.at_once_sent < at_once_.size()) {
            const ssize_t n = ::send(c.fd, at_once_.data() + c.at_once_sent, at_once_.size() - c.at_once_sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) c.at_once_sent += static_cast<std::size_t>(n);
            return n > 0 || errno == EAGAIN;
        }
        return ::send(c.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1 || errno == EAGAIN;
    }
    // A connection that does not wait for the service's accept.
    int reconnect() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::uint16_t port_;
    std::string at_once_;
    std::string trickled_;
    std::vector<client> clients_;
    std::thread sender_;
    std::atomic<bool> stopping_{false};
    std::size_t initial_ = 0;
};

// With the request time-out at its default minute, 1100 clients that each send a byte a second, of
// their heads or of the bodies their complete heads announce, would hold every descriptor of the
// service for that minute. The service makes room instead: new clients are served at once, both
// "info" and a request that needs a worker, the closings are logged once for the whole burst, and
// the service is idle once the slow clients have left.
TEST(HostileClients, SlowClientsAtTheDescriptorLimitDoNotLockClientsOut) {
    if (!raise_own_descriptor_limit()) GTEST_SKIP() << "needs 2048 descriptors";
    const struct {
        const char* name;
        std::string at_once;
        std::string trickled;
    } floods[] = {
        {"slow heads", "", "POST /ECHO/info HTTP/1.0\r\nX-Slow: "},
        {"slow bodies", "POST /ECHO/echo HTTP/1.0\r\nContent-Length: 16000000\r\n\r\n", ""},
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.name);
        hostile_run run(std::nullopt);
        ASSERT_TRUE(run.ready()) << run.child().stderr_text();
        const std::uint16_t port = run.port();
        ASSERT_TRUE(answers_info(port, 5s));
        // The service reads its open-file limit again a few times a second.
        std::this_thread::sleep_for(500ms);
        {
            slow_flood flood(port, 1100, f.at_once, f.trickled);
            ASSERT_GE(flood.initial(), 1050u);
            const auto started = std::chrono::steady_clock::now();
            int probe = 0;
            while (std::chrono::steady_clock::now() - started < 5s) {
                SCOPED_TRACE("probe " + std::to_string(++probe));
                const auto info_started = std::chrono::steady_clock::now();
                EXPECT_TRUE(answers_info(port, 1s));
                EXPECT_LT(std::chrono::steady_clock::now() - info_started, 1s);
                const std::string body = R"({"data":{"probe":)" + std::to_string(probe) + "}}";
                const http_response echoed = request(port, "/ECHO/echo", body, tracking_headers(), 2s);
                EXPECT_EQ(echoed.status, 200);
                EXPECT_EQ(echoed.body, body);
                std::this_thread::sleep_for(300ms);
            }
        }
        // Once the slow clients have gone the service does nothing: its CPU time stops growing.
        std::this_thread::sleep_for(1500ms);
        const long ticks_before = cpu_ticks(run.child().pid());
        std::this_thread::sleep_for(2s);
        EXPECT_LE(cpu_ticks(run.child().pid()) - ticks_before, 10) << "clock ticks in two idle seconds";
        EXPECT_TRUE(answers_info(port, 1s));

        run.child().send_signal(SIGTERM);
        EXPECT_EQ(run.child().wait(30s), 0);
        std::size_t closing_records = 0;
        for (const auto& line : qvx_service::test_support::read_lines(run.log_path())) {
            closing_records += line.find("\"connectionsClosed\"") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(closing_records, 1u) << "one record for the burst";
        expect_json_lines(run.log_path());
    }
}

}  // namespace
