#pragma once
// Helpers for tests that talk to a real server over loopback or run a real service program.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvx_service::test_support {

// ---- HTTP over loopback --------------------------------------------------------------------------

struct http_response {
    bool received = false;  // a status line arrived
    std::string raw;        // every byte the server sent until it closed
    bool ended = false;     // the server closed (or reset) the connection before the time-out
    int status = 0;
    std::string status_line;  // without CR LF
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The four tracking headers of the viewing server.
std::vector<std::pair<std::string, std::string>> tracking_headers();

// A request with Host, Content-Length (when there is a body) and the given headers.
std::string make_request(const std::string& method, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                         std::uint16_t port = 0);

// Connects to 127.0.0.1:port, sends the bytes (in pieces of `piece` bytes with a short pause
// between them when `piece` is not 0), and reads until the server closes (or the time-out).
http_response send_raw(std::uint16_t port, const std::string& bytes,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20), std::size_t piece = 0);

// A request whose bytes have been sent and whose reply is read later.
class sent_request {
public:
    sent_request(std::uint16_t port, const std::string& bytes);
    ~sent_request();
    sent_request(const sent_request&) = delete;
    sent_request& operator=(const sent_request&) = delete;
    bool connected() const { return fd_ >= 0; }
    // Sends more bytes on the connection, as a client that goes on writing after its request.
    void send_more(const std::string& bytes);
    // Reads until the server closes (or the time-out).
    http_response reply(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    int fd_ = -1;
};

// A POST with the tracking headers and the body.
http_response post(std::uint16_t port, const std::string& path, const std::string& body,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();

// True once 127.0.0.1:port accepts a connection (polled until the time-out, or until `alive`
// says the server is gone).
bool wait_for_port(std::uint16_t port, std::chrono::milliseconds timeout, const std::function<bool()>& alive = nullptr);

// ---- files ---------------------------------------------------------------------------------------

// A fresh folder under the system's temporary folder, removed with its contents at destruction.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
std::vector<std::string> read_lines(const std::string& path);

// ---- a program run as a child ----------------------------------------------------------------------

class child_process {
public:
    // Starts the program with the arguments; standard output and error go to files of a folder of
    // its own, standard input is /dev/null.
    child_process(const std::string& program, const std::vector<std::string>& args);
    ~child_process();  // kills a child that still runs
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void send_signal(int signal_number);
    // The exit code, 128 + signal for a killed child, or nullopt at the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    temp_folder folder_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace qvx_service::test_support
