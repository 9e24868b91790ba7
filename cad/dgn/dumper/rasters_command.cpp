// dgn-inspect rasters: the raster attachments of a design, the file each resolved to, its
// placement, clips and masks with the area they leave; then the raster frames with the
// attachment each draws and the clips of its raster clip X-attribute; the raster headers with
// their format, size, flags and whether they decode; the OLE frames with their display mode,
// size and item bytes.

#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"
#include "element_text.h"
#include "raster/raster_classes.h"

namespace dgn::inspect {
namespace {

// Static storage lets it outlive the database in rasters, which is given its address through
// readDesign.
OdStaticRxObject<OdDgHostAppServices> gRasterServices;

// Borrows the text form of a point, so vectors and points read alike in the listing.
std::string vector(const OdGeVector3d& v) { return point(OdGePoint3d(v.x, v.y, v.z)); }

// Prints the attachment in a fixed order: names, resolved image or the reason there is none,
// placement, then one line per clip and per mask. The image is fetched once and used again at the
// end for the shown area.
void printAttachment(const OdDgRasterAttachmentHeader& a) {
    std::printf("attachment h=%s file=\"%s\" alternate=\"%s\"", hex(handleOf(a)).c_str(),
                a.getFileName().toUtf8().c_str(), a.getAlternateFileName().toUtf8().c_str());
    // A null image is an expected outcome: the attachment is still listed, with resolved=none and
    // the reason text.
    const OdGiRasterImagePtr image = a.getImage();
    if (image)
        std::printf(" resolved=%s pixels=%ux%u depth=%u colors=%u\n", a.imagePath().c_str(), image->pixelWidth(),
                    image->pixelHeight(), image->colorDepth(), image->numColors());
    else
        std::printf(" resolved=none why=\"%s\"\n", a.imageReason().c_str());
    OdGePoint3d origin;
    OdGeVector3d u, v;
    a.getPlacement(origin, u, v);
    std::printf("  origin=%s u=%s v=%s extent=(%.12g,%.12g) clip=%d transparent=%d invert=%d framed=%d",
                point(origin).c_str(), vector(u).c_str(), vector(v).c_str(), a.getExtentX(), a.getExtentY(),
                a.getClipEnabled() ? 1 : 0, a.getTransparent() ? 1 : 0, a.getInvert() ? 1 : 0, a.isFramed() ? 1 : 0);
    const OdDgElementId frame = a.getRasterFrameId();
    // The first placement line is left open above so that the frame handle, when there is one, can
    // join it; the newline follows in both cases.
    if (!frame.isNull()) std::printf(" frame=%s", hex(OdUInt64(frame.getHandle())).c_str());
    std::printf("\n");
    for (OdUInt32 i = 0; i < a.clipCount(); ++i) std::printf("  clip points=%zu\n", a.getClipBoundary(i).size());
    for (OdUInt32 i = 0; i < a.maskCount(); ++i) std::printf("  mask points=%zu\n", a.getMaskBoundary(i).size());
    // The area is counted in image pixels, so it needs the resolved image for its width and
    // height. It is printed only when there is at least one clip; an attachment with masks alone
    // gets no shown_area line.
    if (image && a.clipCount()) {
        double area = 0.0;
        a.clipBoundary(image->pixelWidth(), image->pixelHeight(), &area);
        std::printf("  shown_area=%.17g pixels\n", area);
    }
}

// The attachment's handle is shown as a link only; the attachment itself is not opened here.
void printFrame(const OdDgRasterFrame& f) {
    const OdDgElementId attachment = f.getRasterAttachmentId();
    std::printf("frame h=%s attachment=%s layout=%u\n", hex(handleOf(f)).c_str(),
                attachment.isNull() ? "none" : hex(OdUInt64(attachment.getHandle())).c_str(),
                f.frameImpl()->layoutKind());
    // A null result means there is no clip attribute to show, and the frame keeps to its single
    // line. An attribute with no entries still prints its records and left_out counts.
    if (const OdDgRasterClipXAttributePtr clip = dgn::raster::frameClip(&f)) {
        std::printf("  raster clip records=%u left_out=%u\n", clip->getClipCount(), clip->refusedRecords());
        for (OdUInt32 i = 0; i < clip->getClipCount(); ++i) {
            const OdDgRasterClipEntry e = clip->getClip(i);
            // The boundary is named by its runtime class, or "none" when the entry has no boundary
            // object. The temporary strings live until printf returns.
            std::printf("  clip id=%u mask=%d value=%d boundary=%s\n", e.id, e.mask ? 1 : 0, e.value,
                        e.boundary ? e.boundary->isA()->name().toUtf8().c_str() : "none");
        }
    }
}

// A raster header: its size, format, flags, colours and placement, its components and data, and
// whether its pixels decode.
void printHeader(const OdDgRasterHeaderOps& r, const OdDgElement& e, bool threeD, OdUInt32 vertices) {
    // Callers pass the same object as r and e: r gives the raster fields, e the handle. The two
    // origin flags are printed as adjacent digits, right before bottom, so an origin at the right
    // but not the bottom shows as 10.
    std::printf("header h=%s dim=%d format=%u rows=%d size=%ux%u pixel=%.12g origin=%s origin_flags=%d%d",
                hex(handleOf(e)).c_str(), threeD ? 3 : 2, r.getFormat(), r.getHorizontalData() ? 1 : 0, r.getWidth(),
                r.getHeight(), r.getPixelSize(), point(r.getOrigin()).c_str(), r.getOriginRight() ? 1 : 0,
                r.getOriginBottom() ? 1 : 0);
    std::printf(" foreground=%u background=%u transparent=%d polarity=%d vertices=%u data=%llu", r.getForegroundIndex(),
                r.getBackgroundIndex(), r.getTransparencyFlag() ? 1 : 0, r.getPolarityFlag() ? 1 : 0, vertices,
                static_cast<unsigned long long>(r.getRasterDataSize(1)));
    // Three outcomes follow: a refusal with its reason, no refusal but no bytes ("none"), or a
    // built bitmap ("bmp"). The refusal is tested first, so it is reported whether or not bytes
    // came with it.
    const dgn::raster::BmpResult bmp = r.buildBmp(false);
    if (!bmp.refusal.empty())
        std::printf(" decoded=refused why=\"%s\"\n", bmp.refusal.c_str());
    else
        std::printf(" decoded=%s\n", bmp.bytes.empty() ? "none" : "bmp");
}

// An OLE frame: its display mode, size, corner and the bytes of its item.
void printOle(const OdDgOle2Frame& f, const OdDgElement& e, bool threeD) {
    std::printf("ole h=%s dim=%d mode=%u width=%.12g height=%.12g corner=%s object=%.12gx%.12g item=%u\n",
                hex(handleOf(e)).c_str(), threeD ? 3 : 2, f.getDisplayMode(), f.getWidth(), f.getHeight(),
                point(f.getCornerPoint3d()).c_str(), f.getObjectWidth(), f.getObjectHeight(), f.getItemDataSize());
}

// Sends each element to the printer of its kind and passes over kinds it does not know. Lines
// follow the order of the list and are not grouped by kind.
void listElements(const dgn::ElementIdList& ids) {
    for (OdDbStub* stub : ids) {
        const OdDgElementId id(stub);
        OdDgElementPtr element;
        // This try covers opening alone: an element that cannot be opened is passed over, while an
        // error during printing is met by forElement, which warns and lets the loop go on.
        try {
            element = id.openElement(OdDg::kForRead);
        } catch (const OdError&) {
            continue;
        }
        // The pointer form of dynamic_cast gives null on a mismatch and on a null element, so an
        // empty pointer falls through every branch and prints nothing.
        if (const auto* a = dynamic_cast<const OdDgRasterAttachmentHeader*>(element.get()))
            forElement(id, "listing", [&] { printAttachment(*a); });
        else if (const auto* f = dynamic_cast<const OdDgRasterFrame*>(element.get()))
            forElement(id, "listing", [&] { printFrame(*f); });
        else if (const auto* h2 = dynamic_cast<const OdDgRasterHeader2d*>(element.get()))
            forElement(id, "listing", [&] { printHeader(*h2, *h2, false, h2->headerImpl()->vertexCount()); });
        else if (const auto* o2 = dynamic_cast<const OdDgOle2Frame2d*>(element.get()))
            forElement(id, "listing", [&] { printOle(*o2, *o2, false); });
        else if (const auto* o3 = dynamic_cast<const OdDgOle2Frame3d*>(element.get()))
            forElement(id, "listing", [&] { printOle(*o3, *o3, true); });
        else if (const auto* h3 = dynamic_cast<const OdDgRasterHeader3d*>(element.get()))
            forElement(id, "listing", [&] { printHeader(*h3, *h3, true, h3->headerImpl()->vertexCount()); });
    }
}

}  // namespace

int rasters(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    // Any nonzero code has already been reported by readDesign and becomes the exit status; db is
    // used only after a 0.
    if (const int code = readDesign(args[0], gRasterServices, db)) return code;
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        std::printf("model number=%u name=\"%s\"\n", model->getModelNumber(), model->getName().toUtf8().c_str());
        // Both lists of a model go through the same printers, control elements before graphic
        // ones.
        listElements(model->modelImpl()->controlIds);
        listElements(model->modelImpl()->graphicIds);
    }
    // The listing can finish and still end in 4, when the database was loaded in part or had
    // records repaired.
    return readStatus(db.get());
}

}  // namespace dgn::inspect
