// Writer pixel layouts: the choice among a writer's layouts and the row conversion into the one
// chosen.
#include "format_converter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "colour/alpha_converters.h"
#include "colour/colour_converters.h"
#include "model/px_dib.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

// ---- pixel structures ------------------------------------------------------------------------------

int64_t PixStruct_slot_count(int32_t colorspace) {
    // All extra channels share one slot, however many the source has. RGB with alpha has 3 + 1 = 4
    // slots, and with extra channels 5.
    const PXColorSpace cs(colorspace);
    return cs.ColorChannelCount() + cs.AlphaCount() + (cs.HasExtra() ? 1 : 0);
}

namespace {

// Gives a layout with every depth at 0, which result_depths reads as "take the source's depth".
// Returns null when memory runs out, with nothing left allocated.
PixStruct* pix_struct_new(int32_t colorspace) {
    const PXColorSpace cs(colorspace);  // raises -401 for an invalid value
    const int64_t slots = PixStruct_slot_count(colorspace);
    auto* layout = new (std::nothrow) PixStruct{cs, nullptr, slots};
    if (!layout) return nullptr;
    layout->depths = new (std::nothrow) int64_t[static_cast<size_t>(std::max<int64_t>(slots, 1))]();
    if (!layout->depths) {
        delete layout;
        return nullptr;
    }
    return layout;
}

}  // namespace

// The depth goes into every slot, alpha and extra included. The two variants below then overwrite
// a single slot.
PixStruct* ORb_PixStruct_create(int32_t colorspace, int64_t depth) {
    PixStruct* layout = pix_struct_new(colorspace);
    if (layout) std::fill_n(layout->depths, layout->slot_count, depth);
    return layout;
}

PixStruct* ORb_PixStruct_create_with_extra(int32_t colorspace, int64_t depth, int64_t extra_depth) {
    PixStruct* layout = ORb_PixStruct_create(colorspace, depth);
    // The extra slot is the last one. A colour space without extra channels ignores extra_depth,
    // since the last slot is then a colour or alpha channel.
    if (layout && layout->colorspace.HasExtra()) layout->depths[layout->slot_count - 1] = extra_depth;
    return layout;
}

PixStruct* ORb_PixStruct_create_with_alpha(int32_t colorspace, int64_t depth, int64_t alpha_depth) {
    PixStruct* layout = ORb_PixStruct_create(colorspace, depth);
    if (layout && layout->colorspace.HasAlpha()) {
        // Alpha comes directly after the colour channels, so for RGB it is slot 3.
        layout->depths[layout->colorspace.ColorChannelCount()] = alpha_depth;
    }
    return layout;
}

// The array must hold one depth for each slot in the order colour, alpha, extra. Null leaves all
// depths at 0.
PixStruct* ORb_PixStruct_create_full(int32_t colorspace, const int64_t* depths) {
    PixStruct* layout = pix_struct_new(colorspace);
    if (layout && depths) std::copy_n(depths, layout->slot_count, layout->depths);
    return layout;
}

// The depths are a separate allocation and go first, since the pointer to them is inside the
// layout.
void ORb_PixStruct_delete(PixStruct* layout) {
    if (!layout) return;
    delete[] layout->depths;
    delete layout;
}

// ---- conversion objects ------------------------------------------------------------------------------

PXRasterFormatConverter::PXRasterFormatConverter(const PXDIB* source, const PXColorSpace& colorspace,
                                                 std::vector<int64_t> depths)
    : source_(source), colorspace_(colorspace), depths_(std::move(depths)) {}

