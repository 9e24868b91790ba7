#pragma once
// The V8 fixture generator's designs for a test suite: make_v8.py writes them once into the test
// host's folder, and a test reads the one it needs with that folder as the one root while it
// loads. For tests built with DGN_GEN_DIR (every DGN area's tests).

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "testing/dgn_test_host.h"

namespace dgn::testing {

// The folder the designs were written to; empty when the generator failed. The build tree's copy
// (written once by the build, read only here) when it is complete.
inline std::string generateV8Designs(DgnEnvironment& environment) {
#ifdef QVX_BINARY_DIR
    if (::access(QVX_BINARY_DIR "/cad/dgn/v8_designs/.complete", F_OK) == 0)
        return QVX_BINARY_DIR "/cad/dgn/v8_designs";
#endif
    const std::string dir = environment.host().root() + "/gen";
    const std::string command = "/usr/bin/python3 '" DGN_GEN_DIR "/make_v8.py' '" + dir + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? dir : std::string();
}

inline OdDgDatabasePtr readGeneratedDesign(const std::string& dir, const std::string& name,
                                           OdDgHostAppServices& services) {
    cadkit::FileAccessScope scope({dir});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->readFile(OdString::fromUtf8(dir + "/" + name));
    return db;
}

}  // namespace dgn::testing
