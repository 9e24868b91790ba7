// dgn-inspect explode: the elements one element of a design explodes into, one a line with its
// class, type, level, colour and what places it (vertex counts, origins, texts), its fill colour
// where it carries one; the components of an exploded cell indented under it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cells/cells.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "element_text.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "text/text_element.h"

namespace dgn::inspect {
namespace {

// Static, so that the services outlive the database that explode reads through them.
OdStaticRxObject<OdDgHostAppServices> gExplodeServices;

// Unlike the one-argument point of element_text.h, this one writes no parentheses, and it leaves z
// out for 2D elements: (1,2,0) gives 1,2 when threeD is false.
std::string point(const OdGePoint3d& p, bool threeD) {
    char out[96];
    if (threeD)
        std::snprintf(out, sizeof out, "%.12g,%.12g,%.12g", p.x, p.y, p.z);
    else
        std::snprintf(out, sizeof out, "%.12g,%.12g", p.x, p.y);
    return out;
}

// What places the element: its points, its centre and axes, its origin and string.
std::string placement(const OdDgElement* e) {
    // The casts below are tried in turn and the first match decides the text; an element of none
    // of these classes gets an empty string. The longest use of the buffer is the 2D arc: six
    // numbers of at most 19 characters each and 30 of labels and commas, 144 in all. Lengthen a
    // label or add a number only with that sum in mind.
    char out[160];
    if (const auto* l = dynamic_cast<const OdDgLine2d*>(e)) {
        const OdGePoint2d a = l->getStartPoint(), b = l->getEndPoint();
        std::snprintf(out, sizeof out, " from=%.12g,%.12g to=%.12g,%.12g", a.x, a.y, b.x, b.y);
        return out;
    }
    if (const auto* l = dynamic_cast<const OdDgLine3d*>(e))
        return " from=" + point(l->getStartPoint(), true) + " to=" + point(l->getEndPoint(), true);
    if (const auto* v = dynamic_cast<const OdDgMultiVertex2d*>(e)) {
        std::string s = " vertices=" + std::to_string(v->getVerticesCount());
        // Vertex 0 is read only when there is one; an element without vertices prints vertices=0
        // and no first point.
        if (v->getVerticesCount()) {
            const OdGePoint2d p = v->getVertexAt(0);
            s += " first=" + point(OdGePoint3d(p.x, p.y, 0), false);
        }
        return s;
    }
    if (const auto* v = dynamic_cast<const OdDgMultiVertex3d*>(e)) {
        std::string s = " vertices=" + std::to_string(v->getVerticesCount());
        if (v->getVerticesCount()) s += " first=" + point(v->getVertexAt(0), true);
        return s;
    }
    if (const auto* a = dynamic_cast<const OdDgArc2d*>(e)) {
        const OdGePoint2d o = a->getOrigin();
        std::snprintf(out, sizeof out, " origin=%.12g,%.12g axes=%.12g,%.12g start=%.12g sweep=%.12g", o.x, o.y,
                      a->getPrimaryAxis(), a->getSecondaryAxis(), a->getStartAngle(), a->getSweepAngle());
        return out;
    }
    if (const auto* a = dynamic_cast<const OdDgArc3d*>(e)) {
        std::snprintf(out, sizeof out, " axes=%.12g,%.12g start=%.12g sweep=%.12g", a->getPrimaryAxis(),
                      a->getSecondaryAxis(), a->getStartAngle(), a->getSweepAngle());
        return " origin=" + point(a->getOrigin(), true) + out;
    }
    if (const auto* t = dynamic_cast<const OdDgText2d*>(e)) {
        const OdGePoint2d o = t->getOrigin();
        return " origin=" + point(OdGePoint3d(o.x, o.y, 0), false) + " text=\"" + text(t->getText()) + "\"";
    }
    if (const auto* t = dynamic_cast<const OdDgText3d*>(e))
        return " origin=" + point(t->getOrigin(), true) + " text=\"" + text(t->getText()) + "\"";
    // Cells are recognised by the implementation object behind the element, not by the element's
    // own class as in the casts above. The cell itself says whether its origin has a z worth
    // printing.
    if (const auto* cell = dynamic_cast<const ECell*>(e->impl())) {
        const auto* complex = static_cast<const CDGComplexGeneral*>(cell);
        return " origin=" + point(cell->origin, cell->threeD()) +
               " components=" + std::to_string(complex->getComponentCount());
    }
    return std::string();
}

// The fill colours of the element's fill colour linkages, in order, and whether it has a gradient.
std::string fills(const OdDgElement* e) {
    // Solid and gradient fills come back under the same linkage id, so the casts tell them apart.
    // Colours 3 and 5 beside a gradient give " fill=3,5 gradient"; an element with neither gives
    // an empty string, which leaves its line unchanged.
    OdArray<OdSmartPtr<OdDgAttributeLinkage>> linkages;
    e->getLinkagesById(dgn::linkageids::kFill, linkages);
    std::string out;
    for (const auto& l : linkages)
        if (const auto* fill = dynamic_cast<const OdDgFillColorLinkage*>(l.get()))
            out += (out.empty() ? "" : ",") + std::to_string(fill->getFillColor());
    bool gradient = false;
    for (const auto& l : linkages) gradient = gradient || dynamic_cast<const OdDgGradientFillLinkage*>(l.get());
    return (out.empty() ? std::string() : " fill=" + out) + (gradient ? " gradient" : "");
}

// Prints one element on a line of its own, then calls itself for the components one level deeper.
// Each depth adds two spaces, and explode starts at 1, so the parts stand indented under its
// unindented header line.
void print(const OdDgElement* e, int depth) {
    const std::string indent(2 * depth, ' ');
    std::printf("%s%s type=%u", indent.c_str(), text(e->isA()->name()).c_str(), e->getElementType());
    if (const auto* g = dynamic_cast<const OdDgGraphicsElement*>(e)) {
        std::printf(" level=%u color=%u weight=%d style=%d", g->getLevelEntryId(), g->getColorIndex(),
                    g->getLineWeight(), g->getLineStyleEntryId());
        // Bit 15 of the properties is printed as the hole flag for types 6 and 14 alone; other
        // types get no hole field.
        const OdUInt32 type = e->getElementType();
        if (type == 6 || type == 14) std::printf(" hole=%d", g->getPropertiesBit15() ? 1 : 0);
    }
    std::printf("%s%s\n", placement(e).c_str(), fills(e).c_str());
    auto* complex = dynamic_cast<CDGComplexGeneral*>(e->impl());
    // An element whose implementation is not complex is a leaf. The depth limit bounds the
    // recursion on deeply nested cells: an element at depth 64 is still printed, but its
    // components are not.
    if (!complex || depth >= 64) return;
    // Each component is opened for reading as it is reached, and one that does not open is passed
    // over without ending the list.
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead)) print(c.get(), depth + 1);
}

}  // namespace

