#include "machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/registry/registry.h"
#include "run_log.h"

namespace localsetup {

MachineLock::~MachineLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool MachineLock::Acquire(const std::string& name, std::chrono::milliseconds wait) {
    const std::filesystem::path folder =
        std::filesystem::path(platform::registry::store_path(win::HKEY_LOCAL_MACHINE)).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / (name + ".lock")).string();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ >= 0) {
        // Whatever the creator's umask, every reader of the store may open the lock.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0644) != 0644)
            ::fchmod(fd_, (st.st_mode & 07777) | 0644);
    } else if (errno == EACCES || errno == EPERM || errno == EROFS) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd_ < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT) {
            denied_ = true;
            return false;
        }
        LogFailure("opening the lock " + path + " failed (errno " + std::to_string(errno) + ")");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            LogFailure("locking " + path + " failed (errno " + std::to_string(errno) + ")");
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace localsetup
