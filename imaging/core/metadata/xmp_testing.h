// Helpers of the XMP tests: a metadata callback that writes the item tree as compact text, and the
// output of a peer tool.
#pragma once

#include <pxcore/pxio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace xmp_test {

// Group starts as "name{", group ends as "}", values as "name=text;" (ids left out), so that a
// packet's tree reads as one line: XMP{U{about=;Namespace{Prefix=dc;URI=U;}Properties{...}}}.
struct item_copy {
    std::string name;
    int32_t id;
    int32_t level;
    std::string value;
};

struct tree_sink {
    std::string text;
    int open = 0;
    std::vector<item_copy> items;
    static int32_t get(void* user, IO_metad_item* item) {
        auto* self = static_cast<tree_sink*>(user);
        self->items.push_back({item->name, item->id, item->level,
                               item->value && item->level == 2 ? static_cast<const char*>(item->value) : ""});
        if (item->level == 1) {
            self->text += std::string(item->name) + "{";
            ++self->open;
        } else if (item->level == 3) {
            self->text += "}";
            --self->open;
        } else {
            self->text += std::string(item->name) + "=" +
                          (item->value ? std::string(static_cast<const char*>(item->value)) : "") + ";";
        }
        return 0;
    }
};

// Hands items to a writer through the item-add callback, one a call, then answers "no more".
struct item_source {
    std::vector<item_copy> items;
    size_t next = 0;
    static int32_t add(void* user, IO_metad_item* item) {
        auto* self = static_cast<item_source*>(user);
        if (self->next >= self->items.size()) return 0;
        const item_copy& c = self->items[self->next++];
        *item = IO_metad_item{"XMP", c.name.c_str(), c.id, c.level, nullptr, 0, 0, 0};
        if (c.level == 2) {
            item->value = c.value.c_str();
            item->type = 28;
            item->count = static_cast<int32_t>(c.value.size() + 1);
        }
        return 1;
    }
};

inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace xmp_test
