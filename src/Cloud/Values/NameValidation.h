// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt::cloud {

// Record, zone and owner names arrive from peers: they are data, never paths. A valid name
// is 1-255 bytes of well-formed UTF-8 without control characters.
bool isValidName(std::string_view name);

// Field keys are identifiers: an ASCII letter, then letters, digits or '_', at most 255.
bool isValidFieldKey(std::string_view key);

}  // namespace vt::cloud
