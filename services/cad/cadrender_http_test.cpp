// Cadrender as a user meets it: the program over HTTP on generated designs and a real V8 design,
// its files read back by poppler, libxml2, librsvg and ImageMagick, and hostile requests after
// which the service still answers.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

struct tool_run {
    int code = -1;
    std::string out, err;
};

tool_run run_tool(const std::string& program, const std::vector<std::string>& args) {
    ts::child_process child(program, args);
    tool_run r;
    r.code = child.wait(120s).value_or(-1);
    r.out = child.stdout_text();
    r.err = child.stderr_text();
    return r;
}

std::string q(const std::string& text) { return "\"" + text + "\""; }

// The program with a configuration of the test's own, on a free port.
class cadrender {
public:
    explicit cadrender(const std::string& folder, int timeout = 60) {
        for (int attempt = 0; attempt < 5 && !child_; ++attempt) {
            port_ = ts::free_port();
            const std::string config = folder + "/Cadrender.json";
            ts::write_file(config, "{\"address\":\"127.0.0.1\",\"port\":" + std::to_string(port_) +
                                       ",\"threadCount\":4,\"logFileLocation\":\"" + folder +
                                       "/log/Cadrender.log\",\"logLevel\":10,\"processingTimeout\":" +
                                       std::to_string(timeout) + "}");
            auto child = std::make_unique<ts::child_process>(CADRENDER_PROGRAM,
                                                             std::vector<std::string>{"-r", "console", "-c", config});
            if (ts::wait_for_port(port_, 30s, [&] { return child->running(); })) child_ = std::move(child);
        }
        log_ = folder + "/log/Cadrender.log";
    }
    bool running() const { return child_ && child_->running(); }
    ts::http_response post(const std::string& route, const std::string& data) const {
        return ts::post(port_, "/VCS/" + route, "{\"data\":{" + data + "}}", 120s);
    }
    std::string log() const { return ts::read_file(log_); }

private:
    std::unique_ptr<ts::child_process> child_;
    std::uint16_t port_ = 0;
    std::string log_;
};

class CadrenderHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ts::temp_folder;
        sample_ = folder_->file("sample.dgn");
        ASSERT_EQ(run_tool("/usr/bin/python3", {std::string(DGN_GEN_DIR) + "/make_v8.py", "--sample", sample_}).code,
                  0);
        service_ = new cadrender(folder_->path());
        ASSERT_TRUE(service_->running());
    }
    static void TearDownTestSuite() {
        delete service_;
        delete folder_;
    }
    static std::string convert(const std::string& src, const std::string& format, int page, const std::string& dest,
                               int status = 200, const std::string& more = "") {
        const ts::http_response r =
            service_->post("convert", "\"src\":" + q(src) + ",\"destFormat\":" + q(format) +
                                          ",\"pageNumber\":" + std::to_string(page) + ",\"dest\":" + q(dest) + more);
        EXPECT_EQ(r.status, status) << r.body;
        return r.body;
    }
    static inline ts::temp_folder* folder_ = nullptr;
    static inline cadrender* service_ = nullptr;
    static inline std::string sample_;
};

// The pixels that differ between two pictures of one size (ImageMagick, 10 % fuzz).
long differing_pixels(const std::string& a, const std::string& b) {
    const tool_run r = run_tool("/usr/bin/compare", {"-metric", "AE", "-fuzz", "10%", a, b, "null:"});
    try {
        return std::stol(r.err);
    } catch (...) {
        ADD_FAILURE() << "compare: " << r.err;
        return -1;
    }
}

