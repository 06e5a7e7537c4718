// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"
#include "Cloud/Values/Record.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vt::cloud {

// How much one request may carry, besides its item count.
struct RequestLimits {
    // Asset bytes that one modify request may stage. A single record is never split further,
    // so a request of one record may carry more; callers batch by the same measure.
    static constexpr std::uint64_t maximumAssetBytes = 20'000'000;
    // The largest one asset may be, however it is sent: a store shared by many users must not
    // take whatever one of them uploads.
    static constexpr std::uint64_t maximumBlobBytes = 250'000'000;

    // The bytes of one asset: the stored size, else the local file's size.
    static std::uint64_t assetBytes(const Asset& asset);
    // The bytes of the record's asset files.
    static std::uint64_t assetBytes(const Record& record);
    // limitExceeded when an asset is over the blob cap, or a request of more than one record
    // carries more than the request cap.
    static std::optional<CloudError> checkAssetBytes(const std::vector<Record>& recordsToSave);
    // For a back end copying `file`: the error once more than the blob cap was read of it (the
    // file may have grown since the request was checked), else nothing.
    static std::optional<Error> checkCopied(const std::filesystem::path& file, std::uint64_t bytesRead);
};

}  // namespace vt::cloud
