// The ICC converter, the transform's set-up decisions and the profile queries.
#include "icc_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "colour_testing.h"
#include "icc_testing.h"
#include "runtime/px_exception.h"

namespace {

using colour_test::last_error;
using namespace icc_test;

// The colorants are the unit vectors, so linear RGB passes into XYZ unchanged and only the curves
// act. The argument is the whole part of the exponent shared by all three curves.
std::vector<uint8_t> identity_monitor(uint8_t gamma_whole = 1) {
    builder b;
    b.add("desc", desc_tag("identity monitor"))
        .add("rXYZ", xyz_tag(1, 0, 0))
        .add("gXYZ", xyz_tag(0, 1, 0))
        .add("bXYZ", xyz_tag(0, 0, 1))
        .add("rTRC", gamma_tag(gamma_whole, 0))
        .add("gTRC", gamma_tag(gamma_whole, 0))
        .add("bTRC", gamma_tag(gamma_whole, 0));
    return b.bytes();
}

// An "mft1" table of in inputs and out outputs on a grid, all tables identity, CLUT from f.
std::vector<uint8_t> lut8(uint8_t in, uint8_t out, uint8_t grid, uint8_t fill = 0) {
    // The body follows the tag's fixed order: channel counts and grid size with a padding byte,
    // the 3 by 3 matrix, the input tables, the CLUT, then the output tables. Parts written in
    // another order would be read as each other.
    std::vector<uint8_t> body = {in, out, grid, 0};
    // Entries 0, 4 and 8 of the nine are the diagonal, which makes the matrix an identity.
    for (int i = 0; i < 9; ++i) put_s15(body, i % 4 == 0 ? 1.0 : 0.0);
    for (int c = 0; c < in; ++c)
        for (int v = 0; v < 256; ++v) body.push_back(static_cast<uint8_t>(v));
    // The CLUT holds one byte per output at each grid node, so four inputs, three outputs and two
    // grid points need 3 * 16 = 48 bytes.
    size_t nodes = out;
    for (int c = 0; c < in; ++c) nodes *= grid;
    // Every node holds the same value, so the result does not depend on the input and tests can
    // work it out by hand.
    body.insert(body.end(), nodes, fill);
    for (int c = 0; c < out; ++c)
        for (int v = 0; v < 256; ++v) body.push_back(static_cast<uint8_t>(v));
    return tag("mft1", body);
}

// An "mft2" table of in inputs and out outputs on a grid: identity curves, each output of the CLUT
// rising evenly with the inputs (output o with input o most).
std::vector<uint8_t> lut16(uint8_t in, uint8_t out, uint8_t grid) {
    std::vector<uint8_t> body = {in, out, grid, 0};
    for (int i = 0; i < 9; ++i) put_s15(body, i % 4 == 0 ? 1.0 : 0.0);
    // The 16-bit form stores its curve lengths: two entries for each input table and two for each
    // output table. Two end points are enough for an identity, since values between them are
    // interpolated.
    put16(body, 2);
    put16(body, 2);
    for (int c = 0; c < in; ++c) put16(body, 0), put16(body, 65535);
    size_t nodes = 1;
    for (int c = 0; c < in; ++c) nodes *= grid;
    for (size_t node = 0; node < nodes; ++node) {
        std::vector<uint32_t> index(in);
        // Splits the node number into grid positions with the last input changing fastest, the
        // order in which a CLUT is stored. On a grid of 5 with three inputs, node 7 becomes {0, 1,
        // 2}.
        for (size_t rest = node, c = in; c-- > 0; rest /= grid) index[c] = static_cast<uint32_t>(rest % grid);
        for (int o = 0; o < out; ++o) {
            uint32_t sum = 0;
            // One input counts double for each output, so the largest sum is (grid - 1) * (in +
            // 1), the divisor below, and the top node reaches exactly 65535. With three inputs on
            // a grid of 5, position {4, 0, 0} gives 8 * 65535 / 16 = 32767 for output 0 and 16383
            // for output 1.
            for (int c = 0; c < in; ++c) sum += index[c] * (c == o % in ? 2 : 1);
            put16(body, sum * 65535 / ((grid - 1) * (in + 1)));
        }
    }
    for (int c = 0; c < out; ++c) put16(body, 0), put16(body, 65535);
    return tag("mft2", body);
}

// A CMYK profile with just one table per direction: A2B0 is read when the profile is the source
// and B2A0 when it is the destination. A test that breaks one table must therefore use the profile
// on the matching side.
std::vector<uint8_t> cmyk_printer(std::vector<uint8_t> a2b0, std::vector<uint8_t> b2a0) {
    builder b;
    b.device_class = icc_sig_of("prtr");
    b.colour_space = icc_sig_of("CMYK");
    b.pcs = icc_sig_of("Lab ");
    b.add("desc", desc_tag("small printer")).add("A2B0", std::move(a2b0)).add("B2A0", std::move(b2a0));
    return b.bytes();
}

// Prepare reports two things: its return value says whether the profiles could be used, and
// convert says whether there is any work. A return of 1 with convert 0 is a normal outcome.
TEST(IccTransform, PrepareDecidesWhetherToConvert) {
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed cmyk(read_bytes(kGs + "default_cmyk.icc"));
    builder bare;
    parsed no_tags(bare.bytes());
    builder wrong;
    wrong.magic = icc_sig_of("xxxx");
    wrong.add("desc", desc_tag("x"));
    parsed not_valid(wrong.bytes());
    {
        // The guard is confined to this block, so profiles are off for these checks and the rest
        // of the test runs with them on.
        profiles_on off(0);
        PXICCTransformSetup s;
        s.source = &srgb.p;
        EXPECT_EQ(PXICCTransform::Prepare(&s), 1);
        EXPECT_EQ(s.convert, 0);
        PXICCTransform t;
        // Clears earlier errors, so the text compared below can only come from Build.
        KR_error_clear();
        EXPECT_EQ(PXICCTransform::Build(&s, &t), 0);
        EXPECT_EQ(last_error().text, "Nothing to create conversion from.");
    }
    profiles_on on;
    struct row {
        const char* what;
        const icc_profile* from;
        const icc_profile* to;
        int32_t prepared, convert;
    };
    // A null destination means Lab and still needs a conversion. The same profile on both sides,
    // or one without tags, needs none but is no failure, while a wrong signature makes Prepare
    // itself fail.
    const std::vector<row> rows = {
        {"rgb to cmyk", &srgb.p, &cmyk.p, 1, 1},
        {"rgb to Lab", &srgb.p, nullptr, 1, 1},
        {"same description", &srgb.p, &srgb.p, 1, 0},
        {"a profile without tags", &no_tags.p, &cmyk.p, 1, 0},
        {"not a valid profile", &not_valid.p, &cmyk.p, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        PXICCTransformSetup s;
        s.source = r.from;
        s.destination = r.to;
        EXPECT_EQ(PXICCTransform::Prepare(&s), r.prepared);
        EXPECT_EQ(s.convert, r.convert);
    }
    // Two absent profiles count as equal, but an absent one never equals a present one, whichever
    // side it is on.
    EXPECT_EQ(icc_profile_equal(nullptr, nullptr), 1);
    EXPECT_EQ(icc_profile_equal(&srgb.p, nullptr), 0);
    EXPECT_EQ(icc_profile_equal(nullptr, &srgb.p), 0);
    EXPECT_EQ(icc_profile_equal(&srgb.p, &cmyk.p), 0);
}

TEST(IccTransform, IdentityMonitorGivesLabNearWhite) {
    profiles_on on;
    parsed p(identity_monitor());
    PXICCTransformSetup s;
    s.source = &p.p;
    ASSERT_EQ(PXICCTransform::Prepare(&s), 1);
    PXICCTransform t;
    ASSERT_EQ(PXICCTransform::Build(&s, &t), 1);
    const uint32_t white[3] = {255, 255, 255};
    uint32_t pcs[3] = {};
    EXPECT_EQ(PXICCTransform::SourceToPCS(&t, white, pcs), 0);
    // White has XYZ 1, 1, 1 for this profile. In an encoding where 32768 stands for 1.0, the value
    // 32766 is two steps short of it, about 0.99994.
    EXPECT_EQ(pcs[0], 32766u);
    EXPECT_EQ(pcs[1], 32766u);
    EXPECT_EQ(pcs[2], 32766u);
    uint32_t lab[3] = {};
    PXICCTransform::Convert(&t, white, lab);
    // Lightness is encoded so that 65280 means 100, hence 652.8 steps per unit.
    EXPECT_NEAR(lab[0] / 652.8, 100.0, 0.1);
    PXICCTransform::Release(&t);
}

// Profile data is outside input: tables and matrices that would index outside their arrays or
// divide by zero are refused when the transform is built.
TEST(IccTransform, HostileProfilesAreRefusedAtBuild) {
    profiles_on on;
    builder singular;
    // Three equal colorants make the matrix columns identical, so its determinant is zero and it
    // has no inverse. The inverse is needed only for going from XYZ to device values, which is why
    // this profile is tested as a destination.
    singular.add("desc", desc_tag("singular"))
        .add("rXYZ", xyz_tag(0.5, 0.5, 0.5))
        .add("gXYZ", xyz_tag(0.5, 0.5, 0.5))
        .add("bXYZ", xyz_tag(0.5, 0.5, 0.5))
        .add("rTRC", gamma_tag(2, 0))
        .add("gTRC", gamma_tag(2, 0))
        .add("bTRC", gamma_tag(2, 0));
    builder no_curves;
    no_curves.add("desc", desc_tag("no curves"));
    struct row {
        const char* what;
        std::vector<uint8_t> profile;
        bool as_source;
        const char* text;
    };
    // Each faulty table sits on the side that its row uses, with a sound table in the other
    // direction. A grid of one point has no interval to interpolate in, since grid - 1 is zero,
    // and the channel counts have to match the four of CMYK.
    const std::vector<row> rows = {
        {"grid of one point", cmyk_printer(lut8(4, 3, 1), lut8(3, 4, 2)), true,
         "Invalid look-up table in color profile."},
        {"table with three inputs for CMYK", cmyk_printer(lut8(3, 3, 2), lut8(3, 4, 2)), true,
         "Invalid look-up table in color profile."},
        {"table giving three outputs for CMYK", cmyk_printer(lut8(4, 3, 2), lut8(3, 3, 2)), false,
         "Invalid look-up table in color profile."},
        {"singular colorants", singular.bytes(), false, "Color profile colorant matrix is singular."},
        {"no curves", no_curves.bytes(), true, "Wrong TRC Profile."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        parsed p(r.profile);
        ASSERT_EQ(p.rc, 0);
        PXICCTransformSetup s;
        (r.as_source ? s.source : s.destination) = &p.p;
        // These profiles are well formed as containers, so Prepare accepts them and asks for a
        // conversion. The refusal has to come from Build, which looks into tables, curves and
        // matrices.
        ASSERT_EQ(PXICCTransform::Prepare(&s), 1);
        ASSERT_EQ(s.convert, 1);
        PXICCTransform t;
        KR_error_clear();
        EXPECT_EQ(PXICCTransform::Build(&s, &t), 0);
        EXPECT_EQ(last_error().text, r.text);
        // A failed Build leaves the transform not live, so the loop has nothing to release.
        EXPECT_FALSE(PXICCTransform::IsLive(&t));
    }
    // A printer with only intent-0 tables builds for the default intent 1 (the tables fall back).
    parsed small(cmyk_printer(lut8(4, 3, 2, 128), lut8(3, 4, 2, 64)));
    PXICCTransformSetup s;
    s.source = &small.p;
    ASSERT_EQ(PXICCTransform::Prepare(&s), 1);
    PXICCTransform t;
    ASSERT_EQ(PXICCTransform::Build(&s, &t), 1);
    // The ink values are arbitrary, because a CLUT with one value throughout answers the same for
    // all inputs.
    const uint32_t cmyk[4] = {10, 200, 255, 0};
    uint32_t pcs[3] = {};
    PXICCTransform::Convert(&t, cmyk, pcs);
    // An 8-bit table entry is widened to 16 bits by 257, so 128 becomes 32896.
    EXPECT_EQ(pcs[0], 128u * 257);  // every node holds 128
    PXICCTransform::Release(&t);
}

// The device link over profiles at the edges of what they may hold: colorants far outside the
// PCS range, flat and gamma-9 curves, printer tables of two grid points. Rows through the link
// stay within one step of the exact path; where the grid cannot follow the curves the link is
// dropped (the exact path then runs).
TEST(IccTransform, DeviceLinkOnExtremeProfiles) {
    profiles_on on;
    builder huge;
    // 32000 is close to the largest value that the tag's signed 16.16 fixed-point number can hold.
    // The curves have exponents 0 (constant), 9 (very steep) and 1/256 (almost constant).
    huge.add("desc", desc_tag("huge colorants"))
        .add("rXYZ", xyz_tag(32000, 1, 0))
        .add("gXYZ", xyz_tag(0, 32000, 1))
        .add("bXYZ", xyz_tag(1, 0, 32000))
        .add("rTRC", gamma_tag(0, 0))
        .add("gTRC", gamma_tag(9, 0))
        .add("bTRC", gamma_tag(0, 1));
    const std::vector<uint8_t> srgb = read_bytes(kGs + "srgb.icc");
    struct row {
        const char* what;
        std::vector<uint8_t> from, to;
        bool linked;
    };
    // The expected link is part of each row: the printer destinations keep theirs, and the rows
    // that have a display as destination lose it.
    const std::vector<row> rows = {
        {"two-point printer table", srgb, cmyk_printer(lut8(4, 3, 2), lut8(3, 4, 2, 200)), true},
        {"three-point printer table", srgb, cmyk_printer(lut8(4, 3, 2), lut8(3, 4, 3, 7)), true},
        {"huge colorants into a printer", huge.bytes(), cmyk_printer(lut8(4, 3, 2), lut8(3, 4, 2, 90)), true},
        {"huge colorants into a display", huge.bytes(), srgb, false},
        {"display into huge colorants", srgb, huge.bytes(), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        parsed from(r.from), to(r.to);
        ASSERT_EQ(from.rc, 0);
        ASSERT_EQ(to.rc, 0);
        PXICCTransformSetup s;
        s.source = &from.p;
        s.destination = &to.p;
        ASSERT_EQ(PXICCTransform::Prepare(&s), 1);
        PXICCTransform t;
        ASSERT_EQ(PXICCTransform::Build(&s, &t), 1);
        const PXICCDeviceLink* link = PXICCTransform::LinkGet(&t);
        EXPECT_EQ(link != nullptr, r.linked);
        if (!link) {
            // Release is needed here as well, because continue skips the one at the end of the
            // loop.
            PXICCTransform::Release(&t);
            continue;
        }
        std::vector<uint8_t> rgb;
        // Walks the 24-bit colours in steps of 4099, which is 0x1003. Each step moves blue by 3
        // and green by 16, with carries into red, so 4094 samples vary all three channels over the
        // whole range.
        for (int v = 0; v < 256 * 256 * 256; v += 4099)
            rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        const int64_t count = static_cast<int64_t>(rgb.size() / 3);
        const uint32_t n = t.destination_channels;
        // The linked row writes one byte per channel, which suits the 8-bit printer tables in the
        // rows that get this far.
        std::vector<uint8_t> out(static_cast<size_t>(count) * n);
        PXICCTransform::ConvertLinkedRow(link, rgb.data(), out.data(), count);
        int worst = 0;
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t in[3] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
            uint32_t exact[4] = {};
            PXICCTransform::Convert(&t, in, exact);
            // Keeps the largest difference over all pixels and channels. The cast to int comes
            // before the subtraction, because unsigned values would wrap when the exact one is
            // larger.
            for (uint32_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(int(out[i * n + k]) - int(exact[k])));
        }
        EXPECT_LE(worst, 1);
        PXICCTransform::Release(&t);
    }
}

// A source with a 16-bit table takes 16-bit samples through the link as well.
TEST(IccTransform, DeviceLinkOnSixteenBitSamples) {
    profiles_on on;
    builder scanner;
    scanner.device_class = icc_sig_of("mntr");
    scanner.pcs = icc_sig_of("Lab ");
    // Three inputs and three outputs on five grid points, with values that rise along each input,
    // so an error in the link's interpolation shows. A constant table would hide it.
    scanner.add("desc", desc_tag("16-bit table")).add("A2B0", lut16(3, 3, 5));
    parsed from(scanner.bytes()), to(read_bytes(kGs + "default_cmyk.icc"));
    ASSERT_EQ(from.rc, 0);
    built_transform t(&from.p, &to.p);
    ASSERT_TRUE(t.built);
    const PXICCDeviceLink* link = PXICCTransform::LinkGet(&t.t);
    ASSERT_NE(link, nullptr);
    // The link takes its input depth from the source stage, and an "mft2" table means 16-bit
    // samples. Rows given to it must then hold 16-bit words.
    EXPECT_EQ(link->input_depth, 16u);
    std::vector<uint16_t> rgb;
    // The counter has 64 bits because a 32-bit one could never reach the limit and the loop would
    // not end. The three shifts take different 16-bit windows of one value, so the channels vary
    // separately. The step gives 4372 colours.
    for (uint64_t v = 0; v < (uint64_t{1} << 32); v += 982451u)
        rgb.insert(rgb.end(), {uint16_t(v), uint16_t(v >> 7), uint16_t(v >> 13)});
    const int64_t count = static_cast<int64_t>(rgb.size() / 3);
    ASSERT_GT(count, 4000);
    // The destination is CMYK at 8 bits, so each pixel takes four bytes in the output although the
    // input is 16-bit.
    std::vector<uint8_t> out(static_cast<size_t>(count) * 4);
    PXICCTransform::ConvertLinkedRow(link, rgb.data(), out.data(), count);
    int worst = 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t in[3] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
        uint32_t exact[4] = {};
        PXICCTransform::Convert(&t.t, in, exact);
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(out[i * 4 + k]) - int(exact[k])));
    }
    EXPECT_LE(worst, 1);
}

