// Hostile sources and links, run through the built program: every case ends with the exit code it
// must, changes nothing beside the target (but the linked files it embedded), and stays within a
// memory bound.

#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace svgpolish {
namespace {

using testing::readText;
using testing::runProgram;
using testing::TempDir;
using testing::writeText;

const std::string kExe = SVGPOLISH_EXE;

// Far above what a page of the size used here needs (a few MiB; more under the sanitizers), far
// below what the unbounded cases took (gigabytes).
constexpr long kMemoryBoundKiB = 150 * 1024;

// The length is given because the literal contains zero bytes; without it the string would end
// after the 8-byte signature. What follows is only the start of the first chunk, with no image
// data.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);

// Every entry below a folder (links not followed) with its type and content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    // A sorted map, so two snapshots compare equal whatever order the file system lists the
    // entries in.
    std::map<std::string, std::string> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::filesystem::path rel = std::filesystem::relative(it->path(), root);
        const auto status = it->symlink_status();
        std::string value;
        if (std::filesystem::is_symlink(status)) {
            value = "link:" + std::filesystem::read_symlink(it->path()).string();
        } else if (std::filesystem::is_regular_file(status)) {
            // Large files by size: reading them would swell this process, whose memory the
            // program starts from.
            const auto size = std::filesystem::file_size(it->path());
            // The sparse source of 268435457 bytes, for one, is recorded by that number alone.
            value = size > (1u << 20) ? "large file:" + std::to_string(size) : "file:" + readText(it->path().string());
        } else if (std::filesystem::is_directory(status)) {
            value = "folder";
        } else {
            // Takes in fifos, which must not be opened here: reading one that has no writer would
            // block the test itself.
            value = "other";
        }
        entries[rel.string()] = value;
    }
    return entries;
}

// Makes one image element per link, in the order given. The links go into the attribute unescaped,
// so they must not contain quotes, ampersands or angle brackets.
std::string pageLinking(const std::vector<std::string>& links) {
    std::string s =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">)";
    for (const std::string& l : links) s += R"(<image width="1" height="1" xlink:href=")" + l + R"("/>)";
    return s + "</svg>";
}

// A source of about 109 KB that expands to 3000 * 100000 = 300 million characters, in the id
// attribute or in a text element. The entity is not nested, so a limit on nesting depth alone
// would not stop it.
std::string entityBomb(bool inAttribute) {
    std::string refs;
    for (int i = 0; i < 3000; ++i) refs += "&e;";
    const std::string declare = "<!DOCTYPE svg [<!ENTITY e \"" + std::string(100000, 'x') + "\">]>";
    const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10")";
    return declare + open + (inAttribute ? " id=\"" + refs + "\">" : "><text>" + refs + "</text>") + "</svg>";
}

// One run of the program: how to prepare the folders, which options to pass and what must be true
// afterwards. An empty errorText demands that standard error be empty, while an empty outText
// demands nothing of standard output.
struct HostileCase {
    std::string name;
    // Fills the folder (and the outside folder); answers the source path.
    std::function<std::string(const TempDir& dir, const TempDir& outside)> setUp;
    std::vector<std::string> options;
    int exitCode;
    bool targetWritten;
    std::string errorText;          // expected within standard error
    std::string outText;            // expected within standard output
    std::vector<std::string> gone;  // entries of the folder the run removes (the files it embedded)
    long addressSpaceKiB = 0;       // run under this address-space limit (not under the sanitizers)
};

// A valid page of about 25 MB: 400,000 paths.
std::string largePage() {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="612pt" height="792pt">)";
    for (int i = 0; i < 400000; ++i)
        s += "<path d=\"M " + std::to_string(i % 600) + ".123456 " + std::to_string(i % 700) +
             ".5 L 3.25 4.75 C 1 2 3 4 5 6 Z\"/>\n";
    return s + "</svg>";
}

