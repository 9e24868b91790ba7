// Names from drawings against the file-name policy, over a temporary root made here.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <thread>

#include "cadkit/config.h"
#include "cadkit/system_services.h"

namespace stdfs = std::filesystem;

namespace {

// A folder of its own for each object, removed with its contents at the end. The path is made
// canonical because the system's temporary folder may itself be reached through a link, and the
// policy's canonical answers are compared with it as strings.
class TempRoot {
public:
    TempRoot() {
        // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer.
        std::string p = (stdfs::temp_directory_path() / "qvx-cadkit-policy-XXXXXX").string();
        if (!::mkdtemp(p.data())) throw std::runtime_error("mkdtemp");
        path_ = stdfs::canonical(p);
    }
    // remove_all removes links without following them, so a link into another TempRoot does not
    // take that folder's files along.
    ~TempRoot() { stdfs::remove_all(path_); }
    const stdfs::path& path() const { return path_; }
    std::string put(const std::string& name, const std::string& contents = "x") const {
        const auto p = path_ / name;
        stdfs::create_directories(p.parent_path());
        // The unnamed stream closes at the end of this statement, so the contents are on disk
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << contents;
        return p.string();
    }

private:
    stdfs::path path_;
};

// Collects warnings; installed for one test.
class Warnings {
public:
    Warnings() {
        // The sink holds a plain pointer to this object, so the threads that may warn must be
        // finished before it is destroyed.
        cadkit::setWarningSink([this](const OdString& text) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text.toUtf8());
        });
    }
    ~Warnings() { cadkit::setWarningSink(nullptr); }
    // Empties the list, so that each row of a table counts just its own warnings.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(texts_, {});
    }

private:
    // The sink is called on the thread that warns, and one test warns from two threads.
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

int countContaining(const std::vector<std::string>& texts, const std::string& part) {
    int n = 0;
    for (const auto& t : texts) n += t.find(part) != std::string::npos;
    return n;
}

}  // namespace

// For each row the name goes through resolve, accessFile and toNativePath twice, then createFile,
// and fileSize when nothing is found. A refused name thus meets the policy eight times and may
// warn once.
TEST(PathPolicy, OnlyInRootNamesResolveAndEachRefusalWarnsOnce) {
    TempRoot root;
    TempRoot outside;
    const std::string ref = root.put("sub/ref");
    const std::string dgn = root.put("ref.dgn");
    const std::string secret = outside.put("secret.dgn");
    stdfs::create_symlink(secret, root.path() / "escape.dgn");
    stdfs::create_directory_symlink(outside.path(), root.path() / "elsewhere");
    // Opening a FIFO for reading normally waits for a writer, so this row would hang if the policy
    // opened it plainly.
    ASSERT_EQ(::mkfifo((root.path() / "pipe.dgn").c_str(), 0600), 0);
    // Gives a folder that carries a file's name.
    root.put("folder.dgn/inner");

    struct Row {
        std::string name;
        std::string resolves;  // empty: not found
        bool warns;
    } rows[] = {
        {"/etc/passwd", "", true},
        {"..\\..\\x.dgn", "", true},
        {"sub/../../x.dgn", "", true},
        {"C:\\fonts\\arial.ttf", "", true},
        {"c:arial.ttf", "", true},
        {"\\\\host\\share\\a", "", true},
        {"file:///etc/hosts", "", true},
        {"http://host/a.dgn", "", true},
        {"escape.dgn", "", true},            // a link out of the root
        {"elsewhere/secret.dgn", "", true},  // a folder link out of the root
        {"pipe.dgn", "", true},              // a FIFO: refused without blocking
        {"folder.dgn", "", true},            // a folder
        {secret, "", true},                  // absolute, outside
        {"sub/ref", ref, false},
        {"sub\\ref", ref, false},
        {"./sub/x/../ref", ref, false},
        {"REF.DGN", dgn, false},
        {"Sub\\REF", ref, false},
        {dgn, dgn, false},  // absolute, inside
        {root.path().string() + "\\SUB\\Ref", ref, false},
        {"missing.dgn", "", false},  // plainly missing: no warning
        {"", "", false},
    };

    Warnings warnings;
    // One scope serves all rows, and it remembers refused names; a name listed twice with a
    // warning would fail its second row.
    cadkit::FileAccessScope scope({root.path().string()});
    auto& sys = cadkit::systemServices();
    for (const Row& row : rows) {
        const OdString name = OdString::fromUtf8(row.name);
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(cadkit::PathPolicy::resolve(name), row.resolves) << row.name;
            EXPECT_EQ(sys.accessFile(name), !row.resolves.empty()) << row.name;
            EXPECT_EQ(cadkit::toNativePath(name), row.resolves) << row.name;
        }
        if (!row.resolves.empty()) {
            OdStreamBufPtr s = sys.createFile(name);
            // put writes the single byte "x" by default.
            EXPECT_EQ(s->length(), 1u) << row.name;
        } else {
            EXPECT_THROW(sys.createFile(name), OdError_FileNotFound) << row.name;
            EXPECT_EQ(sys.fileSize(name), -1) << row.name;
        }
        const auto texts = warnings.take();
        EXPECT_EQ(texts.size(), row.warns ? 1u : 0u) << row.name;
        if (row.warns && !texts.empty()) {
            // The warning quotes the name as the drawing gave it, backslashes included, not the
            // form with slashes.
            EXPECT_NE(texts[0].find(row.name), std::string::npos) << texts[0];
        }
    }
    EXPECT_TRUE(stdfs::exists(secret));
}

