// The font table, the text-style resolution, fontconfig, and the hooks that hand the gi layer its
// style loader and text measurer.

#include "cadkit/font_services.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "cadkit/config.h"
#include "cadkit/db_extensions.h"
#include "cadkit/errors.h"
#include "cadkit/host_services.h"
#include "cadkit/path_policy.h"
#include "cadkit/shape_font.h"
#include "cadkit/text_layout.h"
#include "cadkit/truetype_font.h"
#include "font_detail.h"

namespace cadkit {

namespace {

// Shape files are small; a larger file is no shape file.
constexpr std::uint64_t kMaxShapeFileBytes = std::uint64_t(16) << 20;

// One registration: the name as it was given, and a smart pointer that keeps the font alive while
// the entry stands.
struct Entry {
    OdString name;
    OdFontPtr font;
};

// Registered fonts by name, loaded files by canonical path, and the files that could not be used.
struct Table {
    // Guards `list`, `files` and `broken`. It is not recursive, so code that holds it must not
    // call the FontServices methods that take it themselves.
    mutable std::mutex mutex;
    std::vector<Entry> list;
    std::map<std::string, OdFontPtr> files;
    // A path stays here to the end of the process, so a file mended on disk is not tried again
    // before a restart.
    std::set<std::string> broken;
    // The last resort of resolve(). It is made with the table and not replaced afterwards, which
    // is why resolve() reads it without the mutex.
    OdFontPtr boxes = ShapeFont::boxes();
};

// Lives to the end of the process: fonts are handed out as plain pointers.
Table& table() {
    static Table* t = new Table;
    return *t;
}

// Changes ASCII letters alone, so the bytes of longer UTF-8 sequences survive and the locale plays
// no part.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The extension of a name's last component, lower case, without the dot.
std::string extensionOf(const OdString& name) {
    // The folders go first, so that a dot in one does not count: "a.b/romans" has no extension,
    // "fonts/X.TTF" gives "ttf". A name that ends in a dot gives the empty string too.
    const std::string last = PathPolicy::lastComponent(name).toUtf8();
    const std::size_t dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : lower(last.substr(dot + 1));
}

bool isTrueTypeExtension(const std::string& e) { return e == "ttf" || e == "ttc" || e == "otf"; }

// The face or shape font in the file, loaded once; null (with one warning) when it is not usable.
OdFont* loadFile(const std::string& path) {
    // An empty path stands for a search that found nothing; that is no broken file and earns no
    // warning.
    if (path.empty()) return nullptr;
    Table& t = table();
    // Held while the file is read and parsed, so two threads that ask for one path load it once.
    // Requests for other files wait meanwhile.
    std::lock_guard lock(t.mutex);
    if (auto it = t.files.find(path); it != t.files.end()) return it->second.get();
    if (t.broken.count(path)) return nullptr;
    try {
        OdFontPtr font;
        // The extension picks the reader: "shx" goes to the shape reader, any other name, even one
        // without an extension, to the TrueType loader.
        if (extensionOf(OdString::fromUtf8(path)) == "shx") {
            std::string bytes;
            // A refused read is turned into an OdError so that it ends in the same handler as a
            // file that does not parse.
            if (!detail::readFontFile(path, kMaxShapeFileBytes, bytes, detail::FileTrust::trusted))
                throw OdError(eInvalidInput, OdString::fromUtf8("shape font " + path + ": " + bytes));
            font = OdFontPtr(ShapeFont::fromFileBytes(bytes, path));
        } else {
            font = OdFontPtr(TrueTypeFont::load(path));
        }
        t.files[path] = font;
        // The plain pointer outlives this call because the entry in `files` holds a reference and
        // entries are not erased.
        return font.get();
    } catch (const OdError& e) {
        // Once noted here, the path is stopped by the look-up above, so later requests return null
        // without a second warning.
        t.broken.insert(path);
        warning(e.description() + OD_T("; text is drawn with another font"));
    } catch (const std::bad_alloc&) {
        t.broken.insert(path);
        warning(OdString::fromUtf8("font file " + path + ": out of memory; text is drawn with another font"));
    }
    return nullptr;
}

// The services of the database's host, or a shared plain object when there is no database, no
// extension or no services; the result is not null.
OdDbBaseHostAppServices* servicesOf(OdDbBaseDatabase* db) {
    static OdStaticRxObject<OdDbBaseHostAppServices> plain;
    if (db) {
        OdRxObjectPtr pe(db->queryX(OdDbBaseDatabasePE::desc()), kAttach);
        if (auto* base = static_cast<OdDbBaseDatabasePE*>(pe.get()))
            if (OdDbBaseHostAppServices* s = base->appServices(db)) return s;
    }
    return &plain;
}

// fontconfig's configuration, made at the first match and let go at exit.
struct Fontconfig {
    FcConfig* config = nullptr;
    ~Fontconfig() {
        if (config) FcConfigDestroy(config);
    }
};
std::once_flag gFontconfigOnce;
Fontconfig gFontconfig;
std::mutex gFontconfigMutex;

// The file fontconfig matches to the typeface, or empty.
std::string fontconfigMatch(const std::string& family, bool bold, bool italic) {
    // Runs once, even when it fails: the configuration then stays null and this and later calls
    // return an empty name.
    std::call_once(gFontconfigOnce, [] { gFontconfig.config = FcInitLoadConfigAndFonts(); });
    if (!gFontconfig.config || family.empty()) return std::string();
    std::lock_guard lock(gFontconfigMutex);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::string();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: they apply the configured rules and fill in
    // what the pattern leaves open.
    FcConfigSubstitute(gFontconfig.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // Gives the closest font, not just an exact one, so an unknown typeface can still come back
    // with some file.
    FcPattern* match = FcFontMatch(gFontconfig.config, pattern, &result);
    std::string file;
    FcChar8* name = nullptr;
    // The string belongs to the match, so it is copied before the match is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch && name)
        file = reinterpret_cast<const char*>(name);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

// A name found through the host (and so the path policy), loaded.
OdFont* findAndLoad(OdDbBaseHostAppServices* services, const OdString& name, OdDbBaseDatabase* db, int kind) {
    if (name.isEmpty()) return nullptr;
    return loadFile(services->findFile(name, db, kind).toUtf8());
}

// "romans" is tried as it stands, then as "romans.shx"; "romans.shx" is tried once; "romans.ttf"
// is no shape name and gives null at once.
OdFont* resolveShape(OdDbBaseHostAppServices* services, const OdString& name, OdDbBaseDatabase* db) {
    const std::string e = extensionOf(name);
    if (e != "shx" && !e.empty()) return nullptr;
    if (OdFont* f = findAndLoad(services, name, db, kFontFile)) return f;
    return e.empty() ? findAndLoad(services, name + OD_T(".shx"), db, kFontFile) : nullptr;
}

// Goes from the most specific source to the least and returns at the first font found. A source
// that fails gives null and lets the next one try, down to the boxes.
OdFont* resolve(const OdGiTextStyle& style, OdDbBaseDatabase* db) {
    FontServices& fonts = fontServices();
    const OdString& file = style.fileName();
    const OdString& typeface = style.typeface();
    // 1. registered fonts: the file name, then the typeface
    if (OdFont* f = fonts.findFont(file)) return f;
    if (OdFont* f = fonts.findFont(typeface)) return f;
    OdDbBaseHostAppServices* services = servicesOf(db);
    const Config settings = config();
    // 2. TrueType: the file, then the typeface
    if (isTrueTypeExtension(extensionOf(file)))
        if (OdFont* f = findAndLoad(services, file, db, kTrueTypeFile)) return f;
    if (!typeface.isEmpty()) {
        // The typeface is first tried as a file name itself, before the tables that translate it.
        if (OdFont* f = findAndLoad(services, typeface, db, kTrueTypeFile)) return f;
        const auto& subs = settings.fonts.substitutions;
        auto sub = subs.find(typeface.toUtf8());
        // "*" stands in for typefaces without an entry of their own. When an own entry names a
        // file that cannot be loaded, "*" is not tried after it.
        if (sub == subs.end()) sub = subs.find("*");
        if (sub != subs.end())
            if (OdFont* f = findAndLoad(services, OdString::fromUtf8(sub->second), db, kTrueTypeFile)) return f;
        if (settings.fonts.useFontconfig)
            if (OdFont* f = loadFile(fontconfigMatch(typeface.toUtf8(), style.isBold(), style.isItalic()))) return f;
    }
    // 3. shape files
    const OdString& name = file.isEmpty() ? typeface : file;
    if (OdFont* f = resolveShape(services, name, db)) return f;
    // 4. the host's substitute, the fallback file, boxes
    if (!name.isEmpty()) {
        // The kind passed to the host is 1 for a TrueType name and 0 for others. Its answer may be
        // of either kind, since loadFile() goes by the extension.
        const OdString sub = services->substituteFontName(name, isTrueTypeExtension(extensionOf(name)) ? 1 : 0);
        if (OdFont* f = findAndLoad(services, sub, db, kFontFile)) return f;
    }
    if (OdFont* f = findAndLoad(services, OdString::fromUtf8(settings.fonts.fallbackFile), db, kTrueTypeFile)) return f;
    return table().boxes.get();
}

void loadStyleHook(const OdGiTextStyle& style, OdDbBaseDatabase* db) { fontServices().loadStyle(style, db); }

void measureHook(OdGiContext* context, const OdGiTextStyle& style, const OdChar* text, int length, OdUInt32,
                 OdGePoint3d& min, OdGePoint3d& max, OdGePoint3d* endPos) {
    // The layout gets the context's database, or null without a context. Control codes are read,
    // as raw is false, and the unnamed flags argument has no effect.
    const TextLayout layout(style, context ? context->database() : nullptr);
    const TextExtents e = layout.measure(text, length, false);
    min = OdGePoint3d(e.min.x, e.min.y, 0);
    max = OdGePoint3d(e.max.x, e.max.y, 0);
    if (endPos) *endPos = OdGePoint3d(e.end.x, e.end.y, 0);
}

bool install() {
    detail::setStyleLoader(&loadStyleHook);
    detail::setTextMeasurer(&measureHook);
    return true;
}
// Initialising this constant is what sets the hooks, as the program starts or the library is
// loaded, without a call from anyone.
const bool gInstalled = install();

}  // namespace

// The first font of a name wins, so the result may differ from the font passed in. Names are
// compared with case here, and a null font makes this a mere look-up.
OdFont* FontServices::registerFont(const OdString& name, OdFont* font) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (const Entry& e : t.list)
        if (e.name == name) return e.font.get();
    if (!font) return nullptr;
    t.list.push_back(Entry{name, OdFontPtr(font)});
    return font;
}

// Looks for the exact name through the whole list before it ignores case: with "ARIAL" registered
// ahead of "Arial", asking for "Arial" gives the second.
OdFont* FontServices::findFont(const OdString& name) const {
    if (name.isEmpty()) return nullptr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (const Entry& e : t.list)
        if (e.name == name) return e.font.get();
    for (const Entry& e : t.list)
        if (e.name.iCompare(name) == 0) return e.font.get();
    return nullptr;
}

OdFont* FontServices::fontAt(unsigned index) const {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return index < t.list.size() ? t.list[index].font.get() : nullptr;
}

// Later entries move down by one, so indexes taken before are stale. The table's reference goes
// too: a plain pointer to the font is good while someone else holds it.
bool FontServices::removeFontAt(unsigned index) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (index >= t.list.size()) return false;
    t.list.erase(t.list.begin() + index);
    return true;
}

unsigned FontServices::numFonts() const {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return unsigned(t.list.size());
}

// The font is handed to the caller and not entered in the table, so neither findFont() nor
// fileOf() knows it.
OdFontPtr FontServices::createShapeFont(OdStreamBuf* stream, OdUInt32 glyphCount, OdUInt32 dataLength, double above,
                                        OdUInt32 entrySize, OdUInt32 unknown1, OdUInt32 unknown2) {
    return OdFontPtr(ShapeFont::create(stream, glyphCount, dataLength, above, entrySize, unknown1, unknown2));
}

// Folders and ASCII case of the asked name are dropped, so "/fonts/bigfont.shx" meets an entry
// "BIGFONT.SHX". 0 means that no page is configured.
int FontServices::bigFontCodePage(const OdString& bigFontFileName) const {
    const std::string name = lower(PathPolicy::lastComponent(bigFontFileName).toUtf8());
    for (const auto& [file, page] : config().fonts.bigFontCodePages)
        if (lower(file) == name) return page;
    return 0;
}

// The main font ends in a fallback, but the big font may stay null: it comes from the registered
// fonts or a shape file, without substitutes.
void FontServices::loadStyle(const OdGiTextStyle& style, OdDbBaseDatabase* db) {
    OdFont* font = resolve(style, db);
    OdFont* bigFont = nullptr;
    if (!style.bigFontFileName().isEmpty()) {
        bigFont = findFont(style.bigFontFileName());
        if (!bigFont) bigFont = resolveShape(servicesOf(db), style.bigFontFileName(), db);
    }
    style.setFontObjects(font, bigFont);
}

std::string FontServices::fileOf(const OdFont* font) const {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (const auto& [path, f] : t.files)
        if (f.get() == font) return path;
    return std::string();
}

FontServices& fontServices() {
    static FontServices services;
    return services;
}

bool fontsLayerInstalled() { return gInstalled; }

}  // namespace cadkit

// Named in the layer's link options, so that a program that links the layer gets its hooks even
// when it calls nothing of it by name.
extern "C" {
// A const at namespace scope has internal linkage in C++ unless declared extern first; without
// this declaration the linker could not find the name.
extern const int cadkit_fonts_hooks;
const int cadkit_fonts_hooks = 1;
}
