// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Stepping/SteppingList.h"

#include "Browser/Items/BrowserItem.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedStandardCompare.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Builds the list of RAW images to step through and picks a neighbour from it. The shown items,
// then the open folder's images, are used only if they contain the current image; the listing from
// disk is returned unchecked, and the target lookup yields nothing if the image is absent. Paths
// are compared in standardized form.
bool isRawImage(const fs::path& url) { return isRawFileExtension(platform::lowercaseExtension(url)); }

}  // namespace

// Only the list's entries are standardized here, so the caller must pass `path` already
// standardized.
bool urlListContainsPath(const std::vector<fs::path>& urls, const std::string& path) {
    return std::any_of(urls.begin(), urls.end(),
                       [&](const fs::path& url) { return platform::standardizedPath(url).string() == path; });
}

std::vector<fs::path> rawImagesInFolderOf(const fs::path& image) {
    std::vector<fs::path> raws;
    std::error_code error;
    fs::directory_iterator it(image.parent_path(), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& entry = it->path();
        if (platform::lastPathComponent(entry).starts_with('.')) continue;
        // A folder named like a RAW file is no image to step onto.
        std::error_code kind;
        if (isRawImage(entry) && !it->is_directory(kind)) raws.push_back(entry);
    }
    // A failure to open the folder or to advance ends the loop; the partial list is then
    // discarded.
    if (error) return {};
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(raws.size());
    // The sort key is computed once per file instead of at each comparison, and before the path is
    // moved into the pair.
    for (fs::path& url : raws) keyed.emplace_back(platform::localizedStandardSortKey(platform::lastPathComponent(url)), std::move(url));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    raws.clear();
    for (auto& [key, url] : keyed) raws.push_back(std::move(url));
    return raws;
}

std::vector<fs::path> steppingURLs(const fs::path& image, const std::vector<BrowserItem>& currentItems,
                                   const std::vector<ImageFile>& allImages) {
    const std::string key = platform::standardizedPath(image).string();
    std::vector<fs::path> shown;
    for (const BrowserItem& item : currentItems)
        if (const ImageFile* file = item.imageFile(); file && isRawImage(file->url())) shown.push_back(file->url());
    if (urlListContainsPath(shown, key)) return shown;
    std::vector<fs::path> all;
    for (const ImageFile& file : allImages)
        if (isRawImage(file.url())) all.push_back(file.url());
    if (urlListContainsPath(all, key)) return all;
    return rawImagesInFolderOf(image);
}

std::optional<fs::path> steppingTarget(const std::vector<fs::path>& list, const fs::path& current, int step) {
    if (step == 0) return std::nullopt;
    const std::string currentPath = platform::standardizedPath(current).string();
    const auto found = std::find_if(list.begin(), list.end(), [&](const fs::path& url) {
        return platform::standardizedPath(url).string() == currentPath;
    });
    if (found == list.end() || list.size() < 2) return std::nullopt;
    const auto n = static_cast<std::ptrdiff_t>(list.size());
    // Adding n keeps the left side from going negative, as % would keep the sign. With 5 images,
    // index 0 and step -3 give (0 - 1 + 5) % 5 = 4, and index 4 going forward gives 10 % 5 = 0.
    const std::ptrdiff_t index = ((found - list.begin()) + (step < 0 ? -1 : 1) + n) % n;
    const fs::path& target = list[static_cast<std::size_t>(index)];
    // A list may hold the same image twice in a row; the step then yields nothing and does not
    // look further.
    if (platform::standardizedPath(target).string() == currentPath) return std::nullopt;
    return target;
}

}  // namespace vt
