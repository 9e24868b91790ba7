#include "framework/httpserver/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <limits>
#include <vector>

#include "framework/httpserver/connection.h"
#include "framework/logger.h"
#include "framework/report_event.h"

namespace qvx_service::httpserver {
namespace {

using boost::asio::ip::tcp;

tcp::endpoint resolve_endpoint(boost::asio::io_context& io, const std::string& address, const std::string& port) {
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

// A worker's loop: an exception that escapes a handler is reported and the worker goes on.
void run_workers(work_queue& queue) {
    queue.run([](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            report_event("exception: " + std::string(e.what()));
        } catch (...) {
            report_event("exception: unknown exception");
        }
    });
}

std::size_t count_network_threads(std::size_t thread_count) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(thread_count, 1, cores);
}

}  // namespace

std::vector<std::unique_ptr<server::shard>> server::make_shards(std::size_t count) {
    std::vector<std::unique_ptr<shard>> shards;
    for (std::size_t i = 0; i < count; ++i) shards.push_back(std::make_unique<shard>(1));
    return shards;
}

server::server(const std::string& address, const std::string& port, std::size_t thread_count, service_state* state,
               sync_handler_function sync_handler, async_handler_function async_handler, std::string route_prefix)
    : shards_(make_shards(count_network_threads(thread_count))),
      network_(shards_.front()->io),
      signals_(network_),
      thread_count_(thread_count),
      network_threads_(shards_.size()),
      request_handler_(std::move(route_prefix), std::move(sync_handler), std::move(async_handler)),
      service_state_(state),
      sweep_timer_(network_) {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    wait_for_signal();
    refresh_connection_slots();

    tcp::endpoint endpoint = resolve_endpoint(network_, address, port);
    const bool shared_port = shards_.size() > 1;
    if (shared_port && endpoint.port() != 0) {
        // The listening sockets share their port, which would let a second service on the same
        // port start and take half of the connections: a socket that does not share it must be able
        // to bind first.
        tcp::acceptor probe(network_);
        probe.open(endpoint.protocol());
        probe.set_option(tcp::acceptor::reuse_address(true));
        probe.bind(endpoint);
    }
    for (auto& s : shards_) {
        listen(*s, endpoint, shared_port);
        endpoint.port(s->acceptor.local_endpoint().port());  // an ephemeral port is the first one's
    }

    if (service_state_ != nullptr) stop_watcher_ = std::thread([this] { wait_for_stop_event(); });
    for (auto& s : shards_) start_accept(*s);
    start_sweep();
}

server::~server() {
    if (stop_watcher_.joinable()) {
        service_state_->release();
        stop_watcher_.join();
    }
}

