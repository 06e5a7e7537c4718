// SPDX-License-Identifier: GPL-3.0-or-later
// The edit view's pointer, wheel and key handling and its panel buttons.
#include "Develop/Core/ColorWheels.h"
#include "Develop/Core/DevelopSliders.h"
#include "Develop/Core/HalfFloat.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Platform/Undo/UndoManager.h"
#include "SkiaRaw/UI/PBRawPanelPainter.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "Utils/Logging/Log.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt {

namespace {

// Command is the platform's primary modifier (Ctrl here), Control the secondary (Meta),
// Option the alternate (Alt).
bool hasCommand(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ControlModifier); }
bool hasControl(Qt::KeyboardModifiers m) { return m.testFlag(Qt::MetaModifier); }
bool hasOption(Qt::KeyboardModifiers m) { return m.testFlag(Qt::AltModifier); }

// Slider units per pixel of a drag on the scope: 10 pixels change the value by 6.
constexpr float kWhiteBalanceDragRate = 0.6f;
// Pixels the pointer must travel before a press in the preview counts as a drag; below that, its
// release is a click.
constexpr double kScrubThreshold = 3;
// Shortest line, in pixels, that sets an angle. On one this short a single pixel across is already
// about 7 degrees.
constexpr double kStraightenMinLine = 8;

}  // namespace

// The header's buttons have their own rectangles: 20 is the preset, and 25 to 28 are header tools
// 0 to 3. An empty result means the button has no place in this layout, which axPerformCode relies
// on.
PBRawRect PBSkiaRawEditView::rectForButton(int code, const PBRawLayout& layout) const {
    if (code == 20) return headerPresetRectForLayout(layout);
    if (code >= 25 && code <= 28) return headerToolRectAtIndex(code - 25, layout);
    return pbRectForButton(code, layout);
}

// The host may handle closing itself by returning true; otherwise the top-level window is closed.
void PBSkiaRawEditView::requestClose() {
    if (pbHostClose()) return;
    if (QWidget* top = window()) top->close();
}

void PBSkiaRawEditView::fireButton(int code, float x, float y, Qt::KeyboardModifiers modifiers,
                                   const PBRawLayout& layout) {
    // Releasing away from the pressed button cancels it. The layout must be the one the point was
    // taken from.
    if (!rectForButton(code, layout).contains(x, y)) return;
    const bool option = hasOption(modifiers);
    // The cases change the model first and commit last, so that listeners see the new values. Both
    // callers request a redraw after this method, which covers the cases that don't.
    auto commit = [this] { notifyAdjustmentsChanged(); };
    RawDevelopState& develop = model_.develop();
    RawColorSettings& colors = model_.colors();
    switch (code) {
    case 1:
        resetAllDevelop();
        break;
    case 2:
        // The host's action replaces saving when it has a title and reports success; if it returns
        // false, the normal save still runs.
        if (pbHostPrimaryActionTitle() && pbHostPrimaryAction()) break;
        saveDevelopedInMode(0);
        break;
    case 3:
        requestClose();
        break;
    case 4:
        toggleProfileDropdown(layout);
        break;
    case 6:
        saveDevelopedInMode(2);
        break;
    case 7:
    case 8:
    case 9:
        // Flipped in place: the setters would commit on their own.
        (code == 7 ? develop.preserveHighlights : code == 8 ? develop.preserveColors : develop.printSimulation) ^= true;
        setNeedsRender();
        scheduleScopeUpdate();
        commit();
        break;
    case 10:
        // Option-click removes the LUT if a path or a name is set. With neither there is nothing
        // to remove, so it opens the chooser like a plain click.
        if (option && ((colors.lutPath() && !colors.lutPath()->empty()) ||
                       (colors.lutName() && !colors.lutName()->empty()))) {
            colors.setLUTPath(std::nullopt, std::nullopt, std::nullopt);
            commit();
        } else {
            pbHostChooseLUT();
        }
        break;
    case 11:
        colors.setCMYKSimulation(!colors.cmykSimulation());
        scheduleScopeUpdate();
        commit();
        break;
    case 13:
        // Steps through four values in both directions. C++ keeps the sign of a remainder, hence
        // the added 4: from 0 backwards, -1 % 4 is -1, plus 4 is 3; from 3 forwards, 4 % 4 is 0.
        colors.setLUTDomain(((colors.lutDomain() + (option ? -1 : 1)) % 4 + 4) % 4);
        setNeedsRender();
        scheduleScopeUpdate();
        commit();
        break;
    case 14:
        if (option && film_->identifier()) {
            setOFXPluginIdentifier(std::nullopt, std::nullopt);
            commit();
        } else {
            pbHostChooseOFX();
        }
        break;
    case 15:
        if (film_->identifier()) pbHostOpenOFXParams();
        break;
    case 16:
        // Falls back to the chooser in two cases: no plug-in is set, or the host did not open its
        // parameters. Code 15 does nothing without a plug-in.
        if (!film_->identifier() || !pbHostOpenOFXParams()) pbHostChooseOFX();
        break;
    case 17:
        if (film_->identifier()) {
            setOFXEnabled(!film_->enabled());
            setNeedsRender();
            scheduleOFXUpdate();
            commit();
        }
        break;
    case 18:
    case 20:
        pbHostChoosePreset();
        break;
    case 19:
        // Without a loaded LUT image there is nothing to switch, and no commit is made.
        if (colors.lutImage()) {
            colors.setLUTEnabled(!colors.lutEnabled());
            setNeedsRender();
            scheduleScopeUpdate();
            commit();
        }
        break;
    case 21:
        if (!option) {
            pbHostOpenColorWheels();
        } else if (!pbColorWheelsAreNeutral(colors.wheels())) {
            // The undo step is registered while the wheels still hold their old values. Neutral
            // wheels never get here, so no empty step is recorded.
            registerColorWheelsUndo();
            colors.setWheelsNeutral();
            setNeedsRender();
            scheduleScopeUpdate();
            commit();
        }
        break;
    case 22:
        if (!option) {
            pbHostOpenHSLCurves();
        } else if (colors.hslOn()) {
            // Same order as for the wheels: undo first, then the clearing.
            registerHSLCurvesUndo();
            colors.clearHSLCurves();
            setNeedsRender();
            scheduleScopeUpdate();
            commit();
        }
        break;
    case 23:
        colors.setWheelsEnabled(!colors.wheelsEnabled());
        setNeedsRender();
        scheduleScopeUpdate();
        commit();
        break;
    case 24:
        colors.setHslEnabled(!colors.hslEnabled());
        setNeedsRender();
        scheduleScopeUpdate();
        commit();
        break;
    case 25:
    case 26:
    case 27:
    case 28: {
        // Codes 25 to 28 index the ids 0 to 3, so kToolIDs must keep the order of the header's
        // rectangles.
        const std::string tool = PBRawPanelPainter::kToolIDs[code - 25];
        // A second click on the active tool puts it away. Zoom is excepted, being what remains
        // when no other tool is armed.
        if (activeToolID() == tool && tool != "zoom")
            disarmTools();
        else
            armTool(tool);
        break;
    }
    case 29:
        if (onSaveAlias) onSaveAlias();
        break;
    case 30:
        // Without a cancel callback the button still has to leave the editor, so it takes the
        // normal closing path.
        if (onCancel)
            onCancel();
        else
            requestClose();
        break;
    case 31:
        setDenoise(!denoise());
        scheduleScopeUpdate();
        commit();
        break;
    default:
        break;
    }
}

