// What the hatch tests share: a case written for hatch_check.py (loops, line families, dashed lines
// and the lattice origin), shapely's total length and piece count for it, and the region with two
// holes they hatch. Test code only; DGN_DRAWING_DIR names the folder of the script.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "drawing/hatch_lines.h"

namespace dgn::testing::hatch_check {

using Loops = std::vector<std::vector<OdGePoint2d>>;

struct Shapely {
    double total = -1;
    long pieces = -1;
};

inline Shapely shapely(const std::string& path, const Loops& loops, const std::vector<dgn::pattern::Family>& fams,
                       const std::vector<dgn::pattern::DashedLine>& lines, const OdGePoint2d& origin) {
    {
        std::ofstream out(path);
        out.precision(17);
        for (const auto& loop : loops) {
            out << "loop";
            for (const OdGePoint2d& p : loop) out << ' ' << p.x << ' ' << p.y;
            out << '\n';
        }
        for (const dgn::pattern::Family& f : fams) out << "family " << f.angle << ' ' << f.spacing << '\n';
        for (const dgn::pattern::DashedLine& l : lines) {
            out << "dashed " << l.angle << ' ' << l.base.x << ' ' << l.base.y << ' ' << l.offset.x << ' ' << l.offset.y;
            for (double d : l.dashes) out << ' ' << d;
            out << '\n';
        }
        out << "origin " << origin.x << ' ' << origin.y << '\n';
    }
    const std::string cmd = "/usr/bin/python3 '" DGN_DRAWING_DIR "/hatch_check.py' '" + path + "'";
    Shapely r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        std::sscanf(line, "total %lf", &r.total);
        std::sscanf(line, "pieces %ld", &r.pieces);
    }
    pclose(p);
    return r;
}

inline std::vector<OdGePoint2d> rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Strictly inside: a piece along a hole's edge is the region's.
inline bool insideRect(const OdGePoint2d& p, const std::vector<OdGePoint2d>& r) {
    return p.x > r[0].x + 1e-9 && p.x < r[2].x - 1e-9 && p.y > r[0].y + 1e-9 && p.y < r[2].y - 1e-9;
}

// Off the lattice by a quarter, so that no line runs along an edge (where shapely keeps the
// boundary and a drawing has the outline anyway).
inline const Loops kTwoHoles = {rect(0.25, 0.25, 60.25, 40.25), rect(10.25, 10.25, 25.25, 30.25),
                                rect(35.25, 10.25, 50.25, 30.25)};

}  // namespace dgn::testing::hatch_check
