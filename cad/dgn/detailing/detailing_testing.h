#pragma once
// The detailing generator's designs for the detailing tests: written once a test program into its
// temporary folder, read through the shared reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/generated_designs.h"

namespace dgn::detailing::testing {

// The folder the generator wrote, empty (and a failure) when it could not run.
inline const std::string& generatedDetailingDesigns() {
    static const std::string dir = [] {
        const std::string d = ::testing::TempDir() + "/detailing_gen";
        const std::string command = "/usr/bin/python3 '" DGN_GEN_DIR "/detailing_gen.py' '" + d + "' >/dev/null";
        return std::system(command.c_str()) == 0 ? d : std::string();
    }();
    EXPECT_FALSE(dir.empty()) << "the detailing generator failed";
    return dir;
}

inline OdDgDatabasePtr readDetailingDesign(const std::string& name, OdDgHostAppServices& services) {
    return dgn::testing::readGeneratedDesign(generatedDetailingDesigns(), name, services);
}

}  // namespace dgn::detailing::testing
