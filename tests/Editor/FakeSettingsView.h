// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Settings/RawEditSettingsView.h"
#include "Platform/Dispatch/MainQueue.h"

#include <algorithm>
#include <cstring>

namespace vt::test {

// An edit view's settings held in plain fields, with the clamping and the curve rules a real
// view applies that the window logic relies on.
class FakeSettingsView final : public RawEditSettingsView {
public:
    // Twelve slots, which setAdjustmentValues() writes by index without growing the list; a test
    // that replaces the list must keep at least that many.
    std::vector<double> values = std::vector<double>(12, 0.0);
    // The names selectProfileNamed() accepts. A test adds to the list when a sidecar names another
    // profile.
    std::vector<std::string> profiles = {"sRGB (default)", "Display P3"};
    std::string profile = "sRGB (default)";
    bool highlights = true, colors = true, print = false, cmyk = false, noise = false;
    std::optional<std::string> lutPathValue, lutNameValue, lutResolved;
    std::int32_t domain = 0;
    bool lutOn = true;
    // Flat x, y pairs: these six numbers are three points on the identity line.
    std::vector<float> curve = {0, 0, 0.5f, 0.5f, 1, 1};
    float straighten = 0;
    RawCropRect cropValue;
    std::optional<std::string> plugin, pluginLabel;
    std::optional<OFXParams> params;
    bool ofxOn = true;
    std::vector<double> wheels, hsl;
    bool wheelsOn = true, hslOn = true;
    // Starts with a name, so that a test can tell a load that clears it from one that leaves it
    // alone.
    std::optional<std::string> presetName = std::string("Old");
    // When false, developedSnapshot() still answers, but with an empty picture.
    bool hasFullImage = true;
    int snapshotsAsked = 0;

