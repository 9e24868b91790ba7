#include "v7/out_stream.h"

#include "v7/in_stream.h"

void CIsffOutStream::writeWord(OdUInt16 value) {
    OdUInt8 b[2] = {OdUInt8(value & 0xFF), OdUInt8(value >> 8)};
    stream_->putBytes(b, 2);
}

void CIsffOutStream::writeLong(OdInt32 value) {
    writeWord(OdUInt16(OdUInt32(value) >> 16));
    writeWord(OdUInt16(OdUInt32(value) & 0xFFFF));
}

void CIsffOutStream::writeNativeLong(OdInt32 value) {
    OdUInt32 u = OdUInt32(value);
    OdUInt8 b[4] = {OdUInt8(u), OdUInt8(u >> 8), OdUInt8(u >> 16), OdUInt8(u >> 24)};
    stream_->putBytes(b, 4);
}

void CIsffOutStream::writeDouble(double value) {
    OdUInt8 b[8];
    encodeVaxDouble(value, b);
    stream_->putBytes(b, 8);
}
