// Helpers of the ready-made windows' tests: pictures ImageMagick makes, loaded through the readers;
// plain stand-in windows; snapshots compared by ImageMagick (`compare -metric AE`).
#pragma once

#include <pxcore/pxdspl.h>
#include <pxcore/pxfile.h>
#include <pxcore/pxgui.h>
#include <pxcore/pximage.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dspl_draw.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "dspl_stage_testing.h"
#include "io/optional_calls.h"
#include "io/load_roads.h"
#include "platform/user/user.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace gui_test {

// `make` is what ImageMagick writes ("rose: PNG24:"); the picture loads through PX_load_file.
inline HIORRA picture(const std::string& make, const std::string& name) {
    IO_page_hooks_ensure();
    const std::string file = dspl_stage_test::scratch(name);
    const size_t cut = make.rfind(' ');
    if (!pxcore_testing::run("convert " + make.substr(0, cut + 1) + make.substr(cut + 1) + file)) return nullptr;
    HIORRA image = nullptr;
    if (PX_load_file(file.c_str(), &image) != 0) image = nullptr;
    std::remove(file.c_str());
    return image;
}

// The pixels of the picture ImageMagick makes from `make` ("rose: PNG24:"), cut to `crop` when
// given ("[3x3+1+2]"): one list of channel values per pixel, rows first. `width`, when given, gets
// the width of what was read.
inline std::vector<std::vector<uint32_t>> magick_pixels(const std::string& make, const std::string& crop = "",
                                                        int* width = nullptr) {
    const std::string png = dspl_stage_test::scratch("magick_src.png");
    const std::string txt = dspl_stage_test::scratch("magick.txt");
    const size_t cut = make.rfind(' ');
    std::vector<std::vector<uint32_t>> out;
    if (!pxcore_testing::run("convert " + make.substr(0, cut + 1) + make.substr(cut + 1) + png)) return out;
    if (!pxcore_testing::run("convert '" + png + crop + "' txt:" + txt)) return out;
    const auto bytes = pxcore_testing::read_file(txt);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (width) std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d", width);
            continue;
        }
        const size_t open = line.find('('), close = line.find(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::vector<uint32_t> v;
        std::istringstream fields(line.substr(open + 1, close - open - 1));
        std::string f;
        while (std::getline(fields, f, ',')) v.push_back(static_cast<uint32_t>(std::stod(f)));
        out.push_back(v);
    }
    std::remove(png.c_str());
    std::remove(txt.c_str());
    return out;
}

// An image window showing the image at zoom 1 (alignment as PX_dspl_layout_set takes it), pumped.
inline win::HWND image_window(HIORRA image, uint32_t alignment, int x, int y, int w, int h) {
    PX_dspl_layout_set(image, 0, 0x08 | 0x10, nullptr, nullptr, nullptr, 3, alignment, 0, 0);
    PX_dspl_zoom_set(image, 0, 0x11, 1.0, 1.0);
    void* handle = nullptr;
    PX_GUI_window_create(image, 0, nullptr, "image", x, y, w, h, &handle);
    win::testing::pump();
    return static_cast<win::HWND>(handle);
}

inline win::LRESULT plain_procedure(win::HWND hwnd, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    return win::DefWindowProcA(hwnd, message, wparam, lparam);
}

inline win::HWND plain_window(int w, int h, win::WNDPROC procedure = plain_procedure,
                              const char* name = "QVXGuiPlainWindow", win::DWORD style = win::WS_VISIBLE) {
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = win::GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    win::RegisterClassA(&wc);
    win::HWND hwnd = win::CreateWindowExA(0, name, "", style, 0, 0, w, h, nullptr, nullptr, wc.hInstance, nullptr);
    win::testing::pump();
    return hwnd;
}

inline std::string snapshot(win::HWND hwnd, const std::string& name,
                            win::testing::snapshot_area area = win::testing::snapshot_area::client) {
    const std::string file = dspl_stage_test::scratch(name);
    return win::testing::snapshot_png(hwnd, file, area) ? file : "";
}

// The number of pixels that differ (ImageMagick's absolute error count), -1 when it cannot tell.
inline long differing_pixels(const std::string& a, const std::string& b) {
    const std::string out = dspl_stage_test::scratch("compare.txt");
    std::system(("compare -metric AE " + a + " " + b + " null: 2>" + out).c_str());
    const auto text = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    const std::string s(text.begin(), text.end());
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    return end == s.c_str() ? -1 : n;
}

// The red, green, blue bytes of one pixel of a snapshot.
inline uint32_t pixel(const std::string& png, int x, int y) {
    const auto rgb =
        dspl_stage_test::magick_rgb(png, "-crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " +repage");
    return rgb.size() == 3 ? (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2] : 0xFFFFFFFFu;
}

struct zoom_state {
    uint32_t mode = 0;
    double h = 0, v = 0;
};

inline zoom_state zoom_of(HIORRA image, int32_t group, win::HWND window) {
    zoom_state z;
    iPX_dspl_zoom_get(image, group, window, &z.mode, &z.h, &z.v);
    return z;
}

// Draws the image directly in group 1 of a plain window of the same size, with group 0's layout,
// zoom and scroll positions, and answers how many pixels of the two snapshots differ.
inline long against_direct_draw(HIORRA image, win::HWND window, const std::string& tag) {
    win::RECT outer;
    win::GetWindowRect(window, &outer);
    win::HWND plain = plain_window(outer.right - outer.left, outer.bottom - outer.top);
    PXDsplRect ir, dr, cr;
    uint32_t fit = 0, alignment = 0, ignore = 0;
    double aspect = 0;
    iPX_dspl_layout_get(image, 0, &ir, &dr, &cr, &fit, &alignment, &ignore, &aspect);
    const uint32_t placed = dr.width > 0 && dr.height > 0 ? 2 : 0;
    iPX_dspl_layout_set(image, 1, 8 | 16 | 32 | placed, nullptr, &dr, nullptr, fit, alignment, ignore, 0);
    const zoom_state z = zoom_of(image, 0, window);
    iPX_dspl_zoom_set(image, 1, z.mode, z.h, z.v);
    PXDsplScroll s{};
    iPX_dspl_scroll_get(image, 0, window, nullptr, &s);
    win::HDC dc = win::GetDC(plain);
    iPX_dspl_image_draw(image, 1, plain, nullptr, nullptr);
    iPX_dspl_scroll_to_ex(image, 1, plain, s.horizontal.position, s.vertical.position, nullptr, 0);
    iPX_dspl_image_draw(image, 1, plain, dc, nullptr);
    win::ReleaseDC(plain, dc);
    const std::string a = snapshot(window, tag + "_window.png");
    const std::string b = snapshot(plain, tag + "_direct.png");
    const long n = a.empty() || b.empty() ? -1 : differing_pixels(a, b);
    if (n == 0) {
        std::remove(a.c_str());
        std::remove(b.c_str());
    }
    win::DestroyWindow(plain);
    iPX_dspl_grp_reset(image, 1);
    return n;
}

// The codes of the error records on the calling thread's stack, oldest first.
inline std::vector<int64_t> error_codes() {
    std::vector<int64_t> out;
    const int32_t n = KR_err_count_get();
    for (int32_t i = 0; i < n; ++i) {
        int64_t code = 0;
        if (KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr,
                              0) >= 0)
            out.push_back(code);
    }
    return out;
}

}  // namespace gui_test
