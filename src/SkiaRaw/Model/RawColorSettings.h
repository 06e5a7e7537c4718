// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Develop/Core/ColorWheels.h"
#include "SkiaRaw/Model/LUTFileLoad.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// The colour settings of an edit view that have richer values than a slider: the four
// colour-grading wheels, the six HSL curves, the tone curve and the 3D LUT, with the tables
// baked from them for the develop effect. Setters change state and ask for a frame; none
// commits. Main thread only.
class RawColorSettings {
public:
    struct Hooks {
        std::function<void()> setNeedsRender;
        std::function<void()> scheduleScopeUpdate;
        // A film-engine plug-in should re-render in interactive (draft) quality.
        std::function<void()> ofxTouchInteractive;
        // A newly chosen LUT's file set the domain after the choice was reported (never for
        // a preview).
        std::function<void()> lutDomainDetected;
    };

    explicit RawColorSettings(Hooks hooks);
    ~RawColorSettings();
    RawColorSettings(const RawColorSettings&) = delete;
    RawColorSettings& operator=(const RawColorSettings&) = delete;

    // Colour wheels: the flat list of 19 values (x0..x3, y0..y3, luma0..luma3, sat0..sat3,
    // range0..range2), read at any length.
    std::vector<float> colorWheelsValues() const;
    void setColorWheelsValues(std::span<const float> values);
    const PBColorWheels& wheels() const { return wheels_; }
    void setWheelsNeutral();  // wheels and ranges to their defaults, without a frame request
    bool wheelsEnabled() const { return wheelsEnabled_; }
    void setWheelsEnabled(bool enabled);

    // HSL curves: the flat list (per curve a point count, then x, y pairs), kept as given.
    const std::vector<float>& hslCurvePoints() const { return hslPoints_; }
    void setHSLCurvePoints(std::span<const float> values);
    void clearHSLCurves();  // no points, no table, without a frame request
    const TextureRef& hslLUT() const { return hslLUT_; }
    bool hslOn() const { return hslOn_; }
    bool hslEnabled() const { return hslEnabled_; }
    void setHslEnabled(bool enabled);

    // Tone curve: x0, y0, x1, y1 … for `count` ≥ 2 points, in the caller's order.
    void setToneCurvePoints(const float* xy, int count);
    // Writes up to `capacity` points into `xy` (when given) and returns the stored count.
    int getToneCurvePoints(float* xy, int capacity) const;
    const std::vector<float>& curveXs() const { return curveXs_; }
    const std::vector<float>& curveYs() const { return curveYs_; }
    const TextureRef& curveLUT() const { return curveLUT_; }
    bool curveOn() const { return curveOn_; }
    void resetToneCurve();  // (0, 0), (0.5, 0.5), (1, 1), off, without a frame request

    bool cmykSimulation() const { return cmykSimulation_; }
    void setCMYKSimulation(bool on);

    // 3D LUT. `path` and `name` are what the develop settings store; `resolvedPath` the file
    // the LUT library found for them. The file is read on a background queue: until it
    // arrives there is no LUT image (a develop captured meanwhile reads it through
    // pendingLUT()).
    void setLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                    const std::optional<std::string>& resolvedPath);
    const std::optional<std::string>& lutPath() const { return lutPath_; }
    const std::optional<std::string>& lutName() const { return lutName_; }
    const std::optional<std::string>& lutResolvedPath() const { return lutResolvedPath_; }
    const TextureRef& lutImage() const { return lutImage_; }
    int lutSize() const { return lutSize_; }
    bool isLUTLoading() const { return lutLoading_; }
    // The enabled LUT whose file is still being read, for a develop captured now.
    std::optional<PendingLUT> pendingLUT() const;
    int lutDomain() const { return lutDomain_; }
    // Keeps the value's two lowest bits (4 → 0, −1 → 3).
    void setLUTDomain(int domain);
    bool lutEnabled() const { return lutEnabled_; }
    void setLUTEnabled(bool enabled);
    void resetLUT();  // no LUT, domain 0, enabled, without a frame request

    // The LUT row as a whole, as a preview found it and puts it back.
    struct LUTSelection {
        std::optional<std::string> path, name, resolvedPath;
        int domain = 0;
        bool enabled = true;
    };
    LUTSelection lutSelection() const;
    // Shows a LUT the way choosing it would (its header's domain, the toggle on) without
    // choosing it: nothing is reported to the owner, so nothing of it is ever persisted.
    void previewLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                        const std::optional<std::string>& resolvedPath);
    // Puts back a selection exactly: its file is read again but its header is not, and
    // nothing is reported.
    void restoreLUTSelection(const LUTSelection& selection);

    // Everything back to the starting values, without a frame request.
    void resetAll();

private:
    // How a LUT comes onto the view: chosen (its header may set the domain, and that is
    // reported), previewed (the header shows, nothing is reported) or put back (as it was).
    enum class LUTArrival { chosen, previewed, restored };
    struct LUTLoadRequest {
        std::uint64_t id = 0;
        std::uint64_t domainGeneration = 0;
        bool detectsDomain = false;
        bool reportsDomain = false;
    };
    void changed(bool interactive);
    void showLUT(const std::optional<std::string>& path, const std::optional<std::string>& name,
                 const std::optional<std::string>& resolvedPath, LUTArrival arrival);
    void finishLUTLoad(const LUTLoadRequest& request, LUTFileLoad loaded);

    Hooks hooks_;
    PBColorWheels wheels_;
    bool wheelsEnabled_ = true;
    std::vector<float> hslPoints_;
    TextureRef hslLUT_;
    bool hslOn_ = false;
    bool hslEnabled_ = true;
    std::vector<float> curveXs_;
    std::vector<float> curveYs_;
    TextureRef curveLUT_;
    bool curveOn_ = false;
    bool cmykSimulation_ = false;
    std::optional<std::string> lutPath_;
    std::optional<std::string> lutName_;
    std::optional<std::string> lutResolvedPath_;
    TextureRef lutImage_;
    int lutSize_ = 0;
    int lutDomain_ = 0;
    bool lutEnabled_ = true;
    bool lutLoading_ = false;
    std::uint64_t lutRequest_ = 0;
    LUTLoadRequest lutLoad_;  // the read in flight while lutLoading_
    // Bumped by every explicit domain change: a header read that started earlier must not
    // overwrite the domain the caller set after choosing the LUT.
    std::uint64_t lutDomainGeneration_ = 0;
    std::shared_ptr<RawColorSettings*> self_;
};

// The camera white-balance marker of the scope for the Temperature and Tint sliders, as
// (u, v) chroma; (0, 0) at neutral.
std::pair<double, double> pbCameraWBMarkerUV(float temperature, float tint);

}  // namespace vt
