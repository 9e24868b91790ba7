// Reference attachments: the record's name, origins, transformation, scale, flags and clip points
// onto a V8 attachment placed in its owner, then a level mask per view and the attachment's own
// level table holding the record's level symbology. The attachment's name stays data: it is
// resolved (inside the allowed folders) only when the attachment is drawn. Reference orders: the
// file numbers of the record kept for the end pass, which puts the attachments' handles in.

#include "v7/convert/references.h"

#include <algorithm>
#include <string>

#include "database/database.h"
#include "references/reference_classes.h"
#include "tables/collection.h"
#include "tables/level.h"
#include "v7/convert/v7_module.h"
#include "v7/reference_records.h"
#include "views/level_mask.h"

namespace dgn7 {

namespace {

std::u16string lastComponent(const OdString& text) {
    std::u16string s(text.c_str(), std::size_t(text.getLength()));
    const auto cut = s.find_last_of(u"\\/");
    return cut == std::u16string::npos ? s : s.substr(cut + 1);
}

std::u16string lowerAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

// What the reader bounded, told as repairs: the attachment still converts with what it holds.
void tellDamage(Dgn7Converter& context, OdDgDatabase* database, const CIsffReference& ref) {
    if (!ref.complete)
        context.noteRepair(ref, OdString(u"a reference attachment cut short: its later fields keep their defaults"));
    if (ref.clipCountBounded) {
        OdString text;
        text.format(u"a reference attachment's clip point count %d was bounded to the %d points it holds",
                    int(ref.storedClipCount), int(ref.clipPoints.size()));
        context.noteRepair(ref, text);
    }
    // A design attaching itself: kept, its drawing stops at the design already drawn.
    const OdString own = database ? database->getFilename() : OdString();
    const std::u16string name = lowerAscii(lastComponent(ref.fileName));
    if (!own.isEmpty() && !name.empty() && name == lowerAscii(lastComponent(own)))
        context.noteRepair(ref, OdString(u"a reference attachment names the design itself"));
}

// The attachment's own level table, made empty: the attached design is not opened for it. It is
// kept among the design's non-model elements under the attachment's handle, where the
// attachment's drawing finds it.
OdDgLevelTablePtr ownLevelTable(OdDgDatabase* database, OdDgReferenceAttachmentHeader& attachment) {
    if (OdDgLevelTablePtr kept = attachment.findReferenceLevelTable()) return kept;
    const OdUInt64 handle = OdUInt64(attachment.elementId().getHandle());
    if (!database || handle == 0) return OdDgLevelTablePtr();
    OdDgLevelTablePtr table = OdDgLevelTable::createObject();
    auto* impl = dynamic_cast<CDGLevelTable*>(table->impl());
    if (!impl) return OdDgLevelTablePtr();
    impl->referenceHandle = handle;
    database->getNonModelElementCollection(OdDg::kForWrite)->collection()->addComponent(table.get());
    return table;
}

void convertLevelSymbology(OdDgDatabase* database, OdDgReferenceAttachmentHeader& attachment,
                           const CIsffReference& ref) {
    OdDgLevelTablePtr table = ownLevelTable(database, attachment);
    if (!table) return;
    bool color = false, weight = false, style = false;
    ref.getSymbologyOverrides(color, weight, style);
    for (int j = 1; j <= dgn7::kReferenceLevels; ++j) {
        OdUInt16 w = 0;
        ref.getLevelSymbology(w, j - 1);
        OdDgLevelTableRecordPtr level;
        const OdDgElementId found = table->getAtNumber(OdUInt32(j));
        const bool made = found.isNull();
        if (!made) level = OdDgLevelTableRecord::cast(found.openElement(OdDg::kForWrite).get());
        if (!level) {
            level = OdDgLevelTableRecord::createObject();
            OdString name;
            name.format(u"Level %d", j);
            level->setName(name);
        }
        level->setIsDisplayedFlag(true);
        level->setUseOverrideColorFlag(color);
        level->setUseOverrideLineWeightFlag(weight);
        level->setUseOverrideLineStyleFlag(style);
        level->setOverrideColorIndex(w >> 8);
        level->setOverrideLineStyleEntryId(w & 7);
        level->setOverrideLineWeight((w >> 3) & 31);
        level->setIsPlotFlag(true);
        level->setIsFrozenFlag(false);
        level->setFlagBit10(false);
        if (made) table->add(level.get());
    }
}

// True when the clip points reach the edges of the V7 coordinate range on every side.
bool clipsWholeRange(I_dgReference& ref) {
    const int n = ref.getClipPointCount();
    if (n < 3) return false;
    constexpr double kEdge = 2147483646.0;
    double lowX = 0, highX = 0, lowY = 0, highY = 0;
    for (int i = 0; i < n; ++i) {
        OdGePoint3d p;
        ref.getClipPoint(i, p);
        lowX = std::min(lowX, p.x), highX = std::max(highX, p.x);
        lowY = std::min(lowY, p.y), highY = std::max(highY, p.y);
    }
    return lowX <= -kEdge && highX >= kEdge && lowY <= -kEdge && highY >= kEdge;
}

}  // namespace

void splitReferenceName(const OdString& name, OdString& fileName, OdString& fullFileName) {
    const std::u16string whole(name.c_str(), std::size_t(name.getLength()));
    const std::u16string last = lastComponent(name);
    fileName = OdString(last.c_str(), int(last.size()));
    fullFileName = last.size() == whole.size() ? OdString() : name;
}

OdDgElementPtr convertReference(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                OdDgElement* owner, bool& placed) {
    auto* ref = dynamic_cast<CIsffReference*>(&record);
    const int level = record.getLevel();
    if (!ref || (level != 9 && level != 5))
        throw OdError(eInvalidInput, OdString(u"a reference attachment without its element data"));
    tellDamage(context, database, *ref);
    const OdUInt8 fileNumber = ref->getFileNumber();

    OdDgReferenceAttachmentHeaderPtr attachment = OdDgReferenceAttachmentHeader::createObject();
    OdString fileName, fullFileName;
    splitReferenceName(ref->getFileName(), fileName, fullFileName);
    if (!fullFileName.isEmpty()) attachment->setFullFileName(fullFileName);
    attachment->setFileName(fileName);
    attachment->setDescription(ref->getDescription());
    attachment->setLogicalName(ref->getLogicalName());
    // Units of resolution, as every coordinate of the element pass.
    attachment->setMasterOrigin(ref->getMasterOrigin());
    attachment->setReferenceOrigin(ref->getReferenceOrigin());
    double m[9];
    ref->getTransformation(m);
    attachment->setRotation(rotationToTransform(m));
    attachment->setScale(ref->getScale());
    attachment->setDrawFlag(0x2, ref->getDisplayFlag());
    attachment->setDrawFlag(0x1, ref->getFileFlag());
    // The record's clip points are points of the attaching design; the V8 attachment keeps its
    // clip in the attachment's own plane, from its master origin: carried over as they are, the
    // clip would cut the attached design away wherever the master origin is not the origin.
    const OdGePoint3d master = ref->getMasterOrigin();
    OdGeMatrix3d toPlane;
    const OdGeMatrix3d rotation = rotationToTransform(m);
    const bool turned = !rotation.isSingular(OdGeTol(1e-10));
    if (turned) toPlane = rotation.inverse(OdGeTol(1e-300));
    // A clip around the whole coordinate range is how V7 writes "not clipped": it clips nothing,
    // and its far corners, carried into the attachment's plane, lie beyond any drawable range.
    const int n = clipsWholeRange(*ref) ? 0 : ref->getClipPointCount();
    attachment->setClipPointCount(OdUInt32(n));
    for (int i = 0; i < n; ++i) {
        OdGePoint3d p;
        ref->getClipPoint(i, p);
        const OdGeVector3d offset(p.x - master.x, p.y - master.y, 0.0);
        const OdGeVector3d q = turned ? toPlane * offset : offset;
        attachment->setClipPoint(OdUInt32(i), OdGePoint2d(q.x, q.y));
    }

    placeInOwner(owner, attachment.get());
    placed = true;

    for (OdUInt16 view = 0; view < 8; ++view) {
        OdDgLevelMaskPtr mask = OdDgLevelMask::createObject();
        attachment->addComponent(mask.get());
        mask->setViewIndex(view);
        const OdUInt64 bits = ref->getLevelMask(view);
        for (OdUInt32 j = 1; j <= OdUInt32(dgn7::kReferenceLevels); ++j)
            mask->setLevelVisibility(j, ((bits >> (j - 1)) & 1) != 0);
    }
    convertLevelSymbology(database, *attachment, *ref);

    if (fileNumber != 0 && owner) context.addPendingReference(fileNumber, attachment->elementId(), owner->elementId());
    return attachment;
}

OdDgElementPtr convertReferenceOrder(Dgn7Converter& context, OdDgDatabase*, I_dgRecHeader& record, OdDgElement* owner,
                                     bool& placed) {
    auto* v7 = dynamic_cast<CIsffReferenceOrder*>(&record);
    if (!v7) return OdDgElementPtr();  // another application element: nothing at this level
    OdDgReferenceOrderPtr order = OdDgReferenceOrder::createObject();
    std::vector<OdUInt8> numbers;
    for (int i = 0; i < v7->fileNumberCount(); ++i) {
        numbers.push_back(v7->fileNumberAt(i));
        order->insertReferenceAt(-1, ~OdUInt64(0));
    }
    placeInOwner(owner, order.get());
    placed = true;
    context.addReferenceOrder(order->elementId(), std::move(numbers));
    return order;
}

}  // namespace dgn7
