/*
 * Reads pixels of an interleaved raster as 8-bit display samples, with output pixels three bytes
 * apart. The factory functions at the end pick a reader by colour space, alpha, storage width and
 * first-channel depth; the caller then asks it for single pixels or for rows, whose columns may
 * come from a table. Samples are normalised to bytes and blended over the background, normalised
 * and handed to a colour converter, converted as they are stored, or, for deep grey, looked up or
 * shifted. Spot colours from extra channels are painted on top where a blender was set up. Readers
 * keep pointers to the raster, the background and usually the lookup table, so these must outlive
 * them, and their scratch buffers mean one reader cannot serve two threads at once.
 */
#include "dspl_readers.h"

#include <algorithm>
#include <cstring>

#include "colour/extra_channels.h"
#include "dspl_shift.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "runtime/px_exception.h"

namespace {

constexpr int32_t kAlphaFlags = PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA;

// A depth kept to the 1..32 the tables cover.
int64_t table_depth(int64_t d) { return std::clamp<int64_t>(d, 1, 32); }
// Largest sample of a depth, used as a divisor. The clamp keeps it at 1 or more even for depth 0,
// and 64-bit arithmetic lets depth 32 give 4294967295 without overflow.
uint64_t max_of(int64_t d) { return (uint64_t{1} << table_depth(d)) - 1; }
// Rounding term added before the division by max_of: 128 for depth 8, 32768 for depth 16, and 0
// for depth 1, where samples are just 0 or 1. At depth 8 it changes nothing, as (v x 255 + 128) /
// 255 is v again.
uint64_t round_of(int64_t d) { return table_depth(d) >= 2 ? uint64_t{1} << (table_depth(d) - 1) : 0; }

// (v x 255 + R) / M capped at 255. A 32-bit sample is read signed: one with the top bit set gives
// 255 (the wrapped product would otherwise depend on how far it wraps).
template <class Sample>
uint8_t normalised(Sample stored, uint64_t max, uint64_t round) {
    // Only a signed Sample can get here; for the unsigned types the test is never true.
    if (stored < 0) return 255;
    const auto v = static_cast<uint64_t>(stored);
    // At depth 4, sample 7 gives (1785 + 8) / 15 = 119. A stored value above its depth, such as 20
    // at depth 4, would give 340, which the cap turns into 255 where the cast alone would wrap it.
    return static_cast<uint8_t>(std::min<uint64_t>(255, (v * 255 + round) / max));
}

// The offset counts samples, not bytes, to match the base class, which divides the stride by the
// sample size. Copying the bytes out lets the raster start at an address not aligned for Sample.
template <class Sample>
Sample sample_at(const uint8_t* raster, int64_t sample_offset) {
    Sample s;
    std::memcpy(&s, raster + sample_offset * static_cast<int64_t>(sizeof(Sample)), sizeof(Sample));
    return s;
}

// True when the table changes nothing, so the constructor can leave it out. The cast wraps, so a
// 768-entry table must hold three ramps: entry 256 has to be 0 again and entry 511 has to be 255.
// Entries past 768 are not looked at.
bool is_identity(const uint8_t* lut, int64_t size) {
    const int64_t n = std::min<int64_t>(size, 768);
    for (int64_t i = 0; i < n; ++i)
        if (lut[i] != static_cast<uint8_t>(i)) return false;
    return true;
}

[[noreturn]] void lut_too_short() { PX_RAISE(-401, "Lookup table shorter than the image needs.", 0, 0); }

// Makes the converter for the image's colour space and hands its ownership to the caller. The
// depths describe the bytes it will be fed, which are not always the image's own depths. The
// background is set as a pointer, not copied here.
std::unique_ptr<PXFastAbstract> converter_for(const PXDIB& dib, CPH* profile, const uint8_t* background,
                                              const std::vector<int64_t>& depths) {
    std::unique_ptr<PXFastAbstract> c(ORb_fast_converter_to_RGB_create(dib.ColorSpaceGet().value(), profile));
    c->DepthsSet(depths.data(), static_cast<int64_t>(depths.size()));
    c->background = background;
    return c;
}

}  // namespace

