// Identification runs on every file before the JPEG and TIFF filters: no ordinary file may be
// taken. Every fixture of the shared format load test (made by its own rows, in its make-only
// mode), the damaged ones included, and the whole PngSuite must answer 0.
#include <gtest/gtest.h>

#include <filesystem>

#include "dcraw_testing.h"
#include "io/io_testing.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file()) out.push_back(e.path().string());
    }
    return out;
}

TEST(DcrawOrdinaryFiles, NoLoadTestFixtureIsTaken) {
    io_test::temp_dir dir;
    const std::string kept = dir.file("");
    // The load test's rows skip themselves where their peer tools are missing; what they make, they keep.
    // Each row makes its sources with the peer tools, which takes minutes in one process: the rows
    // are made in shards side by side (fixture names are distinct, so the shards never collide).
    constexpr int kShards = 8;
    std::string command = "for i in $(seq 0 " + std::to_string(kShards - 1) +
                          "); do QVX_LOADTEST_MAKE_ONLY=" + pxcore_testing::shell_quote(kept) +
                          " GTEST_TOTAL_SHARDS=" + std::to_string(kShards) +
                          " GTEST_SHARD_INDEX=$i " QVX_LOAD_TEST
                          " --gtest_filter='Files/FormatLoad.*:Files/DamagedLoad.*' >/dev/null 2>&1 & done; wait";
    std::system(("bash -c " + pxcore_testing::shell_quote(command)).c_str());
    std::vector<std::string> files = files_in(kept);
    ASSERT_GT(files.size(), 100u) << "the load test made no fixtures";
    size_t jpeg = 0, tiff = 0, cameras = 0;
    for (const std::string& f : files) {
        const std::vector<uint8_t> bytes = io_test::read_file(f);
        if (bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) ++jpeg;
        if (bytes.size() > 3 && (bytes[0] == 'I' || bytes[0] == 'M') && bytes[1] == bytes[0]) ++tiff;
        KR_error_clear();
        // This family's own rows are camera files: those are taken.
        const bool camera = fs::path(f).filename().string().starts_with("dcraw-");
        cameras += camera;
        EXPECT_EQ(dcraw_testing::identify_bytes(bytes).answer, camera ? 1 : 0) << f;
    }
    EXPECT_GT(cameras, 0u);
    EXPECT_GT(jpeg, 0u);
    EXPECT_GT(tiff, 0u);
    KR_error_clear();
}

TEST(DcrawOrdinaryFiles, NoPngSuiteFileIsTaken) {
    const std::vector<std::string> files = files_in(std::string(QVX_TESTDATA_DIR) + "/pngsuite");
    if (files.empty()) GTEST_SKIP() << "PngSuite is absent";
    for (const std::string& f : files) {
        KR_error_clear();
        EXPECT_EQ(dcraw_testing::identify_bytes(io_test::read_file(f)).answer, 0) << f;
    }
    KR_error_clear();
}

}  // namespace
