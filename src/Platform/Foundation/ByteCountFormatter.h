// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace vt::platform {

// A byte count for people, the way file browsers show file sizes: decimal units (1 KB is
// 1000 bytes), "Zero KB" for nothing, "1 byte" and "N bytes" below a kilobyte, whole KB,
// MB with one decimal and GB and above with two, trailing zeros dropped ("1.5 MB", "3 GB").
// Always in the C locale.
std::string fileStyleByteCount(std::int64_t bytes);

}  // namespace vt::platform