// ---- base --------------------------------------------------------------------------------------

PXDIBExporterReader::PXDIBExporterReader(const PXDIB& dib, int64_t stride_bytes, int64_t sample_bytes,
                                         const uint8_t* lut, int64_t lut_size, const PXDisplayChannels* channels)
    : stride_(stride_bytes / sample_bytes),
      channels_(dib.ChannelCount()),
      depths_(dib.DepthsGet().Data(), dib.DepthsGet().Data() + dib.ChannelCount()),
      colour_channels_(dib.ColorSpaceGet().ColorChannelCount()),
      extra_(dib.ColorSpaceGet().value() & PX_CS_FLAG_EXTRA),
      descriptors_(dib.ExtraChannelsGet()) {
    // lut_ stays as it was when there is no table or the table is an identity. A full table of 768
    // entries or more is used in place, so the caller must keep it alive; a 256-entry one is
    // copied into the reader.
    if (lut && lut_size > 0 && !is_identity(lut, lut_size)) {
        if (lut_size >= 768) {
            lut_ = lut;
        } else if (lut_size >= 256) {
            // A grey table maps the three channels alike.
            lut_copy_.resize(768);
            for (int t = 0; t < 3; ++t) std::memcpy(lut_copy_.data() + t * 256, lut, 256);
            lut_ = lut_copy_.data();
        } else {
            lut_too_short();
        }
    }
    if (extra_ && channels) {
        // Extra channels follow the colour channels and the alpha, if there is one: index 4 for
        // RGB with alpha, 3 for RGB without. This index is relative to a pixel in the image's own
        // channel order.
        const int64_t first = colour_channels_ + (dib.ColorSpaceGet().HasAlpha() ? 1 : 0);
        blender_ = std::make_unique<PXSpotColorBlender>(first, descriptors_, *channels);
        // With nothing to paint the blender is dropped, so the readers' null checks skip the spot
        // colour pass.
        if (!blender_->Paints()) blender_.reset();
    }
}

// Scratch buffer for one row's pixels, allocated anew only when the count or pixel size changes.
// On reuse it still holds the previous row, so callers must fill the whole of it before reading.
// The next call may invalidate the pointer.
uint8_t* PXDIBExporterReader::Gather(int64_t count, int64_t bytes_per_pixel) {
    if (count != gather_count_ || gather_.size() != static_cast<size_t>(count * bytes_per_pixel)) {
        gather_.assign(static_cast<size_t>(std::max<int64_t>(count, 0) * bytes_per_pixel), 0);
        gather_count_ = count;
    }
    return gather_.data();
}

// ---- blending readers --------------------------------------------------------------------------

PXDIBBlendingReader::PXDIBBlendingReader(const PXDIB& dib, const void* raster, int64_t stride_bytes,
                                         int64_t sample_bytes, const uint8_t* background, const uint8_t* lut,
                                         int64_t lut_size, const PXDisplayChannels* channels)
    : PXDIBExporterReader(dib, stride_bytes, sample_bytes, lut, lut_size, channels),
      premultiplied_(dib.ColorSpaceGet().HasPremultipliedAlpha() ? 1 : 0),
      background_(background),
      grey_(dib.ColorSpaceGet().id() == PX_CS_GY ? 1 : 0),
      raster_(static_cast<const uint8_t*>(raster)) {
    // One maximum and one rounding term per channel, since channels of one image may differ in
    // depth.
    for (int64_t d : depths_) {
        max_.push_back(static_cast<int64_t>(max_of(d)));
        round_.push_back(static_cast<int64_t>(round_of(d)));
    }
    // Channels beyond the colour ones and the alpha; the floor keeps it at 0 for an image without
    // alpha.
    extra_count_ = std::max<int64_t>(channels_ - colour_channels_ - 1, 0);
    // Room for every channel whatever the model, so a channel is never written past the pixel.
    working_.assign(static_cast<size_t>(channels_ + 4), 0);
}

