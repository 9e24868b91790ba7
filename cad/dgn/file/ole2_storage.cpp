/*
 * Wraps compound-file handles in reference-counted kit objects, and lets a compound file live in a
 * kit stream by way of a table of I/O callbacks. A create or open call resolves a path or fills
 * such a table, gets a CfFile and returns a wrapper of its root storage, which owns the file.
 * Storages and streams opened below it hold their parent, so the file is closed only after the
 * last of them is gone. Failed opens return null and leave their reason in a per-thread result. A
 * writer that needs to know whether the save worked calls closeFile once no child is open, as a
 * destructor can only record the outcome.
 */
#include "file/ole2_storage.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "cadkit/system_services.h"
#include "file/cf_file_impl.h"
#include "file/cf_writer.h"

namespace {
// Set by the calls that create or open a whole file, and only on the calling thread. Opening a
// child storage or stream returns null on failure without touching it.
thread_local CfResult tLastOpen = cfOk;
thread_local CfResult tLastClose = cfOk;

// Reading a compound file out of a kit stream.
size_t streamRead(CfIoFunctions* io, void* buffer, size_t itemSize, size_t itemCount) {
    auto* s = static_cast<OdStreamBuf*>(io->handle);
    try {
        const OdUInt64 left = s->length() - s->tell();
        // Only whole items are counted: with 700 bytes left, two items of 512 give one item and
        // 512 bytes. An item size of 0 gives 0 instead of a division by zero.
        size_t whole = itemSize ? static_cast<size_t>(std::min<OdUInt64>(left / itemSize, itemCount)) : 0;
        // A last sector cut short by the end of the stream still counts its bytes.
        const OdUInt64 bytes = itemSize == 1 ? std::min<OdUInt64>(left, itemCount) : whole * itemSize;
        // The kit stream takes 32-bit lengths. A larger request is refused as nothing read, since
        // a cast would quietly shorten it.
        if (bytes > 0xFFFFFFFFu) return 0;
        s->getBytes(buffer, static_cast<OdUInt32>(bytes));
        return itemSize == 1 ? static_cast<size_t>(bytes) : whole;
    } catch (const OdError&) {
        // Kit errors end here: the callback reports by its return value, so an exception becomes
        // zero items read.
        return 0;
    }
}
size_t streamWrite(CfIoFunctions* io, const void* buffer, size_t itemSize, size_t itemCount) {
    auto* s = static_cast<OdStreamBuf*>(io->handle);
    const uint64_t bytes = static_cast<uint64_t>(itemSize) * itemCount;
    if (bytes > 0xFFFFFFFFu) return 0;
    try {
        s->putBytes(buffer, static_cast<OdUInt32>(bytes));
        // The whole count or 0, with no partial result, so a caller needs to compare only with
        // what it asked for.
        return itemCount;
    } catch (const OdError&) {
        return 0;
    }
}
// Frees the table alone. The kit stream in its handle belongs to the caller and stays open.
int streamClose(CfIoFunctions* io) {
    delete io;
    return 0;
}
int streamSeek(CfIoFunctions* io, int64_t offset, int origin) {
    auto* s = static_cast<OdStreamBuf*>(io->handle);
    try {
        // A kit stream ends at its length: a writer's place past it is reached through zeros.
        if (origin == 0 && offset > 0 && static_cast<OdUInt64>(offset) > s->length()) {
            // The zeros have to be appended, so the position goes to the end first, wherever it
            // was.
            s->seek(0, cadkit::kSeekEnd);
            static const OdUInt8 zeros[4096] = {};
            // The gap is measured once, before the stream grows. From length 1000 to offset 10000
            // it is 9000 bytes, written as 4096, 4096 and 808.
            for (OdUInt64 left = static_cast<OdUInt64>(offset) - s->length(); left > 0;) {
                const OdUInt32 n = static_cast<OdUInt32>(std::min<OdUInt64>(left, sizeof zeros));
                s->putBytes(zeros, n);
                left -= n;
            }
        }
        s->seek(offset, origin == 0 ? cadkit::kSeekBegin : origin == 1 ? cadkit::kSeekCurrent : cadkit::kSeekEnd);
        return 0;
    } catch (const OdError&) {
        return -1;
    }
}
int64_t streamTell(CfIoFunctions* io) { return static_cast<int64_t>(static_cast<OdStreamBuf*>(io->handle)->tell()); }
// Cut at the size, or grown to it with zeros; the position stays where it was while it lies inside.
int streamSetSize(CfIoFunctions* io, uint64_t size) {
    auto* s = static_cast<OdStreamBuf*>(io->handle);
    try {
        const OdUInt64 position = s->tell();
        if (size < s->length()) {
            // truncate cuts at the current position, so the seek decides the new length.
            s->seek(static_cast<OdInt64>(size), cadkit::kSeekBegin);
            s->truncate();
        } else if (size > s->length()) {
            // Seeking past the end already fills the gap with zeros, so growing is the same
            // operation.
            if (streamSeek(io, static_cast<int64_t>(size), 0) != 0) return -1;
        }
        // The cut or the growth moved the position. It goes back to its old place, or to the new
        // end if that place was cut off: position 900 in a stream cut to 512 becomes 512.
        s->seek(static_cast<OdInt64>(std::min<OdUInt64>(position, s->length())), cadkit::kSeekBegin);
        return s->length() == size ? 0 : -1;
    } catch (const OdError&) {
        return -1;
    }
}

}  // namespace

