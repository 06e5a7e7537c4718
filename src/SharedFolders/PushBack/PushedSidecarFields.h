// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The fields of the owner's "VTAsset" record that a participant's sidecar text sets: the
// text itself, its modify date, the writing device, the rating and the label. Every other
// field of the record is left as it is.
class PushedSidecarFields {
public:
    PushedSidecarFields() = delete;

    // `deviceID` is this installation's upper-case device UUID, when known.
    static void write(cloud::Record& record, const std::string& text, const std::optional<std::string>& deviceID);
    // "xmp:Rating" trimmed, as a decimal integer with an optional sign, clamped to 0...5;
    // nothing when it is absent or not such an integer (the record keeps its rating).
    static std::optional<std::int64_t> rating(std::string_view text);
};

}  // namespace vt
