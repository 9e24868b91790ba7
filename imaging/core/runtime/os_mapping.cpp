// Mapped storage for large rasters: a shared mapping over a temporary file that has no name from
// the start, so nothing is left behind however the process ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "kr_err.h"
#include "os_objects.h"
#include "os_platform.h"
#include "process_global.h"

namespace {

constexpr uint32_t kPathBuffer = 260;

// Deleting this object does not unmap the view: the handle and the view have separate lifetimes,
// and the view is ended by OS_view_unmap.
struct os_mapping final : OS_object {
    void* view = nullptr;
};

// Keyed by start address because munmap needs the length, while callers pass only a pointer.
struct view_table {
    std::mutex lock;
    std::map<std::uintptr_t, uint64_t> sizes;  // view address -> mapped size
};

process_global<view_table> g_views;

view_table& views() { return g_views.get(); }

std::atomic<OS_mapping_path_fn> g_path_hook{nullptr};

void record_system_failure(int error) {
    if (error == 0) return;
    const char* text = strerrordesc_np(error);
    KR_ERR_TEXT(-2434, error, 0, text ? text : "");
}

// The view that holds address, or {0, 0}.
std::pair<std::uintptr_t, uint64_t> view_of(const void* address) {
    view_table& t = views();
    std::lock_guard lock(t.lock);
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // upper_bound finds the first view that starts beyond the address, so the one before it is the
    // only candidate. With a view at 0x10000 of size 0x3000, 0x12fff is inside and 0x13000 gives
    // {0, 0}.
    auto it = t.sizes.upper_bound(a);
    if (it == t.sizes.begin()) return {0, 0};
    --it;
    if (a - it->first >= it->second) return {0, 0};
    return *it;
}

}  // namespace

void OS_file_mapping_path_hook_set(OS_mapping_path_fn fn) { g_path_hook.store(fn); }

void* OS_file_mapping_create(uint64_t size, OS_handle* mapping, OS_file* file) {
    if (mapping) *mapping = nullptr;
    if (file) *file = OS_INVALID_FILE;

    char folder[kPathBuffer] = {};
    const OS_mapping_path_fn hook = g_path_hook.load();
    if (!hook || !hook(folder, sizeof(folder)) || folder[0] == '\0') {
        const char* tmp = std::getenv("TMPDIR");
        // The copy stops one byte short so that the terminator stays; a longer TMPDIR is cut to
        // 259 characters.
        std::strncpy(folder, tmp && *tmp ? tmp : "/tmp", sizeof(folder) - 1);
    } else {
        // A folder named by the hook must exist: a bad one fails the call and does not fall back
        // to the temporary folder.
        struct stat st {};
        if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
            KR_ERR_TEXT(-2434, 0, 0, "Directory specified in DIB.FILE_MAPPING.PATH does not exist.");
            return nullptr;
        }
    }
    if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) {
        record_system_failure(EINVAL);
        return nullptr;
    }

    std::string name(folder);
    if (name.empty() || name.back() != '/') name += '/';
    name += "pxmXXXXXX";
    // mkostemp writes the chosen letters into name itself, so the unlink below removes the right
    // file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        record_system_failure(errno);
        return nullptr;
    }
    ::unlink(name.c_str());  // the file disappears when its descriptor is closed

    // Callers pass errno as the argument, so it is read before close can change it.
    auto fail = [fd](int error) -> void* {
        ::close(fd);
        record_system_failure(error);
        return nullptr;
    };
    // The new file is empty; without this length, touching the view would raise SIGBUS.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(errno);
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return fail(errno);
    auto* object = new (std::nothrow) os_mapping;
    if (!object) {
        ::munmap(view, size);
        return fail(ENOMEM);
    }
    object->view = view;
    if (!OS_object_register(object)) {
        delete object;
        ::munmap(view, size);
        return fail(ENOMEM);
    }
    try {
        view_table& t = views();
        std::lock_guard lock(t.lock);
        t.sizes[reinterpret_cast<std::uintptr_t>(view)] = size;
    } catch (const std::bad_alloc&) {
        // A view missing from the table could be neither unmapped nor flushed later, so the whole
        // creation is undone.
        OS_handle_close(object);
        ::munmap(view, size);
        return fail(ENOMEM);
    }
    if (mapping) {
        *mapping = object;
    } else {
        delete object;  // nobody would close it
    }
    // A caller that asks for the descriptor must close it.
    if (file) {
        *file = fd;
    } else {
        ::close(fd);  // the mapping keeps the storage alive
    }
    return view;
}

int32_t OS_view_unmap(void* view) {
    uint64_t size = 0;
    {
        view_table& t = views();
        std::lock_guard lock(t.lock);
        auto it = t.sizes.find(reinterpret_cast<std::uintptr_t>(view));
        if (it == t.sizes.end()) return 0;
        size = it->second;
        // The entry goes before munmap: afterwards another thread could get the same address, and
        // its new entry would be erased instead.
        t.sizes.erase(it);
    }
    return ::munmap(view, size) == 0 ? 1 : 0;
}

int32_t OS_view_flush(void* view, uint64_t size) {
    const auto [base, mapped] = view_of(view);
    // Only the start of a view is accepted, not an address inside it.
    if (!base || base != reinterpret_cast<std::uintptr_t>(view)) return 0;
    const uint64_t n = (size == 0 || size > mapped) ? mapped : size;
    return ::msync(view, n, MS_SYNC) == 0 ? 1 : 0;
}

int32_t OS_memory_unlock(void* address, uint64_t size) {
    const auto [base, mapped] = view_of(address);
    if (!base) return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // Rounded down because madvise needs a page-aligned start. With 4096-byte pages, base + 5000
    // and size 100 give the range base + 4096 to base + 5100, so neighbouring bytes on that page
    // are included.
    std::uintptr_t start = a & ~(page - 1);
    std::uintptr_t end = base + mapped;
    if (size != 0 && a + size < end) end = a + size;
    if (size == 0) start = base;
    if (end <= start) return 1;
    // Only a hint that the pages are cold; their contents stay.
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_COLD);
    return 1;
}

int32_t OS_memory_large_pages_advise(void* address, uint64_t size) {
    if (!address || size == 0) return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // Rounds inwards, so memory outside the block is not advised. With 4096-byte pages, address
    // 0x1100 and size 0x3000 give 0x2000 to 0x4000; a block without a whole page returns 0.
    const std::uintptr_t start = (a + page - 1) & ~(page - 1);
    const std::uintptr_t end = (a + size) & ~(page - 1);
    if (end <= start) return 0;
    return ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0 ? 1 : 0;
}

void OS_mapping_table_release() { g_views.release(); }