// Each case gets two fresh folders, one for the page and one that stands for the rest of the disk.
// Both are recorded before and after the run, and any difference other than the target and the
// embedded files fails the test.
TEST(SvgpolishHostileInput, EachCaseFailsOrSucceedsWithinBoundsAndTouchesNothingElse) {
    const std::vector<HostileCase> cases = {
        {"fifo beside the page",
         [](const TempDir& dir, const TempDir&) {
             // Nothing ever writes to this pipe, so an ordinary blocking open for reading would
             // not return. The good image comes second in the page to show that the run continues
             // after the refusal and still embeds it.
             EXPECT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
             writeText(dir.file("ok.png"), kPng);
             writeText(dir.file("page.svg"), pageLinking({"pipe.png", "ok.png"}));
             return dir.file("page.svg");
         },
         {"-embedRasterImages"},
         0,
         true,
         "",
         "Error: unable to open referred image file 'pipe.png'",
         {"ok.png"}},
        {"link to a file outside",
         [](const TempDir& dir, const TempDir& outside) {
             // The text is chosen so that its base64 form is easy to recognize in the target, as
             // the last check of the loop does.
             writeText(outside.file("passwd"), "root:x:0:0");
             std::filesystem::create_symlink(outside.file("passwd"), dir.file("passwd.png"));
             writeText(dir.file("page.svg"), pageLinking({"passwd.png"}));
             return dir.file("page.svg");
         },
         {"-embedRasterImages"},
         0,
         true,
         "",
         "Error: unable to open referred image file 'passwd.png'",
         {}},
        {"link to a folder outside",
         [](const TempDir& dir, const TempDir& outside) {
             // The image itself is a regular file; only the folder on the way to it is a link.
             // Looking at the last path component alone would let it through.
             writeText(outside.file("secret.png"), kPng);
             std::filesystem::create_directory_symlink(outside.path(), dir.file("sub"));
             writeText(dir.file("page.svg"), pageLinking({"sub/secret.png"}));
             return dir.file("page.svg");
         },
         {"-embedRasterImages"},
         0,
         true,
         "",
         "Error: unable to open referred image file 'sub/secret.png'",
         {}},
        {"link to a file of the same folder",
         [](const TempDir& dir, const TempDir&) {
             // The link stays within the folder and leads to a good image, yet it is refused as
             // well: what counts is being a link, not where it leads. Both entries must survive.
             writeText(dir.file("real.png"), kPng);
             std::filesystem::create_symlink("real.png", dir.file("alias.png"));
             writeText(dir.file("page.svg"), pageLinking({"alias.png"}));
             return dir.file("page.svg");
         },
         {"-embedRasterImages"},
         0,
         true,
         "",
         "Error: unable to open referred image file 'alias.png'",
         {}},
        {"entity bomb in text",
         [](const TempDir& dir, const TempDir&) {
             writeText(dir.file("page.svg"), entityBomb(false));
             return dir.file("page.svg");
         },
         {"-svga"},
         2,
         false,
         "Malformed xml file: ",
         "",
         {}},
        {"entity bomb in an attribute",
         [](const TempDir& dir, const TempDir&) {
             writeText(dir.file("page.svg"), entityBomb(true));
             return dir.file("page.svg");
         },
         {},
         2,
         false,
         "Malformed xml file: ",
         "",
         {}},
        {"entity bomb when embedding",
         [](const TempDir& dir, const TempDir&) {
             // The page does not refer to this image. It is there to show that a run that fails
             // while embedding removes nothing.
             writeText(dir.file("ok.png"), kPng);
             writeText(dir.file("page.svg"), entityBomb(false));
             return dir.file("page.svg");
         },
         {"-embedRasterImages"},
         2,
         false,
         "Malformed xml file: ",
         "",
         {}},
        {"/dev/zero as source",
         [](const TempDir&, const TempDir&) { return std::string("/dev/zero"); },
         {},
         2,
         false,
         "Failed open file: /dev/zero: not a regular file",
         "",
         {}},
        {"/dev/zero as source when embedding",
         [](const TempDir&, const TempDir&) { return std::string("/dev/zero"); },
         {"-embedRasterImages"},
         2,
         false,
         "Failed open file: /dev/zero: not a regular file",
         "",
         {}},
        {"fifo as source",
         [](const TempDir& dir, const TempDir&) {
             // Here the pipe is the page itself. It has to be recognized by its file type before
             // reading, since waiting for data would never end.
             EXPECT_EQ(::mkfifo(dir.file("page.svg").c_str(), 0600), 0);
             return dir.file("page.svg");
         },
         {},
         2,
         false,
         "not a regular file",
         "",
         {}},
        {"source beyond the size limit",
         [](const TempDir& dir, const TempDir&) {
             // Sparse: large to read, nothing on disk.
             const std::string path = dir.file("page.svg");
             writeText(path, "<svg>");
             // 256 * 2^20 + 1 = 268435457, one byte over the limit named in the message.
             std::filesystem::resize_file(path, (uint64_t{256} << 20) + 1);
             return path;
         },
         {},
         2,
         false,
         "larger than 268435456 bytes",
         "",
         {}},
        {"memory running out",
         [](const TempDir& dir, const TempDir&) {
             // The page is far below the source size limit, so it is the allocations made while
             // processing it that must fail. The run has to end with its own message and exit code
             // 2, not with a crash.
             writeText(dir.file("page.svg"), largePage());
             return dir.file("page.svg");
         },
         {"-svga"},
         2,
         false,
         "Error optimizing: out of memory",
         "",
         {},
         150 * 1024},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer reserves terabytes of address space up front.
        if (c.addressSpaceKiB) continue;
#endif
        TempDir dir, outside;
        const std::string source = c.setUp(dir, outside);
        const std::string target = dir.file("out.svg");
        // Taken after setUp, so the files of the case belong to the expected state.
        const auto before = snapshot(dir.path());
        const auto outsideBefore = snapshot(outside.path());

        std::vector<std::string> args{kExe, source, target};
        // The limit is applied by starting the program through prlimit, which takes bytes: 150 *
        // 1024 KiB is 157286400. The "--" ends the options of prlimit, so those appended below
        // reach the program.
        if (c.addressSpaceKiB) {
            const std::string prlimit = testing::findTool("prlimit");
            // Without the tool the case would run unlimited and prove nothing, so the test stops.
            ASSERT_FALSE(prlimit.empty());
            args.insert(args.begin(), {prlimit, "--as=" + std::to_string(c.addressSpaceKiB * 1024), "--"});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testing::RunResult r = runProgram(args, {}, 60);

        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty text is found at position 0 of any string, so this passes trivially when no
        // error is expected. The separate check below covers that case.
        EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.outText), std::string::npos) << r.out;
        if (c.errorText.empty()) {
            EXPECT_EQ(r.err, "");
        }
        // Holds for the successful runs too. An entity expanded in full would take about 300 MB
        // and break the bound by itself.
        EXPECT_LT(r.peakMemoryKiB, kMemoryBoundKiB);
        EXPECT_LT(r.seconds, 20);

        auto after = snapshot(dir.path());
        // A failed run must not leave even a partial target behind.
        EXPECT_EQ(after.count("out.svg"), c.targetWritten ? 1u : 0u);
        after.erase("out.svg");
        // The expected state is the earlier one less the embedded files. Comparing whole maps also
        // catches leftover temporary files and altered contents, not just missing entries.
        auto expected = before;
        for (const std::string& g : c.gone) expected.erase(g);
        EXPECT_EQ(after, expected);
        // The linked file and folder outside must be neither removed nor rewritten, even though
        // the page reaches them through links.
        EXPECT_EQ(snapshot(outside.path()), outsideBefore);
        // "roo" encodes to "cm9v" and the "t" after it begins with "d", so the searched text would
        // appear if the outside file had been embedded from its first byte.
        if (c.targetWritten) {
            // Whatever was refused stays a link in the page, never the linked content.
            EXPECT_EQ(readText(target).find("cm9vd"), std::string::npos);  // base64 of "root"
        }
    }
}

}  // namespace
}  // namespace svgpolish
