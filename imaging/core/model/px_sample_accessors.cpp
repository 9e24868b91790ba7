/*
 * Chooses the concrete accessor for a channel structure. Run lists are tested first, then the
 * storage width picks the template instance, and the normalizing factory also picks the arithmetic
 * width. The caller owns the returned object. Bad arguments raise, while running out of memory
 * gives a null pointer.
 */
#include "px_sample_accessors.h"

#include <new>

#include "runtime/px_exception.h"

namespace {

// Factories answer "no accessor" when memory runs out; the caller reports it.
template <class Make>
PXRasterAccessor* make_or_null(Make&& make) {
    // Two forms of memory exhaustion become null here: std::bad_alloc and a PXException with code
    // -1000. Other codes, such as -1005 from the depth converter's constructor, pass through to
    // the caller.
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const PXException& e) {
        if (e.code_get() == -1000) return nullptr;
        throw;
    }
}

}  // namespace

PXRasterAccessor* PXChannelDepths::SimpleAccessorCreate() const {
    if (IsRunEnds()) return make_or_null([] { return new PXRunEndsAccessor(); });
    switch (StorageBits()) {
        case 8: return make_or_null([this] { return new PXSimpleStdAccessor<uint8_t>(*this); });
        case 16: return make_or_null([this] { return new PXSimpleStdAccessor<uint16_t>(*this); });
        default: return make_or_null([this] { return new PXSimpleStdAccessor<uint32_t>(*this); });
    }
}

PXRasterAccessor* PXChannelDepths::ChannelAccessorCreate(int64_t channel) const {
    if (IsRunEnds()) return make_or_null([] { return new PXRunEndsAccessor(); });
    if (channel < 0 || channel >= Count()) PX_RAISE(-401, nullptr, channel, Count());
    switch (StorageBits()) {
        case 8: return make_or_null([&] { return new PXStdChannelAccessor<uint8_t>(*this, channel); });
        case 16: return make_or_null([&] { return new PXStdChannelAccessor<uint16_t>(*this, channel); });
        default: return make_or_null([&] { return new PXStdChannelAccessor<uint32_t>(*this, channel); });
    }
}

PXRasterAccessor* PXChannelDepths::NormalizingAccessorCreate(const PXChannelDepths& working) const {
    // With equal channel counts, a match on the first channel's depth selects the unscaled
    // accessor.
    if (Count() == working.Count() && Count() > 0 && (*this)[0] == working[0]) return SimpleAccessorCreate();
    // A depth of 0 has no largest value to scale by.
    for (int64_t i = 0; i < working.Count(); ++i) {
        if (working[i] <= 0) PX_RAISE(-401, nullptr, working[i], i);
        PX_storage_bits_for_depth(working[i]);
    }
    for (int64_t i = 0; i < Count(); ++i) {
        if ((*this)[i] <= 0) PX_RAISE(-401, nullptr, (*this)[i], i);
    }
    if (IsRunEnds()) {
        // A run list describes a single channel, so the working structure must have one as well.
        if (working.Count() != 1) PX_RAISE(-1005, nullptr, 1, working.Count());
        return make_or_null([&] { return new PXRunEndsNormalizingAccessor(working); });
    }
    // At 16 bits on both sides the largest intermediate is 65535 * 65535 + 32768 = 4294868993,
    // which still fits in 32 unsigned bits. At 17 bits against 16, 131071 * 65535 no longer fits,
    // so one deeper channel on either side moves the whole accessor to 64-bit arithmetic.
    const bool wide = MaxDepth() > 16 || working.MaxDepth() > 16;
    switch (StorageBits()) {
        case 8:
            if (wide)
                return make_or_null([&] { return new PXNormalizingStdAccessor<uint8_t, uint64_t>(*this, working); });
            return make_or_null([&] { return new PXNormalizingStdAccessor<uint8_t, uint32_t>(*this, working); });
        case 16:
            if (wide)
                return make_or_null([&] { return new PXNormalizingStdAccessor<uint16_t, uint64_t>(*this, working); });
            return make_or_null([&] { return new PXNormalizingStdAccessor<uint16_t, uint32_t>(*this, working); });
        default: return make_or_null([&] { return new PXNormalizingStdAccessor<uint32_t, uint64_t>(*this, working); });
    }
}
