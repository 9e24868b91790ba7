#pragma once

#include <stdexcept>

namespace qvx_service {

// The framework's exception for its own start-up and configuration failures.
class exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qvx_service
