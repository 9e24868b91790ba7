// The histogram window on pictures ImageMagick made: the counts it saves to a .dat file and copies
// to the clipboard equal ImageMagick's histogram of the same channel (or the mean of red, green
// and blue of ImageMagick's decoded pixels for the intensity), its bars in the snapshot are as
// tall as the zoom step makes them, and the menu follows the image.
#include <pxcore/pxgui.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "platform/clipboard/clipboard.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;

namespace {

using counts = std::vector<uint32_t>;

std::string made(const std::string& make, const std::string& name) {
    const std::string png = dspl_stage_test::scratch(name);
    const size_t cut = make.rfind(' ');
    return pxcore_testing::run("convert " + make.substr(0, cut + 1) + make.substr(cut + 1) + png) ? png : "";
}

// ImageMagick's `-format %c histogram:info:` of the file after `operations`, as counts of the
// first component's values.
counts magick_histogram(const std::string& png, const std::string& operations) {
    const std::string txt = dspl_stage_test::scratch("histo.txt");
    counts out(256, 0);
    if (!pxcore_testing::run("convert " + png + " " + operations + " -depth 8 -format %c histogram:info:" + txt))
        return {};
    const auto bytes = pxcore_testing::read_file(txt);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':'), open = line.find('(');
        if (colon == std::string::npos || open == std::string::npos) continue;
        const uint32_t n = static_cast<uint32_t>(std::stoul(line.substr(0, colon)));
        const uint32_t v = static_cast<uint32_t>(std::stod(line.substr(open + 1)));
        if (v < 256) out[v] += n;
    }
    std::remove(txt.c_str());
    return out;
}

// The mean of red, green and blue of each pixel ImageMagick decodes.
counts magick_intensity(const std::string& png) {
    const auto rgb = dspl_stage_test::magick_rgb(png);
    counts out(256, 0);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) ++out[(rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3];
    return out;
}

WPARAM scroll(int code, int position) {
    return static_cast<WPARAM>(static_cast<uint16_t>(code) | static_cast<uint32_t>(static_cast<uint16_t>(position))
                                                                 << 16);
}

counts parse(const std::string& text) {
    counts out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) out.push_back(static_cast<uint32_t>(std::stoul(line)));
    return out;
}

counts saved_file(HWND window, const std::string& path) {
    input::answer_dialogs({{input::dialog::save_file, true, 0, path}});
    if (!input::choose_menu(window, 102)) return {};
    const auto bytes = pxcore_testing::read_file(path);
    return parse(std::string(bytes.begin(), bytes.end()));
}

counts clipboard_text(HWND window) {
    if (!input::choose_menu(window, 107) || !OpenClipboard(nullptr)) return {};
    const auto* block = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT));
    std::string text;
    if (block) {
        const char* bytes = static_cast<const char*>(GlobalLock(const_cast<HGLOBAL>(block)));
        text = bytes ? std::string(bytes, strnlen(bytes, GlobalSize(const_cast<HGLOBAL>(block)))) : "";
        GlobalUnlock(const_cast<HGLOBAL>(block));
    }
    CloseClipboard();
    win::testing::reset();  // the store lets go of the block
    return parse(text);
}

struct histo_fixture {
    HIORRA image = nullptr;
    HWND window = nullptr;
    std::string png;
    histo_fixture(const std::string& make, int w, int h) {
        png = made(make, "histo_src.png");
        if (png.empty() || PX_load_file(png.c_str(), &image) != 0) return;
        void* handle = nullptr;
        if (PX_GUI_histogram_window_create(image, 0, nullptr, "histogram", 0, 0, w, h, &handle) != 0) return;
        window = static_cast<HWND>(handle);
        input::pump();
    }
    ~histo_fixture() {
        if (window && IsWindow(window)) DestroyWindow(window);
        if (image) PX_image_delete(image);
        std::remove(png.c_str());
    }
};

// Black pixels of column x from row y0 - 1 upwards: the bar's height.
int bar_height(const std::string& snapshot, int x, int y0) {
    const auto rgb =
        dspl_stage_test::magick_rgb(snapshot, "-crop 1x" + std::to_string(y0) + "+" + std::to_string(x) + "+0 +repage");
    int n = 0;
    for (int y = y0 - 1; y >= 0 && static_cast<size_t>(3 * y + 2) < rgb.size(); --y, ++n)
        if (rgb[3 * y] || rgb[3 * y + 1] || rgb[3 * y + 2]) break;
    return n;
}