void server::listen(shard& s, const tcp::endpoint& endpoint, bool shared_port) {
    s.acceptor.open(endpoint.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    if (shared_port) {
        const int on = 1;
        if (::setsockopt(s.acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
            throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                              "set_option");
        }
    }
    s.acceptor.bind(endpoint);
    s.acceptor.listen(boost::asio::socket_base::max_listen_connections);
}

void server::start_accept(shard& s) {
    auto new_connection = std::make_shared<connection>(s.io, *this, request_handler_, s.readers, &s.replies);
    s.acceptor.async_accept(new_connection->socket(),
                            [this, &s, new_connection](const boost::system::error_code& error) {
                                handle_accept(s, new_connection, error);
                            });
}

void server::handle_accept(shard& s, const std::shared_ptr<connection>& new_connection,
                           const boost::system::error_code& error) {
    // A failed accept is dropped and the next one started at once; a closed acceptor ends the loop.
    if (!error) {
        new_connection->start();
        // Over the slots, the client that has waited longest for its request makes room; with no
        // such client every connection is being served, and accepting waits until one ends.
        if (open_connections() > connection_slots_.load(std::memory_order_relaxed) &&
            !close_oldest_reader("connectionSlots", new_connection.get())) {
            pause_accept(s);
            return;
        }
    }
    if (!s.acceptor.is_open()) return;
    // Out of descriptors (or of memory for sockets) the pending connection stays in the backlog
    // and would fail again at once: a connection still reading its request gives up its
    // descriptor, or else accepting pauses for a moment instead of spinning.
    if ((error == boost::asio::error::no_descriptors || error.value() == ENFILE ||
         error == boost::asio::error::no_buffer_space || error == boost::asio::error::no_memory) &&
        !close_oldest_reader("descriptors")) {
        pause_accept(s);
        return;
    }
    accept_next(s);
}

// From the accept loop: a failure to start the next accept is reported and leaves the network loop.
void server::accept_next(shard& s) {
    try {
        start_accept(s);
    } catch (const std::exception& e) {
        report_event("exception: " + std::string(e.what()));
        throw;
    }
}

void server::pause_accept(shard& s) {
    s.accept_pause_timer.expires_after(accept_pause);
    s.accept_pause_timer.async_wait([this, &s](const boost::system::error_code& wait_error) {
        if (wait_error || !s.acceptor.is_open()) return;
        if (open_connections() > connection_slots_.load(std::memory_order_relaxed)) {
            pause_accept(s);
            return;
        }
        accept_next(s);
    });
}

// The limit can change while the service runs (prlimit), so it is read again at every sweep.
void server::refresh_connection_slots() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur == RLIM_INFINITY) {
        connection_slots_.store(std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed);
        return;
    }
    // The rest is kept for the log, the service's own files and its children's pipes.
    const std::uint64_t reserve = std::max<std::uint64_t>(32, limit.rlim_cur / 8);
    connection_slots_.store(limit.rlim_cur <= reserve
                                ? 1
                                : static_cast<std::size_t>(std::min<std::uint64_t>(
                                      limit.rlim_cur - reserve, std::numeric_limits<std::size_t>::max())),
                            std::memory_order_relaxed);
}

// Only connections still reading are listed: a complete request, handed to a worker, has left
// the list and keeps its connection. A client still owing its head goes first, so that a flood of
// new connections cannot cut an upload already under way; slow bodies are the least-rate sweep's.
// Each loop's list is oldest first: the oldest of a kind is the oldest of the lists' first ones.
bool server::close_oldest_reader(const char* reason, const connection* spare) {
    std::shared_ptr<connection> closing;
    bool new_burst = false;
    {
        // Every list is held while one is chosen among all, always in the same order.
        std::vector<std::unique_lock<std::mutex>> guards;
        guards.reserve(shards_.size());
        for (auto& s : shards_) guards.emplace_back(s->readers.lock);
        // A head that began arriving only a moment ago has not kept anyone waiting yet: it is most
        // likely a client that sends its whole request at once (a new client among a flood of
        // slow uploads, say), and goes only when there is nothing else to close.
        const auto patience_from = std::chrono::steady_clock::now() - head_patience;
        connection* oldest_body = nullptr;
        connection* young_head = nullptr;
        connection* chosen = nullptr;
        const auto older = [](connection* c, connection* than) {
            return than == nullptr || c->reading_since_ < than->reading_since_;
        };
        for (auto& s : shards_) {
            connection* list_body = nullptr;
            connection* list_young = nullptr;
            connection* list_chosen = nullptr;
            for (connection* c = s->readers.head; c != nullptr && list_chosen == nullptr; c = c->reading_next_) {
                if (c == spare) continue;
                if (c->body_since_) {
                    if (list_body == nullptr) list_body = c;
                } else if (c->reading_since_ <= patience_from) {
                    list_chosen = c;
                } else if (list_young == nullptr) {
                    list_young = c;
                }
            }
            if (list_chosen != nullptr && older(list_chosen, chosen)) chosen = list_chosen;
            if (list_body != nullptr && older(list_body, oldest_body)) oldest_body = list_body;
            if (list_young != nullptr && older(list_young, young_head)) young_head = list_young;
        }
        if (chosen == nullptr) chosen = oldest_body;
        if (chosen == nullptr) chosen = young_head;
        if (chosen == nullptr) return false;
        closing = unlist_reader_locked(chosen, reason);
        if (closing) new_burst = note_closing(reason);
    }
    if (closing) closing->abort();
    if (new_burst) log_closing(reason);
    return true;
}

