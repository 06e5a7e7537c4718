// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/Records/VTPublishedGalleryRecord.h"

#include "Platform/Dispatch/Clock.h"
#include "VTLibraryKit/Records/RecordFields.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace GalleryF = VTSchema::PublishedGalleryField;
namespace rf = recordfields;

namespace {

// A gallery record without a creation date reads as created now.
Date clockNow(const cloud::Record&) { return platform::Clock::current().now(); }

}  // namespace

// Both directions use this table. The order within sourceAssetIDs and sourceNames matters, because
// match() pairs the two lists by index.
constexpr std::tuple galleryFields{
    rf::NameField{GalleryF::galleryID, &VTPublishedGalleryRecord::galleryID},
    rf::Field{GalleryF::title, &VTPublishedGalleryRecord::title},
    rf::Field{GalleryF::link, &VTPublishedGalleryRecord::link},
    rf::Field{GalleryF::photoCount, &VTPublishedGalleryRecord::photoCount},
    rf::Field{GalleryF::photoRecordNames, &VTPublishedGalleryRecord::photoRecordNames},
    rf::Field{GalleryF::createdAt, &VTPublishedGalleryRecord::createdAt, clockNow},
    rf::Field{GalleryF::kind, &VTPublishedGalleryRecord::kind},
    rf::Field{GalleryF::sizeOption, &VTPublishedGalleryRecord::sizeOption},
    rf::Field{GalleryF::zoneName, &VTPublishedGalleryRecord::zoneName},
    rf::Field{GalleryF::linkAccess, &VTPublishedGalleryRecord::linkAccess},
    rf::Field{GalleryF::sourcePaths, &VTPublishedGalleryRecord::sourcePaths},
    rf::Field{GalleryF::sourceAssetIDs, &VTPublishedGalleryRecord::sourceAssetIDs},
    rf::Field{GalleryF::sourceNames, &VTPublishedGalleryRecord::sourceNames},
    rf::Field{GalleryF::publisherDeviceID, &VTPublishedGalleryRecord::publisherDeviceID},
    rf::Field{GalleryF::schemaVersion, &VTPublishedGalleryRecord::schemaVersion},
};

// An asset ID that is given settles the answer once the path has failed: with ID "A1" not in the
// set, the result is false even if the name is listed. Pass no value for a photo without an ID,
// not an empty string, since an empty string counts as given and keeps the name from being tried.
bool VTPublishedGalleryRecord::Match::matches(const std::string& path, const std::optional<std::string>& assetID,
                                              const std::optional<std::string>& name) const {
    if (paths.contains(path)) return true;
    // A photo with an asset ID is that ID: another photo of the same file name, published
    // without one, is not it.
    if (assetID) return assetIDs.contains(*assetID);
    // With neither an ID nor a name, only the path could have matched, so the answer is false.
    return name && namesWithoutAssetID.contains(*name);
}

// Afterwards matches() accepts exactly the photos that one or both of the two accepted before.
// Entries present in both are kept once.
void VTPublishedGalleryRecord::Match::formUnion(const Match& other) {
    paths.insert(other.paths.begin(), other.paths.end());
    assetIDs.insert(other.assetIDs.begin(), other.assetIDs.end());
    namesWithoutAssetID.insert(other.namesWithoutAssetID.begin(), other.namesWithoutAssetID.end());
}

// An empty match accepts no photo.
bool VTPublishedGalleryRecord::Match::isEmpty() const {
    return paths.empty() && assetIDs.empty() && namesWithoutAssetID.empty();
}

std::optional<VTPublishedGalleryRecord> VTPublishedGalleryRecord::initFromRecord(const cloud::Record& record) {
    return rf::decode(record, VTSchema::RecordType::publishedGallery, VTAssetID::parseGalleryRecordName,
                      &VTPublishedGalleryRecord::galleryID, galleryFields);
}

void VTPublishedGalleryRecord::apply(cloud::Record& record) const { rf::writeFields(record, *this, galleryFields); }

// The name comes from galleryID alone, so every device that mirrors a gallery arrives at the same
// record name.
cloud::RecordID VTPublishedGalleryRecord::recordID(const cloud::ZoneID& zone) const {
    return cloud::RecordID(VTAssetID::galleryRecordName(galleryID), zone);
}

cloud::Record VTPublishedGalleryRecord::makeRecord(const cloud::ZoneID& zone) const {
    return rf::makeRecord(*this, VTSchema::RecordType::publishedGallery, zone);
}

// Builds the sets that matches() looks in. A name is entered only when its photo has no asset ID:
// names "a.jpg" and "b.jpg" with the single ID "X" give the ID "X" and the name "b.jpg", while
// "a.jpg" is left out.
VTPublishedGalleryRecord::Match VTPublishedGalleryRecord::match() const {
    Match m;
    m.paths.insert(sourcePaths.begin(), sourcePaths.end());
    for (std::size_t i = 0; i < sourceNames.size(); ++i) {
        // The ID list may be shorter than the name list; a name beyond its end is treated as
        // having no ID.
        const std::string assetID = i < sourceAssetIDs.size() ? sourceAssetIDs[i] : std::string();
        if (!assetID.empty()) m.assetIDs.insert(assetID);
        else if (!sourceNames[i].empty()) m.namesWithoutAssetID.insert(sourceNames[i]);
    }
    // Picks up IDs beyond the end of the name list, which the loop above does not reach. Those
    // already entered change nothing in a set.
    for (const std::string& assetID : sourceAssetIDs)
        if (!assetID.empty()) m.assetIDs.insert(assetID);
    return m;
}

}  // namespace vt
