// ICC colour transforms: stages built from profile tags, fixed-point evaluation per pixel, PCS
// conversion between XYZ and Lab with optional white/black adaptation.
#include "icc_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "icc_vector.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"
#include "runtime/settings.h"

namespace {

// Kind under which Build registers a finished transform in the live-object registry; Move and
// IsLive look it up again with the same value, so the three must agree.
constexpr auto kLiveTransform = static_cast<KR_object_kind>(0x4954);

// XYZ of the D50 white with Y at 1. The Lab conversions divide or multiply by X and Z alone
// because Y is already 1.
constexpr double kD50[3] = {0.9642029, 1.0, 0.8249054};
// Signatures are four characters, so the trailing space counts. This one serves both as a
// connection space and as the type of an XYZ tag.
constexpr icc_sig kXYZ = icc_sig_of("XYZ ");
constexpr icc_sig kLab = icc_sig_of("Lab ");
constexpr icc_sig kMntr = icc_sig_of("mntr");
constexpr icc_sig kPrtr = icc_sig_of("prtr");
constexpr icc_sig kScnr = icc_sig_of("scnr");
constexpr icc_sig kSpac = icc_sig_of("spac");
constexpr icc_sig kMft1 = icc_sig_of("mft1");
constexpr icc_sig kMft2 = icc_sig_of("mft2");

// The recorder's result, cut to 32 bits, becomes the status that callers pass up; they take
// anything but 0 as failure. Functions that return 1 for success drop it with a comma expression.
int32_t fail(int32_t line, int64_t code, int64_t v1, const char* text) {
    return static_cast<int32_t>(KR_err_record_set(__FILE__, line, code, 0, v1, 0, text));
}
// A macro, so that __LINE__ is the line of the failing check and not a line inside fail.
#define FAIL(code, v1, text) fail(__LINE__, (code), (v1), (text))

int32_t control(const char* name) {
    // Starts at 0, so a setting for which the call writes nothing reads as switched off.
    int32_t value = 0;
    iPX_gctrl_item_get(name, nullptr, &value, sizeof(value), nullptr, nullptr, 0, nullptr);
    return value;
}

// ---- value encodings ---------------------------------------------------------------------------------

double xyz_decode(uint32_t v) { return v * 2.0 / 65536.0; }

// Encodes XYZ with 32768 standing for 1.0, the inverse of xyz_decode. The scale is doubled first
// and halved by the shift: 1.0 gives 65537.5, truncated to 65537, shifted to 32768, and
// xyz_decode(32768) is 1.0 again.
uint32_t xyz_encode(double x) {
    // Written as a negated comparison so that NaN takes this exit as well as zero and negative
    // values; none of them may reach the unsigned cast below.
    if (!(x > 0)) return 0;
    const double t = std::trunc(x * 65537.00001525902 + 0.5);
    // The limit is tested while the value is still a double, because casting one too large for 32
    // bits is undefined. Anything near 2.0 or above saturates at 65535.
    if (t >= 131072.0) return 65535;
    return std::min<uint32_t>(static_cast<uint32_t>(t) >> 1, 65535);
}

// Rounds half up into 0..top. The value is limited before the cast: NaN and negatives give 0, and
// 65279.6 with a top of 65280 becomes 65280.1 and returns 65280.
uint32_t clamp_round(double v, double top) {
    v += 0.5;
    if (!(v > 0)) return 0;
    if (v >= top) return static_cast<uint32_t>(top);
    return static_cast<uint32_t>(v);
}

// A 16-bit table result as an 8-bit device value.
uint32_t reduce8(uint32_t v) { return (v * 255 + 32767) / 65535; }

// 16-bit Lab in which 0xFF00 (65280) is L* 100 and 0x8000 is 0 on the a* and b* axes. The first
// factor is 100 / 65280; a* and b* run from -128 to just under 128.
void lab_decode(const uint32_t* v, double* l, double* a, double* b) {
    *l = v[0] * 0.001531862745098;
    *a = v[1] / 256.0 - 128.0;
    *b = v[2] / 256.0 - 128.0;
}

// Inverse of lab_decode. L* above 100 is cut to 65280 and not allowed into the range up to 65535,
// while a* and b* may use the full range: 0 becomes 128 * 256 = 32768.
void lab_encode(double l, double a, double b, uint32_t* v) {
    v[0] = clamp_round(l * 652.8, 65280);
    v[1] = clamp_round((a + 128.0) * 256.0, 65535);
    v[2] = clamp_round((b + 128.0) * 256.0, 65535);
}

// ---- matrices -------------------------------------------------------------------------------------

bool is_identity(const double* m) {
    // A matrix within 0.00001 of identity in each element counts as identity, which lets the
    // callers leave it out and skip the floating-point step per pixel.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(m[r * 3 + c] - (r == c ? 1.0 : 0.0)) > 1e-5) return false;
    return true;
}

// False for a singular (or non-finite) matrix.
bool invert3(const double* m, double* out) {
    // Row-major elements, taken into locals before anything is written.
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    double scale = 0;
    for (int k = 0; k < 9; ++k) scale = std::max(scale, std::fabs(m[k]));
    // A 3x3 determinant grows with the cube of its elements, so the limit is scaled by the cube of
    // the largest one. A diagonal of 0.001 has a determinant of 1e-9 against a limit of 1e-21 and
    // still inverts, though a fixed limit of 1e-9 would refuse it.
    if (!std::isfinite(det) || scale == 0 || std::fabs(det) <= 1e-12 * scale * scale * scale) return false;
    // The transposed cofactors; divided by the determinant they are the inverse. On a false return
    // nothing has been written to out.
    const double r[9] = {e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g,
                         c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
    for (int k = 0; k < 9; ++k) out[k] = r[k] / det;
    return true;
}

// Row-major matrix times column vector. x and y must be different arrays, because x is still read
// after the first element of y is written.
void apply3(const double* m, const double* x, double* y) {
    for (int r = 0; r < 3; ++r) y[r] = m[r * 3] * x[0] + m[r * 3 + 1] * x[1] + m[r * 3 + 2] * x[2];
}

// ---- tags -----------------------------------------------------------------------------------------

const void* tag_data(const icc_profile* p, icc_sig signature) {
    // Null stands both for a tag that is absent and for an entry without data. The pointer is
    // untyped and a tag's signature does not fix its type, so callers compare base.type before
    // they read anything beyond it.
    const icc_tag_entry* e = icc_profile_tag_find(p, signature);
    return e ? e->data : nullptr;
}

// The first XYZ number of a tag, or the fallback.
void xyz_tag(const icc_profile* p, const char (&sig)[5], const double* fallback, double* out) {
    // A null profile is allowed and gives the fallback: a side of the transform without a profile
    // is plain Lab and has no tags. A tag of another type or with no numbers is treated the same
    // way.
    const auto* t = p ? static_cast<const icc_xyz*>(tag_data(p, icc_sig_of(sig))) : nullptr;
    if (t && t->base.type == kXYZ && t->count > 0) {
        out[0] = t->numbers[0].x;
        out[1] = t->numbers[0].y;
        out[2] = t->numbers[0].z;
    } else {
        std::copy(fallback, fallback + 3, out);
    }
}

const icc_curve* curve_tag(const icc_profile* p, icc_sig sig) {
    const auto* c = static_cast<const icc_curve*>(tag_data(p, sig));
    // A curve stored under another tag type counts as missing, so callers report it as a wrong
    // profile and never read it as samples.
    return c && c->base.type == icc_sig_of("curv") ? c : nullptr;
}

// Turns a curve value on a scale of 0 to 256 into 16-bit fixed point with 8 fraction bits,
// truncating: 1.5 becomes 1 * 256 + 128 = 384. NaN and negatives give 0, and 256 or more gives
// 65535.
uint16_t curve_value(double v) {
    if (!(v >= 0)) return 0;
    if (v >= 256.0) return 0xFFFF;
    const auto whole = static_cast<uint32_t>(v);
    return static_cast<uint16_t>(whole * 256 + static_cast<uint32_t>((v - whole) * 256.0));
}

// ---- curve tables -----------------------------------------------------------------------------------

int32_t trc_forward_get(const icc_profile* p, icc_sig sig, std::unique_ptr<PXICCCurveTable>* out) {
    // The number of entries decides the form: none leaves the table empty, which the evaluators
    // read as "pass the value through"; one is a gamma exponent; two or more are samples of the
    // curve.
    const icc_curve* c = curve_tag(p, sig);
    if (!c) return FAIL(-1, sig, "Wrong TRC Profile.");
    auto t = std::make_unique<PXICCCurveTable>();
    if (c->count == 1) {
        const double g = c->entries[0];
        t->entries.resize(1024);
        // Entry 0 keeps the zero from resize, which also avoids pow(0, 0) being 1 for an exponent
        // of 0.
        for (int i = 1; i < 1024; ++i) {
            // 255.99 keeps the top just below 256, so entry 1023 is 65533. With an exponent of 2,
            // entry 512 is 0.250489 * 255.99 = 64.1227, stored as 64 * 256 + 31 = 16415.
            const double y = std::pow(i / 1023.0, g) * 255.99;
            t->entries[static_cast<size_t>(i)] = curve_value(y);
        }
    } else if (c->count >= 2) {
        t->entries.resize(c->count);
        for (uint32_t i = 0; i < c->count; ++i) t->entries[i] = curve_value(c->entries[i]);
    }
    *out = std::move(t);
    return 0;
}

// The inverse of a sampled curve maps linear 16-bit values back to device values 0..255. Each
// entry is found by locating the linear value between two curve samples and interpolating the
// device position between them; a table of at least 4096 entries keeps steep curves (sRGB near
// black) exact to well under one device step.
int32_t trc_inverse_get(const icc_profile* p, icc_sig sig, std::unique_ptr<PXICCCurveTable>* out) {
    const icc_curve* c = curve_tag(p, sig);
    if (!c) return FAIL(-1, sig, "Wrong TRC Profile");
    auto t = std::make_unique<PXICCCurveTable>();
    if (c->count == 1) {
        // A single entry is the exponent of the forward curve, so the inverse raises to 1/g. An
        // exponent of 0 or less cannot be inverted that way and sends each value above black to
        // the top.
        const double g = c->entries[0];
        t->entries.resize(1024);
        for (int i = 1; i < 1024; ++i) {
            // The result is a device value, not 16-bit fixed point as in the forward table. With
            // an exponent of 2, entry 256 is 0.500244 * 256 = 128.06, stored as 128. The last
            // entry is 256, which matrix_trc_to_device limits to 255.
            const double v = g > 0 ? std::pow(i / 1023.0, 1.0 / g) * 256.0 : 256.0;
            t->entries[static_cast<size_t>(i)] = static_cast<uint16_t>(std::min(v, 256.0));
        }
    } else if (c->count >= 2) {
        const uint32_t n = c->count;
        const uint32_t size = std::max<uint32_t>(n, 4096);
        t->entries.resize(size);
        const double* pv = c->entries;
        // Direction is judged from the two end samples alone; it decides which end out-of-range
        // targets take and whether the search may go on from where it last stopped.
        const bool rising = pv[n - 1] >= pv[0];
        const double lo = std::min(pv[0], pv[n - 1]), hi = std::max(pv[0], pv[n - 1]);
        // Kept across the loop: on a rising curve the search resumes at the last segment, so the
        // whole table costs one pass over the samples.
        uint32_t j = 0;
        for (uint32_t i = 0; i < size; ++i) {
            // Table index i stands for the linear 16-bit value i * 65535 / (size - 1); dividing by
            // 256 brings it to the scale of the samples. With 4096 entries, i = 2048 gives about
            // 128.03.
            const double v = (i * 65535.0 / (size - 1)) / 256.0;  // in the curve's unit
            double x;
            // Targets at or beyond an end of the curve take that end's sample position and need no
            // search; on a falling curve the lowest value sits at the last sample.
            if (v <= lo) {
                x = rising ? 0 : n - 1;
            } else if (v >= hi) {
                x = rising ? n - 1 : 0;
            } else {
                // Targets rise with i: on a rising curve the segment only moves forward.
                if (!rising) j = 0;
                while (j + 1 < n - 1 && !((pv[j] <= v && v <= pv[j + 1]) || (pv[j] >= v && v >= pv[j + 1]))) ++j;
                // The search stops at segment n - 2 at the latest, so j + 1 is still a sample. On
                // a flat segment the difference is 0, and the position falls on its left end to
                // avoid dividing by it.
                const double d = pv[j + 1] - pv[j];
                x = j + (d != 0 ? (v - pv[j]) / d : 0.0);
            }
            // x is a position among the samples, 0..n - 1, rescaled to 0..255 and rounded. With 5
            // samples, position 2 gives 2 * 255 / 4 + 0.5 = 128.
            t->entries[i] = static_cast<uint16_t>(std::clamp(x * 255.0 / (n - 1) + 0.5, 0.0, 255.0));
        }
    }
    *out = std::move(t);
    return 0;
}

// I16: a 16-bit value through a table of 16-bit entries.
inline __attribute__((always_inline)) uint32_t interpolate16(const uint16_t* t, uint32_t n, uint32_t v) {
    // An empty table is the identity, matching what curve16 does for a missing one.
    if (n == 0) return v;
    // The position is v * (n - 1) / 65536: the high part is the entry, the low 16 bits the
    // fraction. Because it divides by 65536, an input of 65535 lands just short of the last entry:
    // with 256 entries it gives entry 254 and a fraction of 65281. 64 bits hold the product for
    // long tables.
    const uint64_t q = uint64_t{v} * (n - 1);
    const uint64_t k = q >> 16;
    // Guards the read of t[k + 1]. The return after it covers a table with one entry and inputs
    // above 65535.
    if (k < n - 1) {
        const int64_t f = static_cast<int64_t>(q - k * 65536);
        // The difference is taken in signed 64 bits, so falling tables work and the product with
        // the fraction cannot overflow.
        const int64_t r = t[k] + ((f * (int64_t{t[k + 1]} - t[k])) >> 16);
        return static_cast<uint32_t>(std::clamp<int64_t>(r, 0, 65535));
    }
    return t[n - 1];
}

uint32_t curve16(const PXICCCurveTable* c, uint32_t v) {
    // A stage without a curve and a curve without entries both mean identity, so the value comes
    // back unchanged.
    if (!c || c->entries.empty()) return v;
    return interpolate16(c->entries.data(), static_cast<uint32_t>(c->entries.size()), v);
}

// ---- colorant matrices -------------------------------------------------------------------------------

bool colorants(const icc_profile* p, double* m) {
    double r[3], g[3], b[3];
    const double none[3] = {0, 0, 0};
    // The three colorants are checked before any is read. This way the zero fallback passed to
    // xyz_tag below never ends up as a column of the matrix.
    const auto has = [&](const char(&s)[5]) {
        const auto* t = static_cast<const icc_xyz*>(tag_data(p, icc_sig_of(s)));
        return t && t->base.type == kXYZ && t->count > 0;
    };
    if (!has("rXYZ") || !has("gXYZ") || !has("bXYZ")) return false;
    xyz_tag(p, "rXYZ", none, r);
    xyz_tag(p, "gXYZ", none, g);
    xyz_tag(p, "bXYZ", none, b);
    // The colorants become the columns, so the matrix times linear (r, g, b) gives XYZ. When one
    // is missing the function returns false and leaves m unwritten.
    const double v[9] = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    std::copy(v, v + 9, m);
    return true;
}

int32_t colorants_forward_get(const icc_profile* p, PXICCStage* s) {
    double m[9];
    // Missing or identity colorants leave matrix_flag alone, and matrix_trc_to_pcs then rescales
    // the curve results directly.
    if (colorants(p, m) && !is_identity(m)) {
        std::copy(m, m + 9, s->matrix);
        s->matrix_flag = 1;
    }
    // The three curves are each attempted even after a failure, so several bad curves each leave
    // an error record; the sum stands for the joint status.
    int32_t rc = 0;
    rc += trc_forward_get(p, icc_sig_of("rTRC"), &s->red);
    rc += trc_forward_get(p, icc_sig_of("gTRC"), &s->green);
    rc += trc_forward_get(p, icc_sig_of("bTRC"), &s->blue);
    return rc;
}

int32_t colorants_inverse_get(const icc_profile* p, PXICCStage* s) {
    double m[9];
    if (colorants(p, m) && !is_identity(m)) {
        // The inverse goes straight into the stage, and the flag is set only after it succeeded,
        // so a flagged stage always has a usable matrix.
        if (!invert3(m, s->matrix)) return FAIL(-1, 0, "Color profile colorant matrix is singular.");
        s->matrix_flag = 1;
    }
    int32_t rc = 0;
    rc += trc_inverse_get(p, icc_sig_of("rTRC"), &s->red);
    rc += trc_inverse_get(p, icc_sig_of("gTRC"), &s->green);
    rc += trc_inverse_get(p, icc_sig_of("bTRC"), &s->blue);
    return rc;
}

// ---- look-up tables ---------------------------------------------------------------------------------

icc_sig fallback_table(icc_sig sig) {
    // The tables of intents 1 and 2 fall back to that of intent 0 in the same direction. The
    // intent 0 tables have no substitute and return 0, which also ends the lookup in lut_prepare.
    if (sig == icc_sig_of("A2B1") || sig == icc_sig_of("A2B2")) return icc_sig_of("A2B0");
    if (sig == icc_sig_of("B2A1") || sig == icc_sig_of("B2A2")) return icc_sig_of("B2A0");
    return 0;
}

// A table whose shape does not fit the stage (device inputs, PCS outputs, or the reverse) is
// refused here, so that evaluation never indexes outside it.
int32_t lut_prepare(const icc_profile* p, icc_sig sig, bool matrix_allowed, uint32_t inputs, uint32_t outputs,
                    std::unique_ptr<PXICCLut>* out) {
    // Checks a table tag and copies it into a form ready for evaluation. The data is copied and
    // not referenced, and out is set only on success.
    const auto* r = static_cast<const icc_lut*>(tag_data(p, sig));
    if (!r && fallback_table(sig)) r = static_cast<const icc_lut*>(tag_data(p, fallback_table(sig)));
    if (!r) return FAIL(-1, sig, "Signature value not found in color profile");
    // Decides how the raw table memory is read below: 16-bit values when set, bytes otherwise. Any
    // other type is refused before its fields are used.
    const bool wide = r->base.type == kMft2;
    if (r->base.type != kMft1 && !wide) return FAIL(-1, sig, "Signature value not found in color profile");
    // lut_evaluate uses the first three inputs unconditionally and has arrays for 15, hence 3..15.
    // At least two entries per curve are needed because the identity test divides by the entry
    // count less one.
    if (r->grid_points < 2 || r->input_entries < 2 || r->output_entries < 2 || r->input_channels != inputs ||
        r->output_channels != outputs || inputs < 3 || inputs > 15 || outputs < 1 || outputs > 15)
        return FAIL(-1, sig, "Invalid look-up table in color profile.");
    // Expected size of the grid: outputs * grid^inputs. Three inputs, four outputs and 33 points
    // give 35937 * 4 = 143748. The loop stops once the product passes 32 bits, before a further
    // multiplication could wrap 64.
    uint64_t nodes = outputs;
    for (uint32_t k = 0; k < inputs && nodes <= UINT32_MAX; ++k) nodes *= r->grid_points;
    // The stored counts must equal the sizes implied by the shape; the evaluators index by shape
    // alone and check no bounds per pixel.
    if (!r->input_tables || !r->clut || !r->output_tables || r->input_count != inputs * r->input_entries ||
        r->clut_count != nodes || r->output_count != outputs * r->output_entries)
        return FAIL(-1, sig, "Invalid look-up table in color profile.");
    auto l = std::make_unique<PXICCLut>();
    l->type = r->base.type;
    l->inputs = r->input_channels;
    l->outputs = r->output_channels;
    l->grid = r->grid_points;
    l->input_entries = r->input_entries;
    l->output_entries = r->output_entries;
    // An 8-bit table is held widened to 16 bits (v × 257) and evaluated like a 16-bit one: only
    // the device side stays 8-bit. Cutting the PCS values to 8 bits before the table moved
    // results by up to 7 steps against lcms2 where the table is steep.
    const auto copy = [wide](const void* src, uint32_t count, std::vector<uint16_t>* dst) {
        dst->resize(count);
        if (wide) {
            std::memcpy(dst->data(), src, size_t{count} * 2);
        } else {
            const auto* b = static_cast<const uint8_t*>(src);
            // 257 maps 255 to exactly 65535 and 128 to 32896, so a full-scale byte stays full
            // scale.
            for (uint32_t i = 0; i < count; ++i) (*dst)[i] = static_cast<uint16_t>(b[i] * 257);
        }
    };
    copy(r->input_tables, r->input_count, &l->input_tables);
    copy(r->clut, r->clut_count, &l->clut);
    copy(r->output_tables, r->output_count, &l->output_tables);
    // A curve counts as identity only if it equals the rounded straight ramp at every entry;
    // evaluation then skips it. With 256 entries the ramp is j * 257, so a plain 8-bit ramp
    // qualifies after widening.
    const auto identity = [](const uint16_t* t, uint32_t n) {
        for (uint32_t j = 0; j < n; ++j) {
            const auto want = static_cast<uint32_t>(j * 65535.0 / (n - 1) + 0.5);
            if (t[j] != want) return 0;
        }
        return 1;
    };
    // The curves of one table lie one after another, input_entries values per channel. The flags
    // are pushed in channel order because they are looked up by channel index.
    for (uint32_t k = 0; k < l->inputs; ++k)
        l->input_identity.push_back(identity(l->input_tables.data() + size_t{k} * l->input_entries, l->input_entries));
    for (uint32_t o = 0; o < l->outputs; ++o)
        l->output_identity.push_back(
            identity(l->output_tables.data() + size_t{o} * l->output_entries, l->output_entries));
    l->strides.assign(l->inputs, 0);
    int64_t stride = l->outputs;
    // Runs from the last input, which varies fastest in the grid, to the first. For three inputs,
    // 17 points and four outputs the strides are 1156, 68 and 4.
    for (uint32_t k = l->inputs; k-- > 0;) {
        l->strides[k] = static_cast<int32_t>(stride);
        stride *= l->grid;
    }
    std::copy(r->matrix, r->matrix + 9, l->matrix);
    // The matrix counts only where the caller allows it and it differs from identity; otherwise it
    // is copied but never applied.
    l->matrix_applies = matrix_allowed && !is_identity(r->matrix) ? 1 : 0;
    if (l->matrix_applies) {
        // The inverse is thrown away: the call serves purely as the test for a singular matrix.
        double unused[9];
        if (!invert3(l->matrix, unused)) return FAIL(-1, sig, "Color profile table matrix is singular.");
    }
    *out = std::move(l);
    return 0;
}

// Fixed-point blend from a to b with f out of 2^shift: 100 to 200 at f = 32768 and shift 16 gives
// 150. The signed shift lets b be smaller than a.
int64_t lerp(int64_t a, int64_t b, int64_t f, int shift) { return a + (((b - a) * f) >> shift); }

// 16-bit inputs and outputs whatever the table's type (8-bit tables are held widened).
void lut_evaluate(const PXICCLut& l, const uint32_t* in, uint32_t* out) {
    constexpr int shift = 16;
    constexpr int64_t top = 65535;
    uint32_t v[15];
    // Inputs are cut to 65535, which keeps each grid index below within the table.
    for (uint32_t k = 0; k < l.inputs; ++k) v[k] = static_cast<uint32_t>(std::min<int64_t>(in[k], top));
    // The matrix works on XYZ values and comes before the input curves, so the first three inputs
    // are decoded, multiplied and encoded again. xyz_encode also limits what the matrix pushes out
    // of range.
    if (l.matrix_applies) {
        const double x[3] = {xyz_decode(v[0]), xyz_decode(v[1]), xyz_decode(v[2])};
        double y[3];
        apply3(l.matrix, x, y);
        for (int k = 0; k < 3; ++k) v[k] = xyz_encode(y[k]);
    }
    for (uint32_t k = 0; k < l.inputs; ++k) {
        if (l.input_identity[k]) continue;
        v[k] = interpolate16(l.input_tables.data() + size_t{k} * l.input_entries, l.input_entries, v[k]);
    }
    int64_t offset = 0;
    int64_t f[15];
    int64_t step[3];
    for (uint32_t k = 0; k < l.inputs; ++k) {
        // Splits the input into a grid node and a 16-bit fraction towards the next. With 17
        // points, 32768 gives 16 * 32768 = 524288, node 8 and fraction 0; 65535 gives node 15 and
        // fraction 65520.
        const int64_t q = int64_t{l.grid - 1} * v[k];
        const int64_t index = q >> shift;
        f[k] = q - (index << shift);
        offset += index * l.strides[k];
        // Distance to the next node along the axis, or 0 at the last node, so that a corner read
        // never leaves the grid.
        if (k < 3) step[k] = index < l.grid - 1 ? l.strides[k] : 0;
    }
    const uint16_t* c = l.clut.data();
    // Reads the eight corners of a cell and blends along the first input, then the second, then
    // the third. The row path in table3_to_device repeats this order, and since each blend
    // truncates, changing it here alone would make the two differ.
    const auto trilinear = [&](int64_t base) {
        const int64_t s0 = step[0], s1 = step[1], s2 = step[2];
        const int64_t e00 = lerp(c[base], c[base + s0], f[0], shift);
        const int64_t e10 = lerp(c[base + s1], c[base + s1 + s0], f[0], shift);
        const int64_t e01 = lerp(c[base + s2], c[base + s2 + s0], f[0], shift);
        const int64_t e11 = lerp(c[base + s2 + s1], c[base + s2 + s1 + s0], f[0], shift);
        const int64_t g0 = lerp(e00, e10, f[1], shift);
        const int64_t g1 = lerp(e01, e11, f[1], shift);
        return std::clamp<int64_t>(lerp(g0, g1, f[2], shift), 0, top);
    };
    for (uint32_t o = 0; o < l.outputs; ++o) {
        int64_t r = trilinear(offset + o);
        // A fourth input blends two such results, one grid step apart along it. No step guard is
        // needed: an input of at most 65535 never gives an index above grid - 2, so the next node
        // exists.
        if (l.inputs >= 4) {
            const int64_t second = trilinear(offset + l.strides[3] + o);
            r = std::clamp<int64_t>(lerp(r, second, f[3], shift), 0, top);
        }
        auto u = static_cast<uint32_t>(r);
        // Output curves come after the grid and are skipped where lut_prepare found them to be
        // identity.
        if (!l.output_identity[o])
            u = interpolate16(l.output_tables.data() + size_t{o} * l.output_entries, l.output_entries, u);
        out[o] = u;
    }
}

// ---- matrix and curves ---------------------------------------------------------------------------

uint32_t forward_curve8(const PXICCCurveTable* c, uint32_t v) {
    // A missing or empty curve returns the 8-bit value itself.
    if (!c || c->entries.empty()) return v;
    const uint32_t n = static_cast<uint32_t>(c->entries.size());
    const uint16_t* t = c->entries.data();
    // Widens 8 bits to 16 by repeating the byte, so 255 becomes 65535 and 128 becomes 32896.
    const uint64_t e = (uint64_t{v} | (uint64_t{v} << 8)) & 0xFFFF;
    // The factor is 65536 / 65535, so unlike in interpolate16 the top input lands exactly on the
    // last entry. With 256 entries, 128 gives 32896 * 255 * 65536 / 65535 = 8388608, which is
    // entry 128 with no fraction.
    const auto q = static_cast<uint64_t>(std::trunc(static_cast<double>(e) * (n - 1) * 1.0000152590218967 + 0.5));
    const uint64_t k = (q >> 16) & 0xFFFF;
    const int64_t f = static_cast<int64_t>(q - k * 65536);
    // At the last entry there is no t[k + 1] to read, and the return below gives that entry.
    if (k < n - 1) {
        // Rising and falling pairs are handled apart so the shifted product is never negative and
        // both are cut towards t[k].
        if (t[k] < t[k + 1]) return static_cast<uint32_t>(t[k] + (((t[k + 1] - t[k]) * f) >> 16));
        return static_cast<uint32_t>(t[k] - (((t[k] - t[k + 1]) * f) >> 16));
    }
    return t[n - 1];
}

// Device values of 0..255 go through the curves to linear 16-bit values and then through the
// colorant matrix to encoded XYZ. Larger device values are cut to 255.
void matrix_trc_to_pcs(const PXICCStage& s, const uint32_t* device, uint32_t* pcs) {
    uint32_t v[3] = {std::min<uint32_t>(device[0], 255), std::min<uint32_t>(device[1], 255),
                     std::min<uint32_t>(device[2], 255)};
    v[0] = forward_curve8(s.red.get(), v[0]);
    v[1] = forward_curve8(s.green.get(), v[1]);
    v[2] = forward_curve8(s.blue.get(), v[2]);
    if (s.matrix_flag) {
        const double x[3] = {v[0] / 65536.0, v[1] / 65536.0, v[2] / 65536.0};
        double y[3];
        apply3(s.matrix, x, y);
        for (int k = 0; k < 3; ++k) pcs[k] = xyz_encode(y[k]);
    } else {
        // Without a matrix the linear value is halved to the XYZ scale, where 32768 is 1.0: 65535
        // becomes 32767.
        for (int k = 0; k < 3; ++k) pcs[k] = v[k] >> 1;
    }
}

void matrix_trc_to_device(const PXICCStage& s, const uint32_t* pcs, uint32_t* device) {
    // Used as they are when there is no matrix; otherwise overwritten by the linear device values.
    uint32_t v[3] = {pcs[0], pcs[1], pcs[2]};
    if (s.matrix_flag) {
        const double x[3] = {xyz_decode(pcs[0]), xyz_decode(pcs[1]), xyz_decode(pcs[2])};
        double y[3];
        apply3(s.matrix, x, y);
        // Colours outside the device's range give linear values below 0 or above 1, which are cut
        // here before the table lookup: 1.0 becomes 65535.
        for (int k = 0; k < 3; ++k) v[k] = clamp_round(y[k] * 65536.0, 65535);
    }
    const PXICCCurveTable* curves[3] = {s.red.get(), s.green.get(), s.blue.get()};
    // The inverse tables already hold device values, so the result needs no scaling, just the
    // limit to 255.
    for (int k = 0; k < 3; ++k) device[k] = std::min<uint32_t>(curve16(curves[k], v[k]), 255);
}

// ---- stages -----------------------------------------------------------------------------------------

icc_sig table_for_intent(bool to_pcs, int32_t intent, bool* ok) {
    *ok = true;
    // Intents 1 and 3 share a table. What sets absolute colorimetric (3) apart is the white and
    // black scaling from adaptation_set. An unknown intent clears ok, since the caller cannot rely
    // on the returned 0.
    switch (intent) {
        case 0: return icc_sig_of(to_pcs ? "A2B0" : "B2A0");
        case 1:
        case 3: return icc_sig_of(to_pcs ? "A2B1" : "B2A1");
        case 2: return icc_sig_of(to_pcs ? "A2B2" : "B2A2");
        default: *ok = false; return 0;
    }
}

int32_t source_stage_build(const icc_profile* p, int32_t intent, PXICCStage* s) {
    // Model 4 stands for "no profile": the values are Lab already and are copied through. With a
    // profile the model is replaced below by 1 for grey, 2 for curves and matrix, or 3 for a
    // table.
    s->model = 4;
    s->connection_space = kLab;
    if (!p) return 0;
    s->connection_space = p->connection_space;
    s->device_class = p->device_class;
    s->model = icc_profile_model_get(p);
    const uint32_t channels = icc_colorspace_channels(p->colour_space);
    const icc_sig cls = p->device_class;
    // Refused before any tag is read, so no curves or tables are built for other device classes.
    if (cls != kMntr && cls != kPrtr && cls != kSpac && cls != kScnr)
        return FAIL(-1, cls, "Unsupported header.deviceClass");
    switch (s->model) {
        case 1: return trc_forward_get(p, icc_sig_of("kTRC"), &s->grey);
        case 2: return colorants_forward_get(p, s);
        case 3: {
            bool ok = true;
            icc_sig table = table_for_intent(true, intent, &ok);
            // The intent must be known even for the two classes below, which then use A2B0
            // whatever it is.
            if (!ok) return FAIL(-1, intent, "Unsupported Rendering Intent");
            if (cls == kSpac || cls == kScnr) table = icc_sig_of("A2B0");
            // A table's matrix is meant for XYZ values, so it is allowed only with an XYZ
            // connection space, and not for input devices.
            const bool matrix = cls != kScnr && p->connection_space == kXYZ;
            // Device channels go in and the three connection values come out;
            // destination_stage_build asks for the reverse.
            return lut_prepare(p, table, matrix, channels, 3, &s->lut);
        }
        default: return FAIL(-1, 0, cls == kMntr ? "Unsupported color profile class" : "Unsupported Colour Space");
    }
}

int32_t destination_stage_build(const icc_profile* p, int32_t intent, PXICCStage* s) {
    s->model = 4;
    s->connection_space = kLab;
    if (!p) return 0;
    s->connection_space = p->connection_space;
    s->device_class = p->device_class;
    s->model = icc_profile_model_get(p);
    const uint32_t channels = icc_colorspace_channels(p->colour_space);
    const icc_sig cls = p->device_class;
    // Display and input classes are grouped: as a destination they may use curves and matrix but
    // not a single grey curve, and the printer and colour space classes the other way round.
    const bool display = cls == kMntr || cls == kScnr;
    if (!display && cls != kPrtr && cls != kSpac) return FAIL(-1, cls, "Unsupported header.deviceClass");
    switch (s->model) {
        case 1:
            if (display) return FAIL(-1, 0, "Unsupported color profile class");
            return trc_inverse_get(p, icc_sig_of("kTRC"), &s->grey);
        case 2:
            if (!display) return FAIL(-1, 0, "Unsupported profile colour space");
            return colorants_inverse_get(p, s);
        case 3: {
            bool ok = true;
            icc_sig table = table_for_intent(false, intent, &ok);
            if (!ok) return FAIL(-1, intent, "Unsupported Rendering Intent");
            if (cls == kSpac) table = icc_sig_of("B2A0");
            // Here the inputs are the three connection values, so the matrix depends on the
            // connection space alone.
            return lut_prepare(p, table, p->connection_space == kXYZ, 3, channels, &s->lut);
        }
        default: return FAIL(-1, 0, display ? "Unsupported color profile class" : "Unsupported profile colour space");
    }
}

void adaptation_set(const PXICCTransformSetup* setup, int32_t si, int32_t di, PXICCTransform* t) {
    const double white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
    double sw[3], sb[3], dw[3], db[3];
    // A side without a profile, or without these tags, counts as white (1, 1, 1) and black (0, 0,
    // 0).
    xyz_tag(setup->source, "wtpt", white, sw);
    xyz_tag(setup->source, "bkpt", black, sb);
    xyz_tag(setup->destination, "wtpt", white, dw);
    xyz_tag(setup->destination, "bkpt", black, db);
    // Only intent 3 on either side turns the adaptation on. Otherwise the factors stay at 1 and 0,
    // and source_to_connection does not apply them.
    t->adaptation = (si == 3 || di == 3) ? 1 : 0;
    for (int c = 0; c < 3; ++c) {
        // Distance from black to white per component. The divisions by the destination's range
        // below test it for 0 first.
        const double sr = sw[c] - sb[c], dr = dw[c] - db[c];
        double scale = 1, offset = 0;
        if (si == 3 && di == 3) {
            scale = dr != 0 ? sr / dr : 1;
            offset = -(sr / kD50[c]) * sb[c] - (dr != 0 ? kD50[c] * db[c] / dr : 0);
        } else if (si == 3) {
            scale = dr != 0 ? kD50[c] / dr : 1;
            offset = -scale * db[c];
        } else if (di == 3) {
            scale = sr / kD50[c];
            offset = -scale * sb[c];
        }
        t->scale[c] = scale;
        t->offset[c] = offset;
    }
}

// May change pcs: an 8-bit table widens the three values in place, so callers must not rely on
// them afterwards.
int32_t destination_to_device(const PXICCStage& s, uint32_t* pcs, uint32_t* device) {
    switch (s.model) {
        case 1: {
            // The inverse curve takes what the source side's curve gives: L* (65535 is 100) from a
            // Lab connection, luminance Y (65535 is 1) from an XYZ one.
            const double level = s.connection_space == kLab ? pcs[0] * 65535.0 / 0xFF00 : xyz_decode(pcs[1]) * 65535;
            // The level is rounded and limited as a double before the cast. From Lab, an L* of
            // 65280 becomes 65535, the full range of the curve table.
            device[0] = curve16(s.grey.get(), static_cast<uint32_t>(std::clamp(level + 0.5, 0.0, 65535.0)));
            return 0;
        }
        case 2: matrix_trc_to_device(s, pcs, device); return 0;
        case 3:
            // An 8-bit table reads PCS value / 256 (0xFF00 is its 255), widened like its entries.
            if (s.lut->type == kMft1)
                for (int k = 0; k < 3; ++k) pcs[k] = std::min<uint32_t>(pcs[k] * 257 / 256, 65535);
            // The stage was built for three inputs, so the three connection values are what the
            // table expects.
            lut_evaluate(*s.lut, pcs, device);
            // An 8-bit table is evaluated at 16 bits, so its results are brought down to 0..255 at
            // the very end; reduce8 rounds, so 65535 gives 255 and 257 gives 1.
            if (s.lut->type == kMft1)
                for (uint32_t k = 0; k < s.lut->outputs; ++k) device[k] = reduce8(device[k]);
            return 0;
        default: return FAIL(-1, s.model, "Unsupported colourspace specified.");
    }
}

}  // namespace

// ---- shared routines -------------------------------------------------------------------------------

void icc_xyz_to_lab(double x, double y, double z, double* l, double* a, double* b) {
    // x, y and z are relative to the white, so 1 is white. Below 0.008856 the cube root is
    // replaced by a straight line, which avoids its steep slope at 0. At 0 the line gives 16/116
    // and so L* = 0; at 1 L* is 100.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787036979 * t + 16.0 / 116.0; };
    *l = 116 * f(y) - 16;
    *a = 500 * (f(x) - f(y));
    *b = 200 * (f(y) - f(z));
}

void icc_lab_to_xyz(double l, double a, double b, double* x, double* y, double* z) {
    // L* of exactly 0 is black whatever a* and b* say; without this exit they would still give X
    // and Z.
    if (l == 0) {
        *x = *y = *z = 0;
        return;
    }
    // Inverse of the function in icc_xyz_to_lab; 0.206893 is the cube root of 0.008856, where
    // curve and line meet.
    const auto g = [](double t) { return t > 0.206893034423 ? t * t * t : (t - 16.0 / 116.0) / 7.787036979; };
    double fy;
    // Near black Y follows the straight line directly, and fy is then derived from Y. For L* 100
    // the other branch gives fy = 1 and Y = 1, and with a* and b* at 0 X and Z are 1 too.
    if (l <= 7.787036979) {
        *y = l / 903.3;
        fy = 7.787036979 * *y + 16.0 / 116.0;
    } else {
        fy = (l + 16) / 116;
        *y = g(fy);
    }
    *x = g(fy + 0.002 * a);
    *z = g(fy - 0.005 * b);
}

// Gives the number the stage builders switch on: 0 for no profile or a colour space without known
// channels, 1 for one channel, 2 for RGB without an A2B0 table, 3 otherwise. Only A2B0 is looked
// at, so the same model holds whichever direction the profile is used in.
int32_t icc_profile_model_get(const icc_profile* p) {
    const uint32_t c = p ? icc_colorspace_channels(p->colour_space) : 0;
    if (c == 0) return 0;
    if (c == 1) return 1;
    if (p->colour_space == icc_sig_of("RGB ")) {
        const icc_tag_entry* e = icc_profile_tag_find(p, icc_sig_of("A2B0"));
        if (!e || !e->data) return 2;
    }
    return 3;
}

int32_t icc_profile_usable(const icc_profile* p) {
    // Runs the builders a transform would use and discards the results, so a profile is refused
    // for the same reasons and with the same error records. Validity and the tag table come first
    // because the lookups after them rely on both.
    if (!icc_profile_is_valid(p)) return FAIL(-3330, 0, "Invalid color profile");
    if (p->tag_count == 0 || !p->tags) return FAIL(-1, 0, "Invalid color profile tag table");
    const uint32_t channels = icc_colorspace_channels(p->colour_space);
    try {
        switch (icc_profile_model_get(p)) {
            case 1: {
                std::unique_ptr<PXICCCurveTable> grey;
                return trc_forward_get(p, icc_sig_of("kTRC"), &grey);
            }
            case 2: {
                // Both directions are tried, because the profile may stand on either side; the
                // inverse also finds colorants that cannot be inverted.
                PXICCStage forward, inverse;
                const int32_t rc = colorants_forward_get(p, &forward);
                return rc != 0 ? rc : colorants_inverse_get(p, &inverse);
            }
            case 3: {
                // Every table the profile carries is one some intent may use: each must fit its
                // stage, and at least one must be there.
                int32_t found = 0;
                for (const icc_sig sig : {icc_sig_of("A2B0"), icc_sig_of("A2B1"), icc_sig_of("A2B2"),
                                          icc_sig_of("B2A0"), icc_sig_of("B2A1"), icc_sig_of("B2A2")}) {
                    // Looked up without a fallback, so that an absent table is skipped and not
                    // replaced by the A2B0 or B2A0 table, which has its own turn.
                    if (!tag_data(p, sig)) continue;
                    ++found;
                    // As the stages take them: a table's matrix applies with an XYZ connection
                    // space, never to an input device's table.
                    const bool to_pcs = (sig >> 24) == 'A';
                    const bool matrix = p->connection_space == kXYZ && !(to_pcs && p->device_class == kScnr);
                    std::unique_ptr<PXICCLut> lut;
                    // The two directions swap inputs and outputs, as in the source and destination
                    // builders.
                    const int32_t rc = to_pcs ? lut_prepare(p, sig, matrix, channels, 3, &lut)
                                              : lut_prepare(p, sig, matrix, 3, channels, &lut);
                    if (rc != 0) return rc;
                }
                return found ? 0 : FAIL(-1, 0, "Signature value not found in color profile");
            }
            default: return FAIL(-1, p->colour_space, "Unsupported Colour Space");
        }
    } catch (const std::bad_alloc&) {
        return FAIL(-1000, 0, nullptr);
    }
}

int32_t icc_source_stage_build(const icc_profile* profile, int32_t intent, PXICCStage* stage) {
    try {
        // Allocation failures become a status here, so no bad_alloc leaves this function. On
        // failure the stage may already have some fields set and must not be evaluated.
        return source_stage_build(profile, intent, stage);
    } catch (const std::bad_alloc&) {
        return FAIL(-1000, 0, nullptr);
    }
}

int32_t icc_stage_to_pcs(const PXICCStage* s, const uint32_t* v, uint32_t* pcs) {
    // Without a profile the three values are Lab and pass through unchanged.
    if (s->model == 4) {
        std::copy(v, v + 3, pcs);
        return 0;
    }
    const icc_sig cls = s->device_class;
    if (cls != kMntr && cls != kPrtr && cls != kScnr && cls != kSpac)
        return FAIL(-1, cls, "Unsupported device class specified.");
    switch (s->model) {
        case 1: {
            // A grey source value is read at 16 bits; larger ones are cut to 65535.
            const uint32_t y = curve16(s->grey.get(), std::min<uint32_t>(v[0], 65535));
            if (s->connection_space == kLab) {
                // A grey is achromatic: the curve gives L* (65535 is 100), a* and b* stay 0.
                pcs[0] = static_cast<uint32_t>((uint64_t{y} * 0xFF00 + 32767) / 65535);
                // 0x8000 is the encoding of 0 for a* and b*, see lab_decode.
                pcs[1] = pcs[2] = 0x8000;
            } else {
                // The curve gives luminance Y (65535 is 1); a grey has the chromaticity of the D50
                // white.
                for (int c = 0; c < 3; ++c) pcs[c] = xyz_encode(y / 65535.0 * kD50[c]);
            }
            return 0;
        }
        case 2: matrix_trc_to_pcs(*s, v, pcs); return 0;
        case 3:
            if (s->lut->type == kMft1) {
                uint32_t wide[15];
                // An 8-bit table takes device values of 0..255, widened by 257 to the 16-bit scale
                // of its stored entries. A copy is made because the caller's values are const.
                for (uint32_t k = 0; k < s->lut->inputs; ++k) wide[k] = std::min<uint32_t>(v[k], 255) * 257;
                lut_evaluate(*s->lut, wide, pcs);
            } else {
                lut_evaluate(*s->lut, v, pcs);
            }
            return 0;
        default: return FAIL(-1, s->model, "Unsupported profile specified.");
    }
}

int32_t icc_profile_equal(const icc_profile* a, const icc_profile* b) {
    // Two missing profiles are equal, as both sides are then Lab; one missing profile never equals
    // a present one.
    if (!a) return b ? 0 : 1;
    if (!b || a->colour_space != b->colour_space) return 0;
    const auto desc = [](const icc_profile* p) -> const icc_text_description* {
        // An invalid profile yields no description and so compares as different.
        if (!icc_profile_is_valid(p)) return nullptr;
        const auto* d = static_cast<const icc_text_description*>(tag_data(p, icc_sig_of("desc")));
        return d && d->base.type == icc_sig_of("desc") ? d : nullptr;
    };
    const icc_text_description* da = desc(a);
    const icc_text_description* db = desc(b);
    // Equality rests on the colour space and the description text, not on the tables. A profile
    // without a description differs from every other, even itself, so the conversion is kept in
    // doubt.
    if (!da || !db || da->ascii_count == 0 || da->ascii_count != db->ascii_count) return 0;
    for (uint32_t i = 0; i < da->ascii_count; ++i) {
        if (da->ascii[i] != db->ascii[i]) return 0;
        // Stops at the terminator: bytes after it do not make two descriptions different.
        if (da->ascii[i] == 0) break;
    }
    return 1;
}

int32_t PXICCTransform::Prepare(PXICCTransformSetup* setup) {
    if (!setup) return 0;
    // The return value and the convert flag say different things: 1 with convert at 0 means that
    // no conversion is needed or wanted, while 0 means a null setup or an invalid profile.
    setup->convert = control("CPM.ENABLE_PROFILES") != 0 ? 1 : 0;
    if (!setup->convert) return 1;
    if ((setup->source && !icc_profile_is_valid(setup->source)) ||
        (setup->destination && !icc_profile_is_valid(setup->destination))) {
        setup->convert = 0;
        return 0;
    }
    // Fills in colour space and channel count for one side; a missing profile is Lab with three
    // channels.
    const auto side = [](const icc_profile* p, icc_sig* space, uint32_t* channels) {
        if (p) {
            icc_profile_colorspace_get(p, space, channels);
        } else {
            *space = kLab;
            *channels = 3;
        }
    };
    side(setup->source, &setup->source_space, &setup->source_channels);
    side(setup->destination, &setup->destination_space, &setup->destination_channels);
    const auto no_tags = [](const icc_profile* p) { return p && (p->tag_count == 0 || !p->tags); };
    // No conversion between equal profiles or when a given profile has no tags. Build refuses a
    // setup whose flag is 0.
    setup->convert = (!icc_profile_equal(setup->source, setup->destination) && !no_tags(setup->source) &&
                      !no_tags(setup->destination))
                         ? 1
                         : 0;
    return 1;
}

int32_t PXICCTransform::Build(const PXICCTransformSetup* setup, PXICCTransform* t) {
    // The comma records the error but returns 0, because 0 is failure here, unlike in the stage
    // builders.
    if (!setup || !t) return FAIL(-3330, 0, nullptr), 0;
    if (!setup->convert) return FAIL(-401, 0, "Nothing to create conversion from."), 0;
    *t = PXICCTransform{};
    // The target has just been reset without being released, so t must not own stages or a link
    // when Build is called.
    t->source_channels = setup->source_channels;
    t->destination_channels = setup->destination_channels;
    t->source_space = setup->source_space;
    t->destination_space = setup->destination_space;
    // Intent 1 for both sides unless the setting allows the profiles' own; with 1 on both sides no
    // adaptation takes place.
    int32_t si = 1, di = 1;
    if (control("CPM.ENABLE_RENDERING_INTENTS") != 0) {
        // The intent sits in the low 16 bits of the header field; the rest is masked off.
        if (setup->source) si = static_cast<int32_t>(setup->source->rendering_intent & 0xFFFF);
        if (setup->destination) di = static_cast<int32_t>(setup->destination->rendering_intent & 0xFFFF);
    }
    // Held by unique_ptr until everything has succeeded, so a failure on either side frees both
    // and leaves no stage in t.
    std::unique_ptr<PXICCStage> source, destination;
    int32_t rc = 0;
    try {
        source = std::make_unique<PXICCStage>();
        destination = std::make_unique<PXICCStage>();
        rc = source_stage_build(setup->source, si, source.get());
        if (rc == 0) rc = destination_stage_build(setup->destination, di, destination.get());
    } catch (const std::bad_alloc&) {
        rc = FAIL(-1000, 0, nullptr);
    }
    if (rc == 0) {
        try {
            // Only the empty holder is made here; the link itself is built on the first LinkGet.
            t->link = new PXICCLinkHolder;
        } catch (const std::bad_alloc&) {
            rc = FAIL(-1000, 0, nullptr);
        }
    }
    if (rc != 0) return 0;
    adaptation_set(setup, si, di, t);
    // From here on t owns both stages, and Release deletes them.
    t->source_stage = source.release();
    t->destination_stage = destination.release();
    // Registered last, so a transform found by IsLive is a complete one.
    KR_live_insert(t, kLiveTransform);
    return 1;
}

int32_t PXICCTransform::SourceToPCS(const PXICCTransform* t, const uint32_t* device, uint32_t* pcs) {
    return icc_stage_to_pcs(t->source_stage, device, pcs);
}

namespace {

// An input device works as a destination only with curves and matrix. pcs_to_destination and
// link_applies share this test, which lets the linked path do without it per pixel.
bool destination_supported(const PXICCStage& s) {
    const icc_sig cls = s.device_class;
    return s.model == 4 || ((cls == kMntr || cls == kPrtr || cls == kSpac) && s.model >= 1 && s.model <= 3) ||
           (cls == kScnr && s.model == 2);
}

int32_t pcs_to_destination(const PXICCTransform* t, uint32_t* pcs, uint32_t* device) {
    const PXICCStage& s = *t->destination_stage;
    // Without a destination profile the result is the Lab connection values themselves.
    if (s.model == 4) {
        std::copy(pcs, pcs + 3, device);
        return 0;
    }
    const icc_sig cls = s.device_class;
    const bool ok = destination_supported(s);
    if (!ok && cls != kMntr && cls != kPrtr && cls != kSpac && cls != kScnr)
        return FAIL(-1, cls, "Unsupported device class specified.");
    if (!ok) return FAIL(-1, s.model, "Unsupported colourspace specified.");
    return destination_to_device(s, pcs, device);
}

// The source values as the destination stage takes them: in its connection space, adapted.
bool source_to_connection(const PXICCTransform* t, const uint32_t* source, uint32_t* pcs) {
    // False means the source stage failed; pcs then holds no usable colour.
    if (PXICCTransform::SourceToPCS(t, source, pcs) != 0) return false;
    const icc_sig from = t->source_stage->connection_space, to = t->destination_stage->connection_space;
    // Scale and offset apply to XYZ, so Lab values have to be taken to XYZ before this and back
    // after.
    const auto adapt = [t](double* xyz) {
        if (!t->adaptation) return;
        for (int c = 0; c < 3; ++c) xyz[c] = xyz[c] * t->scale[c] + t->offset[c];
    };
    const auto lab_from_xyz = [](const double* xyz, uint32_t* out) {
        // Exact black is written directly, as L* 0 with a* and b* at 0, without a pass through the
        // cube root formulas.
        if (xyz[0] == 0 && xyz[1] == 0 && xyz[2] == 0) {
            out[0] = 0;
            out[1] = out[2] = 0x8000;
            return;
        }
        double l, a, b;
        icc_xyz_to_lab(xyz[0] / kD50[0], xyz[1], xyz[2] / kD50[2], &l, &a, &b);
        lab_encode(l, a, b, out);
    };
    // The Lab functions work relative to white, so X and Z are multiplied by the D50 white here
    // and divided by it on the way back.
    const auto xyz_from_lab = [](const uint32_t* in, double* xyz) {
        double l, a, b;
        lab_decode(in, &l, &a, &b);
        icc_lab_to_xyz(l, a, b, &xyz[0], &xyz[1], &xyz[2]);
        xyz[0] *= kD50[0];
        xyz[2] *= kD50[2];
    };
    // With different spaces the conversion goes through XYZ anyway, and the adaptation is slipped
    // in at that point. With equal spaces and no adaptation the values stay untouched.
    if (from != to) {
        if (from == kXYZ) {
            double xyz[3] = {xyz_decode(pcs[0]), xyz_decode(pcs[1]), xyz_decode(pcs[2])};
            adapt(xyz);
            lab_from_xyz(xyz, pcs);
        } else {
            double xyz[3];
            xyz_from_lab(pcs, xyz);
            adapt(xyz);
            for (int c = 0; c < 3; ++c) pcs[c] = xyz_encode(xyz[c]);
        }
    } else if (t->adaptation) {
        if (from == kXYZ) {
            double xyz[3] = {xyz_decode(pcs[0]), xyz_decode(pcs[1]), xyz_decode(pcs[2])};
            adapt(xyz);
            for (int c = 0; c < 3; ++c) pcs[c] = xyz_encode(xyz[c]);
        } else {
            // Lab to Lab takes the way through XYZ only for the adaptation.
            double xyz[3];
            xyz_from_lab(pcs, xyz);
            adapt(xyz);
            lab_from_xyz(xyz, pcs);
        }
    }
    return true;
}

// ---- device links ---------------------------------------------------------------------------------

// Grid nodes along each axis, at whole 8-bit device values (v x 257 at 16 bits), so that a node
// holds exactly what the exact path computes there. The source side ends in Lab's cube root,
// steep near black: 36 nodes spaced as the 1.6th power (0, 1, 3, 5, 8, ... 232, 243, 255) hold
// the results within one step of the exact path over the whole 8-bit cube
// between the usual sRGB display and printer CMYK profiles, where 30 nodes or evenly spaced ones leave 2 and
// more; the grid (280 KB) stays in the cache.
std::vector<uint32_t> link_nodes() {
    constexpr int n = 36;
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) {
        auto p = static_cast<uint32_t>(std::lround(255 * std::pow(i / double(n - 1), 1.6)));
        // Keeps the nodes strictly rising when two would round to the same value. A cell of width
        // 0 would later be divided by in link_build.
        if (!v.empty() && p <= v.back()) p = v.back() + 1;
        v.push_back(p);
    }
    // The last node must be exactly 255, because link_build places the top device value on it.
    v.back() = 255;
    return v;
}

bool link_applies(const PXICCTransform* t) {
    const PXICCStage* s = t->source_stage;
    const PXICCStage* d = t->destination_stage;
    // Grey sources and plain Lab sources have no link and stay on the exact path.
    if (!s || !d || (s->model != 2 && s->model != 3)) return false;
    const icc_sig cls = s->device_class;
    if (cls != kMntr && cls != kPrtr && cls != kScnr && cls != kSpac) return false;
    // Four inputs would take a grid too coarse for the source's own table (up to 11 steps off).
    if (t->source_channels != 3 || t->destination_channels < 1 || t->destination_channels > 15) return false;
    if (s->model == 3 && (!s->lut || s->lut->inputs != 3)) return false;
    // The link takes its output count from the transform, and the evaluators write as many values
    // as the table has, so the two must match.
    if (d->model == 3 && (!d->lut || d->lut->outputs != t->destination_channels)) return false;
    // Checked once here because connection_to_device ignores the status of the destination stage.
    return destination_supported(*d);
}

std::unique_ptr<PXICCDeviceLink> link_build(const PXICCTransform* t) {
    auto link = std::make_unique<PXICCDeviceLink>();
    PXICCDeviceLink& l = *link;
    const std::vector<uint32_t> nodes = link_nodes();
    l.outputs = t->destination_channels;
    l.points = static_cast<uint32_t>(nodes.size());
    l.input_depth = PXICCTransform::SideIs8Bit(t->source_stage) ? 8 : 16;
    // Borrowed, not owned: the link is usable only as long as the transform's destination stage
    // exists.
    l.destination = t->destination_stage;
    const uint32_t n = l.points;
    // Strides count 16-bit values, three per node, the third input varying fastest. With 36 nodes
    // they are 3, 108 and 3888, the order in which the loops below fill the table.
    l.strides[2] = 3;
    l.strides[1] = 3 * n;
    l.strides[0] = 3 * n * n;
    // One value past the last node: the vector path reads a node's values four at a time.
    l.table.resize(size_t{3} * n * n * n + 1);
    // Nodes are 8-bit values; a source read at 16 bits gets them times 257, so 255 becomes 65535.
    const uint32_t unit = l.input_depth == 8 ? 1 : 257;
    uint16_t* node = l.table.data();
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t g = 0; g < n; ++g)
            for (uint32_t b = 0; b < n; ++b, node += 3) {
                // Each node goes through the same source path and adaptation as an exact
                // conversion. The table holds connection values, not device values; the
                // destination stage still runs per pixel.
                const uint32_t in[3] = {nodes[r] * unit, nodes[g] * unit, nodes[b] * unit};
                uint32_t pcs[3] = {0, 0, 0};
                // One failing node gives up the whole link, and LinkGet then returns null.
                if (!source_to_connection(t, in, pcs)) return nullptr;
                for (int k = 0; k < 3; ++k) node[k] = static_cast<uint16_t>(std::min<uint32_t>(pcs[k], 65535));
            }
    const PXICCStage* d = t->destination_stage;
    if (d->model == 3 && d->lut->type == kMft1) {
        const PXICCLut& lut = *d->lut;
        // For an 8-bit destination table, the output curve and the reduction to 8 bits are worked
        // out in advance for each 16-bit value: 65536 bytes per channel, or 256 KB for four.
        l.output8.resize(size_t{lut.outputs} * 65536);
        for (uint32_t o = 0; o < lut.outputs; ++o)
            for (uint32_t u = 0; u < 65536; ++u) {
                const uint32_t v = lut.output_identity[o]
                                       ? u
                                       : interpolate16(lut.output_tables.data() + size_t{o} * lut.output_entries,
                                                       lut.output_entries, u);
                l.output8[size_t{o} * 65536 + u] = static_cast<uint8_t>(reduce8(v));
            }
    }
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t i = 0;
        for (uint32_t v = 0; v < 256; ++v) {
            while (i + 2 < n && nodes[i + 1] <= v) ++i;
            // The top value sits on the last node.
            const bool top = v == 255;
            // v rises, so the cell index i only moves forward and stops at n - 2, leaving nodes[i
            // + 1] valid. The value 255 is put on the last node itself, with no step and no
            // weight.
            const uint32_t index = top ? n - 1 : i;
            const uint32_t width = nodes[i + 1] - nodes[i];
            // The weight is the rounded position within the cell out of 65536. Between the nodes 5
            // and 8, v = 6 gives (1 * 65536 + 1) / 3 = 21845. It stays below 65536, since v never
            // reaches the next node.
            l.axes8[k][v] = {index * l.strides[k], top ? 0 : l.strides[k],
                             top ? 0 : ((v - nodes[i]) * 65536 + width / 2) / width};
            // The same axis position in one word for the vector code: weight in bits 0 to 15, node
            // index from bit 16, and the flag for the last node in bit 24.
            l.axes_packed[k][v] = l.axes8[k][v].weight | index << 16 | uint32_t{top} << 24;
            // Cell start and width for each 8-bit value, which axis_of needs to work out weights
            // for 16-bit samples. They do not depend on the axis, so each pass writes the same
            // values.
            l.node_values[v] = top ? 255 : nodes[i];
            l.node_widths[v] = top ? 1 : width;
        }
    }
    return link;
}

