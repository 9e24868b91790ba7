// A test stand-in of the outside annotation component "ART": the function table that the DICOM
// component asks for as "ART.all" (16 slots, slot 1 unused), over marks kept in memory per image,
// each with its 164-byte attribute record and named items. Every call is written to a journal,
// one line each, which "ART.ART_journal" hands out; "ART.ART_reset" forgets marks and journal,
// "ART.ART_mark_count" counts an image's marks. Rendering draws the set bits of bitmap marks
// ("OiDIB") and the vertices of polylines into an 8-bit grey image as 255; the other mark kinds
// draw nothing. It reaches the core only through CORE names.
#include <pxcore/pxcomponent.h>
#include <pxcore/pximage.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define ART_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kAttributeSize = 164;

struct mark {
    int32_t id;
    uint8_t attributes[kAttributeSize];
    std::map<std::string, std::vector<uint8_t>> items;
};

// The core's own functions, called through their exact types.
using row_pointer_fn = void* (*)(HIORRA image, int64_t row);
using dimension_fn = int64_t (*)(HIORRA image);

// The state outlives the library's static destructors: the core may call done after them at exit.
struct state {
    std::mutex lock;
    std::map<void*, std::vector<mark>> marks;
    std::string journal;
};
state& g = *new state;
std::mutex& g_lock = g.lock;
std::map<void*, std::vector<mark>>& g_marks = g.marks;
std::string& g_journal = g.journal;
int32_t g_next_id = 1;
int32_t g_state = 0;
row_pointer_fn g_row = nullptr;
dimension_fn g_width = nullptr;
dimension_fn g_height = nullptr;
dimension_fn g_depth = nullptr;

void note(const std::string& line) { g_journal += line + "\n"; }

int32_t get32(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

std::string attribute_text(const uint8_t* a) {
    char text[96];
    std::snprintf(text, sizeof(text), "type=%d rect=%d,%d,%d,%d colour=%u,%u,%u", get32(a), get32(a + 4), get32(a + 8),
                  get32(a + 12), get32(a + 16), a[20], a[21], a[22]);
    return text;
}

mark* find(void* image, int32_t id) {
    auto it = g_marks.find(image);
    if (it == g_marks.end()) return nullptr;
    for (mark& m : it->second)
        if (m.id == id) return &m;
    return nullptr;
}

// ---- the table's slots ------------------------------------------------------------------------

int32_t create_mark(void* image, const uint8_t* attributes, int32_t* id) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!attributes || !id) return -3330;
    mark m{};
    m.id = g_next_id++;
    std::memcpy(m.attributes, attributes, kAttributeSize);
    g_marks[image].push_back(m);
    *id = m.id;
    note("create " + attribute_text(attributes));
    return 0;
}

int32_t first_mark(void* image, int32_t* id, void*) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_marks.find(image);
    *id = it == g_marks.end() || it->second.empty() ? -1 : it->second.front().id;
    return 0;
}

int32_t next_mark(void* image, int32_t* id, void*) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_marks.find(image);
    if (it == g_marks.end()) {
        *id = -1;
        return 0;
    }
    const std::vector<mark>& list = it->second;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == *id) {
            *id = i + 1 < list.size() ? list[i + 1].id : -1;
            return 0;
        }
    }
    *id = -1;
    return 0;
}

int32_t get_attributes(void* image, int32_t id, uint8_t* out) {
    std::lock_guard<std::mutex> hold(g_lock);
    const mark* m = find(image, id);
    if (!m || !out) return -3330;
    std::memcpy(out, m->attributes, kAttributeSize);
    return 0;
}

int32_t get_item(void* image, int32_t id, const char* name, void* buffer, int32_t* size) {
    std::lock_guard<std::mutex> hold(g_lock);
    const mark* m = find(image, id);
    if (!m || !name || !size) return -3330;
    auto it = m->items.find(name);
    const int32_t have = it == m->items.end() ? 0 : static_cast<int32_t>(it->second.size());
    if (!buffer) {
        *size = have;
        return 0;
    }
    const int32_t n = *size < have ? *size : have;
    if (n > 0) std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(n));
    *size = n;
    return 0;
}

