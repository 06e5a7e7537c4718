// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt {

struct CameraRawSettings;

// The Camera Raw process version decides which names of the basic tone sliders a reader
// applies: process 2012 (version 6) and later read Exposure2012, Contrast2012, Shadows2012
// and Clarity2012; processes 2003 and 2010 (versions 5.x) read Exposure, Contrast, Shadows
// and Clarity. The two generations do not share scales everywhere (the older Contrast runs
// from -50 with +25 as its default, the older Shadows is the black clip), so the writer never
// copies a value from one generation's name to the other's: settings of an older process keep
// it, and a slider set on them goes under the name that process reads, with the 2012 name
// beside it.

// The process version the program writes its own settings under.
inline constexpr std::string_view currentCameraRawProcessVersion = "15.4";

// True when the settings are of process 2003 or 2010, so readers apply the older names: a
// process version before 6 (text that does not begin with a version number among them), or
// no version at all with older names present, as Camera Raw wrote no version before
// process 2010. Settings without a version or older names count as current.
bool readsOlderProcessNames(const CameraRawSettings& settings);

}  // namespace vt
