// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace FolderF = VTSchema::FolderField;
namespace rf = recordfields;

// Converts between a library folder's record and its value through this table, which both
// directions share. The two totals use CountField rows because -1 means not counted there and must
// not replace a count the record already has. The folder's ID has no row, since on reading it
// comes from the record name.
constexpr std::tuple folderFields{
    rf::Field{FolderF::displayName, &VTFolderRecord::displayName},
    rf::Field{FolderF::displayPath, &VTFolderRecord::displayPath},
    rf::Field{FolderF::macPath, &VTFolderRecord::macPath},
    rf::Field{FolderF::rootName, &VTFolderRecord::rootName},
    rf::Field{FolderF::deviceID, &VTFolderRecord::deviceID},
    rf::Field{FolderF::deviceName, &VTFolderRecord::deviceName},
    rf::Field{FolderF::thumbnail, &VTFolderRecord::thumbnail},
    rf::CountField{FolderF::photoCount, &VTFolderRecord::photoCount},
    rf::CountField{FolderF::totalBytes, &VTFolderRecord::totalBytes},
    rf::Field{FolderF::schemaVersion, &VTFolderRecord::schemaVersion},
};

std::optional<VTFolderRecord> VTFolderRecord::initFromRecord(const cloud::Record& record) {
    return rf::decode(record, VTSchema::RecordType::folder, VTAssetID::parseFolderRecordName, &VTFolderRecord::id,
                      folderFields);
}

// The ID is not written, so the record passed in must already carry this folder's name.
void VTFolderRecord::apply(cloud::Record& record) const { rf::writeFields(record, *this, folderFields); }

}  // namespace vt
