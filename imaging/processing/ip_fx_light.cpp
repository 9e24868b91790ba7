// The light effects: samples multiplied by a wave of light (a cosine or the caller's profile,
// decaying exponentially) running along a direction or outward from a centre.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

constexpr double kTwoPi = 6.283185308;
constexpr double kPi = 3.141592654;

// Raises error -401 with the two values as its details. Callers rely on it not returning: the code
// after each check assumes the check passed.
[[noreturn]] void invalid(int64_t value1, int64_t value2 = 0) {
    PX_raise_error(-401, nullptr, value1, value2, PX_FX_MODULE, 0);
}

float image_diagonal(const PXDIB* dib) {
    const double w = static_cast<double>(dib->WidthGet()), h = static_cast<double>(dib->HeightGet());
    return static_cast<float>(std::sqrt(w * w + h * h));
}

// A float sample limited to [lo, hi] and truncated (NaN gives lo).
int64_t limited(float v, int64_t lo, int64_t hi) {
    if (!(v >= static_cast<float>(lo))) return lo;
    // For 32-bit samples float(hi) rounds up to a value above hi, so the equal case has to return
    // hi here; otherwise the cast below could give one more than the sample type holds.
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int64_t>(v);
}

// Converts degrees to radians and turns them back a quarter turn: 90 degrees gives 0, so positions
// grow with x, while 0 degrees gives about -pi/2, so they grow towards row 0.
float directional_angle(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * 3.141592654 / 180 - 1.570796327);
}

}  // namespace

PXEffectsLight::PXEffectsLight(PXDIB* d, int64_t count, const float* a, float frequency, float p, float decay_,
                               const PXIPArea& area)
    : PXIPRect(d, &area), dib(d), amplitudes(a), decay(decay_) {
    // Radians per pixel from cycles per pixel: a frequency of 0.25 gives about pi/2, a full wave
    // every 4 pixels.
    omega = static_cast<float>(static_cast<double>(static_cast<float>(2 * frequency)) * 3.141592654);
    // The negated test also catches NaN, zero and negative frequencies. PXEffectsFreeLight divides
    // by omega, so it must stay positive.
    if (!(omega >= 1e-6f)) omega = 1e-6f;
    // A phase of many turns comes down in one step; then as many single turns as remain.
    double ph = p;
    if (ph > kTwoPi * 1024) ph = std::fmod(ph, kTwoPi);
    while (ph > kTwoPi) ph -= kTwoPi;
    // Only phases above one turn were reduced; a negative phase arrives here unchanged.
    phase = static_cast<float>(ph);
    // Channels past the count are left untouched by apply(), and a negative count lights none. A
    // null amplitude pointer is accepted only when no channel is lit.
    channel_count = std::clamp<int64_t>(count, 0, d->ChannelCount());
    if (channel_count > 0 && !amplitudes) invalid(count);
}

// Builds one table per lit channel, holding the light factor at each whole position from first to
// last + 1. The extra entry lets apply() interpolate at last itself: a range of 0 to 10 makes 12
// entries.
template <class Value>
void PXEffectsLight::tables_fill(Value&& value) {
    int64_t first = 0, last = 0;
    position_range(first, last);
    tables.assign(static_cast<std::size_t>(channel_count), table{});
    for (int64_t c = 0; c < channel_count; ++c) {
        table& t = tables[static_cast<std::size_t>(c)];
        t.first = first;
        t.entries.resize(static_cast<std::size_t>(last - first + 2));
        for (int64_t j = first; j <= last + 1; ++j) t.entries[static_cast<std::size_t>(j - first)] = value(c, j);
    }
}