// Composes the loaded pixel over the background. Working bytes 0 to 2 go out in reverse order,
// while the background is already in output order. With alpha 128, sample 200 over 255 gives (200
// x 128 + 255 x 127) / 255 = 227. A premultiplied sample is weighted by 255 instead, so 100 gives
// 227 too; one larger than its alpha can pass 255, hence the cap.
void PXDIBBlendingReader::Blend(uint8_t* out) const {
    const uint32_t a = working_[3];
    const uint32_t m = premultiplied_ ? 255 : a;
    const uint8_t* bg = background_;
    out[0] = static_cast<uint8_t>(std::min<uint32_t>(255, (working_[2] * m + bg[0] * (255 - a)) / 255));
    out[1] = static_cast<uint8_t>(std::min<uint32_t>(255, (working_[1] * m + bg[1] * (255 - a)) / 255));
    out[2] = static_cast<uint8_t>(std::min<uint32_t>(255, (working_[0] * m + bg[2] * (255 - a)) / 255));
    // The first extra channel lands on working byte 4 in both layouts.
    if (blender_) blender_->Blend(working_.data(), grey_ ? 2 : 0, out, 0, 1);
    // The lookup table comes last here and so also acts on the spot colours; the converter-based
    // readers paint spot colours after the table.
    ApplyLUT(out);
}

void PXDIBBlendingReader::PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) {
    PixelLoad(Offset(y, x));
    Blend(destination + offset);
}

void PXDIBBlendingReader::RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start,
                                  int64_t count, const int64_t* table, int64_t) {
    for (int64_t k = 0; k < count; ++k) {
        // The working pixel holds one pixel at a time, so each load has to be blended before the
        // next one overwrites it.
        PixelLoad(Offset(y, Column(x0, start, k, table)));
        Blend(destination + offset + 3 * k);
    }
}

template <class Sample, bool Grey>
void PXDIBBlendingReaderT<Sample, Grey>::PixelLoad(int64_t at) {
    const auto n = [&](int64_t c) {
        return normalised(sample_at<Sample>(raster_, at + c), static_cast<uint64_t>(max_[static_cast<size_t>(c)]),
                          static_cast<uint64_t>(round_[static_cast<size_t>(c)]));
    };
    // Grey is spread over the three colour bytes and its alpha moved to byte 3, so that Blend
    // needs one layout. Channel c from 2 on goes to byte c + 2: grey, alpha and two extras fill
    // bytes 0 to 2, 3, 4 and 5. That shift is why Blend starts the spot colour blender at byte 2
    // for grey.
    if (Grey) {
        working_[0] = working_[1] = working_[2] = n(0);
        if (channels_ > 1) working_[3] = n(1);
        for (int64_t c = 2; c < channels_; ++c) working_[static_cast<size_t>(c + 2)] = n(c);
    } else {
        for (int64_t c = 0; c < channels_; ++c) working_[static_cast<size_t>(c)] = n(c);
    }
}

// ---- common readers ----------------------------------------------------------------------------

PXDIBCommonReader::PXDIBCommonReader(const PXDIB& dib, const void* raster, int64_t stride_bytes, int64_t sample_bytes,
                                     CPH* profile, const uint8_t* background, const uint8_t* lut, int64_t lut_size,
                                     const PXDisplayChannels* channels)
    : PXDIBExporterReader(dib, stride_bytes, sample_bytes, lut, lut_size, channels),
      raster_(static_cast<const uint8_t*>(raster)) {
    // 32 bits are enough here: depth 32 gives a maximum of 4294967295 and a rounding term of
    // 2147483648.
    for (int64_t d : depths_) {
        max_.push_back(static_cast<uint32_t>(max_of(d)));
        round_.push_back(static_cast<uint32_t>(round_of(d)));
    }
    // The converter reads normalised bytes: a channel shallower than 8 bits is already scaled.
    std::vector<int64_t> depths = depths_;
    // For example, a 4-bit sample 15 has become 255 by the time the converter sees it, so it must
    // be announced as 8 bits deep.
    for (int64_t& d : depths) d = std::max<int64_t>(d, 8);
    converter_ = converter_for(dib, profile, background, depths);
    normalised_.assign(static_cast<size_t>(channels_), 0);
}

