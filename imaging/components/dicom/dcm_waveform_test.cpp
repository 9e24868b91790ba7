// Waveform objects read as vector pages, with the stand-in of the vector component bound in
// process (vect_component.h): pydicom's 12-lead ECG drawn as traces whose drawn heights, read back
// through their range labels, are pydicom's waveform_array; the SVG of the drawing judged by
// xmllint and rsvg-convert; the header read and page count; fixtures made with pydicom whose
// counts the data does not bear, refused at once; degenerate ranges; no component.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dcm_read.h"
#include "dcm_waveform.h"
#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "med_testing.h"
#include "model/dib_info.h"
#include "model/vector_page.h"
#include "runtime/vectman.h"
#include "vect_component.h"

namespace {

using namespace med_test;
using pxcore_testing::read_file;

// The one script plays three parts below: "write" makes the fixtures, "ecg" prints the path of the
// 12-lead recording, and "oracle" prints the values the traces are checked against.
const std::string kScript = std::string(QVX_SOURCE_DIR) + "/imaging/components/dicom/waveform_fixtures.py";

std::string python(const std::string& arguments) { return output_of("/usr/bin/python3 " + kScript + " " + arguments); }

// The script's answer ends in a newline, which must go before the text can serve as a file name.
// The empty() test comes first because back() on an empty string is undefined.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// pydicom's values of an item: one row per channel.
std::vector<std::vector<double>> oracle(const std::string& file, int page) {
    // The script prints the channel count, the sample count, then the values channel after
    // channel. With no output both counts are 0 and the result is empty, so the callers' size
    // checks fail rather than an index.
    std::istringstream in(python("oracle " + file + " " + std::to_string(page)));
    int64_t channels = 0, samples = 0;
    in >> channels >> samples;
    std::vector<std::vector<double>> rows(static_cast<size_t>(channels), std::vector<double>(samples));
    for (auto& row : rows)
        for (double& v : row) in >> v;
    return rows;
}

// On Linux ru_maxrss is the highest resident size so far, in kilobytes. It does not fall when
// memory is freed, so the difference of two readings shows how far the peak rose between them,
// even for a block already released.
int64_t peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Shares one set of fixtures and one filter registration among its tests. The vector component is
// bound in process, so a test can look straight into the drawing the reader made and count the
// drawings still alive.
class Waveform : public Hooked {
protected:
    // The base suite is set up first and the component's table bound next, before the vector
    // filter is registered. The fixtures are written once here since each run of the script starts
    // a Python process.
    static void SetUpTestSuite() {
        Hooked::SetUpTestSuite();
        bind_vect(vect_stand_in::table());
        ASSERT_EQ(ORb_vectman_filter_register(vect_stand_in::filter), 0);
        // The DICOM filter may already be registered in this process. registered_ remembers
        // whether this suite added it, so that the teardown takes away just its own registration.
        if (!ORb_fltrm_filter_check(FLTRM_KIND_FORMAT, med::kDicomFormat)) {
            ASSERT_EQ(ORb_fltrm_filter_register(med::DCM_filter_info), 0);
            registered_ = true;
        }
        fixtures_ = new temp_dir("wavefix");
        python("write " + fixtures_->file(""));
        ecg_ = trimmed(python("ecg"));
    }
    // Undoes the setup: the filters go first, then the fixtures, and the base class is torn down
    // last. fixtures_ is set back to null so that no stale pointer outlives the suite.
    static void TearDownTestSuite() {
        ORb_vectman_filter_unregister(VECTMAN_BY_FORMAT, 68);
        if (registered_) ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, med::kDicomFormat);
        delete fixtures_;
        fixtures_ = nullptr;
        bind_core();
        Hooked::TearDownTestSuite();
    }
    // Binds the table again before each test, because WithoutTheComponentTheReadFails leaves it
    // unbound when it ends.
    void SetUp() override {
        Hooked::SetUp();
        bind_vect(vect_stand_in::table());
    }
    static std::string fixture(const std::string& name) { return fixtures_->file(name); }

    static inline bool registered_ = false;
    static inline temp_dir* fixtures_ = nullptr;
    static inline std::string ecg_;
};

// Null for an image that is no vector page, so tests assert on the result before using it. The
// drawing belongs to the image and is gone once the image_ref that holds the image is.
const vect_drawing* drawing_of(HIORRA image) {
    return iPX_image_is_CAD(image) ? static_cast<const vect_drawing*>(ORb_vector_data_get(image)) : nullptr;
}

