// Eight designs with different level masks exported on eight threads at once: each picture shows
// exactly the levels its own view's mask leaves on (the hidden-level list belongs to one set-up,
// never to the process). Run by the thread-sanitizer build too.

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cadkit/gs_device.h"
#include "draw/context.h"
#include "export/model_view_setup.h"
#include "geometry/elements.h"
#include "tables/color_table.h"
#include "tables/level.h"
#include "testing/dgn_test_host.h"
#include "views/view_group.h"

namespace {

// Builds one design in memory per thread, exports it to SVG and reads the visible levels back out
// of the picture's text. Each level has its own palette colour and one line drawn by level, so a
// stroke colour found in the SVG stands for its level. The set found that way is compared with the
// set the mask left on. Every thread fills its own slot of a vector, which the main thread reads
// after joining.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

constexpr OdUInt32 kLevels = 8;

// The SVG colour of palette entry `index` of the design.
std::string svgColour(OdDgDatabase* db, OdUInt32 index) {
    const OdCmEntityColor c = dgn::entityColorOfWord(dgn::getColorPalette(db)[index]);
    char text[16];
    // The caller searches the SVG as plain text, so the two-digit lower-case hex has to match the
    // exporter's spelling.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return text;
}

struct Outcome {
    std::set<OdUInt32> shown;   // levels whose colour is in the picture
    std::set<OdUInt32> wanted;  // the levels the mask leaves on
    std::string error;
};

// A design whose level n (1 to 8) has colour 20n and one line; the view's mask hides `hide`.
Outcome exportMasked(const std::set<OdUInt32>& hide) {
    Outcome out;
    try {
        dgn::testing::MemoryDesign design(false);
        OdDgDatabase* db = design.db.get();
        {
            OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
            for (OdUInt32 n = 1; n <= kLevels; ++n) {
                OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
                level->setName(OdString().format(u"L%u", n));
                // The lines below refer to a level by this number and not by its name, so the
                // entry id is set to n by hand.
                dynamic_cast<CDGLevel*>(level->impl())->entryId = static_cast<OdInt32>(n);
                // Gives entries 20 to 160: all different, and clear of entry 255, which is
                // overwritten with white further down.
                level->setElementColorIndex(20 * n);
                table->add(level.get());
            }
        }
        for (OdUInt32 n = 1; n <= kLevels; ++n) {
            OdDgLine2dPtr line = OdDgLine2d::createObject();
            // The lines lie at y 10 to 80 and x 0 to 100, inside the box given to the view below,
            // so only the mask can keep one out.
            line->setStartPoint(OdGePoint2d(0, 10.0 * n));
            line->setEndPoint(OdGePoint2d(100, 10.0 * n));
            line->setLevelEntryId(n);
            line->setColorIndex(dgn::symbology::kColorByLevel);
            design.add(line);
        }
        // Taken while the model pointer is still held; it is released before the view is looked
        // up.
        const OdDgElementId modelId = design.model->elementId();
        static_cast<OdDgViewGroupTableImpl*>(db->getViewGroupTable()->impl())
            ->createDefaultViewGroupForModel(design.model.get());
        design.model.release();
        const OdDgElementId viewId = dgn::firstVisibleViewOfModel(db, modelId);
        if (viewId.isNull()) throw OdError(eNullObjectId, OdString(u"no visible view"));
        {
            OdDgViewPtr view = OdDgView::cast(viewId.openElement(OdDg::kForWrite).get());
            OdGeExtents3d box;
            box.set(OdGePoint3d(-10, 0, -1), OdGePoint3d(110, 90, 1));
            view->setExtents(box);
            const OdDgElementIteratorPtr masks = view->createLevelMaskIterator();
            OdDgLevelMaskPtr mask = OdDgLevelMask::cast(masks->currentId().openElement(OdDg::kForWrite).get());
            for (OdUInt32 n : hide) mask->setLevelVisibility(n, false);
        }
        OdGiContextForDgDatabaseToExportPtr context = OdGiContextForDgDatabaseToExport::createObject();
        context->setDatabase(db);
        OdColorRef palette[256];
        const dgn::ColorPalette words = dgn::getColorPalette(db);
        for (int i = 0; i < 256; ++i) {
            const OdCmEntityColor c = dgn::entityColorOfWord(words[std::size_t(i)]);
            palette[i] = ODRGB(c.red(), c.green(), c.blue());
        }
        palette[255] = ODRGB(255, 255, 255);
        cadkit::gs::ExportOptions options;
        // The options hold a pointer to the local array, which has to outlive the export call.
        options.palette = palette;
        options.zoomToExtents = false;
        const std::string svg = cadkit::gs::exportSvg(db, context.get(), options);
        context->setDatabase(nullptr);
        // A failure before this loop leaves both sets empty and therefore equal, which is why the
        // test compares the error text as well.
        for (OdUInt32 n = 1; n <= kLevels; ++n) {
            if (!hide.count(n)) out.wanted.insert(n);
            if (svg.find("stroke=\"" + svgColour(db, 20 * n) + "\"") != std::string::npos) out.shown.insert(n);
        }
    } catch (const OdError& e) {
        // An exception leaving a thread's function would end the process, so the kit's error
        // travels back as text.
        out.error = e.description().toUtf8();
    }
    return out;
}

TEST(ExportThreads, EightDesignsShowOnlyTheirOwnLevels) {
    std::vector<std::set<OdUInt32>> hides;
    // Two different levels per design: t = 0 hides 1 and 4, t = 5 hides 6 and (5 + 3) % 8 + 1 = 1.
    for (OdUInt32 t = 0; t < 8; ++t) hides.push_back({t + 1, (t + 3) % kLevels + 1});
    std::vector<Outcome> outcomes(hides.size());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        for (std::size_t t = 0; t < hides.size(); ++t)
            threads.emplace_back([&, t] { outcomes[t] = exportMasked(hides[t]); });
        for (std::thread& th : threads) th.join();
        for (std::size_t t = 0; t < hides.size(); ++t) {
            EXPECT_EQ(outcomes[t].error, "") << t;
            EXPECT_EQ(outcomes[t].shown, outcomes[t].wanted) << "design " << t << " round " << round;
        }
    }
}

}  // namespace
