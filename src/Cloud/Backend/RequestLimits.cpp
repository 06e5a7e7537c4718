// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Backend/RequestLimits.h"

#include <cerrno>
#include <filesystem>

namespace vt::cloud {

// Measures the assets of records about to be saved and refuses requests over the limits. Sizes
// come from the asset itself or, if it gives none, from its local file; they are summed per record
// and then per request. checkCopied repeats the single-asset limit during the copy, on the bytes
// really read.
std::uint64_t RequestLimits::assetBytes(const Asset& asset) {
    if (asset.size() > 0) return asset.size();
    if (asset.fileURL().empty()) return 0;
    std::error_code ec;
    // The error_code overload does not throw; a file whose size can't be read counts as 0.
    const auto size = std::filesystem::file_size(asset.fileURL(), ec);
    return ec ? 0 : size;
}

std::uint64_t RequestLimits::assetBytes(const Record& record) {
    std::uint64_t total = 0;
    for (const auto& [key, value] : record.fields())
        if (const Asset* asset = std::get_if<Asset>(&value)) total += assetBytes(*asset);
    return total;
}

std::optional<Error> RequestLimits::checkCopied(const std::filesystem::path& file, std::uint64_t bytesRead) {
    if (bytesRead <= maximumBlobBytes) return std::nullopt;
    return Error::fromErrno(EFBIG, "asset " + file.string() + " is larger than " + std::to_string(maximumBlobBytes) + " bytes");
}

std::optional<CloudError> RequestLimits::checkAssetBytes(const std::vector<Record>& recordsToSave) {
    // This cap also holds for a request of one record, so it comes before the early return below.
    for (const auto& record : recordsToSave)
        for (const auto& [key, value] : record.fields())
            if (const Asset* asset = std::get_if<Asset>(&value); asset && assetBytes(*asset) > maximumBlobBytes)
                return CloudError(ErrorCode::limitExceeded, "the asset " + key + " of " + record.recordID().recordName + " is larger than " +
                                                                std::to_string(maximumBlobBytes) + " bytes");
    if (recordsToSave.size() < 2) return std::nullopt;
    std::uint64_t total = 0;
    for (const auto& record : recordsToSave) {
        total += assetBytes(record);
        // Exactly 20,000,000 bytes still pass.
        if (total > maximumAssetBytes)
            return CloudError(ErrorCode::limitExceeded, "the request carries more than " + std::to_string(maximumAssetBytes) +
                                                            " bytes of assets");
    }
    return std::nullopt;
}

}  // namespace vt::cloud
