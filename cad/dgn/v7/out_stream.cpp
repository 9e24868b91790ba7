#include "v7/out_stream.h"

#include "cadkit/stream_bytes.h"
#include "v7/in_stream.h"

void CIsffOutStream::writeWord(OdUInt16 value) { cadkit::writeLe16(stream_, value); }

void CIsffOutStream::writeLong(OdInt32 value) {
    writeWord(OdUInt16(OdUInt32(value) >> 16));
    writeWord(OdUInt16(OdUInt32(value) & 0xFFFF));
}

void CIsffOutStream::writeNativeLong(OdInt32 value) { cadkit::writeLe32(stream_, OdUInt32(value)); }

void CIsffOutStream::writeDouble(double value) {
    OdUInt8 b[8];
    encodeVaxDouble(value, b);
    stream_->putBytes(b, 8);
}
