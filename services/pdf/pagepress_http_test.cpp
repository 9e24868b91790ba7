// Pagepress over HTTP: the program, in the build tree with its modules, started on a free local port with its
// own configuration, its pages compared with what the system's renderer writes when run directly (ImageMagick
// compare, pixel for pixel) and with what the post-processor writes, its page counts with pdfinfo's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "test_support.h"

// Handed to posix_spawn so that the service inherits the test's environment. It must stay outside
// the unnamed namespace, where the same declaration would name a different variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

// PAGEPRESS_TREE must be defined as a string at compile time. The program is taken from bin and
// the post-processor from modules below this folder.
const std::string tree_root = PAGEPRESS_TREE;
const std::string password = "Pw-7f3k!q";  // distinctive, so that any trace of it in the log is found

// Result of one finished tool. A code of -1 stands for no exit code at all, which differs from the
// 0 or positive number a tool ends with by itself, so a check for 0 also catches a tool that hung.
struct tool_run {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (at most a minute).
tool_run run_tool(const std::string& program, const std::vector<std::string>& args) {
    ts::child_process child(program, args);
    tool_run r;
    // The wait comes before the two reads, so the texts are complete when the tool has ended. If
    // no exit code arrives within the minute, value_or turns that into -1.
    r.code = child.wait(60s).value_or(-1);
    r.out = child.stdout_text();
    r.err = child.stderr_text();
    return r;
}

// A three-page PDF of our own, drawn by librsvg: shapes in colours and text, one page per file.
void make_pdf(const std::string& folder, const std::string& out) {
    // The three pages must differ visibly, or a page mix-up would go unnoticed in the pixel
    // comparisons. For i = 0, 1, 2 the rectangle starts at x = 20, 50, 80, the circle has radius
    // 20, 30, 40, and the colour and the printed page number change too.
    std::vector<std::string> args = {"-f", "pdf", "-o", out};
    const char* colours[] = {"#c03020", "#2060c0", "#20a040"};
    for (int i = 0; i < 3; ++i) {
        const std::string svg = folder + "/page" + std::to_string(i) + ".svg";
        ts::write_file(svg, std::string("<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>") +
                                "<rect x='" + std::to_string(20 + 30 * i) + "' y='20' width='120' height='80' fill='" +
                                colours[i] + "'/><circle cx='220' cy='120' r='" + std::to_string(20 + 10 * i) +
                                "' fill='none' stroke='black' stroke-width='3'/>"
                                "<text x='20' y='180' font-family='DejaVu Sans' font-size='18'>Page " +
                                std::to_string(i + 1) + " of three</text></svg>");
        args.push_back(svg);
    }
    // The assertion makes this a void function and leaves only this function when it fails; the
    // caller goes on and meets the missing file in its own next step.
    ASSERT_EQ(run_tool("/usr/bin/rsvg-convert", args).code, 0);
}

// Real PDF files that Debian packages install; whichever are present.
std::vector<std::string> system_pdfs() {
    std::vector<std::string> found;
    for (const char* path :
         {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"}) {
        // The number of documents depends on the machine, and an empty list is fine: the tests
        // that use it have the generated document as well.
        if (fs::exists(path)) found.emplace_back(path);
    }
    return found;
}

// Quotes a string for a request body. Only the quote and the backslash are escaped, so a"b becomes
// "a\"b"; control characters would go through as they are and make the JSON invalid, so keep them
// out of paths and passwords used here.
std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One running service program with its own folder, configuration and port.
class service {
public:
    // `program` is the Pagepress to start (the built one, or a copy in a tree of the test's own);
    // `extra` holds further configuration members, each followed by a comma.
    service(const std::string& program, const std::string& folder, int processing_timeout,
            const std::string& extra = "")
        : folder_(folder) {
        // Each attempt asks for a new port, because another process can take a free one before the
        // service binds it. After five attempts without success pid_ is still -1, which is why
        // tests assert running() before they send anything.
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start(program, processing_timeout, extra);
    }
    // The object owns the child process, so it ends it here, and copying is ruled out: two owners
    // would signal and wait for the same process id.
    ~service() { stop(); }
    service(const service&) = delete;
    service& operator=(const service&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::string output() const { return ts::read_file(folder_ + "/service.out"); }
    // The path must agree with logFileLocation in the configuration that start() writes, which is
    // relative to the same folder.
    std::string log() const { return ts::read_file(folder_ + "/log/Pagepress.log"); }
    const std::string& folder() const { return folder_; }

    // The request goes to the port of the attempt that succeeded; the route is added after the
    // fixed prefix, with its letter case unchanged.
    ts::http_response post(const std::string& route, const std::string& body) const {
        return ts::post(port_, "/RERAV/" + route, body);
    }

    // The exit status of the stopped program.
    int stop() {
        // Makes a second stop harmless, as when the destructor runs after an explicit stop. It
        // also keeps -1 away from kill, where that value addresses every process the caller may
        // signal.
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Waits about 30 seconds (3000 times 10 ms) for an orderly end and returns the raw wait
        // status, to be read with WIFEXITED and WEXITSTATUS. After that the process is killed and
        // reaped and the result is -1, which WIFEXITED does not accept as a normal exit, so a hang
        // at shutdown shows up as a failure.
        for (int i = 0; i < 3000; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

private:
    void start(const std::string& program, int processing_timeout, const std::string& extra) {
        // Chosen anew in each attempt and written into the configuration file below, which is
        // overwritten by a retry. The member text in "extra" has to end with a comma because
        // tempFileLocation follows it directly.
        port_ = ts::free_port();
        const std::string config = folder_ + "/Pagepress.json";
        // Relative folders are taken against the configuration file's folder.
        ts::write_file(config, "{\"address\":\"127.0.0.1\",\"port\":" + std::to_string(port_) +
                                   ",\"threadCount\":4,\"logFileLocation\":\"log/Pagepress.log\",\"logLevel\":10," +
                                   extra + "\"tempFileLocation\":\"tmp/capture\",\"processingTimeout\":" +
                                   std::to_string(processing_timeout) + "}");
        const std::string output = folder_ + "/service.out";
        std::vector<std::string> args = {program, "-r", "console", "-c", config};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must neither change nor go out of
        // scope before posix_spawn has returned.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries out these actions in the order they are added. Standard output has to
        // be opened before it is duplicated onto standard error, so that both end up in
        // service.out. Opening for append keeps the output of earlier start attempts for the
        // failure message.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The service's current folder is the test's folder, for the relative paths of requests.
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // pid_ stays -1, so the constructor tries again.
        if (rc != 0) return;
        bool alive = true;
        // Reaps the child if it has ended and remembers that. Once waitpid has returned the
        // process id, it may be given to another process, so it must not be waited for or killed
        // again; the flag "alive" guards both this call and the cleanup below.
        const auto still_running = [&] {
            int status = 0;
            if (alive && ::waitpid(pid, &status, WNOHANG) == pid) alive = false;
            return alive;
        };
        // The port wait ends early when the child dies, for example because its port was taken.
        // The second look at the child is needed because the port could be answered by some other
        // process while ours is already gone.
        if (ts::wait_for_port(port_, 30s, still_running) && still_running()) {
            pid_ = pid;
            return;
        }
        // A child that runs but did not open its port in time is killed and reaped, so that a
        // retry does not leave two services working in one folder.
        if (alive) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    std::string folder_;
    std::uint16_t port_ = 0;
    // Positive only while a service that answered on its port is running; -1 before a successful
    // start and after stop().
    pid_t pid_ = -1;
};

// Page numbers are counted from 0 here and from 1 on the renderer's command line. "more" is raw
// JSON that must begin with a comma, such as ,"size":120. The password is fixed to null, so
// requests for the encrypted document write their body themselves.
std::string convert_body(const std::string& src, const std::string& format, const std::string& dest, int page,
                         const std::string& more = "") {
    return "{\"data\":{\"src\":" + json_text(src) + ",\"destFormat\":\"" + format + "\",\"dest\":" + json_text(dest) +
           ",\"pageNumber\":" + std::to_string(page) + ",\"password\":null" + more + "}}";
}

// Differing pixels between two images by ImageMagick; -1 when it cannot compare them.
long differing_pixels(const std::string& a, const std::string& b) {
    // ImageMagick's compare prints the metric on standard error and, with "null:", throws the
    // difference image away. It exits with 0 for equal and 1 for differing images; other codes
    // mean that it could not compare them. The callers test the result against 0 only, so -1 fails
    // them just as a real difference does.
    const tool_run r = run_tool("/usr/bin/compare", {"-metric", "AE", a, b, "null:"});
    if (r.code != 0 && r.code != 1) return -1;
    try {
        return std::stol(r.err);
    } catch (...) {
        return -1;
    }
}

// The page with its embedded font's family name and data replaced by placeholders.
std::string without_font_names(std::string svg) {
    // Takes the first family name up to the semicolon and replaces each place it occurs, then
    // swaps each embedded font for a short marker. "font-family:abc;" becomes "font-family:FONT;",
    // and other mentions of abc change with it. What remains can be compared between two runs of
    // the post-processor.
    const std::string family = "font-family:";
    const auto start = svg.find(family);
    if (start != std::string::npos) {
        const auto end = svg.find(';', start);
        const std::string name = svg.substr(start + family.size(), end - start - family.size());
        // An empty name would match at every position, and the loop would insert text without end.
        if (!name.empty()) {
            for (auto at = svg.find(name); at != std::string::npos; at = svg.find(name, at)) {
                svg.replace(at, name.size(), "FONT");
            }
        }
    }
    const std::string data = "url(data:application/x-font-woff;";
    for (auto at = svg.find(data); at != std::string::npos; at = svg.find(data, at + 1)) {
        const auto end = svg.find(')', at);
        // Without a closing parenthesis there is no telling where the font data ends, so the rest
        // of the page is left as it is.
        if (end == std::string::npos) break;
        svg.replace(at, end + 1 - at, "url(FONT)");
    }
    return svg;
}

// Polls for up to about three seconds (300 times 10 ms), since a killed process does not vanish at
// once. A zombie counts as gone: it no longer runs and is only waiting for its parent to collect
// it. Its state follows the parenthesis that closes the program name in the stat line.
bool is_gone(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!stat) return true;
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        if (text.find(") Z ") != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// One service and one folder serve the whole suite, which saves a start for each test. The price
// is shared state: the log grows across the tests, and destinations must have names of their own
// so that one test does not find the pages of another.
class PagepressHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ts::temp_folder;
        // The documents have to exist before the service is used, and the locked one is made from
        // the plain one, so both hold the same three pages. The arguments after --encrypt are the
        // user password, the owner password and the key length.
        make_pdf(folder_->path(), folder_->file("mine.pdf"));
        ASSERT_EQ(run_tool("/usr/bin/qpdf", {"--encrypt", password, "owner-pw", "256", "--", folder_->file("mine.pdf"),
                                             folder_->file("locked.pdf")})
                      .code,
                  0);
        // The service works in the folder that also holds the test documents, so its current
        // folder contains them as well. The 60 seconds leave ample time for ordinary pages;
        // time-outs are tested with services of their own.
        service_ = new service(tree_root + "/bin/Pagepress", folder_->path(), 60);
        ASSERT_TRUE(service_->running()) << service_->output();
    }
    static void TearDownTestSuite() {
        // A console run stopped by SIGTERM ends with 0 (a sanitizer report at exit would change that).
        const int status = service_->stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << service_->output();
        delete service_;
        delete folder_;
    }

    static std::string file(const std::string& name) { return folder_->file(name); }

    // Static pointers, because GoogleTest makes a new fixture object for each test while these two
    // must last from the first test to the last.
    static ts::temp_folder* folder_;
    static service* service_;
};
ts::temp_folder* PagepressHttp::folder_ = nullptr;
service* PagepressHttp::service_ = nullptr;

TEST_F(PagepressHttp, InfoAndUnknownRoutes) {
    ts::http_response r = service_->post("info", R"({"data":{"qvxisVersion":"x"}})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"data":{"reravVersion":"1.7.0030.2946"}})");
    // Route names are matched with their letter case, so "Info" is an unknown route and gets 404
    // instead of an error object.
    r = service_->post("Info", R"({"data":{"qvxisVersion":"x"}})");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "");
    r = service_->post("info", R"({"data":{}})");
    EXPECT_EQ(r.body,
              R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"qvxisVersion"}}})");
}

// Renders each page twice, once through the service and once with the renderer called directly,
// and demands equal pixels. A difference therefore points at the options the service passes, not
// at the renderer.
TEST_F(PagepressHttp, RasterPagesEqualTheRenderersOwn) {
    struct test_case {
        std::string pdf;
        int page;
        std::string format;
        int size;
    };
    std::vector<test_case> cases = {
        {file("mine.pdf"), 0, "png", 0},
        {file("mine.pdf"), 2, "jpeg", 0},
        {file("mine.pdf"), 1, "tiff", 0},
        {file("mine.pdf"), 1, "png", 120},
    };
    for (const auto& pdf : system_pdfs()) {
        // The pages 0, 1 and 2 are used, so a document added to the system list needs at least
        // three.
        cases.push_back({pdf, 0, "png", 0});
        cases.push_back({pdf, 1, "jpeg", 400});
        cases.push_back({pdf, 2, "tiff", 300});
    }
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf + " page " + std::to_string(c.page) + " " + c.format + " " + std::to_string(c.size));
        const std::string dest = file("raster/" + std::to_string(n) + "/page." + c.format);
        // The page and its reference share one number: the first line uses n and this one moves it
        // on. The "raster" folder itself is not made by the test. The service makes it together
        // with the folder of the first page, so the request has to come before the direct run.
        const std::string reference = file("raster/" + std::to_string(n++) + "-direct");
        std::string more = c.size ? ",\"size\":" + std::to_string(c.size) : "";
        const ts::http_response r = service_->post("convert", convert_body(c.pdf, c.format, dest, c.page, more));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, "");

        // Must mirror the service's own command line. -f counts from 1, hence page + 1; a size of
        // 0 is passed as -scale-to 0 and leaves the page at its normal size. Change both sides
        // together when the service's options change.
        std::vector<std::string> direct = {"-" + c.format};
        if (c.format == "tiff") direct.insert(direct.end(), {"-tiffcompression", "lzw"});
        direct.insert(direct.end(), {"-scale-to", std::to_string(c.size), "-f", std::to_string(c.page + 1),
                                     "-singlefile", c.pdf, reference});
        ASSERT_EQ(run_tool("/usr/bin/pdftocairo", direct).code, 0);
        // The renderer adds the extension itself, .png, .jpg or .tif, while the service must write
        // to exactly the name in "dest". The next check makes sure that no second file with an
        // added extension is left beside it.
        const std::string written = reference + (c.format == "png" ? ".png" : c.format == "jpeg" ? ".jpg" : ".tif");

        EXPECT_FALSE(fs::exists(dest + (c.format == "png" ? ".png" : c.format == "jpeg" ? ".jpg" : ".tif")));
        EXPECT_EQ(differing_pixels(dest, written), 0);
        // Pixels alone would not show the compression, since LZW loses nothing; the file's own
        // tags are read for that.
        if (c.format == "tiff") {
            EXPECT_NE(run_tool("/usr/bin/tiffinfo", {dest}).out.find("Compression Scheme: LZW"), std::string::npos);
        }
        // The size applies to the longer side. The generated page is three units wide for two
        // high, so a size of 120 gives about 120 by 80, and max(w, h) is what has to match.
        if (c.size > 0) {
            const tool_run id = run_tool("/usr/bin/identify", {"-format", "%w %h", dest});
            int w = 0, h = 0;
            ASSERT_EQ(std::sscanf(id.out.c_str(), "%d %d", &w, &h), 2) << id.out << id.err;
            // The renderer's own rounding may give one pixel more.
            EXPECT_NEAR(std::max(w, h), c.size, 1);
        }
    }
    // Each request works in a folder of its own below this one and removes it at the end. The
    // check can only hold while no other request is in progress.
    EXPECT_TRUE(fs::is_empty(file("tmp/capture")));
}

