#pragma once
// The application name table: the five names a service registers about itself
// ("app_file_version", "app_build_version", "app_srv_prefix", "app_exe_name", "app_service_name").

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx_service {

class app_info_table {
public:
    // Sets the member, replacing an earlier value of the same name (each name occurs once).
    void set(std::string_view name, std::string_view value);
    // The member's value, or null when the table has no member of that name.
    const std::string* find(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

// Makes `table` the process's application name table (the program entry does this before start).
// The table must outlive every reader; it is read without a lock once published.
void publish_app_info(const app_info_table* table);

// Text of the named member of the published table; empty when absent.
std::string get_app_info(std::string_view name);

// True when the published table holds all five names; otherwise reports
// "Resource string <name> is missing" for the first missing one.
bool check_app_info();

}  // namespace qvx_service
