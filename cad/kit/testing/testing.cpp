/*
 * Gives a test a private, repeatable setting and the means to check text output against stored
 * files. TestHost swaps in its own folder, font configuration and warning sink when built and
 * undoes this in its destructor, where the order of the steps matters. The fake modules and the
 * fake overrule append to one process-wide list of calls, which each new host empties. The pinned
 * font is checked by reading its name table directly from the file. Golden comparison finds its
 * file from the caller's source path and, on a mismatch, reports a line diff.
 */
#include "cadkit/testing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cadkit/rx_init.h"
#include "cadkit/rx_module_detail.h"
#include "cadkit/rx_overrule.h"
#include "platform/common/byte_order.h"

namespace cadkit::testing {

namespace fs = std::filesystem;

const OdChar* fakeModuleName(FakeModuleKind kind) {
    switch (kind) {
        case FakeModuleKind::dwgDatabase: return u"TG_DwgDb";
        case FakeModuleKind::modeler: return u"TG_ModelerGeometry";
        case FakeModuleKind::plotStyleServices: return u"DgPlotStyleServices";
    }
    // Reached only by a value that is none of the enumerators; the answer is then an empty string,
    // not null.
    return u"";
}

// The list is created on first use and returned by reference, so callers can both append to it and
// clear it.
std::vector<std::string>& fakeCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void FakeModule::initApp() { note("initApp"); }
void FakeModule::uninitApp() { note("uninitApp"); }
void FakeModule::note(const std::string& what) const { fakeCalls().push_back(moduleName().toUtf8() + ": " + what); }

// The call is noted before the answer is given, so it shows up even when answer is false; a null
// stream is noted as "null". Since answer is static and TestHost does not touch it, a test that
// changes it must set it back itself.
bool FakePlotStyleServices::loadPlotStyleTable(OdStreamBuf* stream) {
    note("loadPlotStyleTable " + (stream ? std::to_string(stream->length()) : std::string("null")));
    return answer;
}

namespace {
// Falls back to "?" for a null drawable or one without a class, so noting a call cannot fail on
// either.
std::string nameOf(const OdGiDrawable* d) { return d && d->isA() ? d->isA()->name().toUtf8() : std::string("?"); }
}  // namespace

OdUInt32 FakeDrawableOverrule::setAttributes(const OdGiDrawable* subject, OdGiDrawableTraits* traits) {
    fakeCalls().push_back("overrule: setAttributes " + nameOf(subject));
    // The base class carries the call down the chain first, so the added flags can set bits in the
    // chain's answer but not clear them.
    return OdGiDrawableOverrule::setAttributes(subject, traits) | addFlags;
}

bool FakeDrawableOverrule::worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* wd) {
    // Noted before forwarding, so whatever is noted further down the chain comes after this entry.
    fakeCalls().push_back("overrule: worldDraw " + nameOf(subject));
    return OdGiDrawableOverrule::worldDraw(subject, wd);
}

void FakeDrawableOverrule::viewportDraw(const OdGiDrawable* subject, OdGiViewportDraw* vd) {
    fakeCalls().push_back("overrule: viewportDraw " + nameOf(subject));
    OdGiDrawableOverrule::viewportDraw(subject, vd);
}

// ---- host ----

TestHost::TestHost() : saved_(cadkit::config()) {
    const fs::path base = fs::temp_directory_path();
    // mkdtemp replaces the six X characters in place, which is why the path is kept in a writable
    // string.
    std::string pattern = (base / "cadkit-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder under " + base.string());
    // Links in the temporary path are resolved, so that tests can compare resolved paths with
    // root() as plain text.
    root_ = fs::canonical(pattern).string();
    cadkit::initialize();
    cadkit::configure(pinnedFontConfig(saved_));
    scope_ = std::make_unique<FileAccessScope>(std::vector<std::string>{root_});
    // The list outlives each host, so calls noted by an earlier test are dropped here.
    fakeCalls().clear();
    // Conversions a test runs on several threads may warn at once.
    cadkit::setWarningSink([this](const OdString& text) {
        std::lock_guard lock(warningsMutex_);
        warnings_.push_back(text);
    });
}

// Undoes the constructor and the registrations. The overrules go first, last added first, while
// their classes must still exist: a test deletes such a class only after its host has ended.
TestHost::~TestHost() {
    for (auto it = overrules_.rbegin(); it != overrules_.rend(); ++it)
        OdRxOverrule::removeOverrule(it->first, it->second);
    if (!overrules_.empty()) OdRxOverrule::setIsOverruling(false);
    // A test may have loaded a fake several times, so it is unloaded until its count is zero
    // before its registration is forgotten.
    for (const OdString& name : fakes_)
        while (cadkit::dynamicLinker().loadCount(name) > 0) cadkit::dynamicLinker().unloadModule(name);
    cadkit::detail::forgetStaticModules(fakes_);
    // The sink captures this host, so it has to be removed before the members it writes to are
    // destroyed.
    cadkit::setWarningSink(nullptr);
    scope_.reset();
    // With an error code the removal reports a failure instead of throwing, which a destructor
    // must not do; a folder that cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(root_, ec);
    cadkit::configure(saved_);
    cadkit::uninitialize();
}