using link_axis = PXICCDeviceLink::axis;

// A source sample at the link's input depth as a grid position (a 16-bit value between the
// nodes of its high byte's cell).
link_axis axis_of(const PXICCDeviceLink& l, uint32_t k, uint32_t v) {
    if (l.input_depth == 8) return l.axes8[k][std::min<uint32_t>(v, 255)];
    v = std::min<uint32_t>(v, 65535);
    // Since the nodes are multiples of 257, v / 257 falls in the same cell as v, and its offset
    // and step can be reused.
    link_axis a = l.axes8[k][v / 257];
    // The top value sits on the last node, which has no next one; its weight of 0 is already
    // right.
    if (v == 65535 || a.next == 0) return a;
    // The weight is taken again at 16 bits. For v = 1300 the 8-bit value is 5, the cell starts at
    // 1285 and is 771 wide, and the weight is (15 * 65536 + 385) / 771 = 1275.
    const uint32_t from = l.node_values[v / 257] * 257, width = l.node_widths[v / 257] * 257;
    a.weight = static_cast<uint32_t>((uint64_t{v - from} * 65536 + width / 2) / width);
    return a;
}

// Tetrahedral interpolation of the three connection values in the cube at the axes' offsets: the
// axes taken in order of decreasing weight lead from the cube's first corner through two others
// to the opposite one; each step adds its difference times the weight of its axis.
inline __attribute__((always_inline)) void tetrahedral(const uint16_t* table, const link_axis* a, uint32_t* out) {
    uint32_t s1, s2;
    int32_t w1, w2, w3;
    const uint32_t x = a[0].next, y = a[1].next, z = a[2].next;
    const auto rx = static_cast<int32_t>(a[0].weight), ry = static_cast<int32_t>(a[1].weight),
               rz = static_cast<int32_t>(a[2].weight);
    // Sorts the three weights so that w1 >= w2 >= w3 and picks the corners on the way. Weights
    // 50000, 20000 and 30000 give s1 = x and s2 = x + z. With equal weights either order gives the
    // same result, because the corner between them gets weight 0.
    if (rx >= ry) {
        if (ry >= rz) {
            s1 = x, s2 = x + y, w1 = rx, w2 = ry, w3 = rz;
        } else if (rx >= rz) {
            s1 = x, s2 = x + z, w1 = rx, w2 = rz, w3 = ry;
        } else {
            s1 = z, s2 = x + z, w1 = rz, w2 = rx, w3 = ry;
        }
    } else {
        if (rx >= rz) {
            s1 = y, s2 = x + y, w1 = ry, w2 = rx, w3 = rz;
        } else if (ry >= rz) {
            s1 = y, s2 = y + z, w1 = ry, w2 = rz, w3 = rx;
        } else {
            s1 = z, s2 = y + z, w1 = rz, w2 = ry, w3 = rx;
        }
    }
    // The first corner is the sum of the axis offsets. An axis on its last node has a step of 0,
    // so its corners coincide and no read leaves the table.
    const uint16_t* c0 = table + a[0].offset + a[1].offset + a[2].offset;
    const uint16_t* c1 = c0 + s1;
    const uint16_t* c2 = c0 + s2;
    const uint16_t* c3 = c0 + x + y + z;
    for (int o = 0; o < 3; ++o) {
        const int64_t v0 = c0[o];
        // Computed in 64 bits: a difference of up to 65535 times a weight of nearly 65536 does not
        // fit 32. Regrouped, the corners have the weights 65536 - w1, w1 - w2, w2 - w3 and w3,
        // none of them negative.
        const int64_t sum = (c1[o] - v0) * w1 + int64_t{c2[o] - c1[o]} * w2 + int64_t{c3[o] - c2[o]} * w3;
        // A weighted mean of the corners: never outside 0..65535.
        out[o] = static_cast<uint32_t>(v0 + ((sum + 32768) >> 16));
    }
}

