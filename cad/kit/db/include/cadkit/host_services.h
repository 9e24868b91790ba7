#pragma once
// The base of the host application services (the DGN services derive from it): file search
// behind cadkit::PathPolicy, product and font names, message texts, the bitmap device, a progress
// meter and warnings. One instance serves the whole process; its settings are read-only while
// conversions run.

#include <cstdarg>

#include "cadkit/db_stub.h"
#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"

class OdRxModule;

namespace cadkit {
// What findFile looks for.
enum FileKind : int {
    kAnyFile = 0,
    kFontFile = 1,   // a font or font resource file
    kShapeFile = 2,  // a compiled shape file
    kTrueTypeFile = 3,
    kImageFile = 4,   // an image attached to a drawing
    kDesignFile = 5,  // a referenced design file
};
}  // namespace cadkit

// A progress meter that shows nothing.
class OdDbBaseProgressMeter {
public:
    virtual ~OdDbBaseProgressMeter() = default;
    virtual void start(const OdString& displayString = OdString());
    virtual void stop();
    virtual void meterProgress();
    virtual void setLimit(int max);
};

class OdDbBaseHostAppServices : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    // The canonical path of the file a drawing names, or empty. Default: cadkit::PathPolicy::find
    // (a foreign or climbing name by its last component, inside the allowed roots); a refusal
    // warns once and answers empty.
    virtual OdString findFile(const OdString& fileName, OdDbBaseDatabase* db = nullptr, int kind = cadkit::kAnyFile);

    virtual OdString productName();
    virtual OdString companyName();
    virtual OdString releaseName();
    virtual OdString versionName();
    // The text of a message code: the system services' texts.
    virtual OdString messageText(unsigned int code, va_list* args = nullptr);

    virtual OdString fallbackFontName();                                          // default: empty
    virtual OdString fontMappingFileName();                                       // default: empty
    virtual OdString preferredFontName(const OdString& fontName, int fontKind);   // default: empty
    virtual OdString substituteFontName(const OdString& fontName, int fontKind);  // default: fallbackFontName()

    // A bitmap drawing device from the "WinBitmap.txv" module, loaded silently; null when it does
    // not load. The device comes as a runtime object (its class belongs to the device layer).
    virtual OdRxObjectPtr bitmapDevice(OdRxObject* view = nullptr, OdDbBaseDatabase* db = nullptr, OdUInt32 flags = 0);

    // A meter that shows nothing; releaseProgressMeter takes it back.
    virtual OdDbBaseProgressMeter* newProgressMeter();
    virtual void releaseProgressMeter(OdDbBaseProgressMeter* meter);

    // To the sink installed with cadkit::setWarningSink.
    virtual void warning(const OdString& text);
};

namespace cadkit::detail {
// Installed by the device layer: the bitmap device a loaded "WinBitmap.txv" module makes.
typedef OdRxObjectPtr (*BitmapDeviceMaker)(OdRxModule* module, OdRxObject* view, OdDbBaseDatabase* db, OdUInt32 flags);
void setBitmapDeviceMaker(BitmapDeviceMaker maker);
}  // namespace cadkit::detail
