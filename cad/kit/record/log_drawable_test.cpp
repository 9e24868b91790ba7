// A log replayed through LogDrawable into the recorder records what the log says again: every
// kind of record of the reviewed logs comes back with its values.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/log_drawable.h"
#include "cadkit/testing.h"

using cadkit::record::GiLog;
using cadkit::record::GiRecorder;
using cadkit::record::LogDrawable;
using cadkit::record::Record;

namespace {

std::string readKitFile(const std::string& path) {
    std::ifstream in(std::string(CADKIT_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The records a replay must give back: resources and the recorder's own notes aside, drawables by
// their place only (a replay has no element classes), images without their digest (taken of the
// original's own scan lines) and, where the log left the pixels out, without their depth.
std::vector<std::string> comparable(const GiLog& log) {
    static const std::set<std::string> skipped = {"layer", "linetype", "font", "warn",
                                                  "error", "cancel",   "view", "get"};
    std::vector<std::string> out;
    for (const Record& r : log.records()) {
        if (skipped.count(r.name)) continue;
        Record copy = r;
        if (r.name == "draw") copy.fields.erase(copy.fields.begin());
        if (r.name == "image" || r.name == "rasterImageDc") {
            const bool pixels = r.find("pixels") != nullptr;
            copy.fields.erase(
                std::remove_if(copy.fields.begin(), copy.fields.end(),
                               [&](const auto& f) { return f.key == "digest" || (!pixels && f.key == "depth"); }),
                copy.fields.end());
        }
        GiLog one;
        one.records().push_back(copy);
        out.push_back(one.toText());
    }
    return out;
}

const char* const kReviewedLogs[] = {
    "record/testdata/golden/every_geometry.gilog", "render/testdata/fills.gilog", "render/testdata/shapes.gilog",
    "render/testdata/gradient_image.gilog",        "render/testdata/text.gilog",  "render/testdata/two_views.gilog"};

}  // namespace

TEST(LogDrawable, ReplayedIntoTheRecorderGivesTheLogBack) {
    cadkit::testing::TestHost host;
    for (const char* path : kReviewedLogs) {
        SCOPED_TRACE(path);
        auto log = std::make_shared<const GiLog>(GiLog::fromText(readKitFile(path)));
        const LogDrawable drawing(log);
        cadkit::record::RecorderOptions options;
        options.imagePixels = true;
        GiRecorder rec(drawing.context(), options);
        for (const OdGiDrawable* d : drawing.drawables()) rec.draw(d);
        const std::vector<std::string> want = comparable(*log), got = comparable(rec.log());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "record " << i;
        // The layers the context opens give what the log's layer lines said.
        for (const Record& r : rec.log().records())
            if (r.name == "layer") {
                bool found = false;
                for (const Record& o : log->records())
                    if (o.name == "layer" && o.find("h")->asHandle() == r.find("h")->asHandle()) {
                        found = true;
                        for (const char* key : {"color", "lw", "transparency", "off", "frozen"})
                            EXPECT_TRUE(*o.find(key) == *r.find(key)) << key;
                    }
                EXPECT_TRUE(found);
            }
    }
}

// A recorder that hands its records on as they are complete gives the records it would have kept,
// in their order and with what it fills in later (a drawable's flags, a layer's traits), while
// holding only a few at a time.
TEST(LogDrawable, ARecorderHandingItsRecordsOnGivesTheLogItWouldKeep) {
    cadkit::testing::TestHost host;
    for (const char* path :
         {"record/testdata/golden/every_geometry.gilog", "render/testdata/fills.gilog", "render/testdata/text.gilog"}) {
        SCOPED_TRACE(path);
        auto log = std::make_shared<const GiLog>(GiLog::fromText(readKitFile(path)));
        const LogDrawable drawing(log);
        GiRecorder kept(drawing.context());
        for (const OdGiDrawable* d : drawing.drawables()) kept.drawCatching(d);
        GiRecorder handing(drawing.context());
        GiLog handed;
        std::size_t mostHeld = 0;
        handing.log().streamTo([&](Record&& r) {
            mostHeld = std::max(mostHeld, handing.log().records().size());
            handed.records().push_back(std::move(r));
        });
        for (const OdGiDrawable* d : drawing.drawables()) handing.drawCatching(d);
        EXPECT_FALSE(handing.log().records().empty());  // the last record waits for the next
        handing.log().flush();
        EXPECT_TRUE(handing.log().records().empty());
        EXPECT_EQ(handed.toText(), kept.log().toText());
        EXPECT_LE(mostHeld, 8u);
        EXPECT_GT(kept.log().records().size(), 10u);
    }
}

// A malformed log is refused naming its line, parsed or read from its text (then at reading or at
// drawing).
TEST(LogDrawable, MalformedRecordsNameTheirLine) {
    cadkit::testing::TestHost host;
    const struct {
        const char* text;
        const char* line;
    } rows[] = {
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\n  polygon n=3 (0,0,0) (1,0,0)\nend\n", "line 3"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\n  shell nv=3 verts=(0,0,0)-(1,0,0)-(0,1,0) faces=(4,0,1,2)\nend\n",
         "line 3"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\n  circle center=(0,0,0) normal=(0,0,1)\nend\n", "line 3"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\n  text pos=(0,0,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=7 size=1 "
         "xscale=1 oblique=0 tracking=1 flags=0x0 \"x\"\nend\n",
         "line 3"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\n", "line 2"},
        {"cadkit-gilog 1\nend\n", "line 2"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\n  circle  center=(0,0,0)\nend\n", "line 3"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\n   set layer 1\nend\n", "line 3"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1 x=(1,\nend\n", "line 2"},
        {"cadkit-gilog 1\nlayer h=zz name=\"L\"\n", "line 2"},
        {"cadkit-gilog 1\nlinetype h=5 flags=0x0 dashes=[a]\n", "line 2"},
        {"cadkit-gilog 1\nfont n=x\n", "line 2"},
        {"cadkit-gilog 1\ndraw T h=1 flags=zz\nend\n", "line 2"},
        {"cadkit-gilog 1\ndraw T h=1 flags=0x1\nend", "line 3"},
        {"cadkit-gilog 2\n", "line 1"},
        {"", "line 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        for (int fromText = 0; fromText < 2; ++fromText) {
            try {
                const LogDrawable drawing = fromText
                                                ? LogDrawable(std::make_shared<const std::string>(row.text))
                                                : LogDrawable(std::make_shared<const GiLog>(GiLog::fromText(row.text)));
                GiRecorder rec(drawing.context());
                for (const OdGiDrawable* d : drawing.drawables()) rec.draw(d);
                ADD_FAILURE() << "drawn, from its text: " << fromText;
            } catch (const OdError& e) {
                EXPECT_EQ(e.code(), eInvalidInput);
                EXPECT_NE(e.description().toUtf8().find(row.line), std::string::npos)
                    << fromText << ": " << e.description().toUtf8();
            }
        }
    }
}

// Read from its text as it is drawn, a log draws as the parsed log does.
TEST(LogDrawable, ReadFromItsTextDrawsAsTheParsedLog) {
    cadkit::testing::TestHost host;
    for (const char* path : kReviewedLogs) {
        SCOPED_TRACE(path);
        const std::string text = readKitFile(path);
        std::string drawn[2];
        for (int fromText = 0; fromText < 2; ++fromText) {
            const LogDrawable drawing = fromText ? LogDrawable(std::make_shared<const std::string>(text))
                                                 : LogDrawable(std::make_shared<const GiLog>(GiLog::fromText(text)));
            cadkit::record::RecorderOptions options;
            options.imagePixels = true;
            GiRecorder rec(drawing.context(), options);
            for (const OdGiDrawable* d : drawing.drawables()) rec.draw(d);
            drawn[fromText] = rec.log().toText();
        }
        EXPECT_EQ(drawn[1], drawn[0]);
        EXPECT_GT(drawn[0].size(), 200u);
    }
}

// A handle may be told again: by a second attached design whose layer has the same handle, or when
// its layer's state changes on the way. Each drawable draws on the layer told last before it, not
// on the first or last told anywhere in the log.
TEST(LogDrawable, EachDrawableTakesTheLayerToldLastBeforeIt) {
    cadkit::testing::TestHost host;
    struct Case {
        const char* what;
        const char* first;   // the layer line before the first drawable
        const char* second;  // the line for the same handle before the second drawable
    };
    const Case cases[] = {
        {"two designs' layers",
         "layer h=1A5 name=\"Walls\" color=C2:FF0000 lw=30 linetype=null transparency=0x20000FF off=0 frozen=0 "
         "plottable=1",
         "layer h=1A5 name=\"Doors\" color=C2:0000FF lw=70 linetype=null transparency=0x20000FF off=0 frozen=0 "
         "plottable=1"},
        {"a layer turned off",
         "layer h=1A5 name=\"Walls\" color=C2:FF0000 lw=30 linetype=null transparency=0x20000FF off=0 frozen=0 "
         "plottable=1",
         "layer h=1A5 name=\"Walls\" color=C2:FF0000 lw=30 linetype=null transparency=0x20000FF off=1 frozen=0 "
         "plottable=1"},
        {"a frozen layer thawed",
         "layer h=1A5 name=\"Walls\" color=C2:FF0000 lw=30 linetype=30 transparency=0x20000FF off=0 frozen=1 "
         "plottable=1",
         "layer h=1A5 name=\"Walls\" color=C2:00FF00 lw=30 linetype=null transparency=0x20000FF off=0 frozen=0 "
         "plottable=1"},
    };
    // For every drawable, the layer line told last before it.
    auto layerOfEach = [](const GiLog& log) {
        std::vector<std::string> out;
        std::map<std::uint64_t, std::string> told;
        for (const Record& r : log.records()) {
            if (r.name == "layer") {
                // What a layer's drawable tells (its name is the database's, which a log has not).
                GiLog one;
                one.records().push_back(Record{0, "layer", {}});
                for (const char* key : {"color", "lw", "linetype", "transparency", "off", "frozen"})
                    one.records().back().put(key, *r.find(key));
                told[r.find("h")->asHandle()] = one.toText();
            }
            if (r.name == "set" && r.bare(0)->text() == "layer") out.push_back(told[r.bare(1)->asHandle()]);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = std::string("cadkit-gilog 1\n") + c.first +
                                 "\nlinetype h=30 flags=0x0 length=12 dashes=(8,-4)\n"
                                 "draw A h=10 flags=0x1\n  set layer 1A5\n  polyline n=2 normal=- marker=-1 (0,0,0) "
                                 "(10,5,0)\nend\n" +
                                 c.second +
                                 "\ndraw B h=11 flags=0x1\n  set layer 1A5\n  polyline n=2 normal=- marker=-1 "
                                 "(0,0,0) (10,5,0)\nend\n";
        auto log = std::make_shared<const GiLog>(GiLog::fromText(text));
        for (const bool fromText : {false, true}) {
            SCOPED_TRACE(fromText ? "read from its text" : "parsed");
            const LogDrawable drawing =
                fromText ? LogDrawable(std::make_shared<const std::string>(text)) : LogDrawable(log);
            GiRecorder rec(drawing.context());
            for (const OdGiDrawable* d : drawing.drawables()) rec.draw(d);
            const std::vector<std::string> want = layerOfEach(*log), got = layerOfEach(rec.log());
            ASSERT_EQ(want.size(), 2u);
            EXPECT_EQ(got, want);
        }
    }
}
