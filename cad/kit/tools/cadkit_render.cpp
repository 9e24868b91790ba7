// cadkit-render -h, --help                      the usage on stdout, exit 0
// cadkit-render in.gilog out.svg|png|pdf [--dpi N]
// cadkit-render --vectorize in.gilog out.gilog   the log through the vectorizer and simplifier
// cadkit-render --extents in.gilog               the extents collector's box, "extents (…)-(…)"
//                                                 or "extents -" when nothing is drawn
// cadkit-render --device in.gilog out.svg|png|pdf|gilog
//                                                 the log as one drawable through the matching
//                                                 device, one view fitted to its extents (A4 in
//                                                 points, the PNG at 96 dpi); .gilog records it
// cadkit-render --raster in.png|jpg|tif|bmp out.png
//                                                 the image as "RxRasterServices" decodes it,
//                                                 written as PNG (the input's folder is the
//                                                 allowed root)
// Exit 0 drawn, 1 usage, 2 a log it cannot render (the message names the line), 3 an output it
// cannot write. The output goes to a temporary file beside it and is renamed into place, so a
// failure leaves nothing half-written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/gi_log.h"
#include "cadkit/render.h"
#include "cadkit/path_policy.h"
#include "cadkit/raster_services.h"
#include "cadkit/rx_init.h"
#include "device_render.h"
#include "vectorize_log.h"

namespace {

// Logs beyond this size are refused before they are read.
constexpr off_t kMaxLogBytes = off_t(1) << 30;

const char kUsage[] =
    "usage: cadkit-render in.gilog out.svg|png|pdf [--dpi N]\n"
    "       cadkit-render --vectorize in.gilog out.gilog\n"
    "       cadkit-render --extents in.gilog\n"
    "       cadkit-render --device in.gilog out.svg|png|pdf|gilog\n"
    "       cadkit-render --raster in.png|jpg|tif|bmp out.png\n"
    "exit status: 0 drawn, 1 usage, 2 a log it cannot render, 3 an output it cannot write\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

bool endsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The whole file, or false with errno set.
bool readFile(const char* path, std::string& out, std::string& why) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        close(fd);
        return false;
    }
    if (st.st_size > kMaxLogBytes) {
        why = "larger than 1 GiB";
        close(fd);
        return false;
    }
    out.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "the file shrank while read";
            close(fd);
            return false;
        }
        got += std::size_t(n);
    }
    close(fd);
    return true;
}

