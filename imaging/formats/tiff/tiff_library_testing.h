// What the TIFF tests of the finished libpxcore.so share: the library's entries under their own
// names (a fixture deriving from `library` calls the library, never the unit program's objects),
// the records of a call, the callback loads of the reader's own rows, and one-page TIFF files of
// given strips or tiles and entries.
#pragma once

#include <fcntl.h>
#include <pxcore/pxcore.h>
#include <pxcore/pxio.h>
#include <pxcore/pxloadcb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/shared_library_testing.h"

namespace tiff_library_testing {

using bytes = std::vector<uint8_t>;

// clang-format off
#define TIFF_LIBRARY_ENTRIES(X)                                                                            \
    X(PX_load_file) X(PX_load_mem) X(PX_load_mem_CB_ex) X(PX_load_FD_CB_ex) X(PX_load_mem_CB)               \
    X(PX_load_FD_CB) X(PX_save_file) X(PX_image_delete) X(PX_image_dimensions_get)                           \
    X(PX_image_channel_count_get) X(PX_image_colorspace_get) X(PX_image_bits_per_channel_get)                \
    X(PX_DIB_raster_size_get) X(PX_DIB_raster_get) X(PX_DIB_width_get) X(PX_DIB_height_get)                  \
    X(PX_DIB_bit_depth_get) X(PX_fltr_ctrl_set) X(PX_gctrl_item_set) X(PX_err_count_get)                     \
    X(PX_err_record_get) X(PX_info_get_ex) X(PX_info_get_mem_ex) X(PX_DIB_info_delete)                       \
    X(PX_fltr_metad_callback_set)
// clang-format on

struct library {
    pxcore_testing::shared_library lib;
#define TIFF_LIBRARY_ENTRY(name) decltype(&::name) name = lib.get<decltype(::name)>(#name);
    TIFF_LIBRARY_ENTRIES(TIFF_LIBRARY_ENTRY)
#undef TIFF_LIBRARY_ENTRY

    // Whether the library opened and holds every entry.
    bool complete() const {
        bool all = lib.handle != nullptr;
#define TIFF_LIBRARY_HELD(name) all = all && name != nullptr;
        TIFF_LIBRARY_ENTRIES(TIFF_LIBRARY_HELD)
#undef TIFF_LIBRARY_HELD
        return all;
    }

    // An image of the library, deleted with it.
    struct image_holder {
        const library* owner;
        HIORRA image = nullptr;
        explicit image_holder(const library* l) : owner(l) {}
        image_holder(const image_holder&) = delete;
        image_holder& operator=(const image_holder&) = delete;
        ~image_holder() {
            if (image) owner->PX_image_delete(image);
        }
    };

    // The records of the last call, " [code text]" each; "" when there are none.
    std::string records() const {
        std::string all;
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            int64_t code = 0;
            char text[160] = {};
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text,
                              sizeof text);
            all += " [" + std::to_string(code) + " " + text + "]";
        }
        return all;
    }

    // The first error's code, 0 when there is none.
    int64_t first_error() const {
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            int64_t code = 0;
            int32_t level = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr,
                              0);
            if (level == 0) return code;
        }
        return 0;
    }

    // The first error's code and text, "" when there is none.
    std::string first_refusal() const {
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            int64_t code = 0;
            int32_t level = 0;
            char text[128] = {};
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, text,
                              sizeof text);
            if (level == 0) return std::to_string(code) + " " + text;
        }
        return "";
    }

    // The reader's own rows of the file's first page through a callback load: from the file's
    // descriptor (handle) or from its bytes in memory; the load's status, -1 when the file does
    // not open.
    int32_t own_rows_load(const std::string& file, const bytes& data, bool handle, PX_load_row_fn row,
                          PX_load_DIB_info_fn info, void* user) const {
        if (!handle) return PX_load_mem_CB_ex(data.data(), static_cast<int64_t>(data.size()), 1, 1, row, info, user);
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0) return -1;
        const int32_t status = PX_load_FD_CB_ex(fd, 0, 1, 1, row, info, user);
        ::close(fd);
        return status;
    }
};

struct ifd_entry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};

// A classic TIFF of one page, little- or big-endian: the blocks (strips or tiles, plane after
// plane), each followed by `after`, and the entries; the offsets and byte counts are added in place
// of any the entries hold.
inline bytes tiff_file(const std::vector<bytes>& blocks, std::vector<ifd_entry> entries, bool tiled, bool big = false,
                       const bytes& after = {}) {
    bytes f = big ? bytes{'M', 'M', 0, 42, 0, 0, 0, 0} : bytes{'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put = [&](bytes& to, size_t at, uint32_t v, int n) {
        for (int k = 0; k < n; ++k) to[at + k] = static_cast<uint8_t>(v >> (8 * (big ? n - 1 - k : k)));
    };
    auto append = [&](uint32_t v, int n) {
        f.resize(f.size() + n);
        put(f, f.size() - n, v, n);
    };
    std::vector<uint32_t> offsets, counts;
    for (const bytes& b : blocks) {
        offsets.push_back(static_cast<uint32_t>(f.size()));
        counts.push_back(static_cast<uint32_t>(b.size()));
        f.insert(f.end(), b.begin(), b.end());
        f.insert(f.end(), after.begin(), after.end());
        if (f.size() & 1) f.push_back(0);
    }
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [](const ifd_entry& e) { return e.tag == 273 || e.tag == 279 || e.tag == 324 || e.tag == 325; }),
        entries.end());
    entries.push_back({static_cast<uint16_t>(tiled ? 324 : 273), 4, offsets});
    entries.push_back({static_cast<uint16_t>(tiled ? 325 : 279), 4, counts});
    std::sort(entries.begin(), entries.end(), [](const ifd_entry& a, const ifd_entry& b) { return a.tag < b.tag; });
    // Values longer than four bytes go before the directory.
    std::vector<uint32_t> value_at(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const int n = entries[i].type == 3 ? 2 : 4;
        if (entries[i].values.size() * n <= 4) continue;
        value_at[i] = static_cast<uint32_t>(f.size());
        for (uint32_t v : entries[i].values) append(v, n);
    }
    if (f.size() & 1) f.push_back(0);
    put(f, 4, static_cast<uint32_t>(f.size()), 4);
    append(static_cast<uint32_t>(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        const ifd_entry& e = entries[i];
        const int n = e.type == 3 ? 2 : 4;
        append(e.tag, 2);
        append(e.type, 2);
        append(static_cast<uint32_t>(e.values.size()), 4);
        if (value_at[i] != 0) {
            append(value_at[i], 4);
        } else {
            bytes field(4, 0);
            for (size_t k = 0; k < e.values.size(); ++k) put(field, k * n, e.values[k], n);
            f.insert(f.end(), field.begin(), field.end());
        }
    }
    append(0, 4);
    return f;
}

}  // namespace tiff_library_testing
