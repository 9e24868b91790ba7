// load: a design (V8, or V7 converted) read into a database as a user's program reads it, then what the database
// holds: each model with its units, global origin and element counts per (type, subtype), the non-model elements, the
// file header record, the summary information, and "partial" with the streams left out.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <utility>

#include "cadkit/path_policy.h"
#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// Host services whose load budget the command line may set.
struct Services : OdDgHostAppServices {
    OdUInt64 budget = kDefaultLoadBudget;
    OdUInt64 loadBudget() const override { return budget; }
};
OdStaticRxObject<Services> gServices;

using Counts = std::map<std::pair<OdUInt32, OdUInt32>, OdUInt64>;

// The element and, depth first, its components.
void count(const OdDgElementId& id, Counts& counts, int depth = 0) {
    OdDgElementPtr element = id.openElement(OdDg::kForRead);
    if (!element) return;
    // The subtype the class registry tells elements apart by (the 3D bit for the types that come
    // in 2D and 3D, 0 for the types that have none), whatever a proxy keeps of its record.
    const OdUInt32 type = element->getElementType();
    const CDGElementGeneral* general = generalImpl(element);
    ++counts[{type,
              ElementClassRegistry::subtypeForRecord(type, element->getElementSubType(), general && general->is3d())}];
    auto* complex = dynamic_cast<CDGComplexGeneral*>(generalImpl(element));
    if (!complex || depth > 64) return;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
        count(it->currentId(), counts, depth + 1);
}

void printCounts(const char* indent, const Counts& counts) {
    for (const auto& [pair, n] : counts)
        std::printf("%selements type=%u subtype=%u count=%llu\n", indent, pair.first, pair.second,
                    static_cast<unsigned long long>(n));
}

std::string fileTime(const dgn::PropertyValue& v) {
    // 100 ns ticks since 1601 as seconds since 1970, UTC.
    const long long seconds = v.integer / 10000000 - 11644473600LL;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void printSummary(const dgn::PropertyMap& p) {
    const auto text = [&](const char* key, OdUInt32 id) {
        const auto it = p.find(id);
        if (it != p.end()) std::printf("summary %s=\"%s\"\n", key, it->second.text.toUtf8().c_str());
    };
    text("title", dgn::kPropTitle);
    text("subject", dgn::kPropSubject);
    text("author", dgn::kPropAuthor);
    text("keywords", dgn::kPropKeywords);
    text("comments", dgn::kPropComments);
    text("last-saved-by", dgn::kPropLastSavedBy);
    text("application", dgn::kPropApplication);
    for (auto [key, id] : {std::pair{"created", dgn::kPropCreated}, std::pair{"last-saved", dgn::kPropLastSaved}}) {
        const auto it = p.find(id);
        if (it != p.end() && it->second.integer != 0) std::printf("summary %s=%s\n", key, fileTime(it->second).c_str());
    }
    OdBinaryData picture;
    if (dgn::thumbnailOf(p, picture)) {
        OdUInt32 sum = 0;  // a checksum the test recomputes from the peer's bytes
        for (int i = 0; i < picture.size(); ++i) sum = sum * 31 + picture[i];
        std::printf("summary thumbnail=%d bytes sum=%u\n", picture.size(), sum);
    } else {
        std::printf("summary thumbnail=none\n");
    }
}

// The model's units (each as metres per unit and its label) and its global origin in its working
// unit.
void printUnits(const OdDgModel& model) {
    const auto metres = [](const dgn::UnitDefinition& u) {
        return u.numerator != 0 ? u.denominator / u.numerator : 0.0;
    };
    const dgn::UnitDefinition master = model.getMasterUnit(), sub = model.getSubUnit();
    std::printf("  units master=\"%s\" metres=%.17g sub=\"%s\" metres=%.17g uors-per-storage=%.17g working=%d\n",
                master.name.toUtf8().c_str(), metres(master), sub.name.toUtf8().c_str(), metres(sub),
                model.getUorsPerStorageUnit(), static_cast<int>(model.getWorkingUnitLevel()));
    const OdGePoint3d origin = model.getOriginPoint();
    std::printf("  global-origin=%.17g,%.17g,%.17g\n", origin.x, origin.y, origin.z);
}

}  // namespace

int load(const Args& args) {
    if (args.size() != 1 && !(args.size() == 3 && args[1] == "--budget")) return 1;
    if (args.size() == 3) {
        char* end = nullptr;
        const unsigned long long mib = std::strtoull(args[2].c_str(), &end, 10);
        if (!end || *end || mib == 0 || mib > (1ull << 20)) return 1;
        gServices.budget = mib << 20;
    }
    // The file is named on the command line, so its own folder is the one root the kit may read.
    const std::filesystem::path path = std::filesystem::absolute(args[0]);
    cadkit::FileAccessScope scope({path.parent_path().string()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    try {
        db->readFile(OdString::fromUtf8(path.string()));
    } catch (const OdError& e) {
        return tellReadError(args[0], path.string(), e);
    }
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        std::printf("model number=%u storage=%s name=\"%s\" graphic=%u control=%u\n", model->getModelNumber(),
                    model->getStorageName().toUtf8().c_str(), model->getName().toUtf8().c_str(),
                    model->modelImpl()->graphicElementCount(), model->modelImpl()->controlElementCount());
        printUnits(*model);
        Counts counts;
        for (const auto* list : {&model->modelImpl()->graphicIds, &model->modelImpl()->controlIds})
            for (OdDbStub* stub : *list) count(OdDgElementId(stub), counts);
        printCounts("  ", counts);
    }
    const OdDgDatabaseImpl& d = *db->impl();
    // What a save writes as the design's non-model elements, however the design came in (a V7
    // design's view groups are in their table alone, a V8 design's in the collection too).
    Counts nonModel;
    for (const OdDgElementId& id : dgn::nonModelElements(d)) count(id, nonModel);
    std::printf("non-model\n");
    printCounts("  ", nonModel);
    const OdDgFileHeaderRecord& h = d.fileHeader;
    std::printf("header handle-seed=%llu last-model=%d default-model=%u next-text-node=%u save-time=%.17g\n",
                static_cast<unsigned long long>(h.handleSeed), h.lastModelNumber, h.defaultModelNumber,
                h.nextTextNodeNumber, h.saveTime);
    printSummary(d.summaryProperties);
    if (db->isPartiallyLoaded()) {
        std::printf("partial records-dropped=%llu\n", static_cast<unsigned long long>(db->recordsDropped()));
        for (const OdString& s : db->streamsLeftOut()) std::printf("  left out %s\n", s.toUtf8().c_str());
    }
    if (db->recordsRepaired())
        std::printf("repaired records=%llu\n", static_cast<unsigned long long>(db->recordsRepaired()));
    return readStatus(db.get());
}

}  // namespace dgn::inspect