TEST(IccConverter, ConvertsRowsAsTheTransformDoes) {
    profiles_on on;
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed cmyk(read_bytes(kGs + "default_cmyk.icc"));
    struct row {
        const char* what;
        const icc_profile* from;
        const icc_profile* to;
        int64_t source_depth, destination_depth;
        uint32_t in_channels, out_channels;
    };
    // Depth belongs to the direction in use and not to the profile: the CMYK profile takes 16-bit
    // samples as a source but gives 8-bit ones as a destination. The null Lab side is 16-bit
    // either way.
    const std::vector<row> rows = {
        {"rgb to cmyk", &srgb.p, &cmyk.p, 8, 8, 3, 4},
        {"cmyk to rgb", &cmyk.p, &srgb.p, 16, 8, 4, 3},
        {"rgb to Lab", &srgb.p, nullptr, 8, 16, 3, 3},
        {"Lab to cmyk", nullptr, &cmyk.p, 16, 8, 3, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<PXICCConverter> c(PXICCConverter_create(r.from, r.to));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->SourceDepthGet(), r.source_depth);
        EXPECT_EQ(c->DestinationDepthGet(), r.destination_depth);
        EXPECT_EQ(c->ClampGet(), 1);
        EXPECT_TRUE(PXICCTransform::IsLive(&c->TransformGet()));
        // The converter accepts exactly its own pair of depths here, and a destination depth of 32
        // has to raise -1005.
        EXPECT_NO_THROW(c->DepthCheck(r.source_depth, r.destination_depth));
        try {
            c->DepthCheck(r.source_depth, 32);
            // Reached only if DepthCheck returns normally. Without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "depth 32 accepted";
        } catch (const PXException& e) {
            EXPECT_EQ(e.code_get(), -1005);
        }
        // A row with gaps between pixels (steps wider than the channels) against pixel by pixel.
        const uint32_t top = (1u << r.source_depth) - 1;
        const int64_t n = 37, ss = r.in_channels + 1, ds = r.out_channels + 2;
        // The output starts filled with 7, so a write into the gap after a pixel's channels can be
        // seen afterwards.
        std::vector<uint32_t> in(static_cast<size_t>(n * ss)), out(static_cast<size_t>(n * ds), 7);
        // Multiplying by a large odd constant scatters the samples, and the remainder keeps them
        // within 0 to 255 or 0 to 65535, whichever the source depth allows.
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>((i * 2654435761u) % (top + 1));
        c->ConvertMany(in.data(), ss, out.data(), ds, n);
        // A second transform is built from the same two profiles, so the expected values come from
        // the transform itself and not from the converter under test.
        PXICCTransformSetup s;
        s.source = r.from;
        s.destination = r.to;
        ASSERT_EQ(PXICCTransform::Prepare(&s), 1);
        PXICCTransform t;
        ASSERT_EQ(PXICCTransform::Build(&s, &t), 1);
        for (int64_t x = 0; x < n; ++x) {
            uint32_t want[4] = {};
            PXICCTransform::Convert(&t, in.data() + x * ss, want);
            for (uint32_t k = 0; k < r.out_channels; ++k) EXPECT_EQ(out[static_cast<size_t>(x * ds + k)], want[k]);
            EXPECT_EQ(out[static_cast<size_t>(x * ds + r.out_channels)], 7u);  // the gap is left alone
        }
        PXICCTransform::Release(&t);
    }
}

