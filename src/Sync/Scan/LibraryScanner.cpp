// SPDX-License-Identifier: GPL-3.0-or-later
// A scan of one folder: the pass over the images and the recorded files that are gone.
#include "Sync/Scan/LibraryScanner.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Scan/FileFacts.h"
#include "Sync/Scan/ImagePathResolver.h"
#include "Sync/Scan/ScanPaths.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

const std::shared_ptr<LibraryScanner>& LibraryScanner::shared() {
    // Never destroyed: a queued scan may still run while the process exits.
    static platform::detail::NoDestructor<std::shared_ptr<LibraryScanner>> instance(
        std::make_shared<LibraryScanner>());
    return *instance;
}

LibraryScanner::LibraryScanner() : LibraryScanner(Services{}) {}

LibraryScanner::LibraryScanner(Services services)
    : services_(std::move(services)),
      queue_(platform::DispatchQueue::serial(queueLabel, platform::QoS::utility)),
      sidecarManager_(std::make_unique<XMPSidecarManager>()) {}

LibraryScanner::~LibraryScanner() = default;

SyncStore& LibraryScanner::store() const { return services_.store ? *services_.store : SyncStore::shared(); }

std::optional<std::string> LibraryScanner::fingerprint(const fs::path& url, std::int64_t size) const {
    return services_.fingerprintOfFile ? services_.fingerprintOfFile(url, size) : fingerprintOfFile(url, size);
}

LibraryScanner::ScanResult LibraryScanner::scan(const fs::path& root, const std::vector<fs::path>& images,
                                                bool recursive, const std::shared_ptr<Cancellation>& cancellation) {
    const std::string path = ScanPaths::resolvedPath(root);
    auto existing = store().folderWithMacPath(path);
    if (!existing) return ScanError::store(existing.error());
    auto folder = folderRow(root, path, *existing);
    if (!folder) return folder.error();

    ScanDelta delta;
    delta.root = root;
    delta.folder = *folder;
    delta.folderIsNew = !existing->has_value();
    const std::string name = platform::lastPathComponent(root);

    if (!ScanPaths::isRootReachable(root)) {
        delta.rootUnavailable = true;
        delta.deletionsSkippedReason = "root cannot be reached";
        VT_BLOG("📚 Scan " + name + ": " + delta.summary());
        return delta;
    }

    std::vector<AssetRow> rows;
    if (!delta.folderIsNew) {
        auto stored = store().assetsInFolder(delta.folder.folderID);
        if (!stored) return ScanError::store(stored.error());
        for (auto& row : *stored)
            if (recursive || row.relativePath.find('/') == std::string::npos) rows.push_back(std::move(row));
    }

    Pass pass{root, path, delta.folder, {}, {}, {}, {}};
    // Read before any image is looked at: a level written meanwhile is noted past this point
    // and found by the next scan.
    pass.levelChanges = readLevelChanges(delta);
    pass.rowsByPath.reserve(rows.size());
    for (const auto& row : rows) pass.rowsByPath.emplace(row.relativePath, &row);
    std::unordered_set<std::string> seen;
    seen.reserve(images.size());
    ImagePathResolver resolver;

    for (const fs::path& url : images) {
        if (cancellation && cancellation->isCancelled()) return ScanError::cancelled();
        // One look at the file gives its resolved path and its facts.
        const auto image = resolver.resolve(url);
        const auto rel = ScanPaths::relativePathBelow(image.path, path);
        if (!rel) continue;
        if (!recursive && rel->find('/') != std::string::npos) continue;
        // Seen before it is examined: a file that cannot be read is never reported gone.
        seen.insert(*rel);
        const auto& facts = image.facts;
        if (!facts) continue;
        auto entry = classify(Image{url, *rel, facts->byteSize, facts->modifiedAt}, pass);
        if (!entry) return entry.error();
        if (*entry) delta.entries.push_back(std::move(**entry));
    }

    auto [deleted, reason] = deletions(rows, seen, pass.claimed, root);
    delta.deleted = std::move(deleted);
    delta.deletionsSkippedReason = std::move(reason);
    VT_BLOG("📚 Scan " + name + ": " + delta.summary());
    return delta;
}

const LevelChangeLog* LibraryScanner::levelChangeLog() const {
    if (services_.levelChanges) return services_.levelChanges;
    // Another cache's record says nothing of the cache the tier lookup reads.
    if (services_.cachedTierMask) return nullptr;
    return &AssetRenderPipeline::shared()->levelChanges();
}

std::optional<LevelChangeLog::Changes> LibraryScanner::readLevelChanges(ScanDelta& delta) {
    const LevelChangeLog* log = levelChangeLog();
    if (!log) return std::nullopt;
    std::optional<LevelChangeLog::Position> from;
    if (!delta.folderIsNew) {
        // An unreadable position reads as none: the record then vouches for nothing.
        if (auto saved = store().levelChangesReadTo(delta.folder.folderID); saved && *saved)
            from = LevelChangeLog::Position::parse(**saved);
    }
    auto reading = log->readSince(from);
    if (reading.end) delta.levelChangesReadTo = reading.end->text();
    return std::move(reading.changes);
}

void LibraryScanner::runScan(const std::weak_ptr<LibraryScanner>& scanner, const fs::path& root,
                             const std::vector<fs::path>& images, bool recursive,
                             const std::shared_ptr<Cancellation>& cancellation, const Completion& completion) {
    const auto self = scanner.lock();
    if (!self) return;
    auto result = self->scan(root, images, recursive, cancellation);
    if (completion) completion(std::move(result));
}

void LibraryScanner::submitScan(fs::path root, std::vector<fs::path> images, bool recursive,
                                std::shared_ptr<Cancellation> cancellation, Completion completion) {
    queue_->async([weak = weak_from_this(), root = std::move(root), images = std::move(images), recursive,
                   cancellation = std::move(cancellation), completion = std::move(completion)] {
        runScan(weak, root, images, recursive, cancellation, completion);
    });
}

std::pair<std::vector<ScanDeletion>, std::optional<std::string>> LibraryScanner::deletions(
    const std::vector<AssetRow>& rows, const std::unordered_set<std::string>& seen,
    const std::unordered_set<UUID>& claimed, const fs::path& root) {
    std::vector<const AssetRow*> candidates;
    for (const auto& row : rows)
        if (!seen.count(row.relativePath) && !claimed.count(row.assetID)) candidates.push_back(&row);
    if (candidates.empty()) return {};

    if (seen.empty()) {
        // No image lay below the root: only a listing tells an empty folder from one that
        // could not be read, whose files must not all be declared gone.
        std::error_code ec;
        fs::directory_iterator listing(root, ec);
        if (ec) return {{}, std::string("folder cannot be read, empty listing")};
    }

    std::vector<ScanDeletion> out;
    std::size_t parentMissing = 0;
    for (const AssetRow* row : candidates) {
        const fs::path file = fs::path(row->rootPath) / row->relativePath;
        std::error_code ec;
        if (!fs::is_directory(file.parent_path(), ec)) {
            ++parentMissing;
            continue;
        }
        if (fs::exists(file, ec)) continue;  // still there, only absent from the image list
        out.push_back(ScanDeletion{row->assetID, row->rootPath, row->relativePath});
    }
    std::optional<std::string> reason;
    if (parentMissing > 0) reason = std::to_string(parentMissing) + " with their parent folder missing";
    return {std::move(out), std::move(reason)};
}

}  // namespace vt
