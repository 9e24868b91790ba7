// Helpers of the XMP tests: a metadata callback that writes the item tree as compact text, and the
// output of a peer tool.
#pragma once

#include <cstdio>
#include <string>

#include <pxcore/pxio.h>

namespace xmp_test {

// Group starts as "name{", group ends as "}", values as "name=text;" (ids left out), so that a
// packet's tree reads as one line: XMP{U{about=;Namespace{Prefix=dc;URI=U;}Properties{...}}}.
struct tree_sink {
    std::string text;
    int open = 0;
    static int32_t get(void* user, IO_metad_item* item) {
        auto* self = static_cast<tree_sink*>(user);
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
