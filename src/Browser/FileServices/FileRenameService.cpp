// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FileServices/FileRenameService.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Presets/Aliases/AliasCopies.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Utils/FileMonitor/FileMonitor.h"
#include "Utils/Logging/Log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Renames an image within its folder as one sequence: check the typed name, check the disk, move
// the image, then its sidecars, and last bring over the cache, history, watches and alias links
// and post the change. Once the image has moved, a sidecar that cannot follow undoes the moves
// made so far; the steps after the sidecars have no such way back. Sidecars and aliases are
// collected before the first move, because both searches compare with the old name. The limit
// below counts bytes, so an accented letter in UTF-8 uses more than one.
constexpr std::size_t kMaxFileNameBytes = 255;

// Text made only of blanks comes back empty, which `validate` refuses as an empty name. Blanks
// inside the name stay: " a b " gives "a b".
std::string trimmed(const std::string& text) {
    constexpr const char* blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The folder's entry names in listing order; empty when it cannot be listed.
std::vector<fs::path> listFolder(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // The error_code overloads keep a failed listing from throwing; an error midway ends the loop
    // with the entries read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    return entries;
}

}  // namespace

Status FileRenameService::moveItem(const URL& from, const URL& to, bool sameFile) {
    if (!sameFile) return platform::renameNoReplace(from, to);
    // Another spelling of the same entry: the kernel may treat the rename as a no-op, so go
    // through a free name of our own.
    const fs::path step = from.parent_path() / (".__rename__" + UUID::random().string());
    // The step lies in the same folder, so both renames stay on one volume. A failure here leaves
    // the entry under its old name.
    if (Status first = platform::renameNoReplace(from, step); !first) return first;
    // When the second half fails, the entry is sent back to its old name, and the caller gets this
    // error rather than the result of that move.
    if (Status second = platform::renameNoReplace(step, to); !second) {
        (void)platform::renameNoReplace(step, from);
        return second;
    }
    return {};
}

// For "A.JPG" the typed text " B " gives "B.JPG" in the same folder. Typing "B.jpg" gives
// "B.jpg.JPG", since the extension is appended to whatever was typed.
Result<FileRenameService::URL, FileRenameError> FileRenameService::validate(const URL& image,
                                                                           const std::string& typedName) {
    const std::string name = trimmed(typedName);
    if (name.empty()) return FileRenameError::emptyName();
    // The explicit length of 3 keeps the NUL in the set; without it the literal would end after
    // the colon. A slash would lead into another folder, and a NUL would cut the path short in
    // system calls.
    if (name.find_first_of(std::string("/:\0", 3)) != std::string::npos) return FileRenameError::invalidName("/ :");
    if (name == "." || name == ".." || name.front() == '.') return FileRenameError::invalidName(".");

    const std::string extension = image.extension().string();  // with its dot, case as stored
    // A name ending in a bare dot has "." as its extension, which is not carried over. The length
    // is measured after the extension is added, as the limit holds for the whole name.
    const std::string fileName = extension.size() > 1 ? name + extension : name;
    if (fileName.size() > kMaxFileNameBytes) return FileRenameError::tooLong();

    const URL destination = image.parent_path() / fileName;
    // The comparison is exact, so going from "A.jpg" to "a.jpg" counts as a change and continues
    // as a rename.
    if (destination.filename() == image.filename()) return FileRenameError::unchanged();
    return destination;
}

