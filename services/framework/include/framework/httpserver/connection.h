#pragma once
// One TCP connection carrying exactly one request and its reply. It lives as long as a pending
// read or write, a queued handler or an asynchronous completion holds a shared reference to it.
//
// The network thread reads and parses the request. The thread that finishes the reply (a worker,
// or an asynchronous service's own thread) sends it straight away when the socket takes it whole,
// which is the usual case for a reply of a few hundred bytes; only the rest of a reply the socket
// could not take is left to the network thread.

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/httpserver/reply.h"
#include "framework/httpserver/request.h"
#include "framework/httpserver/request_handler.h"
#include "framework/httpserver/request_parser.h"
#include "framework/logger.h"

namespace qvx_service::httpserver {

class server;
class connection;

// The replies to control requests that one network loop finished in one turn, and their records.
// Their held records go out in one write of the log, after which the replies are sent; the last
// two records of each (sent, end) join the loop's next such write, or a write of their own in the
// turn after. A client that has its reply finds the records before it in the log, and a busy
// loop writes the log once for many requests instead of twice for each. When another thread is
// writing the log and takes the records into its write, the loop goes on with other events and
// sends the replies in a later turn, once that write is done, instead of waiting for it.
class reply_round {
public:
    explicit reply_round(boost::asio::io_context& io) : io_(io) {}

    // On the loop's thread: whether replies may be left to the round here.
    bool on_its_thread() const { return io_.get_executor().running_in_this_thread(); }
    // On the loop's thread: the reply's write has started; it goes out at the end of the turn.
    void add(std::shared_ptr<connection> c);
    // On the loop's thread, once a reply of the round is sent: its task's last records, for the
    // next write.
    void add_end(logger::task_logger& task);
    // Once the loop no longer runs: sends what waits and writes the records left.
    void drain();

private:
    struct batch {
        std::uint64_t records;  // the log's number of the batch's last record
        std::vector<std::shared_ptr<connection>> replies;
    };

    void schedule();
    void flush();
    // Sends the replies whose records are written, all of them when `wait`.
    void send_written(bool wait);

    boost::asio::io_context& io_;
    std::vector<std::shared_ptr<connection>> waiting_;             // finished this turn
    std::vector<batch> posted_batches_;                            // their records posted, oldest first
    std::vector<std::vector<std::shared_ptr<connection>>> spare_;  // emptied lists, for reuse
    std::string lines_;
    std::string tails_;
    bool posted_ = false;
};

// The connections of one network loop still reading their request, oldest first. Each loop has
// its own, so that the loops do not take one lock for every connection they accept and read.
struct reader_list {
    std::mutex lock;
    connection* head = nullptr;
    connection* tail = nullptr;
};

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(boost::asio::io_context& network, server& owner, const request_handler& handler, reader_list& readers,
               reply_round* round = nullptr);
    ~connection();

    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    boost::asio::ip::tcp::socket& socket() { return socket_; }

    // Network thread, after the accept: takes one of the server's connection slots (until the
    // socket is closed) and starts reading the request.
    void start();

    // Starts the write of the reply; any thread, once per connection.
    void write_reply();

    // Any thread, once the server has taken the connection off its list of readers: closes the
    // socket, abandoning a pending read (the server's stop, a request that did not arrive in time
    // or too slowly, or the request that waited longest when room was needed). A request that
    // became complete meanwhile is handled all the same.
    void abort();

private:
    friend class server;
    friend class reply_round;

    void read_some();
    void handle_read(const boost::system::error_code& error, std::size_t bytes_transferred);
    void handle_request();
    void handle_request_async();
    // The reply is complete: sent now, or at the end of the loop's turn with the round's records.
    void reply_ready();
    // Sends the reply whose write has started, its records being in the log.
    void send_reply();
    void handle_write(const boost::system::error_code& error);
    void finish_write();
    void release_slot();
    void request_done();

    // The loop's list of connections still reading their request, oldest first, and what they
    // have received (under the list's lock).
    reader_list& readers_;
    connection* reading_prev_ = nullptr;
    connection* reading_next_ = nullptr;
    bool reading_listed_ = false;
    std::chrono::steady_clock::time_point reading_since_;
    // When the head was complete, while the body is still arriving.
    std::optional<std::chrono::steady_clock::time_point> body_since_;
    std::int64_t head_received_ = 0;
    std::int64_t body_received_ = 0;
    // Orders the reading of the request with an abort from another network thread; once the
    // request is complete (`dispatched_`), an abort leaves the socket alone.
    std::mutex reading_lock_;
    bool dispatched_ = false;
    // Whether this connection holds one of the server's slots (released once, by whichever thread
    // closes the socket first: abort or the destructor).
    std::atomic<bool> holds_slot_{false};
    // A request that is not a control request counts with the server's memory release from its
    // dispatch until its reply is out (or the connection goes without one).
    bool counts_for_memory_ = false;

    const request_handler& request_handler_;
    std::unique_ptr<logger::task_logger> task_logger_;
    std::array<char, 8192> buffer_;
    request request_;
    reply reply_;
    std::string wire_;  // the reply's bytes while they are sent
    // Whether the client sent bytes the request did not take (or a malformed request was cut short).
    bool unread_input_ = false;
    request_parser request_parser_;
    std::string route_;
    boost::asio::ip::tcp::socket socket_;
    server& server_;
    reply_round* round_;
    bool in_round_ = false;  // the reply went out with the round; its last records join it
};

}  // namespace qvx_service::httpserver
