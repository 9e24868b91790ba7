#pragma once
// Read access to the service's JSON configuration file: typed values of the root object's members
// (the first of several members of one name counts), and path values resolved against the file's
// own folder.

#include <string>
#include <string_view>

#include "framework/exception.h"

namespace qvx_service {

class configuration_exception : public exception {
public:
    using exception::exception;
};

class configuration {
public:
    virtual ~configuration() = default;

    // The is_ tests never throw.
    virtual bool has(std::string_view name) const = 0;
    virtual bool is_null(std::string_view name) const = 0;
    virtual bool is_bool(std::string_view name) const = 0;
    // An integer that fits a signed 32-bit int.
    virtual bool is_int(std::string_view name) const = 0;
    // A number written with a fraction or an exponent (5.0, not 5).
    virtual bool is_double(std::string_view name) const = 0;
    virtual bool is_string(std::string_view name) const = 0;

    // Each get_ applies its is_ test first and throws configuration_exception
    // "<Type> value for requested'<name>' is not found in configuration" when it fails.
    virtual bool get_bool(std::string_view name) const = 0;
    virtual int get_int(std::string_view name) const = 0;
    virtual double get_double(std::string_view name) const = 0;
    // The text up to its first NUL character.
    virtual std::string get_string(std::string_view name) const = 0;
    // The string value with %NAME% references expanded; a value that does not start with '/'
    // (after leading blanks) is taken relative to the configuration file's folder.
    virtual std::string get_path(std::string_view name) const = 0;
    // The absolute name of the loaded file.
    virtual std::string get_file_name() const = 0;
};

}  // namespace qvx_service