Result<FileRenameService::URL, FileRenameError> FileRenameService::rename(const URL& image,
                                                                         const std::string& typedName) {
    auto validated = validate(image, typedName);
    if (!validated) return validated.error();
    const URL destination = validated.value();
    const std::string oldName = image.filename().string();
    const std::string newName = destination.filename().string();

    if (!platform::entryExists(image)) return FileRenameError::sourceMissing(oldName);
    // On a volume that ignores case, "a.jpg" already exists when "A.jpg" is renamed to it.
    // Comparing device and inode keeps the image from being reported as an obstacle to itself.
    const bool sameFile = isSameFile(image, destination);
    if (platform::entryExists(destination) && !sameFile)
        return FileRenameError::destinationExists(newName);

    // Writers of the old sidecar wait until its files carry their new names.
    std::optional<XMPWriter::SidecarEditLocks> sidecarLock;
    // Taken before the listing, so the list of sidecars is made and worked through under the same
    // lock. An early return drops it with the optional.
    sidecarLock.emplace(XMPWriter::lockSidecar(image));
    const std::vector<CompanionSidecar> companions = companionSidecars(image);
    const std::vector<URL> aliases = findAliases(image);

    // The image goes first: if this fails, nothing has moved yet and no rollback is needed.
    if (Status moved = moveItem(image, destination, sameFile); !moved)
        return FileRenameError::moveFailed(oldName, moved.error().message);
    MovedList movedList{{image, destination}};

    // A sidecar keeps the form of its name; one under the stem goes under the full name only
    // where the new stem's sidecar is another photo's (a RAW twin's).
    const std::string newStemBase = XMPWriter::sidecarBaseName(destination);
    for (const CompanionSidecar& companion : companions) {
        // With "B" as the new stem base and "B.jpg" as the new name, "A.xmp" becomes "B.xmp",
        // "A(1).xmp" becomes "B(1).xmp" and "A.jpg.xmp" becomes "B.jpg.xmp".
        const std::string newBase = companion.underFullName ? newName : newStemBase;
        const URL target =
            companion.url.parent_path() / (newBase + companion.decoration + companion.url.extension().string());
        if (target == companion.url) continue;
        const bool companionSame = isSameFile(companion.url, target);
        // Captures the list by reference, so the rollback covers the image and the sidecars moved
        // before this one. Names it could not restore travel to the caller in the error.
        auto fail = [&](FileRenameError error) {
            error.notRestored = rollback(movedList);
            return error;
        };
        if (platform::entryExists(target) && !companionSame)
            return fail(FileRenameError::destinationExists(target.filename().string()));
        if (Status moved = moveItem(companion.url, target, companionSame); !moved)
            return fail(FileRenameError::moveFailed(companion.url.filename().string(), moved.error().message));
        // Recorded only after the move succeeded, so a rollback leaves alone the sidecars that
        // have not moved.
        movedList.emplace_back(companion.url, target);
    }
    sidecarLock.reset();

    auto& cache = MultiResolutionCache::shared();
    cache.rekey(image, destination);
    RawEditHistory::moveHistory(image, destination);
    // The watches are dropped under the old paths, which `companions` still holds, before
    // monitoring starts for the new name.
    FileMonitor::shared().unwatch(image);
    for (const CompanionSidecar& companion : companions) FileMonitor::shared().unwatch(companion.url);
    cache.startSidecarMonitoring(destination, FileMonitor::Holder::browser);

    relinkAliases(aliases, newName);

    VT_BLOG("🏷️ RENAME: " + oldName + " → " + newName + " (sidecar: " + std::to_string(companions.size()) +
            ", alias: " + std::to_string(aliases.size()) + ")");
    // Posted last: on the main thread observers run inside this call and find the cache, history
    // and links already handled.
    postRenamed(image, destination);
    return destination;
}