TEST_F(PagepressHttp, SvgPagesAreThePostProcessorsOutput) {
    std::vector<std::pair<std::string, int>> pages = {{file("mine.pdf"), 1}};
    // Needed here, because the direct run writes into this folder before the service has had a
    // reason to create it.
    fs::create_directories(file("svg"));
    for (const auto& pdf : system_pdfs()) pages.emplace_back(pdf, 0);
    int n = 0;
    // Rendering is done once per document and shared by the three formats, which differ only in
    // the option the post-processor gets.
    for (const auto& [pdf, page] : pages) {
        const std::string rendered = file("svg/" + std::to_string(n) + "-direct.svg");
        ASSERT_EQ(run_tool("/usr/bin/pdftocairo", {"-svg", "-f", std::to_string(page + 1), "-l",
                                                   std::to_string(page + 1), "-nocrop", pdf, rendered})
                      .code,
                  0);
        for (const std::string format : {"svg", "svga", "svgb"}) {
            SCOPED_TRACE(pdf + " " + format);
            const std::string dest = file("svg/" + std::to_string(n) + "/" + format + ".svg");
            const ts::http_response r = service_->post("convert", convert_body(pdf, format, dest, page));
            ASSERT_EQ(r.status, 200) << r.body;

            // Has to be checked before the manual run below, which creates files under these very
            // names.
            EXPECT_FALSE(fs::exists(dest + ".unoptimized"));
            EXPECT_FALSE(fs::exists(dest + ".optimized"));

            // The same two steps by hand, under the same names (the embedded font's name depends
            // on them): the renderer's page as dest.unoptimized, the post-processor to dest.optimized.
            const std::string served = ts::read_file(dest);
            fs::copy_file(rendered, dest + ".unoptimized");
            std::vector<std::string> args = {dest + ".unoptimized", dest + ".optimized"};
            // Plain "svg" is what the post-processor makes without an option; the other two
            // formats are passed on as -svga and -svgb.
            if (format != "svg") args.push_back("-" + format);
            ASSERT_EQ(run_tool(tree_root + "/modules/Svgpolish", args).code, 0);
            // The embedded font's family name is made afresh on every run: compare with the name
            // and the font data set aside, and compare the two pages as drawn.
            EXPECT_EQ(without_font_names(served), without_font_names(ts::read_file(dest + ".optimized")));
            // For these two formats the pages are also drawn and compared, which covers what the
            // text comparison sets aside: with the font data masked, a broken embedded font could
            // otherwise pass.
            if (format != "svg") {
                ASSERT_EQ(run_tool("/usr/bin/rsvg-convert", {"-o", dest + ".served.png", dest}).code, 0);
                ASSERT_EQ(run_tool("/usr/bin/rsvg-convert", {"-o", dest + ".direct.png", dest + ".optimized"}).code, 0);
                EXPECT_EQ(differing_pixels(dest + ".served.png", dest + ".direct.png"), 0);
            }
            // xmllint reports a page that is not well-formed XML by its exit code; --noout only
            // suppresses the printed copy.
            EXPECT_EQ(run_tool("/usr/bin/xmllint", {"--noout", dest}).code, 0);
        }
        ++n;
    }
}

