#pragma once
// A V7 generator's designs for one test: written into a folder of the test's own, read and
// converted as readFile does, and the converted model's graphic elements listed.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "v7/convert/converter.h"
#include "v7/library.h"

namespace dgn7::testing {

// Sets `dir` to a fresh folder named after the running test and writes into it what `generator`
// writes; false when the generator failed (what it wrote stays in `dir` for the caller to remove).
inline bool writeV7Designs(const std::string& generator, const std::string& prefix, std::filesystem::path& dir) {
    dir = std::filesystem::temp_directory_path() /
          (prefix + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string command = "/usr/bin/python3 '" + generator + "' '" + dir.string() + "'";
    return std::system(command.c_str()) == 0;
}

// The design read and converted as readFile does, with its folder as the one root.
inline OdDgDatabasePtr convertV7Design(const std::filesystem::path& file, OdDgHostAppServices& services) {
    cadkit::FileAccessScope scope({file.parent_path().string()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(file.string()));
    Dgn7Converter converter(handle.records);
    converter.prepare(db.get());
    converter.convert(db.get());
    return db;
}

// The graphic elements of the active model, in model order.
inline std::vector<OdDgElementPtr> activeModelElements(OdDgDatabase* db) {
    std::vector<OdDgElementPtr> out;
    OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
        out.push_back(it->currentId().openElement(OdDg::kForRead));
    return out;
}

}  // namespace dgn7::testing
