// rewrite: a design read into a database as a user's program reads it, then the database saved
// as a V8 design file at the path given, with what was written on one line. 0 written, 4 written
// after repairs of damage, 6 not written (the design read only in part), 5 the save failed.

#include <cstdio>
#include <filesystem>
#include <new>

#include "cadkit/path_policy.h"
#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {

int rewrite(const Args& args) {
    if (args.size() != 2 || args[1].empty()) return 1;
    static OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db;
    if (const int rc = readDesign(args[0], services, db)) return rc;
    // A design read only in part would be written without what the load left out.
    if (db->isPartiallyLoaded()) {
        std::fprintf(stderr, "dgn-inspect: %s: the design was read only in part: not rewritten\n", args[0].c_str());
        std::printf("partial\n");
        return 6;
    }
    // The output path is the user's own; the file layer writes beside it and renames, so that
    // the input may be the output too.
    const std::filesystem::path out = std::filesystem::absolute(args[1]);
    cadkit::FileAccessScope scope({out.parent_path().string()});
    try {
        const SaveSummary summary = saveDesignFile(db, OdString::fromUtf8(out.string()));
        std::printf("rewrite %s models=%u elements=%llu\n", args[1].c_str(), summary.models,
                    static_cast<unsigned long long>(summary.elements));
    } catch (const OdError& e) {
        std::fprintf(stderr, "dgn-inspect: %s: %s\n", args[1].c_str(), e.description().toUtf8().c_str());
        std::printf("error=%d\n", static_cast<int>(e.code()));
        return 5;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "dgn-inspect: %s: out of memory\n", args[1].c_str());
        return 5;
    }
    return readStatus(db);
}

}  // namespace dgn::inspect
