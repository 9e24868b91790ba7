#pragma once
// The V8 fixture generator's designs for a test suite: make_v8.py writes them once into the test
// host's folder, and a test reads the one it needs with that folder as the one root while it
// loads. For tests built with DGN_GEN_DIR (every DGN area's tests).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "testing/dgn_test_host.h"

namespace dgn::testing {

// The build tree's copy of the designs (written once by the build, read only here) when it is
// complete, else empty.
inline std::string builtV8Designs() {
#ifdef QVX_BINARY_DIR
    if (::access(QVX_BINARY_DIR "/cad/dgn/v8_designs/.complete", F_OK) == 0)
        return QVX_BINARY_DIR "/cad/dgn/v8_designs";
#endif
    return std::string();
}

// The designs written into `dir`, a folder of the test's own that it may change or remove: a copy
// of the build tree's, or the generator's run when the build wrote none. False when neither worked.
inline bool writeV8Designs(const std::string& dir) {
    const std::string built = builtV8Designs();
    if (!built.empty()) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::filesystem::copy(
            built, dir, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
            error);
        if (!error) {
            std::filesystem::remove(dir + "/.complete", error);
            return true;
        }
    }
    const std::string command = "/usr/bin/python3 '" DGN_GEN_DIR "/make_v8.py' '" + dir + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The folder the designs were written to, to be read and never changed; empty when the generator
// failed. The build tree's copy when it is complete.
inline std::string generateV8Designs(DgnEnvironment& environment) {
    const std::string built = builtV8Designs();
    if (!built.empty()) return built;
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
