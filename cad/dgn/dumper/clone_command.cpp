// dgn-inspect clone: one element of a design cloned into a new design, the clone's records listed
// with the references translated into the new design's tables (levels, line styles, colours,
// fonts) and what was merged by name or cloned, then each line style placed as the new design
// reads it (the new design takes the source's palette, its model the source model's units);
// --png draws the original (left) and the clone
// (right) side by side on one page, each through its own design.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/render.h"
#include "clone/element_clone.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "draw/context.h"
#include "element_text.h"
#include "models/model_classes.h"
#include "tables/color_table.h"

namespace dgn::inspect {
namespace {

OdStaticRxObject<OdDgHostAppServices> gCloneServices;

OdString levelName(OdDgDatabase* db, OdUInt32 entryId) {
    OdDgElementPtr r = db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, entryId).openElement();
    const auto* impl = r ? dynamic_cast<const OdDgTableRecordImpl*>(r->impl()) : nullptr;
    return impl ? impl->getName() : OdString();
}

OdString styleName(OdDgDatabase* db, OdInt32 style) {
    if (style >= 0 && style <= 7) return OdString();
    OdDgElementPtr r =
        db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, static_cast<OdUInt32>(style)).openElement();
    const auto* impl = r ? dynamic_cast<const OdDgTableRecordImpl*>(r->impl()) : nullptr;
    return impl ? impl->getName() : OdString();
}

// One line per element: class, handle, level (entry id and name), colour (with its RGB), style.
void printRecord(OdDgDatabase* db, const OdDgElement* e, int depth) {
    const std::string indent(2 * depth, ' ');
    std::printf("%s%s handle=0x%llx type=%u", indent.c_str(), text(e->isA()->name()).c_str(),
                static_cast<unsigned long long>(OdUInt64(e->elementId().getHandle())), e->getElementType());
    if (const auto* g = dynamic_cast<const OdDgGraphicsElement*>(e)) {
        const OdUInt32 color = g->getColorIndex();
        std::printf(" level=%u(\"%s\") color=%u(#%06X) style=%d(\"%s\") weight=%d", g->getLevelEntryId(),
                    text(levelName(db, g->getLevelEntryId())).c_str(), color, dgn::getColorRGB(db, color) & 0xFFFFFFu,
                    g->getLineStyleEntryId(), text(styleName(db, g->getLineStyleEntryId())).c_str(),
                    g->getLineWeight());
    }
    std::printf("\n");
    auto* complex = dynamic_cast<CDGComplexGeneral*>(e->impl());
    if (!complex || depth >= 64) return;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead)) printRecord(db, c.get(), depth + 1);
}

// Each line style the clone placed, as the new design reads it: the definition its handle names
// there and the strokes it draws with.
void printCloneLineStyles(OdDgDatabase* into, OdDgIdMappingImpl& map) {
    for (const OdDgPlacedRecord& p : map.placedRecords()) {
        if (p.table != OdString(u"line style")) continue;
        const OdDgLineStyleTableRecordPtr style = OdDgLineStyleTableRecord::queryPtr(
            into->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, static_cast<OdUInt32>(p.to))
                .openElement()
                .get());
        if (!style) continue;
        std::printf("clone style %u \"%s\"", style->getEntryId(), text(style->getName()).c_str());
        if (style->getRefersToElement()) {
            const OdUInt64 handle = style->getDefinitionHandle();
            const OdDgElementId id = handle ? into->findElementId(handle) : OdDgElementId();
            const OdDgLineStyleDefTableRecordPtr def =
                OdDgLineStyleDefTableRecord::queryPtr(id.isNull() ? nullptr : id.openElement().get());
            std::printf(" definition=0x%llX(\"%s\")", static_cast<unsigned long long>(handle),
                        def ? text(def->getName()).c_str() : "");
        }
        // Shortest exact form, as dgn-inspect linestyles prints them.
        std::string list = "(";
        for (double d : style->getDashes()) {
            char number[40];
            list.append(list.size() > 1 ? "," : "")
                .append(number, std::to_chars(number, number + sizeof number, d).ptr);
        }
        std::printf(" dashes=%s)\n", list.c_str());
    }
}

OdUInt32 rgbOf(OdUInt32 word) {
    const OdCmEntityColor c = dgn::entityColorOfWord(word);
    return (OdUInt32(c.red()) << 16) | (OdUInt32(c.green()) << 8) | c.blue();
}

