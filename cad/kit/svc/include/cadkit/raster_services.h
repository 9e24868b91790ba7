#pragma once
// "RxRasterServices": raster files decoded into OdGiRasterImage objects. PNG through libpng, JPEG
// through libjpeg, TIFF through libtiff, BMP by our own reader.
//
// Images come out as the recorder and renderers read them: scan lines bottom-up, each padded to 4
// bytes; 1, 4 and 8 bits index a palette (grey images get a grey ramp, so a two-colour image has a
// palette of 2); 24 bits are B, G, R and 32 bits B, G, R, A. Samples of 16 bits are scaled to 8.
//
// Every load is on its own (no decoder state is shared), so any thread may load at any time. A
// file that cannot be read gives null and one warning through cadkit::warning.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/gi_text_style.h"
#include "cadkit/rx_module.h"
#include "cadkit/stream_buf.h"

namespace cadkit::svc {

// Pixels of one image (width × height × bytes a pixel, in 64 bits) above this are refused before
// anything of that size is allocated.
constexpr std::uint64_t kMaxRasterBytes = std::uint64_t(256) << 20;
// A stream or file longer than this is refused before it is read.
constexpr std::uint64_t kMaxRasterFileBytes = std::uint64_t(1) << 30;

enum class RasterFormat { png, jpeg, tiff, bmp };

// The decoded image.
class RasterImage : public OdGiRasterImage {
public:
    OdUInt32 pixelWidth() const override { return width_; }
    OdUInt32 pixelHeight() const override { return height_; }
    OdUInt32 colorDepth() const override { return depth_; }
    OdUInt32 numColors() const override { return OdUInt32(palette_.size()); }
    OdColorRef color(OdUInt32 index) const override { return index < palette_.size() ? palette_[index] : 0; }
    // Four bytes an entry: B, G, R, 0.
    OdUInt32 paletteDataSize() const override { return OdUInt32(palette_.size() * 4); }
    void paletteData(OdUInt8* bytes) const override;
    OdUInt32 scanLineSize() const override { return stride_; }
    // Lines past the last are left as they are in `bytes`.
    void scanLines(OdUInt8* bytes, OdUInt32 firstLine, OdUInt32 numLines = 1) const override;
    const OdUInt8* scanLines() const override { return pixels_.get(); }
    TransparencyMode transparencyMode() const override { return alpha_ ? kTransparency8Bit : kTransparencyOff; }
    ImageSource imageSource() const override { return kFromFile; }
    OdString sourceFileName() const override { return fileName_; }

    // The file format the pixels came from.
    RasterFormat format() const { return format_; }

    // For the decoders: an image of this size and depth with room for its pixels, or null (with
    // `why` set) when it holds more than kMaxRasterBytes or the memory is not there. `extraBytes`
    // counts what the decoder needs beside it at the same time.
    static OdSmartPtr<RasterImage> create(OdUInt32 width, OdUInt32 height, OdUInt32 depth, RasterFormat format,
                                          const char*& why, std::uint64_t extraBytes = 0);
    // Scan line `y` counted from the top.
    OdUInt8* rowFromTop(OdUInt32 y) { return pixels_.get() + std::size_t(height_ - 1 - y) * stride_; }
    std::vector<OdColorRef>& palette() { return palette_; }
    void setAlpha(bool alpha) { alpha_ = alpha; }
    void setFileName(const OdString& name) { fileName_ = name; }

protected:
    RasterImage() = default;

private:
    OdUInt32 width_ = 0, height_ = 0, depth_ = 0, stride_ = 0;
    RasterFormat format_ = RasterFormat::bmp;
    bool alpha_ = false;
    std::vector<OdColorRef> palette_;
    std::unique_ptr<OdUInt8[]> pixels_;
    OdString fileName_;
};
typedef OdSmartPtr<RasterImage> RasterImagePtr;

// Decodes bytes in memory; null (with one warning naming `name`) when they are no image this
// layer reads, hold too many pixels or are damaged.
RasterImagePtr decodeRaster(const std::uint8_t* data, std::size_t size, const OdString& name = OdString());

// Any image's pixels as a PNG file (8-bit RGB, or RGBA when it has alpha), for looking at what
// was read. OdError(eInvalidInput) for an image of a depth or size it cannot read.
std::string encodePng(const OdGiRasterImage& image);

}  // namespace cadkit::svc

// The module "RxRasterServices" (loaded by name through cadkit::dynamicLinker()).
class OdRxRasterServices : public OdRxModule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    // A file named as the system services open it (behind cadkit::PathPolicy: a name outside the
    // allowed roots, a drive, UNC or URL name and a climbing name are refused). An empty name
    // answers null without a warning.
    virtual OdGiRasterImagePtr loadRasterImage(const OdString& fileName);
    // The stream's bytes from its position to its end.
    virtual OdGiRasterImagePtr loadRasterImage(OdStreamBuf* stream);

    void initApp() override {}
    void uninitApp() override {}
};
typedef OdSmartPtr<OdRxRasterServices> OdRxRasterServicesPtr;
