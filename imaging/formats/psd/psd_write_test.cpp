// The PSD writer in the process: a write that fails part way leaves the stream at the offset where
// the document began, also when that is not the start of the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "model/px_page.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

using pxcore_testing::run;
using pxcore_testing::shell_quote;
using pxcore_testing::tool_available;

TEST(PsdWriteFailure, TheStreamGoesBackToWhereTheDocumentBegan) {
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    pxcore_testing::temp_dir dir;
    const std::string src = dir.file("noise.psd"), out = dir.file("out.psd");
    ASSERT_TRUE(run("/usr/bin/convert -size 120x90 xc: +noise Random -depth 8 PSD:" + shell_quote(src)));
    KR_error_clear();
    HIORRA image = nullptr;
    ASSERT_EQ(iPX_load_file(0, src.c_str(), 1, &image, nullptr), 0);
    // Writes to the file stop at 4000 bytes, well inside the document; 300 bytes of something else
    // come first.
    constexpr off_t kBefore = 300;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4000, 4000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        const std::string prefix(static_cast<size_t>(kBefore), 'p');
        off_t at = -1;
        if (fd >= 0 && write(fd, prefix.data(), prefix.size()) == kBefore) {
            const int32_t saved = iPX_save_FD(image, fd, 1, 1, FLTR_format_word_make(FMT_PSD, 0), nullptr);
            at = saved != 0 ? lseek(fd, 0, SEEK_CUR) : -2;
        }
        if (write(report[1], &at, sizeof at) != sizeof at) _exit(2);
        _exit(0);
    }
    close(report[1]);
    off_t at = -3;
    const bool got = read(report[0], &at, sizeof at) == sizeof at;
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    iPX_image_delete(image);
    ASSERT_TRUE(got);
    EXPECT_NE(at, -2) << "the write did not fail";
    EXPECT_EQ(at, kBefore);
}

}  // namespace
