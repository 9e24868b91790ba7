#include "framework/httpserver/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/testing.h"
#include "test_support.h"

namespace qvx_service::httpserver {
namespace {

using namespace std::chrono_literals;
using test_support::http_response;
using test_support::post;
using test_support::send_raw;
using test_support::sent_request;

// The process's descriptor limit at 34 while it lives, which leaves a server two connection slots
// (the tests need far fewer descriptors); the limit before it comes back at its end. Not narrowed
// when the hard limit is lower.
class two_connection_slots {
public:
    two_connection_slots() {
        if (::getrlimit(RLIMIT_NOFILE, &own_) != 0) {
            ADD_FAILURE() << "getrlimit";
            return;
        }
        if (own_.rlim_max < 34) return;
        rlimit narrow = own_;
        narrow.rlim_cur = 34;
        narrowed_ = ::setrlimit(RLIMIT_NOFILE, &narrow) == 0;
        if (!narrowed_) ADD_FAILURE() << "setrlimit";
    }
    ~two_connection_slots() {
        if (narrowed_) ::setrlimit(RLIMIT_NOFILE, &own_);
    }
    two_connection_slots(const two_connection_slots&) = delete;
    two_connection_slots& operator=(const two_connection_slots&) = delete;
    bool narrowed() const { return narrowed_; }

private:
    rlimit own_{};
    bool narrowed_ = false;
};

// A server on an ephemeral loopback port, run by a thread of the test.
class running_server {
public:
    running_server(std::size_t threads, sync_handler_function sync_handler,
                   async_handler_function async_handler = nullptr, service_state* state = nullptr)
        : server_("127.0.0.1", "0", threads, state, std::move(sync_handler), std::move(async_handler), "TEST") {
        port_ = server_.local_endpoint().port();
        runner_ = std::async(std::launch::async, [this] { server_.run(); });
    }
    ~running_server() {
        server_.stop();
        runner_.wait();
    }
    std::uint16_t port() const { return port_; }
    server& get() { return server_; }
    // True when run() returned within the time.
    bool wait_for_end(std::chrono::milliseconds limit) { return runner_.wait_for(limit) == std::future_status::ready; }

private:
    server server_;
    std::uint16_t port_;
    std::future<void> runner_;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvx_service::testing::reset_logger();
        logger::instance().open(folder_.file("server.log"), 30, "TEST");
    }
    void TearDown() override { qvx_service::testing::reset_logger(); }
    test_support::temp_folder folder_;
};

request_handler_result echo_route(const std::string& route, const std::string& body, logger::task_logger&) {
    if (route == "throw") throw std::runtime_error("thrown by the handler");
    return request_handler_result::success(R"({"data":{"route":")" + route + R"(","length":)" +
                                           std::to_string(body.size()) + "}}");
}

TEST_F(ServerTest, AnswersOverARealSocket) {
    running_server s(2, echo_route);
    http_response r = post(s.port(), "/TEST/info", R"({"data":{}})");
    EXPECT_EQ(r.raw,
              "HTTP/1.0 200 OK\r\nContent-Length: 37\r\nContent-Type: application/json\r\n\r\n"
              R"({"data":{"route":"info","length":11}})");

    r = send_raw(s.port(), "GARBAGE\r\n\r\n");
    EXPECT_EQ(r.raw, "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\nContent-Type: application/json\r\n\r\n");

    // Refused as soon as the announced length is seen, before any body byte arrives.
    r = send_raw(s.port(), "POST /TEST/info HTTP/1.0\r\nContent-Length: 16777217\r\n\r\n");
    EXPECT_EQ(r.status, 400);

    r = post(s.port(), "/OTHER/info", "{}");
    EXPECT_EQ(r.raw, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nContent-Type: application/json\r\n\r\n");

    // A throwing handler costs its request an error reply, not the worker.
    for (int i = 0; i < 4; ++i) {
        qvx_service::testing::report_capture reports;
        r = post(s.port(), "/TEST/throw", "{}");
        EXPECT_EQ(r.status, 580);
        EXPECT_EQ(r.body, R"({"data":{"error":{"number":580000001,"message":"Internal service error"}}})");
        r = post(s.port(), "/TEST/after", "{}");
        EXPECT_EQ(r.status, 200);
    }
}

TEST_F(ServerTest, RequestsThatDoNotArriveInTimeAreClosedWithoutAReply) {
    running_server s(2, echo_route);
    s.get().set_request_timeout(300ms);
    const std::string whole =
        test_support::make_request("POST", "/TEST/info", test_support::tracking_headers(), R"({"data":{}})");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"nothing sent", ""},
        {"head cut short", whole.substr(0, 20)},
        {"body shorter than its length", whole.substr(0, whole.size() - 3)},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        sent_request pending(s.port(), c.bytes);
        const http_response r = pending.reply(5s);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(r.received) << c.name;
        EXPECT_GE(took, 250ms) << c.name;
        EXPECT_LT(took, 3s) << c.name << ": closed by the time-out, not the client's";
    }
    // A request that arrives in time is answered as ever.
    EXPECT_EQ(post(s.port(), "/TEST/info", R"({"data":{}})").status, 200);
}