// Writes one pixel's channels as bytes in their stored order, extras included, so both the
// converter and the spot colour blender can read the result.
template <class Sample>
void PXDIBCommonReaderT<Sample>::Normalise(int64_t at, uint8_t* out) const {
    for (int64_t c = 0; c < channels_; ++c)
        out[c] = normalised(sample_at<Sample>(raster_, at + c), max_[static_cast<size_t>(c)],
                            round_[static_cast<size_t>(c)]);
}

void PXDIBCommonReader::PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) {
    PixelLoad(Offset(y, x));
    // Conversion has to precede the spot colours, which are painted onto the converted output but
    // take their amounts from the normalised source pixel.
    converter_->ConvertWithLUT(normalised_.data(), 0, destination, offset, lut_, 1);
    if (blender_) blender_->Blend(normalised_.data(), 0, destination, offset, 1);
}

void PXDIBCommonReader::RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start,
                                int64_t count, const int64_t* table, int64_t) {
    // Without batching, each pixel is loaded and converted by itself; otherwise the whole row is
    // normalised into the gather buffer and converted in one call.
    if (!batched_) {
        for (int64_t k = 0; k < count; ++k) PixelRead(destination, offset + 3 * k, y, Column(x0, start, k, table));
        return;
    }
    if (count <= 0) return;
    uint8_t* g = Gather(count, channels_);
    for (int64_t k = 0; k < count; ++k) Normalise(Offset(y, Column(x0, start, k, table)), g + k * channels_);
    converter_->ConvertWithLUT(g, 0, destination, offset, lut_, count);
    if (blender_) blender_->Blend(g, 0, destination, offset, count);
}

// ---- converter readers -------------------------------------------------------------------------

PXDIBConverterReader::PXDIBConverterReader(const PXDIB& dib, const void* raster, int64_t stride_bytes, CPH* profile,
                                           const uint8_t* background, const uint8_t* lut, int64_t lut_size,
                                           const PXDisplayChannels* channels, bool per_pixel)
    : PXDIBExporterReader(dib, stride_bytes, 1, lut, lut_size, channels),
      converter_(converter_for(dib, profile, background, depths_)),
      raster_(static_cast<const uint8_t*>(raster)),
      per_pixel_(per_pixel) {}

// Samples are single bytes here, so the sample offset is also the byte offset into the raster.
void PXDIBConverterReader::PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) {
    const int64_t at = Offset(y, x);
    converter_->ConvertWithLUT(raster_, at, destination, offset, lut_, 1);
    if (blender_) blender_->Blend(raster_, at, destination, offset, 1);
}

void PXDIBConverterReader::RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start,
                                   int64_t count, const int64_t* table, int64_t) {
    if (count <= 0) return;
    // The factory sets this for RGB with straight or premultiplied alpha; each pixel then gets its
    // own converter call, with or without a column table.
    if (per_pixel_) {
        for (int64_t k = 0; k < count; ++k) PixelRead(destination, offset + 3 * k, y, Column(x0, start, k, table));
        return;
    }
    // Without a table the columns are consecutive, so the converter can run over the raster itself
    // with no copying. The run of count pixels from x0 + start must lie within the row.
    if (!table) {
        const int64_t at = Offset(y, x0 + start);
        converter_->ConvertWithLUT(raster_, at, destination, offset, lut_, count);
        if (blender_) blender_->Blend(raster_, at, destination, offset, count);
        return;
    }
    // A gathered pixel is the reader's own pixel size, which is also the converter's step.
    uint8_t* g = Gather(count, channels_);
    // A table can repeat or skip columns, so the pixels are first laid side by side. Whole pixels
    // are copied, extra channels too, because the blender reads them from the same buffer.
    for (int64_t k = 0; k < count; ++k)
        std::memcpy(g + k * channels_, raster_ + Offset(y, Column(x0, start, k, table)),
                    static_cast<size_t>(channels_));
    converter_->ConvertWithLUT(g, 0, destination, offset, lut_, count);
    if (blender_) blender_->Blend(g, 0, destination, offset, count);
}

