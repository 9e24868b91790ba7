#include "v7/solid_records.h"

#include "platform/common/byte_order.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"

// ---- the cone ----

void CIsffCone3D::setCentre1(const OdGePoint3d& value) {
    centre1 = value;
    touched();
}

void CIsffCone3D::setCentre2(const OdGePoint3d& value) {
    centre2 = value;
    touched();
}

void CIsffCone3D::setRadius1(double value) {
    radius1 = value;
    touched();
}

void CIsffCone3D::setRadius2(double value) {
    radius2 = value;
    touched();
}

void CIsffCone3D::setConeRotation(const double m[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[r][c] = m[r][c];
    touched();
}

void CIsffCone3D::setConeFlag15(bool on) {
    coneFlags = on ? OdUInt16(coneFlags | 0x8000) : OdUInt16(coneFlags & 0x7FFF);
    touched();
}

void CIsffCone3D::setConeKind(int kind) {
    coneFlags = OdUInt16((coneFlags & ~7u) | (OdUInt32(kind) & 7u));
    touched();
}

void CIsffCone3D::touched() {
    // The writer encodes every field from now on: the record is a whole cone again.
    changed = true;
    complete = true;
}

void decodeCone(CIsffCone3D& record, bool threeD, double divisor) {
    // Its flags, rotation, two centres and two radii: a cone cut short of them is told by its
    // length, so that a design of many reads as fast as a sound one.
    const OdUInt64 pointBytes = threeD ? 24 : 16;
    if (record.dataSize() < 2 + (threeD ? 16 : 4) + 2 * (pointBytes + 8)) {
        record.complete = false;
        return;
    }
    const OdUInt8 empty = 0;
    CIsffInStream in(record.body.size() ? static_cast<const void*>(record.body.getPtr()) : &empty, record.dataSize());
    in.is3d = threeD;
    in.uorScale = divisor;
    OdUInt16 flags = 0;
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    OdGePoint3d c1, c2;
    double r1 = 0, r2 = 0;
    try {
        flags = in.readWord();
        in.readRotation(m);
        in.readDoublePoint(c1);
        in.readDouble(r1);
        in.readDoublePoint(c2);
        in.readDouble(r2);
    } catch (const OdError&) {
        // Only a cone read whole takes the values; a cut one keeps its bytes and is told.
        record.complete = false;
        return;
    }
    record.complete = true;
    record.coneFlags = flags;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) record.rotation[r][c] = m[r][c];
    record.centre1 = c1;
    record.centre2 = c2;
    record.radius1 = r1 / divisor;
    record.radius2 = r2 / divisor;
}

void encodeConeBody(CIsffOutStream& out, const CIsffCone3D& record) {
    out.writeWord(record.coneFlags);
    out.writeRotation(record.rotation);
    const auto writeCentre = [&out](const OdGePoint3d& p) {
        out.writeDouble(p.x * out.scale);
        out.writeDouble(p.y * out.scale);
        if (out.is3d) out.writeDouble(p.z * out.scale);
    };
    writeCentre(record.centre1);
    out.writeDouble(record.radius1 * out.scale);
    writeCentre(record.centre2);
    out.writeDouble(record.radius2 * out.scale);
}

void writeConeForOutput(CIsffOutStream& out, CIsffCone3D& record) {
    out.beginElement(record);
    out.writeDispHeader(record);
    encodeConeBody(out, record);
    const OdUInt32 links = record.attributeBytes.size();
    if (record.linkagesChanged || !links) {
        out.finishDispElement(record);
        return;
    }
    // The linkages as read follow the new fields.
    out.attrIndexPending = false;
    if (out.tell() % 2) out.writeByte(0);
    out.patchWord(out.attrIndexPosition - 2, OdUInt16((out.tell() - out.attrIndexPosition) / 2));
    out.writeBytes(record.attributeBytes);
}

std::unique_ptr<CRecHeader> readConeElement(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffCone3D>(word);
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    decodeCone(*record, stream.is3d, stream.uorScale);
    return record;
}

// ---- the surface and the solid ----

CIsffSurface3D::CIsffSurface3D(OdUInt16 word) : CIsffRawComplex(word) {
    properties = OdUInt16(properties | dgn7::kAttributesPresent);
    attributes.push_back(std::make_unique<CDMRSAttrib>());
}

void CIsffSurface3D::setBoundaryCount(OdUInt8 value) {
    boundaryCount = value;
    if (dataSize() >= dgn7::kSurfaceDataBytes) body[dgn7::kBoundaryCountAt] = value;
}

void CIsffSurface3D::setSurfaceType(OdUInt8 value) {
    surfaceType = value;
    if (dataSize() >= dgn7::kSurfaceDataBytes) body[dgn7::kSurfaceTypeAt] = value;
}

std::unique_ptr<CRecHeader> readSurfaceElement(CIsffInStream& stream, OdUInt16 word) {
    const OdUInt64 start = stream.bodyStart - 4;
    const OdUInt64 afterHeader = stream.position();
    auto record = std::make_unique<CIsffSurface3D>(word);
    record->attributes.clear();  // the element's linkages are the ones it stores, read once
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    // The count comes first, so that a body cut after it still takes its components along. Cut
    // before it, the element is read again as its bytes alone: the components that follow are
    // read as elements of their own.
    if (record->dataSize() < 4) {
        stream.seek(afterHeader);
        auto cut = std::make_unique<CIsffCutSurface>(word);
        stream.readDispHeader(*cut);
        stream.readRestOfElement(cut->body);
        return cut;
    }
    const OdUInt16 count = load_le16(record->body.getPtr() + 2);
    {
        dgn7::Nesting nesting(stream);
        readRecords(stream, -1, record->components, count);
    }
    // The loop leaves the next element's position after the last component it took.
    const OdUInt16 words = load_le16(record->body.getPtr());
    const OdUInt64 wordsEnd = start + 38 + 2 * OdUInt64(words) + record->attributeBytes.size();
    record->componentsPastWords = words != 0 && stream.nextElement > wordsEnd;
    record->complete = record->dataSize() >= dgn7::kSurfaceDataBytes;
    if (!record->complete) return record;
    record->surfaceType = record->body[dgn7::kSurfaceTypeAt];
    record->boundaryCount = record->body[dgn7::kBoundaryCountAt];
    return record;
}

// ---- made by Create ----

std::unique_ptr<CRecHeader> makeSolidRecord(int type) {
    const OdUInt16 word = OdUInt16(dgn7::headerWord(type, 1) | dgn7::kDeletedBit);
    if (type == 23) {
        auto cone = std::make_unique<CIsffCone3D>(word);
        cone->changed = true;
        return cone;
    }
    auto surface = std::make_unique<CIsffSurface3D>(word);
    surface->body.resize(dgn7::kSurfaceDataBytes, 0);
    return surface;
}
