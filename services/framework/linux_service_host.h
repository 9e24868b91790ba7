#pragma once
// The service host of this platform: "-r service" runs under systemd (a Type=notify unit, status
// datagrams, SIGTERM as the stop control), "-r register" / "-r unregister" write and remove that
// unit, and a console run gets the hidden notification window as its outside stop channel.

#include <memory>
#include <string>

#include "framework/service_host.h"
#include "platform/common/result.h"
#include "platform/service/service.h"

namespace qvx_service {

class linux_service_host : public service_host {
public:
    explicit linux_service_host(platform::service::unit_settings settings);

    // The production settings, except that QVX_UNIT_ROOT (an absolute folder) moves the unit tree
    // there, for manual runs and tests against an offline tree (systemctl --root). A relative
    // QVX_UNIT_ROOT is kept as given, so that registering refuses it (System error 22).
    static platform::service::unit_settings settings_from_environment();

    int run_as_service() override;
    int register_service(const option_table& options, const configuration& config) override;
    int unregister_service() override;
    std::unique_ptr<console_notifier> create_console_notifier(logger::task_logger& root) override;

    const platform::service::unit_settings& settings() const { return settings_; }

private:
    platform::service::unit_settings settings_;
};

// "System error <code>: <text>" and a line feed; empty for code 0 or a code without a text.
std::string format_system_error(const platform::error& error);

}  // namespace qvx_service
