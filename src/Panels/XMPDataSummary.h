// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/CameraRawSettings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

struct XMPMetadata;

// One line of the XMP data tab's develop card.
struct DevelopSummaryRow {
    std::string label;
    std::string value;
    std::optional<double> bar;  // the setting over its scale; nothing: the row has no bar

    bool operator==(const DevelopSummaryRow&) const = default;
};

// One chip of the look card.
struct LookChip {
    std::string tag;
    std::string value;
    bool enabled = true;

    bool operator==(const LookChip&) const = default;
};

std::vector<DevelopSummaryRow> developSummaryRows(const CameraRawSettings& settings);
std::vector<LookChip> lookChips(const CameraRawSettings& settings);

// Filled "★" then hollow "☆", five in all; nothing for a rating below 1. A foreign file may
// hold any number: above 5 it still draws five stars, never more.
std::optional<std::string> ratingStars(std::optional<std::int64_t> rating);
// Parts of the text split at each line feed (a text ending in one counts one more).
std::size_t rawXMLLineCount(const std::string& xml);
// The sidecar text as shown: a file far larger than any real sidecar is cut at a line end
// near the cap (never inside a UTF-8 sequence) with a note of how much was left out.
inline constexpr std::size_t kRawXMLDisplayCap = 256 * 1024;
std::string displayedRawXML(const std::string& xml, std::size_t cap = kRawXMLDisplayCap);
// "Adobe: Version <version> · Process <processVersion>", "—" for a missing one.
std::string xmpFooterText(const CameraRawSettings& settings);
// Where the develop bar's orange part lies within a frame of `width`: (x, width).
std::pair<double, double> developBarSpan(double bar, double width);

}  // namespace vt