PXDIB* PXEffectsLight::apply() {
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS) PX_raise_error(-3210, nullptr, 0, 0, PX_FX_MODULE, 0);
    // The tables are built here and not in the base constructor, because they need members that
    // the derived constructors set afterwards, such as the diagonal, the centre or the profile.
    tables_build();
    const int64_t bytes = dib->StorageBitsGet() / 8, nc = dib->ChannelCount();
    const bool is_signed = dib->IsSignedGet() != 0;
    ORb_FX_with_sample(bytes, is_signed, [&](auto sample) {
        using T = decltype(sample);
        const int64_t bits = 8 * static_cast<int64_t>(sizeof(T));
        const int64_t hi = is_signed ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
        // The signed range is symmetric: 16-bit samples are limited to -32767 to 32767.
        const int64_t lo = is_signed ? -hi : 0;
        for (int64_t c = 0; c < channel_count; ++c) {
            const table& t = tables[static_cast<std::size_t>(c)];
            // The last index that still has a neighbour after it, since e[1] is read below.
            const int64_t top_index = t.first + std::ssize(t.entries) - 2;
            for (int64_t y = PXIPRect::top; y <= bottom; ++y) {
                T* row = static_cast<T*>(dib->RowPtrGetForWrite(y));
                for (int64_t x = left; x <= right; ++x) {
                    const float h = position_get(x, y);
                    // Limiting the position first keeps the conversion to int64 within range.
                    int64_t k = static_cast<int64_t>(std::clamp(h, -1.0e18f, 1.0e18f));
                    // The fraction is taken before k is clamped to the table. A position of 7.25
                    // gives k = 7 and f = 0.25, so the factor is 0.75 of entry 7 plus 0.25 of
                    // entry 8.
                    const float f = h - static_cast<float>(k);
                    k = std::clamp(k, t.first, top_index);
                    const float* e = t.entries.data() + (k - t.first);
                    const float factor = (1 - f) * e[0] + f * e[1];
                    T& s = row[x * nc + c];
                    // The product can leave the sample's range: an 8-bit 200 with factor 1.5 gives
                    // 300 and is stored as 255.
                    s = static_cast<T>(limited(static_cast<float>(s) * factor, lo, hi));
                }
                // Channels are separate passes over the rectangle, so a row is fetched and flushed
                // once for each lit channel.
                dib->RowFlush(y);
            }
        }
    });
    dib->Flush();
    return dib;
}

PXEffectsDirectionalLight::PXEffectsDirectionalLight(PXDIB* d, float degrees, int64_t count, const float* a,
                                                     float frequency, float p, float decay_, const PXIPArea& area)
    : PXEffectsLight(d, count, a, frequency, p, decay_, area) {
    angle = directional_angle(degrees);
    minus_sin = -std::sin(angle);
    cos = std::cos(angle);
    diagonal = image_diagonal(d);
}

void PXEffectsDirectionalLight::position_range(int64_t& first, int64_t& last) const {
    first = 0;
    // A pixel's projection on the direction lies between -diagonal and +diagonal, and
    // position_get() adds the diagonal. A 300 by 400 image has diagonal 500, so positions run from
    // 0 to 1000.
    last = 2 * static_cast<int64_t>(diagonal);
}

float PXEffectsDirectionalLight::position_get(int64_t x, int64_t y) const {
    return static_cast<float>(x) * cos - static_cast<float>(y) * minus_sin + diagonal;
}

void PXEffectsDirectionalLight::tables_build() {
    tables_fill([&](int64_t c, int64_t j) {
        // Divides out the decay reached at position diagonal, the line through pixel (0, 0), so
        // the wave there has exactly the caller's amplitude. With a positive decay, smaller
        // positions get a stronger wave and larger ones a weaker one.
        const double ratio = amplitudes[c] / std::exp(-decay * diagonal);
        const float jf = static_cast<float>(j);
        const float wave = std::cos(jf * omega + phase) * std::exp(-jf * decay);
        return static_cast<float>(static_cast<double>(wave) * ratio + 1.0);
    });
}

PXEffectsRadialLight::PXEffectsRadialLight(PXDIB* d, int64_t x, int64_t y, int64_t count, const float* a,
                                           float frequency, float p, float decay_, const PXIPArea& area)
    : PXEffectsLight(d, count, a, frequency, p, decay_, area), cx(x), cy(y) {}