// The order of the two options matters, because the post-processor acts on the first one. The test
// repeats the service's steps by hand with -watermark in front of -svga and expects the same file.
TEST_F(PagepressHttp, WatermarksGoToThePostProcessorBeforeTheFontOption) {
    const std::string marks =
        R"([{"type":"diagonalText","text":"CONFIDENTIAL","color":"#FF0000","fontSize":"48px","opacity":0.3,"slope":"up"}])";
    const std::string dest = file("marked/page.svg");
    const ts::http_response r =
        service_->post("convert", convert_body(file("mine.pdf"), "svga", dest, 0, ",\"watermarks\":" + marks));
    ASSERT_EQ(r.status, 200) << r.body;

    // The same run by hand under the same names: the options file, then "-svga" after it.
    const std::string served = ts::read_file(dest);
    const std::string options = file("marked-options.json");
    // Same outline as the text the service generates for its own options file: one object with the
    // list as its "watermarks" member.
    ts::write_file(options, "{ \"watermarks\": " + marks + " }");
    ASSERT_EQ(run_tool("/usr/bin/pdftocairo",
                       {"-svg", "-f", "1", "-l", "1", "-nocrop", file("mine.pdf"), dest + ".unoptimized"})
                  .code,
              0);
    ASSERT_EQ(run_tool(tree_root + "/modules/Svgpolish",
                       {dest + ".unoptimized", dest + ".optimized", "-watermark", options, "-svga"})
                  .code,
              0);
    // Plain equality is possible here, unlike for pages with an embedded font, because this output
    // contains no font name that changes from run to run.
    EXPECT_EQ(served, ts::read_file(dest + ".optimized"));
    // The post-processor acts on its first option: watermarks, and so no embedded font.
    EXPECT_NE(served.find("CONFIDENTIAL"), std::string::npos);
    EXPECT_EQ(served.find("@font-face"), std::string::npos);

    // The options file lies in the request's own folder, with the intermediate pages.
    const std::regex line(
        R"re("commandLine":" [^"]*/Svgpolish [^"]*/tmp/capture/(request-[A-Za-z0-9]{6})/page\.unoptimized [^"]*/tmp/capture/\1/page\.optimized -watermark [^"]*/tmp/capture/\1/[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}_watermarks\.json -svga")re");
    // The back-reference \1 in the expression requires the input page, the output page and the
    // options file to lie in one and the same request folder. The options file has a random part
    // of four groups of four hex digits, so the name can only be checked by its shape.
    EXPECT_TRUE(std::regex_search(service_->log(), line)) << service_->log();
    EXPECT_TRUE(fs::is_empty(file("tmp/capture")));  // the options file is gone again

    // An empty list or an object is no watermark at all.
    for (const std::string none : {"[]", "{\"type\":\"text\"}"}) {
        const ts::http_response plain = service_->post(
            "convert", convert_body(file("mine.pdf"), "svg", file("marked/plain.svg"), 0, ",\"watermarks\":" + none));
        EXPECT_EQ(plain.status, 200) << plain.body;
    }
    const std::string log = service_->log();
    // First and last occurrence being the same means exactly one. The log covers the whole suite,
    // so this also relies on no other test of this fixture sending watermarks.
    EXPECT_EQ(log.find("-watermark"), log.rfind("-watermark")) << "only the first request has watermarks";
}

// The reference pages are made first, one per page number, and twelve requests then ask for pages
// 0, 1, 2, 0, 1, 2 and so on. Pages mixed up between requests would show as differing pixels.
TEST_F(PagepressHttp, ParallelRequestsKeepTheirPagesApart) {
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(
            run_tool("/usr/bin/pdftocairo", {"-png", "-scale-to", "0", "-f", std::to_string(page + 1), "-singlefile",
                                             file("mine.pdf"), file("parallel-direct-" + std::to_string(page))})
                .code,
            0);
    }
    // Three times the thread count in the service's configuration, so requests both overlap and
    // have to wait for one another.
    constexpr int requests = 12;
    // Sized before the threads start. Each thread writes its own element, so no lock is needed;
    // growing the vector from the threads would break that.
    std::vector<int> statuses(requests);
    std::vector<std::thread> clients;
    for (int i = 0; i < requests; ++i) {
        // The loop counter is captured by value because it moves on while the thread runs. What is
        // captured by reference outlives the threads, as they are joined in this function.
        clients.emplace_back([&, i] {
            statuses[i] = service_
                              ->post("convert", convert_body(file("mine.pdf"), "png",
                                                             file("parallel/" + std::to_string(i) + ".png"), i % 3))
                              .status;
        });
    }
    // The statuses may be read only after all clients have ended.
    for (auto& c : clients) c.join();
    for (int i = 0; i < requests; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], 200);
        EXPECT_EQ(differing_pixels(file("parallel/" + std::to_string(i) + ".png"),
                                   file("parallel-direct-" + std::to_string(i % 3) + ".png")),
                  0);
    }
    EXPECT_TRUE(fs::is_empty(file("tmp/capture")));
}

TEST_F(PagepressHttp, PageCountsAgreeWithPdfinfo) {
    std::vector<std::string> pdfs = system_pdfs();
    pdfs.push_back(file("mine.pdf"));
    for (const auto& pdf : pdfs) {
        SCOPED_TRACE(pdf);
        const tool_run info = run_tool("/usr/bin/pdfinfo", {pdf});
        std::smatch m;
        // The expression asks for a line feed before "Pages:", the same rule parse_page_count
        // follows, so a title that happens to contain the word is not mistaken for the count.
        ASSERT_TRUE(std::regex_search(info.out, m, std::regex(R"(\nPages:\s+(\d+))")));
        const ts::http_response r = service_->post(
            "documentAttributes", "{\"data\":{\"src\":" + json_text(pdf) + ",\"confidence\":0,\"password\":null}}");
        EXPECT_EQ(r.status, 200);
        // The request says confidence 0 and the reply says 100: the value is required in the
        // request but not echoed.
        EXPECT_EQ(r.body, "{\"data\":{\"pageCount\":" + m[1].str() +
                              ",\"confidence\":100,\"password\":null,\"contentType\":[\"svg\",\"svga\",\"svgb\","
                              "\"png\",\"jpeg\",\"tiff\"]}}");
    }
}

// The locked copy is tried with a missing or wrong password and then with the right one, on both
// routes. Refusals must be 480000010 and not the general processing failure, so that a client can
// tell a password problem from a damaged document.
TEST_F(PagepressHttp, EncryptedDocumentNeedsItsPassword) {
    const std::string locked = file("locked.pdf");
    const std::string credentials =
        R"({"data":{"error":{"number":480000010,"message":"Username or password is invalid"}}})";
    for (const std::string given : {"null", "\"\"", "\"wrong\""}) {
        SCOPED_TRACE(given);
        ts::http_response r =
            service_->post("documentAttributes", "{\"data\":{\"src\":" + json_text(locked) +
                                                     ",\"confidence\":0,\"password\":" + given + "}}");
        EXPECT_EQ(r.status, 480);
        EXPECT_EQ(r.body, credentials);
        r = service_->post("convert", "{\"data\":{\"src\":" + json_text(locked) +
                                          ",\"destFormat\":\"png\",\"dest\":" + json_text(file("locked/no.png")) +
                                          ",\"pageNumber\":0,\"password\":" + given + "}}");
        EXPECT_EQ(r.body, credentials);
    }

    ts::http_response r =
        service_->post("documentAttributes", "{\"data\":{\"src\":" + json_text(locked) +
                                                 ",\"confidence\":0,\"password\":" + json_text(password) + "}}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"pageCount\":3,"), std::string::npos) << r.body;

    // A raster and a vector format are both tried, because the password has to reach the renderer
    // in either kind of command line. Page 2 of the request is the -f 3 of the direct run below.
    for (const std::string format : {"png", "svg"}) {
        const std::string dest = file("locked/page." + format);
        r = service_->post("convert", "{\"data\":{\"src\":" + json_text(locked) + ",\"destFormat\":\"" + format +
                                          "\",\"dest\":" + json_text(dest) +
                                          ",\"pageNumber\":2,\"password\":" + json_text(password) + "}}");
        EXPECT_EQ(r.status, 200) << r.body;
    }
    ASSERT_EQ(run_tool("/usr/bin/pdftocairo", {"-png", "-scale-to", "0", "-f", "3", "-singlefile", "-upw", password,
                                               locked, file("locked/direct")})
                  .code,
              0);
    EXPECT_EQ(differing_pixels(file("locked/page.png"), file("locked/direct.png")), 0);
    EXPECT_EQ(run_tool("/usr/bin/xmllint", {"--noout", file("locked/page.svg")}).code, 0);

    const std::string log = service_->log();
    // The two checks belong together. The masked option in the second one proves that the command
    // line was logged at all; without it the first would also pass if nothing had been written.
    EXPECT_EQ(log.find(password), std::string::npos) << "the password reached the log";
    EXPECT_NE(log.find("-upw ********"), std::string::npos);
}

// Errors from the request checks have status 480, those from processing 580. Page 3 is the first
// one past the end of the three-page document; its number is acceptable as such, so the renderer
// has to run and fail before the service can answer.
TEST_F(PagepressHttp, RequestErrorsOverHttp) {
    struct test_case {
        std::string route;
        std::string body;
        int status;
        std::string reply;
    };
    // The destination is the same in most rows, so the single check after the loop covers them
    // together: none of the failed requests may leave a page there.
    const std::string dest = json_text(file("errors/page.png"));
    const std::vector<test_case> cases = {
        {"convert", convert_body(file("missing.pdf"), "png", file("errors/page.png"), 0), 480,
         R"({"data":{"error":{"number":480000005,"message":"Source file not found"}}})"},
        {"convert", convert_body(file("mine.pdf"), "png", file("errors/page.png"), 3), 580,
         R"({"data":{"error":{"number":580005003,"message":"Image processing failure"}}})"},
        {"convert", convert_body(file("mine.pdf"), "PNG", file("errors/page.png"), 0), 480,
         R"({"data":{"error":{"number":480000008,"message":"Parameter has incorrect value","parameter":"destFormat"}}})"},
        {"convert", convert_body(file("mine.pdf"), "png", file("errors/page.png"), 0, ",\"size\":1.5"), 480,
         R"({"data":{"error":{"number":480000007,"message":"Parameter has incorrect type","parameter":"size"}}})"},
        {"convert", R"({"data":{"src":"x"}})", 480,
         R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"destFormat"}}})"},
        {"convert", convert_body(file("mine.pdf"), "png", file("mine.pdf/page.png"), 0), 480,
         R"({"data":{"error":{"number":480000009,"message":"Destination path is invalid","parameter":"dest"}}})"},
        {"convert", "not json", 480, R"({"data":{"error":{"number":480000003,"message":"Data is not a valid JSON"}}})"},
        // Not a PDF file: the renderer fails.
        {"convert", convert_body(file("Pagepress.json"), "svg", file("errors/page.svg"), 0), 580,
         R"({"data":{"error":{"number":580005003,"message":"Image processing failure"}}})"},
        {"documentAttributes",
         "{\"data\":{\"src\":" + json_text(file("Pagepress.json")) + ",\"confidence\":1,\"password\":null}}", 580,
         R"({"data":{"error":{"number":580005003,"message":"Image processing failure"}}})"},
        {"documentAttributes", R"({"data":{"src":"x","password":null}})", 480,
         R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"confidence"}}})"},
    };
    // The whole reply is compared, so a "parameter" member that appears or disappears is caught as
    // well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const ts::http_response r = service_->post(c.route, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.reply);
    }
    EXPECT_FALSE(fs::exists(file("errors/page.png")));
}

