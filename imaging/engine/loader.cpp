// The opcode module loader: finds a module (module list, "SSM" resource, folders), unpacks it,
// maps a fresh copy from memory (memfd + dlopen) and counts references per thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine_pvt.h"
#include "imaging/engine/testing.h"
#include "platform/dynlib/dynlib.h"
#include "platform/kestrix/ssm.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace kxm {

struct module_image {
    int fd = -1;
    void* library = nullptr;
    std::string path;
    std::string name;
    KxmModuleMainFn main = nullptr;
};

namespace {

constexpr char kListMarker[] = "\\..\\KxmSsmList";
constexpr std::size_t kMaxModuleFile = std::size_t{1} << 30;

// Error numbers of a failed image load (traced, the load yields no image).
enum load_error : unsigned { entry_refused = 1, import_failed = 3, no_memory = 4, malformed = 5 };

// The lists are made at first use and freed by the process detach (release_lists), not by static
// destruction: a host releases its images from its own unload code, which may run after the
// static objects of its library are gone.
std::mutex images_lock;
constinit std::atomic<std::vector<module_image*>*> images_slot{nullptr};
std::vector<module_image*>& live_images() { return made_at_first_use(images_slot); }
// Descriptors of images the dynamic linker did not let go: kept open for the life of the process
// so their numbers, and with them the names the linker knows the old copies by, are never reused.
constinit std::atomic<std::vector<int>*> pinned_slot{nullptr};
std::vector<int>& pinned_fds() { return made_at_first_use(pinned_slot); }

void trace_load_error(const std::string& name, unsigned error) {
    char text[64];
    std::snprintf(text, sizeof text, "peLoadLibrary:error %u", error);
    trace(("PELD:" + name + ":" + text).c_str());
}

bool write_all(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A private, unlinked file for the image: a sealed memfd that may be mapped executable, or where
// the system refuses executable memfds, an O_TMPFILE file in a folder only we can enter.
std::atomic<bool> files_only{false};

int image_file(const std::string& name) {
    int fd = -1;
    if (!files_only.load()) {
        fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
        if (fd < 0 && errno == EINVAL) fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd >= 0) return fd;
    }
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && base[0] == '/' ? base : "/tmp") + "/kxm.XXXXXX";
    if (!mkdtemp(folder.data())) return -1;  // made 0700
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0700);
    rmdir(folder.c_str());  // the file has no name in it: the folder can go at once
    return fd;
}

bool linker_knows(const std::string& path) {
    void* old = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!old) return false;
    dlclose(old);
    return true;
}

}  // namespace

