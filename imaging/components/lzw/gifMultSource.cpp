// The animated GIF source: the images of a file composed the way an animation shows them, each
// drawn at its position over what the earlier frames left, with transparency and the disposal
// methods of the graphic controls. Frames compose on an 8-bit canvas of the logical screen in
// frame 0's palette; a frame image handed out is a new image the caller deletes.
//
// Failures are recorded and thrown; the core's multimedia registry catches them, and serialises
// every call, so an instance is never used by two threads at once.
#include <cstring>
#include <vector>

#include "gif_pvt.h"

namespace lzw {
namespace {

// 16,777,216 pixels. Up to this size a canvas or frame is accepted without a look at the stream
// length; above it the stream must have at least one byte per 4096 pixels.
constexpr int64_t kCanvasFloor = int64_t{16} << 20;

// Records first and throws second, since the thrown int32_t carries only the code; the two values
// and the text survive in the record alone.
[[noreturn]] void fail(int64_t code, int64_t v1 = 0, int64_t v2 = 0, const char* text = nullptr) {
    record(__FILE__, __LINE__, code, 0, v1, v2, text);
    throw static_cast<int32_t>(code);
}

struct frame_info {
    int64_t delay = 0;  // hundredths of a second
    // 2 clears the frame's rectangle and 3 brings back what was under it, both just before the
    // next frame is drawn. Other values leave the pixels standing.
    int32_t disposal = 0;
    bool transparent = false;
    uint8_t transparent_index = 0;
    // In canvas coordinates. The rectangle may reach past the screen's right or bottom edge;
    // drawing and filling clip it there.
    int64_t left = 0, top = 0, width = 0, height = 0;
};

// Keeps one composed canvas and moves it forward. Asking for frames in rising order decodes each
// one once, while going back starts again at frame 0. Queries that need only timing go through
// scan, which leaves the composing position as it was.
class gif_instance final : public CPXMultInstance {
public:
    explicit gif_instance(IO_context* stream) : io_(stream) {}
    // Closes only a stream that open() opened itself; a stream handed over already open, or one in
    // memory, stays with the caller.
    ~gif_instance() {
        if (opened_) p_IO_close(io_);
    }

    void open() {
        if (io_->file_name && !io_->mem_base) {
            if (p_IO_open(io_, io_->file_name, 0x80000000u) < 0) fail(-2030);
            // Set only after the open succeeded, so the destructor does not close a stream that
            // never opened.
            opened_ = true;
        }
        p_IO_byte_order_set(io_, 0);
        // The GIF need not begin at offset 0 when the caller passes a stream that is already
        // positioned, so the start is remembered and not assumed.
        start_ = p_IO_tell(io_);
        tag_scope scope;
        if (gif_screen_read(io_, scope.tag, &screen_, false) != 0) throw error_count();
        // The first block behind the screen header and its palette. scan and compose return here
        // whenever they start over from frame 0.
        data_start_ = p_IO_tell(io_);
        // Starts at 0, so a count that is never filled in ends in the refusal of an empty file
        // below.
        uint32_t count = 0;
        p_IO_seek(io_, start_, 0);
        GIF_page_count(io_, nullptr, &count, nullptr);
        frames_ = count;
        const int64_t pixels = int64_t{screen_.width} * screen_.height;
        const int64_t length = stream_length(io_);
        // Example: 5000 x 5000 is 25,000,000 pixels, above the floor, and 25,000,000 / 4096 is
        // 6103, so a stream of 6102 bytes is refused and one of 6103 passes. An unknown length,
        // below 0, is refused for any canvas above the floor.
        if (pixels > kCanvasFloor && (length < 0 || pixels / 4096 > length)) fail(-3020, pixels, length);
        if (frames_ == 0) fail(-2100, 0, 0, "Can't read file");
        // The first image gives the canvas depth, transparency and whether it covers the screen.
        p_IO_seek(io_, data_start_, 0);
        gif_image first;
        if (gif_next_image(io_, scope.tag, screen_, &first, nullptr, false) != 0) throw error_count();
        palette_bits_ = first.depth;
        std::memcpy(palette_, first.palette, sizeof(palette_));
        first_transparent_ = first.has_control && (first.control_packed & 1);
        first_transparent_index_ = first.transparent;
        // Compares sizes only. The result chooses the initial fill of the canvas in compose: the
        // background index if frame 0 differs from the screen, otherwise frame 0's transparent
        // index.
        first_differs_ = first.width != screen_.width || first.height != screen_.height;
    }

    int32_t format_id() override { return static_cast<int32_t>(FMT_GIF); }
    int64_t frame_count() override { return frames_; }
    int32_t has_video() override { return 1; }
    int32_t has_audio() override { return 0; }

