// The one device implementation behind the recording, SVG, PDF and bitmap devices, and its views.

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/gs_device.h"
#include "cadkit/path_policy.h"
#include "cadkit/render.h"
#include "cadkit/text_layout.h"
#include "device_log.h"
#include "projection.h"

namespace cadkit::gs {

using record::GiLog;
using record::LogView;
using record::Record;
using record::Value;

namespace {

// Throws in place of returning, so a check that calls it ends the caller there. The setters below
// run their checks before they assign, which leaves the old state whole when a value is refused.
[[noreturn]] void refuse(const char* what) { throw OdError(eInvalidInput, OdString::fromUtf8(what)); }

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

class View;

// The viewport object's attributes, recorded as "viewportTrait" records.
class ViewportTraits : public OdStaticRxObject<OdGiViewportTraits> {
public:
    // Keeps a reference to the log, so the traits must not outlive the recorder that owns it;
    // drawView makes them on the stack beside that recorder.
    explicit ViewportTraits(GiLog& log) : log_(log) {}
    void setBackground(OdDbStub* id) override { add("background", Value::handle(id)); }
    void setVisualStyle(OdDbStub* id) override { add("visualStyle", Value::handle(id)); }
    void setRenderMode(int mode) override { add("renderMode", Value::integer(mode)); }
    void setAmbientLightColor(const OdCmEntityColor& c) override { add("ambientLightColor", Value::color(c)); }
    void setBrightness(double b) override { add("brightness", Value::real(b)); }
    void setContrast(double c) override { add("contrast", Value::real(c)); }

private:
    // Writes one record per setter call: the attribute's name as a word, then its value. Calling a
    // setter twice gives two records, in call order.
    void add(const char* name, Value v) { log_.add(0, "viewportTrait").add(Value::word(name)).add(std::move(v)); }
    GiLog& log_;
};

class DeviceImpl;

// One view: camera, clips, scales, frozen layers and the drawables to draw. It draws nothing
// itself; the device reads it through logView, projection and drawables when it updates.
class View : public OdGsView {
public:
    View(DeviceImpl* device, const OdGsClientViewInfo& info) : device_(device), info_(info) {}

    OdGsDevice* device() const override;
    const OdGsClientViewInfo& clientViewInfo() const override { return info_; }

    void setView(const OdGePoint3d& position, const OdGePoint3d& target, const OdGeVector3d& up, double fieldWidth,
                 double fieldHeight, Projection projection) override {
        if (!finite(position) || !finite(target) || !std::isfinite(up.x) || !std::isfinite(up.y) ||
            !std::isfinite(up.z))
            refuse("a view's camera is not finite");
        // Written as !(x > 0) so that NaN is refused along with zero and negative sizes; infinity
        // needs its own test.
        if (!(fieldWidth > 0) || !(fieldHeight > 0) || !std::isfinite(fieldWidth) || !std::isfinite(fieldHeight))
            refuse("a view's field is not finite and above 0");
        // The camera is filled in aside and assigned last, so one that eyeToWorld refuses leaves
        // the view's present camera untouched.
        record::LogCamera c;
        c.position = position;
        c.target = target;
        c.up = up;
        c.fieldWidth = fieldWidth;
        c.fieldHeight = fieldHeight;
        c.perspective = projection == kPerspective;
        c.eyeToWorld();  // refuses a camera on its target or looking along its up vector
        camera_ = c;
    }
    OdGePoint3d position() const override { return camera_.position; }
    OdGePoint3d target() const override { return camera_.target; }
    OdGeVector3d upVector() const override { return camera_.up; }
    double fieldWidth() const override { return camera_.fieldWidth; }
    double fieldHeight() const override { return camera_.fieldHeight; }
    bool isPerspective() const override { return camera_.perspective; }
    void setLensLength(double lens) override {
        if (!(lens > 0) || !std::isfinite(lens)) refuse("a view's lens length is not finite and above 0");
        lens_ = lens;
    }
    double lensLength() const override { return lens_; }

    // Takes fractions of the device's output rectangle, the first corner strictly below the second
    // on both axes. From (0.5, 0) to (0.5, 1) is refused as empty, since it has no width.
    void setViewport(const OdGePoint2d& lo, const OdGePoint2d& hi) override {
        // The range test is negated so that NaN, for which both comparisons are false, is refused
        // too.
        for (double d : {lo.x, lo.y, hi.x, hi.y})
            if (!(d >= 0 && d <= 1)) refuse("a viewport lies in the unit square");
        if (!(hi.x > lo.x) || !(hi.y > lo.y)) refuse("a viewport is empty");
        vpMin_ = lo;
        vpMax_ = hi;
    }
    void getViewport(OdGePoint2d& lo, OdGePoint2d& hi) const override {
        lo = vpMin_;
        hi = vpMax_;
    }

