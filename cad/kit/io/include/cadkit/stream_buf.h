#pragma once
// Byte streams of the kit: the OdStreamBuf interface, the paged in-memory stream and the flat
// stream over a caller's buffer. A read past the end throws OdError(eEndOfFile) (46) and reads
// nothing; a write that cannot be done throws OdError(eFileWriteError) (49), except a flat
// stream's write past its buffer, which is 46. In both cases the stream is left as it was.

#include <cstddef>
#include <vector>

#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"

namespace cadkit {
// Origins of OdStreamBuf::seek.
enum SeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };
}  // namespace cadkit

class OdStreamBuf : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    // The name the stream was opened with; empty for memory streams.
    virtual OdString fileName();
    virtual OdUInt64 length() = 0;
    virtual OdUInt64 tell() = 0;
    // Moves to a position in [0, length()] and answers it; any other target throws
    // OdError(eEndOfFile) and leaves the position.
    virtual OdUInt64 seek(OdInt64 offset, cadkit::SeekOrigin origin) = 0;
    virtual bool isEof();
    virtual OdUInt8 getByte();
    virtual void getBytes(void* buffer, OdUInt32 count) = 0;
    virtual void putByte(OdUInt8 value);
    virtual void putBytes(const void* data, OdUInt32 count) = 0;
    virtual void rewind();
    // Cuts the stream at the current position.
    virtual void truncate() = 0;
    // Appends bytes [sourceStart, sourceEnd) of this stream (sourceEnd 0: up to the end) at the
    // destination's position; this stream is left at sourceEnd.
    virtual void copyDataTo(OdStreamBuf* destination, OdUInt64 sourceStart = 0, OdUInt64 sourceEnd = 0);
    // The share flags the stream was opened with (recorded only).
    virtual OdUInt32 getShareMode();
};
typedef OdSmartPtr<OdStreamBuf> OdStreamBufPtr;

// A stream in memory, grown in pages as it is written.
class OdMemoryStream : public OdStreamBuf {
public:
    // pageSize 0 is OdError(eInvalidInput).
    static OdSmartPtr<OdMemoryStream> createNew(OdUInt32 pageSize = 1024);

    OdUInt32 pageSize() const { return pageSize_; }

    OdUInt64 length() override { return length_; }
    OdUInt64 tell() override { return position_; }
    OdUInt64 seek(OdInt64 offset, cadkit::SeekOrigin origin) override;
    void getBytes(void* buffer, OdUInt32 count) override;
    void putBytes(const void* data, OdUInt32 count) override;
    void truncate() override;

protected:
    explicit OdMemoryStream(OdUInt32 pageSize);

private:
    OdUInt32 pageSize_;
    std::vector<std::vector<OdUInt8>> pages_;
    OdUInt64 length_ = 0;
    OdUInt64 position_ = 0;
};
typedef OdSmartPtr<OdMemoryStream> OdMemoryStreamPtr;

// A stream over a caller's buffer of fixed size, not copied; the caller keeps the buffer alive
// while the stream is used. Its length is the buffer's size; reads and writes beyond it throw
// OdError(eEndOfFile) and change nothing.
class OdFlatMemStream : public OdStreamBuf {
public:
    static OdSmartPtr<OdFlatMemStream> createNew(void* buffer, OdUInt64 size, OdUInt64 position = 0);

    void* data() const { return buffer_; }

    OdUInt64 length() override { return size_; }
    OdUInt64 tell() override { return position_; }
    OdUInt64 seek(OdInt64 offset, cadkit::SeekOrigin origin) override;
    void getBytes(void* buffer, OdUInt32 count) override;
    void putBytes(const void* data, OdUInt32 count) override;
    // The buffer's size is fixed: OdError(eNotApplicable).
    void truncate() override;

protected:
    OdFlatMemStream(void* buffer, OdUInt64 size, OdUInt64 position);

private:
    OdUInt8* buffer_;
    OdUInt64 size_;
    OdUInt64 position_;
};
typedef OdSmartPtr<OdFlatMemStream> OdFlatMemStreamPtr;

namespace cadkit::detail {
// The position seek(offset, origin) would reach in a stream of `length` at `position`; throws
// OdError(eEndOfFile) when it lies outside [0, length].
OdUInt64 seekTarget(OdUInt64 position, OdUInt64 length, OdInt64 offset, SeekOrigin origin);
}  // namespace cadkit::detail