void PXEffectsRadialLight::position_range(int64_t& first, int64_t& last) const {
    // Only the distances the rectangle's pixels reach: a centre far outside costs nothing.
    const auto distance = [&](double dx, double dy) { return std::sqrt(dx * dx + dy * dy); };
    // Clamping the centre into the rectangle gives its nearest pixel; a centre inside gives
    // distance 0.
    const double nx = static_cast<double>(std::clamp(cx, left, right) - cx);
    const double ny = static_cast<double>(std::clamp(cy, PXIPRect::top, bottom) - cy);
    const double fx = std::max(std::fabs(static_cast<double>(left - cx)), std::fabs(static_cast<double>(right - cx)));
    const double fy =
        std::max(std::fabs(static_cast<double>(PXIPRect::top - cy)), std::fabs(static_cast<double>(bottom - cy)));
    // One pixel of margin at each end absorbs rounding in position_get(). For a rectangle from 0
    // to 100 both ways and a centre at (-30, -40), the distances 50 and about 191.05 give the
    // range 49 to 192.
    first = static_cast<int64_t>(std::max(0.0, distance(nx, ny) - 1));
    last = static_cast<int64_t>(distance(fx, fy)) + 1;
}

float PXEffectsRadialLight::position_get(int64_t x, int64_t y) const {
    const double dx = static_cast<double>(x - cx), dy = static_cast<double>(y - cy);
    return static_cast<float>(std::sqrt(dy * dy + dx * dx));
}

void PXEffectsRadialLight::tables_build() {
    tables_fill([&](int64_t c, int64_t j) {
        const float jf = static_cast<float>(j);
        // The amplitude applies at the centre itself, with no rescaling as in the directional
        // light: at j = 0 and phase 0 the factor is 1 + amplitude.
        return std::cos(jf * omega + phase) * std::exp(-jf * decay) * amplitudes[c] + 1;
    });
}

// Resamples the caller's m samples by linear interpolation to one entry per pixel of a wave
// period. It needs the omega already limited by PXEffectsLight.
PXEffectsFreeLight::PXEffectsFreeLight(const PXDIB* dib, float omega, int64_t m, const float* s) {
    if (m < 1 || !s) invalid(m);
    const auto l = static_cast<int64_t>(kTwoPi / static_cast<double>(omega) + 0.5);
    // A period of no pixel at all (frequency above about 2 cycles per pixel) has no profile.
    if (l <= 0) invalid(l);
    // Spreads the period so that its first and last entries meet the first and last samples: 5
    // samples over 9 pixels give a step of 0.5.
    const float step = l > 1 ? static_cast<float>(static_cast<double>(m - 1) / static_cast<double>(l - 1)) : 0.0f;
    const double w = static_cast<double>(dib->WidthGet()), h = static_cast<double>(dib->HeightGet());
    // A long period is cut to the number of positions a directional table can ask for, so a tiny
    // omega cannot make the profile much larger than the image needs.
    const int64_t n = std::min<int64_t>(l, 2 * static_cast<int32_t>(std::sqrt(w * w + h * h)) + 2);
    profile.assign(static_cast<std::size_t>(n), 0.0f);
    float t = 0;
    int64_t i = 0;
    for (int64_t j = 0; j + 1 < m && i < n; ++j) {
        // t gathers float rounding, so the slightly raised limit keeps a point meant to land on 1
        // in this segment. When step exceeds 1, segments that hold no point are passed over.
        while (static_cast<double>(t) < 1.0000009 && i < n) {
            profile[static_cast<std::size_t>(i++)] = (1 - t) * s[j] + t * s[j + 1];
            t += step;
        }
        t -= 1;
    }
    // The rest of the period takes the last sample (all of it for a profile of one sample).
    for (; i < n; ++i) profile[static_cast<std::size_t>(i)] = s[m - 1];
}

