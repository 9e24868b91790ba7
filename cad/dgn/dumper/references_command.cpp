// dgn-inspect references: the reference attachments of a design, what each resolves to, its
// units, scales, clip and the overrides and level masks it carries; then the reference orders.

#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"
#include "element_text.h"
#include "references/reference_classes.h"
#include "references/reference_clip.h"
#include "references/reference_resolve.h"
#include "views/level_mask.h"

namespace dgn::inspect {
namespace {

// Namespace-scope static, so the services object outlives the database that references() holds in
// a local pointer.
OdStaticRxObject<OdDgHostAppServices> gReferenceServices;

// Walks the level table of the database the attachment resolved to and asks the mask about each
// entry id, so the ids are that design's own. With levels 1, 2 and 3, of which the mask hides 2
// and 3, the result is "2,3". An unresolved attachment has no table to walk and gives an empty
// string, the same text as a mask that hides nothing; the resolved= field of the attachment's line
// tells the two apart.
std::string hiddenLevels(const OdDgLevelMask& mask, OdDgDatabase* attached) {
    std::string out;
    const OdDgLevelTablePtr table = attached ? attached->getLevelTable() : OdDgLevelTablePtr();
    if (!table) return out;
    for (OdDbStub* stub : table->recordIds()) {
        const OdDgLevelTableRecordPtr level =
            OdDgLevelTableRecord::queryPtr(OdDgElementId(stub).openElement(OdDg::kForRead).get());
        // A record that is not a level is passed over before its entry id is asked for.
        if (!level || mask.getLevelVisibility(level->getLevelEntryId())) continue;
        out += (out.empty() ? "" : ",") + std::to_string(level->getLevelEntryId());
    }
    return out;
}

// The attachment is resolved once and the result kept until the end, because the effective scale
// and the level masks below both need the database it found.
void printAttachment(const OdDgReferenceAttachmentHeader& a) {
    const dgn::refs::Resolution found = dgn::refs::resolveAttachment(&a);
    std::printf("attachment h=%s file=\"%s\" full=\"%s\" model=\"%s\" logical=\"%s\"", hex(handleOf(a)).c_str(),
                a.getFileName().toUtf8().c_str(), a.getFullFileName().toUtf8().c_str(),
                a.getModelName().toUtf8().c_str(), a.getLogicalName().toUtf8().c_str());
    if (found.database)
        std::printf(" resolved=%s", found.path.empty() ? "own" : found.path.c_str());
    else
        std::printf(" resolved=unresolved why=\"%s\"", found.reason.c_str());
    std::printf("\n  units=%u scale=%.12g", a.getUnits(), a.getScale());
    // An OdError here costs only the effective= field. Left uncaught, it would leave this function
    // in mid-line and lose the origins, the clip and the components.
    try {
        if (found.database) std::printf(" effective=%.12g", a.getEffectiveScale());
    } catch (const OdError&) {
        // No model to measure the effective scale against.
    }
    std::printf(" nest=%u displayed=%d master=%s reference=%s", a.getNestDepth(), a.getDisplayedFlag() ? 1 : 0,
                point(a.getMasterOrigin()).c_str(), point(a.getReferenceOrigin()).c_str());
    if (a.getClipPointCount()) {
        const OdGePoint3dArray polygon = dgn::refs::clipPolygonInHost(&a);
        std::printf(" clip=%u", a.getClipPointCount());
        // An attachment can have clip points and still yield no polygon in the host; clip= then
        // gives the count and clip_area says none, so that it is not taken for an area of zero.
        if (polygon.isEmpty())
            std::printf(" clip_area=none");
        else
            std::printf(" clip_area=%.17g", dgn::refs::polygonArea(polygon));
    }
    std::printf("\n");
    // Level masks and overrides are components of the attachment element; components of other
    // classes are passed over without a line.
    for (OdDgElementIteratorPtr it = a.createIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr component = it->currentId().openElement(OdDg::kForRead);
        if (const auto* mask = dynamic_cast<const OdDgLevelMask*>(component.get())) {
            std::printf("  level mask view=%u hides=%s\n", mask->getViewIndex(),
                        hiddenLevels(*mask, found.database.get()).c_str());
        } else if (const auto* o = dynamic_cast<const OdDgReferenceOverride*>(component.get())) {
            std::string path;
            for (const OdUInt64 h : o->getReferencePath()) path += (path.empty() ? "" : ",") + hex(h);
            std::printf("  override path=%s", path.c_str());
            // The display value is printed only when the override sets it, so a missing display=
            // differs from display=0.
            if (o->overrideImpl()->overridesDisplay())
                std::printf(" display=%d", o->overrideImpl()->displayValue() ? 1 : 0);
            std::printf("\n");
        }
    }
}

}  // namespace

int references(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[0], gReferenceServices, db)) return code;
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        std::printf("model number=%u name=\"%s\"\n", model->getModelNumber(), model->getName().toUtf8().c_str());
        // Only the model's control elements are searched, and a reference order is printed where
        // it stands among the attachments, not gathered at the end.
        for (OdDbStub* stub : model->modelImpl()->controlIds) {
            const OdDgElementId id(stub);
            const OdDgElementPtr element = id.openElement(OdDg::kForRead);
            if (const auto* a = dynamic_cast<const OdDgReferenceAttachmentHeader*>(element.get())) {
                forElement(id, "listing", [&] { printAttachment(*a); });
            } else if (const auto* order = dynamic_cast<const OdDgReferenceOrder*>(element.get())) {
                std::string list;
                for (OdUInt32 i = 0; i < order->getNumberOfReferences(); ++i)
                    list += (list.empty() ? "" : ",") + hex(order->getReferenceAt(i));
                std::printf("order h=%s references=%s\n", hex(handleOf(*order)).c_str(), list.c_str());
            }
        }
    }
    return readStatus(db.get());
}

}  // namespace dgn::inspect
