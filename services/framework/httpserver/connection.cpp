#include "framework/httpserver/connection.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/asio/write.hpp>
#include <cerrno>
#include <vector>

#include "framework/httpserver/server.h"
#include "framework/report_event.h"

namespace qvx_service::httpserver {
namespace {

// Sends as much of the buffers as the socket takes without waiting; returns the number of bytes
// sent, or -1 when the connection failed.
long send_now(int fd, const std::vector<boost::asio::const_buffer>& buffers) {
    iovec parts[16];
    std::size_t count = 0;
    for (const auto& b : buffers) {
        if (count == std::size(parts)) break;
        parts[count++] = {const_cast<void*>(b.data()), b.size()};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t n = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

// The buffers without their first `skip` bytes.
std::vector<boost::asio::const_buffer> drop_front(const std::vector<boost::asio::const_buffer>& buffers,
                                                  std::size_t skip) {
    std::vector<boost::asio::const_buffer> rest;
    for (const auto& b : buffers) {
        if (skip >= b.size()) {
            skip -= b.size();
            continue;
        }
        rest.push_back(b + skip);
        skip = 0;
    }
    return rest;
}

}  // namespace

connection::connection(boost::asio::io_context& network, server& owner, const request_handler& handler)
    : request_handler_(handler), socket_(network), server_(owner) {}

connection::~connection() {
    release_slot();
    if (counts_for_memory_) server_.memory().request_dropped();
}

// On the thread that finished the reply: the request's memory, its body among it, is no longer
// needed, and what it leaves to the allocator may go back to the system.
void connection::request_done() {
    if (!counts_for_memory_) return;
    counts_for_memory_ = false;
    std::string().swap(request_.content);
    server_.memory().request_ended();
}

void connection::release_slot() {
    if (holds_slot_.exchange(false, std::memory_order_relaxed)) server_.connection_closed();
}

void connection::start() {
    server_.connection_opened();
    holds_slot_.store(true, std::memory_order_relaxed);
    server_.reading_started(this);
    try {
        std::lock_guard<std::mutex> guard(reading_lock_);  // another network thread may abort it now
        read_some();
    } catch (...) {
        server_.reading_ended(this);  // never left listed once it is gone
        throw;
    }
}

void connection::read_some() {
    socket_.async_read_some(boost::asio::buffer(buffer_),
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                                self->handle_read(error, n);
                            });
}

void connection::handle_read(const boost::system::error_code& error, std::size_t bytes_transferred) {
    // A read error or the peer's close drops the connection without a reply; so does a stop of the
    // server, whose network side reads nothing more, and a request that did not arrive in time.
    if (error || server_.stopping()) {
        server_.reading_ended(this);
        return;
    }
    std::function<void()> control;
    try {
        std::unique_lock<std::mutex> guard(reading_lock_);
        const auto [result, rest] = request_parser_.parse(request_, buffer_.data(), buffer_.data() + bytes_transferred);
        (void)rest;  // bytes after the request are ignored
        if (result == request_parser::more) {
            server_.reading_progress(this, request_parser_.head_complete(), request_parser_.head_length(),
                                     static_cast<std::int64_t>(request_.content.size()));
            read_some();
            return;
        }
        dispatched_ = true;
        guard.unlock();
        server_.reading_ended(this);
        if (result == request_parser::malformed) {
            reply_ = make_bad_request_reply();
            write_reply();
            return;
        }
        auto self = shared_from_this();
        std::function<void()> work;
        if (request_handler_.is_async()) {
            work = [self] { self->handle_request_async(); };
        } else {
            work = [self] { self->handle_request(); };
        }
        if (request_handler_.is_control_request(request_)) {
            control = std::move(work);
        } else {
            counts_for_memory_ = true;
            server_.memory().request_started();
            server_.post(std::move(work));
        }
    } catch (const std::exception& e) {
        server_.reading_ended(this);
        report_event("exception: " + std::string(e.what()));
    }
    // Handled here and now, as a worker would: the handler catches what the service throws.
    if (control) control();
}

void connection::handle_request() {
    request_handler_.handle_request(request_, reply_, route_, task_logger_);
    write_reply();
    request_done();
}

void connection::handle_request_async() {
    request_handler_.handle_request_async(request_, reply_, route_, task_logger_, [self = shared_from_this()] {
        self->write_reply();
        self->request_done();
    });
}

void connection::write_reply() {
    server_.write_started();
    try {
        // A client that has the reply finds the request's records in the log.
        if (task_logger_) task_logger_->wait_until_written();
        const std::vector<boost::asio::const_buffer> buffers = reply_.to_buffers();
        const std::size_t total = boost::asio::buffer_size(buffers);
        // Nothing else uses the socket now: the read has ended and the reply is written once.
        const long sent = send_now(socket_.native_handle(), buffers);
        if (sent < 0) {
            server_.write_finished();
            task_logger_.reset();
            return;
        }
        if (static_cast<std::size_t>(sent) == total) {
            finish_write();
            return;
        }
        boost::asio::async_write(socket_, drop_front(buffers, static_cast<std::size_t>(sent)),
                                 [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                     self->handle_write(error);
                                 });
    } catch (const std::exception& e) {
        server_.write_finished();
        report_event("exception: " + std::string(e.what()));
    }
}

void connection::handle_write(const boost::system::error_code& error) {
    if (!error) {
        finish_write();
        return;
    }
    server_.write_finished();
    // Deleting the task logger writes the task's end record.
    task_logger_.reset();
}

void connection::finish_write() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    server_.write_finished();
    if (task_logger_) task_logger_->log_response_sent();
    task_logger_.reset();
}

void connection::abort() {
    std::lock_guard<std::mutex> guard(reading_lock_);
    if (dispatched_) return;
    boost::system::error_code ignored;
    socket_.close(ignored);
    release_slot();
}

}  // namespace qvx_service::httpserver
