// SPDX-License-Identifier: GPL-3.0-or-later
// Where an image's sidecar is written, and the RAW-twin index that decides its name.
#include "Metadata/Sidecar/SidecarPaths.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vt {

namespace fs = std::filesystem;

namespace {

struct SiblingCacheEntry {
    std::optional<Date> folderMod;
    std::shared_ptr<const XMPWriter::SiblingIndex> index;
};

struct SiblingCache {
    std::mutex lock;
    std::unordered_map<std::string, SiblingCacheEntry> folders;
};

SiblingCache& siblingCache() {
    static platform::detail::NoDestructor<SiblingCache> instance;
    return *instance;
}

bool isRawExtension(const std::string& lowercaseExt) {
    return isRawFileExtension(lowercaseExt);
}

XMPWriter::SiblingIndex buildIndex(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::vector<fs::path> children;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!it->path().filename().string().starts_with('.')) children.push_back(it->path());
    if (ec) return {};
    std::sort(children.begin(), children.end());  // the first in name order wins
    XMPWriter::SiblingIndex index;
    for (const fs::path& child : children)
        if (isRawExtension(lowercaseExtension(child))) index.try_emplace(asciiLowercase(child.stem().string()), child);
    return index;
}

}  // namespace

std::shared_ptr<const XMPWriter::SiblingIndex> XMPWriter::rawSiblingIndex(const URL& folder) {
    const std::optional<Date> folderMod = platform::modificationDate(folder);
    const std::string key = folder.string();
    SiblingCache& cache = siblingCache();
    {
        std::lock_guard lock(cache.lock);
        if (auto found = cache.folders.find(key); found != cache.folders.end() && found->second.folderMod == folderMod)
            return found->second.index;
    }
    auto index = std::make_shared<const SiblingIndex>(buildIndex(folder));
    std::lock_guard lock(cache.lock);
    if (cache.folders.size() > siblingIndexLimit) cache.folders.clear();
    cache.folders[key] = SiblingCacheEntry{folderMod, index};
    return index;
}

void XMPWriter::invalidateSiblingIndex(const URL& folder) {
    std::lock_guard lock(siblingCache().lock);
    siblingCache().folders.erase(folder.string());
}

std::optional<XMPWriter::URL> XMPWriter::siblingWithSameBaseName(const URL& image) {
    if (isRawExtension(lowercaseExtension(image))) return std::nullopt;
    const std::string stem = asciiLowercase(image.stem().string());
    if (stem.empty()) return std::nullopt;
    const auto index = rawSiblingIndex(image.parent_path());
    if (auto found = index->find(stem); found != index->end()) return found->second;
    return std::nullopt;
}

bool XMPWriter::hasSiblingWithSameBaseName(const URL& image) { return siblingWithSameBaseName(image).has_value(); }

std::string XMPWriter::sidecarBaseName(const URL& image) {
    const std::string stem = image.stem().string();
    const std::string ext = image.extension().string();
    if (ext.size() > 1 && hasSiblingWithSameBaseName(image)) return image.filename().string();
    return stem;
}

XMPWriter::URL XMPWriter::sidecarURLForWriting(const URL& image) {
    if (std::optional<URL> redirected = XMPSidecarRedirect::overriddenSidecarURL(image)) return *redirected;
    // An existing "IMG_1.XMP" is written in place rather than given a lower-case twin.
    const std::string name = sidecarBaseName(image) + ".xmp";
    return sidecar_detail::existingSidecar(image.parent_path(), name).value_or(image.parent_path() / name);
}

}  // namespace vt