// How many pixels of the picture show this colour over the white page: the colour itself or,
// at the edges of thin lines, a mix of it with white. ImageMagick lists each colour once with its
// count, a few hundred lines where a listing of every pixel would be close to a million.
long pixels_of(const std::string& png, int red, int green, int blue) {
    const tool_run r = run_tool("/usr/bin/convert", {png, "-depth", "8", "-format", "%c", "histogram:info:-"});
    long n = 0;
    std::istringstream lines(r.out);
    std::string line;
    const std::regex colour(R"(^\s*(\d+): \((\d+),(\d+),(\d+))");
    std::smatch m;
    const int want[3] = {red, green, blue};
    while (std::getline(lines, line)) {
        if (!std::regex_search(line, m, colour)) continue;
        const int got[3] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
        // The share t of the colour, from the channel that differs most from white.
        int c = 0;
        for (int i = 1; i < 3; ++i)
            if (255 - want[i] > 255 - want[c]) c = i;
        const double t = double(255 - got[c]) / double(255 - want[c]);
        if (t < 0.4 || t > 1.05) continue;
        bool mix = true;
        for (int i = 0; i < 3; ++i)
            if (std::abs(255 - t * (255 - want[i]) - got[i]) > 12) mix = false;
        if (mix) n += std::stol(m[1]);
    }
    return n;
}

// The pixels of the picture that differ from its most common colour (the page), and those of
// one exact colour, from ImageMagick's histogram.
struct colour_counts {
    long ink = 0;
    std::map<std::string, long> exact;  // "#RRGGBB" -> pixels
};
colour_counts colours_of(const std::string& png) {
    const tool_run r = run_tool("/usr/bin/convert", {png, "-depth", "8", "-format", "%c", "histogram:info:-"});
    colour_counts c;
    std::istringstream lines(r.out);
    std::string line;
    const std::regex entry(R"(^\s*(\d+): \([^)]*\) (#[0-9A-F]{6}))");
    std::smatch m;
    long total = 0, most = 0;
    while (std::getline(lines, line)) {
        if (!std::regex_search(line, m, entry)) continue;
        const long n = std::stol(m[1]);
        c.exact[m[2]] += n;
        total += n;
        most = std::max(most, n);
    }
    c.ink = total - most;
    return c;
}

std::string size_of(const std::string& png) { return run_tool("/usr/bin/identify", {"-format", "%wx%h", png}).out; }

TEST_F(CadrenderHttp, InfoAndDocumentAttributes) {
    const ts::http_response info = service_->post("info", "\"qvxisVersion\":\"1.0\"");
    EXPECT_EQ(info.status, 200);
    EXPECT_NE(info.body.find("\"vcsVersion\":\""), std::string::npos) << info.body;
    const ts::http_response attrs = service_->post("documentAttributes", "\"src\":" + q(sample_));
    EXPECT_EQ(attrs.status, 200);
    EXPECT_EQ(attrs.body, "{\"data\":{\"pageCount\":2,\"contentType\":[\"svg\",\"png\",\"pdf\"]}}");
}