module_image* image_load(const std::string& name, const uint8_t* bytes, std::size_t size) {
    if (!bytes || size == 0) {
        trace_load_error(name, malformed);
        return nullptr;
    }
    std::vector<uint8_t> unpacked;
    if (size >= 2 && bytes[0] == 'S' && bytes[1] == 'S') {
        if (size < platform::kestrix::kSsmHeaderSize || size > 0xFFFFFFFFu) {
            trace_load_error(name, malformed);
            return nullptr;
        }
        uint32_t unpacked_size = 0;
        std::memcpy(&unpacked_size, bytes + 20, 4);
        try {
            unpacked.resize(static_cast<std::size_t>(unpacked_size) + 4);
        } catch (const std::bad_alloc&) {
            trace_load_error(name, no_memory);
            return nullptr;
        }
        if (!KxmSsmUnpack(bytes, static_cast<uint32_t>(size), unpacked.data())) {
            trace_load_error(name, malformed);
            return nullptr;
        }
        unpacked.resize(unpacked_size);
        bytes = unpacked.data();
        size = unpacked.size();
    }
    // Only ELF images load here; Windows code images ("MZ") and anything else are malformed.
    if (size < 64 || std::memcmp(bytes,
                                 "\x7f"
                                 "ELF",
                                 4) != 0) {
        trace_load_error(name, malformed);
        return nullptr;
    }
    auto image = std::make_unique<module_image>();
    image->name = name;
    std::vector<int> stale;
    for (int attempt = 0; attempt < 8 && image->fd < 0; ++attempt) {
        const int fd = image_file(name);
        if (fd < 0) break;
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (linker_knows(path)) {
            // An earlier copy under this number is still mapped: never let the linker hand it back.
            stale.push_back(fd);
            continue;
        }
        image->fd = fd;
        image->path = path;
    }
    {
        std::lock_guard guard(images_lock);
        for (int fd : stale) pinned_fds().push_back(fd);
    }
    if (image->fd < 0) {
        trace_load_error(name, no_memory);
        return nullptr;
    }
    if (!write_all(image->fd, bytes, size)) {
        close(image->fd);
        trace_load_error(name, no_memory);
        return nullptr;
    }
    fcntl(image->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    image->library = dlopen(image->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!image->library) {
        close(image->fd);
        trace_load_error(name, import_failed);
        return nullptr;
    }
    {
        std::lock_guard guard(images_lock);
        for (module_image* other : live_images()) {
            if (other->library == image->library) {
                // The linker returned an object another image owns: not a fresh copy.
                dlclose(image->library);
                pinned_fds().push_back(image->fd);
                trace_load_error(name, malformed);
                return nullptr;
            }
        }
    }
    image->main = reinterpret_cast<KxmModuleMainFn>(dlsym(image->library, "KxmModuleMain"));
    if (image->main && image->main(image.get(), 1) == 0) {
        dlclose(image->library);
        if (linker_knows(image->path)) {
            std::lock_guard guard(images_lock);
            pinned_fds().push_back(image->fd);
        } else {
            close(image->fd);
        }
        trace_load_error(name, entry_refused);
        return nullptr;
    }
    std::lock_guard guard(images_lock);
    live_images().push_back(image.get());
    return image.release();
}

void image_unload(module_image* image) {
    if (!image) return;
    if (image->main) image->main(image, 0);
    dlclose(image->library);
    std::lock_guard guard(images_lock);
    auto& images = live_images();
    for (auto it = images.begin(); it != images.end(); ++it) {
        if (*it == image) {
            images.erase(it);
            break;
        }
    }
    if (linker_knows(image->path)) {
        pinned_fds().push_back(image->fd);
    } else {
        close(image->fd);
    }
    delete image;
}

void* image_symbol(module_image* image, const char* name) { return image ? dlsym(image->library, name) : nullptr; }

namespace testing {
void set_memfd_unavailable(bool unavailable) { files_only.store(unavailable); }
}  // namespace testing

namespace {

bool is_module_list(const void* location) {
    // A folder record may be shorter than the marker: compare no further than its end.
    return location && std::strncmp(static_cast<const char*>(location), kListMarker, sizeof kListMarker - 1) == 0;
}

bool same_name(const char* a, const std::string& b) { return a && strcasecmp(a, b.c_str()) == 0; }

// Reads a whole regular file (bounded); empty on any failure.
std::vector<uint8_t> read_module_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return bytes;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) <= kMaxModuleFile) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        if (have != bytes.size()) bytes.clear();
    }
    close(fd);
    return bytes;
}

// One folder: "<base>.SSM", then "<base>.so". Only absolute folders: a relative one would mean
// the current folder.
module_image* load_from_folder(const std::string& folder, const std::string& base) {
    if (folder.empty() || folder.front() != '/') return nullptr;
    const std::string stem = folder + (folder.back() == '/' ? "" : "/") + base;
    for (const char* extension : {".SSM", ".so"}) {
        const std::vector<uint8_t> bytes = read_module_file(stem + extension);
        if (bytes.empty()) continue;
        return image_load(base, bytes.data(), bytes.size());
    }
    return nullptr;
}

// The folders: the given one only, else the dispatcher's first folder and the program's.
module_image* file_search(const char* folder_record, const std::string& base) {
    if (folder_record && folder_record[0] != '\0') return load_from_folder(folder_record, base);
    const std::string first = state().first_folder;
    if (module_image* image = load_from_folder(first, base)) return image;
    const std::string program = platform::dynlib::program_folder();
    if (program != first) return load_from_folder(program, base);
    return nullptr;
}

