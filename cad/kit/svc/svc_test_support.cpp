/*
 * Turns an image into plain top-down RGBA bytes by two independent routes, so that tests can
 * compare them. One route reads the scan lines and palette of a decoded image; the other runs
 * outside programs on the file and collects what they write to a scratch folder. The comparison
 * gives the largest channel difference, or -1 when the sizes disagree. Failure in the outside
 * route is reported by empty pixels, not by an exception, so callers check for that before they
 * trust a comparison.
 */
#include "svc_test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cadkit/rx_module.h"
#include "platform/process/process.h"

namespace cadkit::svc::testing {

bool havePeers() {
    for (const char* p : {"/usr/bin/convert", "/usr/bin/compare", "/usr/bin/cjpeg", "/usr/bin/djpeg", "/usr/bin/tiffcp",
                          "/usr/bin/pngtopnm"})
        if (!std::filesystem::exists(p)) return false;
    return true;
}

bool run(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
    platform::process::spawn_options o;
    o.program = program;
    o.args = args;
    if (!out.empty()) o.stdout_file = out;
    auto child = platform::process::spawn(o);
    if (!child) return false;
    // try_wait() gives no answer on failure, false while the child still runs and true once it has
    // ended, so it is asked once a millisecond. Only exit code 0 counts as success.
    for (;;) {
        auto done = child->try_wait();
        if (!done) return false;
        if (*done) return child->exit_code() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes can be read by the next
// call or by another program.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

Pixels pixelsOf(const OdGiRasterImage& image) {
    Pixels p;
    p.width = image.pixelWidth();
    p.height = image.pixelHeight();
    const unsigned depth = image.colorDepth();
    std::vector<OdUInt8> line(image.scanLineSize());
    p.rgba.resize(std::size_t(p.width) * p.height * 4);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        image.scanLines(line.data(), p.height - 1 - y, 1);
        std::uint8_t* o = p.rgba.data() + std::size_t(y) * p.width * 4;
        for (std::uint32_t x = 0; x < p.width; ++x, o += 4) {
            if (depth >= 24) {
                const OdUInt8* s = line.data() + std::size_t(x) * (depth / 8);
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
                o[3] = depth == 32 ? s[3] : 255;
            } else {
                const std::size_t bit = std::size_t(x) * depth;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit
                // 12: byte 1, shift 8 - 4 - 4 = 0, so the low half of that byte.
                const unsigned index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                const OdColorRef c = image.color(index);
                o[0] = std::uint8_t(c);
                o[1] = std::uint8_t(c >> 8);
                o[2] = std::uint8_t(c >> 16);
                o[3] = 255;
            }
        }
    }
    return p;
}

Pixels peerPixels(const std::string& path, Peer peer) {
    Pixels p;
    // The peers' files go to a scratch folder of their own, never beside the image (a golden).
    static std::atomic<unsigned> count{0};
    // The process id separates test runs and the counter separates calls within one, so no call
    // reads another's output.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() /
        ("cadkit-svc-peer-" + std::to_string(getpid()) + "-" + std::to_string(count++));
    std::filesystem::create_directories(scratch);
    const std::string ppm = scratch / "peer.pnm", raw = scratch / "peer.rgba", size = scratch / "peer.size";
    bool decoded = false;
    if (peer == Peer::djpeg)
        decoded = run("/usr/bin/djpeg", {"-pnm", "-outfile", ppm, path}) &&
                  run("/usr/bin/convert", {ppm, "-depth", "8", "rgba:" + raw});
    else if (peer == Peer::imageMagick)
        decoded = run("/usr/bin/convert", {path + "[0]", "-depth", "8", "rgba:" + raw});
    else
        decoded = run("/usr/bin/convert", {path + "[0]", "-set", "colorspace", "sRGB", "-depth", "8", "rgba:" + raw});
    if (decoded && run("/usr/bin/identify", {"-format", "%w %h", path + "[0]"}, size)) {
        std::istringstream(readFile(size)) >> p.width >> p.height;
        const std::string bytes = readFile(raw);
        p.rgba.assign(bytes.begin(), bytes.end());
        // A size that does not fit width × height × 4 is treated as a failure, like a tool that
        // did not run.
        if (p.rgba.size() != std::size_t(p.width) * p.height * 4) p = Pixels();
    }
    std::filesystem::remove_all(scratch);
    return p;
}

int largestDifference(const Pixels& a, const Pixels& b) {
    // -1 can never pass for a match, since real differences run from 0 to 255. Two empty images do
    // match, with 0.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
    int most = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) most = std::max(most, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return most;
}

OdRxRasterServicesPtr rasterServices() {
    return OdRxRasterServicesPtr::cast(cadkit::dynamicLinker().loadModule(OD_T("RxRasterServices"), false));
}

}  // namespace cadkit::svc::testing
