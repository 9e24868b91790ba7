#pragma once
// The raster service's exception family. Each error knows the reply it stands for.

#include <string>

#include "framework/exception.h"
#include "framework/request_handler_result.h"

namespace qvx_service {

// The root of the service's errors; has no reply of its own.
class service_error : public exception {
public:
    using exception::exception;
    virtual request_handler_result to_result() const = 0;
};

// Status 580, number 580000000, the error's text.
class server_error : public service_error {
public:
    using service_error::service_error;
    request_handler_result to_result() const override;
};

// Status 480, number 480000000, the error's text.
class client_error : public service_error {
public:
    using service_error::service_error;
    request_handler_result to_result() const override;
};

}  // namespace qvx_service

namespace pixelpress {

// A failed imaging-library call. Construct it right after the failing call: it takes the calling
// thread's error records as they stand then (the next library call clears them).
class imaging_error : public qvx_service::server_error {
public:
    imaging_error();
    qvx_service::request_handler_result to_result() const override { return result_; }

private:
    qvx_service::request_handler_result result_;
};

}  // namespace pixelpress
