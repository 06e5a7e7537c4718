// SPDX-License-Identifier: GPL-3.0-or-later
// Listing an image's or an asset's versions.
#include "Presets/EditHistory/RawEditHistory.h"

#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistoryFiles.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vt::RawEditHistory {

namespace {

// Newest first. Files are read from the highest name down, so versions saved within the same
// second keep the order of their millisecond names.
std::vector<Version> readVersions(const URL& folder) {
    std::vector<URL> files = detail::listVersionFiles(folder);
    std::reverse(files.begin(), files.end());
    std::vector<Version> versions;
    versions.reserve(files.size());
    for (URL& file : files) {
        Result<std::string> text = platform::readFile(file);
        if (!text) continue;
        Result<StoredVersion> stored = StoredVersion::decode(*text);
        if (!stored) {
            VT_BLOG("⚠️ history version unreadable: " + detail::fileName(file));
            continue;
        }
        std::optional<URL> thumbnail = detail::thumbnailURLFor(file);
        std::error_code ec;
        if (!fs::exists(*thumbnail, ec)) thumbnail.reset();
        versions.push_back(Version{stored->savedAt, std::move(stored->payload), std::move(stored->origin),
                                   std::move(file), std::move(thumbnail)});
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const Version& a, const Version& b) { return a.savedAt > b.savedAt; });
    return versions;
}

}  // namespace

std::vector<Version> versions(const URL& image) { return readVersions(folder(image)); }

std::vector<StoredVersion> storedVersions(const UUID& assetID) {
    std::vector<StoredVersion> stored;
    for (Version& version : readVersions(assetFolder(assetID)))
        stored.push_back(StoredVersion{version.savedAt, std::move(version.payload), std::move(version.origin)});
    return stored;
}

}  // namespace vt::RawEditHistory
