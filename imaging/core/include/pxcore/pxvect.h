// The function table of the vector drawing component "VECT", which is not part of the library:
// a component that is present hands its address out as the direct function of "VECT.all". The
// drawings it makes are the data of format 68 on vector pages; the component registers the
// vector filter of that format, which frees, copies and draws them.
//
// Coordinates are drawing units with y growing upwards. Objects belong to a layer; their scale
// and translation apply to their own points (scaled first, then moved). Every function returns 0
// or a negative code of the component's own.
#pragma once

#include <pxcore/pxdefs.h>

PX_EXTERN_C_BEGIN

typedef struct vect_drawing vect_drawing;

// Object kinds.
enum { VECT_OBJECT_LINE = 2, VECT_OBJECT_POLYLINE = 3, VECT_OBJECT_TEXT = 7 };

typedef struct vect_point {
    double x, y;
} vect_point;

typedef struct vect_function_table {
    uint32_t size;  // sizeof(vect_function_table) of the component's own build
    int32_t (*drawing_create)(vect_drawing** drawing);
    // For a drawing that was never handed to a page.
    void (*drawing_delete)(vect_drawing* drawing);
    int32_t (*layer_add)(vect_drawing* drawing, const char* name, int32_t* layer);
    int32_t (*background_set)(vect_drawing* drawing, uint8_t red, uint8_t green, uint8_t blue, uint8_t opacity);
    int32_t (*object_add)(vect_drawing* drawing, int32_t layer, int32_t kind, int32_t* object);
    int32_t (*object_color_set)(vect_drawing* drawing, int32_t object, uint8_t red, uint8_t green, uint8_t blue,
                                uint8_t opacity);
    // Face, weight (400 regular), character width and height.
    int32_t (*object_font_set)(vect_drawing* drawing, int32_t object, const char* face, int32_t weight, double size_a,
                               double size_b);
    int32_t (*text_set)(vect_drawing* drawing, int32_t object, double x, double y, const char* text);
    // Appends points to a line (two in all) or a polyline.
    int32_t (*points_add)(vect_drawing* drawing, int32_t object, const vect_point* points, int64_t count);
    int32_t (*object_scale_set)(vect_drawing* drawing, int32_t object, double x_factor, double y_factor);
    int32_t (*object_translate_set)(vect_drawing* drawing, int32_t object, double dx, double dy);
    // The bounds of every object as drawn.
    int32_t (*extent_get)(vect_drawing* drawing, double* left, double* bottom, double* right, double* top);
    // The part of the drawing a page shows: its centre and size.
    int32_t (*view_set)(vect_drawing* drawing, double centre_x, double centre_y, double width, double height);
} vect_function_table;

PX_EXTERN_C_END
