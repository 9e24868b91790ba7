#pragma once
// The test host of the CAD kit, linked by tests only: a temporary allowed root, the pinned font
// configuration of goldens, captured warnings, recording fakes of the modules the kit does not
// have, a fake drawable overrule, and the golden-file helper.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cadkit/config.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/path_policy.h"
#include "cadkit/rx_module.h"
#include "cadkit/stream_buf.h"

namespace cadkit::testing {

// The font every golden is drawn with.
inline constexpr const char* kPinnedFontFolder = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* kPinnedFontFile = "DejaVuSans.ttf";

// Time bounds in tests catch a blow-up (a quadratic walk, a loop that does not end), not a slow
// machine: under a sanitizer, whose checks slow every step several times, they are this much wider.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kTimeBoundScale = 5;
#else
inline constexpr double kTimeBoundScale = 1;
#endif

// The modules the kit does not provide; tests register recording fakes under their names.
enum class FakeModuleKind { dwgDatabase, modeler, plotStyleServices };
const OdChar* fakeModuleName(FakeModuleKind kind);  // "TG_DwgDb", "TG_ModelerGeometry", "DgPlotStyleServices"

// What the fakes and the fake overrule were asked, in order ("DgPlotStyleServices: initApp").
std::vector<std::string>& fakeCalls();

// A module that does nothing but note its calls.
class FakeModule : public OdRxModule {
public:
    void initApp() override;
    void uninitApp() override;
    // Notes "<module name>: <what>".
    void note(const std::string& what) const;
};

// Plot-style services: loading a table notes the stream's length and answers `answer`.
class FakePlotStyleServices : public FakeModule {
public:
    bool loadPlotStyleTable(OdStreamBuf* stream);
    static inline bool answer = true;
};

// A drawable overrule that notes every call ("overrule: worldDraw <class>") and goes on down the
// chain; addFlags are or-ed into what setAttributes answers (kDrawableIsInvisible hides).
class FakeDrawableOverrule : public OdGiDrawableOverrule {
public:
    OdUInt32 setAttributes(const OdGiDrawable* subject, OdGiDrawableTraits* traits) override;
    bool worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* worldDraw) override;
    void viewportDraw(const OdGiDrawable* subject, OdGiViewportDraw* viewportDraw) override;
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

    OdUInt32 addFlags = 0;
};

// One per test: initialises the kit, makes a temporary folder that is the thread's allowed root,
// configures the pinned fonts (fontconfig off, the DejaVu folder, "*" → DejaVuSans.ttf) and
// captures warnings. Everything it registered goes when it ends, and the configuration, warning
// sink and overruling are put back.
class TestHost {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The temporary root (canonical).
    const std::string& root() const { return root_; }
    // Writes a file under the root (folders made as needed) and answers its path.
    std::string writeFile(const std::string& relativePath, std::string_view bytes) const;

    // Read once the threads that may warn are done.
    const std::vector<OdString>& warnings() const { return warnings_; }
    std::vector<std::string> warningTexts() const;
    void clearWarnings() {
        std::lock_guard lock(warningsMutex_);
        warnings_.clear();
    }

    // Makes the fake loadable by name until the host ends.
    void registerFake(FakeModuleKind kind);
    // Registers the overrule on the class and turns overruling on, until the host ends (the
    // overrule must outlive the host).
    void addOverrule(OdRxClass* cls, OdRxOverrule* overrule);

    // The configuration goldens use, on top of `base`.
    static Config pinnedFontConfig(Config base = Config());
    // Empty when the pinned font is there as DejaVu Sans 2.37; else why not (for GTEST_SKIP).
    static std::string pinnedFontProblem();

private:
    std::string root_;
    Config saved_;
    std::unique_ptr<FileAccessScope> scope_;
    mutable std::mutex warningsMutex_;
    std::vector<OdString> warnings_;
    std::vector<OdString> fakes_;
    std::vector<std::pair<OdRxClass*, OdRxOverrule*>> overrules_;
};

// Skips a text golden when the pinned font is missing or another version.
#define CADKIT_SKIP_WITHOUT_PINNED_FONT()                                                       \
    do {                                                                                        \
        const std::string cadkitFontProblem = ::cadkit::testing::TestHost::pinnedFontProblem(); \
        if (!cadkitFontProblem.empty()) GTEST_SKIP() << cadkitFontProblem;                      \
    } while (0)

// Compares `actual` with the file `name` under testdata/golden/ next to the calling test's source
// (sourceFile is its __FILE__; a relative one is taken from sourceRoot). A difference fails with
// a line diff; with CADKIT_UPDATE_GOLDENS=1 in the environment the file is rewritten instead.
::testing::AssertionResult matchesGolden(const std::string& actual, const std::string& name, const char* sourceFile,
                                         const char* sourceRoot = "");

// A line diff of two texts ("-" expected, "+" actual, two lines of context).
std::string lineDiff(const std::string& expected, const std::string& actual);

// A drawable that is no element: its world draw runs a function.
class FnDrawable : public OdStaticRxObject<OdGiDrawable> {
public:
    explicit FnDrawable(std::function<void(OdGiWorldDraw*)> fn) : fn_(std::move(fn)) {}
    bool subWorldDraw(OdGiWorldDraw* wd) const override {
        fn_(wd);
        return true;
    }

private:
    std::function<void(OdGiWorldDraw*)> fn_;
};

}  // namespace cadkit::testing

#ifdef QVX_SOURCE_DIR
#define CADKIT_EXPECT_GOLDEN(text, name) \
    EXPECT_TRUE(::cadkit::testing::matchesGolden((text), (name), __FILE__, QVX_SOURCE_DIR))
#else
#define CADKIT_EXPECT_GOLDEN(text, name) EXPECT_TRUE(::cadkit::testing::matchesGolden((text), (name), __FILE__))
#endif