module_image* find_image(const void* location, void* resource_module, const std::string& base) {
    if (is_module_list(location)) {
        KxmSsmList list;
        std::memcpy(&list, location, sizeof list);
        for (int32_t i = 0; i < list.count && list.entries; ++i) {
            KxmSsmEntry entry;
            std::memcpy(&entry, reinterpret_cast<const uint8_t*>(list.entries) + i * sizeof(KxmSsmEntry), sizeof entry);
            if (!same_name(entry.name, base)) continue;
            if (entry.size > 0) {
                if (module_image* image = image_load(base, static_cast<const uint8_t*>(entry.image),
                                                     static_cast<std::size_t>(entry.size))) {
                    return image;
                }
            }
            break;
        }
        location = list.next;
    }
    if (resource_module) {
        const auto bytes = platform::dynlib::find_resource(resource_module, "SSM", base);
        if (!bytes.empty()) return image_load(base, bytes.data(), bytes.size());
        if (!location) return nullptr;
    }
    return file_search(static_cast<const char*>(location), base);
}

std::string base_name(int opcode, int version) {
    char name[32];
    std::snprintf(name, sizeof name, host_kind() == host::program ? "kxmn%.2u%.2u" : "kxmx%.2u%.2u",
                  module_number(opcode), static_cast<unsigned>(static_cast<uint8_t>(version)));
    return name;
}

bool idle(module_record* r) {
    return r->references == 0 && r->calls_inside == 0 && r->requests == 0 && r->threads == 0;
}

// Takes an existing image for the thread (under the number lock); true when one was taken.
bool take_existing(thread_record* thread, uint64_t key, bool shared, int32_t& status) {
    for (void* value : state().modules->values(key)) {
        auto* record = static_cast<module_record*>(value);
        {
            std::lock_guard counters(record->counter_lock);
            if (!shared && !idle(record)) continue;
            ++record->references;
        }
        auto* entry = new (std::nothrow) module_entry{record, 1};
        if (!entry || !thread->modules.insert(key, entry)) {
            delete entry;
            std::lock_guard counters(record->counter_lock);
            --record->references;
            status = kNoThreadRecord;
            return true;
        }
        status = 0;
        return true;
    }
    return false;
}

}  // namespace

std::mutex* number_lock(uint32_t number) {
    auto& s = state();
    std::lock_guard guard(s.table_lock);
    auto& slot = s.number_locks[number % s.number_locks.size()];
    if (!slot) slot.reset(new (std::nothrow) std::mutex);
    return slot.get();
}

void destroy_record(module_record* record) {
    image_unload(record->image);
    delete record;
}

bool release_entry(thread_record* thread, uint64_t key) {
    if (!thread) return false;
    module_record* record = nullptr;
    {
        std::lock_guard guard(thread->lock);
        auto* entry = static_cast<module_entry*>(thread->modules.find(key));
        if (!entry) return false;
        if (entry->uses > 0) --entry->uses;
        if (entry->uses > 0) return false;
        thread->modules.remove(key, entry);
        record = entry->record;
        delete entry;
    }
    std::mutex* lock = number_lock(static_cast<uint32_t>(key / 256));
    bool unused = false;
    {
        std::unique_lock<std::mutex> number;
        if (lock) number = std::unique_lock<std::mutex>(*lock);
        {
            std::lock_guard counters(record->counter_lock);
            if (record->references > 0) --record->references;
            unused = idle(record);
        }
        if (unused) state().modules->remove(key, record);
    }
    if (unused) destroy_record(record);
    return unused;
}

}  // namespace kxm

namespace kxm {

void release_lists() {
    std::lock_guard guard(images_lock);
    // Images still mapped keep their list; pinned descriptors stay open, only their list goes.
    std::vector<module_image*>* images = images_slot.load();
    if (images && images->empty()) delete images_slot.exchange(nullptr);
    delete pinned_slot.exchange(nullptr);
}

}  // namespace kxm

using namespace kxm;