// A reduced name that is found stays silent, though resolve would refuse the same name.
// "/etc/passwd" is looked for as "passwd" in the root and missed; "C:\windows\" has no last
// component. Both warn once.
TEST(PathPolicy, FindReducesForeignNamesToTheirLastComponent) {
    TempRoot root;
    const std::string arial = root.put("arial.ttf");
    Warnings warnings;
    cadkit::FileAccessScope scope({root.path().string()});
    struct Row {
        const char* name;
        std::string found;
    } rows[] = {
        {"C:\\fonts\\Arial.TTF", arial},
        {"\\\\host\\share\\arial.ttf", arial},
        {"file:///usr/share/fonts/arial.ttf", arial},
        {"../../arial.ttf", arial},
        {"arial.ttf", arial},
        {"/etc/passwd", ""},
        {"C:\\windows\\", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cadkit::PathPolicy::find(OdString::fromUtf8(row.name)).toUtf8(), row.found) << row.name;
        EXPECT_EQ(warnings.take().size(), row.found.empty() ? 1u : 0u) << row.name;
    }
}

TEST(PathPolicy, WritesStayInsideTheRoots) {
    TempRoot root;
    TempRoot outside;
    stdfs::create_directory_symlink(outside.path(), root.path() / "elsewhere");
    const std::string victim = outside.put("victim", "keep");
    stdfs::create_symlink(victim, root.path() / "trap");
    Warnings warnings;
    cadkit::FileAccessScope scope({root.path().string()});
    auto& sys = cadkit::systemServices();

    // The folder "new" does not exist and need not: ".." removes it from the text before the disk
    // is looked at, which leaves "made.dgn" directly in the root.
    OdStreamBufPtr out = sys.createFile(u"new\\..\\made.dgn", cadkit::kFileWrite, 0, cadkit::kCreateAlways);
    out->putBytes("abc", 3);
    // Writes are buffered, so the stream is let go before the file's size is read.
    out.release();
    EXPECT_EQ(stdfs::file_size(root.path() / "made.dgn"), 3u);

    // In order: a climbing name, a folder link that leads out, a file link that leads out, a
    // folder that is missing, and an absolute name outside the root.
    for (const char16_t* name :
         {u"../made.dgn", u"elsewhere/made.dgn", u"trap", u"nofolder/made.dgn", u"/tmp/made.dgn"})
        EXPECT_THROW(sys.createFile(name, cadkit::kFileWrite, 0, cadkit::kCreateAlways), OdError_FileNotFound)
            << OdString(name).toUtf8();
    EXPECT_FALSE(stdfs::exists(outside.path() / "made.dgn"));
    // kCreateAlways empties a file it opens, so the four bytes of "keep" show that the link was
    // not followed.
    EXPECT_EQ(stdfs::file_size(victim), 4u);
    EXPECT_FALSE(sys.accessFile(u"trap", cadkit::kFileWrite));
    // The file does not exist; write access is still granted because its folder is the root
    // itself.
    EXPECT_TRUE(sys.accessFile(u"another.dgn", cadkit::kFileWrite));
}