namespace {

// The standard grey ramp of a depth, for destinations that take grey values as indexes.
PXPalette* grey_ramp_palette(int64_t depth) {
    // For other depths there is no ramp, and the callers then leave the palette holder as it was.
    return depth >= 1 && depth <= 8 ? PXPalette_new_for_depth(depth) : nullptr;
}

// The largest sample of a depth: 255 for 8 bits. Working in 64 bits keeps the shift by 32 defined,
// and a depth of 0 or less gives 0.
uint64_t max_of(int64_t depth) { return depth <= 0 ? 0 : (uint64_t{1} << std::min<int64_t>(depth, 32)) - 1; }

// v of depth from, rescaled to depth to with rounding (depths 1..32: the product stays in 64 bits).
uint32_t rescale(uint64_t v, int64_t from, int64_t to) {
    // Equal depths return the value as it is, without the clamp below, so stray bits above the
    // depth pass through.
    if (from == to) return static_cast<uint32_t>(v);
    const uint64_t smax = max_of(from);
    const uint64_t dmax = max_of(to);
    if (smax == 0) return 0;
    v = std::min(v, smax);
    // Adding half the divisor rounds to nearest. From 4 to 8 bits 7 becomes (7 * 255 + 7) / 15 =
    // 119; from 8 bits to 1, 127 becomes 0 and 128 becomes 1.
    return static_cast<uint32_t>((v * dmax + smax / 2) / smax);
}

// The index counts samples, not bytes. Wider samples are copied with memcpy because a row need not
// be aligned for them; every unit other than 1 or 2 is read as 4 bytes.
uint32_t sample_get(const uint8_t* row, int64_t index, int64_t unit_bytes) {
    switch (unit_bytes) {
        case 1: return row[index];
        case 2: {
            uint16_t v;
            std::memcpy(&v, row + index * 2, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, row + index * 4, 4);
            return v;
        }
    }
}

// Narrowing simply drops the high bits, so the value must already have been brought to the
// destination depth.
void sample_put(uint8_t* row, int64_t index, int64_t unit_bytes, uint32_t v) {
    switch (unit_bytes) {
        case 1: row[index] = static_cast<uint8_t>(v); break;
        case 2: {
            const auto w = static_cast<uint16_t>(v);
            std::memcpy(row + index * 2, &w, 2);
            break;
        }
        default: std::memcpy(row + index * 4, &v, 4); break;
    }
}

// Rows are padded to a multiple of 8 bytes. A bitonal row of 10 pixels takes 8 bytes, and three
// pixels of three 8-bit samples, 9 bytes of data, take 16.
int64_t exchange_row_size(int64_t width, const std::vector<int64_t>& depths) {
    if (depths.size() == 1 && depths[0] == 1) return ((width + 63) >> 3) & ~int64_t{7};
    const PXChannelDepths d(depths.data(), static_cast<int64_t>(depths.size()));
    return ((d.StorageBits() * d.Count() * width + 63) >> 3) & ~int64_t{7};
}

}  // namespace

void PXDirectConverter::DstPaletteGet(PXColorSpaceAttribs* holder) const {
    if (!holder) return;
    const int32_t id = source_->ColorSpaceGet().id();
    if (id == PX_CS_INDEXED && source_->PaletteGet()) {
        // The holder gets a clone, so the source's own palette is never handed over.
        holder->AttribSet(source_->PaletteGet()->Clone(), true);
    } else if (id == PX_CS_GY) {
        // Grey values may go unchanged into an Indexed layout, where they need a ramp as their
        // palette to keep their meaning.
        if (PXPalette* p = grey_ramp_palette(source_->BitsPerPixelGetSum())) holder->AttribSet(p, true);
    }
}