int32_t set_attributes(void* image, int32_t id, const uint8_t* attributes) {
    std::lock_guard<std::mutex> hold(g_lock);
    mark* m = find(image, id);
    if (!m || !attributes) return -3330;
    std::memcpy(m->attributes, attributes, kAttributeSize);
    note("attributes " + std::to_string(id) + " " + attribute_text(attributes));
    return 0;
}

int32_t delete_mark(void* image, int32_t id) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_marks.find(image);
    if (it == g_marks.end()) return -3330;
    for (auto m = it->second.begin(); m != it->second.end(); ++m) {
        if (m->id == id) {
            it->second.erase(m);
            note("delete " + std::to_string(id));
            return 0;
        }
    }
    return -3330;
}

// Bitmap items carry their own size in their header; the caller may pass any size for them.
int64_t bitmap_size(const uint8_t* data) {
    const int32_t width = get32(data + 4), height = get32(data + 8);
    const int32_t bits = data[14] | data[15] << 8;
    if (get32(data) != 40 || width <= 0 || height <= 0 || bits != 1) return -1;
    const int64_t stride = (int64_t{width} + 31) / 32 * 4;
    return 48 + stride * height;
}

int32_t set_item(void* image, int32_t, int32_t, int32_t id, const char* name, const void* data, int32_t size) {
    std::lock_guard<std::mutex> hold(g_lock);
    mark* m = find(image, id);
    if (!m || !name || (!data && size > 0) || size < 0) return -3330;
    int64_t n = size;
    if (std::strcmp(name, "OiDIB") == 0 && data) n = bitmap_size(static_cast<const uint8_t*>(data));
    if (n < 0) return -3330;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m->items[name].assign(bytes, bytes + n);
    std::string line = "item " + std::to_string(id) + " " + name + " " + std::to_string(n);
    if (std::strcmp(name, "OiGroup") == 0 && n > 0)
        line +=
            " " + std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), n));
    note(line);
    return 0;
}

bool in_group(const mark& m, const char* group) {
    auto it = m.items.find("OiGroup");
    if (it == m.items.end()) return false;
    const std::string name(reinterpret_cast<const char*>(it->second.data()),
                           strnlen(reinterpret_cast<const char*>(it->second.data()), it->second.size()));
    return name == group;
}

int32_t for_each_in_group(void* image, const uint8_t* block, int32_t (*callback)(void*, int32_t, void*), void* user) {
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!block || !callback) return -3330;
        const std::string group(reinterpret_cast<const char*>(block),
                                strnlen(reinterpret_cast<const char*>(block), 20));
        char colour[32];
        std::snprintf(colour, sizeof(colour), " colour=%u,%u,%u", block[20], block[21], block[22]);
        note("group " + group + colour);
        auto it = g_marks.find(image);
        if (it != g_marks.end())
            for (const mark& m : it->second)
                if (in_group(m, group.c_str())) ids.push_back(m.id);
    }
    for (int32_t id : ids) {
        const int32_t rc = callback(image, id, user);
        if (rc != 0) return rc;
    }
    return 0;
}

void plot(void* image, int64_t x, int64_t y) {
    HIORRA page = static_cast<HIORRA>(image);
    if (x < 0 || y < 0 || x >= g_width(page) || y >= g_height(page)) return;
    static_cast<uint8_t*>(g_row(page, y))[x] = 255;
}

