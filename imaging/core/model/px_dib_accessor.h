// DIB accessors: hand one row at a time of either kind of DIB to a sample accessor. The usual
// cycle per row is RowBegin, read or write through Accessor(), RowEnd.
#pragma once

#include <cstdint>
#include <memory>

#include "px_raster_accessor.h"

class PXDIB;

class PXDIBAccessor {
public:
    PXDIBAccessor(PXRasterAccessor* accessor, PXDIB* dib) : accessor_(accessor), dib_(dib) {}
    PXDIBAccessor(const PXDIBAccessor&) = delete;
    PXDIBAccessor& operator=(const PXDIBAccessor&) = delete;
    virtual ~PXDIBAccessor() = default;

    virtual void RowBegin(int64_t row) = 0;
    virtual void RowEnd() = 0;

    PXRasterAccessor* Accessor() const { return accessor_.get(); }

protected:
    std::unique_ptr<PXRasterAccessor> accessor_;
    PXDIB* dib_;
};

// Rows of a standard DIB, read and written in place.
class PXStandardDIBAccessor final : public PXDIBAccessor {
public:
    using PXDIBAccessor::PXDIBAccessor;
    void RowBegin(int64_t row) override;
    void RowEnd() override {}
};

class PXRunEndsDIBReader final : public PXDIBAccessor {
public:
    using PXDIBAccessor::PXDIBAccessor;
    void RowBegin(int64_t row) override;
    // Raises -1005: a reader has nothing to store.
    void RowEnd() override;
};

// Builds a run list per row in its own buffer and stores an exact-size copy at RowEnd.
class PXRunEndsDIBWriter final : public PXDIBAccessor {
public:
    PXRunEndsDIBWriter(PXRasterAccessor* accessor, PXDIB* dib);
    ~PXRunEndsDIBWriter() override;
    void RowBegin(int64_t row) override;
    void RowEnd() override;

private:
    int64_t* buffer_ = nullptr;
    int64_t current_ = -1;
};
