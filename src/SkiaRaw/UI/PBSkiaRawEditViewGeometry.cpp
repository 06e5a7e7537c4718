// SPDX-License-Identifier: GPL-3.0-or-later
// The edit view's camera, straighten angle, crop mode and tools.
#include "Develop/Geometry/ImageGeometry.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Undo/UndoManager.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "Utils/Logging/Log.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt {

namespace {

// Handles the preview's camera, the straighten angle, crop mode and the choice of tool. Camera
// changes apply at once, or as an animation that ticks on the main queue under a generation
// number. Angle and crop are stored in images_ first; rederiveWorkingImages then builds the image
// on the decode queue and installs it on the main queue, unless the view is gone or the decoder
// has moved to another generation. Crop mode edits the draft dragCrop_, which commitCrop turns
// into the stored crop and cancelCropMode discards. Cursor and tool notification are derived from
// the flags in tools_, so those are set first.
double nowSeconds() {
    return std::chrono::duration<double>(platform::Clock::current().uptime().time_since_epoch()).count();
}

constexpr double kDegreesPerRadian = 180.0 / M_PI;

// A curved arrow for turning the image in crop mode: black under white, hot spot centred.
const QCursor& rotateCursor() {
    // Built at the first call and then shared, since a pixmap needs the application object to
    // exist.
    static const QCursor cursor = [] {
        QPixmap pixmap(22, 22);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The heights are written as distances from the bottom edge and flipped to Qt's downward
        // axis: 22 - 3.437822 is about 18.56.
        const QPolygonF head({QPointF(10, 22 - 3.437822), QPointF(16, 22 - 0.937822), QPointF(17, 22 - 7.937822)});
        // The white pass, 2 wide, covers the middle of the black one, 4 wide, and leaves a black
        // rim of 1 pixel on both sides of the arc.
        for (const auto& [color, width] : {std::pair{Qt::black, 4.0}, std::pair{Qt::white, 2.0}}) {
            QPen pen(color);
            pen.setWidthF(width);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arc runs from 30 to 300 degrees and ends near (14.5, 17.1), beneath the
            // arrowhead.
            p.drawArc(QRectF(4, 4, 14, 14), 30 * 16, 270 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPolygon(head);
        }
        return QCursor(pixmap, 11, 11);
    }();
    return cursor;
}

}  // namespace

// ---- camera

int PBSkiaRawEditView::shownWidth() const { return images_.shown() ? images_.shown()->width() : 0; }
// Like the width, 0 while no image is shown, so callers can hand both to the camera without a null
// check.
int PBSkiaRawEditView::shownHeight() const { return images_.shown() ? images_.shown()->height() : 0; }

void PBSkiaRawEditView::fitPreview() {
    camera_.fit();
    setNeedsRender();
}

void PBSkiaRawEditView::clampCameraPan(const PBRawLayout& layout) {
    camera_.clampPan(layout.previewRect, shownWidth(), shownHeight());
}

void PBSkiaRawEditView::panCameraBy(double dx, double dy, const PBRawLayout& layout) {
    if (camera_.panBy(dx, dy, layout.previewRect, shownWidth(), shownHeight())) setNeedsRender();
}

void PBSkiaRawEditView::zoomBy(float factor, double ax, double ay, const PBRawLayout& layout) {
    char line[96];
    std::snprintf(line, sizeof line, "[ZOOM] zoomBy %.3f (zoom %.3f)", static_cast<double>(factor),
                  static_cast<double>(camera_.zoom));
    VT_LOG(line);
    if (camera_.zoomBy(factor, ax, ay, layout.previewRect, shownWidth(), shownHeight())) setNeedsRender();
}

void PBSkiaRawEditView::setCameraZoom(double zoom, double ax, double ay, const PBRawLayout& layout) {
    char line[96];
    std::snprintf(line, sizeof line, "[ZOOM] setCameraZoom %.3f (was %.3f)", zoom, static_cast<double>(camera_.zoom));
    VT_LOG(line);
    if (camera_.setZoom(zoom, ax, ay, layout.previewRect, shownWidth(), shownHeight())) setNeedsRender();
}

void PBSkiaRawEditView::toggleDoubleClickZoomAt(double x, double y, const PBRawLayout& layout) {
    // Zoom is a float that may land beside 1, so 1.0005 still counts as fitted and goes to 2,
    // while 1.3 goes back to the fit.
    if (std::fabs(camera_.zoom - 1) <= 0.001f)
        setCameraZoom(2, x, y, layout);
    else
        fitPreview();
}

void PBSkiaRawEditView::beginScrubAt(double x, double y, const PBRawLayout& layout) {
    camera_.beginScrub(x, y, layout.previewRect);
}

// Finds the target by running the block for real, noting where the camera ends up, then putting it
// back and animating from there. The block must therefore change the camera before it returns; a
// change made later would not be part of the target.
void PBSkiaRawEditView::animateCameraApplying(const std::function<void()>& block) {
    const float z = camera_.zoom, px = camera_.panX, py = camera_.panY;
    block();
    const float tz = camera_.zoom, tx = camera_.panX, ty = camera_.panY;
    camera_.zoom = z;
    camera_.panX = px;
    camera_.panY = py;
    animateCameraTo(tz, tx, ty);
}

void PBSkiaRawEditView::animateCameraTo(float zoom, float panX, float panY) {
    // Cancelling first raises the generation, so ticks of the previous animation stop and the new
    // chain starts under its own number.
    cancelCamAnimation();
    camera_.animateTo(zoom, panX, panY, nowSeconds());
    scheduleCamTick(camAnimGeneration_);
}

// Each tick is a single shot that schedules the next while the camera still animates. The camera
// is given the clock time, not a step count, so the timer need not be exact.
void PBSkiaRawEditView::scheduleCamTick(std::uint64_t generation) {
    QPointer<PBSkiaRawEditView> weak(this);
    platform::onMainAfter(platform::Duration(1.0 / 60), [weak, generation] {
        // A tick after the view is gone, or of a cancelled animation, only stops.
        if (!weak || weak->camAnimGeneration_ != generation) return;
        if (!weak->camera_.tick(nowSeconds())) return;
        weak->setNeedsRender();
        if (weak->camera_.animating()) weak->scheduleCamTick(generation);
    });
}

void PBSkiaRawEditView::cancelCamAnimation() {
    // Ticks already queued carry the old number and return without touching the camera.
    ++camAnimGeneration_;
    camera_.cancelAnimation();
}

// Dropping the scrub also keeps the coming button release from being taken for a click that zooms,
// as leftReleaseAt tests scrubActive.
void PBSkiaRawEditView::disarmZoomMode() {
    camera_.scrubActive = false;
    camera_.scrubMoved = false;
    refreshZoomCursor();
}

void PBSkiaRawEditView::setCropHoverCursor(bool outsideCrop) {
    if (outsideCrop)
        setCursor(rotateCursor());
    else
        setCursor(Qt::CrossCursor);
}

// The order of the tests is the priority: crop and straighten first, then the Z key, then the pan
// tool. The cursor is applied at the last hover position because the tool can change without the
// pointer moving.
void PBSkiaRawEditView::refreshZoomCursor() {
    if (tools_.cropMode || tools_.straightenMode)
        previewCursor_ = Qt::CrossCursor;
    else if (tools_.zKeyDown)
        previewCursor_ = Qt::CrossCursor;  // the zoom cursor: X11 has no zoom-in or zoom-out cursor
    else if (tools_.panToolArmed)
        previewCursor_ = Qt::OpenHandCursor;
    else
        previewCursor_ = Qt::CrossCursor;
    applyCursorAt(hoverX_, hoverY_);
}

void PBSkiaRawEditView::applyCursorAt(double x, double y) {
    hoverX_ = x;
    hoverY_ = y;
    // The panel keeps the arrow; the preview shows the tool's cursor.
    const bool inPanel = currentLayout().panelRect.contains(static_cast<float>(x), static_cast<float>(y));
    // In the panel the arrow wins even while space is held; in the preview the space bar's hand
    // wins over the tool's cursor.
    setCursor(inPanel ? Qt::ArrowCursor : space_.held() ? Qt::OpenHandCursor : previewCursor_);
}

// ---- straighten and crop

void PBSkiaRawEditView::setStraightenDeg(float degrees) {
    // NaN compares false in both the clamp and the difference test below, so without this line it
    // would be stored as the angle.
    if (!std::isfinite(degrees)) return;
    const float clamped = std::clamp(degrees, -kMaxStraightenDeg, kMaxStraightenDeg);
    // Measured after clamping, so pushing further against the limit does not start another
    // re-derivation.
    if (std::fabs(clamped - images_.straightenDeg) < 0.01f) return;
    images_.straightenDeg = clamped;
    rederiveWorkingImages();
    setNeedsRender();
}

// Compares the sanitized crop, not the raw arguments, with the stored one. All four edges must lie
// within 0.0005 of the frame to count as unchanged; on a 6000 pixel width that is 3 pixels.
void PBSkiaRawEditView::setCrop(float left, float top, float right, float bottom) {
    const NormalizedCrop c = pbSanitizedCrop(left, top, right, bottom);
    if (std::fabs(c.left - images_.cropL) < 0.0005f && std::fabs(c.top - images_.cropT) < 0.0005f &&
        std::fabs(c.right - images_.cropR) < 0.0005f && std::fabs(c.bottom - images_.cropB) < 0.0005f)
        return;
    images_.cropL = c.left;
    images_.cropT = c.top;
    images_.cropR = c.right;
    images_.cropB = c.bottom;
    // In crop mode the draft is an edit in progress, so a crop set meanwhile, by an undo for
    // instance, leaves it alone.
    if (!tools_.cropMode) dragCrop_ = c;
    rederiveWorkingImages();
    setNeedsRender();
}

void PBSkiaRawEditView::rederiveWorkingImages() {
    // Without a full-size original (a file that decodes at half size only, or while a new
    // decode runs) the preview follows the geometry; the full-size raster waits for its decode.
    const TextureRef original = images_.geometrySource();
    // Nothing to derive from yet; angle and crop stay stored in images_ for the raster to come.
    if (!original) return;
    // Remembered because the result is installed differently: as the full raster, or as a preview
    // alone.
    const bool full = original == images_.fullOriginal;
    const float angle = images_.straightenDeg;
    const NormalizedCrop c = crop();
    const std::uint64_t generation = decoder_.generation();
    // The worker holds a bare pointer to the view, so this token tells the main queue block
    // whether the view still exists. Geometry and generation are copied above because the members
    // may change while the worker runs.
    std::weak_ptr<int> alive = alive_;
    decodeQueue()->async([this, alive, original, full, angle, c, generation] {
        // Straighten comes before crop, as the crop edges are fractions of the already turned
        // frame.
        TextureRef image = pbCropImageNormalized(pbStraightenImage(original, angle), c.left, c.top, c.right, c.bottom);
        platform::onMain([this, alive, original, full, image, angle, generation] {
            // The token is tested first: decoder_ belongs to the view and must not be read once
            // that is gone. Another generation means the result belongs to an earlier decode.
            if (!alive.lock() || decoder_.generation() != generation) return;
            cropRotHold_ = false;
            cropRotDelta_ = 0;
            // A raster that arrived meanwhile was installed with this geometry already.
            if (images_.geometrySource() != original) {
                setNeedsRender();
                return;
            }
            if (full)
                images_.adoptRederived(image, angle);
            else
                images_.adoptRederivedPreview(image, angle);
            // The uncropped preview stays on screen, turned as needed, until its own
            // re-derivation replaces it.
            if (tools_.cropMode) ensureUncroppedPreview();
            adoptScopeSource(image);
            setNeedsRender();
        });
    });
}

// Gives crop mode a picture of the whole frame to lay the crop over. An existing one is kept if it
// has the present angle and source; otherwise a new one is built in the background.
void PBSkiaRawEditView::ensureUncroppedPreview() {
    // Uncropped, the display image already shows everything.
    if (crop().isFullFrame()) {
        images_.displayUncropped.reset();
        return;
    }
    const TextureRef original = images_.geometrySource();
    // The angle was copied from straightenDeg and not recomputed, so an exact comparison of the
    // floats works here.
    const bool current = images_.displayUncropped && images_.uncroppedStraightenDeg == images_.straightenDeg &&
                         images_.uncroppedSource == original;
    if (current || !original) return;
    const float angle = images_.straightenDeg;
    const std::uint64_t generation = decoder_.generation();
    std::weak_ptr<int> alive = alive_;
    decodeQueue()->async([this, alive, original, angle, generation] {
        // Reduce first: this image is only ever looked at.
        TextureRef image =
            pbStraightenImage(pbDownscaleToLongEdge(original, RawWorkingImages::kDisplayLongEdge), angle);
        platform::onMain([this, alive, original, image, angle, generation] {
            // The mode is checked again because leaveCropMode drops this image, and a late result
            // would bring it back.
            if (!alive.lock() || !tools_.cropMode || decoder_.generation() != generation) return;
            images_.displayUncropped = image;
            // Stored is the angle the image was built with, which may no longer be the current
            // one. That lets shownStraightenDeg report what is on screen and the next call notice
            // a stale image.
            images_.uncroppedStraightenDeg = angle;
            images_.uncroppedSource = original;
            setNeedsRender();
        });
    });
}

const TextureRef& PBSkiaRawEditView::shownPreviewImage() const {
    if (tools_.cropMode && images_.displayUncropped) return images_.displayUncropped;
    return images_.shown();
}

// Returns the angle already present in the shown pixels, found by comparing which image is on
// screen, not the angle last requested.
float PBSkiaRawEditView::shownStraightenDeg() const {
    const TextureRef& shown = shownPreviewImage();
    if (!shown) return 0;
    if (shown == images_.displayUncropped) return images_.uncroppedStraightenDeg;
    if (shown == images_.displayImage) return images_.displayStraightenDeg;
    return 0;  // the embedded preview
}

// The crop is relative to the uncropped frame, so handles fit the picture only if that frame is
// shown or the crop takes in all of it.
bool PBSkiaRawEditView::cropOverlayReady() const { return images_.displayUncropped || crop().isFullFrame(); }

PBRawRect PBSkiaRawEditView::cropFrameRect(const PBRawLayout& layout) const {
    const TextureRef& shown = shownPreviewImage();
    if (!shown) return {};
    return imageRectInPreview(layout.previewRect, shown->width(), shown->height());
}

PBRawRect PBSkiaRawEditView::cropRectInView(const PBRawLayout& layout) const {
    return pbCropRectInFrame(dragCrop_, cropFrameRect(layout));
}

void PBSkiaRawEditView::updateCropDragTo(float x, float y, const PBRawLayout& layout) {
    const PBRawRect frame = cropFrameRect(layout);
    if (frame.width() < 1 || frame.height() < 1) return;
    // Computed from the crop and anchor saved at the press, not from the previous move, so
    // rounding does not build up during a long drag.
    dragCrop_ = pbCropDragTo(cropHandle_, x, y, cropAnchorX_, cropAnchorY_, cropDragStart_, frame);
    setNeedsRender();
}

void PBSkiaRawEditView::beginCropRotationAt(float x, float y, const PBRawLayout& layout) {
    const PBRawRect r = cropRectInView(layout);
    // The centre is fixed at the press and the later angles are measured around it. View y grows
    // downwards, so atan2 increases clockwise on screen.
    cropRotCenterX_ = (r.left + r.right) / 2;
    cropRotCenterY_ = (r.top + r.bottom) / 2;
    cropRotStartDeg_ = images_.straightenDeg;
    cropRotDelta_ = 0;
    cropRotHold_ = false;
    cropRotAnchorDeg_ = std::atan2(y - cropRotCenterY_, x - cropRotCenterX_) * kDegreesPerRadian;
    cropRotating_ = true;
    setNeedsRender();
}

void PBSkiaRawEditView::updateCropRotationTo(float x, float y, const PBRawLayout&) {
    if (!cropRotating_) return;
    const double dx = x - cropRotCenterX_, dy = y - cropRotCenterY_;
    // Near the centre a tiny move swings the angle: at 12 pixels, one pixel sideways is already
    // about 4.8 degrees. Moves inside that radius keep the last turn.
    if (std::hypot(dx, dy) < 12) return;
    const float delta = static_cast<float>(
        pbCropRotationDelta(std::atan2(dy, dx) * kDegreesPerRadian, cropRotAnchorDeg_, cropRotStartDeg_));
    // The comparison is with the last accepted turn, so slow small moves add up until they pass
    // 0.005 degrees.
    if (std::fabs(delta - cropRotDelta_) < 0.005f) return;
    cropRotDelta_ = delta;
    setNeedsRender();
}

void PBSkiaRawEditView::endCropRotation() {
    if (!cropRotating_) return;
    cropRotating_ = false;
    const float total = cropRotationTotalDeg();
    // The same tolerance as in setStraightenDeg, which would ignore so small a change; the pending
    // turn is simply dropped.
    if (std::fabs(total - cropRotStartDeg_) < 0.01f) {
        cropRotDelta_ = 0;
    } else {
        const float before = images_.straightenDeg;
        setStraightenDeg(total);
        // The angle is read back because setStraightenDeg may have clamped it or skipped the
        // change. Without a real change there is no commit and no undo step.
        if (std::fabs(images_.straightenDeg - before) >= 0.005f) {
            notifyAdjustmentsChanged();
            registerStraightenUndoFrom(cropRotStartDeg_);
            // The turned preview stays until the re-derived images arrive.
            if (images_.geometrySource())
                cropRotHold_ = true;
            else
                cropRotDelta_ = 0;
        } else if (!cropRotHold_) {
            cropRotDelta_ = 0;
        }
    }
    setNeedsRender();
}

// Registers a step that returns to the previous angle. After a turn from 0 to 5 degrees, undo
// registers 5 as its own opposite and then sets 0; redo registers 0 and sets 5. Without a manager
// no step is recorded.
void PBSkiaRawEditView::registerStraightenUndoFrom(float previous) {
    const auto manager = undoManagerProvider_ ? undoManagerProvider_() : nullptr;
    if (!manager) return;
    QPointer<PBSkiaRawEditView> weak(this);
    manager->registerUndo([weak, previous] {
        if (!weak) return;
        // The opposite step first, so undo and redo run the same code.
        weak->registerStraightenUndoFrom(weak->straightenDeg());
        weak->setStraightenDeg(previous);
        weak->notifyAdjustmentsChanged();
    });
    manager->setActionName("Straighten");
}

void PBSkiaRawEditView::registerCropUndoFrom(const NormalizedCrop& previous) {
    const auto manager = undoManagerProvider_ ? undoManagerProvider_() : nullptr;
    if (!manager) return;
    QPointer<PBSkiaRawEditView> weak(this);
    manager->registerUndo([weak, previous] {
        if (!weak) return;
        // Has to run before setCrop, while crop() still returns the value that the opposite step
        // must bring back.
        weak->registerCropUndoFrom(weak->crop());
        weak->setCrop(previous.left, previous.top, previous.right, previous.bottom);
        weak->notifyAdjustmentsChanged();
    });
    manager->setActionName("Crop");
}

void PBSkiaRawEditView::enterCropMode() {
    tools_.cropMode = true;
    cropHandle_ = -1;
    // Clears a turn left over from an earlier session, which would otherwise be added to the new
    // one.
    cropRotating_ = cropRotHold_ = false;
    cropRotDelta_ = 0;
    tools_.straightenMode = false;
    lineActive_ = false;
    // Editing starts from the stored crop; until commitCrop the handles change this draft alone.
    dragCrop_ = crop();
    tools_.panToolArmed = false;
    ensureUncroppedPreview();
    refreshZoomCursor();
    setNeedsRender();
    notifyToolChanged();
}

// With restoreEdited the draft falls back to the stored crop. commitCrop passes false, having
// copied the draft, and settles it itself.
void PBSkiaRawEditView::leaveCropMode(bool restoreEdited) {
    tools_.cropMode = false;
    cropHandle_ = -1;
    cropRotating_ = cropRotHold_ = false;
    cropRotDelta_ = 0;
    if (restoreEdited) dragCrop_ = crop();
    images_.displayUncropped.reset();
    images_.uncroppedSource.reset();
    refreshZoomCursor();
    setNeedsRender();
    notifyToolChanged();
}

void PBSkiaRawEditView::cancelCropMode() {
    if (tools_.cropMode) leaveCropMode(true);
}

void PBSkiaRawEditView::commitCrop() {
    if (!tools_.cropMode) return;
    const NormalizedCrop before = crop();
    const NormalizedCrop edited = dragCrop_;
    // Crop mode ends before setCrop so that the re-derivation does not start building an uncropped
    // preview again.
    leaveCropMode(false);
    setCrop(edited.left, edited.top, edited.right, edited.bottom);
    // Read back because setCrop sanitizes the edges or may skip a tiny change. The undo step is
    // then recorded for a crop that really moved.
    const NormalizedCrop after = crop();
    dragCrop_ = after;
    if (std::fabs(after.left - before.left) >= 0.0005f || std::fabs(after.top - before.top) >= 0.0005f ||
        std::fabs(after.right - before.right) >= 0.0005f || std::fabs(after.bottom - before.bottom) >= 0.0005f) {
        notifyAdjustmentsChanged();
        registerCropUndoFrom(before);
    }
    setNeedsRender();
    notifyToolChanged();
}

void PBSkiaRawEditView::resetCropAndStraighten() {
    // Leaving crop mode comes first, since it copies the old crop into the draft; the lines below
    // then overwrite both.
    cancelCropMode();
    images_.straightenDeg = 0;
    images_.cropL = images_.cropT = 0;
    images_.cropR = images_.cropB = 1;
    dragCrop_ = {};
    rederiveWorkingImages();
    notifyToolChanged();
}

// ---- tools

void PBSkiaRawEditView::armTool(const std::string& tool) {
    // Choosing crop while already in crop mode keeps the draft. The other branches cancel crop
    // mode and lose it, and an id without a branch, such as "zoom", clears the flags and leaves
    // the zoom behaviour that needs none.
    if (tool == "crop") {
        tools_.panToolArmed = false;
        tools_.straightenMode = false;
        lineActive_ = false;
        if (!tools_.cropMode) enterCropMode();
    } else if (tool == "straighten") {
        tools_.panToolArmed = false;
        cancelCropMode();
        tools_.straightenMode = true;
        lineActive_ = false;
    } else if (tool == "pan") {
        cancelCropMode();
        tools_.straightenMode = false;
        lineActive_ = false;
        tools_.panToolArmed = true;
    } else {
        cancelCropMode();
        tools_.straightenMode = false;
        lineActive_ = false;
        tools_.panToolArmed = false;
    }
    refreshZoomCursor();
    setNeedsRender();
    notifyToolChanged();
}

// May be called after a step that perhaps changed nothing: the host is told when the notifier
// yields a tool.
void PBSkiaRawEditView::notifyToolChanged() {
    if (const auto tool = toolNotifier_.changed(tools_.activeToolID())) pbHostToolChanged(*tool);
}

}  // namespace vt
