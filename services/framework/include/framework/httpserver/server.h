#pragma once
// The listening side of a service. The thread that calls run() alone runs the network side
// (accepts, socket reads and writes, SIGINT and SIGTERM); each complete request is queued to
// `thread_count` worker threads, which call the service's handler. On a stop the network side ends
// at once (nothing more is accepted or read), the workers finish the requests already queued, and
// the replies whose writes have started are given a short, bounded time to finish.
//
// Hostile clients are bounded: a request must arrive whole within the request time-out (a
// connection still reading then is closed), and when the process runs out of descriptors the
// accepts pause briefly instead of spinning, so that the service answers again as soon as
// descriptors free up.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framework/httpserver/request_handler.h"
#include "framework/httpserver/work_queue.h"
#include "framework/service_state.h"

namespace qvx_service::httpserver {

class connection;

class server {
public:
    // Resolves (address, port), listens, and starts the first accept and the wait for SIGINT and
    // SIGTERM. With a service state, a thread of the server waits for its stop request. Failures
    // throw boost::system::system_error naming the step ("add", "resolve", "open", "set_option",
    // "bind", "listen").
    server(const std::string& address, const std::string& port, std::size_t thread_count, service_state* state,
           sync_handler_function sync_handler, async_handler_function async_handler, std::string route_prefix);
    ~server();

    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Runs the network side on the calling thread and the worker threads until the server is
    // stopped; returns after the workers have ended.
    void run();

    // How long a connection may take to deliver its whole request (request line, headers and
    // body); default_request_timeout unless set. Any thread; applies from the next check.
    void set_request_timeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds request_timeout() const {
        return std::chrono::milliseconds(request_timeout_ms_.load(std::memory_order_relaxed));
    }

    // Stops the server as SIGINT does; any thread. A second stop also cuts short the wait for the
    // replies being written.
    void stop();

    // Queues a function on the worker threads.
    void post(std::function<void()> handler);

    boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

    // Bookkeeping of the connections (network thread unless said otherwise).
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }
    void reading_started(connection* c);
    void reading_ended(connection* c);
    void write_started() { writes_in_flight_.fetch_add(1, std::memory_order_relaxed); }  // any thread
    void write_finished();                                                               // any thread

    // How long a stop waits for replies whose writes have started.
    static constexpr std::chrono::seconds write_drain_limit{5};
    static constexpr std::chrono::seconds default_request_timeout{60};
    // How long accepting pauses after the process ran out of descriptors (or memory for sockets).
    static constexpr std::chrono::milliseconds accept_pause{50};

private:
    void start_accept();
    void handle_accept(const std::shared_ptr<connection>& new_connection, const boost::system::error_code& error);
    void wait_for_signal();
    void handle_stop();
    void wait_for_stop_event();
    void finish_writes();
    void start_sweep();
    void sweep_expired_readers();

    // The network side is declared first so that it is destroyed last: handlers still queued for
    // the workers hold connections whose sockets belong to it.
    boost::asio::io_context network_;
    boost::asio::signal_set signals_;
    boost::asio::ip::tcp::acceptor acceptor_;
    work_queue workers_;
    std::size_t thread_count_;
    request_handler request_handler_;
    service_state* service_state_;
    std::thread stop_watcher_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> finish_writes_cut_short_{false};
    std::atomic<int> writes_in_flight_{0};
    // Connections still reading their request, oldest first (network thread only).
    connection* reading_head_ = nullptr;
    connection* reading_tail_ = nullptr;
    std::atomic<std::chrono::milliseconds::rep> request_timeout_ms_{
        std::chrono::milliseconds(default_request_timeout).count()};
    boost::asio::steady_timer sweep_timer_;
    boost::asio::steady_timer accept_pause_timer_;
};

}  // namespace qvx_service::httpserver
