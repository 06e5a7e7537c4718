// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Asset.h"
#include "Cloud/Values/Reference.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vt::cloud {

using StringList = std::vector<std::string>;

// One field of a record. Dates and bytes are the shared Value types.
using FieldValue = std::variant<std::string, std::int64_t, double, Date, Bytes, Asset, Reference, StringList>;

}  // namespace vt::cloud