    // Milliseconds, added up once and kept. info_set drops the kept sum, because both of its
    // properties change how delays are counted.
    int64_t duration() override {
        if (total_ms_ < 0) {
            int64_t sum = 0;
            for (const frame_info& f : scan()) sum += units(f.delay) / 10000;
            total_ms_ = sum;
        }
        return total_ms_;
    }

    HIORRA frame_image(int64_t frame) override {
        compose(frame);
        HIORRA image = nullptr;
        // The image has the size of the logical screen, not of the single frame, since it shows
        // the whole canvas.
        if (p_iPX_image_create_DIB(screen_.width, screen_.height, 8, nullptr, &image) != 0 || !image)
            throw error_count();
        PXRGBQuad* palette = p_ORb_palette_pointer_get(image);
        if (palette) {
            // Entries above the palette's real size must not hold leftovers: with palette_bits_ of
            // 4, the first 16 are copied and the other 240 stay zero.
            std::memset(palette, 0, sizeof(PXRGBQuad) * 256);
            std::memcpy(palette, palette_, sizeof(PXRGBQuad) * (size_t{1} << palette_bits_));
        } else {
            LZW_WARN(-4750, 0, 0, "DIB has no palette");
        }
        for (int64_t y = 0; y < screen_.height; ++y) {
            // Until it is returned the image belongs to this method, so a failing row has to
            // delete it before the throw.
            if (p_iPX_DIB_raster_set_ex(image, y, canvas_.data() + y * screen_.width, 2, 1) != 0) {
                p_iPX_image_delete(image);
                throw error_count();
            }
        }
        return image;
    }

    int64_t frame_duration(int64_t frame) override {
        // Composing makes last_ describe this frame. It also moves the canvas, so asking for an
        // earlier frame costs a restart from frame 0. The result is in units of 100 ns, unlike
        // duration and frame_at_time, which count in milliseconds.
        compose(frame);
        return units(last_.delay);
    }

    int64_t frame_at_time(int64_t time) override {
        const std::vector<frame_info> all = scan();
        if (all.empty()) fail(-2391);
        if (time == 0) return 0;
        int64_t sum = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            sum += units(all[i].delay) / 10000;
            // Finds the first frame whose end lies after the time. With frames of 100 ms and 200
            // ms, time 99 gives frame 0, time 100 gives frame 1, and 300 or later stays on the
            // last frame.
            if (sum > time) return static_cast<int64_t>(i);
        }
        return static_cast<int64_t>(all.size()) - 1;
    }

    int32_t audio_format_get(void*, void*, void*) override { return unsupported(); }
    int32_t audio_format_set(int64_t, int64_t, int64_t) override { return unsupported(); }
    int32_t audio_read(void*, int64_t*) override { return unsupported(); }
    int32_t audio_seek(int64_t) override { return unsupported(); }

    int32_t info_set(int32_t property, const void* value, int64_t*) override {
        // 4000 is the default delay and 4001 the minimum delay, both in milliseconds. The value
        // must point to eight readable bytes.
        if ((property != 4000 && property != 4001) || !value) fail(-401, property);
        std::memcpy(property == 4000 ? &default_delay_ : &minimum_delay_, value, 8);
        total_ms_ = -1;
        return 0;
    }
    int32_t info_get(int32_t property, void* buffer, int64_t* size) override {
        if (!buffer) fail(-401, property);
        if (property == 0 || property == 1) {
            const int32_t v = property == 0 ? 1 : 0;
            std::memcpy(buffer, &v, 4);
            if (size) *size = 4;
            return 0;
        }
        if (property == 4000 || property == 4001) {
            std::memcpy(buffer, property == 4000 ? &default_delay_ : &minimum_delay_, 8);
            if (size) *size = 8;
            return 0;
        }
        fail(-401, property);
    }
    // Tells how many bytes info_get writes for a property; the caller's buffer has to be at least
    // that large.
    int64_t info_size(int32_t property) override {
        if (property == 0 || property == 1) return 4;
        if (property == 4000 || property == 4001) return 8;
        fail(-401, property);
    }
    int32_t frame_info_set(int64_t, int32_t property, const void*, int64_t*) override { fail(-401, property); }
    int32_t frame_info_get(int64_t, int32_t property, void*, int64_t*) override { fail(-401, property); }
    int64_t frame_info_size(int64_t, int32_t property) override { fail(-401, property); }

private:
    // Never returns. The int32_t type is there only so that the audio overrides can write it as
    // their return expression.
    [[noreturn]] int32_t unsupported() { fail(-900); }