void PBSkiaRawEditView::toggleProfileDropdown(const PBRawLayout& layout) {
    RawOutputProfiles& profiles = model_.profiles();
    if (profiles.isDropdownOpen()) {
        profiles.closeProfileDropdown();
    } else {
        profiles.openDropdown();
        profiles.setHoverRow(profiles.profileIndex());
        const PBRawRect drop = profiles.profileDropdownRectForLayout(layout);
        // Scrolls the current profile towards the middle: rows are 24 high and 8 of the height is
        // not used by rows. Profile 10 in a list 248 high gives 240 - 120 = 120.
        const float centred = profiles.profileIndex() * 24.0f - (drop.height() - 8) / 2;
        // Raised to 0 first and then limited to the largest scroll. Profile 2 in that list would
        // give 48 - 120 = -72 and so stays at 0.
        profiles.setDropdownScroll(std::min(std::max(centred, 0.0f), profiles.profileDropdownMaxScrollFor(drop)));
    }
    setNeedsRender();
}

void PBSkiaRawEditView::pressInProfileDropdown(double x, double y, const PBRawLayout& layout) {
    RawOutputProfiles& profiles = model_.profiles();
    // The row is looked up while the list is still open, then the list closes whether or not a row
    // was hit.
    const int row = profiles.profileIndexAtPoint(static_cast<float>(x), static_cast<float>(y),
                                                 profiles.profileDropdownRectForLayout(layout));
    profiles.closeProfileDropdown();
    setNeedsRender();
    if (row < 0) return;
    const int before = profiles.profileIndex();
    selectProfileIndex(row);
    // Choosing the profile that is already selected makes no commit.
    if (profiles.profileIndex() != before) notifyAdjustmentsChanged();
}

// ---- left button

