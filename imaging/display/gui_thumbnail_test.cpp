// The thumbnail window over a folder of pictures ImageMagick and exiftool made: one icon per
// image at the fitted size, each picture (probed in a snapshot) close to ImageMagick's thumbnail
// of the same file, stored thumbnails used, a damaged file shown as an error icon while the
// others load, links and FIFOs passed over; removal, sorting, hit tests, titles, attributes,
// Escape, dropped files and the mouse as the window promises.
#include <pxcore/pxgui.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_testing.h"
#include "gui_windows.h"
#include "model/px_dib.h"
#include "runtime/kr_err.h"

using namespace win;
namespace input = win::testing;
namespace stdfs = std::filesystem;

namespace {

// Drives the thumbnail window through its exported calls and through simulated mouse, key and drop
// input, and checks the results in pixels, indexes and error codes. Pictures are made by shell
// commands in a temporary folder, loaded into a window owned by a fixture, and the snapshot of
// that window is cropped and compared with ImageMagick's reduction of the same file. The window
// class and the callback records are shared by the whole process, so tests clear the records
// before use and leave the class registered. A test declares its folder before its window, so the
// window goes first and the files after it.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// ImageMagick's peak signal-to-noise ratio of two pictures in dB (99 for equal ones, -1 unknown).
double psnr(const std::string& a, const std::string& b) {
    // The scratch file sits beside the first picture and is removed before the function returns.
    const std::string out = a + ".psnr";
    // compare prints its metric on the error stream, hence 2>. The exit status is not looked at
    // because compare also ends with a nonzero status when the pictures merely differ.
    std::system(("compare -metric PSNR " + a + " " + b + " null: 2>" + out).c_str());
    std::ifstream in(out);
    std::string text;
    std::getline(in, text);
    std::remove(out.c_str());
    // Equal pictures have no finite ratio and compare prints inf for them; 99 keeps the result a
    // number that passes every minimum in use.
    if (text.rfind("inf", 0) == 0) return 99;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character that is not part of the number, so trailing text does no
    // harm. If nothing was read, end still points at the start and the answer is -1, below every
    // minimum the tests ask for.
    return end == text.c_str() ? -1 : v;
}

// The fit rule the window promises for a W × H page in a box of the icon's size.
void fitted(int box_w, int box_h, int W, int H, int* w, int* h) {
    // The box is first cut to the page, so a small page is never enlarged: 50 x 40 in 64 x 64
    // gives w0 = 50, h0 = 40 and stays 50 x 40.
    const int w0 = std::min(box_w, W), h0 = std::min(box_h, H);
    // The longer side is set first and the other follows with integer division: 300 x 100 gives w
    // = 64 and h = 64 * 100 / 300 = 21, while 90 x 120 gives h = 64 and w = 48.
    if (H < W) {
        *w = w0;
        *h = w0 * H / W;
        // Needed for boxes that are not square: a 100 x 90 page in a 64 x 40 box first gets h =
        // 57, then w = 40 * 64 / 57 = 44 and h = 40. With the 64 x 64 box used here the first
        // result already fits.
        if (*h > h0) {
            *w = h0 * w0 / *h;
            *h = h0;
        }
    } else {
        *h = h0;
        *w = h0 * W / H;
        // The mirror case for tall pages in a narrow box.
        if (*w > w0) {
            *h = w0 * h0 / *w;
            *w = w0;
        }
    }
}

// A temporary directory that lives as long as the object. If it cannot be made, path stays empty,
// which the tests check before they use it.
struct folder {
    stdfs::path path;
    folder() {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string and
        // holds the real name afterwards.
        std::string pattern = (stdfs::temp_directory_path() / "qvx-thumbs-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~folder() {
        // The error_code overload keeps remove_all from throwing out of a destructor. An empty
        // path means that no directory was made, so there is nothing to remove.
        std::error_code ignored;
        if (!path.empty()) stdfs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Owns one thumbnail window for the length of a test and wraps data_get, so that a failed read
// gives a value the expectations can tell apart.
struct thumbnail_fixture {
    HWND window = nullptr;
    thumbnail_fixture(int w = 400, int h = 300) {
        IO_page_hooks_ensure();
        // The class has to exist before a window of it can be created. It may still be registered
        // from an earlier test, and the clear that follows drops whatever errors this step left.
        iPX_GUI_thumbnail_class_register();
        KR_error_clear();
        void* made = nullptr;
        PX_GUI_thumbnail_window_create_ex(nullptr, WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, "thumbs", 0, 0, w, h, &made);
        window = static_cast<HWND>(made);
        // Handles the messages that creation left behind, so the test starts with a settled
        // window.
        input::pump();
    }
    ~thumbnail_fixture() {
        // Some tests destroy the window themselves, so the handle may be null or dead by now.
        if (window && IsWindow(window)) DestroyWindow(window);
    }
    // Counts by asking for the page count of index 0, 1, 2 and so on until a call fails. That last
    // call leaves its error on the stack until the next exported call empties it.
    int32_t count() const {
        int32_t n = 0;
        // The bound matters for a handle that is no window: data_get answers 0 for it, so without
        // the bound the loop would not end.
        for (; n < 1000; ++n) {
            int32_t pages = 0;
            if (PX_GUI_thumbnail_data_get(window, n, PX_GUI_THUMBNAIL_DATA_PAGE_COUNT, &pages) != 0) break;
        }
        return n;
    }
    std::string name(int32_t i) const {
        char buffer[261] = {};
        // A failed read gives "?", which differs from the empty name that an icon loaded from
        // memory has.
        return PX_GUI_thumbnail_data_get(window, i, PX_GUI_THUMBNAIL_DATA_FILE_NAME, buffer) == 0 ? buffer : "?";
    }
    int32_t item(int32_t i, int32_t which) const {
        // Preset to -1, so a failed read does not look like a page count or a page number.
        int32_t v = -1;
        PX_GUI_thumbnail_data_get(window, i, which, &v);
        return v;
    }
    // The tests only look at the returned picture information and never delete it.
    PXDIB* info(int32_t i) const {
        PXDIB* v = nullptr;
        PX_GUI_thumbnail_data_get(window, i, PX_GUI_THUMBNAIL_DATA_DIB_INFO, &v);
        return v;
    }
};

// Where icon i's 64 × 64 picture box lies with the default attributes: cells 72 pixels wide and
// high (frame 1, bevel margin 2, bevel 1), 5 pixels apart, rows 110 pixels apart with titles.
POINT picture_box(int32_t i, int32_t per_row) { return POINT{5 + (i % per_row) * 77 + 4, 5 + (i / per_row) * 110 + 4}; }

// One test picture: how to make it, the page size from which the fitted size follows, and the
// lowest PSNR in dB at which the icon still counts as equal to ImageMagick's.
struct picture_case {
    const char* file;
    const char* make;  // ImageMagick's arguments before the output name
    int width, height;
    double min_psnr;
};

// Pictures with detail in them (ImageMagick's logo and rose, a bilevel text page).
const picture_case kPictures[] = {
    {"a.jpg", "logo: -resize 240x180! -quality 92", 240, 180, 30.0},
    {"b.png", "rose: -resize 90x120!", 90, 120, 35.0},
    // Bilevel: the grey of the antialiased reduction against ImageMagick's filter.
    {"c.tif", "logo: -resize 300x100! -monochrome -compress Group4", 300, 100, 23.0},
    {"d.bmp", "rose: -resize 50x40! -type TrueColor", 50, 40, 45.0},  // smaller than the box: 1:1
    {"e.JPG", "rose: -resize 128x96! -quality 95", 128, 96, 35.0},
};

}  // namespace

TEST(GuiThumbnail, FolderGivesOneFittedIconPerImageCloseToImageMagick) {
    folder dir;
    ASSERT_FALSE(dir.path.empty());
    // The command line goes through the shell, so a failure here usually means that ImageMagick is
    // not installed. The ASSERT ends the test at the first picture that could not be made.
    for (const auto& p : kPictures) ASSERT_TRUE(run(std::string("convert ") + p.make + " " + (dir / p.file))) << p.file;
    // A file that claims to be a JPEG and stops, a link to a good file, a FIFO, a folder, a text
    // file no pattern names.
    std::ofstream(dir / "damaged.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    {
        // A BMP header that claims 30000 x 30000 pixels and brings none.
        unsigned char h[54] = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
        // At three bytes a pixel this would be 30000 * 3 * 30000 = 2,700,000,000 bytes, more than
        // a signed 32-bit size can hold, so the loader has to refuse the file on its header.
        const uint32_t side = 30000;
        // Width and height are stored at offsets 18 and 22 in little-endian order; copying the
        // integer's bytes relies on a little-endian machine.
        std::memcpy(h + 18, &side, 4);
        std::memcpy(h + 22, &side, 4);
        h[26] = 1;
        h[28] = 24;
        std::ofstream(dir / "huge.bmp", std::ios::binary).write(reinterpret_cast<const char*>(h), sizeof h);
    }
    // The link, the FIFO and the folder have names that match a pattern, so their absence from the
    // result shows that the kind of entry is tested and not just its name. Opening the FIFO for
    // reading would block, as nobody writes to it.
    stdfs::create_symlink(dir / "a.jpg", dir / "link.jpg");
    ASSERT_EQ(::mkfifo((dir / "f.png").c_str(), 0600), 0);
    stdfs::create_directory(dir / "sub.jpg");
    std::ofstream(dir / "notes.txt") << "text";

    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    std::vector<int32_t> created;
    // The lambda must not capture, because it has to convert to a plain function pointer; the
    // vector therefore arrives through user_data as the first argument.
    PX_GUI_thumbnail_create_CB_register(
        f.window, [](void* u, void*, int32_t i) { static_cast<std::vector<int32_t>*>(u)->push_back(i); }, &created);
    // The enlarged view (2.5 times the icon) tells each icon's fitted size.
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ENLARGED_VIEW, 1);
    // The patterns differ in case from some of the names: e.JPG has to match *.jpg, and b.png has
    // to match *.PNG.
    EXPECT_EQ(PX_GUI_thumbnail_dir_append(f.window, dir.path.c_str(), "*.jpg;*.PNG;*.tif;*.bmp"), 0);
    input::pump();
    // Patterns in list order, each one's files by name; the damaged file holds its place.
    const std::vector<std::string> want = {"a.jpg", "damaged.jpg", "e.JPG", "b.png", "c.tif", "d.bmp", "huge.bmp"};
    ASSERT_EQ(f.count(), static_cast<int32_t>(want.size()));
    // The create callback ran once per icon and in index order, including the two icons whose
    // files could not be read.
    EXPECT_EQ(created, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(f.name(static_cast<int32_t>(i)), dir / want[i]);
        EXPECT_EQ(f.item(static_cast<int32_t>(i), PX_GUI_THUMBNAIL_DATA_FROM_FOLDER), 1);
    }
    // Indexes 1 and 6 are damaged.jpg and huge.bmp in the list above.
    for (int32_t error_icon : {1, 6}) {
        EXPECT_EQ(f.item(error_icon, PX_GUI_THUMBNAIL_DATA_PAGE_COUNT), 0) << "the error icon";
        EXPECT_EQ(f.info(error_icon), nullptr);
    }

    // Taken before any enlarged view opens, so the popups of the loop below cannot cover an icon.
    const std::string shot = gui_test::snapshot(f.window, "thumbs_folder.png");
    ASSERT_FALSE(shot.empty());
    for (size_t i = 0; i < want.size(); ++i) {
        if (i == 1 || i == 6) continue;
        const picture_case* p = nullptr;
        for (const auto& c : kPictures)
            if (want[i] == c.file) p = &c;
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(p->file);
        int w = 0, h = 0;
        fitted(64, 64, p->width, p->height, &w, &h);
        // The 400 pixel wide window holds five cells a row. Icon 5 therefore starts the second
        // row, with its box at x = 5 + 4 = 9 and y = 5 + 110 + 4 = 119.
        const POINT box = picture_box(static_cast<int32_t>(i), 5);
        // Shift has to be down before the button is pressed, and the popup is measured before the
        // button is released, because the enlarged view exists only in between.
        input::key_down(f.window, VK_SHIFT);
        input::send_mouse(f.window, WM_LBUTTONDOWN, box.x + 32, box.y + 32);
        // If no popup is found, GetClientRect fails and the rectangle stays zero, so the two size
        // checks below report it.
        RECT enlarged{0, 0, 0, 0};
        GetClientRect(FindWindowA(kGuiThumbnailPopupClass, nullptr), &enlarged);
        input::send_mouse(f.window, WM_LBUTTONUP, box.x + 32, box.y + 32);
        input::key_up(f.window, VK_SHIFT);
        // The cast cuts the fraction, and two pixels of border are added on each side: c.tif at 64
        // x 21 gives 160 + 4 = 164 by 52 + 4 = 56.
        EXPECT_EQ(enlarged.right, static_cast<int>(w * 2.5) + 4);
        EXPECT_EQ(enlarged.bottom, static_cast<int>(h * 2.5) + 4);
        // The picture is centred with integer division: a height of 21 leaves 43 rows, 21 above
        // and 22 below.
        const int x = box.x + (64 - w) / 2, y = box.y + (64 - h) / 2;
        // Light grey just outside the picture on all four sides: the picture has the fitted size.
        // (A picture as wide or high as the box meets the bevel on those sides.)
        if (w < 64) {
            EXPECT_EQ(gui_test::pixel(shot, x - 1, y + h / 2), 0xC0C0C0u);
            EXPECT_EQ(gui_test::pixel(shot, x + w, y + h / 2), 0xC0C0C0u);
        }
        if (h < 64) {
            EXPECT_EQ(gui_test::pixel(shot, x + w / 2, y - 1), 0xC0C0C0u);
            EXPECT_EQ(gui_test::pixel(shot, x + w / 2, y + h), 0xC0C0C0u);
        }
        const std::string ours = dir / (std::string("ours_") + p->file + ".png");
        const std::string theirs = dir / (std::string("theirs_") + p->file + ".png");
        // The crop takes exactly the fitted rectangle, +repage drops the offset the crop would
        // otherwise keep, and PNG24 gives both pictures the same colour format.
        ASSERT_TRUE(run("convert " + shot + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                        std::to_string(x) + "+" + std::to_string(y) + " +repage PNG24:" + ours));
        // The exclamation mark makes ImageMagick use the given size even if its own rounding of
        // the proportions would differ by a pixel; the two pictures must be of equal size to be
        // compared.
        ASSERT_TRUE(run("convert " + (dir / p->file) + " -thumbnail " + std::to_string(w) + "x" + std::to_string(h) +
                        "! -type TrueColor PNG24:" + theirs));
        const double db = psnr(ours, theirs);
        EXPECT_GE(db, p->min_psnr) << ours << " " << theirs;
        std::printf("%s: %dx%d icon, PSNR %.1f dB against convert -thumbnail\n", p->file, w, h, db);
        PXDIB* info = f.info(static_cast<int32_t>(i));
        ASSERT_NE(info, nullptr);
    }
    std::remove(shot.c_str());
}

TEST(GuiThumbnail, StoredThumbnailsStandForTheirFilesUnlessSwitchedOff) {
    folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string photo = dir / "photo.jpg", small = dir / "small.jpg";
    // A grey picture whose stored thumbnail is pure red: the icon tells which was shown.
    ASSERT_TRUE(run("convert -size 640x480 xc:gray50 -quality 90 " + photo));
    ASSERT_TRUE(run("convert -size 120x90 xc:red -quality 95 " + small));
    ASSERT_TRUE(run("exiftool -q -overwrite_original '-ThumbnailImage<=" + small + "' " + photo));
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    // With every page asked for, the file still has to give one icon: the stored thumbnail stands
    // for the page and is not a page of its own.
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ALL_PAGES, 1);
    ASSERT_EQ(PX_GUI_thumbnail_file_append(f.window, photo.c_str()), 0);
    ASSERT_EQ(f.count(), 1);
    ASSERT_NE(f.info(0), nullptr);
    // 120 is the width of small.jpg; the photo itself is 640 wide.
    EXPECT_EQ(f.info(0)->WidthGet(), 120) << "the stored thumbnail was loaded";
    std::string shot = gui_test::snapshot(f.window, "thumbs_stored.png");
    const POINT box = picture_box(0, 1);
    const uint32_t centre = gui_test::pixel(shot, box.x + 32, box.y + 32);
    // The pixel is 0xRRGGBB, so the upper byte is red and has to be nearly full, while the test of
    // the lower half limits green to 0x20. The margins leave room for JPEG loss.
    EXPECT_GT(centre >> 16, 0xE0u);
    EXPECT_LT(centre & 0xFFFF, 0x2020u);
    std::remove(shot.c_str());