// ---- deep grey through a table -----------------------------------------------------------------

PX16x8GyReader::PX16x8GyReader(const PXDIB& dib, const void* raster, int64_t stride_bytes, const uint8_t* lut,
                               int64_t lut_size, int32_t shift)
    : PXDIBExporterReader(dib, stride_bytes, 2, nullptr, 0, nullptr),
      raster_(static_cast<const uint16_t*>(raster)),
      shift_(shift) {
    // The base class was given no table, so its 256 and 768 entry rules do not apply: this table
    // is indexed by the deep sample itself. Depth 12 needs at least 4096 entries. The table is not
    // copied.
    if (lut) {
        // The table must cover every value of the image's depth; samples above it (stored bits
        // beyond the depth) take its last entry.
        if (lut_size < int64_t{1} << table_depth(depths_[0])) lut_too_short();
        lut_ = lut;
        // A 16-bit sample cannot index past entry 65535, so a longer table is cut to that.
        lut_entries_ = std::min<int64_t>(lut_size, 65536);
    }
}

uint8_t PX16x8GyReader::Value(int64_t y, int64_t x) const {
    const uint16_t s = raster_[Offset(y, x)];
    // The index is held to the last entry because stored bits above the image's depth could
    // otherwise read past the table. The shift applies to the table's value, not to the sample.
    if (lut_) return static_cast<uint8_t>(dspl_shift_right(lut_[std::min<int64_t>(s, lut_entries_ - 1)], shift_));
    // Without a table the top 8 bits of the depth are kept, moved further by the shift: at depth
    // 12 with shift 0, sample 2048 goes right by 4 and gives 128.
    return static_cast<uint8_t>(dspl_shift_right(s, depths_[0] + shift_ - 8));
}

void PX16x8GyReader::PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) {
    destination[offset] = Value(y, x);
}

void PX16x8GyReader::RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start, int64_t count,
                             const int64_t* table, int64_t) {
    // Only the first byte of each three-byte pixel is written; the other two keep what the
    // destination held.
    for (int64_t k = 0; k < count; ++k) destination[offset + 3 * k] = Value(y, Column(x0, start, k, table));
}

// ---- choice ------------------------------------------------------------------------------------

PXDIBExporterReader* PXDIB_ExporterReaderCreate(PXDIB& dib, const uint8_t* background, CPH* const* profile,
                                                const PXDisplayChannels* channels, const uint8_t* lut, int64_t lut_size,
                                                int32_t shift) {
    // The raster pointer and stride come from the standard DIB type, so another kind raises an
    // error here. The caller owns the returned reader.
    auto* std_dib = dynamic_cast<PXDIBStd*>(&dib);
    if (!std_dib) PX_RAISE(-401, "The DIB has no interleaved samples to read.", 0, 0);
    return PXDIB_ExporterReaderCreateEx(dib, std_dib->RasterPtrGet(), std_dib->StrideGet(), background, profile,
                                        channels, lut, lut_size, shift);
}