// The original on the left half of the page, the clone on the right, the same size: each half is
// the element's extents with a margin.
int drawSideBySide(OdDgDatabase* sourceDb, const OdDgElement* original, OdDgDatabase* cloneDb, const OdDgElement* copy,
                   const std::string& out) {
    OdGeExtents3d box;
    if (original->getGeomExtents(box) != eOk || !box.isValidExtents()) {
        std::fprintf(stderr, "dgn-inspect: the element has no extents to draw\n");
        return 3;
    }
    const double w = std::max(box.maxPoint().x - box.minPoint().x, 1e-6) * 1.2;
    const double h = std::max(box.maxPoint().y - box.minPoint().y, 1e-6) * 1.2;
    const double half = std::max(w, h);
    cadkit::record::LogView view;
    dgn::ColorPalette palette = dgn::getColorPalette(sourceDb);
    dgn::fixupColorPalette(palette);
    for (OdUInt32 word : palette) view.palette.push_back(rgbOf(word));
    view.background = 0;
    const OdGePoint3d c = box.center();
    view.target = OdGePoint3d(c.x + half / 2, c.y, c.z);
    view.position = view.target + OdGeVector3d::kZAxis * std::max(1.0, std::fabs(c.z));
    view.up = OdGeVector3d::kYAxis;
    view.pageWidth = 600;
    view.pageHeight = 300;
    view.fieldWidth = 2 * half;
    view.fieldHeight = half;
    view.rect[0] = 0;
    view.rect[1] = 0;
    view.rect[2] = view.pageWidth;
    view.rect[3] = view.pageHeight;

    OdStaticRxObject<OdGiContextForDgDatabase> context;
    cadkit::record::RecorderOptions options;
    static_cast<cadkit::record::LogCamera&>(options.view) = view;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.log().add(0, "view") = cadkit::record::viewRecord(view);
    context.setDatabase(sourceDb);
    recorder.drawCatching(original);
    // The clone's right-hand picture is a copy of it inside its own design moved by one half: a
    // moved element moves its clip boundary too, which a transform around the drawing would not.
    context.setDatabase(cloneDb);
    const OdDgElementPtr owner = copy->ownerId().openElement(OdDg::kForWrite);
    const OdDgElementPtr moved =
        owner ? dgn::clone::cloneElementInto(copy, owner.get()).openElement(OdDg::kForWrite) : OdDgElementPtr();
    if (!moved || moved->transformBy(OdGeMatrix3d::translation(OdGeVector3d(half, 0, 0))) != eOk) {
        std::fprintf(stderr, "dgn-inspect: the clone could not be placed beside the original\n");
        return 3;
    }
    recorder.drawCatching(moved.get());
    context.setDatabase(nullptr);
    return writeRenderedPicture(recorder.log().records(), cadkit::render::Format::png, out);
}

}  // namespace

int cloneElement(const Args& args) {
    std::string png;
    Args rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--png") {
            if (i + 1 >= args.size()) return 1;
            png = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2) return 1;
    unsigned long long handle = 0;
    if (!parseHandle(rest[1], handle)) {
        std::fprintf(stderr, "dgn-inspect: %s is no element handle (0x1A2 or 418)\n", rest[1].c_str());
        return 1;
    }
    OdDgDatabasePtr db;
    if (const int code = readDesign(rest[0], gCloneServices, db)) return code;
    const OdDgElementId id = db->findElementId(handle);
    const OdDgElementPtr element = id.isNull() ? OdDgElementPtr() : id.openElement(OdDg::kForRead);
    if (!element || !dynamic_cast<const OdDgGraphicsElement*>(element.get())) {
        std::fprintf(stderr, "dgn-inspect: %s: no graphic element with handle 0x%llx\n", rest[0].c_str(),
                     static_cast<unsigned long long>(handle));
        return 2;
    }
    OdDgDatabasePtr into = gCloneServices.createDatabase();
    // The new design starts from the source's palette: colour indexes name the same colours in
    // both, as a design made from the source's seed would.
    if (const OdDgColorTablePtr colors = db->getColorTable()) {
        OdArray<OdUInt32> palette;
        for (OdUInt32 word : colors->getPalette()) palette.append(word);
        into->getColorTable(OdDg::kForWrite)->setPalette(palette);
    }
    const OdDgModelPtr model = OdDgModel::cast(into->getDefaultModelId().openElement(OdDg::kForWrite).get());
    OdDgElementPtr copy;
    OdDgIdMappingImplPtr map = OdDgIdMappingImpl::create();
    try {
        const OdDgElementPtr owner = element->ownerId().openElement();
        if (const OdDgModelPtr from = OdDgModel::queryPtr(owner.get())) {
            model->setThreeDimensional(from->isThreeDimensional());
            // The new model has the source model's units, as a model made from the source's seed
            // would: a copy keeps its coordinates and the lengths of its linkages (dimension text
            // items among them) as they are, and these read in the model's units.
            model->setStorageUnit(from->getStorageUnit(), from->getUorsPerStorageUnit());
            model->setMasterUnit(from->getMasterUnit());
            model->setSubUnit(from->getSubUnit());
            model->setWorkingUnitLevel(from->getWorkingUnitLevel());
        }
        copy = dgn::clone::cloneElementInto(element.get(), model.get(), map.get()).openElement();
    } catch (const OdError& e) {
        std::fprintf(stderr, "dgn-inspect: the element did not clone: %s\n", e.description().toUtf8().c_str());
        std::printf("error=%d\n", static_cast<int>(e.code()));
        return 3;
    }
    if (!copy) {
        std::fprintf(stderr, "dgn-inspect: the element did not clone\n");
        return 3;
    }
    std::printf("source handle=0x%llx class=%s\n", static_cast<unsigned long long>(handle),
                text(element->isA()->name()).c_str());
    printRecord(db.get(), element.get(), 1);
    std::printf("clone handle=0x%llx\n", static_cast<unsigned long long>(OdUInt64(copy->elementId().getHandle())));
    printRecord(into.get(), copy.get(), 1);
    for (const OdDgPlacedRecord& p : map->placedRecords())
        std::printf(p.table == OdString(u"line style definition") ? "%s %s \"%s\" 0x%llX -> 0x%llX\n"
                                                                  : "%s %s \"%s\" %llu -> %llu\n",
                    p.merged ? "merged" : "cloned", text(p.table).c_str(), text(p.name).c_str(),
                    static_cast<unsigned long long>(p.from), static_cast<unsigned long long>(p.to));
    printCloneLineStyles(into.get(), *map);
    if (!png.empty())
        if (const int code = drawSideBySide(db.get(), element.get(), into.get(), copy.get(), png)) return code;
    return readStatus(db.get());
}

}  // namespace dgn::inspect