// The pointers lead into d.objects and keep its order, so the j-th polyline is taken as the trace
// of channel j.
std::vector<const vect_object*> of_kind(const vect_drawing& d, int32_t kind) {
    std::vector<const vect_object*> found;
    for (const vect_object& o : d.objects)
        if (o.kind == kind) found.push_back(&o);
    return found;
}

// The text standing at (x, y), or "" when none does.
std::string text_at(const vect_drawing& d, double x, double y) {
    // Comparing doubles exactly works here because the positions are built from whole numbers,
    // which a double holds without rounding. The first text at the spot wins.
    for (const vect_object* o : of_kind(d, VECT_OBJECT_TEXT))
        if (o->x == x && o->y == y) return o->text;
    return {};
}

// What channel j's trace shows at each sample, in its units: the drawn height within the band of
// 100 units whose ends the range labels name. Labels in millivolts give microvolts when asked.
std::vector<double> shown(const vect_drawing& d, const vect_object& trace, int64_t j, double factor) {
    // Channel 0 has its labels at y -70 and -140 and its band from -150 up to -50. With the labels
    // 2 and -1, a point drawn at -50 reads -1 + 100 / 100 × 3 = 2, one at -150 reads -1, and one a
    // third of the way up reads 0. A missing label counts as 0, since atof gives 0 for empty text.
    const double high = std::atof(text_at(d, 0, -70.0 - 150.0 * j).c_str());
    const double low = std::atof(text_at(d, 0, -140.0 - 150.0 * j).c_str());
    const double bottom = -150.0 * (j + 1);
    std::vector<double> values;
    for (const vect_point& p : trace.points)
        values.push_back(factor * (low + (trace.drawn(p).y - bottom) / 100 * (high - low)));
    return values;
}

// ---- the 12-lead ECG --------------------------------------------------------------------------

TEST_F(Waveform, EcgDrawsTwelveTracesOfPydicomsValues) {
    ASSERT_FALSE(ecg_.empty());
    const auto expected = oracle(ecg_, 1);
    ASSERT_EQ(expected.size(), 12u);
    // The count of live drawings is taken before the load and compared again after the inner
    // block, where image_ref has let the image go. A drawing that was not released shows up as a
    // difference.
    const int live = vect_stand_in::live();
    {
        HIORRA loaded = nullptr;
        ASSERT_EQ(med::DCM_load_file(ecg_.c_str(), &loaded, 9998, 1), 0) << error_codes().size();
        image_ref image(loaded);
        ASSERT_NE(image.h, nullptr);
        EXPECT_EQ(vect_stand_in::live(), live + 1);
        EXPECT_NE(data_set_of(image.h), nullptr);
        const PXDIB* dib = page_dib(image.h);
        // 10000 samples give a width of 10100, and 12 channels a height of 12 × 150 + 290 = 2090.
        EXPECT_EQ(DIB_width_get(dib), 10000 + 100);
        EXPECT_EQ(DIB_height_get(dib), 12 * 150 + 290);
        const vect_drawing* d = drawing_of(image.h);
        ASSERT_NE(d, nullptr);

        const auto traces = of_kind(*d, VECT_OBJECT_POLYLINE);
        ASSERT_EQ(traces.size(), 12u);
        for (size_t j = 0; j < traces.size(); ++j) {
            SCOPED_TRACE(j);
            // Each channel takes 150 units downwards, so the labels of channel 1 stand at -220 and
            // -290, those of channel 2 at -370 and -440.
            EXPECT_EQ(text_at(*d, 0, -70.0 - 150.0 * j), "2");
            EXPECT_EQ(text_at(*d, 0, -140.0 - 150.0 * j), "-1");
            ASSERT_EQ(traces[j]->points.size(), 10000u);
            // One unit of x per sample, starting at 50: the last of 10000 samples stands at 50 +
            // 9999 = 10049.
            EXPECT_EQ(traces[j]->points.front().x, 50);
            EXPECT_EQ(traces[j]->points.back().x, 10049);
            // The labels are in millivolts and the expected values in microvolts, hence the factor
            // 1000. The limit of 1.0 below is therefore one microvolt, on a range of 3000.
            const std::vector<double> values = shown(*d, *traces[j], static_cast<int64_t>(j), 1000);
            double worst = 0;
            for (size_t k = 0; k < values.size(); ++k) worst = std::fmax(worst, std::fabs(values[k] - expected[j][k]));
            EXPECT_LE(worst, 1.0);
            // Samples beyond the labelled range may leave their band, but not by much: channel 0,
            // with its band from -150 to -50, has to stay within -350 and 100. ASSERT stops at the
            // first stray point instead of reporting up to 10000 of them.
            for (const vect_point& p : traces[j]->points) {
                const double y = traces[j]->drawn(p).y;
                ASSERT_TRUE(y >= -150.0 * (j + 1) - 200 && y <= -150.0 * j + 100);
            }
        }
        EXPECT_EQ(text_at(*d, 0, 0), "Anonymous ID 642341");
        // Ten labelled seconds under the traces, the last at 9 s.
        int seconds = 0;
        // The comparison adds 1 for each text on the row of second labels, which stands 40 units
        // below the last band, at -1840.
        for (const vect_object* o : of_kind(*d, VECT_OBJECT_TEXT)) seconds += o->y == -150.0 * 12 - 40;
        EXPECT_EQ(seconds, 10);
        // At 1000 samples a second, second s is labelled at x = 1000 × s + 51, so 9 stands at
        // 9051.
        EXPECT_EQ(text_at(*d, 9000 + 51, -150.0 * 12 - 40), "9");
        // Made first, shown whole last.
        ASSERT_FALSE(d->calls.empty());
        EXPECT_EQ(d->calls.front(), "drawing_create");
        EXPECT_EQ(d->calls.back(), "view_set");
        ASSERT_TRUE(d->has_view);
        EXPECT_GE(d->view[2], 10000);

        // The SVG a person opens: well-formed, and drawn by rsvg-convert.
        temp_dir dir("wavesvg");
        const std::string svg = dir.file("ecg.svg"), png = dir.file("ecg.png");
        std::ofstream(svg) << vect_stand_in::svg(*d);
        // Both tools are optional: where one is not installed its check is skipped, and the rest
        // of the test still counts.
        if (pxcore_testing::tool_available("xmllint")) {
            EXPECT_TRUE(pxcore_testing::run("xmllint --noout " + svg));
        }
        if (pxcore_testing::tool_available("rsvg-convert")) {
            EXPECT_TRUE(pxcore_testing::run("rsvg-convert -o " + png + " " + svg));
            EXPECT_GT(read_file(png).size(), 1000u);
        }
    }
    // The page released its drawing through the vector filter.
    EXPECT_EQ(vect_stand_in::live(), live);
}