// Reads the profile as a repeating wave, shifted by the phase's share of a turn: with 100 entries,
// a phase of pi starts at about entry 50. j must not be negative.
float PXEffectsFreeLight::profile_at(int64_t j, float phase) const {
    const auto n = std::ssize(profile);
    const double turn = static_cast<double>(static_cast<float>(n) * phase * 0.5f) / kPi;
    int64_t start = static_cast<int64_t>(std::clamp(turn, -9.0e18, 9.0e18));
    // A start beyond the profile restarts it; a negative one (a negative phase) wraps around.
    if (start >= n) start = 0;
    // The remainder keeps the sign of start, hence the second step: -30 with 100 entries becomes
    // 70.
    if (start < 0) start = ((start % n) + n) % n;
    return profile[static_cast<std::size_t>((start + j) % n)];
}

// The light base must be constructed before PXEffectsFreeLight, which takes the omega it sets.
// Base classes are built in the order the class declares them, whatever the order written here.
PXEffectsFreeDirectLight::PXEffectsFreeDirectLight(PXDIB* d, float degrees, int64_t pc, const float* p, int64_t count,
                                                   const float* a, float frequency, float ph, float decay_,
                                                   const PXIPArea& area)
    : PXEffectsDirectionalLight(d, degrees, count, a, frequency, ph, decay_, area),
      PXEffectsFreeLight(d, omega, pc, p) {}

// The directional formula with the caller's profile in place of the cosine; the phase shifts the
// profile's start instead of the angle.
void PXEffectsFreeDirectLight::tables_build() {
    tables_fill([&](int64_t c, int64_t j) {
        const double ratio = amplitudes[c] / std::exp(-decay * diagonal);
        const float wave = std::exp(-static_cast<float>(j) * decay) * profile_at(j, phase);
        return static_cast<float>(static_cast<double>(wave) * ratio + 1.0);
    });
}

PXEffectsFreeRadialLight::PXEffectsFreeRadialLight(PXDIB* d, int64_t x, int64_t y, int64_t pc, const float* p,
                                                   int64_t count, const float* a, float frequency, float ph,
                                                   float decay_, const PXIPArea& area)
    : PXEffectsRadialLight(d, x, y, count, a, frequency, ph, decay_, area), PXEffectsFreeLight(d, omega, pc, p) {}

// As in the cosine radial light, the decay counts from the centre and the amplitude is not
// rescaled.
void PXEffectsFreeRadialLight::tables_build() {
    tables_fill([&](int64_t c, int64_t j) {
        return std::exp(-static_cast<float>(j) * decay) * profile_at(j, phase) * amplitudes[c] + 1;
    });
}

// The effect object lives only for this call and keeps the amplitudes pointer without copying the
// array, so the array must stay valid until apply() ends. The image is changed in place and the
// same pointer is returned.
PXDIB* ORb_FX_directional_light_std(PXDIB* dib, float angle, int64_t count, const float* amplitudes, float frequency,
                                    float phase, float decay, const PXIPArea& area) {
    return PXEffectsDirectionalLight(dib, angle, count, amplitudes, frequency, phase, decay, area).apply();
}

PXDIB* ORb_FX_radial_light_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t count, const float* amplitudes,
                               float frequency, float phase, float decay, const PXIPArea& area) {
    return PXEffectsRadialLight(dib, cx, cy, count, amplitudes, frequency, phase, decay, area).apply();
}

PXDIB* ORb_FX_free_directional_light_std(PXDIB* dib, float angle, int64_t pc, const float* profile, int64_t count,
                                         const float* amplitudes, float frequency, float phase, float decay,
                                         const PXIPArea& area) {
    return PXEffectsFreeDirectLight(dib, angle, pc, profile, count, amplitudes, frequency, phase, decay, area).apply();
}

PXDIB* ORb_FX_free_radial_light_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t pc, const float* profile, int64_t count,
                                    const float* amplitudes, float frequency, float phase, float decay,
                                    const PXIPArea& area) {
    return PXEffectsFreeRadialLight(dib, cx, cy, pc, profile, count, amplitudes, frequency, phase, decay, area).apply();
}