// Replaces a file that is already there. For "refs/REF.DGN" the folder refs is made first.
std::string TestHost::writeFile(const std::string& relativePath, std::string_view bytes) const {
    const fs::path p = fs::path(root_) / relativePath;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
    return p.string();
}

std::vector<std::string> TestHost::warningTexts() const {
    std::lock_guard lock(warningsMutex_);
    std::vector<std::string> out;
    for (const OdString& w : warnings_) out.push_back(w.toUtf8());
    return out;
}

void TestHost::registerFake(FakeModuleKind kind) {
    const OdChar* name = fakeModuleName(kind);
    // The table is passed without a length, and the pair of nulls marks its end. Plot-style
    // services get their own type so that a test can cast the loaded module to it; the other two
    // kinds share FakeModule.
    const cadkit::StaticModuleEntry entries[] = {
        {name, kind == FakeModuleKind::plotStyleServices ? &cadkit::createStaticModule<FakePlotStyleServices>
                                                         : &cadkit::createStaticModule<FakeModule>},
        {nullptr, nullptr},
    };
    cadkit::registerStaticModules(entries);
    fakes_.emplace_back(name);
}

void TestHost::addOverrule(OdRxClass* cls, OdRxOverrule* overrule) {
    OdRxOverrule::addOverrule(cls, overrule);
    // Remembered only once registered, so the destructor removes just what was really added.
    overrules_.emplace_back(cls, overrule);
    OdRxOverrule::setIsOverruling(true);
}

// Works on its own copy of base: the font settings named here are replaced, the folder list and
// substitutions as a whole, and the rest of base is kept.
Config TestHost::pinnedFontConfig(Config base) {
    base.fonts.useFontconfig = false;
    base.fonts.fontFolders = {kPinnedFontFolder};
    base.fonts.substitutions = {{"*", kPinnedFontFile}};
    base.fonts.fallbackFile = kPinnedFontFile;
    return base;
}

namespace {

// A read past the end gives 0 instead of failing, so in a cut-off font a missing count simply ends
// the loops below.
unsigned be16(const std::string& b, std::size_t at) {
    return at + 2 <= b.size() ? load_be16(reinterpret_cast<const std::uint8_t*>(b.data()) + at) : 0;
}
std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(be16(b, at)) << 16) | be16(b, at + 2);
}

// A name of the font's name table: Windows UTF-16 (ASCII part) first, else Macintosh Roman.
std::string fontName(const std::string& b, unsigned nameId) {
    const unsigned numTables = be16(b, 4);
    for (unsigned t = 0; t < numTables; ++t) {
        // The 16-byte table records follow a 12-byte header, so record 3 starts at 12 + 3 * 16 =
        // 60. The table's offset is 8 bytes into its record.
        const std::size_t rec = 12 + std::size_t(t) * 16;
        if (rec + 16 > b.size()) break;
        if (b.compare(rec, 4, "name") != 0) continue;
        const std::size_t table = be32(b, rec + 8);
        const unsigned count = be16(b, table + 2);
        const std::size_t strings = table + be16(b, table + 4);
        std::string mac;
        for (unsigned i = 0; i < count; ++i) {
            // Name records are 12 bytes each, after the table's 6-byte header. Their string
            // offsets count from the string area, not from the start of the file.
            const std::size_t r = table + 6 + std::size_t(i) * 12;
            if (r + 12 > b.size()) break;
            if (be16(b, r + 6) != nameId) continue;
            const unsigned platform = be16(b, r), length = be16(b, r + 8);
            const std::size_t at = strings + be16(b, r + 10);
            // A string that would run past the end of the file is passed over, and a later record
            // with the same id may still serve.
            if (at + length > b.size()) continue;
            if (platform == 3) {
                std::string s;
                // Takes two bytes at a time: 00 44 becomes 'D', while 00 E9 is outside ASCII and
                // becomes '?'. An odd last byte is ignored.
                for (unsigned k = 0; k + 1 < length; k += 2) s += char(be16(b, at + k) < 0x80 ? be16(b, at + k) : '?');
                return s;
            }
            // Keeps the first Macintosh name but goes on looking, because a Windows name further
            // on takes precedence.
            if (platform == 1 && mac.empty()) mac = b.substr(at, length);
        }
        return mac;
    }
    return std::string();
}

}  // namespace