// The destination stage on connection values, as the exact path runs it. A three-input table
// without a matrix (the common printer case) is evaluated by an unrolled copy of lut_evaluate
// giving the same values: first the cube of the grid and the fractions within it, then the
// trilinear step and the output curves.
struct table3_position {
    // Index of the cell's first corner in the grid, the distance to the next node per axis (0 on
    // the last node), and the 16-bit fractions within the cell.
    int64_t offset, step[3], f[3];
};

// Repeats the widening done by destination_to_device and the grid split of lut_evaluate, and must
// change with them: link_holds tests ConvertLinked, which does not come through here, so a
// difference would go unnoticed. Unlike destination_to_device it leaves pcs as it is.
inline __attribute__((always_inline)) table3_position table3_locate(const PXICCLut& l, const uint32_t* pcs) {
    constexpr int shift = 16;
    const bool narrow = l.type == kMft1;
    table3_position p{};
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t v = narrow ? std::min<uint32_t>(pcs[k] * 257 / 256, 65535) : std::min<uint32_t>(pcs[k], 65535);
        if (!l.input_identity[k])
            v = interpolate16(l.input_tables.data() + size_t{k} * l.input_entries, l.input_entries, v);
        const int64_t q = int64_t{l.grid - 1} * v;
        const int64_t index = q >> shift;
        p.f[k] = q - (index << shift);
        p.offset += index * l.strides[k];
        p.step[k] = index < l.grid - 1 ? l.strides[k] : 0;
    }
    return p;
}

