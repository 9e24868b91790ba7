// models: the model table of a V8 design as the index and the model headers give it, read into a
// database and walked through its public model table.

#include <cstdio>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// Returns by value: callers that take c_str() from the result must use it within the same full
// expression, as the printf calls below do.
std::string name(const OdString& s) { return s.toUtf8(); }

void printUnit(const char* label, const UnitDefinition& u) {
    std::printf(" %s=%s %g/%g", label, name(u.name).c_str(), u.numerator, u.denominator);
}

// Every model gets its name and unit lines; only a sheet goes on to the paper, size and corners.
// The %g values carry six significant digits, so 1234567 shows as 1.23457e+06.
void printModel(const OdDgModel& m) {
    std::printf("model number=%u storage=%s name=\"%s\" description=\"%s\" type=%s 3d=%d\n", m.getModelNumber(),
                name(m.getStorageName()).c_str(), name(m.getName()).c_str(), name(m.getDescription()).c_str(),
                m.isSheet() ? "sheet" : "design", m.isThreeDimensional() ? 1 : 0);
    std::printf("  units:");
    printUnit("master", m.getMasterUnit());
    printUnit("sub", m.getSubUnit());
    const UnitDefinition storage = m.getStorageUnit();
    std::printf(" storage=%g/%g uors=%g\n", storage.numerator, storage.denominator, m.getUorsPerStorageUnit());
    if (!m.isSheet()) return;
    const SheetDefinition& s = m.modelImpl()->sheet();
    std::printf("  sheet: paper=\"%s\" width=%g height=%g scale=%g corners=", name(s.getPaperName()).c_str(),
                s.getSheetWidth(), s.getSheetHeight(), s.getAnnotationScale());
    // Empty before the first corner and a space after it, so two corners print as "(0,0) (1,0)"
    // with no trailing space.
    const char* sep = "";
    for (const OdGePoint3d& p : s.getSheetCorners()) {
        std::printf("%s(%g,%g)", sep, p.x, p.y);
        sep = " ";
    }
    std::printf("\n");
}

}  // namespace

int models(const Args& args) {
    if (args.size() != 1) return 1;
    int status = 0;
    // The callback returns nothing, so it hands its outcome back through status, captured by
    // reference.
    const int loaded = withDesign(args[0], [&](const OdDgFile* file) {
        OdDgDatabasePtr db = OdDgDatabase::create();
        // The result is kept rather than acted on at once, so whatever models reached the table
        // are still listed before the index error is told.
        const OdResult r = db->loadModels(file);
        OdDgModelTablePtr table = db->getModelTable();
        // The pointer returned by cast is a temporary that lives until printModel returns, which
        // keeps the model open while it is printed.
        for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance())
            printModel(*OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get()));
        for (const auto& [number, result] : table->models()->headerResults)
            std::printf("model number=%u header: error=%d\n", number, static_cast<int>(result));
        if (r != eOk) {
            std::printf("index: error=%d\n", static_cast<int>(r));
            // Exit 4 promises a warning: the models of a missing or refused index are not listed.
            std::fprintf(stderr, "dgn-inspect: warning: the model index is missing or refused (error %d)\n",
                         static_cast<int>(r));
            status = 4;
        }
    });
    // A nonzero code from withDesign wins; the 4 set for a bad index counts only when withDesign
    // itself returned 0.
    return loaded ? loaded : status;
}

}  // namespace dgn::inspect
