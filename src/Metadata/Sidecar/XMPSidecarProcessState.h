// SPDX-License-Identifier: GPL-3.0-or-later
// The state that every XMPSidecarManager shares; internal to the sidecar files.
#pragma once

#include "Metadata/Sidecar/StemSidecarOwner.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"

#include <condition_variable>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace vt::sidecar_detail {

// One listing of a folder: what the sidecar lookup, the writer's naming and the RAW-twin
// index need to know about the folder's files, so that they agree and a lookup costs one
// date read of the folder instead of a file test per candidate name.
struct FolderListing {
    std::optional<Date> folderMod;
    // Taken long enough after the folder last changed that any later change moves the
    // folder's date; only then does the listing answer for a file's absence. A younger one
    // may miss a file that arrived within the same tick of the folder's clock.
    bool settled = false;
    std::vector<std::string> xmpNames;  // the names of xmpFiles, sorted
    std::vector<std::filesystem::path> xmpFiles;  // sorted by name
    // Stems and full names of the folder's other files (not sidecars, not folders): a
    // sidecar named like one of them is that file's own.
    std::set<std::string, std::less<>> ownerNames;
    struct Sidecar {
        std::string name;  // as written in the folder
        bool link = false;  // a link's target may be gone, so it is looked at
    };
    // The sidecars ("xmp" and "acr" in any case) by their name with the extension in lower
    // case; the lower-case spelling wins over others ("IMG_1.XMP", as cameras and card
    // readers write them).
    std::unordered_map<std::string, Sidecar> sidecars;
    XMPWriter::SiblingIndex rawSiblings;  // lower-case stem to the first RAW file in name order
    // The stems (lower case) that two or more photos share, each with the photo that owns
    // the sidecar named after the stem alone, or whether that sidecar is open to all of them.
    std::unordered_map<std::string, StemSidecarOwnership> sharedStems;
    // The marks of the sidecars that decide between photos of a stem ("IMG.xmp"), and of the
    // pairs a photo keeps under its stem and its full name ("IMG.xmp", "IMG.jpg.xmp"), by their
    // key in `sidecars`: each is read once per listing.
    std::unordered_map<std::string, SidecarMark> marks;
};

struct ProcessState {
    // Guards `memo` and `listings`; held only for lookups and stores.
    std::mutex memoLock;
    std::unordered_map<std::string, XMPSidecarManager::MemoEntry> memo;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> listings;

    // Guards `inFlight`. Where both are held, memoLock is taken inside loadLock.
    std::mutex loadLock;
    std::condition_variable loadCondition;
    std::unordered_set<std::string> inFlight;
};

ProcessState& processState();

// The folder's listing, through the cache (`fresh`: listed now, whatever the cache holds).
std::shared_ptr<const FolderListing> folderListing(const std::filesystem::path& folder, bool fresh = false);

// The sidecar `name` (its extension in lower case) in `folder`, or the same name with the
// extension in another case; nothing when neither exists.
std::optional<std::filesystem::path> existingSidecar(const std::filesystem::path& folder, const FolderListing& listing,
                                                     const std::string& name);
std::optional<std::filesystem::path> existingSidecar(const std::filesystem::path& folder, const std::string& name);

// A file name split as std::filesystem::path splits it: "IMG.JPG" into "IMG" and ".JPG";
// a name without a dot, or whose only dot leads, has no extension.
struct NameParts {
    std::string_view stem;
    std::string_view extension;  // with its dot
};
NameParts splitName(std::string_view name);

// The RAW twin in the listed folder of the image named `name`.
std::optional<std::filesystem::path> rawTwin(const FolderListing& listing, std::string_view name);
// The names (without ".xmp") of the sidecars that are the photo's own: `base`, the one it
// reads and writes, is the stem, or the full name for a photo that shares its stem with other
// photos and does not own the stem's sidecar (a JPEG beside its RAW twin, or a JPEG beside a
// TIFF) or that keeps a sidecar under its full name while the stem's is missing or was
// written for another photo. A photo with both, each its own, reads the one written for it
// (the stem's when that cannot be told) and has the other as `other`, which its writes keep
// in step.
struct SidecarBases {
    std::string base;
    std::optional<std::string> other;
};
SidecarBases sidecarBases(const std::filesystem::path& folder, const FolderListing& listing, std::string_view name);
std::string sidecarBaseName(const std::filesystem::path& folder, const FolderListing& listing, std::string_view name);
// The open stem sidecar (see StemSidecarOwnership) that the photo `name` reads while it has
// no sidecar of its own; nothing for any other photo.
std::optional<std::filesystem::path> openStemSidecar(const std::filesystem::path& folder, const FolderListing& listing,
                                                     std::string_view name);

// The sidecar an image's writes go to and the second one they keep in step (see
// XMPWriter::sidecarURLForWriting and secondSidecarForWriting), from one look at the folder.
struct SidecarsForWriting {
    std::filesystem::path sidecar;
    std::optional<std::filesystem::path> second;
};
SidecarsForWriting sidecarsForWriting(const std::filesystem::path& image);

}  // namespace vt::sidecar_detail
