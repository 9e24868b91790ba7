// The attachment's image: its name looked up by the host's file search inside the design's folder
// and the allowed roots, then the alternate name, then loaded through "RxRasterServices". One
// attempt per attachment; a name that may not be followed is refused with one warning.

#include <filesystem>

#include "cadkit/path_policy.h"
#include "cadkit/raster_services.h"
#include "cadkit/rx_module.h"
#include "raster/raster_classes.h"
#include "../database/database.h"

namespace {

bool startsWithNoCase(const std::u16string& s, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        char16_t c = s[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<char16_t>(prefix[i])) return false;
    }
    return true;
}

// Why a name is never looked up: a URL or a UNC name leads off this machine, an empty one nowhere.
const char* refusal(const OdString& name) {
    const std::u16string s(name.c_str(), static_cast<std::size_t>(name.getLength()));
    if (s.empty()) return "it has no file name";
    if (s.size() >= 2 && (s[0] == u'\\' || s[0] == u'/') && (s[1] == u'\\' || s[1] == u'/'))
        return "a network (UNC) name is not followed";
    // A scheme of two or more letters ("http:", "ftp:"); a single letter is a drive, which the
    // search reduces to its last component.
    std::size_t i = 0;
    while (i < s.size() && ((s[i] >= u'a' && s[i] <= u'z') || (s[i] >= u'A' && s[i] <= u'Z'))) ++i;
    if (i >= 2 && i < s.size() && s[i] == u':') return "a URL is not followed";
    return nullptr;
}

std::string folderOf(const OdString& file) {
    if (file.isEmpty()) return std::string();
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(file.toUtf8(), ec);
    return ec ? std::string() : p.parent_path().string();
}

}  // namespace

OdString RasterImageHolder::stripped(const OdString& name) {
    const std::u16string s(name.c_str(), static_cast<std::size_t>(name.getLength()));
    if (s.size() > 7 && startsWithNoCase(s, "FILE://")) return OdString(s.c_str() + 7, static_cast<int>(s.size() - 7));
    return name;
}

OdGiRasterImagePtr OdDgRasterAttachmentHeader::getImage() const {
    RasterImageHolder& h = rasterImpl()->holder;
    if (h.image || h.loadAttempted) return h.image;
    h.loadAttempted = true;
    const OdString name = RasterImageHolder::stripped(h.fileName);
    const OdString alternate = RasterImageHolder::stripped(h.alternateFileName);
    const std::string shown = name.isEmpty() ? alternate.toUtf8() : name.toUtf8();
    const char* refusedMain = refusal(name);
    const char* refusedAlternate = alternate.isEmpty() ? "" : refusal(alternate);
    if (refusedMain && (alternate.isEmpty() || refusedAlternate)) {
        h.reason = refusedMain;
        cadkit::warning(OdString::fromUtf8("raster image \"" + shown + "\" not loaded: " + h.reason));
        return h.image;
    }
    OdDgDatabase* db = OdDgDatabase::cast(static_cast<OdRxObject*>(impl()->database())).get();
    OdDgHostAppServices* services = db ? db->hostAppServices() : nullptr;
    if (!services) {
        h.reason = "no design";
        return h.image;
    }
    // The design's folder joins the roots in force for the search and the load.
    std::vector<std::string> roots;
    const std::string folder = folderOf(db->getFilename());
    if (!folder.empty()) roots.push_back(folder);
    if (const cadkit::FileAccessScope* outer = cadkit::FileAccessScope::current())
        for (const std::string& r : outer->roots()) roots.push_back(r);
    const cadkit::FileAccessScope scope(roots);
    OdString path;
    if (!refusedMain) path = services->findFile(name, db, cadkit::kImageFile);
    if (path.isEmpty() && !alternate.isEmpty() && !refusedAlternate)
        path = services->findFile(alternate, db, cadkit::kImageFile);
    if (path.isEmpty()) {
        h.reason = "not found";
        // Names the path policy refused (absolute or climbing ones) have had its warning.
        const std::string text = name.toUtf8();
        if (text.find_first_of("/\\:") == std::string::npos)
            cadkit::warning(OdString::fromUtf8("raster image \"" + text + "\" not found"));
        return h.image;
    }
    OdRxModulePtr module = cadkit::dynamicLinker().loadModule(OdString(u"RxRasterServices"), true);
    auto* rasters = dynamic_cast<OdRxRasterServices*>(module.get());
    if (!rasters) {
        h.reason = "no raster services";
        cadkit::warning(OdString(u"raster images are not drawn: the module RxRasterServices is not there"));
        return h.image;
    }
    h.image = rasters->loadRasterImage(path);
    if (h.image) {
        h.path = path.toUtf8();
        h.reason.clear();
    } else {
        // The raster services have told what was wrong with the file.
        h.reason = "not read";
    }
    return h.image;
}