    std::vector<double> adjustmentValues() const override { return values; }
    // A shorter list changes just the leading slots, and numbers past the twelfth are ignored.
    // Values are limited to -100 to 100, so 150 is stored as 100.
    void setAdjustmentValues(const std::vector<double>& v) override {
        for (std::size_t i = 0; i < std::min<std::size_t>(12, v.size()); ++i) values[i] = std::clamp(v[i], -100.0, 100.0);
    }
    std::string selectedProfileName() const override { return profile; }
    // An unknown name returns false and leaves the selected profile in place, so the list has to
    // be filled before settings that name a profile are applied.
    bool selectProfileNamed(const std::string& name) override {
        if (std::find(profiles.begin(), profiles.end(), name) == profiles.end()) return false;
        profile = name;
        return true;
    }
    bool preserveHighlights() const override { return highlights; }
    bool preserveColors() const override { return colors; }
    bool printSimulation() const override { return print; }
    bool cmykSimulation() const override { return cmyk; }
    bool denoise() const override { return noise; }
    void setPreserveHighlights(bool on) override { highlights = on; }
    void setPreserveColors(bool on) override { colors = on; }
    void setPrintSimulation(bool on) override { print = on; }
    void setCMYKSimulation(bool on) override { cmyk = on; }
    void setDenoise(bool on) override { noise = on; }
    std::optional<std::string> lutPath() const override { return lutPathValue; }
    std::optional<std::string> lutName() const override { return lutNameValue; }
    std::optional<std::string> lutResolvedPath() const override { return lutResolved; }
    // Replaces the three strings together and touches neither the domain nor the on/off switch.
    void setLUTPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                    const std::optional<std::string>& resolved) override {
        lutPathValue = path;
        lutNameValue = name;
        lutResolved = resolved;
    }
    // Captures the five LUT fields that restoreLUT() writes back, including the domain and the
    // switch.
    ShownLUT shownLUT() const override { return {lutPathValue, lutNameValue, lutResolved, domain, lutOn}; }
    // A preview shows the LUT as a choice would, without counting as one.
    void previewLUT(const std::optional<std::string>& path, const std::optional<std::string>& name,
                    const std::optional<std::string>& resolved) override {
        lutPathValue = path;
        lutNameValue = name;
        lutResolved = resolved;
        // A LUT that was switched off has to be visible while it is previewed. The earlier state
        // of the switch comes back through restoreLUT(), provided shownLUT() was called before the
        // preview.
        lutOn = true;
    }
    void restoreLUT(const ShownLUT& shown) override {
        lutPathValue = shown.path;
        lutNameValue = shown.name;
        lutResolved = shown.resolvedPath;
        domain = shown.domain;
        lutOn = shown.enabled;
    }
    std::int32_t lutDomain() const override { return domain; }
    void setLUTDomain(std::int32_t d) override { domain = d; }
    bool lutEnabled() const override { return lutOn; }
    void setLUTEnabled(bool on) override { lutOn = on; }
    // Returns the number of points held, even when fewer are copied: with twenty points and a
    // capacity of 16, 32 floats are written and 20 is returned. A caller must therefore limit the
    // count to its own capacity before reading the buffer. A null xy just asks for the count.
    int getToneCurvePoints(float* xy, int capacity) const override {
        const int count = static_cast<int>(curve.size() / 2);
        // The limit is multiplied into a byte size, so capacity must not be negative.
        if (xy) std::memcpy(xy, curve.data(), sizeof(float) * 2 * std::min(count, capacity));
        return count;
    }
    // Here count means points, not floats, so xy must hold twice as many numbers. Fewer than two
    // points or a null pointer leave the present curve untouched.
    void setToneCurvePoints(const float* xy, int count) override {
        if (count < 2 || !xy) return;
        curve.assign(xy, xy + 2 * count);
    }
    float straightenDeg() const override { return straighten; }
    void setStraightenDeg(float d) override { straighten = d; }
    RawCropRect crop() const override { return cropValue; }
    void setCrop(const RawCropRect& c) override { cropValue = c; }
    std::optional<std::string> ofxPluginIdentifier() const override { return plugin; }
    // Changes the plugin and its label together but keeps the parameters and the switch, which
    // have setters of their own.
    void setOFXPlugin(const std::optional<std::string>& id, const std::optional<std::string>& label) override {
        plugin = id;
        pluginLabel = label;
    }
    std::optional<OFXParams> ofxParams() const override { return params; }
    void setOFXParams(const std::optional<OFXParams>& p) override { params = p; }
    bool ofxEnabled() const override { return ofxOn; }
    void setOFXEnabled(bool on) override { ofxOn = on; }
    std::vector<double> colorWheelsValues() const override { return wheels; }
    // Stored as given, with no check of the length, so a test can see exactly how many numbers the
    // session handed over.
    void setColorWheelsValues(const std::vector<double>& v) override { wheels = v; }
    std::vector<double> hslCurvePoints() const override { return hsl; }
    void setHSLCurvePoints(const std::vector<double>& v) override { hsl = v; }
    bool wheelsEnabled() const override { return wheelsOn; }
    void setWheelsEnabled(bool on) override { wheelsOn = on; }
    bool hslEnabled() const override { return hslOn; }
    void setHslEnabled(bool on) override { hslOn = on; }
    std::optional<std::string> appliedPresetName() const override { return presetName; }
    void setAppliedPresetName(const std::optional<std::string>& name) override { presetName = name; }
    // Calls completion once for each request, later and never from inside this call: on a global
    // queue for renderingThread, otherwise through the main queue, which a test then has to drain.
    // The queued work owns its copies of the callback and the picture and does not touch the view.
    void developedSnapshot(int longEdge, std::function<void(platform::Picture)> completion,
                           SnapshotDelivery delivery) override {
        // Counted on the caller's thread before anything is queued, and also when no picture can
        // be made.
        ++snapshotsAsked;
        platform::Picture picture;
        if (hasFullImage && longEdge > 0) {
            // A 3:2 landscape picture; the integer division rounds the height down, so a long edge
            // of 100 gives 100 by 66.
            auto buffer = platform::PictureBuffer::allocate(longEdge, longEdge * 2 / 3, platform::PixelFormat::rgba8());
            if (buffer) {
                // Fills whole rows including any padding, and the alpha bytes too, so the picture
                // is a half-transparent grey.
                std::fill(buffer->data(), buffer->data() + buffer->bytesPerRow() * buffer->height(), std::uint8_t{128});
                // Freezing consumes the buffer, so the pixels have to be filled in before this.
                picture = std::move(*buffer).freeze(platform::ColorSpace::sRGB());
            }
        }
        // As the real view: the picture is made on a queue of the view's own.
        if (delivery == SnapshotDelivery::renderingThread)
            platform::DispatchQueue::global(platform::QoS::userInitiated)->async(
                [completion = std::move(completion), picture] { completion(picture); });
        else
            platform::onMain([completion = std::move(completion), picture] { completion(picture); });
    }
};

}  // namespace vt::test