void PBSkiaRawEditView::mousePressEvent(QMouseEvent* event) {
    // The middle button pans in the preview under whatever tool is armed, but not during a slider
    // drag. Presses that match neither branch go to QWidget.
    if (event->button() == Qt::LeftButton) {
        pressAt(event, 1);
    } else if (event->button() == Qt::MiddleButton && dragIndex_ < 0 &&
               currentLayout().previewRect.contains(static_cast<float>(event->position().x()),
                                                    static_cast<float>(event->position().y()))) {
        middlePanning_ = true;
        middlePanLastX_ = event->position().x();
        middlePanLastY_ = event->position().y();
        setCursor(Qt::ClosedHandCursor);
    } else {
        QWidget::mousePressEvent(event);
    }
}

// Qt sends this event in place of the second press, so it has to start a gesture itself. Other
// buttons are treated as an ordinary press, or a quick second middle click would not pan.
void PBSkiaRawEditView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressAt(event, 2);
    else
        mousePressEvent(event);
}

// The order of the tests decides who gets the press: an open profile list, the straighten line,
// panning, the crop handles, then zooming in the preview or the controls in the panel. Each branch
// returns, so one press starts one gesture.
void PBSkiaRawEditView::pressAt(QMouseEvent* event, int clickCount) {
    cancelCamAnimation();
    setFocus(Qt::MouseFocusReason);
    // A release event carries no click count, so it is kept here for leftReleaseAt.
    lastClickCount_ = clickCount;
    const double x = event->position().x(), y = event->position().y();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const PBRawLayout layout = currentLayout();
    lastMouseX_ = x;
    lastMouseY_ = y;
    // An open list takes the press wherever it lands, so a click beside it closes it without
    // touching what lies beneath.
    if (model_.profiles().isDropdownOpen()) {
        pressInProfileDropdown(x, y, layout);
        return;
    }
    if (tools_.straightenMode && layout.previewRect.contains(fx, fy)) {
        lineActive_ = true;
        // Both ends start at the press. A release without a drag then has length 0, is below
        // kStraightenMinLine and changes nothing.
        lineP1X_ = lineP2X_ = x;
        lineP1Y_ = lineP2Y_ = y;
        setNeedsRender();
        return;
    }
    const bool inPanel = layout.panelRect.contains(fx, fy);
    char line[160];
    std::snprintf(line, sizeof line, "[ZOOM] mouseDown space=%d panTool=%d zKey=%d crop=%d straighten=%d inPanel=%d",
                  space_.held(), tools_.panToolArmed, tools_.zKeyDown, tools_.cropMode, tools_.straightenMode,
                  inPanel);
    VT_LOG(line);
    // Space pans under each tool handled below. The Z key suspends an armed pan tool, so the same
    // press zooms instead, and the panel is left out so that its controls keep working.
    if ((space_.held() || (tools_.panToolArmed && !tools_.zKeyDown)) && !inPanel) {
        spacePanning_ = true;
        // The gesture has to know that a pan began, because a space release reported as a tap
        // closes the editor.
        space_.panStarted();
        spacePanLastX_ = x;
        spacePanLastY_ = y;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    // Until the whole frame can be shown the handles would not match the picture, so the press
    // falls through to zooming.
    if (tools_.cropMode && cropOverlayReady() && layout.previewRect.contains(fx, fy)) {
        if (clickCount == 2) {
            commitCrop();
            return;
        }
        cropAnchorX_ = fx;
        cropAnchorY_ = fy;
        // Later moves are measured from this crop, and leftReleaseAt returns to it if the result
        // is too small.
        cropDragStart_ = dragCrop_;
        cropHandle_ = pbCropHandleAtPoint(fx, fy, cropRectInView(layout));
        if (cropHandle_ == kCropHandleOutside) beginCropRotationAt(fx, fy, layout);
        setNeedsRender();
        return;
    }
    if (!inPanel) {
        // Zoom mode is always armed: press and drag scrub-zooms or pans, a click zooms.
        beginScrubAt(x, y, layout);
        return;
    }
    pressInPanel(x, y, clickCount, layout);
}

void PBSkiaRawEditView::pressInPanel(double x, double y, int clickCount, const PBRawLayout& layout) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // A press on the scope starts a white balance drag, and comes first so that no button takes
    // it.
    if (model_.scopeSlotEnabled && layout.scopeRect.contains(fx, fy)) {
        scopeWBDragging_ = true;
        scopeWBLastX_ = x;
        scopeWBLastY_ = y;
        return;
    }
    // Marks the first button in the given order that contains the point, so on an overlap the
    // earlier code wins. The action waits for fireButton at the release.
    auto pressFirst = [&](std::initializer_list<int> codes) {
        for (int code : codes)
            if (rectForButton(code, layout).contains(fx, fy)) {
                setPressedButton(code);
                setNeedsRender();
                return true;
            }
        return false;
    };
    // These are tested before the viewport check because they can be pressed outside the scrolled
    // area.
    if (pressFirst({25, 26, 27, 28, 20, 2, 29, 30, 6, 3})) return;
    // Controls scrolled out of sight still have rectangles, and without this check they could be
    // hit through the fixed parts of the panel.
    if (!layout.viewportRect.contains(fx, fy)) return;
    if (pressFirst({7, 8, 9, 21, 23, 22, 24, 18, 10, 19, 14, 17, 16, 15, 11, 31, 13, 12, 4, 1})) return;
    for (int j = 0; j < kRawLayoutSliderCount; ++j) {
        if (!layout.sliderRows[static_cast<std::size_t>(j)].contains(fx, fy)) continue;
        // A double-click returns the slider to its default and commits at once. Clearing
        // dragIndex_ keeps the release from committing a second time.
        if (clickCount == 2) {
            model_.develop().setSlider(j, pbDevelopSliderTable()[static_cast<std::size_t>(j)].defaultValue);
            dragIndex_ = -1;
            setNeedsRender();
            scheduleScopeUpdate();
            notifyAdjustmentsChanged();
        } else {
            // The value jumps to the pointer at the press, while the commit waits for the release.
            dragIndex_ = j;
            model_.develop().setSlider(j, valueForSlider(j, fx, layout));
            setNeedsRender();
            scheduleScopeUpdate();
        }
        return;
    }
}

