// SPDX-License-Identifier: GPL-3.0-or-later
// For the colour-profile .cpp files only: this header pulls in lcms2.h.
#pragma once

#include <lcms2.h>

#include <string>

namespace vt::platform::detail {

// The profile's description tag as UTF-8 (English preferred), trailing NULs and blanks
// removed; empty when there is none.
std::string lcmsDescription(cmsHPROFILE profile);

}  // namespace vt::platform::detail
