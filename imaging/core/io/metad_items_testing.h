#pragma once
// The application's side of the metadata item callbacks: items handed to a writer one after another
// (item-add) and the items a reader reports (item-get), values kept as bytes. Header-only, so that
// programs opening the finished library by path use it too; they pass a value size of their own,
// the others the library's metad_value_size.

#include <pxcore/pxio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pxcore_testing {

// Bytes of one value of an item type (0 or less counts as 1).
using metad_value_size_fn = int32_t (*)(int32_t type);

struct metad_record {
    std::string name;
    int32_t id = 0, level = 0, type = 0, count = 0;
    std::vector<uint8_t> value;
};

// The count values an item carries, or none.
inline std::vector<uint8_t> metad_value_bytes(const IO_metad_item& it, metad_value_size_fn value_size) {
    if (!it.value || it.count <= 0) return {};
    const auto* p = static_cast<const uint8_t*>(it.value);
    return {p, p + static_cast<size_t>(std::max(value_size(it.type), 1)) * static_cast<size_t>(it.count)};
}

// An item-add answer from a record (no value for an empty one).
inline void metad_hand_over(const metad_record& r, IO_metad_item* out) {
    out->name = r.name.c_str();
    out->id = r.id;
    out->level = r.level;
    out->value = r.value.empty() ? nullptr : r.value.data();
    out->type = r.type;
    out->count = r.count;
}

// Hands `given` out to item-add, records item-get's reports in `reported`, answers no offer.
struct metad_items {
    explicit metad_items(metad_value_size_fn size, std::vector<metad_record> items = {})
        : value_size(size), given(std::move(items)) {}
    metad_value_size_fn value_size = nullptr;
    std::vector<metad_record> given;
    std::vector<metad_record> reported;
    size_t next = 0;

    static int32_t add(void* user, IO_metad_item* out) {
        auto* self = static_cast<metad_items*>(user);
        if (self->next >= self->given.size()) return 0;
        metad_hand_over(self->given[self->next++], out);
        return 1;
    }
    static int32_t set(void*, IO_metad_item*) { return 0; }
    static int32_t get(void* user, IO_metad_item* in) {
        auto* self = static_cast<metad_items*>(user);
        self->reported.push_back({in->name ? in->name : "", in->id, in->level, in->type, in->count,
                                  metad_value_bytes(*in, self->value_size)});
        return 0;
    }
};

// The first group named name of a report (opened at level 1, closed at level 3), as an application
// hands it back: a load reports for its header read too, so later copies are left out.
inline std::vector<metad_record> metad_first_group(const std::vector<metad_record>& all, const std::string& name) {
    std::vector<metad_record> out;
    for (const metad_record& i : all) {
        if (out.empty() && !(i.level == 1 && i.name == name)) continue;
        out.push_back(i);
        if (i.level == 3 && i.name == name) break;
    }
    return out;
}

}  // namespace pxcore_testing
