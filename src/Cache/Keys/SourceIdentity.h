// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>

namespace vt {

// A source file as the thumbnail cache compares it.
struct SourceIdentity {
    Date modificationDate;
    std::int64_t byteSize = 0;  // 0 when the file system reports no size

    bool operator==(const SourceIdentity&) const = default;
};

}  // namespace vt
