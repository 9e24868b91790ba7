/*
 * Opens files as streams and answers questions about them by name. Names first go through
 * PathPolicy, and an empty result is treated as a refusal before the file system is touched.
 * createFile wraps the opened descriptor in a FileStream, which serves small reads and writes from
 * one window in memory and sends large ones straight to the file. Written bytes can therefore be
 * pending for a while: a write error may surface at a later call, and fileSize on the same name
 * does not count them.
 */
#include "cadkit/system_services.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs/fs.h"

namespace {

// Reads and writes go through one window of the file; written bytes are kept there until the
// window moves, the stream is cut or copied, or it is released.
constexpr std::size_t kWindow = 64 * 1024;

// window_ holds an unbroken run of the file's bytes from windowStart_, at most kWindow of them.
// When dirty_ is set, the window is newer than the file. length_ counts pending bytes too, so it
// can be ahead of the size on disk. position_ stays within [0, length_].
class FileStream : public OdStreamBuf {
public:
    FileStream(platform::unique_fd fd, const OdString& name, bool writable, OdUInt32 share, OdUInt64 length)
        : fd_(std::move(fd)), name_(name), writable_(writable), share_(share), length_(length) {}

    // A destructor that lets an exception out ends the program, hence the catch. The descriptor
    // and the name are members, so they still exist while the body runs.
    ~FileStream() override {
        try {
            flush();
        } catch (const OdError&) {
            // Nothing can be thrown from here; the loss is at least reported.
            cadkit::warning(OdString(u"File write error: ") + name_);
        }
    }

    OdString fileName() override { return name_; }
    OdUInt32 getShareMode() override { return share_; }
    OdUInt64 length() override { return length_; }
    OdUInt64 tell() override { return position_; }

    OdUInt64 seek(OdInt64 offset, cadkit::SeekOrigin origin) override {
        position_ = cadkit::detail::seekTarget(position_, length_, offset, origin);
        return position_;
    }

    // Takes what the window has, then loads a new window at the first byte it lacks, and repeats.
    // position_ moves only after the whole count has arrived, so a failed read leaves it where it
    // was, though part of the buffer may already be filled.
    void getBytes(void* buffer, OdUInt32 count) override {
        if (count > length_ - position_) throw OdError(eEndOfFile);
        auto* out = static_cast<OdUInt8*>(buffer);
        OdUInt64 at = position_;
        std::size_t left = count;
        while (left > 0) {
            if (at >= windowStart_ && at < windowStart_ + window_.size()) {
                const std::size_t within = static_cast<std::size_t>(at - windowStart_);
                const std::size_t n = std::min(left, window_.size() - within);
                std::memcpy(out, window_.data() + within, n);
                out += n;
                at += n;
                left -= n;
                continue;
            }
            // Pending bytes must reach the file before the window is replaced, and before a direct
            // read that could cover the same range.
            flush();
            if (left >= kWindow) {  // large reads bypass the window
                read(at, out, left);
                at += left;
                break;
            }
            window_.resize(static_cast<std::size_t>(std::min<OdUInt64>(kWindow, length_ - at)));
            windowStart_ = at;
            read(at, window_.data(), window_.size());
        }
        position_ += count;
    }

    void putBytes(const void* data, OdUInt32 count) override {
        if (!writable_) throw OdError(eFileWriteError);
        if (count == 0) return;
        const auto* in = static_cast<const OdUInt8*>(data);
        // The write may overlap the window or start exactly at its end, but may not leave a gap or
        // pass kWindow. With a window of 3001 bytes at 0, writing 66999 more at 3001 would end at
        // 70000, so the window is flushed; as the count is at least 65536, it goes straight to the
        // file.
        const bool fits = position_ >= windowStart_ && position_ <= windowStart_ + window_.size() &&
                          position_ + count <= windowStart_ + kWindow;
        if (!fits) {
            flush();
            if (count >= kWindow) {
                window_.clear();  // it may hold the bytes about to be replaced
                write(position_, in, count);
                position_ += count;
                length_ = std::max(length_, position_);
                return;
            }
            window_.clear();
            windowStart_ = position_;
        }
        const std::size_t within = static_cast<std::size_t>(position_ - windowStart_);
        if (window_.size() < within + count) window_.resize(within + count);
        std::memcpy(window_.data() + within, in, count);
        dirty_ = true;
        position_ += count;
        length_ = std::max(length_, position_);
    }

    // Flushing first makes the file reach the position before it is cut there.
    void truncate() override {
        if (!writable_) throw OdError(eFileWriteError);
        flush();
        if (!platform::fs::set_size(fd_.get(), position_)) throw OdError(eFileWriteError, name_);
        length_ = position_;
        // Cached bytes past the new end must go, or the next flush would write them back and
        // lengthen the file. A window that starts beyond the end becomes empty.
        if (windowStart_ + window_.size() > length_)
            window_.resize(static_cast<std::size_t>(std::max(windowStart_, length_) - windowStart_));
    }

