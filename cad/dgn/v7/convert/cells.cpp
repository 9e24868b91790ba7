// Cells (2): a Radix-50 name, class and levels, the range, a transformation of longs over
// 214748.36475 and the origin; the dispatcher converts the components into the cell. Library cell
// headers (1): each becomes a model of its own in the design's units, holding its components.

#include <algorithm>

#include "cells/cell_classes.h"
#include "database/database.h"
#include "models/model_classes.h"
#include "models/units.h"
#include "platform/common/byte_order.h"
#include "v7/convert/graphics.h"
#include "v7/convert/v7_module.h"

namespace dgn7 {

namespace {

OdUInt32 rad50Long(CIsffInStream& in) {
    const OdUInt32 high = in.readWord();
    return (high << 16) | in.readWord();
}

}  // namespace

OdString decodeCellDescription(const OdUInt16 words[9]) {
    OdString text;
    for (int i = 0; i < 8; i += 2) text += decodeRad50((OdUInt32(words[i]) << 16) | words[i + 1]);
    text += decodeRad50(OdUInt32(words[8]) << 16);
    std::u16string s(text.c_str(), std::size_t(text.getLength()));
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return OdString(s.c_str(), int(s.size()));
}

OdDgElementPtr convertCell(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*, bool&) {
    CIsffRawElement& raw = rawElement(record);
    const bool threeD = designIs3d(context, database);
    ElementBody body = bodyOf(raw, threeD);
    CIsffInStream& in = body.in();
    in.readWord();  // the component words: the read loop bounded the components by them
    const OdString name = decodeRad50(rad50Long(in));
    in.readWord();                              // class
    for (int i = 0; i < 4; ++i) in.readWord();  // levels, kept by nothing in V8
    OdGePoint3d low, high, origin;
    in.readPoint(low);
    in.readPoint(high);
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < (threeD ? 3 : 2); ++r)
        for (int c = 0; c < (threeD ? 3 : 2); ++c) m[r][c] = in.readScaledLong(kCellMatrixDivisor);
    in.readPoint(origin);
    if (threeD) {
        OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
        cell->setOrigin(origin);
        OdGeMatrix3d t;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t[r][c] = m[r][c];
        // A singular matrix (a cell placed flat) keeps the identity.
        cell->setTransformation(t);
        cell->setName(name);
        return cell;
    }
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    cell->setOrigin(OdGePoint2d(origin.x, origin.y));
    OdGeMatrix2d t;
    t[0][0] = m[0][0], t[0][1] = m[0][1], t[1][0] = m[1][0], t[1][1] = m[1][1];
    cell->setTransformation(t);
    cell->setName(name);
    return cell;
}

OdDgElementPtr convertLibraryCell(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                  OdDgElement* owner, bool& placed) {
    auto* header = dynamic_cast<CIsffCellHeader*>(&record);
    if (!header) throw OdError(eInvalidInput, OdString(u"a library cell without its element data"));
    if (!database) throw OdError(eInvalidInput);
    // A library cell inside another element has no model to become: left out.
    OdDgModelPtr design = OdDgModel::queryPtr(owner);
    if (!design) return OdDgElementPtr();
    const OdArray<OdUInt8>& b = header->body;  // from byte 28 on
    if (b.size() < 42) throw OdError(eEndOfFile, OdString(u"a library cell header cut short"));
    const auto word = [&b](int at) { return load_le16(b.getPtr() + at); };
    const OdString name = decodeRad50((OdUInt32(word(4)) << 16) | word(6));
    OdUInt16 description[9];
    for (int i = 0; i < 9; ++i) description[i] = word(24 + 2 * i);

    OdDgModelPtr model = OdDgModel::createObject();
    model->setName(name);
    model->setDescription(decodeCellDescription(description));
    model->setThreeDimensional(designIs3d(context, database));
    model->setModelType(2);
    // The design's units, storage and global origin; the components arrive in units of
    // resolution like the design's own, and the model then goes to master units.
    dgn::UnitDefinition storage = design->getStorageUnit();
    if (model->setStorageUnit(storage, design->getUorsPerStorageUnit()) != eOk ||
        model->setMasterUnit(design->getMasterUnit()) != eOk || model->setSubUnit(design->getSubUnit()) != eOk ||
        model->setWorkingUnitLevel(dgn::kUors) != eOk)
        throw OdError(eInvalidInput, OdString(u"a library cell model could not take the design's units"));
    model->setOriginPoint(design->getOriginPoint());
    database->getModelTable(OdDg::kForWrite)->add(model.get());
    database->setActiveModelId(model->elementId());
    placed = true;
    context.convertRecords(database, &header->components, model.get());
    if (model->setWorkingUnitLevel(dgn::kMasterUnits) != eOk)
        throw OdError(eInvalidInput, OdString(u"a library cell model could not go to master units"));
    // Its components are converted already: nothing for the dispatcher to add.
    return OdDgElementPtr();
}

}  // namespace dgn7
