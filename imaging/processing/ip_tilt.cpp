// Tilt detection and correction on one grey channel of 8, 16 or 32 bits, in place through the
// DIB's rows. The fit sums in doubles and solves the 3 x 3 normal equations by Cramer's rule.
#include "ip_tilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ip_frame.h"
#include "ip_rect.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "Tilt";

// Carries an entry's arguments through PXIPCall::args to the row functions. a, b and c are the
// caller's output pointers for the fit; add_a and add_b are the slopes to add.
struct TiltCallArgs {
    double* a = nullptr;
    double* b = nullptr;
    double* c = nullptr;
    double add_a = 0, add_b = 0;
    int32_t subtract_constant = 0;
};

// The storage bits of an accepted image.
int64_t checked_bits(const PXIPTiltArgs& r, int32_t line) {
    // line is a base for the error records: the size check reports line + 2 and the storage check
    // line + 4, so each operation passes its own base.
    const PXDIB* dib = r.dib;
    // Run-ends are refused because sample() and store() index a row as fixed-size samples.
    if (!dib || dib->IsEmpty() || dib->KindGet() == PX_DIB_KIND_RUNENDS ||
        (dib->ColorSpaceGet().value() & 0xFF) != PX_CS_GY || dib->ChannelCount() != 1)
        PX_raise_error(-3362, nullptr, 0, 0, kModule, line);
    const int64_t depth = dib->DepthsGet()[0];
    if (depth != 8 && depth != 16 && depth != 32) PX_raise_error(-3362, nullptr, depth, 0, kModule, line);
    // With one column every x offset in fit() is 0, as is every y offset with one row, and the
    // normal equations have no single solution.
    if (r.width < 2 || r.height < 2) PX_raise_error(-3400, nullptr, r.width, r.height, kModule, line + 2);
    const int64_t bits = dib->StorageBitsGet();
    if (bits != 8 && bits != 16 && bits != 32) PX_raise_error(-2413, nullptr, bits, 0, kModule, line + 4);
    return bits;
}

// memcpy reads the wider samples without asking for an aligned address. The default case stands
// for 32 bits, which checked_bits() guarantees.
double sample(const uint8_t* row, int64_t j, int64_t bits) {
    switch (bits) {
        case 8: return row[j];
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * j, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, row + 4 * j, 4);
            return v;
        }
    }
}

void store(uint8_t* row, int64_t j, int64_t bits, double v) {
    const double top = bits == 8 ? 255.0 : bits == 16 ? 65535.0 : 4294967295.0;
    // Clamping comes before the casts, since converting a double outside the integer's range is
    // undefined. The casts drop the fraction: 99.9 is stored as 99.
    v = std::clamp(v, 0.0, top);
    if (bits == 8) {
        row[j] = static_cast<uint8_t>(v);
    } else if (bits == 16) {
        const auto s = static_cast<uint16_t>(v);
        std::memcpy(row + 2 * j, &s, 2);
    } else {
        const auto s = static_cast<uint32_t>(v);
        std::memcpy(row + 4 * j, &s, 4);
    }
}

double determinant(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Adds sign (a (j - w/2) + b (i - h/2) + c) to every sample of the area.
void apply(const PXIPTiltArgs& r, int64_t bits, double a, double b, double c, double sign) {
    for (int64_t i = 0; i < r.height; ++i) {
        // x is counted in samples and turned into bytes here: x = 10 at 16 bits starts at byte 20.
        auto* row = static_cast<uint8_t*>(r.dib->RowPtrGetForWrite(r.y + i)) + r.x * bits / 8;
        // The halves are integer divisions: for a height of 5, i - 2 runs from -2 to 2; for a
        // height of 4, from -2 to 1. The row's share is worked out once and reused for each
        // column.
        const double base = b * static_cast<double>(i - r.height / 2) + c;
        for (int64_t j = 0; j < r.width; ++j) {
            const double offset = a * static_cast<double>(j - r.width / 2) + base;
            store(row, j, bits, sample(row, j, bits) + sign * offset);
        }
        r.dib->RowFlush(r.y + i);
    }
}

// Least squares by the normal equations. Offsets are taken from the centre, so the sums of x, y
// and xy cancel and c comes out as the mean. Rows 10, 20 and 30, 40 give centre 0.5, sxx = syy =
// 1, six = 10, siy = 20 and si = 100, hence a = 10, b = 20, c = 25.
void fit(const PXIPTiltArgs& r, int64_t bits, double* a, double* b, double* c) {
    const double cx = static_cast<double>(r.width - 1) * 0.5, cy = static_cast<double>(r.height - 1) * 0.5;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, six = 0, siy = 0, si = 0;
    for (int64_t i = 0; i < r.height; ++i) {
        const auto* row = static_cast<const uint8_t*>(r.dib->RowPtrGet(r.y + i)) + r.x * bits / 8;
        const double y = static_cast<double>(i) - cy;
        for (int64_t j = 0; j < r.width; ++j) {
            const double x = static_cast<double>(j) - cx;
            const double v = sample(row, j, bits);
            sx += x;
            sy += y;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
            six += v * x;
            siy += v * y;
            si += v;
        }
    }
    const double n = static_cast<double>(r.width) * static_cast<double>(r.height);
    const double m[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, n}};
    const double rhs[3] = {six, siy, si};
    const double d = determinant(m);
    // Guards the division in the loop below; for sides of at least 2, sxx, syy and n are positive.
    if (d == 0) PX_raise_error(-3400, nullptr, r.width, r.height, kModule, 120);
    double out[3];
    // Unknown k is the determinant with column k replaced by the right-hand side, divided by d. mk
    // is copied afresh each round so that one replacement does not leak into the next.
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        std::memcpy(mk, m, sizeof(mk));
        for (int row = 0; row < 3; ++row) mk[row][k] = rhs[row];
        out[k] = determinant(mk) / d;
    }
    *a = out[0];
    *b = out[1];
    *c = out[2];
}

