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

// Why a name is never looked up. Only a plain relative name is searched for: one that leads off
// this machine (UNC, URL), off its folders (absolute, a drive, "..") or nowhere (empty) is refused
// whole, never reduced to its last component, so that a file of that name beside the design is not
// taken for it.
const char* refusal(const OdString& name) {
    const std::u16string s(name.c_str(), static_cast<std::size_t>(name.getLength()));
    auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (s.empty()) return "it has no file name";
    if (s.size() >= 2 && slash(s[0]) && slash(s[1])) return "a network (UNC) name is not followed";
    if (slash(s[0])) return "an absolute name is not followed";
    // A scheme ("http:", "svn+ssh:"): a letter, then letters, digits, "+", "-" or "."; a single
    // letter before the colon is a drive.
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (letter(s[0])) {
        std::size_t i = 1;
        while (i < s.size() &&
               (letter(s[i]) || (s[i] >= u'0' && s[i] <= u'9') || s[i] == u'+' || s[i] == u'-' || s[i] == u'.'))
            ++i;
        if (i < s.size() && s[i] == u':')
            return i == 1 ? "a name with a drive is not followed" : "a URL is not followed";
    }
    for (std::size_t start = 0; start <= s.size();) {
        std::size_t end = start;
        while (end < s.size() && !slash(s[end])) ++end;
        if (end - start == 2 && s[start] == u'.' && s[start + 1] == u'.')
            return "a name that climbs out of its folder is not followed";
        start = end + 1;
    }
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
        const std::string text = refusedMain ? alternate.toUtf8() : name.toUtf8();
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
