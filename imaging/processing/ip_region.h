// The region mask's follow-ups of the geometric operations: the mask and its position are
// transformed the way the page will be, held aside, and given to the page (or to its copy) only
// after the page operation has succeeded.
#pragma once

#include <cstdint>

#include "ip_geometry.h"
#include "model/px_page.h"

class PXIPRegionFollowUp {
public:
    // Reads the source's region; without a valid 1-bit mask every step does nothing.
    explicit PXIPRegionFollowUp(HIORRA source);
    ~PXIPRegionFollowUp();
    PXIPRegionFollowUp(const PXIPRegionFollowUp&) = delete;
    PXIPRegionFollowUp& operator=(const PXIPRegionFollowUp&) = delete;

    // One of these, before the page operation, with its arguments; each throws PXException.
    void flip(uint32_t direction);
    void crop(int64_t left, int64_t top, int64_t width, int64_t height);
    void quarter(uint32_t type);
    void rotate(double degrees, uint32_t fit);
    void resize(int64_t width, int64_t height, const PXInterpolationOptions* options);
    // Before the page operation, when target is not the source: the copy's own mask is made now,
    // so a failure to make it leaves everything as it was.
    void prepare(HIORRA target);
    // After the page operation succeeded: the followed region becomes target's (the source
    // itself, whose old mask is deleted, or its copy, which also takes the region's flag).
    void commit(HIORRA target);

private:
    PXDIB* mask_dib() const;
    void replace(PXDIB* dib);
    HIORRA duplicate();
    // Cuts the mask to the page; false when nothing of it lies on the page (left as it is).
    bool cut_to_page();

    HIORRA source_;
    PXROIRecord record_;
    int32_t flag_ = 0;
    bool active_ = false;
    int64_t W_ = 0, H_ = 0;
    HIORRA mask_ = nullptr;  // the transformed mask, owned until committed
    int64_t x_ = 0, y_ = 0;
};
