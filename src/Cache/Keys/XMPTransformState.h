// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/CameraRawSettings.h"
#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The develop state of one image as far as it changes how a thumbnail looks: derived from
// the sidecar's Camera Raw settings, stored beside every cached variant, compared with the
// current state to decide whether a variant may be used, and hashed into the 8-digit suffix
// that tells the variants of one image apart. A plain value; every operation is pure.
//
// Each field is stored in JSON under its own name.
struct XMPTransformState {
    float rotation = 0;  // radians
    std::optional<float> exposure;
    std::optional<double> contrast;
    std::optional<double> highlights;
    std::optional<double> shadows;
    std::optional<double> whites;
    std::optional<double> blacks;
    std::optional<double> saturation;
    std::optional<double> vibrance;
    std::optional<double> density;
    std::optional<double> densitySmart;
    std::optional<double> saturationSmart;
    std::optional<double> saturationLab;
    std::optional<double> contrast2;
    std::optional<double> contrast3;
    std::optional<double> contrast4;
    std::optional<bool> preserveColors;
    std::optional<bool> printSimulation;
    std::optional<std::string> lutPath;
    std::optional<std::string> lutName;
    std::optional<bool> cmykSimulation;
    std::optional<std::string> pbCurve;
    std::optional<double> pbStraighten;  // degrees
    std::optional<std::string> pbColorWheels;
    std::optional<std::string> pbHSLCurves;
    std::optional<double> grain;
    std::optional<std::int64_t> lutDomain;
    std::optional<bool> lutEnabled;
    std::optional<std::string> ofxPlugin;
    std::optional<std::string> ofxParams;
    std::optional<bool> ofxEnabled;
    std::optional<bool> denoise;
    std::optional<std::int64_t> temperature;
    std::optional<std::int64_t> tint;
    // Fractions of the image's width and height, origin at the top left.
    std::optional<double> cropTop;
    std::optional<double> cropLeft;
    std::optional<double> cropBottom;
    std::optional<double> cropRight;
    bool hasCrop = false;
    std::optional<bool> preserveHighlights;
    std::optional<std::int64_t> orientation;  // the sidecar's EXIF orientation code, 1 to 8

    // The neutral state: what an image without XMP is keyed under.
    XMPTransformState() = default;
    // Derived from the sidecar's settings and its "tiff:Orientation"; never fails. Prints a
    // line to standard output when a crop counts.
    XMPTransformState(const std::optional<CameraRawSettings>& settings, std::optional<std::int64_t> tiffOrientation);

    // False when a thumbnail is the plain decoded image: names a variant without suffix.
    bool hasAdjustments() const;
    // The same without the geometric fields (rotation, orientation, crop, straighten).
    bool hasDevelopAdjustments() const;
    // hasAdjustments without the orientation, which every decode applies: whatever the user
    // changed of the picture's look or geometry.
    bool hasEdits() const;
    // Whether the straighten angle is large enough to be seen.
    bool hasVisibleStraighten() const;

    // Eight lower-case hexadecimal digits: the start of the SHA-256 of the sorted compact JSON
    // followed by "vt-develop-4"; "00000000" when the state cannot be encoded.
    std::string cacheKeySuffix() const;

    // The JSON object: "rotation" and "hasCrop" always, every other field only when present.
    // Nothing when a number is not finite or a text is not UTF-8.
    std::optional<Value::Map> jsonObject() const;
    // Requires "rotation" (a number that fits a float) and "hasCrop" (a Bool); any other
    // listed key may be missing (or null), but of the wrong type makes the state unreadable.
    // Keys it does not know are ignored.
    static std::optional<XMPTransformState> fromJSON(const Value& json);

    // All 41 fields; an absent optional equals only an absent one, numbers compare exactly.
    bool operator==(const XMPTransformState&) const = default;
};

std::size_t hashValue(const XMPTransformState& state);

}  // namespace vt

template <>
struct std::hash<vt::XMPTransformState> {
    std::size_t operator()(const vt::XMPTransformState& state) const noexcept { return vt::hashValue(state); }
};
