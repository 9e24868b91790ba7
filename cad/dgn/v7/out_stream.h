#pragma once
// The writer side of the V7 encodings over a kit byte stream: words, longs high word first, native
// longs and D-floats. The record writer builds on it; the linkage writer uses it today.

#include "cadkit/Kit.h"

class CIsffOutStream {
public:
    explicit CIsffOutStream(OdStreamBufPtr stream) : stream_(std::move(stream)) {}

    bool is3d = false;
    double scale = 1.0;

    OdStreamBuf* stream() const { return stream_.get(); }
    void writeByte(OdUInt8 value) { stream_->putByte(value); }
    void writeWord(OdUInt16 value);
    void writeLong(OdInt32 value);
    void writeNativeLong(OdInt32 value);
    void writeDouble(double value);
    void writeBytes(const void* data, OdUInt32 count) { stream_->putBytes(data, count); }

private:
    OdStreamBufPtr stream_;
};
