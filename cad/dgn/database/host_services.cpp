// The DGN host services: the file search for names a design holds, the module's message texts,
// making and reading databases, and a compound file's thumbnail.

#include <cwchar>
#include <string>
#include <vector>

#include "cadkit/config.h"
#include "cadkit/path_policy.h"
#include "database_impl.h"
#include "../tables/line_style_rsc_map.h"
#include "../text/font_map.h"
#include "../file/ole2_storage.h"

namespace {

bool endsWith(const std::u16string& s, const std::u16string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A name that joins a folder as it is: relative, without a drive, scheme or climbing component.
bool joinsAsIs(const std::u16string& name) {
    if (name.empty() || name[0] == u'/' || name.find(u':') != std::u16string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        // Components are compared whole: "a/../b" fails at start 2, end 4, while "a..b" passes. In
        // the last component find gives npos, which min holds at the size; start then passes the
        // size and the loop ends.
        const size_t end = std::min(name.find(u'/', start), name.size());
        if (name.compare(start, end - start, u"..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// The folder of a path, up to and including its last "/"; empty without one.
std::u16string folderOf(std::u16string path) {
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The canonical path when the candidate names a readable file the policy allows.
bool found(const std::u16string& candidate, OdString& path) {
    const std::string resolved = cadkit::PathPolicy::resolve(OdString(candidate.c_str()));
    // On failure the output path stays untouched, so a caller can try one candidate after another
    // with the same variable.
    if (resolved.empty()) return false;
    path = OdString::fromUtf8(resolved);
    return true;
}

}  // namespace

OdString OdDgHostAppServices::locateFile(const OdString& fileName, OdDgDatabase* database, int kind) {
    std::u16string name = dgn::toU16(fileName);
    for (char16_t& c : name)
        if (c == u'\\') c = u'/';
    if (name.empty()) return OdString();
    // Only a dot followed by three last characters counts as an extension: "ref.txt" has its dot
    // at index 7 - 4 = 3 and stays, while "arial" has "r" at index 1 and gets ".ttf".
    if (!(name.size() >= 4 && name[name.size() - 4] == u'.')) {
        if (kind == cadkit::kFontFile || kind == cadkit::kShapeFile) name += u".shx";
        if (kind == cadkit::kTrueTypeFile) name += u".ttf";
    }
    OdString path;
    // A name that is absolute, climbing or foreign is refused here (one warning) and then found,
    // if at all, by its last component inside the roots.
    if (found(name, path)) return path;
    const std::u16string bare = dgn::toU16(cadkit::PathPolicy::lastComponent(OdString(name.c_str())));
    if (bare.empty()) return OdString();
    if (bare != name && found(bare, path)) return path;
    const std::u16string dbFolder = database ? folderOf(dgn::toU16(database->getFilename())) : std::u16string();
    // With a database, images and design files are looked for beside the design and nowhere
    // further: this branch returns before the "XELB_DG" folders are read.
    if ((kind == cadkit::kImageFile || kind == cadkit::kDesignFile) && database) {
        // The first hit wins, so the order matters. For the design file "sub/ref" it is "ref",
        // "ref.dgn", "sub/ref", "sub/ref.dgn", each after the design's folder.
        std::vector<std::u16string> candidates = {dbFolder + bare};
        if (kind == cadkit::kDesignFile) candidates.push_back(dbFolder + bare + u".dgn");
        if (joinsAsIs(name) && name != bare) {
            candidates.push_back(dbFolder + name);
            if (kind == cadkit::kDesignFile) candidates.push_back(dbFolder + name + u".dgn");
        }
        for (const std::u16string& c : candidates)
            if (found(c, path)) return path;
        return OdString();
    }
    OdString folders;
    if (cadkit::environmentVariable(OdString(u"XELB_DG"), folders)) {
        const std::u16string list = dgn::toU16(folders);
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = std::min(list.find(u';', start), list.size());
            std::u16string folder = list.substr(start, end - start);
            for (char16_t& c : folder)
                if (c == u'\\') c = u'/';
            // An empty entry stays empty; a "/" added to it would make the candidate an absolute
            // path.
            if (!folder.empty() && !endsWith(folder, u"/")) folder += u'/';
            if (found(folder + bare, path)) return path;
            start = end + 1;
        }
    }
    // The design's own folder comes last here, and not for TrueType fonts. With an empty folder
    // the candidate would be the bare name, which has already failed.
    if (kind != cadkit::kTrueTypeFile && database && !dbFolder.empty() && found(dbFolder + bare, path)) return path;
    return OdString();
}

OdString OdDgHostAppServices::findFile(const OdString& fileName, OdDbBaseDatabase* db, int kind) {
    return locateFile(fileName, OdDgDatabase::queryPtr(db).get(), kind);
}

OdString OdDgHostAppServices::messageText(unsigned int code, va_list* args) {
    switch (code) {
        case 839: {
            const char16_t* target = u"";
            if (args) {
                va_list copy;
                // Reading from a copy leaves the caller's argument list where it was. A missing
                // list or a null argument gives an empty target.
                va_copy(copy, *args);
                if (const char16_t* given = va_arg(copy, const char16_t*)) target = given;
                va_end(copy);
            }
            return OdString(u"Saving to ") + OdString(target) + u" ... ";
        }
        case 840: return OdString(u"Auditing...");
        case 841: return OdString(u"Loading DGN file...");
        default:
            if (code < 839) return OdDbBaseHostAppServices::messageText(code, args);
            return OdString().format(u"Unknown message (code: %d)", static_cast<int>(code));
    }
}

OdRxClass* OdDgHostAppServices::databaseClass() const { return OdDgDatabase::desc(); }

OdDgDatabasePtr OdDgHostAppServices::createDatabase(int mode) {
    dgn::RscFontSettings fonts;
    fonts.resourceFile = resourceFileName();
    fonts.resourceFiles = resourceFiles();
    fonts.defaultFontName = defaultFontName();
    dgn::createRscFontMap(fonts, this);
    dgn::initRscMap(lineStyleResourceFiles(), this);
    const OdRxClass* cls = databaseClass();
    OdRxObjectPtr made = cls ? cls->create() : OdRxObjectPtr();
    OdDgDatabasePtr db = OdDgDatabase::queryPtr(made.get());
    // Covers a null class as well as an object of another class.
    if (!db) throw OdError_NotThatKindOfClass(made ? made->isA() : nullptr, OdDgDatabase::desc());
    // This must come before any load: loadDesignFile takes its progress meter and signature key
    // from the database's host services.
    db->setHostAppServices(this);
    // Mode 0 leaves the database uninitialized, as readFile needs it; 1 passes true, a larger mode
    // false.
    if (mode > 0) db->initialize(mode == 1);
    return db;
}

OdDgDatabasePtr OdDgHostAppServices::readFile(const OdString& fileName, int) {
    OdDgDatabasePtr db = createDatabase(0);
    db->readFile(fileName);
    return db;
}

bool OdDgHostAppServices::fileThumbnail(const OdString& fileName, OdBinaryData& picture) {
    // Cleared first, so that an early return leaves no picture from a previous call.
    picture = OdBinaryData();
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openFile(fileName);
    if (!root) return false;
    OdDgOle2StreamPtr stream;
    try {
        stream = root->openStream(OdString(u"\x05SummaryInformation"));
        if (!stream) return false;
        // A property set stream is small: one larger than the per-chunk cap is no summary.
        const OdUInt32 size = stream->size();
        // Tested before the buffer is allocated, so a damaged size cannot demand a huge one.
        if (size > kDgnMaxInflatedChunk) return false;
        std::vector<OdUInt8> bytes(size);
        if (size) stream->read(bytes.data(), size);
        return dgn::thumbnailOf(dgn::readPropertySet(bytes.data(), bytes.size()), picture);
    } catch (const OdError& e) {
        // Lack of memory says nothing about the file, so it goes on to the caller; other OdErrors
        // from reading the stream just mean no thumbnail.
        if (e.code() == eOutOfMemory) throw;
        return false;
    }
}
