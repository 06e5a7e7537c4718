// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Invalidation/SidecarImageMatch.h"

#include "Metadata/Model/RawFileExtensions.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Types/UniformType.h"

#include <algorithm>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Finds the images in a folder that a sidecar's base name points to, comparing names with only the
// ASCII letters lowercased. imagesForSidecar goes through the visible entries of the folder, and
// one shared extension list decides both whether the base name is an image's full name and which
// endings may follow it otherwise.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
    return text;
}

// The folder's entries that are not hidden, in listing order; none when it cannot be read.
std::vector<fs::path> visibleEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // A listing that fails partway keeps the entries collected so far.
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        entries.push_back(it->path());
    }
    return entries;
}

}  // namespace

const std::vector<std::string>& sidecarImageExtensions() {
    static platform::detail::NoDestructor<std::vector<std::string>> extensions([] {
        // The set is ordered already.
        std::vector<std::string> list(rawFileExtensions().begin(), rawFileExtensions().end());
        for (const char* other : {"raw", "jpg", "jpeg", "png", "tiff", "tif", "bmp", "gif"}) list.emplace_back(other);
        for (const auto& heif : platform::heifStillImageExtensions()) list.push_back(heif);
        return list;
    }());
    return *extensions;
}

std::vector<fs::path> imagesForSidecar(const fs::path& folder, const std::string& baseName) {
    const auto& candidates = sidecarImageExtensions();
    const std::string wanted = lowercased(baseName);
    const std::string extension = platform::lowercaseExtension(fs::path(baseName));
    // "IMG_1.jpg" (from "IMG_1.jpg.xmp") ends in a candidate, so only that whole name matches.
    // "trip.day2" has an extension that is no candidate, so it is treated as a bare name.
    const bool namesImage =
        !extension.empty() && std::find(candidates.begin(), candidates.end(), extension) != candidates.end();
    std::vector<fs::path> images;
    for (const fs::path& entry : visibleEntries(folder)) {
        const std::string name = lowercased(entry.filename().string());
        // For "IMG_1", "img_1.jpg" passes: 9 characters are more than 5 + 1, the dot is at index 5
        // and "jpg" is a candidate. "img_10.jpg" fails at the dot, "img_1." at the length.
        if (namesImage ? name == wanted
                       : name.size() > wanted.size() + 1 && name.starts_with(wanted) && name[wanted.size()] == '.' &&
                             std::find(candidates.begin(), candidates.end(), name.substr(wanted.size() + 1)) !=
                                 candidates.end())
            images.push_back(entry);
    }
    // Directory listings come in no set order; sorting makes the result the same on each call.
    std::sort(images.begin(), images.end());
    return images;
}

}  // namespace vt