TEST(IccConverter, WhenThereIsNothingToBuild) {
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed grey(read_bytes(kGs + "default_gray.icc"));
    builder wrong;
    wrong.magic = icc_sig_of("xxxx");
    wrong.add("desc", desc_tag("x"));
    parsed not_valid(wrong.bytes());
    // The container is valid and CMYK, so this one gets past the profile checks and fails only
    // when the one-point grid is found during Build.
    parsed broken(cmyk_printer(lut8(4, 3, 1), lut8(3, 4, 2)));
    {
        profiles_on off(0);
        // With profiles off, a pair that would otherwise convert gives null and raises nothing.
        EXPECT_EQ(PXICCConverter_create(&srgb.p, nullptr), nullptr);
    }
    profiles_on on;
    EXPECT_EQ(PXICCConverter_create(nullptr, nullptr), nullptr);
    // A grey profile is valid but neither RGB nor CMYK, so it gives null, not an error. The next
    // line gives null for another reason: both sides are the same.
    EXPECT_EQ(PXICCConverter_create(&grey.p, &srgb.p), nullptr);
    EXPECT_EQ(PXICCConverter_create(&srgb.p, &srgb.p), nullptr);

    struct row {
        const char* what;
        const icc_profile* from;
        const char* text;
    };
    for (const row& r :
         std::vector<row>{{"not a valid profile", &not_valid.p, "Failed to retrieve data from given profiles."},
                          {"table refused", &broken.p, "Invalid color conversion data specified."}}) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        // A marker address that is never dereferenced. Creation cannot produce it, so finding it
        // unchanged after the failure shows that the output was not written, not even with null.
        auto* sentinel = reinterpret_cast<PXColorConverter*>(0x10);
        PXColorConverter* out = sentinel;
        EXPECT_EQ(ORb_icc_color_converter_create(r.from, &srgb.p, &out), 1);
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(last_error().code, -401);
        EXPECT_EQ(last_error().text, r.text);
    }
    PXColorConverter* out = nullptr;
    EXPECT_EQ(ORb_icc_color_converter_create(&srgb.p, nullptr, &out), 0);
    EXPECT_NE(out, nullptr);
    ORb_icc_color_converter_delete(out);
    // Deleting null is allowed and does nothing.
    ORb_icc_color_converter_delete(nullptr);
}

