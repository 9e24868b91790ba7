// Dimension text fonts: the answers the three style set-ups keep between calls follow a change of
// the kit's font settings.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cadkit/config.h"
#include "cadkit/font_services.h"
#include "cadkit/testing.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

// The settings as they were, back when the scope ends.
struct ConfigScope {
    const cadkit::Config saved = cadkit::config();
    ~ConfigScope() { cadkit::configure(saved); }
};

// A dimension whose text is a TrueType face that only the substitutions name: DejaVu Sans
// through "*" until the settings give it a file of its own.
struct Design : dgn::testing::TextDesign {
    OdUInt32 face = 0;
    OdDgDimSizeArrowPtr dim;
    Design() {
        OdDgFontTableRecordPtr f = OdDgFontTableRecord::createObject();
        f->setName(OdString(u"Substituted Face"));
        f->setType(dgn::kFontTypeTrueType);
        db->getFontTable(OdDg::kForWrite)->add(f.get());
        face = f->getNumber();
        dim = OdDgDimSizeArrow::createObject();
        model->addElement(dim.get());
        OdDgDimTextSymbology s;
        s.height = 2.0;
        s.width = 2.0;
        s.fontNumber = face;
        dim->setTextSymbology(s);
    }
};

std::string fileName(const OdGiTextStyle& style) {
    const std::string path = cadkit::fontServices().fileOf(style.getFont());
    return path.substr(path.find_last_of('/') + 1);
}

void useMonoForTheFace(bool on) {
    cadkit::Config c = cadkit::config();
    if (on)
        c.fonts.substitutions["Substituted Face"] = "DejaVuSansMono.ttf";
    else
        c.fonts.substitutions.erase("Substituted Face");
    cadkit::configure(c);
}

TEST(DimTextFonts, StyleSetUpsFollowTheFontSettings) {
    ConfigScope restore;
    Design d;
    const struct {
        const char* what;
        std::function<std::string()> fileOfFace;
    } setUps[] = {
        {"block style",
         [&] {
             OdGiTextStyle kit;
             DgnTextParameters parameters;
             EXPECT_TRUE(dgn::dimtext::setUpBlockStyle(d.dim.get(), nullptr, d.face, 2.0, 2.0, false, kit, parameters));
             return fileName(kit);
         }},
        {"measuring style",
         [&] {
             OdGiTextStyle kit;
             EXPECT_TRUE(dgn::dimtext::prepareKitTextStyle(kit, d.db.get(), nullptr, d.face, 1.0));
             return fileName(kit);
         }},
        {"font by number",
         [&] {
             OdGiTextStyle kit;
             EXPECT_TRUE(dgn::dimtext::setKitFontByNumber(kit, d.db.get(), d.face, false, false));
             return fileName(kit);
         }},
    };
    for (const auto& s : setUps) {
        SCOPED_TRACE(s.what);
        useMonoForTheFace(false);
        EXPECT_EQ(s.fileOfFace(), "DejaVuSans.ttf");
        EXPECT_EQ(s.fileOfFace(), "DejaVuSans.ttf");
        useMonoForTheFace(true);
        EXPECT_EQ(s.fileOfFace(), "DejaVuSansMono.ttf");
        useMonoForTheFace(false);
        EXPECT_EQ(s.fileOfFace(), "DejaVuSans.ttf");
    }
}

}  // namespace
