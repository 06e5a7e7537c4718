// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace vt {

// Answers the EXIF orientation (1..8) recorded for an image file.
using PBOrientationProvider = std::function<int(const std::string& path)>;

// Installed once at start-up (before any develop runs) and read without locking afterwards.
void pbSetOrientationProvider(PBOrientationProvider provider);
bool pbHasOrientationProvider();

// 1 for a missing path or without a provider; otherwise the provider's answer, 1 when it is
// outside 1..8.
int pbOrientationForPath(const std::string* path);

}  // namespace vt
