// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTAssetRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <array>

namespace vt {

namespace AssetF = VTSchema::AssetField;
namespace rf = recordfields;

// Converts between a photo's cloud record and its value using three field tables, split by the
// condition under which their fields are written. Reading goes through all three, once the record
// name and the folder reference have yielded their IDs. Writing sets the folder reference and this
// table every time, the size table only when the size is known, and the thumbnails one by one. The
// key list for fetches without thumbnails is built from the first two tables and so follows their
// changes.
constexpr std::tuple assetFields{
    rf::Field{AssetF::fileName, &VTAssetRecord::fileName},
    rf::Field{AssetF::relativePath, &VTAssetRecord::relativePath},
    rf::Field{AssetF::macRootPath, &VTAssetRecord::macRootPath},
    rf::Field{AssetF::deviceID, &VTAssetRecord::deviceID},
    rf::Field{AssetF::byteSize, &VTAssetRecord::byteSize},
    rf::Field{AssetF::fileModifiedAt, &VTAssetRecord::fileModifiedAt},
    rf::Field{AssetF::contentFingerprint, &VTAssetRecord::contentFingerprint},
    rf::Field{AssetF::rating, &VTAssetRecord::rating},
    rf::Field{AssetF::label, &VTAssetRecord::label},
    rf::Field{AssetF::hasProxy, &VTAssetRecord::hasProxy},
    rf::Field{AssetF::xmpContent, &VTAssetRecord::xmpContent},
    rf::Field{AssetF::xmpAsset, &VTAssetRecord::xmpAsset},
    rf::Field{AssetF::xmpModifiedAt, &VTAssetRecord::xmpModifiedAt},
    rf::Field{AssetF::xmpWriterDevice, &VTAssetRecord::xmpWriterDevice},
    rf::Field{AssetF::schemaVersion, &VTAssetRecord::schemaVersion},
};

// Written only while the value knows the photo's size.
constexpr std::tuple assetSizeFields{
    rf::Field{AssetF::pixelWidth, &VTAssetRecord::pixelWidth},
    rf::Field{AssetF::pixelHeight, &VTAssetRecord::pixelHeight},
    rf::Field{AssetF::captureDate, &VTAssetRecord::captureDate},
};

// Written where the value holds an asset, cleared where it has none and clearsMissingThumbs.
constexpr std::array assetThumbFields{
    rf::Field{AssetF::thumb, &VTAssetRecord::thumb},
    rf::Field{AssetF::thumb256, &VTAssetRecord::thumb256},
    rf::Field{AssetF::thumb1024, &VTAssetRecord::thumb1024},
    rf::Field{AssetF::thumb2048, &VTAssetRecord::thumb2048},
};

// The two flags that steer writing are not stored in the record, so a value read here has both
// false. Applying it again writes the size fields and leaves missing thumbnails alone.
std::optional<VTAssetRecord> VTAssetRecord::initFromRecord(const cloud::Record& record) {
    auto id = rf::nameIdentity(record, VTSchema::RecordType::asset, VTAssetID::parseAssetRecordName);
    if (!id) return std::nullopt;
    // Without a readable folder reference the whole record is refused, so no value comes out with
    // a default folderID.
    const auto* folderRef = record.get<cloud::Reference>(AssetF::folderRef);
    if (!folderRef) return std::nullopt;
    auto folderID = VTAssetID::parseFolderRecordName(folderRef->recordID.recordName);
    if (!folderID) return std::nullopt;

    VTAssetRecord value;
    value.id = *id;
    value.folderID = *folderID;
    rf::readFields(record, value, assetFields);
    rf::readFields(record, value, assetSizeFields);
    for (const auto& tier : assetThumbFields) rf::readField(record, value, tier);
    return value;
}

// The list is built on the first call and shared by later ones. The folder reference sits in no
// table and is added by hand; a fetch without it would bring records that initFromRecord refuses.
const std::vector<std::string>& VTAssetRecord::keysWithoutThumbnails() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all = {AssetF::folderRef};
        std::apply([&](const auto&... field) { (all.emplace_back(field.key), ...); }, assetFields);
        std::apply([&](const auto&... field) { (all.emplace_back(field.key), ...); }, assetSizeFields);
        return all;
    }();
    return keys;
}

void VTAssetRecord::apply(cloud::Record& record) const {
    // The folder record lives in the same zone as the photo's.
    record.set(AssetF::folderRef, cloud::Reference{cloud::RecordID(VTAssetID::folderRecordName(folderID),
                                                              record.recordID().zoneID),
                                              cloud::Reference::Action::none});
    rf::writeFields(record, *this, assetFields);
    if (!pixelSizeIsUnknown) rf::writeFields(record, *this, assetSizeFields);
    // While clearsMissingThumbs is off, an empty handle leaves the record's own thumbnail in
    // place, so a value loaded without thumbnails can be written back without erasing them.
    for (const auto& tier : assetThumbFields) {
        if (this->*tier.member) rf::writeField(record, *this, tier);
        else if (clearsMissingThumbs) record.remove(tier.key);
    }
}

std::vector<std::pair<int, VTFileAsset>> VTAssetRecord::thumbnailAssetsByEdge() const {
    std::vector<std::pair<int, VTFileAsset>> tiers;
    // The order of this list makes the result ascending; nothing sorts it afterwards. A value
    // holding only thumb and thumb2048 gives the edges 512 and 2048.
    for (const auto& [edge, asset] : {std::pair{256, thumb256}, {512, thumb}, {1024, thumb1024}, {2048, thumb2048}})
        if (asset) tiers.emplace_back(edge, asset);
    return tiers;
}

// Relies on the ascending order above: the last tier is the largest. No thumbnails at all gives
// nothing.
std::optional<std::pair<int, VTFileAsset>> VTAssetRecord::largestThumbnailAsset() const {
    auto tiers = thumbnailAssetsByEdge();
    if (tiers.empty()) return std::nullopt;
    return tiers.back();
}

}  // namespace vt