// A source must lead to a regular file: a FIFO would hold the children's reads until a writer
// came, a device would be read without end, a folder or socket is no document. Each is refused
// at once, as nothing there is, on both routes; a link to a PDF is the PDF.
TEST_F(PagepressHttp, SourcesThatAreNoRegularFileAreNotFound) {
    const std::string fifo = file("source.fifo");
    const std::string folder = file("source.folder");
    const std::string socket_path = file("source.socket");
    const std::string fifo_link = file("fifo.link");
    const std::string pdf_link = file("pdf.link");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(folder);
    // Binding a Unix socket creates its node in the file system, which is the object under test;
    // nothing listens on it or connects to it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The strict comparison leaves room for the terminating null
    // that the copy below includes, so a very long temporary folder fails here instead of
    // overrunning the array.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink(fifo, fifo_link);
    fs::create_symlink(file("mine.pdf"), pdf_link);
    const std::string not_found = R"({"data":{"error":{"number":480000005,"message":"Source file not found"}}})";
    // The last entry shows that a link is judged by what it leads to: a link to the FIFO is
    // refused like the FIFO, while the link to the PDF is accepted after the loop.
    for (const std::string& src : {fifo, folder, socket_path, std::string("/dev/zero"), fifo_link}) {
        SCOPED_TRACE(src);
        const auto started = std::chrono::steady_clock::now();
        const ts::http_response converted =
            service_->post("convert", convert_body(src, "png", file("kinds/page.png"), 0));
        EXPECT_EQ(converted.status, 480);
        EXPECT_EQ(converted.body, not_found);
        const ts::http_response attributes = service_->post(
            "documentAttributes", "{\"data\":{\"src\":" + json_text(src) + ",\"confidence\":1,\"password\":null}}");
        EXPECT_EQ(attributes.status, 480);
        // The same answer as for a path where nothing exists, on both routes, so the reply does
        // not reveal what kind of object is there.
        EXPECT_EQ(attributes.body, not_found);
        // Refused before any child runs, not after the processing timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    ::close(listener);
    // Must come before the request for the linked PDF, which writes a page to this same
    // destination.
    EXPECT_FALSE(fs::exists(file("kinds/page.png")));
    const ts::http_response linked =
        service_->post("convert", convert_body(pdf_link, "png", file("kinds/page.png"), 0));
    EXPECT_EQ(linked.status, 200) << linked.body;
    EXPECT_TRUE(fs::exists(file("kinds/page.png")));
}

TEST_F(PagepressHttp, PathsOnTheServerAreAbsolute) {
    // Relative paths would be resolved against the service's current folder, which the client
    // neither knows nor controls: refused, whether or not such a file is there.
    fs::copy_file(file("mine.pdf"), file("-mine.pdf"), fs::copy_options::overwrite_existing);
    const std::string src_error =
        R"({"data":{"error":{"number":480000008,"message":"Parameter has incorrect value","parameter":"src"}}})";
    const std::string dest_error =
        R"({"data":{"error":{"number":480000008,"message":"Parameter has incorrect value","parameter":"dest"}}})";
    // The relative names do exist in the service's current folder: mine.pdf is there and -mine.pdf
    // was just copied. A refusal can therefore only come from the path being relative. The error
    // names "src" or "dest" as a wrong value and not as a missing file.
    const struct {
        std::string route;
        std::string body;
        std::string reply;
    } cases[] = {
        {"convert", convert_body("-mine.pdf", "png", file("abs/page.png"), 1), src_error},
        {"convert", convert_body("mine.pdf", "png", file("abs/page.png"), 1), src_error},
        {"convert", convert_body(file("mine.pdf"), "png", "-out/-page.png", 1), dest_error},
        {"convert", convert_body(file("mine.pdf"), "svg", "-flat.svg", 0), dest_error},
        {"documentAttributes", R"({"data":{"src":"-mine.pdf","confidence":0,"password":null}})", src_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const ts::http_response r = service_->post(c.route, c.body);
        EXPECT_EQ(r.status, 480);
        EXPECT_EQ(r.body, c.reply);
    }
    // Neither the folder of a valid destination nor one from a relative path may have been created
    // by the refused requests.
    EXPECT_FALSE(fs::exists(file("abs")));
    EXPECT_FALSE(fs::exists(file("-out")));
    EXPECT_FALSE(fs::exists(file("-flat.svg")));
    // An absolute path with a file name beginning with '-' is still the file meant, never an option.
    const ts::http_response r = service_->post("convert", convert_body(file("-mine.pdf"), "png", file("-page.png"), 1));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(fs::exists(file("-page.png")));
}

TEST_F(PagepressHttp, ImageSizeLimitOnlyWhenTheRendererTakesIt) {
    // Asks the installed renderer directly whether it knows the option, because that depends on
    // the renderer on the machine. The expectations below follow from this answer, so the test
    // holds with either kind.
    const bool accepted =
        run_tool("/usr/bin/pdftocairo", {"-svg", "-svgMaxImageSize", "8000", file("mine.pdf"), file("limit.svg")})
            .code == 0;
    const ts::http_response r =
        service_->post("convert", convert_body(file("mine.pdf"), "svg", file("limit/p.svg"), 0));
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string log = service_->log();
    const std::string notice = "The renderer does not accept -svgMaxImageSize";
    if (accepted) {
        EXPECT_EQ(log.find(notice), std::string::npos);
    } else {
        const auto first = log.find(notice);
        EXPECT_NE(first, std::string::npos);
        // Finding the notice twice would mean that it is written for each request, since the suite
        // has sent several by the time the log is read in a full run.
        EXPECT_EQ(log.find(notice, first + 1), std::string::npos);  // said once, at start-up
        EXPECT_EQ(log.find("-nocrop -svgMaxImageSize"), std::string::npos);
    }
}

// ---- hostile requests ---------------------------------------------------------------------------

// A PDF file of the given objects, numbered from 1; object 1 is the catalog.
std::string pdf_of(const std::vector<std::string>& objects) {
    // Each object's byte position is noted just before the object is appended, because the
    // cross-reference table at the end refers to it. The first object follows the 9 bytes of the
    // header line, so its offset is 9. Callers must list the objects in the order of the numbers
    // they use in references such as "2 0 R".
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table has one entry more than there are objects: number 0 heads the list of free
    // entries. That is also why /Size is the number of objects plus one.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        // An entry is exactly 20 bytes long, with the offset padded to ten digits and a blank
        // before the line feed. Offset 9 becomes "0000000009 00000 n " and the line feed. Readers
        // find an entry by multiplying, so a different width would break the file.
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

std::string pdf_stream(const std::string& data, const std::string& dictionary = "") {
    // /Length counts the data alone; the line feed in front of "endstream" is not part of it.
    return "<< /Length " + std::to_string(data.size()) + " " + dictionary + ">>\nstream\n" + data + "\nendstream";
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A page that draws form A `calls` times; A draws form B 100 times; B holds 1000 unknown operators,
// each of which the renderer reports on standard error (about 4.3 MB per call of A).
std::string flooding_pdf(int calls) {
    // The objects refer to each other by position: 4 is form A, 5 is form B, 6 the page content.
    // One call of A means 100 times 1000, so 100000 bad operators, and 1000 calls mean 100
    // million, from a file of a few kilobytes. Moving an entry in the list means renumbering the
    // references.
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ";
    return pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R "
                   "/Resources << /XObject << /A 4 0 R >> >> >>",
                   pdf_stream(repeated("/B Do ", 100), form + "/Resources << /XObject << /B 5 0 R >> >> "),
                   pdf_stream(repeated("zz ", 1000), form), pdf_stream(repeated("/A Do ", calls))});
}

// A few hundred bytes: one empty page of the largest size a PDF allows, 14400 pt square.
std::string huge_page_pdf() {
    return pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] >>"});
}

// Everything below `root` (links not followed): type, and content or link target.
std::map<std::string, std::string> snapshot(const std::string& root) {
    // Two snapshots are compared as maps, so a file that was added, removed, changed in content or
    // replaced by another kind of node shows up as a difference.
    std::map<std::string, std::string> entries;
    // With the error code the walk ends quietly on a failure instead of throwing.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.lexically_relative(root).string();
        const fs::file_status st = fs::symlink_status(path);
        // Links are tested first and from symlink_status, which does not follow them. A link
        // replaced by a regular file with the same content therefore still gives a different
        // entry.
        if (fs::is_symlink(st)) {
            entries[name] = "link " + fs::read_symlink(path).string();
        } else if (fs::is_directory(st)) {
            entries[name] = "folder";
        } else if (fs::is_regular_file(st)) {
            entries[name] = "file " + ts::read_file(path.string());
        } else {
            // Never opened: a FIFO would block the read.
            entries[name] = "node " + std::to_string(static_cast<int>(st.type()));
        }
    }
    return entries;
}

