// Shows what the display layer shows, without a screen: loads an image file, draws it through
// display group 0 into a stand-in window of the given client size and zoom, and writes the
// window's client area as a PNG file.
//
//   dspl_show <image file> <width> <height> <zoom> <output.png> [orientation]
//
// A zoom of 0 fits the image into the window (best fit, centred); any other zoom shows the image
// at that factor, centred. Orientation is the display orientation code 1 to 8 (default 1).
#include <pxcore/pxdspl.h>
#include <pxcore/pxfile.h>
#include <pxcore/pximage.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/load_roads.h"
#include "platform/user/user.h"
#include "runtime/lib_startup.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: dspl_show <image file> <width> <height> <zoom> <output.png> [orientation]\n");
    return 2;
}

bool number(const char* text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) return usage();
    double w = 0, h = 0, zoom = 0, orientation = 1;
    if (!number(argv[2], &w) || !number(argv[3], &h) || !number(argv[4], &zoom) || w < 1 || h < 1 || w > 16384 ||
        h > 16384 || zoom < 0 || zoom > 1000 ||
        (argc == 7 && (!number(argv[6], &orientation) || orientation < 1 || orientation > 8)))
        return usage();
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "dspl_show: the library did not start\n");
        return 1;
    }
    IO_page_hooks_ensure();
    int status = 1;
    HIORRA image = nullptr;
    if (PX_load_file(argv[1], &image) != 0 || !image) {
        std::fprintf(stderr, "dspl_show: cannot load %s\n", argv[1]);
    } else {
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = win::DefWindowProcA;
        wc.hInstance = win::GetModuleHandleA(nullptr);
        wc.lpszClassName = "PXDisplayShow";
        win::RegisterClassA(&wc);
        win::HWND window = win::CreateWindowExA(0, "PXDisplayShow", "", 0, 0, 0, static_cast<int>(w),
                                                static_cast<int>(h), nullptr, nullptr, wc.hInstance, nullptr);
        const uint32_t fit = zoom == 0 ? 0 : 3;  // best fit, or the image size times the zoom
        bool drawn =
            window && PX_dspl_layout_set(image, 0, 0x08 | 0x10, nullptr, nullptr, nullptr, fit, 0x11, 0, 0) == 0;
        if (drawn && zoom != 0) drawn = PX_dspl_zoom_set(image, 0, 0x11, zoom, zoom) == 0;
        if (drawn) drawn = PX_dspl_orientation_set(image, 0, static_cast<int32_t>(orientation)) == 0;
        if (drawn) {
            win::HDC dc = win::GetDC(window);
            drawn = PX_dspl_image_draw(image, 0, window, dc, nullptr) == 0;
            win::ReleaseDC(window, dc);
        }
        if (!drawn) {
            std::fprintf(stderr, "dspl_show: the draw failed\n");
        } else if (!win::testing::snapshot_png(window, argv[5])) {
            std::fprintf(stderr, "dspl_show: cannot write %s\n", argv[5]);
        } else {
            status = 0;
        }
        if (window) win::DestroyWindow(window);
        PX_image_delete(image);
    }
    iPX_library_shutdown();
    return status;
}
