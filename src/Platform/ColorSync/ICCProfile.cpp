// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/ColorSync/ICCProfile.h"

#include "Platform/ColorSync/LcmsText.h"
#include "Platform/Image/Detail/Lcms.h"

#include <cstring>

namespace vt::platform {

// Reads facts out of an ICC profile held in memory: the signature and colour space come straight
// from fixed header offsets, and only the description needs lcms2 to open the bytes, once the
// signature check has passed.
bool hasICCSignature(std::string_view bytes) {
    return bytes.size() >= kICCMinimumSize && std::memcmp(bytes.data() + 36, "acsp", 4) == 0;
}

std::string iccDataColorSpace(std::string_view bytes) {
    if (bytes.size() < 128) return {};
    return std::string(bytes.substr(16, 4));
}

std::optional<std::string> iccProfileDescription(std::string_view bytes) {
    // The length is cast to 32 bits for lcms2, so a larger buffer would reach it with a wrong
    // size.
    if (!hasICCSignature(bytes) || bytes.size() > 0xFFFFFFFFu) return std::nullopt;
    detail::quietLcms();
    detail::ProfilePtr profile(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    if (!profile) return std::nullopt;
    std::string text = detail::lcmsDescription(profile.get());
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace vt::platform
