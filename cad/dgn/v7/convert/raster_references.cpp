// V7 raster references (type 90): an image file placed on the design, a complex element whose
// components are type-90 elements with the complex bit set. The read loop keeps the header raw
// with its components; the bodies are decoded here into a V8 raster attachment.
//
// Header body (bytes 36 on): the component words (long), the kind and a byte, the file name (66
// bytes), a byte, the colour index, a long, the origin (three D-floats) and the extents (two
// D-floats), the logical name (24 bytes) and the description (42 bytes), the display flags (bits
// 15 down to 8 one per view, view 0 first). A text is the bytes up to its zero byte, the rest of
// its field skipped; one that fills its field runs on to its zero byte, but never past the
// element's end. Component body: the kind and a byte, then for kind 1 two range longs and a byte
// (the second long the colour: 0 for index 255, else index long - 1).

#include <cmath>
#include <string>

#include "raster/raster_classes.h"
#include "tables/color_table.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

namespace {

// A text of a field of `width` bytes; never past the element's end.
std::string readText(ElementBody& body, OdUInt64 width) {
    CIsffInStream& in = body.in();
    std::string text;
    OdUInt64 used = 0;
    while (body.left() > 0) {
        const OdUInt8 c = in.readByte();
        ++used;
        if (c == 0) break;
        text.push_back(char(c));
    }
    for (; used < width && body.left() > 0; ++used) in.readByte();
    return text;
}

double readDFloat(ElementBody& body) {
    double v = 0.0;
    if (body.left() >= 8) body.in().readDouble(v);
    return std::isfinite(v) ? v / body.in().uorScale : 0.0;
}

}  // namespace

RasterReference readRasterReference(CIsffRawElement& raw, bool threeD) {
    RasterReference r;
    ElementBody body = bodyOf(raw, threeD);
    CIsffInStream& in = body.in();
    if (body.left() < 6) return r;
    OdInt32 words = 0;
    in.readLong(words);
    r.kind = in.readByte();
    in.readByte();
    r.fileName = readText(body, 66);
    if (body.left() >= 2) {
        in.readByte();
        r.colorIndex = in.readByte();
    }
    if (body.left() >= 4) {
        OdInt32 longA = 0;
        in.readLong(longA);
    }
    r.origin.x = readDFloat(body);
    r.origin.y = readDFloat(body);
    r.origin.z = readDFloat(body);
    r.extentX = readDFloat(body);
    r.extentY = readDFloat(body);
    r.logicalName = readText(body, 24);
    r.description = readText(body, 42);
    if (body.left() >= 2) r.displayFlags = in.readWord();
    // The kind and the colour of the last component (a component of another kind, or none: the
    // header's own).
    if (auto* list = raw.getComponents(); list && list->count() > 0) {
        if (auto* last = dynamic_cast<CIsffRawElement*>(list->getAt(list->count() - 1))) {
            ElementBody c = bodyOf(*last, threeD);
            if (c.left() >= 2) {
                r.kind = c.in().readByte();
                c.in().readByte();
                if (r.kind == 1 && c.left() >= 8) {
                    OdInt32 long1 = 0, long2 = 0;
                    c.in().readRangeLong(long1);
                    c.in().readRangeLong(long2);
                    r.componentColor = long2;
                }
            }
        }
    }
    return r;
}

OdDgElementPtr convertRasterReference(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                      OdDgElement*, bool&) {
    CIsffRawElement& raw = rawElement(record);
    // A component is read with its header.
    if (raw.isComplexComponent()) return OdDgElementPtr();
    const RasterReference r = readRasterReference(raw, designIs3d(context, database));
    OdDgRasterAttachmentHeaderPtr a = OdDgRasterAttachmentHeader::createObject();
    a->setFileName(OdString::fromUtf8(r.fileName));
    a->setOrigin(r.origin);
    a->setExtent(r.extentX, r.extentY);
    for (OdUInt32 view = 0; view < 8; ++view) a->setShownInView(view, (r.displayFlags >> (15 - view)) & 1u);
    if (r.kind == 1 && database) {
        // The stored value counts from 1; only its low byte names an entry.
        const OdUInt32 index = r.componentColor == 0 ? 255u : OdUInt32(OdUInt8(OdUInt32(r.componentColor) - 1u));
        a->setForegroundColor(dgn::getColorRGB(database, index));
        a->setBackgroundColor(dgn::getColorRGB(database, r.colorIndex));
    }
    return OdDgElementPtr(a.get());
}

}  // namespace dgn7
