// Test seams of the GDI stand-in; production code never includes this.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/gdi/gdi.h"

struct _cairo_surface;  // cairo_surface_t

namespace platform::gdi::testing {

// Writes the bitmap selected into dc (or the display context's screen) as an RGB PNG; false
// when there is nothing to write or the file cannot be written.
bool save_png(win::HDC dc, const std::string& path);
// A printer context of a w x h pixel page at dpi (32-bit colour, DT_RASPRINTER): EndPage hands the
// page to sink (the context and the page number from 1; save_png writes it) and clears it to white.
// Null for a page the raster limit refuses or a dpi of 0 or less.
using page_sink = std::function<void(win::HDC dc, int page)>;
win::HDC create_printer_dc(int w, int h, int dpi, page_sink sink);
// The pages of a printer context as the pages of a PDF file drawn by cairo, each of the printer's
// page size (w x h pixels at dpi); a sink calls add(dc) for every page, close() finishes the file.
class pdf_pages {
public:
    pdf_pages(const std::string& path, int w, int h, int dpi);
    ~pdf_pages();
    pdf_pages(const pdf_pages&) = delete;
    pdf_pages& operator=(const pdf_pages&) = delete;
    bool add(win::HDC dc);
    bool close();

private:
    ::_cairo_surface* surface_;
    double scale_;
};

// GDI objects alive now, stock objects left out: a test that ends with more has leaked handles.
std::size_t live_object_count();

// A white w x h memory bitmap compatible with the screen, selected into its own context `m`:
// what a test draws into and reads back with GetPixel.
struct canvas {
    win::HDC screen = win::GetDC(nullptr);
    win::HBITMAP bm;
    win::HDC m = win::CreateCompatibleDC(screen);
    win::HGDIOBJ old;
    canvas(int w, int h) : bm(win::CreateCompatibleBitmap(screen, w, h)) {
        old = win::SelectObject(m, bm);
        win::RECT all{0, 0, w, h};
        win::FillRect(m, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
    }
    ~canvas() {
        win::SelectObject(m, old);
        win::DeleteDC(m);
        win::DeleteObject(bm);
        win::ReleaseDC(nullptr, screen);
    }
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;
};

}  // namespace platform::gdi::testing
