// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/VTAssetID.h"

#include <chrono>
#include <string>

namespace vt::test {

// Supplies the fixed ids, the library zone and the small builders for dates, references and
// records that the record tests share, so that expected names and values agree between them.
inline const UUID kAssetID = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
inline const UUID kFolderID = *UUID::parse("11112222-3333-4444-8555-666677778888");
inline const UUID kDeviceID = *UUID::parse("FFEEDDCC-BBAA-4099-8877-665544332211");
inline const cloud::ZoneID kLibraryZone{"VantrelLibrary"};

// The two parts add up: at(100, 1) is 100.001 seconds after 1970.
inline Date at(std::int64_t secondsSince1970, int millis = 0) {
    return Date{std::chrono::seconds(secondsSince1970) + std::chrono::milliseconds(millis)};
}

inline cloud::Reference folderReference(const std::string& name, const cloud::ZoneID& zone = kLibraryZone) {
    return cloud::Reference{cloud::RecordID(name, zone), cloud::Reference::Action::none};
}

// A fetched photo record holding only what it needs to decode.
inline cloud::Record bareAssetRecord(const cloud::ZoneID& zone = kLibraryZone) {
    cloud::Record r("VTAsset", cloud::RecordID(VTAssetID::assetRecordName(kAssetID), zone));
    // Decoding a photo record fails without this reference, so it is the one field set here.
    r.set("folderRef", folderReference(VTAssetID::folderRecordName(kFolderID), zone));
    return r;
}

}  // namespace vt::test