void PBSkiaRawEditView::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x(), y = event->position().y();
    const PBRawLayout layout = currentLayout();
    // The button state is checked as well as the flag, so that a release the view never received
    // does not leave the camera following the pointer.
    if (middlePanning_ && event->buttons().testFlag(Qt::MiddleButton)) {
        panCameraBy(x - middlePanLastX_, y - middlePanLastY_, layout);
        middlePanLastX_ = x;
        middlePanLastY_ = y;
        return;
    }
    if (event->buttons().testFlag(Qt::LeftButton)) {
        leftDragTo(x, y, layout);
        return;
    }
    // Hover.
    RawOutputProfiles& profiles = model_.profiles();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (profiles.isDropdownOpen()) {
        const int row = profiles.profileIndexAtPoint(fx, fy, profiles.profileDropdownRectForLayout(layout));
        // Moving within one row changes nothing on screen, so a redraw is requested at row changes
        // alone.
        if (row != profiles.hoverRow()) {
            profiles.setHoverRow(row);
            setNeedsRender();
        }
        return;
    }
    if (tools_.cropMode && layout.previewRect.contains(fx, fy)) {
        // Stored here because this branch skips applyCursorAt, which normally records the position
        // refreshZoomCursor uses later.
        hoverX_ = x;
        hoverY_ = y;
        setCropHoverCursor(pbCropHandleAtPoint(fx, fy, cropRectInView(layout)) == kCropHandleOutside);
    } else if (!spacePanning_ && !middlePanning_) {
        applyCursorAt(x, y);
    }
    updateProbeAt(x, y, layout);
}

// Continues the gesture that pressAt began. The branches that return early keep their own last
// position; scrub and slider drags share lastMouseX_ and lastMouseY_, updated at the end.
void PBSkiaRawEditView::leftDragTo(double x, double y, const PBRawLayout& layout) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (cropHandle_ == kCropHandleOutside) {
        updateCropRotationTo(fx, fy, layout);
        return;
    }
    // Handles from 0 to kCropHandleInside resize or move the crop; -1 means no crop drag, and the
    // outside handle was dealt with above.
    if (cropHandle_ >= 0 && cropHandle_ <= kCropHandleInside) {
        updateCropDragTo(fx, fy, layout);
        return;
    }
    if (lineActive_) {
        lineP2X_ = x;
        lineP2Y_ = y;
        const double dx = lineP2X_ - lineP1X_, dy = lineP2Y_ - lineP1Y_;
        const double length = std::hypot(dx, dy);
        // Shorter lines would not be applied at the release either, so no angle is announced for
        // them.
        if (length >= kStraightenMinLine) {
            char text[96];
            std::snprintf(text, sizeof text, "Straighten %+.2f° (line %.0f px)", pbStraightenCorrection(dx, dy),
                          length);
            setStatus(text);
        }
        setNeedsRender();
        return;
    }
    if (spacePanning_) {
        panCameraBy(x - spacePanLastX_, y - spacePanLastY_, layout);
        spacePanLastX_ = x;
        spacePanLastY_ = y;
        return;
    }
    if (scopeWBDragging_) {
        const float dx = static_cast<float>(x - scopeWBLastX_), dy = static_cast<float>(y - scopeWBLastY_);
        const auto& adjust = model_.develop().adjust();
        // Works in steps from the current value, so turning back at the limit takes effect
        // immediately. At -98, 10 pixels to the right give -104, clamped to -100; 10 pixels back
        // give -94.
        model_.develop().setSlider(1, std::clamp(adjust[1] - kWhiteBalanceDragRate * dx, -100.0f, 100.0f));
        model_.develop().setSlider(2, std::clamp(adjust[2] - kWhiteBalanceDragRate * dy, -100.0f, 100.0f));
        scopeWBLastX_ = x;
        scopeWBLastY_ = y;
        setNeedsRender();
        ofxTouchInteractive();
        scheduleScopeUpdate();
        return;
    }
    if (camera_.scrubActive) {
        // Once set, the flag stays set even if the pointer returns to its anchor, so that release
        // is not a click.
        if (!camera_.scrubMoved &&
            std::hypot(x - camera_.scrubAnchorX, y - camera_.scrubAnchorY) >= kScrubThreshold)
            camera_.scrubMoved = true;
        if (camera_.scrubMoved) {
            if (zoomToolOwnsPreview()) {
                camera_.scrubTo(x, layout.previewRect, shownWidth(), shownHeight());
                setNeedsRender();
            } else {
                // The last position was also updated below the threshold, so the pan starts with
                // the current step and does not jump by the first 3 pixels.
                panCameraBy(x - lastMouseX_, y - lastMouseY_, layout);
            }
        }
    } else if (dragIndex_ >= 0) {
        const float v = valueForSlider(dragIndex_, fx, layout);
        // Past the end of the track the value stays the same, and no redraw or scope update is
        // requested.
        if (v != model_.develop().adjust()[static_cast<std::size_t>(dragIndex_)]) {
            model_.develop().setSlider(dragIndex_, v);
            setNeedsRender();
            ofxTouchInteractive();
            scheduleScopeUpdate();
        }
    }
    lastMouseX_ = x;
    lastMouseY_ = y;
}