TEST(PathPolicy, ConfiguredFoldersAndEnvironment) {
    TempRoot fonts;
    const std::string font = fonts.put("DejaVuSans.ttf");
    const cadkit::Config saved = cadkit::config();
    cadkit::Config c = saved;
    // The relative and the nonexistent folder must drop out, so that one root remains below.
    c.fonts.fontFolders = {fonts.path().string(), "relative/folder", "/nonexistent/folder"};
    c.environment["XELB_DG"] = fonts.path().string() + ";";
    cadkit::configure(c);

    // Without a scope only the configured folders are roots.
    EXPECT_EQ(cadkit::PathPolicy::roots(), std::vector<std::string>{fonts.path().string()});
    EXPECT_EQ(cadkit::PathPolicy::find(u"dejavusans.TTF").toUtf8(), font);
    OdString value;
    ASSERT_TRUE(cadkit::environmentVariable(u"XELB_DG", value));
    EXPECT_EQ(value.toUtf8(), fonts.path().string() + ";");
    // Variable names are matched with regard to case, unlike file names.
    EXPECT_FALSE(cadkit::environmentVariable(u"xelb_dg", value));
    {
        TempRoot job;
        cadkit::FileAccessScope scope({job.path().string()});
        // The scope's folder comes before the configured one, so it is searched first.
        EXPECT_EQ(cadkit::PathPolicy::roots(), (std::vector<std::string>{job.path().string(), fonts.path().string()}));
    }
    // Put back before the test ends, so that later tests do not inherit the folder; the next line
    // shows that it is no longer a root.
    cadkit::configure(saved);
    EXPECT_EQ(cadkit::PathPolicy::find(u"DejaVuSans.ttf").toUtf8(), "");
}

// Two conversions at once: each thread's scope opens only its own folder.
TEST(PathPolicy, ScopesBelongToTheirThread) {
    TempRoot a;
    TempRoot b;
    const std::string fileA = a.put("a.dgn");
    const std::string fileB = b.put("b.dgn");
    Warnings warnings;
    std::latch bothIn(2);
    std::latch bothChecked(2);
    struct Seen {
        // The starting values are the opposite of what is expected, so a check that did not run
        // fails the test.
        bool own = false, ownRelative = false, other = true, otherRelative = true;
    } seenA, seenB;
    auto convert = [&](const TempRoot& mine, const std::string& ownFile, const char16_t* ownName,
                       const std::string& otherFile, const char16_t* otherName, Seen& seen) {
        cadkit::FileAccessScope scope({mine.path().string()});
        bothIn.arrive_and_wait();  // both scopes are alive now
        auto& sys = cadkit::systemServices();
        seen.own = sys.accessFile(OdString::fromUtf8(ownFile));
        seen.ownRelative = sys.accessFile(ownName);
        seen.other = sys.accessFile(OdString::fromUtf8(otherFile));
        seen.otherRelative = sys.accessFile(otherName);
        // Keeps both scopes alive until both threads have made their checks; otherwise one scope
        // could end before the other thread looks.
        bothChecked.arrive_and_wait();
    };
    // std::thread copies its arguments, so the roots and the results are passed as references
    // through cref and ref.
    std::thread ta(convert, std::cref(a), fileA, u"a.dgn", fileB, u"b.dgn", std::ref(seenA));
    std::thread tb(convert, std::cref(b), fileB, u"b.dgn", fileA, u"a.dgn", std::ref(seenB));
    ta.join();
    tb.join();
    for (const Seen* s : {&seenA, &seenB}) {
        EXPECT_TRUE(s->own);
        EXPECT_TRUE(s->ownRelative);
        EXPECT_FALSE(s->other);
        EXPECT_FALSE(s->otherRelative);
    }
    const auto texts = warnings.take();
    // The relative name of the other conversion is merely missing in this thread's root and does
    // not warn, which leaves one warning per thread.
    EXPECT_EQ(texts.size(), 2u);  // each absolute name of the other conversion, once
    EXPECT_EQ(countContaining(texts, fileA), 1);
    EXPECT_EQ(countContaining(texts, fileB), 1);
    // The main thread opened no scope, and those of the two workers did not reach it.
    EXPECT_EQ(cadkit::FileAccessScope::current(), nullptr);
}