namespace dgn {
// Both conversions pass the length along instead of relying on a terminator.
std::u16string toU16(const OdString& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.getLength())); }
OdString fromU16(const std::u16string& s) { return OdString(s.c_str(), static_cast<int>(s.size())); }
}  // namespace dgn

// Only a root wrapper is given a file; wrappers of child storages pass null and so never close it.
OdDgOle2StoragePortableImpl::OdDgOle2StoragePortableImpl(CfStorage* storage, CfFile* ownedFile)
    : storage_(storage), file_(ownedFile) {}

OdDgOle2StoragePortableImpl::~OdDgOle2StoragePortableImpl() {
    // A root handle has no parent and is left alone here, because closing the file frees it. After
    // closeFile both pointers are null and the destructor has nothing left to close.
    if (storage_ && storage_->parent) CfStorage::close(storage_);
    if (file_) tLastClose = CfFile::close(file_);
    parent_ = nullptr;  // after the handle: the parent may close the file
}

CfResult OdDgOle2StoragePortableImpl::lastOpenResult() { return tLastOpen; }
CfResult OdDgOle2StoragePortableImpl::lastCloseResult() { return tLastClose; }

// Closes the file while the wrapper still exists, so that the caller gets the result of the save.
// It refuses with cfInvalidArgument on a child wrapper, on a second call and while any child
// handle is open, and the file then stays open.
CfResult OdDgOle2StoragePortableImpl::closeFile() {
    cfResetWriteStep();
    // Closing the file frees every handle under it, which objects still alive would then use.
    if (!file_ || !storage_ || !storage_->children.empty()) return tLastClose = cfInvalidArgument;
    CfFile* file = file_;
    // Cleared before the close, so that the destructor cannot close the file again, even when this
    // close fails.
    file_ = nullptr;
    storage_ = nullptr;
    return tLastClose = CfFile::close(file);
}

namespace {
// The wrapper of a created file's root; without one the file is dropped unsaved (a path's
// target stays as it was) and freed, with its table.
OdDgOle2StoragePtr rootOf(CfFile* file) {
    CfStorage* root = nullptr;
    tLastOpen = CfFile::rootStorage(file, &root);
    if (tLastOpen == cfOk) {
        try {
            // From here on the wrapper owns the file. kAttach takes over the reference the new
            // object starts with instead of adding one, which would keep it alive for good.
            return OdDgOle2StoragePtr(new OdRxObjectImpl<OdDgOle2StoragePortableImpl>(root, file), cadkit::kAttach);
        } catch (...) {
            tLastOpen = cfNoMemory;
        }
    }
    // The failure has to be recorded before the close, since it is what makes the close drop the
    // file instead of saving it.
    file->impl->writeFailure = tLastOpen;
    file->impl->writeFailureStep = "creating the file";
    CfFile::close(file);
    return OdDgOle2StoragePtr();
}
}  // namespace

