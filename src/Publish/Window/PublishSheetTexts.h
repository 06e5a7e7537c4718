// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/PublishValues.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vt {

class PublishViewModel;

// "1 photo" or "<n> photos".
std::string publishPhotoCountText(std::size_t count);
// While publishing or once done "<uploaded> of <count> uploaded", else the count alone.
std::string publishCountLine(const PublishViewModel& model);

// An upload fraction as shown: clamped to 0…1.
double clampedUploadFraction(double fraction);
// The clamped fraction as a whole percentage, halves away from zero: "13%".
std::string uploadPercentText(double fraction);

// The size the sheet shows for the stored text: "fullRes" and "original" give full resolution,
// anything else web.
PublishSizeOption publishSizeSelection(std::string_view stored);

// The explanatory paragraph under the form.
// `store` is where this build keeps the photos (CloudSettings::storeDescription()).
std::string publishExplanation(PublishDestination destination, PublishLinkAccess access, const std::string& store);

}  // namespace vt
