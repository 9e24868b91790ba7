#include "append_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace pixelpress {

namespace {

namespace fs = std::filesystem;

// One mutex per canonical destination, kept while anyone holds or waits for it.
std::mutex registry_mutex;
std::map<std::string, std::weak_ptr<std::mutex>> registry;

std::shared_ptr<std::mutex> mutex_for(const std::string& key) {
    std::lock_guard<std::mutex> guard(registry_mutex);
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second.expired())
            it = registry.erase(it);
        else
            ++it;
    }
    auto& slot = registry[key];
    auto mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    return mutex;
}

// Two spellings of one file ("a/../b.tif", a symbolic link to the folder) share a key.
std::string canonical_key(const std::string& destination) {
    std::error_code ec;
    const fs::path path(destination);
    fs::path folder = fs::weakly_canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec) return destination;
    return (folder / path.filename()).string();
}

}  // namespace

append_lock::append_lock(const std::string& destination)
    : mutex_(mutex_for(canonical_key(destination))), held_(*mutex_), lock_path_(destination + ".lock") {
    // The holder removes the side file before it lets go, so a waiter may end up holding a lock
    // on a file that no longer has the name: it takes the lock again on the file now there.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat held {
        }, named{};
        if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(lock_path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        if (locked != 0) return;
    }
}

append_lock::~append_lock() {
    if (fd_ >= 0) {
        ::unlink(lock_path_.c_str());
        ::close(fd_);
    }
}

bool is_classic_tiff(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    unsigned char header[4] = {};
    bool classic = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::read(fd, header, 4) == 4)
        classic = (std::memcmp(header, "II*\0", 4) == 0) || (std::memcmp(header, "MM\0*", 4) == 0);
    ::close(fd);
    return classic;
}

}  // namespace pixelpress
