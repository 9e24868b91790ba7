#pragma once
// The listening side of a service. The thread that calls run() alone runs the network side
// (accepts, socket reads and writes, SIGINT and SIGTERM); each complete request is queued to
// `thread_count` worker threads, which call the service's handler. On a stop the network side ends
// at once (nothing more is accepted or read), the workers finish the requests already queued, and
// the replies whose writes have started are given a short, bounded time to finish.

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "framework/httpserver/request_handler.h"
#include "framework/service_state.h"

namespace qvx_service::httpserver {

class connection;

class server {
  public:
    // Resolves (address, port), listens, and starts the first accept and the wait for SIGINT and
    // SIGTERM. With a service state, a thread of the server waits for its stop request. Failures
    // throw boost::system::system_error naming the step ("add", "resolve", "open", "set_option",
    // "bind", "listen").
    server(const std::string& address, const std::string& port, std::size_t thread_count,
           service_state* state, sync_handler_function sync_handler, async_handler_function async_handler,
           std::string route_prefix);
    ~server();

    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Runs the network side on the calling thread and the worker threads until the server is
    // stopped; returns after the workers have ended.
    void run();

    // Stops the server as SIGINT does; any thread. A second stop also cuts short the wait for the
    // replies being written.
    void stop();

    // Queues a function on the worker threads.
    void post(std::function<void()> handler);

    boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

    // Bookkeeping of the connections (network thread unless said otherwise).
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }
    void reading_started(connection* c) { reading_.insert(c); }
    void reading_ended(connection* c) { reading_.erase(c); }
    void write_started() { writes_in_flight_.fetch_add(1, std::memory_order_relaxed); }  // any thread
    void write_finished() { writes_in_flight_.fetch_sub(1, std::memory_order_relaxed); }

    // How long a stop waits for replies whose writes have started.
    static constexpr std::chrono::seconds write_drain_limit{5};

  private:
    void start_accept();
    void handle_accept(const std::shared_ptr<connection>& new_connection,
                       const boost::system::error_code& error);
    void wait_for_signal();
    void handle_stop();
    void wait_for_stop_event();
    void finish_writes();

    // The network side is declared first so that it is destroyed last: handlers still queued for
    // the workers hold connections whose sockets belong to it.
    boost::asio::io_context network_;
    boost::asio::signal_set signals_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::io_context workers_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_guard_;
    std::mutex work_guard_lock_;
    std::size_t thread_count_;
    request_handler request_handler_;
    service_state* service_state_;
    std::thread stop_watcher_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> finish_writes_cut_short_{false};
    std::atomic<int> writes_in_flight_{0};
    std::unordered_set<connection*> reading_;
};

}  // namespace qvx_service::httpserver