PXDIBExporterReader* PXDIB_ExporterReaderCreateEx(PXDIB& dib, const void* raster, int64_t stride_bytes,
                                                  const uint8_t* background, CPH* const* profile,
                                                  const PXDisplayChannels* channels, const uint8_t* lut,
                                                  int64_t lut_size, int32_t shift) {
    // Static because readers keep the pointer after this call returns.
    static const uint8_t white[4] = {255, 255, 255, 0};
    if (!background) background = white;
    CPH* page_profile = profile ? *profile : nullptr;
    const int32_t value = dib.ColorSpaceGet().value();
    // Extra channels do not affect the choice of RGB reader, so their flag is masked out before
    // the comparisons below.
    const int32_t plain = value & ~PX_CS_FLAG_EXTRA;
    const int64_t d0 = dib.DepthsGet()[0];
    const int64_t storage = dib.StorageBitsGet();
    const bool alpha = (value & kAlphaFlags) != 0;
    const bool grey = dib.ColorSpaceGet().id() == PX_CS_GY;
    const auto too_deep = [] { PX_RAISE(-401, "Max. channel depth exceeds supported value.", 0, 0); };
    // Samples of at most 8 bits in bytes go to a converter as they are; anything stored wider
    // (a deep first channel, or a deeper channel after it) is normalised first.
    if (d0 > 8 || storage != 8) {
        // Every storage width in this branch either returns a reader or raises, so the code after
        // it deals only with images without alpha. These readers take no profile: they blend the
        // samples without a colour converter.
        if (alpha) {
            switch (storage) {
                case 8:
                    if (grey)
                        return new PXByteGyBlendingReader(dib, raster, stride_bytes, background, lut, lut_size,
                                                          channels);
                    return new PXByteRGBBlendingReader(dib, raster, stride_bytes, background, lut, lut_size, channels);
                case 16:
                    if (grey)
                        return new PXShortGyBlendingReader(dib, raster, stride_bytes, background, lut, lut_size,
                                                           channels);
                    return new PXShortRGBBlendingReader(dib, raster, stride_bytes, background, lut, lut_size, channels);
                case 32:
                    if (grey)
                        return new PXIntGyBlendingReader(dib, raster, stride_bytes, background, lut, lut_size,
                                                         channels);
                    return new PXIntRGBBlendingReader(dib, raster, stride_bytes, background, lut, lut_size, channels);
                default: too_deep();
            }
        }
        // Tested before the storage switch, which would otherwise send such an image to a
        // converter-based reader. This reader gets no background, profile or display channels, but
        // it is the only one given the shift.
        if (d0 > 8 && dib.OldCoreCompressionGet() == 503)
            return new PX16x8GyReader(dib, raster, stride_bytes, lut, lut_size, shift);
        switch (storage) {
            case 8:
                return new PXByteDIBReader(dib, raster, stride_bytes, page_profile, background, lut, lut_size,
                                           channels);
            case 16:
                return new PXShortDIBReader(dib, raster, stride_bytes, page_profile, background, lut, lut_size,
                                            channels);
            case 32:
                return new PXIntDIBReader(dib, raster, stride_bytes, page_profile, background, lut, lut_size, channels);
            default: too_deep();
        }
    }
    // From here on, storage is 8 bits and the first channel is at most 8 bits deep. The last
    // argument asks for pixel-by-pixel conversion and is true only for the two RGB layouts with
    // alpha.
    if (plain == PX_CS_RGB)
        return new PXRGBDIBReader(dib, raster, stride_bytes, page_profile, background, lut, lut_size, channels, false);
    if (plain == (PX_CS_RGB | PX_CS_FLAG_ALPHA))
        return new PXRGBADIBReader(dib, raster, stride_bytes, page_profile, background, lut, lut_size, channels, true);
    if (plain == (PX_CS_RGB | PX_CS_FLAG_PALPHA))
        return new PXRGBPADIBReader(dib, raster, stride_bytes, page_profile, background, lut, lut_size, channels, true);
    if (alpha) return new PXByteGyBlendingReader(dib, raster, stride_bytes, background, lut, lut_size, channels);
    return new PXNonRGBDIBReader(dib, raster, stride_bytes, page_profile, background, lut, lut_size, channels, false);
}
