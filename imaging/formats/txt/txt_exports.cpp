// The text-import exports: a text file loaded as an image through the TXT filter, and the page
// width its widest line needs.
#include <pxcore/pxfile.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/load_roads.h"
#include "platform/fs/fs.h"
#include "runtime/frame.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "txt_pvt.h"

namespace {

using namespace win;

// Turns a text file into an image, or finds the page width its longest line needs. Both exports
// run a body that returns nothing inside px_frame::run with the read lock; a failure is recorded
// with KR_ERR and the body returns early. The import checks the file's first bytes before handing
// the descriptor to the loader. The width call walks the file twice, first counting characters,
// then measuring them in the font the controls give.
constexpr px_frame::options kLocked{.lock_mode = px_frame::lock::read};
// The bytes the filter manager's detection looks at.
constexpr size_t kDetectBytes = 256;

// The named file, or a closed descriptor with -2030 recorded.
platform::unique_fd open_text(const char* name) {
    // A null name becomes the same failed result as a file that cannot be opened, so both reach
    // the one error below.
    auto fd = name ? platform::fs::open_regular_file(name, platform::fs::access::read)
                   : platform::result<platform::unique_fd>(platform::posix_error(EINVAL));
    if (fd) return std::move(fd.value());
    KR_ERR(KR_E_FILE_OPEN_FAILED, 0, 0);
    return platform::unique_fd();
}

// Detection is the TXT filter's for this call alone: the instance's switches, which other threads
// share, stay as they are.
void ascii_import(const char* name, int32_t page, HIORRA* image) {
    if (!image) {
        KR_ERR(-3330, 0, 0);
        return;
    }
    *image = nullptr;
    platform::unique_fd fd = open_text(name);
    if (fd.get() < 0) return;
    uint8_t head[kDetectBytes];
    auto n = platform::fs::read_at(fd.get(), 0, head, sizeof head);
    if (!n) {
        KR_ERR(KR_E_FILE_OPEN_FAILED, 0, 0);
        return;
    }
    // An empty file skips detection and goes straight to the loader.
    if (*n > 0 && !TXT_detect(nullptr, head, static_cast<int32_t>(*n))) {
        KR_ERR(-2010, 0, 0);
        return;
    }
    iPX_load_FD_param(FMT_TXT, fd.get(), 0, page, 0, image, nullptr, nullptr);
}

// Calls on_line for each line-feed-ended line of tabs and printable ASCII (other bytes dropped);
// false with -2475 recorded at a NUL byte.
template <class F>
bool lines_walk(int fd, F&& on_line) {
    std::vector<uint8_t> chunk(static_cast<size_t>(TXT_CHUNK));
    // Lives outside the read loop, so a line crossing a chunk boundary is joined. Text after the
    // last line feed is not handed over: "a\nbc" calls on_line once, with "a".
    std::string line;
    for (uint64_t at = 0;;) {
        auto n = platform::fs::read_at(fd, at, chunk.data(), chunk.size());
        if (!n || *n == 0) break;
        at += *n;
        for (size_t i = 0; i < *n; ++i) {
            const uint8_t c = chunk[i];
            if (c == 0) {
                KR_ERR(KR_E_TIFF_DATA_FILE_NOT_WHAT, TXT_CHUNK, 0);
                return false;
            }
            // A CR fails the range test below, so CR LF and LF end a line alike. Characters past
            // TXT_LINE_MAX are dropped, which bounds the memory one line takes.
            if (c == '\n') {
                on_line(line);
                line.clear();
            } else if ((c == '\t' || (c >= 0x20 && c <= 0x7F)) && static_cast<int64_t>(line.size()) < TXT_LINE_MAX) {
                line.push_back(static_cast<char>(c));
            }
        }
    }
    return true;
}

void ascii_page_width(const char* name, int32_t* width) {
    if (!width) {
        KR_ERR(-3330, 0, 0);
        return;
    }
    platform::unique_fd fd = open_text(name);
    if (fd.get() < 0) return;
    int64_t most = 0;
    if (!lines_walk(fd.get(), [&](const std::string& l) { most = std::max<int64_t>(most, l.size()); })) return;
    most = std::min<int64_t>(most, 0xFFFF);
    fltr_local_controls local(FMT_TXT);
    if (local.status() != 0) return;
    const TxtControlBlock& c = *static_cast<const TxtControlBlock*>(local.get());
    // xdpi is the divisor of the final conversion, so zero must not get past here.
    if (c.xdpi <= 0 || c.ydpi <= 0) {
        KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, c.xdpi, c.ydpi);
        return;
    }
    LOGFONTA lf = TXT_font(c, OUT_TT_PRECIS);
    if (c.point_size >= 0) {
        lf.lfHeight = std::min<int32_t>(c.point_size, static_cast<int32_t>(TXT_FONT_PIXELS_MAX));
    } else {
        // Automatic size: the text area is shared out among the lines and the longest line's
        // characters. At 200 dpi with the default page and margins it is 1700 - 200 - 200 = 1300
        // pixels wide, so 100 characters get 13 each. A zero count gives 0 instead of a division
        // by zero.
        const int64_t image_w = c.xdpi * c.page_width / 1000, image_h = c.ydpi * c.page_height / 1000;
        const int64_t left = c.xdpi * c.margins_left / 1000, right = c.xdpi * c.margins_right / 1000;
        const int64_t top = c.ydpi * c.margins_top / 1000, bottom = c.ydpi * c.margins_bottom / 1000;
        const int64_t h = c.lines_per_page ? (image_h - bottom - top) / c.lines_per_page : 0;
        const int64_t w = most ? (image_w - left - right) / most : 0;
        lf.lfHeight = static_cast<LONG>(std::clamp<int64_t>(h, 0, TXT_FONT_PIXELS_MAX));
        lf.lfWidth = static_cast<LONG>(std::clamp<int64_t>(w, 0, TXT_FONT_PIXELS_MAX));
    }
    txt_gdi<HDC> display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    txt_gdi<HFONT> font(CreateFontIndirectA(&lf));
    HGDIOBJ old = SelectObject(display.get(), font.get());
    // Tabs measured as mode 1 draws them: every TAB_STOP average characters.
    TEXTMETRICA tm{};
    GetTextMetricsA(display.get(), &tm);
    const int tab = std::clamp(c.tab_stop, 1, TXT_TAB_STOP_MAX) * std::max<int>(1, tm.tmAveCharWidth);
    int64_t widest = 0;
    // Starts again at offset 0, since each walk keeps its own position.
    lines_walk(fd.get(), [&](const std::string& l) {
        if (l.empty()) return;
        const DWORD e = GetTabbedTextExtentA(display.get(), l.data(), static_cast<int>(l.size()), 1, &tab);
        widest = std::max<int64_t>(widest, e & 0xFFFF);
    });
    // The font must leave the context before it is deleted, and the font's wrapper is destroyed
    // before the context's.
    SelectObject(display.get(), old);
    // Pixels back to thousandths of an inch, plus both side margins: 1500 pixels at 200 dpi are
    // 7500, and with margins of 1000 the page is 9500. *width is written only if the sum fits 32
    // bits; every earlier return leaves it untouched.
    const int64_t out = widest * 1000 / c.xdpi + c.margins_right + c.margins_left;
    if (out < INT32_MIN || out > INT32_MAX) {
        KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, out, 0);
        return;
    }
    *width = static_cast<int32_t>(out);
}

}  // namespace

extern "C" {

PX_status PX_ascii_import(const char* name, int32_t page, HIORRA* image) {
    return px_frame::run(kLocked, [&] { ascii_import(name, page, image); });
}

PX_status PX_ascii_page_width_get(const char* name, int32_t* width) {
    return px_frame::run(kLocked, [&] { ascii_page_width(name, width); });
}

}  // extern "C"