TEST_F(CadrenderHttp, ThreeFormatsReadBackByOtherPrograms) {
    const std::string pdf = folder_->file("out/sample.pdf"), svg = folder_->file("sample.svg"),
                      png = folder_->file("sample.png");
    fs::create_directories(folder_->file("out"));
    convert(sample_, "pdf", 0, pdf);
    convert(sample_, "svg", 0, svg);
    convert(sample_, "png", 0, png);

    const tool_run info = run_tool("/usr/bin/pdfinfo", {pdf});
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info.out;
    EXPECT_EQ(run_tool("/usr/bin/xmllint", {"--noout", svg}).code, 0);

    // The PNG is the A4 page at 96 pixels per inch, as poppler renders the PDF and librsvg the SVG.
    EXPECT_EQ(size_of(png), "794x1123");
    ASSERT_EQ(run_tool("/usr/bin/pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, folder_->file("poppler")}).code,
              0);
    ASSERT_EQ(
        run_tool("/usr/bin/rsvg-convert", {"-d", "96", "-p", "96", "-b", "white", "-o", folder_->file("rsvg.png"), svg})
            .code,
        0);
    const std::string poppler = folder_->file("poppler.png"), rsvg = folder_->file("rsvg.png");
    ASSERT_EQ(size_of(poppler), "794x1123");
    // Lines of a pixel or two differ in anti-aliasing and rounding only: at most 8,000 pixels (0.9 %) of
    // the 891,662, where a misplaced or missing element would differ by tens of thousands.
    EXPECT_LT(differing_pixels(png, poppler), 6000);
    if (size_of(rsvg) == "794x1123") {
        EXPECT_LT(differing_pixels(png, rsvg), 8000);
    }

    // The generator's elements in their levels' colours (entry i of the colour table is
    // (i, 3i mod 256, 255 - i)): "Lines" 10, "Strings" 60, "Shapes" 110, "Curves" 160; the text in
    // colour 0.
    for (const auto& [what, r, g, b] : std::vector<std::tuple<const char*, int, int, int>>{{"Lines", 10, 30, 245},
                                                                                           {"Strings", 60, 180, 195},
                                                                                           {"Shapes", 110, 74, 145},
                                                                                           {"Curves", 160, 224, 95},
                                                                                           {"text", 0, 0, 255}})
        EXPECT_GT(pixels_of(png, r, g, b), 150) << what;

    // The second model is another page: its two diagonals and circle, no text.
    const std::string detail = folder_->file("detail.png");
    convert(sample_, "png", 1, detail, 200, ",\"size\":400");
    EXPECT_EQ(size_of(detail), "283x400");
    EXPECT_GT(pixels_of(detail, 10, 30, 245), 100);
    // No text: at most a few edge pixels of the lines, whose blue is near the text's.
    EXPECT_LT(pixels_of(detail, 0, 0, 255), 20);
}

TEST_F(CadrenderHttp, ConcurrentConversionsEachGetTheirOwnPage) {
    // Eight requests at once on the service's four workers, both models and all three formats:
    // each page is whole and of its own model.
    struct job {
        std::string format;
        int page;
        std::string dest;
        int status = 0;
    };
    std::vector<job> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back({i % 3 == 0   ? "pdf"
                        : i % 3 == 1 ? "svg"
                                     : "png",
                        i % 2,
                        folder_->file("concurrent/" + std::to_string(i) +
                                      (i % 3 == 0   ? ".pdf"
                                       : i % 3 == 1 ? ".svg"
                                                    : ".png"))});
    std::vector<std::thread> threads;
    for (job& j : jobs)
        threads.emplace_back([&j] {
            j.status = service_
                           ->post("convert", "\"src\":" + q(sample_) + ",\"destFormat\":" + q(j.format) +
                                                 ",\"pageNumber\":" + std::to_string(j.page) + ",\"dest\":" + q(j.dest))
                           .status;
        });
    for (std::thread& t : threads) t.join();
    for (const job& j : jobs) {
        EXPECT_EQ(j.status, 200) << j.dest;
        if (j.format == "pdf") {
            EXPECT_EQ(run_tool("/usr/bin/pdfinfo", {j.dest}).code, 0) << j.dest;
        } else if (j.format == "svg") {
            EXPECT_EQ(run_tool("/usr/bin/xmllint", {"--noout", j.dest}).code, 0) << j.dest;
        } else {
            // The plan has the text, the detail has none.
            EXPECT_EQ(pixels_of(j.dest, 0, 0, 255) > 150, j.page == 0) << j.dest;
        }
    }
}

TEST_F(CadrenderHttp, RealDesignOfAnotherProgram) {
    // GDAL's V8 test design: lines, shapes, texts, 2D and 3D.
    const std::string src = std::string(QVX_TESTDATA_DIR) + "/dgn/test_dgnv8.dgn";
    if (!fs::exists(src)) GTEST_SKIP() << "no " << src;
    const std::string pdf = folder_->file("gdal.pdf");
    convert(src, "pdf", 0, pdf);
    EXPECT_EQ(run_tool("/usr/bin/pdfinfo", {pdf}).code, 0);
    // GDAL's V7 test design goes through the V7 reader's module into one model.
    const std::string v7 = std::string(QVX_TESTDATA_DIR) + "/dgn/smalltest.dgn";
    const ts::http_response attributes = service_->post("documentAttributes", "\"src\":" + q(v7));
    EXPECT_EQ(attributes.status, 200) << attributes.body;
    EXPECT_NE(attributes.body.find("\"pageCount\":1"), std::string::npos) << attributes.body;
    const std::string png = folder_->file("gdal_v7.png");
    convert(v7, "png", 0, png);
    EXPECT_TRUE(fs::exists(png));
}

// Runs a function of the generator's export module.
void generate(const std::string& call) {
    ASSERT_EQ(run_tool("/usr/bin/python3", {"-c", "import sys; sys.path.insert(0, '" + std::string(DGN_GEN_DIR) +
                                                      "'); import export_gen; export_gen." + call})
                  .code,
              0)
        << call;
}

// The design in the three formats, each answered with 200, as pictures of the PNG's size: the PNG,
// poppler's drawing of the PDF's first page and librsvg's of the SVG.
std::vector<std::string> pictures_of(
    const std::string& src, const std::string& out,
    const std::function<std::string(const std::string&, const std::string&)>& convert) {
    for (const char* format : {"png", "pdf", "svg"}) convert(src, std::string(out) + "." + format);
    const std::string size = size_of(out + ".png");
    const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
    EXPECT_EQ(run_tool("/usr/bin/pdftoppm", {"-f", "1", "-l", "1", "-png", "-singlefile", "-scale-to-x", w,
                                             "-scale-to-y", h, out + ".pdf", out + ".poppler"})
                  .code,
              0);
    EXPECT_EQ(run_tool("/usr/bin/rsvg-convert", {"-w", w, "-h", h, "-o", out + ".rsvg.png", out + ".svg"}).code, 0);
    return {out + ".png", out + ".poppler.png", out + ".rsvg.png"};
}

TEST_F(CadrenderHttp, PagesOfOtherProgramsDesignsAndOfViewsThatShowNothingHaveInk) {
    const auto to = [](const std::string& src, const std::string& dest) {
        const std::string ext = dest.substr(dest.rfind('.') + 1);
        return convert(src, ext, 0, dest);
    };
    // V7 designs of GDAL's and of the generator: each brush ogrinfo gives (shapes and complex
    // shapes) fills in its colour in every format; an ellipse's fill linkage, of which ogrinfo says
    // nothing, fills it too (colour 5 of the default table, magenta).
    const std::string fills = folder_->file("v7_fills.dgn");
    generate("make_v7_fills('" + fills + "')");
    const struct {
        std::string src;
        std::size_t brushes;
        std::vector<std::string> more;
    } designs[] = {{std::string(QVX_TESTDATA_DIR) + "/dgn/smalltest.dgn", 1, {}}, {fills, 2, {"#FF00FF"}}};
    for (const auto& d : designs) {
        if (!fs::exists(d.src)) continue;
        const tool_run ogr = run_tool("/usr/bin/ogrinfo", {"-ro", "-al", d.src});
        std::vector<std::string> colours;
        const std::regex brush(R"(BRUSH\(fc:(#[0-9a-fA-F]{6}))");
        for (std::sregex_iterator it(ogr.out.begin(), ogr.out.end(), brush), end; it != end; ++it) {
            std::string c = (*it)[1];
            for (char& ch : c) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            colours.push_back(c);
        }
        ASSERT_EQ(colours.size(), d.brushes) << ogr.out;
        colours.insert(colours.end(), d.more.begin(), d.more.end());
        const std::string out = folder_->file(fs::path(d.src).stem().string());
        for (const std::string& picture : pictures_of(d.src, out, to)) {
            const colour_counts counts = colours_of(picture);
            for (const std::string& c : colours)
                EXPECT_GT(counts.exact.count(c) ? counts.exact.at(c) : 0, 500) << picture << " " << c;
        }
    }
    // Cells and shared cells holding shapes no drawing can fill (a vertex far beyond any page
    // among them): the squares beside them drawn, what was left out told in the task log.
    for (const char* dims : {"True", "False"}) {
        const std::string refused = folder_->file(std::string("refused") + dims + ".dgn");
        generate("make_refused('" + refused + "', " + dims + ")");
        for (const std::string& picture : pictures_of(refused, folder_->file(std::string("refused") + dims), to))
            EXPECT_GT(colours_of(picture).ink, 1000) << picture;
    }
    EXPECT_NE(service_->log().find("geometry beyond the drawable range is left out"), std::string::npos);
    // A design whose only model is a sheet holding no element: its frame on every page.
    const std::string sheet = folder_->file("sheet.dgn");
    generate("make_sheet('" + sheet + "')");
    for (const std::string& picture : pictures_of(sheet, folder_->file("sheet"), to))
        EXPECT_GT(colours_of(picture).ink, 1000) << picture;
    // A 3D V7 design GDAL's dgnlib wrote into its seed, far from where the seed's views look: the
    // fitted top view, told in the task log.
    const std::string deep = folder_->file("deep.dgn"), tools = std::string(QVX_TESTDATA_DIR) + "/../tools";
    if (!fs::exists(tools + "/gdal_dgnlib.py") || !fs::exists("/usr/share/gdal/seed_3d.dgn"))
        GTEST_SKIP() << "no GDAL dgnlib writer or seed";
    ASSERT_EQ(
        run_tool(
            "/usr/bin/python3",
            {"-c", "import sys; sys.path.insert(0, '" + tools + "'); import gdal_dgnlib as g; w = g.Writer('" + deep +
                       "', '/usr/share/gdal/seed_3d.dgn'); "
                       "[w.g.DGNWriteElement(w.h, e) for e in (w.multipoint(6, [(0, 0, 394), (100, 0, 394), "
                       "(100, 100, 394), (0, 100, 394), (0, 0, 394)], color=3), w.multipoint(3, [(0, 0, 394), "
                       "(100, 100, 394)], color=4))]; w.g.DGNClose(w.h)"})
            .code,
        0);
    for (const std::string& picture : pictures_of(deep, folder_->file("deep"), to))
        EXPECT_GT(colours_of(picture).ink, 1000) << picture;
    EXPECT_NE(service_->log().find("no visible view shows any of the model's elements"), std::string::npos);
}

// A picture's ink: the pixels darker than its white page, by ImageMagick's grey values.
struct ink_mask {
    int w = 0, h = 0;
    std::vector<bool> on;
    long count() const { return long(std::count(on.begin(), on.end(), true)); }
};
ink_mask ink_of(const std::string& png) {
    ink_mask m;
    const std::string size = size_of(png), grey = png + ".grey";
    m.w = std::stoi(size.substr(0, size.find('x')));
    m.h = std::stoi(size.substr(size.find('x') + 1));
    EXPECT_EQ(run_tool("/usr/bin/convert", {png, "-colorspace", "gray", "-depth", "8", "gray:" + grey}).code, 0);
    const std::string bytes = ts::read_file(grey);
    EXPECT_EQ(bytes.size(), std::size_t(m.w) * std::size_t(m.h)) << png;
    for (char c : bytes) m.on.push_back(static_cast<unsigned char>(c) < 230);
    return m;
}
// The share of a's ink farther than `reach` pixels from any of b's.
double ink_beyond(const ink_mask& a, const ink_mask& b, int reach = 2) {
    if (a.w != b.w || a.h != b.h || a.count() == 0) return 1;
    long beyond = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            if (!a.on[std::size_t(y) * std::size_t(a.w) + std::size_t(x)]) continue;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near = dx * dx + dy * dy <= reach * reach && u >= 0 && v >= 0 && u < b.w && v < b.h &&
                           b.on[std::size_t(v) * std::size_t(b.w) + std::size_t(u)];
                }
            beyond += near ? 0 : 1;
        }
    return double(beyond) / double(a.count());
}

