// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/RawCropRect.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::RawDevelopClipboard {

// The bits of the edits mask: which kinds of change a develop state makes. The grid shows the
// same mask for each image.
namespace EditsMask {
inline constexpr std::uint64_t basic = 1;            // sliders, profile, wheels, HSL curves
inline constexpr std::uint64_t filmSimulation = 2;   // `printSimulation`
inline constexpr std::uint64_t printSimulation = 4;  // `cmykSimulation`
inline constexpr std::uint64_t lut = 8;
inline constexpr std::uint64_t ofx = 16;
inline constexpr std::uint64_t geometry = 32;        // crop or straighten
inline constexpr std::uint64_t toneCurve = 64;
}  // namespace EditsMask

// One image's complete develop settings: what editors, clipboard, presets, history, sync and
// the grid exchange. A default-constructed record is the neutral one (no change at all).
// Records have no field-by-field equality: two are the same develop state exactly when their
// `sortedJSONData` bytes are equal.
struct Payload {
    // Slider values in the order Exposure, Temperature, Tint, Contrast, Shadows, Saturation,
    // Smart sat., Lab sat., Desat white, Density, Smart density, Grain; missing ones are 0.
    std::vector<double> values = std::vector<double>(12, 0.0);
    std::optional<std::string> profileName;  // output profile; see isDefaultProfileName
    bool preserveHighlights = true;
    bool preserveColors = true;
    bool printSimulation = false;  // the film (print layer) look
    bool cmykSimulation = false;   // the CMYK press look
    std::optional<std::string> lutPath;  // the .cube file as last resolved
    std::optional<std::string> lutName;  // its file name without ".cube", for the LUT library
    std::vector<float> toneCurve = {0, 0, 0.5f, 0.5f, 1, 1};  // x0, y0, x1, y1, … in 0…1
    float straighten = 0;  // degrees
    RawCropRect crop;
    std::int64_t lutDomain = 0;  // 0 sRGB, 1 linear, 2 log, 3 ACEScct in with sRGB out
    bool lutEnabled = true;
    std::optional<std::string> ofxPlugin;  // OpenFX plug-in identifier
    std::optional<std::string> ofxParams;  // its parameters as ofxParamsString writes them
    bool ofxEnabled = true;
    // x of the four wheels, y of the four, luma of the four, saturation of the four, then up
    // to three tonal-range widths.
    std::vector<double> colorWheels;
    // Per HSL curve mode in order: the point count, then that many x, y pairs.
    std::vector<double> hslCurves;
    bool wheelsEnabled = true;
    bool hslEnabled = true;
    bool denoise = false;  // noise reduction while the RAW file is decoded

    // The JSON object under the field names; the five optional texts are left out when absent.
    // Nothing when a number is not finite (JSON has no form for it).
    std::optional<Value> jsonValue() const;

    // Reads a JSON object. "values" is required; every other key falls back to the neutral
    // record's value when absent or null, unknown keys are ignored, and a value of the wrong
    // type fails the whole record. A crop outside the image, or thinner than 0.001, becomes
    // the full frame.
    static Result<Payload> fromJSONValue(const Value& json);
    static Result<Payload> fromJSON(std::string_view text);

    // The canonical form and signature: compact JSON with sorted keys at every level and
    // numbers in their shortest round-trip form. Nothing when encoding fails.
    std::optional<std::string> sortedJSONData() const;

    // The EditsMask bits of the changes this record makes.
    std::uint64_t editsMask() const;
};

}  // namespace vt::RawDevelopClipboard
