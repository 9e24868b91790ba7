/*
 * Wraps a built ICC transform as a colour converter and answers small questions about parsed
 * profiles. Creation prepares a setup, stops if there is nothing to convert, builds the transform
 * and moves it into the converter, which releases it on destruction. Single pixels and stepped
 * runs take the exact path, while stored rows go through the device link when the transform has
 * one. The exported create function turns raised errors into a return code. The queries read tags
 * directly and fall back to fixed values when a tag is absent or has the wrong type.
 */
#include "icc_converter.h"

#include <cmath>
#include <new>

#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

constexpr icc_sig kRGB = icc_sig_of("RGB ");
constexpr icc_sig kCMYK = icc_sig_of("CMYK");

int64_t side_depth(const PXICCStage* stage) { return PXICCTransform::SideIs8Bit(stage) ? 8 : 16; }

}  // namespace

// The base class gets the destination depth and a clamp setting of 1. Move empties the caller's
// transform, so the converter becomes the sole owner of what was built.
PXICCConverter::PXICCConverter(PXICCTransform* transform, int64_t source_depth, int64_t destination_depth)
    : PXCustomColorConverter(destination_depth, 1), source_depth_(source_depth), destination_depth_(destination_depth) {
    PXICCTransform::Move(transform, &transform_);
}

PXICCConverter::~PXICCConverter() { PXICCTransform::Release(&transform_); }

void PXICCConverter::ConvertOne(const uint32_t* source, uint32_t* destination) {
    PXICCTransform::Convert(&transform_, source, destination);
}

void PXICCConverter::ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) {
    for (int64_t i = 0; i < n; ++i, s += ss, d += ds) PXICCTransform::Convert(&transform_, s, d);
}

bool PXICCConverter::ConvertStoredRow(const void* source, void* destination, int64_t count) {
    const PXICCDeviceLink* link = PXICCTransform::LinkGet(&transform_);
    // Nothing has been written at this point, so the caller can still convert the same row through
    // ConvertMany.
    if (!link) return false;
    PXICCTransform::ConvertLinkedRow(link, source, destination, count);
    return true;
}

PXICCConverter* PXICCConverter_create(const icc_profile* source, const icc_profile* destination) {
    if (!source && !destination) return nullptr;
    // Only valid profiles are turned away here. An invalid one passes the loop on purpose, so that
    // Prepare fails on it and the caller gets an error instead of a null that reads as "nothing to
    // do".
    for (const icc_profile* p : {source, destination})
        if (p && icc_profile_is_valid(p) && p->colour_space != kRGB && p->colour_space != kCMYK) return nullptr;
    PXICCTransformSetup setup;
    setup.source = source;
    setup.destination = destination;
    if (!PXICCTransform::Prepare(&setup)) PX_RAISE(-401, "Failed to retrieve data from given profiles.", 0, 0);
    // Prepare can succeed with no conversion needed, for instance when both sides are the same
    // profile. That gives null without an error.
    if (!setup.convert) return nullptr;
    PXICCTransform transform;
    if (!PXICCTransform::Build(&setup, &transform)) PX_RAISE(-401, "Invalid color conversion data specified.", 0, 0);
    // Both depths must be read before the constructor runs, because it moves the stages out of
    // transform.
    const int64_t sd = side_depth(transform.source_stage), dd = side_depth(transform.destination_stage);
    try {
        return new PXICCConverter(&transform, sd, dd);
    } catch (...) {
        // If the allocation fails, the constructor never ran and transform still owns its data, so
        // it is released before the exception goes on.
        PXICCTransform::Release(&transform);
        throw;
    }
}

// A return of 0 does not promise a converter: *converter is set to null when no conversion is
// needed, so callers have to check both. With a null converter argument the object is still built
// and then deleted, which reports errors without handing anything out.
int32_t ORb_icc_color_converter_create(const icc_profile* source, const icc_profile* destination,
                                       PXColorConverter** converter) {
    try {
        PXICCConverter* c = PXICCConverter_create(source, destination);
        if (converter) {
            *converter = c;
        } else {
            delete c;
        }
        return 0;
    } catch (const PXException& e) {
        e.record();
        return 1;
    } catch (const std::bad_alloc&) {
        KR_ERR(-1000, 0, 0);
        return 1;
    }
}

void ORb_icc_color_converter_delete(PXColorConverter* converter) { delete converter; }

// Gives the reciprocal of the red curve's exponent, and 1.0 when the profile is invalid or has no
// usable "curv" tag. An empty curve means identity and also keeps 1.0.
int32_t icc_profile_gamma_estimate(const icc_profile* profile, double* gamma) {
    double g = 1.0;
    const icc_tag_entry* e =
        icc_profile_is_valid(profile) ? icc_profile_tag_find(profile, icc_sig_of("rTRC")) : nullptr;
    const auto* c = e ? static_cast<const icc_curve*>(e->data) : nullptr;
    if (c && c->base.type == icc_sig_of("curv")) {
        const uint32_t n = c->count;
        if (n == 1) {
            // A single entry is the exponent itself: 2.19921875 gives about 0.4547.
            if (c->entries[0] > 0) g = 1.0 / c->entries[0];
        } else if (n > 1) {
            // The exponent at the middle sample, cut to one decimal. Samples that would divide by
            // zero or take the logarithm of zero leave 1.0.
            const uint32_t m = n / 2 + 1;
            // Curves of two to four samples never give an estimate: with two, m is past the end,
            // and with three or four it is the last sample, where x is 1 and its logarithm is 0.
            // Five samples give m = 3 and x = 0.75.
            if (m <= n - 1) {
                const double x = static_cast<double>(m) / (n - 1);
                const double y = c->entries[m] / 255.0;
                if (x > 0 && x < 1 && y > 0) {
                    const double e10 = 10 * std::log(y) / std::log(x);
                    // An exponent of 2.26 makes e10 22.6 and k 22, so g becomes 10 / 22, about
                    // 0.4545.
                    const auto k = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(e10)));
                    if (std::isfinite(e10) && k != 0) g = 10.0 / k;
                }
            }
        }
    }
    if (gamma) *gamma = g;
    return 0;
}