void PBSkiaRawEditView::mouseReleaseEvent(QMouseEvent* event) {
    const double x = event->position().x(), y = event->position().y();
    if (event->button() == Qt::MiddleButton && middlePanning_) {
        middlePanning_ = false;
        unsetCursor();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Uses the count saved at the press; the layout is fetched anew because it may have changed
    // during the drag.
    leftReleaseAt(x, y, event->modifiers(), lastClickCount_, currentLayout());
}

void PBSkiaRawEditView::endStraightenLine() {
    lineActive_ = false;
    // Arming the tool is good for one line; the next one needs it armed again.
    tools_.straightenMode = false;
    unsetCursor();
    const double dx = lineP2X_ - lineP1X_, dy = lineP2Y_ - lineP1Y_;
    const double correction = pbStraightenCorrection(dx, dy);
    // Two separate limits: a line under 8 pixels has no reliable angle, and a correction under
    // 0.05 degrees is too small to be worth an undo step.
    if (std::hypot(dx, dy) >= kStraightenMinLine && std::fabs(correction) >= 0.05) {
        const float previous = images_.straightenDeg;
        // The line was drawn on a picture already turned by the previous angle, so the correction
        // is added to it: 1.5 and 0.8 give 2.3.
        setStraightenDeg(static_cast<float>(previous + correction));
        notifyAdjustmentsChanged();
        registerStraightenUndoFrom(previous);
    }
    setNeedsRender();
}

// A plain click zooms in from the fitted view and returns to it from a larger zoom. On a
// double-click the first release has already zoomed, and the second brings the fit back.
void PBSkiaRawEditView::clickZoomAt(double x, double y, bool out, int clickCount, const PBRawLayout& layout) {
    if (clickCount >= 2) {
        fitPreview();
        return;
    }
    // The zoom tool jumps straight to the new zoom, while a click under another tool is animated.
    const bool immediate = zoomToolOwnsPreview();
    if (out || camera_.zoom > 1.001f) {
        if (immediate)
            fitPreview();
        else
            animateCameraApplying([this] { fitPreview(); });
        return;
    }
    const TextureRef& shown = images_.shown();
    // The zoom-in factor depends on the width of the full image, so without a picture or that
    // width the click does nothing.
    if (!shown || images_.imageWidth <= 0) return;
    const float factor = static_cast<float>(
        camera_.clickZoomInFactor(layout.previewRect, shown->width(), shown->height(), images_.imageWidth));
    if (immediate)
        zoomBy(factor, x, y, layout);
    else
        animateCameraApplying([this, factor, x, y, layout] { zoomBy(factor, x, y, layout); });
}

// Ends the one gesture in progress, then returns. With none of the special ones active, what is
// left is a slider drag or a pressed button.
void PBSkiaRawEditView::leftReleaseAt(double x, double y, Qt::KeyboardModifiers modifiers, int clickCount,
                                      const PBRawLayout& layout) {
    if (spacePanning_) {
        spacePanning_ = false;
        // With space still down another drag would pan again, so the open hand stays; otherwise
        // the tool's cursor comes back.
        if (space_.held())
            setCursor(Qt::OpenHandCursor);
        else
            refreshZoomCursor();
        return;
    }
    if (scopeWBDragging_) {
        scopeWBDragging_ = false;
        scheduleScopeUpdate();
        // The whole scope drag makes one commit, here, although both sliders changed at each move.
        notifyAdjustmentsChanged();
        return;
    }
    if (cropHandle_ == kCropHandleOutside) {
        cropHandle_ = -1;
        endCropRotation();
        return;
    }
    if (cropHandle_ >= 0 && cropHandle_ <= kCropHandleInside) {
        // A crop smaller than the minimum in either direction goes back to what it was at the
        // press, instead of being enlarged.
        if (dragCrop_.right - dragCrop_.left < kCropMinimumSize || dragCrop_.bottom - dragCrop_.top < kCropMinimumSize)
            dragCrop_ = cropDragStart_;
        cropHandle_ = -1;
        setNeedsRender();
        return;
    }
    if (lineActive_) {
        endStraightenLine();
        return;
    }
    if (camera_.scrubActive) {
        camera_.scrubActive = false;
        // A press that never travelled 3 pixels is a click; after a real drag the zoom or pan is
        // already done.
        if (!camera_.scrubMoved) clickZoomAt(x, y, hasOption(modifiers), clickCount, layout);
        camera_.scrubMoved = false;
        return;
    }
    // Both are copied and cleared before anything runs, so an action that opens a dialog or closes
    // the view leaves no press pending.
    const int code = pressedButton_;
    const int slider = dragIndex_;
    pressedButton_ = 0;
    dragIndex_ = -1;
    if (slider >= 0) {
        // One slider gesture is one commit, at its release.
        setNeedsRender();
        scheduleScopeUpdate();
        notifyAdjustmentsChanged();
        return;
    }
    // The release point is tested again inside, so sliding off the button cancels it. The code is
    // 0 if no button was pressed.
    fireButton(code, static_cast<float>(x), static_cast<float>(y), modifiers, layout);
    setNeedsRender();
}

// ---- wheel

void PBSkiaRawEditView::wheelEvent(QWheelEvent* event) {
    // Otherwise the next tick of a running animation would overwrite the zoom or pan made here.
    cancelCamAnimation();
    // Trackpads send pixel deltas; a wheel notch is 120 eighths of a degree, one line.
    const bool precise = !event->pixelDelta().isNull();
    const double deltaY = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    const double deltaX = precise ? event->pixelDelta().x() : event->angleDelta().x() / 120.0;
    char line[96];
    std::snprintf(line, sizeof line, "[ZOOM] scrollWheel dy=%.2f mods=0x%lx", deltaY,
                  static_cast<unsigned long>(event->modifiers().toInt()));
    VT_LOG(line);
    // Scroll distance for the list and the panel: pixel deltas are used as they come, and a wheel
    // notch moves 10 pixels. Zooming below works with deltaY itself.
    const double d = precise ? deltaY : 10 * deltaY;
    const double x = event->position().x(), y = event->position().y();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const PBRawLayout layout = currentLayout();
    RawOutputProfiles& profiles = model_.profiles();
    if (profiles.isDropdownOpen()) {
        const PBRawRect drop = profiles.profileDropdownRectForLayout(layout);
        if (drop.contains(fx, fy)) {
            profiles.setDropdownScroll(std::min(std::max(profiles.dropdownScroll() - static_cast<float>(d), 0.0f),
                                                profiles.profileDropdownMaxScrollFor(drop)));
            // The rows move beneath a pointer that stands still, so the highlighted row has to be
            // found again.
            profiles.setHoverRow(profiles.profileIndexAtPoint(fx, fy, drop));
            setNeedsRender();
            return;
        }
        // A wheel turn outside the list closes it and then still scrolls the panel or moves the
        // camera with the same event.
        profiles.closeProfileDropdown();
        setNeedsRender();
    }
    if (layout.panelRect.contains(fx, fy)) {
        // How far the content reaches past the viewport: 900 high in 600 leaves 0 to 300, and
        // content that fits leaves 0.
        const float room = std::max(layout.contentHeight - layout.viewportRect.height(), 0.0f);
        model_.panelScroll = std::min(std::max(model_.panelScroll - static_cast<float>(d), 0.0f), room);
        setNeedsRender();
        pbHostCurveFrameChanged();
        return;
    }
    const auto m = event->modifiers();
    // A trackpad without modifiers pans. A notched wheel zooms, and so does a trackpad with
    // Command, Control or Option held.
    if (precise && !hasCommand(m) && !hasControl(m) && !hasOption(m)) {
        panCameraBy(std::isfinite(deltaX) ? deltaX : 0, std::isfinite(deltaY) ? deltaY : 0, layout);
        return;
    }
    if (deltaY == 0) return;
    // The exponential makes opposite scrolls cancel out: 100 gives about 1.65 and -100 about 0.61,
    // whose product is 1. A single notch gives about 1.005.
    const double factor = std::isfinite(deltaY) ? std::exp(0.005 * deltaY) : 1.0;
    zoomBy(static_cast<float>(factor), x, y, layout);
}

bool PBSkiaRawEditView::nativeGesture(QNativeGestureEvent* event) {
    if (event->gestureType() != Qt::ZoomNativeGesture) return QWidget::event(event);
    const double x = event->position().x(), y = event->position().y();
    const PBRawLayout layout = currentLayout();
    // A pinch outside the preview is used up without effect, while gestures other than zoom go to
    // QWidget.
    if (!layout.previewRect.contains(static_cast<float>(x), static_cast<float>(y))) return true;
    // The event's value is the change in scale, so 0.1 becomes a factor of 1.1. A value of -0.98
    // would leave 0.02, which is raised to 0.05 below.
    double factor = 1 + event->value();
    // A hard pinch inwards must still leave a usable factor.
    if (!std::isfinite(factor) || !(factor > 0.05)) factor = 0.05;
    zoomBy(static_cast<float>(factor), x, y, layout);
    return true;
}

// Finds the developed colour under the pointer by copying that one source pixel into a 1 by 1
// texture and running it through the CPU develop with the model's current settings.
void PBSkiaRawEditView::updateProbeAt(double x, double y, const PBRawLayout& layout) {
    std::string text;
    // The full raster, else an embedded preview already in linear light.
    TextureRef source = images_.fullRaster;
    if (!source && images_.embeddedLinear) source = images_.embedded;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (!tools_.cropMode && source && layout.previewRect.contains(fx, fy)) {
        const int w = source->width(), h = source->height();
        const PBRawRect r = imageRectInPreview(layout.previewRect, w, h);
        // The width test keeps the divisions below away from an empty or collapsed rectangle.
        if (r.width() > 1 && r.contains(fx, fy)) {
            // Maps view to source pixels: for 6000 pixels shown 600 wide from x = 100, x = 400 is
            // column 3000. The clamp catches the right edge, where the fraction reaches 1 and
            // would give column 6000.
            const int col = std::clamp(static_cast<int>((fx - r.left) / r.width() * w), 0, w - 1);
            const int row = std::clamp(static_cast<int>((fy - r.top) / r.height() * h), 0, h - 1);
            auto one = CPUTexture::make(1, 1, source->format());
            const std::size_t bpp = source->bytesPerPixel();
            // The bytes are copied unconverted, as the small texture has the same format. The row
            // offset uses rowBytes because rows may be longer than their pixels.
            std::copy_n(source->data() + static_cast<std::size_t>(row) * source->rowBytes() + col * bpp, bpp,
                        one->data());
            // These two preparations have to happen before adjustValues() is read for the develop
            // call.
            if (model_.develop().adjust()[8] < -0.001f) model_.ensureDesatWhiteMax();
            if (model_.printSimulation()) model_.ensurePrintSimBounds();
            PBDevelopBuffer buffer;
            int ow = 0, oh = 0;
            if (pbDevelopToHalfPixelsCPU(one, model_.adjustValues(), model_.preserveHighlights(), buffer, ow, oh) &&
                ow == 1 && oh == 1 && buffer.size() >= 3) {
                auto channel = [&](int i) {
                    const float v = halfToFloat(buffer[static_cast<std::size_t>(i)]);
                    // NaN becomes 0 before the clamp, since rounding it would give no usable
                    // number. A value of 0.5 is 127.5 and is shown as 128.
                    return static_cast<int>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255));
                };
                char line[48];
                std::snprintf(line, sizeof line, "R %d  G %d  B %d", channel(0), channel(1), channel(2));
                text = line;
            }
        }
    }
    // Equal text means nothing to redraw. Outside the picture the text is empty, which clears the
    // last reading.
    if (text == probePixel_) return;
    probePixel_ = text;
    setNeedsRender();
}

