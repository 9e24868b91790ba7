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

class ReadFd {
public:
    explicit ReadFd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadFd(const ReadFd&) = delete;
    ReadFd& operator=(const ReadFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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

    ReadFd fd(staysInsideBaseFolder(link) ? path : std::string());
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out_ << "Error: unable to open referred image file '" << link << "'";
        return;
    }
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // The data URI holds the bytes a third larger again, twice over as UTF-16 text.
    if (size > std::numeric_limits<size_t>::max() / 8) {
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
    std::string_view mediaType = sniffImageMediaType(std::span<const uint8_t>(bytes.data(), std::min<size_t>(bytes.size(), 64)));
    if (mediaType.empty()) mediaType = "image/png";
    std::string uri = "data:";
    uri.append(mediaType);
    uri.append(";base64,");
    uri.append(base64Encode(bytes));
    image->setAttribute(u"xlink:href", toX(uri).c_str());
    embedded_ = true;
    embeddedFiles_.insert(path);
}

void SvgDocumentProcessor::deleteEmbeddedFiles() {
    for (const std::string& path : embeddedFiles_) ::unlink(path.c_str());
}

bool SvgDocumentProcessor::copyFile(const std::string& sourcePath, const std::string& targetPath) {
    const std::optional<std::vector<uint8_t>> bytes = readWholeFile(sourcePath);
    if (bytes && writeFileAtomically(targetPath, *bytes)) return true;
    const int error = errno;
    err_ << "Error: file copy failed: " << '\n' << std::strerror(error) << '\n';
    err_.flush();
    return false;
}

}  // namespace svgpolish
