// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/PBRawEditModel.h"

#include "Platform/Undo/UndoManager.h"

namespace vt {

namespace {

// Carries the edits of a RAW view into its develop state, colour settings and profiles, and tells
// the view about them through optional hooks. A setter stores a value and asks for a frame,
// usually with a scope update, while a commit goes through notifyAdjustmentsChanged(), which also
// drops the preset name. Undo steps hold copies of earlier values and register their own opposite
// before they apply them, so a step must be registered before the edit it covers. For drawing and
// saving, adjustValues() gathers the current state into one develop record.
constexpr const char* kColorGradingAction = "Color Grading";
constexpr const char* kHSLCurvesAction = "HSL Curves";

}  // namespace

// The parts receive copies of the hooks, so hooks_ has to stay declared before colors_, profiles_
// and status_. The last colour hook runs a commit when a LUT file's header has changed the domain.
// self_ is a shared cell holding this pointer; it goes away with the model, which is how undo
// steps notice that the model is gone.
PBRawEditModel::PBRawEditModel(std::string className, RawEditHooks hooks)
    : className_(std::move(className)),
      hooks_(std::move(hooks)),
      colors_({hooks_.setNeedsRender, hooks_.scheduleScopeUpdate, hooks_.ofxTouchInteractive,
               [this] { notifyAdjustmentsChanged(); }}),
      profiles_({hooks_.setNeedsRender, hooks_.dropProfileSurface}),
      status_(hooks_.setNeedsRender),
      self_(std::make_shared<PBRawEditModel*>(this)) {}

PBRawEditModel::~PBRawEditModel() = default;

void PBRawEditModel::render() const {
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
}

void PBRawEditModel::renderAndScope() const {
    render();
    if (hooks_.scheduleScopeUpdate) hooks_.scheduleScopeUpdate();
}

std::vector<float> PBRawEditModel::adjustmentValues() const {
    const auto& a = develop_.adjust();
    return {a.begin(), a.end()};
}

void PBRawEditModel::setAdjustmentValues(std::optional<std::span<const float>> values) {
    if (!develop_.setAdjustmentValues(values)) return;
    renderAndScope();
}

void PBRawEditModel::setPreserveHighlights(bool on) {
    if (on == develop_.preserveHighlights) return;
    develop_.preserveHighlights = on;
    renderAndScope();
}

void PBRawEditModel::setPreserveColors(bool on) {
    if (on == develop_.preserveColors) return;
    develop_.preserveColors = on;
    renderAndScope();
}

void PBRawEditModel::setPrintSimulation(bool on) {
    if (on == develop_.printSimulation) return;
    develop_.printSimulation = on;
    renderAndScope();
}

// Unlike the other switches this restarts the decode, and it asks for a frame without a scope
// update. An unchanged value returns early, so a decode is never restarted for nothing;
// resetAllDevelop() has to work around that.
void PBRawEditModel::setDenoise(bool on) {
    if (on == develop_.denoise) return;
    develop_.denoise = on;
    status_.setStatus("Developing preview…");
    if (hooks_.restartDecoding) hooks_.restartDecoding();
    render();
}

void PBRawEditModel::setAppliedPresetName(const std::optional<std::string>& name) {
    if (develop_.setPresetName(name)) render();
}

PBRawEditModel::Snapshot PBRawEditModel::snapshot() const {
    Snapshot s;
    s.adjust = develop_.adjust();
    s.preserveHighlights = develop_.preserveHighlights;
    s.preserveColors = develop_.preserveColors;
    s.printSimulation = develop_.printSimulation;
    s.denoise = develop_.denoise;
    s.cmykSimulation = colors_.cmykSimulation();
    s.presetName = develop_.presetName();
    s.wheels = colors_.colorWheelsValues();
    s.wheelsEnabled = colors_.wheelsEnabled();
    s.hslPoints = colors_.hslCurvePoints();
    s.hslEnabled = colors_.hslEnabled();
    // The curve is stored as flat x, y pairs, so the default three points take six floats.
    s.curve.resize(2 * colors_.curveXs().size());
    colors_.getToneCurvePoints(s.curve.data(), static_cast<int>(colors_.curveXs().size()));
    s.lutPath = colors_.lutPath();
    s.lutName = colors_.lutName();
    s.lutResolvedPath = colors_.lutResolvedPath();
    s.lutDomain = colors_.lutDomain();
    s.lutEnabled = colors_.lutEnabled();
    // Without a geometry hook the snapshot keeps its default of 0, 0, 0, 1, 1.
    if (hooks_.geometry) s.geometry = hooks_.geometry();
    return s;
}

// Puts a snapshot back and reports it as one commit. The order matters for denoise, the LUT and
// the preset name, whose setters have side effects.
void PBRawEditModel::restore(const Snapshot& s) {
    for (int i = 0; i < kDevelopSliderCount; ++i) develop_.setSlider(i, s.adjust[static_cast<std::size_t>(i)]);
    develop_.preserveHighlights = s.preserveHighlights;
    develop_.preserveColors = s.preserveColors;
    develop_.printSimulation = s.printSimulation;
    develop_.invalidatePrintBounds();
    // Goes through the setter so that the image is decoded again, and only when the value differs.
    if (s.denoise != develop_.denoise) setDenoise(s.denoise);
    colors_.setCMYKSimulation(s.cmykSimulation);
    colors_.setColorWheelsValues(s.wheels);
    colors_.setWheelsEnabled(s.wheelsEnabled);
    colors_.setHSLCurvePoints(s.hslPoints);
    colors_.setHslEnabled(s.hslEnabled);
    // Four floats are two points, the fewest setToneCurvePoints() accepts.
    if (s.curve.size() >= 4) colors_.setToneCurvePoints(s.curve.data(), static_cast<int>(s.curve.size() / 2));
    // Choosing a LUT drops its image and reads the file again, so an unchanged selection is left
    // alone.
    if (s.lutPath != colors_.lutPath() || s.lutName != colors_.lutName())
        colors_.setLUTPath(s.lutPath, s.lutName, s.lutResolvedPath);
    // Domain and switch follow the path: a new path turns the LUT on, and its header could still
    // change the domain. Setting the domain here makes the pending read leave it alone.
    colors_.setLUTDomain(s.lutDomain);
    colors_.setLUTEnabled(s.lutEnabled);
    if (hooks_.setGeometry) hooks_.setGeometry(s.geometry);
    renderAndScope();
    notifyAdjustmentsChanged();
    // The preset the values came from is named again only after the commit cleared it.
    develop_.setPresetName(s.presetName);
}

// Takes the state from before the change and keeps it in the undo step. Without an undo manager
// nothing is registered and the reset still goes ahead.
void PBRawEditModel::registerResetUndo(Snapshot previous) {
    const auto manager = hooks_.undoManager ? hooks_.undoManager() : nullptr;
    if (!manager) return;
    std::weak_ptr<PBRawEditModel*> weak = self_;
    manager->registerUndo([weak, previous = std::move(previous)] {
        const auto self = weak.lock();
        if (!self) return;
        PBRawEditModel& model = **self;
        // The opposite step must capture the current state before restore() overwrites it.
        model.registerResetUndo(model.snapshot());
        model.restore(previous);
    });
    manager->setActionName("Reset all");
}

void PBRawEditModel::resetAllDevelop() {
    // Must come first, while the old values are still there to be captured.
    registerResetUndo(snapshot());
    const bool denoiseWasOn = develop_.denoise;
    develop_.resetValues();
    colors_.setCMYKSimulation(false);
    // Denoise goes back through its setter: turning it off decodes again.
    if (denoiseWasOn) {
        // resetValues() has already cleared the flag, and setDenoise(false) would return early on
        // an equal value. Setting it back to true lets the setter see a change and restart the
        // decode.
        develop_.denoise = true;
        setDenoise(false);
    }
    develop_.invalidatePrintBounds();
    // resetAll() calls no hooks, so the frame and scope update are asked for below.
    colors_.resetAll();
    if (hooks_.resetFilmEngine) hooks_.resetFilmEngine();
    if (hooks_.resetCropAndStraighten) hooks_.resetCropAndStraighten();
    renderAndScope();
    notifyAdjustmentsChanged();
}

// Reports a finished edit: the preset name goes first, then the effect settles, then the owner is
// told. Code that wants to keep a preset name has to set it after this call.
void PBRawEditModel::notifyAdjustmentsChanged() {
    // Any committed edit means the values are no longer the preset's as applied.
    if (develop_.setPresetName(std::nullopt)) render();
    if (hooks_.ofxSettle) hooks_.ofxSettle();
    if (hooks_.adjustmentsChanged) hooks_.adjustmentsChanged();
}

// Writes the state directly, so a denoise that was on is cleared without restarting the decode. No
// undo step is registered and no commit is reported.
void PBRawEditModel::resetForNewImage() {
    develop_.resetValues();
    colors_.setCMYKSimulation(false);
    profiles_.closeProfileDropdown();
    if (hooks_.dropProfileSurface) hooks_.dropProfileSurface();
}

void PBRawEditModel::setSaveFooterHidden(bool hidden) {
    if (hidden == saveFooterHidden_) return;
    saveFooterHidden_ = hidden;
    render();
}

PBRawLayout PBRawEditModel::layout(float width, float height, bool hasPrimaryAction) const {
    return pbMakeRawLayout(width, height, panelScroll, scopeSlotEnabled, saveFooterHidden_, hasPrimaryAction);
}

void PBRawEditModel::clampPanelScroll(float width, float height, bool hasPrimaryAction) {
    panelScroll = pbClampPanelScroll(layout(width, height, hasPrimaryAction), panelScroll);
}

// Elements 1 and 2 of the slider array are the temperature and the tint.
std::pair<double, double> PBRawEditModel::cameraWBMarkerUV() const {
    return pbCameraWBMarkerUV(develop_.adjust()[1], develop_.adjust()[2]);
}

// Call this before changing the wheels, since it captures the values current at the call.
void PBRawEditModel::registerColorWheelsUndo() { registerValuesUndo(colors_.colorWheelsValues(), true); }

void PBRawEditModel::registerHSLCurvesUndo() { registerValuesUndo(colors_.hslCurvePoints(), false); }

// Shared by both kinds of values; `wheels` selects the setter, the opposite step and the action
// name.
void PBRawEditModel::registerValuesUndo(std::vector<float> values, bool wheels) {
    const auto manager = hooks_.undoManager ? hooks_.undoManager() : nullptr;
    if (!manager) return;
    std::weak_ptr<PBRawEditModel*> weak = self_;
    manager->registerUndo([weak, values = std::move(values), wheels] {
        const auto self = weak.lock();
        if (!self) return;
        PBRawEditModel& model = **self;
        // The opposite step first, holding the values current now, so undo and redo run the
        // same code.
        if (wheels) {
            model.registerColorWheelsUndo();
            model.colors_.setColorWheelsValues(values);
        } else {
            model.registerHSLCurvesUndo();
            model.colors_.setHSLCurvePoints(values);
        }
        // An undo or redo is a commit as well, so it also clears the preset name.
        model.notifyAdjustmentsChanged();
    });
    manager->setActionName(wheels ? kColorGradingAction : kHSLCurvesAction);
}

// Parts that are switched off are not copied and keep the defaults of PBAdjustValues.
PBAdjustValues PBRawEditModel::adjustValues() const {
    PBAdjustValues v;
    v.values = develop_.adjust();
    v.preserveColors = develop_.preserveColors;
    v.printSimulation = develop_.printSimulation;
    v.printL0 = develop_.printL0();
    v.printL1 = develop_.printL1();
    v.desatWhiteMax = develop_.desatWhiteMax();
    v.curveLUT = colors_.curveLUT();
    v.curveOn = colors_.curveOn();
    if (colors_.wheelsEnabled()) v.wheels = colors_.wheels();
    if (colors_.hslEnabled()) {
        v.hslLUT = colors_.hslLUT();
        v.hslOn = colors_.hslOn();
    }
    v.cmykSimulation = colors_.cmykSimulation();
    v.cmykDebug = develop_.cmykDebug;
    // A LUT whose file is still being read has no image yet and is left out here;
    // RawColorSettings::pendingLUT() describes it for a develop that must include it.
    if (colors_.lutEnabled() && colors_.lutImage()) {
        v.lutImage = colors_.lutImage();
        v.lutSize = colors_.lutSize();
        v.lutDomain = colors_.lutDomain();
    }
    return v;
}

}  // namespace vt