    // A delay in hundredths of a second as a duration in units of 100 ns.
    int64_t units(int64_t delay) const {
        // Settings are in milliseconds, delays in hundredths, hence the division by 10. With the
        // initial 100 and 10, a delay of 0 or 1 becomes 1,000,000 units, which is 100 ms, while a
        // delay of 2 stays 200,000 units, or 20 ms.
        if (delay <= minimum_delay_ / 10) return default_delay_ / 10 * 100000;
        return delay * 100000;
    }

    // Every frame's timing and placement, from the blocks alone; the position is kept.
    std::vector<frame_info> scan() {
        // compose reads its next image from the current stream position, so each way out of this
        // method, the failing one included, must put the position back.
        const int64_t at = p_IO_tell(io_);
        std::vector<frame_info> all;
        p_IO_seek(io_, data_start_, 0);
        tag_scope scope;
        for (int64_t i = 0; i < frames_; ++i) {
            gif_image im;
            if (gif_next_image(io_, scope.tag, screen_, &im, nullptr, false) != 0) {
                p_IO_seek(io_, at, 0);
                fail(-2100, i, 0, "Can't read file");
            }
            // Behind the image header come one byte, the LZW minimum code size, and then the data
            // sub-blocks. Stepping over both reaches the next image without decoding pixels.
            uint8_t m = 0;
            p_IO_read(io_, &m, 1);
            gif_sub_blocks_skip(io_);
            all.push_back(info_of(im));
        }
        p_IO_seek(io_, at, 0);
        return all;
    }

    static frame_info info_of(const gif_image& im) {
        frame_info f;
        f.delay = im.has_control ? im.delay : 0;
        // Bits 2 to 4 hold the disposal and bit 0 the transparency flag: a packed value of 13
        // gives disposal 3 with transparency. Without a graphic control the delay and disposal are
        // 0 and nothing is transparent.
        f.disposal = im.has_control ? (im.control_packed >> 2) & 7 : 0;
        f.transparent = im.has_control && (im.control_packed & 1);
        f.transparent_index = im.transparent;
        f.left = im.left;
        f.top = im.top;
        f.width = im.width;
        f.height = im.height;
        return f;
    }

    // Row callback of the decoder, with the instance as user. Rows are placed by their number, so
    // they may arrive out of order, as in an interlaced image. last_ and frame_ must already fit
    // the image being decoded.
    static int32_t frame_row(void* user, const uint8_t* indices, int64_t row) {
        auto* self = static_cast<gif_instance*>(user);
        std::memcpy(self->frame_.data() + row * self->last_.width, indices, static_cast<size_t>(self->last_.width));
        return 0;
    }

    // Reads the next image from the position into frame_ and last_.
    void frame_read() {
        tag_scope scope;
        gif_image im;
        if (gif_next_image(io_, scope.tag, screen_, &im, nullptr, false) != 0)
            fail(-2100, composed_ + 1, 0, "Can't read file");
        // Has to come before the decoding, as frame_row takes the row width from last_. It
        // overwrites the previous frame's data, so compose must have applied that frame's disposal
        // by now.
        last_ = info_of(im);
        // A frame's size is the file's word: one no stream this short could fill is refused.
        const int64_t pixels = last_.width * last_.height;
        if (pixels > kCanvasFloor && pixels / 4096 > stream_length(io_)) fail(-3020, pixels, 0);
        // Zeroed, so a row the decoder does not deliver holds index 0 and no pixels of the
        // previous frame.
        frame_.assign(static_cast<size_t>(last_.width * last_.height), 0);
        if (gif_image_decode(io_, scope.tag, im, frame_row, this) != 0)
            fail(-2100, composed_ + 1, 0, "Can't read file");
    }

    void fill(const frame_info& r, uint8_t value) {
        for (int64_t y = r.top; y < r.top + r.height && y < screen_.height; ++y) {
            for (int64_t x = r.left; x < r.left + r.width && x < screen_.width; ++x) {
                canvas_[static_cast<size_t>(y * screen_.width + x)] = value;
            }
        }
    }