extern "C" int HalvornLoadFromRes(int opcode, int version, const void* location, void* resource_module) {
    if (!ensure_started()) return kNotStarted;
    if (opcode == 10) return kOpcodeTen;
    if (version != 20) return kBadVersion;
    thread_record* thread = own_thread_record();
    if (!thread) return kNoThreadRecord;
    const uint64_t key = module_key(opcode, version);
    const bool shared = opcode == kSharedImageOpcode;
    std::string base;
    try {
        base = base_name(opcode, version);
    } catch (const std::bad_alloc&) {
        return kNoThreadRecord;
    }
    std::lock_guard thread_guard(thread->lock);
    if (auto* entry = static_cast<module_entry*>(thread->modules.find(key))) {
        ++entry->uses;
        return 0;
    }
    std::mutex* lock = number_lock(module_number(opcode));
    if (!lock) return kNoThreadRecord;
    std::unique_lock number(*lock);
    int32_t status = 0;
    if (take_existing(thread, key, shared, status)) return status;
    // The shared image loads under the number lock so that only one thread makes it.
    if (!shared) number.unlock();

    module_image* image = find_image(location, resource_module, base);
    if (!image) return kNoImage;
    auto entry_point = reinterpret_cast<KxmModuleEntryFn>(image_symbol(image, "KxmModuleEntry"));
    if (!entry_point) {
        image_unload(image);
        return kNoEntry;
    }
    auto* record = new (std::nothrow) module_record;
    auto* entry = record ? new (std::nothrow) module_entry{record, 1} : nullptr;
    if (record && !shared) record->call_lock.reset(new (std::nothrow) std::recursive_mutex);
    if (!record || !entry || (!shared && !record->call_lock)) {
        delete entry;
        delete record;
        image_unload(image);
        return kNoThreadRecord;
    }
    record->image = image;
    record->entry = entry_point;
    record->references = 1;
    record->key = key;
    if (!number.owns_lock()) number.lock();
    if (!thread->modules.insert(key, entry)) {
        delete entry;
        delete record;
        image_unload(image);
        return kNoThreadRecord;
    }
    if (!state().modules->insert(key, record)) {
        thread->modules.remove(key, entry);
        delete entry;
        delete record;
        image_unload(image);
        return kNoThreadRecord;
    }
    return 0;
}

extern "C" int HalvornUnload(int opcode, int version) {
    if (opcode == 10 || !state().modules) return 0;
    thread_record* thread = own_thread_record();
    release_entry(thread, module_key(opcode, version));
    return 0;
}

extern "C" int KxmSsmUnpack(const void* packed_bytes, uint32_t packed_size, void* output) {
    if (!packed_bytes || !output || packed_size < platform::kestrix::kSsmHeaderSize) return 0;
    const auto* in = static_cast<const uint8_t*>(packed_bytes);
    if (std::memcmp(in, "SSM", 4) != 0) return 0;
    uint32_t total = 0;
    std::memcpy(&total, in + 20, 4);
    auto* out = static_cast<uint8_t*>(output);
    const auto& literals = platform::kestrix::ssm_literals();
    std::size_t at = platform::kestrix::kSsmHeaderSize;
    std::size_t written = 0;
    while (at < packed_size) {
        const uint8_t t = in[at++];
        if (t < 0xC0) {
            if (written >= total) return 0;
            out[written++] = literals[t];
        } else if (t < 0xF0) {
            std::size_t length, distance;
            if (t < 0xE0) {
                if (at >= packed_size) return 0;
                const unsigned w = static_cast<unsigned>(t) << 8 | in[at++];
                length = ((w >> 10) & 7) + 3;
                distance = (w & 0x3FF) + 1;
            } else {
                if (packed_size - at < 2) return 0;
                const unsigned w = static_cast<unsigned>(t) << 8 | in[at++];
                length = ((w >> 6) & 0x3F) + 4;
                distance = (((w & 0x3F) << 8) | in[at++]) + 1;
            }
            if (distance > written || length > total - written) return 0;
            for (std::size_t i = 0; i < length; ++i, ++written) out[written] = out[written - distance];
        } else if (t < 0xFF) {
            const std::size_t n = (t & 0x0F) + 1u;
            if (n > packed_size - at || n > total - written) return 0;
            std::memcpy(out + written, in + at, n);
            at += n;
            written += n;
        } else {
            return at < packed_size && in[at] == 0xFF && written == total ? 1 : 0;
        }
    }
    return 0;
}
