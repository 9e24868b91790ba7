// A stand-in of the vector drawing component "VECT", which is not part of the library: the
// function table of pxcore/pxvect.h over drawings that keep every object and record every call,
// and the vector filter of format 68 that frees and copies them. It cannot rasterise.
//
// Built with PXVECT_COMPONENT it is the component libpxvect.so: "VECT.all" is the table,
// "VECT.VECT_live" counts the living drawings and "VECT.VECT_svg_write" (path) writes the last one
// made as SVG. Without it the same code is linked into a test or fuzz program (vect_component.h).
#include "vect_component.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The id is used twice and must agree: filter reports it at registration, and CPb_VECT_done
// removes the filter by it.
constexpr int32_t kFormat = 68;
constexpr int32_t kBadArgument = -3330;
constexpr int32_t kNoMemory = -1000;

// Raised by drawing_create and data_dup and lowered by drawing_release, so a test that frees
// everything it made or copied ends at the count it began with.
int g_live = 0;
// Borrowed, not owned. Only drawing_create sets it, so a copy made by data_dup does not become the
// last drawing.
const vect_drawing* g_last = nullptr;

// The result points into the vector, and a later object_add may move the elements. Each function
// therefore looks the object up again by index and keeps no pointer between calls.
vect_object* object_of(vect_drawing* d, int32_t object) {
    if (!d || object < 0 || static_cast<size_t>(object) >= d->objects.size()) return nullptr;
    return &d->objects[static_cast<size_t>(object)];
}

int32_t drawing_create(vect_drawing** out) {
    if (!out) return kBadArgument;
    *out = new (std::nothrow) vect_drawing;
    if (!*out) return kNoMemory;
    (*out)->calls.push_back("drawing_create");
    ++g_live;
    g_last = *out;
    return 0;
}

// Both ways to free a drawing, the table's delete and the filter's data_free, end here, which
// keeps the count and g_last right for either.
void drawing_release(vect_drawing* d) {
    if (!d) return;
    // Cleared before the delete, or last and the SVG writer would go on to read a freed drawing.
    if (g_last == d) g_last = nullptr;
    delete d;
    --g_live;
}

void drawing_delete(vect_drawing* d) { drawing_release(d); }

int32_t layer_add(vect_drawing* d, const char* name, int32_t* layer) {
    if (!d || !layer) return kBadArgument;
    d->calls.push_back("layer_add");
    // A null name is stored as an empty string, because a std::string must not be built from a
    // null pointer.
    d->layers.push_back(name ? name : "");
    *layer = static_cast<int32_t>(d->layers.size() - 1);
    return 0;
}

int32_t background_set(vect_drawing* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (!d) return kBadArgument;
    d->calls.push_back("background_set");
    d->has_background = true;
    d->background[0] = r, d->background[1] = g, d->background[2] = b, d->background[3] = a;
    return 0;
}

int32_t object_add(vect_drawing* d, int32_t layer, int32_t kind, int32_t* object) {
    // The layer must already exist, so layer_add comes before the first object. A rejected call
    // leaves neither an object nor an entry in calls.
    if (!d || !object || layer < 0 || static_cast<size_t>(layer) >= d->layers.size()) return kBadArgument;
    // With only these three kinds let in, the rest of the code can treat whatever is not a text as
    // a list of points.
    if (kind != VECT_OBJECT_LINE && kind != VECT_OBJECT_POLYLINE && kind != VECT_OBJECT_TEXT) return kBadArgument;
    d->calls.push_back("object_add");
    vect_object o;
    o.layer = layer;
    o.kind = kind;
    // Objects are only ever appended, so the index handed out stays valid for the life of the
    // drawing.
    d->objects.push_back(o);
    *object = static_cast<int32_t>(d->objects.size() - 1);
    return 0;
}

int32_t object_color_set(vect_drawing* d, int32_t object, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    vect_object* o = object_of(d, object);
    if (!o) return kBadArgument;
    d->calls.push_back("object_color_set");
    o->color[0] = r, o->color[1] = g, o->color[2] = b, o->color[3] = a;
    return 0;
}

int32_t object_font_set(vect_drawing* d, int32_t object, const char* face, int32_t weight, double a, double b) {
    vect_object* o = object_of(d, object);
    if (!o || !face || o->kind != VECT_OBJECT_TEXT) return kBadArgument;
    d->calls.push_back("object_font_set");
    o->face = face;
    o->weight = weight;
    // The two sizes have different uses: extent_of takes size_a as the width of one character and
    // size_b as the height, and svg writes size_b as the font size.
    o->size_a = a;
    o->size_b = b;
    return 0;
}

