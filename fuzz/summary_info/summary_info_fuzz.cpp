// Outside bytes as a summary information stream. What must hold: no crash, no read outside the
// bytes, nothing allocated beyond what they hold; every value kept fits in the stream, and a
// thumbnail picture is the clipboard data less its two format words.
#include <cstdint>
#include <cstdlib>

#include "dgn/dgn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dgn::PropertyMap properties;
    try {
        properties = dgn::readPropertySet(data, size);
    } catch (const OdError& e) {
        if (e.code() != eInvalidInput) std::abort();
        return 0;
    }
    for (const auto& [id, value] : properties) {
        if (id == 0) std::abort();
        if (static_cast<size_t>(value.bytes.size()) > size || static_cast<size_t>(value.text.getLength()) > size)
            std::abort();
    }
    OdBinaryData picture;
    const bool found = dgn::thumbnailOf(properties, picture);
    if (found != !picture.isEmpty()) std::abort();
    if (found && picture.size() + 8 != properties.at(dgn::kPropThumbnail).bytes.size()) std::abort();
    return 0;
}
