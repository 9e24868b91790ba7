#pragma once
// The DGN module's view of a compound file: reference-counted storage and stream objects over the
// compound-file reader, and an iterator over a storage's children.

#include "cf_reader.h"
#include "../classes/rx_family.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/stream_buf.h"
#include "cadkit/wide_string.h"

class OdDgOle2Stream;
typedef OdSmartPtr<OdDgOle2Stream> OdDgOle2StreamPtr;
class OdDgOle2Storage;
typedef OdSmartPtr<OdDgOle2Storage> OdDgOle2StoragePtr;

class OdDgOle2Storage : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgOle2Storage, IFACE)
    virtual OdString name() = 0;
    virtual OdDgOle2StreamPtr createStream(const OdString& name) = 0;
    virtual OdDgOle2StreamPtr openStream(const OdString& name) = 0;
    virtual OdDgOle2StoragePtr createStorage(const OdString& name) = 0;
    virtual OdDgOle2StoragePtr openStorage(const OdString& name) = 0;
    virtual void flush() = 0;
    virtual void setElementTimes(const OdString& name, OdInt64 creation, OdInt64 access, OdInt64 modification) = 0;
    virtual OdRxIteratorPtr newIterator() = 0;
};

class OdDgOle2Stream : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgOle2Stream, IFACE)
    // The low 32 bits of the stream's size; 0 when it cannot be had.
    virtual OdUInt32 size() = 0;
    virtual OdString name() = 0;
    // Fills the buffer with n bytes, or throws OdError(eInvalidInput) and reads nothing.
    virtual void read(void* buffer, OdUInt32 n) = 0;
    virtual void write(const void* buffer, OdUInt32 n) = 0;
};

class OdDgOle2StoragePortableImpl : public OdDgOle2Storage {
public:
    // The root storage of a compound file opened read-only; null (and no error) for a missing
    // file, a refused name or a file that is no compound file.
    static OdDgOle2StoragePtr openFile(const OdString& path);
    // The same for a native path the caller has already checked (test tools).
    static OdDgOle2StoragePtr openNativeFile(const std::string& nativePath);
    // The root storage of a compound file read from a kit stream; the caller keeps the stream
    // alive while the storage lives.
    static OdDgOle2StoragePtr openOnStream(OdStreamBuf* stream);
    // The root storage over a table; null on failure (the table is closed then).
    static OdDgOle2StoragePtr openOnIo(CfIoFunctions* io);
    // The code of the last failed open on this thread (cfOk after a success).
    static CfResult lastOpenResult();
    // A new compound file (512-byte sectors unless hinted), read-write, written beside the path
    // and renamed over it when the root storage closes; null on failure (lastOpenResult,
    // cfLastWriteStep). The path goes through the kit's path policy for writing; a link at the
    // path is refused rather than followed.
    static OdDgOle2StoragePtr createFile(const OdString& path, uint32_t sectorSizeHint = 0);
    static OdDgOle2StoragePtr createNativeFile(const std::string& nativePath, uint32_t sectorSizeHint = 0);
    // A new compound file written into a kit stream, which the caller keeps alive while the
    // storage lives; at close the stream holds exactly the file.
    static OdDgOle2StoragePtr createOnStream(OdStreamBuf* stream, uint32_t sectorSizeHint = 0);
    // The same over a caller's table, which the storage owns from a successful create on.
    static OdDgOle2StoragePtr createOnIo(CfIoFunctions* io, uint32_t sectorSizeHint = 0);
    // Closes the root storage's file now, which writes a created file out, and answers what that
    // returned; 6 on a storage that is no root or while anything opened under it is still open.
    // Releasing the root closes it the same way, keeping the answer for lastCloseResult.
    CfResult closeFile();
    // Marks a created root's file as failed, so that its close writes nothing back and renames
    // nothing into place (the staged file goes); nothing on a storage that is no created root.
    void discardFile();
    static CfResult lastCloseResult();

    OdString name() override;
    // Null on a file opened for reading and on any failure (cfLastWriteStep tells where).
    OdDgOle2StreamPtr createStream(const OdString& name) override;
    OdDgOle2StreamPtr openStream(const OdString& name) override;
    OdDgOle2StoragePtr createStorage(const OdString& name) override;
    OdDgOle2StoragePtr openStorage(const OdString& name) override;
    void flush() override {}
    void setElementTimes(const OdString&, OdInt64, OdInt64, OdInt64) override {}
    OdRxIteratorPtr newIterator() override;

    CfStorage* handle() const { return storage_; }
    // A listed child (CfStorage::list) opened by its entry: a storage or a stream object, or null.
    OdRxObjectPtr openChild(const CfEntryInfo& entry);

protected:
    OdDgOle2StoragePortableImpl(CfStorage* storage, CfFile* ownedFile);
    ~OdDgOle2StoragePortableImpl() override;

private:
    template <class, class>
    friend class OdRxObjectImpl;
    CfStorage* storage_;
    CfFile* file_;  // only for a root storage
    // Closing a storage closes what was opened under it, so a child keeps its parent alive.
    OdDgOle2StoragePtr parent_;
};

class OdDgOle2StreamPortableImpl : public OdDgOle2Stream {
public:
    OdUInt32 size() override;
    OdString name() override;
    void read(void* buffer, OdUInt32 n) override;
    // OdError(eInvalidInput) naming the step that failed; on a file opened for reading too.
    void write(const void* buffer, OdUInt32 n) override;

protected:
    explicit OdDgOle2StreamPortableImpl(CfStream* stream) : stream_(stream) {}
    ~OdDgOle2StreamPortableImpl() override;

private:
    template <class, class>
    friend class OdRxObjectImpl;
    friend class OdDgOle2StoragePortableImpl;
    CfStream* stream_;
    OdDgOle2StoragePtr parent_;
};

class OdDgOle2StoragePortableIterator : public OdRxIterator {
public:
    static OdRxIteratorPtr createFor(OdDgOle2StoragePortableImpl* storage);
    bool done() const override;
    bool next() override;
    // The current child opened anew: a storage or a stream object; null when done.
    OdRxObjectPtr object() const override;
    // The listing entry under the iterator (kind and name), for callers that need no object.
    const CfEntryInfo* current() const;

protected:
    OdDgOle2StoragePortableIterator() = default;

private:
    template <class, class>
    friend class OdRxObjectImpl;
    OdSmartPtr<OdDgOle2StoragePortableImpl> storage_;
    std::vector<CfEntryInfo> entries_;
    size_t index_ = 0;
};

namespace dgn {
std::u16string toU16(const OdString& s);
OdString fromU16(const std::u16string& s);
}  // namespace dgn