// Takes a path that is already resolved and makes no link check of its own; createFile does both
// before it comes here.
OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::createNativeFile(const std::string& nativePath,
                                                                 uint32_t sectorSizeHint) {
    CfFile* file = nullptr;
    tLastOpen = CfFile::create(nativePath, 2, &file, sectorSizeHint);
    if (tLastOpen != cfOk) return OdDgOle2StoragePtr();
    return rootOf(file);
}

namespace {
// Gives an empty string for a name without a slash and for a file directly under the root. That is
// enough here, where folders are only compared with each other.
std::string folderOf(const std::string& native) {
    const size_t slash = native.rfind('/');
    return slash == std::string::npos ? std::string() : native.substr(0, slash);
}

// The path policy resolves a name to its canonical file, through any link on the way. The folder
// the name itself lies in comes from a name beside it that does not exist; a name whose file is
// not directly there under its own name (without regard to case, as the policy matches) is a
// link, which a save refuses rather than write where it leads.
bool reachedThroughLink(const OdString& path, const std::string& native) {
    // For "out\Plan.dgn" resolved to /data/out/plan.dgn, the probe resolves into /data/out too and
    // the names differ only in case, so it is no link. Were the file a link to
    // /data/other/plan.dgn the folders would differ, and for one to /data/out/real.dgn the names
    // would.
    std::u16string given = dgn::toU16(path);
    for (char16_t& c : given)
        if (c == u'\\') c = u'/';
    const size_t slash = given.rfind(u'/');
    const std::u16string last = slash == std::u16string::npos ? given : given.substr(slash + 1);
    // A path that ends in a separator or a dot name gives no file name to compare, so it is
    // refused like a link.
    if (last.empty() || last == u"." || last == u"..") return true;
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep the names of different processes and threads apart. The
    // probe is only resolved and never created here.
    const std::string probe = ".cfb-probe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const std::u16string probePath =
        given.substr(0, slash == std::u16string::npos ? 0 : slash + 1) + dgn::toU16(OdString::fromUtf8(probe));
    std::string beside;
    try {
        // Resolved with the same write access as the destination, so that both results come from
        // the same rules and their folders can be compared.
        beside = cadkit::toNativePath(dgn::fromU16(probePath), cadkit::PathPolicy::Access::write);
    } catch (const OdError&) {
        // When the folder cannot be worked out the answer is "link", so doubt leads to a refused
        // save and not to a write.
        return true;
    }
    if (beside.empty() || folderOf(beside) != folderOf(native)) return true;
    const std::string name = native.substr(native.rfind('/') + 1);
    return OdString::fromUtf8(name).iCompare(dgn::fromU16(last)) != 0;
}
}  // namespace

OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::createFile(const OdString& path, uint32_t sectorSizeHint) {
    std::string native;
    try {
        // A refusal by exception and an empty result mean the same to the caller, so both end in
        // the branch below.
        native = cadkit::toNativePath(path, cadkit::PathPolicy::Access::write);
    } catch (const OdError&) {
        native.clear();
    }
    if (native.empty()) {
        tLastOpen = cfInvalidArgument;
        cfResetWriteStep();
        cfWriteFailed(cfInvalidArgument, "resolving the path (refused, or its folder is missing)");
        return OdDgOle2StoragePtr();
    }
    // Checked before anything is created, so a refusal leaves the destination untouched. The step
    // text is reset and set again so that it describes this refusal and not an earlier write.
    if (reachedThroughLink(path, native)) {
        tLastOpen = cfIoError;
        cfResetWriteStep();
        cfWriteFailed(cfIoError, "checking the destination (a link, a folder or no regular file)");
        return OdDgOle2StoragePtr();
    }
    return createNativeFile(native, sectorSizeHint);
}

