/*
 * Moves rows between a DIB and a sample accessor, with the factories choosing the class by DIB
 * kind. Standard rows are attached in place, so RowEnd has nothing to do there. Run-ends rows are
 * read from their stored list, but written into a private buffer that reaches the DIB only at
 * RowEnd.
 */
#include "px_dib_accessor.h"

#include <cstring>

#include "px_dib.h"
#include "px_dib_runends.h"
#include "raster_pack.h"
#include "runtime/px_exception.h"

namespace {

// Turns a null accessor into -1000, the code the run-ends raster also raises when memory runs out.
PXRasterAccessor* require(PXRasterAccessor* accessor) {
    if (!accessor) PX_RAISE(-1000, nullptr, 0, 0);
    return accessor;
}

void check_row(const PXDIB* dib, int64_t row) {
    if (row < 0 || row >= dib->HeightGet()) PX_RAISE(-401, "Y coordinate is out of image bounds.", row, 0);
}

}  // namespace

void PXStandardDIBAccessor::RowBegin(int64_t row) {
    check_row(dib_, row);
    if (dib_->IsEmpty()) PX_RAISE(-401, nullptr, 0, 0);
    // Attaches for writing even under ReaderCreate, since readers and writers of a standard DIB
    // share this class.
    accessor_->Attach(dib_->RowPtrGetForWrite(row), dib_->WidthGet());
}

void PXRunEndsDIBReader::RowBegin(int64_t row) {
    check_row(dib_, row);
    accessor_->Attach(dib_->RowPtrGet(row), dib_->WidthGet());
}

void PXRunEndsDIBReader::RowEnd() { PX_RAISE(-1005, "Flush not permited for read-only accessor.", 0, 0); }

PXRunEndsDIBWriter::PXRunEndsDIBWriter(PXRasterAccessor* accessor, PXDIB* dib) : PXDIBAccessor(accessor, dib) {
    // One buffer serves every row, so starting a new row without RowEnd discards the previous one.
    buffer_ = runs_row_alloc(dib->WidthGet());
}

PXRunEndsDIBWriter::~PXRunEndsDIBWriter() { runs_row_free(buffer_); }

void PXRunEndsDIBWriter::RowBegin(int64_t row) {
    check_row(dib_, row);
    if (dib_->IsEmpty()) PX_RAISE(-401, nullptr, 0, 0);
    current_ = row;
    accessor_->Attach(buffer_, dib_->WidthGet());
}

void PXRunEndsDIBWriter::RowEnd() {
    // Negative until the first RowBegin.
    if (current_ < 0) PX_RAISE(-401, nullptr, current_, 0);
    // The run list must be finished before it is copied. RowSet takes ownership of the duplicate,
    // and the buffer stays with the writer.
    accessor_->FinishRow();
    static_cast<PXDIBRunEnds*>(dib_)->RowSet(current_, runs_row_duplicate(buffer_));
}

PXDIBAccessor* PXDIB::WriterCreate() {
    std::unique_ptr<PXRasterAccessor> a(require(depths_.SimpleAccessorCreate()));
    if (kind_ == PX_DIB_KIND_RUNENDS) return new PXRunEndsDIBWriter(a.release(), this);
    return new PXStandardDIBAccessor(a.release(), this);
}

PXDIBAccessor* PXDIB::ChannelWriterCreate(int64_t channel) {
    // There is only one 1-bit channel, so the whole-pixel writer does the same work.
    if (kind_ == PX_DIB_KIND_RUNENDS) return WriterCreate();
    std::unique_ptr<PXRasterAccessor> a(require(depths_.ChannelAccessorCreate(channel)));
    return new PXStandardDIBAccessor(a.release(), this);
}

PXDIBAccessor* PXDIB::ReaderCreate() {
    std::unique_ptr<PXRasterAccessor> a(require(depths_.SimpleAccessorCreate()));
    if (kind_ == PX_DIB_KIND_RUNENDS) return new PXRunEndsDIBReader(a.release(), this);
    return new PXStandardDIBAccessor(a.release(), this);
}

PXDIBAccessor* PXDIB::ChannelReaderCreate(int64_t channel) {
    if (kind_ == PX_DIB_KIND_RUNENDS) return ReaderCreate();
    std::unique_ptr<PXRasterAccessor> a(require(depths_.ChannelAccessorCreate(channel)));
    return new PXStandardDIBAccessor(a.release(), this);
}
