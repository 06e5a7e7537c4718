// SPDX-License-Identifier: GPL-3.0-or-later
// lcms2 handles for the image code's .cpp files only: this header pulls in lcms2.h.
#pragma once

#include "Platform/Image/ColorSpace.h"

#include <lcms2.h>

#include <memory>
#include <string>

namespace vt::platform::detail {

struct ProfileCloser {
    void operator()(void* p) const { if (p) cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { if (t) cmsDeleteTransform(t); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// Silences lcms2's error output once per process (its failures come back as null handles).
void quietLcms();

// The profile that describes the colour space; deviceRGB gives sRGB.
ProfilePtr profileFor(const ColorSpace& space);
ProfilePtr openProfile(const std::string& iccBytes);
ProfilePtr sRGBProfile();
// BT.2020 primaries, D65, linear transfer.
ProfilePtr linearRec2020Profile();
// A CMYK profile for files that carry none: the system's default CMYK profile, or null.
ProfilePtr defaultCMYKProfile();

// The profile's description, or empty.
std::string profileDescription(cmsHPROFILE profile);
// True when the RGB profile has sRGB's colourants and tone curves.
bool profileIsSRGB(cmsHPROFILE profile);

// SMPTE ST 2084: nits / 10000 <-> signal.
double pqEncode(double linearOfTenThousandNits);
double pqDecode(double signal);
// Diffuse white of SDR content on a PQ scale (ITU-R BT.2408), in nits.
inline constexpr double kReferenceWhiteNits = 203.0;

}  // namespace vt::platform::detail

namespace vt::platform::detail {

// The ICC bytes that describe the colour space: the embedded profile, a profile generated
// for a named space, or empty for sRGB and untagged pictures.
std::string iccBytesFor(const ColorSpace& space);

}  // namespace vt::platform::detail