// Only marks the file; the later close sees the failure and drops what was written. It does
// nothing on a child wrapper or a file opened for reading, and it keeps a failure recorded
// earlier, whose step says more about the cause.
void OdDgOle2StoragePortableImpl::discardFile() {
    if (!file_ || !file_->impl || !file_->impl->writable || file_->impl->writeFailure != cfOk) return;
    file_->impl->writeFailure = cfRefused;
    file_->impl->writeFailureStep = "saving the tree (the file is dropped)";
}

OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::createOnIo(CfIoFunctions* io, uint32_t sectorSizeHint) {
    CfFile* file = nullptr;
    tLastOpen = CfFile::createOnIo(io, 2, &file, sectorSizeHint);
    if (tLastOpen != cfOk) return OdDgOle2StoragePtr();
    return rootOf(file);
}

// The table keeps a plain pointer to the stream, so the stream has to outlive the returned storage
// and all children opened from it.
OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::createOnStream(OdStreamBuf* stream, uint32_t sectorSizeHint) {
    if (!stream) {
        tLastOpen = cfInvalidArgument;
        return OdDgOle2StoragePtr();
    }
    // The table is the file's once it is created; until then this scope gives it back.
    std::unique_ptr<CfIoFunctions> io(new (std::nothrow) CfIoFunctions);
    if (!io) {
        tLastOpen = cfNoMemory;
        return OdDgOle2StoragePtr();
    }
    io->handle = stream;
    io->read = streamRead;
    io->write = streamWrite;
    io->close = streamClose;
    io->seek = streamSeek;
    io->tell = streamTell;
    io->setSize = streamSetSize;
    // The stream's older bytes stay until the close cuts the stream to the new file's size: the
    // file only reads back sectors it wrote, and a refused create leaves the caller's data whole.
    CfFile* file = nullptr;
    tLastOpen = CfFile::createOnIo(io.get(), 2, &file, sectorSizeHint);
    if (tLastOpen != cfOk) return OdDgOle2StoragePtr();
    // Given up only once the create has worked. From then on closing the file deletes the table
    // through streamClose, also when rootOf fails, and a second delete here would free it twice.
    io.release();
    return rootOf(file);
}

OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::openOnIo(CfIoFunctions* io) {
    CfFile* file = nullptr;
    tLastOpen = CfFile::openOnIo(io, &file, true, 0);
    if (tLastOpen != cfOk) return OdDgOle2StoragePtr();
    CfStorage* root = nullptr;
    // The code is stored before the file is closed, and the result of that close is not kept, so
    // lastOpenResult tells why the root could not be had.
    if ((tLastOpen = CfFile::rootStorage(file, &root)) != cfOk) {
        CfFile::close(file);
        return OdDgOle2StoragePtr();
    }
    return OdDgOle2StoragePtr(new OdRxObjectImpl<OdDgOle2StoragePortableImpl>(root, file), cadkit::kAttach);
}

OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::openNativeFile(const std::string& nativePath) {
    CfFile* file = nullptr;
    tLastOpen = CfFile::openForReading(nativePath, 0, &file);
    if (tLastOpen != cfOk) return OdDgOle2StoragePtr();
    CfStorage* root = nullptr;
    if ((tLastOpen = CfFile::rootStorage(file, &root)) != cfOk) {
        CfFile::close(file);
        return OdDgOle2StoragePtr();
    }
    return OdDgOle2StoragePtr(new OdRxObjectImpl<OdDgOle2StoragePortableImpl>(root, file), cadkit::kAttach);
}

// A path the policy refuses and one it cannot resolve both give cfCannotOpen. Unlike createFile,
// no link check is made.
OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::openFile(const OdString& path) {
    std::string native;
    try {
        native = cadkit::toNativePath(path);
    } catch (const OdError&) {
        tLastOpen = cfCannotOpen;
        return OdDgOle2StoragePtr();
    }
    if (native.empty()) {
        tLastOpen = cfCannotOpen;
        return OdDgOle2StoragePtr();
    }
    return openNativeFile(native);
}