// Lists the direct children by scanning /proc for processes whose parent is the given one.
// Children that have ended but were not collected are included, so an empty result also means that
// the service has waited for each of them.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ts::read_file("/proc/" + name + "/stat");
        // The program name stands in parentheses and may itself contain blanks or parentheses, so
        // the search runs from the end of the line. Behind the last one come a blank, the state
        // letter and the parent's id. A process that ended before it could be read gives no
        // parenthesis and is skipped.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) found.push_back(std::stoi(name));
    }
    return found;
}

// Processes but `service` whose command line mentions `text` (the test's folder: every child gets a
// path in it).
std::vector<pid_t> processes_naming(const std::string& text, pid_t service) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The service is left out because its own command line names the configuration file in the
        // test's folder.
        if (std::stoi(name) == service) continue;
        const std::string cmdline = ts::read_file("/proc/" + name + "/cmdline");
        const std::string stat = ts::read_file("/proc/" + name + "/stat");
        // Finds descendants that children_of would miss because their parent has ended and they
        // were handed to another process. Zombies are not counted, as they no longer run.
        if (cmdline.find(text) != std::string::npos && stat.find(") Z ") == std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// A "VmHWM:"-style line of /proc/<pid>/status in KiB; 0 when it cannot be read.
long status_kib(pid_t pid, const std::string& key) {
    std::istringstream status(ts::read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests for a prefix. atol skips the blanks after the colon and
        // stops at the unit, so a line "VmHWM:    5120 kB" gives 5120.
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    }
    return 0;
}

// The largest address space any renderer child of `parent` had while it ran.
class child_memory_sampler {
public:
    // The thread starts while the object is being constructed and runs until finish(). It reads
    // the kernel's own peak value, so even a late sample includes what the child reached earlier;
    // a child that lives for less than a polling interval can be missed.
    explicit child_memory_sampler(pid_t parent)
        : thread_([this, parent] {
              while (!stop_) {
                  for (pid_t pid : children_of(parent)) {
                      // A child that was just forked still bears the service's name and address
                      // space. Waiting for the renderer's name keeps the service's own size out of
                      // the peak.
                      if (ts::read_file("/proc/" + std::to_string(pid) + "/comm").rfind("pdftocairo", 0) != 0) continue;
                      // Only this thread writes the peak, so reading and storing it in two steps
                      // loses nothing.
                      peak_kib_ = std::max(peak_kib_.load(), status_kib(pid, "VmPeak"));
                  }
                  std::this_thread::sleep_for(2ms);
              }
          }) {}
    ~child_memory_sampler() { finish(); }
    // May be called more than once: the second call, from the destructor, finds the thread joined
    // already. The join comes before the read, so the returned peak is final.
    long finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_kib_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_kib_{0};
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread uses the stop flag and the peak as soon as it starts.
    std::thread thread_;
};

// Each test gets a new folder with one ordinary document and three that cost far more to process
// than their size suggests.
class PagepressHostile : public ::testing::Test {
protected:
    // Used both as the service's processingTimeout and as the base of the time limit in the
    // checks, so the two cannot drift apart.
    static constexpr int budget_s = 4;

    void SetUp() override {
        make_pdf(folder_.path(), folder_.file("mine.pdf"));
        // Far past the 128 KiB kept of a capture, yet quick enough to finish within the budget on a busy
        // machine.
        ts::write_file(folder_.file("flood-ends.pdf"), flooding_pdf(1));
        ts::write_file(folder_.file("flood-forever.pdf"), flooding_pdf(1000));
        ts::write_file(folder_.file("huge.pdf"), huge_page_pdf());
    }

    ts::temp_folder folder_;
};

// Each request: the reply is what it must be, within the budget and a small margin; nothing in the
// folder around "dest" changes but "dest"; no child is left; the service's memory and each child's
// stay bounded.
TEST_F(PagepressHostile, HostileRequestsLeaveNothingBehind) {
    service s(tree_root + "/bin/Pagepress", folder_.path(), budget_s);
    ASSERT_TRUE(s.running()) << s.output();
    // The high-water mark right after start-up. Growth is measured against it, because the
    // absolute size depends on the build and the libraries loaded.
    const long baseline_kib = status_kib(s.pid(), "VmHWM");

    // Another file system for "dest", when there is one: the page is copied beside "dest" first.
    std::string other_fs;
    struct stat here {
    }, there{};
    // Different device numbers mean different file systems, between which a file cannot simply be
    // renamed into place. Without a second writable one the name stays empty and the case that
    // needs it is skipped.
    if (::stat(folder_.path().c_str(), &here) == 0 && ::stat("/dev/shm", &there) == 0 && here.st_dev != there.st_dev &&
        ::access("/dev/shm", W_OK) == 0) {
        other_fs = "/dev/shm/pagepress-" + std::to_string(::getpid());
        fs::create_directories(other_fs);
    }

    // Fills the surroundings of "dest" with links to victim.txt and with files whose names
    // resemble intermediate ones. Anything written through a link would change the victim's
    // content, and the snapshot would show it.
    const auto plant_beside = [](const std::string& dest) {
        return [dest](const std::string& root) {
            ts::write_file(root + "/victim.txt", "victim");
            fs::create_directories(fs::path(root + "/" + dest).parent_path());
            // Every name the renderer and the post-processor used to write beside "dest".
            for (const char* ext : {".png", ".jpg", ".tif", ".optimized"}) {
                // The link target is relative to the folder of "dest", so it reaches victim.txt
                // only if "dest" lies exactly one folder below the case's root, as plant/page.png
                // does.
                fs::create_symlink(fs::path("..") / "victim.txt", root + "/" + dest + ext);
            }
            ts::write_file(root + "/" + dest + ".unoptimized", "keep me");
            // The one planted file that a successful request has to replace; the .unoptimized file
            // above must keep its content.
            ts::write_file(root + "/" + dest, "the old page");
        };
    };
    const auto make_folder = [](const std::string& folder) {
        return [folder](const std::string& root) {
            fs::create_directories(root + "/" + folder);
            ts::write_file(root + "/" + folder + "/inside.txt", "inside");
        };
    };
    // "plant" prepares the case's folder and may be null. "error" is a fragment that must occur
    // somewhere in the reply, whereas a successful reply is compared as a whole.
    struct test_case {
        std::string name;
        std::string src;
        std::string format;
        std::string dest;  // below the case's own folder
        int page;
        std::function<void(const std::string&)> plant;
        int status;
        std::string error;  // "number" and, where there is one, "parameter" of the reply
        bool other_file_system = false;
    };
    const auto plant_node = [](const std::string& dest, mode_t kind) {
        return [dest, kind](const std::string& root) {
            fs::create_directories(fs::path(root + "/" + dest).parent_path());
            // A node of the null device of the case's own: nothing the system relies on is at stake.
            // Without the right to make devices, a FIFO stands in.
            const std::string path = root + "/" + dest;
            // FIFOs and sockets can be made by an ordinary user, devices usually not. The device
            // number is used for the character device alone; it is the pair of the null device.
            if (::mknod(path.c_str(), kind | 0666, kind == S_IFCHR ? makedev(1, 3) : 0) != 0 && kind == S_IFCHR) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            }
        };
    };
    const auto plant_link = [](const std::string& dest, const std::string& target) {
        return [dest, target](const std::string& root) {
            fs::create_directories(root + "/elsewhere");
            ts::write_file(root + "/elsewhere/victim.txt", "victim");
            ASSERT_EQ(::mkfifo((root + "/elsewhere/pipe").c_str(), 0600), 0);
            fs::create_directories(fs::path(root + "/" + dest).parent_path());
            // The page must replace the link itself. Writing through it would change victim.txt,
            // or block on the pipe, for which there is no reader.
            fs::create_symlink(root + "/elsewhere/" + target, root + "/" + dest);
        };
    };
    const std::string processing = R"("number":580005003)";
    const std::string not_a_file = R"("number":480000008,"message":"Parameter has incorrect value","parameter":"dest")";
    const std::string no_file_name = R"("number":480000009,"message":"Destination path is invalid","parameter":"dest")";
    // Several rows come in pairs, one raster and one SVG, because the two kinds produce their page
    // by different steps. The page numbers cover the int limit: 2147483647 is refused because page
    // + 1 would overflow, while 2147483646 is passed on and fails in the renderer as a page past
    // the end.
    const std::vector<test_case> cases = {
        {"links and files planted beside a png", "mine.pdf", "png", "plant/page.png", 0, plant_beside("plant/page.png"),
         200, ""},
        {"links and files planted beside an svg", "mine.pdf", "svg", "plant/page.svg", 1,
         plant_beside("plant/page.svg"), 200, ""},
        {"links planted beside a tiff", "mine.pdf", "tiff", "plant/page", 2, plant_beside("plant/page"), 200, ""},
        {"dest is a folder", "mine.pdf", "png", "folder", 0, make_folder("folder"), 480, no_file_name},
        {"dest is a folder, svg", "mine.pdf", "svga", "folder", 0, make_folder("folder"), 480, no_file_name},
        {"dest is a FIFO", "mine.pdf", "png", "in/page.png", 0, plant_node("in/page.png", S_IFIFO), 480, not_a_file},
        {"dest is a FIFO, svg", "mine.pdf", "svg", "in/page.svg", 0, plant_node("in/page.svg", S_IFIFO), 480,
         not_a_file},
        {"dest is a socket", "mine.pdf", "tiff", "in/page.tif", 0, plant_node("in/page.tif", S_IFSOCK), 480,
         not_a_file},
        {"dest is a device", "mine.pdf", "jpeg", "in/page.jpg", 0, plant_node("in/page.jpg", S_IFCHR), 480, not_a_file},
        {"dest is a link to a file elsewhere", "mine.pdf", "png", "in/page.png", 0,
         plant_link("in/page.png", "victim.txt"), 200, ""},
        {"dest is a link to a FIFO elsewhere, svg", "mine.pdf", "svgb", "in/page.svg", 0,
         plant_link("in/page.svg", "pipe"), 200, ""},
        {"dest is a link to a folder elsewhere", "mine.pdf", "tiff", "in/page", 0, plant_link("in/page", ""), 200, ""},
        {"dest ends in a slash", "mine.pdf", "png", "folder/", 0, make_folder("folder"), 480,
         R"("number":480000009,"message":"Destination path is invalid","parameter":"dest")"},
        {"dest ends in a slash, new folders", "mine.pdf", "jpeg", "new/deeper/", 0, nullptr, 480,
         R"("number":480000009,"message":"Destination path is invalid","parameter":"dest")"},
        {"dest is '..'", "mine.pdf", "png", "plant/..", 0, make_folder("plant"), 480,
         R"("number":480000009,"message":"Destination path is invalid","parameter":"dest")"},
        {"largest page number, png", "mine.pdf", "png", "new/page.png", 2147483647, nullptr, 480,
         R"("number":480000008,"message":"Parameter has incorrect value","parameter":"pageNumber")"},
        {"largest page number, svg", "mine.pdf", "svg", "new/page.svg", 2147483647, nullptr, 480,
         R"("number":480000008,"message":"Parameter has incorrect value","parameter":"pageNumber")"},
        {"page past the end, svg", "mine.pdf", "svg", "new/page.svg", 3, nullptr, 580, processing},
        {"largest readable page, png", "mine.pdf", "png", "new/page.png", 2147483646, nullptr, 580, processing},
        {"a failed request removes the folders it made", "mine.pdf", "svgb", "new/a/b/page.svg", 9, nullptr, 580,
         processing},
        {"error flood that ends", "flood-ends.pdf", "png", "flood/page.png", 0, nullptr, 200, ""},
        {"error flood past the budget", "flood-forever.pdf", "png", "flood/page.png", 0, nullptr, 580,
         R"("number":580005004,"message":"Child process timeout expired")"},
        {"tiny file, huge page", "huge.pdf", "png", "huge/page.png", 0, nullptr, 580, processing},
        {"tiny file, huge page, tiff", "huge.pdf", "tiff", "huge/page.tif", 0, nullptr, 580, processing},
        {"dest on another file system", "mine.pdf", "png", "plant/page.png", 1, plant_beside("plant/page.png"), 200, "",
         true},
    };
    int n = 0;
    bool device_refused = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_file_system && other_fs.empty()) {
            std::printf("no other writable file system: \"%s\" left out\n", c.name.c_str());
            continue;
        }
        // Each case has a numbered folder to itself, so what one case plants cannot disturb the
        // next. A skipped case uses up no number.
        const std::string root = (c.other_file_system ? other_fs : folder_.file("cases")) + "/" + std::to_string(n++);
        fs::create_directories(root);
        if (c.plant) c.plant(root);
        const std::string dest = root + "/" + c.dest;
        // Taken after planting, so the planted files are part of the expected state.
        const auto before = snapshot(root);

        // Started before the request, because the renderer may run for only a moment.
        child_memory_sampler sampler(s.pid());
        const auto start = std::chrono::steady_clock::now();
        const ts::http_response r = s.post("convert", convert_body(folder_.file(c.src), c.format, dest, c.page));
        const auto took = std::chrono::steady_clock::now() - start;
        const long child_peak_kib = sampler.finish();

        EXPECT_EQ(r.status, c.status) << r.body;
        // Remembered for the tries on the real null device after the loop. A service that replaced
        // such a node instead of refusing it would destroy /dev/null when run with enough rights.
        if (c.name == "dest is a device" && r.body.find(not_a_file) != std::string::npos) device_refused = true;
        if (c.status == 200) {
            EXPECT_EQ(r.body, "");
        } else {
            EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
        }
        // The budget of 4 seconds plus 1.5 for start, cleanup and a busy machine. This is the
        // limit that the document with the endless error output puts to the test.
        EXPECT_LT(took, std::chrono::seconds(budget_s) + 1500ms);
        // A refusal comes before any child runs.
        if (c.status == 480) {
            EXPECT_LT(took, 1s);
        }

        // Only "dest" may differ, and only on success.
        auto after = snapshot(root);
        if (c.status == 200) {
            const std::string name = fs::path(dest).lexically_relative(root).string();
            // The entry must begin with "file ", so a link that was there before has to be gone
            // and a regular file has to stand in its place.
            ASSERT_TRUE(after.count(name) && after[name].rfind("file ", 0) == 0) << "no page at dest";
            after.erase(name);
            auto expected = before;
            expected.erase(name);
            // The folders above "dest" are made when missing.
            for (fs::path up = fs::path(name).parent_path(); !up.empty(); up = up.parent_path()) {
                // A destination flood/page.png adds the entry "flood" to the expected state. The
                // loop climbs until the relative path is used up, and leaves folders that existed
                // before as they were.
                if (!expected.count(up.string())) expected[up.string()] = "folder";
            }
            EXPECT_EQ(after, expected);
            // A page that is there but unreadable would satisfy the snapshot, so a tool has to
            // open it as well.
            if (c.format == "svg") {
                EXPECT_EQ(run_tool("/usr/bin/xmllint", {"--noout", dest}).code, 0);
            } else {
                EXPECT_EQ(run_tool("/usr/bin/identify", {dest}).code, 0);
            }
        } else {
            // Covers the folders too: for new/a/b/page.svg all three new folders must have been
            // removed again after the failure.
            EXPECT_EQ(after, before);
        }

        EXPECT_TRUE(children_of(s.pid()).empty()) << "a child of the service outlived the request";
        // Looks for any process with the folder's path in its command line, which also finds one
        // that has left the service's process tree.
        EXPECT_TRUE(processes_naming(folder_.path(), s.pid()).empty()) << "a process of the request still runs";
        EXPECT_TRUE(fs::is_empty(folder_.file("tmp/capture"))) << "the request's own folder was left";
        // The values are in KiB, so 2048 shifted by 10 is 2 GiB. The next limit, 64 shifted by 10,
        // is 64 MiB of growth for the service over the whole table.
        EXPECT_LE(child_peak_kib, 2048L << 10) << "the renderer's address space went past its cap";
        EXPECT_LT(status_kib(s.pid(), "VmHWM") - baseline_kib, 64L << 10) << "the service grew";
    }
    // The null device itself, once a node of its kind was seen refused: it stays a device.
    struct stat null_device {};
    ASSERT_TRUE(::lstat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode));
    EXPECT_TRUE(device_refused);
    for (const char* format : {"png", "svg", "tiff"}) {
        // Without a refusal in the loop the real device is not put at risk.
        if (!device_refused) break;
        const ts::http_response r = s.post("convert", convert_body(folder_.file("mine.pdf"), format, "/dev/null", 0));
        EXPECT_NE(r.body.find(not_a_file), std::string::npos) << r.body;
        // Checked after each format, so a changed device stops the test before the next request.
        ASSERT_TRUE(::lstat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode));
    }

    const std::string log = s.log();
    // The documents with endless error output must have been cut short in the capture, and the log
    // has to say so.
    EXPECT_NE(log.find("\"msg\":\"Child process output cut\""), std::string::npos);
    if (!other_fs.empty()) fs::remove_all(other_fs);
}

