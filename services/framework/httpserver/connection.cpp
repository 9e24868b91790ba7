#include "framework/httpserver/connection.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <string_view>

#include "framework/httpserver/server.h"
#include "framework/report_event.h"

namespace qvx_service::httpserver {
namespace {

// Sends as much of the bytes as the socket takes without waiting; returns the number of bytes
// sent, or -1 when the connection failed. The bytes that fill no whole segment wait in the socket
// for what follows: the caller's end of the stream, which sends them with it.
long send_now(int fd, std::string_view bytes) {
    constexpr int flags = MSG_DONTWAIT | MSG_NOSIGNAL | MSG_MORE;
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

}  // namespace

connection::connection(boost::asio::io_context& network, server& owner, const request_handler& handler,
                       reader_list& readers, reply_round* round)
    : readers_(readers), request_handler_(handler), socket_(network), server_(owner), round_(round) {}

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
    boost::system::error_code error;
    std::size_t received = 0;
    bool read_now = false;
    try {
        std::lock_guard<std::mutex> guard(reading_lock_);  // another network thread may abort it now
        // A client usually sends its request as soon as it is connected: what has arrived is read
        // here, without an operation of the event loop (nor the switch of the socket to
        // non-blocking that one makes); the rest, if any, is read as usual.
        if (socket_.is_open()) {
            const ssize_t n = ::recv(socket_.native_handle(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (n > 0) {
                received = static_cast<std::size_t>(n);
                read_now = true;
            } else if (n == 0) {
                error = boost::asio::error::eof;
                read_now = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                error = boost::system::error_code(errno, boost::system::system_category());
                read_now = true;
            }
        }
        if (!read_now) read_some();
    } catch (...) {
        server_.reading_ended(this);  // never left listed once it is gone
        throw;
    }
    if (read_now) handle_read(error, received);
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
    bool control = false;
    try {
        std::unique_lock<std::mutex> guard(reading_lock_);
        const char* const end = buffer_.data() + bytes_transferred;
        const auto [result, rest] = request_parser_.parse(request_, buffer_.data(), end);
        // Bytes after the request are ignored; so is what a malformed request still sends.
        unread_input_ = result == request_parser::malformed || rest != end;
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
        if (request_handler_.is_control_request(request_)) {
            control = true;
        } else {
            auto self = shared_from_this();
            std::function<void()> work;
            if (request_handler_.is_async()) {
                work = [self] { self->handle_request_async(); };
            } else {
                work = [self] { self->handle_request(); };
            }
            counts_for_memory_ = true;
            server_.memory().request_started();
            server_.post(std::move(work));
        }
    } catch (const std::exception& e) {
        server_.reading_ended(this);
        report_event("exception: " + std::string(e.what()));
    }
    // Handled here and now, as a worker would: the handler catches what the service throws.
    if (!control) return;
    if (request_handler_.is_async()) {
        handle_request_async();
    } else {
        handle_request();
    }
}

void connection::handle_request() {
    request_handler_.handle_request(request_, reply_, route_, task_logger_);
    reply_ready();
    request_done();
}

void connection::handle_request_async() {
    request_handler_.handle_request_async(request_, reply_, route_, task_logger_, [self = shared_from_this()] {
        self->reply_ready();
        self->request_done();
    });
}

void connection::reply_ready() {
    // A reply whose records are held (a control request's), finished on its own network loop,
    // goes out with the others of the loop's turn; any other is written now.
    if (round_ == nullptr || !task_logger_ || !task_logger_->holds_records() || !round_->on_its_thread()) {
        write_reply();
        return;
    }
    server_.write_started();
    in_round_ = true;
    round_->add(shared_from_this());
}

void connection::write_reply() {
    server_.write_started();
    try {
        // A client that has the reply finds the request's records in the log.
        if (task_logger_) task_logger_->wait_until_written();
    } catch (const std::exception& e) {
        report_event("exception: " + std::string(e.what()));
    }
    send_reply();
}

void connection::send_reply() {
    try {
        wire_.clear();
        reply_.append_to(wire_);
        const std::size_t total = wire_.size();
        // Nothing else uses the socket now: the read has ended and the reply is written once.
        // The reply's last bytes and the end of the stream leave in one segment, which the client
        // takes in one wake instead of two: the end follows the send (finish_write).
        const long sent = send_now(socket_.native_handle(), wire_);
        if (sent < 0) {
            server_.write_finished();
            task_logger_.reset();
            return;
        }
        if (static_cast<std::size_t>(sent) == total) {
            finish_write();
            return;
        }
        boost::asio::async_write(socket_, boost::asio::buffer(wire_) + static_cast<std::size_t>(sent),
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
    // The end of the stream goes out now, with the reply's last bytes, which wait for it
    // (send_reply), however long the connection is kept. A close alone would not do: a socket
    // closed with input still unread (a client may send more at any time) resets the connection
    // and drops what it has not sent yet; after the shutdown the reply is out, and the client
    // reads it rather than a reset.
    boost::system::error_code ignored;
    socket_.shutdown(
        unread_input_ ? boost::asio::ip::tcp::socket::shutdown_both : boost::asio::ip::tcp::socket::shutdown_send,
        ignored);
    server_.write_finished();
    if (task_logger_) {
        task_logger_->log_response_sent();
        if (in_round_) round_->add_end(*task_logger_);
    }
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

namespace qvx_service::httpserver {

void reply_round::add(std::shared_ptr<connection> c) {
    waiting_.push_back(std::move(c));
    schedule();
}

void reply_round::add_end(logger::task_logger& task) {
    task.end_into(tails_);
    schedule();
}

void reply_round::schedule() {
    if (posted_) return;
    posted_ = true;
    // Runs after the handlers the loop has queued and its next look for events, so that the
    // requests read meanwhile join the same write.
    boost::asio::post(io_, [this] { flush(); });
}

void reply_round::flush() {
    posted_ = false;
    if (!waiting_.empty() || !tails_.empty()) {
        lines_.clear();
        lines_.swap(tails_);
        for (const auto& c : waiting_) c->task_logger_->take_held(lines_);
        std::uint64_t records = 0;
        if (!lines_.empty()) {
            try {
                records = logger::instance().post_lines(lines_);
            } catch (const logger::exception&) {
                // The records of requests whose log failures go unnoticed; the observer has heard.
            }
        }
        if (lines_.capacity() > 65536) std::string().swap(lines_);
        if (!waiting_.empty()) {
            std::vector<std::shared_ptr<connection>> next;
            if (!spare_.empty()) {
                next.swap(spare_.back());
                spare_.pop_back();
            }
            next.swap(waiting_);
            posted_batches_.push_back({records, std::move(next)});
        }
    }
    send_written(false);
    // Replies whose records another thread is still writing, and the records of the replies just
    // sent (add_end), are seen to in a later turn.
    if (!posted_batches_.empty()) schedule();
}

void reply_round::send_written(bool wait) {
    logger& log = logger::instance();
    std::size_t sent = 0;
    for (; sent < posted_batches_.size(); ++sent) {
        batch& b = posted_batches_[sent];
        if (!log.written(b.records)) {
            if (!wait) break;
            log.wait_written(b.records);
        }
        for (const auto& c : b.replies) c->send_reply();
        b.replies.clear();
        spare_.push_back(std::move(b.replies));
    }
    posted_batches_.erase(posted_batches_.begin(), posted_batches_.begin() + static_cast<std::ptrdiff_t>(sent));
}

void reply_round::drain() {
    if (!waiting_.empty()) flush();
    send_written(true);
    posted_ = false;
    if (tails_.empty()) return;
    try {
        logger::instance().post_lines(tails_);
    } catch (const logger::exception&) {
    }
    tails_.clear();
}

}  // namespace qvx_service::httpserver
