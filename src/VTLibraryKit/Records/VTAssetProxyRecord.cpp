// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace ProxyF = VTSchema::AssetProxyField;
namespace rf = recordfields;

// Converts between a photo's proxy record and its value through this one table of field keys and
// members. Reading takes the photo's ID from the record name and the rest from the table. Writing
// walks the same table, so a row added here takes effect in both directions.
constexpr std::tuple proxyFields{
    rf::NameField{ProxyF::assetID, &VTAssetProxyRecord::assetID},
    rf::Field{ProxyF::proxy, &VTAssetProxyRecord::proxy},
    rf::Field{ProxyF::proxyLongEdge, &VTAssetProxyRecord::longEdge},
    rf::Field{ProxyF::proxyIsHDR, &VTAssetProxyRecord::isHDR},
    rf::Field{ProxyF::schemaVersion, &VTAssetProxyRecord::schemaVersion},
};

std::optional<VTAssetProxyRecord> VTAssetProxyRecord::initFromRecord(const cloud::Record& record) {
    return rf::decode(record, VTSchema::RecordType::assetProxy, VTAssetID::parseProxyRecordName,
                      &VTAssetProxyRecord::assetID, proxyFields);
}

void VTAssetProxyRecord::apply(cloud::Record& record) const { rf::writeFields(record, *this, proxyFields); }

}  // namespace vt