TEST_F(Waveform, PagesAreTheMultiplexGroups) {
    const std::vector<uint8_t> bytes = read_file(ecg_);
    IO_context_scope io;
    // The stream works on the vector's memory instead of a file. bytes is declared before io, so
    // it is destroyed after it and the stream does not outlive its data.
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                  static_cast<int64_t>(bytes.size()));
    fltrm_file_state* state = nullptr;
    uint32_t pages = 0;
    EXPECT_EQ(med::DCM_filter_page_count(io.get(), nullptr, &pages, &state), 0);
    EXPECT_EQ(pages, 2u);
    // Counting the pages of a waveform object leaves no file state behind, so there is nothing to
    // release here.
    EXPECT_EQ(state, nullptr);

    struct row {
        int32_t page;
        int64_t width, height, code;
    };
    // The widths are 10000 + 100 and 1200 + 100 samples, and both groups have 12 channels, hence
    // 2090 twice. Page 3 lies past the two groups and has to give -2005.
    for (const row& r : {row{1, 10100, 2090, 0}, row{2, 1300, 2090, 0}, row{3, 0, 0, -2005}}) {
        SCOPED_TRACE(r.page);
        KR_error_clear();
        PXDIB* info = nullptr;
        int32_t compression = -1;
        // The page count and the earlier rows have moved the stream, and the header read starts
        // from where it stands.
        IO_seek(io.get(), 0, 0);
        med::DCM_filter_header_read(io.get(), &info, &compression, nullptr, r.page, nullptr);
        if (r.code == 0) {
            ASSERT_NE(info, nullptr) << error_codes().size();
            EXPECT_EQ(DIB_width_get(info), r.width);
            EXPECT_EQ(DIB_height_get(info), r.height);
            EXPECT_EQ(DIB_bit_depth_get(info), 1);
            // The header read hands the DIB information over to its caller, who has to delete it.
            DIB_info_delete(info);
        } else {
            EXPECT_EQ(info, nullptr);
            // Exactly one record is expected: a second code would mean that the read went on after
            // the page was refused. The stream must also stand where the read began, at 0.
            EXPECT_EQ(error_codes(), std::vector<int64_t>{r.code});
            EXPECT_EQ(IO_tell(io.get()), 0);
        }
        // The same page is now loaded through the file path, with a fresh error record so that
        // codes left by the header read cannot satisfy the check.
        KR_error_clear();
        HIORRA loaded = nullptr;
        med::DCM_load_file(ecg_.c_str(), &loaded, 9998, static_cast<uint32_t>(r.page));
        image_ref image(loaded);
        if (r.code == 0) {
            ASSERT_NE(image.h, nullptr);
            EXPECT_EQ(DIB_width_get(page_dib(image.h)), r.width);
            const vect_drawing* d = drawing_of(image.h);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(of_kind(*d, VECT_OBJECT_POLYLINE).size(), 12u);
        } else {
            EXPECT_EQ(image.h, nullptr);
            EXPECT_TRUE(recorded(r.code));
        }
    }
}

