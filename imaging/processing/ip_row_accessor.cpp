/*
 * Hands out spans of one DIB's rows in a working colour model and depth and writes them back. The
 * PXIPCSOptions constructor decides once whether conversion is needed; if so it builds two
 * PXIPFormConverter objects from the same pair of forms, one for each direction. A converted read
 * goes from the DIB to raw_input_ and on to row_buffer_, and a write goes through raw_output_ back
 * to the DIB. Because carried channels are taken from raw_input_, a converted write on a DIB that
 * has them must follow a read of the same span. The row calls share these buffers, so one accessor
 * works on one span at a time.
 */
#include "ip_row_accessor.h"

#include <algorithm>
#include <cstring>

#include "colour/colour_converters.h"
#include "ip_channels.h"
#include "model/px_dib.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

// Highest level of a sample with depth bits, for example 31 for 5 bits. Depths from 32 up share
// the 32-bit maximum, which also keeps the shift within its valid range.
uint64_t sample_max(int64_t depth) { return depth >= 32 ? 0xFFFFFFFFull : ((uint64_t{1} << depth) - 1); }

// v from depth a to depth b, rounded to the nearest level.
uint32_t rescale(uint32_t v, int64_t a, int64_t b) {
    // Equal depths return v untouched, without the clamp below.
    if (a == b) return v;
    const uint64_t ma = sample_max(a), mb = sample_max(b);
    // A depth of 0 has no levels, and going on would divide by zero.
    if (ma == 0) return 0;
    // Padding or stray high bits could put v above its depth's maximum; clamping keeps the result
    // within the target depth.
    if (v > ma) v = static_cast<uint32_t>(ma);
    // Adding half of ma rounds to the nearest level: 16 at 5 bits becomes (16 * 255 + 15) / 31 =
    // 132 at 8 bits. The product needs 64 bits, and even with both depths at 32 the sum still
    // fits.
    return static_cast<uint32_t>((uint64_t{v} * mb + ma / 2) / ma);
}

