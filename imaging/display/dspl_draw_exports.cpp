// Exported draw, print, bitmap and palette calls. They leave the calling thread's error stack as it is and
// answer its error count, as every display export does; the bitmap import clears the stack first.
#include <pxcore/pxdspl.h>

#include "dspl_ddb.h"
#include "dspl_draw.h"
#include "dspl_print.h"
#include "runtime/frame.h"

namespace {

// Each export wraps a single iPX_ entry in px_frame::run, which turns the thread's error stack
// into the returned status, so the entry's own return value is dropped. The untyped window,
// context, bitmap and palette handles of the public interface are cast on the way in, and created
// handles travel back through handle_out. The lambdas capture parameters by reference, so they
// must run before the export returns.
constexpr px_frame::options kUncleared{false, px_frame::lock::none, px_frame::result::error_count};
// Clearing first makes the status cover this call alone. With kUncleared, one error left by an
// earlier call makes even a successful draw answer 1.
constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::error_count};

// C++ has no implicit conversion from void* to a handle type, hence these casts. They check
// nothing, and a null stays null.
win::HWND window_of(void* w) { return static_cast<win::HWND>(w); }
win::HDC dc_of(void* d) { return static_cast<win::HDC>(d); }
win::HBITMAP bitmap_of(void* b) { return static_cast<win::HBITMAP>(b); }
win::HPALETTE palette_of(void* p) { return static_cast<win::HPALETTE>(p); }

// Hands a created object to a pointer output (nothing for a null output).
template <typename T>
struct handle_out {
    void** to;
    // Starts null so that a call failing before it creates anything still hands back null rather
    // than the caller's old value.
    T value = nullptr;
    // A null output is passed on as null, so the entry can tell that the object is not wanted and
    // nothing is left here without an owner. The pointer aims into this object, which must
    // therefore outlive the call.
    T* get() { return to ? &value : nullptr; }
    ~handle_out() {
        // Runs when the lambda's scope ends, after the entry has filled the value, and writes on
        // failure too.
        if (to) *to = value;
    }
};

}  // namespace

PX_status PX_dspl_image_draw(HIORRA image, int32_t group, void* window, void* dc, PXDsplRect* placement) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_image_draw(image, group, window_of(window), dc_of(dc), placement); });
}

PX_status PX_dspl_artx_image_draw(HIORRA image, int32_t group, void* annotation, void* window, void* dc,
                                  PXDsplRect* placement) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_artx_image_draw(image, group, annotation, window_of(window), dc_of(dc), placement);
    });
}

// Gives the placement a draw with the same arguments would report, without painting or calling the
// hooks.
PX_status PX_dspl_image_calc(HIORRA image, int32_t group, void* window, void* dc, PXDsplRect* placement) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_image_calc(image, group, window_of(window), dc_of(dc), placement); });
}

// With delete_image nonzero the image handle is no longer valid afterwards. A null palette beside
// a bitmap is no failure: a true-colour draw uses none.
PX_status PX_dspl_DDB_create(HIORRA image, int32_t group, void* dc, int64_t width, int64_t height, int32_t delete_image,
                             void** bitmap, void** palette) {
    return px_frame::run(kUncleared, [&] {
        handle_out<win::HBITMAP> b{bitmap};
        handle_out<win::HPALETTE> p{palette};
        iPX_dspl_DDB_create(image, group, dc_of(dc), width, height, delete_image, b.get(), p.get());
    });
}

PX_status PX_dspl_artx_DDB_create(HIORRA image, int32_t group, void* annotation, void* dc, int64_t width,
                                  int64_t height, int32_t delete_image, void** bitmap, void** palette) {
    return px_frame::run(kUncleared, [&] {
        handle_out<win::HBITMAP> b{bitmap};
        handle_out<win::HPALETTE> p{palette};
        iPX_dspl_artx_DDB_create(image, group, annotation, dc_of(dc), width, height, delete_image, b.get(), p.get());
    });
}

// The new image goes straight to the caller's pointer, with no handle_out, because HIORRA is
// already the public type.
PX_status PX_dspl_DDB_import(void* dc, void* bitmap, void* palette, HIORRA* image) {
    return px_frame::run(kCleared,
                         [&] { iPX_dspl_DDB_import(dc_of(dc), bitmap_of(bitmap), palette_of(palette), image); });
}

// x and y are where the bitmap's top left corner lands in the context. A null bitmap adds an error
// to the count.
PX_status PX_dspl_DDB_draw(void* spare, void* dc, void* bitmap, void* palette, int64_t x, int64_t y) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_DDB_draw(spare, dc_of(dc), bitmap_of(bitmap), palette_of(palette), x, y); });
}

// Success can come with a null palette, so callers must test the handle as well as the status.
PX_status PX_dspl_palette_create(HIORRA image, int32_t group, void* window, void* dc, void** palette) {
    return px_frame::run(kUncleared, [&] {
        handle_out<win::HPALETTE> p{palette};
        iPX_dspl_palette_create(image, group, window_of(window), dc_of(dc), p.get());
    });
}

// Mode 2 realises nothing and sets changed to 0.
PX_status PX_dspl_palette_handle(HIORRA image, int32_t group, void* window, void* dc, int32_t mode, int32_t* changed) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_palette_handle(image, group, window_of(window), dc_of(dc), mode, changed); });
}

PX_status PX_dspl_image_print(HIORRA image, int32_t group, void* dc, int32_t print) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_image_print(image, group, dc_of(dc), print, nullptr); });
}

// Printing has a single entry for both forms, with the annotation last and null for the plain one.
// Here annotation and dc are both void*, so swapping them would still compile.
PX_status PX_dspl_artx_image_print(HIORRA image, int32_t group, void* annotation, void* dc, int32_t print) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_image_print(image, group, dc_of(dc), print, annotation); });
}

PX_status PX_dspl_page_print(HIORRA image, int32_t group, void* dc, const double* fraction, int32_t print) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_page_print(image, group, dc_of(dc), fraction, print, nullptr); });
}

PX_status PX_dspl_artx_page_print(HIORRA image, int32_t group, void* annotation, void* dc, const double* fraction,
                                  int32_t print) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_page_print(image, group, dc_of(dc), fraction, print, annotation); });
}

PX_status PX_dspl_document_print(const HIORRA* images, int64_t count, int32_t group, void* dc, int32_t columns,
                                 int32_t rows, double horizontal_gap, double vertical_gap, int32_t print,
                                 PX_print_progress_fn progress, void* user) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_document_print(images, count, group, dc_of(dc), columns, rows, horizontal_gap, vertical_gap, print,
                                progress, user);
    });
}

// Takes explicit cells in place of the columns, rows and gaps of the grid form; cell_count and
// cells are handed on unchecked.
PX_status PX_dspl_document_print_custom(const HIORRA* images, int64_t count, int32_t group, void* dc,
                                        int32_t cell_count, const double* cells, int32_t print,
                                        PX_print_progress_fn progress, void* user) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_document_print_custom(images, count, group, dc_of(dc), cell_count, cells, print, progress, user);
    });
}