    // The icon has to go before the second append, because a path that is already shown adds no
    // icon and the old picture would stay.
    PX_GUI_thumbnail_remove(f.window, 0, 1);
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_EMBEDDED, 0);
    ASSERT_EQ(PX_GUI_thumbnail_file_append(f.window, photo.c_str()), 0);
    ASSERT_EQ(f.count(), 1);
    // The page itself, read at a quarter of its size: an eighth (80 x 60) would be lower than the
    // icon.
    EXPECT_EQ(f.info(0)->WidthGet(), 160);
    shot = gui_test::snapshot(f.window, "thumbs_page.png");
    const uint32_t grey = gui_test::pixel(shot, box.x + 32, box.y + 32);
    // The photo is plain mid grey, so red and blue are both close to 0x7F, whereas the red
    // thumbnail would have failed the second check.
    EXPECT_NEAR(static_cast<int>(grey >> 16), 0x7F, 3);
    EXPECT_NEAR(static_cast<int>(grey & 0xFF), 0x7F, 3);
    std::remove(shot.c_str());
}

namespace {

// The indexes passed to on_delete, in order of the calls. It is shared by the process, so a test
// clears it before the action it looks at.
std::vector<int32_t> g_deleted;
void on_delete(void*, void*, int32_t index) { g_deleted.push_back(index); }

// Comparing b with a reverses strcmp's order, so the greatest path comes first.
int32_t descending(void*, void*, const char* a, const char* b, PXDIB*, PXDIB*) { return std::strcmp(b, a); }

// A folder of n small pictures named a.png, b.png and so on, so that the order in files is also
// the order by name. The widths grow by 10 pixels: 20, 30, 40.
struct small_folder {
    folder dir;
    std::vector<std::string> files;
    explicit small_folder(int n) {
        for (int i = 0; i < n; ++i) {
            files.push_back(dir / (std::string(1, static_cast<char>('a' + i)) + ".png"));
            // The colour is in single quotes because the shell would otherwise interpret its
            // parentheses. A command that fails is not reported here; it shows up later as a wrong
            // icon count.
            run("convert -size " + std::to_string(20 + 10 * i) + "x30 'xc:rgb(" + std::to_string(40 * i) +
                ",80,160)' PNG24:" + files.back());
        }
    }
};

}  // namespace