// The pixel arithmetic of a complex conversion: source samples are brought to one working depth,
// the alpha stage and the colour converter of the colour module run on them, and the results are
// scaled to the destination depths. Indexes are never scaled: an Indexed source goes through its
// palette (8-bit values), and between two Indexed layouts the index is kept.
class FC_row_engine {
public:
    // Prepares everything a row needs: depths, converters, scratch buffers and, where possible,
    // the lookup table. Raises -200 when there is no converter between the two colour spaces, so
    // an engine that exists can convert.
    FC_row_engine(const PXDIB* source, const PXColorSpace& destination, const std::vector<int64_t>& depths)
        : src_(source->ColorSpaceGet()),
          dst_(destination),
          dd_(depths),
          width_(source->WidthGet()),
          palette_(source->PaletteGet()) {
        const PXChannelDepths& sd = source->DepthsGet();
        sd_.assign(sd.Data(), sd.Data() + sd.Count());
        sc_ = src_.ColorChannelCount();
        sa_ = src_.AlphaCount();
        // Whatever remains after colour and alpha counts as extra. The lower bound of 0 covers a
        // source with fewer depths than its colour space has channels.
        se_ = std::max<int64_t>(0, static_cast<int64_t>(sd_.size()) - sc_ - sa_);
        dc_ = dst_.ColorChannelCount();
        da_ = dst_.AlphaCount();
        de_ = std::max<int64_t>(0, static_cast<int64_t>(dd_.size()) - dc_ - da_);
        s_indexed_ = src_.id() == PX_CS_INDEXED;
        keep_index_ = s_indexed_ && dst_.id() == PX_CS_INDEXED;

        // An Indexed source's colours come from its palette as 8-bit values.
        working_ = 8;
        // The working depth is the deepest colour or alpha channel on either side, kept within 8
        // to 32. An 8-bit source for a 16-bit layout works in 16 bits. Extra channels do not
        // count, as they are scaled straight from the raw samples.
        if (!s_indexed_) {
            for (int64_t c = 0; c < sc_ + sa_; ++c) working_ = std::max(working_, sd_[static_cast<size_t>(c)]);
            for (int64_t c = 0; c < dc_ + da_; ++c) working_ = std::max(working_, dd_[static_cast<size_t>(c)]);
            working_ = std::min<int64_t>(working_, 32);
        }
        // Between two Indexed layouts colour_ stays null, and convert_span copies the index
        // instead.
        if (!keep_index_) {
            colour_.reset(PXColorSpace::ConverterCreate(src_, PXColorSpaceAttribs(source), dst_, working_));
            if (!colour_) PX_RAISE(-200, "Not implemented", src_.value(), dst_.value());
        }
        alpha_.reset(PXColorSpace::AlphaConverterCreate(src_, dst_, working_, PXAlphaBlendOptions{}));

        // Only a single 1-bit channel is packed, eight pixels to a byte. In all other cases each
        // sample has its own storage unit.
        s_packed_ = sd_.size() == 1 && sd_[0] == 1;
        d_packed_ = dd_.size() == 1 && dd_[0] == 1;
        s_unit_ = PXChannelDepths(sd_.data(), static_cast<int64_t>(sd_.size())).StorageBits() / 8;
        d_unit_ = PXChannelDepths(dd_.data(), static_cast<int64_t>(dd_.size())).StorageBits() / 8;
        // A source of one channel in a bit or a byte has at most 256 values, and a pixel's result
        // depends on its value alone: the results of every value (every byte, so bits above the
        // depth give what they gave) are worked out once and rows are made by lookup; a bitonal
        // page of 65535 x 65535 pixels into JPEG spent most of a minute here otherwise.
        const bool by_value =
            sd_.size() == 1 && (s_packed_ || (sd_[0] <= 8 && s_unit_ == 1)) && !d_packed_ && d_unit_ >= 1 &&
            PXChannelDepths(dd_.data(), static_cast<int64_t>(dd_.size())).StorageBits() == 8 * d_unit_;
        // 0 means that every row is converted afresh. A packed destination is excluded because its
        // pixels are not whole bytes that could be copied from a table.
        const int64_t values = !by_value ? 0 : s_packed_ ? 2 : 256;
        // The scratch buffers serve both the rows and the table, so they must fit the larger: an
        // image 10 pixels wide with byte samples still needs room for 256.
        const auto n = static_cast<size_t>(std::max(width_, values));
        raw_.resize(n * sd_.size());
        // The steps in convert_span have the same extra entry for each pixel; the two must be
        // changed together.
        sw_.resize(n * static_cast<size_t>(sc_ + sa_ + 1));
        dw_.resize(n * static_cast<size_t>(dc_ + da_ + 1));
        // Has to follow the creation of the converters and the sizing of the scratch buffers, as
        // it runs convert_span itself.
        if (values > 0) table_build(values);
        out_.assign(static_cast<size_t>(exchange_row_size(width_, dd_)), 0);
    }

    void PaletteGet(PXColorSpaceAttribs* holder) const {
        if (dst_.id() != PX_CS_INDEXED || !holder) return;
        if (s_indexed_) {
            // An Indexed source without a palette leaves the holder untouched.
            if (palette_) holder->AttribSet(palette_->Clone(), true);
        } else if (PXPalette* p = grey_ramp_palette(dd_.empty() ? 0 : dd_[0])) {
            holder->AttribSet(p, true);
        }
    }

