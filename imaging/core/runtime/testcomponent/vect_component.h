// The stand-in of the vector drawing component "VECT" (vect_component.cpp): its drawings record
// every call made through its function table and keep what was drawn, so that a test can read it
// back or look at it as SVG. Built as the component libpxvect.so (with PXVECT_COMPONENT), or into a
// test or fuzz program, which then binds the table and the vector filter itself.
#pragma once

#include <pxcore/pxvect.h>

#include <cstdint>
#include <string>
#include <vector>

struct vect_object {
    int32_t layer = 0;
    int32_t kind = 0;
    uint8_t color[4] = {0, 0, 0, 255};
    std::string face;
    int32_t weight = 0;
    double size_a = 0, size_b = 0;
    std::string text;
    double x = 0, y = 0;  // of a text
    std::vector<vect_point> points;
    double scale_x = 1, scale_y = 1;
    double dx = 0, dy = 0;

    // A point as drawn: scaled, then moved.
    vect_point drawn(const vect_point& p) const { return {p.x * scale_x + dx, p.y * scale_y + dy}; }
};

struct vect_drawing {
    std::vector<std::string> layers;
    bool has_background = false;
    uint8_t background[4] = {255, 255, 255, 255};
    std::vector<vect_object> objects;
    bool has_view = false;
    double view[4] = {0, 0, 0, 0};   // centre x, centre y, width, height
    std::vector<std::string> calls;  // the table's function names, in call order
};

namespace vect_stand_in {

const vect_function_table* table();
// The vector filter of format 68 over these drawings (runtime/vectman.h): frees and copies them.
int32_t filter(int32_t format, int32_t query, int64_t reserved1, int64_t reserved2, void* out, int32_t out_size);
// Drawings made (or copied) and not yet freed.
int live();
// The drawing made last, while it lives; else null.
const vect_drawing* last();
// The drawing as an SVG document of its view (the whole extent without one), y turned downwards.
std::string svg(const vect_drawing& drawing);

}  // namespace vect_stand_in
