#include "framework/httpserver/connection.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/write.hpp>

#include "framework/httpserver/server.h"
#include "framework/report_event.h"

namespace qvx_service::httpserver {

connection::connection(boost::asio::io_context& network, server& owner, const request_handler& handler)
    : strand_(boost::asio::make_strand(network)),
      request_handler_(handler),
      socket_(strand_),
      server_(owner) {}

void connection::start() {
    server_.reading_started(this);
    read_some();
}

void connection::read_some() {
    socket_.async_read_some(
        boost::asio::buffer(buffer_),
        boost::asio::bind_executor(
            strand_, [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                self->handle_read(error, n);
            }));
}

void connection::handle_read(const boost::system::error_code& error, std::size_t bytes_transferred) {
    // A read error or the peer's close drops the connection without a reply; so does a stop of the
    // server, whose network side reads nothing more.
    if (error || server_.stopping()) {
        server_.reading_ended(this);
        return;
    }
    try {
        const auto [result, rest] =
            request_parser_.parse(request_, buffer_.data(), buffer_.data() + bytes_transferred);
        (void)rest;  // bytes after the request are ignored
        if (result == request_parser::more) {
            read_some();
            return;
        }
        server_.reading_ended(this);
        if (result == request_parser::malformed) {
            reply_ = make_bad_request_reply();
            write_reply();
            return;
        }
        auto self = shared_from_this();
        if (request_handler_.is_async()) {
            server_.post([self] { self->handle_request_async(); });
        } else {
            server_.post([self] { self->handle_request(); });
        }
    } catch (const std::exception& e) {
        server_.reading_ended(this);
        report_event("exception: " + std::string(e.what()));
    }
}

void connection::handle_request() {
    request_handler_.handle_request(request_, reply_, route_, task_logger_);
    write_reply();
}

void connection::handle_request_async() {
    request_handler_.handle_request_async(request_, reply_, route_, task_logger_,
                                          [self = shared_from_this()] { self->write_reply(); });
}

void connection::write_reply() {
    server_.write_started();
    try {
        boost::asio::async_write(
            socket_, reply_.to_buffers(),
            boost::asio::bind_executor(
                strand_, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                    self->handle_write(error);
                }));
    } catch (const std::exception& e) {
        server_.write_finished();
        report_event("exception: " + std::string(e.what()));
    }
}

void connection::handle_write(const boost::system::error_code& error) {
    server_.write_finished();
    if (!error) {
        boost::system::error_code ignored;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        if (task_logger_) task_logger_->log_response_sent();
    }
    // Deleting the task logger writes the task's end record.
    task_logger_.reset();
}

void connection::abort() {
    boost::system::error_code ignored;
    socket_.close(ignored);
}

}  // namespace qvx_service::httpserver
