// SPDX-License-Identifier: GPL-3.0-or-later
// Lookup of an image's sidecars, the folder listings behind it, and the process-wide caches.
#include "Metadata/Sidecar/XMPSidecarManager.h"

#include "Metadata/Sidecar/SidecarPaths.h"
#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Types/UniformType.h"

#include <algorithm>
#include <unordered_map>

namespace vt {

namespace fs = std::filesystem;

namespace sidecar_detail {

ProcessState& processState() {
    static platform::detail::NoDestructor<ProcessState> instance;
    return *instance;
}

namespace {

bool isHidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

bool isSidecarExtension(const std::string& lowercaseExt) {
    return lowercaseExt == "xmp" || lowercaseExt == "acr";
}

FolderListing listFolder(const fs::path& folder) {
    FolderListing listing;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::vector<fs::path> xmpFiles;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (isHidden(path)) continue;
        if (path.extension() == ".xmp") xmpFiles.push_back(path);
        const std::string ext = lowercaseExtension(path);
        if (isSidecarExtension(ext) && path.extension() != "." + ext)
            listing.otherCaseSidecars.emplace(path.stem().string() + "." + ext, path);
        std::error_code typeError;
        if (it->is_directory(typeError) || isSidecarExtension(ext)) continue;
        listing.ownerNames.insert(path.stem().string());
        listing.ownerNames.insert(path.filename().string());
    }
    if (ec) return FolderListing{};  // a failed listing counts as empty
    std::sort(xmpFiles.begin(), xmpFiles.end());
    listing.xmpFiles = std::move(xmpFiles);
    return listing;
}

}  // namespace

std::shared_ptr<const FolderListing> folderListing(const fs::path& folder) {
    const std::optional<Date> folderMod = platform::modificationDate(folder);
    ProcessState& state = processState();
    const std::string key = folder.string();
    {
        std::lock_guard lock(state.memoLock);
        if (auto found = state.listings.find(key); found != state.listings.end() && found->second->folderMod == folderMod)
            return found->second;
    }
    auto listing = std::make_shared<FolderListing>(listFolder(folder));
    listing->folderMod = folderMod;
    std::lock_guard lock(state.memoLock);
    state.listings[key] = listing;
    return listing;
}

namespace {

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

std::optional<fs::path> existingSidecar(const fs::path& folder, const std::string& name) {
    if (fs::path exact = folder / name; fileExists(exact)) return exact;
    const auto listing = folderListing(folder);
    if (auto found = listing->otherCaseSidecars.find(name); found != listing->otherCaseSidecars.end() && fileExists(found->second))
        return found->second;
    return std::nullopt;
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

std::optional<XMPSidecarManager::URL> XMPSidecarManager::sidecarURL(const URL& image) {
    if (XMPSidecarRedirect::sidecarURLOverride()) {
        if (std::optional<URL> redirected = XMPSidecarRedirect::overriddenSidecarURL(image)) {
            if (fileExists(*redirected)) return redirected;
            return std::nullopt;
        }
    }
    const URL folder = image.parent_path();
    const std::string base = XMPWriter::sidecarBaseName(image);
    const std::string stem = image.stem().string();
    const bool plain = base == stem;

    if (auto candidate = sidecar_detail::existingSidecar(folder, base + ".xmp")) return candidate;
    if (plain && !image.extension().string().empty() && image.extension() != ".") {
        if (auto candidate = sidecar_detail::existingSidecar(folder, image.filename().string() + ".xmp")) return candidate;
    }

    // Sidecars other tools name after the photo with a suffix ("C-2.xmp" for C.CR2), but
    // never another file's own sidecar and never a name that merely begins like this one.
    const auto listing = sidecar_detail::folderListing(folder);
    for (const URL& entry : listing->xmpFiles) {
        const std::string entryStem = entry.stem().string();
        if (!entryStem.starts_with(base)) continue;
        const std::string_view rest = std::string_view(entryStem).substr(base.size());
        if (rest.empty()) continue;  // <base>.xmp, tested above
        if (plain && rest.front() == '.') continue;
        if (continuesName(rest.front())) continue;
        if (listing->ownerNames.contains(entryStem)) continue;
        return entry;
    }

    return sidecar_detail::existingSidecar(folder, base + ".acr");
}

std::vector<XMPSidecarManager::URL> XMPSidecarManager::allSidecarURLs(const URL& image) {
    if (XMPSidecarRedirect::sidecarURLOverride()) {
        if (std::optional<URL> redirected = XMPSidecarRedirect::overriddenSidecarURL(image)) {
            if (fileExists(*redirected)) return {*redirected};
            return {};
        }
    }
    const URL folder = image.parent_path();
    const std::string base = XMPWriter::sidecarBaseName(image);
    std::vector<URL> found;
    for (std::string_view ext : sidecarExtensions) {
        if (auto candidate = sidecar_detail::existingSidecar(folder, base + "." + std::string(ext)))
            found.push_back(std::move(*candidate));
    }
    return found;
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
