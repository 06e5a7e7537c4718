// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/RawColorSettings.h"

#include "Develop/Core/WhiteBalance.h"
#include "Develop/Textures/ColorWheelValues.h"
#include "Develop/Textures/HSLCurveTexture.h"
#include "Develop/Textures/ToneCurveTexture.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/Scope/Rec709Chroma.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// A tone-curve point this far off the diagonal makes the curve count.
constexpr float kCurveDeparture = 0.002f;
// End points closer than this in x are spread over the whole axis.
constexpr float kCurveMinimumSpan = 0.02f;

// Clamps to 0..1; NaN and both infinities become 0, so positive infinity does not become 1.
float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Treats an empty string as no value, so later code has a single form of "none" to test.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (text && !text->empty()) return text;
    return std::nullopt;
}

}  // namespace

// resetAll() gives the tone curve its three starting points and calls no hook, so the owner is not
// called back while it is still being constructed.
RawColorSettings::RawColorSettings(Hooks hooks)
    : hooks_(std::move(hooks)), self_(std::make_shared<RawColorSettings*>(this)) {
    resetAll();
}

RawColorSettings::~RawColorSettings() = default;

// `interactive` is true for new wheel, HSL and tone-curve values, and false for switches and LUT
// changes. Only the former touch the effect; a frame and a scope update are asked for either way.
void RawColorSettings::changed(bool interactive) {
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
    if (interactive && hooks_.ofxTouchInteractive) hooks_.ofxTouchInteractive();
    if (hooks_.scheduleScopeUpdate) hooks_.scheduleScopeUpdate();
}

// Changes the state silently; a caller that is on screen must ask for the frame itself.
void RawColorSettings::resetAll() {
    resetToneCurve();
    setWheelsNeutral();
    clearHSLCurves();
    wheelsEnabled_ = true;
    hslEnabled_ = true;
    cmykSimulation_ = false;
    resetLUT();
}

// ---- colour wheels

std::vector<float> RawColorSettings::colorWheelsValues() const {
    std::vector<float> values(kColorWheelValueCount);
    pbCopyColorWheels(wheels_, values.data());
    return values;
}

void RawColorSettings::setColorWheelsValues(std::span<const float> values) {
    pbColorWheelsFromValues(values.empty() ? nullptr : values.data(), static_cast<int>(values.size()), wheels_);
    changed(true);
}

void RawColorSettings::setWheelsNeutral() { wheels_ = PBColorWheels{}; }

void RawColorSettings::setWheelsEnabled(bool enabled) {
    if (enabled == wheelsEnabled_) return;
    wheelsEnabled_ = enabled;
    changed(false);
}

// ---- HSL curves

void RawColorSettings::setHSLCurvePoints(std::span<const float> values) {
    // The points are kept as given, even when they bake to a table without effect, so they can be
    // read back unchanged.
    hslPoints_.assign(values.begin(), values.end());
    std::vector<float> table(kHSLTableSize, 0.5f);
    const bool departs =
        pbBakeHSLCurvesTable(hslPoints_.empty() ? nullptr : hslPoints_.data(), static_cast<int>(hslPoints_.size()),
                             table.data());
    // An image is made only for curves that change something. As hslOn_ also requires the image,
    // it is never true with a null hslLUT_.
    hslLUT_ = departs ? PBHSLCurvesLUTImage(table.data()) : nullptr;
    hslOn_ = departs && hslLUT_ != nullptr;
    changed(true);
}

// Leaves the enabled switch alone and asks for no frame.
void RawColorSettings::clearHSLCurves() {
    hslPoints_.clear();
    hslLUT_.reset();
    hslOn_ = false;
}

void RawColorSettings::setHslEnabled(bool enabled) {
    if (enabled == hslEnabled_) return;
    hslEnabled_ = enabled;
    changed(false);
}

// ---- tone curve