    void compose(int64_t n) {
        if (n < 0 || n >= frames_) fail(-401, n, frames_);
        // Drawing cannot be undone, so an earlier frame means starting over. With frame 2
        // composed, asking for 5 reads 3, 4 and 5; asking for 1 reads 0 and 1; asking for 2 again
        // reads nothing.
        if (has_canvas_ && n < composed_) has_canvas_ = false;
        while (!has_canvas_ || composed_ < n) {
            // The disposal of the frame on the canvas is applied only now, when the next one is
            // due, so that the canvas given out after compose still shows the frame itself.
            if (has_canvas_) {
                if (last_.disposal == 3 && has_saved_) {
                    canvas_ = saved_;
                } else if (last_.disposal == 2) {
                    fill(last_, last_.transparent_index);
                }
                frame_read();
                ++composed_;
            } else {
                const size_t size = static_cast<size_t>(screen_.width) * screen_.height;
                canvas_.assign(size, first_differs_ ? screen_.background : first_transparent_index_);
                has_saved_ = false;
                p_IO_seek(io_, data_start_, 0);
                frame_read();
                composed_ = 0;
                // Set only once frame 0 has been read, so a failure there makes the next call
                // start from the beginning.
                has_canvas_ = true;
            }
            // The copy is taken before the frame is drawn, because disposal 3 must bring back what
            // was underneath it.
            if (last_.disposal == 3) {
                saved_ = canvas_;
                has_saved_ = true;
            }
            for (int64_t y = 0; y < last_.height; ++y) {
                const int64_t cy = last_.top + y;
                if (cy >= screen_.height) break;
                const uint8_t* src = frame_.data() + y * last_.width;
                uint8_t* dst = canvas_.data() + cy * screen_.width;
                for (int64_t x = 0; x < last_.width && last_.left + x < screen_.width; ++x) {
                    // A transparent pixel leaves the canvas as the earlier frames left it. Without
                    // the flag the same index is drawn like any other.
                    if (!last_.transparent || src[x] != last_.transparent_index) dst[last_.left + x] = src[x];
                }
            }
        }
    }

    IO_context* io_;
    bool opened_ = false;
    int64_t start_ = 0, data_start_ = 0;
    gif_screen screen_;
    int64_t frames_ = 0;
    // -1 means not yet added up; 0 would be a valid sum.
    int64_t total_ms_ = -1;
    int64_t default_delay_ = 100, minimum_delay_ = 10;
    int32_t palette_bits_ = 8;
    PXRGBQuad palette_[256] = {};
    bool first_transparent_ = false, first_differs_ = false;
    uint8_t first_transparent_index_ = 0;
    bool has_canvas_ = false, has_saved_ = false;
    // Index of the frame on the canvas, meaningful only while has_canvas_ is set. The stream then
    // stands behind that frame's data, where the next read goes on.
    int64_t composed_ = -1;
    // canvas_ and saved_ have the size of the screen, frame_ only that of the last frame read, so
    // their row strides differ.
    std::vector<uint8_t> canvas_, saved_, frame_;
    frame_info last_;
};

class gif_source final : public CPXMultSource {
public:
    int32_t detect(IO_context* io) override {
        bool opened = false;
        // The position to go back to, needed only for a stream that was already open; one opened
        // here is closed again.
        const int64_t at = io->file_name && !io->mem_base ? 0 : p_IO_tell(io);
        if (io->file_name && !io->mem_base) {
            if (p_IO_open(io, io->file_name, 0x80000000u) < 0) {
                p_KR_error_clear();
                return 0;
            }
            opened = true;
        }
        uint8_t head[256];
        const int32_t n = p_IO_read(io, head, sizeof(head));
        if (opened) {
            p_IO_close(io);
        } else {
            p_IO_seek(io, at, 0);
        }
        const int32_t accepted = n > 0 ? GIF_detect(io, head, n) : 0;
        // A stream that is not a GIF is an ordinary answer, so errors left by the probing are
        // cleared and reported as 0.
        if (error_count() != 0) {
            p_KR_error_clear();
            return 0;
        }
        return accepted;
    }
    int32_t format_id() override { return static_cast<int32_t>(FMT_GIF); }
    CPXMultInstance* open(IO_context* io) override {
        auto* instance = new (std::nothrow) gif_instance(io);
        if (!instance) fail(-1000, static_cast<int64_t>(sizeof(gif_instance)));
        try {
            instance->open();
        } catch (...) {
            // The destructor closes the stream if open() had got that far; the rethrow passes the
            // original code on to the caller.
            delete instance;
            throw;
        }
        return instance;
    }
    void close(CPXMultInstance* instance) override {
        if (!instance) fail(-3380);
        // The cast is unchecked, so the pointer must come from this source's open. Images from
        // frame_image are separate and outlive the instance.
        delete static_cast<gif_instance*>(instance);
    }
};

gif_source g_source;
// Only remembers what the setter was told; setting it registers nothing by itself.
bool g_registered = false;

}  // namespace

CPXMultSource& gif_mult_source() { return g_source; }
bool gif_mult_source_registered() { return g_registered; }
void gif_mult_source_registered_set(bool registered) { g_registered = registered; }

}  // namespace lzw
