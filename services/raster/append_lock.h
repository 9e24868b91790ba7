#pragma once
// Serialises the appends to one destination file, between the service's threads and between
// processes. The library adds a page on a copy and renames it over the target, so a lock taken on
// the target's inode would not stop a second writer: the lock lives on a side file
// "<dest>.lock", which the last holder removes.

#include <memory>
#include <mutex>
#include <string>

namespace pixelpress {

class append_lock {
public:
    // Blocks until the destination is this caller's to append to. locked() is false when the
    // side file cannot be made (a folder that cannot be written, a name too long).
    explicit append_lock(const std::string& destination);
    ~append_lock();
    append_lock(const append_lock&) = delete;
    append_lock& operator=(const append_lock&) = delete;

    bool locked() const { return fd_ >= 0; }

private:
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> held_;
    std::string lock_path_;
    int fd_ = -1;
};

// True when the file starts with a classic TIFF header ("II*\0" or "MM\0*"). BigTIFF and
// everything else are not classic.
bool is_classic_tiff(const std::string& path);

}  // namespace pixelpress