    void setFrontClip(double d) override {
        if (!std::isfinite(d)) refuse("a front clip is not finite");
        front_ = d;
    }
    double frontClip() const override { return front_; }
    void setBackClip(double d) override {
        if (!std::isfinite(d)) refuse("a back clip is not finite");
        back_ = d;
    }
    double backClip() const override { return back_; }
    void setEnableFrontClip(bool on) override { clipFront_ = on; }
    bool isFrontClipped() const override { return clipFront_; }
    void setEnableBackClip(bool on) override { clipBack_ = on; }
    bool isBackClipped() const override { return clipBack_; }
    void setViewport3dClipping(bool on) override { clip3d_ = on; }
    bool viewport3dClipping() const override { return clip3d_; }
    void setViewport3dClipBoundary(const OdGiClipBoundary* b) override {
        // drawView inverts this matrix to carry the polygon back into the model, so a singular one
        // has to be stopped here and not in the middle of an update.
        if (b && b->m_xToClipSpace.isSingular()) refuse("a clip boundary's transformation cannot be inverted");
        // The view holds its own boundary object, and null drops it. Setting one does not turn
        // clipping on: setViewport3dClipping is a separate switch, and both are needed before
        // anything is cut.
        clipBoundary_ = b ? std::optional<OdGiClipBoundary>(*b) : std::nullopt;
    }
    // The answer points into the view's own member, so it holds until the boundary is next set or
    // cleared.
    const OdGiClipBoundary* viewport3dClipBoundary() const override {
        return clipBoundary_ ? &*clipBoundary_ : nullptr;
    }

    RenderMode mode() const override { return mode_; }
    void setMode(RenderMode mode) override { mode_ = mode; }

    // Copies through the public setters, so dest may be another class of view and applies its own
    // checks. The clip region, the drawables, the tri-state option and the client info are not
    // carried over. Null or the view itself is a no-op.
    void viewParameters(OdGsView* dest) const override {
        if (!dest || dest == this) return;
        // Leaves a mark of where the parameters came from; pageOwners uses it to put an overlay on
        // its source's page.
        if (auto* v = dynamic_cast<View*>(dest)) v->parametersFrom_ = this;
        dest->setView(camera_.position, camera_.target, camera_.up, camera_.fieldWidth, camera_.fieldHeight,
                      camera_.perspective ? kPerspective : kParallel);
        dest->setLensLength(lens_);
        dest->setViewport(vpMin_, vpMax_);
        dest->setFrontClip(front_);
        dest->setBackClip(back_);
        dest->setEnableFrontClip(clipFront_);
        dest->setEnableBackClip(clipBack_);
        dest->setViewport3dClipping(clip3d_);
        dest->setViewport3dClipBoundary(viewport3dClipBoundary());
        dest->setMode(mode_);
        dest->setLineweightToDcScale(lwScale_);
        dest->setLinetypeScaleMultiplier(ltScale_);
        dest->setAlternateLinetypeScaleMultiplier(ltAltScale_);
        // Emptied first so that dest ends with exactly this view's frozen layers and not the union
        // of both lists.
        dest->clearFrozenLayers();
        for (OdDbStub* id : frozen_) dest->freezeLayer(id);
    }

    void setLineweightToDcScale(double s) override {
        // Zero is allowed here, unlike for the line-type multipliers, which must be above 0. NaN
        // fails the first comparison and is refused.
        if (!(s >= 0) || !(s <= 1e6)) refuse("a line-weight scale lies in [0, 1e6]");
        lwScale_ = s;
    }
    double lineweightToDcScale() const override { return lwScale_; }
    void setLinetypeScaleMultiplier(double m) override {
        if (!(m > 0) || !(m <= 1e6)) refuse("a line-type scale multiplier lies in (0, 1e6]");
        ltScale_ = m;
    }
    double linetypeScaleMultiplier() const override { return ltScale_; }
    void setAlternateLinetypeScaleMultiplier(double m) override {
        if (!(m > 0) || !(m <= 1e6)) refuse("a line-type scale multiplier lies in (0, 1e6]");
        ltAltScale_ = m;
    }
    double linetypeAlternateScaleMultiplier() const override { return ltAltScale_; }

