// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Backend/RequestLimits.h"

#include <filesystem>

namespace vt::cloud {

std::uint64_t RequestLimits::assetBytes(const Record& record) {
    std::uint64_t total = 0;
    for (const auto& [key, value] : record.fields()) {
        const Asset* asset = std::get_if<Asset>(&value);
        if (!asset) continue;
        if (asset->size() > 0) {
            total += asset->size();
        } else if (!asset->fileURL().empty()) {
            std::error_code ec;
            auto size = std::filesystem::file_size(asset->fileURL(), ec);
            if (!ec) total += size;
        }
    }
    return total;
}

std::optional<CloudError> RequestLimits::checkAssetBytes(const std::vector<Record>& recordsToSave) {
    if (recordsToSave.size() < 2) return std::nullopt;
    std::uint64_t total = 0;
    for (const auto& record : recordsToSave) {
        total += assetBytes(record);
        if (total > maximumAssetBytes)
            return CloudError(ErrorCode::limitExceeded, "the request carries more than " + std::to_string(maximumAssetBytes) +
                                                            " bytes of assets");
    }
    return std::nullopt;
}

}  // namespace vt::cloud
