#include "px_colorspace.h"

#include "runtime/px_exception.h"

bool PXColorSpace::IsValid(int32_t value) {
    const int32_t id = value & 0xFF;
    if (id > PX_CS_ID_MAX) return false;
    const bool alpha = (value & PX_CS_FLAG_ALPHA) != 0;
    const bool palpha = (value & PX_CS_FLAG_PALPHA) != 0;
    if (alpha && palpha) return false;
    if ((alpha || palpha) && id != PX_CS_RGB && id != PX_CS_GY) return false;
    return true;
}

PXColorSpace::PXColorSpace(int32_t value) : value_(value) {
    if (!IsValid(value)) PX_RAISE(-401, "PXColorSpace identifier or combunation is invalid.", value, 0);
}

int64_t PXColorSpace::ColorChannelCount() const {
    switch (id()) {
        case PX_CS_NONE:
            return 0;
        case PX_CS_GY:
        case PX_CS_INDEXED:
            return 1;
        case PX_CS_CMYK:
            return 4;
        default:
            return id() <= PX_CS_ID_MAX ? 3 : 0;
    }
}

PXColorSpace* PXColorSpace::PXColorSpace_from_value(int32_t value) { return new PXColorSpace(value); }
