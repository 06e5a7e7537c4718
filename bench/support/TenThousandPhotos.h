// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt::bench {

// The folder of the whole-program and per-photo memory benchmarks: 10,000 synthetic 640 x 480
// JPEGs named IMG_00000.jpg to IMG_09999.jpg in the temporary folder. Writing them takes a
// while, so they are kept between runs (keyed by count and size) and only the missing ones
// are written; every program that needs them makes them itself.
inline constexpr int kTenThousandPhotos = 10000;
inline constexpr int kTenThousandPhotoWidth = 640, kTenThousandPhotoHeight = 480;

const std::filesystem::path& tenThousandPhotoFolder();

}  // namespace vt::bench