// Writes `bytes` to a temporary file in the output's folder and renames it to `path`, readable and
// writable as the process's umask lets a new file be (mkstemp makes it private).
bool writeStaged(const std::string& path, const std::string& bytes, mode_t umaskBits, std::string& why) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::strerror(n < 0 ? errno : EIO);
            ok = false;
        } else {
            done += std::size_t(n);
        }
    }
    if (ok && fchmod(fd, 0666 & ~umaskBits) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (ok && fsync(fd) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}

// Called in a catch block: names the log and what went wrong; exit 2.
int cannotRender(const std::string& in) {
    try {
        throw;
    } catch (const OdError& e) {
        std::fprintf(stderr, "cadkit-render: %s: %s\n", in.c_str(), e.description().toUtf8().c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "cadkit-render: %s: out of memory\n", in.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cadkit-render: %s: %s\n", in.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "cadkit-render: %s: failed\n", in.c_str());
    }
    return 2;
}

// --vectorize and --extents.
int vectorizeMain(int argc, char** argv, mode_t umaskBits) {
    const bool extents = std::strcmp(argv[1], "--extents") == 0;
    if (argc != (extents ? 3 : 4)) return usage();
    const std::string in = argv[2];
    if (!extents && !endsWith(argv[3], ".gilog")) return usage();
    std::string text, why;
    if (!readFile(in.c_str(), text, why)) {
        std::fprintf(stderr, "cadkit-render: %s: %s\n", in.c_str(), why.c_str());
        return 2;
    }
    std::string bytes;
    try {
        if (extents) {
            const OdGeExtents3d box = cadkit::tools::logExtents(text);
            if (!box.isValidExtents()) {
                std::printf("extents -\n");
                return 0;
            }
            const OdGePoint3d lo = box.minPoint(), hi = box.maxPoint();
            using cadkit::record::formatReal;
            std::printf("extents (%s,%s,%s)-(%s,%s,%s)\n", formatReal(lo.x).c_str(), formatReal(lo.y).c_str(),
                        formatReal(lo.z).c_str(), formatReal(hi.x).c_str(), formatReal(hi.y).c_str(),
                        formatReal(hi.z).c_str());
            return 0;
        }
        bytes = cadkit::tools::vectorizeLog(text, 0.01);
    } catch (...) {
        return cannotRender(in);
    }
    if (!writeStaged(argv[3], bytes, umaskBits, why)) {
        std::fprintf(stderr, "cadkit-render: %s: %s\n", argv[3], why.c_str());
        return 3;
    }
    return 0;
}

// Reads the log, hands its text to `draw` and writes what it gives, staged; the exit code.
int drawToFile(const std::string& in, const std::string& out, mode_t umaskBits,
               const std::function<std::string(std::string&)>& draw) {
    std::string text, why;
    if (!readFile(in.c_str(), text, why)) {
        std::fprintf(stderr, "cadkit-render: %s: %s\n", in.c_str(), why.c_str());
        return 2;
    }
    std::string bytes;
    try {
        bytes = draw(text);
    } catch (...) {
        return cannotRender(in);
    }
    if (!writeStaged(out, bytes, umaskBits, why)) {
        std::fprintf(stderr, "cadkit-render: %s: %s\n", out.c_str(), why.c_str());
        return 3;
    }
    return 0;
}

// --device.
int deviceMain(int argc, char** argv, mode_t umaskBits) {
    if (argc != 4) return usage();
    const std::string in = argv[2], out = argv[3];
    cadkit::gs::Output output;
    if (endsWith(out, ".svg"))
        output = cadkit::gs::Output::svg;
    else if (endsWith(out, ".png"))
        output = cadkit::gs::Output::bitmap;
    else if (endsWith(out, ".pdf"))
        output = cadkit::gs::Output::pdf;
    else if (endsWith(out, ".gilog"))
        output = cadkit::gs::Output::log;
    else
        return usage();
    cadkit::setWarningSink([in](const OdString& w) {
        std::fprintf(stderr, "cadkit-render: %s: warning: %s\n", in.c_str(), w.toUtf8().c_str());
    });
    return drawToFile(in, out, umaskBits, [output](std::string& text) {
        return cadkit::tools::drawLogThroughDevice(std::move(text), output);
    });
}

// --raster: what the kit's raster services make of an image file.
int rasterMain(int argc, char** argv, mode_t umaskBits) {
    if (argc != 4 || !endsWith(argv[3], ".png")) return usage();
    const std::string in = argv[2], out = argv[3];
    cadkit::setWarningSink([in](const OdString& w) {
        std::fprintf(stderr, "cadkit-render: %s: warning: %s\n", in.c_str(), w.toUtf8().c_str());
    });
    std::string bytes;
    try {
        cadkit::initialize();
        const std::size_t slash = in.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : in.substr(0, slash + 1);
        char* real = realpath(folder.c_str(), nullptr);
        const std::string root = real ? real : folder;
        std::free(real);
        // The user named the file: its folder is the one root its name may resolve in.
        const cadkit::FileAccessScope scope({root});
        OdRxRasterServicesPtr services =
            OdRxRasterServicesPtr::cast(cadkit::dynamicLinker().loadModule(OD_T("RxRasterServices"), false));
        const std::string leaf = slash == std::string::npos ? in : in.substr(slash + 1);
        const OdGiRasterImagePtr image = services->loadRasterImage(OdString::fromUtf8(leaf));
        if (image.isNull()) {
            // The warning above, when there is one, says why.
            std::fprintf(stderr, "cadkit-render: %s: no image read\n", in.c_str());
            return 2;
        }
        bytes = cadkit::svc::encodePng(*image);
    } catch (...) {
        return cannotRender(in);
    }
    std::string why;
    if (!writeStaged(out, bytes, umaskBits, why)) {
        std::fprintf(stderr, "cadkit-render: %s: %s\n", out.c_str(), why.c_str());
        return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Read once, before anything could run beside this thread: umask can only be read by setting it.
    const mode_t umaskBits = umask(077);
    umask(umaskBits);
    // Asked for, the usage is the answer: on stdout, exit 0.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--vectorize") == 0 || std::strcmp(argv[1], "--extents") == 0))
        return vectorizeMain(argc, argv, umaskBits);
    if (argc >= 2 && std::strcmp(argv[1], "--device") == 0) return deviceMain(argc, argv, umaskBits);
    if (argc >= 2 && std::strcmp(argv[1], "--raster") == 0) return rasterMain(argc, argv, umaskBits);
    if (argc != 3 && argc != 5) return usage();
    const std::string in = argv[1], out = argv[2];
    cadkit::render::RenderOptions options;
    if (argc == 5) {
        const std::string flag = argv[3], value = argv[4];
        double dpi = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), dpi);
        if (flag != "--dpi" || r.ec != std::errc() || r.ptr != value.data() + value.size() || !(dpi >= 1) ||
            !(dpi <= 1e6))
            return usage();
        options.dpi = dpi;
    }
    cadkit::render::Format format;
    if (endsWith(out, ".svg"))
        format = cadkit::render::Format::svg;
    else if (endsWith(out, ".png"))
        format = cadkit::render::Format::png;
    else if (endsWith(out, ".pdf"))
        format = cadkit::render::Format::pdf;
    else
        return usage();

    options.warning = [&in](const std::string& w) {
        std::fprintf(stderr, "cadkit-render: %s: warning: %s\n", in.c_str(), w.c_str());
    };
    return drawToFile(in, out, umaskBits, [&](std::string& text) {
        std::string bytes = cadkit::render::renderLog(text, format, options);
        // The log's memory goes back before the output is written.
        text.clear();
        text.shrink_to_fit();
        return bytes;
    });
}