// An interpolated table value through its output curve, at the destination's depth.
inline uint32_t table3_output(const PXICCLut& l, const uint8_t* output8, uint32_t o, uint32_t u) {
    // This table already includes the output curve and the reduction to 8 bits, so neither may be
    // applied again.
    if (output8) return output8[size_t{o} * 65536 + u];
    if (!l.output_identity[o])
        u = interpolate16(l.output_tables.data() + size_t{o} * l.output_entries, l.output_entries, u);
    // An 8-bit table without the prepared bytes is reduced here; a 16-bit one keeps its full
    // value.
    return l.type == kMft1 ? reduce8(u) : u;
}

// The number of outputs is a compile-time constant that must equal the table's own, since it sets
// how many values are read per node and written per pixel. A table matrix is not handled, so the
// caller has to rule it out.
template <uint32_t Outputs>
void table3_to_device(const PXICCLut& l, const uint8_t* output8, const uint32_t* pcs, uint32_t* device) {
    constexpr int shift = 16;
    constexpr int64_t top = 65535;
    const table3_position p = table3_locate(l, pcs);
    const uint16_t* c = l.clut.data() + p.offset;
    const int64_t s0 = p.step[0], s1 = p.step[1], s2 = p.step[2];
    for (uint32_t o = 0; o < Outputs; ++o) {
        // Same corners, same order and same truncation as in lut_evaluate, which is what keeps the
        // values identical.
        const int64_t e00 = lerp(c[o], c[o + s0], p.f[0], shift);
        const int64_t e10 = lerp(c[o + s1], c[o + s1 + s0], p.f[0], shift);
        const int64_t e01 = lerp(c[o + s2], c[o + s2 + s0], p.f[0], shift);
        const int64_t e11 = lerp(c[o + s2 + s1], c[o + s2 + s1 + s0], p.f[0], shift);
        const int64_t g0 = lerp(e00, e10, p.f[1], shift);
        const int64_t g1 = lerp(e01, e11, p.f[1], shift);
        const auto u = static_cast<uint32_t>(std::clamp<int64_t>(lerp(g0, g1, p.f[2], shift), 0, top));
        device[o] = table3_output(l, output8, o, u);
    }
}

