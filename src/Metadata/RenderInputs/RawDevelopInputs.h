// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/OFXParams.h"
#include "Metadata/Model/CameraRawSettings.h"
#include "Metadata/Model/RawCropRect.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// Everything that changes how a camera RAW file is developed outside the editor (thumbnail,
// preset hover preview, export), taken from the image's Camera Raw settings with neutral
// values for whatever is absent. Built per render; a plain value.
struct RawDevelopInputs {
    std::vector<double> values = std::vector<double>(12, 0.0);  // the shared slider order
    std::optional<std::string> iccPath;                         // output profile file
    bool preserveHighlights = true;
    bool preserveColors = true;
    bool printSimulation = false;
    std::optional<std::string> lutPath;  // only a .cube file
    std::optional<std::string> lutName;
    bool cmykSimulation = false;
    std::optional<std::vector<float>> toneCurve;  // x, y pairs
    float straighten = 0;                         // degrees
    RawCropRect crop;
    std::int64_t lutDomain = 0;
    std::optional<std::vector<double>> colorWheels;
    std::optional<std::vector<double>> hslCurves;
    bool lutEnabled = true;
    bool wheelsEnabled = true;
    bool hslEnabled = true;
    std::optional<std::string> ofxPlugin;
    std::optional<OFXParams> ofxParams;
    bool ofxEnabled = true;
    bool denoise = false;

    // The record for these settings; all neutral for none. Never fails.
    static RawDevelopInputs initFromXMP(const std::optional<CameraRawSettings>& settings);
    // The record for the image's XMP (its sidecar with the embedded packet), read through a
    // sidecar manager of its own. Never fails.
    static RawDevelopInputs load(const std::filesystem::path& imageURL);

    bool operator==(const RawDevelopInputs&) const = default;
};

}  // namespace vt
