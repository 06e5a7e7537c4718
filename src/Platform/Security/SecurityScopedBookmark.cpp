// SPDX-License-Identifier: GPL-3.0-or-later
// Data format: compact JSON
//   {"device": <st_dev>, "inode": <st_ino>, "path": "<path as given>",
//    "relativePath": "<path below the mount point>", "type": "vantrel.bookmark",
//    "volumePath": "<mount point>", "volumeUUID": "<file-system UUID or empty>"}
#include "Platform/Security/SecurityScopedBookmark.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Volumes/MountTable.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace vt::platform {

namespace fs = std::filesystem;

namespace {

// Turns a path into bookmark bytes and back, and counts the accesses open on items. create records
// the path with its device and inode and, where the mount is known, its place on the volume;
// resolve tries the recorded path first and searches other mounts of the same volume only when
// nothing is found there. The access counts are separate from the bookmarks: one process-wide map
// behind a mutex, keyed by resolved path.
constexpr const char* kType = "vantrel.bookmark";

struct Identity {
    std::int64_t device = 0;
    std::int64_t inode = 0;
};

// stat follows symbolic links, so this is the identity of the target, and a dangling link yields
// nothing. On failure errno is left as stat set it, for create to report.
std::optional<Identity> identityOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Identity{static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino)};
}

// Lets a start through a symbolic link and a stop through its target meet at one key.
std::string accessKey(const fs::path& path) {
    std::error_code ec;
    const fs::path standardized = standardizedPath(path);
    const fs::path resolved = fs::weakly_canonical(standardized, ec);
    return ec ? standardized.string() : resolved.string();
}

std::mutex accessMutex;
std::map<std::string, int> accessCounts;

}  // namespace

Result<Bytes> SecurityScopedBookmark::create(const fs::path& path) {
    const auto identity = identityOf(path);
    if (!identity) return Error::fromErrno(errno, "Could not create a bookmark for " + path.string());

    ValueMap record{{"type", Value(kType)},
                    {"path", Value(path.string())},
                    {"device", Value(identity->device)},
                    {"inode", Value(identity->inode)}};
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    // Without these three fields the bookmark is still valid: resolve reads them as empty and
    // skips the volume search.
    if (!ec) {
        if (auto mount = MountTable::shared().mountContaining(canonical)) {
            const fs::path point = standardizedPath(mount->mountPoint);
            record["volumePath"] = Value(point.string());
            record["volumeUUID"] = Value(mount->uuid);
            // Below the mount point /media/card, /media/card/a/b.jpg gives a/b.jpg; the mount
            // point itself gives a single dot.
            record["relativePath"] = Value(canonical.lexically_relative(point).string());
        }
    }
    const std::string text = toJSON(Value(std::move(record)), JSONWriteOptions{false, true, false});
    return Bytes(text.begin(), text.end());
}

Result<SecurityScopedBookmark::Resolved> SecurityScopedBookmark::resolve(const Bytes& data) {
    const auto parsed = parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed.ok() || (*parsed)["type"].stringOr("") != kType || !(*parsed)["path"].isString() ||
        !(*parsed)["device"].isInteger() || !(*parsed)["inode"].isInteger())
        return Error{EINVAL, "The bookmark data is not valid"};
    const std::int64_t device = (*parsed)["device"].asInt().value_or(0);
    const std::int64_t inode = (*parsed)["inode"].asInt().value_or(0);

    const fs::path recorded = *(*parsed)["path"].asString();
    // Something at the recorded path wins even when it is a different item; it is then returned as
    // stale. A volume mounted again at the same place under a new device number is stale too,
    // though the inode matches.
    if (const auto now = identityOf(recorded))
        return Resolved{recorded, now->device != device || now->inode != inode};

    // A removable volume may come back at another mount point: look for the same item there.
    // Device numbers are handed out afresh on every mount, so only the inode is compared.
    const std::string uuid = (*parsed)["volumeUUID"].stringOr("");
    const std::string volumePath = (*parsed)["volumePath"].stringOr("");
    const std::string relative = (*parsed)["relativePath"].stringOr("");
    if (!uuid.empty()) {
        for (const auto& m : MountTable::shared().mounts()) {
            if (m.uuid != uuid || standardizedPath(m.mountPoint).string() == volumePath) continue;
            const fs::path candidate = relative.empty() || relative == "." ? m.mountPoint : m.mountPoint / relative;
            // An item at the same relative path with another inode is a different one, so the
            // search goes on.
            if (const auto there = identityOf(candidate); there && there->inode == inode)
                return Resolved{candidate, true};
        }
    }
    return Error{ENOENT, "The item " + recorded.string() + " could not be found"};
}

bool SecurityScopedBookmark::startAccessing(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    // The key is worked out before locking, as resolving links goes to the file system.
    const std::string key = accessKey(path);
    std::lock_guard lock(accessMutex);
    ++accessCounts[key];
    return true;
}

void SecurityScopedBookmark::stopAccessing(const fs::path& path) {
    const std::string key = accessKey(path);
    std::lock_guard lock(accessMutex);
    auto found = accessCounts.find(key);
    if (found == accessCounts.end()) return;
    // Entries at zero are removed: after two starts, one stop leaves 1, the second erases the
    // entry and a third finds nothing to end.
    if (--found->second <= 0) accessCounts.erase(found);
}

int SecurityScopedBookmark::accessCount(const fs::path& path) {
    const std::string key = accessKey(path);
    std::lock_guard lock(accessMutex);
    const auto found = accessCounts.find(key);
    return found == accessCounts.end() ? 0 : found->second;
}

}  // namespace vt::platform