int32_t text_set(vect_drawing* d, int32_t object, double x, double y, const char* text) {
    vect_object* o = object_of(d, object);
    if (!o || !text || o->kind != VECT_OBJECT_TEXT) return kBadArgument;
    d->calls.push_back("text_set");
    o->x = x;
    o->y = y;
    o->text = text;
    return 0;
}

int32_t points_add(vect_drawing* d, int32_t object, const vect_point* points, int64_t count) {
    vect_object* o = object_of(d, object);
    if (!o || count < 0 || (count > 0 && !points) || o->kind == VECT_OBJECT_TEXT) return kBadArgument;
    // The limit of two points holds over all calls together: a line with one point refuses two
    // more, since 1 + 2 > 2, and keeps the one it has. A polyline has no such limit.
    if (o->kind == VECT_OBJECT_LINE && o->points.size() + static_cast<size_t>(count) > 2) return kBadArgument;
    d->calls.push_back("points_add");
    try {
        // A count of 0 with null points passes the checks and inserts an empty range; the call is
        // still recorded.
        o->points.insert(o->points.end(), points, points + count);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return 0;
}

// Replaces the earlier scale and does not multiply with it. The stored points stay as given,
// because drawn applies scale and translation each time they are read.
int32_t object_scale_set(vect_drawing* d, int32_t object, double x, double y) {
    vect_object* o = object_of(d, object);
    if (!o) return kBadArgument;
    d->calls.push_back("object_scale_set");
    o->scale_x = x;
    o->scale_y = y;
    return 0;
}

int32_t object_translate_set(vect_drawing* d, int32_t object, double dx, double dy) {
    vect_object* o = object_of(d, object);
    if (!o) return kBadArgument;
    d->calls.push_back("object_translate_set");
    o->dx = dx;
    o->dy = dy;
    return 0;
}

// The bounds as drawn; a text counts as a box of its character width by its height from where it
// stands.
bool extent_of(const vect_drawing& d, double* box) {
    // While this is false the box has not been touched, so a caller must fill it beforehand with
    // what it wants for an empty drawing.
    bool any = false;
    auto take = [&](double x, double y) {
        // The first point sets both corners. Starting from the caller's values would pull them
        // into the bounds: points (5,5) and (7,9) must give 5,5,7,9 and not 0,0,7,9.
        if (!any) {
            box[0] = box[2] = x, box[1] = box[3] = y;
            any = true;
            return;
        }
        box[0] = std::fmin(box[0], x), box[1] = std::fmin(box[1], y);
        box[2] = std::fmax(box[2], x), box[3] = std::fmax(box[3], y);
    };
    for (const vect_object& o : d.objects) {
        if (o.kind == VECT_OBJECT_TEXT) {
            const vect_point at = o.drawn({o.x, o.y});
            take(at.x, at.y);
            // The scale moves the anchor but does not change the character sizes. Three bytes of
            // text with size_a 2 and size_b 10, drawn at (1,1), reach to (7,11).
            take(at.x + o.size_a * static_cast<double>(o.text.size()), at.y + o.size_b);
            continue;
        }
        for (const vect_point& p : o.points) {
            const vect_point at = o.drawn(p);
            take(at.x, at.y);
        }
    }
    return any;
}

int32_t extent_get(vect_drawing* d, double* left, double* bottom, double* right, double* top) {
    if (!d || !left || !bottom || !right || !top) return kBadArgument;
    d->calls.push_back("extent_get");
    double box[4] = {0, 0, 0, 0};
    // The result can be ignored: with nothing to measure the box keeps its zeros, and the caller
    // gets four zeros and success.
    extent_of(*d, box);
    *left = box[0], *bottom = box[1], *right = box[2], *top = box[3];
    return 0;
}

int32_t view_set(vect_drawing* d, double cx, double cy, double w, double h) {
    // Written as a negated comparison so that NaN is refused along with negative sizes; w < 0
    // would let NaN through. Zero is accepted.
    if (!d || !(w >= 0) || !(h >= 0)) return kBadArgument;
    d->calls.push_back("view_set");
    d->has_view = true;
    d->view[0] = cx, d->view[1] = cy, d->view[2] = w, d->view[3] = h;
    return 0;
}

// The entries are matched by position, so their order must follow the fields of
// vect_function_table. The first holds the table's size in bytes.
const vect_function_table kTable = {
    sizeof(vect_function_table),
    drawing_create,
    drawing_delete,
    layer_add,
    background_set,
    object_add,
    object_color_set,
    object_font_set,
    text_set,
    points_add,
    object_scale_set,
    object_translate_set,
    extent_get,
    view_set,
};

// Vector filter functions: each takes its own parameter record.
int32_t data_free(void* params) {
    // The parameter is the address of the data pointer. It is set to null after the release, so a
    // second call with the same slot does nothing.
    auto* slot = static_cast<void**>(params);
    if (slot && *slot) {
        drawing_release(static_cast<vect_drawing*>(*slot));
        *slot = nullptr;
    }
    return 0;
}

int32_t data_dup(void* params) {
    auto* p = static_cast<void**>(params);  // {source, copy}
    if (!p || !p[0]) return kBadArgument;
    // The copy constructor duplicates all of the drawing, including its recorded calls, so the
    // copy's log begins with the history of its source. Whoever receives it in p[1] has to free
    // it.
    auto* copy = new (std::nothrow) vect_drawing(*static_cast<const vect_drawing*>(p[0]));
    if (!copy) return kNoMemory;
    ++g_live;
    p[1] = copy;
    return 0;
}

void append_number(std::string* out, double v) {
    char text[32];
    // NaN and infinity would print as words that are not SVG numbers, so they become 0. Six
    // significant digits are kept: 1234567 is written as 1.23457e+06.
    std::snprintf(text, sizeof(text), "%.6g", std::isfinite(v) ? v : 0.0);
    *out += text;
}

// Text as XML character data: markup characters escaped, bytes above 127 taken as Latin-1 (the
// default character set of the data the stand-in is handed), control characters left out.
void append_text(std::string* out, const std::string& text) {
    // The loop variable has to be unsigned: where char is signed, a byte such as 0xE9 would be
    // negative and miss the 0x80 test. Here it comes out as &#233;.
    for (unsigned char c : text) {
        if (c == '<')
            *out += "&lt;";
        else if (c == '>')
            *out += "&gt;";
        else if (c == '&')
            *out += "&amp;";
        else if (c == '"')
            *out += "&quot;";
        else if (c >= 0x80)
            *out += "&#" + std::to_string(c) + ";";
        else if (c >= 0x20 || c == '\t')
            *out += static_cast<char>(c);
    }
}

// Only red, green and blue go into the text, so {255, 128, 0} gives "#ff8000". For objects, svg
// writes the alpha as a separate opacity.
std::string colour(const uint8_t* c) {
    char text[16];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

}  // namespace

namespace vect_stand_in {

const vect_function_table* table() { return &kTable; }
int live() { return g_live; }
const vect_drawing* last() { return g_last; }

// Answers a registration query by query: query 1 yields the format id, and any other yields a
// function pointer written to out. The size checks come before each write.
int32_t filter(int32_t format, int32_t query, int64_t, int64_t, void* out, int32_t out_size) {
    if (!out) return kBadArgument;
    if (query == 1) {
        if (out_size < 4) return kBadArgument;
        std::memcpy(out, &kFormat, 4);
        // Success is reported only for format 0, which ORb_vectman_filter_register passes when it
        // asks for the id.
        return format == 0 ? 0 : -1;
    }
    if (out_size < static_cast<int32_t>(sizeof(void*))) return kBadArgument;
    // A query without a function writes null and still returns 0. An error here would end the
    // registration; with null, a later call through ORb_vectman_call simply gets -511.
    int32_t (*fn)(void*) = nullptr;
    if (query == 3) fn = data_free;
    if (query == 4) fn = data_dup;
    std::memcpy(out, &fn, sizeof(fn));
    return 0;
}

std::string svg(const vect_drawing& d) {
    // This unit box remains when there is neither a view nor anything to measure.
    double box[4] = {0, 0, 1, 1};
    if (d.has_view) {
        // The view is stored as centre and size, the box as two corners: centre (10,10) with size
        // 4 by 6 gives 8,7 to 12,13.
        box[0] = d.view[0] - d.view[2] / 2, box[1] = d.view[1] - d.view[3] / 2;
        box[2] = d.view[0] + d.view[2] / 2, box[3] = d.view[1] + d.view[3] / 2;
    } else {
        extent_of(d, box);
    }
    // A horizontal or vertical line has an extent of zero in one direction, and SVG draws nothing
    // for a viewBox of zero width or height, so 1 is used instead.
    const double width = box[2] - box[0] > 0 ? box[2] - box[0] : 1;
    const double height = box[3] - box[1] > 0 ? box[3] - box[1] : 1;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    append_number(&out, width);
    out += "\" height=\"";
    append_number(&out, height);
    out += "\" viewBox=\"";
    append_number(&out, box[0]);
    out += " ";
    // SVG's y grows downwards, so every y is negated and the top edge becomes the smallest. A box
    // from y 7 to 13 starts at -13 and, 6 high, ends at -7.
    append_number(&out, -box[3]);
    out += " ";
    append_number(&out, width);
    out += " ";
    append_number(&out, height);
    out += "\">\n";
    if (d.has_background) {
        out += "<rect x=\"";
        append_number(&out, box[0]);
        out += "\" y=\"";
        append_number(&out, -box[3]);
        out += "\" width=\"";
        append_number(&out, width);
        out += "\" height=\"";
        append_number(&out, height);
        out += "\" fill=\"" + colour(d.background) + "\"/>\n";
    }
    // Elements are written in the order the objects were added, and SVG paints later ones over
    // earlier ones. The layer index has no influence on the output.
    for (const vect_object& o : d.objects) {
        const std::string paint = colour(o.color);
        // Scales the alpha byte to the range 0 to 1: 255 gives "1.000000" and 128 gives
        // "0.501961".
        const std::string opacity = std::to_string(o.color[3] / 255.0);
        if (o.kind == VECT_OBJECT_TEXT) {
            const vect_point at = o.drawn({o.x, o.y});
            out += "<text x=\"";
            append_number(&out, at.x);
            out += "\" y=\"";
            append_number(&out, -at.y);
            out += "\" font-family=\"";
            append_text(&out, o.face);
            out += "\" font-weight=\"" + std::to_string(o.weight) + "\" font-size=\"";
            append_number(&out, o.size_b);
            out += "\" fill=\"" + paint + "\" fill-opacity=\"" + opacity + "\">";
            append_text(&out, o.text);
            out += "</text>\n";
            continue;
        }
        // An object that was added but never given points yields no element.
        if (o.points.empty()) continue;
        out += "<polyline fill=\"none\" stroke-width=\"1\" stroke=\"" + paint + "\" stroke-opacity=\"" + opacity +
               "\" points=\"";
        for (size_t i = 0; i < o.points.size(); ++i) {
            const vect_point at = o.drawn(o.points[i]);
            if (i) out += " ";
            append_number(&out, at.x);
            out += ",";
            append_number(&out, -at.y);
        }
        out += "\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace vect_stand_in

#ifdef PXVECT_COMPONENT

#include <pxcore/pxcomponent.h>

#define PXVECT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using filter_register_fn = int32_t (*)(int32_t (*)(int32_t, int32_t, int64_t, int64_t, void*, int32_t));
using filter_unregister_fn = int32_t (*)(int32_t, int32_t);

filter_unregister_fn g_unregister = nullptr;

int32_t live_direct() { return g_live; }
int32_t live_args(const uint64_t*) { return g_live; }

// Arguments: the file's path. 0, -1 without a drawing, -2 when the file cannot be written.
int32_t svg_write_args(const uint64_t* slots) {
    const char* path = reinterpret_cast<const char*>(static_cast<uintptr_t>(slots[0]));
    // g_last is null before the first drawing and again once the last one made is freed, so the
    // file must be written while that drawing lives.
    if (!g_last || !path) return -1;
    const std::string text = vect_stand_in::svg(*g_last);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return -2;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may fail to reach the disk only at that point.
    return std::fclose(f) == 0 && written ? 0 : -2;
}

}  // namespace

PXVECT_EXPORT int32_t CPb_VECT_attach(comm_component* component, comm_function_register_fn reg) {
    // All three registrations run before a status is looked at, and the first failure is returned.
    // The entry "all" carries the address of kTable in a function pointer's type: a user must cast
    // it back to the table and never call it.
    const int32_t steps[] = {
        reg(component, "all", reinterpret_cast<comm_direct_fn>(const_cast<vect_function_table*>(&kTable)), nullptr),
        reg(component, "VECT_live", reinterpret_cast<comm_direct_fn>(live_direct), live_args),
        reg(component, "VECT_svg_write", nullptr, svg_write_args),
    };
    for (int32_t s : steps) {
        if (s != 0) return s;
    }
    return 0;
}

PXVECT_EXPORT int32_t CPb_VECT_init(comm_entry_resolve_fn resolve) {
    comm_direct_fn reg = nullptr, unreg = nullptr;
    // Both names must resolve before anything is registered, so the filter is never added without
    // the means to remove it again.
    if (resolve("CORE.ORb_vectman_filter_register", &reg, "VECT") != 0 || !reg ||
        resolve("CORE.ORb_vectman_filter_unregister", &unreg, "VECT") != 0 || !unreg)
        return -552;
    g_unregister = reinterpret_cast<filter_unregister_fn>(unreg);
    return reinterpret_cast<filter_register_fn>(reg)(vect_stand_in::filter);
}

PXVECT_EXPORT void CPb_VECT_done() {
    // Mode 0 selects by format id. The manager's entry holds pointers into this component, so it
    // has to go before the component is unloaded.
    if (g_unregister) g_unregister(0, kFormat);
    // Cleared so that a second call does not unregister again.
    g_unregister = nullptr;
}

PXVECT_EXPORT int32_t CPb_VECT_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                        const char** date, const char** description) {
    if (name) *name = "VECT";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 0;
    if (date) *date = "Dec 20 2026";
    if (description) *description = "Stand-in of the vector drawing component";
    return 0;
}

#endif
