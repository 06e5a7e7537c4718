// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>

namespace vt {

// Writes 16-bit RGB(A) samples that already carry PQ codes as a 10-bit HEIC whose nclx box
// says BT.2020 primaries, PQ transfer, BT.2020 matrix, full range. Alpha is left out.
Status pbWriteHEIC10PQ(const platform::Picture& picture, const std::filesystem::path& path, double quality);

}  // namespace vt