// Drops the status of destination_to_device: link_applies has let through only destinations the
// stage supports.
void connection_to_device(const PXICCStage& s, uint32_t* pcs, uint32_t* device) {
    if (s.model == 4) {
        std::copy(pcs, pcs + 3, device);
    } else {
        destination_to_device(s, pcs, device);
    }
}

// Rows of three 8-bit samples into a three-input table without a matrix, `Outputs` channels of
// `Out` each.
template <uint32_t Outputs, class Out>
void link_row_table(const PXICCDeviceLink& l, const uint8_t* s, Out* d, int64_t count) {
    // Needs a link of 8-bit input depth, as the samples index axes8 directly.
    const uint16_t* table = l.table.data();
    const PXICCLut& lut = *l.destination->lut;
    const uint8_t* output8 = l.output8.empty() ? nullptr : l.output8.data();
    for (int64_t i = 0; i < count; ++i, s += 3, d += Outputs) {
        const link_axis a[3] = {l.axes8[0][s[0]], l.axes8[1][s[1]], l.axes8[2][s[2]]};
        uint32_t pcs[3], out[Outputs];
        tetrahedral(table, a, pcs);
        table3_to_device<Outputs>(lut, output8, pcs, out);
        // With one-byte output the destination table is an 8-bit one, so the values are within
        // 0..255 and the cast loses nothing.
        for (uint32_t o = 0; o < Outputs; ++o) d[o] = static_cast<Out>(out[o]);
    }
}

