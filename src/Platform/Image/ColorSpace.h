// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

namespace vt::platform {

// The colour space of a picture's RGB samples: a named space, or an embedded ICC profile.
// Pictures without any colour information are `deviceRGB`, which is displayed and converted
// as sRGB.
class ColorSpace {
public:
    enum class Kind {
        deviceRGB,    // untagged
        sRGB,
        linearSRGB,   // sRGB primaries, linear transfer
        displayP3,
        rec2020,      // BT.2020 primaries, BT.709 transfer
        rec2100PQ,    // BT.2020 primaries, SMPTE ST 2084 (PQ) transfer
        rec2100HLG,   // BT.2020 primaries, hybrid log-gamma transfer
        icc,          // the embedded profile in iccProfile()
    };

    ColorSpace() = default;
    static ColorSpace sRGB() { return ColorSpace(Kind::sRGB); }
    static ColorSpace deviceRGB() { return ColorSpace(Kind::deviceRGB); }
    static ColorSpace linearSRGB() { return ColorSpace(Kind::linearSRGB); }
    static ColorSpace displayP3() { return ColorSpace(Kind::displayP3); }
    static ColorSpace rec2020() { return ColorSpace(Kind::rec2020); }
    static ColorSpace rec2100PQ() { return ColorSpace(Kind::rec2100PQ); }
    static ColorSpace rec2100HLG() { return ColorSpace(Kind::rec2100HLG); }
    // An RGB ICC profile as its bytes. A profile that lcms2 cannot read or that is not an RGB
    // profile gives deviceRGB.
    static ColorSpace fromICC(std::string profileBytes);

    Kind kind() const { return kind_; }
    // Displays as sRGB without conversion (sRGB, untagged, or an ICC profile that is sRGB).
    bool isSRGB() const;
    // The embedded profile's bytes; empty unless kind() is icc.
    const std::string& iccProfile() const;
    // The profile's description ("sRGB IEC61966-2.1", "Display P3", the ICC description…);
    // empty for deviceRGB.
    std::string name() const;

    bool operator==(const ColorSpace& other) const;

private:
    explicit ColorSpace(Kind kind) : kind_(kind) {}
    Kind kind_ = Kind::deviceRGB;
    std::shared_ptr<const std::string> icc_;
    bool iccIsSRGB_ = false;
    std::string iccName_;
};

}  // namespace vt::platform
