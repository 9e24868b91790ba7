// Drawing 10,000 DGN texts (DejaVu Sans, a TrueType font of the design's font table; each text
// measured for its width and drawn with its underline) into the recorder, against
// cairo_show_text of the same 10,000 strings with the same face on an image surface, in the same
// run; and 1,000 three-line text nodes laid out against cairo measuring and placing the same
// lines with the same face. Prints "ratio … ours / peer" for each pair.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "common/best_times.h"
#include "common/cairo_face.h"
#include "dgn/dgn.h"
#include "draw/context.h"
#include "text/drawing/text_node_layout.h"

namespace {

const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kTexts = 10000;

std::string textOf(int i) { return "Text " + std::to_string(i) + " DGN"; }

constexpr int kNodes = 1000;
// The three lines of node i.
std::string lineOf(int i, int k) {
    static const char* const kLines[] = {"Node ", "second line of ", "and the last one, "};
    return kLines[k] + std::to_string(i);
}

struct Design {
    OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db;
    std::vector<OdDgElementPtr> texts;
    std::vector<OdDgElementPtr> nodes;
    Design() {
        cadkit::initialize();

        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        db = services.createDatabase(1);
        OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        OdDgFontTableRecordPtr face = OdDgFontTableRecord::createObject();
        face->setName(OdString(u"DejaVu Sans"));
        face->setType(dgn::kFontTypeTrueType);
        db->getFontTable(OdDg::kForWrite)->add(face.get());
        for (int i = 0; i < kNodes; ++i) {
            OdDgTextNode2dPtr n = OdDgTextNode2d::createObject();
            model->addElement(n.get());
            n->setLengthMultiplier(10);
            n->setHeightMultiplier(12);
            n->setLineSpacing(2);
            n->setOrigin(OdGePoint2d(200.0 * (i % 20), 60.0 * (i / 20)));
            for (int k = 0; k < 3; ++k) {
                OdDgText2dPtr t = OdDgText2d::createObject();
                t->impl()->setDatabase(db.get());
                t->setFontEntryId(face->getNumber());
                t->setText(OdString::fromUtf8(lineOf(i, k)));
                t->setHeightMultiplier(12);
                t->setLengthMultiplier(12);
                t->setAuxByteB(1);  // each text ends its line
                n->add(t.get());
            }
            nodes.push_back(n.get());
        }
        for (int i = 0; i < kTexts; ++i) {
            OdDgText2dPtr t = OdDgText2d::createObject();
            model->addElement(t.get());
            t->setFontEntryId(face->getNumber());
            t->setText(OdString::fromUtf8(textOf(i)));
            t->setHeightMultiplier(12);
            t->setLengthMultiplier(10);
            t->setUnderlineOffset(1);
            t->setJustification(OdUInt16(i % 15));
            t->setOrigin(OdGePoint2d(12.0 * (i % 40), 14.0 * (i / 40)));
            texts.push_back(t.get());
        }
    }
    ~Design() {
        texts.clear();
        nodes.clear();
        db = nullptr;
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Design& design() {
    static Design d;
    return d;
}

void BM_DgnTextsIntoRecorder(benchmark::State& state) {
    Design& d = design();
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    std::size_t records = 0;
    for (auto _ : state) {
        // The log streams on as it is made, as dgn-inspect draw writes it, so no run holds it whole.
        cadkit::record::GiRecorder recorder(&context);
        records = 0;
        recorder.log().streamTo([&records](cadkit::record::Record&& r) {
            benchmark::DoNotOptimize(r);
            ++records;
        });
        for (const OdDgElementPtr& t : d.texts) recorder.draw(t.get());
        recorder.log().flush();
        benchmark::DoNotOptimize(records);
    }
    context.setDatabase(nullptr);
    state.counters["records"] = double(records);
}

void BM_CairoShowText(benchmark::State& state) {
    bench_cairo::FaceOnSurface cairo(kFace, 480, 3500);
    if (!cairo.ok()) return state.SkipWithError("DejaVu Sans is missing");
    cairo_t* cr = cairo.cr();
    std::vector<std::string> strings;
    for (int i = 0; i < kTexts; ++i) strings.push_back(textOf(i));
    for (auto _ : state) {
        for (int i = 0; i < kTexts; ++i) {
            cairo_move_to(cr, 12.0 * (i % 40), 14.0 * (i / 40) + 12);
            cairo_show_text(cr, strings[std::size_t(i)].c_str());
        }
        cairo_surface_flush(cairo.surface());
        benchmark::DoNotOptimize(cairo_image_surface_get_data(cairo.surface()));
    }
}

// The 1,000 nodes laid out: each text measured in its face, its lines stacked and its origin set
// for the node's justification.
void BM_DgnTextNodeLayout(benchmark::State& state) {
    Design& d = design();
    double width = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < d.nodes.size(); ++i)
            width += dgn::text::layoutTextNode(d.nodes[i].get(), int(i % 15)).width;
        benchmark::DoNotOptimize(width);
    }
}

// cairo laying out the same lines with the same face: each line measured and placed below the
// one before, the block shifted for the same justification.
void BM_CairoTextNodeLines(benchmark::State& state) {
    bench_cairo::FaceOnSurface cairo(kFace, 16, 16);
    if (!cairo.ok()) return state.SkipWithError("DejaVu Sans is missing");
    cairo_t* cr = cairo.cr();
    std::vector<std::string> lines;
    for (int i = 0; i < kNodes; ++i)
        for (int k = 0; k < 3; ++k) lines.push_back(lineOf(i, k));
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kNodes; ++i) {
            cairo_text_extents_t e[3];
            double width = 0;
            for (int k = 0; k < 3; ++k) {
                cairo_text_extents(cr, lines[std::size_t(3 * i + k)].c_str(), &e[k]);
                width = std::max(width, e[k].x_advance);
            }
            for (int k = 0; k < 3; ++k) sum += (width - e[k].x_advance) / 2 + 14.0 * k;
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_DgnTextsIntoRecorder)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CairoShowText)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DgnTextNodeLayout)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CairoTextNodeLines)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("DGN texts into the recorder / cairo_show_text", "BM_DgnTextsIntoRecorder", "BM_CairoShowText");
    reporter.ratio("1,000 three-line DGN text nodes laid out / cairo_text_extents of the lines", "BM_DgnTextNodeLayout",
                   "BM_CairoTextNodeLines");
    benchmark::Shutdown();
    return 0;
}
