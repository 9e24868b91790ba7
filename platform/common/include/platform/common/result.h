// A value or an error code: the return type of the platform stand-ins' own interfaces.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// Where an error code comes from: errno values, or the Windows codes the system's code compares
// (1060, 1063, 1073 ...).
enum class error_domain : std::uint8_t { posix, windows };

struct error {
    int code = 0;
    error_domain domain = error_domain::posix;

    friend bool operator==(const error&, const error&) = default;
};

inline error posix_error(int code) { return {code, error_domain::posix}; }
inline error windows_error(std::uint32_t code) { return {static_cast<int>(code), error_domain::windows}; }
inline error last_posix_error() { return posix_error(errno); }

// A short English description, for messages and test failures.
inline std::string describe(const error& e) {
    if (e.domain == error_domain::posix) {
        char buffer[128];
        const char* text = strerror_r(e.code, buffer, sizeof buffer);  // GNU form
        return std::string("errno ") + std::to_string(e.code) + ": " + text;
    }
    return "Windows error " + std::to_string(static_cast<std::uint32_t>(e.code));
}

template <class T>
class [[nodiscard]] result {
public:
    result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    result(error e) : state_(std::in_place_index<1>, e) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const error& err() const { return std::get<1>(state_); }

private:
    std::variant<T, error> state_;
};

template <>
class [[nodiscard]] result<void> {
public:
    result() = default;
    result(error e) : error_(e), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const error& err() const { return error_; }

private:
    error error_{};
    bool failed_ = false;
};

}  // namespace platform
