#pragma once
// A lock that every run of the tool on the machine sees: flock on "<name>.lock" in the registry
// store folder, as the registry's own writes use. The file is readable by everyone who may read the
// store, and a shared or exclusive flock needs only a descriptor open for reading, so every user
// takes the same lock. The kernel drops it when the holder ends, however
// it ends. In-process mutexes would not reach another run.

#include <chrono>
#include <string>

namespace localsetup {

class MachineLock {
public:
    MachineLock() = default;
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    ~MachineLock();

    // Waits up to `wait` for the lock; false when it cannot be had: logged when another run holds
    // it past the wait or the lock fails, Denied() when this user may not open the lock file.
    bool Acquire(const std::string& name, std::chrono::milliseconds wait);
    // The lock file cannot be opened or made by this user: the store folder is another's, so this
    // user cannot change the machine's store either.
    bool Denied() const { return denied_; }

private:
    int fd_ = -1;
    bool denied_ = false;
};

}  // namespace localsetup
