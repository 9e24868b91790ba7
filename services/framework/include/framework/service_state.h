#pragma once
// What a run under a service manager gives the HTTP server: a stop request to wait for. The
// server watches it on a thread of its own and stops exactly as on SIGINT when it fires.

#include <condition_variable>
#include <mutex>

namespace qvx_service {

class service_state {
public:
    virtual ~service_state() = default;
    // Blocks until a stop is requested (true) or release() is called (false).
    virtual bool wait_for_stop() = 0;
    // Wakes wait_for_stop without a stop request: the server is going away.
    virtual void release() = 0;
};

// A stop request made with a mutex and a condition variable, for service hosts and tests.
class basic_service_state : public service_state {
public:
    void request_stop();
    bool wait_for_stop() override;
    void release() override;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_requested_ = false;
    bool released_ = false;
};

}  // namespace qvx_service