void RawColorSettings::setToneCurvePoints(const float* xy, int count) {
    // Null or fewer than two points leave the current curve in place.
    if (!xy || count < 2) return;
    curveXs_.resize(static_cast<std::size_t>(count));
    curveYs_.resize(static_cast<std::size_t>(count));
    // Measured on the points as they came in, because moving the end points below can hide a
    // departure.
    bool departedAsGiven = false;
    for (int i = 0; i < count; ++i) {
        curveXs_[static_cast<std::size_t>(i)] = unit(xy[2 * i]);
        curveYs_[static_cast<std::size_t>(i)] = unit(xy[2 * i + 1]);
        if (std::fabs(curveYs_[static_cast<std::size_t>(i)] - curveXs_[static_cast<std::size_t>(i)]) > kCurveDeparture)
            departedAsGiven = true;
    }
    // A curve squeezed into one spot of x says nothing about the axis: spread it over all of it.
    if (curveXs_.back() < curveXs_.front() + kCurveMinimumSpan) {
        // Also reached when the last x lies left of the first. Only the two end points move; those
        // between keep their x.
        curveXs_.front() = 0.0f;
        curveXs_.back() = 1.0f;
    }
    bool departs = false;
    for (std::size_t i = 0; i < curveXs_.size(); ++i)
        if (std::fabs(curveYs_[i] - curveXs_[i]) > kCurveDeparture) departs = true;
    // Either test is enough. The points (0.5, 0) and (0.5, 1) are spread to (0, 0) and (1, 1),
    // which lie on the diagonal, yet the curve counts because it departed as given.
    curveOn_ = departs || departedAsGiven;
    curveLUT_ = curveOn_ ? PBCurveLUTImage(curveXs_.data(), curveYs_.data(), count) : nullptr;
    changed(true);
}

// Returns the full point count whatever the capacity, so a null `xy` can be used to ask for the
// size. The capacity is in points, and the buffer needs two floats for each.
int RawColorSettings::getToneCurvePoints(float* xy, int capacity) const {
    const int count = static_cast<int>(curveXs_.size());
    if (xy && capacity >= 1) {
        const int n = std::min(capacity, count);
        for (int i = 0; i < n; ++i) {
            xy[2 * i] = curveXs_[static_cast<std::size_t>(i)];
            xy[2 * i + 1] = curveYs_[static_cast<std::size_t>(i)];
        }
    }
    return count;
}

void RawColorSettings::resetToneCurve() {
    curveXs_ = {0.0f, 0.5f, 1.0f};
    curveYs_ = {0.0f, 0.5f, 1.0f};
    curveLUT_.reset();
    curveOn_ = false;
}

void RawColorSettings::setCMYKSimulation(bool on) {
    if (on == cmykSimulation_) return;
    cmykSimulation_ = on;
    changed(false);
}

// ---- LUT

void RawColorSettings::setLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                  const std::optional<std::string>& resolvedPath) {
    showLUT(path, name, resolvedPath, LUTArrival::chosen);
}

// Shows the LUT as setLUTPath() does, but a domain found in its header is not reported to the
// owner.
void RawColorSettings::previewLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                      const std::optional<std::string>& resolvedPath) {
    showLUT(path, name, resolvedPath, LUTArrival::previewed);
}

RawColorSettings::LUTSelection RawColorSettings::lutSelection() const {
    return {lutPath_, lutName_, lutResolvedPath_, lutDomain_, lutEnabled_};
}

void RawColorSettings::restoreLUTSelection(const LUTSelection& selection) {
    // The restored kind never takes the domain from the header. The switch is set afterwards
    // because a path that differs from the current one turns the LUT on.
    showLUT(selection.path, selection.name, selection.resolvedPath, LUTArrival::restored);
    // An explicit domain: a header read still in flight no longer decides it.
    ++lutDomainGeneration_;
    // Keeps the two low bits, so the domain is always 0 to 3; 5 would become 1.
    lutDomain_ = selection.domain & 3;
    lutEnabled_ = selection.enabled;
}