    // Replaces the clip region with n contours whose points lie end to end in pts. With counts {4,
    // 3} the first contour takes pts[0] to pts[3] and the second pts[4] to pts[6]. An n of 0
    // leaves no region, the same as removeViewportClipRegion.
    void setViewportClipRegion(int n, const int* counts, const OdGePoint2d* pts) override {
        if (n < 0 || (n > 0 && (!counts || !pts))) refuse("a clip region needs its counts and points");
        // Built aside and moved in at the end, so a bad contour found halfway leaves the old
        // region in force.
        std::vector<std::vector<OdGePoint2d>> region;
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) {
            // Checked before the count is used as a pointer offset: a negative one would make an
            // inverted range. The upper limit is 16,777,216 points a contour; a count of 0 is
            // accepted and gives an empty contour.
            if (counts[i] < 0 || counts[i] > (1 << 24)) refuse("a clip region contour has a bad count");
            std::vector<OdGePoint2d> c(pts + at, pts + at + counts[i]);
            for (const OdGePoint2d& p : c)
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) refuse("a clip region point is not finite");
            // Moves the start of the next contour past this one's points.
            at += std::size_t(counts[i]);
            region.push_back(std::move(c));
        }
        region_ = std::move(region);
    }
    void removeViewportClipRegion() override { region_.clear(); }

    void freezeLayer(OdDbStub* id) override {
        // Null and ids already listed are ignored, so the list holds no duplicates and logView can
        // read each id's handle without a test.
        if (id && std::find(frozen_.begin(), frozen_.end(), id) == frozen_.end()) frozen_.push_back(id);
    }
    void thawLayer(OdDbStub* id) override {
        // Thawing an id that is not frozen changes nothing.
        frozen_.erase(std::remove(frozen_.begin(), frozen_.end(), id), frozen_.end());
    }
    void clearFrozenLayers() override { frozen_.clear(); }

    OdGeMatrix3d worldToDeviceMatrix() const override { return projection(false, 0).worldToDevice(); }
    bool pointInView(const OdGePoint3d& p) const override;

    // The view shares ownership of the drawable. There is no test for duplicates: one added twice
    // is listed, counted and drawn twice, and erase takes out one of the two.
    void add(OdGiDrawable* d, OdGsModel* model) override {
        if (!d) return;
        drawables_.push_back(OdGiDrawablePtr(d));
        // The model is told of the drawable with a null parent, as it stands at the top of the
        // view. The view does not keep the model.
        if (model) model->onAdded(d, nullptr);
    }
    bool erase(OdGiDrawable* d) override {
        // Finds the first entry with this address, so a later duplicate stays in the list.
        const auto it = std::find_if(drawables_.begin(), drawables_.end(), [&](const auto& p) { return p.get() == d; });
        if (it == drawables_.end()) return false;
        drawables_.erase(it);
        return true;
    }
    void eraseAll() override { drawables_.clear(); }
    int numDrawables() const override { return int(drawables_.size()); }

    void setTriStateOption(int v) override { triState_ = v; }
    int triStateOption() const override { return triState_; }

    // The header of this view on the device's rectangle (device units) and page.
    LogView logView(int index) const;
    // Built anew at each call from the present camera, viewport, clips and device rectangle, so
    // nothing has to be refreshed after a setter. update asks for flipY for bitmap output alone;
    // point queries use the unflipped form.
    detail::Projection projection(bool flipY, double pageHeight) const {
        detail::Projection p =
            detail::makeProjection(logView(0), lens_, clipFront_, front_, clipBack_, back_, flipY, pageHeight);
        // The 3D clipping's front and back depths cut along its own normal, whatever the view's
        // direction; its polygon is pushed with the drawing.
        if (clip3d_ && clipBoundary_) {
            // Reached only with the clipping switched on and a boundary set. The boundary's depths
            // are measured in its own clip space, so they travel with its matrix, beside the
            // view's own front and back clips passed above.
            p.worldToClip = clipBoundary_->m_xToClipSpace;
            p.clipSpaceFront = clipBoundary_->m_bClippingFront;
            p.clipSpaceFrontZ = clipBoundary_->m_dFrontClipZ;
            p.clipSpaceBack = clipBoundary_->m_bClippingBack;
            p.clipSpaceBackZ = clipBoundary_->m_dBackClipZ;
        }
        return p;
    }
    const std::vector<OdGiDrawablePtr>& drawables() const { return drawables_; }
    const std::vector<std::vector<OdGePoint2d>>& region() const { return region_; }
    double lens() const { return lens_; }
    bool clipFront() const { return clipFront_; }
    bool clipBack() const { return clipBack_; }
    // Called as the device is destroyed. Afterwards device() answers null, pointInView answers
    // false and logView leaves out the rectangle, page, background and palette.
    void detach() { device_ = nullptr; }
    DeviceImpl* owner() const { return device_; }
    // The view this one last took its parameters from (null for none).
    const View* parametersFrom() const { return parametersFrom_; }

private:
    // Not counted: the device holds its views by counted pointers, and a counted pointer back
    // would form a cycle that keeps both alive.
    DeviceImpl* device_;
    OdGsClientViewInfo info_;
    record::LogCamera camera_;
    double lens_ = 50;
    // By default the view fills the whole output rectangle.
    OdGePoint2d vpMin_{0, 0}, vpMax_{1, 1};
    double front_ = 0, back_ = 0;
    bool clipFront_ = false, clipBack_ = false, clip3d_ = false;
    std::optional<OdGiClipBoundary> clipBoundary_;
    RenderMode mode_ = k2DOptimized;
    double lwScale_ = 1, ltScale_ = 1, ltAltScale_ = 1;
    std::vector<std::vector<OdGePoint2d>> region_;
    std::vector<OdDbStub*> frozen_;
    std::vector<OdGiDrawablePtr> drawables_;
    int triState_ = 0;
    const View* parametersFrom_ = nullptr;
};