void render_mark(void* image, const mark& m) {
    const int32_t left = get32(m.attributes + 4), top = get32(m.attributes + 8);
    const int32_t bottom = get32(m.attributes + 16);
    auto dib = m.items.find("OiDIB");
    if (get32(m.attributes) == 1 && dib != m.items.end() && dib->second.size() >= 48) {
        const uint8_t* d = dib->second.data();
        const int64_t width = get32(d + 4), height = get32(d + 8);
        const int64_t stride = (width + 31) / 32 * 4;
        if (width <= 0 || height <= 0 || static_cast<int64_t>(dib->second.size()) < 48 + stride * height) return;
        // Rows stored bottom-up; the bitmap's last row sits on the mark's bottom edge.
        const int64_t y0 = int64_t{bottom} - height;
        for (int64_t r = 0; r < height; ++r) {
            const uint8_t* row = d + 48 + (height - 1 - r) * stride;
            for (int64_t c = 0; c < width; ++c)
                if (row[c / 8] & (0x80 >> (c % 8))) plot(image, left + c, y0 + r);
        }
        return;
    }
    auto points = m.items.find("OiAnoDat");
    if (points == m.items.end() || points->second.size() < 8) return;
    const int32_t n = get32(points->second.data());
    const int32_t type = get32(m.attributes);
    // Only polylines list their points; the other kinds carry the count alone.
    if (type != 500 && type != 502 && type != 517) return;
    for (int32_t i = 0; i < n && 8 + 16 * (int64_t{i} + 1) <= static_cast<int64_t>(points->second.size()); ++i) {
        int64_t xy[2];
        std::memcpy(xy, points->second.data() + 8 + 16 * i, 16);
        plot(image, xy[0] + left, xy[1] + top);
    }
}

int32_t render(void* image, int32_t, int32_t, int32_t mode, const char* group, int32_t) {
    std::vector<mark> drawn;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        note(std::string("render ") + std::to_string(mode) + " " + (group ? group : ""));
        if (!g_row || !g_width || !g_height || !g_depth || g_depth(static_cast<HIORRA>(image)) != 8) return -3210;
        auto it = g_marks.find(image);
        if (it != g_marks.end())
            for (const mark& m : it->second)
                if (!group || in_group(m, group)) drawn.push_back(m);
    }
    for (const mark& m : drawn) render_mark(image, m);
    return 0;
}

int32_t begin(void*, int32_t* state) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (state) *state = ++g_state;
    note("begin");
    return 0;
}

int32_t end(void*, int32_t) {
    std::lock_guard<std::mutex> hold(g_lock);
    note("end");
    return 0;
}

// The saved form: int64 total size, int32 mark count, then per mark its attributes, its item
// count and per item a NUL-terminated name, an int64 size and the bytes.
std::vector<uint8_t> serialise(void* image) {
    std::vector<uint8_t> out(12, 0);
    auto put = [&out](const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    int32_t count = 0;
    auto it = g_marks.find(image);
    if (it != g_marks.end()) {
        for (const mark& m : it->second) {
            ++count;
            put(m.attributes, kAttributeSize);
            const int32_t items = static_cast<int32_t>(m.items.size());
            put(&items, 4);
            for (const auto& [name, bytes] : m.items) {
                put(name.c_str(), name.size() + 1);
                const int64_t n = static_cast<int64_t>(bytes.size());
                put(&n, 8);
                put(bytes.data(), bytes.size());
            }
        }
    }
    const int64_t total = static_cast<int64_t>(out.size());
    std::memcpy(out.data(), &total, 8);
    std::memcpy(out.data() + 8, &count, 4);
    return out;
}

int32_t saved_size(void* image, int64_t* size) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!size) return -3330;
    *size = static_cast<int64_t>(serialise(image).size());
    note("saved size");
    return 0;
}

int32_t save(void* image, void* buffer, int64_t size) {
    std::lock_guard<std::mutex> hold(g_lock);
    const std::vector<uint8_t> bytes = serialise(image);
    if (!buffer || size < static_cast<int64_t>(bytes.size())) return -3330;
    std::memcpy(buffer, bytes.data(), bytes.size());
    note("save");
    return 0;
}

int32_t load(void* image, int32_t, int32_t, const void* buffer, int32_t) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!buffer) return -3330;
    const auto* b = static_cast<const uint8_t*>(buffer);
    int64_t total = 0;
    int32_t count = 0;
    std::memcpy(&total, b, 8);
    std::memcpy(&count, b + 8, 4);
    int64_t at = 12;
    std::vector<mark>& list = g_marks[image];
    for (int32_t i = 0; i < count && at + kAttributeSize + 4 <= total; ++i) {
        mark m{};
        m.id = g_next_id++;
        std::memcpy(m.attributes, b + at, kAttributeSize);
        at += kAttributeSize;
        int32_t items = 0;
        std::memcpy(&items, b + at, 4);
        at += 4;
        for (int32_t k = 0; k < items && at < total; ++k) {
            const std::string name(reinterpret_cast<const char*>(b + at));
            at += static_cast<int64_t>(name.size()) + 1;
            int64_t n = 0;
            std::memcpy(&n, b + at, 8);
            at += 8;
            if (n < 0 || at + n > total) return -3330;
            m.items[name].assign(b + at, b + at + n);
            at += n;
        }
        list.push_back(std::move(m));
    }
    note("load " + std::to_string(count));
    return 0;
}