// A listed connection is alive: its pending read holds it.
std::shared_ptr<connection> server::unlist_reader_locked(connection* c, const char*) {
    if (!c->reading_listed_) return nullptr;
    c->reading_listed_ = false;
    reader_list& list = c->readers_;
    if (c->reading_prev_ != nullptr) {
        c->reading_prev_->reading_next_ = c->reading_next_;
    } else {
        list.head = c->reading_next_;
    }
    if (c->reading_next_ != nullptr) {
        c->reading_next_->reading_prev_ = c->reading_prev_;
    } else {
        list.tail = c->reading_prev_;
    }
    c->reading_prev_ = c->reading_next_ = nullptr;
    return c->weak_from_this().lock();
}

// One record per burst of closings, so that a flood of slow clients cannot flood the log too.
bool server::note_closing(const char*) {
    std::lock_guard<std::mutex> guard(closing_lock_);
    const auto now = std::chrono::steady_clock::now();
    const bool new_burst = !last_closing_ || now - *last_closing_ >= shed_burst_gap;
    last_closing_ = now;
    return new_burst;
}

void server::log_closing(const char* reason) {
    using write_failure = logger::task_logger::write_failure;
    logger::task_logger task("", "Connections", "", 0, 0, std::nullopt, write_failure::ignore);
    task.log_json(40, std::string(R"({"connectionsClosed":{"reason":")") + reason + R"(","openConnections":)" +
                          std::to_string(open_connections()) + R"(,"connectionSlots":)" +
                          std::to_string(connection_slots_.load(std::memory_order_relaxed)) + "}}");
}

void server::set_request_timeout(std::chrono::milliseconds timeout) {
    request_timeout_ms_.store(std::max<std::chrono::milliseconds::rep>(1, timeout.count()), std::memory_order_relaxed);
}

void server::reading_started(connection* c) {
    reader_list& list = c->readers_;
    std::lock_guard<std::mutex> guard(list.lock);
    c->reading_since_ = std::chrono::steady_clock::now();
    c->reading_prev_ = list.tail;
    c->reading_next_ = nullptr;
    if (list.tail != nullptr) {
        list.tail->reading_next_ = c;
    } else {
        list.head = c;
    }
    list.tail = c;
    c->reading_listed_ = true;
}

void server::reading_ended(connection* c) {
    std::lock_guard<std::mutex> guard(c->readers_.lock);
    unlist_reader_locked(c, nullptr);
}

void server::reading_progress(connection* c, bool head_complete, std::int64_t head_length, std::int64_t body_length) {
    std::lock_guard<std::mutex> guard(c->readers_.lock);
    // The body's least rate is counted from the end of the head.
    if (head_complete && !c->body_since_) c->body_since_ = std::chrono::steady_clock::now();
    c->head_received_ = head_length;
    c->body_received_ = body_length;
}

// Every connection still reading is checked a few times per time-out and per second; those older
// than the time-out, and those whose head or body arrives slower than the least rate, are closed
// (their pending read ends with an error and drops them).
void server::start_sweep() {
    const auto period = std::clamp<std::chrono::milliseconds>(request_timeout() / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(250));
    sweep_timer_.expires_after(period);
    sweep_timer_.async_wait([this](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted) return;
        refresh_connection_slots();
        sweep_expired_readers();
        start_sweep();
    });
}

namespace {

// Whether fewer than min_read_bytes per min_read_period arrived once `grace` had passed.
bool slower_than_least_rate(std::chrono::steady_clock::duration waited, std::chrono::steady_clock::duration grace,
                            std::int64_t received) {
    using std::chrono::milliseconds;
    if (waited <= grace) return false;
    const auto late = std::chrono::duration_cast<milliseconds>(waited - grace).count();
    return received < late * server::min_read_bytes / milliseconds(server::min_read_period).count();
}

}  // namespace

