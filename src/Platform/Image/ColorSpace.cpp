// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ColorSpace.h"

#include "Platform/Image/Detail/Lcms.h"

namespace vt::platform {

// Implements the color space value attached to pictures. An ICC profile is examined once, when the
// value is made, and its name and sRGB verdict are stored, so later queries do not open it again.
// Unreadable or non-RGB profiles become deviceRGB.
ColorSpace ColorSpace::fromICC(std::string profileBytes) {
    detail::ProfilePtr profile = detail::openProfile(profileBytes);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return deviceRGB();
    ColorSpace space(Kind::icc);
    space.iccIsSRGB_ = detail::profileIsSRGB(profile.get());
    space.iccName_ = detail::profileDescription(profile.get());
    // Shared and constant, so copies of the color space do not duplicate the profile.
    space.icc_ = std::make_shared<const std::string>(std::move(profileBytes));
    return space;
}

bool ColorSpace::isSRGB() const {
    return kind_ == Kind::sRGB || kind_ == Kind::deviceRGB || (kind_ == Kind::icc && iccIsSRGB_);
}

const std::string& ColorSpace::iccProfile() const {
    // A static string gives the other kinds something lasting to return a reference to.
    static const std::string empty;
    return icc_ ? *icc_ : empty;
}

std::string ColorSpace::name() const {
    switch (kind_) {
        case Kind::deviceRGB: return {};
        case Kind::sRGB: return "sRGB IEC61966-2.1";
        case Kind::linearSRGB: return "sRGB Linear";
        case Kind::displayP3: return "Display P3";
        case Kind::rec2020: return "ITU-R BT.2020";
        case Kind::rec2100PQ: return "ITU-R BT.2100 PQ";
        case Kind::rec2100HLG: return "ITU-R BT.2100 HLG";
        case Kind::icc: return iccName_;
    }
    return {};
}

bool ColorSpace::operator==(const ColorSpace& other) const {
    // Untagged and sRGB compare unequal although isSRGB holds for both.
    if (kind_ != other.kind_) return false;
    return kind_ != Kind::icc || iccProfile() == other.iccProfile();
}

}  // namespace vt::platform