TEST(GuiThumbnail, RemoveSortAndHitTestAsPromised) {
    small_folder src(6);
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    // Appended in reverse; the same path twice adds one icon.
    for (int i = 5; i >= 0; --i) ASSERT_EQ(PX_GUI_thumbnail_file_append(f.window, src.files[i].c_str()), 0);
    EXPECT_EQ(PX_GUI_thumbnail_file_append(f.window, src.files[3].c_str()), 0);
    ASSERT_EQ(f.count(), 6);
    // File appends and folder appends are told apart: an icon added by name reports 0 where the
    // folder append gave 1.
    EXPECT_EQ(f.item(0, PX_GUI_THUMBNAIL_DATA_FROM_FOLDER), 0);

    ASSERT_EQ(PX_GUI_thumbnail_sort(f.window, nullptr, nullptr), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.name(i), src.files[i]);
    ASSERT_EQ(PX_GUI_thumbnail_sort(f.window, descending, nullptr), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.name(i), src.files[5 - i]);
    // Back to the order by name, so that index i again means files[i] in the removal checks below.
    PX_GUI_thumbnail_sort(f.window, nullptr, nullptr);

    // Hit tests: inside cells of both rows, in the spacing between two cells, outside the grid.
    struct hit_case {
        // The first cell covers pixels 5 to 76 in both directions. 77 to 81 is the gap and the
        // next cell starts at 82, which is why 76 hits icon 0 and 77 hits nothing. The second row
        // starts at 115, and y = 100 lies in the title strip, which does not count as the icon.
        int x, y, want;
    } hits[] = {{5, 5, 0},    {76, 76, 0},   {77, 40, -1},   {82, 5, 1},  {5 + 77 * 4 + 10, 20, 4},
                {10, 115, 5}, {10, 100, -1}, {395, 290, -1}, {-3, -3, -1}};
    for (const auto& h : hits) {
        // Preset to a value that is no expected answer, so a call that writes nothing is noticed.
        int32_t index = 99;
        EXPECT_EQ(PX_GUI_thumbnail_hit_test(f.window, h.x, h.y, &index), 0);
        EXPECT_EQ(index, h.want) << h.x << "," << h.y;
    }

    PX_GUI_thumbnail_delete_CB_register(f.window, on_delete, nullptr);
    g_deleted.clear();
    ASSERT_EQ(PX_GUI_thumbnail_remove(f.window, 2, 3), 0);
    // The callback gets the indexes as they were before the removal, not 2 three times as it would
    // if the list closed up after each icon.
    EXPECT_EQ(g_deleted, (std::vector<int32_t>{2, 3, 4}));
    ASSERT_EQ(f.count(), 3);
    EXPECT_EQ(f.name(0), src.files[0]);
    EXPECT_EQ(f.name(1), src.files[1]);
    EXPECT_EQ(f.name(2), src.files[5]) << "icon 5 is now icon 2";
    int32_t current = -1;
    PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_CURRENT, &current);
    // Three icons are left, and the last of them is the current one.
    EXPECT_EQ(current, 2);
    // Out of range or nothing to remove: -2005; a count past the end is cut.
    struct bad_case {
        // With three icons left, 3 is the first index past the end. Each of these calls has to
        // leave exactly one error and remove nothing.
        int32_t first, n;
    } bad[] = {{3, 1}, {-1, 1}, {0, 0}};
    for (const auto& b : bad) {
        EXPECT_EQ(PX_GUI_thumbnail_remove(f.window, b.first, b.n), 1);
        EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-2005})) << b.first << " " << b.n;
    }
    g_deleted.clear();
    ASSERT_EQ(PX_GUI_thumbnail_remove(f.window, 1, 100), 0);
    // From index 1 on there are two icons, so a count of 100 removes just those two.
    EXPECT_EQ(g_deleted, (std::vector<int32_t>{1, 2}));
    g_deleted.clear();
    ASSERT_EQ(PX_GUI_thumbnail_remove(f.window, 0, 1), 0);
    EXPECT_EQ(g_deleted, (std::vector<int32_t>{0}));
    EXPECT_EQ(f.count(), 0);
    // An empty window is an exception to the range check: index 0 does not exist here either, yet
    // no error is raised.
    EXPECT_EQ(PX_GUI_thumbnail_remove(f.window, 0, 1), 0) << "no icons: nothing";

    // Destruction releases every icon through the delete callback.
    for (const auto& file : src.files) PX_GUI_thumbnail_file_append(f.window, file.c_str());
    g_deleted.clear();
    // The fixture's destructor finds with IsWindow that the window is gone and does not destroy it
    // a second time.
    DestroyWindow(f.window);
    EXPECT_EQ(g_deleted, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

namespace {

int32_t g_title_calls = 0;
int32_t titled_odd(void*, void*, const char*, PXDIB*, int32_t, char* title) {
    // Calls are counted from 0 before the increment: the first finds 0 and gives no title, the
    // second finds 1, raises the counter to 2 and writes "picture 2".
    if (g_title_calls++ % 2 == 0) return 0;
    std::snprintf(title, 260, "picture %d", g_title_calls);
    return 1;
}

}  // namespace

TEST(GuiThumbnail, TitlesDataStatesAndAttributes) {
    small_folder src(2);
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    // The title expected below contains the counter, so it has to start at zero, and the callback
    // has to be registered before the appends that ask it for titles.
    g_title_calls = 0;
    PX_GUI_thumbnail_title_CB_register(f.window, titled_odd, nullptr);
    for (const auto& file : src.files) PX_GUI_thumbnail_file_append(f.window, file.c_str());
    ASSERT_EQ(f.count(), 2);
    char title[300];
    // The filler shows later which bytes of the buffer a call has written.
    std::memset(title, 'x', sizeof title);
    ASSERT_EQ(PX_GUI_thumbnail_data_get(f.window, 0, PX_GUI_THUMBNAIL_DATA_TITLE, title), 0);
    EXPECT_STREQ(title, "") << "a callback that answers 0 leaves no title";
    ASSERT_EQ(PX_GUI_thumbnail_data_get(f.window, 1, PX_GUI_THUMBNAIL_DATA_TITLE, title), 0);
    EXPECT_STREQ(title, "picture 2");

    // A title of 261 characters is refused without writing; 260 fit with the terminator.
    const std::string long_title(261, 't');
    // Storing the overlong title succeeds; it is reading it back into the caller's buffer that is
    // refused.
    ASSERT_EQ(PX_GUI_thumbnail_data_set(f.window, 0, PX_GUI_THUMBNAIL_DATA_TITLE,
                                        reinterpret_cast<uintptr_t>(long_title.c_str())),
              0);
    std::memset(title, 'x', sizeof title);
    EXPECT_EQ(PX_GUI_thumbnail_data_get(f.window, 0, PX_GUI_THUMBNAIL_DATA_TITLE, title), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-401}));
    // The filler is still in the first byte, so the refused call wrote nothing at all.
    EXPECT_EQ(title[0], 'x');
    const std::string fits(260, 'u');
    PX_GUI_thumbnail_data_set(f.window, 0, PX_GUI_THUMBNAIL_DATA_TITLE, reinterpret_cast<uintptr_t>(fits.c_str()));
    ASSERT_EQ(PX_GUI_thumbnail_data_get(f.window, 0, PX_GUI_THUMBNAIL_DATA_TITLE, title), 0);
    EXPECT_EQ(std::string(title), fits);
    // The 260 characters take positions 0 to 259 and the terminator position 260, so 261 is the
    // first byte that must be untouched.
    EXPECT_EQ(title[261], 'x');

    // Items that cannot be set, user data, bad indexes and windows.
    for (int32_t item : {0, 1, 2, 3, 6}) {
        // Each attempt has to leave the one error -2432, whatever the value.
        EXPECT_EQ(PX_GUI_thumbnail_data_set(f.window, 0, item, 1), 1);
        EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-2432})) << item;
    }
    EXPECT_EQ(PX_GUI_thumbnail_data_set(f.window, 1, PX_GUI_THUMBNAIL_DATA_USER, 0xFEEDu), 0);
    uintptr_t user = 0;
    PX_GUI_thumbnail_data_get(f.window, 1, PX_GUI_THUMBNAIL_DATA_USER, &user);
    EXPECT_EQ(user, 0xFEEDu);
    int32_t v = 0;
    // There are two icons, so index 2 is the first one out of range.
    EXPECT_EQ(PX_GUI_thumbnail_data_get(f.window, 2, 0, &v), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-2005}));
    // A number that is assumed to be no window's handle.
    void* bogus = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7777));
    EXPECT_EQ(PX_GUI_thumbnail_data_get(bogus, 0, 0, &v), 0) << "not a window: nothing";
    // Unlike the read of icon data, setting an attribute or a callback on something that is no
    // window is an error.
    EXPECT_EQ(PX_GUI_thumbnail_attribute_set(bogus, 0, 1), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-6030}));
    EXPECT_EQ(PX_GUI_thumbnail_CB_register(bogus, nullptr, nullptr), 1);

    // States: the masked read and write; the last added icon is current and selected.
    uint32_t state = 0;
    PX_GUI_thumbnail_state_get(f.window, 1, 0xFF, &state);
    EXPECT_EQ(state, PX_GUI_THUMBNAIL_STATE_SELECTED);
    // The mask 0x6 lets only bits 1 and 2 of the value 0xFF through. The read with mask 0x3 then
    // gives 2: bit 0 was never set, and bit 2 is set but not asked for.
    PX_GUI_thumbnail_state_set(f.window, 0, 0x6, 0xFF);
    PX_GUI_thumbnail_state_get(f.window, 0, 0x3, &state);
    EXPECT_EQ(state, 0x2u);
    EXPECT_EQ(PX_GUI_thumbnail_state_get(f.window, 5, 1, &state), 1);

    // Attributes read back as set; 16 moves the current icon, out of range -2005.
    struct attribute_case {
        // For each code the value a new window has and the value to store. The rows for which both
        // differ show that the write took effect.
        int32_t code, start, set;
    } attributes[] = {{0, 64, 48}, {1, 64, 40}, {2, 1, 0},    {3, 5, 7},  {4, 5, 6},    {5, 0, 1},
                      {6, 1, 2},   {7, 1, 2},   {9, 2, 3},    {10, 0, 1}, {11, 30, 20}, {12, 1, 0},
                      {13, 0, 1},  {17, 0, 1},  {19, 50, 70}, {20, 0, 0}};
    for (const auto& a : attributes) {
        // Preset to -1, which is neither a start value nor a stored one in the table.
        int32_t got = -1;
        PX_GUI_thumbnail_attribute_get(f.window, a.code, &got);
        EXPECT_EQ(got, a.start) << a.code;
        EXPECT_EQ(PX_GUI_thumbnail_attribute_set(f.window, a.code, static_cast<uint32_t>(a.set)), 0);
        PX_GUI_thumbnail_attribute_get(f.window, a.code, &got);
        EXPECT_EQ(got, a.set) << a.code;
    }
    double factor = 0, three = 3.0;
    PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_ENLARGEMENT, &factor);
    EXPECT_EQ(factor, 2.5);
    // A double does not fit the integer argument as a number, so its address is passed; the
    // variable has to be alive during the call.
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ENLARGEMENT, reinterpret_cast<uintptr_t>(&three));
    PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_ENLARGEMENT, &factor);
    EXPECT_EQ(factor, 3.0);
    EXPECT_EQ(PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_CURRENT, 0), 0);
    PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_CURRENT, &v);
    EXPECT_EQ(v, 0);
    // With two icons the valid indexes are 0 and 1; the refused call reports the same code as a
    // bad index elsewhere.
    EXPECT_EQ(PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_CURRENT, 2), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-2005}));
}