uint32_t full_scale(uint32_t maximum, int steps) {
    uint32_t f = maximum;
    for (int i = 0; i < steps; ++i) f = static_cast<uint32_t>(f * 0.9090909090909091);
    return f ? f : 1;
}

}  // namespace

TEST(GuiHistogram, SavedAndCopiedCountsAreImageMagicksHistogram) {
    struct count_case {
        const char* make;
        UINT command;            // 0 keeps the intensity
        const char* operations;  // ImageMagick's channel; null: the mean of red, green and blue
    };
    const count_case cases[] = {
        {"rose: -colorspace gray -depth 8 PNG:", 0, ""},
        {"rose: PNG24:", 101, "-channel R -separate"},
        {"rose: PNG24:", 103, "-channel G -separate"},
        {"rose: PNG24:", 105, "-channel B -separate"},
        {"rose: PNG24:", 0, nullptr},
        {"logo: -resize 50% PNG24:", 103, "-channel G -separate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " " + std::to_string(c.command));
        histo_fixture f(c.make, 300, 200);
        ASSERT_TRUE(f.window);
        if (c.command) {
            ASSERT_TRUE(input::choose_menu(f.window, c.command));
        }
        const counts want = c.operations ? magick_histogram(f.png, c.operations) : magick_intensity(f.png);
        ASSERT_EQ(want.size(), 256u);
        const std::string dat = dspl_stage_test::scratch("histo.dat");
        const counts file = saved_file(f.window, dat);
        EXPECT_EQ(file.size(), 256u);
        EXPECT_EQ(file, want);
        EXPECT_EQ(clipboard_text(f.window), want);
        EXPECT_EQ(KR_error_check(), 0);
        const auto shown = input::dialogs_shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].owner, f.window);
        EXPECT_EQ(shown[0].filter, "Profile Data (*.dat)|*.dat");
        EXPECT_EQ(shown[0].flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
        std::remove(dat.c_str());
    }
}

