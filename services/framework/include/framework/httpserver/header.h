#pragma once

#include <string>

namespace qvx_service::httpserver {

struct header {
    std::string name;  // as received, case kept
    std::string value;
};

}  // namespace qvx_service::httpserver