const comm_direct_fn kTable[16] = {
    reinterpret_cast<comm_direct_fn>(create_mark),
    nullptr,
    reinterpret_cast<comm_direct_fn>(first_mark),
    reinterpret_cast<comm_direct_fn>(next_mark),
    reinterpret_cast<comm_direct_fn>(get_attributes),
    reinterpret_cast<comm_direct_fn>(get_item),
    reinterpret_cast<comm_direct_fn>(set_attributes),
    reinterpret_cast<comm_direct_fn>(delete_mark),
    reinterpret_cast<comm_direct_fn>(set_item),
    reinterpret_cast<comm_direct_fn>(for_each_in_group),
    reinterpret_cast<comm_direct_fn>(render),
    reinterpret_cast<comm_direct_fn>(begin),
    reinterpret_cast<comm_direct_fn>(end),
    reinterpret_cast<comm_direct_fn>(save),
    reinterpret_cast<comm_direct_fn>(load),
    reinterpret_cast<comm_direct_fn>(saved_size),
};

// ---- the test rows ------------------------------------------------------------------------------

const char* journal() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_journal.c_str();
}

void reset() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_marks.clear();
    g_journal.clear();
    g_next_id = 1;
}

int32_t mark_count(void* image) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_marks.find(image);
    return it == g_marks.end() ? 0 : static_cast<int32_t>(it->second.size());
}

int32_t reset_args(const uint64_t*) {
    reset();
    return 0;
}
int32_t mark_count_args(const uint64_t* a) { return mark_count(reinterpret_cast<void*>(static_cast<uintptr_t>(a[0]))); }

template <class F>
bool resolve_as(comm_entry_resolve_fn resolve, const char* name, F* out) {
    comm_direct_fn fn = nullptr;
    if (resolve(name, &fn, "ART") != 0 || !fn) return false;
    *out = reinterpret_cast<F>(fn);
    return true;
}

}  // namespace

ART_EXPORT int32_t CPb_ART_attach(comm_component* component, comm_function_register_fn reg) {
    // The row "all" is the address of the table, as callers of "ART.all" expect.
    int32_t rc = reg(component, "all", reinterpret_cast<comm_direct_fn>(const_cast<comm_direct_fn*>(kTable)), nullptr);
    if (rc == 0) rc = reg(component, "ART_journal", reinterpret_cast<comm_direct_fn>(journal), nullptr);
    if (rc == 0) rc = reg(component, "ART_reset", reinterpret_cast<comm_direct_fn>(reset), reset_args);
    if (rc == 0) rc = reg(component, "ART_mark_count", reinterpret_cast<comm_direct_fn>(mark_count), mark_count_args);
    return rc;
}

ART_EXPORT int32_t CPb_ART_init(comm_entry_resolve_fn resolve) {
    if (!resolve_as(resolve, "CORE.ORb_image_row_pointer_get", &g_row) ||
        !resolve_as(resolve, "CORE.ORb_width_get", &g_width) ||
        !resolve_as(resolve, "CORE.ORb_height_get", &g_height) ||
        !resolve_as(resolve, "CORE.ORb_bit_depth_get", &g_depth))
        return -552;
    return 0;
}

ART_EXPORT void CPb_ART_done() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_marks.clear();
    g_row = nullptr;
    g_width = g_height = g_depth = nullptr;
}

ART_EXPORT int32_t CPb_ART_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                    const char** date, const char** description) {
    if (name) *name = "ART";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 0;
    if (date) *date = "Dec 20 2026";
    if (description) *description = "Test annotation component";
    return 0;
}