// Reads one sample of unit bytes in native byte order. memcpy is used because the byte pointer
// need not be aligned for wider types. A unit other than 1 or 2 is read as 4 bytes.
uint32_t unit_read(const uint8_t* p, int64_t unit) {
    if (unit == 1) return *p;
    if (unit == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Counterpart of unit_read. Narrow units keep just the low bits, so v must already be scaled to
// the target depth.
void unit_write(uint8_t* p, int64_t unit, uint32_t v) {
    if (unit == 1) {
        *p = static_cast<uint8_t>(v);
    } else if (unit == 2) {
        const auto s = static_cast<uint16_t>(v);
        std::memcpy(p, &s, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

// One direction of the accessor's conversion: pixels of one form (model, channel depths, sample
// unit, palette for Indexed) into another. Indexed sources read their palette (8-bit colours);
// Indexed targets take the nearest palette entry, or the grey level at their depth without one.
class PXIPFormConverter {
public:
    // Describes packed pixels: depths has one entry per channel, alpha and extra channels
    // included, and unit is the bytes per sample. The palette is borrowed and must live as long as
    // the converter uses it.
    struct form {
        int32_t colorspace = 0;
        std::vector<int64_t> depths;
        int64_t unit = 1;
        const PXPalette* palette = nullptr;
    };

    PXIPFormConverter(form source, form target) : s_(std::move(source)), t_(std::move(target)) {
        // The low byte holds the model and the bits above it hold the flags.
        s_id_ = s_.colorspace & 0xFF;
        t_id_ = t_.colorspace & 0xFF;
        // The count is limited to the depths given, since convert indexes depths by colour
        // channel.
        s_colour_ = std::min<int64_t>(PXColorSpace::ColorChannelCountOf(s_id_), std::ssize(s_.depths));
        t_colour_ = std::min<int64_t>(PXColorSpace::ColorChannelCountOf(t_id_), std::ssize(t_.depths));
        // Alpha is the channel right after the colours, and -1 means none. RGB with alpha and four
        // depths gives 3 colours and alpha index 3.
        s_alpha_ = (s_.colorspace & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) && std::ssize(s_.depths) > s_colour_
                       ? s_colour_
                       : -1;
        t_alpha_ = (t_.colorspace & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) && std::ssize(t_.depths) > t_colour_
                       ? t_colour_
                       : -1;
        // Colours are computed at the largest depth of either form, kept between 8 and 32, so that
        // the middle step does not lose levels. Going from 5-6-5 to 16 bits computes at 16.
        op_ = 8;
        for (int64_t d : s_.depths) op_ = std::max(op_, d);
        for (int64_t d : t_.depths) op_ = std::max(op_, d);
        op_ = std::min<int64_t>(op_, 32);
        // Palette entries are RGB, so an Indexed side takes part in the colour conversion as RGB.
        from_ = s_id_ == PX_CS_INDEXED ? PX_CS_RGB : s_id_;
        to_ = t_id_ == PX_CS_INDEXED ? PX_CS_RGB : t_id_;
        if (from_ != to_) {
            colour_.reset(
                PXColorSpace::ConverterCreate(PXColorSpace(from_), PXColorSpaceAttribs(), PXColorSpace(to_), op_));
            if (!colour_) PX_RAISE(-3210, nullptr, s_.colorspace, t_.colorspace);
        }
    }

    // Converts count packed pixels: samples are read, scaled to op_, taken to the target model if
    // the models differ, then scaled to the target depths. Neither buffer is checked, so both must
    // hold count whole pixels.
    void convert(const uint8_t* source, uint8_t* target, int64_t count) {
        const int64_t sn = std::ssize(s_.depths), tn = std::ssize(t_.depths);
        uint32_t in[40] = {}, cur[40] = {}, out[40] = {};
        for (int64_t p = 0; p < count; ++p) {
            const uint8_t* sp = source + p * sn * s_.unit;
            // The limit of 32 channels keeps the index inside the local arrays.
            for (int64_t c = 0; c < sn && c < 32; ++c) in[c] = unit_read(sp + c * s_.unit, s_.unit);
            int64_t depth = op_;
            if (s_id_ == PX_CS_INDEXED) {
                PXRGBQuad q{0, 0, 0, 0};
                // An index beyond the palette, or a missing palette, yields black.
                if (s_.palette && in[0] < static_cast<uint64_t>(s_.palette->Count())) q = s_.palette->Data()[in[0]];
                cur[0] = rescale(q.red, 8, op_);
                cur[1] = rescale(q.green, 8, op_);
                cur[2] = rescale(q.blue, 8, op_);
            } else {
                for (int64_t c = 0; c < s_colour_; ++c) cur[c] = rescale(in[c], s_.depths[c], op_);
            }
            if (colour_) {
                colour_->ConvertOne(cur, out);
                std::memcpy(cur, out, sizeof(cur));
            }
            // out may still hold the colour converter's result. Clearing it makes target channels
            // with no source, such as extra channels, come out as 0; carried_copy fills those in
            // later.
            for (int64_t c = 0; c < tn && c < 32; ++c) out[c] = 0;
            if (t_id_ == PX_CS_INDEXED) {
                // The weights 77, 151 and 28 add up to 256, so the shift by 8 leaves a neutral
                // colour at its own level. This grey counts just when the target has no palette
                // entries.
                out[0] =
                    nearest(rescale(cur[0], depth, 8), rescale(cur[1], depth, 8), rescale(cur[2], depth, 8),
                            rescale(static_cast<uint32_t>(
                                        (uint64_t{cur[0]} * 77 + uint64_t{cur[1]} * 151 + uint64_t{cur[2]} * 28) >> 8),
                                    depth, t_.depths.empty() ? 8 : t_.depths[0]));
            } else {
                for (int64_t c = 0; c < t_colour_; ++c) out[c] = rescale(cur[c], depth, t_.depths[c]);
            }
            if (t_alpha_ >= 0) {
                // Alpha skips the colour conversion and is scaled directly from the input. A
                // source without alpha gives the highest level, which is fully opaque.
                out[t_alpha_] = s_alpha_ >= 0 ? rescale(in[s_alpha_], s_.depths[s_alpha_], t_.depths[t_alpha_])
                                              : static_cast<uint32_t>(sample_max(t_.depths[t_alpha_]));
            }
            uint8_t* tp = target + p * tn * t_.unit;
            for (int64_t c = 0; c < tn && c < 32; ++c) unit_write(tp + c * t_.unit, t_.unit, out[c]);
        }
    }

private:
    // The palette entry nearest to an 8-bit colour; without a palette the grey level.
    uint32_t nearest(uint32_t r, uint32_t g, uint32_t b, uint32_t grey) {
        if (!t_.palette || t_.palette->Count() <= 0) return grey;
        const uint32_t key = (r << 16) | (g << 8) | b;
        // Runs of equal colour are common in rows, so remembering the last answer saves searching
        // the palette again for each pixel.
        if (cache_valid_ && key == cache_key_) return cache_index_;
        int64_t best = 0, best_distance = INT64_MAX;
        const PXRGBQuad* entries = t_.palette->Data();
        for (int64_t i = 0; i < t_.palette->Count(); ++i) {
            // The casts make the differences signed. An entry of 10 against a colour of 20 gives
            // -10, where unsigned arithmetic would wrap.
            const int64_t dr = int64_t{entries[i].red} - r, dg = int64_t{entries[i].green} - g,
                          db = int64_t{entries[i].blue} - b;
            const int64_t distance = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index when entries are equally near.
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
                if (distance == 0) break;
            }
        }
        cache_valid_ = true;
        cache_key_ = key;
        cache_index_ = static_cast<uint32_t>(best);
        return cache_index_;
    }

    form s_, t_;
    int32_t s_id_ = 0, t_id_ = 0, from_ = 0, to_ = 0;
    int64_t s_colour_ = 0, t_colour_ = 0, s_alpha_ = -1, t_alpha_ = -1, op_ = 8;
    std::unique_ptr<PXColorConverter> colour_;
    // A separate flag is needed because key 0 is a real colour, black.
    bool cache_valid_ = false;
    uint32_t cache_key_ = 0, cache_index_ = 0;
};

PXIPCSOptions::PXIPCSOptions(PXDIB* d, int32_t colorspace, const std::vector<int64_t>* list, int64_t depth) {
    dib = d;
    // Without a DIB the members keep their defaults, and the row calls then do nothing or return
    // null.
    if (!dib) return;
    width = dib->WidthGet();
    height = dib->HeightGet();
    if (list)
        channels = *list;
    else
        ORb_IP_channel_list_all(colorspace, &channels);

    const int32_t dib_cs = dib->ColorSpaceGet().value();
    const int64_t storage = dib->StorageBitsGet();
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    const int64_t dib_channels = dib->ChannelCount();
    // Run-ends rows are handled unpacked, one byte per pixel, whatever the storage bits say.
    dib_pixel_size = runends ? 1 : storage / 8 * dib_channels;
    deep_grey = (dib_cs & 0xFF) == PX_CS_GY && storage > 16;
    // Only the model byte and the depth decide; flag bits do not. An 8-bit RGB DIB asked for RGB
    // at depth 0 is used directly, while depth 16 makes it convert.
    const bool convert = (colorspace & 0xFF) != (dib_cs & 0xFF) || (depth != 0 && depth != storage);

    if (!convert) {
        working_sample_size = runends ? 1 : storage / 8;
        for (int64_t c = 0; c < dib_channels; ++c) working_depths.push_back(dib->DepthsGet()[c]);
        working_pixel_size = dib_pixel_size;
        if (runends) row_buffer_.resize(static_cast<std::size_t>(width));
        if (runends) unpacked_row_.resize(static_cast<std::size_t>(width));
    } else {
        const int64_t colour = PXColorSpace::ColorChannelCountOf(dib_cs & 0xFF);
        const int64_t premultiplied = (dib_cs & PX_CS_FLAG_PALPHA) ? 1 : 0;
        // What is neither colour nor premultiplied alpha is carried. RGB with straight alpha gives
        // 4 - 3 - 0 = 1, so channel 3 is carried; with premultiplied alpha it gives 4 - 3 - 1 = 0,
        // and the alpha is converted instead.
        const int64_t carried = dib_channels - colour - premultiplied;
        if (carried > 0) {
            carry = true;
            first_carried = dib_channels - carried;
            last_carried = dib_channels - 1;
        }
        const int64_t work_depth = depth != 0 ? depth : (storage <= 8 ? 16 : storage);
        if (work_depth < 1 || work_depth > 32) PX_RAISE(-401, "Unsupported channel depth specified.", work_depth, 0);
        // The model comes from the caller but the flags come from the DIB, so flag bits in the
        // argument have no effect here. Extra channels have no place in the working form, hence
        // their flag is dropped.
        working_cs_ = std::make_unique<PXColorSpace>((colorspace & 0xFF) | (dib_cs & ~0xFF & ~PX_CS_FLAG_EXTRA));
        const int64_t m = ORb_IP_colorspace_channel_count(working_cs_->value());
        working_depths.assign(static_cast<std::size_t>(m), work_depth);
        working_sample_size = work_depth <= 8 ? 1 : (work_depth <= 16 ? 2 : 4);
        // The buffers are sized for a whole row, so a span that passes span() fits without growing
        // them.
        row_buffer_.resize(static_cast<std::size_t>(working_sample_size * width * m));
        raw_input_.resize(static_cast<std::size_t>(dib_pixel_size * width));
        raw_output_.resize(static_cast<std::size_t>(dib_pixel_size * width));
        // The accessor owns this palette, and both converters borrow it through work_form.
        if (working_cs_->id() == PX_CS_INDEXED) working_palette_.reset(PXPalette_new_for_depth(work_depth));

        PXIPFormConverter::form dib_form;
        dib_form.colorspace = dib_cs;
        for (int64_t c = 0; c < dib_channels; ++c) dib_form.depths.push_back(dib->DepthsGet()[c]);
        dib_form.unit = runends ? 1 : storage / 8;
        dib_form.palette = dib->PaletteGet();
        PXIPFormConverter::form work_form;
        work_form.colorspace = working_cs_->value();
        work_form.depths = working_depths;
        work_form.unit = working_sample_size;
        work_form.palette = working_palette_.get();
        converter_in_ = std::make_unique<PXIPFormConverter>(dib_form, work_form);
        converter_out_ = std::make_unique<PXIPFormConverter>(work_form, dib_form);
    }
    working_channel_count = std::ssize(working_depths);
    // The list is cut to the working form's channels, not the DIB's: an RGB effect on a grey or
    // palette page works on all three working channels (cut to the DIB's one channel it would
    // change red alone and give a wrong grey).
    if (std::ssize(channels) > working_channel_count) channels.resize(static_cast<std::size_t>(working_channel_count));
    working_pixel_size = working_channel_count * working_sample_size;
    if (!convert) working_pixel_size = dib_pixel_size;
    for (int64_t d : working_depths) max_values.push_back(static_cast<int64_t>(sample_max(d)));
}

// Defined here because the header only declares PXIPFormConverter, and unique_ptr needs the
// complete type to delete it.
PXIPCSOptions::~PXIPCSOptions() = default;

// Cuts count at the right edge: with width 13, a span of 5 from column 10 becomes 3. A row or
// column outside the DIB, or a count below 1, raises -401.
int64_t PXIPCSOptions::span(int64_t y, int64_t x, int64_t count) const {
    const int64_t n = x >= 0 && x < width ? std::min(count, width - x) : 0;
    if (y < 0 || y >= height || n <= 0) PX_RAISE(-401, nullptr, y, count);
    return n;
}

uint8_t* PXIPCSOptions::row_get(int64_t y, int64_t x, int64_t count) {
    if (!dib) return nullptr;
    const int64_t n = span(y, x, count);
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    if (!converts()) {
        // This pointer leads straight into the DIB, so the caller's writes take effect at once. In
        // the other cases the result is a buffer whose first pixel is column x.
        if (!runends) return static_cast<uint8_t*>(dib->RowPtrGetForWrite(y)) + x * dib_pixel_size;
        dib->RowSegmentGet(x, y, n, row_buffer_.data(), std::ssize(row_buffer_), PX_PIXEL_UNPACKED);
        return row_buffer_.data();
    }
    // raw_input_ must stay unchanged until the matching write, as carried_copy takes the carried
    // samples from it.
    dib->RowSegmentGet(x, y, n, raw_input_.data(), std::ssize(raw_input_), PX_PIXEL_UNPACKED);
    converter_in_->convert(raw_input_.data(), row_buffer_.data(), n);
    return row_buffer_.data();
}

// Copies the carried samples from the last converted read over those in raw_output_. Both buffers
// are indexed from the start of their span, so they must stand for the same columns of the same
// row.
void PXIPCSOptions::carried_copy(int64_t count) {
    if (!carry) return;
    const int64_t storage = dib->StorageBitsGet();
    const int64_t n = dib->ChannelCount();
    if (storage == 16) {
        ORb_IP_extra_channels_copy_16(count, n, first_carried, last_carried,
                                      reinterpret_cast<const uint16_t*>(raw_input_.data()),
                                      reinterpret_cast<uint16_t*>(raw_output_.data()));
    } else if (storage == 32) {
        ORb_IP_extra_channels_copy_32(count, n, first_carried, last_carried,
                                      reinterpret_cast<const uint32_t*>(raw_input_.data()),
                                      reinterpret_cast<uint32_t*>(raw_output_.data()));
    } else {
        ORb_IP_extra_channels_copy_8(count, n, first_carried, last_carried, raw_input_.data(), raw_output_.data());
    }
}

void PXIPCSOptions::row_put(int64_t y, int64_t x, int64_t count, const void* buffer) {
    if (!dib) return;
    if (!buffer) PX_RAISE(-3380, nullptr, 0, 0);
    const int64_t n = span(y, x, count);
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    if (!converts()) {
        if (runends) {
            const auto* in = static_cast<const uint8_t*>(buffer);
            // Bit 0 alone decides, so 2 is stored as 0 and 3 as 1. The masked bytes go into a
            // separate buffer because the caller's is const.
            for (int64_t i = 0; i < n; ++i) unpacked_row_[static_cast<std::size_t>(i)] = in[i] & 1;
            dib->RowSegmentSet(x, y, n, unpacked_row_.data(), n, PX_PIXEL_UNPACKED);
            return;
        }
        // Spans handed out in place are already written; a span from elsewhere is copied in.
        uint8_t* own = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y)) + x * dib_pixel_size;
        if (own != buffer) dib->RowSegmentSet(x, y, n, buffer, n * dib_pixel_size, PX_PIXEL_UNPACKED);
        return;
    }
    converter_out_->convert(static_cast<const uint8_t*>(buffer), raw_output_.data(), n);
    if (runends) {
        for (int64_t i = 0; i < n; ++i) raw_output_[static_cast<std::size_t>(i)] &= 1;
    } else {
        // This has to come after convert, which fills the extra channels with 0, and before the
        // row is stored.
        carried_copy(n);
    }
    dib->RowSegmentSet(x, y, n, raw_output_.data(), n * dib_pixel_size, PX_PIXEL_UNPACKED);
}

void PXIPCSOptions::row_flush(int64_t y, int64_t x, int64_t count) {
    if (!dib) return;
    // Rows handed out in place have nothing to flush, and row_buffer_ is empty in that case.
    if (!converts() && dib->KindGet() != PX_DIB_KIND_RUNENDS) return;
    row_put(y, x, count, row_buffer_.data());
}

void PXIPCSOptions::row_copy(int64_t y, int64_t x, int64_t count, void* destination) {
    const uint8_t* row = row_get(y, x, count);
    if (!row || !destination) return;
    // Repeats the cut made by span(). row_get has already raised for a bad start or count, so n is
    // at least 1.
    const int64_t n = std::min(count, width - x);
    std::memcpy(destination, row, static_cast<std::size_t>(n * working_pixel_size));
}

const PXColorSpace* PXIPCSOptions::working_color_space() const {
    if (!dib) return nullptr;
    // The pointer belongs to the accessor or to the DIB, so it must not be deleted or kept beyond
    // its owner.
    return working_cs_ ? working_cs_.get() : &dib->ColorSpaceGet();
}

void PXIPCSOptions::free() {
    converter_in_.reset();
    converter_out_.reset();
    working_cs_.reset();
    working_palette_.reset();
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    for (auto* b : {&row_buffer_, &unpacked_row_, &raw_input_, &raw_output_}) std::vector<uint8_t>().swap(*b);
    working_depths.clear();
    channels.clear();
    max_values.clear();
    working_channel_count = 0;
}

// The flat forms accept a null accessor: those that return a pointer give null, the others do
// nothing.
uint8_t* PXIPCSOptions_row_get(PXIPCSOptions* a, int64_t y, int64_t x, int64_t count) {
    return a ? a->row_get(y, x, count) : nullptr;
}
void PXIPCSOptions_row_put(PXIPCSOptions* a, int64_t y, int64_t x, int64_t count, const void* buffer) {
    if (a) a->row_put(y, x, count, buffer);
}
void PXIPCSOptions_row_flush(PXIPCSOptions* a, int64_t y, int64_t x, int64_t count) {
    if (a) a->row_flush(y, x, count);
}
void PXIPCSOptions_row_copy(PXIPCSOptions* a, int64_t y, int64_t x, int64_t count, void* destination) {
    if (a) a->row_copy(y, x, count, destination);
}
const PXColorSpace* PXIPCSOptions_colorspace_get(const PXIPCSOptions* a) {
    return a ? a->working_color_space() : nullptr;
}
void PXIPCSOptions_free(PXIPCSOptions* a) {
    if (a) a->free();
}