void PBSkiaRawEditView::leaveEvent(QEvent* event) {
    // No further moves arrive once the pointer has left, so the reading and the highlighted row
    // are removed here.
    if (!probePixel_.empty()) {
        probePixel_.clear();
        setNeedsRender();
    }
    RawOutputProfiles& profiles = model_.profiles();
    if (profiles.hoverRow() >= 0) {
        profiles.setHoverRow(-1);
        setNeedsRender();
    }
    QWidget::leaveEvent(event);
}

// ---- keys

void PBSkiaRawEditView::keyPressEvent(QKeyEvent* event) {
    const auto m = event->modifiers();
    const bool repeat = event->isAutoRepeat();
    RawOutputProfiles& profiles = model_.profiles();
    // Returns whether a list was open. The keys that call it are then used up by closing the list
    // and do nothing else.
    auto closeDropdown = [&] {
        if (!profiles.isDropdownOpen()) return false;
        profiles.closeProfileDropdown();
        setNeedsRender();
        return true;
    };
    const PBRawLayout layout = currentLayout();
    const PBRawRect& p = layout.previewRect;
    const double cx = (p.left + p.right) / 2.0, cy = (p.top + p.bottom) / 2.0;
    // Within the cases, return means the key was used, while break passes it to QWidget, which
    // ignores what it does not handle so that a parent can have it.
    switch (event->key()) {
    case Qt::Key_S:
        if (!hasCommand(m)) break;
        saveDevelopedTIFF();
        return;
    case Qt::Key_Z: {
        // Command-Z is used up even without an undo manager, so it never arms the zoom key below.
        if (hasCommand(m)) {
            if (const auto manager = undoManagerProvider_ ? undoManagerProvider_() : nullptr) {
                if (m.testFlag(Qt::ShiftModifier))
                    manager->redo();
                else
                    manager->undo();
            }
            return;
        }
        if (hasControl(m)) break;
        char line[96];
        std::snprintf(line, sizeof line, "[ZOOM] keyDown Z repeat=%d mods=0x%lx", repeat,
                      static_cast<unsigned long>(m.toInt()));
        VT_LOG(line);
        if (closeDropdown()) return;
        if (!repeat) {
            tools_.zKeyDown = true;
            notifyToolChanged();
            refreshZoomCursor();
        }
        return;
    }
    case Qt::Key_C:
        if (hasCommand(m) || hasControl(m)) break;
        // Held down, the key repeats; without this test crop mode would switch on and off with
        // each repeat.
        if (!repeat) {
            if (tools_.cropMode)
                cancelCropMode();
            else
                enterCropMode();
        }
        return;
    case Qt::Key_R:
        if (hasCommand(m)) break;
        resetAllDevelop();
        return;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        if (!hasCommand(m) && !hasControl(m)) break;
        zoomBy(2, cx, cy, layout);
        return;
    case Qt::Key_Minus:
        if (!hasCommand(m) && !hasControl(m)) break;
        zoomBy(0.5f, cx, cy, layout);
        return;
    case Qt::Key_0:
        if (!hasCommand(m)) break;
        animateCameraApplying([this] { fitPreview(); });
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!tools_.cropMode) break;
        commitCrop();
        return;
    case Qt::Key_L:
        if (hasCommand(m)) break;
        if (!repeat) {
            // Crop and straighten exclude each other, so starting a line discards an uncommitted
            // crop.
            cancelCropMode();
            tools_.straightenMode = !tools_.straightenMode;
            lineActive_ = false;
            if (tools_.straightenMode) tools_.panToolArmed = false;
            refreshZoomCursor();
            setNeedsRender();
            notifyToolChanged();
        }
        return;
    case Qt::Key_Space:
        if (closeDropdown()) return;
        // While a pan is running its closed hand stays, even if the key is pressed again.
        if (space_.press(repeat) && !spacePanning_) setCursor(Qt::OpenHandCursor);
        return;
    case Qt::Key_Escape:
        // Escape undoes one layer at a time: first the open list, then crop mode, and the editor
        // itself last.
        if (closeDropdown()) return;
        if (tools_.cropMode)
            cancelCropMode();
        else
            requestClose();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (closeDropdown()) return;
        if (!pbHostCanNavigate()) break;
        // Moving to another image waits until a running save is over; the key just shows the
        // status.
        if (model_.statusLine().saving())
            setStatus("Saving…");
        else
            pbHostNavigate(event->key() == Qt::Key_Left ? -1 : 1);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PBSkiaRawEditView::keyReleaseEvent(QKeyEvent* event) {
    // X11 sends a release before every repeated press: those are not the key going up.
    if (event->isAutoRepeat()) return;
    if (event->key() == Qt::Key_Z) {
        // The flag is cleared before the tool and cursor are derived from it. Disarming then ends
        // a scrub in progress, so the button release that follows does not zoom as a click.
        tools_.zKeyDown = false;
        notifyToolChanged();
        refreshZoomCursor();
        disarmZoomMode();
        return;
    }
    if (event->key() == Qt::Key_Space && space_.held()) {
        const SpaceBarGesture::Release release = space_.release(false);
        // If the mouse is still panning, the pan goes on without the key, and leftReleaseAt
        // restores the cursor at its end.
        if (!spacePanning_) {
            refreshZoomCursor();
            // A tap closes the editor; holding it to pan does not.
            if (release == SpaceBarGesture::Release::tapped) requestClose();
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PBSkiaRawEditView::focusOutEvent(QFocusEvent* event) {
    disarmZoomMode();
    // The release of a held space bar may now go to another widget. Cancelling keeps the key from
    // seeming held, and a late release from closing the editor as a tap.
    space_.cancel();
    spacePanning_ = false;
    QWidget::focusOutEvent(event);
}

}  // namespace vt