std::string TestHost::pinnedFontProblem() {
    const std::string path = std::string(kPinnedFontFolder) + "/" + kPinnedFontFile;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "text goldens need " + path + " (fonts-dejavu-core 2.37); it is missing";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string b = bytes.str();
    const std::string family = fontName(b, 1), version = fontName(b, 5);
    // The family must match exactly, but the version only has to begin with this text, as fonts
    // may add more after the number. A font without readable names fails here too, with empty
    // quotes in the message.
    if (family != "DejaVu Sans" || version.rfind("Version 2.37", 0) != 0)
        return "text goldens need DejaVu Sans 2.37 in " + path + "; found \"" + family + "\" \"" + version + "\"";
    return std::string();
}

// ---- goldens ----

namespace {

// A final newline adds no empty line, so "a\nb" and "a\nb\n" both give two lines; an empty line in
// the middle is kept.
std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t nl = s.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(s.substr(start));
            break;
        }
        lines.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace

std::string lineDiff(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = splitLines(expected), b = splitLines(actual);
    std::ostringstream out;
    // Trim the common head and tail, then a longest common subsequence on what is left (bounded).
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // The tail may use only lines the head has left over. For "a", "a" against "a" the head takes
    // one line, the tail none, and one removed line remains.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
    std::vector<std::string> body;
    // The table needs about n * m cells: 2000 by 2000 lines is just within the bound, 2001 by 2000
    // is not and gets the plain listing below.
    if (n * m <= 4'000'000) {
        // l[i][j] is the length of the longest common subsequence of the lines from i and from j
        // on. The extra row and column of zeros stand for an exhausted side, and filling from the
        // end lets the walk below run forwards.
        std::vector<std::vector<unsigned>> l(n + 1, std::vector<unsigned>(m + 1, 0));
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                l[i][j] = a[head + i] == b[head + j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                body.push_back("  " + a[head + i]);
                ++i, ++j;
            } else if (i < n && (j == m || l[i + 1][j] >= l[i][j + 1])) {
                body.push_back("- " + a[head + i++]);
            } else {
                body.push_back("+ " + b[head + j++]);
            }
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) body.push_back("- " + a[head + i]);
        for (std::size_t j = 0; j < m; ++j) body.push_back("+ " + b[head + j]);
    }
    out << "@@ line " << head + 1 << " @@\n";
    // Testing head first keeps the unsigned subtraction from wrapping when fewer than two lines
    // precede the difference.
    for (std::size_t k = head >= 2 ? head - 2 : 0; k < head; ++k) out << "  " << a[k] << "\n";
    for (const std::string& line : body) out << line << "\n";
    for (std::size_t k = 0; k < std::min<std::size_t>(tail, 2); ++k) out << "  " << a[a.size() - tail + k] << "\n";
    return out.str();
}

::testing::AssertionResult matchesGolden(const std::string& actual, const std::string& name, const char* sourceFile,
                                         const char* sourceRoot) {
    // A compiler cache may hand the compiler paths relative to the object's folder; the part below
    // the climbs is then the path inside the source tree.
    fs::path source(sourceFile);
    if (source.is_relative() && sourceRoot && *sourceRoot) {
        fs::path inside;
        bool climbing = true;
        for (const fs::path& part : source) {
            // Only the leading steps are dropped: "../../area/shape_test.cpp" under root /src
            // becomes /src/area/shape_test.cpp. A ".." after the first real folder is kept.
            if (climbing && (part == ".." || part == ".")) continue;
            climbing = false;
            inside /= part;
        }
        source = fs::path(sourceRoot) / inside;
    }
    const fs::path golden = source.parent_path() / "testdata" / "golden" / name;
    const char* update = std::getenv("CADKIT_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        std::ofstream out(golden, std::ios::binary | std::ios::trunc);
        out << actual;
        if (!out) return ::testing::AssertionFailure() << "cannot rewrite " << golden;
        return ::testing::AssertionSuccess() << "rewrote " << golden;
    }
    std::ifstream in(golden, std::ios::binary);
    if (!in) return ::testing::AssertionFailure() << "no golden " << golden << " (CADKIT_UPDATE_GOLDENS=1 writes it)";
    std::ostringstream expected;
    expected << in.rdbuf();
    // Both sides are compared byte for byte, so a difference in line ends or in the final newline
    // fails as well.
    if (expected.str() == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs from " << golden
                                         << " (review, then CADKIT_UPDATE_GOLDENS=1 rewrites it):\n"
                                         << lineDiff(expected.str(), actual);
}

}  // namespace cadkit::testing
