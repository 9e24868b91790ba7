#pragma once
// Page-file sections: anonymous shared memory (memfd) that can be mapped more than once, so that a
// pixel area and a bitmap over it share the same pages without a copy. The pages of a new section
// read as zero; the memory goes when the section is closed and its last view unmapped.

#include <cstdint>

#include "platform/common/result.h"
#include "platform/common/unique_fd.h"

namespace platform::fs {

class section {
public:
    // size bytes, at most max_section_bytes; EINVAL for 0 or more, ENOMEM or EMFILE from the system.
    static result<section> create(std::uint64_t size);

    // A read-write view of the whole section; every view shows the same pages.
    result<void*> map() const;
    // Unmaps a view made by map (the section's size); a null view is accepted.
    void unmap(void* view) const;

    std::uint64_t size() const { return size_; }
    int fd() const { return fd_.get(); }

private:
    section(unique_fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    unique_fd fd_;
    std::uint64_t size_ = 0;
};

// The largest section made: far beyond any display tile, well inside the address space.
constexpr std::uint64_t max_section_bytes = std::uint64_t{1} << 40;

}  // namespace platform::fs