namespace {

// Each choice is recorded as path#page, so one comparison checks the file, the page and the number
// of calls.
std::vector<std::string> g_chosen;
void on_select(void*, void*, const char* name, PXDIB*, int32_t page) {
    g_chosen.push_back(std::string(name) + "#" + std::to_string(page));
}

}  // namespace

TEST(GuiThumbnail, EscapeDropsMouseAndKeys) {
    small_folder src(6);
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    // The wait cursor shows while files load and the class's own comes back after.
    static std::vector<std::string> cursors;
    cursors.clear();
    PX_GUI_thumbnail_load_CB_register(
        f.window,
        [](void*, void* w, const char*) {
            // Records the cursor in effect and the cursor of the window class, as both have to be
            // the wait cursor during loading.
            cursors.push_back(
                input::cursor_name(GetCursor()) + "/" +
                input::cursor_name(reinterpret_cast<HCURSOR>(GetClassLongPtrA(static_cast<HWND>(w), GCLP_HCURSOR))));
        },
        nullptr);
    // Escape waiting in the queue ends the folder append after its first icon; keys that came
    // with it are dropped.
    PostMessageA(f.window, WM_KEYDOWN, 0x41, 0);
    // Posted, not sent, so both keys are still waiting in the queue when the append begins to
    // load.
    PostMessageA(f.window, WM_KEYDOWN, 0x1B, 0);
    // Being stopped by Escape is not an error: the status is 0 and the icon already added stays.
    EXPECT_EQ(PX_GUI_thumbnail_dir_append(f.window, src.dir.path.c_str(), "*.png"), 0);
    EXPECT_EQ(f.count(), 1);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, f.window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    // One entry also shows that the load callback ran for one file and not for the other five.
    EXPECT_EQ(cursors, (std::vector<std::string>{"wait/wait"}));
    EXPECT_EQ(input::cursor_name(reinterpret_cast<HCURSOR>(GetClassLongPtrA(f.window, GCLP_HCURSOR))), "arrow");
    // A folder that does not exist is an error, whereas an existing folder in which no name
    // matches is not, as the second call below shows.
    EXPECT_EQ(PX_GUI_thumbnail_dir_append(f.window, (src.dir / "missing").c_str(), "*.png"), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-2030}));
    EXPECT_EQ(PX_GUI_thumbnail_dir_append(f.window, src.dir.path.c_str(), "*.none"), 0) << "nothing matches";
    PX_GUI_thumbnail_remove(f.window, 0, 1);

    // Dropped files are appended in order, the drop finished.
    ASSERT_TRUE(input::drop_files(f.window, {src.files[2], src.files[0], src.dir / "missing.png"}));
    EXPECT_EQ(input::drops_pending(), 0u);
    ASSERT_EQ(f.count(), 2);
    EXPECT_EQ(f.name(0), src.files[2]);
    EXPECT_EQ(f.name(1), src.files[0]);
    for (int i = 1; i < 6; ++i) PX_GUI_thumbnail_file_append(f.window, src.files[i].c_str());
    // The order is now files 2, 0, 1, 3, 4, 5, which the checks below depend on: icon 1 is
    // files[0] and icon 5 is files[5].
    ASSERT_EQ(f.count(), 6);  // files[2] was there already

    // A click chooses the icon released over; a release elsewhere chooses nothing.
    PX_GUI_thumbnail_CB_register(f.window, on_select, nullptr);
    g_chosen.clear();
    // x = 102 lies in the second cell, which covers 82 to 153. The release one pixel further on is
    // still over the same icon.
    input::send_mouse(f.window, WM_LBUTTONDOWN, 5 + 77 + 20, 20);
    input::send_mouse(f.window, WM_LBUTTONUP, 5 + 77 + 21, 21);
    input::send_mouse(f.window, WM_LBUTTONDOWN, 20, 20);
    // y = 200 is below the second row's cell, which ends at 186, so the release is over no icon.
    input::send_mouse(f.window, WM_LBUTTONUP, 20, 200);
    EXPECT_EQ(g_chosen, (std::vector<std::string>{src.files[0] + "#1"}));
    int32_t current = -1;
    PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_CURRENT, &current);
    // The press alone moved the current icon to 0, although the release chose nothing.
    EXPECT_EQ(current, 0);

    // Keys move the current icon; Enter chooses it on release.
    const int32_t per_row = 5;
    struct key_case {
        // Each key starts from where the one before it ended. With six icons in rows of five, Down
        // goes from 0 to 5, Left from 0 wraps to the last icon, and Right from the last wraps to
        // 0.
        int key, want;
    } keys[] = {{VK_RIGHT, 1}, {VK_LEFT, 0}, {VK_DOWN, per_row}, {VK_UP, 0}, {VK_LEFT, 5},
                {VK_HOME, 0},  {VK_END, 5},  {VK_RIGHT, 0},      {VK_UP, 5}, {VK_END, 5}};
    for (const auto& k : keys) {
        input::press_key(f.window, k.key);
        PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_CURRENT, &current);
        EXPECT_EQ(current, k.want) << k.key;
    }
    g_chosen.clear();
    input::press_key(f.window, 0x0D);
    // The last key left icon 5 current, and that is files[5].
    EXPECT_EQ(g_chosen, (std::vector<std::string>{src.files[5] + "#1"}));

    // End with multiple selection and Shift flips the icons from the current one to the last once.
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_CURRENT, 2);
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_MULTIPLE, 1);
    input::key_down(f.window, VK_SHIFT);
    // Shift stays down around the whole key press, since it is what turns the move into a change
    // of the selection.
    input::press_key(f.window, VK_END);
    input::key_up(f.window, VK_SHIFT);
    std::vector<uint32_t> selected;
    for (int i = 0; i < 6; ++i) {
        uint32_t s = 0;
        PX_GUI_thumbnail_state_get(f.window, i, PX_GUI_THUMBNAIL_STATE_SELECTED, &s);
        selected.push_back(s);
    }
    // Icon 2 was selected by becoming current and is flipped off, while 3, 4 and 5 are flipped on.
    // A second flip of any of them would reverse its value.
    EXPECT_EQ(selected, (std::vector<uint32_t>{0, 0, 0, 2, 2, 2}));
    PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_CURRENT, &current);
    EXPECT_EQ(current, 5);
}

