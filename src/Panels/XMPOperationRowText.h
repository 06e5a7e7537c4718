// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <string>

namespace vt {

// "HH:mm:ss.SSS" in the local time zone, without the date.
std::string operationTimeText(Date timestamp);

}  // namespace vt