// A camera view draws every surface a plan view draws: dgnlib's sample of a seated figure, whose
// one view is a camera's, and generated designs of B-spline surfaces (their faces at a pole
// among them), a cone, a surface of revolution and a cell of them, seen through lenses from
// narrow to wide and from an eye inside the model's box. Every element drawn in every format
// with nothing told left out; through a narrow lens the page is the plan view's.
TEST_F(CadrenderHttp, CameraViewsDrawEverySurfaceAPlanViewDraws) {
    const auto to = [](const std::string& src, const std::string& dest) {
        const std::string ext = dest.substr(dest.rfind('.') + 1);
        return convert(src, ext, 0, dest);
    };
    const std::size_t logFrom = service_->log().size();
    const std::string samp4 = std::string(QVX_TESTDATA_DIR) + "/faults/dgnlib-samp4-camera-view.dgn";
    if (fs::exists(samp4)) {
        // The figure is drawn in magenta, the chair in red and blue, on the design's black page:
        // its pixels are magenta or magenta mixed with black.
        for (const std::string& picture : pictures_of(samp4, folder_->file("samp4"), to)) {
            long figure = 0;
            for (const auto& [hex, n] : colours_of(picture).exact) {
                const long v = std::stol(hex.substr(1), nullptr, 16);
                const long r = v >> 16, g = (v >> 8) & 255, b = v & 255;
                if (r >= 100 && b >= 100 && g <= 60 && std::abs(r - b) <= 40) figure += n;
            }
            EXPECT_GT(figure, 5000) << picture;
        }
        const std::string log = service_->log().substr(logFrom);
        EXPECT_EQ(log.find("not drawn"), std::string::npos) << log;
    }
    // Colours of the generated elements (export_gen.CAMERA_RGB).
    const int rgb[][3] = {{255, 0, 0}, {0, 0, 255}, {0, 160, 0}, {255, 0, 255}, {0, 160, 160}};
    const struct {
        const char* name;
        double eye;  // UORs above the ground; the model stands 10000 high
    } rows[] = {{"narrow", 4e6}, {"normal", 4e5}, {"wide", 6e4}, {"wider", 2.5e4}, {"inside", 8e3}};
    const std::string plan = folder_->file("camera_plan.dgn");
    generate("make_camera('" + plan + "', camera=False)");
    const std::vector<std::string> planPictures = pictures_of(plan, folder_->file("camera_plan"), to);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t from = service_->log().size();
        const std::string src = folder_->file(std::string("camera_") + row.name + ".dgn");
        generate("make_camera('" + src + "', eye=" + std::to_string(row.eye) + ")");
        const std::vector<std::string> pictures =
            pictures_of(src, folder_->file(std::string("camera_") + row.name), to);
        for (const std::string& picture : pictures)
            for (const auto& c : rgb) EXPECT_GT(pixels_of(picture, c[0], c[1], c[2]), 30) << picture << " " << c[0];
        const std::string log = service_->log().substr(from);
        EXPECT_EQ(log.find("not drawn"), std::string::npos) << log;
        EXPECT_EQ(log.find("left out"), std::string::npos) << log;
        if (std::string(row.name) == "narrow")
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const ink_mask camera = ink_of(pictures[i]), parallel = ink_of(planPictures[i]);
                EXPECT_GT(parallel.count(), 5000) << planPictures[i];
                EXPECT_LE(ink_beyond(camera, parallel), 0.02) << pictures[i];
                EXPECT_LE(ink_beyond(parallel, camera), 0.02) << pictures[i];
            }
    }
}