// ---- refusals -------------------------------------------------------------------------------------

TEST_F(Waveform, CountsTheDataDoesNotBearAreRefusedAtOnce) {
    // Each file announces counts its data cannot fill. They have to be checked against the data
    // before anything is allocated or looped over by them, which the time and memory limits at the
    // end make visible.
    for (const char* name : {"short.dcm", "huge.dcm", "undefined.dcm", "nochannels.dcm"}) {
        SCOPED_TRACE(name);
        const int live = vect_stand_in::live();
        const int64_t rss = peak_rss_kb();
        const auto start = std::chrono::steady_clock::now();
        KR_error_clear();
        HIORRA loaded = nullptr;
        med::DCM_load_file(fixture(name).c_str(), &loaded, 9998, 1);
        image_ref image(loaded);
        EXPECT_EQ(image.h, nullptr);
        EXPECT_TRUE(recorded(22052));

        // The header read is tried as well, since it describes the page without drawing it and has
        // to refuse the same counts.
        const std::vector<uint8_t> bytes = read_file(fixture(name));
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                      static_cast<int64_t>(bytes.size()));
        KR_error_clear();
        PXDIB* info = nullptr;
        med::DCM_filter_header_read(io.get(), &info, nullptr, nullptr, 1, nullptr);
        EXPECT_EQ(info, nullptr);
        EXPECT_TRUE(recorded(22052));

        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The clock started before the load, so the quarter of a second covers both attempts and
        // the reading of the file. The peak may rise by less than 32 × 1024 KB, that is 32 MB.
        EXPECT_LT(seconds, 0.25);
        EXPECT_LT(peak_rss_kb() - rss, 32 * 1024);
        // A refused page must not leave a half-made drawing behind.
        EXPECT_EQ(vect_stand_in::live(), live);
    }
}

TEST_F(Waveform, WithoutTheComponentTheReadFails) {
    // A null table stands for a component that is not there. It stays unbound until the next
    // test's SetUp binds it again.
    bind_vect(nullptr);
    HIORRA loaded = nullptr;
    med::DCM_load_file(ecg_.c_str(), &loaded, 9998, 1);
    image_ref image(loaded);
    EXPECT_EQ(image.h, nullptr);
    bool texted = false;
    // The load may record further errors on its way out, so every record is looked at. Code and
    // text have to match in the same record.
    for (int32_t n = 0; n < KR_err_count_get(); ++n) {
        int64_t code = 0;
        char text[512] = {};
        KR_err_record_get(static_cast<uint32_t>(n), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text,
                          sizeof(text));
        texted |=
            code == -3701 && std::string(text) == "Vector component is required for loading of DICOM Waveform images.";
    }
    EXPECT_TRUE(texted);
}

// ---- ranges ---------------------------------------------------------------------------------------

