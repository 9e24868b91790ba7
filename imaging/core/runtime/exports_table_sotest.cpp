// The API table against the finished libpxcore.so: the library exports exactly the table's names
// minus those still pending, and no function of the API's name prefix is left out of the table.
#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string& kLibrary = pxcore_testing::kLibraryPath;
const std::string kTable = std::string(QVX_SOURCE_DIR) + "/imaging/core/runtime/exports_table.txt";
const std::string kPending = std::string(QVX_SOURCE_DIR) + "/imaging/core/exports_pending.txt";

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        out.push_back(line.substr(first));
    }
    return out;
}

std::set<std::string> table_names() {
    std::set<std::string> names;
    for (const std::string& line : lines_of(kTable)) {
        if (line.rfind("family ", 0) == 0) continue;
        names.insert(line.substr(0, line.find(' ')));
    }
    return names;
}

// Names in the output of an nm command whose kind letter is in kinds.
std::set<std::string> nm_names(const std::string& options, const std::string& kinds) {
    const std::string command = "nm " + options + " '" + kLibrary + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof(line), pipe)) {
        std::istringstream fields(line);
        std::vector<std::string> parts{std::istream_iterator<std::string>(fields), {}};
        if (parts.size() < 2) continue;
        const std::string& kind = parts[parts.size() - 2];
        if (kind.size() == 1 && kinds.find(kind[0]) != std::string::npos) names.insert(parts.back());
    }
    if (pclose(pipe) != 0) names.clear();
    return names;
}

std::vector<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += "\n  " + n;
    return out;
}

TEST(ExportTable, FamiliesHoldTheNamesTheirHeadersCount) {
    std::map<std::string, std::pair<int, int>> families;  // number -> {declared, listed}
    std::string current;
    std::multiset<std::string> names;
    for (const std::string& line : lines_of(kTable)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "family") {
            int declared = 0;
            fields >> current >> declared;
            families[current] = {declared, 0};
            continue;
        }
        ASSERT_FALSE(current.empty()) << first << " before any family";
        ++families[current].second;
        names.insert(first);
    }
    EXPECT_EQ(families.size(), 34u);
    for (const auto& [number, counts] : families) EXPECT_EQ(counts.first, counts.second) << "family " << number;
    for (const std::string& n : names) EXPECT_EQ(names.count(n), 1u) << n << " is listed more than once";
}

TEST(ExportTable, LibraryExportsTheTableLessThePendingNames) {
    const std::set<std::string> table = table_names();
    ASSERT_FALSE(table.empty()) << kTable;
    std::set<std::string> pending;
    for (const std::string& line : lines_of(kPending)) pending.insert(line.substr(0, line.find_first_of(" \t")));
    const std::set<std::string> exported = nm_names("-D --defined-only", "TtWwDdBbRrVvi");
    ASSERT_FALSE(exported.empty()) << "nm -D failed on " << kLibrary;

    EXPECT_TRUE(minus(exported, table).empty()) << "exported but not in the table:" << joined(minus(exported, table));
    EXPECT_TRUE(minus(pending, table).empty()) << "pending but not in the table:" << joined(minus(pending, table));
    std::set<std::string> missing;
    for (const std::string& n : minus(table, exported)) missing.insert(n);
    EXPECT_TRUE(minus(missing, pending).empty())
        << "in the table, not exported and not pending:" << joined(minus(missing, pending));
    EXPECT_TRUE(minus(pending, missing).empty())
        << "exported now: remove from exports_pending.txt:" << joined(minus(pending, missing));
}

// A function that carries the API's prefix but is missing from the table is linked in and then
// silently hidden by the version script; the full symbol table shows it.
TEST(ExportTable, NoApiFunctionIsHiddenForWantOfARow) {
    const std::set<std::string> table = table_names();
    std::set<std::string> api_functions;
    for (const std::string& n : nm_names("--defined-only", "Tt")) {
        // Compiler-split parts (".cold", ".isra") are pieces of a function, not functions; some
        // linkers name each call stub of the procedure linkage table "name$plt".
        if (n.rfind("PX_", 0) == 0 && n.find_first_of(".$") == std::string::npos) api_functions.insert(n);
    }
    ASSERT_FALSE(api_functions.empty()) << "no symbol table in " << kLibrary;
    EXPECT_TRUE(minus(api_functions, table).empty())
        << "defined but not in the table:" << joined(minus(api_functions, table));
}

}  // namespace
