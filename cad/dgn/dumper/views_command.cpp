// dgn-inspect views: the view groups, their views with camera (and its front and back clipping
// distances) or box, flags and level masks, and
// the saved views of a design, as a program reads them.

#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// Reads a design and lists its view groups with their views, then the saved views. views loads the
// database through readDesign and passes both sorts of view to printView, which writes one line
// and then lets printMask add a line per level mask. The indent string doubles as the label that
// tells saved views apart.
OdStaticRxObject<OdDgHostAppServices> gViewServices;

std::string triple(double x, double y, double z) {
    char text[96];
    // %g keeps six significant digits, so these are rounded for reading: 1234567 prints as
    // 1.23457e+06.
    std::snprintf(text, sizeof text, "(%g,%g,%g)", x, y, z);
    return text;
}

void printMask(const OdDgLevelMask& mask, const char* indent) {
    const OdDgLevelMaskImpl* m = mask.mask();
    std::printf("%smask view=%u bits=%u hidden=", indent, mask.getViewIndex(), m->bitCount);
    const char* sep = "";
    // Levels count from 1 and sit 16 to a word, so level 17 is looked up in word 1. The second
    // test stops at the end of the stored words: 40 bits declared with two words present are
    // listed up to level 32.
    for (OdUInt32 n = 1; n <= m->bitCount && (n - 1) / 16 < m->words.size(); ++n)
        if (!m->bitVisible(n)) {
            std::printf("%s%u", sep, n);
            sep = ",";
        }
    // sep is still empty when no hidden level was found, and none is printed then.
    std::printf("%s%s\n", *sep ? "" : "none", m->indexMode ? " index-mode" : "");
}

void printView(const OdDgView& view, const char* indent) {
    const dgn::ViewRecord& r = view.view()->record;
    std::printf("%sview number=%d name=\"%s\" model=%d visible=%d rect=%d,%d,%d,%d flags=0x%08X flags2=0x%08X", indent,
                r.viewNumber, view.getName().toUtf8().c_str(), r.modelNumber, view.getVisibleFlag() ? 1 : 0, r.rect[0],
                r.rect[1], r.rect[2], r.rect[3], r.flags, r.flags2);
    // Camera and box exclude each other on the line; the stored origin and delta are shown when
    // the camera flag is off.
    if (view.getUseCameraFlag()) {
        const OdGePoint3d p = view.getPosition();
        std::printf(" camera=%s focal=%g lens=%g", triple(p.x, p.y, p.z).c_str(), view.getFocalLength(),
                    view.getLensAngle());
        std::printf(" clip=%g,%g", view.getCameraFrontClippingDistance(), view.getCameraBackClippingDistance());
    } else {
        std::printf(" box=%s+%s", triple(r.origin.x, r.origin.y, r.origin.z).c_str(),
                    triple(r.delta.x, r.delta.y, r.delta.z).c_str());
    }
    std::printf("\n");
    const std::string inner = std::string(indent) + "  ";
    for (OdDgElementIteratorPtr it = view.createLevelMaskIterator(); !it->isDone(); it->advance())
        if (const OdDgLevelMaskPtr mask = OdDgLevelMask::queryPtr(it->currentId().openElement().get()))
            printMask(*mask, inner.c_str());
}

}  // namespace

int views(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    // A nonzero code means the read failed, and it is passed on as the exit code before db is
    // used.
    if (const int code = readDesign(args[0], gViewServices, db)) return code;
    for (OdDbStub* member : db->getViewGroupTable()->memberIds()) {
        const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(OdDgElementId(member).openElement().get());
        if (!group) continue;
        int count = 0;
        // Counts in a pass of its own because the total stands on the group's line, ahead of the
        // views. It counts the entries of the group, whether or not they open as views.
        for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance()) ++count;
        std::printf("view group name=\"%s\" model=%d views=%d\n", group->getName().toUtf8().c_str(),
                    group->group()->getModelIndex(), count);
        for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance())
            if (const OdDgViewPtr view = OdDgView::queryPtr(it->currentId().openElement().get()))
                printView(*view, "  ");
    }
    // The label is passed as the indent, so mask lines below a saved view start with the word
    // saved too.
    for (OdDbStub* member : db->getNamedViewTable()->memberIds())
        if (const OdDgViewPtr view = OdDgView::queryPtr(OdDgElementId(member).openElement().get()))
            printView(*view, "saved ");
    return readStatus(db.get());
}

}  // namespace dgn::inspect
