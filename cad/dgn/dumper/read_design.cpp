// Reads the design a command names into a database, as a user's program reads it.

#include <cstdio>
#include <filesystem>

#include "cadkit/path_policy.h"
#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {

int readDesign(const std::string& name, OdDgHostAppServices& services, OdDgDatabasePtr& db) {
    // The file is named on the command line, so its own folder is the one root the kit may read.
    const std::filesystem::path path = std::filesystem::absolute(name);
    cadkit::FileAccessScope scope({path.parent_path().string()});
    db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    try {
        db->readFile(OdString::fromUtf8(path.string()));
    } catch (const OdError& e) {
        std::fprintf(stderr, "dgn-inspect: %s: %s\n", name.c_str(), e.description().toUtf8().c_str());
        std::printf("error=%d\n", static_cast<int>(e.code()));
        return e.code() == eFileNotFound ? 2 : 3;
    }
    return 0;
}

}  // namespace dgn::inspect
