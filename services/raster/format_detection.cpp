#include "format_detection.h"

#include <pxcore/pxcore.h>

#include <initializer_list>

namespace pixelpress {

std::int32_t detect_file_format(const std::string& path, std::uint32_t& format) {
    std::int32_t compression = 0;
    std::uint32_t detected = 0;
    const std::int32_t status = PX_fltr_pageinfo_get_ex(path.c_str(), 1, &detected, &compression, nullptr);
    if (status != 0) return status;
    format = detected;
    if (detected != format_exif_tiff) return 0;

    std::uint32_t pages = 0;
    const std::int32_t counted = PX_fltr_pagecount_file_format(format_tiff, path.c_str(), &pages);
    if (counted != 0) return counted;
    if (pages != 2) {
        format = format_tiff;
        return 0;
    }
    metadata_tree_builder tree;
    const std::int32_t traversed = build_metadata_tree(path, 1, tree);
    if (traversed != 0) return traversed;
    format = exif_thumbnail_complete(tree.root) ? format_exif_tiff : format_tiff;
    return 0;
}

bool exif_thumbnail_complete(const metadata_tree_node& root) {
    const auto* exif = dynamic_cast<const metadata_tree_node*>(root.find_child("EXIF"));
    if (!exif) return false;
    const metadata_tree_node* thumbnail = nullptr;
    int seen = 0;
    for (const auto& child : exif->children()) {
        if (child->name != "IFD") continue;
        if (++seen == 2) {
            thumbnail = dynamic_cast<const metadata_tree_node*>(child.get());
            break;
        }
    }
    if (!thumbnail) return false;
    const metadata_tree_element* compression = thumbnail->find_child("Compression");
    if (!compression) return true;
    auto has_all = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (!thumbnail->find_child(name)) return false;
        return true;
    };
    if (compression->value == 6) return has_all({"JPEGInterchangeFormat", "JPEGInterchangeFormatLength"});
    return has_all({"ImageWidth", "ImageLength", "BitsPerSample", "PhotometricInterpretation", "StripOffsets",
                    "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "XResolution", "YResolution"});
}

}  // namespace pixelpress
