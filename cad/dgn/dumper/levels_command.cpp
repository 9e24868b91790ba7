// dgn-inspect levels: the levels and the colour table of a design as a program reads them.

#include <cstdio>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

OdStaticRxObject<OdDgHostAppServices> gLevelServices;

// Prints one level on one line, built up by several calls; the optional fields come last and the
// newline closes it.
void printLevel(OdDgDatabase* db, const OdDgLevelTableRecord& level) {
    const OdUInt32 index = level.getElementColorIndex();
    // The index 0xFFFFFFFF is not looked up in the colour table; such a level prints rgb=0,0,0.
    // For other indexes the red is in the low byte of the word, so 0x0000FF prints as 255,0,0.
    const OdUInt32 rgb = index == 0xFFFFFFFFu ? 0 : dgn::getColorRGB(db, index);
    std::printf("level entry=%u number=%d name=\"%s\" color=%u rgb=%u,%u,%u style=%d weight=%u priority=%d",
                level.getLevelEntryId(), level.getLevelCode(), level.getName().toUtf8().c_str(), index, rgb & 0xFF,
                (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, level.getElementLineStyleEntryId(), level.getElementLineWeight(),
                level.getPriority());
    std::printf(" displayed=%d frozen=%d plotted=%d", level.getIsDisplayedFlag() ? 1 : 0,
                level.getIsFrozenFlag() ? 1 : 0, level.getIsPlotFlag() ? 1 : 0);
    // The level's own RGB colour is printed beside the indexed one, not instead of it.
    if (level.hasRgbColor()) {
        const OdCmEntityColor c = level.getRgbColor();
        std::printf(" true_color=%u,%u,%u", c.red(), c.green(), c.blue());
    }
    const OdString description = level.getDescription();
    if (!description.isEmpty()) std::printf(" description=\"%s\"", description.toUtf8().c_str());
    std::printf("\n");
}

}  // namespace

int levels(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[0], gLevelServices, db)) return code;
    OdDgColorTablePtr colors = db->getColorTable();
    if (colors) {
        // The background is entry 255 of the palette, unpacked with red lowest, as for the levels.
        const dgn::ColorPalette& p = colors->getPalette();
        std::printf("colour table name=\"%s\" background=%u,%u,%u\n", colors->getName().c_str(), p[255] & 0xFF,
                    (p[255] >> 8) & 0xFF, (p[255] >> 16) & 0xFF);
    } else {
        std::printf("colour table none\n");
    }
    // A design without a level table still gets its colour table line and ends with status 0.
    OdDgLevelTablePtr table = db->getLevelTable();
    if (!table) return 0;
    for (OdDbStub* member : table->recordIds()) {
        const OdDgLevelTableRecordPtr level =
            OdDgLevelTableRecord::queryPtr(OdDgElementId(member).openElement(OdDg::kForRead).get());
        // Records that do not open as levels are skipped. The lambda borrows db and level by
        // reference, so it must run before this iteration ends.
        if (level) forElement(OdDgElementId(member), "listing", [&] { printLevel(db.get(), *level); });
    }
    return readStatus(db.get());
}

}  // namespace dgn::inspect