// As with createOnStream, the stream is borrowed and must outlive everything opened from it.
OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::openOnStream(OdStreamBuf* stream) {
    if (!stream) {
        tLastOpen = cfInvalidArgument;
        return OdDgOle2StoragePtr();
    }
    auto* io = new CfIoFunctions;
    io->handle = stream;
    io->read = streamRead;
    io->write = streamWrite;
    io->close = streamClose;
    io->seek = streamSeek;
    io->tell = streamTell;
    io->setSize = streamSetSize;
    return openOnIo(io);
}

OdString OdDgOle2StoragePortableImpl::name() {
    CfEntryInfo info;
    if (CfStorage::info(storage_, &info) != cfOk) return OdString();
    return dgn::fromU16(info.name);
}

OdDgOle2StreamPtr OdDgOle2StoragePortableImpl::createStream(const OdString& name) {
    CfStream* stream = nullptr;
    // storage_ is null after closeFile, so a late call gives a null pointer instead of using a
    // freed handle.
    if (!storage_ || CfStorage::createStream(storage_, dgn::toU16(name), &stream) != cfOk) return OdDgOle2StreamPtr();
    OdDgOle2StreamPtr result(new OdRxObjectImpl<OdDgOle2StreamPortableImpl>(stream), cadkit::kAttach);
    // The stream keeps this storage alive, and through its parents the root. Without that,
    // dropping the root wrapper would close the file and free the handle the stream still uses.
    static_cast<OdDgOle2StreamPortableImpl*>(result.get())->parent_ = this;
    return result;
}

OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::createStorage(const OdString& name) {
    CfStorage* storage = nullptr;
    if (!storage_ || CfStorage::createStorage(storage_, dgn::toU16(name), &storage) != cfOk)
        return OdDgOle2StoragePtr();
    // No file is passed, so this wrapper closes its own handle and leaves the file to the root.
    OdDgOle2StoragePtr result(new OdRxObjectImpl<OdDgOle2StoragePortableImpl>(storage, nullptr), cadkit::kAttach);
    static_cast<OdDgOle2StoragePortableImpl*>(result.get())->parent_ = this;
    return result;
}

OdDgOle2StreamPtr OdDgOle2StoragePortableImpl::openStream(const OdString& name) {
    CfStream* stream = nullptr;
    if (CfStorage::openStream(storage_, dgn::toU16(name), &stream) != cfOk) return OdDgOle2StreamPtr();
    OdDgOle2StreamPtr result(new OdRxObjectImpl<OdDgOle2StreamPortableImpl>(stream), cadkit::kAttach);
    static_cast<OdDgOle2StreamPortableImpl*>(result.get())->parent_ = this;
    return result;
}

OdDgOle2StoragePtr OdDgOle2StoragePortableImpl::openStorage(const OdString& name) {
    CfStorage* storage = nullptr;
    if (CfStorage::openStorage(storage_, dgn::toU16(name), &storage) != cfOk) return OdDgOle2StoragePtr();
    OdDgOle2StoragePtr result(new OdRxObjectImpl<OdDgOle2StoragePortableImpl>(storage, nullptr), cadkit::kAttach);
    static_cast<OdDgOle2StoragePortableImpl*>(result.get())->parent_ = this;
    return result;
}

// Kind 0 is a storage, and anything else is opened as a stream. The entry index picks the child,
// so the listing has to come from this same storage.
OdRxObjectPtr OdDgOle2StoragePortableImpl::openChild(const CfEntryInfo& e) {
    if (e.kind == 0) {
        CfStorage* storage = nullptr;
        if (CfStorage::openStorageAt(storage_, e.entry, &storage) != cfOk) return OdRxObjectPtr();
        OdDgOle2StoragePtr result(new OdRxObjectImpl<OdDgOle2StoragePortableImpl>(storage, nullptr), cadkit::kAttach);
        static_cast<OdDgOle2StoragePortableImpl*>(result.get())->parent_ = this;
        // The returned pointer adds its own reference before the local one lets go, so the object
        // outlives this scope.
        return OdRxObjectPtr(result.get());
    }
    CfStream* stream = nullptr;
    if (CfStorage::openStreamAt(storage_, e.entry, &stream) != cfOk) return OdRxObjectPtr();
    OdDgOle2StreamPtr result(new OdRxObjectImpl<OdDgOle2StreamPortableImpl>(stream), cadkit::kAttach);
    static_cast<OdDgOle2StreamPortableImpl*>(result.get())->parent_ = this;
    return OdRxObjectPtr(result.get());
}

