/*
 * Ties V7 element types to the functions that convert them and holds helpers for reading raw
 * elements. addGraphicFamilies registers one function per type with the converter. To decode a
 * record, rawElement narrows it, bodyOf opens its bytes as a stream, and ElementBody::bounded
 * checks a count before its items are read.
 */
#include "v7/convert/graphics.h"

#include "geometry/quaternion.h"
#include "models/model_classes.h"
#include "v7/convert/bsplines.h"
#include "v7/convert/dimensions.h"
#include "v7/convert/multilines.h"
#include "v7/convert/references.h"
#include "v7/convert/shared_cells.h"
#include "v7/convert/solids.h"
#include "v7/convert/tags.h"

namespace dgn7 {

void addGraphicFamilies(Dgn7Converter& converter) {
    for (int type : {3, 4, 6, 11, 13, 22}) converter.setFamily(type, convertLinear);
    for (int type : {15, 16}) converter.setFamily(type, convertArc);
    for (int type : {12, 14}) converter.setFamily(type, convertChain);
    converter.setFamily(2, convertCell);
    converter.setFamily(1, convertLibraryCell);
    converter.setFamily(17, convertText);
    converter.setFamily(7, convertTextNode);
    converter.setFamily(87, convertRasterHeader);
    converter.setFamily(88, convertRasterData);
    converter.setFamily(90, convertRasterReference);
    converter.setFamily(33, convertDimensionFamily);
    converter.setFamily(36, convertMultiLineFamily);
    converter.setFamily(34, convertSharedCellDefinition);
    converter.setFamily(35, convertSharedCellInstance);
    converter.setFamily(27, convertBSplineCurveFamily);
    converter.setFamily(24, convertBSplineSurfaceFamily);
    addSolidFamilies(converter);
    converter.setFamily(37, convertTagFamily);
    converter.setFamily(100, convertReference);
    converter.setFamily(66, convertReferenceOrder);
}

// The design settings decide when present; else the active model, or the default one when none is
// active. Without a database or model the answer is false.
bool designIs3d(const Dgn7Converter& context, OdDgDatabase* database) {
    if (context.designSettings) return context.designSettings->is3d();
    if (!database) return false;
    OdDgElementId id = database->getActiveModelId();
    if (id.isNull()) id = database->getDefaultModelId();
    OdDgModelPtr model = id.isNull() ? OdDgModelPtr() : OdDgModel::cast(id.openElement(OdDg::kForRead).get());
    return model && model->isThreeDimensional();
}

// An empty body is replaced by the address of empty_ with length 0. A body of 100 bytes with 24 of
// linkages has its data end at 76; linkages larger than the body give 0 instead of wrapping.
ElementBody::ElementBody(const OdArray<OdUInt8>& body, bool threeD, OdUInt64 linkageBytes)
    : stream_(body.size() ? static_cast<const void*>(body.getPtr()) : &empty_, OdUInt64(body.size())),
      dataEnd_(OdUInt64(body.size()) > linkageBytes ? OdUInt64(body.size()) - linkageBytes : 0) {
    stream_.is3d = threeD;
    stream_.uorScale = 1.0;
}

OdUInt64 ElementBody::left() {
    const OdUInt64 at = stream_.position();
    // The stream also covers the linkages, so its position can pass dataEnd_, where the unsigned
    // subtraction would wrap.
    return at < dataEnd_ ? dataEnd_ - at : 0;
}

int ElementBody::bounded(int claimed, OdUInt64 bytesEach, Dgn7Converter& context, const I_dgRecHeader& record,
                         const char* what) {
    if (claimed < 0) {
        OdString text;
        text.format(u"a negative %ls count (%d) taken as 0", OdString::fromUtf8(what).c_str(), claimed);
        context.noteRepair(record, text);
        return 0;
    }
    // Room counts from the current position, so the stream must stand at the first item. With 100
    // bytes left and 8 bytes each, a claim of 30 becomes 12. An item size of 0 sets no upper
    // limit.
    const OdUInt64 room = bytesEach ? left() / bytesEach : OdUInt64(claimed);
    if (OdUInt64(claimed) <= room) return claimed;
    OdString text;
    text.format(u"%d %ls claimed, the element holds %llu", claimed, OdString::fromUtf8(what).c_str(),
                static_cast<unsigned long long>(room));
    context.noteRepair(record, text);
    return int(room);
}

CIsffRawElement& rawElement(I_dgRecHeader& record) {
    auto* raw = dynamic_cast<CIsffRawElement*>(&record);
    if (!raw) throw OdError(eInvalidInput, OdString(u"a graphic record without its element data"));
    return *raw;
}

ElementBody bodyOf(CIsffRawElement& record, bool threeD) {
    return ElementBody(record.body, threeD, OdUInt64(record.attributeBytes.size()));
}

// Rows stay rows: a matrix held by columns must be transposed first, or the quaternion describes
// the inverse rotation.
OdDgRotationQuaternion rotationToQuaternion(const double m[3][3]) {
    OdGeMatrix3d t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.entry[r][c] = m[r][c];
    OdDgRotationQuaternion q;
    return OdDgRotationQuaternion::fromMatrix(q, t);
}

}  // namespace dgn7
