// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// The bytes of an sRGB ICC profile, made once: what a copy tagged sRGB carries, so that
// readers that do not assume sRGB for untagged files still see it.
const std::string& pbSRGBICCBytes();

}  // namespace vt
