// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// The EXIF tab's reading of one image's property dictionary (top-level facts beside the
// "{Exif}", "{TIFF}", "{GPS}" and "{ExifAux}" dictionaries). Values of the wrong type, and
// numbers that cannot be shown sensibly (not finite, an exposure time of zero or less),
// leave their row out rather than print nonsense.
struct EXIFSection {
    std::string title;
    std::string icon;  // the symbol's name
    std::vector<std::pair<std::string, std::string>> rows;  // (label, value)

    bool operator==(const EXIFSection&) const = default;
};

// "Camera", "Exposure", "Image", "Date", "GPS", always all five and in this order; a section
// may have no rows.
// `dateText` turns an EXIF date ("2018:10:27 13:27:23") into the user's form; without it, or
// when it answers nothing, the file's text is shown.
using EXIFDateFormatter = std::function<std::optional<std::string>(const std::string& exifDate)>;
std::vector<EXIFSection> buildEXIFSections(const ValueMap& props, const EXIFDateFormatter& dateText = {});
// "6000 × 4000 · 24.0 MP", or nothing without an integer width and height.
std::optional<std::string> exifDimensionSummary(const ValueMap& props);
// Every property, nested dictionaries flattened one level ("{Exif} · FNumber"), sorted by key
// in code-point order (so top-level keys come before the "{…}" ones).
std::vector<std::pair<std::string, std::string>> flattenedEXIFProperties(const ValueMap& props);

// The row formats, on their own for the tests and the view.
std::optional<std::string> exifShutterSpeedText(double seconds);
std::optional<std::string> exifFocalLengthText(double millimetres, std::optional<std::int64_t> equivalent35mm);
std::optional<std::string> exifExposureCompensationText(double ev);
std::optional<std::string> exifGpsPositionText(double latitude, const std::optional<std::string>& latitudeRef,
                                           double longitude, const std::optional<std::string>& longitudeRef);
std::string orientationName(std::int64_t orientation);
// A value as text: texts as they are, numbers as their shortest decimal digits, lists and
// dictionaries as an indented listing.
std::string describeValue(const Value& value);

}  // namespace vt
