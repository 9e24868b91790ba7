// A trimmed 20 x 20-pole bicubic DGN B-spline surface (interior knots in both directions, a
// circular hole of 64 points) tessellated as the drawing tessellates it at density 10: the trim
// loops, the domain triangles, the refinement along the grid, then every vertex's point and
// normal on the kit surface. Against scipy's BSpline evaluating the same points and normals from
// the same completed knots and homogeneous poles, vectorised over all vertices; scipy reports the
// time of its own loop. Run: dgn_bspline_surface_bench [--benchmark_...]; needs /usr/bin/python3
// with python3-scipy. Prints "ratio … ours / scipy".

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cadkit/rx_init.h"
#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/python_peer_files.h"
#include "dgn/dgn.h"
#include "solids/bspline_surface.h"

namespace {

// A single trimmed surface is built once and shared by both benchmarks. BM_Tessellate times the
// whole path from element to mesh points and normals; files() repeats the tessellation untimed and
// writes the completed surface with the mesh's parameter pairs for scipy. The peer therefore
// evaluates the same vertices but does no trimming, triangulation or refinement. The surface lives
// in a function-local static that also holds the kit and the DGN module.
constexpr int kPoles = 20;

struct Surface {
    OdDgBSplineSurfacePtr element;
    Surface() {
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        element = OdDgBSplineSurface::createObject();
        // Order 4 is degree 3. The data file carries one degree for both directions, so the two
        // orders must stay equal unless the script changes too.
        element->setOrderU(4);
        element->setOrderV(4);
        element->setNumberOfPoles(kPoles, kPoles);
        // Poles sit on a unit grid in x and y, with heights within -3 to 3. The sine runs through
        // 0.4 * 19 = 7.6 radians, more than a full wave, so the surface really bends.
        for (int i = 0; i < kPoles; ++i)
            for (int j = 0; j < kPoles; ++j)
                element->setPole(i, j, OdGePoint3d(i, j, std::sin(0.4 * i) * std::cos(0.3 * j) * 3));
        element->setNumberOfBoundaries(1);
        element->setNumberOfBoundaryPoints(0, 64);
        // Steps of pi/32 make 64 points one full turn; k = 64 would repeat point 0, so the last
        // point is not a copy of the first. The circle spans 0.2 to 0.8 in both parameters.
        for (int k = 0; k < 64; ++k)
            element->setBoundaryPoint(
                0, k, OdGePoint2d(0.5 + 0.3 * std::cos(k * M_PI / 32), 0.5 + 0.3 * std::sin(k * M_PI / 32)));
    }
    ~Surface() {
        // The pointer would otherwise be released after this body, when the module is already
        // unloaded.
        element = OdDgBSplineSurfacePtr();
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Surface& surface() {
    static Surface s;
    return s;
}

std::size_t oursPoints = 0;

void BM_Tessellate(benchmark::State& state) {
    // The first call to surface() builds the element here, outside the timed loop.
    const EBSplineSurface& s = *surface().element->surface();
    for (auto _ : state) {
        // The completed data are computed once per iteration and passed to both the kit surface
        // and the tessellation, so both work on the same knots and poles.
        const dgn::bspline::NurbSurfaceData d = dgn::bspline::surfaceData(s);
        OdGeNurbSurface nurbs;
        dgn::bspline::buildNurbSurface(d, nurbs);
        const dgn::bspline::SurfaceMesh m = dgn::bspline::tessellateBSplineSurface(s, false, d);
        std::vector<OdGePoint3d> points(m.points.size());
        std::vector<OdGeVector3d> normals(m.points.size());
        // Mesh points are parameter pairs, u in x and v in y. evalPoint returns the point in space
        // and fills the normal through its last argument, so normals must be sized beforehand.
        for (std::size_t i = 0; i < m.points.size(); ++i)
            points[i] = nurbs.evalPoint(m.points[i].x, m.points[i].y, normals[i]);
        oursPoints = points.size();
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(normals.data());
    }
    state.counters["points"] = double(oursPoints);
}

// Splines with identity coefficients give each pole's basis value at each vertex, and einsum sums
// these over the pole grid. The tangents follow the quotient rule, (Au - wu * S) / w, and their
// cross product is scaled to unit length. The pole count comes from the knots: 24 knots at degree
// 3 give 24 - 3 - 1 = 20.
const char* kScript = R"(
import sys, time
import numpy as np
from scipy.interpolate import BSpline
f = open(sys.argv[1])
k = int(f.readline())
tu = np.array(f.readline().split(), dtype=float)
tv = np.array(f.readline().split(), dtype=float)
nu, nv = int(len(tu)) - k - 1, int(len(tv)) - k - 1
H = np.array(f.readline().split(), dtype=float).reshape(nu, nv, 4)
uv = np.array(f.read().split(), dtype=float).reshape(-1, 2)
best = None
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    bu, bv = BSpline(tu, np.eye(nu), k), BSpline(tv, np.eye(nv), k)
    Bu, Bv, Du, Dv = bu(uv[:, 0]), bv(uv[:, 1]), bu(uv[:, 0], 1), bv(uv[:, 1], 1)
    A = np.einsum('na,abc,nb->nc', Bu, H, Bv, optimize=True)
    Au = np.einsum('na,abc,nb->nc', Du, H, Bv, optimize=True)
    Av = np.einsum('na,abc,nb->nc', Bu, H, Dv, optimize=True)
    w = A[:, 3:4]
    S = A[:, :3] / w
    N = np.cross((Au[:, :3] - Au[:, 3:4] * S) / w, (Av[:, :3] - Av[:, 3:4] * S) / w)
    N /= np.linalg.norm(N, axis=1)[:, None]
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
open(sys.argv[3], 'w').write('%r %d\n' % (best, len(S)))
)";

bench_picture::python_peer_files& files() {
    static bench_picture::python_peer_files f(
        "dgn-bspline-surface-bench", "evaluate.py", "surface.txt", kScript, [](std::FILE* f) {
            const EBSplineSurface& s = *surface().element->surface();
            const dgn::bspline::NurbSurfaceData d = dgn::bspline::surfaceData(s);
            // Must use the same arguments as BM_Tessellate, or scipy would evaluate other vertices
            // than ours.
            const dgn::bspline::SurfaceMesh m = dgn::bspline::tessellateBSplineSurface(s, false, d);
            std::fprintf(f, "%d\n", d.uOrder - 1);
            for (double k : d.uKnots) std::fprintf(f, " %.17g", k);
            // The script reads degree, both knot vectors and the poles by line, so these line ends
            // matter; the space before each number does not.
            std::fputc('\n', f);
            for (double k : d.vKnots) std::fprintf(f, " %.17g", k);
            std::fputc('\n', f);
            // The script reshapes this list to nu x nv x 4, so v has to run fastest: index 25 is
            // read as u = 1, v = 5.
            for (std::size_t i = 0; i < d.poles.size(); ++i) {
                const double w = d.weights[i];
                std::fprintf(f, " %.17g %.17g %.17g %.17g", d.poles[i].x * w, d.poles[i].y * w, d.poles[i].z * w, w);
            }
            std::fputc('\n', f);
            // The pairs come last because the script takes the whole rest of the file as two
            // columns.
            for (const OdGePoint3d& p : m.points) std::fprintf(f, "%.17g %.17g\n", p.x, p.y);
        });
    return f;
}

// scipy's own best loop time over twenty rounds, in one process.
void BM_Scipy(benchmark::State& state) {
    bench_picture::peer_timed(state, files().ok, "cannot write the surface",
                              {"/usr/bin/python3", files().script, files().data, "20", files().result}, files().result,
                              "points", "python3 with scipy");
}

// Twenty single-iteration repetitions match the script's twenty rounds, so both sides offer their
// best of twenty.
BENCHMARK(BM_Tessellate)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20);
BENCHMARK(BM_Scipy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("B-spline surface tessellation / scipy BSpline", "BM_Tessellate", "BM_Scipy");
    benchmark::Shutdown();
    // Released while the module is still loaded; the static's destructor unloads it only at exit.
    surface().element = OdDgBSplineSurfacePtr();
    return 0;
}
