// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Catalogue/CatalogWalk.h"

#include "Browser/Model/Catalogue/CatalogTreeWalk.h"

#include "Browser/Items/CanonicalText.h"
#include "Browser/Items/FileTypeDisplayName.h"
#include "Browser/Items/ImageTypeTest.h"
#include "Browser/Items/PathText.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/PackageDirectoryName.h"
#include "Platform/Foundation/UUID.h"
#include "Utils/Logging/Log.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <sys/stat.h>
#include <cerrno>
#include <thread>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Gathers the catalogue's images from the favourites and converts them to and from the rows of the
// store. The walk reads the file system first and turns to the store only for what it could not
// read; a shared set of paths keeps an image from being added twice. Afterwards the contents are
// sorted by name, turned into file-type rows or into store entries by separate functions, which
// the caller runs in the order it needs.
Date now() { return platform::Clock::current().now(); }

double secondsSince1970(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

Date dateFromSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::string bucketOf(const fs::path& url) { return fileTypeDisplayName(pathExtension(url)); }

// The UUID is drawn anew on each call, so the same file has another one after the next walk or
// restore.
ImageFile catalogImage(const fs::path& url, Date modified) {
    return ImageFile(ImageFile::identity(url), url, UUID::random(), modified, false);
}

// The modification time of a file as the catalogue keeps it, the link's own for a link.
std::optional<Date> modificationDate(const struct stat& info) {
    // Seconds and nanoseconds are added before the cast, so the fraction counts: tv_sec 10 with
    // tv_nsec 500000000 is 10.5 s.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

}  // namespace

// Climbs from the image's folder towards the passed-over one and gives up the image at the first
// folder that was listed. With /p passed over and the image /p/a/b/x.jpg, it looks up /p/a/b, then
// /p/a, and stops at /p, which is not looked up itself.
bool keepsStoredImage(const fs::path& image, const fs::path& passedOver, const std::set<std::string>& listed) {
    if (!platform::liesAtOrBelow(image, passedOver)) return false;
    const std::string top = platform::standardizedPath(passedOver).string();
    // Comparing lengths is enough, as the image is known to lie at or below `top` and each parent
    // is shorter. When the passed-over entry is the image itself, the loop does not run and the
    // image stays.
    for (fs::path folder = platform::standardizedPath(image).parent_path(); folder.string().size() > top.size();
         folder = folder.parent_path())
        if (listed.count(folder.string()) != 0) return false;
    return true;
}

std::optional<CatalogContents> walkCatalog(const std::vector<fs::path>& roots, const std::string& key,
                                           const std::function<bool()>& superseded,
                                           const std::function<void(const CatalogContents&)>& progress,
                                           const CatalogSources& sources) {
    // Paths already taken, shared by add() and addStored(). Favourites that overlap therefore
    // count an image once, and an image found on disk wins over its stored row when it is found
    // first.
    std::set<std::string> seen;
    CatalogContents found;
    auto progressMark = platform::Clock::current().uptime();
    int counter = 0;
    auto add = [&](const fs::path& url, Date modified) {
        if (!seen.insert(url.string()).second) return;
        found.images.push_back(catalogImage(url, modified));
        ++found.counts[bucketOf(url)];
    };
    // A stored image comes back as the store has it, when the walk has not seen it.
    auto addStored = [&](const CatalogStore::Entry& entry) {
        // The count goes to the type name the store holds, whereas add() derives it from the
        // extension.
        if (!seen.insert(entry.path).second) return;
        found.images.push_back(catalogImage(entry.path, dateFromSeconds(entry.mtime)));
        ++found.counts[entry.bucket];
    };
    // The outer optional says whether the store has been asked, the inner one what it answered.
    // The store is thus read at most once per walk, and not at all when nothing needs it; an
    // answer of nothing is remembered too.
    std::optional<std::optional<std::vector<CatalogStore::Entry>>> storedEntries;
    auto stored = [&]() -> const std::optional<std::vector<CatalogStore::Entry>>& {
        if (!storedEntries) storedEntries = sources.stored(key);
        return *storedEntries;
    };
    TreeWalkGaps gaps;

    for (const auto& root : roots) {
        const fs::path standard = platform::standardizedPath(root);
        // A root on a volume that is not mounted keeps every cached image of that volume.
        if (const auto volume = volumeRootPath(standard); volume && !isVolumeRoot(*volume)) {
            if (const auto& cached = stored())
                for (const auto& entry : *cached)
                    if (platform::liesAtOrBelow(entry.path, *volume)) addStored(entry);
            continue;
        }
        std::error_code error;
        // This status follows links, so a favourite that links to a folder is walked like the
        // folder. A root that does not exist passes the test below and goes on to
        // walkFolderTree(), which finds nothing there.
        const auto status = fs::status(root, error);
        if (fs::exists(status) && !fs::is_directory(status)) {
            if (!isImageFile(root, browserImageTypes()) || seen.count(root.string()) != 0) continue;
            struct stat info {};
            add(root, ::stat(root.c_str(), &info) == 0 ? *modificationDate(info) : now());
            continue;
        }
        const bool finished = walkFolderTree(
            root,
            [&](const fs::path& url) {
                // Pausing, the check for a newer build and the progress report share one step per
                // 200 entries, hidden ones included; the counter runs on from root to root. A
                // folder tree of 1000 entries thus pauses five times, 250 ms in all. A manual
                // clock skips the pause. Progress can come later than 1.5 s, as it is looked at
                // only here.
                if (++counter >= 200) {
                    if (!platform::Clock::current().isManual()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (superseded()) return TreeStep::stop;
                    const auto uptime = platform::Clock::current().uptime();
                    if (uptime - progressMark > std::chrono::milliseconds(1500)) {
                        progressMark = uptime;
                        progress(found);
                    }
                    counter = 0;
                }
                if (isHidden(url)) return TreeStep::next;
                struct stat info {};
                // lstat describes a link itself, not its target. A link to a folder is therefore
                // not S_ISDIR below and is not entered, while a link with an image's name is
                // listed with its own time.
                if (::lstat(url.c_str(), &info) != 0) {
                    // A photo deleted since the listing is gone. Anything else listed a moment ago
                    // and unreadable now (a folder that vanished, an I/O error) is kept as stored,
                    // like a folder passed over.
                    const bool gone = errno == ENOENT || errno == ENOTDIR;
                    if (gone && isImageFile(url, browserImageTypes())) return TreeStep::next;
                    // Noted like a folder that failed to open, so that the stored images at or
                    // below this path are looked at after the walk.
                    gaps.passedOver.push_back(url);
                    return TreeStep::next;
                }
                // A package is neither entered nor listed as an image, whatever its name ends in.
                if (S_ISDIR(info.st_mode))
                    return platform::isPackageDirectoryName(url.filename().string()) ? TreeStep::next : TreeStep::descend;
                if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return TreeStep::next;  // links are not followed
                if (isImageFile(url, browserImageTypes())) add(url, *modificationDate(info));
                return TreeStep::next;
            },
            sources.open, &gaps);
        if (!finished) return std::nullopt;
        // Asked once more after each root, because a small one can end before the 200th entry.
        if (superseded()) return std::nullopt;
    }
    // After every root, so that a folder another favourite lists is seen as it is now.
    if (!gaps.passedOver.empty()) {
        const std::size_t before = found.images.size();
        if (const auto& cached = stored())
            for (const auto& entry : *cached)
                for (const auto& folder : gaps.passedOver)
                    if (keepsStoredImage(entry.path, folder, gaps.listed)) {
                        // One gap that keeps the image is enough; further gaps could not add it
                        // again.
                        addStored(entry);
                        break;
                    }
        VT_BLOG("⚠️ Catalog: " + std::to_string(found.images.size() - before) + " stored images kept for " +
                std::to_string(gaps.passedOver.size()) + " entries the walk could not read");
    }
    // Kept as the catalogue until the next walk: not at the capacity its growth left.
    found.images.shrink_to_fit();
    return found;
}

// An empty row list counts as nothing stored. The rows come back in no promised order, since
// load() asks for none, so they are sorted here.
std::optional<CatalogContents> storedCatalog(const std::string& key) {
    auto entries = CatalogStore::shared().load(key);
    if (!entries || entries->empty()) return std::nullopt;
    CatalogContents stored;
    stored.images.reserve(entries->size());
    for (const auto& entry : *entries) {
        stored.images.push_back(catalogImage(entry.path, dateFromSeconds(entry.mtime)));
        ++stored.counts[entry.bucket];
    }
    sortCatalogByFileName(stored.images);
    return stored;
}

// The type name is worked out again from the path's extension, for images that came from the store
// as well.
std::vector<CatalogStore::Entry> catalogStoreEntries(const std::vector<ImageFile>& images) {
    std::vector<CatalogStore::Entry> entries;
    entries.reserve(images.size());
    for (const auto& image : images)
        entries.push_back({image.url().string(), secondsSince1970(image.modificationDate()), bucketOf(image.url())});
    return entries;
}

// Each composed name is computed once and sorted along with its image, rather than anew in every
// comparison.
void sortCatalogByFileName(std::vector<ImageFile>& images) {
    std::vector<std::pair<std::string, ImageFile>> keyed;
    keyed.reserve(images.size());
    // The std::move is only a cast: the name is read from the image before emplace_back() moves
    // the image into the pair.
    for (auto& image : images) keyed.emplace_back(canonicallyComposed(image.url().filename().string()), std::move(image));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    images.clear();
    for (auto& pair : keyed) images.push_back(std::move(pair.second));
}

// Only types with a count get a row. Counts of JPEG 3 and PNG 1 with PNG and TIFF selected give an
// unselected JPEG row and a selected PNG row; the TIFF selection is dropped.
std::vector<FileTypeFilter> catalogRows(const std::map<std::string, std::int64_t>& counts,
                                        const std::map<std::string, bool>& selected) {
    std::vector<FileTypeFilter> rows;
    for (const auto& [name, count] : counts) {
        const auto noted = selected.find(name);
        rows.push_back(FileTypeFilter{UUID::random(), name, count, noted != selected.end() && noted->second, std::nullopt});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const FileTypeFilter& a, const FileTypeFilter& b) {
        return canonicallyComposed(a.name) < canonicallyComposed(b.name);
    });
    return rows;
}

}  // namespace vt