// Owns the list of views and the last finished output. Setters store state, and update does the
// drawing; list order is the order the views are drawn in.
class DeviceImpl : public Device {
public:
    // The palette has 256 entries from the start, black until set, and setLogicalPalette keeps
    // that size.
    explicit DeviceImpl(Output output) : output_(output) { palette_.assign(256, ODRGB(0, 0, 0)); }
    // A caller may still hold a listed view when the device goes; cutting its back pointer keeps
    // it from reaching a destroyed device.
    ~DeviceImpl() override {
        for (const OdGsViewPtr& v : views_) static_cast<View*>(v.get())->detach();
    }

    Output output() const override { return output_; }
    // Zero is accepted for either side and means that the side is taken from the output rectangle,
    // as pageWidth and pageHeight do.
    void setPageSize(double w, double h) override {
        if (!(w >= 0) || !(h >= 0) || !(w <= double(kMaxSide)) || !(h <= double(kMaxSide)))
            refuse("a device's page is more than 16384 units a side");
        checkSurface(w, h);
        pageW_ = w;
        pageH_ = h;
    }
    const std::string& result() const override { return result_; }
    // Answers null for a view of another device or class, and for one that has taken no
    // parameters.
    const OdGsView* parametersSource(const OdGsView& view) const override {
        const auto* v = dynamic_cast<const View*>(&view);
        return v && v->owner() == this ? v->parametersFrom() : nullptr;
    }

    void setUserGiContext(OdGiContext* c) override { context_ = c; }
    OdGiContext* userGiContext() const override { return context_.get(); }

    // Makes a view tied to this device but not yet in its list; it is drawn once addView or
    // insertView has put it there.
    OdGsViewPtr createView(const OdGsClientViewInfo* info, bool) override {
        auto* v = new OdRxObjectImpl<View>(this, info ? *info : OdGsClientViewInfo());
        // kAttach takes over the reference the new object was born with. Adding another would
        // leave a count that nobody releases.
        return OdGsViewPtr(v, kAttach);
    }
    void addView(OdGsView* view) override { insertView(numViews(), view); }
    void insertView(int index, OdGsView* view) override {
        // Also refuses null, since the cast inside gives null for it.
        View* v = ours(view);
        if (std::find(views_.begin(), views_.end(), OdGsViewPtr(v)) != views_.end())
            refuse("the view is already added");
        // An index out of range is moved to the nearest end: with two views, -3 inserts at the
        // front and 10 appends.
        index = std::clamp(index, 0, numViews());
        views_.insert(views_.begin() + index, OdGsViewPtr(v));
    }
    bool eraseView(OdGsView* view) override {
        // Unlike insertView this does not throw for a foreign or null view; it is simply not found
        // and the answer is false.
        const auto it = std::find(views_.begin(), views_.end(), OdGsViewPtr(view));
        if (it == views_.end()) return false;
        views_.erase(it);
        return true;
    }
    int numViews() const override { return int(views_.size()); }
    OdGsView* viewAt(int index) override {
        if (index < 0 || index >= numViews()) throw OdError_InvalidIndex();
        return views_[std::size_t(index)].get();
    }

    OdGsModelPtr createModel() override { return OdRxObjectImpl<OdGsModel>::createObject(); }
    bool isModelCompatible(OdGsModel* model) const override { return model != nullptr; }

    // The flag is for callers to read. update does not consult it and redraws each time it is
    // called.
    void invalidate() override { valid_ = false; }
    bool isValid() const override { return valid_; }
    void update(OdGsDCRect* updated) override;
    // The corners may come in either order. An empty rectangle is accepted here and refused when
    // update needs it.
    void onSize(const OdGsDCRect& r) override {
        checkRect(r);
        rect_ = r;
        valid_ = false;
    }
    OdGsDCRect outputRect() const override { return rect_; }

