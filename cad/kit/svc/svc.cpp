// The service layer's classes, its module "RxRasterServices" and the class "OdOleItemHandler".

#include <algorithm>
#include <cstring>
#include <new>

#include "cadkit/ole_item_handler.h"
#include "cadkit/raster_services.h"
#include "cadkit/rx_init.h"
#include "cadkit/system_services.h"

namespace {
OdRxClass* g_svc_OdRxRasterServices = nullptr;
OdRxClass* g_svc_OdOleItemHandler = nullptr;

OdRxObjectPtr newOleItemHandler() { return OdRxObjectPtr(OdOleItemHandler::createObject().get()); }

const cadkit::detail::LayerClass kSvcClasses[] = {
    {u"OdRxRasterServices", &g_svc_OdRxRasterServices, &OdRxModule::desc, nullptr},
    {u"OdOleItemHandler", &g_svc_OdOleItemHandler, &OdGiDrawable::desc, &newOleItemHandler},
    {nullptr, nullptr, nullptr, nullptr},
};
[[maybe_unused]] const bool gSvcClassesAdded = cadkit::detail::addLayerClasses(kSvcClasses);

const cadkit::StaticModuleEntry kSvcModules[] = {
    {u"RxRasterServices", &cadkit::createStaticModule<OdRxRasterServices>},
    {nullptr, nullptr},
};
[[maybe_unused]] const bool gSvcModulesAdded = cadkit::detail::addProvidedModules(kSvcModules);

// Bytes a read of a stream takes at a time.
constexpr OdUInt32 kReadChunk = 1u << 20;

}  // namespace

// Named by the layer's link options, so that a program linking the layer keeps this file (and with
// it the module entry and the class) when it calls nothing of it by name.
extern "C" {
extern const int cadkit_svc_hooks;
const int cadkit_svc_hooks = 1;
}

OdRxClass* OdRxRasterServices::desc() { return g_svc_OdRxRasterServices; }
OdRxClass* OdRxRasterServices::isA() const { return g_svc_OdRxRasterServices; }
OdRxClass* OdOleItemHandler::desc() { return g_svc_OdOleItemHandler; }
OdRxClass* OdOleItemHandler::isA() const { return g_svc_OdOleItemHandler; }

OdGiRasterImagePtr OdRxRasterServices::loadRasterImage(const OdString& fileName) {
    if (fileName.isEmpty()) return OdGiRasterImagePtr();
    // The policy tells a refused name itself; a missing one answers null quietly, as the host's
    // findFile has already missed it.
    const std::string path = cadkit::PathPolicy::resolve(fileName);
    if (path.empty()) return OdGiRasterImagePtr();
    OdStreamBufPtr stream;
    try {
        stream =
            cadkit::systemServices().createFile(OdString::fromUtf8(path), cadkit::kFileRead, 0, cadkit::kOpenExisting);
    } catch (const OdError& e) {
        cadkit::warning(OdString(u"Raster image ") + fileName + u" cannot be opened: " + e.description());
        return OdGiRasterImagePtr();
    }
    OdGiRasterImagePtr image = loadRasterImage(stream.get());
    if (auto* own = static_cast<cadkit::svc::RasterImage*>(image.get())) own->setFileName(fileName);
    return image;
}

OdGiRasterImagePtr OdRxRasterServices::loadRasterImage(OdStreamBuf* stream) {
    if (!stream) return OdGiRasterImagePtr();
    const OdString name = stream->fileName();
    std::vector<std::uint8_t> bytes;
    try {
        const OdUInt64 length = stream->length(), position = stream->tell();
        const OdUInt64 size = length > position ? length - position : 0;
        if (size > cadkit::svc::kMaxRasterFileBytes) {
            cadkit::warning(OdString(u"Raster image ") + name + u" is refused: the file is larger than 1 GiB");
            return OdGiRasterImagePtr();
        }
        bytes.resize(std::size_t(size));
        for (OdUInt64 done = 0; done < size;) {
            const OdUInt32 n = OdUInt32(std::min<OdUInt64>(size - done, kReadChunk));
            stream->getBytes(bytes.data() + done, n);
            done += n;
        }
    } catch (const OdError& e) {
        cadkit::warning(OdString(u"Raster image ") + name + u" cannot be read: " + e.description());
        return OdGiRasterImagePtr();
    } catch (const std::bad_alloc&) {
        cadkit::warning(OdString(u"Raster image ") + name + u" cannot be read: out of memory");
        return OdGiRasterImagePtr();
    }
    return OdGiRasterImagePtr(cadkit::svc::decodeRaster(bytes.data(), bytes.size(), name).get());
}

OdSmartPtr<OdOleItemHandler> OdOleItemHandler::createObject() {
    return OdRxObjectImpl<OdOleItemHandler>::createObject();
}

void OdOleItemHandler::load(OdStreamBuf& stream, OdUInt32 numBytes) {
    std::vector<OdUInt8> bytes(numBytes);
    // One read: a stream too short throws before anything is taken.
    if (numBytes) stream.getBytes(bytes.data(), numBytes);
    data_.swap(bytes);
}

void OdOleItemHandler::write(OdStreamBuf& stream) const {
    if (!data_.empty()) stream.putBytes(data_.data(), OdUInt32(data_.size()));
}
