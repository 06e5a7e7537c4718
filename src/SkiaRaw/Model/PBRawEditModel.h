// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"
#include "SkiaRaw/Layout/PBRawLayout.h"
#include "SkiaRaw/Model/RawColorSettings.h"
#include "SkiaRaw/Model/RawDevelopState.h"
#include "SkiaRaw/Model/RawEditHooks.h"
#include "SkiaRaw/Model/RawOutputProfiles.h"
#include "SkiaRaw/Model/RawStatusLine.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// The edit state of one RAW edit view, apart from its widget: develop values, colour
// settings, output profiles and the status line, with the operations the editor window, the
// panel, the palettes and the input handlers change them through. Setters ask the view for a
// frame and a scope update through the hooks; only notifyAdjustmentsChanged reports a commit.
// Main thread only.
class PBRawEditModel {
public:
    // `className` names the view in log lines ("PBSkiaRawEditView", "PBAppleRawEditView").
    PBRawEditModel(std::string className, RawEditHooks hooks);
    ~PBRawEditModel();
    PBRawEditModel(const PBRawEditModel&) = delete;
    PBRawEditModel& operator=(const PBRawEditModel&) = delete;

    const std::string& className() const { return className_; }

    // ---- sliders and switches
    std::vector<float> adjustmentValues() const;
    // No array does nothing; otherwise the usable elements are stored, then a frame and a
    // scope update are asked for (also for an empty array).
    void setAdjustmentValues(std::optional<std::span<const float>> values);
    bool preserveHighlights() const { return develop_.preserveHighlights; }
    bool preserveColors() const { return develop_.preserveColors; }
    bool printSimulation() const { return develop_.printSimulation; }
    bool denoise() const { return develop_.denoise; }
    bool cmykSimulation() const { return colors_.cmykSimulation(); }
    void setPreserveHighlights(bool on);
    void setPreserveColors(bool on);
    void setPrintSimulation(bool on);
    void setCMYKSimulation(bool on) { colors_.setCMYKSimulation(on); }
    // Decodes again, with or without the engine's noise reduction.
    void setDenoise(bool on);

    const std::optional<std::string>& appliedPresetName() const { return develop_.presetName(); }
    void setAppliedPresetName(const std::optional<std::string>& name);

    // Everything back to the defaults (geometry too), undoable in one step.
    void resetAllDevelop();
    void notifyAdjustmentsChanged();
    // The values a newly loaded image starts with: sliders, the five switches and the preset
    // name back to their defaults, the profile list closed and its surface dropped; the
    // profile selection stays. The other colour settings are the loader's to reset.
    void resetForNewImage();

    // ---- measured anchors (on `scopeSource`, the scope's proxy of the image)
    TextureRef scopeSource;
    void ensurePrintSimBounds() { develop_.ensurePrintSimBounds(scopeSource); }
    void ensureDesatWhiteMax() { develop_.ensureDesatWhiteMax(scopeSource); }

    // ---- colour settings
    std::vector<float> colorWheelsValues() const { return colors_.colorWheelsValues(); }
    void setColorWheelsValues(std::span<const float> values) { colors_.setColorWheelsValues(values); }
    void registerColorWheelsUndo();
    void registerHSLCurvesUndo();
    std::pair<double, double> cameraWBMarkerUV() const;

    // ---- status
    const std::string& status() const { return status_.status(); }
    void setStatus(const std::string& text) { status_.setStatus(text); }
    void showTransientStatus(const std::optional<std::string>& text) { status_.showTransientStatus(text.value_or("")); }

    // ---- panel layout inputs
    bool saveFooterHidden() const { return saveFooterHidden_; }
    void setSaveFooterHidden(bool hidden);
    float panelScroll = 0;
    bool scopeSlotEnabled = false;
    PBRawLayout layout(float width, float height, bool hasPrimaryAction) const;
    // Brings panelScroll within the layout's scroll range.
    void clampPanelScroll(float width, float height, bool hasPrimaryAction);

    // ---- the develop record of the current state, for every develop of the view: the
    // wheels, HSL curves and LUT only when enabled; print bounds and the desat anchor as last
    // measured (call the ensure… operations first).
    PBAdjustValues adjustValues() const;

    RawDevelopState& develop() { return develop_; }
    const RawDevelopState& develop() const { return develop_; }
    RawColorSettings& colors() { return colors_; }
    const RawColorSettings& colors() const { return colors_; }
    RawOutputProfiles& profiles() { return profiles_; }
    const RawOutputProfiles& profiles() const { return profiles_; }
    RawStatusLine& statusLine() { return status_; }
    const RawStatusLine& statusLine() const { return status_; }

private:
    // What a reset of everything changes, for its undo step.
    struct Snapshot {
        std::array<float, kDevelopSliderCount> adjust{};
        bool preserveHighlights = true, preserveColors = true, printSimulation = false, denoise = false;
        bool cmykSimulation = false;
        std::optional<std::string> presetName;
        std::vector<float> wheels, hslPoints, curve;
        bool wheelsEnabled = true, hslEnabled = true;
        std::optional<std::string> lutPath, lutName, lutResolvedPath;
        int lutDomain = 0;
        bool lutEnabled = true;
        std::array<float, 5> geometry{0, 0, 0, 1, 1};
    };
    Snapshot snapshot() const;
    void restore(const Snapshot& s);
    void registerResetUndo(Snapshot previous);
    void render() const;
    void renderAndScope() const;
    // Registers an undo step that restores `values` through `apply`, named `actionName`.
    void registerValuesUndo(std::vector<float> values, bool wheels);

    std::string className_;
    RawEditHooks hooks_;
    RawDevelopState develop_;
    RawColorSettings colors_;
    RawOutputProfiles profiles_;
    RawStatusLine status_;
    bool saveFooterHidden_ = false;
    // Undo steps hold the model weakly through this.
    std::shared_ptr<PBRawEditModel*> self_;
};

}  // namespace vt