int explode(const Args& args) {
    if (args.size() != 2) return 1;
    unsigned long long handle = 0;
    if (!parseHandle(args[1], handle)) {
        std::fprintf(stderr, "dgn-inspect: %s is no element handle (0x1A2 or 418)\n", args[1].c_str());
        return 1;
    }
    OdDgDatabasePtr db;
    // A nonzero code from reading the design ends the command and becomes its exit status.
    if (const int code = readDesign(args[0], gExplodeServices, db)) return code;
    // An unknown handle and an element that does not open both end as a null pointer, so the one
    // test below covers them.
    const OdDgElementId id = db->findElementId(handle);
    const OdDgElementPtr element = id.isNull() ? OdDgElementPtr() : id.openElement(OdDg::kForRead);
    if (!element) {
        std::fprintf(stderr, "dgn-inspect: %s: no element with handle 0x%llx\n", args[0].c_str(),
                     static_cast<unsigned long long>(handle));
        return 2;
    }
    OdRxObjectPtrArray parts;
    // An explode can fail by its return code or by throwing. The catch turns the exception into
    // its code, so both ways reach the same report below.
    OdResult rc = eCannotExplodeEntity;
    try {
        rc = element->explodeToElements(parts);
    } catch (const OdError& e) {
        rc = e.code();
    }
    if (rc != eOk) {
        std::fprintf(stderr, "dgn-inspect: element 0x%llx (%s) does not explode: %s\n",
                     static_cast<unsigned long long>(handle), text(element->isA()->name()).c_str(),
                     OdError(rc).description().toUtf8().c_str());
        // The message goes to stderr, while stdout gets just the numeric code, for a program that
        // reads the listing.
        std::printf("error=%d\n", static_cast<int>(rc));
        return 3;
    }
    std::printf("element handle=0x%llx class=%s parts=%u\n", static_cast<unsigned long long>(handle),
                text(element->isA()->name()).c_str(), static_cast<unsigned>(parts.size()));
    // The header counts every object returned; those that are not design elements get no line
    // here.
    for (const OdRxObjectPtr& p : parts)
        if (const auto* e = dynamic_cast<const OdDgElement*>(p.get())) print(e, 1);
    return readStatus(db.get());
}

}  // namespace dgn::inspect