    // Entries past n go back to black and colours past the 256th are ignored. With n = 16, entries
    // 0 to 15 are set and 16 to 255 are black. Bad arguments answer false and leave the palette as
    // it was.
    bool setLogicalPalette(const OdColorRef* colors, int n) override {
        if (n < 0 || (n > 0 && !colors)) return false;
        palette_.assign(256, ODRGB(0, 0, 0));
        std::copy(colors, colors + std::min(n, 256), palette_.begin());
        return true;
    }
    const OdColorRef* getLogicalPalette(int& n) const override {
        n = 256;
        return palette_.data();
    }
    bool setBackgroundColor(OdColorRef c) override {
        background_ = c;
        return true;
    }
    OdColorRef getBackgroundColor() override { return background_; }
    // The flag stays the caller's and is read while drawing, so it must live as long as it is set
    // here. Null turns cancelling off.
    void setCancelFlag(const std::atomic<bool>* flag) override { cancel_ = flag; }

    // Page width and height in device units.
    double pageWidth() const {
        // Without a set page the width is the rectangle's larger x, not its extent: x from 100 to
        // 500 gives a page 500 wide, so the rectangle keeps its distance from the origin. With
        // both x values negative the answer is 0, which update refuses.
        return pageW_ > 0 ? pageW_ : double(std::max({rect_.m_min.x, rect_.m_max.x, OdInt32(0)}));
    }
    double pageHeight() const {
        return pageH_ > 0 ? pageH_ : double(std::max({rect_.m_min.y, rect_.m_max.y, OdInt32(0)}));
    }
    const std::vector<OdColorRef>& palette() const { return palette_; }
    OdColorRef background() const { return background_; }

private:
    View* ours(OdGsView* view) const {
        View* v = dynamic_cast<View*>(view);
        if (!v || v->owner() != this) refuse("a view joins only the device that made it");
        return v;
    }
    static void checkSurface(double w, double h) {
        // Counts four bytes a unit square. The limit on sides is not enough alone: 16384 by 16384
        // passes it yet needs 1 GiB. The product is taken in double, so it cannot overflow an
        // integer.
        if (w * h * 4 > double(kMaxSurfaceBytes)) refuse("a device's surface is over 256 MiB");
    }
    static void checkRect(const OdGsDCRect& r) {
        // Widened to 64 bits before subtracting, as corners near both ends of the 32-bit range
        // would overflow. The absolute value lets a rectangle run in either direction.
        const OdInt64 w = std::abs(OdInt64(r.m_max.x) - r.m_min.x), h = std::abs(OdInt64(r.m_max.y) - r.m_min.y);
        if (w > kMaxSide || h > kMaxSide) refuse("a device's output rectangle is more than 16384 units a side");
        checkSurface(double(w), double(h));
    }
    void cancelled() const {
        // Throws so that the cancel unwinds out of whatever is being drawn; update stores its
        // result last, so nothing partial is kept.
        if (cancel_ && cancel_->load(std::memory_order_acquire)) throw OdEdCancel();
    }
    // For each view the view whose page it is drawn on: its own, or for an overlay (viewport flag
    // bit 0) the view of the device it last took its parameters from, when that is no overlay.
    std::vector<int> pageOwners() const {
        // With view 0 plain, view 1 an overlay that took its parameters from view 0, and view 2
        // plain, the answer is {0, 0, 2}: two pages.
        std::vector<int> owners;
        for (int i = 0; i < numViews(); ++i) {
            const View& v = *static_cast<const View*>(views_[std::size_t(i)].get());
            int owner = i;
            if (v.clientViewInfo().viewportFlags & 1u)
                for (int j = 0; j < numViews(); ++j) {
                    const View& from = *static_cast<const View*>(views_[std::size_t(j)].get());
                    // The source has to be in this device's list and be no overlay itself. A chain
                    // of overlays is not followed, so an overlay of an overlay keeps its own page.
                    if (j != i && &from == v.parametersFrom() && !(from.clientViewInfo().viewportFlags & 1u)) owner = j;
                }
            owners.push_back(owner);
        }
        return owners;
    }
    // View i as the renderers take it, its records not yet drawn.
    detail::ViewDrawing drawing(int i, bool flipY, double pageHeight) const;
    // Draws view i through the recorder: its viewport object's attributes, then every drawable.
    // The records go to `stream` as they are complete when it is given, else they are returned.
    std::vector<Record> drawView(int i, const detail::ViewDrawing& d,
                                 const std::function<void(Record&&)>* stream) const;
    // Every view's page records to the feed, each view recorded as the feed takes them.
    void streamViews(std::vector<detail::ViewDrawing>& drawings, double pw, double ph,
                     const std::function<void(const std::string&)>& warn, const render::RecordFeed& feed) const;