TEST_F(CadrenderHttp, PartlyReadDesignConvertsWhatWasRead) {
    const std::string src = folder_->file("partial.dgn"), png = folder_->file("partial.png");
    generate("make_partial('" + src + "')");
    convert(src, "png", 0, png);
    EXPECT_EQ(size_of(png), "794x1123");
    // The first chunk's line is there; the task log names the stream left out.
    EXPECT_GT(pixels_of(png, 10, 30, 245), 150);
    EXPECT_NE(service_->log().find("left out: Dgn-Md/#000000/Dgn^G/$2"), std::string::npos);
}

TEST_F(CadrenderHttp, ZipBombedDesignStaysWithinTheLoadBudget) {
    const std::string src = folder_->file("bombed.dgn"), png = folder_->file("bombed.png");
    generate("make_bombed('" + src + "')");
    // Chunks that inflate past the load's 1 GiB: what could not be read is left out, and a model
    // without its header is no page.
    const std::string body = convert(src, "png", 0, png, 580);
    EXPECT_NE(body.find("\"number\":580006005"), std::string::npos) << body;
    EXPECT_NE(body.find("read in part"), std::string::npos) << body;
    EXPECT_EQ(service_->post("info", "\"qvxisVersion\":\"1.0\"").status, 200);
}

TEST_F(CadrenderHttp, ViewWhoseCameraIsNoNumberIsDrawnFitted) {
    // Its picture is the one of the same plan shown through no visible view.
    const std::string src = folder_->file("nan_view.dgn"), png = folder_->file("nan_view.png"),
                      plain = folder_->file("plain.png");
    generate("make_nan_view('" + src + "')");
    convert(src, "png", 0, png);
    convert(sample_, "png", 0, plain);
    EXPECT_EQ(size_of(png), "794x1123");
    EXPECT_LT(differing_pixels(png, plain), 100);
}