    // The result lies in a buffer of the engine that the next call overwrites, so a caller must
    // use or copy a row before converting another.
    const void* Convert(const void* row) {
        const auto* s = static_cast<const uint8_t*>(row);
        if (!table_.empty()) {
            const auto pixel = static_cast<size_t>(table_pixel_);
            uint8_t* o = out_.data();
            // Only the pixels are written. The padding at the end of the row keeps the zeros it
            // got in the constructor.
            for (int64_t x = 0; x < width_; ++x, o += pixel) {
                // The leftmost pixel is the top bit of a byte, so pixel 9 is bit 6 of the second
                // byte.
                const uint32_t v = s_packed_ ? (s[x >> 3] >> (7 - (x & 7))) & 1u : s[x];
                std::memcpy(o, table_.data() + v * pixel, pixel);
            }
            return out_.data();
        }
        convert_span(s, width_, out_);
        return out_.data();
    }

private:
    // The results of the source values 0 .. values - 1, one destination pixel each.
    void table_build(int64_t values) {
        std::vector<uint8_t> source(static_cast<size_t>(values), 0);
        if (s_packed_) {
            source[0] = 0x40;  // 0, then 1
        } else {
            for (int64_t v = 0; v < values; ++v) source[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
        }
        // convert_span fills a padded row, and the resize below cuts it to the pixels. Two values
        // of three bytes come as 8 bytes and are reduced to 6, so that value v starts at v *
        // table_pixel_.
        std::vector<uint8_t> results(static_cast<size_t>(exchange_row_size(values, dd_)), 0);
        convert_span(source.data(), values, results);
        table_pixel_ = static_cast<int64_t>(dd_.size()) * d_unit_;
        results.resize(static_cast<size_t>(values * table_pixel_));
        table_ = std::move(results);
    }

    // Converts in stages: raw samples, working samples, alpha and colour, destination samples. The
    // scratch buffers must hold at least width pixels and out a padded row of that width.
    void convert_span(const uint8_t* s, int64_t width, std::vector<uint8_t>& out) {
        const int64_t schan = static_cast<int64_t>(sd_.size());
        const int64_t sstep = sc_ + sa_ + 1;
        const int64_t dstep = dc_ + da_ + 1;
        // Raw samples.
        for (int64_t x = 0; x < width; ++x) {
            for (int64_t c = 0; c < schan; ++c) {
                const size_t i = static_cast<size_t>(x * schan + c);
                raw_[i] = s_packed_ ? (s[x >> 3] >> (7 - (x & 7))) & 1u : sample_get(s, x * schan + c, s_unit_);
            }
        }
        // Working samples.
        for (int64_t x = 0; x < width; ++x) {
            uint32_t* w = sw_.data() + x * sstep;
            for (int64_t c = 0; c < sc_ + sa_; ++c) {
                const uint32_t v = raw_[static_cast<size_t>(x * schan + c)];
                // An index names a palette entry and must not be scaled: index 1 of a 1-bit source
                // would otherwise turn into 255. The alpha channel behind it is scaled as usual.
                w[c] = (s_indexed_ && c < sc_) ? v : rescale(v, sd_[static_cast<size_t>(c)], working_);
            }
        }
        // Entries that neither converter writes must be 0 and not left over from the previous row.
        std::fill(dw_.begin(), dw_.end(), 0u);
        alpha_->ConvertMany(sw_.data(), sstep, dw_.data(), dstep, width);
        if (keep_index_) {
            for (int64_t x = 0; x < width; ++x)
                dw_[static_cast<size_t>(x * dstep)] = sw_[static_cast<size_t>(x * sstep)];
        } else {
            colour_->ConvertMany(sw_.data(), sstep, dw_.data(), dstep, width);
        }
        // A kept index has no colour converter and so is never treated as a wrapped negative
        // result.
        const bool clamp = colour_ && colour_->ClampGet();
        // Destination samples.
        std::fill(out.begin(), out.end(), uint8_t{0});
        const int64_t dchan = static_cast<int64_t>(dd_.size());
        for (int64_t x = 0; x < width; ++x) {
            const uint32_t* w = dw_.data() + x * dstep;
            for (int64_t c = 0; c < dchan; ++c) {
                const int64_t depth = dd_[static_cast<size_t>(c)];
                uint32_t v;
                if (c < dc_) {
                    uint32_t u = w[c];
                    // Below 32 bits a value with the top bit set can only be a negative result
                    // that wrapped; at 32 bits every value is a sample and keeps its value.
                    const uint64_t top = max_of(working_);
                    // With a working depth of 8, a result of 300 becomes 255, and -10, which
                    // arrives as 0xFFFFFFF6, becomes 0. Without this step the limit below would
                    // turn the negative value into full intensity.
                    if (clamp && working_ < 32 && u > top) u = (u >> 31) ? 0 : static_cast<uint32_t>(top);
                    // An index too large for the destination is cut to its highest value, so 20
                    // becomes 15 in 4 bits.
                    v = keep_index_ ? static_cast<uint32_t>(std::min<uint64_t>(u, max_of(depth)))
                                    : rescale(std::min<uint64_t>(u, top), working_, depth);
                } else if (c < dc_ + da_) {
                    v = rescale(w[c], working_, depth);
                } else {
                    // Extra channels keep the source's, in order; missing ones are 0.
                    const int64_t k = c - dc_ - da_;
                    // The k-th extra channel of the destination takes the k-th of the source,
                    // whose extras start after its colour and alpha channels.
                    const int64_t sc = sc_ + sa_ + k;
                    v = k < se_
                            ? rescale(raw_[static_cast<size_t>(x * schan + sc)], sd_[static_cast<size_t>(sc)], depth)
                            : 0;
                }
                if (d_packed_) {
                    // The row was cleared beforehand, so only the set bits have to be written.
                    if (v) out[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
                } else {
                    sample_put(out.data(), x * dchan + c, d_unit_, v);
                }
            }
        }
    }

    PXColorSpace src_;
    PXColorSpace dst_;
    // One depth for each channel, in the order colour, alpha, extra.
    std::vector<int64_t> sd_;
    std::vector<int64_t> dd_;
    int64_t width_;
    // Not owned: it belongs to the source image, which must therefore outlive the engine.
    const PXPalette* palette_;
    // First letter s for source and d for destination; second letter c for the number of colour
    // channels, a for alpha and e for extra.
    int64_t sc_ = 0, sa_ = 0, se_ = 0, dc_ = 0, da_ = 0, de_ = 0;
    bool s_indexed_ = false;
    bool keep_index_ = false;
    int64_t working_ = 8;
    bool s_packed_ = false, d_packed_ = false;
    int64_t s_unit_ = 1, d_unit_ = 1;
    // Null exactly when keep_index_ is set.
    std::unique_ptr<PXColorConverter> colour_;
    std::unique_ptr<PXAlphaConverter> alpha_;
    std::vector<uint32_t> raw_, sw_, dw_;
    std::vector<uint8_t> out_;
    // Empty when rows are not made by lookup; Convert decides by that.
    std::vector<uint8_t> table_;
    int64_t table_pixel_ = 0;
};

// The parameter depths is already moved from when the engine is built, so the engine gets the
// members depths_ and colorspace_ of the base class.
PXComplexConverter::PXComplexConverter(const PXDIB* source, const PXColorSpace& colorspace, std::vector<int64_t> depths)
    : PXRasterFormatConverter(source, colorspace, std::move(depths)),
      engine_(std::make_unique<FC_row_engine>(source, colorspace_, depths_)) {}

// Defined here because destroying the engine needs its full type, which is declared in this source
// only.
PXComplexConverter::~PXComplexConverter() = default;

void PXComplexConverter::DstPaletteGet(PXColorSpaceAttribs* holder) const { engine_->PaletteGet(holder); }

// The returned row is the engine's own buffer and lasts until the next call.
const void* PXComplexConverter::RowConvert(const void* row) { return row ? engine_->Convert(row) : nullptr; }

// ---- selection ------------------------------------------------------------------------------------------

namespace {

// The channel counts always add up to the number of depths, so alpha starts at index colour and
// the extra channels at colour + alpha.
struct source_facts {
    PXColorSpace cs{0};
    std::vector<int64_t> depths;
    int64_t colour = 0, alpha = 0, extra = 0;
    bool grey_ramp = false;
};

// The destination depths of a layout for the source, or false when the layout cannot take it.
bool result_depths(const source_facts& s, const PixStruct& layout, std::vector<int64_t>* out) {
    const PXColorSpace& d = layout.colorspace;
    // A layout with an extra slot is meant for sources that have extra channels. The reverse is
    // allowed and counts as a loss in figures_of.
    if (d.HasExtra() && s.extra == 0) return false;
    // An index needs a single colour channel of at most 8 bits, so RGB or 16-bit grey can never go
    // into an Indexed layout.
    if (d.id() == PX_CS_INDEXED && (s.colour > 1 || s.depths.empty() || s.depths[0] > 8)) return false;
    int64_t base = 0;
    for (int64_t c = 0; c < s.colour + s.alpha; ++c) base = std::max(base, s.depths[static_cast<size_t>(c)]);
    // The palette supplies 8-bit values, so a 1-bit Indexed source expands to 8 bits in a layout
    // that leaves its depth open.
    if (s.cs.id() == PX_CS_INDEXED && d.id() != PX_CS_INDEXED) base = 8;
    const int64_t dc = d.ColorChannelCount();
    const int64_t da = d.AlphaCount();
    const int64_t de = d.HasExtra() ? s.extra : 0;
    out->assign(static_cast<size_t>(dc + da), base);
    for (int64_t k = 0; k < de; ++k) out->push_back(s.depths[static_cast<size_t>(s.colour + s.alpha + k)]);
    for (int64_t c = 0; c < dc + da; ++c) {
        // A depth of 0 keeps the source's. A 16-bit RGB source gives 16, 16, 16 in a layout with
        // zeros and 8, 8, 8 in one that asks for 8.
        if (layout.depths[c] != 0) (*out)[static_cast<size_t>(c)] = layout.depths[c];
    }
    if (de > 0 && layout.depths[dc + da] != 0) {
        // The single extra slot of the layout applies to all extra channels alike.
        for (int64_t k = 0; k < de; ++k) (*out)[static_cast<size_t>(dc + da + k)] = layout.depths[dc + da];
    }
    return true;
}

// Class of a colour-space identifier for the table: 0 Gy, 1 Indexed, 2 Indexed with grey ramp,
// 3 RGB, 4 other, 5 unrecognised (layouts never take 2).
int32_t source_class(int32_t id, bool grey_ramp) {
    if (id == PX_CS_GY) return 0;
    if (id == PX_CS_INDEXED) return grey_ramp ? 2 : 1;
    if (id == PX_CS_RGB) return 3;
    return id <= PX_CS_ID_MAX ? 4 : 5;
}
// Layouts have no separate class for a grey ramp, so from RGB on the numbers are one lower than in
// source_class. They are the columns of the table, the source classes its rows.
int32_t layout_class(int32_t id) {
    if (id == PX_CS_GY) return 0;
    if (id == PX_CS_INDEXED) return 1;
    if (id == PX_CS_RGB) return 2;
    return id <= PX_CS_ID_MAX ? 3 : 4;
}

// Lower is better. An RGB source prefers an RGB layout (0), then another colour model (1), then
// grey (2) and Indexed last (3). Equal identifiers never get here, as figures_of gives them 0
// directly.
constexpr int32_t kClassTable[6][5] = {
    {0, 0, 0, 1, 4},  // Gy
    {2, 0, 0, 1, 4},  // Indexed
    {0, 0, 0, 1, 4},  // Indexed with grey ramp
    {2, 3, 0, 1, 4},  // RGB
    {2, 3, 1, 1, 4},  // other
    {4, 4, 4, 4, 4},  // unrecognised
};

// What candidate_wins compares, in order of importance. The losses are source minus destination,
// so a negative value means the layout offers more than the source has.
struct figures {
    int32_t cls = 0;
    int64_t depth_loss = 0;
    int64_t alpha_loss = 0;
    int32_t premultiplication = 0;
    int64_t extra_loss = 0;
    int32_t model_change = 0;
};

figures figures_of(const source_facts& s, const PXColorSpace& d, const std::vector<int64_t>& dd) {
    figures f;
    const int32_t sid = s.cs.id(), did = d.id();
    if (sid == did) {
        f.cls = 0;
    } else if (sid == 0 || did == 0) {
        f.cls = 4;
    } else {
        f.cls = kClassTable[source_class(sid, s.grey_ramp)][layout_class(did)];
    }
    int64_t smax = 0;
    for (int64_t c = 0; c < s.colour; ++c) smax = std::max(smax, s.depths[static_cast<size_t>(c)]);
    const int64_t dc = d.ColorChannelCount();
    int64_t dmin = dc > 0 ? dd[0] : 0;
    for (int64_t c = 1; c < dc; ++c) dmin = std::min(dmin, dd[static_cast<size_t>(c)]);
    // Measured from the deepest source channel to the shallowest destination channel: 16 bits into
    // 8 gives 8, and 1 bit into 8 gives -7.
    f.depth_loss = smax - dmin;
    const int64_t salpha = s.alpha ? s.depths[static_cast<size_t>(s.colour)] : 0;
    const int64_t dalpha = d.HasAlpha() ? dd[static_cast<size_t>(dc)] : 0;
    // A missing alpha channel counts as depth 0, so dropping an 8-bit alpha is a loss of 8 and
    // adding one a loss of -8.
    f.alpha_loss = salpha - dalpha;
    f.premultiplication =
        s.cs.HasAlpha() && d.HasAlpha() && (s.cs.HasPremultipliedAlpha() != d.HasPremultipliedAlpha()) ? 1 : 0;
    int64_t sextra = 0, dextra = 0;
    for (int64_t k = 0; k < s.extra; ++k) sextra += s.depths[static_cast<size_t>(s.colour + s.alpha + k)];
    for (size_t k = static_cast<size_t>(dc + d.AlphaCount()); k < dd.size(); ++k) dextra += dd[k];
    // Compares the total bits of all extra channels: two dropped channels of 8 bits are a loss of
    // 16.
    f.extra_loss = sextra - dextra;
    f.model_change = sid != did ? 1 : 0;
    return f;
}

// Alpha and extra losses: a smaller loss wins only against a positive one; a larger loss wins
// only when it is not positive itself. 1 candidate wins, -1 loses, 0 undecided.
int32_t compare_loss(int64_t c, int64_t b) {
    // A loss of 0 thus beats both 8 and -8: dropping a channel and adding one that the source
    // lacks are both worse than an exact match.
    if (c < b) return b > 0 ? 1 : -1;
    if (c > b) return c <= 0 ? 1 : -1;
    return 0;
}

bool candidate_wins(const figures& c, const figures& b) {
    if (c.cls != b.cls) return c.cls < b.cls;
    if (c.depth_loss != b.depth_loss) {
        // For an 8-bit source, two losses are settled for the smaller one, and two gains for the
        // one nearer to 0, so 8 bits win over 16. Between a loss and a gain the gain wins, so 16
        // bits beat 4.
        if (c.depth_loss >= 0 && b.depth_loss >= 0) return c.depth_loss < b.depth_loss;
        if (c.depth_loss <= 0 && b.depth_loss <= 0) return c.depth_loss > b.depth_loss;
        return c.depth_loss < 0;
    }
    if (const int32_t r = compare_loss(c.alpha_loss, b.alpha_loss)) return r > 0;
    if (c.premultiplication == 0 && b.premultiplication == 1) return true;
    if (const int32_t r = compare_loss(c.extra_loss, b.extra_loss)) return r > 0;
    // A complete tie returns false, so the layout that comes earlier in the list is kept.
    return c.model_change == 0 && b.model_change == 1;
}

// No global profiles are loaded in this library: colour-profile conversion never takes part in
// a save, and compatible layouts pass directly or through the plain conversion.
bool profiles_in_play() { return false; }

}  // namespace

PXRasterFormatConverter* ORb_FC_GetConversionParamsForSavingWithICC(const PXDIB* source, PixStruct* const* list,
                                                                    int64_t count, const void* /*profile*/,
                                                                    int32_t /*keep*/) {
    if (!source || !list || count <= 0) return nullptr;
    source_facts s;
    s.cs = source->ColorSpaceGet();
    // A colour space with identifier 0 gets no converter, whatever the layouts offer.
    if (s.cs.id() == 0) return nullptr;
    const PXChannelDepths& depths = source->DepthsGet();
    s.depths.assign(depths.Data(), depths.Data() + depths.Count());
    // Limited by the depths really present, which keeps all later indexing into s.depths within
    // bounds.
    s.colour = std::min<int64_t>(s.cs.ColorChannelCount(), depths.Count());
    s.alpha = std::min<int64_t>(s.cs.AlphaCount(), depths.Count() - s.colour);
    s.extra = depths.Count() - s.colour - s.alpha;
    s.grey_ramp = s.cs.id() == PX_CS_INDEXED && source->PaletteGet() && source->PaletteGet()->IsGrayRamp();

    const PixStruct* winner = nullptr;
    std::vector<int64_t> best_depths;
    figures best;
    for (int64_t i = 0; i < count; ++i) {
        const PixStruct* layout = list[i];
        // Null entries and layouts that cannot take the source are passed over. Null is returned
        // if none remains.
        if (!layout) continue;
        std::vector<int64_t> dd;
        if (!result_depths(s, *layout, &dd)) continue;
        const figures f = figures_of(s, layout->colorspace, dd);
        if (!winner || candidate_wins(f, best)) {
            winner = layout;
            best = f;
            best_depths = std::move(dd);
        }
    }
    if (!winner) return nullptr;

    const PXColorSpace& d = winner->colorspace;
    // Compares full colour space values, alpha and extra included, where the class goes by
    // identifier alone. Grey may pass as indexes, but indexes may pass as grey only with a best
    // class of 0, which needs a grey ramp palette.
    const bool compatible = s.cs.value() == d.value() || (s.cs.value() == PX_CS_GY && d.value() == PX_CS_INDEXED) ||
                            (s.cs.value() == PX_CS_INDEXED && d.value() == PX_CS_GY && best.cls == 0);
    (void)profiles_in_play();
    try {
        // Equal depths are required as well: 1-bit grey for an 8-bit grey layout is compatible but
        // still has to be scaled.
        if (compatible && best_depths == s.depths) {
            return new (std::nothrow) PXDirectConverter(source, d, std::move(best_depths));
        }
        // Building the engine may run out of memory, which ends in null like a missing layout. A
        // PXException is not caught here and reaches the caller; FC_layouts_choose records it.
        return new PXComplexConverter(source, d, std::move(best_depths));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PXRasterFormatConverter* ORb_FC_GetConversionParamsForSaving(const PXDIB* source, PixStruct* const* list,
                                                             int64_t count) {
    return ORb_FC_GetConversionParamsForSavingWithICC(source, list, count, nullptr, 0);
}

// ---- the object's flat interface ---------------------------------------------------------------------------

void ORb_RCI_delete(PXRasterFormatConverter* converter) { delete converter; }

int32_t ORb_RCI_is_direct(const PXRasterFormatConverter* converter) {
    return converter && converter->IsDirect() ? 1 : 0;
}

const void* ORb_RCI_row_convert(PXRasterFormatConverter* converter, const PXDIB*, const void* row) {
    return converter ? converter->RowConvert(row) : nullptr;
}

int64_t ORb_RCI_dst_channel_count_get(const PXRasterFormatConverter* converter) {
    return converter ? static_cast<int64_t>(converter->DstDepths().size()) : 0;
}

// Points into the converter and is valid only while the converter exists. The number of entries
// comes from ORb_RCI_dst_channel_count_get.
const int64_t* ORb_RCI_dst_channel_depths_get(const PXRasterFormatConverter* converter) {
    return converter ? converter->DstDepths().data() : nullptr;
}

// The bits of one pixel over all channels, extra ones included: 24 for RGB at 8 bits.
int64_t ORb_RCI_dst_bit_depth_get(const PXRasterFormatConverter* converter) {
    int64_t sum = 0;
    if (converter) {
        for (int64_t d : converter->DstDepths()) sum += d;
    }
    return sum;
}

int32_t ORb_RCI_dst_colorspace_get(const PXRasterFormatConverter* converter) {
    return converter ? converter->DstColorSpace().value() : 0;
}

int64_t ORb_RCI_dst_palette_get(const PXDIB*, const PXRasterFormatConverter* converter, void* buffer, int64_t size) {
    if (!converter || !buffer || size <= 0) return 0;
    // Holds the palette only for the duration of this call, so the entries must be copied out
    // before returning.
    PXColorSpaceAttribs holder;
    converter->DstPaletteGet(&holder);
    const PXPalette* p = holder.Palette();
    if (!p || !p->Data()) return 0;
    // An entry takes 4 bytes. A 16-entry palette needs 64, and a smaller buffer receives the
    // leading part; the return value is the number of bytes copied.
    const int64_t n = std::min(size, p->Count() * 4);
    std::memcpy(buffer, p->Data(), static_cast<size_t>(n));
    return n;
}

// ---- writers' layout callbacks ----------------------------------------------------------------------------

int32_t FC_layouts_choose(const PXDIB* source, const FC_layout* layouts, int64_t count, PXRasterFormatConverter** out) {
    // Set first, so that the caller finds null after every failure.
    if (out) *out = nullptr;
    std::vector<PixStruct*> list;
    for (int64_t i = 0; i < count; ++i) {
        const FC_layout& l = layouts[i];
        // A negative extra depth means that extra channels, if there are any, get the same depth
        // as the others.
        PixStruct* p = l.extra_depth < 0 ? ORb_PixStruct_create(l.colorspace, l.depth)
                                         : ORb_PixStruct_create_with_extra(l.colorspace, l.depth, l.extra_depth);
        if (!p) {
            KR_ERR(-1000, 0, 0);
            // The recorded error makes the check below skip the choice, while the layouts created
            // so far are still deleted at the end.
            break;
        }
        list.push_back(p);
    }
    PXRasterFormatConverter* chosen = nullptr;
    // This asks the recorded error state and not a local result, so an error recorded before the
    // call prevents the choice too.
    if (!KR_error_check()) {
        try {
            chosen = ORb_FC_GetConversionParamsForSaving(source, list.data(), static_cast<int64_t>(list.size()));
        } catch (const PXException& e) {
            e.record();
        }
        // Recorded only if nothing else was, so that the code of an exception is not followed by
        // the general "no layout fits".
        if (!chosen && !KR_error_check()) KR_ERR(-2112, source ? source->BitsPerPixelGetSum() : 0, 0);
    }
    // Must wait until the choice is made, as the selection reads the layouts through these
    // pointers.
    for (auto it = list.rbegin(); it != list.rend(); ++it) ORb_PixStruct_delete(*it);
    if (out) {
        *out = chosen;
    } else {
        // Without an out pointer the call merely tests whether some layout fits, and nobody else
        // would free the converter.
        delete chosen;
    }
    return KR_error_check();
}