// The same for four 8-bit outputs in vector instructions, a vector of pixels at a time, when the
// table's input curves can be read as the vector code reads them; the rest of the row in scalar code.
void link_row_table4_vector(const PXICCDeviceLink& l, const uint8_t* s, uint8_t* d, int64_t count) {
    const PXICCLut& lut = *l.destination->lut;
    // Gathers plain pointers and sizes for the vector routine. They point into the link and the
    // destination table, which must outlive the call.
    PXICCLinkKernel k;
    k.link = l.table.data();
    k.axes = &l.axes_packed[0][0];
    k.input_entries = lut.input_entries;
    k.narrow = lut.type == kMft1;
    k.grid = lut.grid;
    k.clut = lut.clut.data();
    k.output_entries = lut.output_entries;
    // The vector routine is used only for grids of 2 to 256 points and for curves, where present,
    // of at least two entries; anything else takes the scalar path.
    bool fits = lut.grid >= 2 && lut.grid <= 256;
    for (uint32_t c = 0; c < 3; ++c) {
        k.link_strides[c] = l.strides[c];
        k.clut_strides[c] = static_cast<uint32_t>(lut.strides[c]);
        // Only real curves are handed over; for an identity curve the pointer is not set here.
        if (!lut.input_identity[c]) {
            k.input_tables[c] = lut.input_tables.data() + size_t{c} * lut.input_entries;
            fits = fits && lut.input_entries >= 2;
        }
    }
    for (uint32_t o = 0; o < 4; ++o)
        if (!lut.output_identity[o]) {
            k.output_tables[o] = lut.output_tables.data() + size_t{o} * lut.output_entries;
            fits = fits && lut.output_entries >= 2;
        }
    // The routine returns how many pixels it has finished, 0 if it was not called. The scalar loop
    // goes on from there, with 3 bytes read and 4 written per pixel.
    const int64_t done = fits ? ICC_link_row_cmyk8_vector(k, s, d, count) : 0;
    link_row_table<4>(l, s + done * 3, d + done * 4, count - done);
}

