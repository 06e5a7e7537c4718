// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace F = VTSchema::AssetProxyField;
namespace rf = recordfields;

std::optional<VTAssetProxyRecord> VTAssetProxyRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::assetProxy) return std::nullopt;
    auto id = VTAssetID::parseProxyRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    VTAssetProxyRecord value;
    value.assetID = *id;
    value.proxy = rf::asset(record, F::proxy);
    value.longEdge = rf::integer(record, F::proxyLongEdge).value_or(0);
    value.isHDR = rf::flag(record, F::proxyIsHDR);
    value.schemaVersion = rf::integer(record, F::schemaVersion).value_or(1);
    return value;
}

void VTAssetProxyRecord::apply(cloud::Record& record) const {
    record.set(F::assetID, assetID.string());
    rf::setAssetIfLocal(record, F::proxy, proxy);
    record.set(F::proxyLongEdge, longEdge);
    rf::setFlag(record, F::proxyIsHDR, isHDR);
    record.set(F::schemaVersion, schemaVersion);
}

}  // namespace vt