std::vector<FileRenameService::CompanionSidecar> FileRenameService::companionSidecars(const URL& image) {
    const std::string name = image.filename().string();
    // There are one or two base names to look for. The first that fits an entry ends the inner
    // loop, so no entry is listed twice.
    std::vector<std::string> bases = {XMPWriter::sidecarBaseName(image)};
    if (const std::optional<URL> second = XMPWriter::secondSidecarForWriting(image))
        bases.push_back(second->stem().string());
    std::vector<CompanionSidecar> companions;
    for (const fs::path& entry : listFolder(image.parent_path())) {
        const std::string extension = platform::lowercaseExtension(entry);
        if (extension != "xmp" && extension != "acr") continue;
        const std::string stem = entry.stem().string();
        for (const std::string& base : bases) {
            // An image without an extension has a full name equal to its stem; its sidecars then
            // count as the stem form.
            const bool underFullName = base == name && name != image.stem().string();
            if (stem == base) {
                companions.push_back({entry, "", underFullName});
                break;
            }
            // The length test makes the index valid and leaves room for both parentheses. For base
            // "A", the stem "A(2)" passes with 4 > 2 and gives the decoration "(2)"; "AB" and "A("
            // do not match.
            if (stem.size() > base.size() + 1 && stem.compare(0, base.size(), base) == 0 && stem[base.size()] == '(' &&
                stem.back() == ')') {
                companions.push_back({entry, stem.substr(base.size()), underFullName});
                break;
            }
        }
    }
    return companions;
}

std::vector<FileRenameService::URL> FileRenameService::findAliases(const URL& image) {
    const fs::path folder = image.parent_path();
    const std::string imageName = image.filename().string();
    const fs::path imagePath = platform::standardizedPath(image);
    std::error_code ec;
    const bool imageIsLink = fs::is_symlink(image, ec);

    std::vector<URL> aliases;
    for (const fs::path& entry : listFolder(folder)) {
        if (entry.filename() == image.filename()) continue;
        // The marked origin is tried first, so a marked entry is accepted without resolving a
        // link.
        if (aliasOrigin(entry) == imageName) {
            aliases.push_back(entry);
            continue;
        }
        if (!fs::is_symlink(entry, ec)) continue;
        const fs::path target = fs::read_symlink(entry, ec);
        if (ec) continue;
        // Links may hold an absolute path or one relative to their folder.
        const fs::path resolved = platform::standardizedPath(target.is_absolute() ? target : folder / target);
        // When the image is itself a link, comparing files would also catch its sibling links to
        // the same original. Then only a link whose path leads to the image counts.
        if (resolved == imagePath || (!imageIsLink && isSameFile(entry, image))) aliases.push_back(entry);
    }
    return aliases;
}

void FileRenameService::relinkAliases(const std::vector<URL>& aliases, const std::string& newFileName) {
    for (const URL& alias : aliases) {
        // A link that cannot be pointed again is logged and passed over; the rename stands.
        if (!relinkAliasSymlink(alias, newFileName))
            VT_BLOG("⚠️ alias " + alias.filename().string() + " not pointed again");
    }
}

std::vector<std::string> FileRenameService::rollback(const MovedList& moved) {
    std::vector<std::string> notRestored;
    for (auto pair = moved.rbegin(); pair != moved.rend(); ++pair) {
        const auto& [from, to] = *pair;
        // Whether both names mean one file is asked of the disk again, so a letter-case change
        // also goes back through the intermediate name. A failure is noted and the remaining pairs
        // are still tried.
        if (Status back = moveItem(to, from, isSameFile(to, from)); !back) {
            VT_LOG("❌ RENAME rollback: " + to.filename().string() + " → " + from.filename().string() + ": " +
                   back.error().message);
            notRestored.push_back(from.filename().string());
        }
    }
    return notRestored;
}

bool FileRenameService::isSameFile(const URL& a, const URL& b) {
    struct stat first {}, second {};
    // `stat` follows links, so a link and its target count as one file. A path that cannot be read
    // gives false, even against itself.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void FileRenameService::postRenamed(const URL& oldURL, const URL& newURL) {
    // Copies both paths, since off the main thread the closure may run after this function has
    // returned.
    auto post = [oldURL, newURL] {
        platform::NotificationCenter::defaultCenter().post("ImageFileRenamed", nullptr,
                                                           {{"oldURL", Value(oldURL)}, {"newURL", Value(newURL)}});
    };
    if (platform::MainQueue::isMainThread())
        post();
    else
        platform::onMain(post);
}

}  // namespace vt
