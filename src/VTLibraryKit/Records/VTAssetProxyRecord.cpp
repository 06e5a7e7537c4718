// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace ProxyF = VTSchema::AssetProxyField;
namespace rf = recordfields;

std::optional<VTAssetProxyRecord> VTAssetProxyRecord::initFromRecord(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::assetProxy) return std::nullopt;
    auto id = VTAssetID::parseProxyRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    VTAssetProxyRecord value;
    value.assetID = *id;
    value.proxy = rf::asset(record, ProxyF::proxy);
    value.longEdge = rf::integer(record, ProxyF::proxyLongEdge).value_or(0);
    value.isHDR = rf::flag(record, ProxyF::proxyIsHDR);
    value.schemaVersion = rf::integer(record, ProxyF::schemaVersion).value_or(1);
    return value;
}

void VTAssetProxyRecord::apply(cloud::Record& record) const {
    record.set(ProxyF::assetID, assetID.string());
    rf::setAssetIfLocal(record, ProxyF::proxy, proxy);
    record.set(ProxyF::proxyLongEdge, longEdge);
    rf::setFlag(record, ProxyF::proxyIsHDR, isHDR);
    record.set(ProxyF::schemaVersion, schemaVersion);
}

}  // namespace vt
