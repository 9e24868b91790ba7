#pragma once
// The listening side of a service. The network side (accepts, socket reads and writes, SIGINT and
// SIGTERM) runs on network_threads() threads, the one that calls run() among them, so that
// accepting and reading keep up with as many clients as the workers can serve; each complete
// request is queued to `thread_count` worker threads, which call the service's handler. On a stop
// the network side ends at once (nothing more is accepted or read), the workers finish the
// requests already queued, and the replies whose writes have started are given a short, bounded
// time to finish.
//
// Control requests ("info") answer from what the service keeps at hand: the network thread that
// read one handles it at once, so that it never waits behind conversions nor for a hand-over.
//
// Hostile clients are bounded: a request must arrive whole within the request time-out, its head
// (request line and headers) at min_read_bytes per min_read_period after head_grace, and its body
// at the same rate after body_grace from the end of the head (a connection slower than that is
// closed). Connections may hold the open-file limit less a reserve for the service's own files and
// children; when those slots or the descriptors run out, the connection that has waited longest
// for its request (head or body) is closed to make room; one whose request is complete and being
// handled is never closed. With nothing to close the accepts pause briefly instead of spinning.
// Such closings are logged once per burst.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/httpserver/connection.h"
#include "framework/httpserver/request_handler.h"
#include "framework/httpserver/work_queue.h"
#include "framework/memory_release.h"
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

    // How many threads run the network side: thread_count, but no more than the machine's cores.
    std::size_t network_threads() const { return network_threads_; }

    boost::asio::ip::tcp::endpoint local_endpoint() const { return shards_.front()->acceptor.local_endpoint(); }

    // What the requests leave to the allocator goes back to the system (any thread).
    memory_release& memory() { return memory_; }

    // Bookkeeping of the connections (any thread).
    bool stopping() const { return stopping_.load(std::memory_order_acquire); }
    void reading_started(connection* c);
    void reading_ended(connection* c);
    // What a connection still reading has received so far, for the least-rate checks.
    void reading_progress(connection* c, bool head_complete, std::int64_t head_length, std::int64_t body_length);
    void write_started() { writes_in_flight_.fetch_add(1, std::memory_order_relaxed); }  // any thread
    void write_finished();                                                               // any thread
    void connection_opened() { open_connections_.fetch_add(1, std::memory_order_relaxed); }
    void connection_closed() { open_connections_.fetch_sub(1, std::memory_order_relaxed); }  // any thread
    std::size_t open_connections() const { return open_connections_.load(std::memory_order_relaxed); }

    // How long a stop waits for replies whose writes have started.
    static constexpr std::chrono::seconds write_drain_limit{5};
    static constexpr std::chrono::seconds default_request_timeout{60};
    // How long accepting pauses when the process ran out of descriptors (or memory for sockets)
    // or every connection slot is taken, and no connection could be closed to make room.
    static constexpr std::chrono::milliseconds accept_pause{50};
    // A request head must arrive at min_read_bytes per min_read_period once head_grace has passed
    // since the connection was accepted, and its body at that rate once body_grace has passed since
    // the head was complete. The body's grace leaves room for a client that waits a second for an
    // interim answer before it sends the body.
    static constexpr std::chrono::seconds head_grace{1};
    static constexpr std::chrono::seconds body_grace{2};
    // To make room, a client owing its head goes before an upload once its head has been arriving
    // this long; a younger one, which has kept nobody waiting, goes only when no other can.
    static constexpr std::chrono::milliseconds head_patience{100};
    static constexpr std::int64_t min_read_bytes = 1024;
    static constexpr std::chrono::seconds min_read_period{10};
    // Closings for room or for slow requests less than this apart belong to one burst (one log
    // record).
    static constexpr std::chrono::seconds shed_burst_gap{10};

private:
    // One network thread's own event loop and listening socket (all on the same port, the kernel
    // spreading the connections over them), so that the threads share no queue.
    struct shard {
        explicit shard(int concurrency) : io(concurrency), acceptor(io), accept_pause_timer(io), replies(io) {}
        // First, so that it outlives the connections the loop's abandoned operations still hold.
        reader_list readers;  // the loop's connections still reading their request
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::steady_timer accept_pause_timer;
        reply_round replies;  // the control replies of the loop's turn
    };

    static std::vector<std::unique_ptr<shard>> make_shards(std::size_t count);
    void listen(shard& s, const boost::asio::ip::tcp::endpoint& endpoint, bool shared_port);
    void start_accept(shard& s);
    void accept_next(shard& s);
    void handle_accept(shard& s, const std::shared_ptr<connection>& new_connection,
                       const boost::system::error_code& error);
    void wait_for_signal();
    void handle_stop();
    void wait_for_stop_event();
    void finish_writes();
    void start_sweep();
    void sweep_expired_readers();
    void pause_accept(shard& s);
    // Connections may take the open-file limit less a reserve for the service's own descriptors.
    void refresh_connection_slots();
    // Closes the connection that has waited longest for its request (head or body), other than
    // `spare`; false when none is still reading one.
    bool close_oldest_reader(const char* reason, const connection* spare = nullptr);
    // Takes a reader off its list (under the list's lock); the caller closes it once the lock is
    // released.
    std::shared_ptr<connection> unlist_reader_locked(connection* c, const char* reason);
    // Whether this closing begins a new burst.
    bool note_closing(const char* reason);
    void log_closing(const char* reason);

    // Connections whose sockets are open (any thread). Declared before the network side, whose
    // destruction frees the connections still held by its abandoned operations. It and the count
    // of writes change for every request: each has a cache line of its own, apart from the members
    // the threads only read.
    alignas(64) std::atomic<std::size_t> open_connections_{0};
    alignas(64) memory_release memory_;
    // The network side is declared first so that it is destroyed last: handlers still queued for
    // the workers hold connections whose sockets belong to it.
    // The first shard's loop also carries the signals and the sweep.
    std::vector<std::unique_ptr<shard>> shards_;
    boost::asio::io_context& network_;
    boost::asio::signal_set signals_;
    work_queue workers_;
    std::size_t thread_count_;
    std::size_t network_threads_;
    request_handler request_handler_;
    service_state* service_state_;
    std::thread stop_watcher_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> finish_writes_cut_short_{false};
    alignas(64) std::atomic<int> writes_in_flight_{0};
    // When a connection was last closed for room or for a slow request; under closing_lock_,
    // which is taken after the readers' lists' locks, never before.
    alignas(64) std::mutex closing_lock_;
    std::optional<std::chrono::steady_clock::time_point> last_closing_;
    std::atomic<std::chrono::milliseconds::rep> request_timeout_ms_{
        std::chrono::milliseconds(default_request_timeout).count()};
    boost::asio::steady_timer sweep_timer_;
    // How many connections may be open (from the open-file limit).
    std::atomic<std::size_t> connection_slots_{0};
};

}  // namespace qvx_service::httpserver
