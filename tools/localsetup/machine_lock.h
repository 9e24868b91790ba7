#pragma once
// A lock that every run of the tool on the machine sees: flock on "<name>.lock" in the registry
// store folder, as the registry's own writes use. The kernel drops it when the holder ends, however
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

    // Waits up to `wait` for the lock; false (logged) when it cannot be had.
    bool Acquire(const std::string& name, std::chrono::milliseconds wait);

private:
    int fd_ = -1;
};

}  // namespace localsetup