TEST(GuiThumbnail, PagesOfFilesAndMemoryTheEnlargedViewAndRegistration) {
    folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string pages = dir / "pages.tif";
    // The backslashes keep the parentheses from the shell, so that ImageMagick receives them. The
    // result is one file with three pages of 70 x 46.
    ASSERT_TRUE(run("convert rose: \\( rose: -flip \\) \\( rose: -negate \\) -compress Zip " + pages));
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    ASSERT_EQ(PX_GUI_thumbnail_file_append(f.window, pages.c_str()), 0);
    ASSERT_EQ(f.count(), 1) << "page 1 only unless all pages are asked for";
    // The icon knows the number of pages in its file even though a single one is shown.
    EXPECT_EQ(f.item(0, PX_GUI_THUMBNAIL_DATA_PAGE_COUNT), 3);
    PX_GUI_thumbnail_remove(f.window, 0, 1);
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ALL_PAGES, 1);
    ASSERT_EQ(PX_GUI_thumbnail_file_append(f.window, pages.c_str()), 0);
    ASSERT_EQ(f.count(), 3);
    // Page numbers start at 1 while icon indexes start at 0.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.item(i, PX_GUI_THUMBNAIL_DATA_PAGE), i + 1);
    PX_GUI_thumbnail_remove(f.window, 0, 3);

    // From memory: page 0 is every page (all pages on), another page that page, at most the last.
    std::ifstream in(pages, std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function instead of a vector.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct memory_case {
        int32_t page;
        std::vector<int32_t> shown;
    } cases[] = {{0, {1, 2, 3}}, {2, {2}}, {9, {3}}};
    for (const auto& c : cases) {
        ASSERT_EQ(PX_GUI_thumbnail_memory_append(f.window, bytes.data(), static_cast<int64_t>(bytes.size()), c.page),
                  0);
        std::vector<int32_t> shown;
        for (int32_t i = 0; i < f.count(); ++i) {
            shown.push_back(f.item(i, PX_GUI_THUMBNAIL_DATA_PAGE));
            // Bytes in memory have no path, so the name is read successfully and is empty.
            EXPECT_EQ(f.name(i), "");
        }
        EXPECT_EQ(shown, c.shown) << c.page;
        // Every case starts from an empty window, so that the pages listed belong to that case
        // alone.
        PX_GUI_thumbnail_remove(f.window, 0, f.count());
    }
    const char junk[] = "not a picture at all";
    // The number of errors is left open; what counts is that there is at least one and that no
    // icon is added.
    EXPECT_GT(PX_GUI_thumbnail_memory_append(f.window, junk, sizeof junk, 0), 0);
    EXPECT_EQ(f.count(), 0);

    // Shift-click opens the enlarged view (factor 2.5 of the 64 x 42 icon) while the button is down.
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ALL_PAGES, 0);
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ENLARGED_VIEW, 1);
    ASSERT_EQ(PX_GUI_thumbnail_file_append(f.window, pages.c_str()), 0);
    input::key_down(f.window, VK_SHIFT);
    input::send_mouse(f.window, WM_LBUTTONDOWN, 30, 30);
    HWND popup = FindWindowA(kGuiThumbnailPopupClass, nullptr);
    ASSERT_NE(popup, nullptr);
    RECT r{0, 0, 0, 0};
    GetClientRect(popup, &r);
    // The 70 x 46 page fits as 64 x 42, since 64 * 46 / 70 is 42. Enlarged 2.5 times this is 160 x
    // 105, and the border adds two pixels on each side.
    EXPECT_EQ(r.right, 160 + 4);
    EXPECT_EQ(r.bottom, 105 + 4);
    // The popup has to be captured while the button is still down; the release below closes it.
    const std::string shot = gui_test::snapshot(popup, "thumbs_popup.png");
    EXPECT_EQ(gui_test::pixel(shot, 0, 0), 0u) << "the black frame";
    EXPECT_EQ(gui_test::pixel(shot, 1, 5), 0xFFFFFFu) << "the white line inside it";
    std::remove(shot.c_str());
    input::send_mouse(f.window, WM_LBUTTONUP, 30, 30);
    input::key_up(f.window, VK_SHIFT);
    EXPECT_EQ(FindWindowA(kGuiThumbnailPopupClass, nullptr), nullptr);

    // Registration: a refused second class leaves neither registered.
    DestroyWindow(f.window);
    // Keeps the fixture's destructor away from the destroyed window. The window had to go first
    // because Windows does not unregister a class that still has windows.
    f.window = nullptr;
    ASSERT_EQ(iPX_GUI_thumbnail_class_unregister(), 0);
    // Starts as a value that is not null, to show that a failed creation overwrites it with null.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(PX_GUI_thumbnail_window_create(nullptr, "none", 0, 0, 100, 100, &none), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-6010}));
    EXPECT_EQ(none, nullptr);
    // The class routines are called directly below and not through the exported calls, so nothing
    // else would empty the error stack for them.
    KR_error_clear();
    for (int fail : {1, 2}) {
        // Makes the first or the second of the two registrations fail. In the second case the
        // class already registered has to be taken back.
        input::fail_class_registration(fail);
        EXPECT_EQ(iPX_GUI_thumbnail_class_register(), 1) << fail;
        EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-6000}));
        EXPECT_FALSE(GetClassInfoA(gui_module(), kGuiThumbnailClass, nullptr));
        EXPECT_FALSE(GetClassInfoA(gui_module(), kGuiThumbnailPopupClass, nullptr));
        KR_error_clear();
    }
    // Zero switches the forced failure off; left on, it would reach into later tests.
    input::fail_class_registration(0);
    EXPECT_EQ(iPX_GUI_thumbnail_class_register(), 0);
    EXPECT_TRUE(GetClassInfoA(gui_module(), kGuiThumbnailPopupClass, nullptr));
    EXPECT_EQ(iPX_GUI_thumbnail_class_unregister(), 0);
    EXPECT_EQ(iPX_GUI_thumbnail_class_unregister(), 2) << "-6040 for each class not there";
    KR_error_clear();
    // The class is put back because this test took it away from the whole process.
    iPX_GUI_thumbnail_class_register();
}

