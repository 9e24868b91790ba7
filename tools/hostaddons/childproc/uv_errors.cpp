#include "uv_errors.h"

#include <cerrno>

namespace childproc {
namespace {

struct row {
    std::uint32_t windows;
    std::int32_t uv;
    const char* name;
};

// One row per Windows code; sorted by libuv number, as the codes were grouped.
constexpr row table[] = {
    {0, 0, "OK"},
    {109, 1, "EOF"},
    {998, 3, "EACCES"},
    {10013, 3, "EACCES"},
    {10035, 4, "EAGAIN"},
    {1227, 5, "EADDRINUSE"},
    {10048, 5, "EADDRINUSE"},
    {10049, 6, "EADDRNOTAVAIL"},
    {10047, 7, "EAFNOSUPPORT"},
    {10037, 8, "EALREADY"},
    {6, 9, "EBADF"},
    {1004, 9, "EBADF"},
    {32, 10, "EBUSY"},
    {33, 10, "EBUSY"},
    {231, 10, "EBUSY"},
    {1236, 11, "ECONNABORTED"},
    {10053, 11, "ECONNABORTED"},
    {1225, 12, "ECONNREFUSED"},
    {10061, 12, "ECONNREFUSED"},
    {64, 13, "ECONNRESET"},
    {10054, 13, "ECONNRESET"},
    {111, 15, "EFAULT"},
    {10014, 15, "EFAULT"},
    {1232, 16, "EHOSTUNREACH"},
    {10065, 16, "EHOSTUNREACH"},
    {13, 18, "EINVAL"},
    {87, 18, "EINVAL"},
    {122, 18, "EINVAL"},
    {1464, 18, "EINVAL"},
    {10022, 18, "EINVAL"},
    {10044, 18, "EINVAL"},
    {10046, 18, "EINVAL"},
    {4, 20, "EMFILE"},
    {10024, 20, "EMFILE"},
    {10040, 21, "EMSGSIZE"},
    {1231, 23, "ENETUNREACH"},
    {10051, 23, "ENETUNREACH"},
    {10055, 25, "ENOBUFS"},
    {8, 26, "ENOMEM"},
    {14, 26, "ENOMEM"},
    {1, 28, "EISDIR"},
    {2250, 31, "ENOTCONN"},
    {10057, 31, "ENOTCONN"},
    {10038, 32, "ENOTSOCK"},
    {50, 33, "ENOTSUP"},
    {2, 34, "ENOENT"},
    {3, 34, "ENOENT"},
    {123, 34, "ENOENT"},
    {126, 34, "ENOENT"},
    {267, 34, "ENOENT"},
    {4392, 34, "ENOENT"},
    {11001, 34, "ENOENT"},
    {11004, 34, "ENOENT"},
    {230, 36, "EPIPE"},
    {232, 36, "EPIPE"},
    {233, 36, "EPIPE"},
    {10058, 36, "EPIPE"},
    {10043, 38, "EPROTONOSUPPORT"},
    {121, 40, "ETIMEDOUT"},
    {1460, 40, "ETIMEDOUT"},
    {10060, 40, "ETIMEDOUT"},
    {1113, 41, "ECHARSET"},
    {80, 47, "EEXIST"},
    {183, 47, "EEXIST"},
    {206, 49, "ENAMETOOLONG"},
    {5, 50, "EPERM"},
    {1314, 50, "EPERM"},
    {1921, 51, "ELOOP"},
    {17, 52, "EXDEV"},
    {145, 53, "ENOTEMPTY"},
    {39, 54, "ENOSPC"},
    {82, 54, "ENOSPC"},
    {112, 54, "ENOSPC"},
    {277, 54, "ENOSPC"},
    {1100, 54, "ENOSPC"},
    {23, 55, "EIO"},
    {31, 55, "EIO"},
    {110, 55, "EIO"},
    {156, 55, "EIO"},
    {205, 55, "EIO"},
    {1101, 55, "EIO"},
    {1102, 55, "EIO"},
    {1103, 55, "EIO"},
    {1104, 55, "EIO"},
    {1106, 55, "EIO"},
    {1111, 55, "EIO"},
    {1117, 55, "EIO"},
    {1129, 55, "EIO"},
    {1165, 55, "EIO"},
    {1166, 55, "EIO"},
    {1393, 55, "EIO"},
    {19, 56, "EROFS"},
    {995, 59, "ECANCELED"},
    {10004, 59, "ECANCELED"},
};
static_assert(sizeof table / sizeof table[0] == 94, "the 94 listed codes, ERROR_SUCCESS among them");

constexpr std::uint32_t unlisted = 0xFFFFFFFF;

}  // namespace

uv_error translateSysError(std::uint32_t windows_code) {
    for (const row& r : table)
        if (r.windows == windows_code) return {r.uv, r.name};
    return {-1, "UNKNOWN"};
}

std::uint32_t windows_code_of(const platform::error& e) {
    if (e.domain == platform::error_domain::windows) return static_cast<std::uint32_t>(e.code);
    switch (e.code) {
        case ENOENT: return 2;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM: return 5;
        case ENOMEM: return 8;
        case EINVAL: return 87;
        case ENAMETOOLONG: return 206;
        default: return unlisted;
    }
}

}  // namespace childproc