    Output output_;
    OdGiContextPtr context_;
    std::vector<OdGsViewPtr> views_;
    OdGsDCRect rect_;
    // Zero means not set: the page then follows the output rectangle.
    double pageW_ = 0, pageH_ = 0;
    std::vector<OdColorRef> palette_;
    OdColorRef background_ = ODRGB(255, 255, 255);
    const std::atomic<bool>* cancel_ = nullptr;
    bool valid_ = false;
    // Replaced only when an update has finished, so after a failure or a cancel it still holds the
    // previous output.
    std::string result_;
};

OdGsDevice* View::device() const { return device_; }

// Packs the colour as 0xRRGGBB whatever the channel order of OdColorRef: red 255, green 128, blue
// 0 gives 0xFF8000.
std::uint32_t rgbOf(OdColorRef c) {
    return (std::uint32_t(ODGETRED(c)) << 16) | (std::uint32_t(ODGETGREEN(c)) << 8) | ODGETBLUE(c);
}

LogView View::logView(int index) const {
    LogView v;
    // Assigns just the camera part of the header; the fields below are filled in one by one.
    static_cast<record::LogCamera&>(v) = camera_;
    v.index = index;
    v.viewportMin = vpMin_;
    v.viewportMax = vpMax_;
    // A view whose device is gone keeps the header's own defaults for the rectangle, page and
    // colours.
    if (device_) {
        const OdGsDCRect r = device_->outputRect();
        v.rect[0] = r.m_min.x;
        v.rect[1] = r.m_min.y;
        v.rect[2] = r.m_max.x;
        v.rect[3] = r.m_max.y;
        v.pageWidth = device_->pageWidth();
        v.pageHeight = device_->pageHeight();
        v.background = rgbOf(device_->background());
        for (OdColorRef c : device_->palette()) v.palette.push_back(rgbOf(c));
    }
    v.lineWeightScale = lwScale_;
    v.linetypeScale = ltScale_;
    // Layers go into the header as handle numbers, not pointers, so that the header can be used
    // apart from the database objects.
    for (OdDbStub* id : frozen_) v.frozenLayers.push_back(std::uint64_t(id->handle));
    return v;
}

bool View::pointInView(const OdGePoint3d& p) const {
    OdGePoint3d d;
    // A point that projectPoint rejects, being not finite or cut away by a clip depth, is not in
    // view.
    if (!device_ || !projectPoint(*this, p, d)) return false;
    const LogView v = logView(0);
    const double rw = v.rect[2] - v.rect[0], rh = v.rect[3] - v.rect[1];
    // The viewport's fractions are laid on the rectangle: from 0 to 800 with a viewport of 0.25 to
    // 0.5 gives 200 to 400.
    const double x0 = v.rect[0] + rw * vpMin_.x, x1 = v.rect[0] + rw * vpMax_.x;
    const double y0 = v.rect[1] + rh * vpMin_.y, y1 = v.rect[1] + rh * vpMax_.y;
    // A rectangle may run backwards, say y from 600 to 0, which puts y0 above y1; min and max make
    // the test work both ways. Points on the edge count as inside.
    return d.x >= std::min(x0, x1) && d.x <= std::max(x0, x1) && d.y >= std::min(y0, y1) && d.y <= std::max(y0, y1);
}

// Gathers the settings the renderers need into a value of its own. The records stay empty until
// drawView's answer is put there or streamed.
detail::ViewDrawing DeviceImpl::drawing(int i, bool flipY, double pageHeight) const {
    const View& view = *static_cast<const View*>(views_[std::size_t(i)].get());
    detail::ViewDrawing d;
    d.header = view.logView(i);
    d.lens = view.lens();
    d.clipFront = view.clipFront();
    d.front = view.frontClip();
    d.clipBack = view.clipBack();
    d.back = view.backClip();
    d.clip3d = view.viewport3dClipping();
    d.mode = int(view.mode());
    d.region = view.region();
    d.projection = view.projection(flipY, pageHeight);
    return d;
}