template <class In, class Out>
void link_row(const PXICCDeviceLink& l, const In* s, Out* d, int64_t count) {
    // 15 is the largest output count link_applies accepts.
    uint32_t in[3], out[15];
    for (int64_t i = 0; i < count; ++i, s += 3, d += l.outputs) {
        for (uint32_t k = 0; k < 3; ++k) in[k] = s[k];
        PXICCTransform::ConvertLinked(&l, in, out);
        for (uint32_t o = 0; o < l.outputs; ++o) d[o] = static_cast<Out>(out[o]);
    }
}

// Picks the quickest loop that fits the link: vector code, then the unrolled loops for four or
// three outputs, then the general one through ConvertLinked. They are meant to agree on values, so
// the choice affects speed alone.
template <class Out>
void link_row_to(const PXICCDeviceLink& l, const void* s, Out* d, int64_t count) {
    if (l.input_depth == 16) return link_row(l, static_cast<const uint16_t*>(s), d, count);
    const auto* bytes = static_cast<const uint8_t*>(s);
    const PXICCStage& dest = *l.destination;
    if (dest.model == 3 && dest.lut->inputs == 3 && !dest.lut->matrix_applies) {
        // Decided at compile time, because the vector function writes bytes and would not compile
        // for 16-bit output.
        if constexpr (sizeof(Out) == 1) {
            // Starts at 1, so vector code is used unless the call writes a 0.
            int32_t vector = 1;
            ORr_MMX_usage_get(&vector);
            if (vector && l.outputs == 4 && !l.output8.empty()) return link_row_table4_vector(l, bytes, d, count);
        }
        if (l.outputs == 4) return link_row_table<4>(l, bytes, d, count);
        if (l.outputs == 3) return link_row_table<3>(l, bytes, d, count);
    }
    link_row(l, bytes, d, count);
}

}  // namespace