// A call without arguments gets a shared default of null outputs and zero slopes; being static, it
// outlives the returned reference.
const TiltCallArgs& args_of(const PXIPCall& call) {
    static const TiltCallArgs none;
    return call.args ? *static_cast<const TiltCallArgs*>(call.args) : none;
}

PXIPTiltArgs record_of(const PXIPCall& call) {
    PXIPTiltArgs record;
    ORb_IP_tilt_args_init(&record, call.image, ORb_IP_area_from_rect(page_dib(call.image), call.rect));
    return record;
}

}  // namespace

void ORb_IP_tilt_args_init(PXIPTiltArgs* record, HIORRA image, const PXIPArea& area) {
    record->dib = page_dib(image);
    record->x = area.x;
    record->y = area.y;
    record->width = area.width;
    record->height = area.height;
}

void ORb_IP_find_tilt_std(const PXIPTiltArgs& record, double* a, double* b, double* c) {
    const int64_t bits = checked_bits(record, 40);
    // The fit goes into locals first, so the caller's values stay untouched if a check raises. A
    // null output pointer is skipped.
    double fa = 0, fb = 0, fc = 0;
    fit(record, bits, &fa, &fb, &fc);
    if (a) *a = fa;
    if (b) *b = fb;
    if (c) *c = fc;
}

void ORb_IP_remove_tilt_std(const PXIPTiltArgs& record, int32_t subtract_constant) {
    const int64_t bits = checked_bits(record, 150);
    double a = 0, b = 0, c = 0;
    // The fit must be complete before apply() starts, because apply() overwrites the samples it
    // was computed from.
    fit(record, bits, &a, &b, &c);
    // Passing 0 for c removes the slopes and keeps the area's level; passing c takes the mean off
    // too, and results below 0 are stored as 0.
    apply(record, bits, a, b, subtract_constant ? c : 0, -1);
}

void ORb_IP_add_tilt_std(const PXIPTiltArgs& record, double a, double b) {
    const int64_t bits = checked_bits(record, 260);
    // The plane has no constant term, so the middle sample keeps its value: a = 2, b = 0 over a
    // width of 5 adds -4, -2, 0, 2, 4.
    apply(record, bits, a, b, 0, 1);
}

void ORb_IP_find_tilt_row(const PXIPOperation&, const PXIPCall& call) {
    const TiltCallArgs& a = args_of(call);
    ORb_IP_find_tilt_std(record_of(call), a.a, a.b, a.c);
}

void ORb_IP_remove_tilt_row(const PXIPOperation&, const PXIPCall& call) {
    ORb_IP_remove_tilt_std(record_of(call), args_of(call).subtract_constant);
}

void ORb_IP_add_tilt_row(const PXIPOperation&, const PXIPCall& call) {
    const TiltCallArgs& a = args_of(call);
    ORb_IP_add_tilt_std(record_of(call), a.add_a, a.add_b);
}

int32_t iPX_IP_find_tilt(HIORRA image, const YT_RECT* rect, double* a, double* b, double* c) {
    // The struct lives on this stack frame, so the pointer handed to the run is good for the
    // length of this call.
    TiltCallArgs args;
    args.a = a;
    args.b = b;
    args.c = c;
    return iPX_IP_run_named("PX_IP_find_tilt", image, rect, &args);
}

int32_t iPX_IP_remove_tilt(HIORRA image, const YT_RECT* rect, int32_t subtract_constant) {
    TiltCallArgs args;
    args.subtract_constant = subtract_constant;
    return iPX_IP_run_named("PX_IP_remove_tilt", image, rect, &args);
}

int32_t iPX_IP_add_tilt(HIORRA image, const YT_RECT* rect, double a, double b) {
    TiltCallArgs args;
    args.add_a = a;
    args.add_b = b;
    return iPX_IP_run_named("PX_IP_add_tilt", image, rect, &args);
}