// A tree of the test's own around a copy of the program: a renderer that records its arguments,
// drops the image size limit (so this renderer "accepts" it) and hangs on request; no document
// information tool and no post-processor.
class PagepressOwnTree : public ::testing::Test {
protected:
    // Builds a second program tree. The copied program uses the modules of the tree it lies in, so
    // replacing a tool there changes what the service runs without touching the built tree.
    void SetUp() override {
        fs::create_directories(tree("bin"));
        fs::create_directories(tree("modules/poppler"));
        fs::copy_file(tree_root + "/bin/Pagepress", tree("bin/Pagepress"));
        // The script picks its behaviour from names in its argument line, so a document's file
        // name decides whether it hangs, leaves a process behind or just renders. The loop near
        // the end takes each argument off the front and puts it back at the end, except
        // -svgMaxImageSize and the value after it. The real renderer thus gets the rest in the
        // original order, while the record at the top still shows the full line.
        ts::write_file(tree("modules/poppler/pdftocairo"),
                       "#!/bin/sh\n"
                       "echo \"$*\" >> '" +
                           tree("renderer-args") +
                           "'\n"
                           // Documents named for it leave a process behind that writes its pid and
                           // sleeps: in a session of its own, or as a plain background child.
                           "case \"$*\" in\n"
                           "  *setsid-*) /usr/bin/setsid /bin/sh -c 'echo $$ > \"$0\"; exec /bin/sleep 100' '" +
                           tree("descendant.pid") +
                           "' & ;;\n"
                           "  *background-*) /bin/sh -c 'echo $$ > \"$0\"; exec /bin/sleep 100' '" +
                           tree("descendant.pid") +
                           "' & ;;\n"
                           "esac\n"
                           "case \"$*\" in *setsid-*|*background-*)\n"
                           "  while [ ! -s '" +
                           tree("descendant.pid") +
                           "' ]; do /bin/sleep 0.01; done;;\n"
                           "esac\n"
                           "case \"$*\" in *-stuck.pdf*) exec /bin/sleep 100;; esac\n"
                           "case \"$*\" in *slow.pdf*)\n"
                           "  echo $$ > '" +
                           tree("renderer.pid") +
                           "'\n"
                           "  /bin/sleep 100 & echo $! > '" +
                           tree("grandchild.pid") +
                           "'\n"
                           "  wait; exit 0;;\n"
                           "esac\n"
                           // Ends by itself a little before a one-second budget runs out.
                           "case \"$*\" in *nearly.pdf*) /bin/sleep 0.9;; esac\n"
                           "skip=0\n"
                           "for a in \"$@\"; do\n"
                           "  shift\n"
                           "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
                           "  if [ \"$a\" = -svgMaxImageSize ]; then skip=1; continue; fi\n"
                           "  set -- \"$@\" \"$a\"\n"
                           "done\n"
                           "exec /usr/bin/pdftocairo \"$@\"\n");
        // The file was written as plain data; without the execute permission the service could not
        // start it.
        fs::permissions(tree("modules/poppler/pdftocairo"), fs::perms::owner_all);
        make_pdf(folder_.path(), folder_.file("slow.pdf"));
        // All have the same three pages as slow.pdf; the name alone makes the difference.
        // "quick.pdf" matches none of the script's patterns and is rendered without delay.
        for (const char* name : {"quick.pdf", "nearly.pdf", "setsid-ends.pdf", "background-ends.pdf",
                                 "setsid-stuck.pdf", "background-stuck.pdf"}) {
            fs::copy_file(folder_.file("slow.pdf"), folder_.file(name));
        }
    }

