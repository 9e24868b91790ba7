#include "framework/httpserver/server.h"

#include <boost/asio/post.hpp>
#include <csignal>
#include <vector>

#include "framework/httpserver/connection.h"
#include "framework/report_event.h"

namespace qvx_service::httpserver {
namespace {

using boost::asio::ip::tcp;

tcp::endpoint resolve_endpoint(boost::asio::io_context& io, const std::string& address,
                               const std::string& port) {
    tcp::resolver resolver(io);
    boost::system::error_code error;
    auto results = resolver.resolve(address, port, tcp::resolver::address_configured, error);
    if (error) {
        // A machine with only loopback interfaces has no "configured" address family; a numeric
        // loopback address must still resolve there.
        boost::system::error_code retry_error;
        results = resolver.resolve(address, port, tcp::resolver::flags(), retry_error);
        if (retry_error) throw boost::system::system_error(error, "resolve");
    }
    if (results.empty()) throw boost::system::system_error(boost::asio::error::host_not_found, "resolve");
    return *results.begin();
}

// Runs an event loop until it returns by itself; an exception that escapes a handler is reported
// and the loop goes on, so it never ends the thread.
void run_loop(boost::asio::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            report_event("exception: " + std::string(e.what()));
        } catch (...) {
            report_event("exception: unknown exception");
        }
    }
}

}  // namespace

server::server(const std::string& address, const std::string& port, std::size_t thread_count,
               service_state* state, sync_handler_function sync_handler, async_handler_function async_handler,
               std::string route_prefix)
    : network_(1),
      signals_(network_),
      acceptor_(network_),
      workers_(static_cast<int>(thread_count)),
      work_guard_(boost::asio::make_work_guard(workers_)),
      thread_count_(thread_count),
      request_handler_(std::move(route_prefix), std::move(sync_handler), std::move(async_handler)),
      service_state_(state) {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    wait_for_signal();

    const tcp::endpoint endpoint = resolve_endpoint(network_, address, port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(boost::asio::socket_base::max_listen_connections);

    if (service_state_ != nullptr) stop_watcher_ = std::thread([this] { wait_for_stop_event(); });
    start_accept();
}

server::~server() {
    if (stop_watcher_.joinable()) {
        service_state_->release();
        stop_watcher_.join();
    }
}

void server::start_accept() {
    auto new_connection = std::make_shared<connection>(network_, *this, request_handler_);
    acceptor_.async_accept(new_connection->socket(),
                           [this, new_connection](const boost::system::error_code& error) {
                               handle_accept(new_connection, error);
                           });
}

void server::handle_accept(const std::shared_ptr<connection>& new_connection,
                           const boost::system::error_code& error) {
    // A failed accept is dropped and the next one started at once; a closed acceptor ends the loop.
    if (!error) new_connection->start();
    if (!acceptor_.is_open()) return;
    try {
        start_accept();
    } catch (const std::exception& e) {
        report_event("exception: " + std::string(e.what()));
        throw;
    }
}

void server::wait_for_signal() {
    signals_.async_wait([this](const boost::system::error_code& error, int) {
        if (error == boost::asio::error::operation_aborted) return;
        handle_stop();
        wait_for_signal();  // a second signal cuts short the wait for replies being written
    });
}

void server::handle_stop() {
    if (stopping_.exchange(true, std::memory_order_acq_rel)) {
        finish_writes_cut_short_.store(true, std::memory_order_release);
    }
    network_.stop();
    std::lock_guard<std::mutex> guard(work_guard_lock_);
    // Without the guard the workers return once nothing is queued or running: requests already
    // handed to them are still handled.
    work_guard_.reset();
}

void server::stop() { handle_stop(); }

void server::wait_for_stop_event() {
    if (service_state_->wait_for_stop()) handle_stop();
}

void server::post(std::function<void()> handler) { boost::asio::post(workers_, std::move(handler)); }

void server::run() {
    std::vector<std::thread> threads;
    threads.reserve(thread_count_);
    try {
        for (std::size_t i = 0; i < thread_count_; ++i) threads.emplace_back([this] { run_loop(workers_); });
    } catch (...) {
        handle_stop();
        for (auto& t : threads) t.join();
        throw;
    }
    run_loop(network_);
    for (auto& t : threads) t.join();
    finish_writes();
}

// After the workers have ended: replies whose writes have started (the workers' last requests
// among them) are given up to write_drain_limit to reach their clients. Nothing is accepted or
// read meanwhile: the acceptor is closed and connections still reading are dropped.
void server::finish_writes() {
    if (writes_in_flight_.load(std::memory_order_relaxed) == 0) return;
    if (finish_writes_cut_short_.load(std::memory_order_acquire)) return;
    network_.restart();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    const std::vector<connection*> readers(reading_.begin(), reading_.end());
    for (connection* c : readers) c->abort();
    const auto deadline = std::chrono::steady_clock::now() + write_drain_limit;
    while (writes_in_flight_.load(std::memory_order_relaxed) > 0 &&
           !finish_writes_cut_short_.load(std::memory_order_acquire)) {
        try {
            if (network_.run_one_until(deadline) == 0) break;
        } catch (const std::exception& e) {
            report_event("exception: " + std::string(e.what()));
        }
    }
}

}  // namespace qvx_service::httpserver
