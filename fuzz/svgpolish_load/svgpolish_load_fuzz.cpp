// Svgpolish's load, optimisation passes and save over an SVG page it is given. The first byte picks
// the mode (0, 1 or 2); the rest is the page, handed over as a file as the program gets it.

#include <sys/mman.h>
#include <unistd.h>

#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "svg_document_processor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Initialised once for the whole run; each processor's own initialisation then only counts up
    // instead of setting the library up and tearing it down for every input.
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const int fd = ::memfd_create("svgpolish-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        std::ostringstream out, err;
        svgpolish::SvgDocumentProcessor processor(out, err);
        // Hands the PNG back unchanged, so that the replacement path runs without an encoder.
        processor.recompressImage = [](std::span<const std::uint8_t> png) {
            return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(png.begin(), png.end()));
        };
        if (processor.loadAndOptimize(path, mode)) processor.save("/dev/null");
    }
    ::close(fd);
    return 0;
}
