// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/StoredRecord.h"

#include "Cloud/Core/FieldCodec.h"

namespace vt::cloud {

// Turns a stored row into a record for the caller: the field text is decoded with its owners
// renamed and cut to the desired keys, then assets are pointed at local files where these can be
// had.
CloudError StoredRecord::unreadableFields(const std::string& recordName) {
    return CloudError(ErrorCode::internalError, "the stored fields of record " + recordName + " cannot be read; it is left as it is");
}

CloudResult<Record> StoredRecord::materialize(const OwnerMap& toClient, const AssetFetch& fetchAsset,
                                              const std::optional<std::vector<std::string>>& desiredKeys) && {
    auto decoded = FieldCodec::decode(fields, toClient, desiredKeys);
    if (!decoded) return unreadableFields(id.recordName);
    for (auto& [key, value] : *decoded) {
        if (auto* asset = std::get_if<Asset>(&value)) {
            if (auto local = fetchAsset(asset->contentHash(), asset->size())) value = std::move(*local);
        }
    }
    // The row is used up here: its members are moved out, which is why materialize runs on an
    // rvalue.
    return Record::fromServer(std::move(type), std::move(id), std::move(*decoded), std::move(state));
}

}  // namespace vt::cloud
