// V7 raster headers (type 87) and their data elements (88) into V8 raster headers and
// components. The read loop keeps both raw (the header with its data elements as components);
// the bodies are decoded here.
//
// Header body (bytes 36 on): the component words (long), the raster flags, colour bytes A and B,
// width, height, a range long, a D-float, the pixel size (D-float, units of resolution), the
// origin (three longs, also in 2D), the point count and the points (2D: x, y; 3D: x, y, z).
// Data body: the flags, colour bytes A and B, column and row offsets, pixel count, then the data:
// format 2 the pixel count in bytes (an odd count padded with one zero byte), format 9 the rest of
// the element, other formats none. Flags bits 0, 1, 2 and 9 and the format go over; colour byte A
// becomes the background index byte, B the foreground one, as the V8 records place them.

#include <algorithm>

#include "raster/raster_header.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

namespace {

constexpr OdUInt16 kCarriedFlags = 0x0207;  // bits 0, 1, 2 and 9

template <class Raster>
void applyRasterFlags(Raster& r, OdUInt16 flags, OdUInt8 colorA, OdUInt8 colorB) {
    r.flags = OdUInt16((r.flags & ~(kCarriedFlags | dgn::raster::flagbits::kFormatMask)) |
                       (flags & (kCarriedFlags | dgn::raster::flagbits::kFormatMask)));
    r.background = colorA;
    r.foreground = colorB;
}

}  // namespace

OdDgElementPtr convertRasterHeader(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*,
                                   bool&) {
    CIsffRawElement& raw = rawElement(record);
    const bool threeD = designIs3d(context, database);
    ElementBody body = bodyOf(raw, threeD);
    CIsffInStream& in = body.in();
    in.readWord();  // the component words: the read loop bounded the data elements by them
    in.readWord();
    const OdUInt16 flags = in.readWord();
    const OdUInt8 colorA = in.readByte(), colorB = in.readByte();
    const OdUInt16 width = in.readWord(), height = in.readWord();
    OdInt32 headerLong = 0;
    in.readRangeLong(headerLong);
    double headerDouble = 0.0, scale = 0.0;
    in.readDouble(headerDouble);
    in.readDouble(scale);
    OdGePoint3d origin;
    origin.x = in.readScaledLong();
    origin.y = in.readScaledLong();
    origin.z = in.readScaledLong();
    const int count = body.bounded(in.readWord(), threeD ? 12 : 8, context, record, "raster header points");
    OdDgElementPtr out;
    ERasterHeader* header = nullptr;
    if (threeD) {
        OdDgRasterHeader3dPtr h = OdDgRasterHeader3d::createObject();
        ERasterHeader3D* impl = h->headerImpl();
        for (int i = 0; i < count; ++i) {
            OdGePoint3d p;
            in.readPoint(p);
            impl->vertices.append(p);
        }
        header = impl;
        out = OdDgElementPtr(h.get());
    } else {
        OdDgRasterHeader2dPtr h = OdDgRasterHeader2d::createObject();
        ERasterHeader2D* impl = h->headerImpl();
        for (int i = 0; i < count; ++i) {
            OdGePoint3d p;
            in.readPoint(p);
            impl->vertices.append(OdGePoint2d(p.x, p.y));
        }
        header = impl;
        out = OdDgElementPtr(h.get());
    }
    header->width = width;
    header->height = height;
    header->origin = origin;
    header->pixelSize = scale / in.uorScale;
    applyRasterFlags(*header, flags, colorA, colorB);
    header->markImage();
    return out;
}

OdDgElementPtr convertRasterData(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*,
                                 bool&) {
    CIsffRawElement& raw = rawElement(record);
    ElementBody body = bodyOf(raw, designIs3d(context, database));
    CIsffInStream& in = body.in();
    OdDgRasterComponentPtr c = OdDgRasterComponent::createObject();
    ERasterComponent* impl = c->componentImpl();
    const OdUInt16 flags = in.readWord();
    const OdUInt8 colorA = in.readByte(), colorB = in.readByte();
    impl->columnOffset = in.readWord();
    impl->rowOffset = in.readWord();
    impl->pixelCount = in.readWord();
    applyRasterFlags(*impl, flags, colorA, colorB);
    const OdUInt8 format = impl->format();
    OdUInt64 n = 0;
    if (format == dgn::raster::kFormatBytes) {
        n = impl->pixelCount;
        if (n > body.left()) {
            context.noteRepair(record, OdString(u"raster data count past its element"));
            n = body.left();
        }
    } else if (format == dgn::raster::kFormatRunLengths) {
        n = std::min<OdUInt64>(body.left(), 0xFFFF);
    }
    OdBinaryData data;
    // An odd count is held with one zero byte after it, as the element stores it.
    data.resize(static_cast<int>(n + (n % 2)), 0);
    if (n) in.readBytes(data.asArrayPtr(), static_cast<OdUInt32>(n));
    impl->data = data;
    return OdDgElementPtr(c.get());
}

}  // namespace dgn7
