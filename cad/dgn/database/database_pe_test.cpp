// The database extension the kit's font services and exporters see: a read design's host services
// and file, the error for an object that is no DGN database, and the export road's answers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cadkit/gi_drawable.h"
#include "cadkit/gi_text_style.h"
#include "database/database.h"
#include "database/database_pe.h"
#include "elements/element_general.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
using dgn::testing::errorCode;

TEST(DatabaseExtension, AReadDesignGivesItsServicesAndFile) {
    const std::string dir = kEnv->host().root() + "/database-pe";
    ASSERT_TRUE(dgn::testing::writeV8Designs(dir));
    OdStaticRxObject<OdDgHostAppServices> services;
    const OdString path = OdString::fromUtf8(dir + "/load.dgn");
    OdDgDatabasePtr db = services.readFile(path);
    ASSERT_FALSE(db.isNull());
    OdDgDatabasePE* pe = OdDgDatabasePE::instance();
    EXPECT_EQ(pe->appServices(db.get()), static_cast<OdDbBaseHostAppServices*>(&services));
    EXPECT_EQ(pe->getFilename(db.get()), path);

    // A new database: no file, and no services until it is given some.
    OdDgDatabasePtr fresh = OdDgDatabase::create();
    EXPECT_TRUE(pe->getFilename(fresh.get()).isEmpty());
    EXPECT_EQ(pe->appServices(fresh.get()), nullptr);

    // The one object is never counted, and asking leaves the database's count as it was.
    const OdUInt32 refs = db->numRefs();
    pe->addRef();
    pe->release();
    pe->release();
    EXPECT_EQ(pe->numRefs(), 1u);
    EXPECT_EQ(OdDgDatabasePE::instance(), pe);
    EXPECT_EQ(db->numRefs(), refs);
}

TEST(DatabaseExtension, OtherObjectsAreErrorsAndEveryOperationAnswers) {
    OdDgDatabasePE* pe = OdDgDatabasePE::instance();
    OdDgElementPtr line = OdDgLine2d::createObject();
    std::string text;
    try {
        pe->getFilename(line.get());
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eNotThatKindOfClass);
        text = e.description().toUtf8();
    }
    EXPECT_NE(text.find("OdDgLine2d"), std::string::npos) << text;
    EXPECT_NE(text.find("OdDgDatabase"), std::string::npos) << text;
    EXPECT_EQ(errorCode([&] { pe->appServices(line.get()); }), eNotThatKindOfClass);
    EXPECT_EQ(errorCode([&] { pe->appServices(nullptr); }), eNullObjectPointer);
    EXPECT_EQ(errorCode([&] { pe->getFilename(nullptr); }), eNullObjectPointer);

    OdDgDatabasePtr db = OdDgDatabase::create();
    // The export road's operations answer (its own tests show how): a new design has no summary
    // times, and its texts are read by the DGN text iterator.
    EXPECT_TRUE(pe->getCreationTime(db.get()).isZero());
    EXPECT_TRUE(pe->getUpdateTime(db.get()).isZero());
    EXPECT_EQ(pe->createGiContext(db.get())->database(), static_cast<OdDbBaseDatabase*>(db.get()));
    EXPECT_EQ(pe->getDatabaseCodePage(db.get()), OdCodePageId(30));
    EXPECT_FALSE(pe->createTextIterator(db.get(), u"a", 1, false, nullptr).isNull());
    OdGiTextStyle style;
    EXPECT_EQ(errorCode([&] { pe->getTextStyleById(line.get(), nullptr, style); }), eNotThatKindOfClass);
}

}  // namespace
