// SPDX-License-Identifier: GPL-3.0-or-later
// Recording a version and pruning a folder to the newest versions.
#include "Presets/EditHistory/RawEditHistory.h"

#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistoryFiles.h"
#include "Presets/EditHistory/RawEditHistoryState.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <tuple>

namespace fs = std::filesystem;

namespace vt::RawEditHistory {

namespace {

// How old a version file is, for pruning. Names written here carry the recording's
// millisecond; any other name (the UUID fallback, a name from elsewhere) is placed by the
// "savedAt" inside it, at the end of that second since the file keeps whole seconds only,
// and among those by when the file was written. A file that says nothing about its age
// counts as the oldest.
struct PruneOrder {
    std::uint64_t milliseconds = 0;
    int fromContent = 0;  // at the same millisecond, a name's own time comes first
    fs::file_time_type written{};
    URL file;

    bool operator<(const PruneOrder& other) const {
        return std::tie(milliseconds, fromContent, written, file) <
               std::tie(other.milliseconds, other.fromContent, other.written, other.file);
    }
};

PruneOrder pruneOrder(const URL& file) {
    if (std::optional<std::uint64_t> named = detail::millisecondsFromName(file)) return {*named, 0, {}, file};
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (Result<std::string> text = platform::readFile(file)) {
        if (Result<StoredVersion> version = StoredVersion::decode(*text))
            return {detail::fileMilliseconds(version->savedAt) + 999, 1, written, file};
    }
    return {0, 1, written, file};
}

}  // namespace

void prune(const URL& folder) {
    const std::vector<URL> files = detail::listVersionFiles(folder);
    if (files.size() <= maxVersions) return;
    std::vector<PruneOrder> ordered;
    ordered.reserve(files.size());
    for (const URL& file : files) ordered.push_back(pruneOrder(file));
    std::sort(ordered.begin(), ordered.end());
    const std::size_t excess = ordered.size() - maxVersions;
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code ignored;
        fs::remove(ordered[i].file, ignored);
        fs::remove(detail::thumbnailURLFor(ordered[i].file), ignored);
    }
}

void record(const URL& image, Date savedAt, const RawDevelopClipboard::Payload& payload,
            const std::optional<std::string>& origin, const platform::Picture& snapshot) {
    const std::string imageName = detail::fileName(image);
    const std::optional<UUID> id = assetID(image);
    URL target;
    if (id) {
        target = assetFolder(*id);
        rekeyFolder(pathHashFolder(image), target);
    } else {
        target = pathHashFolder(image);
    }

    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        VT_BLOG("⚠️ history directory failed for " + imageName + ": " + ec.message());
        return;
    }

    Result<std::string> encoded = StoredVersion{savedAt, payload, origin}.encodedJSON();
    if (!encoded) {
        VT_BLOG("⚠️ history write failed for " + imageName + ": " + encoded.error().message);
        return;
    }
    Result<URL> written = detail::writeNewVersionFile(target, detail::fileMilliseconds(savedAt), *encoded);
    if (!written) {
        VT_BLOG("⚠️ history write failed for " + imageName + ": " + written.error().message);
        return;
    }

    const bool hasSnapshot = !snapshot.isNull();
    if (hasSnapshot) {
        // A thumbnail that cannot be made is rendered later by a refresh.
        if (std::optional<std::string> png = detail::pngData(snapshot))
            (void)platform::atomicWrite(detail::thumbnailURLFor(*written), *png);
    }

    prune(target);

    std::string message = "🕘 history version recorded for " + imageName + " → " + detail::fileName(*written);
    if (origin) message += " (by " + *origin + ")";
    if (hasSnapshot) message += " (+ thumbnail)";
    VT_BLOG(message);

    if (id) {
        if (const HistoryChangedHook hook = detail::historyChangedHook()) hook(*id);
    }
}

}  // namespace vt::RawEditHistory
