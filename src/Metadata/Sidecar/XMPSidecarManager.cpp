// SPDX-License-Identifier: GPL-3.0-or-later
// Lookup of an image's sidecars, the folder listings behind it, and the process-wide caches.
#include "Metadata/Sidecar/XMPSidecarManager.h"

#include "Metadata/Model/ImageFileTypes.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Metadata/Sidecar/StemSidecarOwner.h"
#include "Metadata/Sidecar/SidecarPaths.h"
#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Types/UniformType.h"

#include <algorithm>
#include <mutex>
#include <chrono>
#include <unordered_map>


namespace vt {

namespace fs = std::filesystem;

namespace sidecar_detail {

ProcessState& processState() {
    static platform::detail::NoDestructor<ProcessState> instance;
    return *instance;
}

namespace {

// The coarsest step in which common file systems keep a modification date (FAT keeps two
// seconds): a folder changed at least this long before it was listed shows any later change
// in its date.
constexpr auto settleTime = std::chrono::seconds(2);

bool isSidecarExtension(const std::string& lowercaseExt) {
    return lowercaseExt == "xmp" || lowercaseExt == "acr";
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool settledAt(const std::optional<Date>& folderMod, Date listedAt) {
    return folderMod && *folderMod + settleTime < listedAt;
}

// What a sidecar file says about whose it is, read once per version of the file: a folder of
// RAW+JPEG pairs is listed again after every write into it, and the marks of its stem
// sidecars decide each time.
std::optional<SidecarMark> markOfFile(const fs::path& file) {
    using Stamp = XMPSidecarManager::FileStamp;
    struct Cache {
        std::mutex lock;
        std::unordered_map<std::string, std::pair<Stamp, SidecarMark>> marks;
    };
    static platform::detail::NoDestructor<Cache> cache;
    const std::optional<Stamp> stamp = XMPSidecarManager::stampOf(file);
    if (!stamp) return std::nullopt;
    const std::string key = file.string();
    {
        std::lock_guard guard(cache->lock);
        if (auto found = cache->marks.find(key); found != cache->marks.end() && found->second.first == *stamp)
            return found->second.second;
    }
    auto text = platform::readFile(file);
    if (!text) return std::nullopt;
    SidecarMark mark = sidecarMark(*text);
    std::lock_guard guard(cache->lock);
    if (cache->marks.size() > 20'000) cache->marks.clear();
    cache->marks[key] = {*stamp, mark};
    return mark;
}

// The mark of the listed sidecar `key`, read at most once per listing.
std::optional<SidecarMark> listedMark(const fs::path& folder, FolderListing& listing, const std::string& key) {
    if (auto found = listing.marks.find(key); found != listing.marks.end()) return found->second;
    const auto entry = listing.sidecars.find(key);
    if (entry == listing.sidecars.end()) return std::nullopt;
    const std::optional<SidecarMark> mark = markOfFile(folder / entry->second.name);
    if (!mark) return std::nullopt;
    return listing.marks.emplace(key, *mark).first->second;
}

// Only files whose stem another file has too are asked whether they are photos, so a folder
// of distinct names costs one sort.
void noteSharedStems(const fs::path& folder, std::vector<std::pair<std::string, std::string>> named,
                     FolderListing& listing) {
    std::sort(named.begin(), named.end());
    const auto stemSidecarMark = [&](std::string_view stem) { return listedMark(folder, listing, std::string(stem) + ".xmp"); };
    for (auto group = named.begin(); group != named.end();) {
        const auto end = std::find_if(group, named.end(), [&](const auto& entry) { return entry.first != group->first; });
        std::vector<std::string> photos;
        if (end - group > 1)
            for (auto entry = group; entry != end; ++entry)
                if (isImageFileCached(entry->second)) photos.push_back(entry->second);
        if (photos.size() > 1) listing.sharedStems.emplace(group->first, stemSidecarOwnership(photos, stemSidecarMark));
        group = end;
    }
}

// Only where a file keeps a sidecar under its full name beside the stem's one are the two
// read: most folders have no such pair.
void noteMarksOfPairs(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& named,
                      FolderListing& listing) {
    for (const auto& [lowerStem, name] : named) {
        const std::string fullKey = name + ".xmp";
        const std::string stemKey = std::string(splitName(name).stem) + ".xmp";
        if (!listing.sidecars.contains(fullKey) || !listing.sidecars.contains(stemKey)) continue;
        listedMark(folder, listing, stemKey);
        listedMark(folder, listing, fullKey);
    }
}

FolderListing listFolder(const fs::path& folder) {
    FolderListing listing;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::vector<std::string> xmpNames;
    std::vector<std::pair<std::string, std::string>> raws;  // lower-case stem, name
    std::vector<std::string> owners;                         // stems and names of other files
    std::vector<std::string> xmpStems;
    std::vector<std::pair<std::string, std::string>> named;  // lower-case stem, name of a file with an extension
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with('.')) continue;  // hidden
        const NameParts parts = splitName(name);
        const std::string stem(parts.stem);
        const std::string ext = asciiLowercase(std::string(parts.extension.empty() ? "" : parts.extension.substr(1)));
        if (parts.extension == ".xmp") {
            xmpNames.push_back(name);
            xmpStems.push_back(stem);
        }
        if (isSidecarExtension(ext)) {
            std::error_code typeError;
            FolderListing::Sidecar entry{name, it->is_symlink(typeError)};
            const std::string key = stem + "." + ext;
            auto [found, added] = listing.sidecars.try_emplace(key, entry);
            // The lower-case spelling wins; of two others, the first in name order.
            const bool better = key == name || (found->second.name != key && name < found->second.name);
            if (!added && better) found->second = std::move(entry);
            continue;
        }
        if (isRawFileExtension(ext)) raws.emplace_back(asciiLowercase(stem), name);
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        if (!ext.empty()) named.emplace_back(asciiLowercase(stem), name);
        owners.push_back(stem);
        owners.push_back(std::move(name));
    }
    if (ec) return FolderListing{};  // a failed listing counts as empty
    std::sort(xmpNames.begin(), xmpNames.end());
    std::sort(xmpStems.begin(), xmpStems.end());
    // Only a name that is some listed sidecar's stem is ever asked about: a folder of ten
    // thousand photos and no sidecars keeps none.
    for (std::string& owner : owners)
        if (std::binary_search(xmpStems.begin(), xmpStems.end(), owner)) listing.ownerNames.insert(std::move(owner));
    listing.xmpFiles.reserve(xmpNames.size());
    for (const std::string& name : xmpNames) listing.xmpFiles.push_back(folder / name);
    listing.xmpNames = std::move(xmpNames);
    std::sort(raws.begin(), raws.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (auto& [stem, name] : raws) listing.rawSiblings.try_emplace(std::move(stem), folder / name);
    noteMarksOfPairs(folder, named, listing);
    noteSharedStems(folder, std::move(named), listing);
    return listing;
}

// The exact name, else another spelling of its extension, each tested on disk.
std::optional<fs::path> existingSidecarOnDisk(const fs::path& folder, const FolderListing& listing,
                                              const std::string& name) {
    if (fs::path exact = folder / name; fileExists(exact)) return exact;
    if (auto found = listing.sidecars.find(name); found != listing.sidecars.end() && found->second.name != name) {
        if (fs::path other = folder / found->second.name; fileExists(other)) return other;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<const FolderListing> folderListing(const fs::path& folder, bool fresh) {
    const std::optional<Date> folderMod = platform::modificationDate(folder);
    const Date now = std::chrono::system_clock::now();
    ProcessState& state = processState();
    const std::string key = folder.string();
    if (!fresh) {
        std::lock_guard lock(state.memoLock);
        // A listing that was not settled is listed again once the folder's date is old enough
        // for a new one to be.
        if (auto found = state.listings.find(key); found != state.listings.end() && found->second->folderMod == folderMod &&
                                                   (found->second->settled || !settledAt(folderMod, now)))
            return found->second;
    }
    auto listing = std::make_shared<FolderListing>(listFolder(folder));
    listing->folderMod = folderMod;
    listing->settled = settledAt(folderMod, now);
    std::lock_guard lock(state.memoLock);
    if (state.listings.size() > XMPWriter::siblingIndexLimit) state.listings.clear();
    state.listings[key] = listing;
    return listing;
}

std::optional<fs::path> existingSidecar(const fs::path& folder, const FolderListing& listing, const std::string& name) {
    // A hidden name is not listed, and a young listing may not know the file yet.
    if (!listing.settled || name.starts_with('.')) return existingSidecarOnDisk(folder, listing, name);
    const auto found = listing.sidecars.find(name);
    if (found == listing.sidecars.end()) return std::nullopt;
    if (found->second.link) return existingSidecarOnDisk(folder, listing, name);
    return folder / found->second.name;
}

std::optional<fs::path> existingSidecar(const fs::path& folder, const std::string& name) {
    return existingSidecar(folder, *folderListing(folder), name);
}

NameParts splitName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::optional<fs::path> rawTwin(const FolderListing& listing, std::string_view name) {
    const NameParts parts = splitName(name);
    const std::string_view ext = parts.extension.empty() ? parts.extension : parts.extension.substr(1);
    if (isRawFileExtension(asciiLowercase(std::string(ext)))) return std::nullopt;
    if (parts.stem.empty()) return std::nullopt;
    if (auto found = listing.rawSiblings.find(asciiLowercase(std::string(parts.stem))); found != listing.rawSiblings.end())
        return found->second;
    return std::nullopt;
}

namespace {

// The mark of a sidecar the listing has, or of one younger than the listing.
SidecarMark markOf(const FolderListing& listing, const std::string& key, const fs::path& file) {
    if (auto found = listing.marks.find(key); found != listing.marks.end()) return found->second;
    return markOfFile(file).value_or(SidecarMark{});
}

// A photo that may use its stem's sidecar and keeps another under its full name (as other
// tools name them) has both: it reads the one written for it, else the stem's, whatever their
// dates, so that a file another tool adds beside the photo changes nothing shown; its writes
// reach both. A stem sidecar written for another photo of the stem is not the photo's.
SidecarBases basesBesideTheStem(const fs::path& folder, const FolderListing& listing, std::string_view name) {
    const std::string stem(splitName(name).stem);
    const std::string fullKey = std::string(name) + ".xmp", stemKey = stem + ".xmp";
    const std::optional<fs::path> own = existingSidecar(folder, listing, fullKey);
    if (!own) return {stem, std::nullopt};
    const std::optional<fs::path> stemSidecar = existingSidecar(folder, listing, stemKey);
    if (!stemSidecar) return {std::string(name), std::nullopt};
    const MarkedPhoto stemFor = markedPhoto(markOf(listing, stemKey, *stemSidecar), name);
    if (stemFor == MarkedPhoto::anotherPhoto) return {std::string(name), std::nullopt};
    if (stemFor != MarkedPhoto::thisPhoto && markedPhoto(markOf(listing, fullKey, *own), name) == MarkedPhoto::thisPhoto)
        return {std::string(name), stem};
    return {stem, std::string(name)};
}

}  // namespace

SidecarBases sidecarBases(const fs::path& folder, const FolderListing& listing, std::string_view name) {
    const NameParts parts = splitName(name);
    if (parts.extension.size() <= 1) return {std::string(parts.stem), std::nullopt};
    if (auto shared = listing.sharedStems.find(asciiLowercase(std::string(parts.stem)));
        shared != listing.sharedStems.end()) {
        if (shared->second.owner != name) return {std::string(name), std::nullopt};
    } else if (rawTwin(listing, name)) {
        // A photo the listing does not know yet still yields the stem's sidecar to a RAW twin.
        return {std::string(name), std::nullopt};
    }
    return basesBesideTheStem(folder, listing, name);
}

std::string sidecarBaseName(const fs::path& folder, const FolderListing& listing, std::string_view name) {
    return sidecarBases(folder, listing, name).base;
}

std::optional<fs::path> openStemSidecar(const fs::path& folder, const FolderListing& listing, std::string_view name) {
    const NameParts parts = splitName(name);
    const auto shared = listing.sharedStems.find(asciiLowercase(std::string(parts.stem)));
    if (shared == listing.sharedStems.end() || !shared->second.open) return std::nullopt;
    return existingSidecar(folder, listing, std::string(parts.stem) + ".xmp");
}

}  // namespace sidecar_detail

namespace {

using sidecar_detail::fileExists;

// A letter or digit (any non-ASCII byte counts as a letter): a name that goes on with one
// is another name, as IMG_10 is not a variant of IMG_1.
bool continuesName(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A listed .xmp whose name extends the base after a separator ("C-2.xmp" for C.CR2), as
// other tools name them; never another file's own sidecar ("IMG_7-2.xmp" beside IMG_7-2.jpg)
// and never a name that merely begins like this one. The names that begin with the base
// lie together in the sorted listing.
std::optional<fs::path> sidecarWithLongerName(const fs::path& folder, const sidecar_detail::FolderListing& listing,
                                              const std::string& base, bool plain) {
    const auto& names = listing.xmpNames;
    for (auto it = std::lower_bound(names.begin(), names.end(), base); it != names.end() && it->starts_with(base); ++it) {
        const std::string_view entryStem = sidecar_detail::splitName(*it).stem;
        if (!entryStem.starts_with(base)) continue;
        const std::string_view rest = entryStem.substr(base.size());
        if (rest.empty()) continue;  // <base>.xmp, tested before
        if (plain && rest.front() == '.') continue;
        if (continuesName(rest.front())) continue;
        if (listing.ownerNames.contains(entryStem)) continue;
        return folder / *it;
    }
    return std::nullopt;
}

}  // namespace

const std::vector<std::string>& XMPSidecarManager::imageExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list{"jpg", "jpeg", "png", "tiff", "tif", "bmp", "gif"};
        for (const auto& heif : platform::heifStillImageExtensions()) list.push_back(heif);
        for (const char* raw : {"raw", "cr2", "cr3", "nef", "arw", "orf", "rw2", "dng", "raf", "pef"}) list.emplace_back(raw);
        return list;
    }();
    return extensions;
}

XMPSidecarManager::XMPSidecarManager() = default;
XMPSidecarManager::~XMPSidecarManager() = default;

std::optional<Date> XMPSidecarManager::modificationDate(const URL& url) { return platform::modificationDate(url); }

std::vector<XMPSidecarManager::URL> XMPSidecarManager::xmpFilesInFolder(const URL& folder) {
    return sidecar_detail::folderListing(folder)->xmpFiles;
}

XMPSidecarManager::HeldListing::HeldListing() = default;
XMPSidecarManager::HeldListing::~HeldListing() = default;
XMPSidecarManager::HeldListing::HeldListing(HeldListing&&) noexcept = default;
XMPSidecarManager::HeldListing& XMPSidecarManager::HeldListing::operator=(HeldListing&&) noexcept = default;

std::optional<XMPSidecarManager::URL> XMPSidecarManager::sidecarURL(const URL& image) {
    HeldListing held;
    return sidecarURL(image, held);
}

std::optional<XMPSidecarManager::URL> XMPSidecarManager::sidecarURL(const URL& image, HeldListing& held) {
    if (XMPSidecarRedirect::sidecarURLOverride()) {
        if (std::optional<URL> redirected = XMPSidecarRedirect::overriddenSidecarURL(image)) {
            if (fileExists(*redirected)) return redirected;
            return std::nullopt;
        }
    }
    const URL folder = image.parent_path();
    const std::string name = image.filename().string();
    // One listing answers every step; only a young one sends a name to the disk.
    if (!held.listing_ || held.folder_ != folder) {
        held.listing_ = sidecar_detail::folderListing(folder);
        held.folder_ = folder;
    }
    auto listing = held.listing_;
    const std::string base = sidecar_detail::sidecarBaseName(folder, *listing, name);
    const sidecar_detail::NameParts parts = sidecar_detail::splitName(name);
    const bool plain = base == parts.stem;

    // A photo with a sidecar under its full name has that name for base unless the stem's
    // sidecar exists too, so the stem's base found nothing only where there is no such file.
    if (auto candidate = sidecar_detail::existingSidecar(folder, *listing, base + ".xmp")) return candidate;
    if (!plain) {
        if (auto candidate = sidecar_detail::openStemSidecar(folder, *listing, name)) return candidate;
    }
    if (auto candidate = sidecarWithLongerName(folder, *listing, base, plain)) {
        // Whether the name is another photo's cannot be told from a young listing: the photo
        // may have arrived just after its sidecar, within the same tick of the folder's date.
        if (listing->settled) return candidate;
        listing = sidecar_detail::folderListing(folder, true);
        held.listing_ = listing;
        if (auto confirmed = sidecarWithLongerName(folder, *listing, base, plain)) return confirmed;
    }
    return sidecar_detail::existingSidecar(folder, *listing, base + ".acr");
}

namespace {

// The existing ones of <base>.xmp and <base>.acr, in that order, whatever the case of their
// extension, and with `other`, the photo's second sidecar.
std::vector<fs::path> existingSidecarsOf(const fs::path& image, bool withOther) {
    const fs::path folder = image.parent_path();
    const auto listing = sidecar_detail::folderListing(folder);
    const sidecar_detail::SidecarBases bases = sidecar_detail::sidecarBases(folder, *listing, image.filename().string());
    std::vector<std::string> names = {bases.base + ".xmp"};
    if (withOther && bases.other) names.push_back(*bases.other + ".xmp");
    names.push_back(bases.base + ".acr");
    std::vector<fs::path> found;
    for (const std::string& name : names)
        if (auto candidate = sidecar_detail::existingSidecar(folder, *listing, name)) found.push_back(std::move(*candidate));
    return found;
}

}  // namespace

std::vector<XMPSidecarManager::URL> XMPSidecarManager::allSidecarURLs(const URL& image) {
    if (XMPSidecarRedirect::sidecarURLOverride()) {
        if (std::optional<URL> redirected = XMPSidecarRedirect::overriddenSidecarURL(image)) {
            if (fileExists(*redirected)) return {*redirected};
            return {};
        }
    }
    std::vector<URL> found = existingSidecarsOf(image, false);
    const bool ownXMP = std::any_of(found.begin(), found.end(), [](const URL& url) { return lowercaseExtension(url) == "xmp"; });
    if (!ownXMP) {
        const URL folder = image.parent_path();
        if (auto open = sidecar_detail::openStemSidecar(folder, *sidecar_detail::folderListing(folder),
                                                        image.filename().string()))
            found.insert(found.begin(), std::move(*open));
    }
    return found;
}

std::vector<XMPSidecarManager::URL> XMPSidecarManager::sidecarFilesBeside(const URL& image) {
    return existingSidecarsOf(image, true);
}

std::vector<XMPSidecarManager::SidecarPair> XMPSidecarManager::sidecarPairs(const URL& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::vector<URL> children;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!it->path().filename().string().starts_with('.')) children.push_back(it->path());
    if (ec) return {};
    std::sort(children.begin(), children.end());

    struct Group {
        std::optional<URL> image;
        std::optional<URL> sidecar;
    };
    std::unordered_map<std::string, Group> groups;
    for (const URL& child : children) {
        const std::string ext = lowercaseExtension(child);
        Group& group = groups[child.stem().string()];
        const auto& known = imageExtensions();
        if (std::find(known.begin(), known.end(), ext) != known.end()) group.image = child;
        if (ext == "xmp" || ext == "acr") group.sidecar = child;
    }
    std::vector<SidecarPair> pairs;
    for (auto& [stem, group] : groups)
        if (group.image && group.sidecar) pairs.push_back({*group.image, *group.sidecar});
    return pairs;
}

bool XMPSidecarManager::isModified(const URL& url, Date date) {
    const std::optional<Date> modified = modificationDate(url);
    return modified && *modified > date;
}

std::optional<std::string> XMPSidecarManager::sidecarSummary(const URL& image) {
    const std::vector<URL> sidecars = allSidecarURLs(image);
    if (sidecars.empty()) return std::nullopt;
    std::string summary;
    for (const URL& sidecar : sidecars) {
        const std::string ext = lowercaseExtension(sidecar);
        const char* text = ext == "xmp" ? "XMP metadata" : ext == "acr" ? "ACR heavy edits" : nullptr;
        if (!text) continue;
        if (!summary.empty()) summary += ", ";
        summary += text;
    }
    return summary;
}

bool XMPSidecarManager::hasSidecar(const URL& image) { return sidecarURL(image).has_value(); }

std::vector<XMPSidecarManager::URL> XMPSidecarManager::imagesReadingSidecar(const URL& sidecar) {
    const URL folder = sidecar.parent_path();
    const std::string sidecarName = sidecar.filename().string();
    const std::string sidecarStem = sidecar.stem().string();
    std::vector<URL> readers;
    XMPSidecarManager manager;
    HeldListing held;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const URL& photo = it->path();
        const std::string name = photo.filename().string();
        // Only a photo whose stem begins the sidecar's name can read it.
        if (name.starts_with('.') || !sidecarStem.starts_with(photo.stem().string()) || !isImageFileCached(photo)) continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        const std::optional<URL> read = manager.sidecarURL(photo, held);
        const std::optional<URL> second = XMPWriter::secondSidecarForWriting(photo);
        if ((read && read->filename() == sidecarName) || (second && second->filename() == sidecarName))
            readers.push_back(photo);
    }
    std::sort(readers.begin(), readers.end());
    return readers;
}

void XMPSidecarManager::invalidate(const URL& image) {
    auto& state = sidecar_detail::processState();
    std::lock_guard lock(state.memoLock);
    state.memo.erase(image.string());
    state.listings.erase(image.parent_path().string());
}

void XMPSidecarManager::clearCaches() {
    auto& state = sidecar_detail::processState();
    std::lock_guard lock(state.memoLock);
    state.memo.clear();
    state.listings.clear();
}

}  // namespace vt