TEST(GuiHistogram, ZoomStepsScaleTheBarsAndKeysFollowTheChannel) {
    // A client of 286 x 200 has a plot of 256 x 170 pixels: one column per entry from x = 16,
    // the base line at y = 182.
    histo_fixture f("rose: PNG24:", 286 + kScrollBarSize, 200);
    ASSERT_TRUE(f.window);
    RECT client;
    GetClientRect(f.window, &client);
    ASSERT_EQ(client.right, 286);
    const int ph = 170, y0 = 182;
    const counts n = magick_intensity(f.png);
    uint32_t maximum = 0;
    int tallest = 0;
    for (int i = 0; i < 256; ++i)
        if (n[i] > maximum) maximum = n[i], tallest = i;
    int middle = 0;  // an entry about a third as high as the tallest
    for (int i = 0; i < 256; ++i)
        if (n[i] > maximum / 4 && n[i] < maximum / 2) middle = i;
    ASSERT_GT(n[middle], 0u);
    struct zoom_case {
        int code, position, steps;
    };
    const zoom_case zooms[] = {{SB_TOP, 0, 0},       {SB_LINEDOWN, 0, 1},        {SB_PAGEDOWN, 0, 5},
                               {SB_LINEUP, 0, 4},    {SB_THUMBPOSITION, 20, 20}, {SB_BOTTOM, 0, 60},
                               {SB_PAGEDOWN, 0, 60}, {SB_PAGEUP, 0, 56},         {SB_TOP, 0, 0}};
    for (const auto& z : zooms) {
        SCOPED_TRACE(z.steps);
        SendMessageA(f.window, WM_VSCROLL, scroll(z.code, z.position), 0);
        SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(f.window, SB_VERT, &si);
        EXPECT_EQ(si.nPos, z.steps);
        const std::string shot = gui_test::snapshot(f.window, "histo_zoom.png");
        const uint32_t fs = full_scale(maximum, z.steps);
        for (int entry : {tallest, middle}) {
            const int want = static_cast<int>(std::min<uint64_t>(uint64_t{n[entry]} * ph / fs, y0));
            EXPECT_EQ(bar_height(shot, 16 + entry, y0), want) << "entry " << entry;
        }
        std::remove(shot.c_str());
    }
    // The keys: a grey ramp for the intensity, a red one for the red channel.
    EXPECT_EQ(KR_error_check(), 0);
    ASSERT_TRUE(input::choose_menu(f.window, 101));
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{});
    // The check follows when the menu opens next.
    SendMessageA(f.window, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(f.window)), 0);
    EXPECT_EQ(GetMenuState(GetMenu(f.window), 101, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    const std::string red = gui_test::snapshot(f.window, "histo_red.png");
    ASSERT_TRUE(input::choose_menu(f.window, 106));
    const std::string grey = gui_test::snapshot(f.window, "histo_grey.png");
    for (int entry : {0, 77, 128, 255}) {
        const uint32_t e = static_cast<uint32_t>(entry);
        EXPECT_EQ(gui_test::pixel(grey, 16 + entry, y0 + 6), e << 16 | e << 8 | e);
        EXPECT_EQ(gui_test::pixel(red, 16 + entry, y0 + 6), e << 16);
    }
    if (!HasFailure()) std::remove(red.c_str()), std::remove(grey.c_str());
}

TEST(GuiHistogram, PaletteImagesMenusAndSaves) {
    histo_fixture f("rose: -colors 16 PNG8:", 300, 200);
    ASSERT_TRUE(f.window);
    const HMENU menu = GetMenu(f.window);
    ASSERT_NE(menu, nullptr);
    // The colour items are greyed, the intensity checked; a greyed item cannot be chosen.
    EXPECT_FALSE(input::choose_menu(f.window, 101));
    for (UINT id : {101u, 103u, 105u}) EXPECT_EQ(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, 106, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
    const std::string dat = dspl_stage_test::scratch("histo_palette.dat");
    const counts file = saved_file(f.window, dat);
    EXPECT_EQ(static_cast<int64_t>(file.size()), ORb_palette_entries_get(f.image));
    // Each entry's count is that of the mean of its colour's red, green and blue.
    EXPECT_EQ(file, magick_intensity(f.png));
    EXPECT_EQ(clipboard_text(f.window), file);
    // A cancelled chooser writes nothing; a file that cannot be made is -2030 and keeps the old one.
    input::answer_dialogs({});
    ASSERT_TRUE(input::choose_menu(f.window, 102));
    EXPECT_EQ(KR_error_check(), 0);
    const std::string dir = dspl_stage_test::scratch("histo_missing_dir");
    input::answer_dialogs({{input::dialog::save_file, true, 0, dir + "/h.dat"}});
    ASSERT_TRUE(input::choose_menu(f.window, 102));
    EXPECT_EQ(gui_test::error_codes(), std::vector<int64_t>{-2030});
    KR_error_clear();
    std::remove(dat.c_str());
    // A grey image next updates the same window: the colour items come back.
    HIORRA grey = gui_test::picture("rose: -colorspace gray -depth 8 PNG:", "histo_grey.png");
    ASSERT_TRUE(grey);
    EXPECT_EQ(PX_GUI_histogram_update(grey, 0, f.window), 0);
    EXPECT_TRUE(input::choose_menu(f.window, 101));
    EXPECT_EQ(PX_GUI_histogram_update(f.image, 0, f.window), 0);
    EXPECT_EQ(GetMenuState(menu, 106, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(PX_GUI_histogram_update(grey, 0, nullptr), -1);
    DestroyWindow(f.window);
    PX_image_delete(grey);
}

TEST(GuiHistogram, OnePixelImagesAndClients) {
    struct tiny_case {
        const char* make;
        int w, h;
    };
    const tiny_case cases[] = {
        {"xc:gray50[1x1] PNG24:", 300, 200},
        {"rose: PNG24:", 1 + kScrollBarSize, 1},
        {"xc:white[1x1] PNG8:", 1 + kScrollBarSize, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.make);
        histo_fixture f(c.make, c.w, c.h);
        ASSERT_TRUE(f.window);
        for (int code : {SB_BOTTOM, SB_LINEUP, SB_TOP}) SendMessageA(f.window, WM_VSCROLL, scroll(code, 0), 0);
        const std::string shot = gui_test::snapshot(f.window, "histo_tiny.png");
        EXPECT_FALSE(shot.empty());
        std::remove(shot.c_str());
        EXPECT_EQ(KR_error_check(), 0);
    }
}
