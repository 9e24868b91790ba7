// Raster-embedding mode: image files linked from the SVG become data URIs, so the page no longer
// depends on the files beside it.

#include "dom_walk.h"
#include "file_io.h"
#include "svg_document_processor.h"
#include "svgpolish/common/base64.h"
#include "svgpolish/common/media_type.h"
#include "svgpolish/common/xml_text.h"

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

using namespace xercesc;

namespace svgpolish {
namespace {

// The folder of the source, ending with its separator; "./" when the source names no folder.
std::string baseFolderOf(const std::string& sourcePath) {
    const size_t sep = sourcePath.find_last_of("/\\");
    if (sep == std::string::npos) return "./";
    if (sep == 0) return sourcePath.substr(0, 1);
    return sourcePath.substr(0, sep + 1);
}

// Only files inside the base folder are followed: no absolute paths, no drive or URL scheme, no
// ".." segment.
bool staysInsideBaseFolder(std::string_view link) {
    if (link.empty() || link.front() == '/' || link.front() == '\\') return false;
    if (link.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= link.size()) {
        size_t end = link.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = link.size();
        if (link.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// The folder that holds a linked file, reached from the base folder one name at a time without
// following a link, and the file's own name in it. Links to elsewhere, planted as the file or as
// any folder on the way, are thereby never followed. An empty folder on failure.
struct LinkedEntry {
    Fd folder;
    std::string name;
};

LinkedEntry openLinkedEntry(const std::string& baseFolder, std::string_view link) {
    LinkedEntry entry;
    Fd folder(::open(baseFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return entry;
    std::vector<std::string_view> names;
    for (size_t start = 0; start <= link.size();) {
        size_t end = link.find('/', start);
        if (end == std::string_view::npos) end = link.size();
        const std::string_view name = link.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = end + 1;
    }
    if (names.empty()) return entry;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        Fd next(::openat(folder.get(), std::string(names[i]).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return entry;
        folder = std::move(next);
    }
    entry.folder = std::move(folder);
    entry.name = std::string(names.back());
    return entry;
}

}  // namespace

bool SvgDocumentProcessor::embedRasterImages(const std::string& sourcePath) {
    return guarded([&] {
        if (!reportLoad(parse(sourcePath), sourcePath)) return false;
        const std::string base = baseFolderOf(sourcePath);
        walkElements(root(), [&](DOMElement* e) {
            if (isNamed(e, u"image")) embedImage(e, base);
            return true;
        });
        out_.flush();
        return true;
    });
}

void SvgDocumentProcessor::embedImage(DOMElement* image, const std::string& baseFolder) {
    const DOMAttr* linkAttr = image->getAttributeNode(u"xlink:href");
    if (!linkAttr) return;
    if (std::u16string_view(linkAttr->getValue()).find(u"data:image") != std::u16string_view::npos) return;
    const std::string link = toUtf8(linkAttr->getValue());
    const std::string path = baseFolder + link;

    // Opened without following a link and without blocking: only a regular file inside the base
    // folder is read (a pipe would stall the run, a link could lead anywhere).
    LinkedEntry entry = staysInsideBaseFolder(link) ? openLinkedEntry(baseFolder, link) : LinkedEntry{};
    Fd fd(entry.folder.get() < 0 ? -1
                                 : ::openat(entry.folder.get(), entry.name.c_str(),
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out_ << "Error: unable to open referred image file '" << link << "'";
        return;
    }
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (size > kMaxSourceBytes) {
        out_ << "Error: for referred image '" << link << "' only 0 bytes could be read";
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done < bytes.size()) {
        // A partial image would be embedded as garbage and its file deleted: leave both alone.
        out_ << "Error: for referred image '" << link << "' only " << done << " bytes could be read";
        return;
    }
    std::string_view mediaType =
        sniffImageMediaType(std::span<const uint8_t>(bytes.data(), std::min<size_t>(bytes.size(), 64)));
    if (mediaType.empty()) mediaType = "image/png";
    // Encoded straight into the DOM's text form: no intermediate copies of a large image.
    const std::string prefix = "data:" + std::string(mediaType) + ";base64,";
    XString uri;
    uri.reserve(prefix.size() + (bytes.size() + 2) / 3 * 4);
    uri.append(prefix.begin(), prefix.end());
    Base64StreamEncoder encoder;
    encoder.append(bytes, uri);
    encoder.finish(uri);
    std::vector<uint8_t>().swap(bytes);
    image->setAttribute(u"xlink:href", uri.c_str());
    embedded_ = true;
    embeddedFiles_.insert(path);
    embeddedIdentity_[path] = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    embeddedLinks_[path] = link;
    baseFolder_ = baseFolder;
}

void SvgDocumentProcessor::deleteEmbeddedFiles() {
    for (const std::string& path : embeddedFiles_) {
        // Reached the same way as when it was read, and removed only while it is still a regular
        // file with the identity of the one embedded: a link put in its place (or in place of a
        // folder on the way) meanwhile stays, and so does its target.
        const LinkedEntry entry = openLinkedEntry(baseFolder_, embeddedLinks_[path]);
        if (entry.folder.get() < 0) continue;
        struct stat st {};
        if (::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const auto identity =
            std::pair<uint64_t, uint64_t>{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        if (!S_ISREG(st.st_mode) || identity != embeddedIdentity_[path]) continue;
        ::unlinkat(entry.folder.get(), entry.name.c_str(), 0);
    }
}

bool SvgDocumentProcessor::copyFile(const std::string& sourcePath, const std::string& targetPath) {
    const FileRead source = readRegularFile(sourcePath, kMaxSourceBytes);
    std::string reason;
    switch (source.status) {
        case FileReadStatus::ok:
            if (writeFileAtomically(targetPath, source.bytes)) return true;
            reason = std::strerror(errno);
            break;
        case FileReadStatus::notRegularFile: reason = "not a regular file"; break;
        case FileReadStatus::tooLarge: reason = "larger than " + std::to_string(kMaxSourceBytes) + " bytes"; break;
        case FileReadStatus::cannotOpen: reason = std::strerror(source.error); break;
    }
    err_ << "Error: file copy failed: " << '\n' << reason << '\n';
    err_.flush();
    return false;
}

}  // namespace svgpolish
