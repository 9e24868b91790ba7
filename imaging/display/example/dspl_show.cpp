// Shows what the display layer shows, without a screen: loads an image file, draws it through
// display group 0 into a stand-in window of the given client size and zoom, and writes the
// window's client area as a PNG file.
//
//   dspl_show <image file> <width> <height> <zoom> <output.png> [orientation]
//
// A zoom of 0 fits the image into the window (best fit, centred); any other zoom shows the image
// at that factor, centred. Orientation is the display orientation code 1 to 8 (default 1).
//
//   dspl_show --window <image file> <width> <height> <steps> <output prefix>
//
// shows the image in the library's image window (zoom 1, centred) and plays the steps, separated
// by commas, as a user's input: "+" and "-" zoom; "left", "right", "up", "down", "pageup",
// "pagedown", "home", "end" are keys; "move:X:Y" moves the mouse, "click:X:Y" clicks the left
// button, "drag:X0:Y0:X1:Y1" drags the view with the left button held (pan dragging). The window
// (with its scroll bars) is written as <prefix>-00.png first and as <prefix>-NN.png after step NN, so that a person can
// follow what the window did.
#include <pxcore/pxdspl.h>
#include <pxcore/pxfile.h>
#include <pxcore/pxgui.h>
#include <pxcore/pximage.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/load_roads.h"
#include "platform/user/user.h"
#include "runtime/lib_startup.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: dspl_show <image file> <width> <height> <zoom> <output.png> [orientation]\n"
                 "       dspl_show --window <image file> <width> <height> <steps> <output prefix>\n");
    return 2;
}

bool number(const char* text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// The numbers after a step's name ("drag:1:2:3:4"); false unless there are exactly `count`.
bool coordinates(const std::vector<std::string>& parts, size_t count, int* out) {
    if (parts.size() != count + 1) return false;
    for (size_t i = 0; i < count; ++i) {
        double v = 0;
        if (!number(parts[i + 1].c_str(), &v) || v < -32768 || v > 32767) return false;
        out[i] = static_cast<int>(v);
    }
    return true;
}

struct key_name {
    const char* name;
    int key;
};
constexpr key_name kKeys[] = {{"left", win::VK_LEFT}, {"right", win::VK_RIGHT},  {"up", win::VK_UP},
                              {"down", win::VK_DOWN}, {"pageup", win::VK_PRIOR}, {"pagedown", win::VK_NEXT},
                              {"home", win::VK_HOME}, {"end", win::VK_END}};

// One step of the script; false for one it does not know.
bool play(HIORRA image, win::HWND window, const std::string& step) {
    namespace input = win::testing;
    if (step == "+" || step == "-") {
        input::press_key(window, step[0], step[0]);
        return true;
    }
    for (const auto& k : kKeys) {
        if (step == k.name) {
            input::press_key(window, k.key);
            return true;
        }
    }
    const std::vector<std::string> parts = split(step, ':');
    int c[4];
    if (parts[0] == "move" && coordinates(parts, 2, c)) {
        input::send_mouse(window, win::WM_MOUSEMOVE, c[0], c[1]);
        return true;
    }
    if (parts[0] == "click" && coordinates(parts, 2, c)) {
        input::send_mouse(window, win::WM_LBUTTONDOWN, c[0], c[1]);
        input::send_mouse(window, win::WM_LBUTTONUP, c[0], c[1]);
        return true;
    }
    if (parts[0] == "drag" && coordinates(parts, 4, c)) {
        input::send_mouse(window, win::WM_LBUTTONDOWN, c[0], c[1]);
        PX_GUI_pan_track_mouse(image, 0, window, c[0], c[1]);
        input::send_mouse(window, win::WM_MOUSEMOVE, c[2], c[3]);
        input::send_mouse(window, win::WM_LBUTTONUP, c[2], c[3]);
        return true;
    }
    return false;
}

// Starts the library and loads the file; null (with the reason on stderr) when either fails.
HIORRA start_and_load(const char* file, bool* started) {
    *started = iPX_library_startup() == 0;
    if (!*started) {
        std::fprintf(stderr, "dspl_show: the library did not start\n");
        return nullptr;
    }
    IO_page_hooks_ensure();
    HIORRA image = nullptr;
    if (PX_load_file(file, &image) != 0 || !image) {
        std::fprintf(stderr, "dspl_show: cannot load %s\n", file);
        return nullptr;
    }
    return image;
}

// The image window mode: the steps played one by one, a snapshot after each.
int window_mode(int argc, char** argv) {
    double w = 0, h = 0;
    if (argc != 7 || !number(argv[3], &w) || !number(argv[4], &h) || w < 1 || h < 1 || w > 16384 || h > 16384)
        return usage();
    const std::vector<std::string> steps = split(argv[5], ',');
    const std::string prefix = argv[6];
    bool started = false;
    HIORRA image = start_and_load(argv[2], &started);
    if (!started) return 1;
    int status = 1;
    void* handle = nullptr;
    const bool opened = image &&
                        PX_dspl_layout_set(image, 0, 0x08 | 0x10, nullptr, nullptr, nullptr, 3, 0x11, 0, 0) == 0 &&
                        PX_dspl_zoom_set(image, 0, 0x11, 1, 1) == 0 &&
                        PX_GUI_window_create(image, 0, nullptr, argv[2], 0, 0, static_cast<int64_t>(w),
                                             static_cast<int64_t>(h), &handle) == 0;
    if (image && !opened) std::fprintf(stderr, "dspl_show: the image window did not open\n");
    if (opened) {
        auto* window = static_cast<win::HWND>(handle);
        status = 0;
        for (size_t i = 0; i <= steps.size() && status == 0; ++i) {
            if (i > 0 && !play(image, window, steps[i - 1])) {
                std::fprintf(stderr, "dspl_show: unknown step \"%s\"\n", steps[i - 1].c_str());
                status = 2;
                break;
            }
            win::testing::pump();
            char name[16];
            std::snprintf(name, sizeof name, "-%02zu.png", i);
            if (!win::testing::snapshot_png(window, prefix + name, win::testing::snapshot_area::window)) {
                std::fprintf(stderr, "dspl_show: cannot write %s%s\n", prefix.c_str(), name);
                status = 1;
            }
        }
        win::DestroyWindow(window);
    }
    if (image) PX_image_delete(image);
    iPX_library_shutdown();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--window") return window_mode(argc, argv);
    if (argc != 6 && argc != 7) return usage();
    double w = 0, h = 0, zoom = 0, orientation = 1;
    if (!number(argv[2], &w) || !number(argv[3], &h) || !number(argv[4], &zoom) || w < 1 || h < 1 || w > 16384 ||
        h > 16384 || zoom < 0 || zoom > 1000 ||
        (argc == 7 && (!number(argv[6], &orientation) || orientation < 1 || orientation > 8)))
        return usage();
    bool started = false;
    HIORRA image = start_and_load(argv[1], &started);
    if (!started) return 1;
    int status = 1;
    if (image) {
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