TEST(GuiThumbnail, ScrollBarsFollowTheGridAndTheCurrentIcon) {
    small_folder src(8);
    // Two columns (5 + 2 x 77 fits the 173 pixels the bar leaves) and four rows of 110 pixels in
    // 150: a vertical bar.
    thumbnail_fixture f(190, 150);
    ASSERT_NE(f.window, nullptr);
    // The appends fill the grid row by row, so icon 7 ends in the fourth row and the second
    // column.
    for (const auto& file : src.files) PX_GUI_thumbnail_file_append(f.window, file.c_str());
    ASSERT_EQ(f.count(), 8);
    SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(f.window, SB_VERT, &v);
    // The range is the full height of the grid, 440 pixels, and does not depend on the height of
    // the window.
    EXPECT_EQ(v.nMax, 4 * 110);
    EXPECT_TRUE(GetWindowLongPtrA(f.window, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(GetWindowLongPtrA(f.window, GWL_STYLE) & WS_HSCROLL);
    // The last icon added is current and was scrolled into view.
    EXPECT_GE(335 - v.nPos, 0);
    EXPECT_LE(335 + 72 - v.nPos, 150);
    int32_t index = -1;
    // Hit tests take window coordinates, so the scroll position is subtracted from the place in
    // the grid.
    PX_GUI_thumbnail_hit_test(f.window, 5 + 77 + 10, 335 - v.nPos + 10, &index);
    EXPECT_EQ(index, 7);
    // A line is a quarter of the icon height, a page half of it; top and bottom go to the ends.
    struct scroll_case {
        // With 64 pixel icons a line is 16 and a page 32, so the positions run 0, 16, 48, 32, 0.
        // None of them reaches an end of the range, where the step would be cut.
        int request, move;
    } steps[] = {{SB_TOP, 0}, {SB_LINEDOWN, 16}, {SB_PAGEDOWN, 32}, {SB_LINEUP, -16}, {SB_PAGEUP, -32}};
    int expected = 0;
    for (const auto& c : steps) {
        SendMessageA(f.window, WM_VSCROLL, static_cast<WPARAM>(c.request), 0);
        GetScrollInfo(f.window, SB_VERT, &v);
        // SB_TOP is absolute and the other requests are relative, so an error in one step carries
        // on into the next.
        expected = c.request == SB_TOP ? 0 : expected + c.move;
        EXPECT_EQ(v.nPos, expected) << c.request;
    }
    SendMessageA(f.window, WM_VSCROLL, SB_LINEDOWN, 0);
    // The first row moved up by a line: its cell ends 16 pixels higher.
    PX_GUI_thumbnail_hit_test(f.window, 10, 5 + 72 - 16 - 1, &index);
    EXPECT_EQ(index, 0);
    PX_GUI_thumbnail_hit_test(f.window, 10, 5 + 72 - 16, &index);
    EXPECT_EQ(index, -1);
}

TEST(GuiThumbnail, ResizedFirstThroughTheProcessingLayer) {
    folder dir;
    ASSERT_FALSE(dir.path.empty());
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    // Resize interpolation 1 (box average), the bilevel page read as run ends included.
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_RESIZE, 1);
    // A box average of a bilevel page stays bilevel: further from ImageMagick's grey thumbnail.
    const picture_case cases[] = {kPictures[0], kPictures[2]};
    // Lower than the limits of the same two pictures in the folder test, 30 and 23 dB, because the
    // reduction here is a different one.
    const double least[] = {25.0, 12.0};
    for (size_t i = 0; i < 2; ++i) {
        const picture_case& p = cases[i];
        SCOPED_TRACE(p.file);
        const std::string file = dir / p.file;
        ASSERT_TRUE(run(std::string("convert ") + p.make + " " + file));
        ASSERT_EQ(PX_GUI_thumbnail_file_append(f.window, file.c_str()), 0);
        ASSERT_EQ(f.count(), static_cast<int32_t>(i + 1));
        int w = 0, h = 0;
        fitted(64, 64, p.width, p.height, &w, &h);
        // Both icons are in the first row, so any row length from 2 up gives the same boxes.
        const POINT box = picture_box(static_cast<int32_t>(i), 2);
        const int x = box.x + (64 - w) / 2, y = box.y + (64 - h) / 2;
        const std::string shot = gui_test::snapshot(f.window, "thumbs_resized.png");
        const std::string ours = dir / "ours.png", theirs = dir / "theirs.png";
        ASSERT_TRUE(run("convert " + shot + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                        std::to_string(x) + "+" + std::to_string(y) + " +repage PNG24:" + ours));
        ASSERT_TRUE(run("convert " + file + " -thumbnail " + std::to_string(w) + "x" + std::to_string(h) +
                        "! -type TrueColor PNG24:" + theirs));
        const double db = psnr(ours, theirs);
        std::printf("%s resized first: PSNR %.1f dB\n", p.file, db);
        EXPECT_GE(db, least[i]);
        std::remove(shot.c_str());
    }
}

namespace {

// Receives the id from the child's notification, so the test can tell that the owner was asked.
UINT_PTR g_close_id = 0;
LRESULT vetoing_owner(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Every WM_NOTIFY is answered with 1, which the thumbnail window takes as a refusal to close.
    // Other messages get the default handling.
    if (message == WM_NOTIFY) {
        g_close_id = reinterpret_cast<const NMHDR*>(lparam)->idFrom;
        return 1;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

TEST(GuiThumbnail, ChildFillsItsOwnerAndTheOwnerMayVetoTheClose) {
    // This test needs an owner window of its own, so it does the fixture's preparation by hand.
    IO_page_hooks_ensure();
    iPX_GUI_thumbnail_class_register();
    HWND owner = gui_test::plain_window(300, 200, vetoing_owner, "QVXThumbOwner");
    void* made = nullptr;
    ASSERT_EQ(PX_GUI_thumbnail_window_create_ex(owner, WS_CHILD | WS_VISIBLE, "child", 10, 10, 50, 50, &made), 0);
    HWND child = static_cast<HWND>(made);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(PX_GUI_thumbnail_update(child), 0);
    RECT r{0, 0, 0, 0};
    GetClientRect(child, &r);
    // The child was asked to be 50 x 50 at 10, 10, but takes the owner's whole client area of 300
    // x 200.
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    const std::string shot = gui_test::snapshot(child, "thumbs_empty.png");
    EXPECT_EQ(gui_test::pixel(shot, 150, 100), 0xC0C0C0u) << "no icons: light grey";
    std::remove(shot.c_str());
    g_close_id = 0;
    // SendMessage returns only after the message was handled, so the owner's answer is already in
    // when the next lines look.
    SendMessageA(child, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_close_id, 3u);
    EXPECT_TRUE(IsWindow(child)) << "the owner kept it";
    // The owner is a real window, so this shows that the class of the window is checked and not
    // just that it exists.
    EXPECT_EQ(PX_GUI_thumbnail_update(owner), 1) << "not a thumbnail window";
    // DestroyWindow does not go through WM_CLOSE, so the owner's refusal has no effect here.
    DestroyWindow(child);
    DestroyWindow(owner);
}

TEST(GuiThumbnail, HighlightMarksTheTitlesOfOneFile) {
    folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string pages = dir / "pages.tif", other = dir / "other.png";
    ASSERT_TRUE(run("convert rose: \\( rose: -flip \\) -compress Zip " + pages));
    ASSERT_TRUE(run("convert rose: PNG24:" + other));
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ALL_PAGES, 1);
    PX_GUI_thumbnail_file_append(f.window, pages.c_str());
    PX_GUI_thumbnail_file_append(f.window, other.c_str());
    ASSERT_EQ(f.count(), 3);
    // The bytes are stored blue first, while the probed pixels are 0xRRGGBB, so this colour is
    // read back as 0xFF0000.
    const uint8_t red[4] = {0, 0, 255, 0};  // blue, green, red
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_HIGHLIGHT, reinterpret_cast<uintptr_t>(red));
    // Index 1 is the second page of pages.tif; its first page, icon 0, has to be marked along with
    // it.
    ASSERT_EQ(PX_GUI_thumbnail_highlight_icons(f.window, 1), 0);
    std::vector<uint32_t> marks;
    for (int32_t i = 0; i < 3; ++i) {
        uint32_t s = 0;
        PX_GUI_thumbnail_state_get(f.window, i, PX_GUI_THUMBNAIL_STATE_HIGHLIGHTED, &s);
        marks.push_back(s);
    }
    EXPECT_EQ(marks, (std::vector<uint32_t>{1, 1, 0})) << "both pages of the file, not the other file";
    // The text of a highlighted title stands on the highlight colour; the other title's on grey.
    const std::string shot = gui_test::snapshot(f.window, "thumbs_titles.png");
    for (int32_t i = 0; i < 3; ++i) {
        // The cell ends at 5 + 72 = 77 and the title begins three pixels below, at 80, so the
        // probe is on the title's third row, ten pixels left of its middle.
        const int centre = 5 + i * 77 + 36, line = 5 + 72 + 3 + 2;
        // One comparison covers both directions: the first two titles have to show the highlight
        // colour and the third must not.
        EXPECT_EQ(gui_test::pixel(shot, centre - 10, line) == 0xFF0000u, i < 2) << i;
    }
    std::remove(shot.c_str());
    EXPECT_EQ(PX_GUI_thumbnail_highlight_icons(f.window, 3), 1);
    EXPECT_EQ(gui_test::error_codes(), (std::vector<int64_t>{-2005}));
}

TEST(GuiThumbnail, TitlesNameThePageOrTheFolder) {
    folder dir, walked;
    ASSERT_FALSE(dir.path.empty() || walked.path.empty());
    const std::string pages = dir / "pages.tif", other = dir / "other.png";
    ASSERT_TRUE(run("convert rose: \\( rose: -flip \\) -compress Zip " + pages));
    ASSERT_TRUE(run("convert rose: \\( rose: -flip \\) -compress Zip " + (walked / "walk.tif")));
    ASSERT_TRUE(run("convert rose: PNG24:" + other));
    thumbnail_fixture f;
    ASSERT_NE(f.window, nullptr);
    PX_GUI_thumbnail_attribute_set(f.window, PX_GUI_THUMBNAIL_ALL_PAGES, 1);
    PX_GUI_thumbnail_file_append(f.window, pages.c_str());
    // Appended as a folder, so that its two icons are titled with the file name and a star in
    // place of the page number.
    PX_GUI_thumbnail_dir_append(f.window, walked.path.c_str(), "*.tif");
    PX_GUI_thumbnail_file_append(f.window, other.c_str());
    ASSERT_EQ(f.count(), 5);
    // The selected icon's title on the system highlight, the others' on grey.
    for (int32_t i = 0; i < 4; ++i) PX_GUI_thumbnail_state_set(f.window, i, PX_GUI_THUMBNAIL_STATE_SELECTED, 0);
    // Index 4 is the last icon added. It alone is still selected, and a file with a single page
    // has the bare name as its title.
    const char* const titles[] = {"pages.tif[1]", "pages.tif[2]", "walk.tif*", "walk.tif*", "other.png"};

    // The same titles drawn again with the window's font in a plain window of the same size.
    HWND plain = gui_test::plain_window(400, 300);
    HFONT font = nullptr;
    // The font still belongs to the thumbnail window, so it is used here but not deleted.
    PX_GUI_thumbnail_attribute_get(f.window, PX_GUI_THUMBNAIL_FONT, &font);
    HDC dc = GetDC(plain);
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    const RECT all{0, 0, 400, 300};
    FillRect(dc, &all, grey);
    HGDIOBJ old_font = SelectObject(dc, font);
    // Opaque mode fills the background of the text with the colour set by SetBkColor, which is
    // what makes the highlight.
    SetBkMode(dc, OPAQUE);
    for (int32_t i = 0; i < 5; ++i) {
        // A title is wider than its cell, by 2 pixels on the left and 3 on the right. The
        // rectangles therefore meet without a gap: the first runs from 3 to 80, and the second
        // starts at 80.
        RECT r{5 + i * 77 - 2, 80, 5 + i * 77 + 72 + 3, 110};
        SetBkColor(dc, i == 4 ? GetSysColor(13) : RGB(192, 192, 192));
        SetTextColor(dc, i == 4 ? GetSysColor(14) : RGB(0, 0, 0));
        DrawTextA(dc, titles[i], -1, &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    // The old font goes back into the device context before it is released. The brush was made
    // here and has to be deleted here.
    SelectObject(dc, old_font);
    DeleteObject(grey);
    ReleaseDC(plain, dc);
    const std::string ours = gui_test::snapshot(f.window, "thumbs_titles_ours.png");
    const std::string drawn = gui_test::snapshot(plain, "thumbs_titles_drawn.png");
    const std::string a = ours + ".strip.png", b = drawn + ".strip.png";
    // Just the title strip, rows 80 to 109, is compared, since the plain window has no icons above
    // it.
    ASSERT_TRUE(run("convert " + ours + " -crop 400x30+0+80 +repage " + a));
    ASSERT_TRUE(run("convert " + drawn + " -crop 400x30+0+80 +repage " + b));
    // Both strips were drawn with the same font and the same text calls, so no tolerance is
    // allowed, unlike in the picture tests.
    EXPECT_EQ(gui_test::differing_pixels(a, b), 0) << a << " " << b;
    const std::string& strip = a;
    // Row 3 of the strip is row 83 of the window, and x = 349 is the middle of the fifth title.
    EXPECT_EQ(gui_test::pixel(strip, 5 + 4 * 77 + 36, 3), 0x0078D7u) << "the selected title's highlight";
    for (const auto& file : {ours, drawn, a, b}) std::remove(file.c_str());
    DestroyWindow(plain);
}
