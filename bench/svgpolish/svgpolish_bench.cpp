// Times Svgpolish (plain and "-svga") and scour on the same pdftocairo page of a few megabytes and
// reports each output's size and each run's peak memory. Also: Svgpolish drawing a 32 MiB image
// watermark (the largest it takes) onto a small page, against xmllint merely parsing the page that
// results. And a page holding 20 photo-like inline PNGs of 800 × 600 pixels, which Svgpolish
// recompresses as JPEG, against ImageMagick converting the same 20 PNGs to JPEG in one process.
// And the path-data compaction alone, in process, over every "d" value of that page.
// Run: svgpolish_bench [--benchmark_...]; needs python3, pdftocairo, scour, xmllint and ImageMagick.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "path_data.h"
#include "quiet_run.h"

namespace {

namespace fs = std::filesystem;

// Overwritten by the next call of run(), set-up commands included, so a timing loop has to read it
// straight after its own run and keep the maximum itself.
long lastPeakKiB = 0;  // of the last child run

int run(const std::vector<std::string>& argv) { return bench_picture::run_quiet(argv, &lastPeakKiB); }

// The page, made once per process in a private folder that is removed at exit.
struct Page {
    fs::path dir;
    std::string svg;
    bool ok = false;
    // A failed step returns early or leaves ok false, and the benchmarks turn that into a skip
    // message. dir is set before the tools run, so other set-ups that need just the folder can
    // still use it when python3 or pdftocairo fails.
    Page() {
        std::string pattern = (fs::temp_directory_path() / "svgpolish-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // string and afterwards holds the real folder name.
        if (!::mkdtemp(pattern.data())) return;
        dir = pattern;
        const std::string pdf = (dir / "page.pdf").string();
        svg = (dir / "page.svg").string();
        // The order matters: pdftocairo reads the PDF that the script has just written, and &&
        // leaves it out when the script fails.
        ok = run({"/usr/bin/python3", SVGPOLISH_MAKE_PDF, pdf, "--rows", "1200", "--image-size", "400"}) == 0 &&
             run({"/usr/bin/pdftocairo", "-svg", pdf, svg}) == 0;
    }
    ~Page() {
        std::error_code ec;
        // An empty dir means no folder was created. The error_code overload reports a failed
        // removal without throwing, which would end the program if it happened in a destructor.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Page& page() {
    // Built on the first call and shared from then on. Callers ask for it before their timing
    // loop, so making the page is not counted in a measured time.
    static Page p;
    return p;
}

// The command must read page().svg and write to out, because the two sizes are taken from those
// paths after the loop rather than from the command. The peak is the largest over the iterations,
// not that of the last one.
void timeTool(benchmark::State& state, const std::vector<std::string>& command, const std::string& out) {
    Page& p = page();
    if (!p.ok) {
        state.SkipWithError("cannot make the page (python3 and pdftocairo needed)");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        if (run(command) != 0) {
            state.SkipWithError(("failed: " + command[0]).c_str());
            return;
        }
        peak = std::max(peak, lastPeakKiB);
    }
    state.counters["input_bytes"] = static_cast<double>(fs::file_size(p.svg));
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(out));
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

// A small page and a 32 MiB PNG-signed image with a watermark options file naming it.
struct WatermarkFiles {
    std::string page, image, options, out;
    bool ok = false;
    WatermarkFiles() {
        // The leading :: is needed because the member string page hides the function of that name
        // here. The test is on dir and not on ok, as this set-up writes its own small page and
        // needs nothing but the folder.
        const fs::path dir = ::page().dir;
        if (dir.empty()) return;
        page = (dir / "small.svg").string();
        image = (dir / "mark.png").string();
        options = (dir / "mark.json").string();
        out = (dir / "marked.svg").string();
        std::FILE* f = std::fopen(page.c_str(), "wb");
        if (!f) return;
        std::fputs("<svg width=\"612pt\" height=\"792pt\"><path d=\"M 0 0 L 1 1\"/></svg>", f);
        std::fclose(f);
        f = std::fopen(image.c_str(), "wb");
        if (!f) return;
        std::string block(1 << 20, '\0');
        // Multiplying by 7 runs through all 256 byte values before repeating, and the shift moves
        // that sequence on by one every 512 bytes: offset 0 gives 0, while offset 512 gives 3584 +
        // 1, which is 1 in a byte.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + (i >> 9));
        // The length 16 is passed explicitly because the literal contains zero bytes that would
        // otherwise end it: 8 signature bytes, the 4-byte chunk length 13 and the 4 letters IHDR.
        // Replacing 16 bytes with 16 keeps the block at 1 MiB.
        block.replace(0, 16, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
        for (int i = 0; i < 32; ++i) {
            std::fwrite(block.data(), 1, block.size(), f);
            // The PNG start belongs at the head of the file alone, so it is overwritten once the
            // first block is out. The 32 blocks add up to 33,554,432 bytes.
            if (i == 0) block.replace(0, 16, std::string(16, 'x'));
        }
        std::fclose(f);
        f = std::fopen(options.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "{\"watermarks\":[{\"type\":\"image\",\"src\":\"%s\"}]}", image.c_str());
        std::fclose(f);
        // This untimed run proves that the watermark can be drawn and also leaves the marked page
        // in out, so the xmllint benchmark has its input even when a filter excludes the Svgpolish
        // one.
        ok = run({SVGPOLISH_EXE, page, out, "-watermark", options}) == 0;
    }
};

WatermarkFiles& watermarkFiles() {
    static WatermarkFiles w;
    return w;
}

void BM_SvgpolishImageWatermark32MiB(benchmark::State& state) {
    WatermarkFiles& w = watermarkFiles();
    if (!w.ok) {
        state.SkipWithError("cannot draw the image watermark");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        run({SVGPOLISH_EXE, w.page, w.out, "-watermark", w.options});
        peak = std::max(peak, lastPeakKiB);
    }
    state.counters["image_bytes"] = static_cast<double>(fs::file_size(w.image));
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(w.out));
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void BM_XmllintParsesTheWatermarkedPage(benchmark::State& state) {
    WatermarkFiles& w = watermarkFiles();
    if (!w.ok || !fs::exists("/usr/bin/xmllint")) {
        state.SkipWithError("no watermarked page or no xmllint");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        // --noout stops xmllint from writing the document back, leaving the parse to be timed, and
        // --huge lifts the parser's built-in size limits, which a page with so large an image can
        // exceed.
        run({"/usr/bin/xmllint", "--noout", "--huge", w.out});
        peak = std::max(peak, lastPeakKiB);
    }
    state.counters["input_bytes"] = static_cast<double>(fs::file_size(w.out));
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

// Twenty PNGs (ImageMagick's plasma, smoothed) and a page that carries them as data URIs.
struct InlineImages {
    std::vector<std::string> pngs;
    std::string page, out;
    bool ok = false;
    InlineImages() {
        const fs::path dir = ::page().dir;
        if (dir.empty() || !fs::exists("/usr/bin/convert")) return;
        for (int i = 0; i < 20; ++i) {
            const std::string png = (dir / ("inline" + std::to_string(i) + ".png")).string();
            // Seeds 1 to 20 give twenty different pictures that are repeatable from run to run.
            // The PNG24: prefix asks for 24-bit RGB without a palette or alpha.
            if (run({"/usr/bin/convert", "-size", "800x600", "-seed", std::to_string(i + 1), "plasma:fractal", "-blur",
                     "0x1", "-depth", "8", "PNG24:" + png}) != 0) {
                return;
            }
            pngs.push_back(png);
        }
        page = (dir / "inline.svg").string();
        out = (dir / "inline-out.svg").string();
        // With -c, sys.argv[1] is the page to write and the rest are the PNGs, so page must come
        // first and the names are appended after it. Images sit four to a row, 150 units apart:
        // number 7 lands at x 450, y 150, and the last, number 19, at x 450, y 600, inside the 612
        // by 792 page.
        std::vector<std::string> make = {
            "/usr/bin/python3", "-c",
            "import base64, sys\n"
            "out = open(sys.argv[1], 'w')\n"
            "out.write('<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"612pt\" height=\"792pt\">')\n"
            "for i, name in enumerate(sys.argv[2:]):\n"
            "    data = base64.b64encode(open(name, 'rb').read()).decode()\n"
            "    out.write('<image x=\"%d\" y=\"%d\" width=\"150\" height=\"112\" "
            "xlink:href=\"data:image/png;base64,%s\"/>' % (i % 4 * 150, i // 4 * 150, data))\n"
            "out.write('</svg>')\n",
            page};
        make.insert(make.end(), pngs.begin(), pngs.end());
        ok = run(make) == 0;
    }
};

InlineImages& inlineImages() {
    static InlineImages images;
    return images;
}

void BM_SvgpolishTwentyInlinePngs(benchmark::State& state) {
    InlineImages& images = inlineImages();
    if (!images.ok) {
        state.SkipWithError("cannot make the inline images (ImageMagick and python3 needed)");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        if (run({SVGPOLISH_EXE, images.page, images.out}) != 0) {
            state.SkipWithError("Svgpolish failed");
            return;
        }
        peak = std::max(peak, lastPeakKiB);
    }
    // This counts the PNGs as base64 text, 4 characters for 3 bytes, plus the markup, so it is
    // larger than the png_bytes of the ImageMagick benchmark for the same pictures.
    state.counters["input_bytes"] = static_cast<double>(fs::file_size(images.page));
    state.counters["output_bytes"] = static_cast<double>(fs::file_size(images.out));
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void BM_ImageMagickTwentyPngsToJpeg(benchmark::State& state) {
    InlineImages& images = inlineImages();
    if (!images.ok) {
        state.SkipWithError("cannot make the inline images (ImageMagick and python3 needed)");
        return;
    }
    // The same quality and chroma subsampling as the engine's encoder; one process for all 20.
    std::vector<std::string> command = {"/usr/bin/convert"};
    command.insert(command.end(), images.pngs.begin(), images.pngs.end());
    const std::string pattern = (::page().dir / "magick-%d.jpg").string();
    // +adjoin makes convert write one file per image, with %d replaced by the image's number from
    // 0. The size loop below rebuilds the names magick-0.jpg to magick-19.jpg on that basis.
    command.insert(command.end(), {"-quality", "75", "-sampling-factor", "2x2", "-define", "jpeg:optimize-coding=true",
                                   "+adjoin", pattern});
    long peak = 0;
    for (auto _ : state) {
        if (run(command) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
        peak = std::max(peak, lastPeakKiB);
    }
    std::uintmax_t png_bytes = 0, jpeg_bytes = 0;
    for (std::size_t i = 0; i < images.pngs.size(); ++i) {
        png_bytes += fs::file_size(images.pngs[i]);
        jpeg_bytes += fs::file_size((::page().dir / ("magick-" + std::to_string(i) + ".jpg")).string());
    }
    state.counters["png_bytes"] = static_cast<double>(png_bytes);
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg_bytes);
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void BM_Svgpolish(benchmark::State& state) {
    // The path is formed even if the page could not be made; timeTool checks ok before it starts
    // the command.
    const std::string out = (page().dir / "svgpolish.svg").string();
    timeTool(state, {SVGPOLISH_EXE, page().svg, out}, out);
}

void BM_SvgpolishSvga(benchmark::State& state) {
    const std::string out = (page().dir / "svgpolish-svga.svg").string();
    timeTool(state, {SVGPOLISH_EXE, page().svg, out, "-svga"}, out);
}

void BM_Scour(benchmark::State& state) {
    if (!fs::exists("/usr/bin/scour")) {
        state.SkipWithError("scour is not installed");
        return;
    }
    const std::string out = (page().dir / "scour.svg").string();
    timeTool(state, {"/usr/bin/scour", "-q", "-i", page().svg, "-o", out}, out);
}

// The "d" values of the page as pdftocairo wrote them (it writes no entity references there).
std::vector<std::string> pagePathData() {
    std::vector<std::string> data;
    std::ifstream in(page().svg, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The leading space keeps attributes that merely end in d, such as id, from matching.
    const std::string start = " d=\"";
    // Each pass moves at from the match to the value, then to its closing quote, where the next
    // search begins. In <path d="M 0 0"/> the match is at 5, the value starts at 9 and the quote
    // is at 14, giving 5 characters. A value without a closing quote ends the scan and is dropped.
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at)) {
        at += start.size();
        const std::size_t end = svg.find('"', at);
        if (end == std::string::npos) break;
        data.push_back(svg.substr(at, end - at));
        at = end;
    }
    return data;
}

void BM_SvgpolishPathCompaction(benchmark::State& state) {
    if (!page().ok) {
        state.SkipWithError("cannot make the page (python3 and pdftocairo needed)");
        return;
    }
    const std::vector<std::string> data = pagePathData();
    std::size_t bytes = 0, written = 0;
    for (const std::string& d : data) bytes += d.size();
    for (auto _ : state) {
        // Reset on every iteration so that the counter reports one pass over the page, not the sum
        // of all iterations.
        written = 0;
        for (const std::string& d : data) {
            const std::string compacted = svgpolish::compactPathText(d).data;
            written += compacted.size();
            benchmark::DoNotOptimize(compacted.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["paths"] = static_cast<double>(data.size());
    state.counters["output_bytes"] = static_cast<double>(written);
}

// The tools work in child processes, whose CPU time is not charged to this one, so wall-clock time
// is used. The fixed iteration counts bound how often these slow commands are started.
BENCHMARK(BM_Svgpolish)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SvgpolishSvga)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Scour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SvgpolishTwentyInlinePngs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ImageMagickTwentyPngsToJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SvgpolishImageWatermark32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_XmllintParsesTheWatermarkedPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Runs in this process, so the default CPU time is meaningful and the library picks the iteration
// count.
BENCHMARK(BM_SvgpolishPathCompaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
