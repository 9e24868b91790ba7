// dgn-inspect dimensions: per dimension its kind, its fixed part, its points with their texts, its
// option blocks and its dimension linkages, in the form the olefile walker prints the same bytes;
// then each segment's text as the dimension formats it: the class the text factory picks, the
// segment's value (the distance of its two points) and the strings of every text part.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cadkit/gi_recorder.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "dimensions/dim_linear.h"
#include "dimensions/dim_text_one_unit.h"
#include "dimensions/dimension.h"
#include "draw/context.h"

namespace dgn::inspect {
namespace {

OdStaticRxObject<OdDgHostAppServices> gDimensionServices;

std::string g(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string list(const double* v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + g(v[i]);
    return out;
}

// A loaded dimension holds its lengths in its model's working units; they are printed back in
// the UORs the record stores, to 15 digits (which gives the stored value back exactly wherever
// that has no more digits).
double stored(const OdDgModel* model, double v) {
    if (!model) return v;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", model->convertWorkingUnitsToUors(v));
    return std::strtod(buf, nullptr);
}

void printFixed(DimensionRecord r, const OdDgModel* model) {
    r.lengthX = stored(model, r.lengthX);
    r.lengthY = stored(model, r.lengthY);
    for (double& v : r.geometry) v = stored(model, v);
    std::printf(
        "  fixed style=%llu textstyle=%u reserved1=%d scale=%s reserved2=%d version=%u kind=%u selector=%u "
        "points=%u options=%u reservedbyte=%u aux=%d alt=%d,%d,%d length=%s,%s font=%u override=%u,%u,%u "
        "placement=%u flagsa=%u reservedshort=%u geometry=%s flagsb=%u flagsc=%u rotation=%s\n",
        static_cast<unsigned long long>(r.dimStyleHandle), r.textStyleId, r.reservedValue1, g(r.scaleFactor).c_str(),
        r.reservedValue2, r.recordVersion, r.dimensionKind, r.kindSelector, r.pointCount, r.optionCount, r.reservedByte,
        r.auxShort, static_cast<OdInt32>(r.altSymbology.first), static_cast<OdInt32>(r.altSymbology.second),
        static_cast<OdInt32>(r.altSymbology.third), g(r.lengthX).c_str(), g(r.lengthY).c_str(), r.fontNumber,
        r.overrideColor, r.overrideWeight, r.overrideFlags, r.placementCodes, r.flagsA, r.reservedShort,
        list(r.geometry, 9).c_str(), r.flagsB, r.flagsC, list(r.rotation, 4).c_str());
}

void printDimension(const OdDgElement* element, const EDimension& d, const OdDgModel* model) {
    std::printf("dimension handle=0x%llx kind=%u class=%s%s\n", static_cast<unsigned long long>(d.header().elementId),
                d.getDimensionKind(), element->isA()->name().toUtf8().c_str(), d.isKeptRaw() ? " kept-raw" : "");
    if (d.isKeptRaw()) return;
    printFixed(d.record(), model);
    for (OdUInt32 i = 0; i < d.getPointCount(); ++i) {
        const CDGDimensionPoint& p = d.getPoint(i);
        const OdGePoint3d l(stored(model, p.getX()), stored(model, p.getY()), stored(model, p.getZ()));
        std::string texts;
        for (int t = 1; t <= 6; ++t) {
            OdString text;
            if (p.getText(t, text) != eOk) continue;
            if (!texts.empty()) texts += ",";
            texts += std::to_string(t) + ":\"" + text.toUtf8() + "\"";
        }
        std::printf("  point %u location=%s,%s,%s distances=%s,%s textoffset=%u flags=0x%04x value=%d texts=%s\n", i,
                    g(l.x).c_str(), g(l.y).c_str(), g(l.z).c_str(), g(stored(model, p.getFirstDistance())).c_str(),
                    g(stored(model, p.getSecondDistance())).c_str(), p.getPointValue(), p.flags(),
                    static_cast<OdInt32>(p.extraWord()), texts.c_str());
    }
    for (const OdDgDimOptionPtr& o : d.optionsInWriteOrder()) {
        const OdUInt32 type = o->getType();
        if (auto* kept = dynamic_cast<const OdDgDimOptionProxyImpl*>(o.get()))
            std::printf("  option type=%u length=%u class=kept bytes=%zu\n", type,
                        static_cast<unsigned>((kept->bytes().size() / 2 + 1) & 0xFF), kept->bytes().size());
        else
            std::printf("  option type=%u length=%u class=%s\n", type, dimOptionLengthByte(type),
                        o->isA()->name().toUtf8().c_str());
    }
    OdDgAttributeLinkagePtrArray linkages;
    element->getLinkages(linkages);
    for (int i = 0; i < linkages.size(); ++i) {
        if (linkages[i]->getPrimaryId() != 22238) continue;
        std::printf("  linkage class=%s %s\n", linkages[i]->isA()->name().toUtf8().c_str(),
                    dimensionLinkageFields(linkages[i].get()).c_str());
    }
}

// A part's strings: the leading string, "{numerator/denominator}" for a stacked fraction, the
// trailing string.
std::string partText(const OdDgDimTextPart& part) {
    std::string out = part.mainString.toUtf8();
    if (!part.numeratorString.isEmpty())
        out += "{" + part.numeratorString.toUtf8() + "/" + part.denominatorString.toUtf8() + "}";
    return out + part.trailingString.toUtf8();
}

std::string partsOf(const OdDgDimTextDraw& text) {
    const auto part = [](const char* name, const OdDgDimTextPart& p) {
        return std::string(" ") + name + "=\"" + partText(p) + "\"";
    };
    if (auto* t = dynamic_cast<const OdDgDimSimpleOneUnitTextImpl*>(&text)) return part("value", t->valuePart);
    if (auto* t = dynamic_cast<const OdDgDimEqualToleranceOneUnitTextImpl*>(&text))
        return part("value", t->valuePart) + part("tolerance", t->tolerancePart);
    if (auto* t = dynamic_cast<const OdDgDimStackToleranceOneUnitTextImpl*>(&text))
        return part("value", t->valuePart) + part("upper", t->upperPart) + part("lower", t->lowerPart) + " prefix=\"" +
               t->tolerancePrefix.toUtf8() + "\" suffix=\"" + t->toleranceSuffix.toUtf8() + "\"" + " symbol=\"" +
               t->suffixSymbol.toUtf8() + "\"";
    if (auto* t = dynamic_cast<const OdDgDimLimitToleranceOneUnitTextImpl*>(&text))
        return part("upper", t->upperPart) + part("lower", t->lowerPart) + " prefix=\"" + t->prefixSymbol.toUtf8() +
               "\" suffix=\"" + t->suffixSymbol.toUtf8() + "\"";
    return "";
}

bool isLinearKind(OdUInt32 kind) { return (kind >= 1 && kind <= 4) || kind == 15; }

// The value segment i of a linear dimension shows, as its drawing measures it (along the
// dimension's x axis, from point 0 in location mode); the distance between the segment's points
// when that geometry has no value.
double linearSegmentValue(const OdDgDimension* dimension, const EDimension& d, OdUInt32 i) {
    const OdUInt32 kind = d.getDimensionKind();
    const bool location = kind == 3 || kind == 4 || ((d.record().flagsC >> 15) & 1u) != 0;
    DimensionPointRecord origin, previous, current;
    dimension->getDimPoint(origin, location ? 0 : i);
    dimension->getDimPoint(previous, i);
    dimension->getDimPoint(current, i + 1);
    dgn::dimdraw::LinearSegmentGeometry geometry;
    if (dgn::dimdraw::linearSegmentGeometry(dimension, origin, previous, current, 0.0, geometry)) return geometry.value;
    return d.getPoint(i).getPoint().distanceTo(d.getPoint(i + 1).getPoint());
}

// The texts a dimension of another kind draws, in drawing order: a radius, an ordinate, an angle
// or a note is measured and placed by its own drawing, so the listing takes the strings from it.
void printDrawnTexts(const OdDgDimension* dimension) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(dimension->database());
    unsigned n = 0;
    // A drawing that fails is told as the linear listing tells a segment's error; the listing
    // goes on with the next dimension.
    try {
        cadkit::record::GiRecorder recorder(&context);
        recorder.log().streamTo([&n](cadkit::record::Record&& r) {
            if (r.name == "error") {
                const cadkit::record::Value* code = r.find("code");
                std::printf("  text error=%lld\n", code ? static_cast<long long>(code->asInteger()) : -1LL);
                return;
            }
            if (r.name != "text") return;
            const cadkit::record::Value* v = r.bare(0);
            std::printf("  text drawn=%u value=\"%s\"\n", n++, v ? v->asString().toUtf8().c_str() : "");
        });
        recorder.drawCatching(dimension);
        recorder.log().flush();
    } catch (const std::exception& e) {
        std::printf("  text error=\"%s\"\n", e.what());
    }
    context.setDatabase(nullptr);
}

// A linear dimension's texts, one line a segment, with the text class the factory picks and the
// parts it lays out. A segment of another class (two unit systems, text items) is marked `drawn`,
// and the strings the dimension's drawing draws follow the segments' lines.
void printLinearTexts(const OdDgDimension* dimension, const EDimension& d) {
    bool drawnBelow = false;
    for (OdUInt32 i = 0; i + 1 < d.getPointCount(); ++i) {
        // A damaged dimension's error is its segment's line; the listing goes on.
        try {
            const OdUInt32 kind = dgn::dimtext::chooseTextKind(dimension, &d, i + 1, false, false, false);
            std::unique_ptr<OdDgDimTextDraw> text(dgn::dimtext::newOneUnitTextDraw(kind));
            if (!text) {
                std::printf("  text segment=%u kind=%u drawn\n", i, kind);
                drawnBelow = true;
                continue;
            }
            const double value = linearSegmentValue(dimension, d, i);
            text->buildText(dimension, &d);
            text->layoutText(dimension, &d, nullptr, value, i, 1.0);
            std::printf("  text segment=%u kind=%u value=%s%s\n", i, kind, g(value).c_str(), partsOf(*text).c_str());
        } catch (const OdError& e) {
            std::printf("  text segment=%u error=%d\n", i, static_cast<int>(e.code()));
        } catch (const std::exception& e) {
            std::printf("  text segment=%u error=\"%s\"\n", i, e.what());
        }
    }
    if (drawnBelow) printDrawnTexts(dimension);
}

void printTexts(const OdDgDimension* dimension, const EDimension& d) {
    if (isLinearKind(d.getDimensionKind()))
        printLinearTexts(dimension, d);
    else
        printDrawnTexts(dimension);
}

void walk(const OdDgElementId& id, const OdDgModel* model) {
    OdDgElementPtr element = id.openElement(OdDg::kForRead);
    if (!element) return;
    const auto* d = dynamic_cast<const EDimension*>(element->impl());
    if (!d) return;
    printDimension(element.get(), *d, model);
    const OdDgDimensionPtr dimension = OdDgDimension::cast(element.get());
    if (dimension && !d->isKeptRaw()) printTexts(dimension.get(), *d);
}

}  // namespace

int dimensions(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[0], gDimensionServices, db)) return code;
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        for (OdDbStub* stub : model->modelImpl()->graphicIds) walk(OdDgElementId(stub), model.get());
    }
    return readStatus(db.get());
}

}  // namespace dgn::inspect
