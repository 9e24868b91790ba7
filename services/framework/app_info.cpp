#include "framework/app_info.h"

#include <atomic>

#include "framework/report_event.h"

namespace qvx_service {
namespace {

std::atomic<const app_info_table*> published{nullptr};

}  // namespace

void app_info_table::set(std::string_view name, std::string_view value) {
    for (auto& member : members_) {
        if (member.first == name) {
            member.second.assign(value);
            return;
        }
    }
    members_.emplace_back(std::string(name), std::string(value));
}

const std::string* app_info_table::find(std::string_view name) const {
    for (const auto& member : members_) {
        if (member.first == name) return &member.second;
    }
    return nullptr;
}

void publish_app_info(const app_info_table* table) { published.store(table, std::memory_order_release); }

std::string get_app_info(std::string_view name) {
    const app_info_table* table = published.load(std::memory_order_acquire);
    if (table == nullptr) return {};
    const std::string* value = table->find(name);
    return value != nullptr ? *value : std::string();
}

bool check_app_info() {
    static constexpr std::string_view names[] = {"app_file_version", "app_build_version", "app_srv_prefix",
                                                 "app_exe_name", "app_service_name"};
    const app_info_table* table = published.load(std::memory_order_acquire);
    for (std::string_view name : names) {
        if (table == nullptr || table->find(name) == nullptr) {
            report_event("Resource string " + std::string(name) + " is missing");
            return false;
        }
    }
    return true;
}

}  // namespace qvx_service