void server::sweep_expired_readers() {
    const auto now = std::chrono::steady_clock::now();
    const auto timeout = request_timeout();
    std::vector<std::shared_ptr<connection>> closing;
    const char* burst_reason = nullptr;
    for (auto& s : shards_) {
        std::lock_guard<std::mutex> guard(s->readers.lock);
        for (connection* c = s->readers.head; c != nullptr;) {
            connection* next = c->reading_next_;
            const char* reason = nullptr;
            bool expired = false;
            if (now - c->reading_since_ >= timeout) {
                expired = true;  // the request time-out is the client's own business: not a closing for room
            } else if (!c->body_since_) {
                if (slower_than_least_rate(now - c->reading_since_, head_grace, c->head_received_)) reason = "slowHead";
            } else if (slower_than_least_rate(now - *c->body_since_, body_grace, c->body_received_)) {
                reason = "slowBody";
            }
            if (expired || reason != nullptr) {
                if (auto shared = unlist_reader_locked(c, reason)) closing.push_back(std::move(shared));
                if (reason != nullptr && note_closing(reason) && burst_reason == nullptr) burst_reason = reason;
            }
            c = next;
        }
    }
    for (auto& c : closing) c->abort();
    if (burst_reason != nullptr) log_closing(burst_reason);
}

void server::wait_for_signal() {
    signals_.async_wait([this](const boost::system::error_code& error, int) {
        if (error == boost::asio::error::operation_aborted) return;
        handle_stop();
        wait_for_signal();  // a second signal cuts short the wait for replies being written
    });
}

void server::handle_stop() {
    if (stopping_.exchange(true)) {
        finish_writes_cut_short_.store(true, std::memory_order_release);
    }
    for (auto& s : shards_) s->io.stop();
    // Without the guard the workers return once nothing is queued or running: requests already
    // handed to them are still handled.
    workers_.close();
}

void server::stop() { handle_stop(); }

// A stop waits in finish_writes on the network loop, which a write finished by another thread (a
// worker, or the thread that completes an asynchronous request, sending the reply whole) never
// wakes: the last one posts a wake-up, or the wait would run to its limit. Both sides use
// sequentially consistent operations, so that either finish_writes sees the count at zero or the
// last write sees the stop.
void server::write_finished() {
    if (writes_in_flight_.fetch_sub(1) == 1 && stopping_.load()) boost::asio::post(network_, [] {});
}

void server::wait_for_stop_event() {
    if (service_state_->wait_for_stop()) handle_stop();
}

void server::post(std::function<void()> handler) { workers_.push(std::move(handler)); }

void server::run() {
    std::vector<std::thread> threads;
    threads.reserve(thread_count_ + network_threads_);
    try {
        for (std::size_t i = 1; i < shards_.size(); ++i) threads.emplace_back([this, i] { run_loop(shards_[i]->io); });
        for (std::size_t i = 0; i < thread_count_; ++i) threads.emplace_back([this] { run_workers(workers_); });
    } catch (...) {
        handle_stop();
        for (auto& t : threads) t.join();
        throw;
    }
    run_loop(network_);
    for (auto& t : threads) t.join();
    finish_writes();
    // What a loop stopped before its turn ended: the replies still waiting and the last records.
    for (auto& s : shards_) s->replies.drain();
}

// After the workers have ended: replies whose writes have started (the workers' last requests
// among them) are given up to write_drain_limit to reach their clients. Nothing is accepted or
// read meanwhile: the acceptor is closed and connections still reading are dropped.
void server::finish_writes() {
    if (writes_in_flight_.load() == 0) return;
    if (finish_writes_cut_short_.load(std::memory_order_acquire)) return;
    boost::system::error_code ignored;
    for (auto& s : shards_) {
        s->io.restart();
        s->acceptor.close(ignored);
        s->accept_pause_timer.cancel();
    }
    std::vector<std::shared_ptr<connection>> closing;
    for (auto& s : shards_) {
        std::lock_guard<std::mutex> guard(s->readers.lock);
        while (s->readers.head != nullptr) {
            if (auto c = unlist_reader_locked(s->readers.head, nullptr)) closing.push_back(std::move(c));
        }
    }
    for (auto& c : closing) c->abort();
    sweep_timer_.cancel();
    // The writes belong to the shards' loops, which this thread now runs in turn.
    const auto deadline = std::chrono::steady_clock::now() + write_drain_limit;
    while (writes_in_flight_.load() > 0 && !finish_writes_cut_short_.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < deadline) {
        std::size_t ran = 0;
        for (auto& s : shards_) {
            try {
                ran += s->io.poll();
            } catch (const std::exception& e) {
                report_event("exception: " + std::string(e.what()));
            }
        }
        if (ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qvx_service::httpserver
