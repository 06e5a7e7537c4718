// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/CameraRawProcessVersion.h"

#include "Metadata/Model/CameraRawSettings.h"

#include <charconv>

namespace vt {

namespace {

// Process 2012 began with version 6 (6.6 in its preview, 6.7 when released).
constexpr int firstProcess2012Major = 6;

}  // namespace

bool readsOlderProcessNames(const CameraRawSettings& s) {
    if (!s.processVersion) return s.exposure || s.contrast || s.shadows || s.clarity;
    const std::string_view text = *s.processVersion;
    int major = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
    return !(error == std::errc() && end != text.data() && major >= firstProcess2012Major);
}

}  // namespace vt