TEST(IccQueries, GammaPrimariesAndColourSpace) {
    parsed srgb(read_bytes(kGs + "srgb.icc"));
    parsed cmyk(read_bytes(kGs + "default_cmyk.icc"));
    parsed grey(read_bytes(kGs + "default_gray.icc"));
    parsed gamma(identity_monitor(2));
    builder one;
    // The exponent is stored as a whole part and 256ths, so 2 and 0x33 give 2 + 51 / 256 =
    // 2.19921875, the nearest value below 2.2.
    one.add("desc", desc_tag("gamma 2.2")).add("rTRC", gamma_tag(2, 0x33));
    parsed g233(one.bytes());
    builder zero;
    zero.add("desc", desc_tag("flat")).add("rTRC", gamma_tag(0, 0));
    parsed flat(zero.bytes());

    double g = 0;
    EXPECT_EQ(icc_profile_gamma_estimate(&g233.p, &g), 0);
    EXPECT_DOUBLE_EQ(g, 1 / 2.19921875);
    icc_profile_gamma_estimate(&gamma.p, &g);
    EXPECT_DOUBLE_EQ(g, 0.5);
    // g still holds 0.5 from the call before, so reading 1.0 shows that the fallback is written
    // and the old value is not just left there.
    icc_profile_gamma_estimate(&cmyk.p, &g);  // no rTRC
    EXPECT_EQ(g, 1.0);
    icc_profile_gamma_estimate(&flat.p, &g);  // gamma 0 would divide by zero
    EXPECT_EQ(g, 1.0);
    icc_profile_gamma_estimate(&srgb.p, &g);  // sampled sRGB curve: 1 / 2.2 cut to one decimal
    // The estimate comes from an exponent cut to tenths. This tolerance accepts 2.1 to 2.3, which
    // give about 0.476 to 0.435, and rejects 2.0 and 2.4.
    EXPECT_NEAR(g, 1 / 2.2, 0.03);

    double white[3], red[3], green[3], blue[3];
    EXPECT_EQ(icc_profile_primaries_get(&cmyk.p, 0, white, red, green, blue), 0);
    // The expected white is read from the profile's own tag, which tells it apart from the
    // built-in default. The primaries checked next are defaults, because a CMYK profile is not run
    // through its table for them.
    const auto* wtpt = static_cast<const icc_xyz*>(icc_profile_tag_find(&cmyk.p, icc_sig_of("wtpt"))->data);
    EXPECT_EQ(white[0], wtpt->numbers[0].x);  // the paper white
    EXPECT_EQ(red[0], 0.413);
    EXPECT_EQ(green[1], 0.715);
    EXPECT_EQ(blue[2], 0.95);
    EXPECT_EQ(icc_profile_primaries_get(&srgb.p, 0, white, red, green, blue), 0);
    const icc_xyz* rxyz = static_cast<const icc_xyz*>(icc_profile_tag_find(&srgb.p, icc_sig_of("rXYZ"))->data);
    EXPECT_EQ(red[0], rxyz->numbers[0].x);
    EXPECT_EQ(icc_profile_primaries_get(nullptr, 0, white, red, green, blue), -1);

    // An RGB table profile without colorant tags: primaries come from converting the three
    // primaries through its table.
    builder table;
    table.device_class = icc_sig_of("mntr");
    table.pcs = icc_sig_of("Lab ");
    table.add("desc", desc_tag("rgb table")).add("A2B0", lut8(3, 3, 2, 200));
    // Every node holds 200, so pure red converts to the same Lab value as any other colour, and
    // the expected result needs no interpolation.
    parsed t(table.bytes());
    // Passing null for white, green and blue also checks that unwanted outputs are skipped.
    EXPECT_EQ(icc_profile_primaries_get(&t.p, 0, nullptr, red, nullptr, nullptr), 0);
    double x, y, z;
    // 200 widens to 51400, which decodes to L of about 78.74 and to a and b of about 72.78. The
    // expected XYZ then uses the same decoding steps as the query.
    icc_lab_to_xyz(200 * 257 * 0.001531862745098, 200 * 257 / 256.0 - 128, 200 * 257 / 256.0 - 128, &x, &y, &z);
    EXPECT_NEAR(red[0], x, 1e-9);
    EXPECT_NEAR(red[1], y, 1e-9);

    EXPECT_EQ(icc_profile_colorspace_value_get(&srgb.p), 1);
    EXPECT_EQ(icc_profile_colorspace_value_get(&cmyk.p), 9);
    // Grey has no code of its own here: whatever is neither RGB nor CMYK, a null profile included,
    // is reported as Lab.
    EXPECT_EQ(icc_profile_colorspace_value_get(&grey.p), 6);
    EXPECT_EQ(icc_profile_colorspace_value_get(nullptr), 6);
}

}  // namespace
