// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <string>

namespace vt {

// One entry of the sidecar operations log; never edited once appended.
struct XMPOperation {
    UUID id;
    Date timestamp;
    std::string operation;  // a code such as "SET_RATING"
    std::string fileName;   // the image's last path component
    std::string details;

    bool operator==(const XMPOperation&) const = default;
};

}  // namespace vt
