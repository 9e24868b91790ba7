#pragma once
// Echoservice: the smallest service on the framework, for tests, the benchmark and the run command
// until the conversion services exist. Route prefix "ECHO".
//
// Routes: "info" (names and version), "echo" (returns the body's "data"), "sleep" (waits "ms"
// milliseconds, at most "maxSleepMs"), "fail" (a 580 error), "throw" (the handler throws),
// "invalidReply" (a body that is not JSON). With "asyncHandlers": true in the configuration the
// routes run on the service's own threads and answer through the completion.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/qvx_service_base.h"

namespace echoservice {

class echo_service : public qvx_service::qvx_service_base {
public:
    bool initialize(qvx_service::logger::task_logger& root) override;
    void uninitialize(qvx_service::logger::task_logger& root) override;
    void register_app_info(qvx_service::app_info_table& table) override;
    qvx_service::request_handler_result handle_request(const std::string& route, const std::string& body,
                                                       qvx_service::logger::task_logger& task) override;
    void handle_request_async(const std::string& route, const std::string& body, qvx_service::logger::task_logger& task,
                              completion done) override;
    bool is_async() const override;
    bool validate_configuration() override;

private:
    qvx_service::request_handler_result serve(const std::string& route, const std::string& body,
                                              qvx_service::logger::task_logger& task) const;
    void pool_loop();

    bool async_ = false;
    int max_sleep_ms_ = 10000;

    std::mutex queue_lock_;
    std::condition_variable queue_changed_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> pool_;
};

}  // namespace echoservice