// Common path of choosing, previewing and restoring. It stores the names at once, drops the old
// table and starts a background read, which finishLUTLoad() completes on the main thread.
void RawColorSettings::showLUT(const std::optional<std::string>& pathIn, const std::optional<std::string>& nameIn,
                               const std::optional<std::string>& resolvedIn, LUTArrival arrival) {
    const auto path = nonEmpty(pathIn);
    const auto name = nonEmpty(nameIn);
    const auto resolved = nonEmpty(resolvedIn);
    bool isNew;
    if (path) {
        // Choosing the same path again reads the file again but keeps the switch and the domain.
        isNew = !lutPath_ || *lutPath_ != *path;
        if (isNew) lutEnabled_ = true;
    } else {
        isNew = lutPath_.has_value();
    }
    lutPath_ = path;
    lutName_ = name;
    lutResolvedPath_ = resolved;
    lutImage_.reset();
    lutSize_ = 0;
    // The request number tells the newest read from older ones, and the domain generation shows
    // whether the domain was set after this choice. Both travel with the read and are compared
    // when it returns.
    lutLoad_ = {++lutRequest_, lutDomainGeneration_, isNew && arrival != LUTArrival::restored,
                arrival == LUTArrival::chosen};
    // A LUT without a resolved file keeps its path and name, but nothing is read for it.
    lutLoading_ = resolved.has_value();
    if (resolved) {
        // Sidecars name the file: read it off the main thread, and only a regular file
        // (the loader opens without blocking and refuses anything else).
        const std::string file = *resolved;
        // The read does not keep the settings alive. The pointer is locked only back on the main
        // thread, and a result for settings that are gone is dropped.
        std::weak_ptr<RawColorSettings*> weak = self_;
        platform::DispatchQueue::global(platform::QoS::userInitiated)->async([weak, request = lutLoad_, file] {
            LUTFileLoad loaded = LUTFileLoad::read(file, request.detectsDomain);
            platform::onMain([weak, request, loaded = std::move(loaded)]() mutable {
                if (const auto self = weak.lock()) (*self)->finishLUTLoad(request, std::move(loaded));
            });
        });
    }
    changed(false);
}

// Describes the LUT while its read is running; nothing is returned when it is switched off or
// already finished. Domain detection follows the same generation rule as finishLUTLoad(), so a
// develop and the view agree on the domain.
std::optional<PendingLUT> RawColorSettings::pendingLUT() const {
    if (!lutLoading_ || !lutEnabled_ || !lutResolvedPath_) return std::nullopt;
    return PendingLUT{*lutResolvedPath_,
                      lutLoad_.detectsDomain && lutLoad_.domainGeneration == lutDomainGeneration_, lutDomain_};
}

void RawColorSettings::finishLUTLoad(const LUTLoadRequest& request, LUTFileLoad loaded) {
    if (request.id != lutRequest_) return;  // another LUT was chosen since
    lutLoading_ = false;
    if (loaded.loaded()) {
        lutImage_ = std::move(loaded.image);
        lutSize_ = loaded.size;
        // A new table's header decides its domain when it declares one; without a
        // declaration the domain stays as the user set it. A domain the caller set after
        // choosing the table wins.
        if (request.detectsDomain && request.domainGeneration == lutDomainGeneration_ && loaded.domain >= 0 &&
            loaded.domain != lutDomain_) {
            lutDomain_ = loaded.domain;
            // Called before the report, and the return below keeps it from running twice.
            changed(false);
            // The domain is part of the settings the owner persists; a preview's is not.
            if (request.reportsDomain && hooks_.lutDomainDetected) hooks_.lutDomainDetected();
            return;
        }
    } else {
        // The file could not be used as a LUT. Path and name stay, so the selection is still
        // named, but no image is shown.
        lutResolvedPath_.reset();
    }
    changed(false);
}

void RawColorSettings::setLUTDomain(int domain) {
    // Counted before the equality test: setting the domain it already has is still a decision that
    // a pending header read must not override.
    ++lutDomainGeneration_;
    const int value = domain & 3;
    if (value == lutDomain_) return;
    lutDomain_ = value;
    changed(false);
}

void RawColorSettings::setLUTEnabled(bool enabled) {
    if (enabled == lutEnabled_) return;
    lutEnabled_ = enabled;
    changed(false);
}

void RawColorSettings::resetLUT() {
    lutPath_.reset();
    lutName_.reset();
    lutResolvedPath_.reset();
    lutImage_.reset();
    lutSize_ = 0;
    lutDomain_ = 0;
    lutEnabled_ = true;
    lutLoading_ = false;
    // Makes a read still in flight out of date, so its table cannot appear after the reset.
    ++lutRequest_;
}

// Places the white balance on the scope: the gains are taken as an RGB colour, encoded, and
// converted to Rec. 709 chroma.
std::pair<double, double> pbCameraWBMarkerUV(float temperature, float tint) {
    const auto gains = pbWhiteBalanceGains(temperature, tint);
    // The power is 1/2.2. Negative gains are raised to 0 first, since a fractional power of a
    // negative number is NaN.
    const auto encode = [](float g) { return std::pow(std::max(g, 0.0f), 0.45454544f); };
    const float r = encode(gains[0]);
    const float g = encode(gains[1]);
    const float b = encode(gains[2]);
    const ChromaUV chroma = pbRec709Chroma(r, g, b);
    return {static_cast<double>(chroma.u), static_cast<double>(chroma.v)};
}

}  // namespace vt
