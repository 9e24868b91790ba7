// Copying reference attachments: the symbology translation after a copy into another design,
// the copy itself, what a reference collector is told and the attribute step before drawing.

#include "references/reference_copy.h"

#include "cadkit/gi_traits.h"
#include "references/reference_classes.h"
#include "../geometry/matrix.h"

namespace dgn::refs {

OdUInt64 translateHandle(OdUInt64 handle, const SymbologyIdMap& map, bool clearIfUnmapped) {
    if (handle == 0) return 0;
    OdUInt64 copy = 0;
    if (map.copiedHandle(handle, copy)) return copy;
    return clearIfUnmapped ? 0 : handle;
}

}  // namespace dgn::refs

void CDGReferenceElement::translateSymbologyIds(const dgn::refs::SymbologyIdMap& map) {
    OdDgDatabase* destination = map.destination();
    if (destination && getDisplayHeader()) {
        if (destination->getLevelTable(OdDg::kForRead)) setLevelEntryIdCounted(map.translateLevelId(levelEntryId()));
        // The built-in line styles 0 to 7 are the same in every design.
        const OdInt32 style = lineStyle();
        if (style > 7) setLineStyle(map.translateLineStyleId(style));
        setColorIndex(map.translateColorIndex(colorIndex()));
    }
    relatedHandle = dgn::refs::translateHandle(relatedHandle, map, false);
}

OdRxObjectPtr OdDgReferenceAttachmentHeader::clone() const {
    return OdRxObjectPtr(dgn::copyWithComponents(this).get());
}

void OdDgReferenceAttachmentHeader::collectReferences(dgn::refs::ReferenceCollector& collector) const {
    const CDGReferenceElement* r = refImpl();
    // Elements without display data refer to no level or line style.
    if (const_cast<CDGReferenceElement*>(r)->getDisplayHeader()) {
        const OdDgElementId level = r->levelId();
        if (level.isNotNull()) collector.addReference(level);
        const OdDgElementId style = r->lineStyleId();
        if (style.isNotNull()) collector.addReference(style);
    }
    for (OdDgElementIteratorPtr it = createIterator(); !it->isDone(); it->advance())
        collector.addReference(it->currentId());
    if (const OdDgLevelTablePtr table = findReferenceLevelTable()) collector.addReference(table->elementId());
}

OdUInt32 OdDgReferenceAttachmentHeader::subSetAttributes(OdGiDrawableTraits* traits) const {
    auto* sub = dynamic_cast<OdGiSubEntityTraits*>(traits);
    if (!sub) return 1;
    const CDGReferenceElement* r = refImpl();
    sub->setLayer(r->levelEntryId() != 0 ? static_cast<OdDbStub*>(r->levelId()) : nullptr);
    return 1;
}
