// Dimensions and dimension styles edited through the API, saved and read again: the design is
// made by dim_linkage_edits.py with the V8 generator's packers, and each saved file is read both
// by the library and by that script (olefile and zlib, with its own walk of the chunks, records
// and linkages). The linkages an edit does not touch come back in their stored bytes and size
// (odd word counts, padding that is not zero); the info linkage an edit touches keeps its
// reserved word, its presence bit without a field and the bytes past its fields, in the size the
// header rule gives its new length. A dimension style whose flag word A stores text mode 0 keeps
// the 0 through a save and an edit of another field, while it still reads, and applies, as 2.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "database/design_save.h"
#include "dimensions/dim_style.h"
#include "dimensions/dim_style_views.h"
#include "dimensions/dimension.h"
#include "elements/linkage_map.h"
#include "testing/dgn_test_host.h"
#include "testing/run_tool.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

const std::string kScript = "/usr/bin/python3 '" QVX_SOURCE_DIR "/cad/dgn/dimensions/dim_linkage_edits.py'";
constexpr OdUInt64 kFirst = 0x6100, kSecond = 0x6101, kModeZero = 0x6201, kModeTwo = 0x6202;

std::string hex(const OdUInt8* p, std::size_t n) {
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// What the script reads of a design: the fixed bytes of each record (up to its linkages) and its
// linkages, in stored order, as hex; `fault` names a framing fault.
struct Read {
    std::map<OdUInt64, std::string> fixed;
    std::map<OdUInt64, std::vector<std::string>> linkages;
    std::string fault;
};

Read readByScript(const std::string& path) {
    const std::string out = dgn::testing::runTool(kScript + " records '" + path + "' 0x6100 0x6101 0x6201 0x6202");
    Read r;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string what, handle, bytes;
        words >> what >> handle >> bytes;
        if (what == "record") r.fixed[std::stoull(handle, nullptr, 16)] = bytes;
        if (what == "linkage") r.linkages[std::stoull(handle, nullptr, 16)].push_back(bytes);
        if (what == "framing" || what == "missing") r.fault += line + "\n";
    }
    if (out.size() < 4 || out.compare(out.size() - 4, 4, "rc=0") != 0) r.fault += out;
    return r;
}

std::string designDir() {
    const std::string dir = kEnv->host().root() + "/linkage_edits";
    std::filesystem::create_directories(dir);
    return dir;
}

// The design, made once.
const std::string& storedDesign() {
    static const std::string path = [] {
        const std::string p = designDir() + "/stored.dgn";
        dgn::testing::runTool(kScript + " design '" DGN_GEN_DIR "' '" + p + "'");
        return p;
    }();
    return path;
}