    std::string tree(const std::string& name) const { return folder_.file("tree/" + name); }
    // Puts a tool of the test's own (a shell script) at `name` in the tree.
    void install_tool(const std::string& name, const std::string& script) const {
        ts::write_file(tree(name), script);
        fs::permissions(tree(name), fs::perms::owner_all);
    }
    // The renderer's recorded command lines, the start-up probe's first, with the name of each
    // request's own folder replaced by "request-*".
    std::vector<std::string> renderer_args() const {
        std::vector<std::string> lines = ts::read_lines(tree("renderer-args"));
        // The six characters differ from request to request. Putting a fixed text in their place
        // lets the tests compare whole command lines.
        for (auto& line : lines) line = std::regex_replace(line, std::regex("request-[A-Za-z0-9]{6}/"), "request-*/");
        return lines;
    }
    // Where the renderer writes a request's page.
    std::string work(const std::string& name) const { return folder_.file("tmp/capture/request-*/" + name); }

    ts::temp_folder folder_;
};

// The fake renderer starts a background process and waits for it, so killing the renderer alone
// would leave the other one running for 100 seconds. Both process ids were written to files before
// the wait and can be checked after the reply.
TEST_F(PagepressOwnTree, TimeOutKillsTheRendererAndWhatItStarted) {
    service s(tree("bin/Pagepress"), folder_.path(), 1);
    ASSERT_TRUE(s.running()) << s.output();
    const auto start = std::chrono::steady_clock::now();
    const ts::http_response r =
        s.post("convert", convert_body(folder_.file("slow.pdf"), "png", folder_.file("out/p.png"), 0));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 580);
    EXPECT_EQ(r.body, R"({"data":{"error":{"number":580005004,"message":"Child process timeout expired"}}})");
    // Adds up to 2.525 seconds, far below the 100 seconds the script would sleep.
    EXPECT_LT(took, 1000ms + 25ms + 1500ms);  // the budget, one poll, and room for a loaded machine
    const pid_t renderer = std::stoi(ts::read_file(tree("renderer.pid")));
    const pid_t grandchild = std::stoi(ts::read_file(tree("grandchild.pid")));
    EXPECT_TRUE(is_gone(renderer));
    EXPECT_TRUE(is_gone(grandchild)) << "the renderer's own child outlived the time-out";
    EXPECT_TRUE(fs::is_empty(folder_.file("tmp/capture")));
}

// An SVG request whose renderer uses up the whole budget: the post-processor (one that would
// hang, with a child of its own) never gets time it could outlive the request with.
TEST_F(PagepressOwnTree, ARendererThatUsesTheWholeBudgetLeavesThePostProcessorNone) {
    // Each run appends two process ids, its own and its child's. The file is therefore also the
    // evidence whether the post-processor was started at all.
    install_tool("modules/Svgpolish",
                 "#!/bin/sh\n"
                 "echo $$ >> '" +
                     tree("postprocessor.pids") +
                     "'\n"
                     "/bin/sleep 100 & echo $! >> '" +
                     tree("postprocessor.pids") +
                     "'\n"
                     "wait\n");
    service s(tree("bin/Pagepress"), folder_.path(), 1);
    ASSERT_TRUE(s.running()) << s.output();
    const std::string timeout = R"({"data":{"error":{"number":580005004,"message":"Child process timeout expired"}}})";
    const std::string failure = R"({"data":{"error":{"number":580005003,"message":"Image processing failure"}}})";

    // Past the budget: the renderer and its child are killed, the post-processor never starts.
    auto start = std::chrono::steady_clock::now();
    ts::http_response r =
        s.post("convert", convert_body(folder_.file("slow.pdf"), "svg", folder_.file("out/slow.svg"), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms + 25ms + 1500ms);
    EXPECT_EQ(r.status, 580);
    EXPECT_EQ(r.body, timeout);
    // The ids come from files written by the script, not from the service, so the check does not
    // depend on what the service believes it has killed.
    EXPECT_TRUE(is_gone(std::stoi(ts::read_file(tree("renderer.pid")))));
    EXPECT_TRUE(is_gone(std::stoi(ts::read_file(tree("grandchild.pid")))));
    EXPECT_FALSE(fs::exists(tree("postprocessor.pids"))) << "the post-processor started after the budget was spent";
    EXPECT_FALSE(fs::exists(folder_.file("out/slow.svg")));

    // Ending just in time: the post-processor gets what is left (a poll or two) and is killed with
    // its child; with no output the request fails (which of the two answers depends on whether the
    // renderer's last poll fell inside the budget on a loaded machine).
    start = std::chrono::steady_clock::now();
    // This renderer sleeps 0.9 seconds of the one-second budget and then renders. What is left is
    // far less than the post-processor's 100-second sleep, so it has to be cut off too.
    r = s.post("convert", convert_body(folder_.file("nearly.pdf"), "svg", folder_.file("out/nearly.svg"), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms + 25ms + 1500ms);
    EXPECT_EQ(r.status, 580);
    // Both answers are accepted because the timing near the end of the budget is not exact; the
    // line printed below shows which path this run took.
    EXPECT_TRUE(r.body == failure || r.body == timeout) << r.body;
    const std::vector<std::string> pids = ts::read_lines(tree("postprocessor.pids"));
    std::printf("renderer ending near the budget: %s, post-processor %s\n",
                r.body == failure ? "580005003" : "580005004", pids.empty() ? "not started" : "started and killed");
    for (const std::string& pid : pids) {
        if (!pid.empty()) {
            EXPECT_TRUE(is_gone(std::stoi(pid))) << "post-processor process " << pid << " outlived the request";
        }
    }
    // With no finished page the destination must stay empty, even though the renderer itself may
    // have succeeded.
    EXPECT_FALSE(fs::exists(folder_.file("out/nearly.svg")));
    EXPECT_TRUE(children_of(s.pid()).empty()) << "a child of the service outlived the request";
    EXPECT_TRUE(fs::is_empty(folder_.file("tmp/capture")));
}

// Whatever the renderer leaves running ends with the request, whether the renderer finished or
// was killed at the time-out.
TEST_F(PagepressOwnTree, NothingTheRendererStartsOutlivesTheRequest) {
    service s(tree("bin/Pagepress"), folder_.path(), 2);
    ASSERT_TRUE(s.running()) << s.output();
    struct test_case {
        std::string pdf;
        std::string format;
        int status;
    };
    // The setsid documents leave a process in a session of its own, which a signal to the
    // renderer's process group would not reach. The "ends" documents finish normally, so leftovers
    // have to be ended after a success as well as after a time-out.
    const std::vector<test_case> cases = {
        {"setsid-ends.pdf", "png", 200},     {"background-ends.pdf", "png", 200},
        {"background-ends.pdf", "svg", 580},  // no post-processor in this tree: the request fails after the render
        {"setsid-stuck.pdf", "png", 580},    {"background-stuck.pdf", "jpeg", 580},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf + " " + c.format);
        // An id from the previous case would satisfy the script's wait for this file and make the
        // check below look at the wrong process.
        fs::remove(tree("descendant.pid"));
        const auto start = std::chrono::steady_clock::now();
        const ts::http_response r = s.post(
            "convert", convert_body(folder_.file(c.pdf), c.format, folder_.file("out/" + c.pdf + "." + c.format), 0));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms + 1500ms);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.pdf.find("stuck") != std::string::npos) {
            EXPECT_EQ(r.body, R"({"data":{"error":{"number":580005004,"message":"Child process timeout expired"}}})");
        }
        // On a loaded machine a stuck renderer can reach its time-out before its child wrote the
        // pid; a child still alive writes it soon after, one killed first never does.
        std::string pid_text = ts::read_file(tree("descendant.pid"));
        // Gives a surviving process another second (100 times 10 ms) to write its id, so that a
        // survivor is not overlooked just because it was slow.
        for (int i = 0; pid_text.empty() && i < 100; ++i) {
            std::this_thread::sleep_for(10ms);
            pid_text = ts::read_file(tree("descendant.pid"));
        }
        if (!pid_text.empty()) {
            const pid_t descendant = std::stoi(pid_text);
            EXPECT_TRUE(is_gone(descendant)) << "process " << descendant << " outlived the request";
        } else {
            // Only the documents that get stuck may lack an id. For the others the script waits
            // until the file has content before it goes on, so a missing id there means that the
            // script did not run as intended.
            EXPECT_NE(c.pdf.find("stuck"), std::string::npos) << "a renderer that ends waits for its child's pid";
        }
        EXPECT_TRUE(fs::is_empty(folder_.file("tmp/capture")));
    }
}