// pcs is working memory as well as input: an 8-bit destination table changes it.
int32_t PXICCTransform::PCSToDestination(const PXICCTransform* t, uint32_t* pcs, uint32_t* device) {
    return pcs_to_destination(t, pcs, device);
}

void PXICCTransform::Convert(const PXICCTransform* t, const uint32_t* source, uint32_t* destination) {
    // The exact path for one colour, and the reference link_holds compares against. If the source
    // stage fails, destination is left untouched.
    uint32_t pcs[3] = {0, 0, 0};
    if (source_to_connection(t, source, pcs)) pcs_to_destination(t, pcs, destination);
}

namespace {

// Whether a built link keeps within one 8-bit step (257 at 16 bits) of the exact path where it
// is least sure: at the centre of every cell of the grid, on the greys and at 4,096 colours
// across the cube. Curves far steeper than a display's (a gamma of 9, colorants thousands of
// times the white) bend between nodes, and such a link is dropped for the exact path.
bool link_holds(const PXICCTransform* t, const PXICCDeviceLink& l, const std::vector<uint32_t>& nodes) {
    const uint32_t unit = l.input_depth == 8 ? 1 : 257;
    // One step of an 8-bit device value, or the same distance at 16 bits.
    const int64_t tolerance = PXICCTransform::SideIs8Bit(t->destination_stage) ? 1 : 257;
    const auto holds = [&](const uint32_t* in) {
        uint32_t exact[15] = {}, linked[15] = {};
        PXICCTransform::Convert(t, in, exact);
        PXICCTransform::ConvertLinked(&l, in, linked);
        for (uint32_t o = 0; o < l.outputs; ++o)
            if (std::abs(int64_t{exact[o]} - int64_t{linked[o]}) > tolerance) return false;
        return true;
    };
    // A centre is the halved sum of two neighbouring nodes, cut to a whole 8-bit value: nodes 5
    // and 8 give 6. The 35 cells per axis make 42,875 colours, and the first one that fails ends
    // the test.
    std::vector<uint32_t> centres;
    for (size_t i = 0; i + 1 < nodes.size(); ++i) centres.push_back((nodes[i] + nodes[i + 1]) / 2 * unit);
    for (const uint32_t r : centres)
        for (const uint32_t g : centres)
            for (const uint32_t b : centres) {
                const uint32_t in[3] = {r, g, b};
                if (!holds(in)) return false;
            }
    // A fixed start makes the sequence the same on each run, so a given transform always gets the
    // same decision.
    uint32_t state = 74;
    for (uint32_t i = 0; i < 256 + 4096; ++i) {
        uint32_t in[3];
        if (i < 256) {
            in[0] = in[1] = in[2] = i * unit;
        } else {
            state = state * 1664525u + 1013904223u;
            // Takes the three upper bytes of the state; the low bits of such a generator repeat
            // after short periods. The multiplication before it wraps at 32 bits on purpose of the
            // method.
            for (int k = 0; k < 3; ++k) in[k] = ((state >> (8 * k + 8)) & 255) * unit;
        }
        if (!holds(in)) return false;
    }
    return true;
}

}  // namespace

const PXICCDeviceLink* PXICCTransform::LinkGet(const PXICCTransform* t) {
    if (!t || !t->link) return nullptr;
    // The first caller builds the link while others wait, so threads may share one transform. The
    // outcome is kept even when it is null: an unsuitable or failed link is not tried again.
    std::call_once(t->link->once, [t] {
        if (!link_applies(t)) return;
        try {
            std::unique_ptr<PXICCDeviceLink> link = link_build(t);
            // The link is stored only after the comparison with the exact path has passed, so
            // callers never see one that was rejected.
            if (link && link_holds(t, *link, link_nodes())) t->link->link = std::move(link);
        } catch (const std::bad_alloc&) {
            // Caught inside the callable: an exception leaving it would make call_once run the
            // build again on the next call.
            t->link->link.reset();
        }
    });
    // Null tells the caller to use Convert. Otherwise the pointer belongs to the transform and
    // ends with it.
    return t->link->link.get();
}

void PXICCTransform::ConvertLinked(const PXICCDeviceLink* l, const uint32_t* source, uint32_t* destination) {
    // Source samples must be at the link's input depth, 0..255 or 0..65535; axis_of cuts larger
    // ones to the top value.
    const link_axis a[3] = {axis_of(*l, 0, source[0]), axis_of(*l, 1, source[1]), axis_of(*l, 2, source[2])};
    uint32_t pcs[3];
    tetrahedral(l->table.data(), a, pcs);
    connection_to_device(*l->destination, pcs, destination);
}

void PXICCTransform::ConvertLinkedRow(const PXICCDeviceLink* l, const void* source, void* destination, int64_t count) {
    // A null argument or an empty row does nothing.
    if (!l || !source || !destination || count <= 0) return;
    // Chooses the element size of the destination: Lab and 16-bit tables write 16-bit values, the
    // rest bytes. The source size follows from the link's input depth, and both rows are tightly
    // packed.
    if (l->destination->model == 4 || !SideIs8Bit(l->destination)) {
        link_row_to(*l, source, static_cast<uint16_t*>(destination), count);
    } else {
        link_row_to(*l, source, static_cast<uint8_t*>(destination), count);
    }
}

void PXICCTransform::Release(PXICCTransform* t) {
    if (!t) return;
    // The link goes before the stages because it points at the destination stage without owning
    // it.
    delete t->link;
    t->link = nullptr;
    delete t->destination_stage;
    delete t->source_stage;
    // Cleared so that a second Release deletes nothing. The transform object itself is not freed
    // here.
    t->destination_stage = t->source_stage = nullptr;
    KR_live_erase(t);
}

void PXICCTransform::Move(PXICCTransform* from, PXICCTransform* to) {
    // Moving onto itself must do nothing, since the steps below would otherwise clear the only
    // copy. What to held before is overwritten, not released.
    if (!from || !to || from == to) return;
    *to = *from;
    // Read before the entry is erased. The stages and the link keep their addresses, so the link's
    // pointer to its destination stays valid; only the registration is tied to the address of the
    // transform.
    const bool live = KR_live_check(from, kLiveTransform);
    KR_live_erase(from);
    *from = PXICCTransform{};
    // Registered anew only if the source was, so moving an unbuilt transform does not make the
    // target appear live.
    if (live) KR_live_insert(to, kLiveTransform);
}

// Curve-and-matrix stages and 8-bit tables have device values of 0..255. Grey, 16-bit tables and
// Lab use 16 bits, as does a missing stage by the 0 returned for it.
int32_t PXICCTransform::SideIs8Bit(const PXICCStage* s) {
    if (!s) return 0;
    return (s->model == 2 || (s->model == 3 && s->lut && s->lut->type == kMft1)) ? 1 : 0;
}

bool PXICCTransform::IsLive(const PXICCTransform* t) { return t && KR_live_check(t, kLiveTransform); }