    // Flushing before the base loop lets a failed write throw before the destination receives
    // anything.
    void copyDataTo(OdStreamBuf* destination, OdUInt64 sourceStart, OdUInt64 sourceEnd) override {
        flush();
        OdStreamBuf::copyDataTo(destination, sourceStart, sourceEnd);
    }

private:
    // Writes the whole window, not just the changed bytes. On failure dirty_ stays set, so a later
    // flush tries again.
    void flush() {
        if (!dirty_) return;
        if (!platform::fs::write_at(fd_.get(), windowStart_, window_.data(), window_.size()))
            throw OdError(eFileWriteError, name_);
        dirty_ = false;
    }

    void read(OdUInt64 at, void* out, std::size_t n) {
        auto got = platform::fs::read_at(fd_.get(), at, out, n);
        // The window may have been resized for this read and hold no valid data, so it is emptied
        // before the throw.
        if (!got || *got != n) {  // the file was cut by someone else
            window_.clear();
            throw OdError(eEndOfFile);
        }
    }

    void write(OdUInt64 at, const void* in, std::size_t n) {
        if (!platform::fs::write_at(fd_.get(), at, in, n)) throw OdError(eFileWriteError, name_);
    }

    platform::unique_fd fd_;
    OdString name_;
    bool writable_;
    OdUInt32 share_;
    OdUInt64 length_;
    OdUInt64 position_ = 0;
    std::vector<OdUInt8> window_;
    OdUInt64 windowStart_ = 0;
    bool dirty_ = false;
};

}  // namespace

namespace cadkit {

// Bad creation or access values are refused before the name is resolved. A file that cannot be
// opened is reported as not found whatever the cause, including kCreateNew on a file that exists.
OdStreamBufPtr SystemServices::createFile(const OdString& name, OdUInt32 access, OdUInt32 share, OdUInt32 creation) {
    const bool reading = (access & kFileRead) != 0;
    const bool writing = (access & kFileWrite) != 0;
    platform::fs::disposition how;
    switch (creation) {
        case kCreateNew: how = platform::fs::disposition::create_new; break;
        case kCreateAlways: how = platform::fs::disposition::create_always; break;
        case kOpenExisting: how = platform::fs::disposition::open_existing; break;
        case kOpenAlways: how = platform::fs::disposition::open_always; break;
        case kTruncateExisting: how = platform::fs::disposition::open_existing; break;
        default: throw OdError(eInvalidInput);
    }
    if (!reading && !writing) throw OdError(eInvalidInput);
    if (!writing && creation != kOpenExisting) throw OdError(eInvalidInput);

    const std::string path = PathPolicy::resolve(name, writing ? PathPolicy::Access::write : PathPolicy::Access::read);
    if (path.empty()) throw OdError_FileNotFound(name);
    const auto mode = reading && writing ? platform::fs::access::read_write
                      : writing          ? platform::fs::access::write
                                         : platform::fs::access::read;
    auto fd = platform::fs::open_regular_file(path, mode, how);
    if (!fd) throw OdError_FileNotFound(name);
    // The file was opened as an existing one, so a missing file is not created. The size is read
    // after this cut, and the stream starts with length 0.
    if (creation == kTruncateExisting && !platform::fs::set_size(fd->get(), 0)) throw OdError(eFileWriteError, name);
    auto size = platform::fs::file_size(fd->get());
    if (!size) throw OdError_FileNotFound(name);
    return OdStreamBufPtr(new OdRxObjectImpl<FileStream>(std::move(*fd), name, writing, share, *size), kAttach);
}

// For write access a path the policy accepts is enough, and the file is not opened for writing. If
// reading is wanted too, a file that does not exist yet still passes, but another failure to open
// it does not.
bool SystemServices::accessFile(const OdString& name, OdUInt32 access) {
    if (access & kFileWrite) {
        const std::string path = PathPolicy::resolve(name, PathPolicy::Access::write);
        if (path.empty()) return false;
        if (access & kFileRead) {
            auto fd = platform::fs::open_regular_file(path, platform::fs::access::read);
            if (!fd && fd.err() != platform::posix_error(ENOENT)) return false;
        }
        return true;
    }
    return !PathPolicy::resolve(name, PathPolicy::Access::read).empty();
}

// Gives -1 when the name is refused, the file cannot be opened for reading or its size cannot be
// had, so 0 means an empty file.
OdInt64 SystemServices::fileSize(const OdString& name) {
    const std::string path = PathPolicy::resolve(name);
    if (path.empty()) return -1;
    auto fd = platform::fs::open_regular_file(path, platform::fs::access::read);
    if (!fd) return -1;
    auto size = platform::fs::file_size(fd->get());
    return size ? static_cast<OdInt64>(*size) : -1;
}

OdTimeStamp SystemServices::currentTime() { return OdTimeStamp(OdTimeStamp::kInitUniversalTime); }

OdString SystemServices::messageText(unsigned int code, va_list*) {
    return cadkit::messageText(static_cast<OdResult>(code));
}

// Built on the first call and shared by later callers.
SystemServices& systemServices() {
    static SystemServices services;
    return services;
}

std::string toNativePath(const OdString& name, PathPolicy::Access access) { return PathPolicy::resolve(name, access); }

}  // namespace cadkit
