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

#include "framework/httpserver/reply.h"
#include "framework/httpserver/request.h"
#include "framework/httpserver/request_handler.h"
#include "framework/httpserver/request_parser.h"
#include "framework/logger.h"

namespace qvx_service::httpserver {

class server;

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(boost::asio::io_context& network, server& owner, const request_handler& handler);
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

    void read_some();
    void handle_read(const boost::system::error_code& error, std::size_t bytes_transferred);
    void handle_request();
    void handle_request_async();
    void handle_write(const boost::system::error_code& error);
    void finish_write();
    void release_slot();
    void request_done();

    // The server's list of connections still reading their request, oldest first, and what they
    // have received (under the server's readers lock).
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
    request_parser request_parser_;
    std::string route_;
    boost::asio::ip::tcp::socket socket_;
    server& server_;
};

}  // namespace qvx_service::httpserver