// Uses a fresh recorder for each call, so no traits or clips carry over from one view to the next.
// With a stream the records leave as they are completed, and what is returned is whatever the log
// still holds.
std::vector<Record> DeviceImpl::drawView(int i, const detail::ViewDrawing& d,
                                         const std::function<void(Record&&)>* stream) const {
    const View& view = *static_cast<const View*>(views_[std::size_t(i)].get());
    record::RecorderOptions options;
    static_cast<record::LogCamera&>(options.view) = d.header;
    options.view.viewportObjectId = view.clientViewInfo().viewportObjectId;
    // The absolute value keeps the density from going negative whatever the sign of the scale.
    options.view.pixelsPerUnit = std::fabs(d.projection.ax);
    options.cancelFlag = cancel_;
    // Pixels are asked for when a renderer will draw the images; the text log goes without them.
    options.imagePixels = output_ != Output::log;
    options.describeFont = &cadkit::describeFont;
    record::GiRecorder rec(context_.get(), options);
    // Must come before anything is recorded, so that the viewport object's attributes are streamed
    // with the rest.
    if (stream) rec.log().streamTo(*stream);
    if (OdDbStub* vpId = view.clientViewInfo().viewportObjectId; vpId && context_) {
        // The viewport object may fail to open; the view is then drawn without its attributes.
        OdGiDrawablePtr vp = context_->openDrawable(vpId);
        ViewportTraits traits(rec.log());
        if (!vp.isNull()) vp->setAttributes(&traits);
    }
    // The view's 3D clipping: its polygon pushed around everything the view draws, taken back from
    // clip space into the model, where the drawing's clips are placed.
    std::optional<OdGiClipBoundary> around;
    if (const OdGiClipBoundary* b = view.viewport3dClipBoundary(); b && view.viewport3dClipping()) {
        // A copy, so the matrix changed for this drawing does not alter the view's boundary. It is
        // declared outside the block to live until the pop below.
        around = *b;
        // The inverse exists because setViewport3dClipBoundary refuses a singular matrix.
        around->m_xInverseBlockRefXForm = b->m_xToClipSpace.inverse();
        rec.viewportDraw().geometry().pushClipBoundary(&*around);
    }
    for (const OdGiDrawablePtr& drawable : view.drawables()) {
        cancelled();
        // A false answer is passed on as a cancel, which ends the whole update and not just this
        // drawable.
        if (!rec.drawCatching(drawable.get())) throw OdEdCancel();
    }
    // Matches the push above. On a cancel it is skipped, and the recorder is dropped together with
    // its open clip.
    if (around) rec.viewportDraw().geometry().popClipBoundary();
    // Catches a cancel raised during the last drawable, which the loop's own check would miss.
    cancelled();
    // Sends on what the log is still holding; without it the last record could be missing from the
    // stream.
    rec.log().flush();
    // The recorder is local and about to go, so its records are moved out and not copied.
    return std::move(rec.log().records());
}

namespace {

// Carries a renderer's error out through the drawables, which would take an OdError for their
// own and draw on.
struct FeedFailed {};

}  // namespace

// Feeds one page made of several views: for each, its opening records, its drawn records and its
// closing records, in that order.
void DeviceImpl::streamViews(std::vector<detail::ViewDrawing>& drawings, double pw, double ph,
                             const std::function<void(const std::string&)>& warn,
                             const render::RecordFeed& feed) const {
    // One buffer serves the opening and the closing records; feedAll empties it after use so that
    // nothing is fed twice.
    std::vector<Record> around;
    auto feedAll = [&](std::vector<Record>& records) {
        for (const Record& r : records) feed(r);
        records.clear();
    };
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        detail::ViewDrawing& d = drawings[i];
        if (!detail::openView(around, d, pw, ph, int(i), warn)) {
            drawView(int(i), d, nullptr);  // drawn all the same, as a device draws every view
            continue;
        }
        feedAll(around);
        const std::set<std::uint64_t> frozen = detail::frozenIn(d);
        if (d.projection.needsGeometry()) {
            // Cut and projected a view at a time: the vectorizer takes the view's records whole.
            std::vector<Record> projected =
                detail::projectedRecords(drawView(int(i), d, nullptr), d.projection, OdGeVector3d(0, 0, 0), warn);
            for (Record& r : projected)
                if (detail::pageRecord(r, frozen)) feed(r);
        } else {
            // Holds the renderer's own exception while FeedFailed, which is no OdError, unwinds
            // through the drawables in its place.
            std::exception_ptr failed;
            const std::function<void(Record &&)> stream = [&](Record&& r) {
                // If a drawable swallows FeedFailed and draws on, the records that follow are
                // dropped and do not reach a renderer that has already failed.
                if (failed || !detail::pageRecord(r, frozen)) return;
                try {
                    feed(r);
                } catch (...) {
                    failed = std::current_exception();
                    throw FeedFailed();
                }
            };
            try {
                drawView(int(i), d, &stream);
            } catch (const FeedFailed&) {
                std::rethrow_exception(failed);
            }
            // Covers the case where FeedFailed was swallowed on the way and drawView returned
            // normally: the failure is still reported.
            if (failed) std::rethrow_exception(failed);
        }
        detail::closeView(around, d);
        feedAll(around);
    }
}