TEST_F(PagepressOwnTree, MissingToolsAndTheImageSizeLimit) {
    // The extra member sets a limit of 6000 for the service, which the requests below then keep,
    // replace or switch off.
    service s(tree("bin/Pagepress"), folder_.path(), 30, "\"svgMaxImageSize\":6000,");
    ASSERT_TRUE(s.running()) << s.output();
    const std::string quick = folder_.file("quick.pdf");

    // No document information tool: it cannot be started.
    ts::http_response r = s.post("documentAttributes",
                                 "{\"data\":{\"src\":" + json_text(quick) + ",\"confidence\":0,\"password\":null}}");
    // A tool that cannot be started has a number of its own, 580005002, apart from the 580005003
    // of a tool that ran and failed.
    EXPECT_EQ(r.body, R"({"data":{"error":{"number":580005002,"message":"Can't run child process"}}})");

    // No post-processor: the page is rendered, nothing finishes it, and nothing is left behind: not
    // the rendered page, not the folder made for "dest".
    r = s.post("convert", convert_body(quick, "svg", folder_.file("out/p.svg"), 0));
    EXPECT_EQ(r.body, R"({"data":{"error":{"number":580005003,"message":"Image processing failure"}}})");
    // The folder was made for this request, so it has to go when the request fails. The check must
    // precede the successful requests below, which create it again.
    EXPECT_FALSE(fs::exists(folder_.file("out")));
    EXPECT_TRUE(fs::is_empty(folder_.file("tmp/capture")));

    // This renderer takes the limit: the configured one, a request's own, none for 0, for every format.
    EXPECT_EQ(s.post("convert", convert_body(quick, "png", folder_.file("out/a.png"), 0)).status, 200);
    EXPECT_EQ(
        s.post("convert", convert_body(quick, "jpeg", folder_.file("out/b.jpg"), 1, ",\"svgMaxImageSize\":123")).status,
        200);
    EXPECT_EQ(
        s.post("convert", convert_body(quick, "png", folder_.file("out/c.png"), 2, ",\"svgMaxImageSize\":0")).status,
        200);
    EXPECT_EQ(
        s.post("convert", convert_body(quick, "png", folder_.file("out/d.png"), 2, ",\"svgMaxImageSize\":null")).status,
        200);
    const auto args = renderer_args();
    // One line from the start-up probe and one from each of the five convert requests. The failed
    // SVG request is among them, because its renderer did run; the documentAttributes request did
    // not use the renderer.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[1], "-svg -f 1 -l 1 -nocrop -svgMaxImageSize 6000 " + quick + " " + work("page.unoptimized"));
    EXPECT_EQ(args[2], "-png -scale-to 0 -f 1 -singlefile -svgMaxImageSize 6000 " + quick + " " + work("page"));
    EXPECT_EQ(args[3], "-jpeg -scale-to 0 -f 2 -singlefile -svgMaxImageSize 123 " + quick + " " + work("page"));
    // A limit of 0 in the request drops the option, while null in the next line counts as not
    // given and falls back to the configured 6000.
    EXPECT_EQ(args[4], "-png -scale-to 0 -f 3 -singlefile " + quick + " " + work("page"));
    EXPECT_EQ(args[5], "-png -scale-to 0 -f 3 -singlefile -svgMaxImageSize 6000 " + quick + " " + work("page"));
    for (const char* name : {"a.png", "b.jpg", "c.png", "d.png"}) {
        EXPECT_TRUE(fs::is_regular_file(folder_.file(std::string("out/") + name))) << name;
    }
    // The notice must be absent, since the script accepted the option in the start-up probe.
    EXPECT_EQ(s.log().find("The renderer does not accept -svgMaxImageSize"), std::string::npos);
}

// The document information tool writes its outputs where every child of a request does: into the
// request's own folder, a fresh one for each request, gone when the request ends.
TEST_F(PagepressOwnTree, DocumentAttributesCapturesStayInTheRequestsFolder) {
    // Where its standard output and error go, as the shell that becomes the tool sees them.
    install_tool("modules/poppler/pdfinfo",
                 "#!/bin/sh\n"
                 "out=$(readlink /proc/$$/fd/1)\n"
                 "err=$(readlink /proc/$$/fd/2)\n"
                 "printf '%s\\n%s\\n' \"$out\" \"$err\" >> '" +
                     tree("captures") +
                     "'\n"
                     "exec /usr/bin/pdfinfo \"$@\"\n");
    service s(tree("bin/Pagepress"), folder_.path(), 30);
    ASSERT_TRUE(s.running()) << s.output();
    const std::string body =
        "{\"data\":{\"src\":" + json_text(folder_.file("quick.pdf")) + ",\"confidence\":0,\"password\":null}}";
    // Two identical requests, to see that the second one does not reuse the folder of the first.
    for (int i = 0; i < 2; ++i) {
        const ts::http_response r = s.post("documentAttributes", body);
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("\"pageCount\":3,"), std::string::npos) << r.body;
    }
    const std::vector<std::string> captures = ts::read_lines(tree("captures"));
    // Two requests with two lines each, output first and then error. The script reads the links
    // through $$, which stays the shell's own id inside $(...); the readlink process itself has
    // its output connected to a pipe and would report that instead.
    ASSERT_EQ(captures.size(), 4u);
    // The links in /proc give resolved paths, so the expected folder has to be resolved too, or a
    // symbolic link in the temporary path would break the comparison.
    const std::string capture_root = fs::canonical(folder_.file("tmp/capture")).string();
    const std::regex in_request_folder(capture_root + "/(request-[A-Za-z0-9]{6})/[^/]+");
    std::vector<std::string> folders;
    for (const std::string& path : captures) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(path, m, in_request_folder)) << path;
        folders.push_back(m[1]);
    }
    EXPECT_EQ(folders[0], folders[1]) << "one request, one folder";
    EXPECT_EQ(folders[2], folders[3]);
    EXPECT_NE(folders[0], folders[2]) << "each request gets a folder of its own";
    EXPECT_TRUE(fs::is_empty(folder_.file("tmp/capture")));
}

TEST_F(PagepressOwnTree, CropBoxOption) {
    service s(tree("bin/Pagepress"), folder_.path(), 30, "\"useCropBox\":true,\"svgMaxImageSize\":0,");
    ASSERT_TRUE(s.running()) << s.output();
    const std::string quick = folder_.file("quick.pdf");
    EXPECT_EQ(s.post("convert", convert_body(quick, "tiff", folder_.file("out/a.tif"), 0, ",\"size\":50")).status, 200);
    // The reply is not looked at: this tree has no post-processor, so the request cannot succeed,
    // but by then the renderer has recorded its arguments.
    s.post("convert", convert_body(quick, "svg", folder_.file("out/b.svg"), 0));
    const auto args = renderer_args();
    ASSERT_EQ(args.size(), 3u);
    // The option works in opposite ways for the two kinds: raster pages gain -cropbox, while SVG
    // pages lose the -nocrop they have otherwise. The configured limit of 0 keeps -svgMaxImageSize
    // out of both lines.
    EXPECT_EQ(args[1],
              "-tiff -tiffcompression lzw -scale-to 50 -f 1 -singlefile -cropbox " + quick + " " + work("page"));
    EXPECT_EQ(args[2], "-svg -f 1 -l 1 " + quick + " " + work("page.unoptimized"));
}

TEST(PagepressStart, ConfigurationIsCheckedAtStartUp) {
    ts::temp_folder folder;
    ts::write_file(folder.file("file"), "x");
    const std::string common =
        R"("address":"127.0.0.1","port":1,"threadCount":1,"logFileLocation":"log/p.log","logLevel":30)";
    struct test_case {
        std::string members;
        std::string message;
    };
    // Each row has one wrong or absent member, so the message can be matched to it. The timeout is
    // in seconds: 2147484 would be 2147484000 milliseconds, more than the 2147483647 an int holds,
    // whereas 2147483 would still fit. In "file/sub/" the first part is a regular file, so the
    // folder cannot be made.
    const std::vector<test_case> cases = {
        {R"("tempFileLocation":"tmp")", "Parameter 'processingTimeout' is required"},
        {R"("tempFileLocation":"tmp","processingTimeout":0)", "Parameter 'processingTimeout' invalid value 0"},
        {R"("tempFileLocation":"tmp","processingTimeout":2147484)",
         "Parameter 'processingTimeout' invalid value 2147484"},
        {R"("tempFileLocation":"tmp","processingTimeout":"5")",
         "Parameter 'processingTimeout' value has unexpected non integer type"},
        {R"("tempFileLocation":"tmp","processingTimeout":5,"svgMaxImageSize":-1)",
         "Parameter 'svgMaxImageSize' invalid value -1"},
        {R"("tempFileLocation":"tmp","processingTimeout":5,"svgMaxImageSize":1.5)",
         "Parameter 'svgMaxImageSize' value has unexpected non integer type"},
        {R"("tempFileLocation":"tmp","processingTimeout":5,"useCropBox":"true")",
         "Parameter 'useCropBox' value has unexpected non bool type"},
        {R"("processingTimeout":5)", "Parameter 'tempFileLocation' not found in the configuration file"},
        {R"("tempFileLocation":7,"processingTimeout":5)",
         "Parameter 'tempFileLocation' value has unexpected non string type"},
        {R"("tempFileLocation":"file/sub/","processingTimeout":5)",
         "Cant't create directory(ies): " + folder.file("file/sub")},
        {R"("tempFileLocation":"tmp","processingTimeout":5,"childMemoryLimit":-1)",
         "Parameter 'childMemoryLimit' invalid value -1"},
        {R"("tempFileLocation":"tmp","processingTimeout":5,"childMemoryLimit":"2048")",
         "Parameter 'childMemoryLimit' value has unexpected non integer type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        ts::write_file(folder.file("p.json"), "{" + common + "," + c.members + "}");
        ts::child_process p(tree_root + "/bin/Pagepress", {"-r", "console", "-c", folder.file("p.json")});
        // The program has to end by itself with 1. One that accepted the configuration would keep
        // running, and the wait would then give no exit code, which is unequal as well.
        EXPECT_EQ(p.wait(30s), std::optional<int>(1));  // a failed start is the program's failure
        // Both the particular message and the general one must appear on standard error, since a
        // start that fails this way is seen on the console.
        EXPECT_NE(p.stderr_text().find(c.message), std::string::npos) << p.stderr_text();
        EXPECT_NE(p.stderr_text().find("Configuration file validation returns error"), std::string::npos);
    }
}

}  // namespace
