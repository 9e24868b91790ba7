#pragma once
// For the text tests: the generator's resource font libraries, made once per test program in a
// folder of their own, and their bytes.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dgn::testing {

inline const std::string& rscFixtures() {
    static const std::string folder = [] {
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("dgn-rsc-" + std::to_string(::getpid()))).string();
        const std::string cmd = std::string("/usr/bin/python3 ") + DGN_GEN_DIR + "/make_rsc.py " + dir;
        if (std::system(cmd.c_str()) != 0) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("dgn-rsc-" + std::to_string(::getpid())), ignored);
        });
        return dir;
    }();
    return folder;
}

inline std::string rscFixture(const char* name) { return rscFixtures() + "/" + name; }

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace dgn::testing

#include "cadkit/testing.h"

namespace dgn::testing {

// Copies a generated library into the host's root under `as` and answers its path there.
inline std::string copyIntoRoot(const cadkit::testing::TestHost& host, const char* name, const std::string& as) {
    const std::vector<std::uint8_t> bytes = fileBytes(rscFixture(name));
    return host.writeFile(as, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace dgn::testing

#include "database/database.h"
#include "testing/dgn_test_host.h"
#include "text/font_map.h"

namespace dgn::testing {

// The program's one DGN test host.
inline DgnEnvironment& textEnvironment() {
    static DgnEnvironment* const env =
        static_cast<DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new DgnEnvironment));
    return *env;
}

inline OdDgHostAppServices& textServices() {
    static OdStaticRxObject<OdDgHostAppServices> services;
    return services;
}

// The process's resource font map, built (once) from fonts.rsc and then later.rsc: 3
// "STROKE_LATER", 7 "FILL_DEMO", 127 "CHAR_FAST_FONT". Every test that makes a database calls
// this first.
inline void buildProcessMap() {
    if (rscFontMap()) return;
    copyIntoRoot(textEnvironment().host(), "fonts.rsc", "fonts.rsc");
    copyIntoRoot(textEnvironment().host(), "later.rsc", "later.rsc");
    textServices().setResourceFileName(u"fonts.rsc");
    textServices().setResourceFiles({u"later.rsc"});
    textServices().createDatabase();
}

}  // namespace dgn::testing

namespace dgn::testing {

// DejaVu Sans as a TrueType font of the design's font table; its font number.
inline OdUInt32 addTrueTypeFont(OdDgDatabase* db) {
    OdDgFontTableRecordPtr face = OdDgFontTableRecord::createObject();
    face->setName(OdString(u"DejaVu Sans"));
    face->setType(dgn::kFontTypeTrueType);
    db->getFontTable(OdDg::kForWrite)->add(face.get());
    return face->getNumber();
}

// A new design of the text services with the process's resource font map, its default model
// open for write and DejaVu Sans in its font table.
struct TextDesign {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    OdUInt32 trueType = 0;

    TextDesign() {
        buildProcessMap();
        db = textServices().createDatabase();
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        trueType = addTrueTypeFont(db.get());
    }
};

}  // namespace dgn::testing