// Fills the wanted outputs with defaults first and then overwrites them with what the profile
// holds. Returns -1 for a null profile, 0 on success, and otherwise the summed error codes from
// the table path.
int32_t icc_profile_primaries_get(const icc_profile* profile, int32_t /*unused*/, double* white, double* red,
                                  double* green, double* blue) {
    if (!profile) return -1;
    const double defaults[4][3] = {
        {0.3127, 0.329, 0.3582}, {0.413, 0.222, 0.02}, {0.358, 0.715, 0.12}, {0.18, 0.072, 0.95}};
    double* outs[4] = {white, red, green, blue};
    for (int i = 0; i < 4; ++i)
        if (outs[i]) std::copy(defaults[i], defaults[i] + 3, outs[i]);
    // Without tags the default white stays, whereas a profile that has tags but no usable white
    // point gets 1, 1, 1 below.
    if (profile->tag_count == 0 || !profile->tags) return 0;
    // Writes to out only when the tag exists, has the XYZ type and holds at least one entry, so a
    // failed lookup leaves earlier values in place.
    const auto first_xyz = [&](icc_sig sig, double* out) {
        const icc_tag_entry* e = icc_profile_tag_find(profile, sig);
        const auto* t = e ? static_cast<const icc_xyz*>(e->data) : nullptr;
        if (!t || t->base.type != icc_sig_of("XYZ ") || t->count == 0) return false;
        out[0] = t->numbers[0].x;
        out[1] = t->numbers[0].y;
        out[2] = t->numbers[0].z;
        return true;
    };
    if (white) {
        if (!icc_profile_is_valid(profile) || !first_xyz(icc_sig_of("wtpt"), white))
            white[0] = white[1] = white[2] = 1.0;
    }
    const icc_sig sigs[3] = {icc_sig_of("rXYZ"), icc_sig_of("gXYZ"), icc_sig_of("bXYZ")};
    bool missing[3] = {false, false, false};
    bool any_missing = false;
    for (int i = 0; i < 3; ++i) {
        double* out = outs[i + 1];
        if (!out) continue;
        double v[3];
        if (first_xyz(sigs[i], v)) {
            std::copy(v, v + 3, out);
        } else {
            missing[i] = any_missing = true;
        }
    }
    // Profiles that are not RGB keep the default primaries for colorants they lack, since their
    // device values cannot be driven as red, green and blue.
    if (profile->colour_space != kRGB || !any_missing) return 0;

    PXICCStage stage;
    int32_t sum = icc_source_stage_build(profile, 0, &stage);
    if (sum == 0 && stage.model != 2 && stage.model != 3)
        sum += static_cast<int32_t>(KR_ERR_TEXT(-1, stage.model, 0, "Unsupported color profile class."));
    // A 16-bit table takes 16-bit device values: full intensity is then 65535.
    const uint32_t full = (stage.model == 3 && stage.lut && stage.lut->type == icc_sig_of("mft2")) ? 65535 : 255;
    uint32_t pcs[3][3] = {};
    // Sends each primary at full strength through the profile, such as {255, 0, 0} for red. The
    // loop stops at the first error, and every missing colorant is then set to zero below, even
    // one already converted.
    for (int i = 0; i < 3 && sum == 0; ++i) {
        uint32_t device[3] = {0, 0, 0};
        device[i] = full;
        sum += icc_stage_to_pcs(&stage, device, pcs[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (!missing[i]) continue;
        double* out = outs[i + 1];
        if (sum != 0) {
            out[0] = out[1] = out[2] = 0;
        } else if (stage.connection_space == icc_sig_of("Lab ")) {
            // Undoes the 16-bit Lab encoding: 65280 becomes L 100, and 32768 becomes 0 for a and
            // b.
            const double l = pcs[i][0] * 0.001531862745098, a = pcs[i][1] / 256.0 - 128, b = pcs[i][2] / 256.0 - 128;
            icc_lab_to_xyz(l, a, b, &out[0], &out[1], &out[2]);
        } else {
            // In the 16-bit XYZ encoding 32768 stands for 1.0.
            for (int k = 0; k < 3; ++k) out[k] = pcs[i][k] * 2.0 / 65536.0;
        }
    }
    return sum;
}

int32_t icc_profile_colorspace_value_get(const icc_profile* profile) {
    if (profile && profile->colour_space == kRGB) return 1;
    if (profile && profile->colour_space == kCMYK) return 9;
    return 6;
}
