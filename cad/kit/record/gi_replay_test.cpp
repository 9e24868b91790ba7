/*
 * Checks the replay state, the view record and the pixel encoding by feeding them small logs and
 * comparing what comes back. The state tests put a fixed block of resource lines before a short
 * body, apply each record in order and then query the resulting LogState. The view and pixel tests
 * go out to text and back, then damage the text or its expected size and look for OdError.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cadkit/gi_log.h"
#include "cadkit/gi_replay.h"

namespace {

using cadkit::record::GiLog;
using cadkit::record::GiLogReader;
using cadkit::record::LogState;
using cadkit::record::LogView;
using cadkit::record::Record;

// The header must come first or the reader refuses the text. Layer A gives concrete values, while
// B has the default weight (-3), no line type and by-cell transparency. Line types 30 and 33 have
// dashes, 31 is continuous and 32 is by cell.
const char* kResources =
    "cadkit-gilog 1\n"
    "layer h=A name=\"\" color=C2:0000FF lw=50 linetype=30 transparency=0x2000040 off=0 frozen=0 plottable=1\n"
    "layer h=B name=\"\" color=C2:00FF00 lw=-3 linetype=null transparency=0x1000000 off=0 frozen=1 plottable=1\n"
    "linetype h=30 flags=0x0 length=3 dashes=(2,-1)\n"
    "linetype h=31 flags=0x20000 length=0 dashes=()\n"
    "linetype h=32 flags=0x8000 length=0 dashes=()\n"
    "linetype h=33 flags=0x0 length=4 dashes=(1,-3)\n";

// The state at the log's last record.
LogState stateAfter(const std::string& body) {
    // Named rather than passed as a temporary, because the reader keeps only a view into the text.
    const std::string text = std::string(kResources) + body;
    LogState state;
    GiLogReader reader(text);
    Record r;
    while (reader.next(r)) state.apply(r);
    // A body may leave its draws open; the state then answers for the innermost open one.
    return state;
}

TEST(LogState, WeightsLineTypesTransparencyAndVisibilityResolveLikeColours) {
    struct Row {
        const char* name;
        const char* body;
        int weight;
        std::vector<double> dashes;  // empty: continuous
        int alpha;
        bool visible;
    };
    // Weight and line type start by level but transparency starts opaque, so only a row that sets
    // 0x0 takes the layer's: A's 0x2000040 gives alpha 0x40, while "own values" stays at 255. By
    // cell takes the parent drawable's value, 35 for weight -2 in the nested Y, and at the top,
    // with no parent, falls back to the opaque 255.
    const Row rows[] = {
        {"defaults on no layer", "draw X h=1 flags=0x1\n", 0, {}, 255, true},
        {"all by level", "draw X h=1 flags=0x1\n  set layer A\n  set transparency 0x0\n", 50, {2, -1}, 0x40, true},
        {"own values",
         "draw X h=1 flags=0x1\n  set layer A\n  set lineWeight 70\n  set lineType 33\n",
         70,
         {1, -3},
         255,
         true},
        {"continuous over the layer's", "draw X h=1 flags=0x1\n  set layer A\n  set lineType 31\n", 50, {}, 255, true},
        {"by cell from the parent",
         "draw X h=1 flags=0x1\n  set lineWeight 35\n  set lineType 33\n  set transparency 0x2000010\n"
         "  draw Y h=2 flags=0x1\n    set lineWeight -2\n    set lineType 32\n    set transparency 0x1000000\n",
         35,
         {1, -3},
         0x10,
         true},
        {"a frozen layer's transparency by cell at the top",
         "draw X h=1 flags=0x1\n  set layer B\n  set transparency 0x0\n",
         0,
         {},
         255,
         false},
        {"back at the parent after end",
         "draw X h=1 flags=0x1\n  set lineWeight 35\n  draw Y h=2 flags=0x1\n    set lineWeight 90\n  end\n",
         35,
         {},
         255,
         true},
        {"a new top-level draw starts from the defaults",
         "draw X h=1 flags=0x1\n  set layer B\n  set lineWeight 35\nend\ndraw X h=2 flags=0x1\n",
         0,
         {},
         255,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Checked on a copy that outlives the state it was copied from.
        auto original = std::make_unique<LogState>(stateAfter(row.body));
        const LogState s = *original;
        original.reset();
        EXPECT_EQ(s.effectiveLineWeight(), row.weight);
        // The pointer leads into the line types held by `s`; null stands for continuous and is
        // compared as an empty list.
        const std::vector<double>* dashes = s.effectiveDashes();
        EXPECT_EQ(dashes ? *dashes : std::vector<double>(), row.dashes);
        EXPECT_EQ(s.effectiveAlpha(), row.alpha);
        EXPECT_EQ(s.layerVisible(), row.visible);
    }
}

TEST(LogState, NestingBeyondItsDepthIsRefused) {
    std::string draws, pushes;
    // No draw has an "end", so each one nests in the last: 1024 are accepted and the 1025th
    // throws.
    for (int i = 0; i < LogState::kMaxDepth; ++i) draws += "draw X h=1 flags=0x1\n";
    EXPECT_NO_THROW(stateAfter(draws));
    EXPECT_THROW(stateAfter(draws + "draw X h=1 flags=0x1\n"), OdError);
    // `<=` makes one push more than the limit, with no draw open, so clips are counted on their
    // own.
    for (int i = 0; i <= LogState::kMaxDepth; ++i) pushes += "pushClip points=-\n";
    EXPECT_THROW(stateAfter(pushes), OdError);
}

TEST(LogView, ViewRecordsSurviveWriteParseAndWrite) {
    LogView v;
    v.index = 2;
    v.position = OdGePoint3d(1, 2, 3);
    v.fieldWidth = 12.5;
    v.perspective = true;
    v.rect[0] = 21;
    v.background = 0x102030;
    v.lineWeightScale = 0.5;
    v.frozenLayers = {0x1A5, 0x20};
    // A palette is either empty or exactly 256 entries; the zero entry below shows that black
    // keeps its place and value.
    v.palette.assign(256, 0xABCDEF);
    v.palette[0] = 0;
    GiLog log;
    log.records().push_back(cadkit::record::viewRecord(v));
    const std::string text = log.toText();
    const LogView back = cadkit::record::parseView(GiLog::fromText(text).records().at(0));
    GiLog again;
    again.records().push_back(cadkit::record::viewRecord(back));
    // Equal text covers every field the record writes, without comparing them singly.
    EXPECT_EQ(again.toText(), text);
    EXPECT_EQ(back.palette.at(0), 0u);
    EXPECT_EQ(back.frozenLayers, v.frozenLayers);
    EXPECT_TRUE(back.perspective);

    // Refused: a short palette, a palette colour by index, a missing page, a NaN field.
    for (const char* bad : {"palette=[C2:000000]", "background=C7:3", "page=(1)", "field=(nan,1)"}) {
        SCOPED_TRACE(bad);
        std::string changed = text;
        // The key with its equals sign, such as "page=" from "page=(1)".
        const std::string key = std::string(bad).substr(0, std::string(bad).find('=') + 1);
        const std::size_t at = changed.find(key);
        ASSERT_NE(at, std::string::npos);
        // A field's value holds no space, so it ends at the next one; the last field ends before
        // the final line break, which is kept.
        const std::size_t end = changed.find(' ', at) == std::string::npos ? changed.size() - 1 : changed.find(' ', at);
        changed.replace(at, end - at, bad);
        EXPECT_THROW(cadkit::record::parseView(GiLog::fromText(changed).records().at(0)), OdError);
    }
}

TEST(LogPixels, BytesSurviveEncodingAndWrongSizesAreRefused) {
    const std::uint8_t bytes[] = {0, 1, 2, 250, 251, 252, 253};
    // Sizes 0 to 7 meet every remainder by three, where unpadded base64 ends differently. 250
    // starts with the six bits 62 and 253 with 63, the two digits in which base64url differs from
    // plain base64.
    for (std::size_t n = 0; n <= sizeof bytes; ++n) {
        const std::string word = cadkit::record::encodePixels(bytes, n);
        EXPECT_EQ(cadkit::record::decodePixels(word, n), std::vector<std::uint8_t>(bytes, bytes + n));
        EXPECT_NO_THROW(cadkit::record::Value::word(word));
    }
    const std::string four = cadkit::record::encodePixels(bytes, 4);
    EXPECT_THROW(cadkit::record::decodePixels(four, 5), OdError);
    // The size is compared before allocating, so a request for 2^40 bytes fails at once.
    EXPECT_THROW(cadkit::record::decodePixels(four, std::size_t(1) << 40), OdError);
    // Four digits do make three bytes, so it is the "+", absent from the base64url alphabet, that
    // is refused; in the next line it is the prefix.
    EXPECT_THROW(cadkit::record::decodePixels("rgba:AA+A", 3), OdError);
    EXPECT_THROW(cadkit::record::decodePixels("png:AAAA", 3), OdError);
}

}  // namespace