OdRxIteratorPtr OdDgOle2StoragePortableImpl::newIterator() { return OdDgOle2StoragePortableIterator::createFor(this); }

OdDgOle2StreamPortableImpl::~OdDgOle2StreamPortableImpl() {
    // The stream handle goes before the parent is released, since that may be the last reference
    // and close the file with all its handles.
    if (stream_) CfStream::close(stream_);
    parent_ = nullptr;
}

OdUInt32 OdDgOle2StreamPortableImpl::size() {
    CfEntryInfo info;
    // A failure reads as 0, the same as an empty stream.
    if (CfStream::info(stream_, &info) != cfOk) return 0;
    return static_cast<OdUInt32>(info.size);
}

OdString OdDgOle2StreamPortableImpl::name() {
    CfEntryInfo info;
    if (CfStream::info(stream_, &info) != cfOk) return OdString();
    return dgn::fromU16(info.name);
}

void OdDgOle2StreamPortableImpl::read(void* buffer, OdUInt32 n) {
    uint32_t left = 0;
    // All or nothing: with 10 bytes left a request for 12 throws and reads none, leaving the
    // position where it was.
    if (CfStream::remaining(stream_, &left) != cfOk || left < n) throw OdError(eInvalidInput);
    if (n == 0) return;
    const uint64_t start = stream_->position;
    uint32_t got = n;
    if (CfStream::read(stream_, buffer, &got) != cfOk || got != n) {
        // A read that fails midway may have moved the position, so it is put back and the caller
        // can try again from the same place. The buffer may already hold part of the data.
        stream_->position = start;
        throw OdError(eInvalidInput);
    }
}

void OdDgOle2StreamPortableImpl::write(const void* buffer, OdUInt32 n) {
    uint32_t length = n;
    // A short write counts as a failure. The error text names the step that failed, or a general
    // one when none was recorded; the position is not put back as it is in read.
    if (CfStream::write(stream_, buffer, &length) != cfOk || length != n) {
        const char* step = cfLastWriteStep();
        throw OdError(eInvalidInput, OdString::fromUtf8(*step ? step : "writing stream data"));
    }
}

OdRxIteratorPtr OdDgOle2StoragePortableIterator::createFor(OdDgOle2StoragePortableImpl* storage) {
    auto it = OdRxObjectImpl<OdDgOle2StoragePortableIterator>::createObject();
    it->storage_ = storage;
    // The listing is taken once, so children created later do not show up. A null storage or a
    // failed listing gives an iterator that is done from the start.
    if (!storage || CfStorage::list(storage->handle(), &it->entries_) != cfOk) it->entries_.clear();
    return OdRxIteratorPtr(it.get());
}

bool OdDgOle2StoragePortableIterator::done() const { return index_ >= entries_.size(); }

// Returns true when the end is reached, not when there is another entry: over two entries the
// first call gives false and the second true. Further calls at the end change nothing.
bool OdDgOle2StoragePortableIterator::next() {
    if (!done()) ++index_;
    return done();
}

// Points into the iterator's own listing, so it is valid only as long as the iterator lives.
const CfEntryInfo* OdDgOle2StoragePortableIterator::current() const { return done() ? nullptr : &entries_[index_]; }

OdRxObjectPtr OdDgOle2StoragePortableIterator::object() const {
    // Each call opens the child anew and returns a separate wrapper; past the end it returns null.
    if (done() || !storage_) return OdRxObjectPtr();
    // By directory entry rather than by name: linear over a listing, and a child whose name
    // another child shares (without case, or even exactly) is still the one listed.
    return storage_->openChild(entries_[index_]);
}