// Draws the views and renders them to result_ in one go: checks, view settings, drawing, output.
// result_, valid_ and updated are written at the very end, so an exception before that leaves them
// as they were.
void DeviceImpl::update(OdGsDCRect* updated) {
    cancelled();
    checkRect(rect_);
    // onSize lets an empty rectangle through, and a device that was never sized may have one, so
    // it is caught here.
    if (rect_.m_min.x == rect_.m_max.x || rect_.m_min.y == rect_.m_max.y)
        refuse("a device's output rectangle is empty");
    const double pw = pageWidth(), ph = pageHeight();
    if (!(pw > 0) || !(ph > 0)) refuse("a device's page is empty");
    // The page can be too large though the rectangle is not: x from 20000 to 20100 is 100 wide but
    // gives a page of 20100.
    if (pw > double(kMaxSide) || ph > double(kMaxSide)) refuse("a device's page is more than 16384 units a side");
    checkSurface(pw, ph);

    const bool bitmap = output_ == Output::bitmap;
    std::vector<detail::ViewDrawing> drawings;
    // The settings of the views are gathered before the first is drawn, so they come from one
    // state of the device.
    for (int i = 0; i < numViews(); ++i) drawings.push_back(drawing(i, bitmap, ph));

    std::string out;
    if (output_ == Output::log) {
        // The log form needs the records of the views together, so they are held in memory until
        // the text is made.
        for (std::size_t i = 0; i < drawings.size(); ++i) drawings[i].records = drawView(int(i), drawings[i], nullptr);
        out = detail::deviceLogText(drawings);
    } else {
        // Marks the renderers' warnings with their source before they join the kit's own.
        std::function<void(const std::string&)> warn = [](const std::string& w) {
            cadkit::warning(OdString::fromUtf8("drawing device: " + w));
        };
        render::RenderOptions ro;
        ro.dpi = 72;  // a bitmap's pixel is a point of its page
        ro.warning = warn;
        // One element's geometry never costs the page.
        ro.leaveOutFailing = true;
        const render::Format f = output_ == Output::svg   ? render::Format::svg
                                 : output_ == Output::pdf ? render::Format::pdf
                                                          : render::Format::png;
        const bool pagePerView = output_ == Output::pdf;
        const std::vector<int> pages = pagePerView ? pageOwners() : std::vector<int>();
        int pageCount = 0;
        // A view that owns itself starts a page and an overlay on another view does not: owners
        // {0, 0, 2} count as 2.
        for (std::size_t i = 0; i < pages.size(); ++i) pageCount += pages[i] == int(i) ? 1 : 0;
        const bool severalPages = pageCount > 1;
        // Several pages need the views' records complete before pageLogRecords can sort them by
        // page, so this path does not stream.
        if (pagePerView && severalPages) {
            for (std::size_t i = 0; i < drawings.size(); ++i)
                drawings[i].records = drawView(int(i), drawings[i], nullptr);
            const std::vector<Record> page =
                detail::pageLogRecords(drawings, pw, ph, true, rgbOf(background_), warn, &pages);
            // Frees the views' records before rendering, as the page's records are now enough.
            drawings.clear();
            out = render::renderRecords(page, f, ro);
        } else {
            // One page: its records go to the renderer as they are recorded, so that the page's
            // log is never held whole.
            Record first =
                detail::pageViewRecord(drawings.empty() ? nullptr : &drawings.front(), pw, ph, rgbOf(background_));
            if (pagePerView) first.put("own", Value::flag(true));
            // Called back from inside renderRecordStream, so drawing and rendering are
            // interleaved; the captured references are good for just that call.
            const std::function<void(const render::RecordFeed&)> rest = [&](const render::RecordFeed& feed) {
                streamViews(drawings, pw, ph, warn, feed);
            };
            out = render::renderRecordStream(first, rest, f, ro);
        }
    }
    // The last chance to cancel: past this point the new output replaces the old.
    cancelled();
    result_ = std::move(out);
    valid_ = true;
    if (updated) *updated = rect_;
}

}  // namespace

OdGsDevicePtr createDevice(Output output) {
    return OdGsDevicePtr(static_cast<OdGsDevice*>(new OdRxObjectImpl<DeviceImpl>(output)), kAttach);
}

// Gives a world point's place in unflipped device units. On false, device is left unwritten, so
// the caller must test the answer first. A view of another kind throws instead.
bool projectPoint(const OdGsView& view, const OdGePoint3d& world, OdGePoint3d& device) {
    const View* v = dynamic_cast<const View*>(&view);
    if (!v) refuse("not a view of the kit's devices");
    if (!finite(world)) return false;
    const detail::Projection pr = v->projection(false, 0);
    // Transforms a copy, because transformBy changes the point it is called on.
    const OdGePoint3d eye = OdGePoint3d(world).transformBy(pr.worldToEye);
    // Tests the world point and not the eye point, since the 3D clipping measures its depths in a
    // space of its own.
    if (!pr.keeps(world)) return false;
    device = pr.eyeToDevice(eye);
    return true;
}

LogView logViewOf(const OdGsView& view, int index) {
    const View* v = dynamic_cast<const View*>(&view);
    if (!v) refuse("not a view of the kit's devices");
    return v->logView(index);
}

}  // namespace cadkit::gs
