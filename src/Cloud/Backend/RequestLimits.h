// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"
#include "Cloud/Values/Record.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vt::cloud {

// How much one request may carry, besides its item count.
struct RequestLimits {
    // Asset bytes that one modify request may stage. A single record is never split further,
    // so a request of one record may carry more; callers batch by the same measure.
    static constexpr std::uint64_t maximumAssetBytes = 20'000'000;

    // The bytes of the record's asset files: the stored size, else the local file's size.
    static std::uint64_t assetBytes(const Record& record);
    // limitExceeded when a request of more than one record carries more than the cap.
    static std::optional<CloudError> checkAssetBytes(const std::vector<Record>& recordsToSave);
};

}  // namespace vt::cloud