TEST_F(CadrenderHttp, RequestsRefusedWithTheirReplies) {
    const std::string dest = folder_->file("refused.png");
    struct row {
        const char* name;
        std::string data;
        int status;
        const char* number;
    };
    const std::vector<row> rows = {
        {"no src", "\"destFormat\":\"png\",\"pageNumber\":0,\"dest\":" + q(dest), 480, "480000004"},
        {"unknown format", "\"src\":" + q(sample_) + ",\"destFormat\":\"dwg\",\"pageNumber\":0,\"dest\":" + q(dest),
         480, "480000008"},
        {"page past the models",
         "\"src\":" + q(sample_) + ",\"destFormat\":\"png\",\"pageNumber\":2,\"dest\":" + q(dest), 480, "480000008"},
        {"folder as src",
         "\"src\":" + q(folder_->path()) + ",\"destFormat\":\"png\",\"pageNumber\":0,\"dest\":" + q(dest), 480,
         "480000005"},
        {"size past the devices",
         "\"src\":" + q(sample_) + ",\"destFormat\":\"png\",\"pageNumber\":0,\"size\":16385,\"dest\":" + q(dest), 480,
         "480000008"},
        {"relative dest", "\"src\":" + q(sample_) + ",\"destFormat\":\"png\",\"pageNumber\":0,\"dest\":\"x.png\"", 480,
         "480000008"},
    };
    for (const row& r : rows) {
        const ts::http_response reply = service_->post("convert", r.data);
        EXPECT_EQ(reply.status, r.status) << r.name << ": " << reply.body;
        EXPECT_NE(reply.body.find(std::string("\"number\":") + r.number), std::string::npos) << r.name << reply.body;
    }
    EXPECT_FALSE(fs::exists(dest));
}

