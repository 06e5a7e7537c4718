// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// Why a file yields no attachment, in words for the notice ("could not be read").
struct ZUVEAttachError {
    std::string description;
};

}  // namespace vt
