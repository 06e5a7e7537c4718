// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/SharedMirrorRows.h"

#include "Browser/Sidebar/FavoriteRowFacts.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedStandardCompare.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "SharedFolders/Sidebar/SharedFolderCountLabel.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

// Works out the count label of a folder inside the local copies and the reason it cannot be
// shared. mirrorCountLabel compares the folder's path with the local directory of each catalogue
// entry, both standardized because the comparison is on text. One matching entry is labelled by
// sharedFolderCountLabel, several are summed through FavoriteRowFacts.
std::optional<std::string> SharedMirrorRows::mirrorCountLabel(const SharedFolderParticipantService& service,
                                                              const fs::path& url) {
    if (!service.isInsideSharedMirror(url)) return std::nullopt;
    const std::string path = platform::standardizedPath(url).string();
    // The raw pointers collected below refer to entries of this snapshot, so it must stay in scope
    // until the label is built.
    auto snapshot = service.snapshot();
    std::vector<const SharedFolderEntry*> entries;
    for (const auto& entry : snapshot->entries()) entries.push_back(entry.get());
    std::stable_sort(entries.begin(), entries.end(), [](const SharedFolderEntry* a, const SharedFolderEntry* b) {
        return platform::localizedStandardCompare(a->displayName, b->displayName) < 0;
    });
    std::vector<const SharedFolderEntry*> matches;
    for (const SharedFolderEntry* entry : entries) {
        const std::string directory = platform::standardizedPath(entry->localDirectory(service.roots())).string();
        if (SharedFolderRoots::textIsWithin(path, directory)) matches.push_back(entry);
    }
    if (matches.empty()) return std::nullopt;
    // A single entry keeps its own label; the sum used for several gives nothing when no assets
    // are listed.
    if (matches.size() == 1) return vt::sharedFolderCountLabel(*matches.front());
    std::vector<FavoriteRowFacts::MirrorCount> counts;
    for (const SharedFolderEntry* entry : matches)
        counts.push_back({entry->downloadedPhotoCount(), static_cast<std::int64_t>(entry->assets.size())});
    return FavoriteRowFacts::combinedMirrorCount(counts);
}

std::string SharedMirrorRows::folderShareDisabledReason(const SharedFolderParticipantService& service, const fs::path& url) {
    // Copies under the devices root get a different reason from the rest.
    if (SharedFolderRoots::fileURLIsWithin(url, service.roots().devices())) return "Share it from the computer where the photos are";
    return "Shared with you — only the owner can share it";
}

}  // namespace vt