// Channel 0: constant samples, sensitivity 0, a source outside the table; channel 1: its own
// range -5 .. 10; channel 2: an ECG lead in millivolts (sensitivity 0.01 mV).
TEST_F(Waveform, RangesOfTheirOwnAndDegenerateOnes) {
    HIORRA loaded = nullptr;
    ASSERT_EQ(med::DCM_load_file(fixture("ranges.dcm").c_str(), &loaded, 9998, 1), 0);
    image_ref image(loaded);
    const vect_drawing* d = drawing_of(image.h);
    ASSERT_NE(d, nullptr);
    const auto traces = of_kind(*d, VECT_OBJECT_POLYLINE);
    ASSERT_EQ(traces.size(), 3u);
    const auto expected = oracle(fixture("ranges.dcm"), 1);

    // A unit range over the constant: every point on the band's floor.
    EXPECT_EQ(text_at(*d, 0, -70), "8");
    EXPECT_EQ(text_at(*d, 0, -140), "7");
    for (const vect_point& p : traces[0]->points) EXPECT_DOUBLE_EQ(traces[0]->drawn(p).y, -150);

    EXPECT_EQ(text_at(*d, 0, -220), "10");
    EXPECT_EQ(text_at(*d, 0, -290), "-5");
    // Channel 1's band runs from -300 to -200 and is labelled -5 to 10, so one drawn unit is worth
    // 0.15. The factor is 1, as the expected values are in the labels' own unit.
    const std::vector<double> own = shown(*d, *traces[1], 1, 1);
    const std::vector<double> lead = shown(*d, *traces[2], 2, 1);
    EXPECT_EQ(text_at(*d, 0, -370), "2");
    EXPECT_EQ(text_at(*d, 0, -440), "-1");
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(own[k], expected[1][k], 1e-9);
        EXPECT_NEAR(lead[k], expected[2][k], 1e-9);
    }
    // Zero lines where the range holds 0 (channels 1 and 2), at the trace's 0.
    int zero_lines = 0;
    for (const vect_object* o : of_kind(*d, VECT_OBJECT_LINE)) {
        // A zero line is given at y 0 in the trace's own units and moved into its band by its
        // scaling. Lines with a vertical scale of 1, or with another y, are something else and are
        // passed over.
        if (o->points.size() != 2 || o->points[0].y != 0 || o->scale_y == 1) continue;
        ++zero_lines;
        const double y = o->drawn(o->points[0]).y;
        // In -5 to 10, zero lies 5/15 of the way up: -300 + 33.33 = -266.67. In -1 to 2 it lies a
        // third of the way up: -450 + 33.33 = -416.67.
        EXPECT_TRUE(std::fabs(y - (-300 + 100.0 * 5 / 15)) < 1e-9 || std::fabs(y - (-450 + 100.0 / 3)) < 1e-9) << y;
    }
    // Channel 0 covers 7 to 8, which does not hold 0, so it must have no line.
    EXPECT_EQ(zero_lines, 2);
    // Two samples a second: only the seconds' ticks, labelled 0 and 1.
    EXPECT_EQ(text_at(*d, 51, -490), "0");
    // At two samples a second, second s is labelled at x = 2 × s + 51, which gives 51 and 53. The
    // row stands at -150 × 3 - 40 = -490.
    EXPECT_EQ(text_at(*d, 53, -490), "1");
}

// ---- sample forms ------------------------------------------------------------------------------

// 8-bit signed and unsigned and 16-bit unsigned samples draw pydicom's values (they were read as
// 16-bit signed ones); companded 8-bit codes draw their linear values.
TEST_F(Waveform, EachSampleFormDrawsItsValues) {
    // The companded files carry their linear values here as literals, while the others leave the
    // list empty and are compared with the script's oracle.
    const struct {
        const char* file;
        std::vector<std::vector<double>> values;  // empty: pydicom's
    } cases[] = {
        {"sb.dcm", {}},
        {"ub.dcm", {}},
        {"us.dcm", {}},
        {"mb.dcm", {{0, -32124, 32124, 0, 120, -120}}},
        {"ab.dcm", {{8, -8, -32256, 32256, 24, -24}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        KR_error_clear();
        HIORRA loaded = nullptr;
        ASSERT_EQ(med::DCM_load_file(fixture(c.file).c_str(), &loaded, 9998, 1), 0)
            << ::testing::PrintToString(error_codes());
        image_ref image(loaded);
        const vect_drawing* d = drawing_of(image.h);
        ASSERT_NE(d, nullptr);
        const auto expected = c.values.empty() ? oracle(fixture(c.file), 1) : c.values;
        const auto traces = of_kind(*d, VECT_OBJECT_POLYLINE);
        ASSERT_EQ(traces.size(), expected.size());
        for (size_t j = 0; j < traces.size(); ++j) {
            const std::vector<double> values = shown(*d, *traces[j], static_cast<int64_t>(j), 1);
            // The length is asserted first, as the loop below indexes both vectors by the same k.
            ASSERT_EQ(values.size(), expected[j].size());
            for (size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(values[k], expected[j][k], 1e-6) << j << " " << k;
        }
    }
}

}  // namespace