// A loopback connection that sends what it is given; -1 when it could not connect.
int connect_and_send(std::uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed the connection (nothing more to read, or reset).
bool closed_by_server(int fd) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Connects, sends `at_once`, then `trickled` `chunk` bytes per 100 ms; true when the server closed
// the connection within the time.
bool closed_while_trickling(std::uint16_t port, const std::string& at_once, const std::string& trickled,
                            std::size_t chunk, std::chrono::milliseconds timeout) {
    const int fd = connect_and_send(port, at_once);
    if (fd < 0) {
        ADD_FAILURE() << "could not connect";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t next = 0;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        if (next < trickled.size()) {
            const std::size_t n = std::min(chunk, trickled.size() - next);
            ::send(fd, &trickled[next], n, MSG_NOSIGNAL | MSG_DONTWAIT);
            next += n;
        }
        std::this_thread::sleep_for(100ms);
        closed = closed_by_server(fd);
    }
    ::close(fd);
    return closed;
}

TEST_F(ServerTest, RequestsSlowerThanTheLeastRateAreClosed) {
    // The request time-out stays at its minute: only the least rate can close these.
    running_server s(2, echo_route);
    const std::string whole =
        test_support::make_request("POST", "/TEST/info", test_support::tracking_headers(), std::string(4000, ' '));
    const std::size_t head = whole.find("\r\n\r\n") + 4;
    const struct {
        const char* name;
        std::string at_once;
        std::string trickled;
        std::size_t chunk;  // bytes per 100 ms
        bool closed;
        std::chrono::seconds grace;  // not closed before
    } cases[] = {
        {"nothing sent", "", "", 1, true, server::head_grace},
        {"head at ten bytes a second", "", whole, 1, true, server::head_grace},
        {"head whole, body at ten bytes a second", whole.substr(0, head), whole.substr(head), 1, true,
         server::body_grace},
        {"head whole, body at 300 bytes a second", whole.substr(0, head), whole.substr(head), 30, false, {}},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const bool closed = closed_while_trickling(s.port(), c.at_once, c.trickled, c.chunk, 4s);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(closed, c.closed) << c.name;
        if (c.closed) {
            EXPECT_GE(took, c.grace) << c.name;
        }
    }
    EXPECT_EQ(post(s.port(), "/TEST/info", R"({"data":{}})").status, 200);
}

// Out of slots, a new client makes room by closing a client still owing its head, never an upload
// whose body is arriving, even when that upload is the older.
TEST_F(ServerTest, OutOfSlotsAClientOwingItsHeadMakesRoomBeforeAnUpload) {
    two_connection_slots slots;
    if (!slots.narrowed()) GTEST_SKIP() << "needs 34 descriptors";

    running_server s(2, echo_route);
    const std::string whole =
        test_support::make_request("POST", "/TEST/upload", test_support::tracking_headers(), std::string(2000, 'x'));
    const std::size_t head = whole.find("\r\n\r\n") + 4;
    const int upload = connect_and_send(s.port(), whole.substr(0, head + 500));
    ASSERT_GE(upload, 0);
    std::this_thread::sleep_for(300ms);  // the upload is the oldest reader, its body under way
    const int head_waiter = connect_and_send(s.port(), whole.substr(0, head / 2));
    ASSERT_GE(head_waiter, 0);
    std::this_thread::sleep_for(300ms);

    http_response newcomer = post(s.port(), "/TEST/info", R"({"data":{}})");
    EXPECT_EQ(newcomer.status, 200);
    EXPECT_TRUE(closed_by_server(head_waiter));
    EXPECT_FALSE(closed_by_server(upload));

    const std::string rest = whole.substr(head + 500);
    EXPECT_EQ(::send(upload, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    const timeval wait_limit{20, 0};
    ::setsockopt(upload, SOL_SOCKET, SO_RCVTIMEO, &wait_limit, sizeof wait_limit);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(upload, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"("route":"upload","length":2000)"), std::string::npos) << answer;
    ::close(upload);
    ::close(head_waiter);
}

// Each network loop lists the clients it reads: out of slots, the one that has waited longest
// goes, whichever loop reads it and whichever loop accepts the newcomer. The kernel spreads the
// connections over the loops by their addresses, so rounds of new clients land on several loops.
TEST_F(ServerTest, OutOfSlotsTheLongestWaitingClientGoesWhicheverLoopReadsIt) {
    two_connection_slots slots;
    if (!slots.narrowed()) GTEST_SKIP() << "needs 34 descriptors";

    running_server s(4, echo_route);
    if (s.get().network_threads() < 2) GTEST_SKIP() << "needs two network loops";
    const std::string whole =
        test_support::make_request("POST", "/TEST/upload", test_support::tracking_headers(), "{}");
    const std::string half_head = whole.substr(0, whole.find("\r\n\r\n") / 2);
    for (int round = 0; round < 8; ++round) {
        const int older = connect_and_send(s.port(), half_head);
        ASSERT_GE(older, 0);
        std::this_thread::sleep_for(server::head_patience + 50ms);
        const int younger = connect_and_send(s.port(), half_head);
        ASSERT_GE(younger, 0);
        std::this_thread::sleep_for(server::head_patience + 50ms);  // both have kept the server waiting

        EXPECT_EQ(post(s.port(), "/TEST/info", R"({"data":{}})").status, 200) << round;
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(closed_by_server(older)) << round;
        EXPECT_FALSE(closed_by_server(younger)) << round;
        ::close(older);
        ::close(younger);
        // The server sees the client leave and frees its slot before the next round.
        for (int i = 0; i < 100 && s.get().open_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
    }
}

// A client whose head has only begun to arrive has kept nobody waiting: out of slots, an upload
// under way makes room before it, so that a new client among slow uploads is served at once. (A
// client owing its head for longer goes before the upload, as above.)
TEST_F(ServerTest, OutOfSlotsAClientJustConnectedGoesAfterAnUpload) {
    two_connection_slots slots;
    if (!slots.narrowed()) GTEST_SKIP() << "needs 34 descriptors";

    running_server s(1, echo_route);
    const std::string whole =
        test_support::make_request("POST", "/TEST/upload", test_support::tracking_headers(), std::string(2000, 'x'));
    const int upload = connect_and_send(s.port(), whole.substr(0, whole.find("\r\n\r\n") + 4 + 500));
    ASSERT_GE(upload, 0);
    std::this_thread::sleep_for(300ms);
    const int fresh = connect_and_send(s.port(), "");
    ASSERT_GE(fresh, 0);
    std::this_thread::sleep_for(10ms);  // accepted, well within server::head_patience

    // The newcomer's accept takes the third slot: the upload makes room.
    EXPECT_EQ(post(s.port(), "/TEST/info", R"({"data":{}})").status, 200);
    EXPECT_FALSE(closed_by_server(fresh));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(closed_by_server(upload));

    const std::string request =
        test_support::make_request("POST", "/TEST/late", test_support::tracking_headers(), "{}", s.port());
    EXPECT_EQ(::send(fresh, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const timeval wait_limit{20, 0};
    ::setsockopt(fresh, SOL_SOCKET, SO_RCVTIMEO, &wait_limit, sizeof wait_limit);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fresh, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer;
    ::close(upload);
    ::close(fresh);
}

// Every worker is held by a slow route; control requests are answered all the same, with the
// bytes they get from an idle server, while other requests wait for a worker.
TEST_F(ServerTest, ControlRequestsDoNotWaitForBusyWorkers) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    running_server s(2, [&](const std::string& route, const std::string& body, logger::task_logger& task) {
        if (route == "hold") {
            ++holding;
            released.wait();
        }
        return echo_route(route, body, task);
    });
    const std::string info_reply =
        "HTTP/1.0 200 OK\r\nContent-Length: 37\r\nContent-Type: application/json\r\n\r\n"
        R"({"data":{"route":"info","length":11}})";
    std::vector<std::unique_ptr<sent_request>> holds;
    for (int i = 0; i < 3; ++i) {  // two hold the workers, one waits in their queue
        holds.push_back(std::make_unique<sent_request>(
            s.port(), test_support::make_request("POST", "/TEST/hold", test_support::tracking_headers(), "{}")));
    }
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (holding.load() < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(holding.load(), 2);

    const struct {
        const char* path;
        bool answered;
    } cases[] = {
        {"/TEST/info", true},
        {"/TEST/in%66o", true},  // the route as decoded
        {"/TEST/info?x=1", false},
        {"/TEST/other", false},
    };
    std::vector<std::unique_ptr<sent_request>> waiting;
    for (const auto& c : cases) {
        auto request = std::make_unique<sent_request>(
            s.port(), test_support::make_request("POST", c.path, test_support::tracking_headers(), R"({"data":{}})"));
        if (c.answered) {
            const http_response r = request->reply(2s);
            EXPECT_TRUE(r.received) << c.path;
            EXPECT_EQ(r.raw, info_reply) << c.path;
        } else {
            EXPECT_FALSE(request->reply(300ms).received) << c.path;
            waiting.push_back(std::move(request));
        }
    }
    release.set_value();
    for (auto& r : holds) EXPECT_EQ(r->reply().status, 200);
}

TEST_F(ServerTest, RequestSplitIntoSingleBytesAndExtraBytesIgnored) {
    running_server s(1, echo_route);
    const std::string request =
        test_support::make_request("POST", "/TEST/bytes", test_support::tracking_headers(), "12345", s.port());
    // Written one byte at a time, then a second request on the same connection, which is ignored.
    http_response r = send_raw(s.port(), request + "POST /TEST/second HTTP/1.0\r\n\r\n", 20s, 1);
    EXPECT_EQ(r.body, R"({"data":{"route":"bytes","length":5}})");
}

TEST_F(ServerTest, StopAnswersTheQueuedRequestsFirst) {
    std::atomic<int> started{0};
    running_server s(1, [&](const std::string& route, const std::string& body, logger::task_logger& task) {
        ++started;
        std::this_thread::sleep_for(200ms);
        return echo_route(route, body, task);
    });
    std::vector<std::unique_ptr<test_support::sent_request>> requests;
    for (int i = 0; i < 4; ++i) {
        requests.push_back(std::make_unique<test_support::sent_request>(
            s.port(), test_support::make_request("POST", "/TEST/slow" + std::to_string(i),
                                                 test_support::tracking_headers(), "{}", s.port())));
    }
    // An incomplete request stays in the network side and is dropped by the stop.
    test_support::sent_request incomplete(s.port(), "POST /TEST/never HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc");
    while (started.load() == 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // every request is read and queued by now
    s.get().stop();
    EXPECT_TRUE(s.wait_for_end(5s));
    for (auto& r : requests) EXPECT_EQ(r->reply().status, 200);
    EXPECT_EQ(started.load(), 4);
    EXPECT_FALSE(incomplete.reply(2s).received);

    // Every task ran from its begin to its end, with the reply's "resSent".
    int begins = 0, ends = 0, sent = 0;
    for (const auto& line : test_support::read_lines(folder_.file("server.log"))) {
        begins += line.find("\"taskBegin\"") != std::string::npos;
        ends += line.find("\"taskEnd\"") != std::string::npos;
        sent += line.find("\"resSent\"") != std::string::npos;
    }
    EXPECT_EQ(begins, 4);
    EXPECT_EQ(ends, 4);
    EXPECT_EQ(sent, 4);
}

// Control requests answered by the network threads, from several clients at once: the log holds a
// reply's records up to "resSentPart" by the time its client has it, and soon after the last reply,
// with the server still running, every task has its six records in their order, "resSent" and
// "taskEnd" among them.
TEST_F(ServerTest, ControlRepliesFollowTheirRecordsAndEveryTaskEnds) {
    constexpr int clients = 4;
    constexpr int per_client = 30;
    const std::vector<std::string> head = {"taskBegin", "reqInput", "resOutput", "resSentPart"};
    const std::vector<std::string> whole = {"taskBegin", "reqInput", "resOutput", "resSentPart", "resSent", "taskEnd"};
    // The record kinds of the task whose gid is given, in the order of the file.
    const auto kinds_of = [&](const std::string& gid) {
        std::vector<std::string> kinds;
        for (const auto& line : test_support::read_lines(folder_.file("server.log"))) {
            if (line.find("\"gid\":\"" + gid + "\"") == std::string::npos) continue;
            const auto taskid = line.find("\"taskid\":");
            const auto key = line.find("\"", line.find(',', taskid) + 1);
            kinds.push_back(line.substr(key + 1, line.find('"', key + 1) - key - 1));
        }
        return kinds;
    };
    std::mutex failures_lock;
    std::vector<std::string> failures;
    {
        running_server s(3, echo_route);
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                for (int i = 0; i < per_client; ++i) {
                    const std::string gid = "ctl-" + std::to_string(c) + "-" + std::to_string(i);
                    auto headers = test_support::tracking_headers();
                    headers[0].second = gid;
                    const http_response r =
                        send_raw(s.port(), test_support::make_request("POST", "/TEST/info", headers, R"({"data":{}})"));
                    std::vector<std::string> kinds = kinds_of(gid);
                    if (kinds.size() > head.size()) kinds.resize(head.size());
                    if (r.status != 200 || kinds != head) {
                        std::lock_guard<std::mutex> guard(failures_lock);
                        failures.push_back(gid + " (status " + std::to_string(r.status) + ", " +
                                           std::to_string(kinds.size()) + " records before the reply)");
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        // The last records of the last replies follow soon, without waiting for more requests.
        const auto until = std::chrono::steady_clock::now() + 5s;
        const auto all_whole = [&] {
            for (int c = 0; c < clients; ++c) {
                for (int i = 0; i < per_client; ++i) {
                    if (kinds_of("ctl-" + std::to_string(c) + "-" + std::to_string(i)) != whole) return false;
                }
            }
            return true;
        };
        while (!all_whole() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(failures.empty()) << failures.size() << " replies, the first " << failures.front();
        if (::testing::Test::HasFailure()) return;
        for (int c = 0; c < clients; ++c) {
            for (int i = 0; i < per_client; ++i) {
                const std::string gid = "ctl-" + std::to_string(c) + "-" + std::to_string(i);
                EXPECT_EQ(kinds_of(gid), whole) << gid;
            }
        }
    }
}

TEST_F(ServerTest, AsynchronousHandlerCompletesFromItsOwnThread) {
    std::vector<std::thread> service_threads;
    std::mutex lock;
    running_server s(
        2, nullptr,
        [&](const std::string& route, const std::string& body, logger::task_logger& task, completion_function done) {
            std::lock_guard<std::mutex> guard(lock);
            service_threads.emplace_back([route, body, &task, done] {
                std::this_thread::sleep_for(20ms);
                done(echo_route(route, body, task));
            });
        });
    for (int i = 0; i < 8; ++i) {
        http_response r = post(s.port(), "/TEST/async", "abc");
        EXPECT_EQ(r.body, R"({"data":{"route":"async","length":3}})");
    }
    s.get().stop();
    EXPECT_TRUE(s.wait_for_end(5s));
    std::lock_guard<std::mutex> guard(lock);
    for (auto& t : service_threads) t.join();
}

// A reply is out whole, its end with it, once it is written, while the service still keeps its
// completion (and with it the connection) for as long as it likes: a small reply sent in one go
// and one larger than the socket takes at once.
TEST_F(ServerTest, RepliesEndWhileTheServiceStillHoldsTheConnection) {
    for (const std::size_t text : {std::size_t{5}, std::size_t{8} << 20}) {
        SCOPED_TRACE(text);
        std::promise<void> client_done;
        std::shared_future<void> released = client_done.get_future().share();
        std::mutex lock;
        std::thread service_thread;
        running_server s(
            1, nullptr, [&](const std::string&, const std::string&, logger::task_logger&, completion_function done) {
                std::lock_guard<std::mutex> guard(lock);
                service_thread = std::thread([done, text, released] {
                    done(request_handler_result::success(R"({"data":{"text":")" + std::string(text, 'a') + "\"}}"));
                    released.wait();  // `done` and the connection it holds live on
                });
            });
        const http_response r = post(s.port(), "/TEST/held", "{}", 10s);
        client_done.set_value();
        {
            std::lock_guard<std::mutex> guard(lock);
            if (service_thread.joinable()) service_thread.join();
        }
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), text + 20);
    }
}

// Bytes a client sends after its request, while the reply is being made, cost it neither the reply
// nor its end: a socket closed with input unread resets the connection and drops what it still
// holds to send.
TEST_F(ServerTest, InputAfterTheRequestCostsNeitherTheReplyNorItsEnd) {
    std::promise<void> dispatched;
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::mutex lock;
    std::thread service_thread;
    running_server s(
        1, nullptr,
        [&](const std::string& route, const std::string& body, logger::task_logger& task, completion_function done) {
            std::lock_guard<std::mutex> guard(lock);
            service_thread = std::thread([route, body, &task, done, released] {
                released.wait();
                done(echo_route(route, body, task));
            });
            dispatched.set_value();
        });
    sent_request client(s.port(),
                        test_support::make_request("POST", "/TEST/late", test_support::tracking_headers(), "{}"));
    ASSERT_EQ(dispatched.get_future().wait_for(5s), std::future_status::ready);
    client.send_more("POST /TEST/second HTTP/1.0\r\n\r\n");
    std::this_thread::sleep_for(50ms);  // in the server's socket by now, unread
    go.set_value();
    const http_response r = client.reply(5s);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (service_thread.joinable()) service_thread.join();
    }
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.body, R"({"data":{"route":"late","length":2}})");
}

// Connects to the loopback port and sends the bytes; reset() drops the connection with a reset,
// as a client that gave up does.
class resetting_client {
public:
    resetting_client(std::uint16_t port, const std::string& bytes) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "could not send the request";
        }
    }
    ~resetting_client() { reset(); }
    void reset() {
        if (fd_ < 0) return;
        const linger abort_on_close{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A reply that a service thread is finishing when the stop comes (here it waits for its log
// records behind a stalled log disk) is still sent, or fails on a client that is gone, and the stop
// ends as soon as it is done, not at the end of the time it allows for such replies.
TEST_F(ServerTest, StopEndsOnceTheReplyAServiceThreadIsWritingIsDone) {
    for (const bool client_waits : {true, false}) {
        SCOPED_TRACE(client_waits ? "the client waits for its reply" : "the client has reset its connection");
        std::vector<std::thread> service_threads;
        std::mutex lock;
        std::atomic<bool> completing{false};
        running_server s(1, nullptr,
                         [&](const std::string& route, const std::string& body, logger::task_logger& task,
                             completion_function done) {
                             std::lock_guard<std::mutex> guard(lock);
                             service_threads.emplace_back([route, body, &task, done, &completing] {
                                 completing = true;
                                 done(echo_route(route, body, task));
                             });
                         });
        qvx_service::testing::log_write_hold held_log;
        const std::string request =
            test_support::make_request("POST", "/TEST/held", test_support::tracking_headers(), "{}", s.port());
        std::optional<sent_request> waiting;
        std::optional<resetting_client> gone;
        if (client_waits) {
            waiting.emplace(s.port(), request);
        } else {
            gone.emplace(s.port(), request);
        }
        while (!completing.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);  // the reply's write has started and waits for the log
        if (gone) {
            gone->reset();
            std::this_thread::sleep_for(50ms);
        }
        s.get().stop();
        // The listening socket closes once the workers have ended and the stop waits for the reply.
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (sent_request(s.port(), "").connected() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(100ms);
        held_log.release();
        EXPECT_TRUE(
            s.wait_for_end(std::chrono::duration_cast<std::chrono::milliseconds>(server::write_drain_limit) / 2));
        if (waiting) {
            const http_response r = waiting->reply(5s);
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, R"({"data":{"route":"held","length":2}})");
        }
        std::lock_guard<std::mutex> guard(lock);
        for (auto& t : service_threads) t.join();
    }
}

TEST_F(ServerTest, ServiceStateStopsTheServer) {
    basic_service_state state;
    running_server s(1, echo_route, nullptr, &state);
    EXPECT_EQ(post(s.port(), "/TEST/info", "{}").status, 200);
    EXPECT_FALSE(s.wait_for_end(50ms));
    state.request_stop();
    EXPECT_TRUE(s.wait_for_end(5s));
}

TEST_F(ServerTest, ConstructionFailuresNameTheStep) {
    running_server first(1, echo_route);
    struct {
        std::string address;
        std::string port;
        std::string step;
    } cases[] = {
        {"127.0.0.1", std::to_string(first.port()), "bind"},
        {"no-such-host.invalid", "80", "resolve"},
        {"127.0.0.1", "not-a-port", "resolve"},
    };
    for (const auto& c : cases) {
        try {
            server other(c.address, c.port, 1, nullptr, echo_route, nullptr, "TEST");
            ADD_FAILURE() << c.address << ":" << c.port;
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.step + ": ", 0), 0u) << e.what();
        }
    }
}

TEST_F(ServerTest, StopBeforeRunReturnsAtOnce) {
    server s("127.0.0.1", "0", 3, nullptr, echo_route, nullptr, "TEST");
    s.stop();
    auto runner = std::async(std::launch::async, [&] { s.run(); });
    EXPECT_EQ(runner.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace qvx_service::httpserver