TEST_F(CadrenderHttp, HostileDesignsGiveCleanFailuresAndTheServiceGoesOn) {
    // A design cut in half and a file that is no design (neither V8 nor V7).
    const std::string bytes = ts::read_file(sample_);
    const std::string cut = folder_->file("cut.dgn"), text = folder_->file("notes.dgn");
    ts::write_file(cut, bytes.substr(0, bytes.size() / 2));
    ts::write_file(text, "not a design at all\n");
    struct row {
        const char* name;
        std::string src;
        const char* says;
    };
    std::vector<row> rows = {{"cut", cut, ""}, {"text", text, "not a V7 design"}};
    for (const row& r : rows) {
        for (const char* format : {"png", "pdf", "svg"}) {
            const std::string dest = folder_->file(std::string("hostile.") + format);
            const std::string body = convert(r.src, format, 0, dest, 580);
            EXPECT_NE(body.find("\"number\":580006"), std::string::npos) << r.name << body;
            EXPECT_NE(body.find(r.says), std::string::npos) << r.name << body;
            EXPECT_FALSE(fs::exists(dest)) << r.name;
        }
        EXPECT_EQ(service_->post("documentAttributes", "\"src\":" + q(r.src)).status, 580) << r.name;
    }
    const ts::http_response after = service_->post("info", "\"qvxisVersion\":\"1.0\"");
    EXPECT_EQ(after.status, 200);
    EXPECT_TRUE(service_->running());
}

}  // namespace
