// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Settings/LUTPreviewView.h"
#include "Metadata/DevelopXMP/OFXParams.h"
#include "Metadata/Model/RawCropRect.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The develop settings of an editor window's edit view, as the window reads and writes them.
// The window keeps no copy of its own: the view holds the settings. Both RAW engines' views
// are reached through this, so the window logic is the same for both. Main thread only.
class RawEditSettingsView : public LUTPreviewView {
public:
    virtual ~RawEditSettingsView() = default;

    virtual std::vector<double> adjustmentValues() const = 0;
    // Up to twelve values; the view clamps each to its slider's range.
    virtual void setAdjustmentValues(const std::vector<double>& values) = 0;

    virtual std::string selectedProfileName() const = 0;
    // False for a name the view does not offer (the selection stays).
    virtual bool selectProfileNamed(const std::string& name) = 0;

    virtual bool preserveHighlights() const = 0;
    virtual bool preserveColors() const = 0;
    virtual bool printSimulation() const = 0;
    virtual bool cmykSimulation() const = 0;
    virtual bool denoise() const = 0;
    virtual void setPreserveHighlights(bool on) = 0;
    virtual void setPreserveColors(bool on) = 0;
    virtual void setPrintSimulation(bool on) = 0;
    virtual void setCMYKSimulation(bool on) = 0;
    virtual void setDenoise(bool on) = 0;

    virtual std::optional<std::string> lutPath() const = 0;
    virtual std::optional<std::string> lutName() const = 0;
    virtual std::optional<std::string> lutResolvedPath() const = 0;
    virtual void setLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                            const std::optional<std::string>& resolvedPath) = 0;
    virtual std::int32_t lutDomain() const = 0;
    virtual void setLUTDomain(std::int32_t domain) = 0;
    virtual bool lutEnabled() const = 0;
    virtual void setLUTEnabled(bool on) = 0;

    // Copies at most `capacity` points into `xy` and returns the curve's full point count.
    virtual int getToneCurvePoints(float* xy, int capacity) const = 0;
    virtual void setToneCurvePoints(const float* xy, int count) = 0;

    virtual float straightenDeg() const = 0;
    virtual void setStraightenDeg(float degrees) = 0;
    virtual RawCropRect crop() const = 0;
    virtual void setCrop(const RawCropRect& crop) = 0;

    virtual std::optional<std::string> ofxPluginIdentifier() const = 0;
    virtual void setOFXPlugin(const std::optional<std::string>& identifier,
                              const std::optional<std::string>& label) = 0;
    virtual std::optional<OFXParams> ofxParams() const = 0;
    virtual void setOFXParams(const std::optional<OFXParams>& params) = 0;
    // A parameter edit from the parameter panel: `interactive` while a control is being
    // dragged (the view may then preview at a lower quality), off for a committed value.
    virtual void setOFXParamsInteractive(const std::optional<OFXParams>& params, bool interactive) {
        (void)interactive;
        setOFXParams(params);
    }
    virtual bool ofxEnabled() const = 0;
    virtual void setOFXEnabled(bool on) = 0;

    virtual std::vector<double> colorWheelsValues() const = 0;
    virtual void setColorWheelsValues(const std::vector<double>& values) = 0;
    virtual std::vector<double> hslCurvePoints() const = 0;
    virtual void setHSLCurvePoints(const std::vector<double>& values) = 0;
    virtual bool wheelsEnabled() const = 0;
    virtual void setWheelsEnabled(bool on) = 0;
    virtual bool hslEnabled() const = 0;
    virtual void setHslEnabled(bool on) = 0;

    virtual std::optional<std::string> appliedPresetName() const = 0;
    virtual void setAppliedPresetName(const std::optional<std::string>& name) = 0;

    // Where a snapshot's completion runs: on the main queue, or on the thread that made the
    // picture (for a write that must not wait for the main queue, which no longer runs once
    // the program quits).
    enum class SnapshotDelivery { mainQueue, renderingThread };
    // The current develop settings rendered with the given long edge; the completion runs
    // where `delivery` says, with a null picture when the view has no full-resolution image
    // yet or rendering failed (then possibly at once).
    virtual void developedSnapshot(int longEdge, std::function<void(platform::Picture)> completion,
                                   SnapshotDelivery delivery) = 0;
};

}  // namespace vt