OdDgDatabasePtr readDesign(const std::string& path) {
    cadkit::FileAccessScope scope({designDir()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(path));
    return db;
}

void saveDesign(OdDgDatabase* db, const std::string& path) {
    cadkit::FileAccessScope scope({designDir()});
    dgn::saveDesignFile(db, OdString::fromUtf8(path));
}

// The library's reading of a record's 22238 linkages, as hex.
std::vector<std::string> dimensionLinkages(OdDgDatabase* db, OdUInt64 handle) {
    std::vector<std::string> out;
    OdDgElementPtr e = db->findElementId(handle).openElement(OdDg::kForRead);
    const auto* general = e ? dynamic_cast<const CDGElementGeneral*>(e->impl()) : nullptr;
    if (!general) return out;
    for (const LinkageMap::Entry& entry : general->linkageMap().entries())
        if (entry.key == dgn::linkageids::kDimension) out.push_back(hex(entry.bytes.getPtr(), entry.bytes.size()));
    return out;
}

// The stored block with `bytes` (hex) in place from byte `at`.
std::string patched(std::string block, std::size_t at, const std::string& bytes) {
    return block.replace(2 * at, bytes.size(), bytes);
}

TEST(DimensionLinkageEdits, UntouchedLinkagesComeBackAsStoredAndTheEditedOneWhole) {
    const Read stored = readByScript(storedDesign());
    ASSERT_EQ(stored.fault, "");
    const std::vector<std::string> first = stored.linkages.at(kFirst), second = stored.linkages.at(kSecond);
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(second.size(), 2u);
    // The library reads the stored bytes the script reads.
    {
        OdDgDatabasePtr db = readDesign(storedDesign());
        EXPECT_EQ(dimensionLinkages(db.get(), kFirst), first);
        EXPECT_EQ(dimensionLinkages(db.get(), kSecond), second);
    }
    struct Case {
        const char* name;
        OdUInt64 handle;
        void (*edit)(OdDgDimension&);
        // The linkages expected back, in order: the stored ones with the edited one changed.
        std::vector<std::string> (*expected)(const std::vector<std::string>&);
    };
    const Case cases[] = {
        {"a point moved: no linkage touched", kFirst,
         [](OdDgDimension& d) {
             DimensionPointValue p = d.getPoint(1);
             p.position.x += 5;
             d.setPoint(1, p);
         },
         [](const std::vector<std::string>& s) { return s; }},
        {"the text of a point changed: no linkage touched", kFirst,
         [](OdDgDimension& d) {
             DimensionPointValue p = d.getPoint(0);
             p.setPrimaryText(OdString(u"7.25"));
             d.setPoint(0, p);
         },
         [](const std::vector<std::string>& s) { return s; }},
        {"the info's text mode, its fields the same: only those two bytes differ", kFirst,
         [](OdDgDimension& d) { d.setInfoTextMode(3); },
         [](const std::vector<std::string>& s) {
             std::vector<std::string> e = s;
             e[4] = patched(s[4], 16, "0300");
             return e;
         }},
        {"a 16-bit field added: no padding, the bytes past it kept", kFirst,
         [](OdDgDimension& d) { d.setInfoCode2(9); },
         [](const std::vector<std::string>& s) {
             std::vector<std::string> e = s;
             // 24 bytes: type, count 6, the reserved word, bits 0, 1, 5 and 17, the fields, 5a 00.
             e[4] =
                 "0b10de56"
                 "0600"
                 "0600"
                 "cdab3412"
                 "23000200"
                 "0500"
                 "0900"
                 "0180"
                 "5a00";
             return e;
         }},
        {"a double added: its padding of four bytes as stored, the bytes past it kept", kFirst,
         [](OdDgDimension& d) { d.setInfoLength1(2.5); },
         [](const std::vector<std::string>& s) {
             std::vector<std::string> e = s;
             // 34 bytes, stored in 40: count 12, bit 16 (2.5) after bits 0 and 5.
             e[4] =
                 "1310de56"
                 "0600"
                 "0c00"
                 "cdab3412"
                 "21000300"
                 "0500"
                 "0180"
                 "0000000000000440"
                 "11223344"
                 "5a00"
                 "000000000000";
             return e;
         }},
        {"the overall angle set: the words kept between type and presence, value C added after B", kFirst,
         [](OdDgDimension& d) {
             d.dimension()->setOverallAngle(0.5);
             d.dimension()->markChanged();
         },
         [](const std::vector<std::string>& s) {
             std::vector<std::string> e = s;
             // 34 bytes, stored in 40: presence 0xE, A 2.5, B 7, C 0.5.
             e[0] =
                 "1310de56"
                 "0000"
                 "1111"
                 "22222222"
                 "0e000000"
                 "0000000000000440"
                 "0700"
                 "000000000000e03f"
                 "000000000000";
             return e;
         }},
        {"a style applied: the info changes, the others as stored", kFirst,
         [](OdDgDimension& d) { EXPECT_TRUE(d.applyDimStyle(2)); }, nullptr},
        {"the info's text mode where the fields leave no padding: 27 words kept, the overall after it", kSecond,
         [](OdDgDimension& d) { d.setInfoTextMode(2); },
         [](const std::vector<std::string>& s) {
             std::vector<std::string> e = s;
             e[0] = patched(s[0], 16, "0200");
             return e;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string>& before = c.handle == kFirst ? first : second;
        OdDgDatabasePtr db = readDesign(storedDesign());
        {
            OdDgDimensionPtr d = OdDgDimension::cast(db->findElementId(c.handle).openElement(OdDg::kForWrite).get());
            ASSERT_FALSE(d.isNull());
            c.edit(*d);
        }
        const std::string path = designDir() + "/edited" + std::to_string(n++) + ".dgn";
        saveDesign(db.get(), path);
        const Read saved = readByScript(path);
        ASSERT_EQ(saved.fault, "");
        const std::vector<std::string> back = saved.linkages.at(c.handle);
        OdDgDatabasePtr again = readDesign(path);
        EXPECT_EQ(dimensionLinkages(again.get(), c.handle), back);
        // The other dimension was not edited at all.
        const OdUInt64 other = c.handle == kFirst ? kSecond : kFirst;
        EXPECT_EQ(saved.linkages.at(other), stored.linkages.at(other));
        if (c.expected) {
            EXPECT_EQ(back, c.expected(before));
            continue;
        }
        // The info (fifth) is the one the style changed; every other is the stored one, and the
        // info keeps its reserved word, its bit 17 and the two bytes past its fields.
        ASSERT_EQ(back.size(), before.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            if (i != 4) {
                EXPECT_EQ(back[i], before[i]) << i;
            }
        }
        const std::string& info = back[4];
        EXPECT_EQ(info.substr(8, 4), "0600");
        EXPECT_EQ(info.substr(16, 8), "cdab3412");
        EXPECT_EQ(info.substr(28, 2), "02");  // bit 17 in the presence word's third byte
        EXPECT_NE(info.find("5a00"), std::string::npos);
        // The size the header gives is the bytes the script walked: a whole number of 8 bytes.
        EXPECT_EQ(info.size() % 16, 0u);
    }
}

// Flag word A of a style (the word at 0x30 of its block, 36 bytes into the record) as the script
// reads it.
OdUInt32 flagsA(const Read& r, OdUInt64 handle) {
    const std::string& fixed = r.fixed.at(handle);
    if (fixed.size() < 2 * (36 + 0x34)) return 0xFFFFFFFFu;
    return static_cast<OdUInt32>(std::stoul(fixed.substr(2 * (36 + 0x30), 8), nullptr, 16));
}
OdUInt32 le(OdUInt32 bigEndianHex) {
    return (bigEndianHex >> 24) | ((bigEndianHex >> 8) & 0xFF00u) | ((bigEndianHex << 8) & 0xFF0000u) |
           (bigEndianHex << 24);
}

TEST(DimensionLinkageEdits, StoredTextModeZeroKeptWhileItReadsAsTwo) {
    const Read stored = readByScript(storedDesign());
    ASSERT_EQ(stored.fault, "");
    ASSERT_EQ(le(flagsA(stored, kModeZero)), 0x90u);
    struct Case {
        const char* name;
        void (*edit)(OdDgDimStyleTableRecord&);
        OdUInt32 written;  // flag word A as saved
        OdUInt32 reads;    // the text mode the record answers
    };
    const Case cases[] = {
        {"another bit of the same word cleared", [](OdDgDimStyleTableRecord& s) { s.setStyleFlagA4(false); }, 0x80, 2},
        {"another field changed", [](OdDgDimStyleTableRecord& s) { s.setTextModeB(2); }, 0x90, 2},
        {"text mode 1 set", [](OdDgDimStyleTableRecord& s) { s.setTextModeA(1); }, 0xB0, 1},
        {"text mode 2 set", [](OdDgDimStyleTableRecord& s) { s.setTextModeA(2); }, 0xD0, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgDatabasePtr db = readDesign(storedDesign());
        {
            OdDgDimStyleTableRecordPtr s =
                OdDgDimStyleTableRecord::cast(db->findElementId(kModeZero).openElement(OdDg::kForWrite).get());
            ASSERT_FALSE(s.isNull());
            EXPECT_EQ(s->getTextModeA(), 2u);
            c.edit(*s);
        }
        const std::string path = designDir() + "/style" + std::to_string(n++) + ".dgn";
        saveDesign(db.get(), path);
        const Read saved = readByScript(path);
        ASSERT_EQ(saved.fault, "");
        EXPECT_EQ(le(flagsA(saved, kModeZero)), c.written);
        EXPECT_EQ(flagsA(saved, kModeTwo), flagsA(stored, kModeTwo));
        OdDgDatabasePtr again = readDesign(path);
        OdDgDimStyleTableRecordPtr s =
            OdDgDimStyleTableRecord::cast(again->findElementId(kModeZero).openElement(OdDg::kForRead).get());
        ASSERT_FALSE(s.isNull());
        EXPECT_EQ(s->style()->bits(dgn::dimstyle::kFlagsA, 4, 5, 2), (c.written >> 5) & 3u);
        EXPECT_EQ(s->getTextModeA(), c.reads);
        CDGDimTextSettings text;
        ASSERT_EQ(s->style()->getTextSettings(&text), eOk);
        EXPECT_EQ(text.getTextModeA(), c.reads);
    }
}

// A dimension takes the same settings from the style storing 0 as from the one storing 2: the
// centred text of mode 2 among them.
TEST(DimensionLinkageEdits, StoredTextModeZeroAppliesAsTwo) {
    std::string applied[2];
    OdUInt16 justified = 0;
    for (OdUInt32 entry : {1u, 2u}) {
        OdDgDatabasePtr db = readDesign(storedDesign());
        OdDgDimensionPtr d = OdDgDimension::cast(db->findElementId(kFirst).openElement(OdDg::kForWrite).get());
        ASSERT_FALSE(d.isNull());
        // A point whose text is justified takes the style's justification.
        DimensionPointValue p = d->getPoint(0);
        p.flags |= 0x40;
        d->setPoint(0, p);
        ASSERT_TRUE(d->applyDimStyle(entry));
        std::ostringstream o;
        o << d->dimension()->record().flagsA << " " << d->dimension()->record().flagsB << " " << d->getPoint(0).flags
          << " " << d->getPoint(1).flags << " " << d->getInfoTextMode();
        applied[entry - 1] = o.str();
        justified = d->getPoint(0).flags & 0x40C0u;
    }
    EXPECT_EQ(applied[0], applied[1]);
    EXPECT_EQ(justified, 0x80u);
}

}  // namespace
