#include "framework/service_host.h"

#include "framework/report_event.h"

namespace qvx_service {
namespace {

// Until a service-manager host is plugged in, the modes that need one say so and fail.
class console_only_host : public service_host {
  public:
    int run_as_service() override {
        report_event(
            "Execution mode service is not available on this system yet; run the service with -r console.");
        return 1;
    }
    int register_service(const option_table&, const configuration&) override {
        report_event("Service registration failure: not available on this system yet.");
        return 1;
    }
    int unregister_service() override {
        report_event("Service un-registering failure: not available on this system yet.");
        return 1;
    }
    std::unique_ptr<console_notifier> create_console_notifier(logger::task_logger&) override {
        return nullptr;
    }
};

}  // namespace

service_host& default_service_host() {
    static console_only_host host;
    return host;
}

}  // namespace qvx_service
