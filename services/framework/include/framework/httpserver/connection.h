#pragma once
// One TCP connection carrying exactly one request and its reply. It lives as long as a pending
// read or write, a queued handler or an asynchronous completion holds a shared reference to it.

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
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

    boost::asio::ip::tcp::socket& socket() { return socket_; }

    // Network thread, after the accept: starts reading the request.
    void start();

    // Starts the write of the reply; any thread, once per connection.
    void write_reply();

    // Network thread: closes the socket, abandoning a pending read (the server's stop).
    void abort();

  private:
    void read_some();
    void handle_read(const boost::system::error_code& error, std::size_t bytes_transferred);
    void handle_request();
    void handle_request_async();
    void handle_write(const boost::system::error_code& error);

    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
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
